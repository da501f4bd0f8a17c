/*
 * Index paths of a base relation.
 *
 * create_index_paths offers a plain index scan for every index that some
 * restriction can drive, or whose order or partial-index predicate is
 * useful, and one bitmap heap scan over the best AND combination of those
 * scans and of bitmap ORs built for OR restrictions.  best_inner_indexscan
 * does the same for the inner side of a nested loop, where join clauses
 * whose other side comes from the outer relations act as constants; its
 * answers are cached per relation by the relevant outer relids.
 *
 * Clauses are matched to index columns in "clause groups": one list per
 * index column, in column order, of the RestrictInfos usable on it.  A
 * clause matches a column when one operand is the indexed expression, the
 * other operand uses only outer relations and nothing volatile, and the
 * operator (or, with the key on the right, its commutator) belongs to the
 * column's operator class.  Boolean columns also match the bare column,
 * NOT column and IS TRUE / IS FALSE.  Network containment and the pattern
 * operators (LIKE, ILIKE, regular expressions) are matched as special
 * operators and turned into ranges here: a network into the range of its
 * addresses, a pattern with a fixed prefix into the range of strings that
 * begin with it.  The original clause stays as a filter, since the range
 * only narrows the scan.
 */
#include "server/optimizer/paths.h"

#include "server/catalog/catalog_oids.h"
#include "server/catalog/lsyscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/memutils.h"
#include "server/nodes/makefuncs.h"
#include "server/optimizer/clauses.h"
#include "server/optimizer/cost.h"
#include "server/optimizer/predtest.h"
#include "server/optimizer/restrictinfo.h"
#include "server/optimizer/var.h"
#include "server/types/network.h"
#include "server/types/selfuncs.h"
#include "server/types/zq_locale.h"

namespace
{
Path *choose_bitmap_and(PlannerInfo *root, RelOptInfo *rel, List *paths);
} // namespace

