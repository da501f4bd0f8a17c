/*
 * The extended query protocol: a statement prepared by Parse, bound to
 * parameter values by Bind (creating a portal), run by Execute for all or
 * some of its rows, and described by Describe.
 *
 * A named statement lives in the prepared-statement table; the unnamed
 * one lives in its own context (unnamed_stmt_context) until the next
 * unnamed Parse, the next simple query or a Close.  An unnamed statement
 * with parameters is planned at its first Bind, with the bound values, and
 * later Binds reuse that plan.  Every Bind first has the plan cache make
 * the statement's plans current (plancache.h).  All messages up to a Sync
 * share one transaction command unless a transaction statement ends it;
 * after an error the main loop skips input to the Sync.
 */
#include "server/process/extended_query.h"

#include <cstring>
#include <sys/time.h>

#include "server/catalog/lsyscache.h"
#include "server/commands/plancache.h"
#include "server/commands/prepare.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/mbutils.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/process/portal.h"
#include "server/foundation/ps_status.h"
#include "server/parser/analyze.h"
#include "server/process/dest.h"
#include "server/process/pquery.h"
#include "server/process/printtup.h"
#include "server/process/simple_query.h"
#include "server/process/utility.h"
#include "server/process/wire.h"
#include "server/foundation/wzformat.h"
#include "server/process/zequanto.h"
#include "server/process/zqstat.h"
#include "server/transam/xact.h"

namespace
{

// A parameter that still has this type after parse analysis counts as undetermined, just like one
// with InvalidOid.
constexpr Oid kUnknownTypeOid = 705;

// The ereport leaves by a non-local jump; abort() only keeps the [[noreturn]] promise.
[[noreturn]] void transaction_aborted(void)
{
    ereport(ERROR, (errcode(ERRCODE_IN_FAILED_SQL_TRANSACTION),
                    errmsg("current transaction is aborted, commands ignored until end of "
                           "transaction block")));
    abort();
}

// Callers dereference the result at once, so a missing unnamed statement raises an error here
// instead of giving null.
PreparedStatement *statement_by_name(const char *stmt_name)
{
    if (stmt_name[0] != '\0')
        return FetchPreparedStatement(stmt_name, true);
    if (unnamed_stmt_pstmt == nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_PSTATEMENT),
                        errmsg("unnamed prepared statement does not exist")));
    return unnamed_stmt_pstmt;
}

// An empty name is looked up like any other, since Bind creates the unnamed portal under the empty
// string.
Portal portal_by_name(const char *portal_name)
{
    Portal portal = GetPortalByName(portal_name);
    if (!PortalIsValid(portal))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_CURSOR),
                        errmsg("portal \"%s\" does not exist", portal_name)));
    return portal;
}

/* Analyses and rewrites the single statement of a Parse; fills the
 * statement's tag and its parameter types (every one determined). */
List *analyze_parse_statement(Node *parsetree, const char **commandTag, Oid **paramTypes,
                              int *numParams, List **param_list)
{
    *commandTag = CreateCommandTag(parsetree);
    // Analysis reads the catalogs, which a failed transaction can't do. Only statements that end
    // the transaction may pass, or the client could never leave it.
    if (IsAbortedTransactionBlockState() && !IsTransactionExitStmt(parsetree))
        transaction_aborted();

    if (log_parser_stats)
        ResetUsage();
    // Passed by address because analysis may find parameters the client did not declare and then
    // replace the array and raise the count. If a query uses only $2 and $1 stays InvalidOid, the
    // loop below refuses the statement, naming $1.
    List *querytree_list = parse_analyze_varparams(parsetree, paramTypes, numParams);
    for (int i = 0; i < *numParams; i++) {
        Oid ptype = (*paramTypes)[i];
        if (ptype == InvalidOid || ptype == kUnknownTypeOid)
            ereport(ERROR, (errcode(ERRCODE_INDETERMINATE_DATATYPE),
                            errmsg("could not determine data type of parameter $%d", i + 1)));
        *param_list = lappend_oid(*param_list, ptype);
    }
    if (log_parser_stats)
        ShowUsage("PARSE ANALYSIS STATISTICS");
    // Rewrite rules can turn the one query into none or several, hence a list.
    return zq_rewrite_queries(querytree_list);
}

