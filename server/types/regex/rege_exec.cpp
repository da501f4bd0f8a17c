/*
 * Regular-expression search and subexpression dissection; zq_regexec.
 *
 * Without back references (find): one lazy-DFA pass over the search NFA
 * finds the earliest match end and the earliest possible start ("cold"
 * position); a second DFA finds the exact match from the leftmost start that
 * works; then the match is split along the subexpression tree (dissect),
 * where every split chosen is guaranteed to succeed.
 *
 * An iteration node (a quantified group with a minimum of 0, or with back
 * references inside) is split into iterations from the left; only the last
 * iteration's groups are reported.
 *
 * With back references (cfind): the DFAs treat a back reference as a copy of
 * its group's pattern, so they only propose candidates.  Each candidate goes
 * through a backtracking dissection that compares the actual text; rejected
 * candidates lead to other ends, then to later starts, then to a further
 * search pass beyond the last one.
 */
#include <cstdlib>
#include <cstring>

#include "server/types/regex/regguts.h"

namespace zq_regex {

namespace {

constexpr size_t LOCALMAT = 20;
constexpr size_t LOCALMEM = 40;

/* bound on dissection recursion; the tree's depth is bounded by the parser */
constexpr int MAX_DISSECT_DEPTH = 4 * REG_MAX_NESTING + 64;

/* retry-memory values of an alternation node */
constexpr int UNTRIED = 0;
constexpr int TRYING = 1;
constexpr int TRIED = 2;

inline int32_t off(const MatchState *v, const zq_wchar *p) { return (int32_t)(p - v->start); }

inline bool shorter(const SubreNode *t) { return (t->flags & SUBRE_SHORTER) != 0; }

bool cancelled(MatchState *v)
{
    if (zq_regex_cancel_hook != nullptr && zq_regex_cancel_hook()) {
        reg_seterr(v, ZQ_REG_CANCEL);
        return true;
    }
    return false;
}

void zapsubs(zq_regmatch_t *p, size_t n)
{
    for (size_t i = 1; i < n; i++) {
        p[i].rm_so = -1;
        p[i].rm_eo = -1;
    }
}

void zapmem(MatchState *v, SubreNode *t)
{
    for (; t != nullptr; t = t->right) {
        v->mem[t->retry] = 0;
        if (t->op == '(') {
            v->pmatch[t->subno].rm_so = -1;
            v->pmatch[t->subno].rm_eo = -1;
        }
        if (t->left != nullptr)
            zapmem(v, t->left);
    }
}

void subset(MatchState *v, SubreNode *sub, const zq_wchar *begin, const zq_wchar *end)
{
    size_t n = (size_t)sub->subno;

    if (n >= v->nmatch)
        return;
    v->pmatch[n].rm_so = off(v, begin);
    v->pmatch[n].rm_eo = off(v, end);
}

/* ---------- dissection without back references ---------- */

int dissect(MatchState *v, SubreNode *t, const zq_wchar *begin, const zq_wchar *end);

int condissect(MatchState *v, SubreNode *t, const zq_wchar *begin, const zq_wchar *end)
{
    LazyDfa *d, *d2;
    const zq_wchar *mid;
    bool shorterLeft = shorter(t->left);
    const zq_wchar *stop = shorterLeft ? end : begin;

    d = newdfa(v, &t->left->cnfa, &v->g->cmap, &v->dfa1);
    if (ISERR(v))
        return v->err;
    d2 = newdfa(v, &t->right->cnfa, &v->g->cmap, &v->dfa2);
    if (ISERR(v)) {
        freedfa(d);
        return v->err;
    }

    /* a tentative midpoint */
    if (shorterLeft)
        mid = shortest(v, d, begin, begin, end, nullptr);
    else
        mid = longest(v, d, begin, end);
    if (mid == nullptr) {
        freedfa(d);
        freedfa(d2);
        return ISERR(v) ? v->err : ZQ_REG_ASSERT;
    }

    /* move it until the right part matches the rest */
    while (longest(v, d2, mid, end) != end) {
        if (ISERR(v) || mid == stop) {
            freedfa(d);
            freedfa(d2);
            return ISERR(v) ? v->err : ZQ_REG_ASSERT;
        }
        const zq_wchar *mid2;
        if (shorterLeft)
            mid2 = shortest(v, d, begin, mid + 1, end, nullptr);
        else
            mid2 = longest(v, d, begin, mid - 1);
        if (mid2 == nullptr) {
            freedfa(d);
            freedfa(d2);
            return ISERR(v) ? v->err : ZQ_REG_ASSERT;
        }
        mid = mid2;
    }

    /* the areas are free again before recursing */
    freedfa(d);
    freedfa(d2);
    int i = dissect(v, t->left, begin, mid);
    if (i != ZQ_REG_OKAY)
        return i;
    return dissect(v, t->right, mid, end);
}

int altdissect(MatchState *v, SubreNode *t, const zq_wchar *begin, const zq_wchar *end)
{
    for (; t != nullptr; t = t->right) {
        LazyDfa *d = newdfa(v, &t->left->cnfa, &v->g->cmap, &v->dfa1);
        if (ISERR(v))
            return v->err;
        if (longest(v, d, begin, end) == end) {
            freedfa(d);
            return dissect(v, t->left, begin, end);
        }
        freedfa(d);
        if (ISERR(v))
            return v->err;
    }
    return ZQ_REG_ASSERT;
}

/* ---------- iterations ---------- */

/*
 * Splitting the span of an iteration node into iterations of its child.
 *
 * The iterations are chosen from the left: each takes the longest span
 * (the shortest, when the child prefers shorter matches) that the child's
 * DFA accepts and after which the rest can still be split.  Only the
 * iterations that make up the minimum count may be empty, and an empty
 * span with a minimum of 0 is no iteration at all.  The walk below is a
 * depth-first search over the end points in that order: ep[i] is where
 * iteration i ends (ep[0] is the span's start).
 *
 * Without back references, the child's DFA is exact, so a start position
 * from which the rest could not be split never needs a second look: dead[]
 * remembers them (with the iterations that were still allowed), which keeps
 * the search polynomial.  With back references, each iteration is then
 * checked against the text, and a failure asks for the next split.
 */
struct IterWalk {
    MatchState *v;
    LazyDfa *d;                 /* the child's DFA */
    const zq_wchar *begin;
    const zq_wchar *end;
    int min;
    int max;                    /* DUPINF: no limit */
    bool shorter;
    const zq_wchar **ep;        /* ep[0 .. k] */
    int k;
    int changed;                /* lowest iteration whose end moved last */
    int *dead;                  /* per start offset, or null */
};

/* iterations still allowed before iteration k starts */
inline int allowance(const IterWalk *w, int k)
{
    return w->max == DUPINF ? INT32_MAX : w->max - (k - 1);
}

/* May iteration k be empty?  Only while the minimum count is not reached:
 * tried last when longer iterations are preferred, first otherwise. */
inline bool emptyallowed(const IterWalk *w, int k) { return k <= w->min; }

/*
 * The next candidate end of iteration k, which starts at ep[k-1]: the first
 * one (first true), or the next after ep[k] in the preferred order.  False
 * when there is none.
 */
bool iterend(IterWalk *w, int k, bool first)
{
    MatchState *v = w->v;
    const zq_wchar *p = w->ep[k - 1];
    const zq_wchar *e;

    if (w->shorter) {
        const zq_wchar *lo;
        if (first)
            lo = emptyallowed(w, k) ? p : p + 1;
        else
            lo = w->ep[k] + 1;
        if (lo > w->end)
            return false;
        e = shortest(v, w->d, p, lo, w->end, nullptr);
    } else {
        const zq_wchar *hi = first ? w->end : w->ep[k] - 1;
        if (hi < p)
            return false;
        e = longest(v, w->d, p, hi);
        if (e == p && !emptyallowed(w, k))
            e = nullptr;
    }
    if (e == nullptr)
        return false;
    w->ep[k] = e;
    return true;
}

/*
 * Find the next complete split.  resume = 0: the first one; otherwise the
 * next one in which iteration resume (or an earlier one) ends elsewhere.
 * False when there is none, or on an error (v->err).
 */
bool iternext(IterWalk *w, int resume)
{
    int k;
    bool first;

    if (resume == 0) {
        if (w->begin == w->end && w->min == 0) {
            w->k = 0;
            w->changed = 1;
            return true;
        }
        k = 1;
        first = true;
    } else {
        if (w->k == 0)
            return false;
        k = resume;
        first = false;
    }
    w->changed = k;
    for (;;) {
        if (cancelled(w->v))
            return false;
        const zq_wchar *p = w->ep[k - 1];
        bool ok;
        if (first)
            ok = allowance(w, k) > 0 &&
                 !(w->dead != nullptr && w->dead[p - w->begin] >= allowance(w, k)) &&
                 iterend(w, k, true);
        else
            ok = iterend(w, k, false);
        if (ISERR(w->v))
            return false;
        if (!ok) {
            /* every way on from p failed: remember, and back up */
            if (w->dead != nullptr && w->dead[p - w->begin] < allowance(w, k))
                w->dead[p - w->begin] = allowance(w, k);
            if (k == 1)
                return false;
            k--;
            first = false;
            if (k < w->changed)
                w->changed = k;
            continue;
        }
        if (w->ep[k] == w->end && k >= w->min) {
            w->k = k;
            return true;
        }
        k++;
        first = true;
    }
}

/* Set up a walk over [begin, end] for node t with the child's DFA d; the
 * caller frees ep and dead. */
bool iterstart(MatchState *v, IterWalk *w, SubreNode *t, LazyDfa *d, const zq_wchar *begin,
               const zq_wchar *end, bool memo)
{
    size_t len = (size_t)(end - begin);
    w->v = v;
    w->d = d;
    w->begin = begin;
    w->end = end;
    w->min = t->min;
    w->max = t->max;
    w->shorter = shorter(t->left); /* the child's own preference decides */
    w->k = 0;
    w->changed = 1;
    /* at most one iteration per character, plus empty ones up to min */
    size_t most = len + (size_t)t->min;
    if (t->max != DUPINF && most > (size_t)t->max)
        most = (size_t)t->max;
    w->ep = (const zq_wchar **)malloc((most + 2) * sizeof(zq_wchar *));
    w->dead = memo ? (int *)malloc((len + 1) * sizeof(int)) : nullptr;
    if (w->ep == nullptr || (memo && w->dead == nullptr)) {
        free(w->ep);
        free(w->dead);
        w->ep = nullptr;
        w->dead = nullptr;
        reg_seterr(v, ZQ_REG_ESPACE);
        return false;
    }
    w->ep[0] = begin;
    if (memo)
        for (size_t i = 0; i <= len; i++)
            w->dead[i] = 0;
    return true;
}

/* An iteration node without back references: only the last iteration's
 * groups are reported, so only it is dissected further. */
int iterdissect(MatchState *v, SubreNode *t, const zq_wchar *begin, const zq_wchar *end)
{
    if (!(t->flags & SUBRE_CAP))
        return ZQ_REG_OKAY; /* nothing inside to report */
    LazyDfa *d = newdfa(v, &t->left->cnfa, &v->g->cmap, &v->dfa1);
    if (ISERR(v))
        return v->err;
    IterWalk w;
    if (!iterstart(v, &w, t, d, begin, end, true)) {
        freedfa(d);
        return v->err;
    }
    bool found = iternext(&w, 0);
    const zq_wchar *lastbegin = w.k > 0 ? w.ep[w.k - 1] : nullptr;
    const zq_wchar *lastend = w.k > 0 ? w.ep[w.k] : nullptr;
    free(w.ep);
    free(w.dead);
    freedfa(d);
    if (ISERR(v))
        return v->err;
    if (!found)
        return ZQ_REG_ASSERT; /* the DFA accepted the span as a whole */
    if (w.k == 0)
        return ZQ_REG_OKAY;
    return dissect(v, t->left, lastbegin, lastend);
}

int dissect(MatchState *v, SubreNode *t, const zq_wchar *begin, const zq_wchar *end)
{
    int r;

    if (++v->depth > MAX_DISSECT_DEPTH) {
        v->depth--;
        return ZQ_REG_ESPACE;
    }
    switch (t->op) {
    case '=':
        r = ZQ_REG_OKAY;
        break;
    case '(':
        subset(v, t, begin, end);
        r = dissect(v, t->left, begin, end);
        break;
    case '.':
        r = condissect(v, t, begin, end);
        break;
    case '|':
        r = altdissect(v, t, begin, end);
        break;
    case '*':
        r = iterdissect(v, t, begin, end);
        break;
    default:
        r = ZQ_REG_ASSERT;
        break;
    }
    v->depth--;
    return r;
}

/* ---------- backtracking dissection (back references) ---------- */

int cdissect(MatchState *v, SubreNode *t, const zq_wchar *begin, const zq_wchar *end);

/*
 * Try the splits of a concatenation in turn: the left part as short as it can
 * be first and then longer (shortFirst), or as long as it can be first and
 * then shorter.  d and d2 are the left and right parts' DFAs; the caller
 * frees them.
 */
static int csplitdissect(MatchState *v, SubreNode *t, LazyDfa *d, LazyDfa *d2,
                         const zq_wchar *begin, const zq_wchar *end, bool shortFirst)
{
    const zq_wchar *mid;
    int er;

    if (v->mem[t->retry] == 0) {
        mid = shortFirst ? shortest(v, d, begin, begin, end, nullptr) : longest(v, d, begin, end);
        if (mid == nullptr)
            return ISERR(v) ? v->err : ZQ_REG_NOMATCH;
        v->mem[t->retry] = (int)(mid - begin) + 1;
    } else {
        mid = begin + (v->mem[t->retry] - 1);
    }

    for (;;) {
        er = cdissect(v, t->left, begin, mid);
        if (er == ZQ_REG_OKAY && longest(v, d2, mid, end) == end &&
            (er = cdissect(v, t->right, mid, end)) == ZQ_REG_OKAY)
            return ZQ_REG_OKAY;
        if (ISERR(v))
            er = v->err;
        if (er != ZQ_REG_OKAY && er != ZQ_REG_NOMATCH)
            return er;
        /* that split failed: move the split point one step on */
        if (mid == (shortFirst ? end : begin))
            return ZQ_REG_NOMATCH;
        mid = shortFirst ? shortest(v, d, begin, mid + 1, end, nullptr)
                         : longest(v, d, begin, mid - 1);
        if (mid == nullptr)
            return ISERR(v) ? v->err : ZQ_REG_NOMATCH;
        v->mem[t->retry] = (int)(mid - begin) + 1;
        zapmem(v, t->left);
        zapmem(v, t->right);
    }
}

/* Build both parts' DFAs (dissection recurses, so the preallocated areas
 * cannot be used) and try the splits. */
static int cconcatdissect(MatchState *v, SubreNode *t, const zq_wchar *begin,
                          const zq_wchar *end, bool shortFirst)
{
    LazyDfa *d = newdfa(v, &t->left->cnfa, &v->g->cmap, nullptr);
    if (ISERR(v))
        return v->err;
    LazyDfa *d2 = newdfa(v, &t->right->cnfa, &v->g->cmap, nullptr);
    if (ISERR(v)) {
        freedfa(d);
        return v->err;
    }
    int er = csplitdissect(v, t, d, d2, begin, end, shortFirst);
    freedfa(d);
    freedfa(d2);
    return er;
}

/* A concatenation whose left part prefers the shortest match. */
int crevdissect(MatchState *v, SubreNode *t, const zq_wchar *begin, const zq_wchar *end)
{
    return cconcatdissect(v, t, begin, end, true);
}

int ccondissect(MatchState *v, SubreNode *t, const zq_wchar *begin, const zq_wchar *end)
{
    if (shorter(t->left))
        return crevdissect(v, t, begin, end);
    return cconcatdissect(v, t, begin, end, false);
}

int caltdissect(MatchState *v, SubreNode *t, const zq_wchar *begin, const zq_wchar *end)
{
    /* the alternation chain is walked iteratively: it can be long */
    for (; t != nullptr; t = t->right) {
        if (v->mem[t->retry] == TRIED)
            continue;
        if (v->mem[t->retry] == UNTRIED) {
            LazyDfa *d = newdfa(v, &t->left->cnfa, &v->g->cmap, nullptr);
            if (ISERR(v))
                return v->err;
            bool fits = longest(v, d, begin, end) == end;
            freedfa(d);
            if (ISERR(v))
                return v->err;
            if (!fits) {
                v->mem[t->retry] = TRIED;
                continue;
            }
            v->mem[t->retry] = TRYING;
        }
        int er = cdissect(v, t->left, begin, end);
        if (er != ZQ_REG_NOMATCH)
            return er;
        v->mem[t->retry] = TRIED;
    }
    return ZQ_REG_NOMATCH;
}

int cbrdissect(MatchState *v, SubreNode *t, const zq_wchar *begin, const zq_wchar *end)
{
    int n = t->subno;
    int min = t->min;
    int max = t->max;

    if (v->pmatch[n].rm_so == -1)
        return ZQ_REG_NOMATCH;
    const zq_wchar *paren = v->start + v->pmatch[n].rm_so;
    size_t len = (size_t)(v->pmatch[n].rm_eo - v->pmatch[n].rm_so);

    /* compared once: retrying cannot change the answer */
    if (v->mem[t->retry])
        return ZQ_REG_NOMATCH;
    v->mem[t->retry] = 1;

    if (len == 0)
        return (begin == end) ? ZQ_REG_OKAY : ZQ_REG_NOMATCH;

    int i = 0;
    const zq_wchar *p;
    for (p = begin; p + len <= end && (i < max || max == DUPINF); p += len) {
        if ((*v->g->compare)(paren, p, len) != 0)
            break;
        i++;
    }
    if (p != end)
        return ZQ_REG_NOMATCH;
    if (min <= i && (i <= max || max == DUPINF))
        return ZQ_REG_OKAY;
    return ZQ_REG_NOMATCH;
}

/*
 * An iteration node with back references inside: splits are proposed in
 * order and each iteration is checked in turn (its groups cleared first, so
 * that what the last iteration sets is what remains); a failed iteration
 * asks for the next split that moves it.
 */
int citerdissect(MatchState *v, SubreNode *t, const zq_wchar *begin, const zq_wchar *end)
{
    LazyDfa *d = newdfa(v, &t->left->cnfa, &v->g->cmap, nullptr);
    if (ISERR(v))
        return v->err;
    IterWalk w;
    if (!iterstart(v, &w, t, d, begin, end, false)) {
        freedfa(d);
        return v->err;
    }
    int er = ZQ_REG_NOMATCH;
    int verified = 0; /* iterations 1 .. verified are known good */
    zapmem(v, t->left);
    bool found = iternext(&w, 0);
    while (found) {
        if (w.changed - 1 < verified)
            verified = w.changed - 1;
        int i;
        for (i = verified + 1; i <= w.k; i++) {
            zapmem(v, t->left);
            er = cdissect(v, t->left, w.ep[i - 1], w.ep[i]);
            if (er != ZQ_REG_OKAY)
                break;
            verified = i;
        }
        if (i > w.k) {
            er = ZQ_REG_OKAY;
            break;
        }
        if (er != ZQ_REG_NOMATCH)
            break;
        found = iternext(&w, i);
    }
    if (!found)
        er = ISERR(v) ? v->err : ZQ_REG_NOMATCH;
    free(w.ep);
    freedfa(d);
    return er;
}

int cdissect(MatchState *v, SubreNode *t, const zq_wchar *begin, const zq_wchar *end)
{
    int er;

    if (cancelled(v))
        return v->err;
    if (++v->depth > MAX_DISSECT_DEPTH) {
        v->depth--;
        return ZQ_REG_ESPACE;
    }
    switch (t->op) {
    case '=':
        er = ZQ_REG_OKAY;
        break;
    case '(':
        er = cdissect(v, t->left, begin, end);
        if (er == ZQ_REG_OKAY)
            subset(v, t, begin, end);
        break;
    case '.':
        er = ccondissect(v, t, begin, end);
        break;
    case '|':
        er = caltdissect(v, t, begin, end);
        break;
    case 'b':
        er = cbrdissect(v, t, begin, end);
        break;
    case '*':
        er = citerdissect(v, t, begin, end);
        break;
    default:
        er = ZQ_REG_ASSERT;
        break;
    }
    v->depth--;
    return er;
}

/* ---------- the two searches ---------- */

int find(MatchState *v, CompactNfa *cnfa, ColorMap *cm)
{
    LazyDfa *s, *d;
    const zq_wchar *begin, *end = nullptr;
    const zq_wchar *cold = nullptr;
    const zq_wchar *open, *close;

    /* where does the earliest match end, and where can it start? */
    s = newdfa(v, &v->g->search, cm, &v->dfa1);
    if (ISERR(v))
        return v->err;
    close = shortest(v, s, v->search_start, v->search_start, v->stop, &cold);
    freedfa(s);
    if (ISERR(v))
        return v->err;
    if (close == nullptr)
        return ZQ_REG_NOMATCH;
    if (v->nmatch == 0)
        return ZQ_REG_OKAY;

    /* the leftmost start that yields a match */
    open = cold;
    d = newdfa(v, cnfa, cm, &v->dfa1);
    if (ISERR(v))
        return v->err;
    bool rootShorter = shorter(v->g->tree);
    for (begin = open; begin <= close; begin++) {
        if (cancelled(v))
            break;
        if (rootShorter)
            end = shortest(v, d, begin, begin, v->stop, nullptr);
        else
            end = longest(v, d, begin, v->stop);
        if (ISERR(v))
            break;
        if (end != nullptr)
            break;
    }
    freedfa(d);
    if (ISERR(v))
        return v->err;
    if (end == nullptr)
        return ZQ_REG_ASSERT; /* the search pass promised a match */

    v->pmatch[0].rm_so = off(v, begin);
    v->pmatch[0].rm_eo = off(v, end);
    if (v->nmatch == 1)
        return ZQ_REG_OKAY;

    zapsubs(v->pmatch, v->nmatch);
    return dissect(v, v->g->tree, begin, end);
}

int cfindloop(MatchState *v, LazyDfa *d, LazyDfa *s)
{
    const zq_wchar *searchfrom = v->search_start;
    const zq_wchar *cold;
    const zq_wchar *close;
    bool rootShorter = shorter(v->g->tree);

    for (;;) {
        cold = nullptr;
        close = shortest(v, s, searchfrom, searchfrom, v->stop, &cold);
        if (ISERR(v))
            return v->err;
        if (close == nullptr)
            return ZQ_REG_NOMATCH;

        for (const zq_wchar *begin = cold; begin <= close; begin++) {
            const zq_wchar *estart = begin;
            const zq_wchar *estop = v->stop;

            if (cancelled(v))
                return v->err;
            for (;;) {
                const zq_wchar *end;
                if (rootShorter)
                    end = shortest(v, d, begin, estart, estop, nullptr);
                else
                    end = longest(v, d, begin, estop);
                if (ISERR(v))
                    return v->err;
                if (end == nullptr)
                    break; /* no candidates left here: next start */

                zapsubs(v->pmatch, v->nmatch);
                zapmem(v, v->g->tree);
                int er = cdissect(v, v->g->tree, begin, end);
                if (er == ZQ_REG_OKAY) {
                    if (v->nmatch > 0) {
                        v->pmatch[0].rm_so = off(v, begin);
                        v->pmatch[0].rm_eo = off(v, end);
                    }
                    return ZQ_REG_OKAY;
                }
                if (er != ZQ_REG_NOMATCH) {
                    reg_seterr(v, er);
                    return er;
                }
                /* the candidate failed: try the next shorter or longer one */
                if (rootShorter ? end == estop : end == begin)
                    break; /* every candidate of this start failed: next start */
                if (rootShorter)
                    estart = end + 1;
                else
                    estop = end - 1;
            }
        }

        /*
         * Every start up to close has been tried, and no match can start
         * before the cold position, so the next pass begins just past close:
         * that guarantees progress.
         */
        if (close >= v->stop)
            return ZQ_REG_NOMATCH;
        searchfrom = close + 1;
    }
}

int cfind(MatchState *v, CompactNfa *cnfa, ColorMap *cm)
{
    LazyDfa *s, *d;

    s = newdfa(v, &v->g->search, cm, &v->dfa1);
    if (ISERR(v))
        return v->err;
    d = newdfa(v, cnfa, cm, &v->dfa2);
    if (ISERR(v)) {
        freedfa(s);
        return v->err;
    }
    int ret = cfindloop(v, d, s);
    freedfa(d);
    freedfa(s);
    if (ISERR(v))
        return v->err;
    return ret;
}

} // namespace

} // namespace zq_regex

