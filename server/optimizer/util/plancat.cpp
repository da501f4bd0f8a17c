/*
 * Catalog information for planning: the planner's only contact with the
 * catalogs for table sizes, index definitions and constraints.
 *
 * Base relations are opened without a lock (parse analysis and rewriting
 * hold one); inheritance members take an access-share lock kept to the end
 * of the transaction.  Indexes are opened without a lock.
 *
 * Size estimates: a table never vacuumed or analysed (relpages 0) with
 * fewer than 10 pages is taken to have 10, so that a freshly loaded small
 * table is not planned as if it stayed empty.  Row density comes from the
 * catalog's counts when it has them, else from the column widths with the
 * reference page layout (8168 usable bytes per page, 34 bytes per row of
 * header and line pointer), so that estimates are the same everywhere.
 */
#include "server/optimizer/plancat.h"

#include <cmath>

#include "server/access/common/heaptuple.h"
#include "server/access/common/scankey.h"
#include "server/access/heap/heapam.h"
#include "server/access/index/genam.h"
#include "server/catalog/catalog_ids.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/rel.h"
#include "server/catalog/relcache.h"
#include "server/catalog/syscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/miscadmin.h"
#include "server/nodes/makefuncs.h"
#include "server/optimizer/clauses.h"
#include "server/parser/parse_expr.h"
#include "server/parser/parse_relation.h"
#include "server/rewrite/rewriteManip.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/transam/snapshot.h"

/* A table without statistics and fewer pages than this counts this many. */
constexpr BlockNumber kMinUnvacuumedPages = 10;
/* Usable bytes of a page: 8192 less the 20-byte header and one 4-byte line
 * pointer. */
constexpr int kUsablePageBytes = 8168;
/* Per row: the 28-byte row header and a 6-byte row pointer. */
constexpr int kRowOverheadBytes = 34;
constexpr StrategyNumber kEqualStrategy = 3;

/* Rows per page from the column widths. */
static double density_from_widths(Relation rel, int32 *attr_widths)
{
    int32 tuple_width = 0;
    TupleDesc desc = rel->tupleDesc;
    for (int i = 1; i <= desc->natts; i++) {
        Form_zq_attribute att = desc->attrs[i - 1];
        if (att->attisdropped)
            continue;
        int32 item_width = get_attavgwidth(RelationGetRelid(rel), (int16)i);
        if (item_width <= 0)
            item_width = get_typavgwidth(att->atttypid, att->atttypmod);
        Assert(item_width > 0);
        if (attr_widths != nullptr)
            attr_widths[i] = item_width;
        tuple_width += item_width;
    }
    tuple_width += kRowOverheadBytes;
    return (double)(kUsablePageBytes / tuple_width);
}

void estimate_rel_size(Relation rel, int32 *attr_widths, BlockNumber *pages, double *tuples)
{
    switch (rel->classRow->relkind) {
    case 'r':
    case 'i':
    case 't': {
        BlockNumber curpages = RelationGetNumberOfBlocks(rel);
        /* Never vacuumed: assume the table will not stay this small. */
        if (curpages < kMinUnvacuumedPages && rel->classRow->relpages == 0)
            curpages = kMinUnvacuumedPages;
        *pages = curpages;
        if (curpages == 0) {
            *tuples = 0;
            break;
        }
        double relpages = (double)rel->classRow->relpages;
        double reltuples = (double)rel->classRow->reltuples;
        /* An index's metapage holds no entries. */
        if (rel->classRow->relkind == 'i' && relpages > 0) {
            curpages--;
            relpages--;
        }
        double density = relpages > 0 ? reltuples / relpages : density_from_widths(rel, attr_widths);
        *tuples = std::rint(density * curpages);
        break;
    }
    case 'S':
        *pages = 1;
        *tuples = 1;
        break;
    default:
        *pages = 0;
        *tuples = 0;
        break;
    }
}

/* The ordering operators of the index's columns, ending with 0; all 0 when
 * its method returns rows in no order. */
static Oid *index_ordering_operators(Relation indexRelation, int ncolumns)
{
    Oid *ordering = palloc0_array(Oid, ncolumns + 1);
    int orderstrat = indexRelation->accessMethod->amorderstrat;
    if (orderstrat == 0 || indexRelation->operators == nullptr)
        return ordering;
    int nstrat = indexRelation->accessMethod->amnstrategies;
    for (int i = 0; i < ncolumns; i++)
        ordering[i] = indexRelation->operators[orderstrat - 1 + i * nstrat];
    return ordering;
}

