/*
 * Regular-expression lazy DFA.
 *
 * Runs a compact NFA as a deterministic automaton built on demand: each DFA
 * state is a set of NFA states, created (with the transition that led to it)
 * the first time a scan needs it, and kept in a cache of 2 x (NFA states)
 * slots.  When the cache is full, a set not seen in the most recent
 * two-thirds of the scan is evicted, after recording what longest() and
 * lastcold() must not forget.
 *
 * Positions are pointers into the subject.  A success set (one containing
 * the NFA's post state) is entered one character after the match ends, by
 * consuming the character after it, so its "last seen" position minus one
 * is a match end.
 *
 * Cache invariants (asserted where relied on):
 *  1. Slots 0 .. nssused-1 are in use; their states, outs and inchain point
 *     into this DFA's own areas.
 *  2. outs[co] of a set, when set, is a set in use whose in-chain holds
 *     (that set, co) exactly once; evicting a set clears both directions.
 *     Transitions that went through a lookahead constraint are never
 *     cached: they depend on the position.
 *  3. Slot 0 holds the starter set from the first scan on; it is LOCKED and
 *     never evicted.
 *  4. The set a step starts from is never evicted for that step: its
 *     lastseen is the current position, newer than anything old enough.
 *  5. No two sets in use hold the same NFA states, and hash is the hash of
 *     the states.
 */
#include <cstdlib>
#include <cstring>

#include "server/types/regex/regguts.h"

