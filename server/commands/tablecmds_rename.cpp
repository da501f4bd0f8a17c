/*
 * Renames of columns and relations, and ALTER TABLE SET SCHEMA.
 *
 * A column rename reaches every descendant first (an inherited column has
 * one name throughout the hierarchy) and the same column of the table's
 * indexes.  A relation rename renames its row type too.  SET SCHEMA moves
 * the relation with its row type, indexes, serial sequences and
 * constraints, and repoints the schema dependency.  Every relation whose
 * name or schema changes is locked AccessExclusiveLock to the end of the
 * transaction.
 */
#include "server/commands/tablecmds.h"

#include <cstring>

#include "server/access/heap/heapam.h"
#include "server/catalog/aclchk.h"
#include "server/catalog/catalog_ids.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/dependency.h"
#include "server/catalog/indexing.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/namespace.h"
#include "server/catalog/relcache.h"
#include "server/catalog/syscache.h"
#include "server/catalog/zq_constraint.h"
#include "server/catalog/zq_type.h"
#include "server/commands/tablecmds_internal.h"
#include "server/commands/typecmds.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/nodes/list.h"
#include "server/optimizer/plancat.h"
#include "server/optimizer/prep.h"
#include "server/process/zequanto.h"
#include "server/transam/xact.h"
#include "server/types/name.h"

namespace
{

// Stops the rename of a system catalog unless allowSystemTableMods is set. ereport(ERROR) does not
// return, so renameatt and renamerel need no result from it.
void check_not_system_catalog(Relation rel)
{
    if (!allowSystemTableMods && IsSystemRelation(rel))
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("permission denied: \"%s\" is a system catalog",
                               RelationGetRelationName(rel))));
}

/* Renames the index columns that are the table's column attnum. */
void rename_index_columns(Relation targetrelation, Relation attrelation, AttrNumber attnum,
                          const char *newattname)
{
    // An index column is found through indkey, which holds table column numbers, while its own
    // attribute number is its position plus one. With attnum 3 and indkey {5, 3}, i = 1 matches
    // and attribute 2 of the index is renamed. There is no break, so a column that stands twice in
    // an index is renamed in both places.
    ListCell *indexoidscan;
    foreach (indexoidscan, RelationGetIndexList(targetrelation)) {
        Oid indexoid = lfirst_oid(indexoidscan);
        HeapTuple indextup =
            SearchSysCache(CACHE_INDEX_BY_RELID, ObjectIdGetDatum(indexoid), 0, 0, 0);
        if (!HeapTupleIsValid(indextup))
            elog(ERROR, "cache lookup failed for index %u", indexoid);
        auto *indexform = (Form_zq_index)GETSTRUCT(indextup);
        for (int i = 0; i < indexform->indnatts; i++) {
            if (attnum != indexform->indkey.values[i])
                continue;
            HeapTuple atttup = SearchSysCacheCopy(CACHE_ATT_BY_NUM, ObjectIdGetDatum(indexoid),
                                                  Int16GetDatum(i + 1), 0, 0);
            if (!HeapTupleIsValid(atttup))
                continue; /* an expression column keeps its name */
            namestrcpy(&((Form_zq_attribute)GETSTRUCT(atttup))->attname, newattname);
            simple_heap_update(attrelation, &atttup->t_self, atttup);
            CatalogUpdateIndexes(attrelation, atttup);
            heap_freetuple(atttup);
        }
        ReleaseSysCache(indextup);
    }
}

/* SET SCHEMA: the checks of the target schema. */
void check_namespace_move(Relation rel, Oid oldNspOid, Oid nspOid, const char *newschema)
{
    // This test comes first, so a temporary table sent to the schema it is already in gets this
    // error and not the one about temporary schemas. The two later tests look at both schemas,
    // which bars moves in either direction.
    if (oldNspOid == nspOid)
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_TABLE),
                        errmsg("relation \"%s\" is already in schema \"%s\"",
                               RelationGetRelationName(rel), newschema)));
    if (isAnyTempNamespace(nspOid) || isAnyTempNamespace(oldNspOid))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot move objects into or out of temporary schemas")));
    if (nspOid == ZQ_TOAST_NAMESPACE || oldNspOid == ZQ_TOAST_NAMESPACE)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot move objects into or out of TOAST schema")));
}

// Moves the table's indexes with it. The last argument is false because an index has no schema
// dependency entry of its own; with true, AlterRelationNamespaceInternal would insist on changing
// exactly one.
void AlterIndexNamespaces(Relation classRel, Relation rel, Oid oldNspOid, Oid newNspOid)
{
    ListCell *l;
    foreach (l, RelationGetIndexList(rel))
        AlterRelationNamespaceInternal(classRel, lfirst_oid(l), oldNspOid, newNspOid, false);
}

