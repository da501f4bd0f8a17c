/*
 * The backend main loop: the body of every process that serves one
 * session, under the supervisor (protocol messages on the client socket)
 * or stand-alone (statements read from standard input, results printed).
 *
 * Start-up: switches, settings of the startup packet, signal handlers,
 * the process and database initialisation (postinit.h), the settings that
 * waited for the user's rights, the backend key.  Then one loop: send
 * ReadyForQuery when a command finished, read one message, dispatch it by
 * its type letter.  An ERROR anywhere below unwinds to the recovery point
 * at the top of the loop, which reports it, aborts the transaction and
 * goes on; FATAL ends the process.
 *
 * Invariants: xact_started is true exactly while a transaction command
 * started by start_xact_command is open; ignore_till_sync is set only
 * after an error in an extended-query message and cleared by Sync or
 * Terminate.  The extended-query messages (Parse, Bind, Describe,
 * Execute, Close, Flush) answer no ReadyForQuery: their transaction
 * command stays open until Sync finishes it; a fast-path call runs in a
 * transaction command of its own and is answered with ReadyForQuery.
 */
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <unistd.h>

#include "port/exec.h"
#include "port/path.h"
#include "port/zq_sleep.h"
#include "zq_config.h"
#include "server/commands/async.h"
#include "server/foundation/datadir.h"
#include "server/foundation/elog.h"
#include "server/init/flatfiles.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/guc.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc.h"
#include "server/foundation/pathfmt.h"
#include "server/init/postinit.h"
#include "server/foundation/ps_status.h"
#include "server/foundation/tz/zq_tz.h"
#include "server/nodes/parsenodes.h"
#include "server/commands/prepare.h"
#include "server/process/portal.h"
#include "server/process/dest.h"
#include "server/process/extended_query.h"
#include "server/process/fastpath.h"
#include "server/process/libzq_be.h"
#include "server/process/modes.h"
#include "server/process/simple_query.h"
#include "server/process/wire.h"
#include "server/foundation/wzformat.h"
#include "server/process/zequanto.h"
#include "server/process/zequhub.h"
#include "server/process/zqsignal.h"
#include "server/process/zqstat.h"
#include "server/storage/freespace/freespace.h"
#include "server/storage/ipc.h"
#include "server/storage/proc.h"
#include "server/storage/sinval.h"
#include "server/transam/checkpoint.h"
#include "server/transam/xact.h"
#include "server/transam/snapshot.h"
#include "server/transam/xlog.h"
#include "server/types/timestamp.h"

bool allowSystemTableMods = false;

namespace
{

bool xact_started = false;
bool doing_extended_query_message = false;
bool ignore_till_sync = false;
bool EchoQuery = false;
int UseNewLine = 1;

void usage(const char *prog)
{
    printf("%s is the ZequantoDB stand-alone backend.  It is not\n"
           "intended to be used by normal users.\n\n",
           prog);
    printf("Usage:\n  %s [OPTION]... [DBNAME]\n\n", prog);
    printf("Options:\n");
    printf("  -B NBUFFERS     number of shared buffers\n");
    printf("  -c NAME=VALUE   set run-time parameter\n");
    printf("  -d 0-5          debugging level (0 is off)\n");
    printf("  -D DATADIR      database directory\n");
    printf("  -e              use European date input format (DMY)\n");
    printf("  -E              echo query before execution\n");
    printf("  -F              turn fsync off\n");
    printf("  -N              do not use newline as interactive query delimiter\n");
    printf("  -o FILENAME     send stdout and stderr to given file\n");
    printf("  -P              disable system indexes\n");
    printf("  -s              show statistics after each query\n");
    printf("  -S WORK-MEM     set amount of memory for sorts (in kB)\n");
    printf("  --describe-config  describe configuration parameters, then exit\n");
    printf("  --help          show this help, then exit\n");
    printf("  --version       output version information, then exit\n");
    printf("\nDeveloper options:\n");
    printf("  -f s|i|n|m|h    forbid use of some plan types\n");
    printf("  -i              do not execute queries\n");
    printf("  -O              allow system table structure changes\n");
    printf("  -t pa|pl|ex     show timings after each query\n");
    printf("  -W NUM          wait NUM seconds to allow attach from a debugger\n");
    printf("Report bugs to the ZequantoDB developers.\n");
}

/* ---- Switches ---- */

/* What the switches asked for, and the settings that wait until the
 * user's rights are known. */
struct BackendSwitches {
    GucContext ctx = GUC_ZEQUHUB;
    GucSource gucsource = GUC_S_ARGV;
    bool secure = true;
    int errs = 0;
    int debug_flag = -1;
    const char *userDoption = nullptr;
    char *dbname = nullptr;
    List *guc_names = NIL;
    List *guc_values = NIL;

