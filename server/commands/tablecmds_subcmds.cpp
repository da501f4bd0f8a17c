/*
 * The catalog work of each ALTER TABLE subcommand, as phase 2 of the
 * queue (tablecmds_alter.cpp) runs it, with the phase-1 routines that are
 * particular to one subcommand; also owner changes of relations.
 *
 * Nothing here touches table rows: a subcommand that needs every row
 * recomputed or verified queues a ColumnRecompute or PendingCheck on the
 * relation's queue entry, and phase 3 (tablecmds_rewrite.cpp) does it in
 * one pass per table.  Every catalog change is transactional, so an error
 * anywhere leaves nothing behind.
 */
#include "server/commands/tablecmds_internal.h"

#include <cstring>
#include <strings.h>

#include "server/access/common/heaptuple.h"
#include "server/access/heap/heapam.h"
#include "server/access/index/genam.h"
#include "server/catalog/aclchk.h"
#include "server/catalog/catalog_ids.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/dependency.h"
#include "server/catalog/heap.h"
#include "server/catalog/indexing.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/namespace.h"
#include "server/catalog/relcache.h"
#include "server/catalog/syscache.h"
#include "server/catalog/zq_constraint.h"
#include "server/commands/cluster.h"
#include "server/commands/cmdsupport.h"
#include "server/commands/indexcmds.h"
#include "server/commands/tablecmds.h"
#include "server/commands/tablespace.h"
#include "server/commands/typecmds.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/ps_status.h"
#include "server/nodes/list.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/value.h"
#include "server/optimizer/clauses.h"
#include "server/optimizer/plancat.h"
#include "server/parser/parse_coerce.h"
#include "server/parser/parse_type.h"
#include "server/process/zequanto.h"
#include "server/rewrite/rewriteHandler.h"
#include "server/transam/xact.h"
#include "server/types/acl.h"
#include "server/types/format_type.h"
#include "server/types/name.h"

namespace
{
// Declared ahead because it and ATExecChangeOwner call each other: the owner change of a table
// reaches its serial sequences, and each sequence goes back through ATExecChangeOwner.
void change_owner_recurse_to_sequences(Oid relationOid, Oid newOwnerId);
} // namespace

namespace
{

// Upper bound for SET STATISTICS. A larger request is lowered to it with a warning, not refused.
constexpr int kMaxStatisticsTarget = 1000;

// Raises the undefined-column error for the column subcommands. ereport(ERROR) leaves without
// returning, and the builtin after it tells the compiler so, which keeps the noreturn promise.
[[noreturn]] void column_missing(const char *colName, Relation rel)
{
    ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                    errmsg("column \"%s\" of relation \"%s\" does not exist", colName,
                           RelationGetRelationName(rel))));
    __builtin_unreachable();
}

/* Writes the copied zq_attribute row back. */
void update_column_row(Relation attrelation, HeapTuple tuple)
{
    simple_heap_update(attrelation, &tuple->t_self, tuple);
    CatalogUpdateIndexes(attrelation, tuple);
}

/* A column from a parent merged into the child's column of that name:
 * true when the child had one. */
bool merge_inherited_column(Relation attrelation, Relation rel, ColumnDef *colDef)
{
    HeapTuple tuple = SearchSysCacheCopyAttName(RelationGetRelid(rel), colDef->colname);
    if (!HeapTupleIsValid(tuple))
        return false;
    auto *childatt = (Form_zq_attribute)GETSTRUCT(tuple);
    // The type and its modifier must both match, because the child's column is kept as it stands
    // and is also read through the parent. A varchar(10) column does not merge with varchar(20):
    // the type OID is the same but typmod differs.
    if (typenameTypeId(colDef->typename_) != childatt->atttypid ||
        colDef->typename_->typmod != childatt->atttypmod)
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("child table \"%s\" has different type for column \"%s\"",
                               RelationGetRelationName(rel), colDef->colname)));
    // One more parent now supplies the column. attislocal is left alone, so a column the child
    // defined itself outlives the parent's; drop_column_in_child decides by these two fields.
    childatt->attinhcount++;
    update_column_row(attrelation, tuple);
    heap_freetuple(tuple);
    ereport(NOTICE, (errmsg("merging definition of column \"%s\" for child \"%s\"",
                            colDef->colname, RelationGetRelationName(rel))));
    return true;
}

/* Inserts the zq_attribute row of a new column and counts it in relnatts;
 * its number. */
