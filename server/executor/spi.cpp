/*
 * The server programming interface: the connection stack, plan preparation
 * and saving, and execution with its result codes (see spi.h).
 *
 * The stack lives in the top transaction context from the first
 * SPI_connect of a transaction to its end.  Each entry owns two contexts:
 * "SPI Proc", current while the procedure runs its own code and holding
 * what it allocates between calls (prepared plans, row tables), and
 * "SPI Exec", current during an execution call and emptied after it.
 *
 * Invariants: -1 <= curid <= connected < stacksize; current is
 * &stack[connected] (null when nothing is connected) except during a
 * call, when it is &stack[curid] and curid == connected.  A procedure's
 * call is allowed only while curid + 1 == connected, which is what makes
 * an inner procedure (run by the executor under an outer SPI call) unable
 * to use the outer one's connection: it has to SPI_connect first.
 *
 * An ERROR inside a call leaves curid raised and "SPI Exec" current; the
 * procedure either catches it and calls SPI_restore_connection, or the
 * (sub)transaction end pops the connections it opened.
 */
#include "server/executor/spi.h"

#include "server/catalog/lsyscache.h"
#include "server/commands/trigger.h"
#include "server/executor/executor.h"
#include "server/executor/spi_internal.h"
#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/foundation/palloc_typed.h"
#include "server/nodes/plannodes.h"
#include "server/process/dest.h"
#include "server/process/pquery.h"
#include "server/process/simple_query.h"
#include "server/process/utility.h"
#include "server/transam/xact.h"
#include "server/types/datum.h"

uint32 SPI_processed = 0;
Oid SPI_lastoid = InvalidOid;
SPITupleTable *SPI_tuptable = nullptr;
int SPI_result = 0;

