/*
 * Path keys: the sort order of a path as a list of keys, most significant
 * first, each key a list of PathKeyItems known to be equal.
 *
 * The query's equivalence sets (equi_key_list) come from merge-joinable
 * equalities: after a.x = b.y, output sorted by a.x is sorted by b.y too.
 * A canonical path key is one of those set objects itself, so canonical
 * keys are compared by pointer; every key that reaches a path must be
 * canonical.  The sets are plain lists merged on demand.
 */
#include "server/optimizer/paths.h"

#include <algorithm>

#include "server/catalog/lsyscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/nodes/bitmapset.h"
#include "server/nodes/makefuncs.h"
#include "server/optimizer/clauses.h"
#include "server/optimizer/planmain.h"
#include "server/optimizer/tlist.h"
#include "server/optimizer/var.h"
#include "server/parser/parse_expr.h"

// Builds, compares and trims sort orders, so that the planner can tell which paths already deliver
// the order a merge join or the query needs. Equalities are first gathered into sets by
// add_equijoined_keys, and generate_implied_equalities then turns the sets into extra clauses.
// Sort clauses, indexes, subquery outputs and merge clauses each become keys by looking up their
// set through make_canonical_pathkey. Because add_equijoined_keys frees the sets it merges,
// canonical keys may be taken only after the last equality has been added; an earlier pointer
// would dangle.
PathKeyItem *makePathKeyItem(Node *key, Oid sortop, bool checkType)
{
    PathKeyItem *item = makeNode(PathKeyItem);
    /* The key must have the sort operator's input type for equal() to
     * recognise it elsewhere. */
    if (checkType) {
        // Only the left input type is looked at. A varchar column sorted by a text operator, for
        // instance, is wrapped in a relabel to text, which changes the type label and not the
        // value.
        Oid lefttype, righttype;
        op_input_types(sortop, &lefttype, &righttype);
        if (exprType(key) != lefttype)
            key = (Node *)makeRelabelType((Expr *)key, lefttype, -1, COERCE_DONTCARE);
    }
    item->key = key;
    item->sortop = sortop;
    return item;
}

// Records left = right by fusing every set that holds either side. With sets {a, b} and {c, d},
// the clause b = c starts a new set {b, c}, takes in the first to give {b, c, a}, then the second
// to give {b, c, a, d}; both old sets leave the list and the merged one goes to its head. This
// keeps an item in at most one set.
void add_equijoined_keys(PlannerInfo *root, RestrictInfo *restrictinfo)
{
    Expr *clause = restrictinfo->clause;
    PathKeyItem *item1 = makePathKeyItem(get_leftop(clause), restrictinfo->left_sortop, false);
    PathKeyItem *item2 = makePathKeyItem(get_rightop(clause), restrictinfo->right_sortop, false);
    List *newset = NIL;
    ListCell *cursetlink, *next;

    if (equal(item1, item2))
        return; /* x = x says nothing */

    for (cursetlink = list_head(root->equi_key_list); cursetlink != nullptr; cursetlink = next) {
        List *curset = (List *)lfirst(cursetlink);
        bool item1here = list_member(curset, item1);
        bool item2here = list_member(curset, item2);
        // The successor is fetched before the set can be deleted below, since the deletion
        // releases the current list cell.
        next = lnext(cursetlink);

        if (item1here || item2here) {
            if (item1here && item2here) {
                // An item lives in one set only, so finding both here means no earlier set can
                // have held just one of them, and nothing has been merged yet.
                Assert(newset == NIL);
                return; /* already known */
            }
            if (newset == NIL)
                newset = list_make2(item1, item2);
            // The union compares items with equal(), so the item shared by both lists appears
            // once.
            newset = list_union(newset, curset);
            root->equi_key_list = list_delete_ptr(root->equi_key_list, curset);
            // Frees only the list cells; the items themselves live on in the merged set.
            list_free(curset);
        }
    }
    if (newset == NIL)
        newset = list_make2(item1, item2);
    root->equi_key_list = lcons(newset, root->equi_key_list);
}