AttrNumber insert_new_column(Relation attrelation, Relation rel, ColumnDef *colDef)
{
    Relation classrel = heap_open(ZQ_CLASS_RELATION_ID, RowExclusiveLock);
    HeapTuple reltup =
        SearchSysCacheCopy(CACHE_REL_BY_OID, ObjectIdGetDatum(RelationGetRelid(rel)), 0, 0, 0);
    if (!HeapTupleIsValid(reltup))
        elog(ERROR, "cache lookup failed for relation %u", RelationGetRelid(rel));
    auto *classform = (Form_zq_class)GETSTRUCT(reltup);

    if (SearchSysCacheExistsAttName(RelationGetRelid(rel), colDef->colname))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_COLUMN),
                        errmsg("column \"%s\" of relation \"%s\" already exists", colDef->colname,
                               RelationGetRelationName(rel))));
    // Dropped columns keep their numbers and still count in relnatts, so a number is not used
    // twice. With relnatts 4 the new column is number 5 and relnatts becomes 5;
    // MaxHeapAttributeNumber itself is still allowed.
    int newattnum = classform->relnatts + 1;
    if (newattnum > MaxHeapAttributeNumber)
        ereport(ERROR, (errcode(ERRCODE_TOO_MANY_COLUMNS),
                        errmsg("tables can have at most %d columns", MaxHeapAttributeNumber)));

    // typenameType hands back a cached row that is held until ReleaseSysCache. The length,
    // alignment, storage and by-value flag are copied into att before that, and tform must not be
    // used afterwards.
    Type typeTuple = typenameType(colDef->typename_);
    auto *tform = (Form_zq_type)GETSTRUCT(typeTuple);
    Oid typeOid = HeapTupleGetOid(typeTuple);
    CheckAttributeType(colDef->colname, typeOid);

    FormData_zq_attribute att{};
    att.attrelid = RelationGetRelid(rel);
    namestrcpy(&att.attname, colDef->colname);
    att.atttypid = typeOid;
    att.attstattarget = -1;
    att.attlen = tform->typlen;
    att.attnum = (int16)newattnum;
    att.attndims = list_length(colDef->typename_->arrayBounds);
    att.attcacheoff = -1;
    att.atttypmod = colDef->typename_->typmod;
    att.attbyval = tform->typbyval;
    att.attstorage = tform->typstorage;
    att.attalign = tform->typalign;
    att.attnotnull = colDef->is_not_null;
    // False even when the column has a default: ATExecAddColumn stores the default afterwards
    // through AddRelationRawConstraints, once this row is visible.
    att.atthasdef = false;
    att.attisdropped = false;
    att.attislocal = colDef->is_local;
    att.attinhcount = colDef->inhcount;
    ReleaseSysCache(typeTuple);

    HeapTuple attrtup =
        heap_addheader(Natts_zq_attribute, false, sizeof(FormData_zq_attribute), &att);
    simple_heap_insert(attrelation, attrtup);
    CatalogUpdateIndexes(attrelation, attrtup);
    heap_freetuple(attrtup);

    // Written in the same command as the zq_attribute row, since the two must agree: a column
    // numbered above relnatts would lie outside the row descriptor.
    classform->relnatts = (int16)newattnum;
    simple_heap_update(classrel, &reltup->t_self, reltup);
    CatalogUpdateIndexes(classrel, reltup);
    heap_freetuple(reltup);
    heap_close(classrel, RowExclusiveLock);
    return (AttrNumber)newattnum;
}

/* The value existing rows get in the new column, or null when they read
 * it as null without a rewrite. */
Expr *new_column_value(Relation rel, AttrNumber attnum, Oid typeOid)
{
    auto *defval = (Expr *)build_column_default(rel, attnum);
    if (defval == nullptr && GetDomainConstraints(typeOid) != NIL) {
        /* A null checked against the domain's constraints row by row. */
        Oid basetype = getBaseType(typeOid);
        // A domain without a default may still reject null, and only evaluating the coercion finds
        // that out. The null of the base type is therefore cast to the domain and returned as if
        // it were a default, which makes phase 3 evaluate it for each row. In an empty table
        // nothing is evaluated, so the column can be added.
        Node *nullconst = (Node *)makeNullConst(basetype);
        defval = (Expr *)coerce_to_target_type(nullptr, nullconst, basetype, typeOid, -1,
                                               COERCION_ASSIGNMENT, COERCE_IMPLICIT_CAST);
        if (defval == nullptr)
            elog(ERROR, "failed to coerce base type to domain");
    }
    return defval;
}

/* Whether attnum is a key column of the relation's primary-key index. */
bool is_primary_key_column(Relation rel, AttrNumber attnum)
{
    bool found = false;
    ListCell *lc;
    // The loop goes on after a match, so each index row looked up also reaches its
    // ReleaseSysCache.
    foreach (lc, RelationGetIndexList(rel)) {
        Oid indexoid = lfirst_oid(lc);
        HeapTuple indexTuple =
            SearchSysCache(CACHE_INDEX_BY_RELID, ObjectIdGetDatum(indexoid), 0, 0, 0);
        if (!HeapTupleIsValid(indexTuple))
            elog(ERROR, "cache lookup failed for index %u", indexoid);
        auto *indexStruct = (Form_zq_index)GETSTRUCT(indexTuple);
        if (indexStruct->indisprimary) {
            for (int i = 0; i < indexStruct->indnatts; i++)
                if (indexStruct->indkey.values[i] == attnum)
                    found = true;
        }
        ReleaseSysCache(indexTuple);
    }
    return found;
}

