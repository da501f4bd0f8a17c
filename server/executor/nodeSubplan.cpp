/*
 * Sub-plans.  A sub-plan runs under an executor state of its own (its own
 * range table and tuple table) that shares the parent query's parameter
 * arrays: the values of parParam go in before each rescan, and the
 * sub-select's output columns reach the combining expressions through the
 * paramIds parameters.
 *
 * A sub-plan is evaluated by scanning its rows each time, or, for an
 * uncorrelated IN (useHashTable), by loading its rows once into two hash
 * tables (rows without nulls, rows with a null) and probing them.  An init
 * plan runs only when one of its output parameters is read (execPlan of
 * the parameter points back at it) and is marked to run again when its
 * inputs change.  Scalar and row sub-selects must yield at most one row.
 */
#include "server/executor/nodeSubplan.h"

#include "server/catalog/lsyscache.h"
#include "server/executor/executor.h"
#include "server/executor/tuptable.h"
#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/nodes/bitmapset.h"
#include "server/nodes/list.h"
#include "server/nodes/makefuncs.h"
#include "server/parser/parse_expr.h"
#include "server/types/array.h"

[[noreturn]] static void TooManyRows()
{
    // ereport at ERROR does not return; the abort() after it only keeps the noreturn promise for
    // the compiler.
    ereport(ERROR, (errcode(ERRCODE_CARDINALITY_VIOLATION),
                    errmsg("more than one row returned by a subquery used as an expression")));
    abort();
}

/* Keeps a copy of the row in the caller's per-query memory, freeing the
 * previous one; scalar results point into it. */
static HeapTuple KeepRow(SubPlanState *node, TupleTableSlot *slot, ExprContext *econtext)
{
    // The copy must outlive the sub-plan's slot, whose row is gone after the next fetch. Callers
    // run in the sub-plan's own query context, so the switch puts the copy in the calling query's
    // memory instead.
    MemoryContext oldcontext = MemoryContextSwitchTo(econtext->ecxt_per_query_memory);
    // At most one kept row per sub-plan exists at a time. Any Datum still pointing into the old
    // row dangles from here on, so callers replace their results after each call.
    if (node->curTuple != nullptr)
        heap_freetuple(node->curTuple);
    node->curTuple = ExecCopySlotTuple(slot);
    MemoryContextSwitchTo(oldcontext);
    return node->curTuple;
}

/* The row's verdict under the combining expressions, its columns fed
 * through the paramIds parameters; null flagged in *rownull. */
static bool CombineRow(SubPlanState *node, TupleTableSlot *slot, ExprContext *econtext,
                       bool *rownull)
{
    SubPlan *subplan = (SubPlan *)node->expr;
    bool rowresult = false;
    *rownull = false;
    int col = 1;
    ListCell *plst = list_head(subplan->paramIds);
    ListCell *l;
    // Walks three sequences in step: combining expressions, paramIds and the row's columns, which
    // count from 1. Each column goes into its parameter just before the expression that reads it
    // is evaluated.
    foreach (l, node->exprs) {
        ExecParamValue *prmdata = &econtext->ecxt_param_exec_vals[lfirst_int(plst)];
        // An execPlan here would mean that an init plan also owns this parameter, and reading it
        // would run that plan instead of using the column value.
        Assert(prmdata->execPlan == nullptr);
        prmdata->value = slot_getattr(slot, col, &prmdata->isnull);
        bool expnull;
        bool expresult =
            DatumGetBool(ExecEvalExprSwitchContext((ExprState *)lfirst(l), econtext, &expnull, nullptr));
        if (col == 1) {
            rowresult = expresult;
            *rownull = expnull;
        } else if (subplan->useOr) {
            if (expnull)
                *rownull = true;
            else if (expresult) {
                rowresult = true;
                *rownull = false;
                // One true column settles an OR, so the later columns are neither fetched nor
                // evaluated.
                break;
            }
        } else {
            if (expnull)
                *rownull = true;
            else if (!expresult) {
                rowresult = false;
                *rownull = false;
                // One false column settles an AND: for (1, 2) = (1, 3) the first column gives true
                // and the second false, so the row is false.
                break;
            }
        }
        plst = lnext(plst);
        col++;
    }
    return rowresult;
}

