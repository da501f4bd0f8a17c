/*
 * Creating and dropping relations (see heap.h).
 *
 * A new relation gets, in this order: its relation cache entry and file
 * (heap_create; the file is removed again if the transaction aborts), its
 * row type, its zq_class row (fixed part only, so relacl starts null), one
 * zq_attribute row per user column and per system column, its dependencies
 * and the defaults and checks its descriptor carries.  Every catalog row
 * written goes through the catalog's indexes.  Dropping is the reverse for
 * the relation's own rows only: the row type, defaults, constraints and
 * indexes are dependents, dropped through their dependency records.
 *
 * A dropped column keeps its zq_attribute row (so later columns keep their
 * numbers), changed to a placeholder with no type.  CHECK constraints are
 * counted in relchecks, which every writer keeps equal to the number of the
 * relation's zq_constraint rows of kind 'c'.
 */
#include "server/catalog/heap.h"

#include <cstdio>
#include <cstring>

#include "server/access/heap/heapam.h"
#include "server/access/index/genam.h"
#include "server/catalog/catalog.h"
#include "server/catalog/catalog_ids.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/dependency.h"
#include "server/catalog/index.h"
#include "server/catalog/indexing.h"
#include "server/catalog/inval.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/relcache.h"
#include "server/catalog/syscache.h"
#include "server/catalog/zq_constraint.h"
#include "server/catalog/zq_type.h"
#include "server/commands/tablecmds.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/miscadmin.h"
#include "server/optimizer/clauses.h"
#include "server/optimizer/var.h"
#include "server/parser/parse_coerce.h"
#include "server/parser/parse_expr.h"
#include "server/parser/parse_node.h"
#include "server/parser/parse_relation.h"
#include "server/types/format_type.h"
#include "server/nodes/list.h"
#include "server/nodes/nodes.h"
#include "server/optimizer/var.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/storage/lmgr/lmgr.h"
#include "server/storage/smgr/smgr.h"
#include "server/transam/xact.h"
#include "server/types/format_type.h"
#include "server/types/name.h"
#include "server/types/ruleutils.h"