namespace
{

constexpr Oid kBtreeAm = 403;
constexpr Oid kBooleanEqualOperator = 91;
constexpr Oid kBoolOpclass1 = 424, kBoolOpclass2 = 2222;
constexpr Oid kCidrOpclass = 432, kInetOpclass = 1974;
constexpr Oid kCidrSubOp = 826, kCidrSubEqOp = 827, kInetSubOp = 931, kInetSubEqOp = 932;

/* B-tree classes that can bound a pattern's prefix: the plain classes of
 * the string types (only under "C" collation, where their order is byte
 * order) and the pattern classes (byte order always). */
constexpr Oid kBpcharOpclass = 426, kByteaOpclass = 428, kNameOpclass = 1986,
              kTextOpclass = 1994, kVarcharOpclass = 2003;
constexpr Oid kTextPatternOpclass = 2095, kVarcharPatternOpclass = 2096,
              kBpcharPatternOpclass = 2097, kNamePatternOpclass = 2098;

/* The string type whose values a pattern operator's left operand holds. */
enum class PatternOperand { None, Name, Text, Bpchar, Bytea };

struct PatternOperator {
    Oid opno;
    Pattern_Type kind;
    PatternOperand operand;
};

constexpr PatternOperator kPatternOperators[] = {
    {1207, Pattern_Type_Like, PatternOperand::Name},
    {1209, Pattern_Type_Like, PatternOperand::Text},
    {1211, Pattern_Type_Like, PatternOperand::Bpchar},
    {2016, Pattern_Type_Like, PatternOperand::Bytea},
    {1625, Pattern_Type_Like_IC, PatternOperand::Name},
    {1627, Pattern_Type_Like_IC, PatternOperand::Text},
    {1629, Pattern_Type_Like_IC, PatternOperand::Bpchar},
    {639, Pattern_Type_Regex, PatternOperand::Name},
    {641, Pattern_Type_Regex, PatternOperand::Text},
    {1055, Pattern_Type_Regex, PatternOperand::Bpchar},
    {1226, Pattern_Type_Regex_IC, PatternOperand::Name},
    {1228, Pattern_Type_Regex_IC, PatternOperand::Text},
    {1234, Pattern_Type_Regex_IC, PatternOperand::Bpchar},
};

/* The pattern operator's entry, or null for any other operator. */
const PatternOperator *FindPatternOperator(Oid opno)
{
    for (const PatternOperator &op : kPatternOperators)
        if (op.opno == opno)
            return &op;
    return nullptr;
}

/* Whether the class's order can bound the operator's prefix range. */
bool PatternOpclassUsable(const PatternOperator &op, Oid opclass)
{
    switch (op.operand) {
    case PatternOperand::Name:
        return opclass == kNamePatternOpclass || (opclass == kNameOpclass && lc_collate_is_c());
    case PatternOperand::Text:
        return opclass == kTextPatternOpclass || opclass == kVarcharPatternOpclass ||
               ((opclass == kTextOpclass || opclass == kVarcharOpclass) && lc_collate_is_c());
    case PatternOperand::Bpchar:
        return opclass == kBpcharPatternOpclass || (opclass == kBpcharOpclass && lc_collate_is_c());
    case PatternOperand::Bytea:
        return opclass == kByteaOpclass;
    case PatternOperand::None:
        break;
    }
    return false;
}

/* The type of the bounds a prefix range takes in the class. */
Oid PatternOpclassBoundType(Oid opclass)
{
    switch (opclass) {
    case kBpcharOpclass:
    case kBpcharPatternOpclass:
        return BPCHAROID;
    case kByteaOpclass:
        return BYTEAOID;
    case kNameOpclass:
    case kNamePatternOpclass:
        return NAMEOID;
    case kTextOpclass:
    case kTextPatternOpclass:
        return TEXTOID;
    case kVarcharOpclass:
    case kVarcharPatternOpclass:
        return VARCHAROID;
    }
    elog(ERROR, "unexpected opclass: %u", opclass);
    return InvalidOid;
}

/* btree strategy numbers */
constexpr int16 kLess = 1, kLessEqual = 2, kEqual = 3, kGreaterEqual = 4, kGreater = 5;

/* A class of boolean columns: one of the built-in ones, or any class
 * holding boolean equality. */
bool IsBooleanOpclass(Oid opclass)
{
    return opclass == kBoolOpclass1 || opclass == kBoolOpclass2 ||
           op_in_opclass(kBooleanEqualOperator, opclass);
}

/* The boolean forms usable on a boolean index column. */
bool MatchBooleanIndexClause(Node *clause, int indexcol, IndexOptInfo *index)
{
    if (match_index_to_operand(clause, indexcol, index))
        return true;
    if (not_clause(clause))
        return match_index_to_operand((Node *)get_notclausearg((Expr *)clause), indexcol, index);
    if (clause != nullptr && IsA(clause, BooleanTest)) {
        BooleanTest *btest = (BooleanTest *)clause;
        if (btest->booltesttype == IS_TRUE || btest->booltesttype == IS_FALSE)
            return match_index_to_operand((Node *)btest->arg, indexcol, index);
    }
    return false;
}

/* Network containment with the key on the left and a non-null constant on
 * the right, usable with the class listed for the operator. */
bool MatchSpecialIndexOperator(Expr *clause, Oid opclass, bool indexkey_on_left)
{
    if (!indexkey_on_left)
        return false;
    Node *rightop = get_rightop(clause);
    if (rightop == nullptr || !IsA(rightop, Const) || ((Const *)rightop)->constisnull)
        return false;
    switch (((OpExpr *)clause)->opno) {
    case kCidrSubOp:
    case kCidrSubEqOp:
        return opclass == kCidrOpclass;
    case kInetSubOp:
    case kInetSubEqOp:
        return opclass == kInetOpclass;
    default:
        break;
    }
    const PatternOperator *pattern = FindPatternOperator(((OpExpr *)clause)->opno);
    if (pattern == nullptr)
        return false;
    Const *prefix = nullptr;
    Const *rest = nullptr;
    if (pattern_fixed_prefix((Const *)rightop, pattern->kind, &prefix, &rest) ==
        Pattern_Prefix_None)
        return false;
    return PatternOpclassUsable(*pattern, opclass);
}

bool MatchClauseToIndexcol(IndexOptInfo *index, int indexcol, Oid opclass, RestrictInfo *rinfo,
                           Bitmapset *outer_relids)
{
    Expr *clause = rinfo->clause;

    if (IsBooleanOpclass(opclass) && MatchBooleanIndexClause((Node *)clause, indexcol, index))
        return true;

    if (!is_opclause(clause) || list_length(((OpExpr *)clause)->args) != 2)
        return false;
    Node *leftop = get_leftop(clause);
    Node *rightop = get_rightop(clause);
    Oid opno = ((OpExpr *)clause)->opno;

    if (match_index_to_operand(leftop, indexcol, index) &&
        bms_is_subset(pull_varnos(rightop), outer_relids) && !contain_volatile_functions(rightop))
        return op_in_opclass(opno, opclass) || MatchSpecialIndexOperator(clause, opclass, true);

    if (match_index_to_operand(rightop, indexcol, index) &&
        bms_is_subset(pull_varnos(leftop), outer_relids) && !contain_volatile_functions(leftop)) {
        Oid commuted = get_commutator(opno);
        return commuted != InvalidOid && op_in_opclass(commuted, opclass);
    }
    return false;
}

/* Any column of any index of the relation matches the clause (for an OR,
 * any arm or any argument of an AND arm). */
bool MatchesAnyIndex(RestrictInfo *rinfo, RelOptInfo *rel, Bitmapset *outer_relids)
{
    if (restriction_is_or_clause(rinfo)) {
        ListCell *l;
        foreach (l, ((BoolExpr *)rinfo->orclause)->args) {
            Node *arm = (Node *)lfirst(l);
            if (and_clause(arm)) {
                ListCell *l2;
                foreach (l2, ((BoolExpr *)arm)->args) {
                    RestrictInfo *sub = (RestrictInfo *)lfirst(l2);
                    if (IsA(sub, RestrictInfo) && MatchesAnyIndex(sub, rel, outer_relids))
                        return true;
                }
            } else if (IsA(arm, RestrictInfo) &&
                       MatchesAnyIndex((RestrictInfo *)arm, rel, outer_relids)) {
                return true;
            }
        }
        return false;
    }
    ListCell *l;
    foreach (l, rel->indexlist) {
        IndexOptInfo *index = (IndexOptInfo *)lfirst(l);
        for (int col = 0; index->opclasses[col] != InvalidOid; col++)
            if (MatchClauseToIndexcol(index, col, index->opclasses[col], rinfo, outer_relids))
                return true;
    }
    return false;
}

/* Relations outside rel whose values could drive an index scan of it. */
Bitmapset *IndexableOuterRelids(RelOptInfo *rel)
{
    Bitmapset *outer_relids = nullptr;
    ListCell *l;
    foreach (l, rel->joininfo) {
        RestrictInfo *rinfo = (RestrictInfo *)lfirst(l);
        Bitmapset *other = bms_difference(rinfo->required_relids, rel->relids);
        if (!bms_is_empty(other) && MatchesAnyIndex(rinfo, rel, other))
            outer_relids = bms_join(outer_relids, other);
    }
    return outer_relids;
}

/* Columns (from 1) whose clause group holds an equality against a
 * pseudo-constant or a boolean form: a scan may skip them when matching a
 * wanted order. */
Bitmapset *IgnorableColumns(IndexOptInfo *index, List *clausegroups)
{
    Bitmapset *ignorable = nullptr;
    int col = 0;
    ListCell *g;
    foreach (g, clausegroups) {
        Oid opclass = index->opclasses[col];
        ListCell *l;
        foreach (l, (List *)lfirst(g)) {
            Expr *clause = ((RestrictInfo *)lfirst(l))->clause;
            bool matched = false;
            if (IsBooleanOpclass(opclass) && MatchBooleanIndexClause((Node *)clause, col, index)) {
                matched = true;
            } else if (is_opclause(clause) && list_length(((OpExpr *)clause)->args) == 2) {
                Oid opno = ((OpExpr *)clause)->opno;
                Node *left = get_leftop(clause), *right = get_rightop(clause);
                if (match_index_to_operand(left, col, index) && is_pseudo_constant_clause(right))
                    matched = get_op_opclass_strategy(opno, opclass) == kEqual;
                else if (match_index_to_operand(right, col, index) &&
                         is_pseudo_constant_clause(left))
                    matched = get_op_opclass_strategy(get_commutator(opno), opclass) == kEqual;
            }
            if (matched) {
                ignorable = bms_add_member(ignorable, col + 1);
                break;
            }
        }
        col++;
    }
    return ignorable;
}

/* Whether the wanted keys follow the index keys, skipping ignorable
 * columns only. */
bool MatchIndexToQueryKeys(List *index_keys, List *query_keys, Bitmapset *ignorable)
{
    ListCell *ik = list_head(index_keys);
    int col = 1;
    ListCell *q;
    foreach (q, query_keys) {
        for (;;) {
            if (ik == nullptr)
                return false;
            if (lfirst(ik) == lfirst(q))
                break;
            if (!bms_is_member(col, ignorable))
                return false;
            ik = lnext(ik);
            col++;
        }
        ik = lnext(ik);
        col++;
    }
    return true;
}

/* The direction in which a btree scan returns the wanted order once the
 * columns fixed by equalities are skipped, or no movement. */
ScanDirection MatchVariantOrdering(PlannerInfo *root, IndexOptInfo *index, List *clausegroups)
{
    if (index->accessMethodOid != kBtreeAm)
        return NoMovementScanDirection;
    Bitmapset *ignorable = IgnorableColumns(index, clausegroups);
    if (bms_is_empty(ignorable))
        return NoMovementScanDirection;
    List *forward = build_index_pathkeys(root, index, ForwardScanDirection, false);
    if (MatchIndexToQueryKeys(forward, root->query_pathkeys, ignorable))
        return ForwardScanDirection;
    List *backward = build_index_pathkeys(root, index, BackwardScanDirection, false);
    if (MatchIndexToQueryKeys(backward, root->query_pathkeys, ignorable))
        return BackwardScanDirection;
    return NoMovementScanDirection;
}

List *FindUsableIndexes(PlannerInfo *root, RelOptInfo *rel, List *clauses, List *outer_clauses,
                        bool istoplevel, bool isjoininner, Bitmapset *outer_relids)
{
    List *result = NIL;
    List *all_clauses = NIL; /* made when a partial index needs it */
    ListCell *ilist;

    foreach (ilist, rel->indexlist) {
        IndexOptInfo *index = (IndexOptInfo *)lfirst(ilist);
        bool index_is_ordered = index->sortOps != nullptr && index->sortOps[0] != InvalidOid;
        bool useful_predicate = false;

        if (index->indpred != NIL) {
            if (index->predOK) {
                useful_predicate = istoplevel;
            } else {
                if (istoplevel)
                    continue;
                if (all_clauses == NIL)
                    all_clauses = list_concat(list_copy(clauses), list_copy(outer_clauses));
                if (!predicate_implied_by(index->indpred, all_clauses))
                    continue;
                useful_predicate = !predicate_implied_by(index->indpred, outer_clauses);
            }
        }

        bool found_clause = false;
        List *restrictclauses = group_clauses_by_indexkey(index, clauses, outer_clauses,
                                                          outer_relids, &found_clause);
        if (restrictclauses == NIL && !index->optionalKey)
            continue;

        List *useful_pathkeys = NIL;
        if (istoplevel && index_is_ordered && !isjoininner) {
            List *index_pathkeys = build_index_pathkeys(root, index, ForwardScanDirection, true);
            useful_pathkeys = truncate_useless_pathkeys(root, rel, index_pathkeys);
        }

        if (found_clause || useful_pathkeys != NIL || useful_predicate) {
            IndexPath *ipath = create_index_path(
                root, index, restrictclauses, useful_pathkeys,
                index_is_ordered ? ForwardScanDirection : NoMovementScanDirection, isjoininner);
            result = lappend(result, ipath);
        }

        if (istoplevel && index_is_ordered && !isjoininner && root->query_pathkeys != NIL &&
            pathkeys_useful_for_ordering(root, useful_pathkeys) == 0) {
            ScanDirection dir = MatchVariantOrdering(root, index, restrictclauses);
            if (dir != NoMovementScanDirection) {
                IndexPath *ipath = create_index_path(root, index, restrictclauses,
                                                     root->query_pathkeys, dir, isjoininner);
                result = lappend(result, ipath);
            }
        }
    }
    return result;
}

List *GenerateBitmapOrPaths(PlannerInfo *root, RelOptInfo *rel, List *clauses,
                            List *outer_clauses, bool isjoininner, Bitmapset *outer_relids);

/* The usable index paths of one OR arm. */
List *ArmIndexPaths(PlannerInfo *root, RelOptInfo *rel, Node *arm, List *all_clauses,
                    bool isjoininner, Bitmapset *outer_relids)
{
    if (and_clause(arm)) {
        List *andargs = ((BoolExpr *)arm)->args;
        List *paths = FindUsableIndexes(root, rel, andargs, all_clauses, false, isjoininner,
                                        outer_relids);
        return list_concat(paths, GenerateBitmapOrPaths(root, rel, andargs, all_clauses,
                                                        isjoininner, outer_relids));
    }
    Assert(IsA(arm, RestrictInfo));
    return FindUsableIndexes(root, rel, list_make1(arm), all_clauses, false, isjoininner,
                             outer_relids);
}

List *GenerateBitmapOrPaths(PlannerInfo *root, RelOptInfo *rel, List *clauses,
                            List *outer_clauses, bool isjoininner, Bitmapset *outer_relids)
{
    List *result = NIL;
    List *all_clauses = list_concat(list_copy(clauses), list_copy(outer_clauses));
    ListCell *l;
    foreach (l, clauses) {
        RestrictInfo *rinfo = (RestrictInfo *)lfirst(l);
        if (!restriction_is_or_clause(rinfo))
            continue;
        List *pathlist = NIL;
        ListCell *j;
        foreach (j, ((BoolExpr *)rinfo->orclause)->args) {
            List *indlist = ArmIndexPaths(root, rel, (Node *)lfirst(j), all_clauses, isjoininner,
                                          outer_relids);
            if (indlist == NIL) {
                pathlist = NIL;
                break; /* an arm no index serves sinks the whole OR */
            }
            pathlist = lappend(pathlist, choose_bitmap_and(root, rel, indlist));
        }
        if (pathlist != NIL)
            result = lappend(result, create_bitmap_or_path(root, rel, pathlist));
    }
    return result;
}

/* Total cost of a bitmap heap scan over the AND of the paths. */
Cost BitmapAndCostEst(PlannerInfo *root, RelOptInfo *rel, List *paths)
{
    BitmapAndPath apath;
    apath.type = T_BitmapAndPath;
    apath.pathtype = T_BitmapAnd;
    apath.parent = rel;
    apath.pathkeys = NIL;
    apath.bitmapquals = paths;
    cost_bitmap_and_node(&apath, root);
    Path bpath;
    cost_bitmap_heap_scan(&bpath, root, rel, (Path *)&apath, false);
    return bpath.total_cost;
}

/* Orders candidates by selectivity (within 0.01 counts as equal), then by
 * cost. */
int BitmapPathComparator(Path *pa, Path *pb)
{
    Cost acost, bcost;
    Selectivity aselec, bselec;
    cost_bitmap_tree_node(pa, &acost, &aselec);
    cost_bitmap_tree_node(pb, &bcost, &bselec);
    if (aselec < bselec - 0.01)
        return -1;
    if (aselec > bselec + 0.01)
        return 1;
    if (acost < bcost)
        return -1;
    if (acost > bcost)
        return 1;
    return 0;
}

/* The candidates sorted for choose_bitmap_and (a stable insertion sort:
 * the lists are short). */
List *SortBitmapCandidates(List *paths)
{
    int n = list_length(paths);
    Path **arr = palloc_array<Path *>(n);
    int i = 0;
    ListCell *l;
    foreach (l, paths)
        arr[i++] = (Path *)lfirst(l);
    for (i = 1; i < n; i++) {
        Path *p = arr[i];
        int j = i;
        while (j > 0 && BitmapPathComparator(arr[j - 1], p) > 0) {
            arr[j] = arr[j - 1];
            j--;
        }
        arr[j] = p;
    }
    List *result = NIL;
    for (i = 0; i < n; i++)
        result = lappend(result, arr[i]);
    pfree(arr);
    return result;
}

bool SharesIndexClause(Path *path, List *qualsofar)
{
    if (!IsA(path, IndexPath))
        return false;
    ListCell *l;
    foreach (l, ((IndexPath *)path)->indexclauses)
        if (list_member_ptr(qualsofar, lfirst(l)))
            return true;
    return false;
}

/* The clauses an inner scan may use given outer_relids: the join clauses
 * computable with them, after the relation's own restrictions. */
List *FindClausesForJoin(PlannerInfo *root, RelOptInfo *rel, Bitmapset *outer_relids,
                         bool isouterjoin)
{
    Bitmapset *join_relids = bms_union(rel->relids, outer_relids);
    List *clause_list = NIL;
    ListCell *l;
    foreach (l, rel->joininfo) {
        RestrictInfo *rinfo = (RestrictInfo *)lfirst(l);
        if (isouterjoin && rinfo->is_pushed_down)
            continue;
        if (bms_is_subset(rinfo->required_relids, join_relids))
            clause_list = lappend(clause_list, rinfo);
    }
    if (clause_list == NIL)
        return NIL;
    clause_list = list_concat(list_copy(rel->baserestrictinfo), clause_list);
    if (list_length(clause_list) > 1)
        clause_list = remove_redundant_join_clauses(root, clause_list, isouterjoin);
    return clause_list;
}

/* The cheapest inner scan, computed without the cache. */
Path *CheapestInnerScan(PlannerInfo *root, RelOptInfo *rel, Bitmapset *outer_relids,
                        bool isouterjoin)
{
    List *clause_list = FindClausesForJoin(root, rel, outer_relids, isouterjoin);
    if (clause_list == NIL)
        return nullptr;
    List *indexpaths =
        FindUsableIndexes(root, rel, clause_list, NIL, false, true, outer_relids);
    List *bitindexpaths = GenerateBitmapOrPaths(root, rel, clause_list, NIL, true, outer_relids);
    bitindexpaths = list_concat(bitindexpaths, list_copy(indexpaths));
    if (bitindexpaths != NIL) {
        Path *bitmapqual = choose_bitmap_and(root, rel, bitindexpaths);
        indexpaths =
            lappend(indexpaths, create_bitmap_heap_path(root, rel, bitmapqual, true));
    }
    Path *cheapest = nullptr;
    ListCell *l;
    foreach (l, indexpaths) {
        Path *path = (Path *)lfirst(l);
        if (cheapest == nullptr || compare_path_costs(path, cheapest, TOTAL_COST) < 0)
            cheapest = path;
    }
    return cheapest;
}

} // namespace

