/*
 * Running statements (see common.h).
 *
 * SendQuery wraps one user statement in the session behaviours: single
 * step, echo, the session log, an implicit BEGIN when AUTOCOMMIT is off,
 * a savepoint per statement when ON_ERROR_ROLLBACK asks for one, and
 * timing.  A cancel object exists exactly while a statement runs (and
 * during COPY OUT), so the interrupt key cancels only running work.
 */
#include <cstdlib>
#include <cstring>
#include <sys/time.h>

#include "clients/common/print.h"
#include "clients/common/sprompt.h"
#include "clients/common/stored_dbname.h"
#include "clients/zqsh/common.h"
#include "clients/zqsh/copy.h"
#include "clients/zqsh/settings.h"
#include "port/zq_strcasecmp.h"

namespace
{

// Sends SQL to the server, judges the reply and passes it on to printing or to a COPY transfer.
// User statements enter through SendQuery and its worker send_query; ZQSHexec is a shorter path
// without savepoint, timing or result printing, and hands the result to its caller. Both rely on
// AcceptResult, which reports errors and, through CheckConnection, may reset the connection, set
// pset.conn to null or end the program. Code that runs after it must therefore not assume the old
// connection. The connection, output stream, encoding and variables are shared through pset.
const char SAVEPOINT_NAME[] = "zq_zqsh_temporary_savepoint";

/* The savepoint warning for old servers is printed once per process. */
bool savepoint_warning_printed = false;

void log_query(const char *query)
{
    if (pset.log_file == nullptr)
        return;
    fprintf(pset.log_file, "********* QUERY **********\n%s\n**************************\n\n", query);
    fflush(pset.log_file);
}

/* Runs a helper command of SendQuery (BEGIN, SAVEPOINT, ...); prints the
 * error on failure. */
bool run_helper_command(const char *command)
{
    WZresult *res = WZexec(pset.conn, command);
    bool ok = res != nullptr && WZresultStatus(res) == WZRES_COMMAND_OK;
    if (!ok)
        zqsh_error("%s", WZerrorMessage(pset.conn));
    WZclear(res);
    return ok;
}

/* Asks for confirmation in single-step mode; false when cancelled. */
bool confirm_single_step(const char *query)
{
    printf("***(Single step mode: verify command)*******************************************\n"
           "%s\n"
           "***(press return to proceed or enter x and return to cancel)********************\n",
           query);
    fflush(stdout);
    // Room for two characters and the terminator, just enough for "x" and its newline. Only a
    // leading lower-case x cancels; an empty line or end of input proceeds.
    char buf[3];
    if (fgets(buf, sizeof buf, stdin) != nullptr && buf[0] == 'x')
        return false;
    return true;
}

bool PrintQueryTuples(const WZresult *result)
{
    // Copies the struct only, so its strings still belong to pset and must not be freed through
    // opts.
    PrintQueryOptions opts = pset.print_opts;
    if (pset.g_target == nullptr) {
        printQuery(result, &opts, pset.query_out, pset.log_file);
        return true;
    }
    /* Print to the one-shot \g target, then put the output back. */
    FILE *saved_out = pset.query_out;
    bool saved_is_pipe = pset.query_out_is_pipe;
    char *saved_name = pset.query_out_name;
    pset.query_out = stdout; /* so that setQFout does not close it */
    pset.query_out_is_pipe = false;
    pset.query_out_name = nullptr;
    // If the target cannot be opened nothing is printed, yet the saved output is still put back
    // and g_target freed, so the next statement does not try the same target again. After
    // printing, setQFout(nullptr) leaves the target, and its result decides success.
    bool ok = setQFout(pset.g_target);
    if (ok) {
        printQuery(result, &opts, pset.query_out, pset.log_file);
        ok = setQFout(nullptr);
    }
    pset.query_out = saved_out;
    pset.query_out_is_pipe = saved_is_pipe;
    pset.query_out_name = saved_name;
    free(pset.g_target);
    pset.g_target = nullptr;
    return ok;
}

bool PrintQueryResults(const WZresult *result)
{
    bool success = false;
    switch (WZresultStatus(result)) {
    case WZRES_TUPLES_OK:
        success = PrintQueryTuples(result);
        break;
    case WZRES_COMMAND_OK: {
        // Sixteen bytes hold the ten digits of the largest 32-bit value and the terminator.
        char buf[16];
        snprintf(buf, sizeof buf, "%u", WZoidValue(result));
        SetVariable(pset.vars, "LASTOID", buf);
        const char *tag = WZcmdStatus(const_cast<WZresult *>(result));
        // Quiet mode hides the command tag from the output only; the session log below still gets
        // it.
        if (!quiet_mode()) {
            if (pset.print_opts.table_opts.format == PRINT_HTML) {
                fputs("<p>", pset.query_out);
                html_escaped_print(tag, pset.query_out);
                fputs("</p>\n", pset.query_out);
            } else {
                fprintf(pset.query_out, "%s\n", tag);
            }
        }
        if (pset.log_file != nullptr)
            fprintf(pset.log_file, "%s\n", tag);
        success = true;
        break;
    }
    case WZRES_EMPTY_QUERY:
    case WZRES_COPY_IN:
    case WZRES_COPY_OUT:
        success = true;
        break;
    default:
        break;
    }
    /* Rows that did not reach the output are no success. */
    if (!output_written(pset.query_out, nullptr))
        success = false;
    return success;
}

bool ProcessCopyResult(const WZresult *result)
{
    // Results other than COPY leave success true, so send_query can pass its accepted results
    // through here without sorting them first.
    bool success = true;
    switch (WZresultStatus(result)) {
    case WZRES_COPY_OUT:
        success = handleCopyOut(pset.conn, pset.query_out, nullptr);
        break;
    case WZRES_COPY_IN:
        success = handleCopyIn(pset.conn, pset.cur_source);
        break;
    default:
        break;
    }
    /* A COPY may have lost the connection. */
    if (!CheckConnection())
        return false;
    return success;
}

void PrintNotifications(void)
{
    WZnotify *notify;
    while ((notify = WZnotifies(pset.conn)) != nullptr) {
        fprintf(pset.query_out,
                "Asynchronous notification \"%s\" received from server process with PID %d.\n",
                notify->relname, notify->be_pid);
        fflush(pset.query_out);
        WZfreemem(notify);
    }
}

/* Length of the run of ASCII letters at query (stepping by character). */
int word_length(const char *query)
{
    int len = 0;
    // Stops at the first character that is not an ASCII letter, so "begin;" gives 5 and "1abc"
    // gives 0.
    while ((query[len] >= 'a' && query[len] <= 'z') || (query[len] >= 'A' && query[len] <= 'Z'))
        len += WZmblen((const unsigned char *)query + len, pset.encoding);
    return len;
}

bool word_is(const char *word, int len, const char *keyword)
{
    // The lengths must agree as well, so neither "beg" nor "begins" counts as "begin".
    return len == (int)strlen(keyword) && zq_strncasecmp(word, keyword, (size_t)len) == 0;
}

/* Takes the encoding into pset when the server changed it. */
void sync_client_encoding(void)
{
    int enc = WZclientEncoding(pset.conn);
    // A negative id is ignored. Otherwise the scanning code, the table printer and the ENCODING
    // variable each hold their own copy, and the three must change together.
    if (enc >= 0 && enc != pset.encoding) {
        pset.encoding = enc;
        pset.print_opts.table_opts.encoding = enc;
        SetVariable(pset.vars, "ENCODING", zq_encoding_to_char(enc));
    }
}

} // namespace