namespace zq_spi
{

Connection *current = nullptr;
int connected = -1;
int curid = -1;

namespace
{

Connection *stack = nullptr;
int stacksize = 0;

constexpr int kInitialStackSize = 16;

void reset_result_globals()
{
    SPI_processed = 0;
    SPI_lastoid = InvalidOid;
    SPI_tuptable = nullptr;
}

void delete_connection_memory(Connection *conn)
{
    if (conn->execCxt != nullptr)
        MemoryContextDelete(conn->execCxt);
    conn->execCxt = nullptr;
    if (conn->procCxt != nullptr)
        MemoryContextDelete(conn->procCxt);
    conn->procCxt = nullptr;
}

/* Room for one more connection above the highest one. */
void grow_stack()
{
    if (stack == nullptr) {
        if (connected != -1 || stacksize != 0)
            elog(ERROR, "SPI stack corrupted");
        stack = MemoryContextAlloc_array<Connection>(TopTransactionContext, kInitialStackSize);
        stacksize = kInitialStackSize;
        return;
    }
    if (stacksize <= 0 || stacksize <= connected)
        elog(ERROR, "SPI stack corrupted");
    if (stacksize == connected + 1) {
        int newsize = stacksize * 2;
        stack = repalloc_array(stack, (Size)newsize);
        stacksize = newsize;
    }
}

/* Errors of the statements name the query: a syntax error's position
 * becomes a position inside the query text, anything else gets a context
 * line. */
void spi_error_callback(void *arg)
{
    const char *query = (const char *)arg;
    int syntaxerrposition = geterrposition();
    if (syntaxerrposition > 0) {
        errposition(0);
        internalerrposition(syntaxerrposition);
        internalerrquery(query);
    } else {
        errcontext("SQL statement \"%s\"", query);
    }
}

/* A new context for one statement's trees. */
MemoryContext statement_context(MemoryContext parent)
{
    return AllocSetContextCreate(parent, "SPI Statement", ALLOCSET_SMALL_MINSIZE,
                                 ALLOCSET_SMALL_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
}

/* Analyses, rewrites and plans a raw statement into stmt, in a new context
 * under parent; an error leaves stmt as it was. */
void make_statement(SPIPlan *plan, Node *raw, SPIStatement *stmt, MemoryContext parent)
{
    SPIStatement fresh{};
    fresh.raw_parse_tree = raw;
    fresh.context = MakeInNewContext(parent, "SPI Statement", [&] {
        fresh.query_list = AnalyzeWithDependencies(raw, plan->argtypes, plan->nargs, &fresh.deps);
        fresh.plan_list = zq_plan_queries(fresh.query_list, nullptr, false);
    });
    *stmt = fresh;
}

/* Raw statements of the text, each analysed and rewritten with the plan's
 * argument types and planned, into the plan's statements (their contexts
 * under the current one). */
void prepare_plan(const char *src, SPIPlan *plan)
{
    CommandCounterIncrement();
    ErrorContextFrame frame = {error_context_stack, spi_error_callback, (void *)src};
    error_context_stack = &frame;
    MemoryContext parent = CurrentMemoryContext;
    List *statements = NIL;
    ListCell *lc;
    foreach (lc, zq_parse_query(src)) {
        SPIStatement *stmt = palloc0_object(SPIStatement);
        make_statement(plan, (Node *)lfirst(lc), stmt, parent);
        statements = lappend(statements, stmt);
    }
    plan->statements = statements;
    error_context_stack = frame.previous;
}

/* A deep copy of the plan in a new "SPI Plan" context under parent. */
SPIPlan *copy_plan(const SPIPlan *plan, MemoryContext parent)
{
    MemoryContext plancxt = AllocSetContextCreate(parent, "SPI Plan", ALLOCSET_SMALL_MINSIZE,
                                                  ALLOCSET_SMALL_INITSIZE, ALLOCSET_SMALL_MAXSIZE);
    MemoryContext oldcxt = MemoryContextSwitchTo(plancxt);
    SPIPlan *newplan = palloc0_object(SPIPlan);
    newplan->plancxt = plancxt;
    newplan->query = pstrdup(plan->query);
    newplan->nargs = plan->nargs;
    if (plan->nargs > 0) {
        newplan->argtypes = palloc_array<Oid>(plan->nargs);
        memcpy(newplan->argtypes, plan->argtypes, plan->nargs * sizeof(Oid));
    }
    ListCell *lc;
    foreach (lc, plan->statements) {
        auto *stmt = (const SPIStatement *)lfirst(lc);
        SPIStatement *copy = palloc0_object(SPIStatement);
        copy->raw_parse_tree = (Node *)copyObject(stmt->raw_parse_tree);
        copy->context = statement_context(plancxt);
        MemoryContextSwitchTo(copy->context);
        copy->query_list = (List *)copyObject(stmt->query_list);
        copy->plan_list = (List *)copyObject(stmt->plan_list);
        copy->deps = stmt->deps;
        if (stmt->deps.nrelations > 0) {
            copy->deps.relations = palloc_array<PlanRelation>(stmt->deps.nrelations);
            memcpy(copy->deps.relations, stmt->deps.relations,
                   stmt->deps.nrelations * sizeof(PlanRelation));
        }
        MemoryContextSwitchTo(plancxt);
        newplan->statements = lappend(newplan->statements, copy);
    }
    MemoryContextSwitchTo(oldcxt);
    return newplan;
}

/* The code of a utility statement SPI does not run, or 0. */
int refused_utility(Node *stmt)
{
    switch (nodeTag(stmt)) {
    case T_CopyStmt:
        /* COPY to or from the client: there is no client here. */
        return ((CopyStmt *)stmt)->fileName == nullptr ? SPI_ERROR_COPY : 0;
    case T_DeclareCursorStmt:
    case T_ClosePortalStmt:
    case T_FetchStmt:
        return SPI_ERROR_CURSOR;
    case T_TransactionStmt:
        return SPI_ERROR_TRANSACTION;
    default:
        return 0;
    }
}

/* Runs one plannable query with the executor; its result code. */
int run_query(QueryDesc *queryDesc, int tcount)
{
    int res;
    switch (queryDesc->operation) {
    case CMD_SELECT:
        if (queryDesc->parsetree->into != nullptr) {
            res = SPI_OK_SELINTO;
            queryDesc->dest = None_Receiver;
        } else if (queryDesc->dest->mydest != DestSPI) {
            res = SPI_OK_UTILITY; /* rows of a statement that does not report */
        } else {
            res = SPI_OK_SELECT;
        }
        break;
    case CMD_INSERT:
        res = SPI_OK_INSERT;
        break;
    case CMD_DELETE:
        res = SPI_OK_DELETE;
        break;
    case CMD_UPDATE:
        res = SPI_OK_UPDATE;
        break;
    default:
        return SPI_ERROR_OPUNKNOWN;
    }

    AfterTriggerBeginQuery();
    ExecutorStart(queryDesc, false);
    ExecutorRun(queryDesc, ForwardScanDirection, (long)tcount);
    current->processed = queryDesc->estate->es_processed;
    current->lastoid = queryDesc->estate->es_lastoid;
    if (res == SPI_OK_SELECT && !tuptable_consistent(current))
        elog(ERROR, "consistency check on SPI tuple count failed");
    AfterTriggerEndQuery(queryDesc->estate);
    ExecutorEnd(queryDesc);
    return res;
}

/* The snapshot one statement runs under (a copy the caller frees). */
Snapshot statement_snapshot(Snapshot given, Snapshot callerActive, bool read_only)
{
    if (given != nullptr) {
        Snapshot snap = CopySnapshot(given);
        if (!read_only)
            snap->curcid = GetCurrentCommandId();
        return snap;
    }
    /* Read-only statements see what the calling query sees; outside any
     * query there is nothing to share and they take a fresh one. */
    if (read_only && callerActive != nullptr)
        return CopySnapshot(callerActive);
    return CopySnapshot(GetTransactionSnapshot());
}

/* What one execution keeps of the statement that reports its result. */
struct ExecResult {
    int code = 0;
    uint32 processed = 0;
    Oid lastoid = InvalidOid;
    SPITupleTable *tuptable = nullptr;
};

/* Runs one query of a plan (the command counter advanced before, unless
 * read_only); returns its code. */
int run_statement(Query *queryTree, Plan *planTree, ParamListInfo paramLI, Snapshot snapshot,
                  Snapshot crosscheck_snapshot, Snapshot callerActive, bool read_only, int tcount,
                  ExecResult *result)
{
    current->processed = 0;
    current->lastoid = InvalidOid;
    current->tuptable = nullptr;

    bool isUtility = queryTree->commandType == CMD_UTILITY;
    if (isUtility) {
        int refused = refused_utility(queryTree->utilityStmt);
        if (refused < 0)
            return refused;
    }
    if (read_only && !QueryIsReadOnly(queryTree))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("%s is not allowed in a non-volatile function",
                               CreateQueryTag(queryTree))));