// Compares bare expressions and ignores sort operators, so callers need not know the operator.
// Both must turn up within one set: the flags start afresh for each set, and a match in two
// different sets proves nothing.
bool exprs_known_equal(PlannerInfo *root, Node *item1, Node *item2)
{
    ListCell *cursetlink;
    foreach (cursetlink, root->equi_key_list) {
        List *curset = (List *)lfirst(cursetlink);
        bool item1member = false, item2member = false;
        ListCell *ptr;
        foreach (ptr, curset) {
            PathKeyItem *pitem = (PathKeyItem *)lfirst(ptr);
            if (equal(item1, pitem->key))
                item1member = true;
            else if (equal(item2, pitem->key))
                item2member = true;
            if (item1member && item2member)
                return true;
        }
    }
    return false;
}

/* Derives item = constant for each constant of the set (or deletes
 * item = constant when delete_it). */
static void process_implied_const_eq(PlannerInfo *root, List *equi_key_set, Bitmapset **relids,
                                     Node *item1, Oid sortop1, Bitmapset *item1_relids,
                                     bool delete_it)
{
    // Counts in step with the list, because relids[i] belongs to the i-th item of the set. An item
    // with empty relids uses no relation's columns and so counts as a constant.
    int i = 0;
    ListCell *lc;
    foreach (lc, equi_key_set) {
        PathKeyItem *item2 = (PathKeyItem *)lfirst(lc);
        if (bms_is_empty(relids[i]))
            process_implied_equality(root, item1, item2->key, sortop1, item2->sortop,
                                     item1_relids, nullptr, delete_it);
        i++;
    }
}

static void sub_generate_join_implications(PlannerInfo *root, List *equi_key_set,
                                           Bitmapset **relids, Node *item1, Oid sortop1,
                                           Bitmapset *item1_relids);

/* The first clause of the list whose side (left or right) is the item
 * with the sort operator, or null. */
static RestrictInfo *find_outer_join_clause(List *clauses, Node *item1, Oid sortop1,
                                            bool item_on_left)
{
    ListCell *l;
    foreach (l, clauses) {
        RestrictInfo *rinfo = (RestrictInfo *)lfirst(l);
        Node *mine = item_on_left ? get_leftop(rinfo->clause) : get_rightop(rinfo->clause);
        Oid mysortop = item_on_left ? rinfo->left_sortop : rinfo->right_sortop;
        if (mysortop == sortop1 && equal(mine, item1))
            return rinfo;
    }
    return nullptr;
}

/* Deletes an outer-join clause made redundant by the constants derived
 * from it, from its relations and from the list that held it. */
static void delete_outer_join_clause(PlannerInfo *root, List **clauses, RestrictInfo *rinfo)
{
    // The final true asks for deletion instead of addition. The clause must also leave the list it
    // was found in: the callers search that list until nothing matches and would otherwise find
    // the same clause forever.
    process_implied_equality(root, get_leftop(rinfo->clause), get_rightop(rinfo->clause),
                             rinfo->left_sortop, rinfo->right_sortop, rinfo->left_relids,
                             rinfo->right_relids, true);
    *clauses = list_delete_ptr(*clauses, rinfo);
}

/* Propagates item = constant through the outer-join clauses whose one
 * side is the item: each is replaced by other side = constant.  The list
 * is searched again after every change, since the recursion may change it
 * too. */
static void propagate_through_side(PlannerInfo *root, List *equi_key_set, Bitmapset **relids,
                                   Node *item1, Oid sortop1, List **clauses, bool item_on_left)
{
    RestrictInfo *rinfo;
    // With a.x = 5 known and a LEFT JOIN b ON a.x = b.y, the loop derives b.y = 5, drops a.x =
    // b.y, and then follows b.y into further outer joins. Each round removes one clause from the
    // list, so the loop and its recursion come to an end.
    while ((rinfo = find_outer_join_clause(*clauses, item1, sortop1, item_on_left)) != nullptr) {
        Node *other = item_on_left ? get_rightop(rinfo->clause) : get_leftop(rinfo->clause);
        Oid othersortop = item_on_left ? rinfo->right_sortop : rinfo->left_sortop;
        Bitmapset *other_relids = item_on_left ? rinfo->right_relids : rinfo->left_relids;
        // The constants for the other side are derived before the join clause goes, because
        // together they are what makes it redundant.
        process_implied_const_eq(root, equi_key_set, relids, other, othersortop, other_relids,
                                 false);
        delete_outer_join_clause(root, clauses, rinfo);
        sub_generate_join_implications(root, equi_key_set, relids, other, othersortop,
                                       other_relids);
    }
}

