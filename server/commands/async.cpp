/*
 * LISTEN and NOTIFY through the shared catalog zq_listener.
 *
 * LISTEN stores a row (name, own pid, 0); NOTIFY queues the name in the
 * current transaction level.  At commit the notifier scans zq_listener
 * under ExclusiveLock, held to the end of its transaction: a row of its own
 * gets the NotificationResponse at once, a row of another server process
 * is marked with the notifier's pid and that process gets SIGUSR2.  A row
 * whose pid is not a live server process (IsBackendPid), or whose process
 * cannot be signalled, is stale and deleted: no other process of the
 * server's account is ever signalled.
 *
 * The SIGUSR2 handler only sets notifyInterruptOccurred.  The client-read
 * wait lets the signal end its ppoll, and EnableNotifyInterrupt (called
 * before each wait, outside transactions) runs ProcessIncomingNotify in the
 * main line: it reads the marked rows of this process in a transaction of
 * its own, sends one 'A' per row, clears the marks and flushes.  Clearing
 * occurred before reading means a signal arriving meanwhile is served once
 * more, never lost.
 *
 * PREPARE TRANSACTION moves the pending names into the prepared
 * transaction's state file; COMMIT PREPARED queues them again in the
 * transaction that runs it, whose commit sends them.
 */
#include "server/commands/async.h"

#include <cerrno>
#include <csignal>

#include "server/access/heap/heapam.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/catalog_structs.h"
#include "server/catalog/syscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/ps_status.h"
#include "server/process/libzq_be.h"
#include "server/process/wire.h"
#include "server/foundation/wzformat.h"
#include "server/storage/ipc.h"
#include "server/storage/procarray.h"
#include "server/storage/sinval.h"
#include "server/transam/snapshot.h"
#include "server/transam/twophase.h"
#include "server/transam/xact.h"
#include "server/types/name.h"

namespace
{
void Async_UnlistenAll(void);
} // namespace

bool Trace_notify = false;

