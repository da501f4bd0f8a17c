/*
 * Index definition: DefineIndex checks a request, chooses operator classes
 * and a name, and hands an IndexInfo to index_create; the naming helpers
 * serve constraint and sequence names too.
 *
 * CREATE INDEX holds ShareLock on the table from the first check to
 * commit: readers go on, writers wait for the build.  DROP INDEX and
 * REINDEX of one index or table run in the caller's transaction; REINDEX
 * DATABASE rebuilds each table in a transaction of its own.
 *
 * A primary key over a column that still allows nulls makes the column
 * NOT NULL through ALTER TABLE's SET NOT NULL, which checks the rows.
 */
#include "server/commands/indexcmds.h"

#include <cstdio>
#include <cstring>

#include "server/access/common/indextuple.h"
#include "server/access/heap/heapam.h"
#include "server/foundation/memutils.h"
#include "server/catalog/aclchk.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/dependency.h"
#include "server/commands/dbcommands.h"
#include "server/commands/tablecmds.h"
#include "server/commands/tablespace.h"
#include "server/optimizer/clauses.h"
#include "server/parser/parse_coerce.h"
#include "server/parser/parse_expr.h"
#include "server/process/zequanto.h"
#include "server/transam/snapshot.h"
#include "server/transam/xact.h"
#include "server/catalog/catalog_ids.h"
#include "server/catalog/index.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/namespace.h"
#include "server/catalog/relcache.h"
#include "server/catalog/syscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/mbutils.h"
#include "server/foundation/miscadmin.h"
#include "server/nodes/list.h"
#include "server/nodes/nodes.h"
#include "server/nodes/value.h"
#include "server/parser/parse_coerce.h"
#include "server/types/format_type.h"

namespace
{

/* Operator class names of old releases that mean "the default". */
constexpr const char *kObsoleteOpclassNames[] = {"network_ops", "timespan_ops",  "datetime_ops",
                                                 "lztext_ops",  "timestamp_ops", "bigbox_ops"};

// Resolves the operator class of one key column to its OID. An empty name list means the type's
// default; a given name is looked up for this access method and must then accept the column's
// type. Each failure ends in an ERROR, so a returned OID is valid.
Oid GetIndexOpClass(List *opclass, Oid attrType, const char *accessMethodName, Oid accessMethodId)
{
    // An obsolete name counts only when written without a schema: network_ops becomes the default,
    // while myschema.network_ops has two list members and is looked up as written. Setting opclass
    // to NIL changes the local pointer, so the parse tree keeps the name the user gave.
    if (list_length(opclass) == 1) {
        const char *claname = strVal(linitial(opclass));
        for (const char *obsolete : kObsoleteOpclassNames)
            if (strcmp(claname, obsolete) == 0)
                opclass = NIL;
    }
    // GetDefaultOpClass gives InvalidOid both when no default fits and when several compatible
    // ones tie, so this error covers the two cases.
    if (opclass == NIL) {
        Oid opClassId = GetDefaultOpClass(attrType, accessMethodId);
        if (!OidIsValid(opClassId))
            ereport(ERROR,
                    (errcode(ERRCODE_UNDEFINED_OBJECT),
                     errmsg("data type %s has no default operator class for access method \"%s\"",
                            format_type_be(attrType), accessMethodName),
                     errhint("You must specify an operator class for the index or define a "
                             "default operator class for the data type.")));
        return opClassId;
    }
    char *schemaname, *opcname;
    DeconstructQualifiedName(opclass, &schemaname, &opcname);
    Oid opClassId;
    if (schemaname != nullptr) {
        /* A qualified name looks in that schema only, which the user must be allowed to use. */
        Oid namespaceId = LookupExplicitNamespace(schemaname);
        opClassId = GetSysCacheOid(CACHE_OPCLASS_BY_AM_NAME_NSP, ObjectIdGetDatum(accessMethodId),
                                   CStringGetDatum(opcname), ObjectIdGetDatum(namespaceId), 0);
    } else {
        opClassId = OpclassnameGetOpcid(accessMethodId, opcname);
    }
    // Both lookups above report a missing class as InvalidOid, which lets one check serve the
    // qualified and the unqualified name.
    if (!OidIsValid(opClassId))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("operator class \"%s\" does not exist for access method \"%s\"",
                               NameListToString(opclass), accessMethodName)));
    HeapTuple tup = SearchSysCache(CACHE_OPCLASS_BY_OID, ObjectIdGetDatum(opClassId), 0, 0, 0);
    if (!HeapTupleIsValid(tup))
        elog(ERROR, "cache lookup failed for opclass %u", opClassId);
    // The form points into the cached tuple, so the input type is copied out before the tuple is
    // released.
    Oid opInputType = ((Form_zq_opclass)GETSTRUCT(tup))->opcintype;
    ReleaseSysCache(tup);
    // The column's values reach the class's functions without a conversion step, so an exact match
    // or a binary coercible type is required; a type that would need a cast function is refused.
    if (!IsBinaryCoercible(attrType, opInputType))
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("operator class \"%s\" does not accept data type %s", opcname,
                               format_type_be(attrType))));
    return opClassId;
}