/* The parameter list of a Bind, read in the portal's memory. */
ParamListInfo read_bind_parameters(StringInfo input_message, PreparedStatement *pstmt,
                                   int numParams, int numPFormats, const int16 *pformats,
                                   MemoryContext cxt)
{
    // Values are built in the caller's context, the portal's heap, because later Execute messages
    // still read them.
    MemoryContext oldcxt = MemoryContextSwitchTo(cxt);
    // One entry more than there are parameters, for the end marker: with two parameters, entries 0
    // and 1 hold values and entry 2 gets PARAM_INVALID.
    auto *params = (ParamListInfo)palloc0((numParams + 1) * sizeof(ParamListInfoData));
    int i = 0;
    ListCell *l;
    // The statement's types drive this loop, not numParams, so the caller must have checked that
    // both counts agree; otherwise the array would be overrun.
    foreach (l, pstmt->argtype_list) {
        Oid ptype = lfirst_oid(l);
        int32 plength = (int32)wz_getmsgint(input_message, 4);
        // A length of -1 means NULL and no bytes follow it. The value stays zero from palloc0, but
        // the type is recorded all the same.
        bool isNull = (plength == -1);
        if (!isNull) {
            const char *pvalue = wz_getmsgbytes(input_message, plength);
            params[i].value = ReadProtocolValue(ptype, pvalue, plength,
                                                FormatCodeOf(i, numPFormats, pformats),
                                                "bind parameter", i + 1);
        }
        params[i].kind = PARAM_NUM;
        params[i].id = i + 1;
        params[i].ptype = ptype;
        params[i].isnull = isNull;
        i++;
    }
    params[i].kind = PARAM_INVALID;
    MemoryContextSwitchTo(oldcxt);
    return params;
}

} // namespace

// The count is handed back even when the result is null, and FormatCodeOf needs both. A count of
// zero or below reads no codes and so means text throughout.
int16 *ReadFormatCodes(StringInfo msg, int *count)
{
    *count = (int16)wz_getmsgint(msg, 2);
    if (*count <= 0)
        return nullptr;
    auto *codes = palloc_array(int16, *count);
    for (int i = 0; i < *count; i++)
        codes[i] = (int16)wz_getmsgint(msg, 2);
    return codes;
}

// With several codes, i is used as an index unchecked. Callers must first make sure that there are
// as many codes as values, as exec_bind_message does.
int16 FormatCodeOf(int i, int count, const int16 *codes)
{
    if (count > 1)
        return codes[i];
    return count == 1 ? codes[0] : 0;
}

Datum ReadProtocolValue(Oid type, const char *data, int len, int16 format, const char *what,
                        int number)
{
    // A private copy with its own cursor, so a receive function that reads too far meets the end
    // of this value and not the bytes of the next one.
    StringInfoData buf;
    initStringInfo(&buf);
    appendBinaryStringInfo(&buf, data, len);
    Datum value = 0;
    if (format == 0) {
        /* The input function reads a C string: a NUL byte would end the
         * value there and the rest would be dropped unseen.  Refused as the
         * binary text receive refuses it (zq_verifymbstr reports the NUL
         * before it looks at anything else). */
        if (len > 0 && memchr(data, '\0', (size_t)len) != nullptr) {
            (void)zq_verifymbstr(data, len, false);
            elog(ERROR, "NUL byte in %s %d", what, number); /* not reached */
        }
        Oid typinput, typioparam;
        getTypeInputInfo(type, &typinput, &typioparam);
        // The conversion gives back its argument when there is nothing to convert, so only a
        // different pointer is a new string to free.
        char *pstring = zq_client_to_server(buf.data, len);
        value = OidFunctionCall3(typinput, CStringGetDatum(pstring), ObjectIdGetDatum(typioparam),
                                 Int32GetDatum(-1));
        if (pstring != buf.data)
            pfree(pstring);
    } else if (format == 1) {
        Oid typreceive, typioparam;
        getTypeBinaryInputInfo(type, &typreceive, &typioparam);
        /* A value shorter than its type reads past its bytes: that is bad
         * binary data too, not a fault of the message's framing.  The
         * ERROR raised below aborts whatever the receive function held. */
        MemoryContext oldcxt = CurrentMemoryContext;
        // The handler only notes the underrun; the replacement error is raised after ZQ_END_TRY,
        // once the outer error handler is in place again.
        bool underrun = false;
        ZQ_TRY();
        {
            value = OidFunctionCall3(typreceive, PointerGetDatum(&buf),
                                     ObjectIdGetDatum(typioparam), Int32GetDatum(-1));
        }
        ZQ_CATCH();
        {
            // The receive function may have failed in another context. The error data must be
            // copied outside the error context, which FlushErrorState clears.
            MemoryContextSwitchTo(oldcxt);
            ErrorData *edata = CopyErrorData();
            // Only the code raised for reading past the end of a message is translated. An error
            // of the type's own, such as a value out of range, goes on unchanged.
            if (edata->sqlerrcode != ERRCODE_PROTOCOL_VIOLATION)
                ZQ_RE_THROW();
            FlushErrorState();
            FreeErrorData(edata);
            underrun = true;
        }
        ZQ_END_TRY();
        // Catches values both too short and too long. For a four-byte integer, two bytes set
        // underrun, while six leave the cursor at 4 with a length of 6.
        if (underrun || buf.cursor != buf.len)
            ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                            errmsg("incorrect binary data format in %s %d", what, number)));
    } else
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("unsupported format code: %d", format)));
    return value;
}