    /* Sets the variable now, or defers it when only the user's rights can
     * decide (context backend: superuser-only variables, statistics). */
    void set(const char *name, const char *value, bool deferAlways = false)
    {
        if (ctx == GUC_BACKEND && (deferAlways || IsSuperuserConfigOption(name))) {
            guc_names = lappend(guc_names, pstrdup(name));
            guc_values = lappend(guc_values, pstrdup(value));
        } else
            SetConfigOption(name, value, ctx, gucsource);
    }
};

void parse_long_or_c(BackendSwitches *sw, int flag, const char *arg)
{
    char *name, *value;
    ParseLongOption(arg, &name, &value);
    if (value == nullptr)
        ereport(ERROR,
                (errcode(ERRCODE_SYNTAX_ERROR),
                 errmsg(flag == '-' ? "--%s requires a value" : "-c %s requires a value", name)));
    sw->set(name, value);
    free(name);
    free(value);
}

void parse_switch(BackendSwitches *sw, int flag, const char *arg)
{
    switch (flag) {
    case 'A':
        ereport(WARNING, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                          errmsg("assert checking is not compiled in")));
        break;
    case 'B':
        sw->set("shared_buffers", arg);
        break;
    case 'c':
    case '-':
        parse_long_or_c(sw, flag, arg);
        break;
    case 'D':
        if (sw->secure)
            sw->userDoption = arg;
        break;
    case 'd':
        sw->debug_flag = atoi(arg);
        break;
    case 'E':
        EchoQuery = true;
        break;
    case 'e':
        sw->set("datestyle", "euro");
        break;
    case 'F':
        sw->set("fsync", "false");
        break;
    case 'f': {
        static const char letters[] = "bhimnst";
        static const char *const names[] = {
            "enable_bitmapscan", "enable_hashjoin", "enable_indexscan", "enable_mergejoin",
            "enable_nestloop",   "enable_seqscan",  "enable_tidscan"};
        const char *at = arg[0] != '\0' ? strchr(letters, arg[0]) : nullptr;
        if (at == nullptr)
            sw->errs++;
        else
            sw->set(names[at - letters], "false");
        break;
    }
    case 'N':
        UseNewLine = 0;
        break;
    case 'O':
        if (sw->secure)
            allowSystemTableMods = true;
        break;
    case 'o':
        if (sw->secure)
            snprintf_path(OutputFileName, MAXZQPATH, "%s", arg);
        break;
    case 'P':
        IgnoreSystemIndexes(true);
        break;
    case 'p':
        if (sw->secure) {
            sw->dbname = pstrdup(arg);
            sw->secure = false;
            sw->ctx = GUC_BACKEND;
            sw->gucsource = GUC_S_CLIENT;
        }
        break;
    case 'S':
        sw->set("work_mem", arg);
        break;
    case 's':
        sw->set("log_statement_stats", "true", true);
        break;
    case 't': {
        const char *tmp = nullptr;
        if (arg[0] == 'e')
            tmp = "log_executor_stats";
        else if (arg[0] == 'p' && arg[1] == 'a')
            tmp = "log_parser_stats";
        else if (arg[0] == 'p' && arg[1] == 'l')
            tmp = "log_planner_stats";
        if (tmp == nullptr)
            sw->errs++;
        else
            sw->set(tmp, "true", true);
        break;
    }
    case 'v':
        if (sw->secure)
            FrontendProtocol = (ProtocolVersion)atoi(arg);
        break;
    case 'W':
        zq_usleep(atoi(arg) * 1000000L);
        break;
    default:
        sw->errs++;
        break;
    }
}

