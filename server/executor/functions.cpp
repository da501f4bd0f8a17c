/*
 * SQL-language functions.  The body is parsed, rewritten and planned once
 * per call site (the cache hangs off the call's FmgrInfo) and run with the
 * call's arguments as $1, $2, ....  Statements run in order; the final
 * SELECT gives the result: its first row's first column, the whole row
 * for a row type, or for a set-returning function one row per call (the
 * statement then stays running between calls, and a shut-down callback
 * resets it when the caller stops early).  A VOLATILE function advances
 * the command counter before each statement so each sees the changes of
 * those before it; other functions share the caller's snapshot and may
 * only read.
 */
#include "server/executor/functions.h"

#include <cstdarg>
#include <cstdio>

#include "server/catalog/catalog_oids.h"
#include "server/catalog/catalog_structs.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/syscache.h"
#include "server/catalog/typcache.h"
#include "server/catalog/zq_proc.h"
#include "server/executor/executor.h"
#include "server/executor/tuptable.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/executor/funcapi.h"
#include "server/nodes/list.h"
#include "server/nodes/params.h"
#include "server/parser/parse_coerce.h"
#include "server/parser/parse_expr.h"
#include "server/process/dest.h"
#include "server/process/pquery.h"
#include "server/process/simple_query.h"
#include "server/process/utility.h"
#include "server/transam/snapshot.h"
#include "server/transam/xact.h"
#include "server/types/datum.h"
#include "server/types/format_type.h"

namespace
{

enum ExecStatus { F_EXEC_START, F_EXEC_RUN, F_EXEC_DONE };

struct SqlFuncStatement {
    SqlFuncStatement *next;
    ExecStatus status;
    Query *query;
    Plan *plan;     /* null for a utility statement */
    QueryDesc *qd;  /* while running */
};

struct SqlFuncCallCache {
    Oid *argtypes;
    Oid rettype;
    int16 typlen;
    bool typbyval;
    bool returnsTuple;
    bool shutdown_reg;
    bool readonly_func;
    ParamListInfo paramLI;
    JunkFilter *junkFilter;
    SqlFuncStatement *func_state;
    char *fname;
    char *src;
};

bool IsPolymorphic(Oid type)
{
    return type == ANYARRAYOID || type == ANYELEMENTOID;
}

[[noreturn]] void RetvalMismatch(Oid rettype, const char *detail)
{
    ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                    errmsg("return type mismatch in function declared to return %s",
                           format_type_be(rettype)),
                    errdetail("%s", detail)));
    abort();
}

[[noreturn]] __attribute__((format(printf, 2, 3))) void RetvalMismatchf(Oid rettype,
                                                                        const char *fmt, ...)
{
    char detail[512];
    va_list args;
    va_start(args, fmt);
    vsnprintf(detail, sizeof(detail), fmt, args);
    va_end(args);
    RetvalMismatch(rettype, detail);
}

bool IsTransactionControl(Query *q)
{
    return q->commandType == CMD_UTILITY && q->utilityStmt != nullptr &&
           IsA(q->utilityStmt, TransactionStmt);
}

SqlFuncStatement *init_execution_state(List *queryTree_list, bool readonly_func)
{
    SqlFuncStatement *first = nullptr, *last = nullptr;
    ListCell *l;
    foreach (l, queryTree_list) {
        Query *queryTree = (Query *)lfirst(l);
        if (IsTransactionControl(queryTree))
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("%s is not allowed in a SQL function",
                                   CreateCommandTag(queryTree->utilityStmt))));
        if (readonly_func && !QueryIsReadOnly(queryTree))
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("%s is not allowed in a non-volatile function",
                                   CreateQueryTag(queryTree))));
        Plan *planTree =
            queryTree->commandType == CMD_UTILITY ? nullptr : zq_plan_query(queryTree, nullptr);
        SqlFuncStatement *st = palloc0_object(SqlFuncStatement);
        st->status = F_EXEC_START;
        st->query = queryTree;
        st->plan = planTree;
        if (last != nullptr)
            last->next = st;
        else
            first = st;
        last = st;
    }
    return first;
}

