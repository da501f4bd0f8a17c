/*
 * Regular-expression NFA: editing, optimisation and the compact form.
 *
 * An NFA brackets the pattern with one character of context on each side:
 * pre -> init consumes the character before the match (or a
 * beginning-of-subject pseudo-color), final -> post the one after it.  That
 * is how "^", "$", word boundaries and lookbehind/lookahead color tests
 * become ordinary color transitions once optimize() has pulled every
 * constraint back to pre or pushed it forward to post.
 *
 * Traversals that follow arcs (marking, deleting, copying) use explicit
 * stacks rather than recursion, so a long chain of states cannot exhaust the
 * process stack.  Live NFA memory is capped at REG_MAX_NFA_BYTES.
 */
#include <cstdlib>
#include <cstring>

#include "server/types/regex/regguts.h"

namespace zq_regex {

namespace {

inline bool nisErr(const Nfa *nfa) { return nfa->v->err != 0; }
inline void nerr(Nfa *nfa, int e) { reg_seterr(nfa->v, e); }

/* Double a stack's room (64 entries at first); false, with the error set,
 * when out of memory. */
template <typename T> bool growstack(Nfa *nfa, T *&items, size_t &space)
{
    size_t ns = space ? space * 2 : 64;
    T *p = (T *)realloc(items, ns * sizeof(T));
    if (p == nullptr) {
        nerr(nfa, ZQ_REG_ESPACE);
        return false;
    }
    items = p;
    space = ns;
    return true;
}

/* A growable stack of state pointers for the iterative traversals. */
struct StateStack {
    NfaState **items = nullptr;
    size_t n = 0;
    size_t space = 0;

    bool push(Nfa *nfa, NfaState *s)
    {
        if (n == space && !growstack(nfa, items, space))
            return false;
        items[n++] = s;
        return true;
    }
    NfaState *pop() { return items[--n]; }
    NfaState *top() { return items[n - 1]; }
    ~StateStack() { free(items); }
};

/* the same with an arc cursor per entry, for the depth-first copy */
struct Frame {
    NfaState *s;
    NfaArc *a;
};
struct FrameStack {
    Frame *items = nullptr;
    size_t n = 0;
    size_t space = 0;

