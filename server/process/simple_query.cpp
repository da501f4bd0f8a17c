/*
 * The simple query and the query pipeline (see simple_query.h).
 *
 * The statements of one string share one implicit transaction unless
 * transaction statements split it: after each statement the command
 * counter steps (so the next statement sees its effects), and the last
 * statement, or a transaction statement, finishes the transaction command.
 * The commit comes before the command-complete message, so an error at
 * commit is reported instead of the completion.  An ERROR abandons the
 * rest of the string; the main loop's recovery aborts the transaction.
 */
#include "server/process/simple_query.h"

#include <cstdio>
#include <sys/resource.h>
#include <sys/time.h>

#include "server/commands/prepare.h"
#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/process/portal.h"
#include "server/foundation/ps_status.h"
#include "server/nodes/print.h"
#include "server/optimizer/planner.h"
#include "server/parser/analyze.h"
#include "server/parser/parser.h"
#include "server/rewrite/rewriteHandler.h"
#include "server/process/dest.h"
#include "server/process/pquery.h"
#include "server/process/utility.h"
#include "server/process/zequanto.h"
#include "server/process/zqstat.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/transam/snapshot.h"
#include "server/transam/xact.h"

/* The unnamed prepared statement of the extended protocol and its
 * context, dropped by every simple query. */
PreparedStatement *unnamed_stmt_pstmt = nullptr;
MemoryContext unnamed_stmt_context = nullptr;

