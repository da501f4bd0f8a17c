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
 * init_MultiFuncCall registers a shut-down callback in the scan's
 * expression context, so a scan stopped early (LIMIT, an error, a rescan)
 * frees the state; end_MultiFuncCall unregisters it, so the state is freed
 * exactly once.
 *
 * The second half classifies the result type of a function or expression
 * (scalar, composite, anonymous record, other), with the row descriptor of
 * composite results, resolving polymorphic types from the call's actual
 * argument types and building row descriptors from OUT parameters.
 */
#ifndef ZQ_EXECUTOR_FUNCAPI_H
#define ZQ_EXECUTOR_FUNCAPI_H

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

/* ---- Result types ---- */

typedef enum TypeFuncClass {
    TypeFuncScalar = 0,
    TypeFuncComposite = 1,
    TypeFuncRecord = 2, /* record: the row shape is not told by the type */
    TypeFuncOther = 3
} TypeFuncClass;

struct Node;
struct TupleDescData;
struct HeapTupleData;
struct List;

TypeFuncClass get_call_result_type(FunctionCallInfo fcinfo, Oid *resultTypeId,
                                   struct TupleDescData **resultTupleDesc);
TypeFuncClass get_expr_result_type(struct Node *expr, Oid *resultTypeId,
                                   struct TupleDescData **resultTupleDesc);
TypeFuncClass get_func_result_type(Oid functionId, Oid *resultTypeId,
                                   struct TupleDescData **resultTupleDesc);
TypeFuncClass get_type_func_class(Oid typid);
bool resolve_polymorphic_argtypes(int numargs, Oid *argtypes, char *argmodes,
                                  struct Node *call_expr);
char *get_func_result_name(Oid functionId);
struct TupleDescData *build_function_result_tupdesc_t(struct HeapTupleData *procTuple);
struct TupleDescData *build_function_result_tupdesc_d(Datum proallargtypes, Datum proargmodes,
                                                      Datum proargnames);
struct TupleDescData *RelationNameGetTupleDesc(const char *relname);
struct TupleDescData *TypeGetTupleDesc(Oid typeoid, struct List *colaliases);

#endif