    DestReceiver *dest = CreateDestReceiver(queryTree->canSetTag ? DestSPI : DestNone, nullptr);
    ActiveSnapshot = statement_snapshot(snapshot, callerActive, read_only);
    int res;
    if (isUtility) {
        ProcessUtility(queryTree->utilityStmt, paramLI, dest, nullptr);
        res = SPI_OK_UTILITY;
    } else {
        QueryDesc *qdesc = CreateQueryDesc(queryTree, planTree, ActiveSnapshot,
                                           crosscheck_snapshot, dest, paramLI, false);
        res = run_query(qdesc, queryTree->canSetTag ? tcount : 0);
        FreeQueryDesc(qdesc);
    }
    FreeSnapshot(ActiveSnapshot);
    ActiveSnapshot = nullptr;

    if (queryTree->canSetTag) {
        result->processed = current->processed;
        result->lastoid = current->lastoid;
        SPI_freetuptable(result->tuptable);
        result->tuptable = current->tuptable;
    } else {
        SPI_freetuptable(current->tuptable);
    }
    current->tuptable = nullptr;
    return res;
}

/* The statements of the plan in order, until one gives a negative code.
 * Unless read_only, the command counter advances before each query, so it
 * sees the changes of those before it (catalog changes included); a
 * statement about to begin is then made again if they changed a relation
 * it uses. */
void run_statements(SPIPlan *plan, ParamListInfo paramLI, Snapshot snapshot,
                    Snapshot crosscheck_snapshot, Snapshot callerActive, bool read_only,
                    int tcount, ExecResult *result)
{
    ListCell *lc;
    foreach (lc, plan->statements) {
        auto *stmt = (SPIStatement *)lfirst(lc);
        if (!read_only)
            CommandCounterIncrement();
        refresh_statement(plan, stmt);
        ListCell *plan_item = list_head(stmt->plan_list);
        ListCell *q;
        foreach (q, stmt->query_list) {
            if (q != list_head(stmt->query_list) && !read_only)
                CommandCounterIncrement();
            Assert(plan_item != nullptr);
            Plan *planTree = (Plan *)lfirst(plan_item);
            plan_item = lnext(plan_item);
            result->code =
                run_statement((Query *)lfirst(q), planTree, paramLI, snapshot, crosscheck_snapshot,
                              callerActive, read_only, tcount, result);
            if (result->code < 0)
                return;
        }
    }
}

/* The common core of every execution call (inside the bracket). */
int execute_plan(SPIPlan *plan, Datum *Values, const char *Nulls, Snapshot snapshot,
                 Snapshot crosscheck_snapshot, bool read_only, int tcount)
{
    Snapshot saveActiveSnapshot = ActiveSnapshot;
    ExecResult result;
    ZQ_TRY();
    {
        ParamListInfo paramLI = build_params(plan, Values, Nulls, false);
        ErrorContextFrame frame = {error_context_stack, spi_error_callback,
                                   (void *)plan->query};
        error_context_stack = &frame;
        plan->running++;
        run_statements(plan, paramLI, snapshot, crosscheck_snapshot, saveActiveSnapshot,
                       read_only, tcount, &result);
        plan->running--;
        error_context_stack = frame.previous;
    }
    ZQ_CATCH();
    {
        ActiveSnapshot = saveActiveSnapshot;
        plan->running--;
        ZQ_RE_THROW();
    }
    ZQ_END_TRY();
    ActiveSnapshot = saveActiveSnapshot;
    SPI_processed = result.processed;
    SPI_lastoid = result.lastoid;
    SPI_tuptable = result.tuptable;
    return result.code;
}

/* The row table the SPI receiver fills, checked for a receiver call. */
SPITupleTable *receiver_table(const char *improper)
{
    if (connected != curid || connected < 0)
        elog(ERROR, "%s", improper);
    if (current != &stack[curid])
        elog(ERROR, "SPI stack corrupted");
    return current->tuptable;
}

} // namespace

