/*
 * Planner relations: the RelOptInfo of every base relation, inheritance
 * member and join relation the planner may produce.
 *
 * Base and member relations live in an array indexed by range-table index
 * (entry 0 unused, null where none was built).  Join relations are kept in
 * join_rel_list in creation order; once the list holds more than 32 of
 * them a dynamic hash table keyed by relid set contents is built beside it
 * (in the current memory context, so it goes with the planner's records)
 * and kept up to date from then on.
 */
#include "server/optimizer/pathnode.h"

#include <algorithm>

#include "server/foundation/elog.h"
#include "server/foundation/hsearch.h"
#include "server/foundation/palloc.h"
#include "server/foundation/palloc_typed.h"
#include "server/nodes/bitmapset.h"
#include "server/optimizer/cost.h"
#include "server/optimizer/plancat.h"
#include "server/optimizer/restrictinfo.h"

/* Join relations looked up by a walk of the list up to this many. */
constexpr int kJoinRelListScanLimit = 32;

/* An entry of the join-relation hash. */
struct JoinHashEntry {
    Bitmapset *join_relids; /* the key: a set pointer hashed by contents */
    RelOptInfo *join_rel;
};

static DynaHashTable *join_rel_hash(PlannerInfo *root)
{
    return reinterpret_cast<DynaHashTable *>(root->joinRelHash);
}

static void store_base_rel(PlannerInfo *root, int relid, RelOptInfo *rel)
{
    if (relid >= root->baseRelArraySize) {
        int oldsize = root->baseRelArraySize;
        int newsize = std::max(relid + 1, oldsize * 2);
        if (root->baseRelArray == nullptr)
            root->baseRelArray = palloc0_array(RelOptInfo *, newsize);
        else {
            root->baseRelArray = repalloc_array(root->baseRelArray, newsize);
            for (int i = oldsize; i < newsize; i++)
                root->baseRelArray[i] = nullptr;
        }
        root->baseRelArraySize = newsize;
    }
    root->baseRelArray[relid] = rel;
}

static RelOptInfo *make_reloptinfo(PlannerInfo *root, int relid, RelOptKind reloptkind)
{
    RelOptInfo *rel = makeNode(RelOptInfo);
    RangeTblEntry *rte = planner_rt_fetch(relid, root);

    rel->reloptkind = reloptkind;
    rel->relids = bms_make_singleton(relid);
    rel->relid = relid;
    rel->rtekind = rte->rtekind;

    switch (rte->rtekind) {
    case RTE_RELATION:
        get_relation_info(rte->relid, rel);
        break;
    case RTE_SUBQUERY:
    case RTE_FUNCTION:
        rel->min_attr = 0;
        rel->max_attr = list_length(rte->eref->colnames);
        rel->attrNeeded = palloc0_array(Bitmapset *, rel->max_attr - rel->min_attr + 1);
        rel->attrWidths = palloc0_array(int32, rel->max_attr - rel->min_attr + 1);
        break;
    default:
        elog(ERROR, "unrecognized RTE kind: %d", (int)rte->rtekind);
        break;
    }

    store_base_rel(root, relid, rel);
    return rel;
}

RelOptInfo *build_base_rel(PlannerInfo *root, int relid)
{
    Assert(relid > 0);
    if (relid < root->baseRelArraySize && root->baseRelArray[relid] != nullptr)
        elog(ERROR, "rel already exists");
    return make_reloptinfo(root, relid, RELOPT_BASEREL);
}

RelOptInfo *build_other_rel(PlannerInfo *root, int relid)
{
    Assert(relid > 0);
    if (relid < root->baseRelArraySize && root->baseRelArray[relid] != nullptr) {
        RelOptInfo *rel = root->baseRelArray[relid];
        if (rel->reloptkind == RELOPT_BASEREL)
            elog(ERROR, "rel already exists as base rel");
        return rel;
    }
    return make_reloptinfo(root, relid, RELOPT_OTHER_MEMBER_REL);
}

RelOptInfo *find_base_rel(PlannerInfo *root, int relid)
{
    Assert(relid > 0);
    if (relid < root->baseRelArraySize && root->baseRelArray[relid] != nullptr)
        return root->baseRelArray[relid];
    elog(ERROR, "no relation entry for relid %d", relid);
    return nullptr;
}

static void add_join_rel_to_hash(DynaHashTable *hashtab, RelOptInfo *rel)
{
    bool found;
    JoinHashEntry *hentry =
        (JoinHashEntry *)hash_search(hashtab, &rel->relids, HASHACTION_ENTER, &found);
    Assert(!found);
    hentry->join_rel = rel;
}

static void build_join_rel_hash(PlannerInfo *root)
{
    DynaHashParams hash_ctl = {};
    hash_ctl.keysize = sizeof(Bitmapset *);
    hash_ctl.entrysize = sizeof(JoinHashEntry);
    hash_ctl.hash = bitmap_hash;
    hash_ctl.match = bitmap_match;
    hash_ctl.hcxt = CurrentMemoryContext;
    DynaHashTable *hashtab =
        hash_create("JoinRelHashTable", 256, &hash_ctl,
                    HASHFLAG_ELEM | HASHFLAG_FUNCTION | HASHFLAG_COMPARE | HASHFLAG_CONTEXT);
    ListCell *l;
    foreach (l, root->join_rel_list)
        add_join_rel_to_hash(hashtab, (RelOptInfo *)lfirst(l));
    root->joinRelHash = reinterpret_cast<HTAB *>(hashtab);
}

