/*
 * The referential-integrity trigger functions and the one-query check of a
 * new foreign key.
 *
 * The referencing (fk) table carries two check triggers (INSERT, UPDATE)
 * that look the new key up in the referenced (pk) table; the pk table
 * carries one action trigger for DELETE and one for UPDATE (NO ACTION,
 * RESTRICT, CASCADE, SET NULL or SET DEFAULT) that look for, delete or
 * change the referencing rows.  Each runs one generated statement through
 * SPI, whose plan is cached per trigger and statement kind
 * (ri_querycache.cpp).  Statements name relations and columns fully
 * quoted and schema-qualified, so they never depend on the search path.
 *
 * Invariants: the other table of a trigger is its constraint relation; a
 * key without columns (4 arguments) is checked only for the existence of
 * some pk row; rows with a null in their key are never checked (MATCH FULL
 * refuses a partly null key outright).
 */
#include <cstdio>
#include <cstring>

#include "server/access/heap/heapam.h"
#include "server/catalog/aclchk.h"
#include "server/catalog/catalog_oids.h"
#include "server/commands/trigger.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/guc.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/stringinfo.h"
#include "server/nodes/parsenodes.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/storage/lmgr/lock.h"
#include "server/transam/snapshot.h"
#include "server/types/ri_internal.h"
#include "server/types/ri_triggers.h"

using namespace zq_ri;

