/*
 * Trigger firing and the AFTER-trigger event queue.
 *
 * BEFORE triggers run at once inside the executor's row loop and may
 * replace or suppress the row.  AFTER triggers queue an event (trigger,
 * relation, row ids; never row copies) in the current query's list; at the
 * end of the query the events that are not deferred fire, the deferred ones
 * move to the transaction's deferred list, which fires at commit (in rounds,
 * since a trigger may queue more events) or when SET CONSTRAINTS makes them
 * immediate.
 *
 * Invariants:
 * - afterTriggers is null outside a transaction and lives in the top
 *   transaction context; events are allocated in the current
 *   (sub)transaction's context, so a subtransaction abort frees the events
 *   queued inside it, and the deferred list is cut back to the tail saved
 *   at the subtransaction's start;
 * - an event is queued (no flags), in progress (marked with a firing id)
 *   or done; a subtransaction abort resets to queued every remaining event
 *   whose firing id belongs to the aborted level, so it fires again later;
 * - done events on the deferred list are freed only at top level.
 */
#include "server/commands/trigger.h"

#include <cstring>

#include "server/access/heap/heapam.h"
#include "server/access/index/genam.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/syscache.h"
#include "server/executor/executor.h"
#include "server/executor/instrument.h"
#include "server/foundation/elog.h"
#include "server/foundation/palloc_typed.h"
#include "server/nodes/execnodes.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/storage/lmgr/lock.h"
#include "server/transam/snapshot.h"
#include "server/transam/xact.h"
#include "server/types/name.h"
#include "server/types/ri_triggers.h"

namespace
{
struct HeapTupleData *ExecCallTriggerFunc(TriggerCallData *trigdata, int tgindx, FmgrInfo *finfo,
                                          struct Instrumentation *instr,
                                          MemoryContext per_tuple_context);
} // namespace

