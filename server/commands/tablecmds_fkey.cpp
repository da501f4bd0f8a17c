/*
 * Foreign-key constraints of ALTER TABLE ADD CONSTRAINT (and of CREATE
 * TABLE, which parse analysis turns into such an ALTER TABLE): checking
 * the two tables, resolving the key columns and the unique index behind
 * the referenced ones, recording the zq_constraint row, creating the four
 * triggers that enforce it, validating existing rows in phase 3, and
 * keeping the triggers' arguments in step with renames.
 *
 * A constraint is enforced by two check triggers on the referencing table
 * (INSERT, UPDATE) and two action triggers on the referenced one (DELETE,
 * UPDATE), all AFTER ROW constraint triggers named by the constraint and
 * internally dependent on its zq_constraint row.  Their arguments are the
 * constraint name, the two table names, the match type text, then one
 * (referencing, referenced) column name pair per key column; the trigger
 * functions read nothing else, which is why renames rewrite them.
 */
#include <cstring>

#include "server/access/common/indextuple.h"
#include "server/access/heap/heapam.h"
#include "server/access/index/genam.h"
#include "server/catalog/aclchk.h"
#include "server/catalog/catalog_ids.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/dependency.h"
#include "server/catalog/indexing.h"
#include "server/catalog/inval.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/namespace.h"
#include "server/catalog/relcache.h"
#include "server/catalog/syscache.h"
#include "server/catalog/zq_constraint.h"
#include "server/commands/tablecmds.h"
#include "server/commands/tablecmds_internal.h"
#include "server/commands/trigger.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc_typed.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/value.h"
#include "server/parser/gramsupport.h"
#include "server/parser/parse_oper.h"
#include "server/parser/parse_relation.h"
#include "server/transam/snapshot.h"
#include "server/transam/xact.h"
#include "server/types/format_type.h"
#include "server/types/ri_triggers.h"

namespace
{
// Declared ahead because fk_trigger_args calls it well before its definition.
char *fkMatchTypeToString(char match_type);
// Declared ahead because ATAddForeignKeyConstraint, which has to record the constraint row before
// the triggers, stands above the definition.
void createForeignKeyTriggers(Relation rel, FkConstraint *fkconstraint, Oid constrOid);
} // namespace

namespace {

/* The key of a foreign key, both sides. */
struct FkKeys {
    // Entry i of each array describes the i-th column pair of the constraint. The two counts are
    // filled separately and may differ until ATAddForeignKeyConstraint has compared them, so code
    // that pairs the arrays must run after that comparison.
    int numfks = 0;
    int numpks = 0;
    int16 fkattnum[INDEX_MAX_KEYS] = {};
    int16 pkattnum[INDEX_MAX_KEYS] = {};
    Oid fktypoid[INDEX_MAX_KEYS] = {};
    Oid pktypoid[INDEX_MAX_KEYS] = {};
    // Operator classes of the referenced index's columns, stored by position in the constraint
    // rather than by position in the index.
    Oid opclasses[INDEX_MAX_KEYS] = {};
};

/* The table's indexes' zq_index rows, one at a time (caller releases). */
HeapTuple index_row(Oid indexoid)
{
    HeapTuple tuple = SearchSysCache(CACHE_INDEX_BY_RELID, ObjectIdGetDatum(indexoid), 0, 0, 0);
    if (!HeapTupleIsValid(tuple))
        elog(ERROR, "cache lookup failed for index %u", indexoid);
    return tuple;
}

/* The operator classes of an index's key columns. */
const oidvector *index_opclasses(HeapTuple indexTuple)
{
    bool isnull;
    // The result points at the column's data rather than at a copy made here, so callers read what
    // they need before they release the index tuple.
    Datum d = heap_getattr(indexTuple, Anum_zq_index_indclass, GetZqIndexDescriptor(), &isnull);
    Assert(!isnull);
    return (const oidvector *)DatumGetPointer(d);
}

/* Opens the referenced table and checks it, the rights on both tables
 * and that both are temporary or neither is. */
Relation open_referenced_table(FkConstraint *fkconstraint, Relation rel)
{
    // Two of the four triggers are created on this table, so it is locked exclusively from the
    // start. ATAddForeignKeyConstraint later closes it with NoLock, which leaves the lock held
    // until the transaction ends.
    Relation pkrel = heap_openrv(fkconstraint->pktable, AccessExclusiveLock);
    if (pkrel->classRow->relkind != 'r')
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("referenced relation \"%s\" is not a table",
                               RelationGetRelationName(pkrel))));
    AclResult aclresult =
        zq_class_aclcheck(RelationGetRelid(pkrel), GetUserId(), ACL_REFERENCES);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_CLASS, RelationGetRelationName(pkrel));
    if (!allowSystemTableMods && IsSystemRelation(pkrel))
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("permission denied: \"%s\" is a system catalog",
                               RelationGetRelationName(pkrel))));
    // The REFERENCES right is needed on the referencing table as well, not just on the one being
    // pointed at.
    aclresult = zq_class_aclcheck(RelationGetRelid(rel), GetUserId(), ACL_REFERENCES);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_CLASS, RelationGetRelationName(rel));

    // Both mixed cases are refused, here and just below, because a temporary table's contents
    // belong to one session while a permanent table is shared. A constraint across the two could
    // not be enforced for everybody.
    if (pkrel->isTemp && !rel->isTemp)
        ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                        errmsg("cannot reference temporary table from permanent table "
                               "constraint")));
    if (!pkrel->isTemp && rel->isTemp)
        ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                        errmsg("cannot reference permanent table from temporary table "
                               "constraint")));
    return pkrel;
}