void forget_password(char *password)
{
    // Null is allowed because connect_asking_password calls this before anything has been asked.
    // Any other pointer must come from malloc, since it is freed here.
    if (password == nullptr)
        return;
    memset(password, 0, strlen(password));
    free(password);
}

// Tries to connect with the given password and asks for one only when the attempt fails for lack
// of it, repeating until another outcome appears. The caller receives the last connection object
// even if it is bad, so it must check the status and finish it.
WZconn *connect_asking_password(const char *host, const char *port, const char *dbname,
                                const char *user, const char *password, const char *password_prompt,
                                bool look_up_name)
{
    static const char NO_PASSWORD_TEXT[] = "fe_sendauth: no password supplied\n";
    char *asked = nullptr;
    WZconn *conn;
    for (;;) {
        const char *given = asked != nullptr ? asked : password;
        conn = look_up_name ? loginByStoredName(host, port, dbname, user, given, pset.progname)
                            : WZsetdbLogin(host, port, nullptr, nullptr, dbname, user, given);
        // The error text is compared whole, newline included, so a changed message would end the
        // asking. The end-of-input test stops the loop from prompting forever once no answer can
        // come.
        if (WZstatus(conn) != CONNECTION_BAD ||
            strcmp(WZerrorMessage(conn), NO_PASSWORD_TEXT) != 0 || feof(stdin))
            break;
        WZfinish(conn);
        forget_password(asked);
        asked = simple_prompt(password_prompt, 100, false);
    }
    forget_password(asked);
    return conn;
}

