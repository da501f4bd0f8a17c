/*
 * The supervisor's start-up: ZequhubMain turns the server program into the
 * long-lived parent of every other server process.
 *
 * In order: switches and configuration, the data directory's checks and
 * lock, the listen sockets, shared memory and semaphores, the options file,
 * the signal handlers, the access file and ident map, and the startup
 * process that replays the WAL; then the loop (zequhub_loop.cpp), from
 * which it returns only when poll fails.  Everything set up before a fork
 * is inherited by the child.  Until the handlers are installed every report
 * also goes to standard error.
 */
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "port/exec.h"
#include "port/path.h"
#include "zq_config.h"
#include "server/foundation/datadir.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/guc.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/pathfmt.h"
#include "server/init/postinit.h"
#include "server/foundation/tz/zq_tz.h"
#include "server/nodes/list.h"
#include "server/process/autovacuum.h"
#include "server/process/be_secure.h"
#include "server/process/fork_process.h"
#include "server/process/hba.h"
#include "server/process/modes.h"
#include "server/process/syslogger.h"
#include "server/process/wire.h"
#include "server/process/zequanto.h"
#include "server/process/zequhub.h"
#include "server/process/zequhub_internal.h"
#include "server/process/zqstat.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/storage/file/fd.h"
#include "server/storage/ipc.h"
#include "server/storage/ipci.h"
#include "server/types/datetime.h"
#include "server/types/name.h"
#include "server/types/timestamp.h"

/* Settings, with their built-in defaults. */
bool EnableSSL = false;
bool SilentMode = false;
bool Log_connections = false;
bool Log_disconnections = false;
bool log_hostname = false;
// check_settings requires this to be strictly less than MaxBackends, so at least one connection is
// left for ordinary users.
int ReservedBackends = 2;
int PostPortNumber = 5432;
int Unix_socket_permissions = 0777;
int AuthenticationTimeout = 60;
int PreAuthDelay = 0;
char *Unix_socket_group = nullptr;
char *UnixSocketDir = nullptr;
// Null or empty means no TCP socket at all; open_listen_sockets then creates only the Unix-domain
// one. Both -h and -i write this setting, -i with "*".
char *ListenAddresses = nullptr;
char *preload_libraries_string = nullptr;
char *bonjour_name = nullptr;

// parse_switches appends each -o text here, so it must start out as an empty, terminated string.
char ExtraOptions[MAXEXTRAOPTIONS] = "";