namespace {

/* The key column names of the trigger arguments. */
const char *fk_colname(char **argv, int i)
{
    return argv[RI_FIRST_ATTNAME_ARGNO + 2 * i];
}

const char *pk_colname(char **argv, int i)
{
    return argv[RI_FIRST_ATTNAME_ARGNO + 2 * i + 1];
}

/* Appends " WHERE c1 = $p AND c2 = $p+1 ..." over the chosen side's columns. */
void append_key_match(StringInfo q, const RICall &call, int nkeys, bool pk_side, int first_param)
{
    for (int i = 0; i < nkeys; i++) {
        appendStringInfoString(q, i == 0 ? " WHERE " : " AND ");
        quoteOneName(q, pk_side ? pk_colname(call.tgargs, i) : fk_colname(call.tgargs, i));
        appendStringInfo(q, " = $%d", first_param + i);
    }
}

/* "SELECT 1 FROM ONLY rel x WHERE key = $1 ... FOR SHARE OF x" over the
 * first nkeys key columns of the chosen side: finds and share-locks a row
 * holding the key. */
char *select_for_share(Relation rel, const RICall &call, int nkeys, bool pk_side)
{
    StringInfoData q;
    initStringInfo(&q);
    appendStringInfoString(&q, "SELECT 1 FROM ONLY ");
    quoteRelationName(&q, rel);
    appendStringInfoString(&q, " x");
    append_key_match(&q, call, nkeys, pk_side, 1);
    appendStringInfoString(&q, " FOR SHARE OF x");
    return q.data;
}

/* The parameter types: the chosen side's key column types. */
void key_types(Relation rel, const RIQueryKey *key, int pairidx, Oid *types, int times)
{
    TupleDesc desc = RelationGetDescr(rel);
    for (int t = 0; t < times; t++)
        for (int i = 0; i < key->nkeypairs; i++)
            types[t * key->nkeypairs + i] = desc->attrs[key->keypair[i][pairidx] - 1]->atttypid;
}

/* Whether the row is still visible to its own transaction: a row deleted
 * again before a deferred check runs needs no check.  The call data
 * carries no buffer, so the row is read again from its page. */
bool row_visible_to_itself(Relation rel, HeapTuple row)
{
    HeapTupleData tuple;
    tuple.t_self = row->t_self;
    Buffer buffer = InvalidBuffer;
    if (!heap_fetch(rel, SnapshotItself, &tuple, &buffer, false, nullptr))
        return false;
    ReleaseBuffer(buffer);
    return true;
}

int match_type(const RICall &call)
{
    int match = ri_DetermineMatchType(call.tgargs[RI_MATCH_TYPE_ARGNO]);
    if (match == RI_MATCH_PARTIAL)
        ri_partial_not_implemented();
    return match;
}

/* A cached plan, or the statement prepared and (when cache) cached. */
SPIPlan *plan_for(const RIQueryKey *key, const char *query, int nargs, Oid *types,
                  Relation fk_rel, Relation pk_rel, bool cache)
{
    SPIPlan *plan = cache ? ri_FetchPreparedPlan(key) : nullptr;
    if (plan == nullptr)
        plan = ri_PlanCheck(query, nargs, types, key, fk_rel, pk_rel, cache);
    return plan;
}

/* The FK-side check of an inserted or updated row. */
Datum RI_FKey_check(FunctionCallInfo fcinfo)
{
    RICall call = ri_CheckTrigger(fcinfo, "RI_FKey_check", RI_TRIGTYPE_INUP);
    Relation fk_rel = call.rel;
    Relation pk_rel = heap_open(call.tgconstrrelid, RowShareLock);
    HeapTuple new_row = call.newtuple != nullptr ? call.newtuple : call.trigtuple;
    if (!row_visible_to_itself(fk_rel, new_row)) {
        heap_close(pk_rel, RowShareLock);
        return PointerGetDatum(nullptr);
    }

    RIQueryKey qkey;
    const char *constrname = call.tgargs[RI_CONSTRAINT_NAME_ARGNO];
    if (call.tgnargs == RI_FIRST_ATTNAME_ARGNO) {
        /* A key without columns: some pk row must exist. */
        ri_BuildQueryKeyFull(&qkey, call.tgoid, RI_PLAN_CHECK_LOOKUPPK_NOCOLS, fk_rel, pk_rel,
                             call.tgnargs, call.tgargs);
        ri_spi_connect();
        SPIPlan *plan = plan_for(&qkey, select_for_share(pk_rel, call, 0, true), 0, nullptr,
                                 fk_rel, pk_rel, true);
        ri_PerformCheck(&qkey, plan, fk_rel, pk_rel, nullptr, nullptr, false, SPI_OK_SELECT,
                        constrname);
        ri_spi_finish();
        heap_close(pk_rel, RowShareLock);
        return PointerGetDatum(nullptr);
    }

    int match = match_type(call);
    ri_BuildQueryKeyFull(&qkey, call.tgoid, RI_PLAN_CHECK_LOOKUPPK, fk_rel, pk_rel, call.tgnargs,
                         call.tgargs);
    switch (ri_NullCheck(fk_rel, new_row, &qkey, RI_KEYPAIR_FK_IDX)) {
    case RI_KEYS_ALL_NULL:
        heap_close(pk_rel, RowShareLock);
        return PointerGetDatum(nullptr);
    case RI_KEYS_SOME_NULL:
        if (match == RI_MATCH_FULL)
            ereport(ERROR, (errcode(ERRCODE_FOREIGN_KEY_VIOLATION),
                            errmsg("insert or update on table \"%s\" violates foreign key "
                                   "constraint \"%s\"",
                                   RelationGetRelationName(fk_rel), constrname),
                            errdetail("MATCH FULL does not allow mixing of null and nonnull "
                                      "key values.")));
        heap_close(pk_rel, RowShareLock);
        return PointerGetDatum(nullptr);
    default:
        break;
    }

    ri_spi_connect();
    Oid types[RI_MAX_NUMKEYS];
    key_types(fk_rel, &qkey, RI_KEYPAIR_FK_IDX, types, 1);
    SPIPlan *plan = plan_for(&qkey, select_for_share(pk_rel, call, qkey.nkeypairs, true),
                             qkey.nkeypairs, types, fk_rel, pk_rel, true);
    ri_PerformCheck(&qkey, plan, fk_rel, pk_rel, nullptr, new_row, false, SPI_OK_SELECT,
                    constrname);
    ri_spi_finish();
    heap_close(pk_rel, RowShareLock);
    return PointerGetDatum(nullptr);
}

/* Whether another pk row still holds the old row's key (so NO ACTION has
 * nothing to check): for example one deleted and inserted again. */
bool ri_Check_Pk_Match(Relation pk_rel, HeapTuple old_row, const RICall &call, int match)
{
    RIQueryKey qkey;
    ri_BuildQueryKeyPkCheck(&qkey, call.tgoid, RI_PLAN_CHECK_LOOKUPPK, pk_rel, call.tgnargs,
                            call.tgargs);
    switch (ri_NullCheck(pk_rel, old_row, &qkey, RI_KEYPAIR_PK_IDX)) {
    case RI_KEYS_ALL_NULL:
        return true;
    case RI_KEYS_SOME_NULL:
        if (match == RI_MATCH_PARTIAL)
            ri_partial_not_implemented();
        return true;
    default:
        break;
    }
    ri_spi_connect();
    Oid types[RI_MAX_NUMKEYS];
    key_types(pk_rel, &qkey, RI_KEYPAIR_PK_IDX, types, 1);
    SPIPlan *plan = plan_for(&qkey, select_for_share(pk_rel, call, qkey.nkeypairs, true),
                             qkey.nkeypairs, types, nullptr, pk_rel, true);
    bool found = ri_PerformCheck(&qkey, plan, nullptr, pk_rel, old_row, nullptr, true,
                                 SPI_OK_SELECT, nullptr);
    ri_spi_finish();
    return found;
}

/* What a PK-side function does to the referencing rows. */
enum class PkAction { NoAction, Restrict, Cascade, SetNull, SetDefault };

struct PkActionInfo {
    int delete_queryno;
    int update_queryno;
    LockMode lockmode;
};

PkActionInfo action_info(PkAction action)
{
    switch (action) {
    case PkAction::NoAction:
        return {RI_PLAN_NOACTION_DEL_CHECKREF, RI_PLAN_NOACTION_UPD_CHECKREF, RowShareLock};
    case PkAction::Restrict:
        return {RI_PLAN_RESTRICT_DEL_CHECKREF, RI_PLAN_RESTRICT_UPD_CHECKREF, RowShareLock};
    case PkAction::Cascade:
        return {RI_PLAN_CASCADE_DEL_DODELETE, RI_PLAN_CASCADE_UPD_DOUPDATE, RowExclusiveLock};
    case PkAction::SetNull:
        return {RI_PLAN_SETNULL_DEL_DOUPDATE, RI_PLAN_SETNULL_UPD_DOUPDATE, RowExclusiveLock};
    case PkAction::SetDefault:
        return {RI_PLAN_SETNULL_DEL_DOUPDATE, RI_PLAN_SETNULL_DEL_DOUPDATE, RowExclusiveLock};
    }
    elog(ERROR, "unrecognized referential action: %d", (int)action);
}

/* The statement of a PK-side action on the fk table, its parameter count,
 * whether its plan may be cached, and its expected SPI result. */
struct PkStatement {
    StringInfoData text;
    int nparams;
    bool cache;
    int expect;
};

PkStatement build_pk_statement(PkAction action, bool is_update, const RICall &call,
                               const RIQueryKey &qkey, Relation fk_rel, Relation pk_rel,
                               HeapTuple old_row, HeapTuple new_row, int match)
{
    PkStatement st;
    initStringInfo(&st.text);
    int n = qkey.nkeypairs;
    st.nparams = n;
    st.cache = true;
    switch (action) {
    case PkAction::NoAction:
    case PkAction::Restrict:
        appendStringInfoString(&st.text, select_for_share(fk_rel, call, n, false));
        st.expect = SPI_OK_SELECT;
        return st;
    case PkAction::Cascade:
        if (!is_update) {
            appendStringInfoString(&st.text, "DELETE FROM ONLY ");
            quoteRelationName(&st.text, fk_rel);
            append_key_match(&st.text, call, n, false, 1);
            st.expect = SPI_OK_DELETE;
            return st;
        }
        appendStringInfoString(&st.text, "UPDATE ONLY ");
        quoteRelationName(&st.text, fk_rel);
        appendStringInfoString(&st.text, " SET");
        for (int i = 0; i < n; i++) {
            appendStringInfoString(&st.text, i == 0 ? " " : ", ");
            quoteOneName(&st.text, fk_colname(call.tgargs, i));
            appendStringInfo(&st.text, " = $%d", i + 1);
        }
        append_key_match(&st.text, call, n, false, n + 1);
        st.nparams = 2 * n;
        st.expect = SPI_OK_UPDATE;
        return st;
    case PkAction::SetNull:
    case PkAction::SetDefault: {
        const char *value = action == PkAction::SetNull ? "NULL" : "DEFAULT";
        appendStringInfoString(&st.text, "UPDATE ONLY ");
        quoteRelationName(&st.text, fk_rel);
        appendStringInfoString(&st.text, " SET");
        /* On UPDATE under MATCH UNSPECIFIED only the columns whose
         * referenced value changed are cleared. */
        bool all = !is_update || match == RI_MATCH_FULL;
        bool first = true;
        for (int i = 0; i < n; i++) {
            if (!all && ri_OneKeyEqual(pk_rel, i, old_row, new_row, &qkey, RI_KEYPAIR_PK_IDX))
                continue;
            appendStringInfoString(&st.text, first ? " " : ", ");
            quoteOneName(&st.text, fk_colname(call.tgargs, i));
            appendStringInfo(&st.text, " = %s", value);
            first = false;
        }
        append_key_match(&st.text, call, n, false, 1);
        st.expect = SPI_OK_UPDATE;
        st.cache = action == PkAction::SetNull &&
                   (all || ri_AllKeysUnequal(pk_rel, old_row, new_row, &qkey, RI_KEYPAIR_PK_IDX));
        return st;
    }
    }
    elog(ERROR, "unrecognized referential action: %d", (int)action);
}

/* The common body of the ten PK-side functions. */
Datum ri_pk_action(FunctionCallInfo fcinfo, const char *funcname, PkAction action,
                   bool is_update)
{
    RICall call = ri_CheckTrigger(fcinfo, funcname,
                                  is_update ? RI_TRIGTYPE_UPDATE : RI_TRIGTYPE_DELETE);
    if (call.tgnargs == RI_FIRST_ATTNAME_ARGNO)
        return PointerGetDatum(nullptr);
    PkActionInfo info = action_info(action);
    Relation pk_rel = call.rel;
    Relation fk_rel = heap_open(call.tgconstrrelid, info.lockmode);
    HeapTuple old_row = call.trigtuple;
    HeapTuple new_row = call.newtuple;
    int match = match_type(call);

    RIQueryKey qkey;
    ri_BuildQueryKeyFull(&qkey, call.tgoid, is_update ? info.update_queryno : info.delete_queryno,
                         fk_rel, pk_rel, call.tgnargs, call.tgargs);
    bool act = ri_NullCheck(pk_rel, old_row, &qkey, RI_KEYPAIR_PK_IDX) == RI_KEYS_NONE_NULL;
    if (act && is_update && ri_KeysEqual(pk_rel, old_row, new_row, &qkey, RI_KEYPAIR_PK_IDX))
        act = false;
    if (act && action == PkAction::NoAction && ri_Check_Pk_Match(pk_rel, old_row, call, match))
        act = false;
    if (!act) {
        heap_close(fk_rel, info.lockmode);
        return PointerGetDatum(nullptr);
    }

    ri_spi_connect();
    PkStatement st = build_pk_statement(action, is_update, call, qkey, fk_rel, pk_rel, old_row,
                                        new_row, match);
    Oid types[RI_MAX_NUMKEYS * 2];
    key_types(pk_rel, &qkey, RI_KEYPAIR_PK_IDX, types, st.nparams / qkey.nkeypairs);
    SPIPlan *plan =
        plan_for(&qkey, st.text.data, st.nparams, types, fk_rel, pk_rel, st.cache);
    bool select = st.expect == SPI_OK_SELECT;
    ri_PerformCheck(&qkey, plan, fk_rel, pk_rel, old_row,
                    action == PkAction::Cascade && is_update ? new_row : nullptr, true,
                    st.expect, select ? call.tgargs[RI_CONSTRAINT_NAME_ARGNO] : nullptr);
    ri_spi_finish();
    heap_close(fk_rel, info.lockmode);

    /* The rows now holding the default key must still find a pk row. */
    if (action == PkAction::SetDefault)
        return is_update ? RI_FKey_noaction_upd(fcinfo) : RI_FKey_noaction_del(fcinfo);
    return PointerGetDatum(nullptr);
}

} // namespace

