/*
 * The executor's interface: query start, run and end (execMain), plan node
 * dispatch (execProcnode), executor state, expression contexts, projection
 * set-up and index maintenance (execUtils), the scan loop (execScan),
 * expression building and evaluation (execQual, function calls in
 * execCall), junk filters (execJunk) and grouping comparisons with tuple
 * hash tables (execGrouping).  Slots are in tuptable.h, timing in
 * instrument.h, the query descriptor in execdesc.h.  The receiver that fills
 * a tuple store is in tstoreReceiver.cpp.
 */
#ifndef ZQ_EXECUTOR_EXECUTOR_H
#define ZQ_EXECUTOR_EXECUTOR_H

#include "server/access/common/sdir.h"
#include "server/catalog/rel.h"
#include "server/storage/itemptr.h"
#include "server/executor/execdesc.h"
#include "server/executor/tuptable.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/hsearch.h"
#include "server/foundation/memutils.h"
#include "server/process/dest.h"

/* One executor-internal parameter (Param of kind PARAM_EXEC). */
typedef struct ExecParamValue {
    void *execPlan; /* the init plan still to run for it, or null */
    Datum value;
    bool isnull;
} ExecParamValue;

typedef void (*ExprContextCallbackFunction)(Datum arg);
typedef struct ExprContextCallback {
    struct ExprContextCallback *next;
    ExprContextCallbackFunction function;
    Datum arg;
} ExprContextCallback;

/* A relation locked row by row for FOR UPDATE / FOR SHARE. */
typedef struct RowMarkState {
    Relation relation;
    Index rti;
    char resname[32]; /* "ctid%u" */
} RowMarkState;

/* ---- execMain ---- */
void ExecutorStart(QueryDesc *queryDesc, bool explainOnly);
TupleTableSlot *ExecutorRun(QueryDesc *queryDesc, ScanDirection direction, long count);
void ExecutorEnd(QueryDesc *queryDesc);
void ExecutorRewind(QueryDesc *queryDesc);
void ExecCheckRTPerms(List *rangeTable);
bool ExecContextForcesOids(PlanState *planstate, bool *hasoids);
void ExecConstraints(ResultRelInfo *resultRelInfo, TupleTableSlot *slot, ExecutorState *estate);
TupleTableSlot *EvalPlanQual(ExecutorState *estate, Index rti, ItemPointer tid,
                             TransactionId priorXmax, CommandId curCid);
void ExecEndPlan(PlanState *planstate, ExecutorState *estate);
/* The next row of the recheck stack, or null when it has none left. */
TupleTableSlot *EvalPlanQualNext(ExecutorState *estate);
/* Stops every recheck frame (at ExecutorEnd). */
void EndEvalPlanQual(ExecutorState *estate);

/* ---- execProcnode ---- */
PlanState *ExecInitNode(Plan *node, ExecutorState *estate);
TupleTableSlot *ExecProcNode(PlanState *node);
Node *MultiExecProcNode(PlanState *node);
int ExecCountSlotsNode(Plan *node);
void ExecEndNode(PlanState *node);
void ExecReScan(PlanState *node, ExprContext *exprCtxt);
void ExecMarkPos(PlanState *node);
void ExecRestrPos(PlanState *node);
bool ExecSupportsMarkRestore(NodeTag plantype);
bool ExecSupportsBackwardScan(Plan *node);
bool ExecMayReturnRawTuples(PlanState *node);

/* ---- execTuples: slots of plan nodes ---- */
void ExecInitResultTupleSlot(ExecutorState *estate, PlanState *planstate);
void ExecInitScanTupleSlot(ExecutorState *estate, ScanState *scanstate);
TupleTableSlot *ExecInitExtraTupleSlot(ExecutorState *estate);
TupleTableSlot *ExecInitNullTupleSlot(ExecutorState *estate, TupleDesc tupType);

/* ---- execUtils ---- */
ExecutorState *CreateExecutorState(void);
void FreeExecutorState(ExecutorState *estate);
ExprContext *CreateExprContext(ExecutorState *estate);
void FreeExprContext(ExprContext *econtext);
void ReScanExprContext(ExprContext *econtext);
ExprContext *MakePerTupleExprContext(ExecutorState *estate);
void ExecAssignExprContext(ExecutorState *estate, PlanState *planstate);
void ExecFreeExprContext(PlanState *planstate);
void RegisterExprContextCallback(ExprContext *econtext, ExprContextCallbackFunction function,
                                 Datum arg);
void UnregisterExprContextCallback(ExprContext *econtext, ExprContextCallbackFunction function,
                                   Datum arg);

#define ResetExprContext(econtext) MemoryContextReset((econtext)->ecxt_per_tuple_memory)
#define GetPerTupleExprContext(estate)                                                             \
    ((estate)->es_per_tuple_exprcontext ? (estate)->es_per_tuple_exprcontext                       \
                                        : MakePerTupleExprContext(estate))
#define ResetPerTupleExprContext(estate)                                                           \
    do {                                                                                           \
        if ((estate)->es_per_tuple_exprcontext)                                                    \
            ResetExprContext((estate)->es_per_tuple_exprcontext);                                  \
    } while (0)

