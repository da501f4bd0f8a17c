/*
 * RestrictInfo construction and the operations on lists of them.
 *
 * Every condition is wrapped once; the wrapper caches what later steps
 * work out about it: the relations of each operand, whether it can serve as
 * a join clause, its evaluation cost and selectivity (-1 until computed),
 * merge and hash join properties and the canonical path keys of its sides.
 * An OR clause also carries itself rebuilt with every arm wrapped
 * (`orclause`), so that index path search can look at the arms.
 */
#include "server/optimizer/restrictinfo.h"

#include "server/foundation/elog.h"
#include "server/nodes/bitmapset.h"
#include "server/optimizer/clauses.h"
#include "server/optimizer/cost.h"
#include "server/optimizer/paths.h"
#include "server/optimizer/predtest.h"
#include "server/optimizer/var.h"

// Wraps planner conditions in RestrictInfo nodes and filters lists of them. make_restrictinfo
// sends an OR through make_sub_restrictinfos, which recurses into the arms, and anything else
// straight to make_restrictinfo_internal, where the nodes get their fields.
// make_restrictinfo_from_bitmapqual works backwards, from a tree of bitmap paths to the conditions
// it enforces, and builds its ORs with the same constructor. Both redundancy filters rest on
// join_clause_is_redundant, which returns the matching entry rather than a flag, so that
// remove_redundant_join_clauses can swap it for a cheaper clause.
static RestrictInfo *join_clause_is_redundant(PlannerInfo *root, RestrictInfo *rinfo,
                                       List *reference_list, bool isouterjoin);

static RestrictInfo *make_restrictinfo_internal(Expr *clause, Expr *orclause, bool is_pushed_down,
                                                bool outerjoin_delayed,
                                                Bitmapset *required_relids)
{
    RestrictInfo *restrictinfo = makeNode(RestrictInfo);
    restrictinfo->clause = clause;
    restrictinfo->orclause = orclause;
    restrictinfo->is_pushed_down = is_pushed_down;
    restrictinfo->outerjoin_delayed = outerjoin_delayed;
    restrictinfo->can_join = false;

    // Operand sets are worked out just for two-argument operators. For a.x = b.y over relations 1
    // and 2 they are {1} and {2}, and can_join becomes true. For a.x = 5 the right set is empty,
    // and for a.x = a.y + b.z both sides hold relation 1, so can_join stays false.
    if (is_opclause(clause) && list_length(((OpExpr *)clause)->args) == 2) {
        restrictinfo->left_relids = pull_varnos(get_leftop(clause));
        restrictinfo->right_relids = pull_varnos(get_rightop(clause));
        restrictinfo->clause_relids =
            bms_union(restrictinfo->left_relids, restrictinfo->right_relids);
        /* A join clause needs relations on both sides, and different ones. */
        if (!bms_is_empty(restrictinfo->left_relids) &&
            !bms_is_empty(restrictinfo->right_relids) &&
            !bms_overlap(restrictinfo->left_relids, restrictinfo->right_relids))
            restrictinfo->can_join = true;
    } else {
        restrictinfo->clause_relids = pull_varnos((Node *)clause);
    }

    // A null argument means the clause needs no more than the relations it mentions. The pointer
    // is stored without a copy, so required_relids and clause_relids may be the same set and must
    // not be modified in place.
    restrictinfo->required_relids =
        required_relids != nullptr ? required_relids : restrictinfo->clause_relids;

    // -1 marks a value as not computed yet; real costs, selectivities and fractions are never
    // negative.
    restrictinfo->evalCostStartup = -1;
    restrictinfo->evalCostPerTuple = 0;
    restrictinfo->cachedSelectivity = -1;
    restrictinfo->mergejoinoperator = InvalidOid;
    restrictinfo->left_sortop = InvalidOid;
    restrictinfo->right_sortop = InvalidOid;
    restrictinfo->left_pathkey = NIL;
    restrictinfo->right_pathkey = NIL;
    restrictinfo->leftMergeFraction = -1;
    restrictinfo->rightMergeFraction = -1;
    restrictinfo->hashjoinoperator = InvalidOid;
    restrictinfo->leftBucketSize = -1;
    restrictinfo->rightBucketSize = -1;
    return restrictinfo;
}

/* An OR yields one RestrictInfo whose orclause wraps each arm (arms get no
 * required relids of their own); an AND yields an AND of wrapped
 * arguments; anything else a plain RestrictInfo. */