void parse_switches(BackendSwitches *sw, int argc, char *argv[])
{
    optind = 1;
    int flag;
    while ((flag = getopt(argc, argv, "+A:B:c:D:d:Eef:FiNOPo:p:S:st:v:W:-:")) != -1)
        parse_switch(sw, flag, optarg);

    /* Settings of the startup packet, name and value alternating. */
    if (MyProcPort != nullptr) {
        ListCell *lc = list_head(MyProcPort->setting_pairs);
        while (lc != nullptr) {
            const char *name = static_cast<const char *>(lfirst(lc));
            lc = lnext(lc);
            const char *value = static_cast<const char *>(lfirst(lc));
            lc = lnext(lc);
            BackendSwitches client;
            client.ctx = GUC_BACKEND;
            client.gucsource = GUC_S_CLIENT;
            client.guc_names = sw->guc_names;
            client.guc_values = sw->guc_values;
            client.set(name, value);
            sw->guc_names = client.guc_names;
            sw->guc_values = client.guc_values;
        }
    }
}

void install_signals(void)
{
    InstallBackendSignals(SigHupHandler, NotifyInterruptHandler);
    wzinitmask();
    sigdelset(&BlockSig, SIGQUIT);
    sigprocmask(SIG_SETMASK, &BlockSig, nullptr);
}

void dump_free_space_map(int, Datum)
{
    DumpFreeSpaceMap();
}

/* The work the supervisor does otherwise: lock, recovery, free space map,
 * flat files. */
void start_standalone(void)
{
    ValidateZqVersion(DataDir);
    ChangeToDataDir();
    CreateDataDirLockFile(false);
    BaseInit();
    StartupXLOG();
    on_shmem_exit(ShutdownXLOG, 0);
    LoadFreeSpaceMap();
    on_shmem_exit(dump_free_space_map, 0);
    BuildFlatFiles(true);
}

/* The database to attach to: from -p under the supervisor, the argument
 * (or the user name) stand-alone. */
const char *check_arguments(BackendSwitches *sw, int argc, char *argv[], const char *username)
{
    if (IsUnderZequhub) {
        if (sw->errs != 0 || optind != argc || sw->dbname == nullptr)
            ereport(FATAL, (errcode(ERRCODE_SYNTAX_ERROR),
                            errmsg("invalid command-line arguments for server process"),
                            errhint("Try \"%s --help\" for more information.", argv[0])));
        return sw->dbname;
    }
    if (sw->errs != 0 || argc - optind > 1)
        ereport(FATAL, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("%s: invalid command-line arguments", argv[0]),
                        errhint("Try \"%s --help\" for more information.", argv[0])));
    if (argc - optind == 1)
        return argv[optind];
    if (username == nullptr || username[0] == '\0')
        ereport(FATAL, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("%s: no database nor user name specified", argv[0])));
    return username;
}

/* Exit callback: the disconnection line. */
void log_disconnections(int, Datum)
{
    Port *port = MyProcPort;
    struct timeval end;
    gettimeofday(&end, nullptr);
    long secs = end.tv_sec - port->session_start.tv_sec;
    long usecs = end.tv_usec - port->session_start.tv_usec;
    if (usecs < 0) {
        secs--;
        usecs += 1000000;
    }
    int hours = (int)(secs / 3600);
    secs %= 3600;
    int minutes = (int)(secs / 60);
    int seconds = (int)(secs % 60);
    bool has_port = port->remote_port != nullptr && port->remote_port[0] != '\0';
    ereport(LOG, (errmsg("disconnection: session time: %d:%02d:%02d.%02d user=%s database=%s "
                         "host=%s%s%s",
                         hours, minutes, seconds, (int)(usecs / 10000), port->user_name,
                         port->database_name, port->remote_host, has_port ? " port=" : "",
                         has_port ? port->remote_port : "")));
}

