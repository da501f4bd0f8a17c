/*
 * Least version of the bootstrap entry until bootstrap mode exists: it
 * runs the supervisor's auxiliary processes (-x2, the startup process, and
 * -x3, the background writer); building a new cluster (-x1, "-boot")
 * answers "not available yet".
 *
 * The auxiliary processes start in bootstrap processing mode, so that the
 * storage manager keeps their fsync requests in the process (the
 * background writer syncs them at checkpoints).
 */
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "server/foundation/elog.h"
#include "server/foundation/flatfiles.h"
#include "server/foundation/guc.h"
#include "server/foundation/miscadmin.h"
#include "server/process/bgwriter.h"
#include "server/process/modes.h"
#include "server/process/zequanto.h"
#include "server/process/zqsignal.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/storage/file/fd.h"
#include "server/storage/freespace/freespace.h"
#include "server/storage/ipc.h"
#include "server/storage/proc.h"
#include "server/storage/smgr/smgr.h"
#include "server/transam/xlog.h"

namespace
{

/* SIGQUIT (a crash elsewhere, or an immediate shutdown): nothing of shared
 * memory may be touched on the way out. */
void startup_quickdie(int)
{
    _exit(1);
}

/* The startup process listens to SIGQUIT only; the supervisor forked it
 * with every signal blocked. */
void startup_signals(void)
{
    static const int ignored[] = {SIGHUP, SIGINT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE};
    for (int signo : ignored)
        wzsignal(signo, SIG_IGN);
    wzsignal(SIGCHLD, SIG_DFL);
    wzsignal(SIGQUIT, startup_quickdie);
    sigprocmask(SIG_SETMASK, &UnBlockSig, nullptr);
}

/* The process-local set-up every auxiliary process needs. */
void aux_process_init(int dummy_proc)
{
    InitFileAccess();
    smgrinit();
    InitBufferPoolAccess();
    InitBufferPoolBackend();
    InitDummyProcess(dummy_proc);
}

/* The switches of the bootstrap entry; returns the process kind. */
int parse_switches(int argc, char *argv[])
{
    int kind = BootstrapProcess;
    int opt;
    optind = 1;
    /* "-boot" is the mode word of main's dispatch, not a switch. */
    if (argc > 1 && strcmp(argv[1], "-boot") == 0)
        optind = 2;
    while ((opt = getopt(argc, argv, "+B:c:d:D:Fo:p:x:-:")) != -1) {
        switch (opt) {
        case 'B':
            SetConfigOption("shared_buffers", optarg, GUC_ZEQUHUB, GUC_S_ARGV);
            break;
        case 'd':
            set_debug_options(atoi(optarg), GUC_ZEQUHUB, GUC_S_ARGV);
            break;
        case 'F':
            SetConfigOption("fsync", "false", GUC_ZEQUHUB, GUC_S_ARGV);
            break;
        case 'x':
            kind = atoi(optarg);
            break;
        case 'c':
        case '-':
        case 'D':
        case 'o':
        case 'p':
            /* Meaningful to bootstrap mode only. */
            break;
        default:
            write_stderr("Try \"%s --help\" for more information.\n", progname);
            exit(1);
        }
    }
    return kind;
}

} // namespace

int BootstrapMain(int argc, char *argv[])
{
    MyProcPid = getpid();
    int kind = parse_switches(argc, argv);
    if (!IsUnderZequhub || kind == BootstrapProcess)
        return mode_not_available("bootstrap mode");

    SetProcessingMode(BootstrapProcessing);
    switch (kind) {
    case StartupProcess:
        startup_signals();
        aux_process_init(DUMMY_PROC_DEFAULT);
        StartupXLOG();
        LoadFreeSpaceMap();
        BuildFlatFiles(false);
        proc_exit(0);
    case BgWriterProcess:
        aux_process_init(DUMMY_PROC_BGWRITER);
        InitXLOGAccess();
        BackgroundWriterMain();
    default:
        elog(PANIC, "unrecognized XLOG op: %d", kind);
    }
    return 1;
}
