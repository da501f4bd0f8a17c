/*
 * Prepared statements: a session-lifetime hash table "Prepared Queries"
 * from name (cut to 63 bytes) to the analysed, rewritten and planned
 * queries of one statement.
 *
 * Each entry owns a memory context (a child of TopMemoryContext named
 * after the statement) holding copies of its text, raw statement and
 * parameter types; its queries and plans live in a child context of it,
 * which the plan cache (plancache.h) replaces when a relation they use
 * changes.  Dropping the entry drops every portal still running its plans
 * before the context goes.  Transaction aborts leave the table alone.
 * EXECUTE runs the stored trees in place, once the plan cache has made them
 * current: the executor does not modify plans.
 */
#include "server/commands/prepare.h"

#include <cstring>

#include "server/commands/explain.h"
#include "server/executor/executor.h"
#include "server/foundation/elog.h"
#include "server/foundation/hsearch.h"
#include "server/foundation/memutils.h"
#include "server/process/portal.h"
#include "server/process/pquery.h"
#include "server/process/simple_query.h"
#include "server/process/utility.h"
#include "server/rewrite/rewriteHandler.h"
#include "server/transam/snapshot.h"
#include "server/transam/xact.h"

namespace
{

// Stored text travels from PrepareQuery, which rewrites and plans one query, or from another
// caller, into StorePreparedStatement, which copies it into contexts of the entry's own. Running
// it goes through ExecuteQuery or ExplainExecuteQuery: both find the entry, evaluate the
// arguments, bring the plans up to date and only then read the entry's lists. The functions that
// describe results all sort statements with ChoosePortalStrategy. The state shared between calls
// is the one hash table, made by the first store and reached by lookups through make_key.
constexpr int kNameLen = 64;

DynaHashTable *prepared_queries = nullptr;

// Called by StorePreparedStatement when the first statement is stored; until then the table
// pointer is null and lookups treat that as an empty table.
void InitQueryHashTable(void)
{
    DynaHashParams hash_ctl;
    memset(&hash_ctl, 0, sizeof(hash_ctl));
    // The key is the stmt_name array at the start of PreparedStatement, so that field must stay
    // first and keep this size.
    hash_ctl.keysize = kNameLen;
    hash_ctl.entrysize = sizeof(PreparedStatement);
    prepared_queries = hash_create("Prepared Queries", 32, &hash_ctl, HASHFLAG_ELEM);
}

/* The hash key of a name: cut to 63 bytes, zero-filled. */
void make_key(char key[kNameLen], const char *stmt_name)
{
    memset(key, 0, kNameLen);
    // Copies at most 63 bytes, so the last byte keeps the zero from memset and the key is always
    // terminated. Two names that share their first 63 bytes give the same key and thus mean the
    // same statement.
    strncpy(key, stmt_name, kNameLen - 1);
}

/* The parameter values of EXECUTE, evaluated in an executor state made
 * for them (*estate, null without parameters), which must live as long
 * as the values are used.  outerParams: the values of the parameters the
 * expressions use (EXECUTE prepared by the extended protocol), or null. */
ParamListInfo EvaluateParams(ExecutorState **estate_out, List *params, List *argtypes,
                             ParamListInfo outerParams)
{
    *estate_out = nullptr;
    int nargs = list_length(argtypes);
    if (nargs == 0)
        return nullptr;
    ExecutorState *estate = CreateExecutorState();
    // Set before the expressions are prepared and evaluated, so that a parameter inside an
    // argument finds its outer value.
    estate->es_param_list_info = outerParams;
    *estate_out = estate;
    if (list_length(params) != nargs)
        elog(ERROR, "wrong number of arguments");

    List *exprstates = NIL;
    ListCell *l;
    foreach (l, params)
        exprstates = lappend(exprstates, ExecPrepareExpr((Expr *)lfirst(l), estate));

    // One element more than there are arguments: the list carries no length and ends at an element
    // of kind PARAM_INVALID. Two arguments give ids 1 and 2 and a third element as the end mark.
    auto *paramLI = (ParamListInfo)palloc0((nargs + 1) * sizeof(ParamListInfoData));
    int i = 0;
    ListCell *le, *la;
    forboth(le, exprstates, la, argtypes)
    {
        ParamListInfo p = &paramLI[i];
        p->kind = PARAM_NUM;
        p->id = i + 1;
        p->ptype = lfirst_oid(la);
        // The value may point into the memory of the executor state, which is why the callers free
        // that state only after the queries have finished.
        p->value = ExecEvalExprSwitchContext((ExprState *)lfirst(le),
                                             GetPerTupleExprContext(estate), &p->isnull,
                                             nullptr);
        i++;
    }
    paramLI[i].kind = PARAM_INVALID;
    return paramLI;
}

/* The statement's single query, which must be a SELECT: the target of
 * CREATE TABLE ... AS EXECUTE. */
Query *single_select(List *query_list)
{
    // The length is tested first because linitial needs a non-empty list. The result points into
    // the caller's list, so ExecuteQuery changes its own copy when it sets the target.
    if (list_length(query_list) != 1)
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("prepared statement is not a SELECT")));
    auto *query = (Query *)linitial(query_list);
    if (query->commandType != CMD_SELECT)
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("prepared statement is not a SELECT")));
    return query;
}

} // namespace