static Expr *make_sub_restrictinfos(Expr *clause, bool is_pushed_down, bool outerjoin_delayed,
                                    Bitmapset *required_relids)
{
    ListCell *temp;
    if (or_clause((Node *)clause)) {
        List *orlist = NIL;
        foreach (temp, ((BoolExpr *)clause)->args)
            orlist = lappend(orlist, make_sub_restrictinfos((Expr *)lfirst(temp), is_pushed_down,
                                                            outerjoin_delayed, nullptr));
        // The node keeps both forms: clause is the OR as given, orclause the wrapped copy. For (a
        // AND b) OR c the copy is an OR of AND(R(a), R(b)) and R(c), where R is a RestrictInfo.
        return (Expr *)make_restrictinfo_internal(clause, make_orclause(orlist), is_pushed_down,
                                                  outerjoin_delayed, required_relids);
    }
    if (and_clause((Node *)clause)) {
        List *andlist = NIL;
        foreach (temp, ((BoolExpr *)clause)->args)
            andlist =
                lappend(andlist, make_sub_restrictinfos((Expr *)lfirst(temp), is_pushed_down,
                                                        outerjoin_delayed, required_relids));
        // The AND itself gets no RestrictInfo, hence the Expr return type. A caller may cast the
        // result to RestrictInfo only when the clause it passed was not an AND.
        return make_andclause(andlist);
    }
    return (Expr *)make_restrictinfo_internal(clause, nullptr, is_pushed_down, outerjoin_delayed,
                                              required_relids);
}

RestrictInfo *make_restrictinfo(Expr *clause, bool is_pushed_down, bool outerjoin_delayed,
                                Bitmapset *required_relids)
{
    if (or_clause((Node *)clause))
        return (RestrictInfo *)make_sub_restrictinfos(clause, is_pushed_down, outerjoin_delayed,
                                                      required_relids);
    // A top-level AND has to be split by the caller into one call per argument, since a single
    // RestrictInfo cannot stand for a list of separate conditions.
    Assert(!and_clause((Node *)clause));
    return make_restrictinfo_internal(clause, nullptr, is_pushed_down, outerjoin_delayed,
                                      required_relids);
}

/* The OR of the given arms' clause lists, each list ANDed when longer
 * than one; with_rinfos keeps the RestrictInfos, else the bare clauses. */
static Expr *or_of_arms(List *arm_lists, bool with_rinfos)
{
    List *arms = NIL;
    ListCell *l;
    foreach (l, arm_lists) {
        List *arm = (List *)lfirst(l);
        List *items = with_rinfos ? arm : get_actual_clauses(arm);
        // With arms {a, b} and {c} the result is OR(AND(a, b), c); the lone c goes in as it is.
        arms = lappend(arms, list_length(items) == 1 ? linitial(items)
                                                     : (void *)make_andclause(items));
    }
    return make_orclause(arms);
}

// Returns a list whose members are implicitly ANDed. NIL therefore means that the path enforces no
// condition, and the OR branch below relies on that reading.
List *make_restrictinfo_from_bitmapqual(Path *bitmapqual, bool is_pushed_down,
                                        bool include_predicates)
{
    List *result = NIL;
    ListCell *l;

    if (IsA(bitmapqual, BitmapAndPath)) {
        foreach (l, ((BitmapAndPath *)bitmapqual)->bitmapquals) {
            List *sublist = make_restrictinfo_from_bitmapqual((Path *)lfirst(l), is_pushed_down,
                                                              include_predicates);
            // Several inputs of a bitmap AND may carry an equal condition, which is kept once.
            result = list_concat_unique(result, sublist);
        }
    } else if (IsA(bitmapqual, BitmapOrPath)) {
        List *arm_lists = NIL;
        foreach (l, ((BitmapOrPath *)bitmapqual)->bitmapquals) {
            List *sublist = make_restrictinfo_from_bitmapqual((Path *)lfirst(l), is_pushed_down,
                                                              include_predicates);
            /* An arm without conditions is always true: so is the OR. */
            if (sublist == NIL)
                return NIL;
            arm_lists = lappend(arm_lists, sublist);
        }
        Assert(list_length(arm_lists) >= 2);
        // Both forms are built from the same arm_lists, so the arms of clause and orclause
        // correspond one to one. With null required relids the new node falls back on the
        // relations mentioned in the clause.
        RestrictInfo *rinfo = make_restrictinfo_internal(
            or_of_arms(arm_lists, false), or_of_arms(arm_lists, true), is_pushed_down, false,
            nullptr);
        result = list_make1(rinfo);
    } else if (IsA(bitmapqual, IndexPath)) {
        IndexPath *ipath = (IndexPath *)bitmapqual;
        // The list cells are copied because predicates may be appended below and a calling AND
        // level may concatenate onto the result; the path's own indexclauses must not grow. The
        // RestrictInfos themselves are shared.
        result = list_copy(ipath->indexclauses);
        if (include_predicates && ipath->indexinfo->indpred != NIL) {
            foreach (l, ipath->indexinfo->indpred) {
                Expr *pred = (Expr *)lfirst(l);
                // A partial index's predicate is added unless the conditions gathered so far imply
                // it: with x = 5 present, x > 0 adds nothing. As result grows in this loop, later
                // predicates are tested against earlier ones too.
                if (!predicate_implied_by(list_make1(pred), result))
                    result = lappend(result,
                                     make_restrictinfo(pred, is_pushed_down, false, nullptr));
            }
        }
    } else {
        elog(ERROR, "unrecognized node type: %d", (int)nodeTag(bitmapqual));
    }
    return result;
}