// Runs the plan again for one evaluation and folds its rows into one value according to the
// sublink type. The work happens in the sub-plan's query context, while pass-by-reference results
// must land in oldcontext or in the kept row to survive it.
static Datum ExecScanSubPlan(SubPlanState *node, ExprContext *econtext, bool *isNull)
{
    SubPlan *subplan = (SubPlan *)node->expr;
    PlanState *planstate = node->planstate;
    SubLinkType subLinkType = subplan->subLinkType;
    MemoryContext oldcontext = MemoryContextSwitchTo(node->sub_estate->es_query_cxt);

    /* The outer row's values the sub-plan depends on. */
    ListCell *pvar = list_head(node->args);
    ListCell *l;
    // parParam and args run in parallel: the n-th argument, computed from the outer row, becomes
    // the value of the n-th parameter. Adding the id to chgParam tells the rescan below which
    // parts of the plan depend on it.
    foreach (l, subplan->parParam) {
        int paramid = lfirst_int(l);
        ExecParamValue *prm = &econtext->ecxt_param_exec_vals[paramid];
        Assert(pvar != nullptr);
        // The current context is now the sub-plan's query memory, which lasts as long as the
        // sub-plan. Evaluating through the switching variant keeps the outer expression's garbage
        // out of it.
        prm->value = ExecEvalExprSwitchContext((ExprState *)lfirst(pvar), econtext, &prm->isnull,
                                               nullptr);
        pvar = lnext(pvar);
        planstate->chgParam = bms_add_member(planstate->chgParam, paramid);
    }
    // The rescan is unconditional, because even with unchanged parameters the last evaluation may
    // have stopped partway through the rows or at their end.
    ExecReScan(planstate, nullptr);

    // The starting value is the answer for an empty set: ALL over no rows is true, ANY and EXISTS
    // over no rows are false. The types that yield a value are turned to null after the loop
    // instead.
    Datum result = BoolGetDatum(subLinkType == ALL_SUBLINK);
    *isNull = false;
    bool found = false;
    ArrayAccumState *astate = nullptr;
    for (TupleTableSlot *slot = ExecProcNode(planstate); !TupIsNull(slot);
         slot = ExecProcNode(planstate)) {
        TupleDesc tdesc = slot->tupleDesc;
        if (subLinkType == EXISTS_SUBLINK) {
            found = true;
            result = BoolGetDatum(true);
            break;
        }
        if (subLinkType == EXPR_SUBLINK) {
            // The loop goes on after the first row only to reach this check.
            if (found)
                TooManyRows();
            found = true;
            HeapTuple tup = KeepRow(node, slot, econtext);
            // The attribute is read from the kept copy, not from the slot, since a
            // pass-by-reference value points into its row and the next fetch would invalidate it.
            result = heap_getattr(tup, 1, tdesc, isNull);
            continue; /* a second row is an error */
        }
        if (subLinkType == ARRAY_SUBLINK) {
            found = true;
            bool disnull;
            Datum dvalue = slot_getattr(slot, 1, &disnull);
            // Null elements are accumulated too, with their flag. The element type comes from the
            // first column of the row, so it is known only once a row has arrived.
            astate = accumArrayResult(astate, dvalue, disnull, tdesc->attrs[0]->atttypid,
                                      oldcontext);
            continue;
        }
        if (subLinkType == MULTIEXPR_SUBLINK && found)
            TooManyRows();
        found = true;
        bool rownull;
        bool rowresult = CombineRow(node, slot, econtext, &rownull);
        // ANY is an OR over the rows. A null is remembered but does not end the scan, since a
        // later true overrides it: false, null, false gives null, while null, true gives true.
        if (subLinkType == ANY_SUBLINK) {
            if (rownull)
                *isNull = true;
            else if (rowresult) {
                result = BoolGetDatum(true);
                *isNull = false;
                break;
            }
        } else if (subLinkType == ALL_SUBLINK) {
            if (rownull)
                *isNull = true;
            else if (!rowresult) {
                result = BoolGetDatum(false);
                *isNull = false;
                break;
            }
        } else {
            // This is the single-row case: the check above has ruled out a second row, so the one
            // row's verdict is the result.
            result = BoolGetDatum(rowresult);
            *isNull = rownull;
        }
    }
    if (!found) {
        if (subLinkType == EXPR_SUBLINK || subLinkType == ARRAY_SUBLINK ||
            subLinkType == MULTIEXPR_SUBLINK) {
            result = (Datum)0;
            *isNull = true;
        }
    } else if (subLinkType == ARRAY_SUBLINK) {
        Assert(astate != nullptr);
        // Built in the caller's context, because the sub-plan's query memory is the wrong lifetime
        // for a result handed to the outer expression.
        result = PointerGetDatum(makeArrayResult(astate, oldcontext));
    }
    MemoryContextSwitchTo(oldcontext);
    return result;
}