void PrepareQuery(PrepareStmt *stmt)
{
    if (stmt->name == nullptr || stmt->name[0] == '\0')
        ereport(ERROR, (errcode(ERRCODE_INVALID_PSTATEMENT_DEFINITION),
                        errmsg("invalid statement name: must not be empty")));

    auto *query = (Query *)stmt->query;
    const char *commandTag;
    // The tag is stored with the statement and given to the portal at EXECUTE, so the completion
    // reports the prepared command and not EXECUTE itself.
    switch (query->commandType) {
    case CMD_SELECT:
        commandTag = "SELECT";
        break;
    case CMD_INSERT:
        commandTag = "INSERT";
        break;
    case CMD_UPDATE:
        commandTag = "UPDATE";
        break;
    case CMD_DELETE:
        commandTag = "DELETE";
        break;
    default:
        ereport(ERROR, (errcode(ERRCODE_INVALID_PSTATEMENT_DEFINITION),
                        errmsg("utility statements cannot be prepared")));
        // Not reached, since ereport at ERROR does not return; it gives commandTag a value on
        // every path.
        commandTag = nullptr;
    }

    // Rewriting may change its input, so it works on a copy and stmt->query stays as it was.
    query = (Query *)copyObject(query);
    AcquireRewriteLocks(query);
    List *query_list = QueryRewrite(query);
    CachedPlan source{};
    source.raw_parse_tree = stmt->rawQuery;
    // Collected from the rewritten queries, not from the original one, so relations that rewriting
    // brought in are watched for changes too.
    CollectPlanRelations(&source, query_list);
    List *plan_list = zq_plan_queries(query_list, nullptr, false);
    StorePreparedStatement(stmt->name, debug_query_string, commandTag, query_list, plan_list,
                           stmt->argTypeOids, &source);
}

// Copies what the caller passes, except commandTag: that pointer is stored as it is, so it must
// outlive the entry, as the string literals of PrepareQuery do.
void StorePreparedStatement(const char *stmt_name, const char *query_string, const char *commandTag,
                            List *query_list, List *plan_list, List *argtype_list,
                            const CachedPlan *source)
{
    if (prepared_queries == nullptr)
        InitQueryHashTable();

    char key[kNameLen];
    make_key(key, stmt_name);
    // Checked before any context is made, so a duplicate name fails without leaving memory under
    // TopMemoryContext.
    if (hash_search(prepared_queries, key, HASHACTION_FIND, nullptr) != nullptr)
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_PSTATEMENT),
                        errmsg("prepared statement \"%s\" already exists", stmt_name)));

    MemoryContext entrycxt = AllocSetContextCreate(TopMemoryContext, stmt_name, 0, 1024, 8192);
    MemoryContext plancxt =
        AllocSetContextCreate(entrycxt, "cached plan", ALLOCSET_SMALL_MINSIZE,
                              ALLOCSET_SMALL_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
    MemoryContext oldcxt = MemoryContextSwitchTo(entrycxt);
    const char *qstring = query_string != nullptr ? pstrdup(query_string) : nullptr;
    argtype_list = list_copy(argtype_list);
    Node *raw_parse_tree = (Node *)copyObject(source->raw_parse_tree);
    // Queries, plans and relations go into the child context, so they can be thrown away together
    // while the text, raw statement and argument types in the parent remain for planning again.
    MemoryContextSwitchTo(plancxt);
    query_list = (List *)copyObject(query_list);
    plan_list = (List *)copyObject(plan_list);
    PlanRelation *relations = nullptr;
    if (source->nrelations > 0) {
        relations = palloc_array<PlanRelation>(source->nrelations);
        memcpy(relations, source->relations, source->nrelations * sizeof(PlanRelation));
    }
    MemoryContextSwitchTo(oldcxt);

    // The entry is added only after all copying is done. An error while copying therefore cannot
    // leave a half-filled entry that a later lookup would find.
    bool found;
    auto *entry = (PreparedStatement *)hash_search(prepared_queries, key, HASHACTION_ENTER, &found);
    if (found)
        elog(ERROR, "duplicate prepared statement \"%s\"", stmt_name);
    entry->query_string = qstring;
    entry->commandTag = commandTag;
    entry->query_list = query_list;
    entry->plan_list = plan_list;
    entry->argtype_list = argtype_list;
    entry->context = entrycxt;
    // A new hash entry's fields other than the key are not cleared by the table, so the plan state
    // is reset before its members are set.
    entry->plan = CachedPlan{};
    entry->plan.raw_parse_tree = raw_parse_tree;
    entry->plan.nrelations = source->nrelations;
    entry->plan.relations = relations;
    // Comes last because it hands over an entry whose fields are already filled in.
    RegisterCachedPlan(entry, plancxt);
}