Datum RI_FKey_check_ins(ZQ_FUNCTION_ARGS)
{
    return RI_FKey_check(fcinfo);
}

Datum RI_FKey_check_upd(ZQ_FUNCTION_ARGS)
{
    return RI_FKey_check(fcinfo);
}

/* The PK-side functions differ only in their action and event. */
#define RI_PK_ACTION_FUNCTION(name, action, is_update)                                             \
    Datum name(ZQ_FUNCTION_ARGS)                                                                   \
    {                                                                                              \
        return ri_pk_action(fcinfo, #name, PkAction::action, is_update);                           \
    }

RI_PK_ACTION_FUNCTION(RI_FKey_noaction_del, NoAction, false)
RI_PK_ACTION_FUNCTION(RI_FKey_noaction_upd, NoAction, true)
RI_PK_ACTION_FUNCTION(RI_FKey_restrict_del, Restrict, false)
RI_PK_ACTION_FUNCTION(RI_FKey_restrict_upd, Restrict, true)
RI_PK_ACTION_FUNCTION(RI_FKey_cascade_del, Cascade, false)
RI_PK_ACTION_FUNCTION(RI_FKey_cascade_upd, Cascade, true)
RI_PK_ACTION_FUNCTION(RI_FKey_setnull_del, SetNull, false)
RI_PK_ACTION_FUNCTION(RI_FKey_setnull_upd, SetNull, true)
RI_PK_ACTION_FUNCTION(RI_FKey_setdefault_del, SetDefault, false)
RI_PK_ACTION_FUNCTION(RI_FKey_setdefault_upd, SetDefault, true)

/* ---- entry points for the trigger queue and the table commands ---- */

namespace {

/* Shared body of the two key-equality tests. */
bool keyequal_upd(Trigger *trigger, Relation rel, HeapTuple old_row, HeapTuple new_row,
                  bool pk_side)
{
    int nargs = trigger->tgnargs;
    if (nargs < RI_FIRST_ATTNAME_ARGNO || nargs > RI_MAX_ARGUMENTS || nargs % 2 != 0)
        ereport(ERROR, (errcode(ERRCODE_E_R_I_E_TRIGGER_PROTOCOL_VIOLATED),
                        errmsg("function \"%s\" called with wrong number of trigger arguments",
                               "RI_FKey_keyequal_upd")));
    if (nargs == RI_FIRST_ATTNAME_ARGNO)
        return true;
    if (!OidIsValid(trigger->tgconstrrelid))
        ereport(ERROR,
                (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                 errmsg("no target table given for trigger \"%s\" on table \"%s\"",
                        trigger->tgname, RelationGetRelationName(rel)),
                 errhint("Remove this referential integrity trigger and its mates, then do "
                         "ALTER TABLE ADD CONSTRAINT.")));
    Relation other = heap_open(trigger->tgconstrrelid, AccessShareLock);
    RIQueryKey qkey;
    if (pk_side)
        ri_BuildQueryKeyFull(&qkey, trigger->tgoid, RI_PLAN_KEYEQUAL_UPD, other, rel, nargs,
                             trigger->tgargs);
    else
        ri_BuildQueryKeyFull(&qkey, trigger->tgoid, RI_PLAN_KEYEQUAL_UPD, rel, other, nargs,
                             trigger->tgargs);
    heap_close(other, AccessShareLock);
    if (ri_DetermineMatchType(trigger->tgargs[RI_MATCH_TYPE_ARGNO]) == RI_MATCH_PARTIAL)
        ri_partial_not_implemented();
    return ri_KeysEqual(rel, old_row, new_row, &qkey,
                        pk_side ? RI_KEYPAIR_PK_IDX : RI_KEYPAIR_FK_IDX);
}

} // namespace

bool RI_FKey_keyequal_upd_pk(Trigger *trigger, Relation pk_rel, HeapTuple old_row,
                             HeapTuple new_row)
{
    return keyequal_upd(trigger, pk_rel, old_row, new_row, true);
}

bool RI_FKey_keyequal_upd_fk(Trigger *trigger, Relation fk_rel, HeapTuple old_row,
                             HeapTuple new_row)
{
    return keyequal_upd(trigger, fk_rel, old_row, new_row, false);
}

int RI_FKey_trigger_type(Oid tgfoid)
{
    switch (tgfoid) {
    case F_RI_FKEY_CASCADE_DEL:
    case F_RI_FKEY_CASCADE_UPD:
    case F_RI_FKEY_RESTRICT_DEL:
    case F_RI_FKEY_RESTRICT_UPD:
    case F_RI_FKEY_SETNULL_DEL:
    case F_RI_FKEY_SETNULL_UPD:
    case F_RI_FKEY_SETDEFAULT_DEL:
    case F_RI_FKEY_SETDEFAULT_UPD:
    case F_RI_FKEY_NOACTION_DEL:
    case F_RI_FKEY_NOACTION_UPD:
        return FK_TRIGGER_REFERENCED;
    case F_RI_FKEY_CHECK_INS:
    case F_RI_FKEY_CHECK_UPD:
        return FK_TRIGGER_REFERENCING;
    default:
        return FK_TRIGGER_NONE;
    }
}

namespace {

/* Sets work_mem for the rest of the transaction (SET LOCAL). */
void set_work_mem(int kilobytes)
{
    char value[32];
    snprintf(value, sizeof(value), "%d", kilobytes);
    (void)set_config_option("work_mem", value, GUC_USER, GUC_S_SESSION, true, true);
}

/* The outer-join query that finds the rows without a referenced row. */
char *initial_check_query(FkConstraint *fk, Relation fk_rel, Relation pk_rel)
{
    StringInfoData q;
    initStringInfo(&q);
    appendStringInfoString(&q, "SELECT ");
    ListCell *l;
    const char *sep = "";
    foreach (l, fk->fk_attrs) {
        appendStringInfo(&q, "%sfk.", sep);
        quoteOneName(&q, strVal(lfirst(l)));
        sep = ", ";
    }
    appendStringInfoString(&q, " FROM ONLY ");
    quoteRelationName(&q, fk_rel);
    appendStringInfoString(&q, " fk LEFT OUTER JOIN ONLY ");
    quoteRelationName(&q, pk_rel);
    appendStringInfoString(&q, " pk ON (");
    sep = "";
    ListCell *f, *p;
    forboth (f, fk->fk_attrs, p, fk->pk_attrs) {
        appendStringInfo(&q, "%spk.", sep);
        quoteOneName(&q, strVal(lfirst(p)));
        appendStringInfoString(&q, "=fk.");
        quoteOneName(&q, strVal(lfirst(f)));
        sep = " AND ";
    }
    appendStringInfoString(&q, ") WHERE pk.");
    quoteOneName(&q, strVal(linitial(fk->pk_attrs)));
    appendStringInfoString(&q, " IS NULL AND (");
    switch (fk->fk_matchtype) {
    case FKCONSTR_MATCH_UNSPECIFIED:
        sep = " AND ";
        break;
    case FKCONSTR_MATCH_FULL:
        sep = " OR ";
        break;
    case FKCONSTR_MATCH_PARTIAL:
        ri_partial_not_implemented();
    default:
        elog(ERROR, "unrecognized match type: %d", fk->fk_matchtype);
    }
    bool first = true;
    foreach (l, fk->fk_attrs) {
        appendStringInfoString(&q, first ? "fk." : sep);
        if (!first)
            appendStringInfoString(&q, "fk.");
        quoteOneName(&q, strVal(lfirst(l)));
        appendStringInfoString(&q, " IS NOT NULL");
        first = false;
    }
    appendStringInfoChar(&q, ')');
    return q.data;
}

} // namespace

bool RI_Initial_Check(FkConstraint *fkconstraint, Relation fk_rel, Relation pk_rel)
{
    if (zq_class_aclcheck(RelationGetRelid(fk_rel), GetUserId(), ACL_SELECT) != ACLCHECK_OK ||
        zq_class_aclcheck(RelationGetRelid(pk_rel), GetUserId(), ACL_SELECT) != ACLCHECK_OK)
        return false;
    char *query = initial_check_query(fkconstraint, fk_rel, pk_rel);

    /* The outer join may sort or hash the whole table: give it the
     * maintenance budget for this statement. */
    int old_work_mem = work_mem;
    set_work_mem(maintenance_work_mem);

    ri_spi_connect();
    SPIPlan *plan = SPI_prepare(query, 0, nullptr);
    if (plan == nullptr)
        elog(ERROR, "SPI_prepare returned %d for %s", SPI_result, query);
    int spi_result = SPI_execute_snapshot(plan, nullptr, nullptr,
                                          CopySnapshot(GetLatestSnapshot()), InvalidSnapshot,
                                          true, 1);
    if (spi_result != SPI_OK_SELECT)
        elog(ERROR, "SPI_execute_snapshot returned %d", spi_result);

    if (SPI_processed > 0) {
        HeapTuple tuple = SPI_tuptable->vals[0];
        TupleDesc tupdesc = SPI_tuptable->tupdesc;
        int nkeys = list_length(fkconstraint->fk_attrs);
        if (fkconstraint->fk_matchtype == FKCONSTR_MATCH_FULL) {
            for (int i = 1; i <= nkeys; i++) {
                bool isnull;
                (void)SPI_getbinval(tuple, tupdesc, i, &isnull);
                if (isnull)
                    ereport(ERROR, (errcode(ERRCODE_FOREIGN_KEY_VIOLATION),
                                    errmsg("insert or update on table \"%s\" violates foreign "
                                           "key constraint \"%s\"",
                                           RelationGetRelationName(fk_rel),
                                           fkconstraint->constr_name),
                                    errdetail("MATCH FULL does not allow mixing of null and "
                                              "nonnull key values.")));
            }
        }
        /* The result's columns 1..n are the fk key. */
        RIQueryKey qkey;
        memset(&qkey, 0, sizeof(qkey));
        qkey.constr_queryno = RI_PLAN_CHECK_LOOKUPPK;
        qkey.nkeypairs = nkeys;
        for (int i = 0; i < nkeys; i++)
            qkey.keypair[i][RI_KEYPAIR_FK_IDX] = (int16)(i + 1);
        ri_ReportViolation(&qkey, fkconstraint->constr_name, pk_rel, fk_rel, tuple, tupdesc,
                           false);
    }

    ri_spi_finish();
    set_work_mem(old_work_mem);
    return true;
}