/* True when the slot's key columns hold any null. */
static bool slotHasNulls(TupleTableSlot *slot, int ncols)
{
    for (int i = 1; i <= ncols; i++) {
        bool isnull;
        slot_getattr(slot, i, &isnull);
        if (isnull)
            return true;
    }
    return false;
}

// True when every one of the first ncols columns is null. Such a left row can be neither equal nor
// provably unequal to any stored row, so ExecHashSubPlan needs no table search to call it unknown.
static bool slotAllNulls(TupleTableSlot *slot, int ncols)
{
    for (int i = 1; i <= ncols; i++) {
        bool isnull;
        slot_getattr(slot, i, &isnull);
        if (!isnull)
            return false;
    }
    return true;
}

/* True when some row of the table is not provably unequal to the slot's. */
static bool findPartialMatch(TupleHashTable hashtable, TupleTableSlot *slot)
{
    int numCols = hashtable->numCols;
    TupleTableSlot *hashslot = hashtable->tableslot;
    if (hashslot == nullptr)
        return false; /* nothing was ever stored */
    DynaHashSeqStatus status;
    hash_seq_init(&status, hashtable->hashtab);
    // A null gives no usable hash to look up by, so every entry is compared in turn, which makes
    // this linear in the table's size. With keys (1, null) against (1, 2) the row counts as a
    // possible match; against (3, 2) the first column proves them different.
    for (TupleHashEntry entry; (entry = (TupleHashEntry)hash_seq_search(&status)) != nullptr;) {
        // The table keeps ownership of the row: the last argument tells the slot not to free it.
        ExecStoreTuple(entry->firstTuple, hashslot, InvalidBuffer, false);
        if (!execTuplesUnequal(hashslot, slot, numCols, hashtable->keyColIdx,
                               hashtable->eqfunctions, hashtable->tempcxt)) {
            return true;
        }
    }
    return false;
}

// Reads the sub-plan to its end and fills the tables that ExecHashSubPlan probes. It also serves
// as the rebuild after a parameter change, so it first drops everything an earlier build left.
static void buildSubPlanHash(SubPlanState *node)
{
    SubPlan *subplan = (SubPlan *)node->expr;
    PlanState *planstate = node->planstate;
    int ncols = list_length(subplan->exprs);
    ExprContext *innerecontext = node->innerecontext;
    MemoryContext tempcxt = innerecontext->ecxt_per_tuple_memory;
    Assert(subplan->subLinkType == ANY_SUBLINK && !subplan->useOr);

    // The reset frees both old tables at once, which is why the pointers and row flags must be
    // cleared straight after it.
    MemoryContextReset(node->tablecxt);
    node->hashtable = nullptr;
    node->hashnulls = nullptr;
    node->havehashrows = false;
    node->havenullrows = false;
    double dnbuckets = planstate->plan->plan_rows;
    // Clamps the planner's estimate to 1..INT32_MAX before the cast and rounds fractions up: 0.5
    // gives 1, 100 stays 100, and 10.2 becomes 11.199 and so 11.
    int nbuckets = dnbuckets < 1 ? 1 : dnbuckets > INT32_MAX ? INT32_MAX : (int)(dnbuckets + 0.999);
    node->hashtable = BuildTupleHashTable(ncols, node->keyColIdx, node->eqfunctions,
                                          node->hashfunctions, nbuckets, sizeof(TupleHashEntryData),
                                          node->tablecxt, tempcxt);
    // When unknown may be reported as false, rows with a null can never change the answer, so no
    // second table is made and the loop below drops them.
    if (!subplan->unknownEqFalse) {
        // With one key column, a row holding a null is nothing but that null, so one bucket is
        // enough. Otherwise a sixteenth of the main size is used, at least 1: 100 buckets give 6,
        // and 10 give 1.
        int nullbuckets = ncols == 1 ? 1 : (nbuckets / 16 < 1 ? 1 : nbuckets / 16);
        node->hashnulls = BuildTupleHashTable(ncols, node->keyColIdx, node->eqfunctions,
                                              node->hashfunctions, nullbuckets,
                                              sizeof(TupleHashEntryData), node->tablecxt, tempcxt);
    }

    MemoryContext oldcontext = MemoryContextSwitchTo(node->sub_estate->es_query_cxt);
    ExecReScan(planstate, nullptr);
    for (TupleTableSlot *slot = ExecProcNode(planstate); !TupIsNull(slot);
         slot = ExecProcNode(planstate)) {
        int col = 1;
        ListCell *plst;
        foreach (plst, subplan->paramIds) {
            // The values go in through innerecontext, the context projRight evaluates in, so the
            // right-hand expressions see the current row's columns.
            ExecParamValue *prmdata = &innerecontext->ecxt_param_exec_vals[lfirst_int(plst)];
            Assert(prmdata->execPlan == nullptr);
            prmdata->value = slot_getattr(slot, col++, &prmdata->isnull);
        }
        TupleTableSlot *slotRight = ExecProject(node->projRight, nullptr);
        bool isnew;
        if (!slotHasNulls(slotRight, ncols)) {
            (void)LookupTupleHashEntry(node->hashtable, slotRight, &isnew);
            // These flags, not the table pointers, tell ExecHashSubPlan whether there is anything
            // to probe. Duplicate rows share one entry, as isnew is ignored.
            node->havehashrows = true;
        } else if (node->hashnulls != nullptr) {
            (void)LookupTupleHashEntry(node->hashnulls, slotRight, &isnew);
            node->havenullrows = true;
        }
        // This memory is also the tables' scratch space; emptying it after each row keeps a large
        // sub-select from piling up leftovers.
        ResetExprContext(innerecontext);
    }
    // The slot still holds the last projected row, formed in memory of the sub-plan's side, so it
    // is emptied before control returns to the caller.
    ExecClearTuple(node->projRight->pi_slot);
    MemoryContextSwitchTo(oldcontext);
}