/* The FULL JOIN clause l = r for COALESCE(l, r), or null. */
static RestrictInfo *find_full_join_clause(List *clauses, CoalesceExpr *cexpr, Oid sortop1)
{
    ListCell *l;
    foreach (l, clauses) {
        RestrictInfo *rinfo = (RestrictInfo *)lfirst(l);
        // Both sides must use the item's own sort operator, and the operands must stand in the
        // order of the COALESCE arguments; COALESCE(r, l) does not match l = r.
        if (rinfo->left_sortop == sortop1 && rinfo->right_sortop == sortop1 &&
            equal(get_leftop(rinfo->clause), linitial(cexpr->args)) &&
            equal(get_rightop(rinfo->clause), lsecond(cexpr->args)))
            return rinfo;
    }
    return nullptr;
}

static void sub_generate_join_implications(PlannerInfo *root, List *equi_key_set,
                                           Bitmapset **relids, Node *item1, Oid sortop1,
                                           Bitmapset *item1_relids)
{
    // The item is sought as the left operand of left-join clauses and as the right operand of
    // right-join clauses. Constants therefore flow from that side to the other and not back.
    propagate_through_side(root, equi_key_set, relids, item1, sortop1, &root->left_join_clauses,
                           true);
    propagate_through_side(root, equi_key_set, relids, item1, sortop1, &root->right_join_clauses,
                           false);

    /* COALESCE(l, r) = constant above FULL JOIN ON l = r gives l = constant
     * and r = constant. */
    if (!IsA(item1, CoalesceExpr) || list_length(((CoalesceExpr *)item1)->args) != 2)
        return;
    CoalesceExpr *cexpr = (CoalesceExpr *)item1;
    RestrictInfo *rinfo;
    while ((rinfo = find_full_join_clause(root->full_join_clauses, cexpr, sortop1)) != nullptr) {
        Node *leftop = get_leftop(rinfo->clause);
        Node *rightop = get_rightop(rinfo->clause);
        // For COALESCE(l, r) = 7 this gives l = 7 and r = 7, which are tests on single sides that
        // can be applied below the join.
        process_implied_const_eq(root, equi_key_set, relids, leftop, rinfo->left_sortop,
                                 rinfo->left_relids, false);
        process_implied_const_eq(root, equi_key_set, relids, rightop, rinfo->right_sortop,
                                 rinfo->right_relids, false);
        // The COALESCE test itself is now covered by the tests on its two sides, so it is deleted
        // for each constant of the set.
        process_implied_const_eq(root, equi_key_set, relids, item1, sortop1, item1_relids, true);
        delete_outer_join_clause(root, &root->full_join_clauses, rinfo);
        sub_generate_join_implications(root, equi_key_set, relids, leftop, rinfo->left_sortop,
                                       rinfo->left_relids);
        sub_generate_join_implications(root, equi_key_set, relids, rightop, rinfo->right_sortop,
                                       rinfo->right_relids);
    }
}

// Works through each set in two stages: first the pairs within the set, then the outer-join
// clauses its constants can reach. For {a.x, b.y, 5} the pairs yield a.x = 5 and b.y = 5, while
// a.x = b.y is deleted as redundant. Without a constant, {a.x, b.y, c.z} yields all three
// pairings.
void generate_implied_equalities(PlannerInfo *root)
{
    ListCell *cursetlink;
    foreach (cursetlink, root->equi_key_list) {
        List *curset = (List *)lfirst(cursetlink);
        int nitems = list_length(curset);
        // A set of two holds just the equality that created it, so it implies nothing new by
        // itself. With outer joins it still matters, since {a.x, 5} may carry the 5 across a join.
        if (nitems <= 2 && !root->hasOuterJoins)
            continue;

        Bitmapset **relids = palloc_array(Bitmapset *, nitems);
        bool have_consts = false;
        int i = 0;
        ListCell *ptr1;
        foreach (ptr1, curset) {
            PathKeyItem *item1 = (PathKeyItem *)lfirst(ptr1);
            relids[i] = pull_varnos(item1->key);
            if (bms_is_empty(relids[i]))
                have_consts = true;
            i++;
        }

        /* Every pair of the set: add the clause, or, when constants pin the
         * set down, delete clauses between variables (var = const covers
         * them). */
        if (nitems >= 3) {
            i = 0;
            foreach (ptr1, curset) {
                PathKeyItem *item1 = (PathKeyItem *)lfirst(ptr1);
                bool i1_is_variable = !bms_is_empty(relids[i]);
                int j = i + 1;
                for (ListCell *ptr2 = lnext(ptr1); ptr2 != nullptr; ptr2 = lnext(ptr2)) {
                    PathKeyItem *item2 = (PathKeyItem *)lfirst(ptr2);
                    bool i2_is_variable = !bms_is_empty(relids[j]);
                    // A pair of two constants is skipped, as it concerns no relation. A pair is
                    // deleted only if both members are variables and the set has a constant.
                    if (i1_is_variable || i2_is_variable)
                        process_implied_equality(root, item1->key, item2->key, item1->sortop,
                                                 item2->sortop, relids[i], relids[j],
                                                 have_consts && i1_is_variable &&
                                                     i2_is_variable);
                    j++;
                }
                i++;
            }
        }

        if (have_consts && root->hasOuterJoins) {
            i = 0;
            foreach (ptr1, curset) {
                PathKeyItem *item1 = (PathKeyItem *)lfirst(ptr1);
                // The search starts from variables only; the constants are picked out again from
                // relids when a clause is derived.
                if (!bms_is_empty(relids[i]))
                    sub_generate_join_implications(root, curset, relids, item1->key,
                                                   item1->sortop, relids[i]);
                i++;
            }
        }
    }
}