namespace
{

// One baseline for the whole process: ResetUsage fills both variables and ShowUsage subtracts
// them, so a second ResetUsage replaces the first and measured stretches cannot nest.
struct rusage Save_r;
struct timeval Save_t;

/* The elapsed time between two readings, with the borrow done. */
void elapsed(const struct timeval &start, struct timeval stop, long *secs, long *usecs)
{
    // With start 5.900000 and stop 7.100000, 100000 is less than 900000, so stop becomes 6 s and
    // 1100000 us, and the result is 1 s and 200000 us. stop is passed by value, so the caller's
    // reading is unchanged.
    if (stop.tv_usec < start.tv_usec) {
        stop.tv_sec--;
        stop.tv_usec += 1000000;
    }
    *secs = (long)(stop.tv_sec - start.tv_sec);
    *usecs = (long)(stop.tv_usec - start.tv_usec);
}

// Goes by the command tag, so one prefix covers a whole family of node types. The callers'
// prefixes end in a space, to match a whole word.
bool tag_starts_with(Node *parsetree, const char *prefix)
{
    return strncmp(CreateCommandTag(parsetree), prefix, strlen(prefix)) == 0;
}

/* Whether log_statement asks for the statement (already judged by what
 * it explains or prepares). */
bool statement_is_logged(Node *parsetree)
{
    // A plain SELECT is logged only under LOGSTMT_ALL, which log_after_parse settles itself.
    // SELECT INTO creates a table, so it goes on to the DDL test below, where any SelectStmt must
    // therefore be one with INTO.
    if (IsA(parsetree, SelectStmt) && reinterpret_cast<SelectStmt *>(parsetree)->into == nullptr)
        return false;
    // The data-changing statements, at the MOD level only; COPY counts just in the FROM direction,
    // which writes to the table. What does not match falls through, because MOD also includes
    // everything that DDL logs.
    if (log_statement == LOGSTMT_MOD) {
        if (IsA(parsetree, InsertStmt) || IsA(parsetree, UpdateStmt) ||
            IsA(parsetree, DeleteStmt) || IsA(parsetree, TruncateStmt) ||
            (IsA(parsetree, CopyStmt) && reinterpret_cast<CopyStmt *>(parsetree)->isFrom))
            return true;
    }
    if (log_statement == LOGSTMT_MOD || log_statement == LOGSTMT_DDL) {
        if (tag_starts_with(parsetree, "CREATE ") || tag_starts_with(parsetree, "ALTER ") ||
            tag_starts_with(parsetree, "DROP ") || IsA(parsetree, SelectStmt) ||
            IsA(parsetree, GrantStmt) || IsA(parsetree, CommentStmt))
            return true;
    }
    return false;
}

/* Logs the string when log_statement asks for one of its statements;
 * *prepare_string names the source of a prepared statement run by
 * EXECUTE. */
bool log_after_parse(List *raw_parsetree_list, const char *query_string, char **prepare_string)
{
    // LOGSTMT_ALL decides the matter before the loop, but the loop still runs, since it also looks
    // for the source text of an EXECUTE.
    bool logged = (log_statement == LOGSTMT_ALL);
    *prepare_string = nullptr;

    ListCell *lc;
    foreach (lc, raw_parsetree_list) {
        Node *parsetree = static_cast<Node *>(lfirst(lc));
        // Only EXPLAIN ANALYZE runs its query, so only then is the inner statement judged; a plain
        // EXPLAIN is judged as itself. The unwrapped node also reaches the EXECUTE test below, so
        // EXPLAIN ANALYZE EXECUTE yields the prepared source too.
        if (IsA(parsetree, ExplainStmt) && reinterpret_cast<ExplainStmt *>(parsetree)->doAnalyze)
            parsetree = reinterpret_cast<ExplainStmt *>(parsetree)->query;
        if (IsA(parsetree, PrepareStmt))
            parsetree = reinterpret_cast<PrepareStmt *>(parsetree)->query;
        if (!logged && log_statement != LOGSTMT_NONE && statement_is_logged(parsetree))
            logged = true;
        if (IsA(parsetree, ExecuteStmt)) {
            PreparedStatement *entry =
                FetchPreparedStatement(reinterpret_cast<ExecuteStmt *>(parsetree)->name, false);
            // A name without an entry, or an entry without source text, adds nothing to the log.
            // With several EXECUTEs in one string, the last one that has a source supplies
            // *prepare_string.
            if (entry != nullptr && entry->query_string != nullptr) {
                StringInfoData text;
                initStringInfo(&text);
                appendStringInfo(&text, "  [client PREPARE:  %s]", entry->query_string);
                *prepare_string = text.data;
            }
        }
    }
    // One message carries the whole string, however many of its statements qualify.
    if (logged)
        ereport(LOG, (errmsg("statement: %s%s", query_string,
                             *prepare_string != nullptr ? *prepare_string : "")));
    return logged;
}

/* The result format of a statement: binary only for FETCH from a cursor
 * declared BINARY. */
int16 result_format(Node *parsetree)
{
    if (!IsA(parsetree, FetchStmt))
        return 0;
    auto *stmt = reinterpret_cast<FetchStmt *>(parsetree);
    if (stmt->isMove)
        return 0;
    // The cursor is looked up by name, and a name that finds no valid portal gives text (0).
    Portal fportal = GetPortalByName(stmt->portalname);
    return (PortalIsValid(fportal) && (fportal->cursorOptions & CURSOR_OPT_BINARY)) ? 1 : 0;
}

/* One statement of the string, through its portal to the destination. */
void exec_one_statement(Node *parsetree, const char *query_string, DestKind dest,
                        MemoryContext oldcontext, bool isLast)
{
    const char *commandTag = CreateCommandTag(parsetree);
    set_ps_display(commandTag);
    BeginCommand(commandTag, dest);

    // This comes before analysis, which needs catalog lookups that an aborted transaction cannot
    // do. Statements that leave the transaction, such as ROLLBACK, must pass, or the client could
    // never get out of the failed block.
    if (IsAbortedTransactionBlockState() && !IsTransactionExitStmt(parsetree))
        ereport(ERROR, (errcode(ERRCODE_IN_FAILED_SQL_TRANSACTION),
                        errmsg("current transaction is aborted, commands ignored until end of "
                               "transaction block")));

    // exec_simple_query opened a transaction command before parsing, but a transaction statement
    // earlier in the string has finished it, so each statement asks for one again.
    start_xact_command();
    CHECK_FOR_INTERRUPTS();

    // The query trees and plans are built in MessageContext, the context handed to
    // PortalDefineQuery with them, so that they outlast a transaction end while the portal runs.
    MemoryContextSwitchTo(MessageContext);
    List *querytree_list = zq_analyze_and_rewrite(parsetree, nullptr, 0);
    List *plantree_list = zq_plan_queries(querytree_list, nullptr, true);
    CHECK_FOR_INTERRUPTS();

    Portal portal = CreatePortal("", true, true);
    PortalDefineQuery(portal, query_string, commandTag, querytree_list, plantree_list,
                      MessageContext);
    PortalStart(portal, nullptr, nullptr);
    // Usually 0 (text). The one code given to the portal stands for all result columns.
    int16 format = result_format(parsetree);
    PortalSetResultFormat(portal, 1, &format);

    DestReceiver *receiver = CreateDestReceiver(dest, portal);
    MemoryContextSwitchTo(oldcontext);

    char completionTag[COMPLETION_TAG_BUFSIZE];
    (void)PortalRun(portal, FETCH_ALL, receiver, receiver, completionTag);
    (*receiver->rDestroy)(receiver);
    PortalDrop(portal, false);

    // In "BEGIN; INSERT ...; COMMIT; SELECT ..." the command is finished after BEGIN, after COMMIT
    // and after the last SELECT, while the INSERT only steps the counter. The portal is already
    // dropped by then.
    if (IsA(parsetree, TransactionStmt) || isLast)
        finish_xact_command();
    else
        CommandCounterIncrement();
    EndCommand(completionTag, dest);
}

} // namespace