/* The key columns and their operator classes. */
void ComputeIndexAttrs(IndexInfo *indexInfo, Oid *classOidP, List *attList, Oid relId,
                       const char *accessMethodName, Oid accessMethodId, bool isconstraint)
{
    // attn is the key position shared by ii_KeyAttrNumbers and classOidP. Both the expression path
    // and the column path must advance it once, or the operator classes would slip against their
    // columns.
    int attn = 0;
    ListCell *lc;
    foreach (lc, attList) {
        auto *attribute = (IndexElem *)lfirst(lc);
        /* A bare column reference counts as that column. */
        if (attribute->name == nullptr && attribute->expr != nullptr &&
            IsA(attribute->expr, Var) && ((Var *)attribute->expr)->varattno > 0) {
            // varattno is positive here, so whole-row references (0) and system columns (negative)
            // stay expressions. Filling in the name, in the caller's own list node, sends the key
            // down the column path below, and it is stored as an attribute number instead of an
            // expression tree.
            Var *var = (Var *)attribute->expr;
            attribute->name = get_attname(relId, var->varattno);
        }
        if (attribute->name == nullptr) {
            Node *expr = attribute->expr;
            Assert(expr != nullptr);
            // Attribute number 0 marks an expression key, and its tree goes to the end of
            // ii_Expressions, so the nth zero belongs to the nth expression. Keys (a, lower(b), c)
            // on columns numbered 1, 2, 3 give 1, 0, 3 and a list of one expression.
            indexInfo->ii_KeyAttrNumbers[attn] = 0;
            indexInfo->ii_Expressions = lappend(indexInfo->ii_Expressions, expr);
            if (contain_subplans(expr))
                ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                errmsg("cannot use subquery in index expression")));
            if (contain_agg_clause(expr))
                ereport(ERROR, (errcode(ERRCODE_GROUPING_ERROR),
                                errmsg("cannot use aggregate function in index expression")));
            // The index stores the value computed when the row was entered. If the function could
            // later return something else for the same input, a search would look in the wrong
            // place and miss the row.
            if (contain_mutable_functions(expr))
                ereport(ERROR,
                        (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                         errmsg("functions in index expression must be marked IMMUTABLE")));
            classOidP[attn] = GetIndexOpClass(attribute->opclass, exprType(expr),
                                              accessMethodName, accessMethodId);
            attn++;
            continue;
        }
        HeapTuple atttuple = SearchSysCacheAttName(relId, attribute->name);
        if (!HeapTupleIsValid(atttuple)) {
            // The two errors differ in wording only. ereport(ERROR) does not return, so the second
            // is reached just for indexes that back no constraint.
            if (isconstraint)
                ereport(ERROR,
                        (errcode(ERRCODE_UNDEFINED_COLUMN),
                         errmsg("column \"%s\" named in key does not exist", attribute->name)));
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                            errmsg("column \"%s\" does not exist", attribute->name)));
        }
        auto *attform = (Form_zq_attribute)GETSTRUCT(atttuple);
        // The number and type are read before ReleaseSysCache, because attform points into the
        // cached tuple; GetIndexOpClass then does cache lookups of its own.
        indexInfo->ii_KeyAttrNumbers[attn] = attform->attnum;
        Oid atttype = attform->atttypid;
        ReleaseSysCache(atttuple);
        classOidP[attn] =
            GetIndexOpClass(attribute->opclass, atttype, accessMethodName, accessMethodId);
        attn++;
    }
}