void check_partial_indexes(PlannerInfo *, RelOptInfo *rel)
{
    ListCell *l;
    foreach (l, rel->indexlist) {
        IndexOptInfo *index = (IndexOptInfo *)lfirst(l);
        if (index->indpred == NIL)
            continue;
        index->predOK = predicate_implied_by(index->indpred, rel->baserestrictinfo);
    }
}

void create_index_paths(PlannerInfo *root, RelOptInfo *rel)
{
    if (rel->indexlist == NIL) {
        rel->index_outer_relids = nullptr;
        return;
    }
    rel->index_outer_relids = IndexableOuterRelids(rel);

    List *bitindexpaths = NIL;
    List *indexpaths =
        FindUsableIndexes(root, rel, rel->baserestrictinfo, NIL, true, false, nullptr);
    ListCell *l;
    foreach (l, indexpaths) {
        IndexPath *ipath = (IndexPath *)lfirst(l);
        add_path(rel, (Path *)ipath);
        if (ipath->indexselectivity < 1.0 && ipath->indexscandir != BackwardScanDirection)
            bitindexpaths = lappend(bitindexpaths, ipath);
    }
    bitindexpaths = list_concat(
        bitindexpaths, GenerateBitmapOrPaths(root, rel, rel->baserestrictinfo, NIL, false, nullptr));
    if (bitindexpaths != NIL) {
        Path *bitmapqual = choose_bitmap_and(root, rel, bitindexpaths);
        add_path(rel, (Path *)create_bitmap_heap_path(root, rel, bitmapqual, false));
    }
}