void init_sql_fcache(FmgrInfo *finfo)
{
    Oid foid = finfo->fn_oid;
    HeapTuple procedureTuple = SearchSysCache(CACHE_PROC_BY_OID, ObjectIdGetDatum(foid), 0, 0, 0);
    if (!HeapTupleIsValid(procedureTuple))
        elog(ERROR, "cache lookup failed for function %u", foid);
    Form_zq_proc procedureStruct = (Form_zq_proc)GETSTRUCT(procedureTuple);
    SqlFuncCallCache *fcache = palloc0_object(SqlFuncCallCache);
    fcache->fname = pstrdup(NameStr(procedureStruct->proname));

    Oid rettype = procedureStruct->prorettype;
    if (IsPolymorphic(rettype)) {
        rettype = get_fn_expr_rettype(finfo);
        if (rettype == InvalidOid)
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("could not determine actual result type for function declared "
                                   "to return type %s",
                                   format_type_be(procedureStruct->prorettype))));
    }
    fcache->rettype = rettype;
    fcache->readonly_func = procedureStruct->provolatile != 'v';
    get_typlenbyval(rettype, &fcache->typlen, &fcache->typbyval);
    char typtype = get_typtype(rettype);
    fcache->returnsTuple = typtype == 'c' || rettype == RECORDOID;

    int nargs = procedureStruct->pronargs;
    bool haspolyarg = false;
    Oid *argOidVect = nullptr;
    if (nargs > 0) {
        argOidVect = palloc_array<Oid>(nargs);
        memcpy(argOidVect, procedureStruct->proargtypes.values, nargs * sizeof(Oid));
        for (int argnum = 0; argnum < nargs; argnum++) {
            if (!IsPolymorphic(argOidVect[argnum]))
                continue;
            Oid argtype = get_fn_expr_argtype(finfo, argnum);
            if (argtype == InvalidOid)
                ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                                errmsg("could not determine actual type of argument declared %s",
                                       format_type_be(argOidVect[argnum]))));
            argOidVect[argnum] = argtype;
            haspolyarg = true;
        }
    }
    fcache->argtypes = argOidVect;

    bool isNull;
    Datum tmp = SysCacheGetAttr(CACHE_PROC_BY_OID, procedureTuple, Anum_zq_proc_prosrc, &isNull);
    if (isNull)
        elog(ERROR, "null prosrc for function %u", foid);
    fcache->src = DatumGetCString(DirectFunctionCall1(textout, tmp));
    List *queryTree_list = zq_parse_and_rewrite(fcache->src, argOidVect, nargs);
    if (haspolyarg || fcache->returnsTuple)
        fcache->returnsTuple =
            check_sql_fn_retval(foid, rettype, queryTree_list, &fcache->junkFilter);
    fcache->func_state = init_execution_state(queryTree_list, fcache->readonly_func);
    ReleaseSysCache(procedureTuple);
    finfo->fn_extra = fcache;
}

void postquel_start(SqlFuncStatement *es, SqlFuncCallCache *fcache)
{
    Snapshot snapshot;
    if (fcache->readonly_func) {
        snapshot = CopySnapshot(ActiveSnapshot);
    } else {
        CommandCounterIncrement();
        snapshot = CopySnapshot(GetTransactionSnapshot());
    }
    es->qd = CreateQueryDesc(es->query, es->plan, snapshot, nullptr, None_Receiver,
                             fcache->paramLI, false);
    if (es->query->commandType != CMD_UTILITY)
        ExecutorStart(es->qd, false);
    es->status = F_EXEC_RUN;
}

void postquel_end(SqlFuncStatement *es)
{
    Snapshot saveActiveSnapshot = ActiveSnapshot;
    ZQ_TRY();
    {
        ActiveSnapshot = es->qd->snapshot;
        if (es->query->commandType != CMD_UTILITY)
            ExecutorEnd(es->qd);
    }
    ZQ_CATCH();
    {
        ActiveSnapshot = saveActiveSnapshot;
        ZQ_RE_THROW();
    }
    ZQ_END_TRY();
    ActiveSnapshot = saveActiveSnapshot;
    FreeSnapshot(es->qd->snapshot);
    FreeQueryDesc(es->qd);
    es->qd = nullptr;
    es->status = F_EXEC_DONE;
}