// Parses, analyses and rewrites one statement and, unless planning must wait for values, plans it.
// The result goes into the named table or becomes the unnamed statement; nothing is executed.
void exec_parse_message(const char *query_string, const char *stmt_name, Oid *paramTypes,
                        int numParams)
{
    if (log_statement_stats)
        ResetUsage();
    debug_query_string = query_string;
    zqstat_report_activity(query_string);
    set_ps_display("PARSE");
    if (log_statement == LOGSTMT_ALL)
        ereport(LOG, (errmsg("statement: PREPARE %s AS %s",
                             stmt_name[0] != '\0' ? stmt_name : "<unnamed>", query_string)));

    start_xact_command();

    bool is_named = (stmt_name[0] != '\0');
    MemoryContext oldcontext;
    MemoryContext plancxt = nullptr; /* the unnamed statement's queries and plans */
    if (is_named)
        oldcontext = MemoryContextSwitchTo(MessageContext);
    else {
        // The old unnamed statement goes before the new text is even parsed, so a Parse that fails
        // leaves no unnamed statement behind.
        drop_unnamed_stmt();
        unnamed_stmt_context = AllocSetContextCreate(TopMemoryContext, "unnamed prepared statement",
                                                     0, 8192, 8388608);
        // A child context, so that queries and plans can be replaced on their own while the
        // statement's text, raw tree and parameter types stay in the parent.
        plancxt = AllocSetContextCreate(unnamed_stmt_context, "cached plan", ALLOCSET_SMALL_MINSIZE,
                                        ALLOCSET_SMALL_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
        oldcontext = MemoryContextSwitchTo(plancxt);
    }
    QueryContext = CurrentMemoryContext;
    /* What the statement lives on, beside its queries and plans. */
    MemoryContext stmtcxt = is_named ? MessageContext : unnamed_stmt_context;

    /* The analysis may add parameters: work on a copy of the types. */
    Oid *types = palloc_array(Oid, Max(numParams, 1));
    if (numParams > 0)
        memcpy(types, paramTypes, numParams * sizeof(Oid));

    // An empty query string gives an empty list. It is accepted: commandTag stays null, and
    // Execute later answers with the empty-query reply.
    List *parsetree_list = zq_parse_query(query_string);
    if (list_length(parsetree_list) > 1)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("cannot insert multiple commands into a prepared statement")));

    const char *commandTag = nullptr;
    List *querytree_list = NIL, *plantree_list = NIL, *param_list = NIL;
    CachedPlan source{};
    if (parsetree_list != NIL) {
        auto *parsetree = (Node *)linitial(parsetree_list);
        MemoryContext cxt = MemoryContextSwitchTo(stmtcxt);
        // Copied before the analysis, which may change the raw tree it is given. The copy goes
        // into the longer-lived context because making the plans again starts from it.
        source.raw_parse_tree = CopyRawStatementForReplanning(parsetree);
        MemoryContextSwitchTo(cxt);
        querytree_list =
            analyze_parse_statement(parsetree, &commandTag, &types, &numParams, &param_list);
        CollectPlanRelations(&source, querytree_list);
        /* An unnamed statement with parameters waits for their values. */
        source.plan_at_bind = !is_named && numParams > 0;
        // A named statement is planned here even if it has parameters, without their values. For
        // an unnamed one with parameters plantree_list stays NIL, and RevalidateCachedPlan fills
        // it in at Bind.
        if (!source.plan_at_bind)
            plantree_list = zq_plan_queries(querytree_list, nullptr, true);
    }
    // Lets a pending cancel take effect before the statement is stored.
    CHECK_FOR_INTERRUPTS();

    if (is_named)
        StorePreparedStatement(stmt_name, query_string, commandTag, querytree_list, plantree_list,
                               param_list, &source);
    else {
        // The record belongs in the outer context: in plancxt it would disappear together with the
        // plans when these are replaced.
        MemoryContextSwitchTo(unnamed_stmt_context);
        PreparedStatement *pstmt = palloc0_object(PreparedStatement);
        pstmt->query_string = pstrdup(query_string);
        pstmt->commandTag = commandTag;
        pstmt->query_list = querytree_list;
        pstmt->plan_list = plantree_list;
        // The list was built while plancxt was current, so it has to be copied to outlive the
        // plans.
        pstmt->argtype_list = list_copy(param_list);
        pstmt->context = unnamed_stmt_context;
        pstmt->plan = source;
        RegisterCachedPlan(pstmt, plancxt);
        // Set last, so that an error in any step above can't leave the pointer at a half-built
        // statement.
        unnamed_stmt_pstmt = pstmt;
    }

    MemoryContextSwitchTo(oldcontext);
    QueryContext = nullptr;
    // Lets later messages in the same transaction see whatever this command changed.
    CommandCounterIncrement();
    if (whereToSendOutput == DestRemote)
        wz_putemptymessage('1');
    if (log_statement_stats)
        ShowUsage("PARSE MESSAGE STATISTICS");
    debug_query_string = nullptr;
}