namespace
{

/* The best AND combination of bitmap candidates. */
Path *choose_bitmap_and(PlannerInfo *root, RelOptInfo *rel, List *paths)
{
    Assert(paths != NIL);
    if (list_length(paths) == 1)
        return (Path *)linitial(paths);

    List *sorted = SortBitmapCandidates(paths);
    List *chosen = list_make1(linitial(sorted));
    Cost costsofar = BitmapAndCostEst(root, rel, chosen);
    List *qualsofar = NIL;
    if (IsA(linitial(sorted), IndexPath))
        qualsofar = list_copy(((IndexPath *)linitial(sorted))->indexclauses);

    ListCell *l;
    for (l = lnext(list_head(sorted)); l != nullptr; l = lnext(l)) {
        Path *newpath = (Path *)lfirst(l);
        if (SharesIndexClause(newpath, qualsofar))
            continue; /* redundant with a condition already used */
        List *trial = lappend(list_copy(chosen), newpath);
        Cost newcost = BitmapAndCostEst(root, rel, trial);
        if (newcost < costsofar) {
            chosen = trial;
            costsofar = newcost;
            if (IsA(newpath, IndexPath))
                qualsofar = list_concat(qualsofar,
                                        list_copy(((IndexPath *)newpath)->indexclauses));
        }
    }
    if (list_length(chosen) == 1)
        return (Path *)linitial(chosen);
    return (Path *)create_bitmap_and_path(root, rel, chosen);
}

} // namespace