/* A child's column that a DROP COLUMN of the parent reaches. */
void drop_column_in_child(Oid childrelid, const char *colName, DropBehavior behavior,
                          bool recurse)
{
    Relation attr_rel = heap_open(ZQ_ATTRIBUTE_RELATION_ID, RowExclusiveLock);
    // The child is locked before its column row is read, and closed with NoLock below, so the lock
    // lasts until the transaction ends.
    Relation childrel = heap_open(childrelid, AccessExclusiveLock);
    HeapTuple tuple = SearchSysCacheCopyAttName(childrelid, colName);
    if (!HeapTupleIsValid(tuple))
        elog(ERROR, "cache lookup failed for attribute \"%s\" of relation %u", colName,
             childrelid);
    auto *childatt = (Form_zq_attribute)GETSTRUCT(tuple);
    // The parent has this column, so the child's copy must count at least one parent. Zero means
    // the catalogs disagree, and lowering it would make the count negative.
    if (childatt->attinhcount <= 0)
        elog(ERROR, "relation %u has non-inherited attribute \"%s\"", childrelid, colName);

    // With recurse, a count of 1 on a column that is not local drops it. A count of 2 from two
    // parents becomes 1 and the column stays. A count of 1 on a local column becomes 0, and it
    // stays as the child's own.
    if (recurse && childatt->attinhcount == 1 && !childatt->attislocal) {
        /* Only this parent gives the column: it goes. */
        ATExecDropColumn(childrel, colName, behavior, true, true);
    } else {
        /* ONLY keeps the child's column as its own. */
        childatt->attinhcount--;
        if (!recurse)
            childatt->attislocal = true;
        update_column_row(attr_rel, tuple);
        // The same child can be reached again in this command. If D inherits from B and C, and
        // both inherit from A, a drop on A reaches D through B and lowers the count from 2 to 1.
        // The visit through C must then read 1, so that it drops the column.
        CommandCounterIncrement();
    }
    heap_freetuple(tuple);
    heap_close(childrel, NoLock);
    heap_close(attr_rel, RowExclusiveLock);
}

// Called after the oid column has been deleted, to keep the flag in the table's zq_class row in
// step with its columns.
void clear_relhasoids(Oid relid)
{
    Relation class_rel = heap_open(ZQ_CLASS_RELATION_ID, RowExclusiveLock);
    HeapTuple tuple = SearchSysCacheCopy(CACHE_REL_BY_OID, ObjectIdGetDatum(relid), 0, 0, 0);
    if (!HeapTupleIsValid(tuple))
        elog(ERROR, "cache lookup failed for relation %u", relid);
    ((Form_zq_class)GETSTRUCT(tuple))->relhasoids = false;
    simple_heap_update(class_rel, &tuple->t_self, tuple);
    CatalogUpdateIndexes(class_rel, tuple);
    heap_freetuple(tuple);
    heap_close(class_rel, RowExclusiveLock);
}

/* The ownership checks of a change of owner (not needed when recursing
 * or for a superuser). */
void check_owner_change_rights(Relation rel, Oid newOwnerId)
{
    if (superuser())
        return;
    // The current user must own the relation and be a member of the new owner's role. The schema
    // right is tested for newOwnerId, not for the current user, so a relation cannot be handed to
    // a role that may not create one in that schema.
    if (!zq_class_ownercheck(RelationGetRelid(rel), GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_CLASS, RelationGetRelationName(rel));
    check_is_member_of_role(GetUserId(), newOwnerId);
    Oid namespaceOid = RelationGetNamespace(rel);
    AclResult aclresult = zq_namespace_aclcheck(namespaceOid, newOwnerId, ACL_CREATE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_NAMESPACE, get_namespace_name(namespaceOid));
}

/* Writes relowner and the ACL with the old owner's entries moved. */
void write_relation_owner(Relation class_rel, HeapTuple tuple, Oid oldOwnerId, Oid newOwnerId)
{
    // Only columns marked in replace are written; the rest keep their values. A null relacl stands
    // for default privileges and names no old owner, so it is left null.
    Datum values[Natts_zq_class] = {};
    bool nulls[Natts_zq_class] = {};
    bool replace[Natts_zq_class] = {};
    values[Anum_zq_class_relowner - 1] = ObjectIdGetDatum(newOwnerId);
    replace[Anum_zq_class_relowner - 1] = true;
    bool isNull;
    Datum aclDatum = heap_getattr(tuple, Anum_zq_class_relacl, RelationGetDescr(class_rel), &isNull);
    if (!isNull) {
        values[Anum_zq_class_relacl - 1] =
            PointerGetDatum(aclnewowner(DatumGetAclP(aclDatum), oldOwnerId, newOwnerId));
        replace[Anum_zq_class_relacl - 1] = true;
    }
    UpdateCatalogRow(class_rel, tuple, values, nulls, replace);
}

} // namespace

/* ---- ADD COLUMN ---- */