namespace
{

constexpr StrategyNumber kEqual = 3;

/* Names notified in the current transaction level, newest first. */
List *pendingNotifies = NIL;
/* The pending lists of the enclosing levels, innermost first. */
List *upperPendingNotifies = NIL;

volatile sig_atomic_t notifyInterruptEnabled = 0;
volatile sig_atomic_t notifyInterruptOccurred = 0;

bool unlistenExitRegistered = false;

/* A DEBUG1 line of each step, with trace_notify on. */
#define TRACE_NOTIFY(...)                                                                          \
    do {                                                                                           \
        if (Trace_notify)                                                                          \
            elog(DEBUG1, __VA_ARGS__);                                                             \
    } while (0)

const char *listener_name(HeapTuple tuple)
{
    return NameStr(reinterpret_cast<Form_zq_listener>(GETSTRUCT(tuple))->relname);
}

Form_zq_listener listener_row(HeapTuple tuple)
{
    return reinterpret_cast<Form_zq_listener>(GETSTRUCT(tuple));
}

bool name_matches(HeapTuple tuple, const char *relname)
{
    return strncmp(listener_name(tuple), relname, NAMEDATALEN) == 0;
}

/* A scan of this process's listener rows (key is the caller's). */
HeapScanDescriptor begin_own_rows_scan(Relation lRel, ScanKeyData *key)
{
    ScanKeyInit(&key[0], Anum_zq_listener_listenerpid, kEqual, F_INT4EQ,
                Int32GetDatum(MyProcPid));
    return heap_beginscan(lRel, SnapshotNow, 1, key);
}

bool is_pending(const char *relname)
{
    ListCell *p;
    foreach (p, pendingNotifies)
        if (strncmp(static_cast<const char *>(lfirst(p)), relname, NAMEDATALEN) == 0)
            return true;
    return false;
}

/* Queues the NotificationResponse (or, without a client, an INFO). */
void NotifyMyFrontEnd(const char *relname, int32 listenerPID)
{
    if (whereToSendOutput != DestRemote) {
        elog(INFO, "NOTIFY for %s", relname);
        return;
    }
    StringInfoData buf;
    wz_beginmessage(&buf, 'A');
    wz_sendint(&buf, listenerPID, 4);
    wz_sendstring(&buf, relname);
    if (ZQ_PROTOCOL_MAJOR(FrontendProtocol) >= 3)
        wz_sendstring(&buf, ""); /* no payload */
    wz_endmessage(&buf);
}

/* The listener row with the notification column replaced. */
HeapTuple with_notification(Relation lRel, HeapTuple tuple, int32 value)
{
    Datum values[Natts_zq_listener] = {};
    char nulls[Natts_zq_listener] = {' ', ' ', ' '};
    char repl[Natts_zq_listener] = {' ', ' ', 'r'};
    values[Anum_zq_listener_notification - 1] = Int32GetDatum(value);
    return heap_modifytuple(tuple, RelationGetDescr(lRel), values, nulls, repl);
}

/* Marks another backend's row with our pid; an update by a concurrent
 * transaction (its UNLISTEN) is left to it. */
void mark_row(Relation lRel, HeapTuple lTuple)
{
    HeapTuple rTuple = with_notification(lRel, lTuple, MyProcPid);
    ItemPointerData ctid;
    TransactionId update_xmax;
    HeapTupleUpdateResult result =
        heap_update(lRel, &lTuple->t_self, rTuple, &ctid, &update_xmax, GetCurrentCommandId(),
                    InvalidSnapshot, false);
    switch (result) {
    case HeapTupleSelfUpdated:
        elog(ERROR, "tuple already updated by self");
        break;
    case HeapTupleMayBeUpdated:
    case HeapTupleUpdated:
    case HeapTupleBeingUpdated:
        break;
    default:
        elog(ERROR, "unrecognized heap_update status: %u", (unsigned)result);
    }
}

/* Signals one listener row's process, or deletes the row when it is not
 * a server process we can reach. */
void signal_listener(Relation lRel, HeapTuple lTuple)
{
    Form_zq_listener listener = listener_row(lTuple);
    int32 listenerPID = listener->listenerpid;
    TRACE_NOTIFY("AtCommit_Notify: notifying pid %d", listenerPID);
    if (!IsBackendPid(listenerPID) || kill(listenerPID, SIGUSR2) < 0) {
        simple_heap_delete(lRel, &lTuple->t_self);
        return;
    }
    if (listener->notification == 0)
        mark_row(lRel, lTuple);
}

void Async_UnlistenOnExit(int, Datum)
{
    AbortOutOfAnyTransaction();
    StartTransactionCommand();
    Async_UnlistenAll();
    CommitTransactionCommand();
}

void ProcessIncomingNotify(void)
{
    TRACE_NOTIFY("ProcessIncomingNotify");
    bool catchup_enabled = DisableCatchupInterrupt();
    set_ps_display("notify interrupt");
    notifyInterruptOccurred = 0;

    StartTransactionCommand();
    Relation lRel = heap_open(ZQ_LISTENER_RELATION_ID, ExclusiveLock);
    ScanKeyData key[1];
    HeapScanDescriptor scan = begin_own_rows_scan(lRel, key);
    HeapTuple lTuple;
    while ((lTuple = heap_getnext(scan, ForwardScanDirection)) != nullptr) {
        int32 sourcePID = listener_row(lTuple)->notification;
        if (sourcePID == 0)
            continue;
        TRACE_NOTIFY("ProcessIncomingNotify: received %s from %d", listener_name(lTuple), sourcePID);
        NotifyMyFrontEnd(listener_name(lTuple), sourcePID);
        simple_heap_update(lRel, &lTuple->t_self, with_notification(lRel, lTuple, 0));
    }
    heap_endscan(scan);
    heap_close(lRel, NoLock);
    CommitTransactionCommand();

    (void)wz_flush();
    set_ps_display("idle");
    TRACE_NOTIFY("ProcessIncomingNotify: done");
    if (catchup_enabled)
        EnableCatchupInterrupt();
}

} // namespace

