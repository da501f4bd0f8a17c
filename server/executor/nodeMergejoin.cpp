/*
 * The MergeJoin node: inner, left, right, full and IN joins of two inputs
 * sorted ascending on the merge clauses' keys (nulls last).
 *
 * The node is a state machine (EXEC_MJ_*).  When the current inner row is
 * the first of a group of equal keys, the inner subplan's position is
 * marked and a copy of the row kept in the marked slot; each following
 * outer row equal to the marked row restores the inner to the mark, so
 * duplicate keys on both sides give the full cross product of each group.
 * Each side's key values are evaluated once per row in that side's own
 * expression context; a null key under a strict equality can match
 * nothing, and keys comparing null-equal-null never join.  Rows of a side
 * being filled (outer for LEFT/FULL, inner for RIGHT/FULL) that matched
 * nothing come out null-extended, when the other qualification holds.
 */
#include "server/executor/nodeMergejoin.h"

#include "server/catalog/aclchk.h"
#include "server/catalog/catalog_structs.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/syscache.h"
#include "server/catalog/catcache.h"
#include "server/executor/executor.h"
#include "server/executor/sort/tuplesort.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/miscadmin.h"
#include "server/nodes/list.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/types/acl.h"

/* How a clause orders two keys. */
enum MergeFunctionKind {
    MERGEFUNC_LT = 0, /* the "<" operator's function */
    MERGEFUNC_CMP = 1 /* a B-tree three-way comparison function */
};

struct MergeJoinClauseData {
    ExprState *lexpr; /* outer side */
    ExprState *rexpr; /* inner side */
    Datum ldatum;
    bool lisnull;
    Datum rdatum;
    bool risnull;
    bool mergestrict; /* the equality function is strict */
    MergeFunctionKind cmpkind;
    FmgrInfo eqfinfo;
    FmgrInfo cmpfinfo;
    SortDirectCompare directcmp; /* cmpfinfo's comparison without a call, or null */
};
typedef MergeJoinClauseData *MergeJoinClause;

enum MergeJoinStateCode {
    EXEC_MJ_INITIALIZE_OUTER = 1,
    EXEC_MJ_INITIALIZE_INNER,
    EXEC_MJ_JOINTUPLES,
    EXEC_MJ_NEXTOUTER,
    EXEC_MJ_TESTOUTER,
    EXEC_MJ_NEXTINNER,
    EXEC_MJ_SKIP_TEST,
    EXEC_MJ_SKIPOUTER_ADVANCE,
    EXEC_MJ_SKIPINNER_ADVANCE,
    EXEC_MJ_ENDOUTER,
    EXEC_MJ_ENDINNER
};

static void CheckExecute(Oid funcid)
{
    AclResult aclresult = zq_proc_aclcheck(funcid, GetUserId(), ACL_EXECUTE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_PROC, get_func_name(funcid));
}

/* The B-tree comparison procedure that orders like ltop/gtop for the
 * equality operator, or InvalidOid. */
static RegProcedure BtreeCompareProc(Oid eqop, Oid ltop, Oid gtop)
{
    CatCacheList *catlist =
        SearchSysCacheList(CACHE_AMOP_BY_OPR_OPCLASS, 1, ObjectIdGetDatum(eqop), 0, 0, 0);
    RegProcedure result = InvalidOid;
    for (int i = 0; i < catlist->memberCount && result == InvalidOid; i++) {
        auto *aform = (Form_zq_amop)GETSTRUCT(&catlist->members[i]->tuple);
        Oid opclass = aform->amopclaid;
        if (aform->amopstrategy == 3 && opclass_is_btree(opclass) &&
            get_op_opclass_strategy(ltop, opclass) == 1 &&
            get_op_opclass_strategy(gtop, opclass) == 5)
            result = get_opclass_proc(opclass, aform->amopargtype, 1);
    }
    ReleaseCatCacheList(catlist);
    return result;
}