namespace
{

/* One queued AFTER event. */
struct AfterTriggerEventData {
    AfterTriggerEventData *ate_next;
    TriggerEvent ate_event;  /* operation, row flag and queue flags */
    CommandId ate_firing_id; /* firing cycle that marked it; 0 until marked */
    Oid ate_tgoid;
    Oid ate_relid;
    ItemPointerData ate_oldctid;
    ItemPointerData ate_newctid;
};
typedef AfterTriggerEventData *AfterTriggerEvent;

struct AfterTriggerEventList {
    AfterTriggerEvent head;
    AfterTriggerEvent tail;
};

struct SetConstraintTriggerData {
    Oid sct_tgoid;
    bool sct_tgisdeferred;
};

/* SET CONSTRAINTS state: ALL's setting and per-trigger entries. */
struct SetConstraintStateData {
    bool all_isset;
    bool all_isdeferred;
    int numstates;
    int numalloc;
    SetConstraintTriggerData *trigstates; /* numalloc entries */
};
typedef SetConstraintStateData *SetConstraintState;

/* The transaction's queue.  The per-level stacks are indexed by
 * subtransaction nesting level. */
struct AfterTriggersData {
    CommandId firing_counter;
    SetConstraintState state;
    AfterTriggerEventList events; /* deferred events */
    int query_depth;              /* -1 outside a query */
    AfterTriggerEventList *query_stack;
    int maxquerydepth;
    SetConstraintState *state_stack;
    AfterTriggerEventList *events_stack;
    int *depth_stack;
    CommandId *firing_stack;
    int maxtransdepth;
};

static AfterTriggersData *afterTriggers = nullptr;

constexpr int kInitialStackDepth = 8;

/* The functions whose triggers SET CONSTRAINTS leaves alone: the
 * referential actions, which are never deferred. */
constexpr Oid kFirstRIActionFunction = 1646;
constexpr Oid kLastRIActionFunction = 1653;

constexpr StrategyNumber kEqualStrategy = 3;

/* ---- Calling ---- */

/* The function infos of a result relation, made on first use. */
static FmgrInfo *trigger_functions(ResultRelInfo *relinfo)
{
    if (relinfo->ri_TrigFunctions == nullptr)
        relinfo->ri_TrigFunctions = palloc0_array(FmgrInfo, relinfo->ri_TrigDesc->numtriggers);
    return relinfo->ri_TrigFunctions;
}

static MemoryContext per_tuple_memory(ExecutorState *estate)
{
    return GetPerTupleExprContext(estate)->ecxt_per_tuple_memory;
}

static TriggerCallData make_call_data(TriggerEvent event, Relation rel)
{
    TriggerCallData data;
    data.type = T_TriggerCallData;
    data.tg_event = event;
    data.tg_relation = rel;
    data.tg_trigtuple = nullptr;
    data.tg_newtuple = nullptr;
    data.tg_trigger = nullptr;
    data.tg_trigtuplebuf = InvalidBuffer;
    data.tg_newtuplebuf = InvalidBuffer;
    return data;
}

/* The event list of a descriptor for the event's operation. */
static int event_class(TriggerEvent event)
{
    return (int)(event & TRIGGER_EVENT_OPMASK); /* insert 0, delete 1, update 2 */
}

/* ---- BEFORE triggers ---- */

static void exec_before_statement(ExecutorState *estate, ResultRelInfo *relinfo,
                                  TriggerEvent event)
{
    TriggerDesc *trigdesc = relinfo->ri_TrigDesc;
    if (trigdesc == nullptr)
        return;
    int ev = event_class(event);
    int ntrigs = trigdesc->n_trig[TRIGGER_GROUP_BEFORE_STATEMENT][ev];
    int *tgindx = trigdesc->tg_index[TRIGGER_GROUP_BEFORE_STATEMENT][ev];
    TriggerCallData data = make_call_data(event | TRIGGER_EVENT_BEFORE, relinfo->ri_RelationDesc);
    for (int i = 0; i < ntrigs; i++) {
        Trigger *trigger = &trigdesc->triggers[tgindx[i]];
        if (!trigger->tgenabled)
            continue;
        data.tg_trigger = trigger;
        HeapTuple newtuple = ExecCallTriggerFunc(&data, tgindx[i], trigger_functions(relinfo),
                                                 relinfo->ri_TrigInstrument,
                                                 per_tuple_memory(estate));
        if (newtuple != nullptr)
            ereport(ERROR, (errcode(ERRCODE_E_R_I_E_TRIGGER_PROTOCOL_VIOLATED),
                            errmsg("BEFORE STATEMENT trigger cannot return a value")));
    }
}

/* Runs the BEFORE ROW triggers of an insert (oldtuple null) or an update,
 * each on the row the previous one returned.  Null: skip the row.  Rows
 * made by intermediate triggers are freed; the caller's row is not. */
static HeapTuple exec_before_row(ExecutorState *estate, ResultRelInfo *relinfo,
                                 TriggerEvent event, HeapTuple oldtuple, HeapTuple newtuple)
{
    TriggerDesc *trigdesc = relinfo->ri_TrigDesc;
    int ev = event_class(event);
    int ntrigs = trigdesc->n_trig[TRIGGER_GROUP_BEFORE_ROW][ev];
    int *tgindx = trigdesc->tg_index[TRIGGER_GROUP_BEFORE_ROW][ev];
    TriggerCallData data = make_call_data(event | TRIGGER_EVENT_ROW | TRIGGER_EVENT_BEFORE,
                                          relinfo->ri_RelationDesc);
    HeapTuple given = newtuple;
    for (int i = 0; i < ntrigs; i++) {
        Trigger *trigger = &trigdesc->triggers[tgindx[i]];
        if (!trigger->tgenabled)
            continue;
        data.tg_trigger = trigger;
        if (oldtuple != nullptr) {
            data.tg_trigtuple = oldtuple;
            data.tg_newtuple = newtuple;
        } else {
            data.tg_trigtuple = newtuple;
        }
        HeapTuple result = ExecCallTriggerFunc(&data, tgindx[i], trigger_functions(relinfo),
                                               relinfo->ri_TrigInstrument,
                                               per_tuple_memory(estate));
        if (result != newtuple && newtuple != given)
            heap_freetuple(newtuple);
        newtuple = result;
        if (newtuple == nullptr)
            break;
    }
    return newtuple;
}

/* The row at tid for a BEFORE ROW DELETE or UPDATE trigger, locked for
 * the command; null when it is gone or changed by this command.  After a
 * concurrent update (read committed) the query is rechecked on the newest
 * version: *tid moves to it and *newSlot gets the recheck's row. */
static HeapTuple GetTupleForTrigger(ExecutorState *estate, ResultRelInfo *relinfo,
                                    ItemPointer tid, CommandId cid, TupleTableSlot **newSlot)
{
    Relation relation = relinfo->ri_RelationDesc;
    HeapTupleData tuple;
    Buffer buffer;
    if (newSlot != nullptr)
        *newSlot = nullptr;
    for (;;) {
        tuple.t_self = *tid;
        ItemPointerData update_ctid;
        TransactionId update_xmax;
        HeapTupleUpdateResult test = heap_lock_tuple(relation, &tuple, &buffer, &update_ctid,
                                                     &update_xmax, cid, LockTupleExclusive, false);
        switch (test) {
        case HeapTupleMayBeUpdated: {
            HeapTuple result = heap_copytuple(&tuple);
            ReleaseBuffer(buffer);
            return result;
        }
        case HeapTupleSelfUpdated:
            ReleaseBuffer(buffer);
            return nullptr;
        case HeapTupleUpdated: {
            ReleaseBuffer(buffer);
            if (XactIsoLevel >= XACT_REPEATABLE_READ)
                ereport(ERROR, (errcode(ERRCODE_T_R_SERIALIZATION_FAILURE),
                                errmsg("could not serialize access due to concurrent update")));
            if (ItemPointerEquals(&update_ctid, &tuple.t_self))
                return nullptr; /* deleted */
            TupleTableSlot *epqslot = EvalPlanQual(estate, relinfo->ri_RangeTableIndex,
                                                   &update_ctid, update_xmax, cid);
            if (TupIsNull(epqslot))
                return nullptr;
            *tid = update_ctid;
            if (newSlot != nullptr)
                *newSlot = epqslot;
            continue;
        }
        default:
            if (BufferIsValid(buffer))
                ReleaseBuffer(buffer);
            elog(ERROR, "unrecognized heap_lock_tuple status: %u", (unsigned)test);
        }
    }
}

/* ---- The event queue ---- */

static void append_event(AfterTriggerEventList *list, AfterTriggerEvent event)
{
    event->ate_next = nullptr;
    if (list->tail == nullptr)
        list->head = event;
    else
        list->tail->ate_next = event;
    list->tail = event;
}

static void repair_tail(AfterTriggerEventList *list)
{
    AfterTriggerEvent last = nullptr;
    for (AfterTriggerEvent e = list->head; e != nullptr; e = e->ate_next)
        last = e;
    list->tail = last;
}

/* Whether the event waits for commit (or SET CONSTRAINTS IMMEDIATE). */
static bool afterTriggerCheckState(AfterTriggerEvent event)
{
    if (!(event->ate_event & AFTER_TRIGGER_DEFERRABLE))
        return false;
    SetConstraintState state = afterTriggers->state;
    for (int i = 0; i < state->numstates; i++)
        if (state->trigstates[i].sct_tgoid == event->ate_tgoid)
            return state->trigstates[i].sct_tgisdeferred;
    if (state->all_isset)
        return state->all_isdeferred;
    return (event->ate_event & AFTER_TRIGGER_INITDEFERRED) != 0;
}

/* Marks the list's waiting events in progress with the current firing
 * counter; with immediate_only, deferred events stay (or move to
 * move_list).  True when something was marked. */
static bool afterTriggerMarkEvents(AfterTriggerEventList *events, AfterTriggerEventList *move_list,
                                   bool immediate_only)
{
    bool found = false;
    AfterTriggerEvent prev = nullptr;
    AfterTriggerEvent event = events->head;
    while (event != nullptr) {
        AfterTriggerEvent next = event->ate_next;
        bool waiting = !(event->ate_event & (AFTER_TRIGGER_DONE | AFTER_TRIGGER_IN_PROGRESS));
        if (waiting && immediate_only && afterTriggerCheckState(event)) {
            if (move_list != nullptr) {
                if (prev == nullptr)
                    events->head = next;
                else
                    prev->ate_next = next;
                append_event(move_list, event);
                event = next;
                continue;
            }
        } else if (waiting) {
            event->ate_event |= AFTER_TRIGGER_IN_PROGRESS;
            event->ate_firing_id = afterTriggers->firing_counter;
            found = true;
        }
        prev = event;
        event = next;
    }
    repair_tail(events);
    return found;
}

/* Where events of one relation find their triggers and function infos. */
struct InvokeTarget {
    Oid relid = InvalidOid;
    Relation rel = nullptr;
    TriggerDesc *trigdesc = nullptr;
    FmgrInfo *finfo = nullptr;
    Instrumentation *instr = nullptr;
    bool own = false; /* opened here (no executor state) */
};

static void release_target(InvokeTarget *target)
{
    if (!target->own)
        return;
    FreeTriggerDesc(target->trigdesc);
    pfree(target->finfo);
    heap_close(target->rel, NoLock);
    target->own = false;
}

static void switch_target(InvokeTarget *target, Oid relid, ExecutorState *estate)
{
    release_target(target);
    target->relid = relid;
    if (estate != nullptr) {
        ResultRelInfo *rinfo = estate->es_result_relations;
        for (int i = 0; i < estate->es_num_result_relations; i++, rinfo++) {
            if (RelationGetRelid(rinfo->ri_RelationDesc) != relid)
                continue;
            target->rel = rinfo->ri_RelationDesc;
            target->trigdesc = rinfo->ri_TrigDesc;
            target->finfo = trigger_functions(rinfo);
            target->instr = rinfo->ri_TrigInstrument;
            return;
        }
        elog(ERROR, "could not find relation %u among query result relations", relid);
    }
    /* The statements that queued the events still hold their locks. */
    target->rel = heap_open(relid, NoLock);
    target->trigdesc = CopyTriggerDesc(target->rel->triggers);
    if (target->trigdesc == nullptr)
        elog(ERROR, "relation %u has no triggers", relid);
    target->finfo = palloc0_array(FmgrInfo, target->trigdesc->numtriggers);
    target->instr = nullptr;
    target->own = true;
}

static HeapTuple fetch_event_row(Relation rel, const ItemPointerData *ctid, HeapTupleData *tuple,
                                 Buffer *buffer, const char *which)
{
    tuple->t_self = *ctid;
    if (!heap_fetch(rel, SnapshotAny, tuple, buffer, false, nullptr))
        elog(ERROR, "failed to fetch %s tuple for AFTER trigger", which);
    return tuple;
}

/* Calls the trigger of one event on the rows it names. */
static void AfterTriggerExecute(AfterTriggerEvent event, const InvokeTarget &target,
                                MemoryContext per_tuple_context)
{
    TriggerDesc *trigdesc = target.trigdesc;
    int tgindx = -1;
    for (int i = 0; i < trigdesc->numtriggers; i++)
        if (trigdesc->triggers[i].tgoid == event->ate_tgoid) {
            tgindx = i;
            break;
        }
    if (tgindx < 0)
        elog(ERROR, "could not find trigger %u", event->ate_tgoid);
    if (target.instr != nullptr)
        InstrStartNode(target.instr + tgindx);

    HeapTupleData oldtuple, newtuple;
    Buffer oldbuffer = InvalidBuffer, newbuffer = InvalidBuffer;
    HeapTuple rettuple_old = nullptr, rettuple_new = nullptr;
    if (ItemPointerIsValid(&event->ate_oldctid))
        rettuple_old = fetch_event_row(target.rel, &event->ate_oldctid, &oldtuple, &oldbuffer, "old");
    if (ItemPointerIsValid(&event->ate_newctid))
        rettuple_new = fetch_event_row(target.rel, &event->ate_newctid, &newtuple, &newbuffer, "new");

    TriggerCallData data = make_call_data(
        event->ate_event & (TRIGGER_EVENT_OPMASK | TRIGGER_EVENT_ROW), target.rel);
    data.tg_trigger = &trigdesc->triggers[tgindx];
    if (TRIGGER_FIRED_BY_INSERT(event->ate_event)) {
        data.tg_trigtuple = rettuple_new;
    } else {
        data.tg_trigtuple = rettuple_old;
        data.tg_newtuple = rettuple_new;
    }
    MemoryContextReset(per_tuple_context);
    /* The instrumentation counts the whole event, fetches included. */
    HeapTuple rettuple = ExecCallTriggerFunc(&data, tgindx, target.finfo, nullptr,
                                             per_tuple_context);
    if (rettuple != nullptr && rettuple != rettuple_old && rettuple != rettuple_new)
        heap_freetuple(rettuple);
    if (BufferIsValid(oldbuffer))
        ReleaseBuffer(oldbuffer);
    if (BufferIsValid(newbuffer))
        ReleaseBuffer(newbuffer);
    if (target.instr != nullptr)
        InstrStopNode(target.instr + tgindx, true);
}

/* Fires the list's events in progress with firing_id.  Triggers may queue
 * more events meanwhile (appended to this list when it is the deferred
 * one), so each next pointer is read after the call. */
static void afterTriggerInvokeEvents(AfterTriggerEventList *events, CommandId firing_id,
                                     ExecutorState *estate, bool delete_ok)
{
    MemoryContext per_tuple_context =
        AllocSetContextCreate(CurrentMemoryContext, "AfterTriggerTupleContext", 0, 8 * 1024,
                              8 * 1024 * 1024);
    InvokeTarget target;
    AfterTriggerEvent prev = nullptr;
    AfterTriggerEvent event = events->head;
    while (event != nullptr) {
        if ((event->ate_event & AFTER_TRIGGER_IN_PROGRESS) &&
            event->ate_firing_id == firing_id) {
            if (event->ate_relid != target.relid || target.rel == nullptr)
                switch_target(&target, event->ate_relid, estate);
            AfterTriggerExecute(event, target, per_tuple_context);
            event->ate_event &= ~AFTER_TRIGGER_IN_PROGRESS;
            event->ate_event |= AFTER_TRIGGER_DONE;
        }
        AfterTriggerEvent next = event->ate_next;
        if (delete_ok && (event->ate_event & AFTER_TRIGGER_DONE)) {
            if (prev == nullptr)
                events->head = next;
            else
                prev->ate_next = next;
            if (events->tail == event)
                events->tail = prev;
            pfree(event);
        } else {
            prev = event;
        }
        event = next;
    }
    repair_tail(events);
    release_target(&target);
    MemoryContextDelete(per_tuple_context);
}

static SetConstraintState SetConstraintStateCreate(int numalloc)
{
    numalloc = numalloc < 1 ? 1 : numalloc;
    auto *state = (SetConstraintState)MemoryContextAllocZero(TopTransactionContext,
                                                             sizeof(SetConstraintStateData));
    state->numalloc = numalloc;
    state->trigstates =
        MemoryContextAllocZero_array<SetConstraintTriggerData>(TopTransactionContext, numalloc);
    return state;
}

static SetConstraintState SetConstraintStateCopy(SetConstraintState origstate)
{
    SetConstraintState state = SetConstraintStateCreate(origstate->numstates);
    state->all_isset = origstate->all_isset;
    state->all_isdeferred = origstate->all_isdeferred;
    state->numstates = origstate->numstates;
    memcpy(state->trigstates, origstate->trigstates,
           origstate->numstates * sizeof(SetConstraintTriggerData));
    return state;
}

static void SetConstraintStateFree(SetConstraintState state)
{
    pfree(state->trigstates);
    pfree(state);
}

static void SetConstraintStateAddItem(SetConstraintState state, Oid tgoid, bool tgisdeferred)
{
    if (state->numstates >= state->numalloc) {
        int newalloc = state->numalloc * 2;
        newalloc = newalloc < 8 ? 8 : newalloc;
        state->trigstates = repalloc_array(state->trigstates, newalloc);
        state->numalloc = newalloc;
    }
    state->trigstates[state->numstates].sct_tgoid = tgoid;
    state->trigstates[state->numstates].sct_tgisdeferred = tgisdeferred;
    state->numstates++;
}

/* Grows a stack array of the top-transaction state to at least n. */
template <typename T> static T *grow_stack(T *stack, int oldn, int newn)
{
    if (stack == nullptr)
        return MemoryContextAllocZero_array<T>(TopTransactionContext, newn);
    stack = repalloc_array(stack, newn);
    memset(stack + oldn, 0, (newn - oldn) * sizeof(T));
    return stack;
}

/* Whether a foreign-key trigger can skip an UPDATE: the referenced side
 * when the key is unchanged; the referencing side when its key is
 * unchanged and the old row was not inserted by this transaction (such a
 * row may never have been checked, its insert's event being deferred). */
static bool ri_update_needs_no_event(Trigger *trigger, Relation rel, HeapTuple oldtup,
                                     HeapTuple newtup)
{
    switch (RI_FKey_trigger_type(trigger->tgfoid)) {
    case FK_TRIGGER_REFERENCED:
        return RI_FKey_keyequal_upd_pk(trigger, rel, oldtup, newtup);
    case FK_TRIGGER_REFERENCING:
        return !TransactionIdIsCurrentTransactionId(HeapTupleHeaderGetXmin(oldtup->t_data)) &&
               RI_FKey_keyequal_upd_fk(trigger, rel, oldtup, newtup);
    default:
        return false;
    }
}

/* Queues the AFTER events of a row or statement. */
static void AfterTriggerSaveEvent(ResultRelInfo *relinfo, TriggerEvent event, bool row_trigger,
                                  HeapTuple oldtup, HeapTuple newtup)
{
    if (afterTriggers == nullptr)
        elog(ERROR, "AfterTriggerSaveEvent() called outside of transaction");
    if (afterTriggers->query_depth < 0)
        elog(ERROR, "AfterTriggerSaveEvent() called outside of query");
    TriggerDesc *trigdesc = relinfo->ri_TrigDesc;
    int group = row_trigger ? TRIGGER_GROUP_AFTER_ROW : TRIGGER_GROUP_AFTER_STATEMENT;
    int ev = event_class(event);
    int ntrigs = trigdesc->n_trig[group][ev];
    int *tgindx = trigdesc->tg_index[group][ev];
    ItemPointerData oldctid, newctid;
    ItemPointerSetInvalid(&oldctid);
    ItemPointerSetInvalid(&newctid);
    if (oldtup != nullptr)
        oldctid = oldtup->t_self;
    if (newtup != nullptr)
        newctid = newtup->t_self;
    AfterTriggerEventList *list = &afterTriggers->query_stack[afterTriggers->query_depth];
    for (int i = 0; i < ntrigs; i++) {
        Trigger *trigger = &trigdesc->triggers[tgindx[i]];
        if (!trigger->tgenabled)
            continue;
        if (row_trigger && oldtup != nullptr && newtup != nullptr &&
            ri_update_needs_no_event(trigger, relinfo->ri_RelationDesc, oldtup, newtup))
            continue;
        auto *new_event = (AfterTriggerEvent)MemoryContextAlloc(CurTransactionContext,
                                                               sizeof(AfterTriggerEventData));
        new_event->ate_event = event | (row_trigger ? TRIGGER_EVENT_ROW : 0) |
                               (trigger->tgdeferrable ? AFTER_TRIGGER_DEFERRABLE : 0) |
                               (trigger->tginitdeferred ? AFTER_TRIGGER_INITDEFERRED : 0);
        new_event->ate_firing_id = 0;
        new_event->ate_tgoid = trigger->tgoid;
        new_event->ate_relid = RelationGetRelid(relinfo->ri_RelationDesc);
        new_event->ate_oldctid = oldctid;
        new_event->ate_newctid = newctid;
        append_event(list, new_event);
    }
}

static bool has_after_triggers(ResultRelInfo *relinfo, int group, TriggerEvent event)
{
    TriggerDesc *trigdesc = relinfo->ri_TrigDesc;
    return trigdesc != nullptr && trigdesc->n_trig[group][event_class(event)] > 0;
}

/* The SET CONSTRAINTS name: the OIDs of its triggers that can be set. */
static List *constraint_trigger_oids(const char *cname, bool setDeferred)
{
    if (cname[0] == '\0')
        ereport(ERROR, (errcode(ERRCODE_INVALID_NAME),
                        errmsg("unnamed constraints cannot be set explicitly")));
    Relation tgrel = heap_open(ZQ_TRIGGER_RELATION_ID, AccessShareLock);
    NameData name;
    namestrcpy(&name, cname);
    ScanKeyData skey;
    ScanKeyInit(&skey, Anum_zq_trigger_tgconstrname, kEqualStrategy, F_NAMEEQ, NameGetDatum(&name));
    CatalogScanDescriptor scan =
        systable_beginscan(tgrel, ZQ_TRIGGER_TGCONSTRNAME_INDEX_ID, true, SnapshotNow, 1, &skey);
    List *oids = NIL;
    bool found = false;
    HeapTuple tuple;
    while (HeapTupleIsValid(tuple = systable_getnext(scan))) {
        auto *form = (Form_zq_trigger)GETSTRUCT(tuple);
        found = true;
        if (form->tgfoid >= kFirstRIActionFunction && form->tgfoid <= kLastRIActionFunction)
            continue;
        if (setDeferred && !form->tgdeferrable)
            ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                            errmsg("constraint \"%s\" is not deferrable", cname)));
        oids = lappend_oid(oids, HeapTupleGetOid(tuple));
    }
    systable_endscan(scan);
    heap_close(tgrel, AccessShareLock);
    if (!found)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("constraint \"%s\" does not exist", cname)));
    return oids;
}