namespace
{

// A relative name: it lands in the data directory because CreateOptsFile runs after
// ChangeToDataDir.
constexpr const char *OPTS_FILE = "zequhub.opts";

void usage(const char *prog)
{
    printf("%s is the ZequantoDB server.\n\n", prog);
    printf("Usage:\n  %s [OPTION]...\n\n", prog);
    printf("Options:\n");
    printf("  -B NBUFFERS     number of shared buffers\n");
    printf("  -c NAME=VALUE   set run-time parameter\n");
    printf("  -d 1-5          debugging level\n");
    printf("  -D DATADIR      database directory\n");
    printf("  -F              turn fsync off\n");
    printf("  -h HOSTNAME     host name or IP address to listen on\n");
    printf("  -i              enable TCP/IP connections\n");
    printf("  -k DIRECTORY    Unix-domain socket location\n");
    printf("  -l              enable SSL connections\n");
    printf("  -N MAX-CONNECT  maximum number of allowed connections\n");
    printf("  -o OPTIONS      pass \"OPTIONS\" to each server process\n");
    printf("  -p PORT         port number to listen on\n");
    printf("  -S              silent mode (start in background without logging output)\n");
    printf("  --help          show this help, then exit\n");
    printf("  --version       output version information, then exit\n");
    printf("\nDeveloper options:\n");
    printf("  -n              do not reinitialize shared memory after abnormal exit\n");
    printf("  -s              send SIGSTOP to all backend servers if one dies\n");
    printf("\nPlease read the documentation for the complete list of run-time\n"
           "configuration settings and how to set them on the command line or in\n"
           "the configuration file.\n\n"
           "Report bugs to the ZequantoDB developers.\n");
}

// Needs DataDir to be set already. Each failed test ends the process, so a return means that the
// directory exists, belongs to the effective user, is closed to others and holds a control file
// that can be opened.
void checkDataDir(void)
{
    Assert(DataDir != nullptr);
    struct stat stat_buf;
    // FATAL does not return, so stat_buf is filled for the tests below. A missing directory gets
    // its own message; other failures share one that shows the errno text.
    if (stat(DataDir, &stat_buf) != 0) {
        if (errno == ENOENT)
            ereport(FATAL, (errcode_for_file_access(),
                            errmsg("data directory \"%s\" does not exist", DataDir)));
        else
            ereport(FATAL, (errcode_for_file_access(),
                            errmsg("could not read permissions of directory \"%s\": %m", DataDir)));
    }
    if (stat_buf.st_uid != geteuid())
        ereport(FATAL, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                        errmsg("data directory \"%s\" has wrong ownership", DataDir),
                        errhint("The server must be started by the user that owns the data "
                                "directory.")));
    // Any single group or other bit is enough to refuse: mode 0750 leaves 0050 after the mask and
    // fails, while 0700 leaves 0 and passes.
    if (stat_buf.st_mode & (S_IRWXG | S_IRWXO))
        ereport(FATAL, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                        errmsg("data directory \"%s\" has group or world access", DataDir),
                        errdetail("Permissions should be u=rwx (0700).")));

    ValidateZqVersion(DataDir);

    char path[MAXZQPATH];
    snprintf_path(path, sizeof(path), "%s/global/zq_control", DataDir);
    // The file is opened only to show that it exists and can be read; its contents are not looked
    // at here.
    FILE *fp = fopen(path, "r");
    if (fp == nullptr) {
        write_stderr("%s: could not find the database system\n"
                     "Expected to find it in the directory \"%s\",\n"
                     "but could not open file \"%s\": %s\n",
                     progname, DataDir, path, strerror(errno));
        ExitZequhub(2);
    }
    fclose(fp);
}

// Carries on in a forked child while the original process ends. The process id changes here, so
// this has to run before anything records it, such as write_external_pid_file.
void zhdaemonize(void)
{
    pid_t pid = fork_process();
    if (pid == (pid_t)-1) {
        write_stderr("%s: could not fork background process: %s\n", progname, strerror(errno));
        ExitZequhub(1);
    }
    // The original process leaves through _exit, so neither exit callbacks nor stdio flushing run
    // twice, once in each process.
    if (pid != 0)
        _exit(0);

    MyProcPid = ZequhubPid = getpid();
    // setsid fails for a process group leader. The fresh child is never one, since its process id
    // differs from the group id it inherited.
    if (setsid() < 0) {
        write_stderr("%s: could not dissociate from controlling TTY: %s\n", progname,
                     strerror(errno));
        ExitZequhub(1);
    }
    // If /dev/null cannot be opened, the three standard descriptors simply stay as they were.
    int i = open("/dev/null", O_RDWR);
    if (i >= 0) {
        dup2(i, 0);
        dup2(i, 1);
        dup2(i, 2);
        // If one of descriptors 0 to 2 was closed beforehand, open may have returned that very
        // number; closing it would undo the redirection just made.
        if (i > 2)
            close(i);
    }
}

/* Writes zequhub.opts: the program's path, then every argument in double
 * quotes (so that a path with blanks survives a restart). */
bool CreateOptsFile(int argc, char *argv[], const char *fullprogname)
{
    // With the umask of 0077 set in ZequhubMain the file is created with mode 0600. An older file
    // is truncated.
    FILE *fp = fopen(OPTS_FILE, "w");
    if (fp == nullptr) {
        elog(LOG, "could not create file \"%s\": %m", OPTS_FILE);
        return false;
    }
    fprintf(fp, "%s", fullprogname);
    // Starts at 1 because fullprogname stands in for argv[0]. The arguments -D and "/my data"
    // become: "-D" "/my data".
    for (int i = 1; i < argc; i++)
        fprintf(fp, " \"%s\"", argv[i]);
    fputs("\n", fp);
    // Output is buffered, so a full disk may show up only when fclose flushes it; that is why its
    // result is tested.
    if (fclose(fp)) {
        elog(LOG, "could not write file \"%s\": %m", OPTS_FILE);
        return false;
    }
    return true;
}