namespace
{

/* The system columns, transcribed: number, name, type, length, by value,
 * alignment.  All are NOT NULL, plain storage, typmod -1. */
constexpr struct {
    // The rows must stay in the order -1, -2, -3 and so on without a gap, because
    // SystemAttributeDefinition finds the record of attno at index -attno - 1.
    AttrNumber attnum;
    const char *name;
    Oid type;
    int16 len;
    // True where the value fits in a Datum and is passed in it. The six-byte ctid is the one
    // system column here passed by reference.
    bool byval;
    char align;
} kSystemColumns[] = {
    {-1, "ctid", TIDOID, 6, false, 's'},    {-2, "oid", OIDOID, 4, true, 'i'},
    {-3, "xmin", XIDOID, 4, true, 'i'},     {-4, "cmin", CIDOID, 4, true, 'i'},
    {-5, "xmax", XIDOID, 4, true, 'i'},     {-6, "cmax", CIDOID, 4, true, 'i'},
    {-7, "tableoid", OIDOID, 4, true, 'i'},
};
// Taken from the table itself, seven entries now, so the record array, the loops and the lower
// bound -7 in SystemAttributeDefinition follow when a row is added.
constexpr int kNumSystemColumns = sizeof(kSystemColumns) / sizeof(kSystemColumns[0]);

/* The records of kSystemColumns, made on first use (process lifetime). */
FormData_zq_attribute systemRecords[kNumSystemColumns];
// Guards the filling of systemRecords; both lookup functions and AddNewAttributeTuples reach the
// array through system_records, which tests this first.
bool systemRecordsMade = false;

// The returned array is shared by all callers and belongs to no relation: attrelid stays 0 in it.
// Code that needs a record for a particular relation copies it and fills the copy, as
// AddNewAttributeTuples does.
const FormData_zq_attribute *system_records()
{
    if (systemRecordsMade)
        return systemRecords;
    for (int i = 0; i < kNumSystemColumns; i++) {
        FormData_zq_attribute *att = &systemRecords[i];
        // Zeroing gives the fields not set below their values: no default, not dropped, no
        // inheritance count, and a statistics target of 0, where user columns get -1.
        memset(att, 0, sizeof(*att));
        namestrcpy(&att->attname, kSystemColumns[i].name);
        att->atttypid = kSystemColumns[i].type;
        att->attlen = kSystemColumns[i].len;
        att->attnum = kSystemColumns[i].attnum;
        // No offset is cached, since system columns are not at a place in the row's user data.
        att->attcacheoff = -1;
        att->atttypmod = -1;
        att->attbyval = kSystemColumns[i].byval;
        att->attstorage = 'p';
        att->attalign = kSystemColumns[i].align;
        att->attnotnull = true;
        att->attislocal = true;
    }
    // Set after the loop, so an array filled only in part is not taken for finished.
    systemRecordsMade = true;
    return systemRecords;
}

// Views ('v') and composite types ('c') have no file. The same test decides whether a relation
// gets zq_attribute rows for system columns and whether its column names may clash with them.
bool has_storage(char relkind)
{
    return relkind != 'v' && relkind != 'c';
}

// Builds a text value by calling the type's input function directly, for the text columns of a
// catalog row.
Datum text_datum(const char *s)
{
    return DirectFunctionCall1(textin, CStringGetDatum(s));
}

/* Deletes every row an index scan with one oid key finds. */
void delete_rows_by_key(Oid catalog, Oid index, AttrNumber keycol, Oid key,
                        AttrNumber keycol2 = 0, int16 key2 = 0)
{
    Relation rel = heap_open(catalog, RowExclusiveLock);
    ScanKeyData skey[2];
    // Strategy 3 is equality in a btree index, and it must agree with the comparison function
    // given beside it. The key column has to be the leading column of the index passed in.
    ScanKeyInit(&skey[0], keycol, 3, F_OIDEQ, ObjectIdGetDatum(key));
    int nkeys = 1;
    // Column numbers of a catalog start at 1, so 0 can mean that there is no second key. With one
    // key, the rows for all values of the second index column are found.
    if (keycol2 != 0)
        ScanKeyInit(&skey[nkeys++], keycol2, 3, F_INT2EQ, Int16GetDatum(key2));
    CatalogScanDescriptor scan = systable_beginscan(rel, index, true, SnapshotNow, nkeys, skey);
    HeapTuple tup;
    // The row is deleted by its physical position. No index call follows, unlike after the inserts
    // and updates in this file.
    while (HeapTupleIsValid(tup = systable_getnext(scan)))
        simple_heap_delete(rel, &tup->t_self);
    systable_endscan(scan);
    heap_close(rel, RowExclusiveLock);
}

/* The relation's zq_class row, written from the fixed part. */
void AddNewRelationTuple(Relation zq_class, Relation newrel, Oid relid, Oid reltype, Oid owner,
                         char relkind)
{
    // This points at the cache entry's own record, so the assignments below change the open
    // relation as well as the row about to be written, and the two agree.
    Form_zq_class row = newrel->classRow;
    row->reltype = reltype;
    row->relowner = owner;
    row->relkind = relkind;
    /* A sequence holds one row in one page from the start. */
    row->relpages = relkind == 'S' ? 1 : 0;
    row->reltuples = relkind == 'S' ? 1 : 0;
    // One column fewer than the catalog has is declared, which leaves out the last one. The flag
    // true makes room in the header for the OID set next; zq_attribute rows are built with false
    // and have none.
    HeapTuple tup = heap_addheader(Natts_zq_class - 1, true, sizeof(FormData_zq_class), row);
    // The OID must be in place before the insert: it is the relid by which the type, column and
    // dependency rows refer to this relation.
    HeapTupleSetOid(tup, relid);
    simple_heap_insert(zq_class, tup);
    CatalogUpdateIndexes(zq_class, tup);
    heap_freetuple(tup);
}

// Works with indexes the caller has already opened, so one opening serves all the columns of a
// relation. The caller closes them after the last row.
void insert_attribute(Relation zq_attribute, CatalogIndexState indstate,
                      const FormData_zq_attribute *att)
{
    HeapTuple tup = heap_addheader(Natts_zq_attribute, false, sizeof(FormData_zq_attribute),
                                   (void *)att);
    simple_heap_insert(zq_attribute, tup);
    CatalogIndexInsert(indstate, tup);
    heap_freetuple(tup);
}

/* User columns (each depending on its type), then the system columns. */
void AddNewAttributeTuples(Oid relid, TupleDesc tupdesc, char relkind, bool oidislocal,
                           int oidinhcount)
{
    Relation rel = heap_open(ZQ_ATTRIBUTE_RELATION_ID, RowExclusiveLock);
    CatalogIndexState indstate = CatalogOpenIndexes(rel);
    for (int i = 0; i < tupdesc->natts; i++) {
        // A copy is changed, not the descriptor, which belongs to the open relation. The target -1
        // asks for the default amount of statistics.
        FormData_zq_attribute att = *tupdesc->attrs[i];
        att.attrelid = relid;
        att.attstattarget = -1;
        att.attcacheoff = -1;
        insert_attribute(rel, indstate, &att);
        // Columns are numbered from 1 and the array from 0, so attrs[0] is recorded as sub-id 1.
        // The edge starts at the column, not the whole relation, so a drop of the type can be
        // followed to that one column.
        ObjectAddress myself = {ZQ_CLASS_RELATION_ID, relid, i + 1};
        ObjectAddress referenced = {ZQ_TYPE_RELATION_ID, att.atttypid, 0};
        recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
    }
    if (has_storage(relkind)) {
        const FormData_zq_attribute *sys = system_records();
        for (int i = 0; i < kNumSystemColumns; i++) {
            FormData_zq_attribute att = sys[i];
            // The oid column gets a row only if the descriptor has OIDs. It is also the one system
            // column that can be inherited, so its local flag and parent count come from the
            // caller; the others keep true and 0 from the shared records.
            if (att.attnum == ObjectIdAttributeNumber) {
                if (!tupdesc->tdhasoid)
                    continue;
                att.attislocal = oidislocal;
                att.attinhcount = oidinhcount;
            }
            att.attrelid = relid;
            insert_attribute(rel, indstate, &att);
        }
    }
    CatalogCloseIndexes(indstate);
    heap_close(rel, RowExclusiveLock);
}

/* The defaults and checks a new relation's descriptor carries. */
void StoreConstraints(Relation rel, TupleDesc tupdesc)
{
    TupleConstr *constr = tupdesc->constr;
    if (constr == nullptr || (constr->num_defval == 0 && constr->num_check == 0))
        return;
    /* The rows just written must be visible to the updates below. */
    CommandCounterIncrement();
    // The texts here are analysed expressions in their stored node form, not raw parse trees, so
    // they go straight to the storing functions without cookDefault or cookCheck.
    for (int i = 0; i < constr->num_defval; i++)
        StoreAttrDefault(rel, constr->defval[i].adnum, constr->defval[i].adbin);
    for (int i = 0; i < constr->num_check; i++)
        StoreRelCheck(rel, constr->check[i].ccname, constr->check[i].ccbin);
    // StoreRelCheck does not touch relchecks, so the total is written once after the loop: three
    // checks give one update to 3. With defaults alone the count stays at the 0 of a new relation.
    if (constr->num_check > 0)
        SetRelationNumChecks(rel, constr->num_check);
}

/* The columns a one-relation expression references, in order of first
 * appearance, without duplicates. */
List *referenced_columns(Node *expr)
{
    // For CHECK (b > 0 AND a < b), with a as column 1 and b as column 2, the references come as 2,
    // 1, 2 and the result is the list 2, 1.
    List *attnums = NIL;
    ListCell *lc;
    foreach (lc, pull_var_clause(expr, false)) {
        AttrNumber attno = ((Var *)lfirst(lc))->varattno;
        if (!list_member_int(attnums, attno))
            attnums = lappend_int(attnums, attno);
    }
    return attnums;
}

} // namespace