// The result points into the hash table itself, so it is valid only until the statement is
// dropped.
PreparedStatement *FetchPreparedStatement(const char *stmt_name, bool throwError)
{
    PreparedStatement *entry = nullptr;
    if (prepared_queries != nullptr) {
        char key[kNameLen];
        make_key(key, stmt_name);
        entry = (PreparedStatement *)hash_search(prepared_queries, key, HASHACTION_FIND, nullptr);
    }
    if (entry == nullptr && throwError)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_PSTATEMENT),
                        errmsg("prepared statement \"%s\" does not exist", stmt_name)));
    return entry;
}

// An unknown name raises an error, so there is an entry to read from. The list is the entry's own
// and not a copy: callers must not change or free it.
List *FetchPreparedStatementParams(const char *stmt_name)
{
    return FetchPreparedStatement(stmt_name, true)->argtype_list;
}

TupleDesc FetchPreparedStatementResultDesc(PreparedStatement *stmt)
{
    return QueryListResultDesc(stmt->query_list);
}

TupleDesc QueryListResultDesc(List *query_list)
{
    switch (ChoosePortalStrategy(query_list)) {
    case PortalOneSelect:
        // Leaves out the junk columns: SELECT a, b ... ORDER BY c gives a descriptor of two
        // columns, although the target list has three entries.
        return ExecCleanTypeFromTL(((Query *)linitial(query_list))->targetList, false);
    case PortalUtilSelect:
        return UtilityTupleDescriptor(((Query *)linitial(query_list))->utilityStmt);
    default:
        return nullptr;
    }
}

bool PreparedStatementReturnsTuples(PreparedStatement *stmt)
{
    PortalStrategy strategy = ChoosePortalStrategy(stmt->query_list);
    return strategy == PortalOneSelect || strategy == PortalUtilSelect;
}

// Looks through statements that only pass on another's rows: FETCH leads to its portal, EXECUTE to
// the statement it names, by recursion. Other utility statements that return rows have no target
// list and give NIL, as do statements without rows. The lists are not copied.
List *FetchPreparedStatementTargetList(PreparedStatement *stmt)
{
    PortalStrategy strategy = ChoosePortalStrategy(stmt->query_list);
    if (strategy == PortalOneSelect)
        return ((Query *)linitial(stmt->query_list))->targetList;
    if (strategy == PortalUtilSelect) {
        Node *utilityStmt = ((Query *)linitial(stmt->query_list))->utilityStmt;
        if (IsA(utilityStmt, FetchStmt)) {
            Portal subportal = GetPortalByName(((FetchStmt *)utilityStmt)->portalname);
            Assert(PortalIsValid(subportal));
            return FetchPortalTargetList(subportal);
        }
        if (IsA(utilityStmt, ExecuteStmt)) {
            PreparedStatement *entry =
                FetchPreparedStatement(((ExecuteStmt *)utilityStmt)->name, true);
            return FetchPreparedStatementTargetList(entry);
        }
    }
    return NIL;
}

