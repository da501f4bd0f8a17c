/*
 * The machinery every foreign-key trigger function shares: checking how it
 * was called, query keys, the per-backend cache of prepared plans,
 * preparing and running a statement as the queried table's owner, reading
 * and comparing key values, and the violation reports.
 *
 * Invariants:
 * - An RIQueryKey is zero-filled before it is built, so two keys for the
 *   same statement are equal byte for byte; the cache hashes and compares
 *   them as raw bytes.
 * - A cached plan has been saved with SPI_saveplan (it lives in
 *   TopMemoryContext, outside every transaction) before it is entered, and
 *   entries are never removed.
 * - Every statement is prepared and run as the owner of the queried table;
 *   RIUserGuard restores the caller's identity on every exit, and
 *   AtAbort_UserId stays the second line of defence.
 */
#include <cstring>

#include "server/access/hash/hashfunc.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/typcache.h"
#include "server/commands/trigger.h"
#include "server/foundation/elog.h"
#include "server/foundation/hsearch.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/stringinfo.h"
#include "server/transam/snapshot.h"
#include "server/transam/xact.h"
#include "server/types/format_type.h"
#include "server/types/ri_internal.h"

namespace zq_ri
{
namespace
{
// Declared ahead of its definition because ri_PerformCheck, which comes earlier in the file, fills
// its parameter arrays with it.
void ri_ExtractValues(const RIQueryKey *qkey, int key_idx, Relation rel, HeapTuple tuple,
                      Datum *vals, char *nulls);
bool ri_AttributesEqual(Oid typeid_, Datum oldvalue, Datum newvalue);
} // namespace
} // namespace zq_ri

namespace zq_ri {

/* ---- calls and arguments ---- */

namespace {

// The format must hold exactly one %s, which takes the function name. Being noreturn, it lets the
// checks in ri_CheckTrigger fall through without an else branch.
[[noreturn]] void protocol_error(const char *fmt, const char *funcname)
{
    ereport(ERROR, (errcode(ERRCODE_E_R_I_E_TRIGGER_PROTOCOL_VIOLATED), errmsg(fmt, funcname)));
}

} // namespace

// Runs its checks from the outside in: the calling convention, then timing and event, then the
// trigger's arguments. A failed check raises an error, so a returned RICall has a usable argument
// count and a valid constraint relation. The argument strings themselves are not looked at here.
RICall ri_CheckTrigger(FunctionCallInfo fcinfo, const char *funcname, int tgkind)
{
    if (!CALLED_AS_TRIGGER(fcinfo))
        protocol_error("function \"%s\" was not called by trigger manager", funcname);
    // The cast is valid only because the check above has shown that the context is trigger data.
    auto *trigdata = (TriggerCallData *)fcinfo->context;
    TriggerEvent event = trigdata->tg_event;
    if (TRIGGER_FIRED_BEFORE(event) || !TRIGGER_FIRED_FOR_ROW(event))
        protocol_error("function \"%s\" must be fired AFTER ROW", funcname);
    // The event word also carries timing and row-level flags, so the operation bits are masked out
    // before being compared.
    TriggerEvent op = event & TRIGGER_EVENT_OPMASK;
    switch (tgkind) {
    case RI_TRIGTYPE_INSERT:
        if (op != TRIGGER_EVENT_INSERT)
            protocol_error("function \"%s\" must be fired for INSERT", funcname);
        break;
    case RI_TRIGTYPE_UPDATE:
        if (op != TRIGGER_EVENT_UPDATE)
            protocol_error("function \"%s\" must be fired for UPDATE", funcname);
        break;
    case RI_TRIGTYPE_INUP:
        if (op != TRIGGER_EVENT_INSERT && op != TRIGGER_EVENT_UPDATE)
            protocol_error("function \"%s\" must be fired for INSERT or UPDATE", funcname);
        break;
    case RI_TRIGTYPE_DELETE:
        if (op != TRIGGER_EVENT_DELETE)
            protocol_error("function \"%s\" must be fired for DELETE", funcname);
        break;
    default:
        elog(ERROR, "unrecognized trigger kind: %d", tgkind);
    }
    Trigger *trigger = trigdata->tg_trigger;
    int nargs = trigger->tgnargs;
    // The four fixed arguments must be there and the column names must come in pairs. Four
    // arguments are accepted and give a key of no columns; 8 give two pairs; 68 is the ceiling,
    // for 32 pairs; 7 fails for being odd.
    if (nargs < RI_FIRST_ATTNAME_ARGNO || nargs > RI_MAX_ARGUMENTS || nargs % 2 != 0)
        protocol_error("function \"%s\" called with wrong number of trigger arguments", funcname);
    if (!OidIsValid(trigger->tgconstrrelid))
        ereport(ERROR,
                (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                 errmsg("no target table given for trigger \"%s\" on table \"%s\"",
                        trigger->tgname, RelationGetRelationName(trigdata->tg_relation)),
                 errhint("Remove this referential integrity trigger and its mates, then do "
                         "ALTER TABLE ADD CONSTRAINT.")));

    // The call borrows its pointers from the trigger data and copies no tuple or string, so it
    // must not outlive the trigger invocation.
    RICall call{};
    call.funcname = funcname;
    call.rel = trigdata->tg_relation;
    call.trigtuple = trigdata->tg_trigtuple;
    // Outside UPDATE this is forced to null, so callers can tell from the pointer whether there is
    // a second row version.
    call.newtuple = op == TRIGGER_EVENT_UPDATE ? trigdata->tg_newtuple : nullptr;
    call.trigbuf = trigdata->tg_trigtuplebuf;
    call.newbuf = trigdata->tg_newtuplebuf;
    call.trigger = trigger;
    call.tgoid = trigger->tgoid;
    call.tgname = trigger->tgname;
    call.tgconstrrelid = trigger->tgconstrrelid;
    call.tgnargs = nargs;
    call.tgargs = trigger->tgargs;
    return call;
}

// The comparison is exact and case-sensitive: "FULL" is recognised, "full" ends in the error.
int ri_DetermineMatchType(const char *str)
{
    if (strcmp(str, "UNSPECIFIED") == 0)
        return RI_MATCH_UNSPECIFIED;
    if (strcmp(str, "FULL") == 0)
        return RI_MATCH_FULL;
    if (strcmp(str, "PARTIAL") == 0)
        return RI_MATCH_PARTIAL;
    elog(ERROR, "unrecognized referential integrity match type \"%s\"", str);
}

void ri_partial_not_implemented(void)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("MATCH PARTIAL not yet implemented")));
}

