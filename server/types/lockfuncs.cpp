/*
 * zq_lock_status: one row per held lock mode and per awaited lock, from a
 * single snapshot of the lock manager taken at the first call, so that the
 * rows of one scan are mutually consistent.  Each held mode of a process's
 * hold on an object is reported once (its bit is cleared in the snapshot
 * after being reported); a process waiting on the object adds one row with
 * granted false.
 */
#include <cstdio>
#include <cstring>

#include "server/access/common/heaptuple.h"
#include "server/access/common/tupdesc.h"
#include "server/catalog/catalog_oids.h"
#include "server/executor/tuptable.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/executor/funcapi.h"
#include "server/foundation/memutils.h"
#include "server/storage/lmgr/lock.h"
#include "server/storage/proc.h"
#include "server/storage/shmem.h"
#include "server/types/varlena.h"

namespace lockfuncs
{

// Positions 0 to 12 are fixed by number in fill_tag_columns and lock_row, so adding or moving a
// column means changing this count, the table in lock_status_tupdesc and those indexes together.
constexpr int NUM_LOCK_STATUS_COLUMNS = 13;

// Indexed by locktag_type, so the order must agree with the case numbers in fill_tag_columns.
// Types from 7 up have no entry, and lock_row words them itself.
const char *const LockTagTypeNames[] = {"relation", "extend", "page", "tuple",
                                        "transactionid", "object", "userlock"};

// Scan position kept between calls. currIdx selects the same entry in the snapshot's parallel
// proclocks, procs and locks arrays.
struct LockStatusState {
    LockData *lockData;
    int currIdx;
};

TupleDesc lock_status_tupdesc()
{
    static const struct {
        const char *name;
        Oid type;
    } columns[NUM_LOCK_STATUS_COLUMNS] = {
        {"locktype", TEXTOID}, {"database", OIDOID},    {"relation", OIDOID},       {"page", INT4OID},
        {"tuple", INT2OID},    {"transactionid", XIDOID}, {"classid", OIDOID},     {"objid", OIDOID},
        {"objsubid", INT2OID}, {"transaction", XIDOID}, {"pid", INT4OID},           {"mode", TEXTOID},
        {"granted", BOOLOID}};
    TupleDesc tupdesc = CreateTemplateTupleDesc(NUM_LOCK_STATUS_COLUMNS, false);
    // Attribute numbers start at 1 while the arrays start at 0: values[3] in lock_row becomes
    // attribute 4, "page".
    for (int i = 0; i < NUM_LOCK_STATUS_COLUMNS; i++)
        TupleDescInitEntry(tupdesc, (AttrNumber)(i + 1), columns[i].name, columns[i].type, -1, 0);
    // Blessing registers the anonymous row type, which gives lock_row a type id and typmod to
    // stamp on each row.
    return BlessTupleDesc(tupdesc);
}

Datum text_datum(const char *s)
{
    return PointerGetDatum(text_from_bytes(s, (int)strlen(s)));
}

/* The next (entry, mode, granted) to report, or false at the end. */
bool next_lock_row(LockStatusState *state, int *el, LockMode *mode, bool *granted)
{
    LockData *lockData = state->lockData;
    while (state->currIdx < lockData->nelements) {
        int i = state->currIdx;
        // A pointer into the snapshot, not a copy, so that clearing a bit below is remembered by
        // the next call.
        ProcLock *proclock = &lockData->proclocks[i];
        ZQPROC *proc = &lockData->procs[i];
        if (proclock->holdMask) {
            for (LockMode m = 0; m < MAX_LOCKMODES; m++) {
                if (proclock->holdMask & LOCKBIT_ON(m)) {
                    // currIdx stays put while modes remain. With modes 1 and 3 held, the first
                    // call returns 1, the second returns 3, and the third finds the mask empty and
                    // goes on to the wait test.
                    proclock->holdMask &= LOCKBIT_OFF(m);
                    *el = i;
                    *mode = m;
                    *granted = true;
                    return true;
                }
            }
        }
        // Advance before the wait test, since the wait row has no bit to clear: returning it
        // without having moved on would report it again on every call.
        state->currIdx++;
        // waitLock is an address but the tag holds a shared memory offset, so convert before
        // comparing. A process with entries for several objects gets its wait row only at the
        // awaited one.
        if (proc->waitLock != nullptr && MAKE_OFFSET(proc->waitLock) == proclock->tag.lock) {
            *el = i;
            *mode = proc->waitLockMode;
            *granted = false;
            return true;
        }
    }
    return false;
}

// Sets only the columns that this kind of tag uses. The caller must have marked every column null
// beforehand.
void fill_tag_columns(const LockTag &tag, Datum *values, bool *nulls)
{
    switch (tag.locktag_type) {
    case 0: /* relation */
    case 1: /* extend */
    case 2: /* page */
    case 3: /* tuple */
        values[1] = ObjectIdGetDatum(tag.locktag_field1);
        values[2] = ObjectIdGetDatum(tag.locktag_field2);
        nulls[1] = nulls[2] = false;
        // The relation kinds build on each other: type 1 fills columns 1 and 2, type 2 adds the
        // page, and type 3 adds the page and the tuple.
        if (tag.locktag_type >= 2) {
            values[3] = UInt32GetDatum(tag.locktag_field3);
            nulls[3] = false;
        }
        if (tag.locktag_type == 3) {
            values[4] = Int16GetDatum((int16)tag.locktag_field4);
            nulls[4] = false;
        }
        break;
    case 4: /* transactionid */
        values[5] = TransactionIdGetDatum(tag.locktag_field1);
        nulls[5] = false;
        break;
    default: /* object, userlock and unknown kinds */
        values[1] = ObjectIdGetDatum(tag.locktag_field1);
        values[6] = ObjectIdGetDatum(tag.locktag_field2);
        values[7] = ObjectIdGetDatum(tag.locktag_field3);
        values[8] = Int16GetDatum((int16)tag.locktag_field4);
        nulls[1] = nulls[6] = nulls[7] = nulls[8] = false;
        break;
    }
}

Datum lock_row(LockStatusState *state, int el, LockMode mode, bool granted, TupleDesc tupdesc)
{
    const LockObject &lock = state->lockData->locks[el];
    const ZQPROC &proc = state->lockData->procs[el];
    Datum values[NUM_LOCK_STATUS_COLUMNS] = {};
    bool nulls[NUM_LOCK_STATUS_COLUMNS];
    for (bool &n : nulls)
        n = true;

    // Declared outside the branch because locktypename may still point into it when text_datum
    // reads the name.
    char tnbuf[32];
    const char *locktypename;
    if (lock.tag.locktag_type < lengthof(LockTagTypeNames)) {
        locktypename = LockTagTypeNames[lock.tag.locktag_type];
    } else {
        snprintf(tnbuf, sizeof(tnbuf), "unknown %d", (int)lock.tag.locktag_type);
        locktypename = tnbuf;
    }
    values[0] = text_datum(locktypename);
    nulls[0] = false;
    fill_tag_columns(lock.tag, values, nulls);
    // The transaction of the process holding or awaiting the lock, whereas column 5 is the
    // transaction being locked.
    values[9] = TransactionIdGetDatum(proc.xid);
    nulls[9] = false;
    if (proc.pid != 0) {
        values[10] = Int32GetDatum(proc.pid);
        nulls[10] = false;
    }
    values[11] = text_datum(GetLockmodeName(mode));
    values[12] = BoolGetDatum(granted);
    nulls[11] = nulls[12] = false;

    HeapTuple tuple = heap_form_tuple(tupdesc, values, nulls);
    return heap_copy_tuple_as_datum(tuple, tupdesc->tdtypeid, tupdesc->tdtypmod);
}

} // namespace lockfuncs

