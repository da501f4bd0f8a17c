/*
 * Qual canonicalisation: canonicalize_qual pushes NOTs down to the leaves
 * (using operator negators where they exist) and factors out clauses that
 * every arm of an OR repeats, so that the restriction machinery gets more
 * simple ANDed clauses to use.
 *
 * Invariants: the result's AND and OR nodes are new and flat (no AND
 * directly under an AND, no OR under an OR); leaf clauses are shared with
 * the input, which is never changed.
 */
#include "server/optimizer/clauses.h"

#include "server/catalog/lsyscache.h"
#include "server/nodes/list.h"
#include "server/nodes/makefuncs.h"

namespace
{

/* The arguments of the list with nested nodes of the same kind spliced in,
 * recursively. */
List *pull_args(List *args, BoolExprType kind)
{
    List *out = NIL;
    ListCell *lc;
    foreach (lc, args) {
        Node *arg = (Node *)lfirst(lc);
        if (IsA(arg, BoolExpr) && ((BoolExpr *)arg)->boolop == kind)
            out = list_concat(out, pull_args(((BoolExpr *)arg)->args, kind));
        else
            out = lappend(out, arg);
    }
    return out;
}

List *pull_ands(List *args)
{
    return pull_args(args, AND_EXPR);
}

List *pull_ors(List *args)
{
    return pull_args(args, OR_EXPR);
}

Expr *find_nots(Expr *qual);

Expr *push_nots(Expr *qual)
{
    if (is_opclause(qual)) {
        OpExpr *opexpr = (OpExpr *)qual;
        Oid negator = get_negator(opexpr->opno);
        if (negator == InvalidOid)
            return make_notclause(qual);
        OpExpr *neg = makeNode(OpExpr);
        neg->opno = negator;
        neg->opfuncid = InvalidOid;
        neg->opresulttype = opexpr->opresulttype;
        neg->opretset = opexpr->opretset;
        neg->args = list_copy(opexpr->args);
        return (Expr *)neg;
    }
    if (and_clause((Node *)qual) || or_clause((Node *)qual)) {
        bool was_and = and_clause((Node *)qual);
        List *args = NIL;
        ListCell *lc;
        foreach (lc, ((BoolExpr *)qual)->args)
            args = lappend(args, push_nots((Expr *)lfirst(lc)));
        return was_and ? make_orclause(pull_ors(args)) : make_andclause(pull_ands(args));
    }
    if (not_clause((Node *)qual))
        return find_nots(get_notclausearg(qual));
    return make_notclause(qual);
}

Expr *find_nots(Expr *qual)
{
    if (and_clause((Node *)qual) || or_clause((Node *)qual)) {
        List *args = NIL;
        ListCell *lc;
        foreach (lc, ((BoolExpr *)qual)->args)
            args = lappend(args, find_nots((Expr *)lfirst(lc)));
        return and_clause((Node *)qual) ? make_andclause(pull_ands(args))
                                        : make_orclause(pull_ors(args));
    }
    if (not_clause((Node *)qual))
        return push_nots(get_notclausearg(qual));
    return qual;
}

/* The clauses an OR argument stands for: an AND's arguments, else itself. */
List *ArmClauses(Node *arm)
{
    return and_clause(arm) ? ((BoolExpr *)arm)->args : list_make1(arm);
}

Expr *process_duplicate_ors(List *orlist)
{
    if (orlist == NIL)
        return nullptr;
    if (list_length(orlist) == 1)
        return (Expr *)linitial(orlist);

    /* The reference: the shortest AND's clauses, or the first non-AND. */
    List *reference = NIL;
    int num_subclauses = 0;
    ListCell *lc;
    foreach (lc, orlist) {
        Node *arm = (Node *)lfirst(lc);
        if (!and_clause(arm)) {
            reference = list_make1(arm);
            break;
        }
        List *subclauses = ((BoolExpr *)arm)->args;
        if (reference == NIL || list_length(subclauses) < num_subclauses) {
            reference = subclauses;
            num_subclauses = list_length(subclauses);
        }
    }
    reference = list_union(NIL, reference);

    /* Winners: reference clauses present in every arm. */
    List *winners = NIL;
    ListCell *rc;
    foreach (rc, reference) {
        Node *refclause = (Node *)lfirst(rc);
        bool in_all = true;
        foreach (lc, orlist) {
            Node *arm = (Node *)lfirst(lc);
            if (and_clause(arm) ? !list_member(((BoolExpr *)arm)->args, refclause)
                                : !equal(arm, refclause)) {
                in_all = false;
                break;
            }
        }
        if (in_all)
            winners = lappend(winners, refclause);
    }
    if (winners == NIL)
        return make_orclause(orlist);

    /* What each arm needs besides the winners; an arm left with nothing
     * means the winners alone imply the whole OR. */
    List *neworlist = NIL;
    foreach (lc, orlist) {
        Node *arm = (Node *)lfirst(lc);
        List *rest = list_difference(ArmClauses(arm), winners);
        if (rest == NIL) {
            neworlist = NIL;
            break;
        }
        neworlist = lappend(neworlist,
                            list_length(rest) == 1 ? linitial(rest) : (void *)make_andclause(rest));
    }

    if (neworlist != NIL) {
        if (list_length(neworlist) == 1)
            winners = lappend(winners, linitial(neworlist));
        else
            winners = lappend(winners, make_orclause(pull_ors(neworlist)));
    }
    if (list_length(winners) == 1)
        return (Expr *)linitial(winners);
    return make_andclause(pull_ands(winners));
}

Expr *find_duplicate_ors(Expr *qual)
{
    if (or_clause((Node *)qual)) {
        List *args = NIL;
        ListCell *lc;
        foreach (lc, ((BoolExpr *)qual)->args)
            args = lappend(args, find_duplicate_ors((Expr *)lfirst(lc)));
        return process_duplicate_ors(args);
    }
    if (and_clause((Node *)qual)) {
        List *args = NIL;
        ListCell *lc;
        foreach (lc, ((BoolExpr *)qual)->args)
            args = lappend(args, find_duplicate_ors((Expr *)lfirst(lc)));
        return make_andclause(pull_ands(args));
    }
    return qual;
}

} // namespace

Expr *canonicalize_qual(Expr *qual)
{
    if (qual == nullptr)
        return nullptr;
    return find_duplicate_ors(find_nots(qual));
}
