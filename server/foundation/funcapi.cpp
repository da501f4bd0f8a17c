/*
 * The multi-call protocol of set-returning C functions (see funcapi.h).
 */
#include "server/foundation/funcapi.h"

#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/nodes/nodes.h"

// The state of a multi-call series hangs on the FmgrInfo's fn_extra: init stores it there, per
// fetches it back on each call, and end or shutdown detaches and frees it. A null fn_extra means
// no series is open, so the same FmgrInfo can start another.
MultiFuncCallContext *init_MultiFuncCall(FunctionCallInfo fcinfo)
{
    if (fcinfo->resultinfo == nullptr || !IsA(fcinfo->resultinfo, SetResultInfo))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("set-valued function called in context that cannot accept a set")));

    FmgrInfo *flinfo = fcinfo->flinfo;
    if (flinfo->fn_extra != nullptr)
        elog(ERROR, "init_MultiFuncCall may not be called more than once");

    // Zeroed memory leaves attinmeta null, which shutdown tests before freeing it.
    MultiFuncCallContext *funcctx = (MultiFuncCallContext *)MemoryContextAllocZero(
        flinfo->fn_mcxt, sizeof(MultiFuncCallContext));
    funcctx->multi_call_memory_ctx = flinfo->fn_mcxt;
    flinfo->fn_extra = funcctx;
    return funcctx;
}

// Gives null before init or after shutdown.
MultiFuncCallContext *per_MultiFuncCall(FunctionCallInfo fcinfo)
{
    /* A result slot, once the executor provides them, is cleared here. */
    return (MultiFuncCallContext *)fcinfo->flinfo->fn_extra;
}

// Frees the context found in fn_extra, not the one passed in.
void end_MultiFuncCall(FunctionCallInfo fcinfo, MultiFuncCallContext *funcctx)
{
    (void)funcctx;
    shutdown_MultiFuncCall(fcinfo->flinfo);
}

void shutdown_MultiFuncCall(FmgrInfo *flinfo)
{
    MultiFuncCallContext *funcctx = (MultiFuncCallContext *)flinfo->fn_extra;
    if (funcctx == nullptr)
        return;
    // Detached before the frees, so that fn_extra is never left pointing at freed memory and a
    // repeated shutdown returns early.
    flinfo->fn_extra = nullptr;
    if (funcctx->attinmeta != nullptr)
        pfree(funcctx->attinmeta);
    pfree(funcctx);
}
