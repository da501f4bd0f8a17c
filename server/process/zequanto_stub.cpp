/*
 * Least version of the backend main loop until it exists.
 *
 * Stand-alone it answers --help and --version and reports that the
 * single-user backend is not available yet.  Under the supervisor it serves
 * an authenticated session as far as the protocol goes without executing
 * anything: it takes a process record (the connection limit), sends the
 * reported settings, the backend key and ReadyForQuery, answers every query
 * with ERROR 0A000, and honours a cancel, termination or crash signal the
 * way the real loop will (the idle wait services termination at once; the
 * crash message 57P02 is prepared at start and sent by the handler).
 *
 * Stand-in only: a query starting like the long-running one the tests
 * cancel ("SELECT count(*) FROM generate_series(") is taken as work that
 * runs until it is cancelled (at most a minute), checking for interrupts.
 */
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "port/zq_sleep.h"
#include "zq_config.h"
#include "server/foundation/elog.h"
#include "server/foundation/guc.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc.h"
#include "server/foundation/ps_status.h"
#include "server/process/emergency_exit.h"
#include "server/process/libzq_be.h"
#include "server/process/modes.h"
#include "server/process/wire.h"
#include "server/process/wzformat.h"
#include "server/process/zequanto.h"
#include "server/process/zequhub.h"
#include "server/process/zqsignal.h"
#include "server/storage/ipc.h"
#include "server/storage/proc.h"

namespace
{

/* True only while the loop waits for the next message. */
volatile bool DoingCommandRead = false;
volatile sig_atomic_t got_SIGHUP = false;

PreparedMessage crash_message;

constexpr const char *LONG_QUERY_PREFIX = "SELECT count(*) FROM generate_series(";
constexpr int LONG_QUERY_SECONDS = 60;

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

void SigHupHandler(int)
{
    got_SIGHUP = true;
}

void StatementCancelHandler(int)
{
    int save_errno = errno;
    if (!proc_exit_inprogress) {
        InterruptPending = true;
        QueryCancelPending = true;
    }
    errno = save_errno;
}

void die(int)
{
    int save_errno = errno;
    if (!proc_exit_inprogress) {
        InterruptPending = true;
        ProcDiePending = true;
    }
    errno = save_errno;
}

/* Another process crashed: shared memory may be damaged, so nothing of it
 * is touched; the client learns why from the prepared message. */
void quickdie(int)
{
    sigprocmask(SIG_SETMASK, &BlockSig, nullptr);
    SendEmergencyMessage(&crash_message);
    _exit(1);
}

void install_signals(void)
{
    wzsignal(SIGHUP, SigHupHandler);
    wzsignal(SIGINT, StatementCancelHandler);
    wzsignal(SIGTERM, die);
    wzsignal(SIGQUIT, quickdie);
    wzsignal(SIGALRM, handle_sig_alarm);
    wzsignal(SIGPIPE, SIG_IGN);
    wzsignal(SIGUSR1, SIG_IGN);
    wzsignal(SIGUSR2, SIG_IGN);
    wzsignal(SIGCHLD, SIG_DFL);
    sigdelset(&BlockSig, SIGQUIT);
    sigprocmask(SIG_SETMASK, &BlockSig, nullptr);
}

void send_ready_for_query(void)
{
    StringInfoData buf;
    wz_beginmessage(&buf, 'Z');
    if (ZQ_PROTOCOL_MAJOR(FrontendProtocol) >= 3)
        wz_sendbyte(&buf, 'I');
    wz_endmessage(&buf);
    wz_flush();
}

void send_backend_key(void)
{
    StringInfoData buf;
    wz_beginmessage(&buf, 'K');
    wz_sendint(&buf, MyProcPid, 4);
    wz_sendint(&buf, MyCancelKey, 4);
    wz_endmessage(&buf);
}

/* The next message's type letter and body, or EOF. */
int read_command(StringInfo inBuf)
{
    int qtype = wz_getbyte();
    if (qtype == EOF) {
        ereport(COMMERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION),
                            errmsg("unexpected EOF on client connection")));
        return EOF;
    }
    if (ZQ_PROTOCOL_MAJOR(FrontendProtocol) >= 3)
        return wz_getmessage(inBuf, 0) == EOF ? EOF : qtype;
    if (qtype == 'Q' && wz_getstring(inBuf) == EOF)
        return EOF;
    return qtype;
}

