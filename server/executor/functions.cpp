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
 *
 * Each raw statement of the body (a source) keeps what it was made into
 * with the relations that used (PlanDependencies).  Before a source
 * begins, after the command counter has moved on, it is made again when
 * one of those relations changed since: a statement of the body may alter
 * a table a later one reads or writes, and a cache kept past its query
 * may meet changes of other sessions.  The final statement is checked
 * against the declared result type whenever it is made, so no row of
 * another shape is returned as that type.
 *
 * Invariants: a source's queries, plans and statements live in its own
 * context, replaced whole when it is made again, which happens only while
 * none of its statements runs; fcache->current is the running final
 * SELECT of a set-returning function between its calls, else null.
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
#include "server/commands/plancache.h"
#include "server/executor/executor.h"
#include "server/executor/tuptable.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/memutils.h"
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
    SqlFuncStatement *next; /* the next one made from the same source */
    int source;             /* index of its source */
    ExecStatus status;
    Query *query;
    Plan *plan;     /* null for a utility statement */
    QueryDesc *qd;  /* while running */
};

/* One raw statement of the body and what it was last made into. */
struct SqlFuncSource {
    Node *raw_parse_tree;  /* untouched: each analysis works on a copy */
    MemoryContext context; /* the queries, plans, statements and dependencies */
    List *query_list;
    PlanDependencies deps;
    SqlFuncStatement *stmts; /* null when rewritten into nothing */
};