void ATPrepAddColumn(List **wqueue, Relation rel, bool recurse, AlterTableCmd *cmd)
{
    if (recurse) {
        // The command is copied because the child's definition differs from the parent's in three
        // fields, and the parent's command still has to run with its own. A positive inhcount is
        // what later allows ATExecAddColumn to merge with a column the child already has.
        AlterTableCmd *childCmd = copyObject(cmd);
        auto *colDefChild = (ColumnDef *)childCmd->definition;
        colDefChild->inhcount = 1;
        colDefChild->is_local = false;
        /* A serial column's sequence belongs to the parent alone. */
        colDefChild->support = nullptr;
        ATOneLevelRecursion(wqueue, rel, childCmd);
    } else if (find_inheritance_children(RelationGetRelid(rel)) != NIL) {
        ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                        errmsg("column must be added to child tables too")));
    }
}

void ATExecAddColumn(AlterQueueEntry *tab, Relation rel, ColumnDef *colDef)
{
    Relation attrelation = heap_open(ZQ_ATTRIBUTE_RELATION_ID, RowExclusiveLock);
    // Only an inherited definition may merge. A column added directly under a name in use goes on
    // to insert_new_column and fails there as a duplicate. After a merge the child's values and
    // default stand as they were, so nothing is queued for phase 3.
    if (colDef->inhcount > 0 && merge_inherited_column(attrelation, rel, colDef)) {
        heap_close(attrelation, RowExclusiveLock);
        return;
    }
    AttrNumber newattnum = insert_new_column(attrelation, rel, colDef);
    heap_close(attrelation, RowExclusiveLock);
    // Makes the new column row and relnatts visible to the steps below, which refer to the column
    // by number. The increment after AddRelationRawConstraints does the same for the stored
    // default, which build_column_default then has to find.
    CommandCounterIncrement();
    Oid typeOid = typenameTypeId(colDef->typename_);

    if (colDef->raw_default != nullptr) {
        auto *rawEnt = palloc_object(RawColumnDefault);
        rawEnt->attnum = newattnum;
        rawEnt->raw_default = copyObject(colDef->raw_default);
        AddRelationRawConstraints(rel, list_make1(rawEnt), NIL);
        CommandCounterIncrement();
    }

    Expr *defval = new_column_value(rel, newattnum, typeOid);
    if (defval != nullptr) {
        // A non-empty newvals list has two effects: ATRewriteTables rewrites the table instead of
        // only scanning it, and ATExecAddIndex leaves index builds to that rewrite.
        auto *newval = palloc0_object(ColumnRecompute);
        newval->attnum = newattnum;
        newval->expr = defval;
        tab->newvals = lappend(tab->newvals, newval);
    }

    add_column_datatype_dependency(RelationGetRelid(rel), newattnum, typeOid);
    if (colDef->support != nullptr)
        add_column_support_dependency(RelationGetRelid(rel), newattnum, colDef->support);
}

// Records that the column needs its type, so that dropping the type cannot overlook the column.
// The attnum in myself limits the dependency to this column, not the whole table.
void add_column_datatype_dependency(Oid relid, int32 attnum, Oid typid)
{
    ObjectAddress myself{ZQ_CLASS_RELATION_ID, relid, attnum};
    ObjectAddress referenced{ZQ_TYPE_RELATION_ID, typid, 0};
    recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
}

// Here the support relation depends on the column, not the other way round, so dropping the column
// drops it too. The entry has the shape serial_sequences_of looks for: a whole relation (sub-id 0)
// internally dependent on a numbered column.
void add_column_support_dependency(Oid relid, int32 attnum, RangeVar *support)
{
    ObjectAddress colobject{ZQ_CLASS_RELATION_ID, relid, attnum};
    ObjectAddress suppobject{ZQ_CLASS_RELATION_ID, RangeVarGetRelid(support, false), 0};
    recordDependencyOn(&suppobject, &colobject, DEPENDENCY_INTERNAL);
}

/* ---- NOT NULL, defaults, statistics, storage ---- */

namespace
{

/* The column's zq_attribute row, copied; the 42703 and (system column)
 * 0A000 errors of the column subcommands. */
HeapTuple copy_user_column_row(Relation rel, const char *colName, const char *systemColumnMsg)
{
    // systemColumnMsg is used as a format string and needs one %s for the column name. The caller
    // owns the returned copy, may change it in place and write it back, and must free it.
    HeapTuple tuple = SearchSysCacheCopyAttName(RelationGetRelid(rel), colName);
    if (!HeapTupleIsValid(tuple))
        column_missing(colName, rel);
    if (((Form_zq_attribute)GETSTRUCT(tuple))->attnum <= 0)
        ereport(ERROR,
                (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg(systemColumnMsg, colName)));
    return tuple;
}

} // namespace