/* Each key position needs an "=" between the two column types that takes
 * them as they are: one reached through an implicit cast (integer to
 * text) would compare converted values, not keys.  An operator outside
 * the index's operator class makes every check a full scan. */
void check_key_operators(FkConstraint *fkconstraint, const FkKeys &keys)
{
    // Relies on the caller having found both counts equal and having filled pk_attrs, even when
    // the statement named no referenced columns. Otherwise list_nth could run past the end of one
    // of the lists.
    for (int i = 0; i < keys.numpks; i++) {
        const char *fkname = strVal(list_nth(fkconstraint->fk_attrs, i));
        const char *pkname = strVal(list_nth(fkconstraint->pk_attrs, i));
        // The referenced type is the left operand and the referencing type the right one. The
        // final true asks for a null result instead of an error, so that the message below can
        // name the constraint and both columns.
        Operator o = compatible_oper(list_make1(makeString(pstrdup("="))), keys.pktypoid[i],
                                     keys.fktypoid[i], true);
        if (o == nullptr)
            ereport(ERROR,
                    (errcode(ERRCODE_UNDEFINED_FUNCTION),
                     errmsg("foreign key constraint \"%s\" cannot be implemented",
                            fkconstraint->constr_name),
                     errdetail("Key columns \"%s\" and \"%s\" are of incompatible types: %s and "
                               "%s.",
                               fkname, pkname, format_type_be(keys.fktypoid[i]),
                               format_type_be(keys.pktypoid[i]))));
        // A mismatch here only warns, and the constraint is still created. The operator compares
        // the values correctly, but the referenced index cannot serve it.
        if (!op_in_opclass(oprid(o), keys.opclasses[i]))
            ereport(WARNING,
                    (errmsg("foreign key constraint \"%s\" will require costly sequential scans",
                            fkconstraint->constr_name),
                     errdetail("Key columns \"%s\" and \"%s\" are of different types: %s and %s.",
                               fkname, pkname, format_type_be(keys.fktypoid[i]),
                               format_type_be(keys.pktypoid[i]))));
        // The operator is a syscache tuple, so each one looked up in the loop has to be released
        // here.
        ReleaseSysCache(o);
    }
}