static MergeJoinClause MJExamineQuals(List *qualList, PlanState *parent)
{
    int nClauses = list_length(qualList);
    if (nClauses == 0)
        return nullptr;
    MergeJoinClause clauses = palloc0_array<MergeJoinClauseData>(nClauses);
    MergeJoinClause clause = clauses;
    ListCell *l;
    foreach (l, qualList) {
        OpExpr *qual = (OpExpr *)lfirst(l);
        if (!IsA(qual, OpExpr))
            elog(ERROR, "mergejoin clause is not an OpExpr");
        clause->lexpr = ExecInitExpr((Expr *)linitial(qual->args), parent);
        clause->rexpr = ExecInitExpr((Expr *)lsecond(qual->args), parent);
        CheckExecute(qual->opfuncid);
        fmgr_info(qual->opfuncid, &clause->eqfinfo);
        clause->mergestrict = clause->eqfinfo.fn_strict;
        Oid ltop, gtop;
        RegProcedure ltproc, gtproc;
        op_mergejoin_crossops(qual->opno, &ltop, &gtop, &ltproc, &gtproc);
        clause->cmpkind = MERGEFUNC_LT;
        RegProcedure cmpproc = ltproc;
        RegProcedure btproc = BtreeCompareProc(qual->opno, ltop, gtop);
        if (btproc != InvalidOid) {
            clause->cmpkind = MERGEFUNC_CMP;
            cmpproc = btproc;
        }
        CheckExecute(cmpproc);
        fmgr_info(cmpproc, &clause->cmpfinfo);
        clause->directcmp = clause->cmpkind == MERGEFUNC_CMP
                                ? SortFunctionDirectCompare(&clause->cmpfinfo, SORTFUNC_CMP)
                                : nullptr;
        clause++;
    }
    return clauses;
}

/* Evaluates one side's keys on slot; false when a null key under a strict
 * equality means the row can match nothing.  Keys that are a column or a
 * constant are read in place; the side's memory is reset (freeing the
 * previous row's key values) only before another kind of key is
 * evaluated, as only those allocate there. */
static bool MJEvalValues(MergeJoinState *node, TupleTableSlot *slot, bool outer)
{
    ExprContext *econtext = outer ? node->mj_OuterEContext : node->mj_InnerEContext;
    bool canmatch = true;
    bool reset = false;
    if (outer)
        econtext->ecxt_outertuple = slot;
    else
        econtext->ecxt_innertuple = slot;
    for (int i = 0; i < node->mj_NumClauses; i++) {
        MergeJoinClause clause = &node->mj_Clauses[i];
        bool *isnull = outer ? &clause->lisnull : &clause->risnull;
        ExprState *expr = outer ? clause->lexpr : clause->rexpr;
        Datum value;
        if (!ExecEvalPlain(expr, econtext, &value, isnull)) {
            if (!reset) {
                ResetExprContext(econtext);
                reset = true;
            }
            MemoryContext oldContext = MemoryContextSwitchTo(econtext->ecxt_per_tuple_memory);
            value = ExecEvalExpr(expr, econtext, isnull, nullptr);
            MemoryContextSwitchTo(oldContext);
        }
        if (outer)
            clause->ldatum = value;
        else
            clause->rdatum = value;
        if (*isnull && clause->mergestrict)
            canmatch = false;
    }
    return canmatch;
}

static bool MJEvalOuterValues(MergeJoinState *node)
{
    return MJEvalValues(node, node->mj_OuterTupleSlot, true);
}

static bool MJEvalInnerValues(MergeJoinState *node, TupleTableSlot *innerslot)
{
    return MJEvalValues(node, innerslot, false);
}

/*
 * Keeps the current inner row as the first of its group, for the outer
 * rows that follow with the same keys.  A row the inner slot holds in a
 * buffer page stays where it is while a pin keeps the page (a row of a
 * pinned page is neither removed nor moved), so the mark slot takes its
 * header and a pin of the page (none more while the group stays on one
 * page); any other row is copied.
 */
static void MJMarkInner(MergeJoinState *node)
{
    TupleTableSlot *inner = node->mj_InnerTupleSlot;
    if (BufferIsValid(inner->buffer) && inner->tuple != nullptr && !inner->shouldFree) {
        *node->mj_MarkedTuple = *inner->tuple;
        ExecStoreTuple(node->mj_MarkedTuple, node->mj_MarkedTupleSlot, inner->buffer, false);
    } else {
        ExecCopySlot(node->mj_MarkedTupleSlot, inner);
    }
}