void ATExecDropNotNull(Relation rel, const char *colName)
{
    Relation attr_rel = heap_open(ZQ_ATTRIBUTE_RELATION_ID, RowExclusiveLock);
    HeapTuple tuple = copy_user_column_row(rel, colName, "cannot alter system column \"%s\"");
    auto *att = (Form_zq_attribute)GETSTRUCT(tuple);
    // A primary key needs its columns to be not null, so the flag cannot go while such an index
    // exists. A column that is already nullable passes without a catalog write.
    if (is_primary_key_column(rel, att->attnum))
        ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                        errmsg("column \"%s\" is in a primary key", colName)));
    if (att->attnotnull) {
        att->attnotnull = false;
        update_column_row(attr_rel, tuple);
    }
    heap_freetuple(tuple);
    heap_close(attr_rel, RowExclusiveLock);
}

void ATExecSetNotNull(AlterQueueEntry *tab, Relation rel, const char *colName)
{
    Relation attr_rel = heap_open(ZQ_ATTRIBUTE_RELATION_ID, RowExclusiveLock);
    HeapTuple tuple = copy_user_column_row(rel, colName, "cannot alter system column \"%s\"");
    auto *att = (Form_zq_attribute)GETSTRUCT(tuple);
    // A column already marked not null needs neither a catalog write nor a scan. Otherwise the
    // flag is set now and the rows are looked at later; if verify_row then finds a null, its error
    // undoes the flag as well.
    if (!att->attnotnull) {
        att->attnotnull = true;
        update_column_row(attr_rel, tuple);
        /* Phase 3 verifies the existing rows. */
        auto *newcon = palloc0_object(PendingCheck);
        newcon->name = pstrdup("NOT NULL");
        newcon->kind = PENDING_NOT_NULL;
        newcon->attnum = att->attnum;
        tab->constraints = lappend(tab->constraints, newcon);
    }
    heap_freetuple(tuple);
    heap_close(attr_rel, RowExclusiveLock);
}

void ATExecColumnDefault(Relation rel, const char *colName, Node *newDefault)
{
    AttrNumber attnum = get_attnum(RelationGetRelid(rel), colName);
    // A missing column gives InvalidAttrNumber (0) and a system column a negative number, so the
    // two tests lead to different errors.
    if (attnum == InvalidAttrNumber)
        column_missing(colName, rel);
    if (attnum < 0)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot alter system column \"%s\"", colName)));
    // Setting and dropping a default both start by removing the old one. A null newDefault means
    // drop, and the work ends there.
    RemoveAttrDefault(RelationGetRelid(rel), attnum, DROP_RESTRICT, false);
    if (newDefault != nullptr) {
        /* The removal must be visible before the new default is stored. */
        CommandCounterIncrement();
        auto *rawEnt = palloc_object(RawColumnDefault);
        rawEnt->attnum = attnum;
        rawEnt->raw_default = copyObject(newDefault);
        AddRelationRawConstraints(rel, list_make1(rawEnt), NIL);
    }
}

// Accepts indexes as well as tables, and tests kind and ownership itself. Views, sequences and
// other kinds are refused before a catalog row is touched.
void ATPrepSetStatistics(Relation rel)
{
    char relkind = rel->classRow->relkind;
    if (relkind != 'r' && relkind != 'i')
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("\"%s\" is not a table or index", RelationGetRelationName(rel))));
    if (!zq_class_ownercheck(RelationGetRelid(rel), GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_CLASS, RelationGetRelationName(rel));
}

void ATExecSetStatistics(Relation rel, const char *colName, Node *newValue)
{
    Assert(IsA(newValue, Integer));
    int newtarget = (int)intVal(newValue);
    // -1 is valid: it is the value insert_new_column gives a new column. So -2 is an error, 1000
    // is taken as it is, and 5000 becomes 1000 with a warning.
    if (newtarget < -1)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("statistics target %d is too low", newtarget)));
    if (newtarget > kMaxStatisticsTarget) {
        newtarget = kMaxStatisticsTarget;
        ereport(WARNING, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                          errmsg("lowering statistics target to %d", newtarget)));
    }
    Relation attrelation = heap_open(ZQ_ATTRIBUTE_RELATION_ID, RowExclusiveLock);
    HeapTuple tuple = copy_user_column_row(rel, colName, "cannot alter system column \"%s\"");
    ((Form_zq_attribute)GETSTRUCT(tuple))->attstattarget = newtarget;
    update_column_row(attrelation, tuple);
    heap_freetuple(tuple);
    heap_close(attrelation, RowExclusiveLock);
}