using namespace zq_regex;

int zq_regexec(zq_regex_t *re, const zq_wchar *subject, size_t len, size_t search_start,
               size_t nmatch, zq_regmatch_t pmatch[], int eflags)
{
    if (re == nullptr || subject == nullptr || re->re_validity != ZQ_REG_MAGIC)
        return ZQ_REG_INVARG;
    if (re->re_charwidth != (int32_t)sizeof(zq_wchar))
        return ZQ_REG_MIXED;
    if (search_start > len || len > (size_t)INT32_MAX)
        return ZQ_REG_INVARG;
    if (re->re_features & ZQ_REG_NEVER_MATCHES)
        return ZQ_REG_NOMATCH;

    RegexProgram *g = re->re_program;
    if (g->cflags & ZQ_REG_NOSUB)
        nmatch = 0;
    if (nmatch > 0 && pmatch == nullptr)
        return ZQ_REG_INVARG;

    bool backref = (re->re_features & ZQ_REG_USES_BACKREF) != 0;

    MatchState state;
    MatchState *v = &state;
    v->re = re;
    v->g = g;
    v->eflags = eflags;
    v->start = subject;
    v->search_start = subject + search_start;
    v->stop = subject + len;
    v->err = 0;
    v->depth = 0;
    v->mem = nullptr;

    zq_regmatch_t mat[LOCALMAT];
    int memspace[LOCALMEM];
    zq_regmatch_t *work = nullptr;

    if (backref) {
        /* a work vector with room for every group, and the retry memory */
        if (g->nsub + 1 <= LOCALMAT)
            work = mat;
        else
            work = (zq_regmatch_t *)malloc((g->nsub + 1) * sizeof(zq_regmatch_t));
        if ((size_t)g->ntree + 1 <= LOCALMEM)
            v->mem = memspace;
        else
            v->mem = (int *)malloc(((size_t)g->ntree + 1) * sizeof(int));
        if (work == nullptr || v->mem == nullptr) {
            if (work != mat)
                free(work);
            if (v->mem != memspace)
                free(v->mem);
            return ZQ_REG_ESPACE;
        }
        memset(v->mem, 0, ((size_t)g->ntree + 1) * sizeof(int));
        v->pmatch = work;
        v->nmatch = g->nsub + 1;
    } else {
        v->pmatch = pmatch;
        v->nmatch = nmatch;
    }

    int st;
    if (backref)
        st = cfind(v, &g->tree->cnfa, &g->cmap);
    else
        st = find(v, &g->tree->cnfa, &g->cmap);

    if (st == ZQ_REG_OKAY && backref && nmatch > 0) {
        zapsubs(pmatch, nmatch);
        size_t n = (nmatch < v->nmatch) ? nmatch : v->nmatch;
        memcpy(pmatch, v->pmatch, n * sizeof(zq_regmatch_t));
    }

    if (work != nullptr && work != mat)
        free(work);
    if (v->mem != nullptr && v->mem != memspace)
        free(v->mem);
    return st;
}