void drop_unnamed_stmt(void)
{
    // The plan is released first, because the statement entry lives in the context deleted next.
    if (unnamed_stmt_pstmt != nullptr)
        ReleaseCachedPlan(unnamed_stmt_pstmt);
    if (unnamed_stmt_context != nullptr)
        MemoryContextDelete(unnamed_stmt_context);
    // Both pointers are cleared so that a repeated call does nothing and nobody follows them into
    // freed memory.
    unnamed_stmt_context = nullptr;
    unnamed_stmt_pstmt = nullptr;
}

// Grammar only, without catalog access, so it works even in an aborted transaction, where
// exec_simple_query must still recognise a ROLLBACK. A syntax error anywhere in the string stops
// all of its statements before the first one runs.
List *zq_parse_query(const char *query_string)
{
    if (log_parser_stats)
        ResetUsage();
    List *raw_parsetree_list = raw_parser(query_string);
    if (log_parser_stats)
        ShowUsage("PARSER STATISTICS");
    return raw_parsetree_list;
}

// Returns a list because one raw statement can become several queries, or none, once rules are
// applied. The analysis statistics are shown before rewriting starts, as zq_rewrite_queries resets
// the shared baseline for its own.
List *zq_analyze_and_rewrite(Node *parsetree, Oid *paramTypes, int numParams)
{
    if (log_parser_stats)
        ResetUsage();
    List *querytree_list = parse_analyze(parsetree, paramTypes, numParams);
    if (log_parser_stats)
        ShowUsage("PARSE ANALYSIS STATISTICS");
    return zq_rewrite_queries(querytree_list);
}

List *zq_rewrite_queries(List *querytree_list)
{
    List *new_list = NIL;
    if (log_parser_stats)
        ResetUsage();
    ListCell *lc;
    foreach (lc, querytree_list) {
        auto *querytree = static_cast<Query *>(lfirst(lc));
        if (Debug_print_parse)
            elog_node_display(DEBUG1, "parse tree", querytree, Debug_pretty_print);
        // Rules do not apply to utility statements, so they pass through unchanged. QueryRewrite
        // returns a list, which is spliced in at the same place to keep the order of execution.
        if (querytree->commandType == CMD_UTILITY)
            new_list = lappend(new_list, querytree);
        else
            new_list = list_concat(new_list, QueryRewrite(querytree));
    }
    if (log_parser_stats)
        ShowUsage("REWRITER STATISTICS");
    if (Debug_print_rewritten)
        elog_node_display(DEBUG1, "rewritten parse tree", new_list, Debug_pretty_print);
    return new_list;
}

Plan *zq_plan_query(Query *querytree, ParamListInfo boundParams)
{
    // Utility statements have no plan; callers must expect null.
    if (querytree->commandType == CMD_UTILITY)
        return nullptr;
    if (log_planner_stats)
        ResetUsage();
    Plan *plan = planner(querytree, false, 0, boundParams);
    if (log_planner_stats)
        ShowUsage("PLANNER STATISTICS");
    if (Debug_print_plan)
        elog_node_display(DEBUG1, "plan", plan, Debug_pretty_print);
    return plan;
}