/* The next row of the running statement, or null. */
TupleTableSlot *postquel_getnext(SqlFuncStatement *es)
{
    Snapshot saveActiveSnapshot = ActiveSnapshot;
    TupleTableSlot *result = nullptr;
    ZQ_TRY();
    {
        ActiveSnapshot = es->qd->snapshot;
        if (es->query->commandType == CMD_UTILITY) {
            ProcessUtility(es->qd->parsetree->utilityStmt, es->qd->params, es->qd->dest, nullptr);
        } else {
            /* Only the final SELECT returns rows, one per call. */
            long count = (es->next == nullptr && es->query->commandType == CMD_SELECT &&
                          es->query->into == nullptr)
                             ? 1L
                             : 0L;
            result = ExecutorRun(es->qd, ForwardScanDirection, count);
        }
    }
    ZQ_CATCH();
    {
        ActiveSnapshot = saveActiveSnapshot;
        ZQ_RE_THROW();
    }
    ZQ_END_TRY();
    ActiveSnapshot = saveActiveSnapshot;
    return result;
}

/* The call's arguments as $1, $2, .... */
void postquel_sub_params(SqlFuncCallCache *fcache, FunctionCallInfo fcinfo)
{
    int nargs = fcinfo->nargs;
    ParamListInfo paramLI = nullptr;
    if (nargs > 0) {
        paramLI = palloc0_array<ParamListInfoData>(nargs + 1);
        for (int i = 0; i < nargs; i++) {
            paramLI[i].kind = PARAM_NUM;
            paramLI[i].id = i + 1;
            paramLI[i].ptype = fcache->argtypes[i];
            paramLI[i].value = fcinfo->arg[i];
            paramLI[i].isnull = fcinfo->argnull[i];
        }
        paramLI[nargs].kind = PARAM_INVALID;
    }
    if (fcache->paramLI)
        pfree(fcache->paramLI);
    fcache->paramLI = paramLI;
}

/* The result value of a row of the final SELECT, in the caller's memory. */
Datum postquel_execute_result(SqlFuncCallCache *fcache, TupleTableSlot *slot,
                              FunctionCallInfo fcinfo, MemoryContext resultcontext)
{
    MemoryContext oldcontext = MemoryContextSwitchTo(resultcontext);
    Datum value;
    if (fcache->returnsTuple) {
        /* The row without junk columns, as a composite value. */
        HeapTuple tup = ExecRemoveJunk(fcache->junkFilter, slot);
        TupleDesc desc = fcache->junkFilter->jf_cleanTupType;
        if (fcache->rettype == RECORDOID) {
            if (desc->tdtypeid == RECORDOID && desc->tdtypmod < 0)
                assign_record_type_typmod(desc);
            value = heap_copy_tuple_as_datum(tup, desc->tdtypeid, desc->tdtypmod);
        } else {
            value = heap_copy_tuple_as_datum(tup, fcache->rettype, -1);
        }
        fcinfo->isnull = false;
    } else {
        value = slot_getattr(slot, 1, &fcinfo->isnull);
        if (!fcinfo->isnull)
            value = datumCopy(value, fcache->typbyval, fcache->typlen);
    }
    MemoryContextSwitchTo(oldcontext);
    return value;
}

void ShutdownSQLFunction(Datum arg)
{
    SqlFuncCallCache *fcache = (SqlFuncCallCache *)DatumGetPointer(arg);
    for (SqlFuncStatement *es = fcache->func_state; es != nullptr; es = es->next) {
        if (es->status == F_EXEC_RUN)
            postquel_end(es);
        es->status = F_EXEC_START;
    }
    fcache->shutdown_reg = false;
}

struct SqlFunctionErrorArg {
    FmgrInfo *flinfo;
};