void ExecAssignResultType(PlanState *planstate, TupleDesc tupDesc, bool shouldFree);
void ExecAssignResultTypeFromTL(PlanState *planstate);
TupleDesc ExecGetResultType(PlanState *planstate);
void ExecAssignScanType(ScanState *scanstate, TupleDesc tupDesc, bool shouldFree);
TupleDesc ExecGetScanType(ScanState *scanstate);
void ExecAssignScanTypeFromOuterPlan(ScanState *scanstate);
ProjectionInfo *ExecBuildProjectionInfo(List *targetList, ExprContext *econtext,
                                        TupleTableSlot *slot);
void ExecAssignProjectionInfo(PlanState *planstate);
/* ERROR unless column attnum of rows of tupdesc holds values of type:
 * a plan or expression kept from before a table or row type changed (a
 * view, a stored plan) must not read a value by a type it no longer has. */
void ExecCheckColumnType(TupleDesc tupdesc, AttrNumber attnum, Oid type);
/* Also checks that every column the scan's plan reads is in the scanned
 * rows with the type the plan expects (ExecCheckColumnType). */
void ExecAssignScanProjectionInfo(ScanState *node);

void ExecOpenIndices(ResultRelInfo *resultRelInfo);
void ExecCloseIndices(ResultRelInfo *resultRelInfo);
void ExecInsertIndexTuples(TupleTableSlot *slot, ItemPointer tupleid, ExecutorState *estate,
                           bool is_vacuum);
void UpdateChangedParamSet(PlanState *node, Bitmapset *newchg);

/* ---- execScan ---- */
typedef TupleTableSlot *(*ExecScanAccessMtd)(ScanState *node);
TupleTableSlot *ExecScan(ScanState *node, ExecScanAccessMtd accessMtd);

/* ---- execJunk ---- */
JunkFilter *ExecInitJunkFilter(List *targetList, bool hasoid, TupleTableSlot *slot);
JunkFilter *ExecInitJunkFilterConversion(List *targetList, TupleDesc cleanTupType,
                                         TupleTableSlot *slot);
bool ExecGetJunkAttribute(JunkFilter *junkfilter, TupleTableSlot *slot, const char *attrName,
                          Datum *value, bool *isNull);
TupleTableSlot *ExecFilterJunk(JunkFilter *junkfilter, TupleTableSlot *slot);
HeapTuple ExecRemoveJunk(JunkFilter *junkfilter, TupleTableSlot *slot);

/* ---- execQual ---- */
ExprState *ExecInitExpr(Expr *node, PlanState *parent);
SubPlanState *ExecInitExprInitPlan(SubPlan *node, PlanState *parent);
ExprState *ExecPrepareExpr(Expr *node, ExecutorState *estate);
Datum ExecEvalExprSwitchContext(ExprState *expression, ExprContext *econtext, bool *isNull,
                                ExprDoneCond *isDone);
bool ExecQual(List *qual, ExprContext *econtext, bool resultForNull);
int ExecTargetListLength(List *targetlist);
int ExecCleanTargetListLength(List *targetlist);
TupleTableSlot *ExecProject(ProjectionInfo *projInfo, ExprDoneCond *isDone);
/* The node's projection of its current rows, null when it yields none;
 * sets tupFromTlist when more rows of a set result are pending. */
TupleTableSlot *ExecProjectNodeRow(PlanState *node);
/* Columns of a composite argument, for loadable modules (C linkage). */
extern "C" {
Datum GetAttributeByNum(HeapTupleHeaderData *tuple, AttrNumber attrno, bool *isNull);
Datum GetAttributeByName(HeapTupleHeaderData *tuple, const char *attname, bool *isNull);
}

static inline Datum ExecEvalExpr(ExprState *expression, ExprContext *econtext, bool *isNull,
                                 ExprDoneCond *isDone)
{
    return expression->evalfunc(expression, econtext, isNull, isDone);
}

/* The row a Var reads: the inner, outer or scan slot. */
static inline TupleTableSlot *ExecVarSlot(const Var *variable, ExprContext *econtext)
{
    switch (variable->varno) {
    case INNER: return econtext->ecxt_innertuple;
    case OUTER: return econtext->ecxt_outertuple;
    default: return econtext->ecxt_scantuple;
    }
}

/* Reads a user column or a constant in place, as their evaluation
 * functions would, sparing the per-row call through the state (arguments
 * of calls and aggregates are mostly these); false for anything else,
 * which the caller evaluates. */
static inline bool ExecEvalPlain(const ExprState *expression, ExprContext *econtext,
                                 Datum *value, bool *isNull)
{
    const Node *expr = (const Node *)expression->expr;
    if (IsA(expr, Var)) {
        const Var *variable = (const Var *)expr;
        AttrNumber attnum = variable->varattno;
        if (attnum <= 0)
            return false;
        TupleTableSlot *slot = ExecVarSlot(variable, econtext);
        if (attnum <= slot->nvalid) {
            *isNull = slot->isnull[attnum - 1];
            *value = slot->values[attnum - 1];
        } else {
            *value = slot_getattr(slot, attnum, isNull);
        }
        return true;
    }
    if (IsA(expr, Const)) {
        *isNull = ((const Const *)expr)->constisnull;
        *value = ((const Const *)expr)->constvalue;
        return true;
    }
    return false;
}