static IndexOptInfo *build_index_info(Relation relation, Oid indexoid, RelOptInfo *rel)
{
    Relation indexRelation = index_open(indexoid);
    FormData_zq_index *index = indexRelation->indexRow;
    IndexOptInfo *info = makeNode(IndexOptInfo);
    int ncolumns = index->indnatts;

    info->indexoid = indexoid;
    info->rel = rel;
    info->ncolumns = ncolumns;
    info->opclasses = palloc0_array(Oid, ncolumns + 1);
    info->indexKeys = palloc_array(int, ncolumns);
    for (int i = 0; i < ncolumns; i++) {
        info->opclasses[i] = indexRelation->indexClasses->values[i];
        info->indexKeys[i] = index->indkey.values[i];
    }
    info->accessMethodOid = indexRelation->classRow->relam;
    info->costEstimator = indexRelation->accessMethod->amcostestimate;
    info->optionalKey = indexRelation->accessMethod->amfirstkeyoptional;
    info->sortOps = index_ordering_operators(indexRelation, ncolumns);

    info->indexprs = RelationGetIndexExpressions(indexRelation);
    info->indpred = RelationGetIndexPredicate(indexRelation);
    if (rel->relid != 1) {
        ChangeVarNodes((Node *)info->indexprs, 1, (int)rel->relid, 0);
        ChangeVarNodes((Node *)info->indpred, 1, (int)rel->relid, 0);
    }
    info->predOK = false;
    info->unique = index->indisunique;

    if (info->indpred == NIL) {
        info->pages = RelationGetNumberOfBlocks(indexRelation);
        info->tuples = rel->tuples;
    } else {
        estimate_rel_size(indexRelation, nullptr, &info->pages, &info->tuples);
        if (info->tuples > rel->tuples)
            info->tuples = rel->tuples;
    }
    index_close(indexRelation);
    (void)relation;
    return info;
}

void get_relation_info(Oid relationObjectId, RelOptInfo *rel)
{
    /* Members of an inheritance set were not locked by parse analysis. */
    LockMode lockmode = rel->reloptkind == RELOPT_BASEREL ? NoLock : AccessShareLock;
    Relation relation = heap_open(relationObjectId, lockmode);

    rel->min_attr = FirstLowInvalidHeapAttributeNumber + 1;
    rel->max_attr = relation->tupleDesc->natts;
    int nslots = rel->max_attr - rel->min_attr + 1;
    rel->attrNeeded = palloc0_array(Bitmapset *, nslots);
    rel->attrWidths = palloc0_array(int32, nslots);

    /* The width array is indexed from min_attr; estimate_rel_size indexes
     * by column number. */
    estimate_rel_size(relation, rel->attrWidths - rel->min_attr, &rel->pages, &rel->tuples);

    List *indexinfos = NIL;
    bool ignore = IsIgnoringSystemIndexes() && IsSystemRelation(relation);
    if (!ignore && relation->classRow->relhasindex) {
        List *indexoidlist = RelationGetIndexList(relation);
        ListCell *l;
        foreach (l, indexoidlist)
            indexinfos = lcons(build_index_info(relation, lfirst_oid(l), rel), indexinfos);
        list_free(indexoidlist);
    }
    rel->indexlist = indexinfos;

    heap_close(relation, NoLock);
}

List *get_relation_constraints(Oid relationObjectId, RelOptInfo *rel)
{
    List *result = NIL;
    Relation relation = heap_open(relationObjectId, NoLock);
    TupleConstr *constr = relation->tupleDesc->constr;
    int num_check = constr != nullptr ? constr->num_check : 0;

    for (int i = 0; i < num_check; i++) {
        Node *cexpr = (Node *)stringToNode(constr->check[i].ccbin);
        cexpr = eval_const_expressions(cexpr);
        cexpr = (Node *)canonicalize_qual((Expr *)cexpr);
        set_coercionform_dontcare(cexpr);
        if (rel->relid != 1)
            ChangeVarNodes(cexpr, 1, (int)rel->relid, 0);
        result = list_concat(result, make_ands_implicit((Expr *)cexpr));
    }
    heap_close(relation, NoLock);
    return result;
}