/* The foreign-key trigger arguments, as text values. */
List *fk_trigger_args(FkConstraint *fkconstraint, const char *fkrelname)
{
    // The pairs below are built by walking both lists together, and forboth stops at the end of
    // the shorter one. Without this test, surplus columns would vanish silently from the trigger
    // arguments.
    if (list_length(fkconstraint->fk_attrs) != list_length(fkconstraint->pk_attrs))
        ereport(ERROR, (errcode(ERRCODE_INVALID_FOREIGN_KEY),
                        errmsg("number of referencing and referenced columns for foreign key "
                               "disagree")));
    // The order is fixed, because update_ri_trigger_args finds names by position. A key (a, b) of
    // orders that references (x, y) of items as constraint fk gives eight arguments: fk, orders,
    // items, the match type, a, x, b, y. Referencing columns thus sit at 4, 6 and so on, and
    // referenced ones at 5, 7 and so on.
    List *args = NIL;
    args = lappend(args, makeString(fkconstraint->constr_name));
    args = lappend(args, makeString(pstrdup(fkrelname)));
    args = lappend(args, makeString(fkconstraint->pktable->relname));
    args = lappend(args, makeString(fkMatchTypeToString(fkconstraint->fk_matchtype)));
    ListCell *f, *p;
    forboth (f, fkconstraint->fk_attrs, p, fkconstraint->pk_attrs) {
        // The column name nodes are shared with the constraint's own lists, not copied, so users
        // of the argument list must not modify or free them.
        args = lappend(args, lfirst(f));
        args = lappend(args, lfirst(p));
    }
    return args;
}

/* Creates one constraint trigger and its internal dependency on the
 * constraint. */
Oid create_fk_trigger(CreateTrigStmt *stmt, Oid constrOid)
{
    Oid trigOid = CreateTrigger(stmt, true);
    ObjectAddress trigobj{ZQ_TRIGGER_RELATION_ID, trigOid, 0};
    ObjectAddress constrobj{ZQ_CONSTRAINT_RELATION_ID, constrOid, 0};
    // The internal dependency ties the trigger to its constraint: dropping the constraint removes
    // the trigger, and the trigger cannot be dropped by itself.
    recordDependencyOn(&trigobj, &constrobj, DEPENDENCY_INTERNAL);
    return trigOid;
}

// Builds the part that all four triggers have in common. The trigger goes on the table given as
// "on", and "partner" is the other table of the constraint. The caller still has to set args
// before passing the statement to create_fk_trigger.
CreateTrigStmt *fk_trigger_stmt(FkConstraint *fkconstraint, RangeVar *on, const char *funcname,
                                char event, RangeVar *partner, bool deferrable,
                                bool initdeferred)
{
    CreateTrigStmt *stmt = makeNode(CreateTrigStmt);
    stmt->name = fkconstraint->constr_name;
    stmt->relation = on;
    stmt->funcname = SystemFuncName(funcname);
    stmt->isBefore = false;
    stmt->forEachRow = true;
    // The events field is a string of event letters. Each of these triggers fires for a single
    // event, so it holds one letter and its terminator.
    stmt->events[0] = event;
    stmt->events[1] = '\0';
    stmt->isconstraint = true;
    stmt->deferrable = deferrable;
    stmt->initdeferred = initdeferred;
    stmt->constrRelation = partner;
    return stmt;
}

// The delete and update actions are chosen separately, since a constraint may, for example,
// cascade deletes but refuse key updates. An unknown code raises an error, so no path leaves the
// switch without a result.
const char *delete_action_function(char action)
{
    switch (action) {
    case FKCONSTR_ACTION_NOACTION:
        return "RI_FKey_noaction_del";
    case FKCONSTR_ACTION_RESTRICT:
        return "RI_FKey_restrict_del";
    case FKCONSTR_ACTION_CASCADE:
        return "RI_FKey_cascade_del";
    case FKCONSTR_ACTION_SETNULL:
        return "RI_FKey_setnull_del";
    case FKCONSTR_ACTION_SETDEFAULT:
        return "RI_FKey_setdefault_del";
    default:
        elog(ERROR, "unrecognized FK action type: %d", (int)action);
    }
}

// Counterpart of delete_action_function for changes to the referenced key. A new action code needs
// a case in both switches.
const char *update_action_function(char action)
{
    switch (action) {
    case FKCONSTR_ACTION_NOACTION:
        return "RI_FKey_noaction_upd";
    case FKCONSTR_ACTION_RESTRICT:
        return "RI_FKey_restrict_upd";
    case FKCONSTR_ACTION_CASCADE:
        return "RI_FKey_cascade_upd";
    case FKCONSTR_ACTION_SETNULL:
        return "RI_FKey_setnull_upd";
    case FKCONSTR_ACTION_SETDEFAULT:
        return "RI_FKey_setdefault_upd";
    default:
        elog(ERROR, "unrecognized FK action type: %d", (int)action);
    }
}

} // namespace