// Moves the sequences that serial_sequences_of finds for the table's columns. Unlike an index, a
// sequence has its own schema dependency and a row type, so hasDependEntry is true and the type is
// moved by a second call.
void AlterSeqNamespaces(Relation classRel, Relation rel, Oid oldNspOid, Oid newNspOid)
{
    ListCell *lc;
    foreach (lc, serial_sequences_of(RelationGetRelid(rel))) {
        Relation seqRel = relation_open(lfirst_oid(lc), AccessExclusiveLock);
        if (seqRel->classRow->relkind != 'S') {
            // serial_sequences_of does not test the relation kind, so it is tested here. A
            // relation that is passed over gives its lock back at once, while a moved sequence is
            // closed with NoLock and stays locked until the transaction ends.
            relation_close(seqRel, AccessExclusiveLock);
            continue;
        }
        AlterRelationNamespaceInternal(classRel, RelationGetRelid(seqRel), oldNspOid, newNspOid,
                                       true);
        AlterTypeNamespaceInternal(seqRel->classRow->reltype, newNspOid, false);
        relation_close(seqRel, NoLock);
    }
}

} // namespace

// Renames a column of one table and, with recurse, of its descendants. recursing marks the calls
// made from here for a descendant: it lets an inherited column through and skips the search for
// children. With both false, a table that has children is refused, since their column would keep
// the old name.
void renameatt(Oid myrelid, const char *oldattname, const char *newattname, bool recurse,
               bool recursing)
{
    Relation targetrelation = relation_open(myrelid, AccessExclusiveLock);
    if (!zq_class_ownercheck(myrelid, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_CLASS,
                       RelationGetRelationName(targetrelation));
    check_not_system_catalog(targetrelation);
    /* A renamed column gives the relation a new row descriptor, and a scan
     * still open in this session reads its rows through the old one. */
    CheckTableNotInUse(targetrelation, "ALTER TABLE");

    if (recurse) {
        ListCell *child;
        // The loop passes over myrelid, which may be in the list too. The list already covers
        // every level of the hierarchy, so the inner calls have recurse false and do not search
        // again.
        foreach (child, find_all_inheritors(myrelid)) {
            Oid childrelid = lfirst_oid(child);
            if (childrelid != myrelid)
                renameatt(childrelid, oldattname, newattname, false, true);
        }
    } else if (!recursing && find_inheritance_children(myrelid) != NIL) {
        ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                        errmsg("inherited column \"%s\" must be renamed in child tables too",
                               oldattname)));
    }

    Relation attrelation = heap_open(ZQ_ATTRIBUTE_RELATION_ID, RowExclusiveLock);
    HeapTuple atttup = SearchSysCacheCopyAttName(myrelid, oldattname);
    if (!HeapTupleIsValid(atttup))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                        errmsg("column \"%s\" does not exist", oldattname)));
    auto *attform = (Form_zq_attribute)GETSTRUCT(atttup);
    AttrNumber attnum = attform->attnum;
    if (attnum <= 0)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot rename system column \"%s\"", oldattname)));
    // attinhcount counts the parents that supply the column. A rename on the child alone would
    // part it from the parent's column, so it has to start at the parent and arrive here with
    // recursing set.
    if (attform->attinhcount > 0 && !recursing)
        ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                        errmsg("cannot rename inherited column \"%s\"", oldattname)));
    // Tested for each table in turn, so a clash in a descendant also ends the command. The old row
    // is still in place, so renaming a column to its present name fails here too.
    if (SearchSysCacheExistsAttName(myrelid, newattname))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_COLUMN),
                        errmsg("column \"%s\" of relation \"%s\" already exists", newattname,
                               RelationGetRelationName(targetrelation))));

    namestrcpy(&attform->attname, newattname);
    simple_heap_update(attrelation, &atttup->t_self, atttup);
    CatalogUpdateIndexes(attrelation, atttup);
    heap_freetuple(atttup);

    rename_index_columns(targetrelation, attrelation, attnum, newattname);
    heap_close(attrelation, RowExclusiveLock);

    // The two calls differ only in the fourth argument. The last one is false for a column rename
    // and true in renamerel.
    if (targetrelation->classRow->reltriggers > 0) {
        update_ri_trigger_args(myrelid, oldattname, newattname, false, false);
        update_ri_trigger_args(myrelid, oldattname, newattname, true, false);
    }
    relation_close(targetrelation, NoLock);
}