// Unlike a failure to write the options file, a failure here is only reported and start-up goes
// on. MyProcPid is already the background child's id when silent mode forked.
void write_external_pid_file(void)
{
    if (external_pid_file == nullptr || external_pid_file[0] == '\0')
        return;
    FILE *fpidfile = fopen(external_pid_file, "w");
    if (fpidfile == nullptr) {
        write_stderr("%s: could not write external PID file \"%s\": %s\n", progname,
                     external_pid_file, strerror(errno));
        return;
    }
    fprintf(fpidfile, "%d\n", MyProcPid);
    fclose(fpidfile);
}

/* "-c name=value" and "--name=value". */
void set_long_option(const char *arg, bool dashdash)
{
    // Both strings come from the C allocator and belong to this function, hence free rather than
    // pfree. A null value means the argument held no value, as in "-c fsync".
    char *name, *value;
    ParseLongOption(arg, &name, &value);
    if (value == nullptr) {
        if (dashdash)
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("--%s requires a value", arg)));
        else
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("-c %s requires a value", arg)));
    }
    SetConfigOption(name, value, GUC_ZEQUHUB, GUC_S_ARGV);
    free(name);
    free(value);
}

/* Parses the switches; returns the -D value (or null). */
char *parse_switches(int argc, char *argv[])
{
    char *userDoption = nullptr;
    int opt;
    // getopt prints its own message for an unknown switch or a missing argument, so the default
    // case below only adds the hint.
    opterr = 1;
    // The leading "+" stops the scan at the first non-option and keeps argv in its given order,
    // which CreateOptsFile later writes out. The closing "-:" makes "-" a switch with an argument,
    // so "--port=5433" arrives as opt '-' with optarg "port=5433".
    while ((opt = getopt(argc, argv, "+A:a:B:b:c:D:d:Fh:ik:lm:MN:no:p:Ss-:")) != -1) {
        switch (opt) {
        case 'A':
            write_stderr("%s: assert checking is not compiled in\n", progname);
            break;
        case 'a':
        case 'b':
        case 'm':
        case 'M':
        case 'n':
            /* accepted and ignored */
            break;
        case 'B':
            SetConfigOption("shared_buffers", optarg, GUC_ZEQUHUB, GUC_S_ARGV);
            break;
        case 'D':
            // Points into argv, so it must not be freed; with several -D switches the last one
            // wins.
            userDoption = optarg;
            break;
        case 'd':
            set_debug_options(atoi(optarg), GUC_ZEQUHUB, GUC_S_ARGV);
            break;
        case 'F':
            SetConfigOption("fsync", "false", GUC_ZEQUHUB, GUC_S_ARGV);
            break;
        case 'h':
            SetConfigOption("listen_addresses", optarg, GUC_ZEQUHUB, GUC_S_ARGV);
            break;
        case 'i':
            SetConfigOption("listen_addresses", "*", GUC_ZEQUHUB, GUC_S_ARGV);
            break;
        case 'k':
            SetConfigOption("unix_socket_directory", optarg, GUC_ZEQUHUB, GUC_S_ARGV);
            break;
        case 'l':
            SetConfigOption("ssl", "true", GUC_ZEQUHUB, GUC_S_ARGV);
            break;
        case 'N':
            SetConfigOption("max_connections", optarg, GUC_ZEQUHUB, GUC_S_ARGV);
            break;
        case 'o': {
            // Appends behind what earlier -o switches left: -o "-F" -o "-S 1024" gives " -F -S
            // 1024". snprintf gets only the remaining room, at least one byte, so the buffer stays
            // terminated.
            size_t used = strlen(ExtraOptions);
            snprintf(ExtraOptions + used, sizeof(ExtraOptions) - used, " %s", optarg);
            break;
        }
        case 'p':
            SetConfigOption("port", optarg, GUC_ZEQUHUB, GUC_S_ARGV);
            break;
        case 'S':
            SetConfigOption("silent_mode", "true", GUC_ZEQUHUB, GUC_S_ARGV);
            break;
        case 's':
            SendStop = true;
            break;
        case 'c':
        case '-':
            set_long_option(optarg, opt == '-');
            break;
        default:
            write_stderr("Try \"%s --help\" for more information.\n", progname);
            ExitZequhub(1);
        }
    }
    // The scan stopped at the first non-option, so with "foo -F" the -F is not applied either;
    // "foo" is reported and the process exits.
    if (optind < argc) {
        write_stderr("%s: invalid argument: \"%s\"\n", progname, argv[optind]);
        write_stderr("Try \"%s --help\" for more information.\n", progname);
        ExitZequhub(1);
    }
    return userDoption;
}