static void set_trigger_state(SetConstraintState state, Oid tgoid, bool deferred)
{
    for (int i = 0; i < state->numstates; i++)
        if (state->trigstates[i].sct_tgoid == tgoid) {
            state->trigstates[i].sct_tgisdeferred = deferred;
            return;
        }
    SetConstraintStateAddItem(state, tgoid, deferred);
}

} // namespace

namespace
{

/* Calls trigger number tgindx with the call data; finfo and instr are
 * per-trigger arrays of the result relation (instr may be null). */
HeapTuple ExecCallTriggerFunc(TriggerCallData *trigdata, int tgindx, FmgrInfo *finfo,
                              Instrumentation *instr, MemoryContext per_tuple_context)
{
    if (finfo[tgindx].fn_oid == InvalidOid)
        fmgr_info(trigdata->tg_trigger->tgfoid, &finfo[tgindx]);
    if (instr != nullptr)
        InstrStartNode(instr + tgindx);
    FunctionCallInfoData fcinfo;
    InitFunctionCallInfoData(fcinfo, &finfo[tgindx], 0, (Node *)trigdata, nullptr);
    MemoryContext oldContext = MemoryContextSwitchTo(per_tuple_context);
    Datum result = FunctionCallInvoke(&fcinfo);
    MemoryContextSwitchTo(oldContext);
    if (fcinfo.isnull)
        ereport(ERROR, (errcode(ERRCODE_E_R_I_E_TRIGGER_PROTOCOL_VIOLATED),
                        errmsg("trigger function %u returned null value", fcinfo.flinfo->fn_oid)));
    if (instr != nullptr)
        InstrStopNode(instr + tgindx, true);
    return (HeapTuple)DatumGetPointer(result);
}

} // namespace