/* A primary key's columns must exist; those that allow nulls are made
 * NOT NULL (which verifies the rows). */
void CheckPrimaryKeyColumns(Relation rel, List *attributeList)
{
    // The columns to change are gathered first and altered with a single AlterTableInternal call,
    // so a bad key later in the list raises its error before any column is touched.
    List *cmds = NIL;
    ListCell *lc;
    foreach (lc, attributeList) {
        auto *key = (IndexElem *)lfirst(lc);
        // This test must come before the name lookup, since an expression key has no name to
        // search for.
        if (key->expr != nullptr)
            ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                            errmsg("primary keys cannot be expressions")));
        HeapTuple atttuple = SearchSysCacheAttName(RelationGetRelid(rel), key->name);
        if (!HeapTupleIsValid(atttuple))
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                            errmsg("column \"%s\" named in key does not exist", key->name)));
        auto *attform = (Form_zq_attribute)GETSTRUCT(atttuple);
        // System columns have negative numbers and are passed over, as are columns already NOT
        // NULL; if nothing remains, no ALTER TABLE is run.
        bool needsNotNull = attform->attnum > 0 && !attform->attnotnull;
        ReleaseSysCache(atttuple);
        if (needsNotNull) {
            AlterTableCmd *cmd = makeNode(AlterTableCmd);
            cmd->cmdKind = AT_SetNotNull;
            cmd->name = key->name;
            cmds = lappend(cmds, cmd);
        }
    }
    /* Like the primary key itself, this does not reach child tables. */
    if (cmds != NIL)
        AlterTableInternal(RelationGetRelid(rel), cmds, false);
}

/* The open table's schema must allow the user to create in it. */
void check_create_rights(Oid namespaceId)
{
    AclResult aclresult = zq_namespace_aclcheck(namespaceId, GetUserId(), ACL_CREATE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_NAMESPACE, get_namespace_name(namespaceId));
}

/* The relation must be of the kind; its OID. */
Oid resolve_index(RangeVar *indexRelation)
{
    Oid indOid = RangeVarGetRelid(indexRelation, false);
    if (get_rel_relkind(indOid) != 'i')
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("\"%s\" is not an index", indexRelation->relname)));
    return indOid;
}

/* The tables REINDEX DATABASE rebuilds, zq_class first when included. */
List *reindex_database_tables(bool do_system, bool do_user)
{
    // The list is allocated in the current memory context, so the caller must switch to one that
    // lives as long as it needs the OIDs.
    List *relids = NIL;
    if (do_system)
        relids = lappend_oid(relids, ZQ_CLASS_RELATION_ID);
    Relation relationRelation = heap_open(ZQ_CLASS_RELATION_ID, AccessShareLock);
    HeapScanDescriptor scan = heap_beginscan(relationRelation, SnapshotNow, 0, nullptr);
    HeapTuple tuple;
    while ((tuple = heap_getnext(scan, ForwardScanDirection)) != nullptr) {
        auto *classtuple = (Form_zq_class)GETSTRUCT(tuple);
        // Only kind 'r' passes, so the 't' relations that ReindexTable also accepts get no entry
        // of their own.
        if (classtuple->relkind != 'r')
            continue;
        bool system = IsSystemClass(classtuple);
        // The flags select independently: do_system alone keeps the system tables, both flags keep
        // everything, and neither gives an empty list.
        if ((system && !do_system) || (!system && !do_user))
            continue;
        // ReindexTable raises an error for a shared table in this situation. Here it is left out,
        // so the rest of the database can still be rebuilt.
        if (IsUnderZequhub && classtuple->relisshared)
            continue;
        Oid relid = HeapTupleGetOid(tuple);
        // It was put at the head of the list before the scan; without this skip it would be
        // rebuilt twice.
        if (relid == ZQ_CLASS_RELATION_ID)
            continue;
        relids = lappend_oid(relids, relid);
    }
    heap_endscan(scan);
    heap_close(relationRelation, AccessShareLock);
    return relids;
}

} // namespace

