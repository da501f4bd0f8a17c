/*
 * Regular-expression NFA: states and arcs, the editing operations the parser
 * uses, and the compact read-only form the lazy DFA runs.  The optimisation
 * that removes empty arcs and constraints is regc_optimize.cpp.
 *
 * An NFA brackets the pattern with one character of context on each side:
 * pre -> init consumes the character before the match (or a
 * beginning-of-subject pseudo-color), final -> post the one after it.  That
 * is how "^", "$", word boundaries and lookbehind/lookahead color tests
 * become ordinary color transitions once optimize() has pulled every
 * constraint back to pre or pushed it forward to post.
 *
 * Invariants (asserted where relied on):
 *  1. A live arc is on its from-state's out-chain and its to-state's in-chain
 *     (and, in the main NFA, a plain or color-test arc on its color's chain);
 *     nouts and nins are the lengths of the two chains.
 *  2. No two arcs share from-state, to-state, kind and value (newarc).
 *  3. A released state (no == FREESTATE) has no arcs and is only on the free
 *     list; pre and post, the only special states, are never released.
 *  4. tmp is null on every state outside a traversal; each traversal clears
 *     the marks it set.
 *  5. live_states and live_arcs count the states on the chain and their arcs
 *     and never pass REG_MAX_STATES and REG_MAX_ARCS, nor the arcs made in
 *     one compilation REG_MAX_ARC_WORK (ZQ_REG_ETOOBIG).
 *  6. compact() runs only after optimize(): plain and lookahead-constraint
 *     arcs only, state numbers dense from 0.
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

inline bool colored(const Nfa *nfa, int type)
{
    return nfa->parent == nullptr && (type == ARC_PLAIN || type == ARC_AHEAD || type == ARC_BEHIND);
}

} // namespace

bool StateStack::push(Nfa *nfa, NfaState *s)
{
    if (n == space && !growstack(nfa, items, space))
        return false;
    items[n++] = s;
    return true;
}

StateStack::~StateStack() { free(items); }

/* Poll the cancel hook on behalf of an NFA's work; true (and ZQ_REG_CANCEL
 * recorded) when asked to stop, or when an error is already recorded. */
bool nfa_cancelled(Nfa *nfa)
{
    if (nisErr(nfa))
        return true;
    if (reg_cancel_requested()) {
        nerr(nfa, ZQ_REG_CANCEL);
        return true;
    }
    return false;
}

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
    nfa->live_states = 0;
    nfa->live_arcs = 0;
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
                if (colored(nfa, a->type))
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
    /* every phase that grows the NFA passes here: a cheap place to poll */
    if (nfa_cancelled(nfa))
        return nullptr;
    if (nfa->live_states >= REG_MAX_STATES) {
        nerr(nfa, ZQ_REG_ETOOBIG);
        return nullptr;
    }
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
    nfa->live_states++;
    return s;
}

void freestate(Nfa *nfa, NfaState *s)
{
    Assert(s->nins == 0 && s->nouts == 0 && s->no != FREESTATE);
    Assert(s != nfa->pre && s != nfa->post);
    nfa->live_states--;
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
    if (colored(nfa, t)) {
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
    Assert(from->no != FREESTATE && to->no != FREESTATE && t != 0);
    if (nfa->live_arcs >= REG_MAX_ARCS || nfa->v->arcswork >= REG_MAX_ARC_WORK) {
        nerr(nfa, ZQ_REG_ETOOBIG);
        return;
    }
    nfa->v->arcswork++;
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
    nfa->live_arcs++;

    a->colorchain = a->colorchainRev = nullptr;
    if (colored(nfa, t))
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

    Assert(victim->type != 0 && from->nouts > 0 && to->nins > 0);
    if (colored(nfa, victim->type))
        uncolorchain(nfa->cm, victim);

    /* out-chain of from */
    pred = victim->outchainRev;
    Assert(pred == nullptr ? from->outs == victim : pred->outchain == victim);
    if (pred == nullptr)
        from->outs = victim->outchain;
    else
        pred->outchain = victim->outchain;
    if (victim->outchain != nullptr)
        victim->outchain->outchainRev = pred;
    from->nouts--;

    /* in-chain of to */
    pred = victim->inchainRev;
    Assert(pred == nullptr ? to->ins == victim : pred->inchain == victim);
    if (pred == nullptr)
        to->ins = victim->inchain;
    else
        pred->inchain = victim->inchain;
    if (victim->inchain != nullptr)
        victim->inchain->inchainRev = pred;
    to->nins--;
    nfa->live_arcs--;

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
    Assert(lp->tmp == nullptr && rp->tmp == nullptr);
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
    Assert(start->tmp == nullptr && stop->tmp == nullptr);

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
        Assert(s->no >= 0 && (size_t)s->no < nstates);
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
                Assert(false); /* none remain after optimisation */
                break;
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
