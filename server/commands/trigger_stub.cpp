/*
 * Least version of triggers until they exist: nothing is ever queued, so
 * the AFTER-trigger queue has nothing to fire, save or forget; a relation's
 * triggers are read as none, so no trigger descriptor is ever made, and
 * the executor's firing calls have nothing to fire.
 */
#include "server/commands/trigger.h"

#include "server/catalog/catalog_oids.h"
#include "server/catalog/dependency.h"
#include "server/foundation/elog.h"

void AfterTriggerBeginXact(void) {}

void AfterTriggerFireDeferred(void) {}

void AfterTriggerEndXact(bool) {}

void AfterTriggerBeginSubXact(void) {}

void AfterTriggerEndSubXact(bool) {}

void AfterTriggerBeginQuery(void) {}

void AfterTriggerEndQuery(struct ExecutorState *) {}

void RelationBuildTriggers(Relation relation)
{
    relation->triggers = nullptr;
}

void FreeTriggerDesc(TriggerDesc *trigdesc)
{
    Assert(trigdesc == nullptr);
}

void RemoveTriggerById(Oid trigOid)
{
    deleteCatalogRowById(ZQ_TRIGGER_RELATION_ID, trigOid);
}
TriggerDesc *CopyTriggerDesc(TriggerDesc *trigdesc)
{
    Assert(trigdesc == nullptr);
    return nullptr;
}

void ExecBSInsertTriggers(ExecutorState *, ResultRelInfo *) {}
void ExecASInsertTriggers(ExecutorState *, ResultRelInfo *) {}
void ExecBSUpdateTriggers(ExecutorState *, ResultRelInfo *) {}
void ExecASUpdateTriggers(ExecutorState *, ResultRelInfo *) {}
void ExecBSDeleteTriggers(ExecutorState *, ResultRelInfo *) {}
void ExecASDeleteTriggers(ExecutorState *, ResultRelInfo *) {}

HeapTupleData *ExecBRInsertTriggers(ExecutorState *, ResultRelInfo *, HeapTupleData *trigtuple)
{
    return trigtuple;
}

bool ExecBRDeleteTriggers(ExecutorState *, ResultRelInfo *, ItemPointerData *, CommandId)
{
    return true;
}

HeapTupleData *ExecBRUpdateTriggers(ExecutorState *, ResultRelInfo *, ItemPointerData *,
                                    HeapTupleData *newtuple, CommandId)
{
    return newtuple;
}

void ExecARInsertTriggers(ExecutorState *, ResultRelInfo *, HeapTupleData *) {}
void ExecARDeleteTriggers(ExecutorState *, ResultRelInfo *, ItemPointerData *) {}
void ExecARUpdateTriggers(ExecutorState *, ResultRelInfo *, ItemPointerData *, HeapTupleData *) {}

void EnableDisableTrigger(Relation, const char *, bool, bool)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("%s is not available yet", "ENABLE/DISABLE TRIGGER")));
}