/* ---- query keys ---- */

namespace {

// Turns a column name from the trigger's arguments into its number in rel. The constraint name
// serves only the error message. The result is narrowed to int16 because that is how keypair
// stores it.
int16 key_column(Relation rel, const char *colname, const char *constrname)
{
    int fnum = SPI_fnumber(RelationGetDescr(rel), colname);
    if (fnum == SPI_ERROR_NOATTRIBUTE)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                        errmsg("table \"%s\" does not have column \"%s\" referenced by "
                               "constraint \"%s\"",
                               RelationGetRelationName(rel), colname, constrname)));
    return (int16)fnum;
}

void start_key(RIQueryKey *key, Oid constr_id, int32 constr_queryno, Oid fk_relid, Oid pk_relid,
               int argc)
{
    // Clearing the whole struct first is what makes bytewise hashing work: pairs beyond nkeypairs
    // would otherwise hold stack garbage, and equal keys would miss each other in the cache.
    memset(key, 0, sizeof(RIQueryKey));
    key->constr_type = RI_CONSTRAINT_FOREIGN;
    key->constr_id = constr_id;
    key->constr_queryno = constr_queryno;
    key->fk_relid = fk_relid;
    key->pk_relid = pk_relid;
    // With 8 arguments this gives (8 - 4) / 2 = 2 pairs. The upper bound holds when argc has
    // passed ri_CheckTrigger; the assertion guards the keypair array against other callers.
    key->nkeypairs = (argc - RI_FIRST_ATTNAME_ARGNO) / 2;
    Assert(key->nkeypairs >= 0 && key->nkeypairs <= RI_MAX_NUMKEYS);
}

} // namespace

