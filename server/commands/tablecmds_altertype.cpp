/*
 * ALTER COLUMN TYPE: the conversion queued in phase 1, the catalog change
 * of pass 1, and the re-creation of what depended on the column.
 *
 * Phase 1 (ATPrepAlterColumnType) checks the column and the target type
 * and queues the column's conversion expression, so every retyped column
 * rewrites its table in phase 3.  Pass 1 (ATExecAlterColumnType) records
 * the definition text of every index and constraint that depends on the
 * column, converts the default, and changes the column's type.
 *
 * Indexes and constraints are not converted in place: after pass 1 of an
 * entry, ATPostAlterTypeCleanup parses each saved definition (against the
 * column's new type) into ALTER TABLE subcommands filed under passes 2 and
 * 3 of the relation the definition names, then drops the old objects.
 * Those passes re-create them under their old names through the ordinary
 * ADD INDEX / ADD CONSTRAINT code, so re-created CHECK constraints are
 * verified by the rewrite and indexes rebuilt over the new rows.  What
 * the text leaves out, an index's tablespace and the table's CLUSTER mark
 * on it, is carried over to the re-created index.  Any
 * constraint kind the deparser can write back works the same way,
 * including a foreign key of another table that references the column
 * (that table then joins the queue).
 *
 * A column used by a view or rule is refused: a stored query, whether it
 * reads the column or (a rule action) writes it, cannot follow its column
 * to a new type.
 */
#include "server/commands/tablecmds_internal.h"

#include <cstring>

#include "server/access/heap/heapam.h"
#include "server/access/index/genam.h"
#include "server/catalog/catalog_ids.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/dependency.h"
#include "server/catalog/heap.h"
#include "server/catalog/indexing.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/syscache.h"
#include "server/commands/tablespace.h"
#include "server/foundation/elog.h"
#include "server/nodes/list.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/nodeFuncs.h"
#include "server/optimizer/clauses.h"
#include "server/optimizer/plancat.h"
#include "server/parser/analyze.h"
#include "server/parser/parse_coerce.h"
#include "server/parser/parse_expr.h"
#include "server/parser/parse_node.h"
#include "server/parser/parse_relation.h"
#include "server/parser/parse_type.h"
#include "server/parser/parser.h"
#include "server/rewrite/rewriteHandler.h"
#include "server/transam/xact.h"
#include "server/types/format_type.h"
#include "server/types/ruleutils.h"

namespace
{
void ATPostAlterTypeParse(const char *cmd, List **wqueue);
} // namespace