// Checks values that depend on each other, which is possible only once both the switches and the
// configuration files have been dealt with.
void check_settings(void)
{
    // With 100 backends at least 200 buffers are needed; with 5 the product is only 10, so the
    // floor of 16 decides.
    if (NBuffers < 2 * MaxBackends || NBuffers < 16) {
        write_stderr("%s: the number of buffers (-B) must be at least twice the number of allowed "
                     "connections (-N) and at least 16\n",
                     progname);
        ExitZequhub(1);
    }
    if (ReservedBackends >= MaxBackends) {
        write_stderr("%s: superuser_reserved_connections must be less than max_connections\n",
                     progname);
        ExitZequhub(1);
    }
    if (!CheckDateTokenTables()) {
        write_stderr("%s: invalid datetoken tables, please fix\n", progname);
        ExitZequhub(1);
    }
}

void dump_environment(char **envp)
{
    ereport(DEBUG3, (errmsg_internal("%s: ZequhubMain: initial environ dump:", progname)));
    ereport(DEBUG3, (errmsg_internal("-----------------------------------------")));
    // The environment array has no count; a null pointer ends it.
    for (char **p = envp; *p; ++p)
        ereport(DEBUG3, (errmsg_internal("\t%s", *p)));
    ereport(DEBUG3, (errmsg_internal("-----------------------------------------")));
}

void open_listen_sockets(void)
{
    // A static array starts as zeros, and 0 is a valid descriptor. ServerLoop and
    // CloseZequhubPorts take -1 as the mark of an unused slot, so it must be set before the first
    // socket is stored.
    for (int i = 0; i < MAXLISTEN; i++)
        ListenSocket[i] = -1;

    if (ListenAddresses != nullptr && ListenAddresses[0] != '\0') {
        // The split works on a copy, so the setting itself stays intact. The copy is released only
        // after the last use of the list.
        char *rawstring = pstrdup(ListenAddresses);
        List *elemlist;
        if (!SplitIdentifierString(rawstring, ',', &elemlist))
            ereport(FATAL, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                            errmsg("invalid list syntax for \"listen_addresses\"")));
        bool success = false;
        ListCell *l;
        foreach (l, elemlist) {
            char *curhost = static_cast<char *>(lfirst(l));
            /* TCP is IPv4 only: "*" is every IPv4 address. */
            int status = StreamServerPort(AF_INET, strcmp(curhost, "*") == 0 ? nullptr : curhost,
                                          (unsigned short)PostPortNumber, UnixSocketDir,
                                          ListenSocket, MAXLISTEN);
            if (status == 0)
                success = true;
            else
                ereport(WARNING, (errmsg("could not create listen socket for \"%s\"", curhost)));
        }
        // One address that works is enough: with three listed and two failing, start-up goes on
        // with two warnings. A list that splits into no elements is not an error.
        if (!success && list_length(elemlist) > 0)
            ereport(FATAL, (errmsg("could not create any TCP/IP sockets")));
        list_free(elemlist);
        pfree(rawstring);
    }

    if (StreamServerPort(AF_UNIX, nullptr, (unsigned short)PostPortNumber, UnixSocketDir,
                         ListenSocket, MAXLISTEN) != 0)
        ereport(WARNING, (errmsg("could not create Unix-domain socket")));

    // Slots fill from index 0, so an empty first slot means that neither a TCP nor a Unix-domain
    // socket was created and no client could ever connect.
    if (ListenSocket[0] == -1)
        ereport(FATAL, (errmsg("no socket created for listening")));
}

} // namespace