// Builds a key with the column numbers of both sides, so both relations must be open. Either side
// can then be read through ri_NullCheck, the comparisons or ri_PerformCheck.
void ri_BuildQueryKeyFull(RIQueryKey *key, Oid constr_id, int32 constr_queryno, Relation fk_rel,
                          Relation pk_rel, int argc, char **argv)
{
    start_key(key, constr_id, constr_queryno, RelationGetRelid(fk_rel), RelationGetRelid(pk_rel),
              argc);
    const char *constrname = argv[RI_CONSTRAINT_NAME_ARGNO];
    // i counts pairs while j walks the arguments two at a time: pair 0 comes from argv[4] and
    // argv[5], pair 1 from argv[6] and argv[7], fk name first.
    for (int i = 0, j = RI_FIRST_ATTNAME_ARGNO; j < argc; i++, j += 2) {
        key->keypair[i][RI_KEYPAIR_FK_IDX] = key_column(fk_rel, argv[j], constrname);
        key->keypair[i][RI_KEYPAIR_PK_IDX] = key_column(pk_rel, argv[j + 1], constrname);
    }
}

// Builds a key from the pk table alone, for callers without the fk relation at hand. The fk oid
// stays invalid and the fk column numbers stay 0, so such a key may be read only with
// RI_KEYPAIR_PK_IDX.
void ri_BuildQueryKeyPkCheck(RIQueryKey *key, Oid constr_id, int32 constr_queryno,
                             Relation pk_rel, int argc, char **argv)
{
    start_key(key, constr_id, constr_queryno, InvalidOid, RelationGetRelid(pk_rel), argc);
    const char *constrname = argv[RI_CONSTRAINT_NAME_ARGNO];
    for (int i = 0, j = RI_FIRST_ATTNAME_ARGNO; j < argc; i++, j += 2)
        key->keypair[i][RI_KEYPAIR_PK_IDX] = key_column(pk_rel, argv[j + 1], constrname);
}

// Classifies the key of one row. Both flags start true and each column clears one of them: (5,
// NULL) clears both and gives RI_KEYS_SOME_NULL. rel must be the table tup belongs to, and pairidx
// the matching side of the key.
int ri_NullCheck(Relation rel, HeapTuple tup, const RIQueryKey *key, int pairidx)
{
    bool allnull = true;
    bool nonenull = true;
    for (int i = 0; i < key->nkeypairs; i++) {
        bool isnull;
        (void)heap_getattr(tup, key->keypair[i][pairidx], RelationGetDescr(rel), &isnull);
        if (isnull)
            nonenull = false;
        else
            allnull = false;
    }
    // Tested first, so a key without columns, where neither flag was cleared, counts as all null.
    if (allnull)
        return RI_KEYS_ALL_NULL;
    return nonenull ? RI_KEYS_NONE_NULL : RI_KEYS_SOME_NULL;
}

/* ---- the plan cache ---- */

namespace {

// The key must stay the first member, since the dynamic hash table takes the start of an entry to
// be its key.
struct RIQueryHashEntry {
    RIQueryKey key;
    SPIPlan *plan;
};

// Null until the first lookup or insertion; reach it through query_cache(), which creates it.
DynaHashTable *ri_query_cache = nullptr;

// Hashes all keysize bytes, including the unused pairs, and so relies on the clearing done in
// start_key.
uint32 ri_key_hash(const void *key, Size keysize)
{
    return hash_any(static_cast<const unsigned char *>(key), int(keysize));
}

DynaHashTable *query_cache(void)
{
    if (ri_query_cache == nullptr) {
        DynaHashParams ctl = {};
        ctl.keysize = sizeof(RIQueryKey);
        ctl.entrysize = sizeof(RIQueryHashEntry);
        ctl.hash = ri_key_hash;
        // The table has to outlast the transaction that happens to create it, because the static
        // pointer to it does.
        ctl.hcxt = TopMemoryContext;
        ri_query_cache = hash_create("RI query cache", 128, &ctl,
                                     HASHFLAG_ELEM | HASHFLAG_FUNCTION | HASHFLAG_CONTEXT);
    }
    return ri_query_cache;
}

} // namespace