bool ConnectionUp(void)
{
    return WZstatus(pset.conn) != CONNECTION_BAD;
}

bool CheckConnection(void)
{
    // A script cannot sensibly go on without its connection, so the program exits with
    // EXIT_BADCONN. An interactive session gets one reset attempt. True after a reset means only
    // that a connection exists again: the failed statement is not repeated, and any transaction
    // open before is gone.
    if (ConnectionUp())
        return true;
    if (!pset.cur_interactive) {
        zqsh_error("connection to server was lost\n");
        exit(EXIT_BADCONN);
    }
    fputs("The connection to the server was lost. Attempting reset: ", stderr);
    WZreset(pset.conn);
    if (ConnectionUp()) {
        fputs("Succeeded.\n", stderr);
        return true;
    }
    fputs("Failed.\n", stderr);
    WZfinish(pset.conn);
    // Cleared at once because the object was just finished; the other functions take null as "not
    // connected".
    pset.conn = nullptr;
    ResetCancelConn();
    UnsyncVariables();
    return false;
}

// Decides whether a result, which may be null, counts as success, and prints the server's error if
// not. The result is not freed here: it stays with the caller in both cases.
bool AcceptResult(const WZresult *result, const char *query)
{
    // The statement has returned, so there is nothing left to cancel; only COPY OUT, whose rows
    // are still to come, sets the cancel object up again below.
    ResetCancelConn();
    bool ok = false;
    if (result != nullptr) {
        switch (WZresultStatus(result)) {
        case WZRES_EMPTY_QUERY:
        case WZRES_COMMAND_OK:
        case WZRES_TUPLES_OK:
        case WZRES_COPY_IN:
            ok = true;
            break;
        case WZRES_COPY_OUT:
            /* The interrupt key may cancel the transfer. */
            SetCancelConn();
            ok = true;
            break;
        default:
            break;
        }
    }
    if (!ok) {
        const char *error = WZerrorMessage(pset.conn);
        if (error != nullptr && error[0] != '\0')
            zqsh_error("%s", error);
        ReportSyntaxErrorPosition(result, query);
        CheckConnection();
    }
    return ok;
}

// Runs a query for the terminal's own use. The caller must clear a non-null result. Null covers a
// missing connection, a failed statement and the noexec setting, so it does not prove that an
// error occurred.
WZresult *ZQSHexec(const char *query, bool start_transaction)
{
    if (pset.conn == nullptr) {
        zqsh_error("You are currently not connected to a database.\n");
        return nullptr;
    }
    int echo_hidden = SwitchVariable(pset.vars, "ECHO_HIDDEN", "noexec", nullptr);
    // Zero runs the query silently, 1 (noexec) shows it without sending it, and any other value
    // shows it and then runs it.
    if (echo_hidden != 0) {
        printf("********* QUERY **********\n%s\n**************************\n\n", query);
        fflush(stdout);
        log_query(query);
        if (echo_hidden == 1)
            return nullptr;
    }
    SetCancelConn();
    if (start_transaction && WZtransactionStatus(pset.conn) == WZTRANS_IDLE &&
        !GetVariableBool(pset.vars, "AUTOCOMMIT")) {
        if (!run_helper_command("BEGIN")) {
            ResetCancelConn();
            return nullptr;
        }
    }
    WZresult *res = WZexec(pset.conn, query);
    if (!AcceptResult(res, query)) {
        WZclear(res);
        return nullptr;
    }
    return res;
}