// Turns a raw default into an analysed expression of the column's type, or raises an error. The
// analysis has to come first, since it sets the hasSubLinks and hasAggs flags tested below. The
// result is returned, not stored; StoreAttrDefault takes it as node text.
Node *cookDefault(ParseState *pstate, Node *raw_default, Oid atttypid, int32 atttypmod,
                  const char *attname)
{
    Node *expr = transformExpr(pstate, raw_default);
    // AddRelationRawConstraints makes the table's columns visible in pstate, so a column name gets
    // through the analysis and has to be refused here. Stored defaults therefore hold no Vars.
    if (contain_var_clause(expr))
        ereport(ERROR, (errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
                        errmsg("cannot use column references in default expression")));
    if (expression_returns_set(expr))
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("default expression must not return a set")));
    // One pstate serves all the expressions of a call to AddRelationRawConstraints. A flag set by
    // one of them cannot be blamed on the next, because it raises an error at once.
    if (pstate->hasSubLinks)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot use subquery in default expression")));
    if (pstate->hasAggs)
        ereport(ERROR, (errcode(ERRCODE_GROUPING_ERROR),
                        errmsg("cannot use aggregate function in default expression")));
    // The type is read before the coercion, so that the message below can name the type the user's
    // expression had.
    Oid type_id = exprType(expr);
    // Assignment rules apply, as for a value stored by INSERT: an integer default is accepted for
    // a bigint column. A null result means that no such conversion exists, and the error is raised
    // with the column's name.
    Node *coerced = coerce_to_target_type(pstate, expr, type_id, atttypid, atttypmod,
                                          COERCION_ASSIGNMENT, COERCE_IMPLICIT_CAST);
    if (coerced == nullptr)
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("column \"%s\" is of type %s but default expression is of type %s",
                               attname, format_type_be(atttypid), format_type_be(type_id)),
                        errhint("You will need to rewrite or cast the expression.")));
    return coerced;
}

namespace
{

/* An analysed CHECK expression of rel: boolean, over rel alone, without
 * subqueries or aggregates. */
Node *cookCheck(ParseState *pstate, Relation rel, Node *raw_expr)
{
    // The range table length and both flags tested below describe the expression only after this
    // call has run.
    Node *expr = transformExpr(pstate, raw_expr);
    expr = coerce_to_boolean(pstate, expr, "CHECK");
    // The caller entered rel as the single range table entry. An expression that brought in
    // another table would make the length 2, so the count alone shows that rel is the only table.
    if (list_length(pstate->rangeTable) != 1)
        ereport(ERROR, (errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
                        errmsg("only table \"%s\" can be referenced in check constraint",
                               RelationGetRelationName(rel))));
    if (pstate->hasSubLinks)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot use subquery in check constraint")));
    if (pstate->hasAggs)
        ereport(ERROR, (errcode(ERRCODE_GROUPING_ERROR),
                        errmsg("cannot use aggregate function in check constraint")));
    return expr;
}

} // namespace

/* ---- System columns ---- */

Form_zq_attribute SystemAttributeDefinition(AttrNumber attno, bool relhasoids)
{
    // Accepts -1 down to -7. Zero and positive numbers, which are not system columns, and numbers
    // from -8 downwards raise an error, as does the oid column for a relation without OIDs.
    if (attno >= 0 || attno < -kNumSystemColumns ||
        (attno == ObjectIdAttributeNumber && !relhasoids))
        elog(ERROR, "invalid system attribute number %d", attno);
    // For example -3 gives index 2, the record of xmin. The cast drops const, but the record is
    // shared for the life of the process and callers must not change it.
    return (Form_zq_attribute)&system_records()[-attno - 1];
}

// A name that is not a system column gives null, not an error, so it can be used as a test. "oid"
// also gives null when the relation has no OIDs, which lets a user column take that name there.
Form_zq_attribute SystemAttributeByName(const char *attname, bool relhasoids)
{
    const FormData_zq_attribute *sys = system_records();
    for (int i = 0; i < kNumSystemColumns; i++) {
        if (strcmp(NameStr(sys[i].attname), attname) != 0)
            continue;
        if (sys[i].attnum == ObjectIdAttributeNumber && !relhasoids)
            return nullptr;
        return (Form_zq_attribute)&sys[i];
    }
    return nullptr;
}

/* ---- Checks of a new column list ---- */

void CheckAttributeNamesTypes(TupleDesc tupdesc, char relkind)
{
    int natts = tupdesc->natts;
    // Tested first, which also bounds the work of the pairwise name comparison below.
    if (natts > MaxHeapAttributeNumber)
        ereport(ERROR, (errcode(ERRCODE_TOO_MANY_COLUMNS),
                        errmsg("tables can have at most %d columns", MaxHeapAttributeNumber)));
    // A view or composite type has no system columns, so a column called xmin is allowed there and
    // refused in a table.
    if (has_storage(relkind)) {
        for (int i = 0; i < natts; i++)
            if (SystemAttributeByName(NameStr(tupdesc->attrs[i]->attname), tupdesc->tdhasoid))
                ereport(ERROR, (errcode(ERRCODE_DUPLICATE_COLUMN),
                                errmsg("column name \"%s\" conflicts with a system column name",
                                       NameStr(tupdesc->attrs[i]->attname))));
    }
    // Each name is compared with those before it: with three columns the pairs are (1,0), (2,0)
    // and (2,1). Lists of no or one column pass without a comparison.
    for (int i = 1; i < natts; i++)
        for (int j = 0; j < i; j++)
            if (strcmp(NameStr(tupdesc->attrs[j]->attname),
                       NameStr(tupdesc->attrs[i]->attname)) == 0)
                ereport(ERROR, (errcode(ERRCODE_DUPLICATE_COLUMN),
                                errmsg("column name \"%s\" is duplicated",
                                       NameStr(tupdesc->attrs[j]->attname))));
    // Types are looked at last, so a warning about an "unknown" column is not given for a list
    // that the name checks refuse.
    for (int i = 0; i < natts; i++)
        CheckAttributeType(NameStr(tupdesc->attrs[i]->attname), tupdesc->attrs[i]->atttypid);
}

// Raises an error for a type a stored column cannot have and otherwise just returns. The type
// "unknown" leads to a warning, after which the pseudo-type test is skipped.
void CheckAttributeType(const char *attname, Oid atttypid)
{
    if (atttypid == UNKNOWNOID) {
        ereport(WARNING, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                          errmsg("column \"%s\" has type \"unknown\"", attname),
                          errdetail("Proceeding with relation creation anyway.")));
        return;
    }
    /* anyarray columns exist only in catalogs made without a supervisor
     * (zq_statistic). */
    if (get_typtype(atttypid) == 'p' && !(atttypid == ANYARRAYOID && !IsUnderZequhub))
        ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                        errmsg("column \"%s\" has pseudo-type %s", attname,
                               format_type_be(atttypid))));
}