void refresh_statement(SPIPlan *plan, SPIStatement *stmt)
{
    if (!PlanDependenciesChanged(&stmt->deps))
        return;
    MemoryContext parent = plan->plancxt != nullptr ? plan->plancxt : CurrentMemoryContext;
    MemoryContext replaced = stmt->context;
    make_statement(plan, stmt->raw_parse_tree, stmt, parent);
    /* An execution of the plan further out may be inside the old trees. */
    if (plan->running <= 1)
        MemoryContextDelete(replaced);
}

int begin_call(bool execmem)
{
    if (curid + 1 != connected)
        return SPI_ERROR_UNCONNECTED;
    curid++;
    if (current != &stack[curid])
        elog(ERROR, "SPI stack corrupted");
    if (execmem)
        MemoryContextSwitchTo(current->execCxt);
    return 0;
}

void end_call(bool procmem)
{
    curid--;
    if (procmem) {
        MemoryContextSwitchTo(current->procCxt);
        MemoryContextResetAndDeleteChildren(current->execCxt);
    }
}

bool tuptable_consistent(const Connection *conn)
{
    const SPITupleTable *t = conn->tuptable;
    return t != nullptr && conn->processed == t->alloced - t->free;
}

ParamListInfo build_params(const SPIPlan *plan, Datum *values, const char *nulls, bool copyValues)
{
    int nargs = plan->nargs;
    if (nargs <= 0)
        return nullptr;
    ParamListInfo paramLI = palloc0_array<ParamListInfoData>(nargs + 1);
    for (int k = 0; k < nargs; k++) {
        ParamListInfoData &p = paramLI[k];
        p.kind = PARAM_NUM;
        p.id = k + 1;
        p.ptype = plan->argtypes[k];
        p.isnull = nulls != nullptr && nulls[k] == 'n';
        p.value = values[k];
        if (copyValues && !p.isnull) {
            int16 typlen;
            bool typbyval;
            get_typlenbyval(p.ptype, &typlen, &typbyval);
            p.value = datumCopy(p.value, typbyval, typlen);
        }
    }
    paramLI[nargs].kind = PARAM_INVALID;
    return paramLI;
}

} // namespace zq_spi

using namespace zq_spi;

/* ---- Connections ---- */