List *zq_plan_queries(List *querytrees, ParamListInfo boundParams, bool needSnapshot)
{
    List *plan_list = NIL;
    ListCell *lc;
    foreach (lc, querytrees) {
        auto *query = static_cast<Query *>(lfirst(lc));
        Plan *plan = nullptr;
        // A utility statement still adds a null entry, so the n-th plan belongs to the n-th query.
        if (query->commandType != CMD_UTILITY) {
            if (needSnapshot) {
                // Taken at the first plannable query and shared by the rest of the list, since the
                // flag is then cleared. A list of utility statements takes no snapshot, so SET
                // TRANSACTION ISOLATION LEVEL can still come before the transaction's first one.
                ActiveSnapshot = CopySnapshot(GetTransactionSnapshot());
                needSnapshot = false;
            }
            plan = zq_plan_query(query, boundParams);
        }
        plan_list = lappend(plan_list, plan);
    }
    return plan_list;
}

// Analyses every statement before any is run, so a statement cannot refer to a table that an
// earlier one in the same string creates. exec_simple_query differs: it analyses each statement
// just before running it.
List *zq_parse_and_rewrite(const char *query_string, Oid *paramTypes, int numParams)
{
    List *querytree_list = NIL;
    ListCell *lc;
    foreach (lc, zq_parse_query(query_string)) {
        Node *parsetree = static_cast<Node *>(lfirst(lc));
        querytree_list =
            list_concat(querytree_list, zq_analyze_and_rewrite(parsetree, paramTypes, numParams));
    }
    return querytree_list;
}

void exec_simple_query(const char *query_string)
{
    /* What a SET inside the string changes is not what this message logs. */
    DestKind dest = whereToSendOutput;
    bool save_log_duration = log_duration;
    int save_log_min_duration_statement = log_min_duration_statement;
    bool save_log_statement_stats = log_statement_stats;

    // Only the pointer is kept, so the caller's string must stay valid until this is cleared at
    // the end.
    debug_query_string = query_string;
    zqstat_report_activity(query_string);

    struct timeval start_t;
    // The test at the end uses the same saved values, so start_t is set whenever it is read, even
    // if the string itself changes these settings.
    if (save_log_duration || save_log_min_duration_statement != -1)
        gettimeofday(&start_t, nullptr);
    if (save_log_statement_stats)
        ResetUsage();

    start_xact_command();
    drop_unnamed_stmt();

    // The parse trees must outlive the transaction: the loop below still walks this list after a
    // COMMIT in the middle of the string.
    MemoryContext oldcontext = MemoryContextSwitchTo(MessageContext);
    QueryContext = CurrentMemoryContext;
    List *parsetree_list = zq_parse_query(query_string);

    bool was_logged = false;
    char *prepare_string = nullptr;
    // A minimum duration alone is reason enough to call this, because the duration message below
    // may need prepare_string.
    if (log_statement != LOGSTMT_NONE || save_log_min_duration_statement != -1)
        was_logged = log_after_parse(parsetree_list, query_string, &prepare_string);

    MemoryContextSwitchTo(oldcontext);

    ListCell *lc;
    foreach (lc, parsetree_list) {
        exec_one_statement(static_cast<Node *>(lfirst(lc)), query_string, dest, oldcontext,
                           lnext(lc) == nullptr);
    }

    // Needed for an empty string, where the loop ran no statement that could finish the command
    // opened above. Such a string gets NullCommand in place of a completion.
    finish_xact_command();
    if (parsetree_list == NIL)
        NullCommand(dest);
    QueryContext = nullptr;

    if (save_log_duration || save_log_min_duration_statement != -1) {
        struct timeval stop_t;
        gettimeofday(&stop_t, nullptr);
        long secs, usecs;
        elapsed(start_t, stop_t, &secs, &usecs);
        // The threshold is in milliseconds and is compared in microseconds: 1 s and 234567 us make
        // 1234567, which reaches a setting of 1000 (1000000 us) and prints as 1234.567 ms.
        long total_usecs = secs * 1000000L + usecs;
        // This message has no query text, so it is written only when log_after_parse has already
        // logged the string.
        if (was_logged && save_log_duration)
            ereport(LOG,
                    (errmsg("duration: %ld.%03ld ms", secs * 1000 + usecs / 1000, usecs % 1000)));
        // 0 logs every string and -1 fails both tests. This message repeats the text, so it does
        // not depend on was_logged.
        if (save_log_min_duration_statement == 0 ||
            (save_log_min_duration_statement > 0 &&
             total_usecs >= save_log_min_duration_statement * 1000L))
            ereport(LOG, (errmsg("duration: %ld.%03ld ms  statement: %s%s",
                                 secs * 1000 + usecs / 1000, usecs % 1000, query_string,
                                 prepare_string != nullptr ? prepare_string : "")));
    }
    if (save_log_statement_stats)
        ShowUsage("QUERY STATISTICS");
    if (prepare_string != nullptr)
        pfree(prepare_string);
    debug_query_string = nullptr;
}