// The predicate must be decidable from the row alone and give the same answer each time, because
// it settles whether a row has an index entry. The caller passes a non-null predicate; DefineIndex
// tests for that first.
void CheckPredicate(Expr *predicate)
{
    if (contain_subplans((Node *)predicate))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot use subquery in index predicate")));
    if (contain_agg_clause((Node *)predicate))
        ereport(ERROR, (errcode(ERRCODE_GROUPING_ERROR),
                        errmsg("cannot use aggregate in index predicate")));
    if (contain_mutable_functions((Node *)predicate))
        ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                        errmsg("functions in index predicate must be marked IMMUTABLE")));
}

void RemoveIndex(RangeVar *relation, DropBehavior behavior)
{
    Oid indOid = resolve_index(relation);
    // The last member, 0, addresses the relation as a whole and not one of its columns. The
    // behavior argument then decides what happens to objects that depend on the index.
    ObjectAddress object{ZQ_CLASS_RELATION_ID, indOid, 0};
    performDeletion(&object, behavior);
}

void ReindexIndex(RangeVar *indexRelation)
{
    Oid indOid = resolve_index(indexRelation);
    if (!zq_class_ownercheck(indOid, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_CLASS, indexRelation->relname);
    reindex_index(indOid);
}

void ReindexTable(RangeVar *relation)
{
    Oid heapOid = RangeVarGetRelid(relation, false);
    HeapTuple tuple = SearchSysCache(CACHE_REL_BY_OID, ObjectIdGetDatum(heapOid), 0, 0, 0);
    if (!HeapTupleIsValid(tuple))
        elog(ERROR, "cache lookup failed for relation %u", heapOid);
    auto *classtuple = (Form_zq_class)GETSTRUCT(tuple);
    // Both fields are copied so that the tuple can be released before the checks, which may leave
    // through an ERROR.
    char relkind = classtuple->relkind;
    bool shared = classtuple->relisshared;
    ReleaseSysCache(tuple);
    if (relkind != 'r' && relkind != 't')
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("\"%s\" is not a table", relation->relname)));
    if (!zq_class_ownercheck(heapOid, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_CLASS, relation->relname);
    if (shared && IsUnderZequhub)
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("shared table \"%s\" can only be reindexed in stand-alone mode",
                               relation->relname)));
    // A false result means there was nothing to rebuild, which is worth a NOTICE but is no
    // failure.
    if (!reindex_relation(heapOid, true))
        ereport(NOTICE, (errmsg("table \"%s\" has no indexes", relation->relname)));
}

// Works in three stages: collect the table OIDs in the transaction it was called in, commit that
// one, then run one transaction per table. It opens a last transaction before returning, because
// the caller expects to be inside one.
void ReindexDatabase(const char *databaseName, bool do_system, bool do_user)
{
    Assert(databaseName != nullptr);
    // A backend can reach the tables of the database it is connected to and no other, so the name
    // serves as a confirmation, not as a choice.
    if (strcmp(databaseName, get_database_name(MyDatabaseId)) != 0)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("can only reindex the currently open database")));
    if (!zq_database_ownercheck(MyDatabaseId, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_DATABASE, databaseName);
    // The commits below would end a transaction block the user had opened, so the command is
    // refused inside one. This has to happen before the first commit.
    PreventTransactionChain((void *)databaseName, "REINDEX DATABASE");

    /* The list outlives the transactions committed below. */
    MemoryContext private_context =
        AllocSetContextCreate(PortalContext, "ReindexDatabase", 0, 8 * 1024, 8 * 1024 * 1024);
    // The switch makes the list cells land in private_context. PortalContext, its parent, is not
    // tied to a single transaction, whereas the usual working context would be gone after the
    // first commit.
    MemoryContext old = MemoryContextSwitchTo(private_context);
    List *relids = reindex_database_tables(do_system, do_user);
    MemoryContextSwitchTo(old);

    /* Each active snapshot lives in the memory of its transaction: none
     * may be left pointing there once it commits. */
    ActiveSnapshot = nullptr;
    // Ends the transaction the command started in; from here on nothing allocated in its memory
    // may be used, apart from relids in private_context.
    CommitTransactionCommand();
    ListCell *l;
    foreach (l, relids) {
        Oid relid = lfirst_oid(l);
        StartTransactionCommand();
        // The previous table's snapshot went away with its transaction, so each round takes a new
        // one and copies it.
        ActiveSnapshot = CopySnapshot(GetTransactionSnapshot());
        if (reindex_relation(relid, true))
            ereport(NOTICE, (errmsg("table \"%s\" was reindexed", get_rel_name(relid))));
        ActiveSnapshot = nullptr;
        // Work done so far is kept: if the third table fails, the first two remain rebuilt.
        CommitTransactionCommand();
    }
    // Balances the commit at the end of the loop, or the one before it when the list is empty, so
    // that the caller's closing commit has a transaction to end.
    StartTransactionCommand();
    MemoryContextDelete(private_context);
}