int SPI_connect(void)
{
    /* The caller already holds a connection at its level. */
    if (curid != connected)
        return SPI_ERROR_CONNECT;
    grow_stack();
    connected++;
    Assert(connected >= 0 && connected < stacksize);
    current = &stack[connected];
    current->processed = 0;
    current->lastoid = InvalidOid;
    current->tuptable = nullptr;
    current->procCxt = nullptr;
    current->execCxt = nullptr;
    current->connectSubid = GetCurrentSubTransactionId();

    /* Children of the top transaction context, so that an error leaves
     * nothing behind once the transaction ends. */
    current->procCxt = AllocSetContextCreate(TopTransactionContext, "SPI Proc",
                                             ALLOCSET_DEFAULT_MINSIZE, ALLOCSET_DEFAULT_INITSIZE,
                                             ALLOCSET_DEFAULT_MAXSIZE);
    current->execCxt = AllocSetContextCreate(TopTransactionContext, "SPI Exec",
                                             ALLOCSET_DEFAULT_MINSIZE, ALLOCSET_DEFAULT_INITSIZE,
                                             ALLOCSET_DEFAULT_MAXSIZE);
    current->savedcxt = MemoryContextSwitchTo(current->procCxt);
    return SPI_OK_CONNECT;
}

int SPI_finish(void)
{
    int res = begin_call(false);
    if (res < 0)
        return res;
    MemoryContextSwitchTo(current->savedcxt);
    delete_connection_memory(current);
    reset_result_globals();
    connected--;
    curid--;
    current = connected >= 0 ? &stack[connected] : nullptr;
    return SPI_OK_FINISH;
}

void SPI_push(void)
{
    curid++;
}

void SPI_pop(void)
{
    curid--;
}

void SPI_restore_connection(void)
{
    Assert(connected >= 0);
    curid = connected - 1;
}

void AtEOXact_SPI(bool isCommit)
{
    if (isCommit && connected != -1)
        ereport(WARNING, (errcode(ERRCODE_WARNING), errmsg("transaction left non-empty SPI stack"),
                          errhint("Check for missing \"SPI_finish\" calls.")));
    /* The stack and every connection's memory go with the transaction. */
    current = nullptr;
    stack = nullptr;
    stacksize = 0;
    connected = curid = -1;
    reset_result_globals();
}

void AtEOSubXact_SPI(bool isCommit, SubTransactionId mySubid)
{
    bool found = false;
    while (connected >= 0) {
        Connection *conn = &stack[connected];
        if (conn->connectSubid != mySubid)
            break;
        found = true;
        delete_connection_memory(conn);
        connected--;
        curid = connected;
        current = connected >= 0 ? &stack[connected] : nullptr;
        reset_result_globals();
    }
    if (found && isCommit)
        ereport(WARNING, (errcode(ERRCODE_WARNING),
                          errmsg("subtransaction left non-empty SPI stack"),
                          errhint("Check for missing \"SPI_finish\" calls.")));
}

/* ---- Execution ---- */

int SPI_execute(const char *src, bool read_only, int tcount)
{
    if (src == nullptr || tcount < 0)
        return SPI_ERROR_ARGUMENT;
    int res = begin_call(true);
    if (res < 0)
        return res;
    SPIPlan plan = {};
    plan.query = src;
    prepare_plan(src, &plan);
    res = execute_plan(&plan, nullptr, nullptr, nullptr, nullptr, read_only, tcount);
    end_call(true);
    return res;
}

int SPI_exec(const char *src, int tcount)
{
    return SPI_execute(src, false, tcount);
}

int SPI_execute_snapshot(SPIPlan *plan, Datum *Values, const char *Nulls, Snapshot snapshot,
                         Snapshot crosscheck_snapshot, bool read_only, int tcount)
{
    if (plan == nullptr || tcount < 0)
        return SPI_ERROR_ARGUMENT;
    if (plan->nargs > 0 && Values == nullptr)
        return SPI_ERROR_PARAM;
    int res = begin_call(true);
    if (res < 0)
        return res;
    res = execute_plan(plan, Values, Nulls, snapshot, crosscheck_snapshot, read_only, tcount);
    end_call(true);
    return res;
}

int SPI_execute_plan(SPIPlan *plan, Datum *Values, const char *Nulls, bool read_only, int tcount)
{
    return SPI_execute_snapshot(plan, Values, Nulls, nullptr, nullptr, read_only, tcount);
}

int SPI_execp(SPIPlan *plan, Datum *Values, const char *Nulls, int tcount)
{
    return SPI_execute_plan(plan, Values, Nulls, false, tcount);
}