namespace
{

/* "FULL", "PARTIAL" or "UNSPECIFIED", newly allocated. */
char *fkMatchTypeToString(char match_type)
{
    switch (match_type) {
    case FKCONSTR_MATCH_FULL:
        return pstrdup("FULL");
    case FKCONSTR_MATCH_PARTIAL:
        return pstrdup("PARTIAL");
    case FKCONSTR_MATCH_UNSPECIFIED:
        return pstrdup("UNSPECIFIED");
    default:
        // elog at ERROR level does not return, which is why nothing follows the switch.
        elog(ERROR, "unrecognized match type: %d", (int)match_type);
    }
}

/* Column numbers and types of the named columns; their count. */
int transformColumnNameList(Oid relId, List *colList, int16 *attnums, Oid *atttypids)
{
    int attnum = 0;
    ListCell *l;
    foreach (l, colList) {
        const char *attname = strVal(lfirst(l));
        HeapTuple atttuple = SearchSysCacheAttName(relId, attname);
        if (!HeapTupleIsValid(atttuple))
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                            errmsg("column \"%s\" referenced in foreign key constraint does not "
                                   "exist",
                                   attname)));
        // Tested before the store, because the callers' arrays have exactly INDEX_MAX_KEYS
        // entries. That many columns are accepted and the next one is refused.
        if (attnum >= INDEX_MAX_KEYS)
            ereport(ERROR, (errcode(ERRCODE_TOO_MANY_COLUMNS),
                            errmsg("cannot have more than %d keys in a foreign key",
                                   INDEX_MAX_KEYS)));
        auto *att = (Form_zq_attribute)GETSTRUCT(atttuple);
        attnums[attnum] = att->attnum;
        atttypids[attnum] = att->atttypid;
        ReleaseSysCache(atttuple);
        attnum++;
    }
    return attnum;
}

/* The primary key's index, column names, numbers, types and operator
 * classes; its column count. */
int transformFkeyGetPrimaryKey(Relation pkrel, Oid *indexOid, List **attnamelist, int16 *attnums,
                               Oid *atttypids, Oid *opclasses)
{
    HeapTuple indexTuple = nullptr;
    ListCell *l;
    // The loop ends with the primary key's row still held, since the code below reads it. Rows of
    // the other indexes are released as they are passed over.
    foreach (l, RelationGetIndexList(pkrel)) {
        HeapTuple tuple = index_row(lfirst_oid(l));
        if (((Form_zq_index)GETSTRUCT(tuple))->indisprimary) {
            indexTuple = tuple;
            *indexOid = lfirst_oid(l);
            break;
        }
        ReleaseSysCache(tuple);
    }
    if (indexTuple == nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("there is no primary key for referenced table \"%s\"",
                               RelationGetRelationName(pkrel))));
    auto *indexStruct = (Form_zq_index)GETSTRUCT(indexTuple);
    *attnamelist = NIL;
    int natts = indexStruct->indnatts;
    for (int i = 0; i < natts; i++) {
        // Column numbers start at 1 while the descriptor's attrs array starts at 0, hence the
        // pkattno - 1 below when the name is fetched.
        int16 pkattno = indexStruct->indkey.values[i];
        attnums[i] = pkattno;
        atttypids[i] = attnumTypeId(pkrel, pkattno);
        // Taken by the same position as the column number. Here the constraint adopts the index's
        // own column order, so nothing has to be rearranged.
        opclasses[i] = index_opclasses(indexTuple)->values[i];
        *attnamelist = lappend(*attnamelist,
                               makeString(pstrdup(NameStr(
                                   RelationGetDescr(pkrel)->attrs[pkattno - 1]->attname))));
    }
    // Safe to release only now: the column count, numbers and operator classes have been copied
    // out, and the names were duplicated from the table's descriptor.
    ReleaseSysCache(indexTuple);
    return natts;
}