void sql_exec_error_callback(void *arg)
{
    FmgrInfo *flinfo = (FmgrInfo *)arg;
    SqlFuncCallCache *fcache = (SqlFuncCallCache *)flinfo->fn_extra;
    if (fcache == nullptr) {
        HeapTuple tuple =
            SearchSysCache(CACHE_PROC_BY_OID, ObjectIdGetDatum(flinfo->fn_oid), 0, 0, 0);
        if (!HeapTupleIsValid(tuple))
            return;
        Form_zq_proc proc = (Form_zq_proc)GETSTRUCT(tuple);
        bool isNull;
        Datum tmp = SysCacheGetAttr(CACHE_PROC_BY_OID, tuple, Anum_zq_proc_prosrc, &isNull);
        if (isNull)
            elog(ERROR, "null prosrc");
        char *prosrc = DatumGetCString(DirectFunctionCall1(textout, tmp));
        /* A syntax error in the body points into the function's source. */
        (void)function_parse_error_transpose(prosrc);
        errcontext("SQL function \"%s\" during startup", NameStr(proc->proname));
        ReleaseSysCache(tuple);
        return;
    }
    int query_num = 1;
    for (SqlFuncStatement *es = fcache->func_state; es != nullptr; es = es->next, query_num++) {
        if (es->qd != nullptr) {
            errcontext("SQL function \"%s\" statement %d", fcache->fname, query_num);
            return;
        }
    }
    errcontext("SQL function \"%s\"", fcache->fname);
}

} // namespace

Datum fmgr_sql(ZQ_FUNCTION_ARGS)
{
    MemoryContext callercxt = CurrentMemoryContext;
    MemoryContext oldcontext = MemoryContextSwitchTo(fcinfo->flinfo->fn_mcxt);
    ErrorContextFrame sqlerrcontext = {error_context_stack, sql_exec_error_callback,
                                       fcinfo->flinfo};
    error_context_stack = &sqlerrcontext;
    if (fcinfo->flinfo->fn_extra == nullptr)
        init_sql_fcache(fcinfo->flinfo);
    SqlFuncCallCache *fcache = (SqlFuncCallCache *)fcinfo->flinfo->fn_extra;
    SqlFuncStatement *es = fcache->func_state;
    if (es != nullptr && es->status == F_EXEC_START)
        postquel_sub_params(fcache, fcinfo);
    while (es != nullptr && es->status == F_EXEC_DONE)
        es = es->next;

    Datum result = (Datum)0;
    bool gotRow = false;
    fcinfo->isnull = true;
    for (; es != nullptr; es = es->next) {
        if (es->status == F_EXEC_START)
            postquel_start(es, fcache);
        TupleTableSlot *slot = postquel_getnext(es);
        /* Only the final SELECT's rows are results. */
        bool isFinalSelect = es->next == nullptr && es->query->commandType == CMD_SELECT;
        if (isFinalSelect && !TupIsNull(slot)) {
            result = postquel_execute_result(fcache, slot, fcinfo, callercxt);
            gotRow = true;
            if (fcinfo->flinfo->fn_retset)
                break; /* the SELECT stays open for the next call */
        }
        postquel_end(es);
        if (es->next == nullptr)
            break;
    }
    SetResultInfo *rsi = (SetResultInfo *)fcinfo->resultinfo;
    bool allDone = es == nullptr || es->status == F_EXEC_DONE;
    if (allDone) {
        for (SqlFuncStatement *s = fcache->func_state; s != nullptr; s = s->next)
            s->status = F_EXEC_START;
        if (fcinfo->flinfo->fn_retset) {
            if (rsi == nullptr || !IsA(rsi, SetResultInfo))
                ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                errmsg("set-valued function called in context that cannot "
                                       "accept a set")));
            rsi->isDone = ExprEndResult;
            fcinfo->isnull = true;
            result = (Datum)0;
            if (fcache->shutdown_reg) {
                UnregisterExprContextCallback(rsi->econtext, ShutdownSQLFunction,
                                              PointerGetDatum(fcache));
                fcache->shutdown_reg = false;
            }
        } else if (!gotRow) {
            fcinfo->isnull = true;
            result = (Datum)0;
        }
    } else {
        /* A set-returning function gave a row and its SELECT stays open. */
        if (rsi == nullptr || !IsA(rsi, SetResultInfo))
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("set-valued function called in context that cannot accept "
                                   "a set")));
        rsi->isDone = ExprMultipleResult;
        if (!fcache->shutdown_reg) {
            RegisterExprContextCallback(rsi->econtext, ShutdownSQLFunction,
                                        PointerGetDatum(fcache));
            fcache->shutdown_reg = true;
        }
    }
    error_context_stack = sqlerrcontext.previous;
    MemoryContextSwitchTo(oldcontext);
    return result;
}