    bool push(Nfa *nfa, NfaState *s)
    {
        if (n == space && !growstack(nfa, items, space))
            return false;
        items[n].s = s;
        items[n].a = s->outs;
        n++;
        return true;
    }
    ~FrameStack() { free(items); }
};

bool nfa_charge(Nfa *nfa, size_t bytes)
{
    CompileState *v = nfa->v;
    if (v->nfabytes + bytes > REG_MAX_NFA_BYTES) {
        nerr(nfa, ZQ_REG_ESPACE);
        return false;
    }
    v->nfabytes += bytes;
    return true;
}

NfaState *newfstate(Nfa *nfa, int flag)
{
    NfaState *s = newstate(nfa);
    if (s != nullptr)
        s->flag = flag;
    return s;
}

NfaArc *allocarc(Nfa *nfa, NfaState *s)
{
    NfaArc *a;

    if (s->free_ == nullptr && s->noas < ABSIZE) {
        a = &s->oas.a[s->noas];
        s->noas++;
        a->type = 0;
        return a;
    }
    if (s->free_ == nullptr) {
        if (!nfa_charge(nfa, sizeof(ArcBatch)))
            return nullptr;
        ArcBatch *new_ = (ArcBatch *)malloc(sizeof(ArcBatch));
        if (new_ == nullptr) {
            nfa->v->nfabytes -= sizeof(ArcBatch);
            nerr(nfa, ZQ_REG_ESPACE);
            return nullptr;
        }
        new_->next = s->oas.next;
        s->oas.next = new_;
        for (int i = 0; i < ABSIZE; i++) {
            new_->a[i].type = 0;
            new_->a[i].outchain = (i < ABSIZE - 1) ? &new_->a[i + 1] : nullptr;
        }
        s->free_ = &new_->a[0];
    }
    a = s->free_;
    s->free_ = a->outchain;
    return a;
}

/*
 * Mark (tmp = mark) the states whose tmp is okay that s reaches along
 * out-arcs (forward) or that reach s along in-arcs, s included; iterative,
 * so a long chain of states needs no deep recursion.
 */
static void markalong(Nfa *nfa, NfaState *s, NfaState *okay, NfaState *mark, bool forward)
{
    StateStack st;

    if (s->tmp != okay)
        return;
    s->tmp = mark;
    if (!st.push(nfa, s))
        return;
    while (st.n > 0) {
        NfaState *x = st.pop();
        for (NfaArc *a = forward ? x->outs : x->ins; a != nullptr;
             a = forward ? a->outchain : a->inchain) {
            NfaState *y = forward ? a->to : a->from;
            if (y->tmp == okay) {
                y->tmp = mark;
                if (!st.push(nfa, y))
                    return;
            }
        }
    }
}

/* Mark states reachable from s along out-arcs whose tmp is okay. */
void markreachable(Nfa *nfa, NfaState *s, NfaState *okay, NfaState *mark)
{
    markalong(nfa, s, okay, mark, true);
}

/* The same backwards along in-arcs. */
void markcanreach(Nfa *nfa, NfaState *s, NfaState *okay, NfaState *mark)
{
    markalong(nfa, s, okay, mark, false);
}

/* Remove unreachable states and dead ends, then renumber densely. */
void cleanup(Nfa *nfa)
{
    NfaState *s, *nexts;

    markreachable(nfa, nfa->pre, nullptr, nfa->pre);
    markcanreach(nfa, nfa->post, nfa->pre, nfa->post);
    if (nisErr(nfa)) {
        for (s = nfa->states; s != nullptr; s = s->next)
            s->tmp = nullptr;
        return;
    }
    for (s = nfa->states; s != nullptr; s = nexts) {
        nexts = s->next;
        if (s->tmp != nfa->post && !s->flag)
            dropstate(nfa, s);
    }
    for (s = nfa->states; s != nullptr; s = s->next)
        s->tmp = nullptr;

    int n = 0;
    for (s = nfa->states; s != nullptr; s = s->next)
        s->no = n++;
    nfa->nstates = n;
}

/* Remove one empty arc.  Returns 1 (progress). */
int unempty(Nfa *nfa, NfaArc *a)
{
    NfaState *from = a->from;
    NfaState *to = a->to;
    bool usefrom;

    if (from == to) {
        freearc(nfa, a);
        return 1;
    }

    usefrom = true;
    if (from->nouts > to->nins)
        usefrom = false;
    else if (from->nouts == to->nins && from->nins > to->nouts)
        usefrom = false;

    freearc(nfa, a);
    if (usefrom) {
        if (from->nouts == 0) {
            moveins(nfa, from, to);
            freestate(nfa, from);
        } else {
            copyins(nfa, from, to);
        }
    } else {
        if (to->nins == 0) {
            moveouts(nfa, to, from);
            freestate(nfa, to);
        } else {
            copyouts(nfa, to, from);
        }
    }
    return 1;
}

void fixempties(Nfa *nfa)
{
    bool progress;

    do {
        progress = false;
        if (reg_cancel_requested()) {
            nerr(nfa, ZQ_REG_CANCEL);
            return;
        }
        NfaState *nexts;
        for (NfaState *s = nfa->states; s != nullptr && !nisErr(nfa) && s->no != FREESTATE;
             s = nexts) {
            nexts = s->next;
            NfaArc *nexta;
            for (NfaArc *a = s->outs; a != nullptr && !nisErr(nfa); a = nexta) {
                nexta = a->outchain;
                if (a->type == ARC_EMPTY && unempty(nfa, a))
                    progress = true;
                if (s->no == FREESTATE)
                    break;
            }
        }
    } while (progress && !nisErr(nfa));
}

enum { INCOMPATIBLE = 1, SATISFIED, COMPATIBLE };

/* How constraint con combines with arc a met on its far side. */
int combine(NfaArc *con, NfaArc *a)
{
    int ct = con->type, at = a->type;

    switch (ct) {
    case ARC_BOS:
        switch (at) {
        case ARC_BOS:
            return con->co == a->co ? SATISFIED : INCOMPATIBLE;
        case ARC_EOS:
        case ARC_AHEAD:
        case ARC_LACON:
            return COMPATIBLE;
        default:
            return INCOMPATIBLE;
        }
    case ARC_EOS:
        switch (at) {
        case ARC_EOS:
            return con->co == a->co ? SATISFIED : INCOMPATIBLE;
        case ARC_BOS:
        case ARC_BEHIND:
        case ARC_LACON:
            return COMPATIBLE;
        default:
            return INCOMPATIBLE;
        }
    case ARC_AHEAD:
        switch (at) {
        case ARC_PLAIN:
        case ARC_AHEAD:
            return con->co == a->co ? SATISFIED : INCOMPATIBLE;
        case ARC_BOS:
        case ARC_BEHIND:
        case ARC_LACON:
            return COMPATIBLE;
        default:
            return INCOMPATIBLE;
        }
    case ARC_BEHIND:
        switch (at) {
        case ARC_PLAIN:
        case ARC_BEHIND:
            return con->co == a->co ? SATISFIED : INCOMPATIBLE;
        case ARC_EOS:
        case ARC_AHEAD:
        case ARC_LACON:
            return COMPATIBLE;
        default:
            return INCOMPATIBLE;
        }
    default:
        return INCOMPATIBLE;
    }
}

/* Pull a backward-looking constraint back past its from-state. */
int pull(Nfa *nfa, NfaArc *con)
{
    NfaState *from = con->from;
    NfaState *to = con->to;
    NfaArc *a, *nexta;
    NfaState *s;

    if (from == to) { /* circular constraint means nothing */
        freearc(nfa, con);
        return 1;
    }
    if (from->flag) /* cannot go back beyond the start */
        return 0;
    if (from->nins == 0) { /* unreachable */
        freearc(nfa, con);
        return 1;
    }

    /* clone from if it has other out-arcs */
    if (from->nouts > 1) {
        s = newstate(nfa);
        if (s == nullptr)
            return 0;
        copyins(nfa, from, s);
        cparc(nfa, con, s, to);
        freearc(nfa, con);
        if (nisErr(nfa))
            return 0;
        from = s;
        con = from->outs;
    }

    for (a = from->ins; a != nullptr && !nisErr(nfa); a = nexta) {
        nexta = a->inchain;
        switch (combine(con, a)) {
        case INCOMPATIBLE:
            freearc(nfa, a);
            break;
        case SATISFIED:
            break;
        case COMPATIBLE: /* swap the two arcs, through a new state */
            s = newstate(nfa);
            if (s == nullptr)
                return 0;
            cparc(nfa, a, s, to);
            cparc(nfa, con, a->from, s);
            freearc(nfa, a);
            break;
        }
    }
    if (nisErr(nfa))
        return 0;

    moveins(nfa, from, to);
    dropstate(nfa, from); /* frees the constraint too */
    return 1;
}

/* Push a forward-looking constraint forward past its to-state. */
int push(Nfa *nfa, NfaArc *con)
{
    NfaState *from = con->from;
    NfaState *to = con->to;
    NfaArc *a, *nexta;
    NfaState *s;

    if (to == from) {
        freearc(nfa, con);
        return 1;
    }
    if (to->flag) /* cannot go forward beyond the end */
        return 0;
    if (to->nouts == 0) { /* dead end */
        freearc(nfa, con);
        return 1;
    }

    /* clone to if it has other in-arcs */
    if (to->nins > 1) {
        s = newstate(nfa);
        if (s == nullptr)
            return 0;
        copyouts(nfa, to, s);
        cparc(nfa, con, from, s);
        freearc(nfa, con);
        if (nisErr(nfa))
            return 0;
        to = s;
        con = to->ins;
    }

    for (a = to->outs; a != nullptr && !nisErr(nfa); a = nexta) {
        nexta = a->outchain;
        switch (combine(con, a)) {
        case INCOMPATIBLE:
            freearc(nfa, a);
            break;
        case SATISFIED:
            break;
        case COMPATIBLE:
            s = newstate(nfa);
            if (s == nullptr)
                return 0;
            cparc(nfa, con, s, a->to);
            cparc(nfa, a, from, s);
            freearc(nfa, a);
            break;
        }
    }
    if (nisErr(nfa))
        return 0;

    moveouts(nfa, to, from);
    dropstate(nfa, to); /* frees the constraint too */
    return 1;
}

/*
 * Move every movable constraint as far as it goes: backward-looking ones back
 * toward the start (pull), or forward-looking ones on toward the end (push).
 * Passes repeat while one of them moves something; a pass restarts whenever
 * the state chain changes under it.  Then the anchors that reached the end
 * are resolved.
 */
static void moveconstraints(Nfa *nfa, bool forward)
{
    bool progress;

    do {
        progress = false;
        if (reg_cancel_requested()) {
            nerr(nfa, ZQ_REG_CANCEL);
            return;
        }
        NfaState *nexts;
        for (NfaState *s = nfa->states; s != nullptr && !nisErr(nfa); s = nexts) {
            nexts = s->next;
            NfaArc *nexta;
            for (NfaArc *a = forward ? s->ins : s->outs; a != nullptr && !nisErr(nfa);
                 a = nexta) {
                nexta = forward ? a->inchain : a->outchain;
                bool movable = forward ? (a->type == ARC_EOS || a->type == ARC_AHEAD)
                                       : (a->type == ARC_BOS || a->type == ARC_BEHIND);
                if (movable && (forward ? push(nfa, a) : pull(nfa, a)))
                    progress = true;
                if (s->no == FREESTATE)
                    break;
            }
            if (nexts != nullptr && nexts->no == FREESTATE)
                break; /* the chain changed under us: start a new pass */
        }
    } while (progress && !nisErr(nfa));
    if (nisErr(nfa))
        return;

    /* the start (end) anchors that reached pre (post) become plain arcs of
     * the start (end) colors */
    NfaState *edge = forward ? nfa->post : nfa->pre;
    int anchor = forward ? ARC_EOS : ARC_BOS;
    const color *colors = forward ? nfa->eos : nfa->bos;
    NfaArc *nexta;
    for (NfaArc *a = forward ? edge->ins : edge->outs; a != nullptr; a = nexta) {
        nexta = forward ? a->inchain : a->outchain;
        if (a->type == anchor) {
            newarc(nfa, ARC_PLAIN, colors[a->co], a->from, a->to);
            freearc(nfa, a);
        }
    }
}

void pullback(Nfa *nfa)
{
    moveconstraints(nfa, false);
}

void pushfwd(Nfa *nfa)
{
    moveconstraints(nfa, true);
}

int analyze(Nfa *nfa)
{
    if (nfa->pre->outs == nullptr)
        return ZQ_REG_NEVER_MATCHES;
    return 0;
}

} // namespace

Nfa *newnfa(CompileState *v, ColorMap *cm, Nfa *parent)
{
    Nfa *nfa = (Nfa *)malloc(sizeof(Nfa));

    if (nfa == nullptr) {
        reg_seterr(v, ZQ_REG_ESPACE);
        return nullptr;
    }
    nfa->states = nullptr;
    nfa->slast = nullptr;
    nfa->free_ = nullptr;
    nfa->nstates = 0;
    nfa->cm = cm;
    nfa->v = v;
    nfa->bos[0] = nfa->bos[1] = COLORLESS;
    nfa->eos[0] = nfa->eos[1] = COLORLESS;
    nfa->parent = parent;
    nfa->pre = nfa->init = nfa->final_ = nfa->post = nullptr;

    nfa->post = newfstate(nfa, '@');
    nfa->pre = newfstate(nfa, '>');
    nfa->init = newstate(nfa);
    nfa->final_ = newstate(nfa);
    if (ISERR(v)) {
        freenfa(nfa);
        return nullptr;
    }
    rainbow(nfa, cm, ARC_PLAIN, COLORLESS, nfa->pre, nfa->init);
    newarc(nfa, ARC_BOS, 1, nfa->pre, nfa->init);
    newarc(nfa, ARC_BOS, 0, nfa->pre, nfa->init);
    rainbow(nfa, cm, ARC_PLAIN, COLORLESS, nfa->final_, nfa->post);
    newarc(nfa, ARC_EOS, 1, nfa->final_, nfa->post);
    newarc(nfa, ARC_EOS, 0, nfa->final_, nfa->post);
    if (ISERR(v)) {
        freenfa(nfa);
        return nullptr;
    }
    return nfa;
}

static void freestate_storage(Nfa *nfa, NfaState *s)
{
    ArcBatch *ab, *abnext;

    for (ab = s->oas.next; ab != nullptr; ab = abnext) {
        abnext = ab->next;
        free(ab);
        nfa->v->nfabytes -= sizeof(ArcBatch);
    }
    free(s);
    nfa->v->nfabytes -= sizeof(NfaState);
}

void freenfa(Nfa *nfa)
{
    NfaState *s;

    /* arcs of the main NFA are on color chains: take them off first */
    if (nfa->parent == nullptr) {
        for (s = nfa->states; s != nullptr; s = s->next)
            for (NfaArc *a = s->outs; a != nullptr; a = a->outchain)
                if (a->type == ARC_PLAIN || a->type == ARC_AHEAD || a->type == ARC_BEHIND)
                    uncolorchain(nfa->cm, a);
    }
    while ((s = nfa->states) != nullptr) {
        nfa->states = s->next;
        freestate_storage(nfa, s);
    }
    while ((s = nfa->free_) != nullptr) {
        nfa->free_ = s->next;
        freestate_storage(nfa, s);
    }
    free(nfa);
}

NfaState *newstate(Nfa *nfa)
{
    NfaState *s;

    if (nisErr(nfa))
        return nullptr;
    if (nfa->free_ != nullptr) {
        s = nfa->free_;
        nfa->free_ = s->next;
    } else {
        if (!nfa_charge(nfa, sizeof(NfaState)))
            return nullptr;
        s = (NfaState *)malloc(sizeof(NfaState));
        if (s == nullptr) {
            nfa->v->nfabytes -= sizeof(NfaState);
            nerr(nfa, ZQ_REG_ESPACE);
            return nullptr;
        }
        s->oas.next = nullptr;
        s->free_ = nullptr;
        s->noas = 0;
    }

    s->no = nfa->nstates++;
    s->flag = 0;
    if (nfa->states == nullptr)
        nfa->states = s;
    s->nins = 0;
    s->ins = nullptr;
    s->nouts = 0;
    s->outs = nullptr;
    s->tmp = nullptr;
    s->next = nullptr;
    if (nfa->slast != nullptr)
        nfa->slast->next = s;
    s->prev = nfa->slast;
    nfa->slast = s;
    return s;
}

void freestate(Nfa *nfa, NfaState *s)
{
    s->no = FREESTATE;
    s->flag = 0;
    if (s->next != nullptr)
        s->next->prev = s->prev;
    else
        nfa->slast = s->prev;
    if (s->prev != nullptr)
        s->prev->next = s->next;
    else
        nfa->states = s->next;
    s->prev = nullptr;
    s->next = nfa->free_;
    nfa->free_ = s;
}

void dropstate(Nfa *nfa, NfaState *s)
{
    NfaArc *a;

    while ((a = s->ins) != nullptr)
        freearc(nfa, a);
    while ((a = s->outs) != nullptr)
        freearc(nfa, a);
    freestate(nfa, s);
}

/*
 * Is there already an arc of this kind and value from -> to?  Searches the
 * shortest of the from-state's out-chain, the to-state's in-chain and (main
 * NFA) the color's chain, so that adding one arc per color between the same
 * two states stays linear.
 */
static bool hasarc(Nfa *nfa, int t, int co, NfaState *from, NfaState *to)
{
    NfaArc *a;
    int limit = from->nouts < to->nins ? from->nouts : to->nins;

    if (limit == 0)
        return false;
    if (nfa->parent == nullptr && (t == ARC_PLAIN || t == ARC_AHEAD || t == ARC_BEHIND)) {
        int steps = 0;
        for (a = nfa->cm->cd[co].arcs; a != nullptr && steps <= limit; a = a->colorchain, steps++)
            if (a->from == from && a->to == to && a->type == t)
                return true;
        if (a == nullptr)
            return false;
    }
    if (from->nouts <= to->nins) {
        for (a = from->outs; a != nullptr; a = a->outchain)
            if (a->to == to && a->co == co && a->type == t)
                return true;
    } else {
        for (a = to->ins; a != nullptr; a = a->inchain)
            if (a->from == from && a->co == co && a->type == t)
                return true;
    }
    return false;
}

/* Add an arc known not to exist yet. */
void newarc_unchecked(Nfa *nfa, int t, int co, NfaState *from, NfaState *to)
{
    NfaArc *a;

    if (nisErr(nfa) || co == COLORLESS)
        return;
    a = allocarc(nfa, from);
    if (a == nullptr)
        return;

    a->type = t;
    a->co = co;
    a->to = to;
    a->from = from;

    a->inchain = to->ins;
    a->inchainRev = nullptr;
    if (to->ins != nullptr)
        to->ins->inchainRev = a;
    to->ins = a;
    a->outchain = from->outs;
    a->outchainRev = nullptr;
    if (from->outs != nullptr)
        from->outs->outchainRev = a;
    from->outs = a;

    from->nouts++;
    to->nins++;

    a->colorchain = a->colorchainRev = nullptr;
    if ((t == ARC_PLAIN || t == ARC_AHEAD || t == ARC_BEHIND) && nfa->parent == nullptr)
        colorchain(nfa->cm, a);
}

void newarc(Nfa *nfa, int t, int co, NfaState *from, NfaState *to)
{
    if (nisErr(nfa) || co == COLORLESS)
        return;
    if (hasarc(nfa, t, co, from, to)) /* arcs are never duplicated */
        return;
    newarc_unchecked(nfa, t, co, from, to);
}

bool arcbetween(NfaState *from, NfaState *to)
{
    if (from->nouts <= to->nins) {
        for (NfaArc *a = from->outs; a != nullptr; a = a->outchain)
            if (a->to == to)
                return true;
    } else {
        for (NfaArc *a = to->ins; a != nullptr; a = a->inchain)
            if (a->from == from)
                return true;
    }
    return false;
}

void freearc(Nfa *nfa, NfaArc *victim)
{
    NfaState *from = victim->from;
    NfaState *to = victim->to;
    NfaArc *pred;

    if ((victim->type == ARC_PLAIN || victim->type == ARC_AHEAD || victim->type == ARC_BEHIND) &&
        nfa->parent == nullptr)
        uncolorchain(nfa->cm, victim);

    /* out-chain of from */
    pred = victim->outchainRev;
    if (pred == nullptr)
        from->outs = victim->outchain;
    else
        pred->outchain = victim->outchain;
    if (victim->outchain != nullptr)
        victim->outchain->outchainRev = pred;
    from->nouts--;

    /* in-chain of to */
    pred = victim->inchainRev;
    if (pred == nullptr)
        to->ins = victim->inchain;
    else
        pred->inchain = victim->inchain;
    if (victim->inchain != nullptr)
        victim->inchain->inchainRev = pred;
    to->nins--;

    victim->type = 0;
    victim->from = nullptr;
    victim->to = nullptr;
    victim->inchain = victim->inchainRev = nullptr;
    victim->outchainRev = nullptr;
    victim->outchain = from->free_;
    from->free_ = victim;
}

NfaArc *findarc(NfaState *s, int type, int co)
{
    for (NfaArc *a = s->outs; a != nullptr; a = a->outchain)
        if (a->type == type && a->co == co)
            return a;
    return nullptr;
}

void cparc(Nfa *nfa, NfaArc *oa, NfaState *from, NfaState *to)
{
    newarc(nfa, oa->type, oa->co, from, to);
}

void moveins(Nfa *nfa, NfaState *oldState, NfaState *newState)
{
    NfaArc *a;

    while ((a = oldState->ins) != nullptr && !nisErr(nfa)) {
        cparc(nfa, a, a->from, newState);
        freearc(nfa, a);
    }
}

void copyins(Nfa *nfa, NfaState *oldState, NfaState *newState)
{
    for (NfaArc *a = oldState->ins; a != nullptr && !nisErr(nfa); a = a->inchain)
        cparc(nfa, a, a->from, newState);
}

void moveouts(Nfa *nfa, NfaState *oldState, NfaState *newState)
{
    NfaArc *a;

    while ((a = oldState->outs) != nullptr && !nisErr(nfa)) {
        cparc(nfa, a, newState, a->to);
        freearc(nfa, a);
    }
}

void copyouts(Nfa *nfa, NfaState *oldState, NfaState *newState)
{
    for (NfaArc *a = oldState->outs; a != nullptr && !nisErr(nfa); a = a->outchain)
        cparc(nfa, a, newState, a->to);
}

void cloneouts(Nfa *nfa, NfaState *old, NfaState *from, NfaState *to, int type)
{
    for (NfaArc *a = old->outs; a != nullptr && !nisErr(nfa); a = a->outchain)
        newarc(nfa, type, a->co, from, to);
}

/*
 * Delete everything between lp and rp.  Depth first from lp: each arc is
 * deleted after its target has been dealt with, and a target left without
 * in-arcs is freed unless it is marked (rp, or a state still in progress).
 */
void delsub(Nfa *nfa, NfaState *lp, NfaState *rp)
{
    StateStack st;

    if (nisErr(nfa))
        return;
    rp->tmp = rp;
    if (lp->nouts != 0) {
        lp->tmp = lp;
        if (!st.push(nfa, lp)) {
            lp->tmp = rp->tmp = nullptr;
            return;
        }
    }
    while (st.n > 0) {
        NfaState *s = st.top();
        NfaArc *a = s->outs;

        if (a == nullptr) {
            s->tmp = nullptr; /* done here */
            st.pop();
            continue;
        }
        NfaState *to = a->to;
        if (to->nouts != 0 && to->tmp == nullptr) {
            to->tmp = to; /* in progress */
            if (!st.push(nfa, to))
                break;
            continue;
        }
        freearc(nfa, a);
        if (to->nins == 0 && to->tmp == nullptr)
            freestate(nfa, to);
    }
    if (nisErr(nfa)) {
        for (NfaState *s = nfa->states; s != nullptr; s = s->next)
            s->tmp = nullptr;
    }
    rp->tmp = nullptr;
    lp->tmp = nullptr;
}

/*
 * Copy the fragment between start and stop so that it lies between from and
 * to.  The source may belong to another NFA (sub-NFAs are filled this way);
 * its tmp pointers map source states to their copies while this runs.
 */
void dupnfa(Nfa *nfa, NfaState *start, NfaState *stop, NfaState *from, NfaState *to)
{
    if (start == stop) {
        newarc(nfa, ARC_EMPTY, 0, from, to);
        return;
    }
    if (nisErr(nfa))
        return;

    stop->tmp = to;
    start->tmp = from;
    {
        FrameStack st;
        if (st.push(nfa, start)) {
            while (st.n > 0 && !nisErr(nfa)) {
                Frame *f = &st.items[st.n - 1];
                NfaArc *a = f->a;
                if (a == nullptr) {
                    st.n--;
                    continue;
                }
                if (a->to->tmp == nullptr) {
                    /* first visit: create its image, then descend */
                    a->to->tmp = newstate(nfa);
                    if (a->to->tmp == nullptr)
                        break;
                    if (!st.push(nfa, a->to))
                        break;
                    continue;
                }
                cparc(nfa, a, f->s->tmp, a->to->tmp);
                f->a = a->outchain;
            }
        }
    }

    /* clear the mapping */
    Nfa *owner = nfa; /* cleartraverse only needs an error sink */
    stop->tmp = nullptr;
    {
        StateStack st;
        start->tmp = nullptr;
        bool ok = st.push(owner, start);
        while (ok && st.n > 0) {
            NfaState *x = st.pop();
            for (NfaArc *a = x->outs; a != nullptr; a = a->outchain) {
                if (a->to->tmp != nullptr) {
                    a->to->tmp = nullptr;
                    if (!st.push(owner, a->to)) {
                        ok = false;
                        break;
                    }
                }
            }
        }
        if (!ok) {
            /* cannot happen unless memory ran out; leave no stale marks */
            for (NfaState *x = nfa->states; x != nullptr; x = x->next)
                x->tmp = nullptr;
            if (nfa->parent != nullptr)
                for (NfaState *x = nfa->parent->states; x != nullptr; x = x->next)
                    x->tmp = nullptr;
        }
    }
}

void specialcolors(Nfa *nfa)
{
    if (nfa->parent == nullptr) {
        nfa->bos[0] = pseudocolor(nfa->cm);
        nfa->bos[1] = pseudocolor(nfa->cm);
        nfa->eos[0] = pseudocolor(nfa->cm);
        nfa->eos[1] = pseudocolor(nfa->cm);
    } else {
        nfa->bos[0] = nfa->parent->bos[0];
        nfa->bos[1] = nfa->parent->bos[1];
        nfa->eos[0] = nfa->parent->eos[0];
        nfa->eos[1] = nfa->parent->eos[1];
    }
}

int optimize(Nfa *nfa)
{
    cleanup(nfa);
    if (!nisErr(nfa))
        fixempties(nfa);
    if (!nisErr(nfa))
        pullback(nfa);
    if (!nisErr(nfa))
        pushfwd(nfa);
    if (!nisErr(nfa))
        cleanup(nfa);
    if (nisErr(nfa))
        return 0;
    return analyze(nfa);
}

void compact(Nfa *nfa, CompactNfa *cnfa)
{
    NfaState *s;
    size_t nstates = 0, narcs = 0;

    if (nisErr(nfa))
        return;
    for (s = nfa->states; s != nullptr; s = s->next) {
        nstates++;
        narcs += 1 + (size_t)s->nouts + 1;
    }

    cnfa->states = (CArc **)malloc(nstates * sizeof(CArc *));
    cnfa->arcs = (CArc *)malloc(narcs * sizeof(CArc));
    if (cnfa->states == nullptr || cnfa->arcs == nullptr) {
        free(cnfa->states);
        free(cnfa->arcs);
        cnfa->states = nullptr;
        cnfa->arcs = nullptr;
        cnfa->nstates = 0;
        nerr(nfa, ZQ_REG_ESPACE);
        return;
    }
    cnfa->nstates = (int)nstates;
    cnfa->pre = nfa->pre->no;
    cnfa->post = nfa->post->no;
    cnfa->bos[0] = nfa->bos[0];
    cnfa->bos[1] = nfa->bos[1];
    cnfa->eos[0] = nfa->eos[0];
    cnfa->eos[1] = nfa->eos[1];
    cnfa->ncolors = maxcolor(nfa->cm) + 1;
    cnfa->flags = 0;

    CArc *ca = cnfa->arcs;
    for (s = nfa->states; s != nullptr; s = s->next) {
        cnfa->states[s->no] = ca;
        ca->co = 0; /* no-progress mark */
        ca->to = 0;
        ca++;
        for (NfaArc *a = s->outs; a != nullptr; a = a->outchain) {
            switch (a->type) {
            case ARC_PLAIN:
                ca->co = a->co;
                ca->to = a->to->no;
                ca++;
                break;
            case ARC_LACON:
                ca->co = cnfa->ncolors + a->co;
                ca->to = a->to->no;
                ca++;
                cnfa->flags |= HASLACONS;
                break;
            default:
                break; /* none remain after optimisation */
            }
        }
        ca->co = COLORLESS;
        ca->to = 0;
        ca++;
    }

    /* pre, and the states it leads to, mean "nothing consumed yet" */
    for (NfaArc *a = nfa->pre->outs; a != nullptr; a = a->outchain)
        cnfa->states[a->to->no]->co = 1;
    cnfa->states[nfa->pre->no]->co = 1;
}

void freecnfa(CompactNfa *cnfa)
{
    free(cnfa->states);
    free(cnfa->arcs);
    cnfa->states = nullptr;
    cnfa->arcs = nullptr;
    cnfa->nstates = 0;
}

void makesearch(CompileState *v, Nfa *nfa)
{
    NfaArc *a, *b;
    NfaState *pre = nfa->pre;
    NfaState *s, *s2, *slist;

    if (ISERR(v))
        return;

    /* unanchored: let the search start anywhere */
    for (a = pre->outs; a != nullptr; a = a->outchain)
        if (a->co != nfa->bos[0] && a->co != nfa->bos[1])
            break;
    if (a != nullptr) {
        rainbow(nfa, v->cm, ARC_PLAIN, COLORLESS, pre, pre);
        newarc(nfa, ARC_PLAIN, nfa->bos[0], pre, pre);
        newarc(nfa, ARC_PLAIN, nfa->bos[1], pre, pre);
    }

    /*
     * States entered from pre must mean "no progress yet": split each one
     * that can also be entered from elsewhere into a no-progress state
     * (entered only from pre) and a progress state (entered from the rest).
     * The list is linked through tmp, with the last entry pointing to itself.
     */
    static NfaState examined; /* marks a state already looked at (address only) */
    slist = nullptr;
    for (a = pre->outs; a != nullptr; a = a->outchain) {
        s = a->to;
        if (s->tmp != nullptr) /* listed, or looked at already */
            continue;
        for (b = s->ins; b != nullptr; b = b->inchain)
            if (b->from != pre)
                break;
        if (b != nullptr) {
            s->tmp = (slist != nullptr) ? slist : s;
            slist = s;
        } else {
            s->tmp = &examined;
        }
    }
    for (a = pre->outs; a != nullptr; a = a->outchain)
        if (a->to->tmp == &examined)
            a->to->tmp = nullptr;

    for (s = slist; s != nullptr; s = s2) {
        s2 = newstate(nfa);
        if (s2 != nullptr) {
            copyouts(nfa, s, s2);
            NfaArc *nexta;
            for (a = s->ins; a != nullptr && !ISERR(v); a = nexta) {
                nexta = a->inchain;
                if (a->from != pre) {
                    cparc(nfa, a, a->from, s2);
                    freearc(nfa, a);
                }
            }
        }
        s2 = (s->tmp != s) ? s->tmp : nullptr;
        s->tmp = nullptr;
    }
}

} // namespace zq_regex
