/*
 * Triggers: their definitions in zq_trigger, the per-table descriptor the
 * relation cache keeps, the call context a trigger function receives, the
 * firing calls of the executor's row loop and the AFTER-trigger event queue
 * that the transaction manager brackets.
 *
 * Definitions and descriptors live in trigger.cpp, firing and the event
 * queue in trigger_fire.cpp.
 */
#ifndef ZQ_COMMANDS_TRIGGER_H
#define ZQ_COMMANDS_TRIGGER_H

#include "server/catalog/rel.h"
#include "server/foundation/fmgr.h"
#include "server/nodes/parsenodes.h"
#include "server/storage/buffer/buf.h"

struct ExecutorState;
struct ResultRelInfo;
struct HeapTupleData;
struct ItemPointerData;
struct Instrumentation;

/* ---- zq_trigger.tgtype bits ---- */

constexpr int16 TRIGGER_TYPE_ROW = 1 << 0;
constexpr int16 TRIGGER_TYPE_BEFORE = 1 << 1;
constexpr int16 TRIGGER_TYPE_INSERT = 1 << 2;
constexpr int16 TRIGGER_TYPE_DELETE = 1 << 3;
constexpr int16 TRIGGER_TYPE_UPDATE = 1 << 4;

/* Longest event list of CREATE TRIGGER (INSERT OR DELETE OR UPDATE). */
constexpr int TRIGGER_MAX_EVENTS = 3;

/* ---- Descriptors ---- */

/* One trigger of a table, as the relation cache holds it. */
typedef struct Trigger {
    Oid tgoid;
    char *tgname;
    Oid tgfoid;
    int16 tgtype;
    bool tgenabled;
    bool tgisconstraint;
    Oid tgconstrrelid;
    bool tgdeferrable;
    bool tginitdeferred;
    int16 tgnargs;
    int16 tgnattr;  /* count of column numbers */
    int16 *tgattr;  /* column numbers, null when tgnattr is 0 */
    char **tgargs;  /* tgnargs argument strings, null when tgnargs is 0 */
} Trigger;

/* The trigger groups of a descriptor, each with one list per event. */
enum TriggerGroup {
    TRIGGER_GROUP_BEFORE_STATEMENT = 0,
    TRIGGER_GROUP_BEFORE_ROW = 1,
    TRIGGER_GROUP_AFTER_ROW = 2,
    TRIGGER_GROUP_AFTER_STATEMENT = 3,
};
constexpr int TRIGGER_NUM_GROUPS = 4;
constexpr int TRIGGER_NUM_EVENT_CLASSES = 3; /* insert, delete, update */

/* A table's triggers: the trigger array in name order, and for each group
 * and event (insert, delete, update) the indexes of the triggers that fire,
 * in array order.  An event list is null until its first trigger. */
typedef struct TriggerDesc {
    uint16 n_trig[TRIGGER_NUM_GROUPS][TRIGGER_NUM_EVENT_CLASSES];
    int *tg_index[TRIGGER_NUM_GROUPS][TRIGGER_NUM_EVENT_CLASSES];
    Trigger *triggers;
    int numtriggers;
} TriggerDesc;

/* ---- The call context of a trigger function ---- */

typedef uint32 TriggerEvent;

constexpr TriggerEvent TRIGGER_EVENT_INSERT = 0x00;
constexpr TriggerEvent TRIGGER_EVENT_DELETE = 0x01;
constexpr TriggerEvent TRIGGER_EVENT_UPDATE = 0x02;
constexpr TriggerEvent TRIGGER_EVENT_OPMASK = 0x03;
constexpr TriggerEvent TRIGGER_EVENT_ROW = 0x04;
constexpr TriggerEvent TRIGGER_EVENT_BEFORE = 0x08;

/* Flags of queued AFTER events only. */
constexpr TriggerEvent AFTER_TRIGGER_DONE = 0x10;
constexpr TriggerEvent AFTER_TRIGGER_IN_PROGRESS = 0x20;
constexpr TriggerEvent AFTER_TRIGGER_DEFERRABLE = 0x40;
constexpr TriggerEvent AFTER_TRIGGER_INITDEFERRED = 0x80;

#define TRIGGER_FIRED_BY_INSERT(event)                                                             \
    (((TriggerEvent)(event)&TRIGGER_EVENT_OPMASK) == TRIGGER_EVENT_INSERT)
#define TRIGGER_FIRED_BY_DELETE(event)                                                             \
    (((TriggerEvent)(event)&TRIGGER_EVENT_OPMASK) == TRIGGER_EVENT_DELETE)
#define TRIGGER_FIRED_BY_UPDATE(event)                                                             \
    (((TriggerEvent)(event)&TRIGGER_EVENT_OPMASK) == TRIGGER_EVENT_UPDATE)
#define TRIGGER_FIRED_FOR_ROW(event) (((TriggerEvent)(event)&TRIGGER_EVENT_ROW) != 0)
#define TRIGGER_FIRED_FOR_STATEMENT(event) (!TRIGGER_FIRED_FOR_ROW(event))
#define TRIGGER_FIRED_BEFORE(event) (((TriggerEvent)(event)&TRIGGER_EVENT_BEFORE) != 0)
#define TRIGGER_FIRED_AFTER(event) (!TRIGGER_FIRED_BEFORE(event))