/* ---- Creation ---- */

Relation heap_create(const char *relname, Oid relnamespace, Oid reltablespace, Oid relid,
                     TupleDesc tupDesc, char relkind, bool shared_relation,
                     bool allow_system_table_mods)
{
    // The refusal holds in normal processing only: bootstrap and initialization must be able to
    // create relations in the system schemas, and a caller can lift it with
    // allow_system_table_mods.
    if (!allow_system_table_mods && IsNormalProcessingMode() &&
        (IsSystemNamespace(relnamespace) || IsToastNamespace(relnamespace)))
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("permission denied to create \"%s.%s\"",
                               get_namespace_name(relnamespace), relname),
                        errdetail("System catalog modifications are currently disallowed.")));
    // Decides two things below: whether the tablespace is kept and whether a file is made. A view
    // or composite type gets InvalidOid as its tablespace.
    bool create_storage = has_storage(relkind);
    /* Sequences always live in the database's default tablespace. */
    if (!create_storage || relkind == 'S')
        reltablespace = InvalidOid;
    // Zero stands for the database's default tablespace, so naming that tablespace explicitly and
    // leaving it out store the same value.
    if (reltablespace == MyDatabaseTableSpace)
        reltablespace = InvalidOid;
    // The new entry comes with a reference held for the caller, who has to give it up;
    // heap_create_with_catalog does so at its end.
    Relation rel = RelationBuildLocalRelation(relname, relnamespace, tupDesc, relid, reltablespace,
                                              shared_relation);
    // The storage handle must be opened before the file can be created through it.
    if (create_storage) {
        RelationOpenSmgr(rel);
        smgrcreate(rel->smgr, rel->isTemp, false);
    }
    return rel;
}

// Creates the relation with all its catalog rows and returns its OID. The caller's relid is used
// if valid; otherwise one is chosen here. The steps depend on each other: the OID is needed by the
// file and the type, the type's OID by the zq_class row, and the column rows by the defaults and
// checks.
Oid heap_create_with_catalog(const char *relname, Oid relnamespace, Oid reltablespace, Oid relid,
                             Oid ownerid, TupleDesc tupdesc, char relkind, bool shared_relation,
                             bool oidislocal, int oidinhcount, int oncommitop,
                             bool allow_system_table_mods)
{
    // Opened for writing at the start because the choice of a new OID consults it, and kept open
    // until the zq_class row has been inserted and the remaining steps are done.
    Relation zq_class = heap_open(ZQ_CLASS_RELATION_ID, RowExclusiveLock);
    CheckAttributeNamesTypes(tupdesc, relkind);
    // Looked up before the file or any row is made, so that a name already taken in the schema
    // gives this plain message.
    if (OidIsValid(get_relname_relid(relname, relnamespace)))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_TABLE),
                        errmsg("relation \"%s\" already exists", relname)));
    // The OID is fixed before the type and the zq_class row are written. Each of the two names the
    // other, and this lets the type be created first with a relid that has no row yet.
    if (!OidIsValid(relid))
        relid = GetNewRelFileNode(reltablespace, shared_relation, zq_class);

    Relation newrel = heap_create(relname, relnamespace, reltablespace, relid, tupdesc, relkind,
                                  shared_relation, allow_system_table_mods);
    // The type is composite ('c') and of variable length (-1). It uses the general record input
    // and output functions, so no functions are made for it.
    Oid reltype = TypeCreate(relname, relnamespace, relid, relkind, -1, 'c', ',', F_RECORD_IN,
                             F_RECORD_OUT, F_RECORD_RECV, F_RECORD_SEND, InvalidOid, InvalidOid,
                             InvalidOid, nullptr, nullptr, false, 'd', 'x', -1, 0, false);
    AddNewRelationTuple(zq_class, newrel, relid, reltype, ownerid, relkind);
    // Gives the open relation's descriptor its own row type, so that rows described by it are
    // known to be of that type and not anonymous records.
    newrel->tupleDesc->tdtypeid = reltype;
    AddNewAttributeTuples(relid, newrel->tupleDesc, relkind, oidislocal, oidinhcount);

    // Bootstrap records neither the schema nor the owner dependency. Otherwise the normal edge
    // lets a drop of the schema find this relation, and the shared row lets a drop of the owner's
    // role find it. Sub-id 0 stands for the relation as a whole.
    if (!IsBootstrapProcessingMode()) {
        ObjectAddress myself = {ZQ_CLASS_RELATION_ID, relid, 0};
        ObjectAddress nsp = {ZQ_NAMESPACE_RELATION_ID, relnamespace, 0};
        recordDependencyOn(&myself, &nsp, DEPENDENCY_NORMAL);
        recordDependencyOnOwner(ZQ_CLASS_RELATION_ID, relid, ownerid);
    }
    StoreConstraints(newrel, tupdesc);
    // ONCOMMIT_NOOP needs nothing done at commit and so gets no entry. heap_drop_with_catalog
    // removes the entry again.
    if (oncommitop != ONCOMMIT_NOOP)
        register_on_commit_action(relid, (OnCommitAction)oncommitop);

    /* No lock was taken on the new relation: only its reference goes. */
    RelationDecrementReferenceCount(newrel);
    heap_close(zq_class, RowExclusiveLock);
    return relid;
}

/* ---- Dropping ---- */