/* Calls a two-argument function that may take or return null. */
static Datum CallWithNulls(FmgrInfo *finfo, Datum a, bool anull, Datum b, bool bnull, bool *isNull)
{
    FunctionCallInfoData fcinfo;
    InitFunctionCallInfoData(fcinfo, finfo, 2, nullptr, nullptr);
    fcinfo.arg[0] = a;
    fcinfo.argnull[0] = anull;
    fcinfo.arg[1] = b;
    fcinfo.argnull[1] = bnull;
    Datum result = FunctionCallInvoke(&fcinfo);
    *isNull = fcinfo.isnull;
    return result;
}

/* -1, 0 or 1 as the current outer keys sort before, equal to or after the
 * current inner keys.  Nulls sort last; null keys never compare equal. */
static int MJCompare(MergeJoinState *node)
{
    ExprContext *econtext = node->exprContext;
    int result = 0;
    bool nulleqnull = false;
    ResetExprContext(econtext);
    MemoryContext oldContext = MemoryContextSwitchTo(econtext->ecxt_per_tuple_memory);
    for (int i = 0; i < node->mj_NumClauses && result == 0; i++) {
        MergeJoinClause clause = &node->mj_Clauses[i];
        bool fresultnull;
        if (clause->lisnull && clause->risnull) {
            if (!clause->mergestrict) {
                Datum fresult = CallWithNulls(&clause->eqfinfo, clause->ldatum, true,
                                              clause->rdatum, true, &fresultnull);
                if (!fresultnull && DatumGetBool(fresult))
                    continue; /* equal */
            }
            nulleqnull = true;
            continue;
        }
        if (clause->lisnull) {
            result = 1;
            break;
        }
        if (clause->risnull) {
            result = -1;
            break;
        }
        if (clause->directcmp != nullptr) {
            int cmp = clause->directcmp(clause->ldatum, clause->rdatum);
            result = cmp == 0 ? 0 : cmp < 0 ? -1 : 1;
        } else if (clause->cmpkind == MERGEFUNC_LT) {
            Datum fresult = CallWithNulls(&clause->eqfinfo, clause->ldatum, false, clause->rdatum,
                                          false, &fresultnull);
            if (fresultnull) {
                nulleqnull = true;
                continue;
            }
            if (DatumGetBool(fresult))
                continue;
            fresult = CallWithNulls(&clause->cmpfinfo, clause->ldatum, false, clause->rdatum, false,
                                    &fresultnull);
            if (fresultnull) {
                nulleqnull = true;
                continue;
            }
            result = DatumGetBool(fresult) ? -1 : 1;
        } else {
            Datum fresult = CallWithNulls(&clause->cmpfinfo, clause->ldatum, false, clause->rdatum,
                                          false, &fresultnull);
            if (fresultnull) {
                nulleqnull = true;
                continue;
            }
            int32 cmp = DatumGetInt32(fresult);
            result = cmp == 0 ? 0 : cmp < 0 ? -1 : 1;
        }
    }
    if (result == 0 && nulleqnull)
        result = 1; /* advance the inner side: null keys never join */
    MemoryContextSwitchTo(oldContext);
    return result;
}

/* A null-extended row, when the other qualification holds for it. */
static TupleTableSlot *MJFillRow(MergeJoinState *node, TupleTableSlot *outer, TupleTableSlot *inner)
{
    ExprContext *econtext = node->exprContext;
    ResetExprContext(econtext);
    econtext->ecxt_outertuple = outer;
    econtext->ecxt_innertuple = inner;
    if (ExecQual(node->qual, econtext, false))
        return ExecProjectNodeRow(node);
    return nullptr;
}

static TupleTableSlot *MJFillOuter(MergeJoinState *node)
{
    return MJFillRow(node, node->mj_OuterTupleSlot, node->mj_NullInnerTupleSlot);
}

static TupleTableSlot *MJFillInner(MergeJoinState *node)
{
    return MJFillRow(node, node->mj_NullOuterTupleSlot, node->mj_InnerTupleSlot);
}

/* Fills the current outer row once when it matched nothing (doFill). */
static TupleTableSlot *FillUnmatchedOuter(MergeJoinState *node)
{
    if (node->mj_FillOuter && !node->mj_MatchedOuter) {
        node->mj_MatchedOuter = true;
        return MJFillOuter(node);
    }
    return nullptr;
}