RelOptInfo *find_join_rel(PlannerInfo *root, Bitmapset *relids)
{
    if (root->joinRelHash == nullptr && list_length(root->join_rel_list) > kJoinRelListScanLimit)
        build_join_rel_hash(root);

    if (root->joinRelHash != nullptr) {
        JoinHashEntry *hentry =
            (JoinHashEntry *)hash_search(join_rel_hash(root), &relids, HASHACTION_FIND, nullptr);
        return hentry != nullptr ? hentry->join_rel : nullptr;
    }
    ListCell *l;
    foreach (l, root->join_rel_list) {
        RelOptInfo *rel = (RelOptInfo *)lfirst(l);
        if (bms_equal(rel->relids, relids))
            return rel;
    }
    return nullptr;
}

/* Adds the input's columns that are needed above the join to its target
 * list, with their widths. */
static void build_joinrel_tlist(PlannerInfo *root, RelOptInfo *joinrel, RelOptInfo *input_rel)
{
    Bitmapset *relids = joinrel->relids;
    ListCell *vars;
    foreach (vars, input_rel->reltargetlist) {
        Var *var = (Var *)lfirst(vars);
        RelOptInfo *baserel = find_base_rel(root, (int)var->varno);
        int ndx = var->varattno - baserel->min_attr;
        if (bms_nonempty_difference(baserel->attrNeeded[ndx], relids)) {
            joinrel->reltargetlist = lappend(joinrel->reltargetlist, var);
            Assert(baserel->attrWidths[ndx] > 0);
            joinrel->width += baserel->attrWidths[ndx];
        }
    }
}

/* The join clauses of the input whose required relations the join covers
 * (to keep) or does not cover (still join clauses above). */
static List *subbuild_joinrel_restrictlist(RelOptInfo *joinrel, List *joininfo_list)
{
    List *restrictlist = NIL;
    ListCell *l;
    foreach (l, joininfo_list) {
        RestrictInfo *rinfo = (RestrictInfo *)lfirst(l);
        if (bms_is_subset(rinfo->required_relids, joinrel->relids))
            restrictlist = lappend(restrictlist, rinfo);
    }
    return restrictlist;
}

static List *build_joinrel_restrictlist(PlannerInfo *root, RelOptInfo *joinrel,
                                        RelOptInfo *outer_rel, RelOptInfo *inner_rel,
                                        JoinType jointype)
{
    List *rlist = list_concat(subbuild_joinrel_restrictlist(joinrel, outer_rel->joininfo),
                              subbuild_joinrel_restrictlist(joinrel, inner_rel->joininfo));
    bool isouterjoin = jointype == JOIN_LEFT || jointype == JOIN_FULL || jointype == JOIN_RIGHT;
    List *result = remove_redundant_join_clauses(root, rlist, isouterjoin);
    list_free(rlist);
    return result;
}

static void subbuild_joinrel_joinlist(RelOptInfo *joinrel, List *joininfo_list)
{
    ListCell *l;
    foreach (l, joininfo_list) {
        RestrictInfo *rinfo = (RestrictInfo *)lfirst(l);
        if (!bms_is_subset(rinfo->required_relids, joinrel->relids))
            joinrel->joininfo = list_append_unique_ptr(joinrel->joininfo, rinfo);
    }
}

RelOptInfo *build_join_rel(PlannerInfo *root, Bitmapset *joinrelids, RelOptInfo *outer_rel,
                           RelOptInfo *inner_rel, JoinType jointype, List **restrictlist_ptr)
{
    RelOptInfo *joinrel = find_join_rel(root, joinrelids);
    if (joinrel != nullptr) {
        /* The restriction list depends on the pair of inputs. */
        if (restrictlist_ptr != nullptr)
            *restrictlist_ptr =
                build_joinrel_restrictlist(root, joinrel, outer_rel, inner_rel, jointype);
        return joinrel;
    }

    joinrel = makeNode(RelOptInfo);
    joinrel->reloptkind = RELOPT_JOINREL;
    joinrel->relids = bms_copy(joinrelids);
    joinrel->relid = 0;
    joinrel->rtekind = RTE_JOIN;
    joinrel->min_attr = 0;
    joinrel->max_attr = 0;

    build_joinrel_tlist(root, joinrel, outer_rel);
    build_joinrel_tlist(root, joinrel, inner_rel);

    List *restrictlist =
        build_joinrel_restrictlist(root, joinrel, outer_rel, inner_rel, jointype);
    if (restrictlist_ptr != nullptr)
        *restrictlist_ptr = restrictlist;
    subbuild_joinrel_joinlist(joinrel, outer_rel->joininfo);
    subbuild_joinrel_joinlist(joinrel, inner_rel->joininfo);

    set_joinrel_size_estimates(root, joinrel, outer_rel, inner_rel, jointype, restrictlist);

    root->join_rel_list = lappend(root->join_rel_list, joinrel);
    if (root->joinRelHash != nullptr)
        add_join_rel_to_hash(join_rel_hash(root), joinrel);
    return joinrel;
}