void heap_drop_with_catalog(Oid relid)
{
    // The exclusive lock is held past the close below, which passes NoLock, so other sessions stay
    // out while the catalog rows disappear.
    Relation rel = relation_open(relid, AccessExclusiveLock);
    /* Reached for the relations a drop cascades to as well. */
    CheckTableNotInUse(rel, "DROP TABLE");
    // The file's removal is only scheduled: it takes place at commit, and an abort leaves the
    // relation with its data. The pointer is cleared so that the close and the cache do not use
    // the storage handle again.
    if (has_storage(rel->classRow->relkind)) {
        RelationOpenSmgr(rel);
        smgrscheduleunlink(rel->smgr, rel->isTemp);
        rel->smgr = nullptr;
    }
    relation_close(rel, NoLock);
    remove_on_commit_action(relid);
    // This comes after the close, when the reference taken here is gone, and before the catalog
    // rows are deleted, so the cache entry cannot be rebuilt from a relation that is half removed.
    RelationForgetRelation(relid);

    // Removes the rows in which the relation is the child. Rows that name it as a parent are not
    // matched by this key.
    delete_rows_by_key(ZQ_INHERITS_RELATION_ID, ZQ_INHERITS_RELID_SEQNO_INDEX_ID,
                       Anum_zq_inherits_inhrelid, relid);
    // Column number 0 asks for the statistics of all the columns.
    RemoveStatistics(relid, 0);
    // User, dropped and system columns all carry attrelid, so the one key removes every column row
    // of the relation.
    delete_rows_by_key(ZQ_ATTRIBUTE_RELATION_ID, ZQ_ATTRIBUTE_RELID_ATTNUM_INDEX_ID,
                       Anum_zq_attribute_attrelid, relid);

    // The zq_class row goes last, after the rows that refer to it. The cached tuple is read for
    // its position alone, so no copy is made, and it is released after the delete.
    Relation zq_class = heap_open(ZQ_CLASS_RELATION_ID, RowExclusiveLock);
    HeapTuple tup = SearchSysCache(CACHE_REL_BY_OID, ObjectIdGetDatum(relid), 0, 0, 0);
    if (!HeapTupleIsValid(tup))
        elog(ERROR, "cache lookup failed for relation %u", relid);
    simple_heap_delete(zq_class, &tup->t_self);
    ReleaseSysCache(tup);
    heap_close(zq_class, RowExclusiveLock);
}

// Removes a column from the catalogs without touching the table's stored rows. These still contain
// the old values, which is why a user column's row is changed to a placeholder and not deleted.
void RemoveAttributeById(Oid relid, AttrNumber attnum)
{
    Relation rel = relation_open(relid, AccessExclusiveLock);
    Relation attr_rel = heap_open(ZQ_ATTRIBUTE_RELATION_ID, RowExclusiveLock);
    // A private copy is fetched because its fields are changed in place below; the tuple in the
    // cache must stay as it is.
    HeapTuple tup = SearchSysCacheCopy(CACHE_ATT_BY_NUM, ObjectIdGetDatum(relid),
                                       Int16GetDatum(attnum), 0, 0);
    if (!HeapTupleIsValid(tup))
        elog(ERROR, "cache lookup failed for attribute %d of relation %u", attnum, relid);
    // A system column, such as oid, takes no place in the numbering of the user columns, so its
    // row can be deleted outright.
    if (attnum < 0) {
        simple_heap_delete(attr_rel, &tup->t_self);
    } else {
        auto *att = (Form_zq_attribute)GETSTRUCT(tup);
        att->attisdropped = true;
        // The type may be dropped later, so the row must not go on naming it. The length,
        // alignment and by-value fields stay, as they are needed to step over the old values in
        // existing rows.
        att->atttypid = InvalidOid;
        // New rows hold null in the dropped column, which a remaining NOT NULL mark would refuse.
        att->attnotnull = false;
        // A target of 0 keeps statistics from being gathered for the column.
        att->attstattarget = 0;
        char newname[NAMEDATALEN];
        // The number makes the placeholder differ from those of other dropped columns: column 3
        // becomes "........zq.dropped.3........". This also frees the old name for a new column.
        snprintf(newname, sizeof(newname), "........zq.dropped.%d........", attnum);
        namestrcpy(&att->attname, newname);
        // The update writes a new version of the row under a new name, so the catalog's indexes
        // need entries for it.
        simple_heap_update(attr_rel, &tup->t_self, tup);
        CatalogUpdateIndexes(attr_rel, tup);
    }
    heap_freetuple(tup);
    heap_close(attr_rel, RowExclusiveLock);
    // The test keeps out the numbers that are not user columns; a 0 passed on would delete the
    // statistics of the whole relation.
    if (attnum > 0)
        RemoveStatistics(relid, attnum);
    relation_close(rel, NoLock);
}

// A column number of 0 turns off the second key: (5000, 3) deletes the rows of column 3, and
// (5000, 0) those of all columns of relation 5000.
void RemoveStatistics(Oid relid, AttrNumber attnum)
{
    delete_rows_by_key(ZQ_STATISTIC_RELATION_ID, ZQ_STATISTIC_RELID_ATT_INDEX_ID,
                       Anum_zq_statistic_starelid, relid,
                       attnum != 0 ? Anum_zq_statistic_staattnum : 0, attnum);
}

/* ---- Defaults ---- */

namespace
{

/* Sets or clears atthasdef of a column; the row is written only when it
 * changes. */
void set_atthasdef(Oid relid, AttrNumber attnum, bool hasdef)
{
    // StoreAttrDefault calls this with true and RemoveAttrDefaultById with false, which keeps the
    // flag equal to the existence of a zq_attrdef row.
    Relation attr_rel = heap_open(ZQ_ATTRIBUTE_RELATION_ID, RowExclusiveLock);
    HeapTuple tup = SearchSysCacheCopy(CACHE_ATT_BY_NUM, ObjectIdGetDatum(relid),
                                       Int16GetDatum(attnum), 0, 0);
    if (!HeapTupleIsValid(tup))
        elog(ERROR, "cache lookup failed for attribute %d of relation %u", attnum, relid);
    auto *att = (Form_zq_attribute)GETSTRUCT(tup);
    // A copy is held, so the field can be changed in place and the same tuple passed to the
    // update.
    if (att->atthasdef != hasdef) {
        att->atthasdef = hasdef;
        simple_heap_update(attr_rel, &tup->t_self, tup);
        CatalogUpdateIndexes(attr_rel, tup);
    }
    heap_freetuple(tup);
    heap_close(attr_rel, RowExclusiveLock);
}

} // namespace