void ExecBSInsertTriggers(ExecutorState *estate, ResultRelInfo *relinfo)
{
    exec_before_statement(estate, relinfo, TRIGGER_EVENT_INSERT);
}

void ExecBSDeleteTriggers(ExecutorState *estate, ResultRelInfo *relinfo)
{
    exec_before_statement(estate, relinfo, TRIGGER_EVENT_DELETE);
}

void ExecBSUpdateTriggers(ExecutorState *estate, ResultRelInfo *relinfo)
{
    exec_before_statement(estate, relinfo, TRIGGER_EVENT_UPDATE);
}

void ExecASInsertTriggers(ExecutorState *, ResultRelInfo *relinfo)
{
    if (has_after_triggers(relinfo, TRIGGER_GROUP_AFTER_STATEMENT, TRIGGER_EVENT_INSERT))
        AfterTriggerSaveEvent(relinfo, TRIGGER_EVENT_INSERT, false, nullptr, nullptr);
}

void ExecASDeleteTriggers(ExecutorState *, ResultRelInfo *relinfo)
{
    if (has_after_triggers(relinfo, TRIGGER_GROUP_AFTER_STATEMENT, TRIGGER_EVENT_DELETE))
        AfterTriggerSaveEvent(relinfo, TRIGGER_EVENT_DELETE, false, nullptr, nullptr);
}