/* The equivalence set holding the item, made a one-item set when none
 * does. */
static List *make_canonical_pathkey(PlannerInfo *root, PathKeyItem *item)
{
    ListCell *cursetlink;
    foreach (cursetlink, root->equi_key_list) {
        List *curset = (List *)lfirst(cursetlink);
        if (list_member(curset, item))
            return curset;
    }
    List *newset = list_make1(item);
    // The new set joins the shared list so that the next request for an equal item gets the same
    // pointer, on which all key comparisons rest.
    root->equi_key_list = lcons(newset, root->equi_key_list);
    return newset;
}

// The first item of a key is enough to find its set, since all items of a key are equal and so
// share one. With a.x = b.y known, ORDER BY a.x, b.y shrinks to a single key.
List *canonicalize_pathkeys(PlannerInfo *root, List *pathkeys)
{
    List *new_pathkeys = NIL;
    ListCell *l;
    foreach (l, pathkeys) {
        List *pathkey = (List *)lfirst(l);
        Assert(pathkey != NIL);
        PathKeyItem *item = (PathKeyItem *)linitial(pathkey);
        List *cpathkey = make_canonical_pathkey(root, item);
        /* A key already sorted on earlier adds nothing. */
        new_pathkeys = list_append_unique_ptr(new_pathkeys, cpathkey);
    }
    return new_pathkeys;
}

// Counts the other members of the item's set: 2 for a set of three, 0 for an item in no set.
// Unlike make_canonical_pathkey it adds no set, so candidates can be scored without leaving
// traces.
static int count_canonical_peers(PlannerInfo *root, PathKeyItem *item)
{
    ListCell *cursetlink;
    foreach (cursetlink, root->equi_key_list) {
        List *curset = (List *)lfirst(cursetlink);
        if (list_member(curset, item))
            return list_length(curset) - 1;
    }
    return 0;
}

// Walks both lists together by pointer, so both must be canonical. (A, B) against (A, B, C) runs
// out on the first side and gives PATHKEYS_BETTER2; (A, B) against (A, C) gives
// PATHKEYS_DIFFERENT.
PathKeysComparison compare_pathkeys(List *keys1, List *keys2)
{
    ListCell *key1, *key2;
    for (key1 = list_head(keys1), key2 = list_head(keys2); key1 != nullptr && key2 != nullptr;
         key1 = lnext(key1), key2 = lnext(key2)) {
        if (lfirst(key1) != lfirst(key2))
            return PATHKEYS_DIFFERENT;
    }
    if (key1 == nullptr && key2 == nullptr)
        return PATHKEYS_EQUAL;
    if (key1 != nullptr)
        return PATHKEYS_BETTER1;
    return PATHKEYS_BETTER2;
}

// True when keys1 is a leading part of keys2, that is, when rows sorted by keys2 also satisfy
// keys1. An empty keys1 is satisfied by any order.
bool pathkeys_contained_in(List *keys1, List *keys2)
{
    switch (compare_pathkeys(keys1, keys2)) {
    case PATHKEYS_EQUAL:
    case PATHKEYS_BETTER2:
        return true;
    default:
        return false;
    }
}