bool check_sql_fn_retval(Oid func_id, Oid rettype, List *queryTreeList, JunkFilter **junkFilter)
{
    if (junkFilter)
        *junkFilter = nullptr;
    if (queryTreeList == NIL) {
        if (rettype != VOIDOID)
            RetvalMismatch(rettype, "Function's final statement must be a SELECT.");
        return false;
    }
    Query *parse = (Query *)llast(queryTreeList);
    bool isSelect = parse->commandType == CMD_SELECT && parse->into == nullptr;
    if (rettype == VOIDOID) {
        if (isSelect)
            RetvalMismatch(rettype, "Function's final statement must not be a SELECT.");
        return false;
    }
    if (!isSelect)
        RetvalMismatch(rettype, "Function's final statement must be a SELECT.");
    List *tlist = parse->targetList;
    int tlistlen = ExecCleanTargetListLength(tlist);
    char fn_typtype = get_typtype(rettype);
    if (fn_typtype == 'b' || fn_typtype == 'd') {
        if (tlistlen != 1)
            RetvalMismatch(rettype, "Final SELECT must return exactly one column.");
        Oid restype = exprType((Node *)((TargetEntry *)linitial(tlist))->expr);
        if (!IsBinaryCoercible(restype, rettype))
            RetvalMismatchf(rettype, "Actual return type is %s.", format_type_be(restype));
        return false;
    }
    if (fn_typtype == 'c' || rettype == RECORDOID) {
        if (tlistlen == 1) {
            Oid restype = exprType((Node *)((TargetEntry *)linitial(tlist))->expr);
            if (IsBinaryCoercible(restype, rettype))
                return false; /* the SELECT yields the row value itself */
        }
        TupleDesc tupdesc;
        if (get_func_result_type(func_id, nullptr, &tupdesc) != TypeFuncComposite) {
            if (junkFilter)
                *junkFilter = ExecInitJunkFilter(tlist, false, nullptr);
            return true;
        }
        int tupnatts = tupdesc->natts, tuplogcols = 0, colindex = 0;
        ListCell *tlistitem;
        foreach (tlistitem, tlist) {
            TargetEntry *tle = (TargetEntry *)lfirst(tlistitem);
            if (tle->resjunk)
                continue;
            Form_zq_attribute attr;
            do {
                colindex++;
                if (colindex > tupnatts)
                    RetvalMismatch(rettype, "Final SELECT returns too many columns.");
                attr = tupdesc->attrs[colindex - 1];
            } while (attr->attisdropped);
            tuplogcols++;
            Oid tletype = exprType((Node *)tle->expr);
            if (!IsBinaryCoercible(tletype, attr->atttypid))
                RetvalMismatchf(rettype, "Final SELECT returns %s instead of %s at column %d.",
                                format_type_be(tletype), format_type_be(attr->atttypid),
                                tuplogcols);
        }
        for (colindex++; colindex <= tupnatts; colindex++)
            if (!tupdesc->attrs[colindex - 1]->attisdropped)
                RetvalMismatch(rettype, "Final SELECT returns too few columns.");
        if (junkFilter)
            *junkFilter =
                ExecInitJunkFilterConversion(tlist, CreateTupleDescCopy(tupdesc), nullptr);
        return true;
    }
    if (IsPolymorphic(rettype))
        ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                        errmsg("cannot determine result data type"),
                        errdetail("A function returning \"anyarray\" or \"anyelement\" must have "
                                  "at least one argument of either type.")));
    ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                    errmsg("return type %s is not supported for SQL functions",
                           format_type_be(rettype))));
    return false;
}