/* ---- execCall: function calls ---- */
Datum ExecEvalFunc(ExprState *state, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone);
Datum ExecEvalOper(ExprState *state, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone);
Datum ExecMakeFunctionResult(ExprState *state, ExprContext *econtext, bool *isNull,
                             ExprDoneCond *isDone);
Datum ExecMakeFunctionResultNoSets(ExprState *state, ExprContext *econtext, bool *isNull,
                                   ExprDoneCond *isDone);
/* Runs a table function in FROM to the end of its rows; returns them in a
 * tuple store (and the shape the function reported, or null). */
struct TuplestoreState *ExecMakeTableFunctionResult(ExprState *funcexpr, ExprContext *econtext,
                                                    TupleDesc expectedDesc,
                                                    TupleDesc *returnDesc);

/* A table function's call in progress: the result information it reports
 * through and, for a plain function call, its arguments, evaluated once at
 * the start. */
typedef struct TableFunctionCall {
    ExprState *funcexpr;
    ExprContext *econtext;
    TupleDesc expectedDesc;
    Oid funcrettype;
    bool returnsTuple; /* a composite or record result */
    bool returnsSet;
    bool direct; /* a plain function call, invoked through fcinfo */
    bool noCall; /* strict with a null argument: no rows without a call */
    bool first;  /* no call made yet */
    FunctionCallInfoData fcinfo;
    SetResultInfo rsinfo;
} TableFunctionCall;

/* What one call gave. */
typedef enum TableFunctionStep {
    TableFunctionRow,     /* a row, and more may follow */
    TableFunctionLastRow, /* the one row of a function that returns no set */
    TableFunctionEnd,     /* no row: the set is done */
    TableFunctionStored   /* the function put all its rows in rsinfo.setResult */
} TableFunctionStep;

/* Sets up the call (evaluating the arguments in the current memory
 * context) without calling the function. */
void BeginTableFunctionCall(TableFunctionCall *call, ExprState *funcexpr, ExprContext *econtext,
                            TupleDesc expectedDesc);
/* Calls the function once, in the current memory context, which holds a
 * by-reference result. */
TableFunctionStep TableFunctionNext(TableFunctionCall *call, Datum *result, bool *isNull);
/* Calls the function until its rows end, storing them: the rest of
 * ExecMakeTableFunctionResult. */
struct TuplestoreState *FinishTableFunctionResult(TableFunctionCall *call, TupleDesc *returnDesc);

/* ---- execGrouping ---- */
typedef struct TupleHashTableData *TupleHashTable;

typedef struct TupleHashEntryData {
    HeapTuple firstTuple; /* copy of the group's first row; also the hash key */
} TupleHashEntryData;
typedef TupleHashEntryData *TupleHashEntry;

typedef struct TupleHashTableData {
    DynaHashTable *hashtab;
    int numCols;
    AttrNumber *keyColIdx;
    FmgrInfo *eqfunctions;
    FmgrInfo *hashfunctions;
    MemoryContext tablecxt;
    MemoryContext tempcxt;
    Size entrysize;
    TupleTableSlot *tableslot; /* stored rows; made on first use */
    TupleTableSlot *inputslot; /* the row being looked up */
} TupleHashTableData;

bool execTuplesMatch(TupleTableSlot *slot1, TupleTableSlot *slot2, int numCols,
                     AttrNumber *matchColIdx, FmgrInfo *eqfunctions, MemoryContext evalContext);
bool execTuplesUnequal(TupleTableSlot *slot1, TupleTableSlot *slot2, int numCols,
                       AttrNumber *matchColIdx, FmgrInfo *eqfunctions, MemoryContext evalContext);
FmgrInfo *execTuplesMatchPrepare(TupleDesc tupdesc, int numCols, AttrNumber *matchColIdx);
void execTuplesHashPrepare(TupleDesc tupdesc, int numCols, AttrNumber *matchColIdx,
                           FmgrInfo **eqfunctions, FmgrInfo **hashfunctions);
TupleHashTable BuildTupleHashTable(int numCols, AttrNumber *keyColIdx, FmgrInfo *eqfunctions,
                                   FmgrInfo *hashfunctions, int nbuckets, Size entrysize,
                                   MemoryContext tablecxt, MemoryContext tempcxt);
TupleHashEntry LookupTupleHashEntry(TupleHashTable hashtable, TupleTableSlot *slot, bool *isnew);

/* ---- tuple-store receiver ---- */
/* A receiver appending every row, copied in tContext, to the store. */
DestReceiver *CreateTuplestoreDestReceiver(struct TuplestoreState *tStore, MemoryContext tContext);

/* ---- debugging ---- */
void print_slot(TupleTableSlot *slot);

#endif