// Checks run before anything is built: the table and rights first, then the name, the access
// method, the predicate and the key columns. ComputeIndexAttrs may fill in names in attributeList,
// so the caller's list can come back changed. Errors leave through ereport, and the transaction's
// abort undoes what was done.
void DefineIndex(RangeVar *heapRelation, char *indexRelationName, Oid indexRelationId,
                 char *accessMethodName, char *tableSpaceName, List *attributeList, Expr *predicate,
                 List *rangetable, bool unique, bool primary, bool isconstraint,
                 bool is_alter_table, bool check_rights, bool skip_build, bool quiet)
{
    int numberOfAttributes = list_length(attributeList);
    if (numberOfAttributes <= 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                        errmsg("must specify at least one column")));
    // This limit also protects ii_KeyAttrNumbers, which is allocated with INDEX_MAX_KEYS slots and
    // filled without a further bounds check.
    if (numberOfAttributes > INDEX_MAX_KEYS)
        ereport(ERROR, (errcode(ERRCODE_TOO_MANY_COLUMNS),
                        errmsg("cannot use more than %d columns in an index", INDEX_MAX_KEYS)));

    Relation rel = heap_openrv(heapRelation, ShareLock);
    char relkind = rel->classRow->relkind;
    // Kind 'u' is accepted during bootstrap alone; views, sequences and indexes are refused by the
    // same test.
    if (relkind != 'r' && !(relkind == 'u' && IsBootstrapProcessingMode()))
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("\"%s\" is not a table", heapRelation->relname)));
    Oid relationId = RelationGetRelid(rel);
    Oid namespaceId = RelationGetNamespace(rel);
    if (check_rights && !IsBootstrapProcessingMode())
        check_create_rights(namespaceId);
    /* An index on a shared table always goes with it. */
    Oid tablespaceId = GetCreationTablespace(tableSpaceName);
    if (rel->classRow->relisshared)
        tablespaceId = GLOBALTABLESPACE_OID;

    // For table t, a primary key gets t_pkey and another index on column a gets t_a_key. A first
    // key without a name, as with an expression, gives t_key. ChooseRelationName adds a number if
    // the name is taken.
    if (indexRelationName == nullptr) {
        const char *firstcol = ((IndexElem *)linitial(attributeList))->name;
        indexRelationName =
            primary
                ? ChooseRelationName(RelationGetRelationName(rel), nullptr, "pkey", namespaceId)
                : ChooseRelationName(RelationGetRelationName(rel), firstcol, "key", namespaceId);
    }

    HeapTuple amtuple =
        SearchSysCache(CACHE_AM_BY_NAME, CStringGetDatum(accessMethodName), 0, 0, 0);
    if (!HeapTupleIsValid(amtuple))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("access method \"%s\" does not exist", accessMethodName)));
    Oid accessMethodId = HeapTupleGetOid(amtuple);
    auto *accessMethodForm = (Form_zq_am)GETSTRUCT(amtuple);
    if (unique && !accessMethodForm->amuniqueok)
        ereport(ERROR,
                (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                 errmsg("access method \"%s\" does not support unique indexes", accessMethodName)));
    if (numberOfAttributes > 1 && !accessMethodForm->ammulticolok)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("access method \"%s\" does not support multicolumn indexes",
                               accessMethodName)));
    // accessMethodForm points into this tuple and may not be used past here; accessMethodId was
    // copied and stays good.
    ReleaseSysCache(amtuple);

    // ComputeIndexAttrs turns a Var into a column by its varattno alone, against this table. Were
    // a second table allowed in the range table, its column 2 would be taken for column 2 of the
    // indexed one.
    if (rangetable != NIL) {
        if (list_length(rangetable) != 1 ||
            ((RangeTblEntry *)linitial(rangetable))->relid != relationId)
            ereport(ERROR,
                    (errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
                     errmsg("index expressions and predicates may refer only to the table being "
                            "indexed")));
    }
    if (predicate != nullptr)
        CheckPredicate(predicate);

    // The search for an existing primary key is made for ALTER TABLE only. The columns are made
    // NOT NULL before the index is created, so a null in the rows stops the command early.
    if (primary) {
        if (is_alter_table && relationHasPrimaryKey(rel))
            ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                            errmsg("multiple primary keys for table \"%s\" are not allowed",
                                   RelationGetRelationName(rel))));
        CheckPrimaryKeyColumns(rel, attributeList);
    }

    IndexInfo *indexInfo = makeNode(IndexInfo);
    indexInfo->ii_NumIndexAttrs = numberOfAttributes;
    // The key array has the full INDEX_MAX_KEYS length, while classObjectId below has one slot per
    // actual column. ii_Expressions begins empty and grows in ComputeIndexAttrs.
    indexInfo->ii_KeyAttrNumbers = palloc_array(AttrNumber, INDEX_MAX_KEYS);
    indexInfo->ii_Unique = unique;
    // Turns the condition into a list whose members are implicitly joined by AND: a > 1 AND b < 5
    // becomes two members.
    indexInfo->ii_Predicate = make_ands_implicit(predicate);
    Oid *classObjectId = palloc_array(Oid, numberOfAttributes);
    ComputeIndexAttrs(indexInfo, classObjectId, attributeList, relationId, accessMethodName,
                      accessMethodId, isconstraint);

    // NoLock closes the relation without giving up ShareLock. Releasing the lock here would let
    // writers change the table before index_create has built over it.
    heap_close(rel, NoLock);

    if (isconstraint && !quiet)
        ereport(NOTICE, (errmsg("%s %s will create implicit index \"%s\" for table \"%s\"",
                                is_alter_table ? "ALTER TABLE / ADD" : "CREATE TABLE /",
                                primary ? "PRIMARY KEY" : "UNIQUE", indexRelationName,
                                RelationGetRelationName(rel))));

    index_create(relationId, indexRelationName, indexRelationId, indexInfo, accessMethodId,
                 tablespaceId, classObjectId, primary, isconstraint, allowSystemTableMods,
                 skip_build);
    setRelhasindex(relationId, true, primary, InvalidOid);
}