struct SqlFuncCallCache {
    Oid foid;
    MemoryContext mcxt; /* the FmgrInfo's */
    Oid *argtypes;
    int nargs;
    Oid rettype;
    int16 typlen;
    bool typbyval;
    bool returnsTuple;
    bool shutdown_reg;
    bool readonly_func;
    ParamListInfo paramLI;
    MemoryContext resultcxt; /* the junk filter */
    JunkFilter *junkFilter;
    int nsources;
    SqlFuncSource *sources;
    SqlFuncStatement *current;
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

SqlFuncStatement *init_execution_state(List *queryTree_list, bool readonly_func, int source)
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
        st->source = source;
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

/* Whether no source after s has queries: then s holds the body's final
 * statement, if any source does. */
bool holds_final(const SqlFuncCallCache *fcache, int s)
{
    for (int i = s + 1; i < fcache->nsources; i++)
        if (fcache->sources[i].query_list != NIL)
            return false;
    return true;
}

/* The body's queries in order, with source s's replaced by query_list. */
List *body_queries(const SqlFuncCallCache *fcache, int s, List *query_list)
{
    List *all = NIL;
    for (int i = 0; i < fcache->nsources; i++)
        all = list_concat(all, list_copy(i == s ? query_list : fcache->sources[i].query_list));
    return all;
}

/* Checks the final statement, with source s's queries as given, against
 * the declared result type, and puts the junk filter it needs in a new
 * result context. */
void check_result(SqlFuncCallCache *fcache, int s, List *query_list)
{
    JunkFilter *junkFilter = nullptr;
    bool returnsTuple = false;
    MemoryContext resultcxt = MakeInNewContext(fcache->mcxt, "SQL function result", [&] {
        returnsTuple = check_sql_fn_retval(fcache->foid, fcache->rettype,
                                           body_queries(fcache, s, query_list), &junkFilter);
    });
    if (fcache->resultcxt != nullptr)
        MemoryContextDelete(fcache->resultcxt);
    fcache->resultcxt = resultcxt;
    fcache->junkFilter = junkFilter;
    fcache->returnsTuple = returnsTuple;
}

/* Analyses, rewrites and plans source s (again) into a new context, which
 * replaces its old one; with check, the final statement is checked first.
 * An error leaves the source as it was. */
void make_source(SqlFuncCallCache *fcache, int s, bool check)
{
    SqlFuncSource *src = &fcache->sources[s];
    SqlFuncSource fresh = *src;
    fresh.context = MakeInNewContext(fcache->mcxt, "SQL function statement", [&] {
        fresh.query_list = AnalyzeWithDependencies(src->raw_parse_tree, fcache->argtypes,
                                                   fcache->nargs, &fresh.deps);
        if (check)
            check_result(fcache, s, fresh.query_list);
        fresh.stmts = init_execution_state(fresh.query_list, fcache->readonly_func, s);
    });
    if (src->context != nullptr)
        MemoryContextDelete(src->context);
    *src = fresh;
}

/* Makes source s again when a relation it uses changed since it was made;
 * none of its statements may be running. */
void refresh_source(SqlFuncCallCache *fcache, int s)
{
    SqlFuncSource *src = &fcache->sources[s];
    for (SqlFuncStatement *st = src->stmts; st != nullptr; st = st->next)
        Assert(st->status == F_EXEC_START);
    if (!PlanDependenciesChanged(&src->deps))
        return;
    /* The final statement may change with it (or come from it now). */
    bool check = holds_final(fcache, s);
    make_source(fcache, s, check);
}

/* The statement to run after es (null: the call's first), or null at the
 * end of the body.  A volatile function first advances the command counter
 * so the next statement sees the changes of those before it, which also
 * takes in what they changed in the catalogs; each source about to begin
 * is then made again if a relation it uses changed. */
SqlFuncStatement *advance(SqlFuncCallCache *fcache, SqlFuncStatement *es)
{
    int s = es == nullptr ? 0 : es->source + 1;
    if (es != nullptr && es->next == nullptr && s == fcache->nsources)
        return nullptr;
    if (!fcache->readonly_func)
        CommandCounterIncrement();
    if (es != nullptr && es->next != nullptr)
        return es->next;
    for (; s < fcache->nsources; s++) {
        refresh_source(fcache, s);
        if (fcache->sources[s].stmts != nullptr)
            return fcache->sources[s].stmts;
    }
    return nullptr;
}

/* Whether es is the body's final statement as the body is made now. */
bool is_final(const SqlFuncCallCache *fcache, const SqlFuncStatement *es)
{
    if (es->next != nullptr)
        return false;
    for (int i = es->source + 1; i < fcache->nsources; i++)
        if (fcache->sources[i].stmts != nullptr)
            return false;
    return true;
}

void init_sql_fcache(FmgrInfo *finfo)
{
    Oid foid = finfo->fn_oid;
    HeapTuple procedureTuple = SearchSysCache(CACHE_PROC_BY_OID, ObjectIdGetDatum(foid), 0, 0, 0);
    if (!HeapTupleIsValid(procedureTuple))
        elog(ERROR, "cache lookup failed for function %u", foid);
    Form_zq_proc procedureStruct = (Form_zq_proc)GETSTRUCT(procedureTuple);
    SqlFuncCallCache *fcache = palloc0_object(SqlFuncCallCache);
    fcache->foid = foid;
    fcache->mcxt = finfo->fn_mcxt;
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

    int nargs = procedureStruct->pronargs;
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
        }
    }
    fcache->argtypes = argOidVect;
    fcache->nargs = nargs;

    bool isNull;
    Datum tmp = SysCacheGetAttr(CACHE_PROC_BY_OID, procedureTuple, Anum_zq_proc_prosrc, &isNull);
    if (isNull)
        elog(ERROR, "null prosrc for function %u", foid);
    fcache->src = DatumGetCString(DirectFunctionCall1(textout, tmp));
    List *raw_list = zq_parse_query(fcache->src);
    fcache->nsources = list_length(raw_list);
    fcache->sources = palloc0_array<SqlFuncSource>(Max(fcache->nsources, 1));
    int s = 0;
    ListCell *lc;
    foreach (lc, raw_list)
        fcache->sources[s++].raw_parse_tree = (Node *)lfirst(lc);
    /* In order, each analysed after the ones before it are planned; the
     * final statement is checked once all are analysed. */
    for (s = 0; s < fcache->nsources; s++)
        make_source(fcache, s, s == fcache->nsources - 1);
    if (fcache->nsources == 0)
        check_result(fcache, -1, NIL);
    ReleaseSysCache(procedureTuple);
    finfo->fn_extra = fcache;
}

