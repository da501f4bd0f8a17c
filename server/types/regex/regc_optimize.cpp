/*
 * Regular-expression NFA optimisation: from the parser's NFA (empty arcs,
 * anchors, color tests) to one the lazy DFA can run (plain arcs and
 * lookahead-constraint arcs only).
 *
 * Steps, in order:
 *   cleanup      drop states not on a path from pre to post; renumber
 *   fixempties   remove empty arcs: a state whose only way out (in) is an
 *                empty arc merges into its neighbour; then in each group of
 *                states joined by empty arcs, every state gets copies of the
 *                arcs found beyond its empty arcs (or before them, whichever
 *                copies fewer)
 *   breakloops   remove cycles made of constraint arcs alone
 *   pullback     move every backward-looking constraint (^, color behind)
 *                back toward pre, where the start colors resolve it
 *   pushfwd      the same forward for $ and color-ahead toward post
 *   analyze      note when nothing can match
 *
 * Why the loops must go first: a constraint arc consumes nothing, so a cycle
 * of them tests the same position again and again.  Going round such a cycle
 * adds conditions and never helps a match, so dropping every path that does
 * keeps the language.  Left in place, a cycle sends pullback and pushfwd
 * round it for ever, each lap cloning states.  breakloops unrolls each cycle
 * once through one of its states S: S's constraint arcs into its strongly
 * connected component lead to copies of the component's other states, and
 * the copies have no constraint arc back to S.
 *
 * Moving constraints multiplies paths: each state a constraint crosses can
 * split in two.  Three things keep that in check.  All the constraints
 * leaving (entering) a state move together, sharing one intermediate state
 * per pair of end states; the states a pass makes wait for the next pass;
 * and between passes, states with identical out-arcs (or identical in-arcs)
 * are merged and dead states dropped, so the copies made for different
 * paths fold back together before they move again.
 *
 * Invariants (asserted where relied on):
 *  1. After fixempties no empty arc remains.
 *  2. After breakloops the constraint arcs form no cycle, and moving
 *     constraints and merging twins keep it so; a move therefore never meets
 *     an arc leading back to where the moved constraint ends.
 *  3. tmp is free again after every step (the traversals clear it).
 *
 * Termination: fixempties and cleanup are polynomial; every round of
 * breakloops leaves only smaller cycles; each pass of pullback (pushfwd)
 * moves every constraint one state back (on) over an acyclic stretch of
 * constraints.  The state and arc caps of an NFA and the cap on the arcs
 * made in one compilation (ZQ_REG_ETOOBIG) bound any remaining blow-up, and
 * the cancel hook is polled at every step that can repeat.
 */
#include <cstdlib>
#include <cstring>

#include "server/types/regex/regguts.h"