/* The unique index over exactly these columns (in any order). */
Oid transformFkeyCheckAttrs(Relation pkrel, int numattrs, int16 *attnums, Oid *opclasses)
{
    ListCell *l;
    foreach (l, RelationGetIndexList(pkrel)) {
        Oid indexoid = lfirst_oid(l);
        HeapTuple indexTuple = index_row(indexoid);
        auto *indexStruct = (Form_zq_index)GETSTRUCT(indexTuple);
        // A partial index guarantees uniqueness only for the rows its predicate covers, and an
        // expression index does so for computed values, so neither can stand behind a referenced
        // key. A unique index with further columns would not prove these columns unique by
        // themselves, hence the equal count.
        bool qualifies = indexStruct->indnatts == numattrs && indexStruct->indisunique &&
                         heap_attisnull(indexTuple, Anum_zq_index_indpred) &&
                         heap_attisnull(indexTuple, Anum_zq_index_indexprs);
        if (qualifies) {
            /* Each list contains the other: the columns may come in any
             * order, and each takes the operator class of its position. */
            for (int i = 0; i < numattrs && qualifies; i++) {
                bool found = false;
                for (int j = 0; j < numattrs; j++)
                    if (attnums[i] == indexStruct->indkey.values[j]) {
                        // Stored under i, the constraint's position, though read from j, the
                        // index's. If the constraint lists columns 2, 1 and the index holds 1, 2,
                        // opclasses[0] receives the class of the index's second column.
                        opclasses[i] = index_opclasses(indexTuple)->values[j];
                        found = true;
                        break;
                    }
                qualifies = found;
            }
            // The reverse direction catches repeated names. Columns 1, 1 against an index on 1, 2
            // have the same count and pass the first loop, but index column 2 finds no partner
            // here and the index is rejected.
            for (int j = 0; j < numattrs && qualifies; j++) {
                bool found = false;
                for (int i = 0; i < numattrs; i++)
                    if (attnums[i] == indexStruct->indkey.values[j])
                        found = true;
                qualifies = found;
            }
        }
        // Released whether or not the index qualifies. The result is unaffected, because the index
        // OID and the operator classes have already been copied.
        ReleaseSysCache(indexTuple);
        if (qualifies)
            return indexoid;
    }
    ereport(ERROR, (errcode(ERRCODE_INVALID_FOREIGN_KEY),
                    errmsg("there is no unique constraint matching given keys for referenced "
                           "table \"%s\"",
                           RelationGetRelationName(pkrel))));
}

} // namespace

void ATAddForeignKeyConstraint(AlterQueueEntry *tab, Relation rel, FkConstraint *fkconstraint)
{
    // The name has to be settled before this point, as the constraint row, the triggers and their
    // first argument all use it.
    Assert(fkconstraint->constr_name != nullptr);
    Relation pkrel = open_referenced_table(fkconstraint, rel);

    FkKeys keys;
    keys.numfks = transformColumnNameList(RelationGetRelid(rel), fkconstraint->fk_attrs,
                                          keys.fkattnum, keys.fktypoid);
    Oid indexOid;
    // With no referenced columns given, the primary key is used and its column names are written
    // back into the constraint node. From then on the key operators check, the trigger arguments
    // and phase 3 see the same explicit list either way.
    if (fkconstraint->pk_attrs == NIL) {
        keys.numpks = transformFkeyGetPrimaryKey(pkrel, &indexOid, &fkconstraint->pk_attrs,
                                                 keys.pkattnum, keys.pktypoid, keys.opclasses);
    } else {
        keys.numpks = transformColumnNameList(RelationGetRelid(pkrel), fkconstraint->pk_attrs,
                                              keys.pkattnum, keys.pktypoid);
        indexOid = transformFkeyCheckAttrs(pkrel, keys.numpks, keys.pkattnum, keys.opclasses);
    }
    // Needed for both branches: two referencing columns against a single-column primary key, for
    // instance, first come to light here. It must precede check_key_operators, which indexes both
    // sides with one counter.
    if (keys.numfks != keys.numpks)
        ereport(ERROR, (errcode(ERRCODE_INVALID_FOREIGN_KEY),
                        errmsg("number of referencing and referenced columns for foreign key "
                               "disagree")));
    check_key_operators(fkconstraint, keys);

    // Existing rows are not checked here but queued for phase 3. The queue entry keeps a pointer
    // to the constraint node, including any column names filled in above, so the node has to live
    // until then.
    if (!fkconstraint->skip_validation) {
        auto *newcon = palloc0_object(PendingCheck);
        newcon->name = fkconstraint->constr_name;
        newcon->kind = PENDING_FOREIGN_KEY;
        newcon->refrelid = RelationGetRelid(pkrel);
        newcon->qual = (Node *)fkconstraint;
        tab->constraints = lappend(tab->constraints, newcon);
    }

    // The row comes first because its OID is what each trigger is made dependent on.
    Oid constrOid = CreateConstraintEntry(
        fkconstraint->constr_name, RelationGetNamespace(rel), CONSTRAINT_FOREIGN,
        fkconstraint->deferrable, fkconstraint->initdeferred, RelationGetRelid(rel),
        keys.fkattnum, keys.numfks, InvalidOid, RelationGetRelid(pkrel), keys.pkattnum,
        keys.numpks, fkconstraint->fk_upd_action, fkconstraint->fk_del_action,
        fkconstraint->fk_matchtype, indexOid, nullptr, nullptr, nullptr);
    createForeignKeyTriggers(rel, fkconstraint, constrOid);
    // Closes the relation but keeps the lock taken in open_referenced_table, so that no other
    // session can change the table before this transaction commits.
    heap_close(pkrel, NoLock);
}