namespace
{

/* SendQuery's work; *copied_in: the statement started a COPY IN. */
bool send_query(const char *query, bool *copied_in)
{
    if (pset.conn == nullptr) {
        zqsh_error("You are currently not connected to a database.\n");
        return false;
    }
    // Single-step mode has already displayed the statement, so the echo is tried only when that
    // mode is off. Logging comes after the question, which keeps a cancelled statement out of the
    // log.
    if (GetVariableBool(pset.vars, "SINGLESTEP")) {
        if (!confirm_single_step(query))
            return false;
    } else if (VariableEquals(pset.vars, "ECHO", "queries")) {
        puts(query);
        fflush(stdout);
    }
    log_query(query);

    SetCancelConn();
    // With AUTOCOMMIT off, BEGIN is sent only when no transaction is open and the statement can
    // run inside one; VACUUM, for instance, would fail after it.
    if (WZtransactionStatus(pset.conn) == WZTRANS_IDLE &&
        !GetVariableBool(pset.vars, "AUTOCOMMIT") && !command_no_begin(query)) {
        if (!run_helper_command("BEGIN")) {
            ResetCancelConn();
            return false;
        }
    }

    bool on_savepoint = false;
    const char *rollback_var = GetVariable(pset.vars, "ON_ERROR_ROLLBACK");
    // The status is read again because the BEGIN above may just have opened the transaction.
    // Outside a transaction block a savepoint is not possible. The value "interactive" restricts
    // the feature to interactive sessions.
    if (WZtransactionStatus(pset.conn) == WZTRANS_INTRANS && rollback_var != nullptr &&
        zq_strcasecmp(rollback_var, "off") != 0 &&
        (pset.cur_interactive || zq_strcasecmp(rollback_var, "interactive") != 0)) {
        // Versions are coded as in settings.h, so 80000 is 8.0.0. Older servers get the warning
        // and the statement runs without a savepoint.
        if (pset.server_version < 80000) {
            if (!savepoint_warning_printed) {
                fprintf(stderr,
                        "The server version (%d) does not support savepoints for "
                        "ON_ERROR_ROLLBACK.\n",
                        pset.server_version);
                savepoint_warning_printed = true;
            }
        } else {
            char command[64];
            snprintf(command, sizeof command, "SAVEPOINT %s", SAVEPOINT_NAME);
            if (!run_helper_command(command)) {
                ResetCancelConn();
                return false;
            }
            on_savepoint = true;
        }
    }

    struct timeval before, after;
    if (pset.timing)
        gettimeofday(&before, nullptr);

    WZresult *results = WZexec(pset.conn, query);
    bool ok = AcceptResult(results, query);
    *copied_in = ok && WZresultStatus(results) == WZRES_COPY_IN;
    // A COPY moves its data here, before the second clock reading, so the time shown includes the
    // transfer but not the printing of rows.
    ok = ok && ProcessCopyResult(results);
    if (pset.timing)
        gettimeofday(&after, nullptr);
    if (ok)
        ok = PrintQueryResults(results);

    if (on_savepoint) {
        const char *svptcmd = nullptr;
        char command[64];
        switch (WZtransactionStatus(pset.conn)) {
        // The statement failed inside the transaction: rolling back to the savepoint undoes it
        // alone and keeps the earlier work usable. If the transaction has ended, the savepoint
        // went with it and the default case sends nothing.
        case WZTRANS_INERROR:
            snprintf(command, sizeof command, "ROLLBACK TO %s", SAVEPOINT_NAME);
            svptcmd = command;
            break;
        case WZTRANS_INTRANS: {
            /* A statement that itself ended or changed savepoints must not
             * be followed by a RELEASE of ours. */
            const char *tag = results != nullptr ? WZcmdStatus(results) : "";
            // After RELEASE or ROLLBACK our savepoint may already be gone, and after SAVEPOINT
            // releasing ours would also destroy the user's newer one.
            if (strcmp(tag, "SAVEPOINT") != 0 && strcmp(tag, "RELEASE") != 0 &&
                strcmp(tag, "ROLLBACK") != 0) {
                snprintf(command, sizeof command, "RELEASE %s", SAVEPOINT_NAME);
                svptcmd = command;
            }
            break;
        }
        default:
            break;
        }
        if (svptcmd != nullptr && !run_helper_command(svptcmd)) {
            WZclear(results);
            ResetCancelConn();
            return false;
        }
    }
    WZclear(results);

    // Seconds and microseconds are combined before dividing, so a negative microsecond difference
    // works out: from 10.900000 to 12.150000 is 2000000 - 750000 = 1250000, shown as 1250.000 ms.
    if (ok && pset.timing)
        printf("Time: %.3f ms\n",
               ((after.tv_sec - before.tv_sec) * 1000000.0 + (after.tv_usec - before.tv_usec)) /
                   1000.0);
    // Done after the statement, since that may have been the one that changed the client encoding.
    sync_client_encoding();
    PrintNotifications();
    if (!outputs_written())
        ok = false;
    return ok;
}

} // namespace