// Stores an analysed default, adbin being the node text that nodeToString makes. No check is made
// here: the expression must already have the column's type and hold no column references, as
// cookDefault ensures.
void StoreAttrDefault(Relation rel, AttrNumber attnum, const char *adbin)
{
    Node *expr = (Node *)stringToNode(adbin);
    // The readable source is made from the analysed expression and not taken from the user's text,
    // so it includes what the analysis added, such as casts.
    const char *adsrc = deparse_expression(
        expr, deparse_context_for(RelationGetRelationName(rel), RelationGetRelid(rel)), false,
        false);

    // Catalog columns count from 1 and these arrays from 0, hence the - 1. The null flags all
    // start false, and each of the columns gets a value below.
    Datum values[Natts_zq_attrdef];
    bool nulls[Natts_zq_attrdef] = {};
    values[Anum_zq_attrdef_adrelid - 1] = ObjectIdGetDatum(RelationGetRelid(rel));
    values[Anum_zq_attrdef_adnum - 1] = Int16GetDatum(attnum);
    values[Anum_zq_attrdef_adbin - 1] = text_datum(adbin);
    values[Anum_zq_attrdef_adsrc - 1] = text_datum(adsrc);
    Relation adrel = heap_open(ZQ_ATTRDEF_RELATION_ID, RowExclusiveLock);
    HeapTuple tup = heap_form_tuple(RelationGetDescr(adrel), values, nulls);
    // The insert returns the OID of the new row, which identifies the default as an object of its
    // own in the dependencies below.
    Oid attrdefOid = simple_heap_insert(adrel, tup);
    CatalogUpdateIndexes(adrel, tup);
    heap_freetuple(tup);
    heap_close(adrel, RowExclusiveLock);

    set_atthasdef(RelationGetRelid(rel), attnum, true);

    // The automatic edge makes the default go with its column without CASCADE. The normal edges to
    // what the expression uses, such as a function, make a RESTRICT drop of that function fail
    // while the default exists.
    ObjectAddress defobject = {ZQ_ATTRDEF_RELATION_ID, attrdefOid, 0};
    ObjectAddress colobject = {ZQ_CLASS_RELATION_ID, RelationGetRelid(rel), attnum};
    recordDependencyOn(&defobject, &colobject, DEPENDENCY_AUTO);
    // The range table is NIL because a default has no column references to look up in one.
    recordDependencyOnExpr(&defobject, expr, NIL, DEPENDENCY_NORMAL);
}

// Finds the default of a column and drops it as an object through performDeletion, which leads to
// RemoveAttrDefaultById. The behavior thus applies to whatever depends on the default, and the row
// and the atthasdef flag are handled there.
void RemoveAttrDefault(Oid relid, AttrNumber attnum, DropBehavior behavior, bool complain)
{
    Relation adrel = heap_open(ZQ_ATTRDEF_RELATION_ID, RowExclusiveLock);
    ScanKeyData skey[2];
    ScanKeyInit(&skey[0], Anum_zq_attrdef_adrelid, 3, F_OIDEQ, ObjectIdGetDatum(relid));
    ScanKeyInit(&skey[1], Anum_zq_attrdef_adnum, 3, F_INT2EQ, Int16GetDatum(attnum));
    CatalogScanDescriptor scan =
        systable_beginscan(adrel, ZQ_ATTRDEF_ADRELID_ADNUM_INDEX_ID, true, SnapshotNow, 2, skey);
    bool found = false;
    HeapTuple tup;
    while (HeapTupleIsValid(tup = systable_getnext(scan))) {
        ObjectAddress object = {ZQ_ATTRDEF_RELATION_ID, HeapTupleGetOid(tup), 0};
        performDeletion(&object, behavior);
        found = true;
    }
    systable_endscan(scan);
    heap_close(adrel, RowExclusiveLock);
    // A caller that does not know whether the column has a default passes complain as false, and
    // finding none is then no error.
    if (complain && !found)
        elog(ERROR, "could not find attrdef tuple for relation %u attnum %d", relid, attnum);
}

// The deletion routine that performDeletion calls for a default. It deletes the row and clears the
// column's flag but does not look for dependents, so a drop requested by a user goes through
// RemoveAttrDefault.
void RemoveAttrDefaultById(Oid attrdefId)
{
    Relation adrel = heap_open(ZQ_ATTRDEF_RELATION_ID, RowExclusiveLock);
    ScanKeyData skey;
    // The row is searched by its own OID, a system column, so the key has a negative column
    // number.
    ScanKeyInit(&skey, ObjectIdAttributeNumber, 3, F_OIDEQ, ObjectIdGetDatum(attrdefId));
    CatalogScanDescriptor scan =
        systable_beginscan(adrel, ZQ_ATTRDEF_OID_INDEX_ID, true, SnapshotNow, 1, &skey);
    HeapTuple tup = systable_getnext(scan);
    if (!HeapTupleIsValid(tup))
        elog(ERROR, "could not find tuple for attrdef %u", attrdefId);
    // The tuple belongs to the scan, so the relation and column are copied out before the scan
    // ends; both are used after it.
    auto *def = (Form_zq_attrdef)GETSTRUCT(tup);
    Oid relid = def->adrelid;
    AttrNumber attnum = def->adnum;
    // The table is locked before its default is removed, and the close at the end keeps the lock,
    // so no other session works with the column while its description changes.
    Relation rel = relation_open(relid, AccessExclusiveLock);
    simple_heap_delete(adrel, &tup->t_self);
    systable_endscan(scan);
    heap_close(adrel, RowExclusiveLock);
    set_atthasdef(relid, attnum, false);
    relation_close(rel, NoLock);
}

/* ---- CHECK constraints ---- */

void StoreRelCheck(Relation rel, const char *ccname, const char *ccbin)
{
    // Both callers store their checks first and then call SetRelationNumChecks, since this
    // function leaves relchecks alone. A new caller has to do the same.
    Node *expr = (Node *)stringToNode(ccbin);
    const char *ccsrc = deparse_expression(
        expr, deparse_context_for(RelationGetRelationName(rel), RelationGetRelid(rel)), false,
        false);
    // The constraint row lists the columns the expression uses: CHECK (a > 0 AND b > a) on columns
    // 1 and 2 gives {1, 2}. One without columns, such as CHECK (1 > 0), gives a null array and a
    // count of 0.
    List *varList = referenced_columns(expr);
    int keycount = list_length(varList);
    int16 *attNos = keycount > 0 ? palloc_array(int16, keycount) : nullptr;
    int i = 0;
    ListCell *lc;
    foreach (lc, varList)
        attNos[i++] = (int16)lfirst_int(lc);
    // The fields for foreign keys and indexes are passed empty. The expression goes in three
    // forms: the tree, its node text and its readable source.
    CreateConstraintEntry(ccname, RelationGetNamespace(rel), CONSTRAINT_CHECK, false, false,
                          RelationGetRelid(rel), attNos, keycount, InvalidOid, InvalidOid,
                          nullptr, 0, ' ', ' ', ' ', InvalidOid, expr, ccbin, ccsrc);
}