namespace
{

// Creates one of the two triggers on the referencing table, with the referenced table as partner.
// Unlike the action triggers, these take the constraint's deferral settings unchanged.
Oid CreateFKCheckTrigger(RangeVar *myRel, FkConstraint *fkconstraint, Oid constrOid,
                         bool on_insert)
{
    CreateTrigStmt *stmt = fk_trigger_stmt(
        fkconstraint, myRel, on_insert ? "RI_FKey_check_ins" : "RI_FKey_check_upd",
        on_insert ? 'i' : 'u', fkconstraint->pktable, fkconstraint->deferrable,
        fkconstraint->initdeferred);
    stmt->args = fk_trigger_args(fkconstraint, myRel->relname);
    Oid trigOid = create_fk_trigger(stmt, constrOid);
    // Makes this trigger's catalog changes visible before the next one is created.
    CommandCounterIncrement();
    return trigOid;
}

void createForeignKeyTriggers(Relation rel, FkConstraint *fkconstraint, Oid constrOid)
{
    // Names the referencing table with its schema, so that finding it again by name does not
    // depend on the search path.
    RangeVar *myRel = makeRangeVar(get_namespace_name(RelationGetNamespace(rel)),
                                   pstrdup(RelationGetRelationName(rel)));
    // The constraint row was inserted by the current command and becomes visible to the trigger
    // creation only after this increment.
    CommandCounterIncrement();
    CreateFKCheckTrigger(myRel, fkconstraint, constrOid, true);
    CreateFKCheckTrigger(myRel, fkconstraint, constrOid, false);

    /* Only NO ACTION may be deferred: the other actions change or refuse
     * at once. */
    bool deferrable = false, initdeferred = false;
    // Decided separately for each action. With DEFERRABLE INITIALLY DEFERRED, ON DELETE CASCADE
    // and ON UPDATE NO ACTION, the delete trigger gets false for both flags, while the update
    // trigger and both check triggers get true.
    if (fkconstraint->fk_del_action == FKCONSTR_ACTION_NOACTION) {
        deferrable = fkconstraint->deferrable;
        initdeferred = fkconstraint->initdeferred;
    }
    CreateTrigStmt *stmt = fk_trigger_stmt(
        fkconstraint, fkconstraint->pktable, delete_action_function(fkconstraint->fk_del_action),
        'd', myRel, deferrable, initdeferred);
    stmt->args = fk_trigger_args(fkconstraint, myRel->relname);
    create_fk_trigger(stmt, constrOid);
    CommandCounterIncrement();

    // Reset so that a deferrable delete action does not pass its settings on to the update
    // trigger.
    deferrable = initdeferred = false;
    if (fkconstraint->fk_upd_action == FKCONSTR_ACTION_NOACTION) {
        deferrable = fkconstraint->deferrable;
        initdeferred = fkconstraint->initdeferred;
    }
    stmt = fk_trigger_stmt(fkconstraint, fkconstraint->pktable,
                           update_action_function(fkconstraint->fk_upd_action), 'u', myRel,
                           deferrable, initdeferred);
    stmt->args = fk_trigger_args(fkconstraint, myRel->relname);
    create_fk_trigger(stmt, constrOid);
}

} // namespace