/* ---- Plans ---- */

SPIPlan *SPI_prepare(const char *src, int nargs, Oid *argtypes)
{
    if (src == nullptr || nargs < 0 || (nargs > 0 && argtypes == nullptr)) {
        SPI_result = SPI_ERROR_ARGUMENT;
        return nullptr;
    }
    SPI_result = begin_call(true);
    if (SPI_result < 0)
        return nullptr;
    SPIPlan plan = {};
    plan.query = src;
    plan.nargs = nargs;
    plan.argtypes = argtypes;
    prepare_plan(src, &plan);
    /* The copy lives in "SPI Proc", until SPI_finish or SPI_freeplan. */
    SPIPlan *result = copy_plan(&plan, current->procCxt);
    end_call(true);
    return result;
}

SPIPlan *SPI_saveplan(SPIPlan *plan)
{
    if (plan == nullptr) {
        SPI_result = SPI_ERROR_ARGUMENT;
        return nullptr;
    }
    SPI_result = begin_call(false);
    if (SPI_result < 0)
        return nullptr;
    SPIPlan *result = copy_plan(plan, TopMemoryContext);
    curid--;
    SPI_result = 0;
    return result;
}

int SPI_freeplan(SPIPlan *plan)
{
    if (plan == nullptr || plan->plancxt == nullptr)
        return SPI_ERROR_ARGUMENT;
    MemoryContextDelete(plan->plancxt);
    return 0;
}

Oid SPI_getargtypeid(SPIPlan *plan, int argIndex)
{
    if (plan == nullptr || argIndex < 0 || argIndex >= plan->nargs) {
        SPI_result = SPI_ERROR_ARGUMENT;
        return InvalidOid;
    }
    return plan->argtypes[argIndex];
}

int SPI_getargcount(SPIPlan *plan)
{
    if (plan == nullptr) {
        SPI_result = SPI_ERROR_ARGUMENT;
        return -1;
    }
    return plan->nargs;
}

bool SPI_is_cursor_plan(SPIPlan *plan)
{
    if (plan == nullptr) {
        SPI_result = SPI_ERROR_ARGUMENT;
        return false;
    }
    if (list_length(plan->statements) != 1)
        return false;
    List *query_list = ((SPIStatement *)linitial(plan->statements))->query_list;
    if (list_length(query_list) != 1)
        return false;
    Query *queryTree = (Query *)linitial(query_list);
    return queryTree->commandType == CMD_SELECT && queryTree->into == nullptr;
}

/* ---- The SPI receiver ---- */

void spi_dest_startup(DestReceiver *, int, TupleDesc typeinfo)
{
    if (receiver_table("improper call to spi_dest_startup") != nullptr)
        elog(ERROR, "improper call to spi_dest_startup");
    MemoryContext tuptabcxt =
        AllocSetContextCreate(current->procCxt, "SPI TupTable", ALLOCSET_DEFAULT_MINSIZE,
                              ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
    MemoryContext oldcxt = MemoryContextSwitchTo(tuptabcxt);
    SPITupleTable *tuptable = palloc0_object(SPITupleTable);
    tuptable->tuptabcxt = tuptabcxt;
    tuptable->alloced = tuptable->free = 128;
    tuptable->vals = palloc_array<HeapTuple>(tuptable->alloced);
    tuptable->tupdesc = typeinfo != nullptr ? CreateTupleDescCopy(typeinfo) : nullptr;
    current->tuptable = tuptable;
    MemoryContextSwitchTo(oldcxt);
}

void spi_printtup(TupleTableSlot *slot, DestReceiver *)
{
    SPITupleTable *tuptable = receiver_table("improper call to spi_printtup");
    if (tuptable == nullptr)
        elog(ERROR, "improper call to spi_printtup");
    MemoryContext oldcxt = MemoryContextSwitchTo(tuptable->tuptabcxt);
    if (tuptable->free == 0) {
        tuptable->free = 256;
        tuptable->alloced += tuptable->free;
        tuptable->vals = repalloc_array(tuptable->vals, (Size)tuptable->alloced);
    }
    tuptable->vals[tuptable->alloced - tuptable->free] = ExecCopySlotTuple(slot);
    tuptable->free--;
    MemoryContextSwitchTo(oldcxt);
}