// Answers an IN by probing instead of scanning. A definite match gives true; otherwise the result
// is null if some stored row might match, and false if none can.
static Datum ExecHashSubPlan(SubPlanState *node, ExprContext *econtext, bool *isNull)
{
    SubPlan *subplan = (SubPlan *)node->expr;
    PlanState *planstate = node->planstate;
    if (subplan->parParam != NIL || node->args != NIL)
        elog(ERROR, "hashed subplan with direct correlation not supported");
    // Built on first use. A pending parameter change further down the plan makes the stored rows
    // stale, so they are then loaded again.
    if (node->hashtable == nullptr || planstate->chgParam != nullptr)
        buildSubPlanHash(node);
    *isNull = false;
    if (!node->havehashrows && !node->havenullrows)
        return BoolGetDatum(false); /* an empty set holds nothing, not even null */

    // projLeft was built without an expression context, because the outer row's context is known
    // only at evaluation and may differ between calls.
    node->projLeft->pi_exprContext = econtext;
    TupleTableSlot *slot = ExecProject(node->projLeft, nullptr);
    // Frees what the previous probe left in the tables' scratch memory.
    ResetExprContext(node->innerecontext);
    int ncols = node->hashtable->numCols;
    Datum result;
    if (!slotHasNulls(slot, ncols)) {
        // Passing nullptr in place of &isnew asks for a look-up only, so probing never adds the
        // left row to the table.
        if (node->havehashrows && LookupTupleHashEntry(node->hashtable, slot, nullptr) != nullptr) {
            result = BoolGetDatum(true);
        } else {
            result = BoolGetDatum(false);
            // Without an exact match only rows holding a null can leave doubt: 3 IN (1, null) is
            // null, while 3 IN (1, 2) is false.
            if (node->havenullrows && findPartialMatch(node->hashnulls, slot))
                *isNull = true;
        }
    } else if (node->hashnulls == nullptr) {
        result = BoolGetDatum(false); /* unknown counts as false here */
    } else {
        result = BoolGetDatum(false);
        // Cheapest test first: an all-null row is decided at once, and the null-row table is
        // searched before the main one. The main table matters too, since (1, null) may match a
        // stored (1, 2).
        if (slotAllNulls(slot, ncols) ||
            (node->havenullrows && findPartialMatch(node->hashnulls, slot)) ||
            (node->havehashrows && findPartialMatch(node->hashtable, slot)))
            *isNull = true;
    }
    // The slot lives as long as the sub-plan but its row was formed in the caller's current
    // memory, so it must not be left there after the return.
    ExecClearTuple(slot);
    return result;
}