void send_backend_key(void)
{
    StringInfoData buf;
    wz_beginmessage(&buf, 'K');
    wz_sendint(&buf, MyProcPid, 4);
    wz_sendint(&buf, MyCancelKey, 4);
    wz_endmessage(&buf);
}

/* ---- Reading commands ---- */

/* One statement from standard input, as a 'Q' body; EOF at the end. */
int InteractiveBackend(StringInfo inBuf)
{
    printf("backend> ");
    fflush(stdout);
    resetStringInfo(inBuf);

    int c;
    bool end = false;
    if (UseNewLine) {
        while ((c = getc(stdin)) != EOF) {
            if (c == '\n') {
                if (inBuf->len > 0 && inBuf->data[inBuf->len - 1] == '\\') {
                    /* A backslash-newline joins the next line. */
                    inBuf->data[--inBuf->len] = '\0';
                    continue;
                }
                appendStringInfoChar(inBuf, '\n');
                break;
            }
            appendStringInfoChar(inBuf, (char)c);
        }
        if (c == EOF)
            end = true;
    } else {
        while ((c = getc(stdin)) != EOF)
            appendStringInfoChar(inBuf, (char)c);
        if (inBuf->len == 0)
            end = true;
    }
    if (end)
        return EOF;

    /* The buffer now looks like a 'Q' message body. */
    appendStringInfoChar(inBuf, '\0');
    if (EchoQuery)
        printf("statement: %s\n", inBuf->data);
    fflush(stdout);
    return 'Q';
}

[[noreturn]] void invalid_message_type(int qtype)
{
    ereport(FATAL, (errcode(ERRCODE_PROTOCOL_VIOLATION),
                    errmsg("invalid frontend message type %d", qtype)));
    abort();
}

/* One message from the client: its type letter, the body in inBuf; EOF
 * when the client is gone. */
int SocketBackend(StringInfo inBuf)
{
    int qtype = wz_getbyte();
    if (qtype == EOF) {
        ereport(COMMERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION),
                            errmsg("unexpected EOF on client connection")));
        return EOF;
    }
    bool v3 = ZQ_PROTOCOL_MAJOR(FrontendProtocol) >= 3;
    switch (qtype) {
    case 'Q':
        doing_extended_query_message = false;
        if (!v3 && wz_getstring(inBuf) == EOF) {
            ereport(COMMERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION),
                                errmsg("unexpected EOF on client connection")));
            return EOF;
        }
        break;
    case 'F':
        doing_extended_query_message = false;
        break;
    case 'X':
        doing_extended_query_message = false;
        ignore_till_sync = false;
        break;
    case 'B':
    case 'C':
    case 'D':
    case 'E':
    case 'H':
    case 'P':
        doing_extended_query_message = true;
        if (!v3)
            invalid_message_type(qtype);
        break;
    case 'S':
        ignore_till_sync = false;
        doing_extended_query_message = false;
        if (!v3)
            invalid_message_type(qtype);
        break;
    case 'c':
    case 'd':
    case 'f':
        doing_extended_query_message = false;
        if (!v3)
            invalid_message_type(qtype);
        break;
    default:
        invalid_message_type(qtype);
    }
    if (v3 && wz_getmessage(inBuf, 0) == EOF)
        return EOF;
    return qtype;
}

int ReadCommand(StringInfo inBuf)
{
    if (whereToSendOutput == DestRemote)
        return SocketBackend(inBuf);
    return InteractiveBackend(inBuf);
}

/* ---- Dispatch ---- */