namespace
{

/* The zq_depend rows of objects that depend on the column. */
struct ColumnDependent {
    ObjectAddress object;
    char deptype;
};

List *dependents_of_column(Oid relid, AttrNumber attnum)
{
    List *result = NIL;
    Relation depRel = heap_open(ZQ_DEPEND_RELATION_ID, RowExclusiveLock);
    CatalogScanDescriptor scan = zq_depend::BeginDependScan(depRel, ZQ_DEPEND_REFERENCE_INDEX_ID,
                                                            ZQ_CLASS_RELATION_ID, relid);
    HeapTuple depTup;
    while (HeapTupleIsValid(depTup = systable_getnext(scan))) {
        auto *foundDep = (Form_zq_depend)GETSTRUCT(depTup);
        if (foundDep->refobjsubid != attnum)
            continue;
        auto *dep = palloc_object(ColumnDependent);
        dep->object = {foundDep->classid, foundDep->objid, foundDep->objsubid};
        dep->deptype = foundDep->deptype;
        result = lappend(result, dep);
    }
    systable_endscan(scan);
    heap_close(depRel, NoLock);
    return result;
}

/* Records an index to re-create, once, with its definition. */
void remember_index(AlterQueueEntry *tab, Oid indexOid)
{
    if (list_member_oid(tab->changedIndexOids, indexOid))
        return;
    tab->changedIndexOids = lappend_oid(tab->changedIndexOids, indexOid);
    tab->changedIndexDefs = lappend(tab->changedIndexDefs, zq_get_indexdef_string(indexOid));
}

/* Records a constraint to re-create, once, with its definition.  Those
 * that depend normally on the column (such as another table's foreign key
 * over a referenced column) go first: they must be dropped before the
 * constraints whose index they rely on. */
void remember_constraint(AlterQueueEntry *tab, Oid constraintOid, char deptype)
{
    if (list_member_oid(tab->changedConstraintOids, constraintOid))
        return;
    char *defstring = zq_get_constraintdef_string(constraintOid);
    if (deptype == DEPENDENCY_NORMAL) {
        tab->changedConstraintOids = lcons_oid(constraintOid, tab->changedConstraintOids);
        tab->changedConstraintDefs = lcons(defstring, tab->changedConstraintDefs);
    } else {
        tab->changedConstraintOids = lappend_oid(tab->changedConstraintOids, constraintOid);
        tab->changedConstraintDefs = lappend(tab->changedConstraintDefs, defstring);
    }
}

/* Refuses what cannot follow a column to a new type; records the indexes
 * and constraints to re-create. */
void remember_column_dependents(AlterQueueEntry *tab, const char *colName, List *deps)
{
    ListCell *l;
    foreach (l, deps) {
        auto *dep = (ColumnDependent *)lfirst(l);
        if (dep->deptype == DEPENDENCY_PIN)
            elog(ERROR, "cannot alter type of a pinned column");
        switch (getObjectClass(&dep->object)) {
        case OCLASS_CLASS: {
            char relKind = get_rel_relkind(dep->object.objectId);
            if (relKind == 'i')
                remember_index(tab, dep->object.objectId);
            else if (relKind != 'S') /* a serial column's sequence stays */
                elog(ERROR, "unexpected object depending on column: %s",
                     getObjectDescription(&dep->object));
            break;
        }
        case OCLASS_CONSTRAINT:
            remember_constraint(tab, dep->object.objectId, dep->deptype);
            break;
        case OCLASS_REWRITE:
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("cannot alter type of a column used by a view or rule"),
                            errdetail("%s depends on column \"%s\"",
                                      getObjectDescription(&dep->object), colName)));
            break;
        case OCLASS_DEFAULT:
            /* Converted by ATExecAlterColumnType itself. */
            break;
        default:
            elog(ERROR, "unexpected object depending on column: %s",
                 getObjectDescription(&dep->object));
        }
    }
}

/* Deletes the column's own dependency rows, all on its old type. */
void delete_column_type_dependency(Oid relid, AttrNumber attnum)
{
    Relation depRel = heap_open(ZQ_DEPEND_RELATION_ID, RowExclusiveLock);
    CatalogScanDescriptor scan = zq_depend::BeginDependScan(depRel, ZQ_DEPEND_DEPENDER_INDEX_ID,
                                                            ZQ_CLASS_RELATION_ID, relid);
    HeapTuple depTup;
    while (HeapTupleIsValid(depTup = systable_getnext(scan))) {
        auto *foundDep = (Form_zq_depend)GETSTRUCT(depTup);
        if (foundDep->objsubid != attnum)
            continue;
        if (foundDep->deptype != DEPENDENCY_NORMAL)
            elog(ERROR, "found unexpected dependency type '%c'", foundDep->deptype);
        if (foundDep->refclassid != ZQ_TYPE_RELATION_ID)
            elog(ERROR, "found unexpected dependency for column");
        simple_heap_delete(depRel, &depTup->t_self);
    }
    systable_endscan(scan);
    heap_close(depRel, NoLock);
}

/* The column's default converted to the new type, or null. */
Node *converted_default(Relation rel, Form_zq_attribute attTup, Oid targettype, int32 typmod,
                        const char *colName)
{
    if (!attTup->atthasdef)
        return nullptr;
    Node *defaultexpr = build_column_default(rel, attTup->attnum);
    Assert(defaultexpr != nullptr);
    defaultexpr = strip_implicit_coercions(defaultexpr);
    defaultexpr = coerce_to_target_type(nullptr, defaultexpr, exprType(defaultexpr), targettype,
                                        typmod, COERCION_ASSIGNMENT, COERCE_IMPLICIT_CAST);
    if (defaultexpr == nullptr)
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("default for column \"%s\" cannot be cast to type \"%s\"",
                               colName, format_type_be(targettype))));
    return defaultexpr;
}

/* The conversion of the old column to the new type (USING or the column
 * itself), coerced. */