// Takes the new total, not a difference. The caller must count the checks already there as well as
// those it has added.
void SetRelationNumChecks(Relation rel, int numchecks)
{
    Relation zq_class = heap_open(ZQ_CLASS_RELATION_ID, RowExclusiveLock);
    HeapTuple tup = SearchSysCacheCopy(CACHE_REL_BY_OID, ObjectIdGetDatum(RelationGetRelid(rel)),
                                       0, 0, 0);
    if (!HeapTupleIsValid(tup))
        elog(ERROR, "cache lookup failed for relation %u", RelationGetRelid(rel));
    auto *row = (Form_zq_class)GETSTRUCT(tup);
    // With a changed count the update of the row itself makes the cached entries out of date. With
    // an equal one no row is written, so the else branch has to announce the change.
    if (row->relchecks != numchecks) {
        row->relchecks = (int16)numchecks;
        simple_heap_update(zq_class, &tup->t_self, tup);
        CatalogUpdateIndexes(zq_class, tup);
    } else {
        /* The cached record's constraints must be rebuilt all the same. */
        CacheInvalidateRelcache(rel);
    }
    heap_freetuple(tup);
    heap_close(zq_class, RowExclusiveLock);
}

// Analyses and stores new defaults and checks for an existing relation. It returns them in cooked
// form, defaults first and then checks, so that the caller can use the analysed expressions
// without repeating the work.
List *AddRelationRawConstraints(Relation rel, List *rawColDefaults, List *rawConstraints)
{
    List *cooked = NIL;
    TupleDesc desc = RelationGetDescr(rel);
    // The count starts from the checks in the open relation's descriptor, which must be up to
    // date: 2 existing checks and 1 new one end as 3. A descriptor without constraint data counts
    // as 0.
    int numchecks = desc->constr != nullptr ? desc->constr->num_check : 0;
    ListCell *lc;

    /* The relation alone, visible by name and for bare column names. */
    ParseState *pstate = make_parsestate(nullptr);
    RangeTblEntry *rte = addRangeTableEntryForRelation(pstate, rel, nullptr, false, true);
    addRTEtoQuery(pstate, rte, true, true, true);

    foreach (lc, rawColDefaults) {
        auto *colDef = (RawColumnDefault *)lfirst(lc);
        // Defaults are for user columns only. Number 1 is attrs[0], so a 0 or a system column's
        // number would index outside the array.
        Assert(colDef->attnum > 0 && colDef->attnum <= desc->natts);
        Form_zq_attribute atp = desc->attrs[colDef->attnum - 1];
        Node *expr = cookDefault(pstate, colDef->raw_default, atp->atttypid, atp->atttypmod,
                                 NameStr(atp->attname));
        StoreAttrDefault(rel, colDef->attnum, nodeToString(expr));
        auto *cc = palloc0_object(CookedConstraint);
        cc->contype = CONSTR_COOKED_DEFAULT;
        cc->attnum = colDef->attnum;
        cc->expr = expr;
        cooked = lappend(cooked, cc);
    }

    // Names given out during this call. Constraints stored in earlier rounds are not yet visible
    // to catalog lookups, as no command counter increment comes between them, so they have to be
    // remembered here.
    List *checknames = NIL;
    foreach (lc, rawConstraints) {
        auto *cdef = (Constraint *)lfirst(lc);
        // The list may hold other kinds of constraints, which are passed over here, as is a check
        // without an expression in either form.
        if (cdef->contype != CONSTR_CHECK ||
            (cdef->raw_expr == nullptr && cdef->cooked_expr == nullptr))
            continue;
        // An expression that comes already analysed is just read back from its text. A raw one
        // goes through the checks of cookCheck.
        Node *expr = cdef->cooked_expr != nullptr ? (Node *)stringToNode(cdef->cooked_expr)
                                                  : cookCheck(pstate, rel, cdef->raw_expr);
        char *ccname;
        // A null name and an empty one both mean that the user gave none.
        if (cdef->name != nullptr && cdef->name[0] != '\0') {
            ccname = cdef->name;
            // The name must be new in two places: among the relation's stored constraints, tested
            // here, and among those added by this call, tested in the loop below.
            if (ConstraintNameIsUsed(CONSTRAINT_RELATION, RelationGetRelid(rel),
                                     RelationGetNamespace(rel), ccname))
                ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                                errmsg("constraint \"%s\" for relation \"%s\" already exists",
                                       ccname, RelationGetRelationName(rel))));
            ListCell *nc;
            foreach (nc, checknames)
                if (strcmp((char *)lfirst(nc), ccname) == 0)
                    ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                                    errmsg("check constraint \"%s\" already exists", ccname)));
        } else {
            /* Named after the one column it references, if only one. */
            List *vars = referenced_columns(expr);
            // CHECK (a > 0) passes the name a to the choice of a constraint name. CHECK (a > b),
            // or an expression without columns, leaves this null, and the name is built without a
            // column.
            const char *colname = nullptr;
            if (list_length(vars) == 1)
                colname = get_attname(RelationGetRelid(rel), (int16)linitial_int(vars));
            ccname = ChooseConstraintName(RelationGetRelationName(rel), colname, "check",
                                          RelationGetNamespace(rel), checknames);
        }
        // Given and chosen names are both added, so that a name chosen in a later round avoids
        // them too.
        checknames = lappend(checknames, ccname);
        StoreRelCheck(rel, ccname, nodeToString(expr));
        auto *cc = palloc0_object(CookedConstraint);
        cc->contype = CONSTR_COOKED_CHECK;
        cc->name = ccname;
        cc->expr = expr;
        cooked = lappend(cooked, cc);
        numchecks++;
    }
    // Called even when only defaults were added. The count is then unchanged, and the call still
    // has the relation's cache entry rebuilt.
    SetRelationNumChecks(rel, numchecks);
    return cooked;
}