void ExecuteQuery(ExecuteStmt *stmt, ParamListInfo params, DestReceiver *dest, char *completionTag)
{
    PreparedStatement *entry = FetchPreparedStatement(stmt->name, true);
    ExecutorState *estate;
    ParamListInfo paramLI = EvaluateParams(&estate, stmt->paramValues, entry->argtype_list, params);
    // May replace the entry's queries and plans, so query_list and plan_list must be read from the
    // entry after this call. It follows the evaluation of the arguments, whose expressions can run
    // functions.
    RevalidateCachedPlan(entry, nullptr, false);

    Portal portal = CreateNewPortal();
    List *query_list = entry->query_list;
    List *plan_list = entry->plan_list;
    const char *query_string = entry->query_string;
    if (stmt->into != nullptr) {
        /* The INTO target goes on a copy; the stored trees stay as they are. */
        MemoryContext oldcxt = MemoryContextSwitchTo(portal->heap);
        query_string = query_string != nullptr ? pstrdup(query_string) : nullptr;
        query_list = (List *)copyObject(query_list);
        plan_list = (List *)copyObject(plan_list);
        single_select(query_list)->into = stmt->into;
        MemoryContextSwitchTo(oldcxt);
    }
    // The last argument is the context that holds the trees: the portal's heap for the copy made
    // above, otherwise the plan context of the entry.
    PortalDefineQuery(portal, query_string, entry->commandTag, query_list, plan_list,
                      stmt->into != nullptr ? portal->heap : entry->plan.plan_context);
    PortalStart(portal, paramLI, ActiveSnapshot);
    (void)PortalRun(portal, FETCH_ALL, dest, dest, completionTag);
    // The portal goes before the executor state, because its query uses parameter values that live
    // there.
    PortalDrop(portal, false);
    if (estate != nullptr)
        FreeExecutorState(estate);
}

void DeallocateQuery(DeallocateStmt *stmt)
{
    DropPreparedStatement(stmt->name, true);
}

// With showError false a missing name is silently accepted; DeallocateQuery passes true and so
// reports it.
void DropPreparedStatement(const char *stmt_name, bool showError)
{
    PreparedStatement *entry = FetchPreparedStatement(stmt_name, showError);
    if (entry == nullptr)
        return;
    // The plan is released while its context still exists. The hash entry goes last: it lies
    // outside the deleted context, so its stmt_name can still serve as the key.
    ReleaseCachedPlan(entry);
    MemoryContextDelete(entry->context);
    hash_search(prepared_queries, entry->stmt_name, HASHACTION_REMOVE, nullptr);
}

void ExplainExecuteQuery(ExecuteStmt *execstmt, ParamListInfo params, ExplainStmt *stmt,
                         TupOutputState *tstate)
{
    PreparedStatement *entry = FetchPreparedStatement(execstmt->name, true);
    ExecutorState *estate;
    ParamListInfo paramLI =
        EvaluateParams(&estate, execstmt->paramValues, entry->argtype_list, params);
    RevalidateCachedPlan(entry, nullptr, false);

    ListCell *q, *p;
    // Queries and plans are matched by position, so both lists must be of the same length and
    // order; the loop would stop at the shorter one.
    forboth(q, entry->query_list, p, entry->plan_list)
    {
        auto *query = (Query *)lfirst(q);
        auto *plan = (Plan *)lfirst(p);
        if (query->commandType == CMD_UTILITY) {
            bool notify = query->utilityStmt != nullptr && IsA(query->utilityStmt, NotifyStmt);
            // The output function takes text it may write to, hence a copy of the literal.
            do_text_output_multiline(tstate, pstrdup(notify ? "NOTIFY" : "UTILITY"));
        } else {
            if (execstmt->into != nullptr) {
                if (query->commandType != CMD_SELECT)
                    ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                                    errmsg("prepared statement is not a SELECT")));
                // The target is set on a copy, so the stored query has no INTO when it is next
                // executed. The plan is used as stored.
                query = (Query *)copyObject(query);
                query->into = execstmt->into;
            }
            // Renewed for each query, so that with ANALYZE a later query can see what earlier ones
            // of the same statement changed.
            ActiveSnapshot->curcid = GetCurrentCommandId();
            QueryDesc *qdesc = CreateQueryDesc(query, plan, ActiveSnapshot, InvalidSnapshot,
                                               None_Receiver, paramLI, stmt->doAnalyze);
            ExplainOnePlan(qdesc, stmt, tstate);
        }
        // A blank line separates the plans but does not follow the last: three plans give two
        // blank lines.
        if (lnext(p) != nullptr)
            do_text_output_oneline(tstate, "");
    }
    if (estate != nullptr)
        FreeExecutorState(estate);
}