// Entry point for a sub-plan used as an ordinary expression. One with setParam is an init plan,
// which delivers its result through ExecSetParamPlan and is refused here.
Datum ExecSubPlan(ExprState *state, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone)
{
    SubPlanState *node = (SubPlanState *)state;
    SubPlan *subplan = (SubPlan *)node->expr;
    if (subplan->setParam != NIL)
        elog(ERROR, "cannot set parent params from subquery");
    // isDone may be null; when given, it reports that the sub-plan yields one value and not a set.
    if (isDone)
        *isDone = ExprSingleResult;
    if (subplan->useHashTable)
        return ExecHashSubPlan(node, econtext, isNull);
    return ExecScanSubPlan(node, econtext, isNull);
}

/* A target entry's state over an already prepared expression. */
static GenericExprState *TargetEntryState(TargetEntry *tle, ExprState *argstate)
{
    GenericExprState *gstate = makeNode(GenericExprState);
    gstate->expr = (Expr *)tle;
    gstate->evalfunc = nullptr;
    gstate->arg = argstate;
    return gstate;
}

/* The left and right rows of a hashed sub-plan and their look-ups. */
static void InitHashedSubPlan(SubPlanState *node, ExecutorState *estate)
{
    int ncols = list_length(node->exprs);
    node->tablecxt = AllocSetContextCreate(CurrentMemoryContext, "Subplan HashTable Context",
                                           ALLOCSET_DEFAULT_MINSIZE, ALLOCSET_DEFAULT_INITSIZE,
                                           ALLOCSET_DEFAULT_MAXSIZE);
    node->innerecontext = CreateExprContext(estate);
    // The three arrays are indexed from 0 while column numbers start at 1, hence the i - 1 below.
    node->keyColIdx = palloc_array<AttrNumber>(ncols);
    node->eqfunctions = palloc0_array<FmgrInfo>(ncols);
    node->hashfunctions = palloc0_array<FmgrInfo>(ncols);
    List *lefttlist = NIL, *righttlist = NIL, *leftptlist = NIL, *rightptlist = NIL;
    int i = 1;
    ListCell *l;
    // Splits each "left = right" operator in two: left operands form the probe row, right operands
    // the stored row, with the same column number on both sides. The plan expressions give the row
    // types and the prepared states do the evaluating.
    foreach (l, node->exprs) {
        FuncExprState *fstate = (FuncExprState *)lfirst(l);
        OpExpr *opexpr = (OpExpr *)fstate->expr;
        Assert(IsA(fstate, FuncExprState) && IsA(opexpr, OpExpr) &&
               list_length(fstate->args) == 2);
        Expr *expr = (Expr *)linitial(opexpr->args);
        TargetEntry *tle = makeTargetEntry(expr, (AttrNumber)i, nullptr, false);
        lefttlist = lappend(lefttlist, TargetEntryState(tle, (ExprState *)linitial(fstate->args)));
        leftptlist = lappend(leftptlist, tle);
        expr = (Expr *)lsecond(opexpr->args);
        tle = makeTargetEntry(expr, (AttrNumber)i, nullptr, false);
        righttlist = lappend(righttlist, TargetEntryState(tle, (ExprState *)lsecond(fstate->args)));
        rightptlist = lappend(rightptlist, tle);
        fmgr_info(opexpr->opfuncid, &node->eqfunctions[i - 1]);
        // Gives the equality function access to its call expression, from which it can learn its
        // argument types.
        node->eqfunctions[i - 1].fn_expr = (Node *)opexpr;
        // The hash function has to agree with this very operator: if equal values hashed
        // differently, look-ups would miss rows that match.
        RegProcedure hashfn = get_op_hash_function(opexpr->opno);
        if (!OidIsValid(hashfn))
            elog(ERROR, "could not find hash function for hash operator %u", opexpr->opno);
        fmgr_info(hashfn, &node->hashfunctions[i - 1]);
        node->keyColIdx[i - 1] = (AttrNumber)i;
        i++;
    }
    TupleTableSlot *slotLeft = MakeSingleTupleTableSlot(ExecTypeFromTL(leftptlist, false));
    // Each slot owns the descriptor just made for it and frees it along with itself.
    slotLeft->shouldFreeDesc = true;
    node->projLeft = ExecBuildProjectionInfo(lefttlist, nullptr, slotLeft);
    TupleTableSlot *slotRight = MakeSingleTupleTableSlot(ExecTypeFromTL(rightptlist, false));
    slotRight->shouldFreeDesc = true;
    node->projRight = ExecBuildProjectionInfo(righttlist, node->innerecontext, slotRight);
}