// When a script's COPY never started, its data lines still follow in the source; they are skipped
// here so that they are not read as commands.
bool SendQuery(const char *query, bool copy_from_stdin)
{
    bool copied_in = false;
    bool ok = send_query(query, &copied_in);
    /* Interactively nobody has typed the data yet. */
    if (copy_from_stdin && !copied_in && !pset.cur_interactive)
        skipCopyIn(pset.cur_source);
    return ok;
}

const char *skip_white_space(const char *query)
{
    int cnestlevel = 0;
    while (*query) {
        int mblen = WZmblen((const unsigned char *)query, pset.encoding);
        if (mblen == 1 && strchr(" \t\n\r\f\v", *query) != nullptr) {
            query++;
        } else if (query[0] == '/' && query[1] == '*') {
            cnestlevel++;
            query += 2;
        } else if (cnestlevel > 0 && query[0] == '*' && query[1] == '/') {
            cnestlevel--;
            query += 2;
        } else if (cnestlevel == 0 && query[0] == '-' && query[1] == '-') {
            query += 2;
            while (*query && *query != '\n')
                query++;
            if (*query)
                query++;
        } else if (cnestlevel == 0) {
            break;
        } else {
            query += mblen;
        }
    }
    return query;
}

// Tells whether a statement must be sent without the implicit BEGIN, either because it controls
// transactions itself or because it cannot run inside one. Only the leading words are examined,
// after comments and blanks.
bool command_no_begin(const char *query)
{
    query = skip_white_space(query);
    int len = word_length(query);
    static const char *const no_begin[] = {"abort", "begin",    "start",  "commit",
                                           "end",   "rollback", "vacuum", "cluster"};
    for (const char *word : no_begin)
        if (word_is(query, len, word))
            return true;

    if (word_is(query, len, "prepare")) {
        query = skip_white_space(query + len);
        return word_is(query, word_length(query), "transaction");
    }
    // The second word decides: "drop database" is sent alone, while "drop table" gets its BEGIN.
    if (word_is(query, len, "create") || word_is(query, len, "drop") ||
        word_is(query, len, "reindex")) {
        query = skip_white_space(query + len);
        int len2 = word_length(query);
        return word_is(query, len2, "database") || word_is(query, len2, "system") ||
               word_is(query, len2, "tablespace");
    }
    return false;
}

bool is_superuser(void)
{
    if (pset.conn == nullptr)
        return false;
    const char *val = WZparameterStatus(pset.conn, "is_superuser");
    return val != nullptr && strcmp(val, "on") == 0;
}

// Prefers the name the server reports, which follows a change of session authorization, over the
// one used to log in. Null when not connected.
const char *session_username(void)
{
    if (pset.conn == nullptr)
        return nullptr;
    const char *val = WZparameterStatus(pset.conn, "session_authorization");
    return val != nullptr ? val : WZuser(pset.conn);
}
