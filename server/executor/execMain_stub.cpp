/*
 * Least version of the executor's entry points: plans cannot be run yet.
 */
#include "server/executor/executor.h"
#include "server/foundation/elog.h"

void ExecutorStart(struct QueryDesc *, bool)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("query execution is not available yet")));
}

/* Never reached: no query gets past ExecutorStart. */
void ExecutorRun(struct QueryDesc *, ScanDirection, int32)
{
    elog(ERROR, "query execution is not available yet");
}

void ExecutorEnd(struct QueryDesc *)
{
    elog(ERROR, "query execution is not available yet");
}

void ExecutorRewind(struct QueryDesc *)
{
    elog(ERROR, "query execution is not available yet");
}