void renamerel(Oid myrelid, const char *newrelname)
{
    Relation targetrelation = relation_open(myrelid, AccessExclusiveLock);
    // The name is copied because it is needed after the zq_class row has taken the new one:
    // TypeRename is given the old name and schema, and update_ri_trigger_args the old and new
    // names.
    char *oldrelname = pstrdup(RelationGetRelationName(targetrelation));
    Oid namespaceId = RelationGetNamespace(targetrelation);
    check_not_system_catalog(targetrelation);
    char relkind = targetrelation->classRow->relkind;
    bool hasTriggers = targetrelation->classRow->reltriggers > 0;

    Relation relrelation = heap_open(ZQ_CLASS_RELATION_ID, RowExclusiveLock);
    HeapTuple reltup = SearchSysCacheCopy(CACHE_REL_BY_OID, ObjectIdGetDatum(myrelid), 0, 0, 0);
    if (!HeapTupleIsValid(reltup))
        elog(ERROR, "cache lookup failed for relation %u", myrelid);
    if (OidIsValid(get_relname_relid(newrelname, namespaceId)))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_TABLE),
                        errmsg("relation \"%s\" already exists", newrelname)));
    namestrcpy(&((Form_zq_class)GETSTRUCT(reltup))->relname, newrelname);
    simple_heap_update(relrelation, &reltup->t_self, reltup);
    CatalogUpdateIndexes(relrelation, reltup);
    heap_freetuple(reltup);
    heap_close(relrelation, RowExclusiveLock);

    if (relkind != 'i')
        TypeRename(oldrelname, namespaceId, newrelname);
    if (hasTriggers) {
        update_ri_trigger_args(myrelid, oldrelname, newrelname, false, true);
        update_ri_trigger_args(myrelid, oldrelname, newrelname, true, true);
    }
    relation_close(targetrelation, NoLock);
}

void AlterTableNamespace(RangeVar *relation, const char *newschema)
{
    Relation rel = relation_openrv(relation, AccessExclusiveLock);
    Oid relid = RelationGetRelid(rel);
    Oid oldNspOid = RelationGetNamespace(rel);
    if (rel->classRow->relkind == 't')
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("\"%s\" is a TOAST relation", RelationGetRelationName(rel))));
    Oid nspOid = LookupCreationNamespace(newschema);
    check_namespace_move(rel, oldNspOid, nspOid, newschema);

    Relation classRel = heap_open(ZQ_CLASS_RELATION_ID, RowExclusiveLock);
    // The relation's own row goes first, then its row type. Indexes, serial sequences and
    // constraints follow for a plain table ('r') only; for a view or a sequence these two calls
    // are the whole move.
    AlterRelationNamespaceInternal(classRel, relid, oldNspOid, nspOid, true);
    AlterTypeNamespaceInternal(rel->classRow->reltype, nspOid, false);
    if (rel->classRow->relkind == 'r') {
        AlterIndexNamespaces(classRel, rel, oldNspOid, nspOid);
        AlterSeqNamespaces(classRel, rel, oldNspOid, nspOid);
        AlterConstraintNamespaces(relid, oldNspOid, nspOid, false);
    }
    heap_close(classRel, RowExclusiveLock);
    relation_close(rel, NoLock);
}

// Moves one zq_class row, be it the table's, an index's or a sequence's, to newNspOid. The caller
// opens classRel with a lock that allows updates and closes it afterwards. hasDependEntry says
// whether there is a schema dependency to repoint.
void AlterRelationNamespaceInternal(Relation classRel, Oid relOid, Oid oldNspOid, Oid newNspOid,
                                    bool hasDependEntry)
{
    HeapTuple classTup = SearchSysCacheCopy(CACHE_REL_BY_OID, ObjectIdGetDatum(relOid), 0, 0, 0);
    if (!HeapTupleIsValid(classTup))
        elog(ERROR, "cache lookup failed for relation %u", relOid);
    auto *classForm = (Form_zq_class)GETSTRUCT(classTup);
    // Run for each relation moved, so an index or sequence whose name is taken in the new schema
    // stops the whole move even when the table's own name is free.
    if (OidIsValid(get_relname_relid(NameStr(classForm->relname), newNspOid)))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_TABLE),
                        errmsg("relation \"%s\" already exists in schema \"%s\"",
                               NameStr(classForm->relname), get_namespace_name(newNspOid))));
    classForm->relnamespace = newNspOid;
    simple_heap_update(classRel, &classTup->t_self, classTup);
    CatalogUpdateIndexes(classRel, classTup);
    // Exactly one entry must change from the old schema to the new one. With none, a drop of the
    // new schema would not find this relation, so any other count is an error.
    if (hasDependEntry && changeDependencyFor(ZQ_CLASS_RELATION_ID, relOid,
                                              ZQ_NAMESPACE_RELATION_ID, oldNspOid,
                                              newNspOid) != 1)
        elog(ERROR, "failed to change schema dependency for relation \"%s\"",
             NameStr(classForm->relname));
    heap_freetuple(classTup);
}