// Prepares a sub-plan for both uses, as expression and as init plan, without running it. The order
// counts: fields are cleared first, and needShutdown turns true only when the plan state exists,
// so ExecEndSubPlan does nothing for a half-built node.
void ExecInitSubPlan(SubPlanState *node, ExecutorState *estate)
{
    SubPlan *subplan = (SubPlan *)node->expr;
    ExecCheckRTPerms(subplan->rtable);
    node->needShutdown = false;
    node->curTuple = nullptr;
    node->projLeft = node->projRight = nullptr;
    node->hashtable = node->hashnulls = nullptr;
    node->tablecxt = nullptr;
    node->innerecontext = nullptr;
    node->keyColIdx = nullptr;
    node->eqfunctions = node->hashfunctions = nullptr;

    ExecutorState *sp_estate = CreateExecutorState();
    node->sub_estate = sp_estate;
    // Node states and the tuple table are allocated in the sub-plan's own query memory, so that
    // freeing its executor state releases them together.
    MemoryContext oldcontext = MemoryContextSwitchTo(sp_estate->es_query_cxt);
    sp_estate->es_range_table = subplan->rtable;
    sp_estate->es_param_list_info = estate->es_param_list_info;
    // This is the same array, not a copy: values the parent stores for parParam are seen by the
    // sub-plan, and output parameters by the parent.
    sp_estate->es_param_exec_vals = estate->es_param_exec_vals;
    sp_estate->es_tupleTable = ExecCreateTupleTable(ExecCountSlotsNode(subplan->plan) + 10);
    sp_estate->es_snapshot = estate->es_snapshot;
    sp_estate->es_crosscheck_snapshot = estate->es_crosscheck_snapshot;
    sp_estate->es_instrument = estate->es_instrument;
    node->planstate = ExecInitNode(subplan->plan, sp_estate);
    node->needShutdown = true;
    MemoryContextSwitchTo(oldcontext);

    /* The parameters an init plan sets must be computed before use. */
    ListCell *lst;
    foreach (lst, subplan->setParam)
        estate->es_param_exec_vals[lfirst_int(lst)].execPlan = node;

    if (subplan->useHashTable)
        InitHashedSubPlan(node, estate);
}

/* Sets every output parameter of the init plan to null, or the first to v. */
static void SetOutputParams(SubPlan *subplan, ExprContext *econtext, HeapTuple tup,
                            TupleDesc tdesc)
{
    int i = 1;
    ListCell *l;
    // Given a row, the n-th parameter takes column n, so a row (7, null) sets the first to 7 and
    // the second to null.
    foreach (l, subplan->setParam) {
        ExecParamValue *prm = &econtext->ecxt_param_exec_vals[lfirst_int(l)];
        // Marks the parameter as computed; while execPlan is set, a reader would run the init plan
        // again.
        prm->execPlan = nullptr;
        if (tup != nullptr) {
            prm->value = heap_getattr(tup, i, tdesc, &prm->isnull);
        } else {
            prm->value = (Datum)0;
            prm->isnull = true;
        }
        i++;
    }
}