// Looks through the table's indexes for one whose catalog row has indisprimary set, and stops at
// the first. A table without indexes gives false.
bool relationHasPrimaryKey(Relation rel)
{
    List *indexoidlist = RelationGetIndexList(rel);
    bool result = false;
    ListCell *lc;
    foreach (lc, indexoidlist) {
        HeapTuple indexTuple =
            SearchSysCache(CACHE_INDEX_BY_RELID, ObjectIdGetDatum(lfirst_oid(lc)), 0, 0, 0);
        // The OID came from the table's own index list, so a missing row means inconsistent
        // catalogs and is an error, not an index to skip.
        if (!HeapTupleIsValid(indexTuple))
            elog(ERROR, "cache lookup failed for index %u", lfirst_oid(lc));
        // Each round overwrites result, which is correct because the loop ends as soon as it is
        // true; the value is copied before the tuple is released.
        result = ((Form_zq_index)GETSTRUCT(indexTuple))->indisprimary;
        ReleaseSysCache(indexTuple);
        if (result)
            break;
    }
    list_free(indexoidlist);
    return result;
}

// Picks the default operator class of an access method for a type. An exact match on the input
// type wins over binary coercible ones, and InvalidOid tells the caller that there is no single
// answer.
Oid GetDefaultOpClass(Oid type_id, Oid am_id)
{
    /* A domain sorts and indexes as its base type. */
    type_id = getBaseType(type_id);
    // The cache key has three parts, but only the first is given, so the list holds every operator
    // class of the access method, whatever its name or schema.
    CatCacheList *catlist =
        SearchSysCacheList(CACHE_OPCLASS_BY_AM_NAME_NSP, 1, ObjectIdGetDatum(am_id), 0, 0, 0);
    int nexact = 0;
    int ncompatible = 0;
    Oid exactOid = InvalidOid;
    Oid compatibleOid = InvalidOid;
    for (int i = 0; i < catlist->memberCount; i++) {
        HeapTuple tuple = &catlist->members[i]->tuple;
        auto *opclass = (Form_zq_opclass)GETSTRUCT(tuple);
        if (!opclass->opcdefault)
            continue;
        if (opclass->opcintype == type_id) {
            nexact++;
            exactOid = HeapTupleGetOid(tuple);
        } else if (IsBinaryCoercible(type_id, opclass->opcintype)) {
            ncompatible++;
            compatibleOid = HeapTupleGetOid(tuple);
        }
    }
    // Only OIDs were kept from the members, so the list can go before the decision is made.
    ReleaseCatCacheList(catlist);
    // One exact and three compatible defaults return the exact one; the compatible count matters
    // only when nexact is 0.
    if (nexact == 1)
        return exactOid;
    // Two defaults for the very same type contradict each other, so this is an error and not a
    // plain "none found".
    if (nexact > 1)
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                        errmsg("there are multiple default operator classes for data type %s",
                               format_type_be(type_id))));
    // With no exact match, a single compatible class is used; two or more are ambiguous and give
    // InvalidOid, which GetIndexOpClass reports as having no default.
    return ncompatible == 1 ? compatibleOid : InvalidOid;
}

