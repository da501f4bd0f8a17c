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

/* Drops a trigger (least version: its zq_trigger row). */
void RemoveTriggerById(Oid trigOid);

#endif