[[noreturn]] void end_session(void)
{
    /* Nothing more is written to a client that is gone or said goodbye. */
    if (whereToSendOutput == DestRemote)
        whereToSendOutput = DestNone;
    proc_exit(0);
    abort();
}

void describe_message(int describe_type, const char *name)
{
    switch (describe_type) {
    case 'S':
        exec_describe_statement_message(name);
        break;
    case 'P':
        exec_describe_portal_message(name);
        break;
    default:
        ereport(ERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION),
                        errmsg("invalid DESCRIBE message subtype %d", describe_type)));
    }
}

/* Close: no error when the statement or portal does not exist. */
void close_message(int close_type, const char *name)
{
    switch (close_type) {
    case 'S':
        if (name[0] != '\0')
            DropPreparedStatement(name, false);
        else
            drop_unnamed_stmt();
        break;
    case 'P': {
        Portal portal = GetPortalByName(name);
        if (PortalIsValid(portal))
            PortalDrop(portal, false);
        break;
    }
    default:
        ereport(ERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION),
                        errmsg("invalid CLOSE message subtype %d", close_type)));
    }
    if (whereToSendOutput == DestRemote)
        wz_putemptymessage('3');
}

/* A fast-path call inside its own transaction command and snapshot. */
void fastpath_message(StringInfo input_message)
{
    zqstat_report_activity("<FASTPATH> function call");
    start_xact_command();
    /* The call may run queries: give it a snapshot. */
    ActiveSnapshot = CopySnapshot(GetTransactionSnapshot());
    if (HandleFunctionRequest(input_message) == EOF) {
        /* The client is gone while a protocol 2 call was read. */
        if (IsTransactionOrTransactionBlock()) {
            AbortCurrentTransaction();
            xact_started = false;
        }
        end_session();
    }
    finish_xact_command();
}

/* Handles one message; whether ReadyForQuery is due afterwards. */
bool dispatch_message(int firstchar, StringInfo input_message)
{
    switch (firstchar) {
    case 'Q': {
        const char *query_string = wz_getmsgstring(input_message);
        wz_getmsgend(input_message);
        exec_simple_query(query_string);
        return true;
    }
    case 'P': {
        const char *stmt_name = wz_getmsgstring(input_message);
        const char *query_string = wz_getmsgstring(input_message);
        int numParams = (int16)wz_getmsgint(input_message, 2);
        Oid *paramTypes = nullptr;
        if (numParams > 0) {
            paramTypes = palloc_array(Oid, numParams);
            for (int i = 0; i < numParams; i++)
                paramTypes[i] = (Oid)wz_getmsgint(input_message, 4);
        }
        wz_getmsgend(input_message);
        exec_parse_message(query_string, stmt_name, paramTypes, numParams);
        return false;
    }
    case 'B':
        exec_bind_message(input_message);
        return false;
    case 'E': {
        const char *portal_name = wz_getmsgstring(input_message);
        int32 max_rows = (int32)wz_getmsgint(input_message, 4);
        wz_getmsgend(input_message);
        exec_execute_message(portal_name, max_rows);
        return false;
    }
    case 'D': {
        int describe_type = wz_getmsgbyte(input_message);
        const char *name = wz_getmsgstring(input_message);
        wz_getmsgend(input_message);
        describe_message(describe_type, name);
        return false;
    }
    case 'C': {
        int close_type = wz_getmsgbyte(input_message);
        const char *name = wz_getmsgstring(input_message);
        wz_getmsgend(input_message);
        close_message(close_type, name);
        return false;
    }
    case 'H':
        wz_getmsgend(input_message);
        if (whereToSendOutput == DestRemote)
            wz_flush();
        return false;
    case 'F':
        fastpath_message(input_message);
        return true;
    case 'S':
        wz_getmsgend(input_message);
        finish_xact_command();
        return true;
    case 'X':
    case EOF:
        end_session();
    case 'c':
    case 'd':
    case 'f':
        /* Data of a COPY that already failed. */
        return false;
    default:
        invalid_message_type(firstchar);
    }
}

