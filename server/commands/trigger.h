/*
 * Triggers: what the transaction manager asks of the AFTER-trigger queue,
 * and what the relation cache asks of trigger descriptors.  Least version
 * in trigger_stub.cpp until triggers exist.
 */
#ifndef ZQ_COMMANDS_TRIGGER_H
#define ZQ_COMMANDS_TRIGGER_H

#include "server/catalog/rel.h"

void AfterTriggerBeginXact(void);
/* Fires the deferred events before commit or prepare. */
void AfterTriggerFireDeferred(void);
void AfterTriggerEndXact(bool isCommit);
void AfterTriggerBeginSubXact(void);
void AfterTriggerEndSubXact(bool isCommit);
/* A query level of AFTER-trigger events: opened before the executor
 * starts, closed (firing the immediate events) after it ran. */
struct ExecutorState;
void AfterTriggerBeginQuery(void);
void AfterTriggerEndQuery(struct ExecutorState *estate);

/* A table's triggers. */
typedef struct TriggerDesc TriggerDesc;

/* Fills the relation's triggers from zq_trigger. */
void RelationBuildTriggers(Relation relation);
/* Frees a trigger descriptor (null allowed). */
void FreeTriggerDesc(TriggerDesc *trigdesc);

/* ALTER TABLE ENABLE/DISABLE TRIGGER: the named trigger, or all (null
 * name; skip_system: only user triggers). */
void EnableDisableTrigger(Relation rel, const char *tgname, bool enable, bool skip_system);

/* Drops a trigger (least version: its zq_trigger row). */
void RemoveTriggerById(Oid trigOid);
/* ---- Firing, as the executor's row loop calls it ---- */

struct ExecutorState;
struct ResultRelInfo;
struct HeapTupleData;
struct ItemPointerData;

/* A private copy of a trigger descriptor (null for null). */
TriggerDesc *CopyTriggerDesc(TriggerDesc *trigdesc);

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

#endif