Node *column_conversion(Relation rel, Form_zq_attribute attTup, AlterTableCmd *cmd,
                        Oid targettype, int32 typmod, const char *colName)
{
    Node *transform;
    if (cmd->transformed != nullptr) {
        /* The table alone, for column names, without permission checks. */
        ParseState *pstate = make_parsestate(nullptr);
        RangeTblEntry *rte = addRangeTableEntryForRelation(pstate, rel, nullptr, false, true);
        addRTEtoQuery(pstate, rte, false, true, true);
        transform = transformExpr(pstate, cmd->transformed);
        if (expression_returns_set(transform))
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("transform expression must not return a set")));
        if (pstate->hasSubLinks)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("cannot use subquery in transform expression")));
        if (pstate->hasAggs)
            ereport(ERROR, (errcode(ERRCODE_GROUPING_ERROR),
                            errmsg("cannot use aggregate function in transform expression")));
    } else {
        transform = (Node *)makeVar(1, attTup->attnum, attTup->atttypid, attTup->atttypmod, 0);
    }
    transform = coerce_to_target_type(nullptr, transform, exprType(transform), targettype, typmod,
                                      COERCION_ASSIGNMENT, COERCE_IMPLICIT_CAST);
    if (transform == nullptr)
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("column \"%s\" cannot be cast to type \"%s\"", colName,
                               format_type_be(targettype))));
    return transform;
}

/* Files one subcommand of a re-created object under its pass. */
void file_readd_command(AlterQueueEntry *tab, AlterTableCmd *cmd)
{
    switch (cmd->cmdKind) {
    case AT_AddIndex:
        cmd->cmdKind = AT_ReAddIndex;
        tab->subcmds[AT_PASS_OLD_INDEX] = lappend(tab->subcmds[AT_PASS_OLD_INDEX], cmd);
        break;
    case AT_AddConstraint:
        tab->subcmds[AT_PASS_OLD_CONSTR] = lappend(tab->subcmds[AT_PASS_OLD_CONSTR], cmd);
        break;
    default:
        elog(ERROR, "unexpected statement type: %d", (int)cmd->cmdKind);
    }
}

/* The queue entry of the relation a re-created object names; a relation
 * reached only here (another table's foreign key) is locked as phase 1
 * would have. */
AlterQueueEntry *entry_for_relation(List **wqueue, RangeVar *relation)
{
    Relation rel = relation_openrv(relation, AccessExclusiveLock);
    AlterQueueEntry *tab = ATGetQueueEntry(wqueue, rel);
    relation_close(rel, NoLock);
    return tab;
}

/* Drops the saved objects of one catalog. */
void drop_saved_objects(Oid classId, List *oids)
{
    ListCell *l;
    foreach (l, oids) {
        ObjectAddress obj{classId, lfirst_oid(l), 0};
        performDeletion(&obj, DROP_RESTRICT);
    }
}

/* What an index's definition text leaves out: the tablespace it lives in
 * and whether its table is clustered on it.  The re-created index gets
 * both back, so retyping a column moves no index and loses no mark. */
struct IndexPlacement {
    Oid heapOid;
    char *indexName;
    char *tablespace; /* null: the database's default */
    bool clustered;
};

/* The index that enforces a PRIMARY KEY or UNIQUE constraint, or 0. */
Oid index_of_constraint(Oid constraintOid)
{
    Oid result = InvalidOid;
    Relation depRel = heap_open(ZQ_DEPEND_RELATION_ID, AccessShareLock);
    CatalogScanDescriptor scan = zq_depend::BeginDependScan(depRel, ZQ_DEPEND_REFERENCE_INDEX_ID,
                                                            ZQ_CONSTRAINT_RELATION_ID,
                                                            constraintOid);
    HeapTuple depTup;
    while (HeapTupleIsValid(depTup = systable_getnext(scan))) {
        auto *dep = (Form_zq_depend)GETSTRUCT(depTup);
        if (dep->classid == ZQ_CLASS_RELATION_ID && dep->deptype == DEPENDENCY_INTERNAL &&
            get_rel_relkind(dep->objid) == 'i') {
            result = dep->objid;
            break;
        }
    }
    systable_endscan(scan);
    heap_close(depRel, AccessShareLock);
    return result;
}

IndexPlacement *placement_of(Oid indexOid)
{
    HeapTuple indexTuple =
        SearchSysCache(CACHE_INDEX_BY_RELID, ObjectIdGetDatum(indexOid), 0, 0, 0);
    if (!HeapTupleIsValid(indexTuple))
        elog(ERROR, "cache lookup failed for index %u", indexOid);
    auto *indexForm = (Form_zq_index)GETSTRUCT(indexTuple);
    auto *placement = palloc0_object(IndexPlacement);
    placement->heapOid = indexForm->indrelid;
    placement->clustered = indexForm->indisclustered;
    ReleaseSysCache(indexTuple);

    Relation indexRel = relation_open(indexOid, AccessShareLock);
    placement->indexName = pstrdup(RelationGetRelationName(indexRel));
    if (OidIsValid(indexRel->classRow->reltablespace))
        placement->tablespace = get_tablespace_name(indexRel->classRow->reltablespace);
    relation_close(indexRel, AccessShareLock);
    return placement;
}