/* After an ERROR: report it, abort the transaction, get ready for the
 * next message. */
void recover_from_error(void)
{
    HOLD_INTERRUPTS();
    error_context_stack = nullptr;
    QueryCancelPending = false;
    disable_sig_alarm(true);
    QueryCancelPending = false; /* the timer may have fired meanwhile */
    DoingCommandRead = false;
    (void)DisableNotifyInterrupt();
    (void)DisableCatchupInterrupt();
    wz_comm_reset();
    EmitErrorReport();
    debug_query_string = nullptr;
    AbortCurrentTransaction();
    MemoryContextSwitchTo(TopMemoryContext);
    FlushErrorState();
    QueryContext = nullptr;
    if (doing_extended_query_message)
        ignore_till_sync = true;
    xact_started = false;
    RESUME_INTERRUPTS();
}

void report_idle(void)
{
    if (IsTransactionOrTransactionBlock()) {
        set_ps_display("idle in transaction");
        zqstat_report_activity("<IDLE> in transaction");
    } else {
        set_ps_display("idle");
        zqstat_report_idle();
    }
}

[[noreturn]] void main_loop(void)
{
    bool send_ready_for_query = true;
    for (;;) {
        ZQ_TRY();
        {
            sigprocmask(SIG_SETMASK, &UnBlockSig, nullptr);
            for (;;) {
                /* The invariants above, where every message passes: no
                 * command is left open unless an extended-query message
                 * keeps it for Sync (a single-statement transaction never
                 * outlives its command), ReadyForQuery never goes out with
                 * one open, and after an error in an extended-query message
                 * nothing runs until Sync. */
                Assert(InterruptHoldoffCount == 0 && CritSectionCount == 0);
                Assert(xact_started ? IsTransactionOrTransactionBlock()
                                    : !IsTransactionOrTransactionBlock() || IsTransactionBlock());
                Assert(!(send_ready_for_query && xact_started));
                Assert(!ignore_till_sync || (!xact_started && !send_ready_for_query));
                doing_extended_query_message = false;
                MemoryContextSwitchTo(MessageContext);
                MemoryContextResetAndDeleteChildren(MessageContext);
                StringInfoData input_message;
                initStringInfo(&input_message);

                if (send_ready_for_query) {
                    report_idle();
                    ReadyForQuery(whereToSendOutput);
                    send_ready_for_query = false;
                }

                QueryCancelPending = false;
                DoingCommandRead = true;
                int firstchar = ReadCommand(&input_message);
                DoingCommandRead = false;

                if (got_SIGHUP) {
                    got_SIGHUP = false;
                    ProcessConfigFile(GUC_SIGHUP);
                }
                if (ignore_till_sync && firstchar != EOF)
                    continue;
                if (dispatch_message(firstchar, &input_message))
                    send_ready_for_query = true;
            }
        }
        ZQ_CATCH();
        {
            recover_from_error();
            send_ready_for_query = !ignore_till_sync;
        }
        ZQ_END_TRY();
    }
}

} // namespace

void start_xact_command(void)
{
    if (xact_started)
        return;
    ereport(DEBUG3, (errmsg_internal("StartTransactionCommand")));
    StartTransactionCommand();
    if (StatementTimeout > 0)
        enable_sig_alarm(StatementTimeout, true);
    else
        cancel_from_timeout = false;
    xact_started = true;
}

void finish_xact_command(void)
{
    if (!xact_started)
        return;
    disable_sig_alarm(true);
    ereport(DEBUG3, (errmsg_internal("CommitTransactionCommand")));
    CommitTransactionCommand();
    xact_started = false;
}