void ExecASUpdateTriggers(ExecutorState *, ResultRelInfo *relinfo)
{
    if (has_after_triggers(relinfo, TRIGGER_GROUP_AFTER_STATEMENT, TRIGGER_EVENT_UPDATE))
        AfterTriggerSaveEvent(relinfo, TRIGGER_EVENT_UPDATE, false, nullptr, nullptr);
}

HeapTuple ExecBRInsertTriggers(ExecutorState *estate, ResultRelInfo *relinfo, HeapTuple trigtuple)
{
    if (relinfo->ri_TrigDesc == nullptr)
        return trigtuple;
    return exec_before_row(estate, relinfo, TRIGGER_EVENT_INSERT, nullptr, trigtuple);
}

bool ExecBRDeleteTriggers(ExecutorState *estate, ResultRelInfo *relinfo, ItemPointer tupleid,
                          CommandId cid)
{
    TriggerDesc *trigdesc = relinfo->ri_TrigDesc;
    if (trigdesc == nullptr ||
        trigdesc->n_trig[TRIGGER_GROUP_BEFORE_ROW][event_class(TRIGGER_EVENT_DELETE)] == 0)
        return true;
    HeapTuple trigtuple = GetTupleForTrigger(estate, relinfo, tupleid, cid, nullptr);
    if (trigtuple == nullptr)
        return false;
    int ev = event_class(TRIGGER_EVENT_DELETE);
    int ntrigs = trigdesc->n_trig[TRIGGER_GROUP_BEFORE_ROW][ev];
    int *tgindx = trigdesc->tg_index[TRIGGER_GROUP_BEFORE_ROW][ev];
    TriggerCallData data =
        make_call_data(TRIGGER_EVENT_DELETE | TRIGGER_EVENT_ROW | TRIGGER_EVENT_BEFORE,
                       relinfo->ri_RelationDesc);
    data.tg_trigtuple = trigtuple;
    bool result = true;
    for (int i = 0; i < ntrigs; i++) {
        Trigger *trigger = &trigdesc->triggers[tgindx[i]];
        if (!trigger->tgenabled)
            continue;
        data.tg_trigger = trigger;
        HeapTuple newtuple = ExecCallTriggerFunc(&data, tgindx[i], trigger_functions(relinfo),
                                                 relinfo->ri_TrigInstrument,
                                                 per_tuple_memory(estate));
        if (newtuple == nullptr) {
            result = false;
            break;
        }
        if (newtuple != trigtuple)
            heap_freetuple(newtuple);
    }
    heap_freetuple(trigtuple);
    return result;
}