/* The placements of every index the entry is about to drop. */
List *placements_to_keep(AlterQueueEntry *tab)
{
    List *result = NIL;
    ListCell *l;
    foreach (l, tab->changedIndexOids)
        result = lappend(result, placement_of(lfirst_oid(l)));
    foreach (l, tab->changedConstraintOids) {
        Oid indexOid = index_of_constraint(lfirst_oid(l));
        if (OidIsValid(indexOid))
            result = lappend(result, placement_of(indexOid));
    }
    return result;
}

/* Gives each re-created index of the queue its old placement.  The
 * clustered mark is filed ahead of the statement's own CLUSTER ON and SET
 * WITHOUT CLUSTER, which thus still decide. */
void restore_placements(List *wqueue, List *placements)
{
    ListCell *lp;
    foreach (lp, placements) {
        auto *placement = (IndexPlacement *)lfirst(lp);
        ListCell *lt;
        foreach (lt, wqueue) {
            auto *tab = (AlterQueueEntry *)lfirst(lt);
            if (tab->relid != placement->heapOid)
                continue;
            ListCell *lc;
            foreach (lc, tab->subcmds[AT_PASS_OLD_INDEX]) {
                auto *stmt = (IndexStmt *)((AlterTableCmd *)lfirst(lc))->definition;
                if (stmt->idxname != nullptr && strcmp(stmt->idxname, placement->indexName) == 0)
                    stmt->tableSpace = placement->tablespace;
            }
            if (placement->clustered) {
                AlterTableCmd *cmd = makeNode(AlterTableCmd);
                cmd->cmdKind = AT_ClusterOn;
                cmd->name = placement->indexName;
                tab->subcmds[AT_PASS_MISC] = lcons(cmd, tab->subcmds[AT_PASS_MISC]);
            }
        }
    }
}

} // namespace

void ATPrepAlterColumnType(List **wqueue, AlterQueueEntry *tab, Relation rel, bool recurse,
                           bool recursing, AlterTableCmd *cmd)
{
    const char *colName = cmd->name;
    auto *typname = (TypeName *)cmd->definition;
    HeapTuple tuple = SearchSysCacheAttName(RelationGetRelid(rel), colName);
    if (!HeapTupleIsValid(tuple))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                        errmsg("column \"%s\" of relation \"%s\" does not exist", colName,
                               RelationGetRelationName(rel))));
    auto *attTup = (Form_zq_attribute)GETSTRUCT(tuple);
    if (attTup->attnum <= 0)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot alter system column \"%s\"", colName)));
    if (attTup->attinhcount > 0 && !recursing)
        ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                        errmsg("cannot alter inherited column \"%s\"", colName)));

    Oid targettype = LookupTypeName(typname);
    if (!OidIsValid(targettype))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("type \"%s\" does not exist", TypeNameToString(typname))));
    CheckAttributeType(colName, targettype);

    Node *transform = column_conversion(rel, attTup, cmd, targettype, typname->typmod, colName);
    auto *newval = palloc0_object(ColumnRecompute);
    newval->attnum = attTup->attnum;
    newval->expr = (Expr *)transform;
    tab->newvals = lappend(tab->newvals, newval);
    ReleaseSysCache(tuple);

    if (recurse)
        ATSimpleRecursion(wqueue, rel, cmd, recurse);
    else if (!recursing && find_inheritance_children(RelationGetRelid(rel)) != NIL)
        ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                        errmsg("type of inherited column \"%s\" must be changed in child tables "
                               "too",
                               colName)));
}