/* What a trigger function finds in fcinfo->context.  The trigger row is the
 * new row for INSERT and the old row for DELETE and UPDATE; the new row is
 * set for UPDATE only.  Statement calls carry no rows. */
struct TriggerCallData : Node {
    TriggerEvent tg_event;
    Relation tg_relation;
    struct HeapTupleData *tg_trigtuple;
    struct HeapTupleData *tg_newtuple;
    Trigger *tg_trigger;
    Buffer tg_trigtuplebuf; /* always InvalidBuffer */
    Buffer tg_newtuplebuf;  /* always InvalidBuffer */
};
template <> inline constexpr NodeTag node_tag_of<TriggerCallData> = T_TriggerCallData;

#define CALLED_AS_TRIGGER(fcinfo)                                                                  \
    ((fcinfo)->context != nullptr && IsA((fcinfo)->context, TriggerCallData))

/* ---- Definitions ---- */

/* CREATE TRIGGER; returns the new trigger's OID.  forConstraint: ALTER TABLE
 * ADD FOREIGN KEY creates it and records its dependencies itself. */
Oid CreateTrigger(CreateTrigStmt *stmt, bool forConstraint);
/* DROP TRIGGER name ON table. */
void DropTrigger(Oid relid, const char *trigname, DropBehavior behavior);
/* Deletes a trigger's row; the dependency machinery's drop of a trigger. */
void RemoveTriggerById(Oid trigOid);
/* ALTER TRIGGER ... RENAME; the caller has checked the table's ownership. */
void renametrig(Oid relid, const char *oldname, const char *newname);
/* ALTER TABLE ENABLE/DISABLE TRIGGER: the named trigger, or all (null
 * name; skip_system: only user triggers). */
void EnableDisableTrigger(Relation rel, const char *tgname, bool enable, bool skip_system);

/* Fills the relation's triggers from zq_trigger (reltriggers > 0). */
void RelationBuildTriggers(Relation relation);
/* A deep copy in the current memory context (null for null or none). */
TriggerDesc *CopyTriggerDesc(TriggerDesc *trigdesc);
/* Frees a trigger descriptor (null allowed). */
void FreeTriggerDesc(TriggerDesc *trigdesc);

/* ---- Firing, as the executor's row loop calls it ---- */

void ExecBSInsertTriggers(struct ExecutorState *estate, struct ResultRelInfo *relinfo);
void ExecASInsertTriggers(struct ExecutorState *estate, struct ResultRelInfo *relinfo);
void ExecBSUpdateTriggers(struct ExecutorState *estate, struct ResultRelInfo *relinfo);
void ExecASUpdateTriggers(struct ExecutorState *estate, struct ResultRelInfo *relinfo);
void ExecBSDeleteTriggers(struct ExecutorState *estate, struct ResultRelInfo *relinfo);
void ExecASDeleteTriggers(struct ExecutorState *estate, struct ResultRelInfo *relinfo);
/* BEFORE ROW: the row to store (null: skip it); the row unchanged when the
 * relation has no such triggers. */
struct HeapTupleData *ExecBRInsertTriggers(struct ExecutorState *estate,
                                           struct ResultRelInfo *relinfo,
                                           struct HeapTupleData *trigtuple);
bool ExecBRDeleteTriggers(struct ExecutorState *estate, struct ResultRelInfo *relinfo,
                          struct ItemPointerData *tupleid, CommandId cid);
struct HeapTupleData *ExecBRUpdateTriggers(struct ExecutorState *estate,
                                           struct ResultRelInfo *relinfo,
                                           struct ItemPointerData *tupleid,
                                           struct HeapTupleData *newtuple, CommandId cid);
/* AFTER ROW: queue the events. */
void ExecARInsertTriggers(struct ExecutorState *estate, struct ResultRelInfo *relinfo,
                          struct HeapTupleData *trigtuple);
void ExecARDeleteTriggers(struct ExecutorState *estate, struct ResultRelInfo *relinfo,
                          struct ItemPointerData *tupleid);
void ExecARUpdateTriggers(struct ExecutorState *estate, struct ResultRelInfo *relinfo,
                          struct ItemPointerData *tupleid, struct HeapTupleData *newtuple);

/* ---- The AFTER-trigger event queue ---- */

void AfterTriggerBeginXact(void);
/* Fires the deferred events before commit or prepare. */
void AfterTriggerFireDeferred(void);
void AfterTriggerEndXact(bool isCommit);
void AfterTriggerBeginSubXact(void);
void AfterTriggerEndSubXact(bool isCommit);
/* A query level of AFTER-trigger events: opened before the executor
 * starts, closed (firing the immediate events) after it ran. */
void AfterTriggerBeginQuery(void);
void AfterTriggerEndQuery(struct ExecutorState *estate);
/* SET CONSTRAINTS. */
void AfterTriggerSetState(ConstraintsSetStmt *stmt);
/* Whether events of the relation wait to fire (or are firing): they name
 * its rows by their place in its storage. */
bool AfterTriggerPendingOnRel(Oid relid);

#endif