// Costs are compared before the keys, so the list walk is spared for paths that could not win. On
// equal cost the earlier path stays, and null is returned if no path has the order.
Path *get_cheapest_path_for_pathkeys(List *paths, List *pathkeys, CostSelector cost_criterion)
{
    Path *matched_path = nullptr;
    ListCell *l;
    foreach (l, paths) {
        Path *path = (Path *)lfirst(l);
        if (matched_path != nullptr && compare_path_costs(matched_path, path, cost_criterion) <= 0)
            continue;
        if (pathkeys_contained_in(pathkeys, path->pathkeys))
            matched_path = path;
    }
    return matched_path;
}

Path *get_cheapest_fractional_path_for_pathkeys(List *paths, List *pathkeys, double fraction)
{
    Path *matched_path = nullptr;
    ListCell *l;
    foreach (l, paths) {
        Path *path = (Path *)lfirst(l);
        if (matched_path != nullptr &&
            compare_fractional_path_costs(matched_path, path, fraction) <= 0)
            continue;
        if (pathkeys_contained_in(pathkeys, path->pathkeys))
            matched_path = path;
    }
    return matched_path;
}

/* The Var of the relation's target list for the column, or a new one. */
static Var *find_indexkey_var(PlannerInfo *root, RelOptInfo *rel, AttrNumber varattno)
{
    ListCell *l;
    foreach (l, rel->reltargetlist) {
        Var *var = (Var *)lfirst(l);
        if (IsA(var, Var) && var->varattno == varattno)
            return var;
    }
    // An index column need not appear in the relation's target list, in which case its type is
    // read from the catalog.
    Oid reloid = planner_rt_fetch(rel->relid, root)->relid;
    Oid vartypeid;
    int32 type_mod;
    get_atttypetypmod(reloid, varattno, &vartypeid, &type_mod);
    return makeVar(rel->relid, varattno, vartypeid, type_mod, 0);
}

// Describes the order of an index scan column by column, stopping at the first column without a
// sort operator, since later columns order rows only within equal earlier ones. Without canonical,
// repeated keys are kept, so that positions still correspond to index columns.
List *build_index_pathkeys(PlannerInfo *root, IndexOptInfo *index, ScanDirection scandir,
                           bool canonical)
{
    List *retval = NIL;
    Oid *sortops = index->sortOps;
    ListCell *indexprs_item = list_head(index->indexprs);

    if (sortops == nullptr || *sortops == InvalidOid)
        return NIL; /* the index returns rows in no order */

    for (int i = 0; i < index->ncolumns && sortops[i] != InvalidOid; i++) {
        Oid sortop = sortops[i];
        if (scandir == BackwardScanDirection) {
            // A backward scan turns the order round, and the commutator of < is >, which describes
            // just that.
            sortop = get_commutator(sortop);
            if (sortop == InvalidOid)
                break; /* no ordering operator for the other direction */
        }
        Node *indexkey;
        if (index->indexKeys[i] != 0) {
            indexkey = (Node *)find_indexkey_var(root, index->rel, index->indexKeys[i]);
        } else {
            // A column number of 0 marks an expression column. The expressions are stored apart in
            // column order, so each such column takes the next one.
            if (indexprs_item == nullptr)
                elog(ERROR, "wrong number of index expressions");
            indexkey = (Node *)lfirst(indexprs_item);
            indexprs_item = lnext(indexprs_item);
        }
        PathKeyItem *item = makePathKeyItem(indexkey, sortop, true);
        List *cpathkey = make_canonical_pathkey(root, item);
        if (!canonical || !list_member_ptr(retval, cpathkey))
            retval = lappend(retval, cpathkey);
    }
    return retval;
}

/* Whether the item belongs to the outer query's wanted key at position
 * pos. */
static bool item_in_query_pathkey(PlannerInfo *root, int pos, PathKeyItem *item)
{
    if (pos >= list_length(root->query_pathkeys))
        return false;
    List *query_pathkey = (List *)list_nth(root->query_pathkeys, pos);
    return list_member(query_pathkey, item);
}