// The message is read strictly in the order of its fields: portal name, statement name, parameter
// formats, parameter values, result formats. Lookups and checks fall between the reads because the
// values can't be decoded before the statement's types are known.
void exec_bind_message(StringInfo input_message)
{
    zqstat_report_activity("<BIND>");
    set_ps_display("BIND");
    start_xact_command();
    MemoryContextSwitchTo(MessageContext);

    const char *portal_name = wz_getmsgstring(input_message);
    const char *stmt_name = wz_getmsgstring(input_message);
    int numPFormats;
    int16 *pformats = ReadFormatCodes(input_message, &numPFormats);
    int numParams = (int16)wz_getmsgint(input_message, 2);
    // Allowed are no code, one for all parameters, or one for each. Two codes for three parameters
    // must be refused, as FormatCodeOf would read past the array for the third.
    if (numPFormats > 1 && numPFormats != numParams)
        ereport(ERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION),
                        errmsg("bind message has %d parameter formats but %d parameters",
                               numPFormats, numParams)));

    PreparedStatement *pstmt = statement_by_name(stmt_name);
    // read_bind_parameters relies on this: it sizes its array by numParams but walks the
    // statement's type list.
    if (numParams != list_length(pstmt->argtype_list))
        ereport(ERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION),
                        errmsg("bind message supplies %d parameters, but prepared statement "
                               "\"%s\" requires %d",
                               numParams, stmt_name, list_length(pstmt->argtype_list))));
    /* No input function of a user's type runs in a failed transaction. */
    if (IsAbortedTransactionBlockState() &&
        (!IsTransactionExitStmtList(pstmt->query_list) || numParams != 0))
        transaction_aborted();

    // The unnamed portal silently replaces an earlier one; a named portal whose name is still in
    // use is an error.
    Portal portal = portal_name[0] == '\0' ? CreatePortal(portal_name, true, true)
                                           : CreatePortal(portal_name, false, false);
    if (log_statement == LOGSTMT_ALL)
        ereport(LOG, (errmsg("statement: <BIND> %s", portal_name)));

    ParamListInfo params = nullptr;
    // Without parameters params stays null, and both planning and PortalStart get that null.
    if (numParams > 0)
        params = read_bind_parameters(input_message, pstmt, numParams, numPFormats, pformats,
                                      portal->heap);

    int numRFormats;
    int16 *rformats = ReadFormatCodes(input_message, &numRFormats);
    // Leftover bytes mean a malformed message, which is refused before any query is attached to
    // the portal.
    wz_getmsgend(input_message);

    /* Plans made again if a relation they use changed, or made now with
     * these values when the unnamed statement's planning waited for them. */
    RevalidateCachedPlan(pstmt, params, true);

    // Has to follow the revalidation, which can replace the query and plan lists read here.
    PortalDefineQuery(portal, pstmt->query_string, pstmt->commandTag, pstmt->query_list,
                      pstmt->plan_list, pstmt->plan.plan_context);
    // Starting the portal settles its result columns, and the result formats are then matched
    // against them, so the two calls can't be swapped.
    PortalStart(portal, params, nullptr);
    PortalSetResultFormat(portal, numRFormats, rformats);
    if (whereToSendOutput == DestRemote)
        wz_putemptymessage('2');
}