using namespace lockfuncs;

Datum zq_lock_status(ZQ_FUNCTION_ARGS)
{
    if (fcinfo->flinfo->fn_extra == nullptr) {
        MultiFuncCallContext *funcctx = init_MultiFuncCall(fcinfo);
        // The descriptor, state and snapshot must outlive this call, so they are allocated in the
        // context that lasts for the whole scan.
        MemoryContext oldcontext = MemoryContextSwitchTo(funcctx->multi_call_memory_ctx);
        funcctx->tuple_desc = lock_status_tupdesc();
        auto *state = static_cast<LockStatusState *>(palloc(sizeof(LockStatusState)));
        state->lockData = GetLockStatusData();
        state->currIdx = 0;
        funcctx->user_fctx = state;
        MemoryContextSwitchTo(oldcontext);
    }
    MultiFuncCallContext *funcctx = per_MultiFuncCall(fcinfo);
    auto *state = static_cast<LockStatusState *>(funcctx->user_fctx);
    auto *rsi = reinterpret_cast<SetResultInfo *>(fcinfo->resultinfo);
    int el;
    LockMode mode;
    bool granted;
    if (next_lock_row(state, &el, &mode, &granted)) {
        funcctx->call_cntr++;
        rsi->isDone = ExprMultipleResult;
        return lock_row(state, el, mode, granted, funcctx->tuple_desc);
    }
    // An empty snapshot gets here on the very first call. The state must not be used after this
    // point, and ExprEndResult tells the executor that the null is not a row.
    end_MultiFuncCall(fcinfo, funcctx);
    rsi->isDone = ExprEndResult;
    ZQ_RETURN_NULL();
}