namespace zq_regex {

namespace {

inline bool nisErr(const Nfa *nfa) { return nfa->v->err != 0; }
inline void nerr(Nfa *nfa, int e) { reg_seterr(nfa->v, e); }

/* arcs that consume no character but test a condition */
inline bool isconstraint(int type)
{
    return type == ARC_BOS || type == ARC_EOS || type == ARC_AHEAD || type == ARC_BEHIND ||
           type == ARC_LACON;
}

/* number the live states densely from 0 */
void renumber(Nfa *nfa)
{
    int n = 0;
    for (NfaState *s = nfa->states; s != nullptr; s = s->next)
        s->no = n++;
    nfa->nstates = n;
}

/*
 * Mark (tmp = mark) the states whose tmp is okay that s reaches along
 * out-arcs (forward) or that reach s along in-arcs, s included.
 */
void markalong(Nfa *nfa, NfaState *s, NfaState *okay, NfaState *mark, bool forward)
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

/* Remove unreachable states and dead ends, then renumber densely. */
void cleanup(Nfa *nfa)
{
    NfaState *s, *nexts;

    if (nisErr(nfa))
        return;
    markalong(nfa, nfa->pre, nullptr, nfa->pre, true);
    markalong(nfa, nfa->post, nfa->pre, nfa->post, false);
    if (!nisErr(nfa)) {
        for (s = nfa->states; s != nullptr; s = nexts) {
            nexts = s->next;
            if (s->tmp != nfa->post && !s->flag)
                dropstate(nfa, s);
        }
    }
    for (s = nfa->states; s != nullptr; s = s->next)
        s->tmp = nullptr;
    renumber(nfa);
}

/* ---------- empty arcs ---------- */

/*
 * Where an empty arc is the only way out of its source, the source is the
 * same state as the target; where it is the only way into its target, the
 * target is the same as the source.  Merging them is cheap and removes most
 * of the parser's empty arcs.  Each merge removes a state, so this ends.
 */
void mergeempties(Nfa *nfa)
{
    bool progress;

    do {
        progress = false;
        if (nfa_cancelled(nfa))
            return;
        NfaState *nexts;
        for (NfaState *s = nfa->states; s != nullptr && !nisErr(nfa); s = nexts) {
            nexts = s->next;
            NfaArc *nexta;
            for (NfaArc *a = s->outs; a != nullptr && !nisErr(nfa); a = nexta) {
                nexta = a->outchain;
                if (a->type != ARC_EMPTY)
                    continue;
                NfaState *to = a->to;
                if (to == s) { /* an empty self-loop means nothing */
                    freearc(nfa, a);
                    progress = true;
                } else if (s->nouts == 1 && !s->flag) {
                    freearc(nfa, a);
                    moveins(nfa, s, to);
                    if (!nisErr(nfa))
                        freestate(nfa, s);
                    progress = true;
                    break; /* s is gone */
                } else if (to->nins == 1 && !to->flag) {
                    freearc(nfa, a);
                    moveouts(nfa, to, s);
                    if (nisErr(nfa))
                        break;
                    if (nexts == to)
                        nexts = to->next;
                    freestate(nfa, to);
                    progress = true;
                }
            }
        }
    } while (progress && !nisErr(nfa));
}

/* Does s have an empty arc leaving it (forward) or entering it? */
bool hasempty(const NfaState *s, bool forward)
{
    for (const NfaArc *a = forward ? s->outs : s->ins; a != nullptr;
         a = forward ? a->outchain : a->inchain)
        if (a->type == ARC_EMPTY)
            return true;
    return false;
}

/*
 * The states that s reaches through empty arcs alone (forward), or that
 * reach s so, into reach; their tmp is set to s, and s's own too.  The
 * caller clears the marks (clearreach).
 */
bool emptyreach(Nfa *nfa, NfaState *s, bool forward, StateStack &reach)
{
    StateStack work;

    Assert(s->tmp == nullptr);
    s->tmp = s;
    bool ok = work.push(nfa, s);
    while (ok && work.n > 0) {
        NfaState *x = work.pop();
        for (NfaArc *a = forward ? x->outs : x->ins; a != nullptr && ok;
             a = forward ? a->outchain : a->inchain) {
            NfaState *y = forward ? a->to : a->from;
            if (a->type == ARC_EMPTY && y->tmp == nullptr) {
                y->tmp = s;
                ok = reach.push(nfa, y) && work.push(nfa, y);
            }
        }
    }
    return ok;
}

void clearreach(NfaState *s, StateStack &reach)
{
    s->tmp = nullptr;
    for (size_t i = 0; i < reach.n; i++)
        reach.items[i]->tmp = nullptr;
    reach.n = 0;
}

/* How many arcs closeempties(s, forward) would copy. */
size_t closurecost(Nfa *nfa, NfaState *s, bool forward)
{
    StateStack reach;
    size_t cost = 0;

    if (emptyreach(nfa, s, forward, reach))
        for (size_t i = 0; i < reach.n; i++)
            cost += forward ? reach.items[i]->nouts : reach.items[i]->nins;
    clearreach(s, reach);
    return cost;
}

/*
 * Forward: give s copies of the non-empty out-arcs of every state that s
 * reaches through empty arcs alone.  Backward: give s copies of the
 * non-empty in-arcs of every state that reaches s so.  Afterwards the
 * empty arcs out of (into) s add nothing.
 */
void closeempties(Nfa *nfa, NfaState *s, bool forward)
{
    StateStack reach;

    if (emptyreach(nfa, s, forward, reach)) {
        for (size_t i = 0; i < reach.n && !nisErr(nfa); i++) {
            NfaState *t = reach.items[i];
            for (NfaArc *b = forward ? t->outs : t->ins; b != nullptr && !nisErr(nfa);
                 b = forward ? b->outchain : b->inchain) {
                if (b->type == ARC_EMPTY)
                    continue;
                if (forward)
                    newarc(nfa, b->type, b->co, s, b->to);
                else
                    newarc(nfa, b->type, b->co, b->from, s);
            }
        }
    }
    clearreach(s, reach);
}

/*
 * The states joined to s by empty arcs, in either direction, s included:
 * one group whose empty arcs can be removed on their own.  Marks them with
 * tmp = s; the caller clears the marks.
 */
bool emptygroup(Nfa *nfa, NfaState *s, StateStack &group)
{
    Assert(s->tmp == nullptr);
    s->tmp = s;
    if (!group.push(nfa, s))
        return false;
    for (size_t i = 0; i < group.n; i++) {
        NfaState *x = group.items[i];
        for (int dir = 0; dir < 2; dir++)
            for (NfaArc *a = dir ? x->outs : x->ins; a != nullptr;
                 a = dir ? a->outchain : a->inchain) {
                NfaState *y = dir ? a->to : a->from;
                if (a->type == ARC_EMPTY && y->tmp == nullptr) {
                    y->tmp = s;
                    if (!group.push(nfa, y))
                        return false;
                }
            }
    }
    return true;
}

/*
 * Remove the empty arcs of one group of states joined by them: every state
 * with an empty out-arc gets the out-arcs found beyond (forward), or every
 * state with an empty in-arc the in-arcs found before, whichever copies
 * fewer arcs.  A path through the group's empty arcs is then always
 * matched by a copied arc.  Groups share no empty arc, so each may take its
 * own direction.
 */
void fixgroup(Nfa *nfa, StateStack &group)
{
    size_t cost[2] = {0, 0};
    for (size_t i = 0; i < group.n; i++)
        group.items[i]->tmp = nullptr; /* emptyreach marks afresh */
    for (int dir = 0; dir < 2; dir++)
        for (size_t i = 0; i < group.n; i++)
            if (hasempty(group.items[i], dir))
                cost[dir] += closurecost(nfa, group.items[i], dir);
    bool forward = cost[1] <= cost[0];
    for (size_t i = 0; i < group.n && !nisErr(nfa); i++)
        if (hasempty(group.items[i], forward))
            closeempties(nfa, group.items[i], forward);
}

void fixempties(Nfa *nfa)
{
    if (nisErr(nfa))
        return;
    mergeempties(nfa);
    for (NfaState *s = nfa->states; s != nullptr && !nisErr(nfa); s = s->next) {
        if (s->tmp != nullptr || !(hasempty(s, true) || hasempty(s, false)) ||
            nfa_cancelled(nfa))
            continue;
        StateStack group;
        bool ok = emptygroup(nfa, s, group);
        if (ok) {
            fixgroup(nfa, group);
            /* mark the group done (tmp = itself) until all groups are */
            for (size_t i = 0; i < group.n; i++)
                group.items[i]->tmp = group.items[i];
        } else {
            for (size_t i = 0; i < group.n; i++)
                group.items[i]->tmp = nullptr;
        }
    }
    for (NfaState *s = nfa->states; s != nullptr; s = s->next)
        s->tmp = nullptr;
    if (nisErr(nfa))
        return;
    for (NfaState *s = nfa->states; s != nullptr; s = s->next) {
        NfaArc *nexta;
        for (NfaArc *a = s->outs; a != nullptr; a = nexta) {
            nexta = a->outchain;
            if (a->type == ARC_EMPTY)
                freearc(nfa, a);
        }
    }
}

/* ---------- constraint loops ---------- */

/*
 * Strongly connected components of the graph of constraint arcs (Tarjan's
 * algorithm with an explicit stack).  comp[no] is each state's component;
 * members lists the states component by component, start[c] .. start[c+1]
 * being component c's.  States must be numbered densely (renumber).
 */
struct Components {
    int n = 0;
    int ncomp = 0;
    int *comp = nullptr;
    int *start = nullptr;
    NfaState **members = nullptr;
    ~Components()
    {
        free(comp);
        free(start);
        free(members);
    }
};

/* Work areas of one run of Tarjan's algorithm, indexed by state number. */
struct TarjanWalk {
    int *index = nullptr; /* visiting order, -1 before the visit */
    int *low = nullptr;   /* lowest index reachable through the subtree */
    NfaState **stack = nullptr;
    NfaState **calls = nullptr; /* the explicit call stack ... */
    NfaArc **cursor = nullptr;  /* ... and each call's next arc */
    int counter = 0, sp = 0, ncalls = 0;
    ~TarjanWalk()
    {
        free(index);
        free(low);
        free(stack);
        free(calls);
        free(cursor);
    }
};

/* Enter state s: give it its index and push it on both stacks. */
inline void tarjanenter(TarjanWalk *t, Components *c, NfaState *s)
{
    t->index[s->no] = t->low[s->no] = t->counter++;
    t->stack[t->sp++] = s;
    c->comp[s->no] = -1; /* on the stack */
    t->calls[t->ncalls] = s;
    t->cursor[t->ncalls++] = s->outs;
}

/* The components of everything reachable from root along constraint arcs. */
void tarjanfrom(TarjanWalk *t, Components *c, NfaState *root)
{
    tarjanenter(t, c, root);
    while (t->ncalls > 0) {
        NfaState *s = t->calls[t->ncalls - 1];
        NfaArc *a = t->cursor[t->ncalls - 1];
        while (a != nullptr && !isconstraint(a->type))
            a = a->outchain;
        if (a != nullptr) {
            t->cursor[t->ncalls - 1] = a->outchain;
            NfaState *w = a->to;
            if (t->index[w->no] < 0)
                tarjanenter(t, c, w);
            else if (c->comp[w->no] == -1 && t->index[w->no] < t->low[s->no])
                t->low[s->no] = t->index[w->no];
            continue;
        }
        /* s is done: pass its low on, and close its component if it roots one */
        t->ncalls--;
        if (t->ncalls > 0) {
            NfaState *parent = t->calls[t->ncalls - 1];
            if (t->low[s->no] < t->low[parent->no])
                t->low[parent->no] = t->low[s->no];
        }
        if (t->low[s->no] == t->index[s->no]) {
            int nmembers = c->start[c->ncomp];
            NfaState *w;
            do {
                w = t->stack[--t->sp];
                c->comp[w->no] = c->ncomp;
                c->members[nmembers++] = w;
            } while (w != s);
            c->start[++c->ncomp] = nmembers;
        }
    }
}

bool findcomponents(Nfa *nfa, Components *c)
{
    size_t n = (size_t)nfa->nstates + 1;
    TarjanWalk t;
    t.index = (int *)malloc(n * sizeof(int));
    t.low = (int *)malloc(n * sizeof(int));
    t.stack = (NfaState **)malloc(n * sizeof(NfaState *));
    t.calls = (NfaState **)malloc(n * sizeof(NfaState *));
    t.cursor = (NfaArc **)malloc(n * sizeof(NfaArc *));
    c->n = nfa->nstates;
    c->comp = (int *)malloc(n * sizeof(int));
    c->start = (int *)malloc((n + 1) * sizeof(int));
    c->members = (NfaState **)malloc(n * sizeof(NfaState *));
    if (!(t.index && t.low && t.stack && t.calls && t.cursor && c->comp && c->start &&
          c->members)) {
        nerr(nfa, ZQ_REG_ESPACE);
        return false;
    }
    for (int i = 0; i < c->n; i++)
        t.index[i] = -1;
    c->start[0] = 0;
    for (NfaState *root = nfa->states; root != nullptr; root = root->next)
        if (t.index[root->no] < 0)
            tarjanfrom(&t, c, root);
    Assert(c->start[c->ncomp] == c->n && t.sp == 0);
    return true;
}

inline bool incomponent(const Components *c, const NfaState *s, int comp)
{
    return s->no < c->n && c->comp[s->no] == comp;
}

/*
 * Unroll component k's cycles once through the member that most of its
 * internal constraint arcs touch (the hub of a loop body, usually): the
 * other members get copies, the hub's constraint arcs into the component
 * lead to the copies, and the copies keep every arc except the constraint
 * arcs back to the hub.
 */
void breakloop(Nfa *nfa, Components *c, int k)
{
    NfaState **m = &c->members[c->start[k]];
    int count = c->start[k + 1] - c->start[k];
    NfaState *hub = nullptr;
    size_t best = 0;

    for (int i = 0; i < count; i++) {
        size_t degree = 0;
        for (NfaArc *a = m[i]->outs; a != nullptr; a = a->outchain)
            if (isconstraint(a->type) && incomponent(c, a->to, k))
                degree++;
        for (NfaArc *a = m[i]->ins; a != nullptr; a = a->inchain)
            if (isconstraint(a->type) && incomponent(c, a->from, k))
                degree++;
        if (hub == nullptr || degree > best) {
            hub = m[i];
            best = degree;
        }
    }

    for (int i = 0; i < count && !nisErr(nfa); i++) {
        Assert(m[i]->tmp == nullptr);
        if (m[i] != hub)
            m[i]->tmp = newstate(nfa);
    }
    for (int i = 0; i < count && !nisErr(nfa); i++) {
        if (m[i] == hub)
            continue;
        for (NfaArc *a = m[i]->outs; a != nullptr && !nisErr(nfa); a = a->outchain) {
            NfaState *to = a->to;
            if (isconstraint(a->type) && incomponent(c, to, k)) {
                if (to == hub)
                    continue;
                to = to->tmp;
            }
            newarc(nfa, a->type, a->co, m[i]->tmp, to);
        }
    }
    NfaArc *nexta;
    for (NfaArc *a = hub->outs; a != nullptr && !nisErr(nfa); a = nexta) {
        nexta = a->outchain;
        if (isconstraint(a->type) && incomponent(c, a->to, k)) {
            Assert(a->to != hub);
            newarc(nfa, a->type, a->co, hub, a->to->tmp);
            freearc(nfa, a);
        }
    }
    for (int i = 0; i < count; i++)
        m[i]->tmp = nullptr;
}

/* Can s be on a cycle of constraint arcs (one enters it and one leaves)? */
bool onconstraintpath(const NfaState *s)
{
    bool in = false, out = false;
    for (const NfaArc *a = s->ins; a != nullptr && !in; a = a->inchain)
        in = isconstraint(a->type) && a->from != s;
    for (const NfaArc *a = s->outs; a != nullptr && !out; a = a->outchain)
        out = isconstraint(a->type) && a->to != s;
    return in && out;
}

void breakloops(Nfa *nfa)
{
    for (;;) {
        if (nfa_cancelled(nfa))
            return;
        /* a circular constraint means nothing */
        for (NfaState *s = nfa->states; s != nullptr; s = s->next) {
            NfaArc *nexta;
            for (NfaArc *a = s->outs; a != nullptr; a = nexta) {
                nexta = a->outchain;
                Assert(a->type != ARC_EMPTY);
                if (a->to == s && isconstraint(a->type))
                    freearc(nfa, a);
            }
        }
        /* the usual case: no state a cycle could pass through */
        NfaState *x;
        for (x = nfa->states; x != nullptr && !onconstraintpath(x); x = x->next)
            ;
        if (x == nullptr)
            return;
        renumber(nfa);
        Components c;
        if (!findcomponents(nfa, &c))
            return;
        bool broke = false;
        for (int k = 0; k < c.ncomp && !nisErr(nfa); k++) {
            if (c.start[k + 1] - c.start[k] > 1) {
                breakloop(nfa, &c, k);
                broke = true;
            }
        }
        if (!broke)
            return;
    }
}

/* Drop the states that nothing enters or that lead nowhere. */
void dropuseless(Nfa *nfa)
{
    NfaState *nexts;
    for (NfaState *s = nfa->states; s != nullptr; s = nexts) {
        nexts = s->next;
        if (!s->flag && (s->nins == 0 || s->nouts == 0))
            dropstate(nfa, s);
    }
}

/* ---------- duplicate states ---------- */

inline uint64_t mix64(uint64_t h)
{
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 33);
}

/* An arc as a number: kind, value and the number of its far end. */
inline uint64_t arckey(const NfaArc *a, bool byOuts)
{
    uint64_t other = (uint64_t)(uint32_t)(byOuts ? a->to : a->from)->no;
    return ((uint64_t)(uint8_t)a->type << 56) | ((uint64_t)(uint32_t)(a->co & 0xFFFFFF) << 32) |
           other;
}

/* A state's out-arcs (byOuts) or in-arcs, hashed in any order. */
struct Signature {
    NfaState *s;
    uint64_t hash;
    int count;
};

int cmpsig(const void *a, const void *b)
{
    const Signature *x = (const Signature *)a, *y = (const Signature *)b;
    if (x->hash != y->hash)
        return x->hash < y->hash ? -1 : 1;
    if (x->count != y->count)
        return x->count < y->count ? -1 : 1;
    return x->s->no - y->s->no; /* merge into the oldest */
}

int cmpkey(const void *a, const void *b)
{
    uint64_t x = *(const uint64_t *)a, y = *(const uint64_t *)b;
    return x < y ? -1 : x > y;
}

/* Do p and q have the same out-arcs (byOuts) or in-arcs?  Sorts both
 * sets of keys into work, which has room for 2 * count. */
bool samearcs(const NfaState *p, const NfaState *q, bool byOuts, int count, uint64_t *work)
{
    int n = 0;
    const NfaState *both[2] = {p, q};
    for (const NfaState *s : both)
        for (const NfaArc *a = byOuts ? s->outs : s->ins; a != nullptr;
             a = byOuts ? a->outchain : a->inchain)
            work[n++] = arckey(a, byOuts);
    Assert(n == 2 * count);
    qsort(work, count, sizeof(uint64_t), cmpkey);
    qsort(work + count, count, sizeof(uint64_t), cmpkey);
    return memcmp(work, work + count, count * sizeof(uint64_t)) == 0;
}

/*
 * Merge states that have the same out-arcs (byOuts: whatever follows them
 * is the same, so arriving at one or the other is the same) or the same
 * in-arcs (they are entered under the same conditions).  Moving a
 * constraint creates such twins, one per path it crossed; left apart they
 * multiply with every further move.  Candidates come from a hash of their
 * arcs; each pair is compared in full before merging.
 */
void mergetwins(Nfa *nfa, bool byOuts)
{
    size_t n = 0;

    renumber(nfa);
    Signature *sigs = (Signature *)malloc(((size_t)nfa->nstates + 1) * sizeof(Signature));
    if (sigs == nullptr) {
        nerr(nfa, ZQ_REG_ESPACE);
        return;
    }
    for (NfaState *s = nfa->states; s != nullptr; s = s->next) {
        int count = byOuts ? s->nouts : s->nins;
        if (s->flag || count == 0)
            continue;
        uint64_t h = mix64((uint64_t)count);
        for (NfaArc *a = byOuts ? s->outs : s->ins; a != nullptr;
             a = byOuts ? a->outchain : a->inchain)
            h += mix64(arckey(a, byOuts));
        sigs[n++] = {s, h, count};
    }
    qsort(sigs, n, sizeof(Signature), cmpsig);

    uint64_t *work = nullptr;
    size_t workspace = 0;
    for (size_t i = 0; i < n && !nisErr(nfa);) {
        size_t j = i + 1;
        while (j < n && sigs[j].hash == sigs[i].hash && sigs[j].count == sigs[i].count)
            j++;
        for (size_t k = i + 1; k < j && !nisErr(nfa); k++) {
            NfaState *keep = sigs[i].s, *twin = sigs[k].s;
            size_t need = 2 * (size_t)sigs[i].count;
            if (need > workspace) {
                uint64_t *p = (uint64_t *)realloc(work, need * sizeof(uint64_t));
                if (p == nullptr) {
                    nerr(nfa, ZQ_REG_ESPACE);
                    break;
                }
                work = p;
                workspace = need;
            }
            /* the arcs merged so far moved between twins: counts still hold */
            if ((byOuts ? keep->nouts : keep->nins) != sigs[i].count ||
                (byOuts ? twin->nouts : twin->nins) != sigs[i].count ||
                !samearcs(keep, twin, byOuts, sigs[i].count, work))
                continue;
            if (byOuts)
                moveins(nfa, twin, keep);
            else
                moveouts(nfa, twin, keep);
            if (!nisErr(nfa))
                dropstate(nfa, twin);
        }
        i = j;
    }
    free(work);
    free(sigs);
}

/* ---------- moving constraints ---------- */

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

/* Is arc a a constraint that this direction moves (back: ^ and color
 * behind; forward: $ and color ahead)? */
inline bool movable(const NfaArc *a, bool forward)
{
    return forward ? (a->type == ARC_EOS || a->type == ARC_AHEAD)
                   : (a->type == ARC_BOS || a->type == ARC_BEHIND);
}

/* Arcs gathered for one move: cons are the constraints, sorted by the state
 * on their far end; arcs are the near state's arcs on the other side, sorted
 * by the state on their far end.  The room is kept from move to move. */
struct MoveArcs {
    NfaArc **cons = nullptr;
    NfaArc **arcs = nullptr;
    size_t ncons = 0;
    size_t narcs = 0;
    size_t conspace = 0;
    size_t arcspace = 0;
    ~MoveArcs()
    {
        free(cons);
        free(arcs);
    }
};

/* the state at the far end of a constraint (isCon) or of an arc */
inline NfaState *farend(const NfaArc *a, bool forward, bool isCon)
{
    return (forward != isCon) ? a->to : a->from;
}

/* How to order arcs by their far end: the direction and which kind. */
struct FarEndOrder {
    bool forward;
    bool isCon;
};

int cmpfarend(const void *x, const void *y, void *arg)
{
    const FarEndOrder *o = (const FarEndOrder *)arg;
    const NfaState *a = farend(*(NfaArc *const *)x, o->forward, o->isCon);
    const NfaState *b = farend(*(NfaArc *const *)y, o->forward, o->isCon);
    return a->no - b->no;
}

/* Make room for n arc pointers in *items (capacity *space). */
bool arcroom(Nfa *nfa, NfaArc ***items, size_t *space, size_t n)
{
    if (n <= *space)
        return true;
    size_t ns = n < 64 ? 64 : n * 2;
    NfaArc **p = (NfaArc **)realloc(*items, ns * sizeof(NfaArc *));
    if (p == nullptr) {
        nerr(nfa, ZQ_REG_ESPACE);
        return false;
    }
    *items = p;
    *space = ns;
    return true;
}

bool gatherarcs(Nfa *nfa, NfaState *near, bool forward, MoveArcs *m)
{
    if (!arcroom(nfa, &m->cons, &m->conspace, forward ? near->nins : near->nouts) ||
        !arcroom(nfa, &m->arcs, &m->arcspace, forward ? near->nouts : near->nins))
        return false;
    m->ncons = m->narcs = 0;
    for (NfaArc *a = forward ? near->ins : near->outs; a != nullptr;
         a = forward ? a->inchain : a->outchain)
        m->cons[m->ncons++] = a;
    for (NfaArc *a = forward ? near->outs : near->ins; a != nullptr;
         a = forward ? a->outchain : a->inchain)
        m->arcs[m->narcs++] = a;
    FarEndOrder cons = {forward, true}, arcs = {forward, false};
    /* An empty list may have no array at all (qsort takes no null). */
    if (m->ncons > 1)
        qsort_r(m->cons, m->ncons, sizeof(NfaArc *), cmpfarend, &cons);
    if (m->narcs > 1)
        qsort_r(m->arcs, m->narcs, sizeof(NfaArc *), cmpfarend, &arcs);
    return true;
}

/*
 * One step of movestate: the near state's arcs arcs[0 .. narcs-1], which
 * share their far end ("other"), against its constraints cons[0 .. ncons-1],
 * which share theirs ("target").  Compatibility depends on the arc's kind
 * alone, so either every constraint trades places with a compatible arc or
 * none does, and one intermediate state serves them all.
 */
void moveacross(Nfa *nfa, NfaArc **arcs, size_t narcs, NfaArc **cons, size_t ncons, bool forward)
{
    NfaState *other = farend(arcs[0], forward, false);
    NfaState *target = farend(cons[0], forward, true);
    NfaState *mid = nullptr;

    for (size_t ai = 0; ai < narcs && !nisErr(nfa); ai++) {
        NfaArc *arc = arcs[ai];
        for (size_t ci = 0; ci < ncons && !nisErr(nfa); ci++) {
            switch (combine(cons[ci], arc)) {
            case INCOMPATIBLE:
                break;
            case SATISFIED: /* the arc implies the constraint */
                if (forward)
                    cparc(nfa, arc, target, other);
                else
                    cparc(nfa, arc, other, target);
                ci = ncons; /* once is enough */
                break;
            case COMPATIBLE:
                /* constraint arcs form no cycle, so the path never
                 * returns to where it started */
                Assert(other != target);
                if (mid == nullptr) {
                    if ((mid = newstate(nfa)) == nullptr)
                        return;
                    for (size_t k = 0; k < ncons; k++) {
                        Assert(combine(cons[k], arc) == COMPATIBLE);
                        if (forward)
                            cparc(nfa, cons[k], mid, other);
                        else
                            cparc(nfa, cons[k], other, mid);
                    }
                }
                if (forward)
                    cparc(nfa, arc, target, mid);
                else
                    cparc(nfa, arc, mid, target);
                ci = ncons;
                break;
            }
        }
    }
}

/*
 * Move the constraints that leave state s (pulling them back, forward
 * false) or enter it (pushing them forward) across s's arcs on the other
 * side.  Returns true when something changed.
 *
 * Pulling, with constraint c: s -> t and arc a: x -> s: an incompatible a
 * cannot precede c and the path goes; a satisfied a implies c, so x -> t by
 * a replaces the path; a compatible a trades places with c through an
 * intermediate state i: x -c-> i -a-> t.  One intermediate serves every
 * constraint and arc between the same x and t (every compatible pair is
 * valid, since compatibility depends on the arc's kind alone), so moving
 * several constraints across the same arcs makes no twin states.  When s
 * has other out-arcs, the constraints first move to a private copy of s.
 * Pushing is the mirror image.
 */
bool movestate(Nfa *nfa, NfaState *s, bool forward, MoveArcs &m)
{
    bool found = false, others = false;
    NfaArc *a, *nexta;

    if (s->flag) /* cannot go beyond pre or post */
        return false;
    for (a = forward ? s->ins : s->outs; a != nullptr; a = nexta) {
        nexta = forward ? a->inchain : a->outchain;
        if (!movable(a, forward)) {
            others = true;
        } else if (a->from == a->to) { /* a circular constraint means nothing */
            freearc(nfa, a);
            return true;
        } else {
            found = true;
        }
    }
    if (!found || nfa_cancelled(nfa))
        return false;

    NfaState *near = s;
    if (others) { /* a private copy of s holding only the constraints */
        near = newstate(nfa);
        if (near == nullptr)
            return false;
        if (forward)
            copyouts(nfa, s, near);
        else
            copyins(nfa, s, near);
        for (a = forward ? s->ins : s->outs; a != nullptr && !nisErr(nfa); a = nexta) {
            nexta = forward ? a->inchain : a->outchain;
            if (movable(a, forward)) {
                if (forward)
                    cparc(nfa, a, a->from, near);
                else
                    cparc(nfa, a, near, a->to);
                freearc(nfa, a);
            }
        }
    }

    if (nisErr(nfa) || !gatherarcs(nfa, near, forward, &m))
        return false;
    for (size_t i = 0; i < m.narcs && !nisErr(nfa);) {
        NfaState *other = farend(m.arcs[i], forward, false);
        size_t iend = i;
        while (iend < m.narcs && farend(m.arcs[iend], forward, false) == other)
            iend++;
        for (size_t j = 0; j < m.ncons && !nisErr(nfa);) {
            NfaState *target = farend(m.cons[j], forward, true);
            size_t jend = j;
            while (jend < m.ncons && farend(m.cons[jend], forward, true) == target)
                jend++;
            Assert(other != near && target != near);
            moveacross(nfa, &m.arcs[i], iend - i, &m.cons[j], jend - j, forward);
            j = jend;
        }
        i = iend;
    }
    if (nisErr(nfa))
        return false;
    dropstate(nfa, near); /* with the constraints and the arcs they crossed */
    return true;
}

/*
 * Move every movable constraint as far as it goes: backward-looking ones back
 * toward the start (pull), or forward-looking ones on toward the end (push).
 * Passes repeat while one of them moves something.  Then the anchors that
 * reached the end are resolved.
 */
void moveconstraints(Nfa *nfa, bool forward)
{
    bool progress;
    MoveArcs m;

    if (nisErr(nfa))
        return;
    do {
        progress = false;
        if (nfa_cancelled(nfa))
            return;
        /* the states made during the pass wait for the next one, after
         * their twins have been merged */
        NfaState *nexts, *last = nfa->slast;
        int made = nfa->nstates; /* numbers given out so far */
        bool more = true;
        for (NfaState *s = nfa->states; more && !nisErr(nfa); s = nexts) {
            nexts = s->next;
            more = s != last && nexts != nullptr;
            if (movestate(nfa, s, forward, m))
                progress = true;
        }
        if (progress && !nisErr(nfa)) {
            dropuseless(nfa);
            if (nfa->nstates != made) { /* new states: there may be twins */
                mergetwins(nfa, true);
                mergetwins(nfa, false);
            }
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

int analyze(Nfa *nfa)
{
    if (nfa->pre->outs == nullptr)
        return ZQ_REG_NEVER_MATCHES;
    return 0;
}

} // namespace


int optimize(Nfa *nfa)
{
    Assert(nfa->pre->nins == 0 && nfa->post->nouts == 0);
    cleanup(nfa);
    fixempties(nfa);
    if (!nisErr(nfa))
        breakloops(nfa);
    moveconstraints(nfa, false); /* pullback */
    moveconstraints(nfa, true);  /* pushfwd */
    cleanup(nfa);
    if (nisErr(nfa))
        return 0;
    return analyze(nfa);
}

} // namespace zq_regex