// Returns null on a miss and adds no entry. The caller is then expected to build the statement
// text and have ri_PlanCheck prepare it, and store it if wanted.
SPIPlan *ri_FetchPreparedPlan(const RIQueryKey *key)
{
    auto *entry = (RIQueryHashEntry *)hash_search(query_cache(), key, HASHACTION_FIND, nullptr);
    return entry != nullptr ? entry->plan : nullptr;
}

namespace
{

// Expects a plan that is already saved. If the key is present, its entry is reused and simply gets
// the new plan pointer, so found is not consulted.
void ri_HashPreparedPlan(const RIQueryKey *key, SPIPlan *plan)
{
    bool found;
    auto *entry = (RIQueryHashEntry *)hash_search(query_cache(), key, HASHACTION_ENTER, &found);
    if (entry == nullptr)
        ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
    entry->plan = plan;
}

} // namespace

/* ---- preparing and running ---- */

RIUserGuard::RIUserGuard(Oid role) : saved_(GetUserId())
{
    // saved_ was set in the initialiser list, before the identity changes here; reading it
    // afterwards would save the new role instead.
    SetUserId(role);
}

// Restores the role found at construction rather than a fixed one, so guards may nest.
RIUserGuard::~RIUserGuard()
{
    SetUserId(saved_);
}

// Opens the SPI connection that ri_PlanCheck and ri_PerformCheck need. Pair it with ri_spi_finish
// once the results, SPI_processed included, have been used.
void ri_spi_connect(void)
{
    if (SPI_connect() != SPI_OK_CONNECT)
        elog(ERROR, "SPI_connect failed");
}

void ri_spi_finish(void)
{
    if (SPI_finish() != SPI_OK_FINISH)
        elog(ERROR, "SPI_finish failed");
}

namespace {

// Tells which table a statement reads or changes: the two lookup kinds go to the pk table, any
// other kind to the fk table. The choice of owner and the meaning of an empty result both depend
// on it.
bool queries_pk(const RIQueryKey *qkey)
{
    return qkey->constr_queryno == RI_PLAN_CHECK_LOOKUPPK ||
           qkey->constr_queryno == RI_PLAN_CHECK_LOOKUPPK_NOCOLS;
}

} // namespace

// Prepares the statement as the owner of the table it queries. With cache_plan the returned plan
// is the saved copy and can be used in later calls; without it the plan belongs to the current SPI
// connection and is gone after ri_spi_finish.
SPIPlan *ri_PlanCheck(const char *querystr, int nargs, Oid *argtypes, const RIQueryKey *qkey,
                      Relation fk_rel, Relation pk_rel, bool cache_plan)
{
    Relation query_rel = queries_pk(qkey) ? pk_rel : fk_rel;
    SPIPlan *qplan;
    {
        // The inner block ends the guard right after the preparation, so the error checks and the
        // cache work run under the caller's identity again.
        RIUserGuard as_owner(query_rel->classRow->relowner);
        qplan = SPI_prepare(querystr, nargs, argtypes);
    }
    if (qplan == nullptr)
        elog(ERROR, "SPI_prepare returned %d for %s", SPI_result, querystr);
    if (cache_plan) {
        // A freshly prepared plan dies with the SPI connection, so it must be saved before its
        // pointer enters the cache. A failed save raises the error first and leaves no entry
        // behind.
        qplan = SPI_saveplan(qplan);
        if (qplan == nullptr)
            elog(ERROR, "SPI_saveplan returned %d for %s", SPI_result, querystr);
        ri_HashPreparedPlan(qkey, qplan);
    }
    return qplan;
}