void ATExecSetStorage(Relation rel, const char *colName, Node *newValue)
{
    Assert(IsA(newValue, String));
    const char *storagemode = strVal(newValue);
    static const struct {
        const char *name;
        char mode;
    } kModes[] = {{"plain", 'p'}, {"external", 'e'}, {"extended", 'x'}, {"main", 'm'}};
    // '\0' stands for no match, as no mode in the table uses it. The comparison ignores case, so
    // PLAIN and plain both give 'p'.
    char newstorage = '\0';
    for (const auto &m : kModes)
        if (strcasecmp(storagemode, m.name) == 0)
            newstorage = m.mode;
    if (newstorage == '\0')
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("invalid storage type \"%s\"", storagemode)));

    Relation attrelation = heap_open(ZQ_ATTRIBUTE_RELATION_ID, RowExclusiveLock);
    HeapTuple tuple = copy_user_column_row(rel, colName, "cannot alter system column \"%s\"");
    auto *attrtuple = (Form_zq_attribute)GETSTRUCT(tuple);
    // A type whose own storage is plain, such as integer, has no compressed or out-of-line form,
    // so it accepts only 'p'. Other types may take any of the four modes. Just the catalog row
    // changes, so values already stored stay as they are.
    if (newstorage != 'p' && get_typstorage(attrtuple->atttypid) == 'p')
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("column data type %s can only have storage PLAIN",
                               format_type_be(attrtuple->atttypid))));
    attrtuple->attstorage = newstorage;
    update_column_row(attrelation, tuple);
    heap_freetuple(tuple);
    heap_close(attrelation, RowExclusiveLock);
}

/* ---- DROP COLUMN ---- */

void ATExecDropColumn(Relation rel, const char *colName, DropBehavior behavior, bool recurse,
                      bool recursing)
{
    /* Children are reached here in phase 2, not through ATPrepCmd. */
    if (recursing) {
        ATSimplePermissions(rel, false);
        CheckTableNotInUse(rel, "ALTER TABLE");
    }

    HeapTuple tuple = SearchSysCacheCopyAttName(RelationGetRelid(rel), colName);
    if (!HeapTupleIsValid(tuple))
        column_missing(colName, rel);
    auto *targetatt = (Form_zq_attribute)GETSTRUCT(tuple);
    AttrNumber attnum = targetatt->attnum;
    bool inherited = targetatt->attinhcount > 0;
    heap_freetuple(tuple);
    // The oid column is the one system column that may be dropped. Its number is negative like
    // those of the others, so it has to be excepted by name.
    if (attnum <= 0 && attnum != ObjectIdAttributeNumber)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot drop system column \"%s\"", colName)));
    if (inherited && !recursing)
        ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                        errmsg("cannot drop inherited column \"%s\"", colName)));

    // Direct children are settled before the parent's column is deleted. With recurse, a child
    // that loses its column comes back through this function with recursing true, so its own
    // children follow in the same way. Without recurse only the direct children change, since a
    // grandchild still inherits from a child that keeps its column.
    ListCell *lc;
    foreach (lc, find_inheritance_children(RelationGetRelid(rel)))
        drop_column_in_child(lfirst_oid(lc), colName, behavior, recurse);

    ObjectAddress object{ZQ_CLASS_RELATION_ID, RelationGetRelid(rel), attnum};
    // Goes through the dependency code, not a plain delete of the column row, so that objects
    // depending on the column are handled too: behavior decides whether they block the drop or go
    // with it.
    performDeletion(&object, behavior);

    if (attnum == ObjectIdAttributeNumber)
        clear_relhasoids(RelationGetRelid(rel));
}

/* ---- indexes and constraints ---- */

void ATExecAddIndex(AlterQueueEntry *tab, Relation rel, IndexStmt *stmt, bool is_rebuild)
{
    Assert(IsA(stmt, IndexStmt));
    (void)rel;
    /* A table rewritten in phase 3 gets all its indexes rebuilt then. */
    bool skip_build = tab->newvals != NIL;
    // skip_build is right only if newvals is already filled, so subcommands that queue a
    // ColumnRecompute have to run before this one. The index is then built by reindex_relation at
    // the end of rewrite_entry, over the new storage.
    DefineIndex(stmt->relation, stmt->idxname, InvalidOid, stmt->accessMethod, stmt->tableSpace,
                stmt->indexParams, (Expr *)stmt->whereClause, stmt->rangetable, stmt->unique,
                stmt->primary, stmt->isconstraint, true, !is_rebuild, skip_build, is_rebuild);
}

