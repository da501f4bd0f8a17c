/*
 * Entry points shared by the expression modules (execQual, execCall) and
 * nothing else.
 */
#ifndef ZQ_EXECUTOR_EXECINTERNAL_H
#define ZQ_EXECUTOR_EXECINTERNAL_H

#include "server/access/htup.h"
#include "server/executor/executor.h"

namespace zq_exec
{

/* Looks the function up for a FuncExprState at its first evaluation:
 * EXECUTE privilege, the argument limit, the FmgrInfo in the per-query
 * context. */
void init_fcache(Oid foid, FuncExprState *fcache, MemoryContext fcacheCxt);

/* Evaluates the argument states into fcinfo; the overall done flag. */
ExprDoneCond ExecEvalFuncArgs(FunctionCallInfo fcinfo, List *argList, ExprContext *econtext);

/* ERROR 0A000 "set-valued function called in context that cannot accept a set". */
[[noreturn]] void SetNotAccepted();

/* A heap tuple header over a composite value, for the tuple helpers. */
void TupleOverValue(HeapTupleHeader tuple, HeapTupleData *tmptup);

/* States of the array expressions (execArray.cpp). */
ExprState *InitArrayRef(ArrayRef *aref, PlanState *parent);
ExprState *InitArrayExpr(ArrayExpr *arrayexpr, PlanState *parent);
ExprState *InitScalarArrayOp(ScalarArrayOpExpr *opexpr, PlanState *parent);

} // namespace zq_exec

#endif