/* ---- The statements ---- */

void Async_Notify(const char *relname)
{
    TRACE_NOTIFY("Async_Notify(%s)", relname);
    if (is_pending(relname))
        return;
    MemoryContext oldcontext = MemoryContextSwitchTo(CurTransactionContext);
    pendingNotifies = lcons(pstrdup(relname), pendingNotifies);
    MemoryContextSwitchTo(oldcontext);
}

void Async_Listen(const char *relname)
{
    TRACE_NOTIFY("Async_Listen(%s,%d)", relname, MyProcPid);
    Relation lRel = heap_open(ZQ_LISTENER_RELATION_ID, ExclusiveLock);
    HeapScanDescriptor scan = heap_beginscan(lRel, SnapshotNow, 0, nullptr);
    HeapTuple tuple;
    bool found = false;
    while ((tuple = heap_getnext(scan, ForwardScanDirection)) != nullptr) {
        if (listener_row(tuple)->listenerpid == MyProcPid && name_matches(tuple, relname)) {
            found = true;
            break;
        }
    }
    heap_endscan(scan);
    if (!found) {
        NameData condname;
        namestrcpy(&condname, relname);
        Datum values[Natts_zq_listener];
        char nulls[Natts_zq_listener] = {' ', ' ', ' '};
        values[Anum_zq_listener_relname - 1] = NameGetDatum(&condname);
        values[Anum_zq_listener_listenerpid - 1] = Int32GetDatum(MyProcPid);
        values[Anum_zq_listener_notification - 1] = Int32GetDatum(0);
        tuple = heap_formtuple(RelationGetDescr(lRel), values, nulls);
        simple_heap_insert(lRel, tuple);
        heap_freetuple(tuple);
    }
    heap_close(lRel, ExclusiveLock);
    if (!found && !unlistenExitRegistered) {
        on_shmem_exit(Async_UnlistenOnExit, (Datum)0);
        unlistenExitRegistered = true;
    }
}

void Async_Unlisten(const char *relname)
{
    if (relname == nullptr || relname[0] == '\0' || strcmp(relname, "*") == 0) {
        Async_UnlistenAll();
        return;
    }
    TRACE_NOTIFY("Async_Unlisten(%s,%d)", relname, MyProcPid);
    Relation lRel = heap_open(ZQ_LISTENER_RELATION_ID, ExclusiveLock);
    HeapScanDescriptor scan = heap_beginscan(lRel, SnapshotNow, 0, nullptr);
    HeapTuple tuple;
    while ((tuple = heap_getnext(scan, ForwardScanDirection)) != nullptr) {
        if (listener_row(tuple)->listenerpid == MyProcPid && name_matches(tuple, relname)) {
            simple_heap_delete(lRel, &tuple->t_self);
            break;
        }
    }
    heap_endscan(scan);
    heap_close(lRel, ExclusiveLock);
}

namespace
{

void Async_UnlistenAll(void)
{
    TRACE_NOTIFY("Async_UnlistenAll");
    Relation lRel = heap_open(ZQ_LISTENER_RELATION_ID, ExclusiveLock);
    ScanKeyData key[1];
    HeapScanDescriptor scan = begin_own_rows_scan(lRel, key);
    HeapTuple tuple;
    while ((tuple = heap_getnext(scan, ForwardScanDirection)) != nullptr)
        simple_heap_delete(lRel, &tuple->t_self);
    heap_endscan(scan);
    heap_close(lRel, ExclusiveLock);
}

} // namespace

/* ---- Transaction ends ---- */