void ATExecAddConstraint(AlterQueueEntry *tab, Relation rel, Node *newConstraint)
{
    switch (nodeTag(newConstraint)) {
    case T_Constraint: {
        auto *constr = (Constraint *)newConstraint;
        if (constr->contype != CONSTR_CHECK)
            elog(ERROR, "unrecognized constraint type: %d", (int)constr->contype);
        List *newcons = AddRelationRawConstraints(rel, NIL, list_make1(copyObject(constr)));
        ListCell *lc;
        foreach (lc, newcons) {
            auto *ccon = (CookedConstraint *)lfirst(lc);
            auto *newcon = palloc0_object(PendingCheck);
            newcon->name = ccon->name;
            newcon->kind = PENDING_CHECK;
            newcon->attnum = ccon->attnum;
            // ExecQual in verify_row takes a list of conditions that must all hold, so the
            // expression is split at its top-level ANDs: a > 0 AND b > 0 becomes a list of two.
            newcon->qual = (Node *)make_ands_implicit((Expr *)ccon->expr);
            tab->constraints = lappend(tab->constraints, newcon);
        }
        break;
    }
    case T_FkConstraint: {
        auto *fkconstraint = (FkConstraint *)newConstraint;
        // A name given by the user must not be in use on this relation. Without one, a name is
        // chosen from the table name, the first key column and "fkey". Either way constr_name is
        // set before ATAddForeignKeyConstraint runs.
        if (fkconstraint->constr_name != nullptr) {
            if (ConstraintNameIsUsed(CONSTRAINT_RELATION, RelationGetRelid(rel),
                                     RelationGetNamespace(rel), fkconstraint->constr_name))
                ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                                errmsg("constraint \"%s\" for relation \"%s\" already exists",
                                       fkconstraint->constr_name,
                                       RelationGetRelationName(rel))));
        } else {
            fkconstraint->constr_name = ChooseConstraintName(
                RelationGetRelationName(rel), strVal(linitial(fkconstraint->fk_attrs)), "fkey",
                RelationGetNamespace(rel), NIL);
        }
        ATAddForeignKeyConstraint(tab, rel, fkconstraint);
        break;
    }
    default:
        elog(ERROR, "unrecognized node type: %d", (int)nodeTag(newConstraint));
    }
}

void ATPrepDropConstraint(List **wqueue, Relation rel, bool recurse, AlterTableCmd *cmd)
{
    if (!recurse)
        return;
    /* Children without the constraint must not complain. */
    AlterTableCmd *childCmd = copyObject(cmd);
    // Changed on a copy, so the command for the named table keeps its own kind and still reports a
    // constraint that does not exist.
    childCmd->cmdKind = AT_DropConstraintQuietly;
    ATSimpleRecursion(wqueue, rel, childCmd, recurse);
}

void ATExecDropConstraint(Relation rel, const char *constrName, DropBehavior behavior,
                          bool quiet)
{
    // The count decides the outcome: 0 is an error, 1 passes silently, and more than 1 gives a
    // notice, as several constraints may share the name. With quiet the count is ignored.
    int deleted = RemoveRelConstraints(rel, constrName, behavior);
    if (quiet)
        return;
    if (deleted == 0)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("constraint \"%s\" does not exist", constrName)));
    if (deleted > 1)
        ereport(NOTICE,
                (errmsg("multiple constraints named \"%s\" were dropped", constrName)));
}

/* ---- owner ---- */

void ATExecChangeOwner(Oid relationOid, Oid newOwnerId, bool recursing)
{
    // Changes one relation's owner and then calls itself for the relations that must follow.
    // recursing is true for a table's indexes and TOAST table; it skips the rights checks, which
    // the first call has made for the table, and admits kinds that cannot be named directly.
    Relation target_rel = relation_open(relationOid, AccessExclusiveLock);
    Relation class_rel = heap_open(ZQ_CLASS_RELATION_ID, RowExclusiveLock);
    HeapTuple tuple =
        SearchSysCacheCopy(CACHE_REL_BY_OID, ObjectIdGetDatum(relationOid), 0, 0, 0);
    if (!HeapTupleIsValid(tuple))
        elog(ERROR, "cache lookup failed for relation %u", relationOid);
    auto *tuple_class = (Form_zq_class)GETSTRUCT(tuple);
    Oid oldOwnerId = tuple_class->relowner;

    switch (tuple_class->relkind) {
    case 'r':
    case 'v':
    case 'S':
        break;
    case 'i':
        // Making newOwnerId equal to the old owner sends a direct call on an index past the update
        // block below. It ends with a warning, or silently when the requested owner is the present
        // one.
        if (!recursing) {
            if (oldOwnerId != newOwnerId)
                ereport(WARNING,
                        (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                         errmsg("cannot change owner of index \"%s\"", NameStr(tuple_class->relname)),
                         errhint("Change the ownership of the index's table, instead.")));
            /* Nothing is changed. */
            newOwnerId = oldOwnerId;
        }
        break;
    case 't':
    case 'c': /* a composite type's relation follows ALTER TYPE OWNER */
        if (recursing)
            break;
        [[fallthrough]];
    default:
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("\"%s\" is not a table, view, or sequence",
                               NameStr(tuple_class->relname))));
    }

    // With the owner unchanged, no rights are checked and no index, TOAST table or sequence is
    // visited, so the command succeeds without doing anything.
    if (oldOwnerId != newOwnerId) {
        if (!recursing)
            check_owner_change_rights(target_rel, newOwnerId);
        char relkind = tuple_class->relkind;
        Oid reltype = tuple_class->reltype;
        Oid toastrelid = tuple_class->reltoastrelid;
        write_relation_owner(class_rel, tuple, oldOwnerId, newOwnerId);
        changeDependencyOnOwner(ZQ_CLASS_RELATION_ID, relationOid, newOwnerId);
        if (relkind != 'i' && OidIsValid(reltype))
            AlterTypeOwnerInternal(reltype, newOwnerId);
        // A TOAST table ('t') has an index but no TOAST table or serial columns of its own, so it
        // takes part in this step and not in the next.
        if (relkind == 'r' || relkind == 't') {
            ListCell *lc;
            foreach (lc, RelationGetIndexList(target_rel))
                ATExecChangeOwner(lfirst_oid(lc), newOwnerId, true);
        }
        if (relkind == 'r') {
            if (OidIsValid(toastrelid))
                ATExecChangeOwner(toastrelid, newOwnerId, true);
            change_owner_recurse_to_sequences(relationOid, newOwnerId);
        }
    }
    heap_freetuple(tuple);
    heap_close(class_rel, RowExclusiveLock);
    relation_close(target_rel, NoLock);
}