List *build_physical_tlist(PlannerInfo *root, RelOptInfo *rel)
{
    List *tlist = NIL;
    Index varno = rel->relid;
    RangeTblEntry *rte = planner_rt_fetch(varno, root);

    switch (rte->rtekind) {
    case RTE_RELATION: {
        Relation relation = heap_open(rte->relid, NoLock);
        int numattrs = relation->tupleDesc->natts;
        for (int attrno = 1; attrno <= numattrs; attrno++) {
            Form_zq_attribute att_tup = relation->tupleDesc->attrs[attrno - 1];
            if (att_tup->attisdropped) {
                /* A dropped column cannot be named: the scan projects. */
                tlist = NIL;
                break;
            }
            Var *var = makeVar(varno, attrno, att_tup->atttypid, att_tup->atttypmod, 0);
            tlist = lappend(tlist, makeTargetEntry((Expr *)var, attrno, nullptr, false));
        }
        heap_close(relation, NoLock);
        break;
    }
    case RTE_SUBQUERY: {
        ListCell *l;
        foreach (l, rte->subquery->targetList) {
            TargetEntry *tle = (TargetEntry *)lfirst(l);
            Var *var = makeVar(varno, tle->resno, exprType((Node *)tle->expr),
                               exprTypmod((Node *)tle->expr), 0);
            tlist = lappend(tlist, makeTargetEntry((Expr *)var, tle->resno, nullptr, tle->resjunk));
        }
        break;
    }
    case RTE_FUNCTION: {
        List *colvars = NIL;
        expandRTE(rte, varno, 0, true, nullptr, &colvars);
        AttrNumber attrno = 1;
        ListCell *l;
        foreach (l, colvars) {
            Node *var = (Node *)lfirst(l);
            if (!IsA(var, Var)) {
                /* A dropped column of the result type: the scan projects. */
                tlist = NIL;
                break;
            }
            tlist = lappend(tlist, makeTargetEntry((Expr *)var, attrno++, nullptr, false));
        }
        break;
    }
    default:
        elog(ERROR, "unsupported RTE kind %d in build_physical_tlist", (int)rte->rtekind);
        break;
    }
    return tlist;
}

Selectivity restriction_selectivity(PlannerInfo *root, Oid operator_, List *args, int varRelid)
{
    RegProcedure oprrest = get_oprrest(operator_);
    if (!OidIsValid(oprrest))
        return 0.5; /* no estimator: a neutral guess */
    float8 result = DatumGetFloat8(OidFunctionCall4(oprrest, PointerGetDatum(root),
                                                    ObjectIdGetDatum(operator_),
                                                    PointerGetDatum(args), Int32GetDatum(varRelid)));
    if (result < 0.0 || result > 1.0)
        elog(ERROR, "invalid restriction selectivity: %f", result);
    return (Selectivity)result;
}

Selectivity join_selectivity(PlannerInfo *root, Oid operator_, List *args, JoinType jointype)
{
    RegProcedure oprjoin = get_oprjoin(operator_);
    if (!OidIsValid(oprjoin))
        return 0.5;
    float8 result = DatumGetFloat8(OidFunctionCall4(oprjoin, PointerGetDatum(root),
                                                    ObjectIdGetDatum(operator_),
                                                    PointerGetDatum(args),
                                                    Int16GetDatum((int16)jointype)));
    if (result < 0.0 || result > 1.0)
        elog(ERROR, "invalid join selectivity: %f", result);
    return (Selectivity)result;
}

List *find_inheritance_children(Oid inhparent)
{
    List *list = NIL;
    if (!has_subclass(inhparent))
        return NIL;

    ScanKeyData key;
    ScanKeyInit(&key, Anum_zq_inherits_inhparent, kEqualStrategy, F_OIDEQ,
                ObjectIdGetDatum(inhparent));
    Relation relation = heap_open(ZQ_INHERITS_RELATION_ID, AccessShareLock);
    CatalogScanDescriptor scan =
        systable_beginscan(relation, InvalidOid, false, SnapshotNow, 1, &key);
    HeapTuple inheritsTuple;
    while (HeapTupleIsValid(inheritsTuple = systable_getnext(scan)))
        list = lappend_oid(list, ((Form_zq_inherits)GETSTRUCT(inheritsTuple))->inhrelid);
    systable_endscan(scan);
    heap_close(relation, AccessShareLock);
    return list;
}

bool has_subclass(Oid relationId)
{
    HeapTuple tuple = SearchSysCache(CACHE_REL_BY_OID, ObjectIdGetDatum(relationId), 0, 0, 0);
    if (!HeapTupleIsValid(tuple))
        elog(ERROR, "cache lookup failed for relation %u", relationId);
    bool result = ((Form_zq_class)GETSTRUCT(tuple))->relhassubclass;
    ReleaseSysCache(tuple);
    return result;
}

bool has_unique_index(RelOptInfo *rel, AttrNumber attno)
{
    ListCell *ilist;
    foreach (ilist, rel->indexlist) {
        IndexOptInfo *index = (IndexOptInfo *)lfirst(ilist);
        if (index->unique && index->ncolumns == 1 && index->indexKeys[0] == attno &&
            index->indpred == NIL)
            return true;
    }
    return false;
}