HeapTuple ExecBRUpdateTriggers(ExecutorState *estate, ResultRelInfo *relinfo, ItemPointer tupleid,
                               HeapTuple newtuple, CommandId cid)
{
    TriggerDesc *trigdesc = relinfo->ri_TrigDesc;
    if (trigdesc == nullptr ||
        trigdesc->n_trig[TRIGGER_GROUP_BEFORE_ROW][event_class(TRIGGER_EVENT_UPDATE)] == 0)
        return newtuple;
    TupleTableSlot *newSlot;
    HeapTuple trigtuple = GetTupleForTrigger(estate, relinfo, tupleid, cid, &newSlot);
    if (trigtuple == nullptr)
        return nullptr;
    /* A recheck after a concurrent update gives the row to change. */
    if (newSlot != nullptr)
        newtuple = ExecRemoveJunk(estate->es_junkFilter, newSlot);
    HeapTuple result = exec_before_row(estate, relinfo, TRIGGER_EVENT_UPDATE, trigtuple, newtuple);
    heap_freetuple(trigtuple);
    return result;
}

void ExecARInsertTriggers(ExecutorState *, ResultRelInfo *relinfo, HeapTuple trigtuple)
{
    if (has_after_triggers(relinfo, TRIGGER_GROUP_AFTER_ROW, TRIGGER_EVENT_INSERT))
        AfterTriggerSaveEvent(relinfo, TRIGGER_EVENT_INSERT, true, nullptr, trigtuple);
}