bool IsTransactionExitStmt(Node *parsetree)
{
    if (parsetree == nullptr || !IsA(parsetree, TransactionStmt))
        return false;
    TransactionStmtKind kind = reinterpret_cast<TransactionStmt *>(parsetree)->kind;
    return kind == TRANS_STMT_COMMIT || kind == TRANS_STMT_ROLLBACK ||
           kind == TRANS_STMT_ROLLBACK_TO || kind == TRANS_STMT_PREPARE;
}

/* The statement of a list holding exactly one utility Query, or null. */
static Node *single_utility_statement(List *parseTrees)
{
    if (list_length(parseTrees) != 1)
        return nullptr;
    auto *query = static_cast<Query *>(linitial(parseTrees));
    return query->commandType == CMD_UTILITY ? query->utilityStmt : nullptr;
}

bool IsTransactionExitStmtList(List *parseTrees)
{
    return IsTransactionExitStmt(single_utility_statement(parseTrees));
}

bool IsTransactionStmtList(List *parseTrees)
{
    Node *stmt = single_utility_statement(parseTrees);
    return stmt != nullptr && IsA(stmt, TransactionStmt);
}

int ZequantoMain(int argc, char *argv[], const char *username)
{
    if (!IsUnderZequhub && argc > 1) {
        if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-?") == 0) {
            usage(progname);
            exit(0);
        }
        if (strcmp(argv[1], "--version") == 0 || strcmp(argv[1], "-V") == 0) {
            puts("zequanto (ZequantoDB) " ZQ_VERSION "\n");
            exit(0);
        }
    }
    MyProcPid = getpid();
    set_ps_display("startup");
    SetProcessingMode(InitProcessing);
    set_stack_base();

    if (my_exec_path[0] == '\0' && find_my_exec(argv[0], my_exec_path) < 0)
        elog(FATAL, "%s: could not locate my own executable path", argv[0]);
    if (pkglib_path[0] == '\0')
        get_pkglib_path(my_exec_path, pkglib_path);

    EchoQuery = false;
    if (!IsUnderZequhub)
        InitializeGUCOptions();

    BackendSwitches sw;
    parse_switches(&sw, argc, argv);

    if (!IsUnderZequhub) {
        if (!SelectConfigFiles(sw.userDoption, argv[0]))
            proc_exit(1);
        zq_timezone_initialize();
    }
    install_signals();
    /* The crash report goes out in the session's protocol. */
    PrepareCrashMessage();

    const char *dbname = check_arguments(&sw, argc, argv, username);
    if (IsUnderZequhub)
        BaseInit();
    else
        start_standalone();

    ereport(DEBUG3, (errmsg_internal("InitZequanto")));
    bool am_superuser = InitZequanto(dbname, username);
    SetProcessingMode(NormalProcessing);

    /* Now the user's rights decide the deferred settings. */
    GucContext ctx = am_superuser ? GUC_SUPERUSER : GUC_USER;
    if (sw.debug_flag >= 0)
        set_debug_options(sw.debug_flag, ctx, GUC_S_CLIENT);
    ListCell *name_cell, *value_cell;
    forboth(name_cell, sw.guc_names, value_cell, sw.guc_values)
    {
        SetConfigOption(static_cast<char *>(lfirst(name_cell)),
                        static_cast<char *>(lfirst(value_cell)), ctx, GUC_S_CLIENT);
    }
    list_free_deep(sw.guc_names);
    list_free_deep(sw.guc_values);

    BeginReportingGUCOptions();
    if (IsUnderZequhub && Log_disconnections)
        on_proc_exit(log_disconnections, 0);
    if (whereToSendOutput == DestRemote && ZQ_PROTOCOL_MAJOR(FrontendProtocol) >= 2)
        send_backend_key();
    if (whereToSendOutput == DestDebug)
        printf("\nZequantoDB stand-alone backend %s\n", ZQ_VERSION);

    MessageContext =
        AllocSetContextCreate(TopMemoryContext, "MessageContext", ALLOCSET_DEFAULT_MINSIZE,
                              ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
    if (!IsUnderZequhub)
        ZqStartTime = GetCurrentTimestamp();
    main_loop();
}