void AtCommit_Notify(void)
{
    if (pendingNotifies == NIL)
        return;
    if (!IsNormalProcessingMode()) {
        pendingNotifies = NIL;
        return;
    }
    TRACE_NOTIFY("AtCommit_Notify");
    Relation lRel = heap_open(ZQ_LISTENER_RELATION_ID, ExclusiveLock);
    HeapScanDescriptor scan = heap_beginscan(lRel, SnapshotNow, 0, nullptr);
    HeapTuple lTuple;
    while ((lTuple = heap_getnext(scan, ForwardScanDirection)) != nullptr) {
        if (!is_pending(listener_name(lTuple)))
            continue;
        if (listener_row(lTuple)->listenerpid == MyProcPid) {
            TRACE_NOTIFY("AtCommit_Notify: notifying self");
            NotifyMyFrontEnd(listener_name(lTuple), MyProcPid);
        } else
            signal_listener(lRel, lTuple);
    }
    heap_endscan(scan);
    /* Kept until commit: a listener reads the marks only after it. */
    heap_close(lRel, NoLock);
    pendingNotifies = NIL;
    TRACE_NOTIFY("AtCommit_Notify: done");
}

void AtAbort_Notify(void)
{
    pendingNotifies = NIL;
}

void AtPrepare_Notify(void)
{
    /* Each name goes into the state file (with its NUL) and is notified
     * when the prepared transaction commits. */
    ListCell *p;
    foreach (p, pendingNotifies) {
        const char *relname = static_cast<const char *>(lfirst(p));
        RegisterTwoPhaseRecord(TWOPHASE_RMGR_NOTIFY, 0, relname, uint32(strlen(relname) + 1));
    }
    pendingNotifies = NIL;
}

void notify_twophase_postcommit(TransactionId, uint16, void *recdata, uint32)
{
    /* Sent when the transaction running COMMIT PREPARED commits. */
    Async_Notify(static_cast<const char *>(recdata));
}

void AtSubStart_Notify(void)
{
    MemoryContext old = MemoryContextSwitchTo(TopTransactionContext);
    upperPendingNotifies = lcons(pendingNotifies, upperPendingNotifies);
    MemoryContextSwitchTo(old);
    pendingNotifies = NIL;
}

void AtSubCommit_Notify(void)
{
    List *parentPendingNotifies = static_cast<List *>(linitial(upperPendingNotifies));
    upperPendingNotifies = list_delete_first(upperPendingNotifies);
    /* The names live in the child's context, which the parent's absorbs. */
    pendingNotifies = list_concat(parentPendingNotifies, pendingNotifies);
}

void AtSubAbort_Notify(void)
{
    int my_level = GetCurrentTransactionNestLevel();
    while (list_length(upperPendingNotifies) > my_level - 2) {
        pendingNotifies = static_cast<List *>(linitial(upperPendingNotifies));
        upperPendingNotifies = list_delete_first(upperPendingNotifies);
    }
}

/* ---- The interrupt ---- */

void NotifyInterruptHandler(int)
{
    int save_errno = errno;
    if (!proc_exit_inprogress)
        notifyInterruptOccurred = 1;
    errno = save_errno;
}

void EnableNotifyInterrupt(void)
{
    if (IsTransactionOrTransactionBlock())
        return;
    /* Enable, then serve what came while disabled; a signal after the
     * enable ends the wait and is seen by the next call. */
    for (;;) {
        notifyInterruptEnabled = 1;
        if (!notifyInterruptOccurred)
            break;
        notifyInterruptEnabled = 0;
        if (notifyInterruptOccurred) {
            TRACE_NOTIFY("EnableNotifyInterrupt: perform async notify");
            ProcessIncomingNotify();
            TRACE_NOTIFY("EnableNotifyInterrupt: done");
        }
    }
}

bool DisableNotifyInterrupt(void)
{
    bool result = notifyInterruptEnabled != 0;
    notifyInterruptEnabled = 0;
    return result;
}