// Runs once at start-up and again from reaper after a crash, there only when the processes
// attached to the old memory are gone and shmem_exit has released it.
void reset_shared(int port)
{
    CreateSharedMemoryAndSemaphores(false, port);
}

// A forked auxiliary process also ends here when BootstrapMain returns; ForgetZequhubState has by
// then dropped the supervisor's callbacks, so the child does not run them.
void ExitZequhub(int status)
{
    proc_exit(status);
}

// Returns to its caller only for the help and version switches; every other way out goes through
// ExitZequhub or a FATAL report.
int ZequhubMain(int argc, char *argv[])
{
    MyProcPid = ZequhubPid = getpid();
    IsZequhubEnvironment = true;

    // Only the first argument is looked at, before any set-up, so these switches work without a
    // data directory.
    if (argc > 1) {
        if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-?") == 0) {
            usage(progname);
            return 0;
        }
        if (strcmp(argv[1], "--version") == 0 || strcmp(argv[1], "-V") == 0) {
            puts("zequhub (ZequantoDB) " ZQ_VERSION);
            return 0;
        }
    }

    // Set before any file is created: a file asked for with mode 0666 comes out as 0600.
    umask((mode_t)0077);
    // Start-up allocations go into a context of their own, so that a child can give them all back
    // at once in ForgetZequhubState.
    ZequhubContext = AllocSetContextCreate(TopMemoryContext, "Zequhub", ALLOCSET_DEFAULT_MINSIZE,
                                           ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
    MemoryContextSwitchTo(ZequhubContext);

    // A relative argv[0] makes sense only from the directory the program was started in, so it is
    // resolved before ChangeToDataDir.
    if (find_my_exec(argv[0], my_exec_path) < 0)
        elog(FATAL, "%s: could not locate my own executable path", argv[0]);
    get_pkglib_path(my_exec_path, pkglib_path);

    InitializeGUCOptions();
    char *userDoption = parse_switches(argc, argv);

    if (!SelectConfigFiles(userDoption, progname))
        ExitZequhub(2);
    checkDataDir();
    ChangeToDataDir();
    check_settings();
    // getopt keeps its position in a global that forked children inherit; the reset lets the next
    // scan of an argument vector begin at its first switch.
    optind = 1;

    extern char **environ;
    dump_environment(environ);

    if (SilentMode)
        zhdaemonize();
    // Taken after the fork of silent mode, so that the surviving process holds it, and before
    // RemoveZqTempFiles, which must not delete the files of another server running in the same
    // directory.
    CreateDataDirLockFile(true);
    zq_timezone_initialize();
    if (EnableSSL)
        secure_initialize();
    if (preload_libraries_string != nullptr && preload_libraries_string[0] != '\0')
        process_preload_libraries(preload_libraries_string);
    RemoveZqTempFiles();

    open_listen_sockets();
    reset_shared(PostPortNumber);
    set_max_safe_fds();
    // The list head must exist before the loop: have_backends and CountChildren hand it to
    // DLGetHead without a null test.
    BackendList = DLNewList();

    if (!CreateOptsFile(argc, argv, my_exec_path))
        ExitZequhub(1);
    write_external_pid_file();

    // Every signal is blocked from here until ServerLoop sleeps in ppoll. This has to come before
    // the first child is started: the SIGCHLD of one that dies early then stays pending and is
    // handled in the loop, rather than being dropped by the default action.
    InitZequhubSignals();
    SysLoggerPID = SysLogger_Start();
    /* From here on reports go only where log_destination sends them. */
    whereToSendOutput = DestNone;
    zqstat_init();

    load_hba(false);
    load_ident();
    PrepareBackendExitMessages();

    // While this id is non-zero canAcceptConnections answers ADMIT_STARTING. No test for failure
    // is needed, because StartChildProcess itself exits when the startup process cannot be forked.
    // The background writer follows only when reap_startup sees a clean exit.
    StartupPID = StartChildProcess(StartupProcess);
    ZqStartTime = GetCurrentTimestamp();
    autovac_init();

    // An orderly shutdown does not pass through here: reaper calls ExitZequhub(0) from inside the
    // loop. The loop returns only -1, which becomes exit status 1.
    int status = ServerLoop();
    ExitZequhub(status != 0 ? 1 : 0);
}