void ResetUsage(void)
{
    getrusage(RUSAGE_SELF, &Save_r);
    gettimeofday(&Save_t, nullptr);
    // Buffer counts are reset here rather than saved, which is why ShowUsage subtracts no baseline
    // for them.
    ResetBufferUsage();
}

void ShowUsage(const char *title)
{
    struct timeval now;
    struct rusage r;
    // Both readings are taken before any formatting, so the cost of building the report is not
    // counted in it.
    getrusage(RUSAGE_SELF, &r);
    gettimeofday(&now, nullptr);

    long e_s, e_us, u_s, u_us, s_s, s_us;
    elapsed(Save_t, now, &e_s, &e_us);
    elapsed(Save_r.ru_utime, r.ru_utime, &u_s, &u_us);
    elapsed(Save_r.ru_stime, r.ru_stime, &s_s, &s_us);

    StringInfoData str;
    initStringInfo(&str);
    appendStringInfo(&str, "! system usage stats:\n");
    appendStringInfo(&str, "!\t%ld.%06ld elapsed %ld.%06ld user %ld.%06ld system sec\n", e_s, e_us,
                     u_s, u_us, s_s, s_us);
    // Here and below, figures in brackets are totals since the process started; those outside are
    // the change since ResetUsage.
    appendStringInfo(&str, "!\t[%ld.%06ld user %ld.%06ld sys total]\n", (long)r.ru_utime.tv_sec,
                     (long)r.ru_utime.tv_usec, (long)r.ru_stime.tv_sec, (long)r.ru_stime.tv_usec);
    appendStringInfo(&str, "!\t%ld/%ld [%ld/%ld] filesystem blocks in/out\n",
                     r.ru_inblock - Save_r.ru_inblock, r.ru_oublock - Save_r.ru_oublock,
                     r.ru_inblock, r.ru_oublock);
    appendStringInfo(&str, "!\t%ld/%ld [%ld/%ld] page faults/reclaims, %ld [%ld] swaps\n",
                     r.ru_majflt - Save_r.ru_majflt, r.ru_minflt - Save_r.ru_minflt, r.ru_majflt,
                     r.ru_minflt, r.ru_nswap - Save_r.ru_nswap, r.ru_nswap);
    appendStringInfo(&str, "!\t%ld [%ld] signals rcvd, %ld/%ld [%ld/%ld] messages rcvd/sent\n",
                     r.ru_nsignals - Save_r.ru_nsignals, r.ru_nsignals,
                     r.ru_msgrcv - Save_r.ru_msgrcv, r.ru_msgsnd - Save_r.ru_msgsnd, r.ru_msgrcv,
                     r.ru_msgsnd);
    appendStringInfo(&str, "!\t%ld/%ld [%ld/%ld] voluntary/involuntary context switches\n",
                     r.ru_nvcsw - Save_r.ru_nvcsw, r.ru_nivcsw - Save_r.ru_nivcsw, r.ru_nvcsw,
                     r.ru_nivcsw);
    char *bufusage = ShowBufferUsage();
    appendStringInfo(&str, "! buffer usage stats:\n%s", bufusage);
    pfree(bufusage);
    // Drops the final newline, as the text becomes the detail of a log message; len is lowered
    // first, so the terminator lands on the newline and the length stays right.
    if (str.len > 0 && str.data[str.len - 1] == '\n')
        str.data[--str.len] = '\0';
    // The title and report are passed as arguments to "%s", so a percent sign in them is not taken
    // as a format.
    ereport(LOG, (errmsg_internal("%s", title), errdetail("%s", str.data)));
    pfree(str.data);
}