// Runs a plan with key values taken from the given rows and returns whether it touched any row. At
// least one of the two tuples must be given. With a constraint name, a SELECT whose outcome breaks
// the constraint is reported as an error instead of being returned.
bool ri_PerformCheck(const RIQueryKey *qkey, SPIPlan *qplan, Relation fk_rel, Relation pk_rel,
                     HeapTuple old_tuple, HeapTuple new_tuple, bool detectNewRows,
                     int expect_OK, const char *constrname)
{
    Relation query_rel = queries_pk(qkey) ? pk_rel : fk_rel;
    Relation source_rel;
    int key_idx;
    // Values come from the fk row only when a named constraint looks up its pk row. The same
    // lookup without a name takes its values from a pk row, as do all other kinds, so the tuples
    // must belong to the pk table then.
    if (qkey->constr_queryno == RI_PLAN_CHECK_LOOKUPPK && constrname != nullptr) {
        source_rel = fk_rel;
        key_idx = RI_KEYPAIR_FK_IDX;
    } else {
        source_rel = pk_rel;
        key_idx = RI_KEYPAIR_PK_IDX;
    }

    // Room for two full rows, 2 * 32 values, since an update may pass both versions.
    Datum vals[RI_MAX_NUMKEYS * 2];
    char nulls[RI_MAX_NUMKEYS * 2 + 1];
    int n = qkey->nkeypairs;
    // New values take the first n parameters and old values the next n. With two key columns, $1
    // and $2 are new and $3 and $4 old, and the statement text must number them that way. With
    // just one tuple, its values start at $1.
    if (new_tuple != nullptr) {
        ri_ExtractValues(qkey, key_idx, source_rel, new_tuple, vals, nulls);
        if (old_tuple != nullptr)
            ri_ExtractValues(qkey, key_idx, source_rel, old_tuple, vals + n, nulls + n);
    } else {
        ri_ExtractValues(qkey, key_idx, source_rel, old_tuple, vals, nulls);
    }

    /* Above read committed the transaction snapshot would miss rows that
     * concurrent transactions committed meanwhile: look with a fresh one
     * and let the transaction snapshot cross-check the changes. */
    Snapshot test_snapshot = InvalidSnapshot;
    Snapshot crosscheck_snapshot = InvalidSnapshot;
    if (XactIsoLevel > XACT_READ_COMMITTED && detectNewRows) {
        // Makes the changes of the current command visible to the snapshot taken next.
        CommandCounterIncrement();
        test_snapshot = CopySnapshot(GetLatestSnapshot());
        crosscheck_snapshot = CopySnapshot(SerializableSnapshot);
    }

    // A SELECT only has to show whether a row exists, so it stops after the first. Zero means no
    // limit, which data-changing statements need to reach all matching rows.
    int limit = expect_OK == SPI_OK_SELECT ? 1 : 0;
    int spi_result;
    {
        RIUserGuard as_owner(query_rel->classRow->relowner);
        spi_result = SPI_execute_snapshot(qplan, vals, nulls, test_snapshot, crosscheck_snapshot,
                                          false, limit);
    }
    // SPI reports its own failures as negative codes; these are kept apart from a successful
    // statement of an unexpected kind.
    if (spi_result < 0)
        elog(ERROR, "SPI_execute_snapshot returned %d", spi_result);

    // A negative expect_OK switches this test off. The empty string stands in for a missing
    // constraint name because the message prints it with %s.
    if (expect_OK >= 0 && spi_result != expect_OK)
        ri_ReportViolation(qkey, constrname != nullptr ? constrname : "", pk_rel, fk_rel,
                           new_tuple != nullptr ? new_tuple : old_tuple, nullptr, true);

    // The two comparisons cover both directions. A pk lookup that finds 0 rows gives true == true,
    // a missing parent; an fk query that finds 1 row gives false == false, a row still referencing
    // the key. The other two combinations are fine.
    if (constrname != nullptr && expect_OK == SPI_OK_SELECT &&
        (SPI_processed == 0) == queries_pk(qkey))
        ri_ReportViolation(qkey, constrname, pk_rel, fk_rel,
                           new_tuple != nullptr ? new_tuple : old_tuple, nullptr, false);
    return SPI_processed != 0;
}

namespace
{

// Fills one slot per key column, marking null with 'n' and non-null with a space as SPI expects.
// Values of by-reference types point into the tuple, so it must stay in place until the statement
// has run.
void ri_ExtractValues(const RIQueryKey *qkey, int key_idx, Relation rel, HeapTuple tuple,
                      Datum *vals, char *nulls)
{
    for (int i = 0; i < qkey->nkeypairs; i++) {
        bool isnull;
        vals[i] = heap_getattr(tuple, qkey->keypair[i][key_idx], RelationGetDescr(rel), &isnull);
        nulls[i] = isnull ? 'n' : ' ';
    }
}

} // namespace