Path *best_inner_indexscan(PlannerInfo *root, RelOptInfo *rel, Bitmapset *outer_relids,
                           JoinType jointype)
{
    bool isouterjoin;
    switch (jointype) {
    case JOIN_INNER:
    case JOIN_IN:
    case JOIN_UNIQUE_OUTER:
        isouterjoin = false;
        break;
    case JOIN_LEFT:
        isouterjoin = true;
        break;
    default:
        return nullptr;
    }
    if (bms_is_empty(rel->index_outer_relids) ||
        !bms_overlap(rel->index_outer_relids, outer_relids))
        return nullptr;

    /* The cache and its paths live as long as the relation. */
    MemoryContext oldcontext = MemoryContextSwitchTo(GetMemoryChunkContext(rel));
    Bitmapset *relevant = bms_intersect(rel->index_outer_relids, outer_relids);

    ListCell *l;
    foreach (l, rel->index_inner_paths) {
        InnerIndexscanInfo *info = (InnerIndexscanInfo *)lfirst(l);
        if (bms_equal(info->other_relids, relevant) && info->isouterjoin == isouterjoin) {
            bms_free(relevant);
            MemoryContextSwitchTo(oldcontext);
            return info->best_innerpath;
        }
    }

    InnerIndexscanInfo *info = makeNode(InnerIndexscanInfo);
    info->other_relids = relevant;
    info->isouterjoin = isouterjoin;
    info->best_innerpath = CheapestInnerScan(root, rel, relevant, isouterjoin);
    rel->index_inner_paths = lcons(info, rel->index_inner_paths);
    MemoryContextSwitchTo(oldcontext);
    return info->best_innerpath;
}