bool restriction_is_or_clause(RestrictInfo *restrictinfo)
{
    return restrictinfo->orclause != nullptr;
}

List *get_actual_clauses(List *restrictinfo_list)
{
    List *result = NIL;
    ListCell *l;
    foreach (l, restrictinfo_list) {
        RestrictInfo *rinfo = (RestrictInfo *)lfirst(l);
        Assert(IsA(rinfo, RestrictInfo));
        result = lappend(result, rinfo->clause);
    }
    return result;
}

// Splits by is_pushed_down because an outer join treats the two kinds differently: its own join
// clauses decide which rows match, while pushed-down ones filter the joined rows.
void get_actual_join_clauses(List *restrictinfo_list, List **joinquals, List **otherquals)
{
    *joinquals = NIL;
    *otherquals = NIL;
    ListCell *l;
    foreach (l, restrictinfo_list) {
        RestrictInfo *rinfo = (RestrictInfo *)lfirst(l);
        if (rinfo->is_pushed_down)
            *otherquals = lappend(*otherquals, rinfo->clause);
        else
            *joinquals = lappend(*joinquals, rinfo->clause);
    }
}

// Meaningful only once the clause has been costed. A fresh node gives -1 + 0 = -1 and would look
// cheaper than any costed clause.
static Cost clause_cost(RestrictInfo *rinfo)
{
    return rinfo->evalCostStartup + rinfo->evalCostPerTuple;
}

List *remove_redundant_join_clauses(PlannerInfo *root, List *restrictinfo_list, bool isouterjoin)
{
    /* Cost every clause first, so that duplicates can be compared. */
    QualCost cost;
    cost_qual_eval(&cost, restrictinfo_list);

    List *result = NIL;
    ListCell *item;
    foreach (item, restrictinfo_list) {
        RestrictInfo *rinfo = (RestrictInfo *)lfirst(item);
        // The clauses kept so far serve as the reference list, so duplicates within the input are
        // found. The input list is left intact, and build_joinrel_restrictlist frees it
        // afterwards.
        RestrictInfo *prevrinfo = join_clause_is_redundant(root, rinfo, result, isouterjoin);
        if (prevrinfo == nullptr) {
            result = lappend(result, rinfo);
        } else if (clause_cost(rinfo) < clause_cost(prevrinfo)) {
            // The cheaper duplicate takes over but moves to the end, so input order is not
            // preserved. On equal cost the earlier clause stays.
            result = list_delete_ptr(result, prevrinfo);
            result = lappend(result, rinfo);
        }
    }
    return result;
}

// Drops clauses already covered by reference_list. The input clauses are not compared with one
// another, so two duplicates among them both survive if the reference list covers neither.
List *select_nonredundant_join_clauses(PlannerInfo *root, List *restrictinfo_list,
                                       List *reference_list, bool isouterjoin)
{
    List *result = NIL;
    ListCell *item;
    foreach (item, restrictinfo_list) {
        RestrictInfo *rinfo = (RestrictInfo *)lfirst(item);
        if (join_clause_is_redundant(root, rinfo, reference_list, isouterjoin) == nullptr)
            result = lappend(result, rinfo);
    }
    return result;
}

static RestrictInfo *join_clause_is_redundant(PlannerInfo *root, RestrictInfo *rinfo,
                                       List *reference_list, bool isouterjoin)
{
    ListCell *refitem;

    foreach (refitem, reference_list) {
        RestrictInfo *refrinfo = (RestrictInfo *)lfirst(refitem);
        if (equal(rinfo, refrinfo))
            return refrinfo;
    }

    /* Merge-joinable clauses with the same canonical keys on both sides
     * say the same thing about the join. */
    if (rinfo->mergejoinoperator == InvalidOid || bms_is_empty(rinfo->left_relids) ||
        bms_is_empty(rinfo->right_relids))
        return nullptr;

    // The path keys start as NIL and must be filled on both clauses before they are compared;
    // otherwise two unrelated clauses would match as NIL against NIL.
    cache_mergeclause_pathkeys(root, rinfo);
    foreach (refitem, reference_list) {
        RestrictInfo *refrinfo = (RestrictInfo *)lfirst(refitem);
        if (refrinfo->mergejoinoperator == InvalidOid)
            continue;
        cache_mergeclause_pathkeys(root, refrinfo);
        // Canonical keys are shared lists, so comparing pointers is enough. If b.y and b.z are
        // known equal and share a key, a.x = b.z is redundant beside a.x = b.y. In an outer join a
        // pushed-down clause cannot replace a join clause or the reverse, so there the flags must
        // agree too.
        if (rinfo->left_pathkey == refrinfo->left_pathkey &&
            rinfo->right_pathkey == refrinfo->right_pathkey &&
            (rinfo->is_pushed_down == refrinfo->is_pushed_down || !isouterjoin))
            return refrinfo;
    }
    return nullptr;
}