namespace
{

// Gives the table's serial sequences the new owner. Unlike indexes and the TOAST table they are
// passed with recursing false, so the rights checks run for each sequence too. ATExecChangeOwner
// opens the sequence again under the lock already held here, which does not conflict within one
// transaction.
void change_owner_recurse_to_sequences(Oid relationOid, Oid newOwnerId)
{
    List *sequences = serial_sequences_of(relationOid);
    ListCell *lc;
    foreach (lc, sequences) {
        Relation seqRel = relation_open(lfirst_oid(lc), AccessExclusiveLock);
        if (seqRel->classRow->relkind != 'S') {
            relation_close(seqRel, AccessExclusiveLock);
            continue;
        }
        ATExecChangeOwner(lfirst_oid(lc), newOwnerId, false);
        relation_close(seqRel, NoLock);
    }
}

} // namespace

// Searches zq_depend from the referenced side for entries like those add_column_support_dependency
// writes. For sequence 500 of column 3 in table 400, objid is 500, objsubid 0 and refobjsubid 3.
// The kind of relation 500 is not looked at, so callers test for 'S' themselves. The result is NIL
// when there are none.
List *serial_sequences_of(Oid relationOid)
{
    List *result = NIL;
    Relation depRel = heap_open(ZQ_DEPEND_RELATION_ID, AccessShareLock);
    CatalogScanDescriptor scan = zq_depend::BeginDependScan(
        depRel, ZQ_DEPEND_REFERENCE_INDEX_ID, ZQ_CLASS_RELATION_ID, relationOid);
    HeapTuple tup;
    while (HeapTupleIsValid(tup = systable_getnext(scan))) {
        auto *depForm = (Form_zq_depend)GETSTRUCT(tup);
        /* A whole relation internally depending on a column. */
        if (depForm->refobjsubid == 0 || depForm->classid != ZQ_CLASS_RELATION_ID ||
            depForm->objsubid != 0 || depForm->deptype != DEPENDENCY_INTERNAL)
            continue;
        result = lappend_oid(result, depForm->objid);
    }
    systable_endscan(scan);
    heap_close(depRel, AccessShareLock);
    return result;
}

/* ---- cluster marks and tablespace ---- */

void ATExecClusterOn(Relation rel, const char *indexName)
{
    // The index is looked up in the table's own schema, not along the search path. The name may
    // belong to some other relation there, so check_index_is_clusterable has to come before the
    // mark is set.
    Oid indexOid = get_relname_relid(indexName, RelationGetNamespace(rel));
    if (!OidIsValid(indexOid))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("index \"%s\" for table \"%s\" does not exist", indexName,
                               RelationGetRelationName(rel))));
    check_index_is_clusterable(rel, indexOid, false);
    mark_index_clustered(rel, indexOid);
}

void ATExecDropCluster(Relation rel)
{
    // InvalidOid names no index, so this takes the mark away without setting another.
    mark_index_clustered(rel, InvalidOid);
}

void ATPrepSetTableSpace(AlterQueueEntry *tab, Relation rel, const char *tablespacename)
{
    char relkind = rel->classRow->relkind;
    if (relkind != 'r' && relkind != 'i')
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("\"%s\" is not a table or index", RelationGetRelationName(rel))));
    if (!zq_class_ownercheck(RelationGetRelid(rel), GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_CLASS, RelationGetRelationName(rel));
    if (!allowSystemTableMods && IsSystemRelation(rel))
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("permission denied: \"%s\" is a system catalog",
                               RelationGetRelationName(rel))));
    Oid tablespaceId = get_tablespace_oid(tablespacename);
    if (!OidIsValid(tablespaceId))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("tablespace \"%s\" does not exist", tablespacename)));
    // The current user needs the right to create in the target tablespace, in addition to owning
    // the relation.
    AclResult aclresult = zq_tablespace_aclcheck(tablespaceId, GetUserId(), ACL_CREATE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_TABLESPACE, tablespacename);
    // A queue entry holds one tablespace and its storage is moved once, so a second SET TABLESPACE
    // in the same command is an error and does not replace the first.
    if (OidIsValid(tab->newTableSpace))
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("cannot have multiple SET TABLESPACE subcommands")));
    // Only noted here. In phase 3 a table that is rewritten gets its new heap there; otherwise
    // ATExecSetTableSpace copies the files.
    tab->newTableSpace = tablespaceId;
}