// Runs a portal, from its start or from where an earlier Execute stopped. The last message is
// command-complete if it ran to its end, or 's' if the row limit stopped it and the client may
// send another Execute.
void exec_execute_message(const char *portal_name, int32 max_rows)
{
    // The portal may itself run a SET that changes these. Working from the saved values keeps the
    // tests before and after the run in agreement, so start_t is never read unset.
    bool save_log_duration = log_duration;
    int save_log_min_duration_statement = log_min_duration_statement;
    bool save_log_statement_stats = log_statement_stats;
    DestKind dest = whereToSendOutput == DestRemote ? DestRemoteExecute : whereToSendOutput;

    Portal portal = portal_by_name(portal_name);
    // False on the first Execute; once rows have been taken, a further one is reported as a fetch.
    bool execute_is_fetch = !portal->atStart;
    // The tag is null when Parse got an empty query string. There is nothing to run, so the reply
    // goes out before any transaction command is started.
    if (portal->commandTag == nullptr) {
        NullCommand(dest);
        return;
    }

    const char *source = portal->sourceText;
    if (execute_is_fetch) {
        debug_query_string = "fetch message";
        zqstat_report_activity("<FETCH>");
    } else if (source != nullptr) {
        debug_query_string = source;
        zqstat_report_activity(source);
    } else {
        debug_query_string = "execute message";
        zqstat_report_activity("<EXECUTE>");
    }
    set_ps_display(portal->commandTag);

    struct timeval start_t;
    if (save_log_duration || save_log_min_duration_statement != -1)
        gettimeofday(&start_t, nullptr);
    if (save_log_statement_stats)
        ResetUsage();

    const char *fetch_words = execute_is_fetch ? "FETCH from " : "";
    const char *shown_name = portal_name[0] != '\0' ? portal_name : "<unnamed>";
    const char *shown_source = source != nullptr ? source : "";
    if (log_statement == LOGSTMT_ALL)
        ereport(LOG, (errmsg("statement: %sEXECUTE %s  [PREPARE:  %s]", fetch_words, shown_name,
                             shown_source)));

    BeginCommand(portal->commandTag, dest);
    DestReceiver *receiver = CreateDestReceiver(dest, portal);

    start_xact_command();
    // Checked again although Bind did so, because the transaction may have failed since the portal
    // was made.
    if (IsAbortedTransactionBlockState() && !IsTransactionExitStmtList(portal->parseTrees))
        transaction_aborted();
    CHECK_FOR_INTERRUPTS();

    char completionTag[COMPLETION_TAG_BUFSIZE];
    // With max_rows 10 and 25 rows, the first two Executes return 10 rows each and end with 's';
    // the third returns 5 and completes.
    bool completed = PortalRun(portal, max_rows > 0 ? max_rows : (int32)FETCH_ALL, receiver,
                               receiver, completionTag);
    (*receiver->rDestroy)(receiver);

    if (completed) {
        // Other statements stay in the open transaction, and the counter step lets the next
        // message before the Sync see their changes.
        if (IsTransactionStmtList(portal->parseTrees))
            finish_xact_command(); /* the transaction statement takes effect now */
        else
            CommandCounterIncrement();
        // Comes after the commit above, so the client is not told of a COMMIT that then fails.
        EndCommand(completionTag, dest);
    } else if (whereToSendOutput == DestRemote)
        wz_putemptymessage('s');

    if (save_log_duration || save_log_min_duration_statement != -1) {
        struct timeval stop_t;
        gettimeofday(&stop_t, nullptr);
        long secs = (long)(stop_t.tv_sec - start_t.tv_sec);
        long usecs = (long)(stop_t.tv_usec - start_t.tv_usec);
        // Borrows a second when the microseconds went down: from 10.900000 to 12.100000 gives 2
        // and -800000, which becomes 1 and 200000 and is logged as 1200.000 ms.
        if (usecs < 0) {
            secs--;
            usecs += 1000000;
        }
        long msecs = secs * 1000 + usecs / 1000;
        // This line carries only the time, so it is written just when the statement text was
        // logged before the run.
        if (log_statement == LOGSTMT_ALL && save_log_duration)
            ereport(LOG, (errmsg("duration: %ld.%03ld ms", msecs, usecs % 1000)));
        // The setting is in milliseconds and the elapsed time in microseconds: 250 is compared as
        // 250000. Zero logs every statement, -1 none.
        if (save_log_min_duration_statement == 0 ||
            (save_log_min_duration_statement > 0 &&
             secs * 1000000L + usecs >= save_log_min_duration_statement * 1000L))
            ereport(LOG, (errmsg("duration: %ld.%03ld ms  statement: %sEXECUTE %s  [PREPARE:  %s]",
                                 msecs, usecs % 1000, fetch_words, shown_name, shown_source)));
    }
    if (save_log_statement_stats)
        ShowUsage("QUERY STATISTICS");
    debug_query_string = nullptr;
}