List *group_clauses_by_indexkey(IndexOptInfo *index, List *clauses, List *outer_clauses,
                                Bitmapset *outer_relids, bool *found_clause)
{
    *found_clause = false;
    if (clauses == NIL && outer_clauses == NIL)
        return NIL;

    List *clausegroup_list = NIL;
    bool found_outer_clause = false;
    for (int indexcol = 0; index->opclasses[indexcol] != InvalidOid; indexcol++) {
        Oid curClass = index->opclasses[indexcol];
        List *clausegroup = NIL;
        ListCell *l;
        foreach (l, clauses) {
            RestrictInfo *rinfo = (RestrictInfo *)lfirst(l);
            if (MatchClauseToIndexcol(index, indexcol, curClass, rinfo, outer_relids)) {
                clausegroup = list_append_unique_ptr(clausegroup, rinfo);
                *found_clause = true;
            }
        }
        foreach (l, outer_clauses) {
            RestrictInfo *rinfo = (RestrictInfo *)lfirst(l);
            if (MatchClauseToIndexcol(index, indexcol, curClass, rinfo, outer_relids)) {
                clausegroup = list_append_unique_ptr(clausegroup, rinfo);
                found_outer_clause = true;
            }
        }
        /* Without a first-column condition the access method may be unable
         * to scan at all. */
        if (clausegroup == NIL && !index->optionalKey && indexcol == 0)
            return NIL;
        clausegroup_list = lappend(clausegroup_list, clausegroup);
    }
    if (!*found_clause && !found_outer_clause)
        return NIL;
    return clausegroup_list;
}