// Runs an init plan and leaves its result in the parameters listed in setParam. Whichever way it
// ends without an error, each output parameter gets a value and loses its execPlan. Array and
// EXISTS plans use only the first one.
void ExecSetParamPlan(SubPlanState *node, ExprContext *econtext)
{
    SubPlan *subplan = (SubPlan *)node->expr;
    PlanState *planstate = node->planstate;
    SubLinkType subLinkType = subplan->subLinkType;
    if (subLinkType == ANY_SUBLINK || subLinkType == ALL_SUBLINK)
        elog(ERROR, "ANY/ALL subselect unsupported as initplan");
    MemoryContext oldcontext = MemoryContextSwitchTo(node->sub_estate->es_query_cxt);
    // Unlike ExecScanSubPlan, this rescans only when an input changed; on the first run the
    // freshly initialised plan is already at its start.
    if (planstate->chgParam != nullptr)
        ExecReScan(planstate, nullptr);
    bool found = false;
    ArrayAccumState *astate = nullptr;
    TupleDesc tdesc = nullptr;
    for (TupleTableSlot *slot = ExecProcNode(planstate); !TupIsNull(slot);
         slot = ExecProcNode(planstate)) {
        tdesc = slot->tupleDesc;
        if (subLinkType == EXISTS_SUBLINK) {
            ExecParamValue *prm = &econtext->ecxt_param_exec_vals[linitial_int(subplan->setParam)];
            prm->execPlan = nullptr;
            prm->value = BoolGetDatum(true);
            prm->isnull = false;
            found = true;
            // One row proves existence, so the rest of the plan is not run.
            break;
        }
        if (subLinkType == ARRAY_SUBLINK) {
            found = true;
            bool disnull;
            Datum dvalue = slot_getattr(slot, 1, &disnull);
            astate = accumArrayResult(astate, dvalue, disnull, tdesc->attrs[0]->atttypid,
                                      oldcontext);
            continue;
        }
        if (found && (subLinkType == EXPR_SUBLINK || subLinkType == MULTIEXPR_SUBLINK))
            TooManyRows();
        found = true;
        // The parameters will point into this copy, so it has to stay in per-query memory until
        // the next run replaces it.
        HeapTuple tup = KeepRow(node, slot, econtext);
        SetOutputParams(subplan, econtext, tup, tdesc);
    }
    if (subLinkType == ARRAY_SUBLINK) {
        ExecParamValue *prm = &econtext->ecxt_param_exec_vals[linitial_int(subplan->setParam)];
        prm->execPlan = nullptr;
        if (found) {
            // The array goes to per-query memory because the parameter may be read long after the
            // current row's memory is reset.
            prm->value = PointerGetDatum(makeArrayResult(astate, econtext->ecxt_per_query_memory));
            prm->isnull = false;
        } else {
            prm->value = (Datum)0;
            prm->isnull = true;
        }
    } else if (!found) {
        if (subLinkType == EXISTS_SUBLINK) {
            ExecParamValue *prm = &econtext->ecxt_param_exec_vals[linitial_int(subplan->setParam)];
            prm->execPlan = nullptr;
            prm->value = BoolGetDatum(false);
            prm->isnull = false;
        } else {
            // Without a row, each output parameter becomes null, and also counts as computed, so
            // the empty plan is not run again at every read.
            SetOutputParams(subplan, econtext, nullptr, nullptr);
        }
    }
    MemoryContextSwitchTo(oldcontext);
}

// Safe to reach twice or after an unfinished initialisation, as needShutdown guards it.
void ExecEndSubPlan(SubPlanState *node)
{
    if (!node->needShutdown)
        return;
    MemoryContext oldcontext = MemoryContextSwitchTo(node->sub_estate->es_query_cxt);
    ExecEndPlan(node->planstate, node->sub_estate);
    // Leave the sub-plan's query context before the next line frees it, or the current context
    // would be a dead one.
    MemoryContextSwitchTo(oldcontext);
    FreeExecutorState(node->sub_estate);
    node->sub_estate = nullptr;
    node->planstate = nullptr;
    node->needShutdown = false;
}

// Schedules an init plan to run again without running it, by undoing the "computed" mark that
// ExecSetParamPlan leaves.
void ExecReScanSetParamPlan(SubPlanState *node, PlanState *parent)
{
    SubPlan *subplan = (SubPlan *)node->expr;
    PlanState *planstate = node->planstate;
    ExecutorState *estate = parent->state;
    if (subplan->parParam != NIL)
        elog(ERROR, "direct correlated subquery unsupported as initplan");
    if (subplan->setParam == NIL)
        elog(ERROR, "setParam list of initplan is empty");
    // A plan with no external parameters has no input that could change, so a request to rerun it
    // is treated as an error.
    if (bms_is_empty(planstate->plan->extParam))
        elog(ERROR, "extParam set of initplan is empty");
    /* The sub-plan runs again only when a parameter it sets is read. */
    ListCell *l;
    foreach (l, subplan->setParam) {
        int paramid = lfirst_int(l);
        estate->es_param_exec_vals[paramid].execPlan = node;
        // Nodes of the parent that read this parameter must rescan as well. The set may move as it
        // grows, so the returned pointer has to be stored back.
        parent->chgParam = bms_add_member(parent->chgParam, paramid);
    }
}