void validateForeignKeyConstraint(FkConstraint *fkconstraint, Relation rel, Relation pkrel)
{
    // A true result means that nothing is left to do. Otherwise the slower loop below checks the
    // rows one at a time.
    if (RI_Initial_Check(fkconstraint, rel, pkrel))
        return;

    /* Row by row, with the insert check on each existing row. */
    List *args = fk_trigger_args(fkconstraint, RelationGetRelationName(rel));
    // A stand-alone trigger description on the stack, never entered in zq_trigger, which is why
    // its OID is invalid. It carries the same arguments a stored check trigger would.
    Trigger trig{};
    trig.tgoid = InvalidOid;
    trig.tgname = fkconstraint->constr_name;
    trig.tgenabled = true;
    trig.tgisconstraint = true;
    trig.tgconstrrelid = RelationGetRelid(pkrel);
    // Not deferrable, since the check function is called directly and its verdict is wanted at
    // once.
    trig.tgdeferrable = false;
    trig.tginitdeferred = false;
    trig.tgnargs = (int16)list_length(args);
    trig.tgargs = palloc_array(char *, trig.tgnargs);
    int i = 0;
    ListCell *l;
    foreach (l, args)
        trig.tgargs[i++] = strVal(lfirst(l));

    HeapScanDescriptor scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
    HeapTuple tuple;
    while ((tuple = heap_getnext(scan, ForwardScanDirection)) != nullptr) {
        TriggerCallData trigdata{};
        trigdata.type = T_TriggerCallData;
        // Presents each existing row as though it had just been inserted. The row goes in
        // tg_trigtuple and there is no new tuple, as is usual for an insert.
        trigdata.tg_event = TRIGGER_EVENT_INSERT | TRIGGER_EVENT_ROW;
        trigdata.tg_relation = rel;
        trigdata.tg_trigtuple = tuple;
        trigdata.tg_newtuple = nullptr;
        trigdata.tg_trigger = &trig;
        trigdata.tg_trigtuplebuf = InvalidBuffer;
        trigdata.tg_newtuplebuf = InvalidBuffer;
        FunctionCallInfoData fcinfo;
        InitFunctionCallInfoData(fcinfo, nullptr, 0, (Node *)&trigdata, nullptr);
        (void)RI_FKey_check_ins(&fcinfo);
    }
    heap_endscan(scan);
    // Frees just the pointer array. The strings belong to the argument list and partly to the
    // constraint node, which outlives this call.
    pfree(trig.tgargs);
}

/* ---- renames ---- */

namespace {

/* The arguments stored in tgargs: each string followed by a NUL byte. */
char **read_trigger_args(HeapTuple tuple, TupleDesc desc, int nargs)
{
    bool isnull;
    Datum d = heap_getattr(tuple, Anum_zq_trigger_tgargs, desc, &isnull);
    if (isnull)
        return nullptr;
    struct varlena *val = ZQ_DETOAST_DATUM(d);
    const char *p = VARDATA(val);
    // The length word counts its own header, so subtracting VARHDRSZ leaves the end of the string
    // data.
    const char *end = p + (VARSIZE(val) - VARHDRSZ);
    auto **argv = palloc_array(char *, nargs);
    for (int i = 0; i < nargs; i++) {
        // Fewer strings than tgnargs promises gives a null result, and update_ri_trigger_args then
        // leaves that trigger as it is.
        if (p >= end)
            return nullptr;
        // Each string is copied, so the caller may replace single entries without touching the
        // catalog tuple.
        argv[i] = pstrdup(p);
        p += strlen(argv[i]) + 1;
    }
    return argv;
}

// The inverse of read_trigger_args. The strings fk and a take 3 + 2 = 5 bytes of data after the
// header, since each NUL is counted and copied with its string.
Datum build_trigger_args(char **argv, int nargs)
{
    size_t len = 0;
    for (int i = 0; i < nargs; i++)
        len += strlen(argv[i]) + 1;
    auto *result = palloc_sized<struct varlena>(VARHDRSZ + len);
    SET_VARSIZE(result, VARHDRSZ + len);
    char *p = VARDATA(result);
    for (int i = 0; i < nargs; i++) {
        size_t n = strlen(argv[i]) + 1;
        memcpy(p, argv[i], n);
        p += n;
    }
    return PointerGetDatum(result);
}

} // namespace