// Restates the subquery's order in terms of its output columns, as the outer query sees them. A
// subquery key may match several outputs; since one key position can name only one, the most
// useful is chosen by score.
List *convert_subquery_pathkeys(PlannerInfo *root, RelOptInfo *rel, List *subquery_pathkeys)
{
    List *retval = NIL;
    int retvallen = 0;
    List *sub_tlist = rel->subplan->targetlist;
    ListCell *i;

    foreach (i, subquery_pathkeys) {
        List *sub_pathkey = (List *)lfirst(i);
        PathKeyItem *best_item = nullptr;
        int best_score = 0;
        ListCell *j;

        foreach (j, sub_pathkey) {
            PathKeyItem *sub_item = (PathKeyItem *)lfirst(j);
            ListCell *k;
            foreach (k, sub_tlist) {
                TargetEntry *tle = (TargetEntry *)lfirst(k);
                if (tle->resjunk || !equal(tle->expr, sub_item->key))
                    continue;
                Var *outer_var = makeVar(rel->relid, tle->resno, exprType((Node *)tle->expr),
                                         exprTypmod((Node *)tle->expr), 0);
                PathKeyItem *outer_item =
                    makePathKeyItem((Node *)outer_var, sub_item->sortop, true);
                // One point for each outer expression known equal to the column, plus one if the
                // query wants it at this position. A column with two peers that is also wanted
                // scores 3. A score of 0 never beats the starting value, so a useless column is
                // not chosen.
                int score = count_canonical_peers(root, outer_item);
                if (item_in_query_pathkey(root, retvallen, outer_item))
                    score++;
                if (score > best_score) {
                    best_item = outer_item;
                    best_score = score;
                }
            }
        }

        /* An order the outer query cannot use ends the conversion. */
        if (best_item == nullptr)
            break;
        List *cpathkey = make_canonical_pathkey(root, best_item);
        if (!list_member_ptr(retval, cpathkey)) {
            retval = lappend(retval, cpathkey);
            // Counts only keys that were kept, so that it stays the position to compare with
            // query_pathkeys after a duplicate was dropped.
            retvallen++;
        }
    }
    return retval;
}

// Other joins emit rows in the order of the outer path, so its keys hold for the result too. FULL
// and RIGHT joins also emit unmatched inner rows with nulls in the outer columns, which breaks
// that order.
List *build_join_pathkeys(PlannerInfo *root, RelOptInfo *joinrel, JoinType jointype,
                          List *outer_pathkeys)
{
    /* The nullable side's rows come out of order. */
    if (jointype == JOIN_FULL || jointype == JOIN_RIGHT)
        return NIL;
    return truncate_useless_pathkeys(root, joinrel, outer_pathkeys);
}

List *make_pathkeys_for_sortclauses(List *sortclauses, List *tlist)
{
    List *pathkeys = NIL;
    ListCell *l;
    foreach (l, sortclauses) {
        SortClause *sortcl = (SortClause *)lfirst(l);
        TargetEntry *tle = get_sortgroupclause_tle(sortcl, tlist);
        PathKeyItem *pathkey = makePathKeyItem((Node *)tle->expr, sortcl->sortop, true);
        /* Not canonical yet: callers canonicalise once the equivalences
         * are all known. */
        pathkeys = lappend(pathkeys, list_make1(pathkey));
    }
    return pathkeys;
}

// Does its work once per clause, so the loops below may call it freely. The clause must be
// merge-joinable. The cached keys are pointers to equivalence sets and thus hold only while no
// sets are merged.
void cache_mergeclause_pathkeys(PlannerInfo *root, RestrictInfo *restrictinfo)
{
    Assert(restrictinfo->mergejoinoperator != InvalidOid);
    if (restrictinfo->left_pathkey != NIL && restrictinfo->right_pathkey != NIL)
        return;
    /* The cached keys live as long as the clause. */
    MemoryContext oldcontext = MemoryContextSwitchTo(GetMemoryChunkContext(restrictinfo));
    if (restrictinfo->left_pathkey == NIL) {
        PathKeyItem *item =
            makePathKeyItem(get_leftop(restrictinfo->clause), restrictinfo->left_sortop, false);
        restrictinfo->left_pathkey = make_canonical_pathkey(root, item);
    }
    if (restrictinfo->right_pathkey == NIL) {
        PathKeyItem *item =
            makePathKeyItem(get_rightop(restrictinfo->clause), restrictinfo->right_sortop, false);
        restrictinfo->right_pathkey = make_canonical_pathkey(root, item);
    }
    MemoryContextSwitchTo(oldcontext);
}