void ATExecAlterColumnType(AlterQueueEntry *tab, Relation rel, const char *colName,
                           TypeName *typname)
{
    Relation attrelation = heap_open(ZQ_ATTRIBUTE_RELATION_ID, RowExclusiveLock);
    HeapTuple heapTup = SearchSysCacheCopyAttName(RelationGetRelid(rel), colName);
    if (!HeapTupleIsValid(heapTup))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                        errmsg("column \"%s\" of relation \"%s\" does not exist", colName,
                               RelationGetRelationName(rel))));
    auto *attTup = (Form_zq_attribute)GETSTRUCT(heapTup);
    AttrNumber attnum = attTup->attnum;
    Form_zq_attribute oldAtt = tab->oldDesc->attrs[attnum - 1];
    if (attTup->atttypid != oldAtt->atttypid || attTup->atttypmod != oldAtt->atttypmod)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot alter type of column \"%s\" twice", colName)));

    Type typeTuple = typenameType(typname);
    auto *tform = (Form_zq_type)GETSTRUCT(typeTuple);
    Oid targettype = HeapTupleGetOid(typeTuple);
    Node *defaultexpr = converted_default(rel, attTup, targettype, typname->typmod, colName);

    remember_column_dependents(tab, colName, dependents_of_column(RelationGetRelid(rel), attnum));
    delete_column_type_dependency(RelationGetRelid(rel), attnum);

    attTup->atttypid = targettype;
    attTup->atttypmod = typname->typmod;
    attTup->attndims = list_length(typname->arrayBounds);
    attTup->attlen = tform->typlen;
    attTup->attbyval = tform->typbyval;
    attTup->attalign = tform->typalign;
    attTup->attstorage = tform->typstorage;
    ReleaseSysCache(typeTuple);
    simple_heap_update(attrelation, &heapTup->t_self, heapTup);
    CatalogUpdateIndexes(attrelation, heapTup);
    heap_close(attrelation, RowExclusiveLock);

    add_column_datatype_dependency(RelationGetRelid(rel), attnum, targettype);
    RemoveStatistics(RelationGetRelid(rel), attnum);

    if (defaultexpr != nullptr) {
        CommandCounterIncrement();
        RemoveAttrDefault(RelationGetRelid(rel), attnum, DROP_RESTRICT, true);
        StoreAttrDefault(rel, attnum, nodeToString(defaultexpr));
    }
    heap_freetuple(heapTup);
}

void ATPostAlterTypeCleanup(List **wqueue, AlterQueueEntry *tab)
{
    /* Parsed while the old objects exist, so their names still resolve;
     * the column already has its new type. */
    ListCell *l;
    foreach (l, tab->changedIndexDefs)
        ATPostAlterTypeParse((char *)lfirst(l), wqueue);
    foreach (l, tab->changedConstraintDefs)
        ATPostAlterTypeParse((char *)lfirst(l), wqueue);
    restore_placements(*wqueue, placements_to_keep(tab));

    /* Constraints first: dropping a PRIMARY KEY or UNIQUE constraint takes
     * its index along. */
    drop_saved_objects(ZQ_CONSTRAINT_RELATION_ID, tab->changedConstraintOids);
    drop_saved_objects(ZQ_CLASS_RELATION_ID, tab->changedIndexOids);
    tab->changedConstraintOids = NIL;
    tab->changedConstraintDefs = NIL;
    tab->changedIndexOids = NIL;
    tab->changedIndexDefs = NIL;
}

namespace
{

void ATPostAlterTypeParse(const char *cmd, List **wqueue)
{
    List *querytree_list = NIL;
    ListCell *l;
    foreach (l, raw_parser(cmd))
        querytree_list = list_concat(querytree_list, parse_analyze((Node *)lfirst(l), nullptr, 0));

    foreach (l, querytree_list) {
        auto *query = (Query *)lfirst(l);
        if (query->commandType != CMD_UTILITY)
            elog(ERROR, "unexpected statement type: %d", (int)query->commandType);
        Node *stm = query->utilityStmt;
        switch (nodeTag(stm)) {
        case T_IndexStmt: {
            auto *stmt = (IndexStmt *)stm;
            AlterTableCmd *newcmd = makeNode(AlterTableCmd);
            newcmd->cmdKind = AT_AddIndex;
            newcmd->definition = (Node *)stmt;
            file_readd_command(entry_for_relation(wqueue, stmt->relation), newcmd);
            break;
        }
        case T_AlterTableStmt: {
            auto *stmt = (AlterTableStmt *)stm;
            AlterQueueEntry *tab = entry_for_relation(wqueue, stmt->relation);
            ListCell *lcmd;
            foreach (lcmd, stmt->commands)
                file_readd_command(tab, (AlterTableCmd *)lfirst(lcmd));
            break;
        }
        default:
            elog(ERROR, "unexpected statement type: %d", (int)nodeTag(stm));
        }
    }
}

} // namespace