/* ---- violation reports ---- */

namespace {

constexpr int RI_REPORT_BUFLEN = 512;

/* Appends item to list (comma-separated); false, with "..." appended to
 * both lists, when it does not fit. */
bool append_report_item(StringInfo list, StringInfo other, const char *item)
{
    int room = RI_REPORT_BUFLEN - list->len;
    // The 5 spare bytes hold a comma, "..." and the terminator. At length 500 the room is 12, so
    // items of 7 or more characters are refused; one of 6 brings the list to 507, and a later
    // "..." to 510.
    if ((int)strlen(item) >= room - 5) {
        appendStringInfoString(list, "...");
        appendStringInfoString(other, "...");
        return false;
    }
    if (list->len > 0)
        appendStringInfoChar(list, ',');
    appendStringInfoString(list, item);
    return true;
}

} // namespace

// Ends in an error on each path. violator is the row whose key is shown, and it must match tupdesc
// or, when that is null, the table chosen from the query kind.
void ri_ReportViolation(const RIQueryKey *qkey, const char *constrname, Relation pk_rel,
                        Relation fk_rel, HeapTuple violator, TupleDesc tupdesc, bool spi_err)
{
    // Comes first because it needs neither the key columns nor the violator row.
    if (spi_err)
        ereport(ERROR,
                (errcode(ERRCODE_INTERNAL_ERROR),
                 errmsg("referential integrity query on \"%s\" from constraint \"%s\" on \"%s\" "
                        "gave unexpected result",
                        RelationGetRelationName(pk_rel), constrname,
                        RelationGetRelationName(fk_rel)),
                 errhint("This is most likely due to a rule having rewritten the query.")));

    // An fk-side report shows the fk row and its columns; all others show the pk row. The lookup
    // without columns does not count here, as its key has no pairs and it is handled below.
    bool onfk = qkey->constr_queryno == RI_PLAN_CHECK_LOOKUPPK;
    int key_idx = onfk ? RI_KEYPAIR_FK_IDX : RI_KEYPAIR_PK_IDX;
    if (tupdesc == nullptr)
        tupdesc = onfk ? RelationGetDescr(fk_rel) : RelationGetDescr(pk_rel);

    // Without key columns there are no values to print, so the detail says just that the pk table
    // is empty.
    if (qkey->nkeypairs == 0)
        ereport(ERROR, (errcode(ERRCODE_FOREIGN_KEY_VIOLATION),
                        errmsg("insert or update on table \"%s\" violates foreign key "
                               "constraint \"%s\"",
                               RelationGetRelationName(fk_rel), constrname),
                        errdetail("No rows were found in \"%s\".",
                                  RelationGetRelationName(pk_rel))));

    StringInfoData names, values;
    initStringInfo(&names);
    initStringInfo(&values);
    for (int i = 0; i < qkey->nkeypairs; i++) {
        int fnum = qkey->keypair[i][key_idx];
        const char *name = SPI_fname(tupdesc, fnum);
        const char *val = SPI_getvalue(violator, tupdesc, fnum);
        // A null column has no text form, so a word is printed for it to keep both lists at the
        // same number of items.
        if (val == nullptr)
            val = "null";
        // The name goes in before its value is tried. If the value of a second column b does not
        // fit, the lists end up as "a,b..." and "1...".
        if (!append_report_item(&names, &values, name) ||
            !append_report_item(&values, &names, val))
            break;
    }

    if (onfk)
        ereport(ERROR, (errcode(ERRCODE_FOREIGN_KEY_VIOLATION),
                        errmsg("insert or update on table \"%s\" violates foreign key "
                               "constraint \"%s\"",
                               RelationGetRelationName(fk_rel), constrname),
                        errdetail("Key (%s)=(%s) is not present in table \"%s\".", names.data,
                                  values.data, RelationGetRelationName(pk_rel))));
    ereport(ERROR, (errcode(ERRCODE_FOREIGN_KEY_VIOLATION),
                    errmsg("update or delete on \"%s\" violates foreign key constraint \"%s\" "
                           "on \"%s\"",
                           RelationGetRelationName(pk_rel), constrname,
                           RelationGetRelationName(fk_rel)),
                    errdetail("Key (%s)=(%s) is still referenced from table \"%s\".", names.data,
                              values.data, RelationGetRelationName(fk_rel))));
}