// Collects clauses key by key, as a merge join needs them in sort order. For keys (A, B, C) with
// two clauses on A and one on C, the two on A are returned and the search stops at B.
List *find_mergeclauses_for_pathkeys(PlannerInfo *root, List *pathkeys, List *restrictinfos)
{
    List *mergeclauses = NIL;
    ListCell *i;
    foreach (i, pathkeys) {
        List *pathkey = (List *)lfirst(i);
        List *matched_restrictinfos = NIL;
        ListCell *j;
        foreach (j, restrictinfos) {
            RestrictInfo *restrictinfo = (RestrictInfo *)lfirst(j);
            cache_mergeclause_pathkeys(root, restrictinfo);
            // Both sides of a clause can belong to one set, and a clause already taken for an
            // earlier key must not be listed twice.
            if ((pathkey == restrictinfo->left_pathkey || pathkey == restrictinfo->right_pathkey) &&
                !list_member_ptr(mergeclauses, restrictinfo))
                matched_restrictinfos = lappend(matched_restrictinfos, restrictinfo);
        }
        /* A key without a clause ends the usable prefix. */
        if (matched_restrictinfos == NIL)
            break;
        mergeclauses = list_concat(mergeclauses, matched_restrictinfos);
    }
    return mergeclauses;
}

// Gives the order that rel must have to serve as one input of the merge, following the order of
// the clauses. The side whose relations all lie within rel supplies the key.
List *make_pathkeys_for_mergeclauses(PlannerInfo *root, List *mergeclauses, RelOptInfo *rel)
{
    List *pathkeys = NIL;
    ListCell *l;
    foreach (l, mergeclauses) {
        RestrictInfo *restrictinfo = (RestrictInfo *)lfirst(l);
        List *pathkey;
        cache_mergeclause_pathkeys(root, restrictinfo);
        if (bms_is_subset(restrictinfo->left_relids, rel->relids))
            pathkey = restrictinfo->left_pathkey;
        else if (bms_is_subset(restrictinfo->right_relids, rel->relids))
            pathkey = restrictinfo->right_pathkey;
        else {
            elog(ERROR, "could not identify which side of mergeclause to use");
            pathkey = NIL;
        }
        // Several clauses may share one key; sorting on it a second time would add nothing.
        pathkeys = list_append_unique_ptr(pathkeys, pathkey);
    }
    return pathkeys;
}

// Counts the leading keys that some merge-joinable clause of the relation can use. A gap ends the
// count: if only the first and third keys have clauses, the result is 1.
static int pathkeys_useful_for_merging(PlannerInfo *root, RelOptInfo *rel, List *pathkeys)
{
    int useful = 0;
    ListCell *i;
    foreach (i, pathkeys) {
        List *pathkey = (List *)lfirst(i);
        bool matched = false;
        ListCell *j;
        foreach (j, rel->joininfo) {
            RestrictInfo *restrictinfo = (RestrictInfo *)lfirst(j);
            if (restrictinfo->mergejoinoperator == InvalidOid)
                continue;
            cache_mergeclause_pathkeys(root, restrictinfo);
            if (pathkey == restrictinfo->left_pathkey || pathkey == restrictinfo->right_pathkey) {
                matched = true;
                break;
            }
        }
        if (!matched)
            break;
        useful++;
    }
    return useful;
}

// All or nothing, unlike merging: an order that covers just part of what the query asks for would
// still need a full sort.
int pathkeys_useful_for_ordering(PlannerInfo *root, List *pathkeys)
{
    if (root->query_pathkeys == NIL || pathkeys == NIL)
        return 0;
    if (pathkeys_contained_in(root->query_pathkeys, pathkeys))
        return list_length(root->query_pathkeys);
    return 0;
}

// Keeps the longer of the two useful prefixes, so that paths do not count as different for keys
// nobody uses. Of three keys, with one useful for merging and two for the query's order, two
// remain.
List *truncate_useless_pathkeys(PlannerInfo *root, RelOptInfo *rel, List *pathkeys)
{
    int nuseful = std::max(pathkeys_useful_for_merging(root, rel, pathkeys),
                           pathkeys_useful_for_ordering(root, pathkeys));
    if (nuseful == list_length(pathkeys))
        return pathkeys;
    // Truncation changes the list in place, so it is done on a copy; the original may still belong
    // to the path it came from.
    return list_truncate(list_copy(pathkeys), nuseful);
}