static TupleTableSlot *FillUnmatchedInner(MergeJoinState *node)
{
    if (node->mj_FillInner && !node->mj_MatchedInner) {
        node->mj_MatchedInner = true;
        return MJFillInner(node);
    }
    return nullptr;
}

/* States 4 and 8: advances the outer side; returns a fill row or null with
 * the next state set. */
static TupleTableSlot *AdvanceOuter(MergeJoinState *node, int matchState, int stayState,
                                    bool *done)
{
    TupleTableSlot *result = FillUnmatchedOuter(node);
    if (result != nullptr)
        return result;
    TupleTableSlot *outerslot = ExecProcNode(node->lefttree);
    node->mj_OuterTupleSlot = outerslot;
    node->mj_MatchedOuter = false;
    if (TupIsNull(outerslot)) {
        if (node->mj_FillInner && !TupIsNull(node->mj_InnerTupleSlot))
            node->mj_JoinState = EXEC_MJ_ENDOUTER;
        else
            *done = true;
        return nullptr;
    }
    node->mj_JoinState = MJEvalOuterValues(node) ? matchState : stayState;
    return nullptr;
}

TupleTableSlot *ExecMergeJoin(MergeJoinState *node)
{
    if (node->tupFromTlist) {
        ExprDoneCond isDone;
        TupleTableSlot *result = ExecProject(node->projInfo, &isDone);
        if (isDone == ExprMultipleResult)
            return result;
        node->tupFromTlist = false;
    }
    ResetExprContext(node->exprContext);
    bool doFillOuter = node->mj_FillOuter, doFillInner = node->mj_FillInner;
    for (;;) {
        TupleTableSlot *result = nullptr;
        bool done = false;
        switch (node->mj_JoinState) {
        case EXEC_MJ_INITIALIZE_OUTER: {
            TupleTableSlot *outerslot = ExecProcNode(node->lefttree);
            node->mj_OuterTupleSlot = outerslot;
            if (TupIsNull(outerslot)) {
                if (!doFillInner)
                    return nullptr;
                /* The inner row is not fetched yet: nothing to fill. */
                node->mj_MatchedInner = true;
                node->mj_JoinState = EXEC_MJ_ENDOUTER;
                break;
            }
            if (MJEvalOuterValues(node))
                node->mj_JoinState = EXEC_MJ_INITIALIZE_INNER;
            else if (doFillOuter)
                result = MJFillOuter(node);
            break;
        }
        case EXEC_MJ_INITIALIZE_INNER: {
            TupleTableSlot *innerslot = ExecProcNode(node->righttree);
            node->mj_InnerTupleSlot = innerslot;
            if (TupIsNull(innerslot)) {
                if (!doFillOuter)
                    return nullptr;
                node->mj_MatchedOuter = false;
                node->mj_JoinState = EXEC_MJ_ENDINNER;
                break;
            }
            if (MJEvalInnerValues(node, innerslot))
                node->mj_JoinState = EXEC_MJ_SKIP_TEST;
            else if (doFillInner)
                result = MJFillInner(node);
            break;
        }
        case EXEC_MJ_JOINTUPLES: {
            node->mj_JoinState = EXEC_MJ_NEXTINNER;
            ExprContext *econtext = node->exprContext;
            ResetExprContext(econtext);
            econtext->ecxt_outertuple = node->mj_OuterTupleSlot;
            econtext->ecxt_innertuple = node->mj_InnerTupleSlot;
            bool qualResult;
            if (node->jointype == JOIN_IN && node->mj_MatchedOuter)
                qualResult = false;
            else
                qualResult = node->joinqual == NIL || ExecQual(node->joinqual, econtext, false);
            if (qualResult) {
                node->mj_MatchedOuter = true;
                node->mj_MatchedInner = true;
                if (node->qual == NIL || ExecQual(node->qual, econtext, false))
                    result = ExecProjectNodeRow(node);
            }
            break;
        }
        case EXEC_MJ_NEXTOUTER:
            result = AdvanceOuter(node, EXEC_MJ_TESTOUTER, EXEC_MJ_NEXTOUTER, &done);
            break;
        case EXEC_MJ_TESTOUTER: {
            TupleTableSlot *marked = node->mj_MarkedTupleSlot;
            MJEvalInnerValues(node, marked);
            if (MJCompare(node) == 0) {
                ExecRestrPos(node->righttree);
                node->mj_InnerTupleSlot = marked;
                node->mj_JoinState = EXEC_MJ_JOINTUPLES;
            } else if (TupIsNull(node->mj_InnerTupleSlot)) {
                if (!doFillOuter)
                    return nullptr;
                node->mj_JoinState = EXEC_MJ_ENDINNER;
            } else {
                MJEvalInnerValues(node, node->mj_InnerTupleSlot);
                node->mj_JoinState = EXEC_MJ_SKIP_TEST;
            }
            break;
        }
        case EXEC_MJ_NEXTINNER: {
            result = FillUnmatchedInner(node);
            if (result != nullptr)
                break;
            TupleTableSlot *innerslot = ExecProcNode(node->righttree);
            node->mj_InnerTupleSlot = innerslot;
            node->mj_MatchedInner = false;
            if (TupIsNull(innerslot))
                node->mj_JoinState = EXEC_MJ_NEXTOUTER;
            else if (MJEvalInnerValues(node, innerslot))
                node->mj_JoinState = MJCompare(node) == 0 ? EXEC_MJ_JOINTUPLES : EXEC_MJ_NEXTOUTER;
            break;
        }
        case EXEC_MJ_SKIP_TEST: {
            int compareResult = MJCompare(node);
            if (compareResult == 0) {
                ExecMarkPos(node->righttree);
                MJMarkInner(node);
                node->mj_JoinState = EXEC_MJ_JOINTUPLES;
            } else {
                node->mj_JoinState =
                    compareResult < 0 ? EXEC_MJ_SKIPOUTER_ADVANCE : EXEC_MJ_SKIPINNER_ADVANCE;
            }
            break;
        }
        case EXEC_MJ_SKIPOUTER_ADVANCE:
            result = AdvanceOuter(node, EXEC_MJ_SKIP_TEST, EXEC_MJ_SKIPOUTER_ADVANCE, &done);
            break;
        case EXEC_MJ_SKIPINNER_ADVANCE: {
            result = FillUnmatchedInner(node);
            if (result != nullptr)
                break;
            TupleTableSlot *innerslot = ExecProcNode(node->righttree);
            node->mj_InnerTupleSlot = innerslot;
            node->mj_MatchedInner = false;
            if (TupIsNull(innerslot)) {
                if (doFillOuter && !TupIsNull(node->mj_OuterTupleSlot)) {
                    node->mj_JoinState = EXEC_MJ_ENDINNER;
                    break;
                }
                return nullptr;
            }
            if (MJEvalInnerValues(node, innerslot))
                node->mj_JoinState = EXEC_MJ_SKIP_TEST;
            break;
        }
        case EXEC_MJ_ENDOUTER: {
            result = FillUnmatchedInner(node);
            if (result != nullptr)
                break;
            TupleTableSlot *innerslot = ExecProcNode(node->righttree);
            node->mj_InnerTupleSlot = innerslot;
            node->mj_MatchedInner = false;
            if (TupIsNull(innerslot))
                return nullptr;
            break;
        }
        case EXEC_MJ_ENDINNER: {
            result = FillUnmatchedOuter(node);
            if (result != nullptr)
                break;
            TupleTableSlot *outerslot = ExecProcNode(node->lefttree);
            node->mj_OuterTupleSlot = outerslot;
            node->mj_MatchedOuter = false;
            if (TupIsNull(outerslot))
                return nullptr;
            break;
        }
        default: elog(ERROR, "unrecognized mergejoin state: %d", node->mj_JoinState);
        }
        if (done)
            return nullptr;
        if (result != nullptr)
            return result;
    }
}