// Renames a table (update_relname) or one of its columns in stored trigger arguments. One call
// covers either the triggers on the table itself or, with fk_scan, those that have it as partner.
// Each call looks at only one side of a constraint per trigger, so a table that references itself
// needs both scans to have both sides renamed.
void update_ri_trigger_args(Oid relid, const char *oldname, const char *newname, bool fk_scan,
                            bool update_relname)
{
    Relation tgrel = heap_open(ZQ_TRIGGER_RELATION_ID, RowExclusiveLock);
    TupleDesc desc = RelationGetDescr(tgrel);
    ScanKeyData skey;
    Oid indexId;
    if (fk_scan) {
        ScanKeyInit(&skey, Anum_zq_trigger_tgconstrrelid, 3, F_OIDEQ, ObjectIdGetDatum(relid));
        indexId = ZQ_TRIGGER_TGCONSTRRELID_INDEX_ID;
    } else {
        ScanKeyInit(&skey, Anum_zq_trigger_tgrelid, 3, F_OIDEQ, ObjectIdGetDatum(relid));
        // Only the leading column of this index is given, which finds all triggers of the table
        // whatever their names.
        indexId = ZQ_TRIGGER_TGRELID_TGNAME_INDEX_ID;
    }
    CatalogScanDescriptor scan = systable_beginscan(tgrel, indexId, true, SnapshotNow, 1, &skey);
    HeapTuple tuple;
    while (HeapTupleIsValid(tuple = systable_getnext(scan))) {
        auto *trig = (Form_zq_trigger)GETSTRUCT(tuple);
        int tg_type = RI_FKey_trigger_type(trig->tgfoid);
        int nargs = trig->tgnargs;
        // Leaves out triggers that do not belong to foreign keys. The lower limit guarantees the
        // four fixed arguments, so the table names at 1 and 2 can be read without a further test.
        if (tg_type == FK_TRIGGER_NONE || nargs < 4 || nargs > 68)
            continue;
        char **argv = read_trigger_args(tuple, desc, nargs);
        if (argv == nullptr)
            continue;

        /* A referenced-side trigger found by its own table, or a check
         * trigger found by its partner, names the renamed table on the
         * referenced side. */
        bool examine_pk = (tg_type == FK_TRIGGER_REFERENCED) == !fk_scan;
        bool changed = false;
        if (update_relname) {
            int argno = examine_pk ? 2 : 1;
            if (strcmp(argv[argno], oldname) == 0) {
                argv[argno] = pstrdup(newname);
                changed = true;
            }
        } else {
            // Steps over the pairs on one side only, because both tables may have a column of the
            // same name. With eight arguments the referenced side visits 5 and 7, the referencing
            // side 4 and 6.
            for (int i = examine_pk ? 5 : 4; i < nargs; i += 2)
                if (strcmp(argv[i], oldname) == 0) {
                    argv[i] = pstrdup(newname);
                    changed = true;
                }
        }
        // Rows without the old name are not rewritten, which spares needless catalog updates and
        // cache invalidations.
        if (!changed)
            continue;

        Datum values[Natts_zq_trigger] = {};
        char nulls[Natts_zq_trigger];
        char replace[Natts_zq_trigger];
        // In these arrays a blank means not null and not replaced, so only tgargs, marked 'r'
        // below, changes and the other columns are carried over from the old tuple.
        memset(nulls, ' ', sizeof(nulls));
        memset(replace, ' ', sizeof(replace));
        values[Anum_zq_trigger_tgargs - 1] = build_trigger_args(argv, nargs);
        replace[Anum_zq_trigger_tgargs - 1] = 'r';
        HeapTuple newtup = heap_modifytuple(tuple, desc, values, nulls, replace);
        simple_heap_update(tgrel, &tuple->t_self, newtup);
        // simple_heap_update stores a new row version but does not maintain indexes, so their
        // entries are added here.
        CatalogUpdateIndexes(tgrel, newtup);
        /* The trigger's own table caches the arguments too. */
        if (trig->tgrelid != relid)
            CacheInvalidateRelcacheByRelid(trig->tgrelid);
        heap_freetuple(newtup);
    }
    systable_endscan(scan);
    heap_close(tgrel, RowExclusiveLock);
    // Comes after the scan has ended, so the rewritten rows become visible to later commands and
    // not to the loop that produced them.
    CommandCounterIncrement();
}