/* ---- key comparisons ---- */

namespace {

/* The two versions' values of key column i: false when either is null. */
bool key_values(Relation rel, HeapTuple oldtup, HeapTuple newtup, const RIQueryKey *key,
                int pairidx, int i, Datum *oldvalue, Datum *newvalue, Oid *typeid_)
{
    TupleDesc tupdesc = RelationGetDescr(rel);
    // Column numbers start at 1 while the attrs array starts at 0, hence the subtraction when the
    // type is fetched.
    int attnum = key->keypair[i][pairidx];
    bool isnull;
    *oldvalue = heap_getattr(oldtup, attnum, tupdesc, &isnull);
    // On a false return the outputs may be unset or half set, so callers must not read them.
    if (isnull)
        return false;
    *newvalue = heap_getattr(newtup, attnum, tupdesc, &isnull);
    if (isnull)
        return false;
    *typeid_ = tupdesc->attrs[attnum - 1]->atttypid;
    return true;
}

} // namespace

// True when no key column changed. A null on either side counts as a difference, even null against
// null. A key of no columns is equal.
bool ri_KeysEqual(Relation rel, HeapTuple oldtup, HeapTuple newtup, const RIQueryKey *key,
                  int pairidx)
{
    for (int i = 0; i < key->nkeypairs; i++)
        if (!ri_OneKeyEqual(rel, i, oldtup, newtup, key, pairidx))
            return false;
    return true;
}

// Not the negation of ri_KeysEqual: for (1,2) changed to (1,3) both return false, since one column
// changed and the other did not. Null columns count as unequal here, and a key of no columns gives
// true.
bool ri_AllKeysUnequal(Relation rel, HeapTuple oldtup, HeapTuple newtup, const RIQueryKey *key,
                       int pairidx)
{
    for (int i = 0; i < key->nkeypairs; i++)
        if (ri_OneKeyEqual(rel, i, oldtup, newtup, key, pairidx))
            return false;
    return true;
}

// column is an index into the key's pairs, starting at 0, not a column number of the table.
bool ri_OneKeyEqual(Relation rel, int column, HeapTuple oldtup, HeapTuple newtup,
                    const RIQueryKey *key, int pairidx)
{
    Datum oldvalue, newvalue;
    Oid typeid_;
    if (!key_values(rel, oldtup, newtup, key, pairidx, column, &oldvalue, &newvalue, &typeid_))
        return false;
    return ri_AttributesEqual(typeid_, oldvalue, newvalue);
}

namespace
{

// Compares with the type's own equality operator rather than by bytes, so different
// representations of an equal value match. Callers must have ruled out nulls, as ri_OneKeyEqual
// does through key_values, because the operator is called directly.
bool ri_AttributesEqual(Oid typeid_, Datum oldvalue, Datum newvalue)
{
    TypeCacheEntry *typentry = lookup_type_cache(typeid_, TYPECACHE_WANT_EQ_INFO);
    if (!OidIsValid(typentry->eqOperator))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
                        errmsg("could not identify an equality operator for type %s",
                               format_type_be(typeid_))));
    return DatumGetBool(FunctionCall2(&typentry->eqOperatorInfo, oldvalue, newvalue));
}

} // namespace

/* ---- quoting ---- */

void quoteOneName(StringInfo buf, const char *name)
{
    appendStringInfoChar(buf, '"');
    for (const char *p = name; *p != '\0'; p++) {
        // The extra quote goes in just before the original one: a"b comes out as "a""b", which SQL
        // reads back as the same name.
        if (*p == '"')
            appendStringInfoChar(buf, '"');
        appendStringInfoChar(buf, *p);
    }
    appendStringInfoChar(buf, '"');
}

// Naming the schema keeps the search path from deciding which table a generated statement means.
void quoteRelationName(StringInfo buf, Relation rel)
{
    quoteOneName(buf, get_namespace_name(RelationGetNamespace(rel)));
    appendStringInfoChar(buf, '.');
    quoteOneName(buf, RelationGetRelationName(rel));
}

} // namespace zq_ri