void ExecARDeleteTriggers(ExecutorState *, ResultRelInfo *relinfo, ItemPointer tupleid)
{
    if (!has_after_triggers(relinfo, TRIGGER_GROUP_AFTER_ROW, TRIGGER_EVENT_DELETE))
        return;
    HeapTupleData old;
    old.t_self = *tupleid;
    AfterTriggerSaveEvent(relinfo, TRIGGER_EVENT_DELETE, true, &old, nullptr);
}

void ExecARUpdateTriggers(ExecutorState *, ResultRelInfo *relinfo, ItemPointer tupleid,
                          HeapTuple newtuple)
{
    if (!has_after_triggers(relinfo, TRIGGER_GROUP_AFTER_ROW, TRIGGER_EVENT_UPDATE))
        return;
    /* The old version, read back so that foreign-key triggers can compare
     * its key with the new one's. */
    HeapTupleData old;
    Buffer buffer = InvalidBuffer;
    fetch_event_row(relinfo->ri_RelationDesc, tupleid, &old, &buffer, "old");
    AfterTriggerSaveEvent(relinfo, TRIGGER_EVENT_UPDATE, true, &old, newtuple);
    ReleaseBuffer(buffer);
}

void AfterTriggerBeginXact(void)
{
    Assert(afterTriggers == nullptr);
    auto *state = MemoryContextAllocZero_object<AfterTriggersData>(TopTransactionContext);
    state->firing_counter = 0;
    state->state = SetConstraintStateCreate(8);
    state->query_depth = -1;
    state->maxquerydepth = kInitialStackDepth;
    state->query_stack = grow_stack<AfterTriggerEventList>(nullptr, 0, kInitialStackDepth);
    afterTriggers = state;
}

void AfterTriggerBeginQuery(void)
{
    if (afterTriggers == nullptr)
        return;
    afterTriggers->query_depth++;
    if (afterTriggers->query_depth >= afterTriggers->maxquerydepth) {
        int newn = afterTriggers->maxquerydepth * 2;
        afterTriggers->query_stack =
            grow_stack(afterTriggers->query_stack, afterTriggers->maxquerydepth, newn);
        afterTriggers->maxquerydepth = newn;
    }
    afterTriggers->query_stack[afterTriggers->query_depth] = {nullptr, nullptr};
}

void AfterTriggerEndQuery(ExecutorState *estate)
{
    if (afterTriggers == nullptr)
        return;
    Assert(afterTriggers->query_depth >= 0);
    /* The stack may be reallocated by queries the triggers run, so the
     * level's list is worked on as a local copy. */
    int depth = afterTriggers->query_depth;
    AfterTriggerEventList events = afterTriggers->query_stack[depth];
    if (afterTriggerMarkEvents(&events, &afterTriggers->events, true)) {
        CommandId firing_id = afterTriggers->firing_counter++;
        afterTriggerInvokeEvents(&events, firing_id, estate, true);
    }
    afterTriggers->query_stack[depth] = events;
    afterTriggers->query_depth--;
}

void AfterTriggerFireDeferred(void)
{
    if (afterTriggers == nullptr)
        return;
    Assert(afterTriggers->query_depth == -1);
    if (afterTriggers->events.head != nullptr)
        ActiveSnapshot = CopySnapshot(GetTransactionSnapshot());
    /* Triggers may queue more deferred events: fire until none is left. */
    while (afterTriggerMarkEvents(&afterTriggers->events, nullptr, false)) {
        CommandId firing_id = afterTriggers->firing_counter++;
        afterTriggerInvokeEvents(&afterTriggers->events, firing_id, nullptr, true);
    }
}