namespace zq_regex {

constexpr int STARTER = 0x1;
constexpr int POSTSTATE = 0x2;
constexpr int LOCKED = 0x4;
constexpr int NOPROGRESS = 0x8;

struct DfaStateSet;

struct DfaArcPair {
    DfaStateSet *ss;
    color co;
};

struct DfaStateSet {
    uint32_t *states;
    uint32_t hash;
    int flags;
    DfaArcPair ins;
    const zq_wchar *lastseen;
    DfaStateSet **outs;
    DfaArcPair *inchain;
};

struct LazyDfa {
    int nssets;
    int nssused;
    int nstates;
    int ncolors;
    int wordsper;
    DfaStateSet *ssets;
    uint32_t *statesarea;
    uint32_t *work;
    DfaStateSet **outsarea;
    DfaArcPair *incarea;
    CompactNfa *cnfa;
    ColorMap *cm;
    const zq_wchar *lastpost;
    const zq_wchar *lastnopr;
    DfaStateSet *search;
    bool malloced; /* the whole block came from malloc */
};

namespace {

inline void bset(uint32_t *bv, int bit) { bv[bit / 32] |= (uint32_t)1 << (bit % 32); }
inline bool isbset(const uint32_t *bv, int bit)
{
    return (bv[bit / 32] & ((uint32_t)1 << (bit % 32))) != 0;
}

uint32_t hash(const uint32_t *uv, int n)
{
    uint32_t h = 0;
    for (int i = 0; i < n; i++)
        h ^= uv[i];
    return h;
}

inline bool later(const zq_wchar *a, const zq_wchar *b) /* a after b; null is earliest */
{
    return a != nullptr && (b == nullptr || a > b);
}

/* A slot ready for reuse: never-used slots first, then an old enough one. */
DfaStateSet *pickss(MatchState *v, LazyDfa *d, const zq_wchar *cp, const zq_wchar *start)
{
    DfaStateSet *ss, *end;
    const zq_wchar *ancient;

    if (d->nssused < d->nssets) {
        int i = d->nssused++;
        ss = &d->ssets[i];
        ss->states = &d->statesarea[(size_t)i * d->wordsper];
        ss->flags = 0;
        ss->ins.ss = nullptr;
        ss->ins.co = WHITE;
        ss->outs = &d->outsarea[(size_t)i * d->ncolors];
        ss->inchain = &d->incarea[(size_t)i * d->ncolors];
        ss->lastseen = nullptr;
        for (int j = 0; j < d->ncolors; j++) {
            ss->outs[j] = nullptr;
            ss->inchain[j].ss = nullptr;
        }
        return ss;
    }

    /* the oldest third may go */
    if (cp - start > d->nssets * 2 / 3)
        ancient = cp - d->nssets * 2 / 3;
    else
        ancient = start;
    for (ss = d->search, end = &d->ssets[d->nssets]; ss < end; ss++)
        if ((ss->lastseen == nullptr || ss->lastseen < ancient) && !(ss->flags & LOCKED)) {
            Assert(ss != &d->ssets[0]);
            d->search = ss + 1;
            return ss;
        }
    for (ss = d->ssets, end = d->search; ss < end; ss++)
        if ((ss->lastseen == nullptr || ss->lastseen < ancient) && !(ss->flags & LOCKED)) {
            Assert(ss != &d->ssets[0]);
            d->search = ss + 1;
            return ss;
        }

    reg_seterr(v, ZQ_REG_ASSERT);
    return nullptr;
}

DfaStateSet *getvacant(MatchState *v, LazyDfa *d, const zq_wchar *cp, const zq_wchar *start)
{
    DfaStateSet *ss = pickss(v, d, cp, start);
    if (ss == nullptr)
        return nullptr;

    /* clear the transitions that lead here, self-loops included */
    DfaArcPair ap = ss->ins;
    DfaStateSet *p;
    while ((p = ap.ss) != nullptr) {
        color co = ap.co;
        p->outs[co] = nullptr;
        ap = p->inchain[co];
        p->inchain[co].ss = nullptr;
    }
    ss->ins.ss = nullptr;

    /* and take its own transitions off their targets' in-chains */
    for (int i = 0; i < d->ncolors; i++) {
        p = ss->outs[i];
        if (p == nullptr)
            continue;
        if (p->ins.ss == ss && p->ins.co == i) {
            p->ins = ss->inchain[i];
        } else {
            DfaArcPair lastap = {nullptr, 0};
            for (ap = p->ins; ap.ss != nullptr && !(ap.ss == ss && ap.co == i);
                 ap = ap.ss->inchain[ap.co])
                lastap = ap;
            Assert(ap.ss != nullptr && lastap.ss != nullptr);
            lastap.ss->inchain[lastap.co] = ss->inchain[i];
        }
        ss->outs[i] = nullptr;
        ss->inchain[i].ss = nullptr;
    }

    /* remember what an evicted success or no-progress set knew */
    if ((ss->flags & POSTSTATE) && later(ss->lastseen, d->lastpost))
        d->lastpost = ss->lastseen;
    if ((ss->flags & NOPROGRESS) && later(ss->lastseen, d->lastnopr))
        d->lastnopr = ss->lastseen;
    return ss;
}

DfaStateSet *initialize(MatchState *v, LazyDfa *d, const zq_wchar *start)
{
    DfaStateSet *ss;

    if (d->nssused > 0) {
        ss = &d->ssets[0];
        Assert(ss->flags & STARTER);
    } else {
        ss = getvacant(v, d, start, start);
        if (ss == nullptr)
            return nullptr;
        Assert(ss == &d->ssets[0]);
        for (int i = 0; i < d->wordsper; i++)
            ss->states[i] = 0;
        bset(ss->states, d->cnfa->pre);
        ss->hash = hash(ss->states, d->wordsper);
        ss->flags = STARTER | LOCKED | NOPROGRESS;
    }

    for (int i = 0; i < d->nssused; i++)
        d->ssets[i].lastseen = nullptr;
    ss->lastseen = start;
    d->lastpost = nullptr;
    d->lastnopr = nullptr;
    return ss;
}

bool lacon(MatchState *v, CompactNfa *pcnfa, const zq_wchar *cp, int co);

/* The set reached from css on color co; cp is just after the character. */
DfaStateSet *miss(MatchState *v, LazyDfa *d, DfaStateSet *css, int co, const zq_wchar *cp,
               const zq_wchar *start)
{
    CompactNfa *cnfa = d->cnfa;
    DfaStateSet *p;
    bool ispost = false, noprogress = true, gotstate = false, sawlacons = false;

    Assert(co >= 0 && co < d->ncolors);
    if (css->outs[co] != nullptr)
        return css->outs[co];

    if (zq_regex_cancel_hook != nullptr && zq_regex_cancel_hook()) {
        reg_seterr(v, ZQ_REG_CANCEL);
        return nullptr;
    }

    for (int i = 0; i < d->wordsper; i++)
        d->work[i] = 0;
    for (int i = 0; i < d->nstates; i++) {
        if (!isbset(css->states, i))
            continue;
        for (CArc *ca = cnfa->states[i] + 1; ca->co != COLORLESS; ca++) {
            if (ca->co == co) {
                bset(d->work, ca->to);
                gotstate = true;
                if (ca->to == cnfa->post)
                    ispost = true;
                if (!cnfa->states[ca->to]->co)
                    noprogress = false;
            }
        }
    }

    /* lookahead constraints: close over those that hold here */
    bool dolacons = gotstate && (cnfa->flags & HASLACONS);
    while (dolacons) {
        dolacons = false;
        for (int i = 0; i < d->nstates; i++) {
            if (!isbset(d->work, i))
                continue;
            for (CArc *ca = cnfa->states[i] + 1; ca->co != COLORLESS; ca++) {
                if (ca->co < cnfa->ncolors)
                    continue;
                sawlacons = true;
                if (isbset(d->work, ca->to))
                    continue;
                if (!lacon(v, cnfa, cp, ca->co))
                    continue;
                if (ISERR(v))
                    return nullptr;
                bset(d->work, ca->to);
                dolacons = true;
                if (ca->to == cnfa->post)
                    ispost = true;
                if (!cnfa->states[ca->to]->co)
                    noprogress = false;
            }
        }
    }
    if (ISERR(v) || !gotstate)
        return nullptr;

    uint32_t h = hash(d->work, d->wordsper);
    int i;
    for (p = d->ssets, i = d->nssused; i > 0; p++, i--)
        if (p->hash == h &&
            (d->wordsper == 1 || memcmp(p->states, d->work, d->wordsper * sizeof(uint32_t)) == 0))
            break;
    if (i == 0) {
        p = getvacant(v, d, cp, start);
        if (p == nullptr)
            return nullptr;
        Assert(p != css);
        memcpy(p->states, d->work, d->wordsper * sizeof(uint32_t));
        p->hash = h;
        p->flags = ispost ? POSTSTATE : 0;
        if (noprogress)
            p->flags |= NOPROGRESS;
        /* lastseen is up to the caller */
    }

    /* a transition through a lookahead constraint depends on the position */
    if (!sawlacons) {
        css->outs[co] = p;
        css->inchain[co] = p->ins;
        p->ins.ss = css;
        p->ins.co = (color)co;
    }
    return p;
}

/* Does lookahead constraint co hold at cp? */
bool lacon(MatchState *v, CompactNfa *pcnfa, const zq_wchar *cp, int co)
{
    int n = co - pcnfa->ncolors;

    if (n <= 0 || n >= v->g->nlacons)
        return false;
    SubreNode *sub = &v->g->lacons[n];
    LazyDfa *d = newdfa(v, &sub->cnfa, &v->g->cmap, nullptr);
    if (d == nullptr)
        return false;
    const zq_wchar *end = longest(v, d, cp, v->stop);
    freedfa(d);
    return sub->subno ? (end != nullptr) : (end == nullptr);
}

/* The latest position known to start every match still in progress. */
const zq_wchar *lastcold(MatchState *v, LazyDfa *d)
{
    const zq_wchar *nopr = d->lastnopr;
    DfaStateSet *ss;
    int i;

    if (nopr == nullptr)
        nopr = v->start;
    for (ss = d->ssets, i = d->nssused; i > 0; ss++, i--)
        if ((ss->flags & NOPROGRESS) && ss->lastseen != nullptr && nopr < ss->lastseen)
            nopr = ss->lastseen;
    return nopr;
}

/* the context color before position cp */
inline int startcolor(MatchState *v, LazyDfa *d, const zq_wchar *cp)
{
    if (cp == v->start)
        return d->cnfa->bos[(v->eflags & ZQ_REG_NOTBOL) ? 0 : 1];
    return getcolor(d->cm, *(cp - 1));
}

} // namespace

LazyDfa *newdfa(MatchState *v, CompactNfa *cnfa, ColorMap *cm, DfaArea *area)
{
    Assert(cnfa->nstates > 0);
    int nss = cnfa->nstates * 2;
    int wordsper = (cnfa->nstates + 31) / 32;
    int ncolors = cnfa->ncolors;

    auto align = [](size_t n) { return (n + 15) & ~(size_t)15; };
    size_t off_ssets = align(sizeof(LazyDfa));
    size_t off_states = off_ssets + align((size_t)nss * sizeof(DfaStateSet));
    size_t off_outs = off_states + align((size_t)(nss + 1) * wordsper * sizeof(uint32_t));
    size_t off_inc = off_outs + align((size_t)nss * ncolors * sizeof(DfaStateSet *));
    size_t total = off_inc + (size_t)nss * ncolors * sizeof(DfaArcPair);

    unsigned char *block;
    bool malloced;
    if (area != nullptr && total <= sizeof(area->bytes)) {
        block = area->bytes;
        malloced = false;
    } else {
        block = (unsigned char *)malloc(total);
        if (block == nullptr) {
            reg_seterr(v, ZQ_REG_ESPACE);
            return nullptr;
        }
        malloced = true;
    }

    LazyDfa *d = (LazyDfa *)block;
    d->nssets = nss;
    d->nssused = 0;
    d->nstates = cnfa->nstates;
    d->ncolors = ncolors;
    d->wordsper = wordsper;
    d->ssets = (DfaStateSet *)(block + off_ssets);
    d->statesarea = (uint32_t *)(block + off_states);
    d->work = &d->statesarea[(size_t)nss * wordsper];
    d->outsarea = (DfaStateSet **)(block + off_outs);
    d->incarea = (DfaArcPair *)(block + off_inc);
    d->cnfa = cnfa;
    d->cm = cm;
    d->lastpost = nullptr;
    d->lastnopr = nullptr;
    d->search = d->ssets;
    d->malloced = malloced;
    return d;
}

void freedfa(LazyDfa *d)
{
    if (d != nullptr && d->malloced)
        free(d);
}

/* The state set after the start and its context character, or nullptr. */
static DfaStateSet *startset(MatchState *v, LazyDfa *d, const zq_wchar *start)
{
    DfaStateSet *css = initialize(v, d, start);
    if (css == nullptr)
        return nullptr;
    css = miss(v, d, css, startcolor(v, d, start), start, start);
    if (css == nullptr)
        return nullptr;
    css->lastseen = start;
    return css;
}

/*
 * Move from css past the character at cp: the next state set (marked as seen
 * just after cp), or nullptr where no state is left or building one failed.
 */
static inline DfaStateSet *step(MatchState *v, LazyDfa *d, DfaStateSet *css, const zq_wchar *cp,
                                const zq_wchar *start)
{
    int co = getcolor(d->cm, *cp);
    DfaStateSet *ss = css->outs[co];
    if (ss == nullptr) {
        ss = miss(v, d, css, co, cp + 1, start);
        if (ss == nullptr)
            return nullptr;
    }
    ss->lastseen = cp + 1;
    return ss;
}

const zq_wchar *longest(MatchState *v, LazyDfa *d, const zq_wchar *start, const zq_wchar *stop)
{
    const zq_wchar *cp;
    const zq_wchar *realstop = (stop == v->stop) ? stop : stop + 1;
    DfaStateSet *css, *ss;
    int co;

    css = startset(v, d, start);
    if (css == nullptr)
        return nullptr;
    cp = start;

    while (cp < realstop) {
        ss = step(v, d, css, cp, start);
        if (ss == nullptr)
            break;
        cp++;
        css = ss;
    }
    if (ISERR(v))
        return nullptr;

    /* at the subject's end, feed the end color */
    if (cp == v->stop && stop == v->stop) {
        co = d->cnfa->eos[(v->eflags & ZQ_REG_NOTEOL) ? 0 : 1];
        ss = miss(v, d, css, co, cp, start);
        if (ISERR(v))
            return nullptr;
        if (ss != nullptr && (ss->flags & POSTSTATE))
            return cp;
        if (ss != nullptr)
            ss->lastseen = cp;
    }

    /* the last success seen */
    const zq_wchar *post = d->lastpost;
    DfaStateSet *p;
    int i;
    for (p = d->ssets, i = d->nssused; i > 0; p++, i--)
        if ((p->flags & POSTSTATE) && later(p->lastseen, post))
            post = p->lastseen;
    if (post != nullptr)
        return post - 1;
    return nullptr;
}

const zq_wchar *shortest(MatchState *v, LazyDfa *d, const zq_wchar *start, const zq_wchar *min,
                         const zq_wchar *max, const zq_wchar **coldp)
{
    const zq_wchar *cp;
    const zq_wchar *realmin = (min == v->stop) ? min : min + 1;
    const zq_wchar *realmax = (max == v->stop) ? max : max + 1;
    DfaStateSet *css, *ss;
    int co;

    css = startset(v, d, start);
    if (css == nullptr)
        return nullptr;
    cp = start;
    ss = css;

    while (cp < realmax) {
        ss = step(v, d, css, cp, start);
        if (ss == nullptr)
            break;
        cp++;
        css = ss;
        if ((ss->flags & POSTSTATE) && cp >= realmin)
            break;
    }
    if (ss == nullptr || ISERR(v))
        return nullptr;

    if (coldp != nullptr)
        *coldp = lastcold(v, d);

    if ((ss->flags & POSTSTATE) && cp > min) {
        cp--; /* the match ended one character back */
    } else if (cp == v->stop && max == v->stop) {
        co = d->cnfa->eos[(v->eflags & ZQ_REG_NOTEOL) ? 0 : 1];
        ss = miss(v, d, css, co, cp, start);
        if (ISERR(v))
            return nullptr;
    }

    if (ss == nullptr || !(ss->flags & POSTSTATE))
        return nullptr;
    return cp;
}

} // namespace zq_regex