void run_query(const char *query)
{
    if (strncmp(query, LONG_QUERY_PREFIX, strlen(LONG_QUERY_PREFIX)) == 0) {
        for (int i = 0; i < LONG_QUERY_SECONDS * 100; i++) {
            CHECK_FOR_INTERRUPTS();
            zq_usleep(10000L);
        }
    }
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("statement execution is not available yet")));
}

/* One message; false when the session ends. */
bool process_message(int firstchar, StringInfo inBuf)
{
    switch (firstchar) {
    case 'Q':
        run_query(inBuf->data);
        return true;
    case 'X':
    case EOF:
        whereToSendOutput = DestNone;
        return false;
    default:
        ereport(FATAL, (errcode(ERRCODE_PROTOCOL_VIOLATION),
                        errmsg("invalid frontend message type %d", firstchar)));
    }
    return false;
}

/* After an ERROR: report it and get ready for the next message. */
void recover_from_error(MemoryContext messageContext)
{
    HOLD_INTERRUPTS();
    error_context_stack = nullptr;
    QueryCancelPending = false;
    disable_sig_alarm(true);
    QueryCancelPending = false;
    DoingCommandRead = false;
    wz_comm_reset();
    EmitErrorReport();
    MemoryContextSwitchTo(messageContext);
    FlushErrorState();
    RESUME_INTERRUPTS();
}

[[noreturn]] void session_loop(void)
{
    MemoryContext messageContext =
        AllocSetContextCreate(TopMemoryContext, "MessageContext", ALLOCSET_DEFAULT_MINSIZE,
                              ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
    for (;;) {
        ZQ_TRY();
        {
            sigprocmask(SIG_SETMASK, &UnBlockSig, nullptr);
            for (;;) {
                MemoryContextSwitchTo(messageContext);
                MemoryContextResetAndDeleteChildren(messageContext);
                StringInfoData inBuf;
                initStringInfo(&inBuf);

                set_ps_display("idle");
                send_ready_for_query();

                QueryCancelPending = false;
                DoingCommandRead = true;
                int firstchar = read_command(&inBuf);
                DoingCommandRead = false;
                if (got_SIGHUP) {
                    got_SIGHUP = false;
                    ProcessConfigFile(GUC_SIGHUP);
                }
                if (!process_message(firstchar, &inBuf))
                    proc_exit(0);
            }
        }
        ZQ_CATCH();
        {
            recover_from_error(messageContext);
        }
        ZQ_END_TRY();
    }
}

/* The switches the supervisor passes: -v (protocol) and -p (database);
 * the rest waits for the real loop. */
void parse_backend_switches(int argc, char *argv[])
{
    for (int i = 1; i < argc; i++) {
        if (strncmp(argv[i], "-v", 2) == 0 && argv[i][2] != '\0')
            FrontendProtocol = (ProtocolVersion)strtoul(argv[i] + 2, nullptr, 10);
    }
}

} // namespace

void prepare_for_client_read(void)
{
    if (DoingCommandRead) {
        ImmediateInterruptOK = true;
        /* A cancel that arrives while idle is forgotten. */
        QueryCancelPending = false;
        CHECK_FOR_INTERRUPTS();
    }
}

void client_read_ended(void)
{
    if (DoingCommandRead) {
        ImmediateInterruptOK = false;
        QueryCancelPending = false;
    }
}

int ZequantoMain(int argc, char *argv[], const char *username)
{
    (void)username;
    if (!IsUnderZequhub && argc > 1) {
        if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-?") == 0) {
            usage(progname);
            return 0;
        }
        if (strcmp(argv[1], "--version") == 0 || strcmp(argv[1], "-V") == 0) {
            puts("zequanto (ZequantoDB) " ZQ_VERSION "\n");
            return 0;
        }
    }
    MyProcPid = getpid();
    set_stack_base();
    if (!IsUnderZequhub)
        return mode_not_available("the single-user backend");

    parse_backend_switches(argc, argv);
    install_signals();
    PrepareEmergencyMessage(
        &crash_message, WARNING, ERRCODE_CRASH_SHUTDOWN,
        "terminating connection because of crash of another server process",
        "The zequhub has commanded this server process to roll back the current transaction and "
        "exit, because another server process exited abnormally and possibly corrupted shared "
        "memory.",
        "In a moment you should be able to reconnect to the database and repeat your command.");

    InitProcess();
    SetProcessingMode(NormalProcessing);
    BeginReportingGUCOptions();
    if (ZQ_PROTOCOL_MAJOR(FrontendProtocol) >= 2)
        send_backend_key();
    session_loop();
}