void AfterTriggerEndXact(bool)
{
    /* The memory goes with the transaction. */
    afterTriggers = nullptr;
}

void AfterTriggerBeginSubXact(void)
{
    if (afterTriggers == nullptr)
        return;
    int my_level = GetCurrentTransactionNestLevel();
    if (my_level >= afterTriggers->maxtransdepth) {
        int oldn = afterTriggers->maxtransdepth;
        int newn = oldn == 0 ? kInitialStackDepth : oldn * 2;
        while (newn <= my_level)
            newn *= 2;
        afterTriggers->state_stack = grow_stack(afterTriggers->state_stack, oldn, newn);
        afterTriggers->events_stack = grow_stack(afterTriggers->events_stack, oldn, newn);
        afterTriggers->depth_stack = grow_stack(afterTriggers->depth_stack, oldn, newn);
        afterTriggers->firing_stack = grow_stack(afterTriggers->firing_stack, oldn, newn);
        afterTriggers->maxtransdepth = newn;
    }
    afterTriggers->state_stack[my_level] = nullptr;
    afterTriggers->events_stack[my_level] = afterTriggers->events;
    afterTriggers->depth_stack[my_level] = afterTriggers->query_depth;
    afterTriggers->firing_stack[my_level] = afterTriggers->firing_counter;
}

void AfterTriggerEndSubXact(bool isCommit)
{
    if (afterTriggers == nullptr)
        return;
    int my_level = GetCurrentTransactionNestLevel();
    Assert(my_level < afterTriggers->maxtransdepth);
    if (isCommit) {
        if (afterTriggers->state_stack[my_level] != nullptr) {
            SetConstraintStateFree(afterTriggers->state_stack[my_level]);
            afterTriggers->state_stack[my_level] = nullptr;
        }
        return;
    }
    /* Events queued inside the level are freed with its memory: cut the
     * deferred list back to where it ended when the level began. */
    afterTriggers->events = afterTriggers->events_stack[my_level];
    if (afterTriggers->events.tail != nullptr)
        afterTriggers->events.tail->ate_next = nullptr;
    afterTriggers->query_depth = afterTriggers->depth_stack[my_level];
    if (afterTriggers->state_stack[my_level] != nullptr) {
        SetConstraintStateFree(afterTriggers->state);
        afterTriggers->state = afterTriggers->state_stack[my_level];
        afterTriggers->state_stack[my_level] = nullptr;
    }
    /* Events the level fired are waiting again. */
    CommandId subxact_firing_id = afterTriggers->firing_stack[my_level];
    for (AfterTriggerEvent event = afterTriggers->events.head; event != nullptr;
         event = event->ate_next) {
        if ((event->ate_event & (AFTER_TRIGGER_DONE | AFTER_TRIGGER_IN_PROGRESS)) &&
            event->ate_firing_id >= subxact_firing_id)
            event->ate_event &= ~(AFTER_TRIGGER_DONE | AFTER_TRIGGER_IN_PROGRESS);
    }
}

void AfterTriggerSetState(ConstraintsSetStmt *stmt)
{
    if (afterTriggers == nullptr)
        return;
    int my_level = GetCurrentTransactionNestLevel();
    if (IsSubTransaction() && afterTriggers->state_stack[my_level] == nullptr)
        afterTriggers->state_stack[my_level] = SetConstraintStateCopy(afterTriggers->state);

    if (stmt->constraints == NIL) {
        afterTriggers->state->numstates = 0;
        afterTriggers->state->all_isset = true;
        afterTriggers->state->all_isdeferred = stmt->setDeferred;
    } else {
        List *oids = NIL;
        for (ListCell *lc = list_head(stmt->constraints); lc != nullptr; lc = lnext(lc))
            oids = list_concat(oids, constraint_trigger_oids(strVal(lfirst(lc)), stmt->setDeferred));
        for (ListCell *lc = list_head(oids); lc != nullptr; lc = lnext(lc))
            set_trigger_state(afterTriggers->state, lfirst_oid(lc), stmt->setDeferred);
    }

    /* Events of constraints that just became immediate fire now. */
    if (!stmt->setDeferred &&
        afterTriggerMarkEvents(&afterTriggers->events, nullptr, true)) {
        CommandId firing_id = afterTriggers->firing_counter++;
        afterTriggerInvokeEvents(&afterTriggers->events, firing_id, nullptr, !IsSubTransaction());
    }
}

static bool pending_on_rel(const AfterTriggerEventList *list, Oid relid)
{
    for (AfterTriggerEvent e = list->head; e != nullptr; e = e->ate_next)
        if (e->ate_relid == relid && !(e->ate_event & AFTER_TRIGGER_DONE))
            return true;
    return false;
}

bool AfterTriggerPendingOnRel(Oid relid)
{
    if (afterTriggers == nullptr)
        return false;
    if (pending_on_rel(&afterTriggers->events, relid))
        return true;
    for (int depth = 0; depth <= afterTriggers->query_depth; depth++)
        if (pending_on_rel(&afterTriggers->query_stack[depth], relid))
            return true;
    return false;
}