/* Starts es; a volatile function's command counter has moved on before
 * (advance). */
void postquel_start(SqlFuncStatement *es, SqlFuncCallCache *fcache)
{
    Snapshot snapshot = fcache->readonly_func ? CopySnapshot(ActiveSnapshot)
                                              : CopySnapshot(GetTransactionSnapshot());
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

/* The next row of the running statement, or null; only the final SELECT
 * returns rows, one per call. */
TupleTableSlot *postquel_getnext(SqlFuncStatement *es, bool final)
{
    Snapshot saveActiveSnapshot = ActiveSnapshot;
    TupleTableSlot *result = nullptr;
    ZQ_TRY();
    {
        ActiveSnapshot = es->qd->snapshot;
        if (es->query->commandType == CMD_UTILITY) {
            ProcessUtility(es->qd->parsetree->utilityStmt, es->qd->params, es->qd->dest, nullptr);
        } else {
            long count =
                (final && es->query->commandType == CMD_SELECT && es->query->into == nullptr) ? 1L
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

/* Every statement back to its start, for the next call (a call that an
 * error ended leaves descriptors behind that must not be used). */
void reset_statements(SqlFuncCallCache *fcache)
{
    for (int i = 0; i < fcache->nsources; i++) {
        for (SqlFuncStatement *es = fcache->sources[i].stmts; es != nullptr; es = es->next) {
            es->status = F_EXEC_START;
            es->qd = nullptr;
        }
    }
    fcache->current = nullptr;
}

void ShutdownSQLFunction(Datum arg)
{
    SqlFuncCallCache *fcache = (SqlFuncCallCache *)DatumGetPointer(arg);
    for (int i = 0; i < fcache->nsources; i++)
        for (SqlFuncStatement *es = fcache->sources[i].stmts; es != nullptr; es = es->next)
            if (es->status == F_EXEC_RUN)
                postquel_end(es);
    reset_statements(fcache);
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
    for (int i = 0; i < fcache->nsources; i++) {
        for (SqlFuncStatement *es = fcache->sources[i].stmts; es != nullptr;
             es = es->next, query_num++) {
            if (es->qd != nullptr) {
                errcontext("SQL function \"%s\" statement %d", fcache->fname, query_num);
                return;
            }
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
    /* A set-returning function's final SELECT still runs from its last
     * call; otherwise the call starts at the first statement. */
    SqlFuncStatement *es = fcache->current;
    if (es == nullptr) {
        /* After an error in an earlier call the statuses may be anything. */
        reset_statements(fcache);
        postquel_sub_params(fcache, fcinfo);
        es = advance(fcache, nullptr);
    }

    Datum result = (Datum)0;
    bool gotRow = false;
    bool suspended = false;
    fcinfo->isnull = true;
    for (; es != nullptr; es = advance(fcache, es)) {
        if (es->status == F_EXEC_START)
            postquel_start(es, fcache);
        bool final = is_final(fcache, es);
        TupleTableSlot *slot = postquel_getnext(es, final);
        /* Only the final SELECT's rows are results. */
        if (final && es->query->commandType == CMD_SELECT && !TupIsNull(slot)) {
            result = postquel_execute_result(fcache, slot, fcinfo, callercxt);
            gotRow = true;
            if (fcinfo->flinfo->fn_retset) {
                suspended = true; /* the SELECT stays open for the next call */
                break;
            }
        }
        postquel_end(es);
    }
    SetResultInfo *rsi = (SetResultInfo *)fcinfo->resultinfo;
    if (!suspended) {
        reset_statements(fcache);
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
        fcache->current = es;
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