// Joins name1, name2 and label with underscores into at most NAMEDATALEN - 1 bytes. Either of
// name2 and label may be null and then takes its underscore with it. The label is never shortened,
// so the ending stays readable; the result is palloc'd and belongs to the caller.
char *makeObjectName(const char *name1, const char *name2, const char *label)
{
    int name1chars = (int)strlen(name1);
    int name2chars = name2 != nullptr ? (int)strlen(name2) : 0;
    // Counts the bytes that cannot be cut: with a name2 and the label "key" that is 1 + 3 + 1 = 5.
    // If NAMEDATALEN were 64, 58 bytes would be left for the two names.
    int overhead = (name2 != nullptr ? 1 : 0) + (label != nullptr ? (int)strlen(label) + 1 : 0);
    int availchars = NAMEDATALEN - 1 - overhead;
    Assert(availchars > 0);
    /* Shorten the longer name first, keeping multibyte characters whole. */
    while (name1chars + name2chars > availchars) {
        // A tie shortens name2. With 58 bytes available, lengths 40 and 30 first become 30 and 30,
        // then 30 and 29, then 29 and 29. When name2 is null its length is 0, so name1 is the one
        // cut.
        if (name1chars > name2chars)
            name1chars--;
        else
            name2chars--;
    }
    // The lengths are in bytes, so a cut may fall inside a multibyte character; zq_mbcliplen moves
    // it back to a character boundary, and the final name can be slightly shorter than allowed.
    name1chars = zq_mbcliplen(name1, name1chars, name1chars);
    if (name2 != nullptr)
        name2chars = zq_mbcliplen(name2, name2chars, name2chars);

    char *name = (char *)palloc(NAMEDATALEN);
    int ndx = 0;
    // memcpy with explicit lengths is needed because the shortened parts have no terminator at the
    // cut.
    memcpy(name, name1, name1chars);
    ndx = name1chars;
    if (name2 != nullptr) {
        name[ndx++] = '_';
        memcpy(name + ndx, name2, name2chars);
        ndx += name2chars;
    }
    if (label != nullptr) {
        name[ndx++] = '_';
        // strcpy also writes the closing zero byte; without a label the other branch has to do so.
        strcpy(name + ndx, label);
    } else {
        name[ndx] = '\0';
    }
    return name;
}

// Tries names until one is unused in the schema: t_a_key, then t_a_key1, then t_a_key2. The label
// must not be null, as it is printed with %s.
char *ChooseRelationName(const char *name1, const char *name2, const char *label, Oid namespaceId)
{
    char modlabel[NAMEDATALEN];
    snprintf(modlabel, sizeof(modlabel), "%s", label);
    for (int pass = 1;; pass++) {
        char *relname = makeObjectName(name1, name2, modlabel);
        if (!OidIsValid(get_relname_relid(relname, namespaceId)))
            return relname;
        // A rejected candidate is freed at once; the accepted one is returned for the caller to
        // own.
        pfree(relname);
        // The number is added to the original label, not to the last attempt, so key1 is followed
        // by key2 and not key12. makeObjectName counts the digits as part of the label and
        // shortens the other names to make room.
        snprintf(modlabel, sizeof(modlabel), "%s%d", label, pass);
    }
}
