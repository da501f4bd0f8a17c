/*
 * Regular-expression parser.
 *
 * Recursive descent over the lexer's tokens.  Every construct is built as a
 * fragment of the main NFA between two states the caller supplies; at the
 * same time a subexpression tree records what dissection needs later:
 * capturing groups, back references, and places where length preferences
 * differ ("messy" parts).  Everything else collapses into terminal nodes.
 *
 * Recursion depth (nested groups, and the rest of a branch after a messy
 * atom) is bounded by REG_MAX_NESTING and by the process's stack depth
 * limit; past either the compile fails with ZQ_REG_ESPACE instead of
 * exhausting the stack.  Because the tree's depth
 * follows the parser's, this also bounds every later walk over the tree.
 */
#include <cstdlib>
#include <cstring>

#include "server/foundation/miscadmin.h"
#include "server/types/regex/regguts.h"

namespace zq_regex {

namespace {

inline bool see(const CompileState *v, int t) { return v->nexttype == t; }
inline bool eat(CompileState *v, int t) { return see(v, t) && next(v); }

void emptyarc(CompileState *v, NfaState *a, NfaState *b) { newarc(v->nfa, ARC_EMPTY, 0, a, b); }

SubreNode *subre(CompileState *v, int op, int flags, NfaState *begin, NfaState *end)
{
    SubreNode *ret = v->treefree;

    if (ret != nullptr) {
        v->treefree = ret->left;
    } else {
        ret = (SubreNode *)malloc(sizeof(SubreNode));
        if (ret == nullptr) {
            reg_seterr(v, ZQ_REG_ESPACE);
            return nullptr;
        }
        ret->chain = v->treechain;
        v->treechain = ret;
    }

    ret->op = (char)op;
    ret->flags = flags;
    ret->retry = 0;
    ret->subno = 0;
    ret->min = ret->max = 1;
    ret->left = nullptr;
    ret->right = nullptr;
    ret->begin = begin;
    ret->end = end;
    memset(&ret->cnfa, 0, sizeof(ret->cnfa));
    return ret;
}

/* Grow the group vector so that slot wanted exists. */
void moresubs(CompileState *v, int wanted)
{
    size_t n = (size_t)wanted * 3 / 2 + 1;
    SubreNode **p;

    if (v->subs == v->sub10) {
        p = (SubreNode **)malloc(n * sizeof(SubreNode *));
        if (p != nullptr)
            memcpy(p, v->subs, v->nsubs * sizeof(SubreNode *));
    } else {
        p = (SubreNode **)realloc(v->subs, n * sizeof(SubreNode *));
    }
    if (p == nullptr) {
        reg_seterr(v, ZQ_REG_ESPACE);
        return;
    }
    v->subs = p;
    for (size_t i = v->nsubs; i < n; i++)
        p[i] = nullptr;
    v->nsubs = n;
}

/* New lookahead-constraint entry; returns its index (from 1), 0 on failure. */
int newlacon(CompileState *v, NfaState *begin, NfaState *end, int pos)
{
    int n;
    SubreNode *sub;

    if (v->nlacons == 0) {
        n = 1; /* slot 0 is never used */
        sub = (SubreNode *)malloc(2 * sizeof(SubreNode));
        v->nlacons = 0;
    } else {
        n = v->nlacons;
        sub = (SubreNode *)realloc(v->lacons, (size_t)(n + 1) * sizeof(SubreNode));
    }
    if (sub == nullptr) {
        reg_seterr(v, ZQ_REG_ESPACE);
        return 0;
    }
    if (v->nlacons == 0)
        memset(&sub[0], 0, sizeof(SubreNode));
    v->lacons = sub;
    v->nlacons = n + 1;
    sub = &v->lacons[n];
    memset(sub, 0, sizeof(SubreNode));
    sub->begin = begin;
    sub->end = end;
    sub->subno = pos;
    return n;
}

int scannum(CompileState *v)
{
    int n = 0;

    while (see(v, TOK_DIGIT) && n < DUPMAX) {
        n = n * 10 + (int)v->nextvalue;
        next(v);
    }
    if (see(v, TOK_DIGIT) || n > DUPMAX) {
        reg_seterr(v, ZQ_REG_BADBR);
        return 0;
    }
    return n;
}

/*
 * Split one copy off the front of the fragment between lp and rp: afterwards
 * lp -> s holds the copy and s -> rp the fragment.  Returns s, or nullptr
 * where that failed.
 */
static NfaState *peelcopy(CompileState *v, NfaState *lp, NfaState *rp)
{
    NfaState *s = newstate(v->nfa);
    if (s == nullptr)
        return nullptr;
    moveouts(v->nfa, lp, s);
    dupnfa(v->nfa, s, rp, lp, s);
    if (ISERR(v))
        return nullptr;
    return s;
}

/* Replicate the fragment between lp and rp, m to n times. */
void repeat(CompileState *v, NfaState *lp, NfaState *rp, int m, int n)
{
    constexpr int SOME = 2;
    constexpr int INF = 3;
    auto reduce = [](int x) { return x == DUPINF ? INF : (x > 1 ? SOME : x); };
    int rm = reduce(m);
    int rn = reduce(n);
    NfaState *s, *s2;

    if (ISERR(v) || reg_cancel_requested()) {
        if (!ISERR(v))
            reg_seterr(v, ZQ_REG_CANCEL);
        return;
    }

    switch (rm * 4 + rn) {
    case 0 * 4 + 0: /* {0,0}: no copies */
        delsub(v->nfa, lp, rp);
        emptyarc(v, lp, rp);
        break;
    case 0 * 4 + 1: /* {0,1}: optional */
        emptyarc(v, lp, rp);
        break;
    case 0 * 4 + SOME: /* {0,n}: {1,n} or nothing */
        repeat(v, lp, rp, 1, n);
        if (ISERR(v))
            return;
        emptyarc(v, lp, rp);
        break;
    case 0 * 4 + INF: /* loop */
        s = newstate(v->nfa);
        if (s == nullptr)
            return;
        moveouts(v->nfa, lp, s);
        moveins(v->nfa, rp, s);
        emptyarc(v, lp, s);
        emptyarc(v, s, rp);
        break;
    case 1 * 4 + 1: /* nothing to do */
        break;
    case 1 * 4 + SOME: /* one copy, then {0,n-1} more */
        s = peelcopy(v, lp, rp);
        if (s == nullptr)
            return;
        repeat(v, lp, s, 1, n - 1);
        if (ISERR(v))
            return;
        emptyarc(v, lp, s);
        break;
    case 1 * 4 + INF: /* one or more */
        s = newstate(v->nfa);
        s2 = newstate(v->nfa);
        if (s == nullptr || s2 == nullptr)
            return;
        moveouts(v->nfa, lp, s);
        moveins(v->nfa, rp, s2);
        emptyarc(v, lp, s);
        emptyarc(v, s2, rp);
        emptyarc(v, s2, s);
        break;
    case SOME * 4 + SOME: /* one copy, then {m-1,n-1} more */
        s = peelcopy(v, lp, rp);
        if (s == nullptr)
            return;
        repeat(v, lp, s, m - 1, n - 1);
        break;
    case SOME * 4 + INF: /* one copy, then {m-1,} more */
        s = peelcopy(v, lp, rp);
        if (s == nullptr)
            return;
        repeat(v, lp, s, m - 1, n);
        break;
    default:
        reg_seterr(v, ZQ_REG_ASSERT);
        break;
    }
}

/* A character vector as arcs lp -> rp. */
void dovec(CompileState *v, CharVector *cv, NfaState *lp, NfaState *rp)
{
    for (int i = 0; i < cv->nchrs && !ISERR(v); i++)
        newarc(v->nfa, ARC_PLAIN, subcolor(v->cm, cv->chrs[i]), lp, rp);
    for (int i = 0; i < cv->nranges && !ISERR(v); i++)
        subrange(v, cv->ranges[2 * i], cv->ranges[2 * i + 1], lp, rp);
}

void onechr(CompileState *v, zq_wchar c, NfaState *lp, NfaState *rp)
{
    if (!(v->cflags & ZQ_REG_ICASE)) {
        color co = subcolor(v->cm, c);
        if (!ISERR(v))
            newarc(v->nfa, ARC_PLAIN, co, lp, rp);
        return;
    }
    CharVector *cv = allcases(v, c);
    if (!ISERR(v))
        dovec(v, cv, lp, rp);
}

/* Scan the name of "[." "[=" or "[:" up to its closer; returns its end. */
const zq_wchar *scanplain(CompileState *v)
{
    const zq_wchar *endp = v->now;

    next(v);
    while (see(v, TOK_PLAIN)) {
        endp = v->now;
        next(v);
    }
    next(v); /* the closer */
    return endp;
}

/*
 * Read the name inside "[." ".]" or "[=" "=]" and look up the character it
 * stands for.  False (with the error set) where that fails.
 */
static bool scanelement(CompileState *v, zq_wchar *c)
{
    const zq_wchar *startp = v->now;
    const zq_wchar *endp = scanplain(v);
    if (ISERR(v))
        return false;
    if (startp >= endp) {
        reg_seterr(v, ZQ_REG_ECOLLATE);
        return false;
    }
    *c = element(v, startp, endp);
    return !ISERR(v);
}

void brackpart(CompileState *v, NfaState *lp, NfaState *rp)
{
    zq_wchar startc, endc;
    const zq_wchar *startp, *endp;
    CharVector *cv;

    switch (v->nexttype) {
    case TOK_RANGE: /* a dash where an item should start */
        reg_seterr(v, ZQ_REG_ERANGE);
        return;
    case TOK_PLAIN:
        startc = v->nextvalue;
        next(v);
        if (!see(v, TOK_RANGE)) {
            onechr(v, startc, lp, rp);
            return;
        }
        break;
    case TOK_COLLATING:
        if (!scanelement(v, &startc))
            return;
        break;
    case TOK_EQUIVCLASS:
        if (!scanelement(v, &startc))
            return;
        cv = eclass(v, startc, (v->cflags & ZQ_REG_ICASE) != 0);
        if (ISERR(v))
            return;
        dovec(v, cv, lp, rp);
        return;
    case TOK_CHARCLASS:
        startp = v->now;
        endp = scanplain(v);
        if (ISERR(v))
            return;
        if (startp >= endp) {
            reg_seterr(v, ZQ_REG_ECTYPE);
            return;
        }
        cv = cclass(v, startp, endp, (v->cflags & ZQ_REG_ICASE) != 0);
        if (ISERR(v))
            return;
        dovec(v, cv, lp, rp);
        return;
    default:
        reg_seterr(v, ZQ_REG_ASSERT);
        return;
    }

    if (see(v, TOK_RANGE)) {
        next(v);
        switch (v->nexttype) {
        case TOK_PLAIN:
        case TOK_RANGE:
            endc = v->nextvalue;
            next(v);
            break;
        case TOK_COLLATING:
            if (!scanelement(v, &endc))
                return;
            break;
        default:
            reg_seterr(v, ZQ_REG_ERANGE);
            return;
        }
    } else {
        endc = startc;
    }

    cv = range(v, startc, endc, (v->cflags & ZQ_REG_ICASE) != 0);
    if (ISERR(v))
        return;
    dovec(v, cv, lp, rp);
}

void bracket(CompileState *v, NfaState *lp, NfaState *rp)
{
    next(v); /* past the "[" */
    while (!see(v, ']') && !see(v, TOK_EOS))
        brackpart(v, lp, rp);
    okcolors(v->nfa, v->cm);
}

void cbracket(CompileState *v, NfaState *lp, NfaState *rp)
{
    NfaState *left = newstate(v->nfa);
    NfaState *right = newstate(v->nfa);

    if (ISERR(v))
        return;
    bracket(v, left, right);
    if (v->cflags & ZQ_REG_NEWLINE_STOP)
        newarc(v->nfa, ARC_PLAIN, v->nlcolor, left, right);
    if (ISERR(v))
        return;
    colorcomplement(v->nfa, v->cm, ARC_PLAIN, left, lp, rp);
    if (ISERR(v))
        return;
    dropstate(v->nfa, left);
    freestate(v->nfa, right);
}

/* Build the word-character state once, then read the next token. */
void wordchrs(CompileState *v)
{
    if (v->wordchrs != nullptr) {
        next(v);
        return;
    }
    NfaState *left = newstate(v->nfa);
    NfaState *right = newstate(v->nfa);
    if (ISERR(v))
        return;
    lexword(v);
    next(v);
    if (ISERR(v))
        return;
    bracket(v, left, right);
    next(v);
    if (ISERR(v))
        return;
    v->wordchrs = left;
}

void word(CompileState *v, int dir, NfaState *lp, NfaState *rp)
{
    cloneouts(v->nfa, v->wordchrs, lp, rp, dir);
}

void nonword(CompileState *v, int dir, NfaState *lp, NfaState *rp)
{
    int anchor = (dir == ARC_AHEAD) ? ARC_EOS : ARC_BOS;

    newarc(v->nfa, anchor, 1, lp, rp);
    newarc(v->nfa, anchor, 0, lp, rp);
    colorcomplement(v->nfa, v->cm, dir, v->wordchrs, lp, rp);
}

/*
 * One way across a word-edge constraint: lp -> s -> rp, needing a word (or
 * non-word) character behind and a word (or non-word) character ahead.
 */
static void wordedge(CompileState *v, bool wordBehind, bool wordAhead, NfaState *lp,
                     NfaState *rp)
{
    NfaState *s = newstate(v->nfa);
    if (ISERR(v))
        return;
    if (wordBehind)
        word(v, ARC_BEHIND, lp, s);
    else
        nonword(v, ARC_BEHIND, lp, s);
    if (wordAhead)
        word(v, ARC_AHEAD, s, rp);
    else
        nonword(v, ARC_AHEAD, s, rp);
}

SubreNode *parsebranch(CompileState *v, int stopper, int type, NfaState *left, NfaState *right,
                       int partial);

void parseqatom(CompileState *v, int stopper, int type, NfaState *lp, NfaState *rp,
                SubreNode *top)
{
    NfaState *s, *s2;
    int m, n;
    SubreNode *atom = nullptr;
    SubreNode *t;
    int cap, pos, f, qprefer;
    int subno = 0;
    int firstsub = 0; /* first group number opened inside a "(" atom */
    int atomtype = v->nexttype;
    SubreNode **atomp;

    switch (atomtype) {
    /* constraints: no quantifier follows */
    case '^':
        newarc(v->nfa, ARC_BOS, 1, lp, rp);
        if (v->cflags & ZQ_REG_NEWLINE_ANCHOR)
            newarc(v->nfa, ARC_BEHIND, v->nlcolor, lp, rp);
        next(v);
        return;
    case '$':
        newarc(v->nfa, ARC_EOS, 1, lp, rp);
        if (v->cflags & ZQ_REG_NEWLINE_ANCHOR)
            newarc(v->nfa, ARC_AHEAD, v->nlcolor, lp, rp);
        next(v);
        return;
    case TOK_STRING_BEGIN:
        newarc(v->nfa, ARC_BOS, 1, lp, rp);
        newarc(v->nfa, ARC_BOS, 0, lp, rp);
        next(v);
        return;
    case TOK_STRING_END:
        newarc(v->nfa, ARC_EOS, 1, lp, rp);
        newarc(v->nfa, ARC_EOS, 0, lp, rp);
        next(v);
        return;
    case '<': /* start of word: non-word behind, word ahead */
        wordchrs(v);
        wordedge(v, false, true, lp, rp);
        return;
    case '>': /* end of word */
        wordchrs(v);
        wordedge(v, true, false, lp, rp);
        return;
    case TOK_WORD_BOUNDARY: /* either edge */
        wordchrs(v);
        wordedge(v, false, true, lp, rp);
        wordedge(v, true, false, lp, rp);
        return;
    case TOK_NOT_WORD_BOUNDARY: /* word on both sides, or non-word on both */
        wordchrs(v);
        wordedge(v, true, true, lp, rp);
        wordedge(v, false, false, lp, rp);
        return;
    case TOK_LOOKAHEAD:
        pos = (int)v->nextvalue;
        next(v);
        s = newstate(v->nfa);
        s2 = newstate(v->nfa);
        if (ISERR(v))
            return;
        t = parse(v, ')', PARSE_LACON, s, s2);
        freesubre(v, t);
        if (ISERR(v))
            return;
        next(v); /* the ")" */
        n = newlacon(v, s, s2, pos);
        if (ISERR(v))
            return;
        newarc(v->nfa, ARC_LACON, n, lp, rp);
        return;

    /* a quantifier with nothing to quantify */
    case '*':
    case '+':
    case '?':
    case '{':
        reg_seterr(v, ZQ_REG_BADRPT);
        return;

    case ')':
        if ((v->cflags & ZQ_REG_ADVANCED) != ZQ_REG_EXTENDED) {
            reg_seterr(v, ZQ_REG_EPAREN);
            return;
        }
        /* an unmatched ")" in the extended syntax is an ordinary character */
        [[fallthrough]];
    case TOK_PLAIN:
        onechr(v, v->nextvalue, lp, rp);
        okcolors(v->nfa, v->cm);
        if (ISERR(v))
            return;
        next(v);
        break;
    case '[':
        if (v->nextvalue == 1)
            bracket(v, lp, rp);
        else
            cbracket(v, lp, rp);
        next(v); /* the "]" */
        break;
    case '.':
        rainbow(v->nfa, v->cm, ARC_PLAIN, (v->cflags & ZQ_REG_NEWLINE_STOP) ? v->nlcolor : COLORLESS,
                lp, rp);
        next(v);
        break;
    case '(':
        cap = (type == PARSE_LACON) ? 0 : (int)v->nextvalue;
        firstsub = v->nsubexp + 1;
        if (cap) {
            v->nsubexp++;
            subno = v->nsubexp;
            if ((size_t)subno >= v->nsubs)
                moresubs(v, subno);
            if (ISERR(v))
                return;
        } else {
            atomtype = TOK_PLAIN; /* a non-capturing group counts as a plain atom */
        }
        next(v);
        s = newstate(v->nfa);
        s2 = newstate(v->nfa);
        if (ISERR(v))
            return;
        emptyarc(v, lp, s);
        emptyarc(v, s2, rp);
        if (ISERR(v))
            return;
        atom = parse(v, ')', type, s, s2);
        if (ISERR(v))
            return;
        next(v); /* the ")" */
        if (ISERR(v))
            return;
        if (cap) {
            v->subs[subno] = atom;
            t = subre(v, '(', atom->flags | SUBRE_CAP, lp, rp);
            if (ISERR(v))
                return;
            t->subno = subno;
            t->left = atom;
            atom = t;
        }
        /* the rest waits for a possible {0} */
        break;
    case TOK_BACKREF:
        if (type == PARSE_LACON || v->nextvalue >= v->nsubs || v->subs[v->nextvalue] == nullptr) {
            reg_seterr(v, ZQ_REG_ESUBREG);
            return;
        }
        subno = (int)v->nextvalue;
        atom = subre(v, 'b', SUBRE_BACKR, lp, rp);
        if (ISERR(v))
            return;
        atom->subno = subno;
        emptyarc(v, lp, rp); /* provisional, so the fragment is not empty */
        next(v);
        break;
    default:
        reg_seterr(v, ZQ_REG_ASSERT);
        return;
    }
    if (ISERR(v))
        return;

    /* the quantifier, if any */
    switch (v->nexttype) {
    case '*':
        m = 0;
        n = DUPINF;
        qprefer = v->nextvalue ? SUBRE_LONGER : SUBRE_SHORTER;
        next(v);
        break;
    case '+':
        m = 1;
        n = DUPINF;
        qprefer = v->nextvalue ? SUBRE_LONGER : SUBRE_SHORTER;
        next(v);
        break;
    case '?':
        m = 0;
        n = 1;
        qprefer = v->nextvalue ? SUBRE_LONGER : SUBRE_SHORTER;
        next(v);
        break;
    case '{':
        next(v);
        m = scannum(v);
        if (eat(v, ',')) {
            if (see(v, TOK_DIGIT))
                n = scannum(v);
            else
                n = DUPINF;
            if (m > n) {
                reg_seterr(v, ZQ_REG_BADBR);
                return;
            }
            /* with a comma, the "}" says which length is preferred */
            qprefer = v->nextvalue ? SUBRE_LONGER : SUBRE_SHORTER;
        } else {
            n = m;
            qprefer = 0;
        }
        if (!see(v, '}')) {
            reg_seterr(v, ZQ_REG_BADBR);
            return;
        }
        next(v);
        break;
    default:
        m = n = 1;
        qprefer = 0;
        break;
    }
    if (ISERR(v))
        return;

    /* {0} cancels the atom altogether */
    if (m == 0 && n == 0) {
        if (atom != nullptr)
            freesubre(v, atom);
        /*
         * Every group inside the deleted atom is forgotten too, so that a
         * later back reference to one is an error instead of pointing into
         * the freed subtree.
         */
        if (firstsub > 0)
            for (int i = firstsub; i <= v->nsubexp; i++)
                v->subs[i] = nullptr;
        delsub(v->nfa, lp, rp);
        emptyarc(v, lp, rp);
        return;
    }

    /* the simple case: nothing that dissection must look inside */
    f = top->flags | qprefer | ((atom != nullptr) ? atom->flags : 0);
    if (atomtype != '(' && atomtype != TOK_BACKREF && !MESSY(UP(f))) {
        if (!(m == 1 && n == 1))
            repeat(v, lp, rp, m, n);
        if (atom != nullptr)
            freesubre(v, atom);
        top->flags = f;
        return;
    }

    /*
     * The messy case: a capturing group, a back reference, an atom with
     * messy insides, or a clash of preferences.  The shape built is
     *
     *   [lp] ---> [s] ---prefix---> [begin] ---atom---> [end] ----rest---> [rp]
     *
     * where the prefix holds the earlier repetitions.  Three forms:
     *  - a back reference counts its own repetitions (begin .. end repeats
     *    the group's text; an unset group matches nothing, not even zero
     *    repetitions);
     *  - x{m,n} with m >= 1 and no back reference inside becomes
     *    x{m-1,n-1} x: the prefix is an ordinary fragment and only the last
     *    repetition (the atom) captures;
     *  - otherwise (a minimum of 0, or back references inside) an iteration
     *    node repeats a copy of the atom between s and a new end state, and
     *    dissection splits its span into iterations.  The atom's own
     *    fragment is left aside, for the atom's compact NFA.
     */
    if (atom == nullptr) {
        atom = subre(v, '=', 0, lp, rp);
        if (ISERR(v))
            return;
    }

    s = newstate(v->nfa);
    s2 = newstate(v->nfa);
    if (ISERR(v))
        return;
    moveouts(v->nfa, lp, s);
    moveins(v->nfa, rp, s2);
    if (ISERR(v))
        return;
    atom->begin = s;
    atom->end = s2;
    s = newstate(v->nfa); /* prefix start */
    if (ISERR(v))
        return;
    emptyarc(v, lp, s);
    if (ISERR(v))
        return;

    /* split the branch into what came before and t = atom + rest */
    t = subre(v, '.', COMBINE(qprefer, atom->flags), lp, rp);
    if (ISERR(v))
        return;
    t->left = atom;
    atomp = &t->left;

    top->left = subre(v, '=', top->flags, top->begin, lp);
    if (ISERR(v))
        return;
    top->op = '.';
    top->right = t;

    NfaState *restfrom = atom->end; /* where the rest of the branch starts */
    f = COMBINE(qprefer, atom->flags);
    if (atomtype == TOK_BACKREF) {
        /* a copy of the group's fragment, repeated in place */
        delsub(v->nfa, atom->begin, atom->end);
        dupnfa(v->nfa, v->subs[subno]->begin, v->subs[subno]->end, atom->begin, atom->end);
        emptyarc(v, s, atom->begin);
        repeat(v, atom->begin, atom->end, m, n);
        atom->min = (short)m;
        atom->max = (short)n;
        atom->flags |= f;
    } else if (m == 1 && n == 1) {
        emptyarc(v, s, atom->begin); /* empty prefix */
    } else if (m > 0 && !(atom->flags & SUBRE_BACKR)) {
        /* x{m,n} becomes x{m-1,n-1} x: only the last repetition captures */
        dupnfa(v->nfa, atom->begin, atom->end, s, atom->begin);
        if (ISERR(v))
            return;
        repeat(v, s, atom->begin, m - 1, (n == DUPINF) ? n : n - 1);
        if (ISERR(v))
            return;
        SubreNode *cat = subre(v, '.', f, s, atom->end);
        if (ISERR(v))
            return;
        cat->left = subre(v, '=', PREF(f), s, atom->begin);
        if (ISERR(v))
            return;
        cat->right = atom;
        *atomp = cat;
    } else {
        /* an iteration of a copy of the atom */
        restfrom = newstate(v->nfa);
        if (ISERR(v))
            return;
        dupnfa(v->nfa, atom->begin, atom->end, s, restfrom);
        repeat(v, s, restfrom, m, n);
        SubreNode *iter = subre(v, '*', f, s, restfrom);
        if (ISERR(v))
            return;
        iter->min = (short)m;
        iter->max = (short)n;
        iter->left = atom;
        *atomp = iter;
    }
    if (ISERR(v))
        return;

    /* and the rest of the branch */
    t = top->right;
    if (!(see(v, '|') || see(v, stopper) || see(v, TOK_EOS))) {
        t->right = parsebranch(v, stopper, type, restfrom, rp, 1);
    } else {
        emptyarc(v, restfrom, rp);
        t->right = subre(v, '=', 0, restfrom, rp);
    }
    if (ISERR(v))
        return;
    t->flags |= COMBINE(t->flags, t->right->flags);
    top->flags |= COMBINE(top->flags, t->flags);
}

SubreNode *parsebranch(CompileState *v, int stopper, int type, NfaState *left, NfaState *right,
                       int partial)
{
    NfaState *lp = left;
    bool seencontent = false;
    SubreNode *t;

    (void)partial;
    if (++v->depth > REG_MAX_NESTING || stack_is_too_deep()) {
        v->depth--;
        reg_seterr(v, ZQ_REG_ESPACE);
        return nullptr;
    }

    t = subre(v, '=', 0, left, right);
    if (ISERR(v)) {
        v->depth--;
        return nullptr;
    }
    while (!see(v, '|') && !see(v, stopper) && !see(v, TOK_EOS)) {
        if (seencontent) {
            lp = newstate(v->nfa);
            if (ISERR(v))
                break;
            moveins(v->nfa, right, lp);
        }
        seencontent = true;
        parseqatom(v, stopper, type, lp, right, t);
        if (ISERR(v))
            break;
    }
    if (!ISERR(v) && !seencontent)
        emptyarc(v, left, right);

    v->depth--;
    return ISERR(v) ? nullptr : t;
}

} // namespace

SubreNode *parse(CompileState *v, int stopper, int type, NfaState *init, NfaState *final_)
{
    SubreNode *branches, *branch, *t;
    bool firstbranch = true;

    if (++v->depth > REG_MAX_NESTING || stack_is_too_deep()) {
        v->depth--;
        reg_seterr(v, ZQ_REG_ESPACE);
        return nullptr;
    }

    branches = subre(v, '|', SUBRE_LONGER, init, final_);
    if (ISERR(v)) {
        v->depth--;
        return nullptr;
    }
    branch = branches;
    do {
        if (!firstbranch) {
            /* a new alternation node, hung as the right child of the last */
            branch->right = subre(v, '|', SUBRE_LONGER, init, final_);
            if (ISERR(v))
                break;
            branch = branch->right;
        }
        firstbranch = false;
        NfaState *left = newstate(v->nfa);
        NfaState *right = newstate(v->nfa);
        if (ISERR(v))
            break;
        emptyarc(v, init, left);
        emptyarc(v, right, final_);
        if (ISERR(v))
            break;
        branch->left = parsebranch(v, stopper, type, left, right, 0);
        if (ISERR(v))
            break;
        branch->flags |= UP(branch->flags | branch->left->flags);
        if ((branch->flags & ~branches->flags) != 0) /* new flags: tell the earlier ones */
            for (t = branches; t != branch; t = t->right)
                t->flags |= branch->flags;
    } while (eat(v, '|'));
    v->depth--;
    if (ISERR(v))
        return nullptr;

    if (!see(v, stopper)) {
        /* only ")" can be missing: the pattern ended inside a group */
        reg_seterr(v, ZQ_REG_EPAREN);
        return nullptr;
    }

    if (branch == branches) {
        /* a single branch: no alternation node needed */
        t = branch->left;
        branch->left = nullptr;
        freesubre(v, branch);
        branches = t;
    } else if (!MESSY(branches->flags)) {
        /* nothing inside needs dissection: collapse into a terminal */
        freesubre(v, branches->left);
        branches->left = nullptr;
        freesubre(v, branches->right);
        branches->right = nullptr;
        branches->op = '=';
    }
    return branches;
}

/*
 * Free a subtree: onto the compile state's free list while compiling (v not
 * null), outright otherwise.  Right children are followed iteratively, since
 * alternation chains can be long.
 */
void freesubre(CompileState *v, SubreNode *sr)
{
    while (sr != nullptr) {
        SubreNode *right = sr->right;

        if (sr->left != nullptr)
            freesubre(v, sr->left);
        if (sr->cnfa.nstates != 0)
            freecnfa(&sr->cnfa);
        sr->flags = 0;
        if (v != nullptr) {
            sr->left = v->treefree;
            sr->right = nullptr;
            v->treefree = sr;
        } else {
            free(sr);
        }
        sr = right;
    }
}

/* Number the tree in preorder from start; returns the next number. */
int numst(SubreNode *t, int start)
{
    int i = start;

    for (; t != nullptr; t = t->right) {
        t->retry = i++;
        if (t->left != nullptr)
            i = numst(t->left, i);
    }
    return i;
}

void markst(SubreNode *t)
{
    for (; t != nullptr; t = t->right) {
        t->flags |= SUBRE_INUSE;
        if (t->left != nullptr)
            markst(t->left);
    }
}

/* Free every node allocated during this compile that is not in the tree. */
void cleanst(CompileState *v)
{
    SubreNode *t, *next_;

    for (t = v->treechain; t != nullptr; t = next_) {
        next_ = t->chain;
        if (!(t->flags & SUBRE_INUSE)) {
            if (t->cnfa.nstates != 0)
                freecnfa(&t->cnfa);
            free(t);
        }
    }
    v->treechain = nullptr;
    v->treefree = nullptr; /* all on it are freed */
}

} // namespace zq_regex