/* Sets which sides are filled with null-extended rows; checked before
 * anything is opened. */
static void MJCheckJoinType(MergeJoin *node, MergeJoinState *mergestate)
{
    switch (node->jointype) {
    case JOIN_INNER:
    case JOIN_IN: break;
    case JOIN_LEFT: mergestate->mj_FillOuter = true; break;
    case JOIN_RIGHT:
        mergestate->mj_FillInner = true;
        if (node->joinqual != NIL)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("RIGHT JOIN is only supported with merge-joinable join "
                                   "conditions")));
        break;
    case JOIN_FULL:
        mergestate->mj_FillOuter = true;
        mergestate->mj_FillInner = true;
        if (node->joinqual != NIL)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("FULL JOIN is only supported with merge-joinable join "
                                   "conditions")));
        break;
    default: elog(ERROR, "unrecognized join type: %d", (int)node->jointype);
    }
}

MergeJoinState *ExecInitMergeJoin(MergeJoin *node, ExecutorState *estate)
{
    MergeJoinState *mergestate = makeNode(MergeJoinState);
    MJCheckJoinType(node, mergestate);
    mergestate->plan = (Plan *)node;
    mergestate->state = estate;
    ExecAssignExprContext(estate, mergestate);
    mergestate->mj_OuterEContext = CreateExprContext(estate);
    mergestate->mj_InnerEContext = CreateExprContext(estate);
    mergestate->targetlist = (List *)ExecInitExpr((Expr *)node->targetlist, mergestate);
    mergestate->qual = (List *)ExecInitExpr((Expr *)node->qual, mergestate);
    mergestate->jointype = node->jointype;
    mergestate->joinqual = (List *)ExecInitExpr((Expr *)node->joinqual, mergestate);
    mergestate->lefttree = ExecInitNode(node->lefttree, estate);
    mergestate->righttree = ExecInitNode(node->righttree, estate);
    ExecInitResultTupleSlot(estate, mergestate);
    mergestate->mj_MarkedTupleSlot = ExecInitExtraTupleSlot(estate);
    mergestate->mj_MarkedTuple = palloc0_array<HeapTupleData>(1);
    TupleDesc innerDesc = ExecGetResultType(mergestate->righttree);
    TupleDesc outerDesc = ExecGetResultType(mergestate->lefttree);
    ExecSetSlotDescriptor(mergestate->mj_MarkedTupleSlot, innerDesc, false);
    if (mergestate->mj_FillOuter)
        mergestate->mj_NullInnerTupleSlot = ExecInitNullTupleSlot(estate, innerDesc);
    if (mergestate->mj_FillInner)
        mergestate->mj_NullOuterTupleSlot = ExecInitNullTupleSlot(estate, outerDesc);
    ExecAssignResultTypeFromTL(mergestate);
    ExecAssignProjectionInfo(mergestate);
    mergestate->mj_NumClauses = list_length(node->mergeclauses);
    mergestate->mj_Clauses = MJExamineQuals(node->mergeclauses, mergestate);
    mergestate->mj_JoinState = EXEC_MJ_INITIALIZE_OUTER;
    mergestate->tupFromTlist = false;
    mergestate->mj_MatchedOuter = false;
    mergestate->mj_MatchedInner = false;
    mergestate->mj_OuterTupleSlot = nullptr;
    mergestate->mj_InnerTupleSlot = nullptr;
    return mergestate;
}

int ExecCountSlotsMergeJoin(MergeJoin *node)
{
    return ExecCountSlotsNode(node->lefttree) + ExecCountSlotsNode(node->righttree) + 4;
}

void ExecEndMergeJoin(MergeJoinState *node)
{
    ExecFreeExprContext(node);
    ExecClearTuple(node->resultSlot);
    ExecClearTuple(node->mj_MarkedTupleSlot);
    ExecEndNode(node->righttree);
    ExecEndNode(node->lefttree);
}

void ExecReScanMergeJoin(MergeJoinState *node, ExprContext *exprCtxt)
{
    ExecClearTuple(node->mj_MarkedTupleSlot);
    node->mj_JoinState = EXEC_MJ_INITIALIZE_OUTER;
    node->mj_MatchedOuter = false;
    node->mj_MatchedInner = false;
    node->tupFromTlist = false;
    node->mj_OuterTupleSlot = nullptr;
    node->mj_InnerTupleSlot = nullptr;
    if (node->lefttree->chgParam == nullptr)
        ExecReScan(node->lefttree, exprCtxt);
    if (node->righttree->chgParam == nullptr)
        ExecReScan(node->righttree, exprCtxt);
}