bool match_index_to_operand(Node *operand, int indexcol, IndexOptInfo *index)
{
    if (operand != nullptr && IsA(operand, RelabelType))
        operand = (Node *)((RelabelType *)operand)->arg;

    int indkey = index->indexKeys[indexcol];
    if (indkey != 0) {
        return operand != nullptr && IsA(operand, Var) &&
               ((Var *)operand)->varno == index->rel->relid && ((Var *)operand)->varlevelsup == 0 &&
               ((Var *)operand)->varattno == indkey;
    }

    /* An expression column: count the expression columns before it. */
    ListCell *indexpr_item = list_head(index->indexprs);
    for (int i = 0; i < indexcol; i++) {
        if (index->indexKeys[i] == 0) {
            if (indexpr_item == nullptr)
                elog(ERROR, "wrong number of index expressions");
            indexpr_item = lnext(indexpr_item);
        }
    }
    if (indexpr_item == nullptr)
        elog(ERROR, "wrong number of index expressions");
    Node *indexkey = (Node *)lfirst(indexpr_item);
    if (indexkey != nullptr && IsA(indexkey, RelabelType))
        indexkey = (Node *)((RelabelType *)indexkey)->arg;
    return equal(indexkey, operand);
}

List *flatten_clausegroups_list(List *clausegroups)
{
    List *allclauses = NIL;
    ListCell *l;
    foreach (l, clausegroups)
        allclauses = list_concat(allclauses, list_copy((List *)lfirst(l)));
    return allclauses;
}