// Drops the constraints of the relation that have this name, of whatever kind, and returns their
// number. Finding none gives 0 and no error, so the caller decides whether that is a failure.
int RemoveRelConstraints(Relation rel, const char *constrName, DropBehavior behavior)
{
    Relation conrel = heap_open(ZQ_CONSTRAINT_RELATION_ID, RowExclusiveLock);
    ScanKeyData skey;
    ScanKeyInit(&skey, Anum_zq_constraint_conrelid, 3, F_OIDEQ,
                ObjectIdGetDatum(RelationGetRelid(rel)));
    CatalogScanDescriptor scan =
        systable_beginscan(conrel, ZQ_CONSTRAINT_CONRELID_INDEX_ID, true, SnapshotNow, 1, &skey);
    int ndeleted = 0;
    HeapTuple tup;
    while (HeapTupleIsValid(tup = systable_getnext(scan))) {
        auto *con = (Form_zq_constraint)GETSTRUCT(tup);
        // The index key is the relation alone, so the scan returns all its constraints and the
        // name is compared here.
        if (strcmp(NameStr(con->conname), constrName) != 0)
            continue;
        ObjectAddress object = {ZQ_CONSTRAINT_RELATION_ID, HeapTupleGetOid(tup), 0};
        performDeletion(&object, behavior);
        ndeleted++;
    }
    systable_endscan(scan);
    heap_close(conrel, RowExclusiveLock);
    return ndeleted;
}

/* ---- Truncation ---- */

namespace
{

/* Empties the relation's storage and rebuilds each of its indexes empty. */
void RelationTruncateIndexes(Oid heapId)
{
    Relation heap = heap_open(heapId, AccessExclusiveLock);
    // The list is taken while the heap is open. Closing with NoLock keeps the exclusive lock,
    // which is why the heap can be reopened below without taking one.
    List *indexes = RelationGetIndexList(heap);
    heap_close(heap, NoLock);
    ListCell *lc;
    foreach (lc, indexes) {
        Relation index = index_open(lfirst_oid(lc));
        // index_open is given no lock mode, so the lock is taken here, before the file is cut.
        LockRelation(&index->lockInfo, AccessExclusiveLock);
        // The build expects an empty index file, so the old pages go first.
        RelationTruncate(index, 0);
        IndexInfo *ii = BuildIndexInfo(index);
        /* The build closes both relations (keeping their locks). */
        heap = heap_open(heapId, NoLock);
        // The build scans the heap and would index whatever it finds there. The indexes come out
        // empty because heap_truncate has already cut the heap to 0 pages.
        index_build(heap, index, ii);
    }
    list_free(indexes);
}

} // namespace

// Works in two passes: every relation is opened, locked and checked before the first is emptied,
// so a foreign key that forbids the operation stops it with all the data still in place.
void heap_truncate(List *relids)
{
    List *relations = NIL;
    ListCell *lc;
    foreach (lc, relids) {
        Relation rel = heap_open(lfirst_oid(lc), AccessExclusiveLock);
        relations = lappend(relations, rel);
        // The toast table holds the long values of the table's rows, which are useless without
        // them, so it joins the list and is emptied in the same way, indexes included.
        Oid toastrelid = rel->classRow->reltoastrelid;
        if (OidIsValid(toastrelid))
            relations = lappend(relations, heap_open(toastrelid, AccessExclusiveLock));
    }
    heap_truncate_check_FKs(relations, true);
    foreach (lc, relations) {
        auto *rel = (Relation)lfirst(lc);
        RelationTruncate(rel, 0);
        // This opens the relation again by OID. The reference held here keeps rel valid until the
        // close that follows.
        RelationTruncateIndexes(RelationGetRelid(rel));
        heap_close(rel, NoLock);
    }
    list_free(relations);
}

// Raises an error if a table outside the list has a foreign key to one inside it. tempTables does
// not change the test, only the message: ON COMMIT settings when true, a TRUNCATE command when
// false.
void heap_truncate_check_FKs(List *relations, bool tempTables)
{
    List *oids = NIL;
    bool anyTriggers = false;
    ListCell *lc;
    foreach (lc, relations) {
        auto *rel = (Relation)lfirst(lc);
        oids = lappend_oid(oids, RelationGetRelid(rel));
        // One relation with triggers is enough to make the search below necessary; a list without
        // any avoids reading the whole constraint catalog.
        anyTriggers |= rel->classRow->reltriggers != 0;
    }
    /* Only a table with triggers can be referenced by a foreign key. */
    if (!anyTriggers)
        return;
    Relation conrel = heap_open(ZQ_CONSTRAINT_RELATION_ID, AccessShareLock);
    // No index and no keys: all constraint rows are read, since any table in the database might
    // hold a reference to one of these.
    CatalogScanDescriptor scan =
        systable_beginscan(conrel, InvalidOid, false, SnapshotNow, 0, nullptr);
    HeapTuple tup;
    while (HeapTupleIsValid(tup = systable_getnext(scan))) {
        auto *con = (Form_zq_constraint)GETSTRUCT(tup);
        // With B referencing A, the list {A} is refused and {A, B} is accepted, because the
        // referencing rows go as well. A table that references itself passes for the same reason.
        if (con->contype != CONSTRAINT_FOREIGN || !list_member_oid(oids, con->conrefrelid) ||
            list_member_oid(oids, con->conrelid))
            continue;
        char *relname = get_rel_name(con->conrelid);
        char *refname = get_rel_name(con->conrefrelid);
        // ereport at this level does not return, so the first offending constraint found is the
        // one reported and the general message below is for the other case only.
        if (tempTables)
            ereport(ERROR,
                    (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                     errmsg("unsupported ON COMMIT and foreign key combination"),
                     errdetail("Table \"%s\" references \"%s\" via foreign key constraint "
                               "\"%s\", but they do not have the same ON COMMIT setting.",
                               relname, refname, NameStr(con->conname))));
        ereport(ERROR,
                (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                 errmsg("cannot truncate a table referenced in a foreign key constraint"),
                 errdetail("Table \"%s\" references \"%s\" via foreign key constraint \"%s\".",
                           relname, refname, NameStr(con->conname)),
                 errhint("Truncate table \"%s\" at the same time.", relname)));
    }
    // Reached when no row offended; an error leaves the scan and the lock to the transaction's
    // cleanup.
    systable_endscan(scan);
    heap_close(conrel, AccessShareLock);
}
