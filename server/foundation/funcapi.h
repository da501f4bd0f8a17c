/*
 * Set-returning C functions: the multi-call protocol.
 *
 * A function that returns a set one value per call keeps its position in a
 * MultiFuncCallContext that lives from its first call to its last:
 *
 *     if (fcinfo->flinfo->fn_extra == nullptr) {
 *         MultiFuncCallContext *funcctx = init_MultiFuncCall(fcinfo);
 *         ... allocate state in funcctx->multi_call_memory_ctx,
 *             hang it from funcctx->user_fctx ...
 *     }
 *     MultiFuncCallContext *funcctx = per_MultiFuncCall(fcinfo);
 *     if (another value) {
 *         funcctx->call_cntr++;
 *         rsi->isDone = ExprMultipleResult;  // rsi: the call's SetResultInfo
 *         return value;
 *     }
 *     end_MultiFuncCall(fcinfo, funcctx);
 *     rsi->isDone = ExprEndResult;
 *     ZQ_RETURN_NULL();
 *
 * This is the least working version: the executor's expression contexts do
 * not exist yet, so no shutdown callback is registered and a scan that stops
 * early leaves the state to be freed with the FmgrInfo's memory context.
 * Result-type classification is not here yet either.
 */
#ifndef ZQ_FOUNDATION_FUNCAPI_H
#define ZQ_FOUNDATION_FUNCAPI_H

#include "server/foundation/fmgr.h"
#include "server/nodes/execnodes.h"

typedef struct MultiFuncCallContext {
    uint32 call_cntr;                    /* rows returned so far */
    uint32 max_calls;                    /* optional row count set by the function */
    TupleTableSlot *slot;                /* optional slot for result rows */
    void *user_fctx;                     /* the function's own state */
    void *attinmeta;                     /* attribute input metadata (unused yet) */
    MemoryContext multi_call_memory_ctx; /* lives across the calls */
    struct TupleDescData *tuple_desc;    /* optional result row descriptor */
} MultiFuncCallContext;

/* First call only; ERROR 0A000 when the caller cannot accept a set. */
MultiFuncCallContext *init_MultiFuncCall(FunctionCallInfo fcinfo);
/* Every call. */
MultiFuncCallContext *per_MultiFuncCall(FunctionCallInfo fcinfo);
/* After the last value: releases the per-scan state. */
void end_MultiFuncCall(FunctionCallInfo fcinfo, MultiFuncCallContext *funcctx);
/* Detaches and frees the state of an FmgrInfo (also for a scan ended early). */
void shutdown_MultiFuncCall(FmgrInfo *flinfo);

#endif