namespace
{

/* column = true or column = false for a boolean form. */
RestrictInfo *ExpandBooleanIndexClause(Node *clause, int indexcol, IndexOptInfo *index)
{
    Node *column = nullptr;
    bool value = true;
    if (match_index_to_operand(clause, indexcol, index)) {
        column = clause;
    } else if (not_clause(clause)) {
        column = (Node *)get_notclausearg((Expr *)clause);
        value = false;
    } else if (clause != nullptr && IsA(clause, BooleanTest)) {
        BooleanTest *btest = (BooleanTest *)clause;
        column = (Node *)btest->arg;
        value = btest->booltesttype == IS_TRUE;
    }
    if (column == nullptr || !match_index_to_operand(column, indexcol, index))
        return nullptr;
    Expr *eq = make_opclause(kBooleanEqualOperator, BOOLOID, false, (Expr *)column,
                             (Expr *)makeBoolConst(value, false));
    return make_restrictinfo(eq, true, false, nullptr);
}

/* column <op> bound, with the class's operator of the strategy. */
RestrictInfo *BoundClause(Oid opclass, int16 strategy, Node *column, Const *bound)
{
    Oid opno = get_opclass_member(opclass, InvalidOid, strategy);
    if (opno == InvalidOid) {
        static const char *names[] = {"", "<", "<=", "=", ">=", ">"};
        elog(ERROR, "no %s operator for opclass %u", names[strategy], opclass);
    }
    Expr *expr = make_opclause(opno, BOOLOID, false, (Expr *)column, (Expr *)bound);
    return make_restrictinfo(expr, true, false, nullptr);
}

RestrictInfo *NetworkBound(Oid opclass, int16 strategy, Node *column, Datum value, Oid datatype)
{
    return BoundClause(opclass, strategy, column, makeConst(datatype, -1, value, false, false));
}

/* The range of strings that begin with the pattern's fixed prefix: column
 * = prefix for an exact pattern, else column >= prefix and, when a string
 * sorting after every string with the prefix exists, column < it. */
List *PrefixQuals(Node *leftop, Oid opclass, Const *prefix_const, Pattern_Prefix_Status status)
{
    Assert(status != Pattern_Prefix_None);
    Oid datatype = PatternOpclassBoundType(opclass);
    if (prefix_const->consttype != datatype) {
        char *prefix;
        switch (prefix_const->consttype) {
        case TEXTOID:
            prefix = DatumGetCString(DirectFunctionCall1(textout, prefix_const->constvalue));
            break;
        case BYTEAOID:
            prefix = DatumGetCString(DirectFunctionCall1(byteaout, prefix_const->constvalue));
            break;
        default:
            elog(ERROR, "unexpected const type: %u", prefix_const->consttype);
            return NIL;
        }
        prefix_const = string_to_const(prefix, datatype);
        pfree(prefix);
    }
    if (status == Pattern_Prefix_Exact)
        return list_make1(BoundClause(opclass, kEqual, leftop, prefix_const));
    List *result = list_make1(BoundClause(opclass, kGreaterEqual, leftop, prefix_const));
    Const *greaterstr = make_greater_string(prefix_const);
    if (greaterstr != nullptr)
        result = lappend(result, BoundClause(opclass, kLess, leftop, greaterstr));
    return result;
}

/* column > (or >=) the first address and column <= the last address of
 * the network on the right. */
List *NetworkPrefixQuals(Node *leftop, Oid expr_op, Oid opclass, Datum rightop)
{
    bool is_eq;
    Oid datatype;
    switch (expr_op) {
    case kInetSubOp:
        datatype = INETOID;
        is_eq = false;
        break;
    case kInetSubEqOp:
        datatype = INETOID;
        is_eq = true;
        break;
    case kCidrSubOp:
        datatype = CIDROID;
        is_eq = false;
        break;
    case kCidrSubEqOp:
        datatype = CIDROID;
        is_eq = true;
        break;
    default:
        elog(ERROR, "unexpected operator: %u", expr_op);
    }
    RestrictInfo *low = NetworkBound(opclass, is_eq ? kGreaterEqual : kGreater, leftop,
                                     network_scan_first(rightop), datatype);
    RestrictInfo *high =
        NetworkBound(opclass, kLessEqual, leftop, network_scan_last(rightop), datatype);
    return list_make2(low, high);
}

bool IsNetworkOperator(Oid opno)
{
    return opno == kCidrSubOp || opno == kCidrSubEqOp || opno == kInetSubOp ||
           opno == kInetSubEqOp;
}

} // namespace

List *expand_indexqual_conditions(IndexOptInfo *index, List *clausegroups)
{
    List *resultquals = NIL;
    int indexcol = 0;
    ListCell *g;
    foreach (g, clausegroups) {
        Oid curClass = index->opclasses[indexcol];
        ListCell *l;
        foreach (l, (List *)lfirst(g)) {
            RestrictInfo *rinfo = (RestrictInfo *)lfirst(l);
            if (IsBooleanOpclass(curClass)) {
                RestrictInfo *boolqual =
                    ExpandBooleanIndexClause((Node *)rinfo->clause, indexcol, index);
                if (boolqual != nullptr) {
                    resultquals = lappend(resultquals, boolqual);
                    continue;
                }
            }
            Expr *clause = rinfo->clause;
            if (is_opclause(clause) && IsNetworkOperator(((OpExpr *)clause)->opno) &&
                !op_in_opclass(((OpExpr *)clause)->opno, curClass)) {
                Const *right = (Const *)get_rightop(clause);
                resultquals = list_concat(
                    resultquals, NetworkPrefixQuals(get_leftop(clause), ((OpExpr *)clause)->opno,
                                                    curClass, right->constvalue));
                continue;
            }
            const PatternOperator *pattern =
                is_opclause(clause) ? FindPatternOperator(((OpExpr *)clause)->opno) : nullptr;
            if (pattern != nullptr && !op_in_opclass(((OpExpr *)clause)->opno, curClass)) {
                Const *prefix = nullptr;
                Const *rest = nullptr;
                Pattern_Prefix_Status status = pattern_fixed_prefix(
                    (Const *)get_rightop(clause), pattern->kind, &prefix, &rest);
                resultquals = list_concat(
                    resultquals, PrefixQuals(get_leftop(clause), curClass, prefix, status));
                continue;
            }
            resultquals = lappend(resultquals, rinfo);
        }
        indexcol++;
    }
    return resultquals;
}