// Replies with the parameter types and then with either the row description or 'n' if the
// statement returns no rows.
void exec_describe_statement_message(const char *stmt_name)
{
    start_xact_command();
    MemoryContextSwitchTo(MessageContext);
    PreparedStatement *pstmt = statement_by_name(stmt_name);
    // Describing result columns needs catalog look-ups, which a failed transaction can't do. A
    // statement without a result, such as ROLLBACK, can still be described.
    if (IsAbortedTransactionBlockState() && PreparedStatementReturnsTuples(pstmt))
        transaction_aborted();
    // Tested only after the look-up, so an unknown name is an error whatever the destination.
    if (whereToSendOutput != DestRemote)
        return;

    StringInfoData buf;
    wz_beginmessage(&buf, 't');
    // A two-byte count, then four bytes for each type: two parameters make ten bytes.
    wz_sendint(&buf, list_length(pstmt->argtype_list), 2);
    ListCell *l;
    foreach (l, pstmt->argtype_list)
        wz_sendint(&buf, (int)lfirst_oid(l), 4);
    wz_endmessage(&buf);

    // No Bind has chosen result formats at this point, so the description is sent with null
    // formats.
    TupleDesc tupdesc = FetchPreparedStatementResultDesc(pstmt);
    if (tupdesc != nullptr)
        SendRowDescriptionMessage(tupdesc, FetchPreparedStatementTargetList(pstmt), nullptr);
    else
        wz_putemptymessage('n');
}

// Unlike the statement form, this sends no parameter types, and it passes the result formats that
// Bind stored in the portal.
void exec_describe_portal_message(const char *portal_name)
{
    start_xact_command();
    MemoryContextSwitchTo(MessageContext);
    Portal portal = portal_by_name(portal_name);
    // The presence of a tuple descriptor tells whether the portal returns rows, and so whether
    // describing it needs the catalogs.
    if (IsAbortedTransactionBlockState() && portal->tupDesc != nullptr)
        transaction_aborted();
    if (whereToSendOutput != DestRemote)
        return;
    if (portal->tupDesc != nullptr)
        SendRowDescriptionMessage(portal->tupDesc, FetchPortalTargetList(portal),
                                  portal->formats);
    else
        wz_putemptymessage('n');
}
