/*
 * The supervisor's loop: connections, children, signals, crashes and
 * shutdown.
 *
 * Signals: the handlers only raise a flag and write a byte to a pipe of the
 * supervisor's own.  The supervisor keeps every signal blocked except while
 * it sleeps in ppoll on its listen sockets and that pipe, so a signal ends
 * the sleep (and the byte makes sure of it); reload, shutdown, requests of
 * children and the reaping of dead children then run as ordinary code in
 * ServerLoop, never inside a handler.  Children are forked with every
 * signal blocked and install their own handlers.
 *
 * Children: BackendList holds every live backend; the auxiliary processes
 * have one process id each (0 when none runs).  A child attached to shared
 * memory that ends with a non-zero status or by a signal is a crash: every
 * other child is told to quit (SIGQUIT, or SIGSTOP with -s), FatalError is
 * set, and once the last of them is gone shared memory is made anew and
 * the startup process replays the WAL again, unless a shutdown was asked
 * for: then the supervisor exits with status 1 and the next start
 * recovers.  A backend ends with status 0 also after a FATAL error; the
 * startup process ends with 1 when recovery fails, which stops the
 * supervisor.
 *
 * Shutdown: SIGTERM (smart) waits for the sessions and refuses new ones,
 * SIGINT (fast) terminates the sessions; both end when the background
 * writer, told with SIGUSR2, has written the shutdown checkpoint and exits
 * 0.  SIGQUIT (immediate) tells every child to quit and exits at once.
 */
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "port/zq_random.h"
#include "server/foundation/datadir.h"
#include "server/foundation/elog.h"
#include "server/foundation/guc.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/process/autovacuum.h"
#include "server/process/be_secure.h"
#include "server/process/fork_process.h"
#include "server/process/hba.h"
#include "server/process/modes.h"
#include "server/process/syslogger.h"
#include "server/process/wire.h"
#include "server/process/zequhub.h"
#include "server/process/zequhub_internal.h"
#include "server/process/zqarch.h"
#include "server/process/zqsignal.h"
#include "server/process/zqstat.h"
#include "server/storage/ipc.h"
#include "server/transam/xlog.h"

namespace
{
int CountChildren(void);
} // namespace

Dllist *BackendList = nullptr;
int ListenSocket[MAXLISTEN];

int StartupPID = 0;
int BgWriterPID = 0;
int AutoVacPID = 0;
int ZqArchPID = 0;
int ZqStatPID = 0;
int SysLoggerPID = 0;

int Shutdown = NoShutdown;
bool FatalError = false;
bool SendStop = false;

namespace
{

/* ---- Signals: flags and the wake-up pipe ---- */

volatile sig_atomic_t got_SIGHUP = false;
volatile sig_atomic_t got_SIGUSR1 = false;
volatile sig_atomic_t got_SIGCHLD = false;
volatile sig_atomic_t got_SIGTERM = false;
volatile sig_atomic_t got_SIGINT = false;
volatile sig_atomic_t got_SIGQUIT = false;

int selfpipe[2] = {-1, -1};

void wake_loop(void)
{
    int save_errno = errno;
    if (selfpipe[1] >= 0) {
        char c = 0;
        /* A full pipe already holds a wake-up. */
        (void)!write(selfpipe[1], &c, 1);
    }
    errno = save_errno;
}

void zequhub_signal_handler(int signo)
{
    switch (signo) {
    case SIGHUP:
        got_SIGHUP = true;
        break;
    case SIGUSR1:
        got_SIGUSR1 = true;
        break;
    case SIGCHLD:
        got_SIGCHLD = true;
        break;
    case SIGTERM:
        got_SIGTERM = true;
        break;
    case SIGINT:
        got_SIGINT = true;
        break;
    case SIGQUIT:
        got_SIGQUIT = true;
        break;
    default:
        break;
    }
    wake_loop();
}

void dummy_handler(int) {}

void drain_selfpipe(void)
{
    char buf[64];
    while (read(selfpipe[0], buf, sizeof(buf)) > 0)
        ;
}

/* ---- Children ---- */

bool have_backends(void)
{
    return DLGetHead(BackendList) != nullptr;
}

void signal_child(int pid, int signo)
{
    if (pid != 0)
        kill(pid, signo);
}

void SignalChildren(int signo)
{
    for (Dlelem *curr = DLGetHead(BackendList); curr != nullptr; curr = DLGetSucc(curr)) {
        BackendEntry *bp = static_cast<BackendEntry *>(DLE_VAL(curr));
        ereport(DEBUG4, (errmsg_internal("sending signal %d to process %d", signo, bp->pid)));
        kill(bp->pid, signo);
    }
}

void LogChildExit(int lev, const char *procname, int pid, int exitstatus)
{
    if (WIFEXITED(exitstatus))
        ereport(lev, (errmsg("%s (PID %d) exited with exit code %d", procname, pid,
                             WEXITSTATUS(exitstatus))));
    else if (WIFSIGNALED(exitstatus))
        ereport(lev, (errmsg("%s (PID %d) was terminated by signal %d", procname, pid,
                             WTERMSIG(exitstatus))));
    else
        ereport(lev, (errmsg("%s (PID %d) exited with unexpected status %d", procname, pid,
                             exitstatus)));
}

/* The signal that tells a surviving child of a crash to stop. */
int crash_signal(void)
{
    return SendStop ? SIGSTOP : SIGQUIT;
}

const char *crash_signal_name(void)
{
    return SendStop ? "SIGSTOP" : "SIGQUIT";
}

/* Tells one auxiliary process of the crash, or forgets it when it is the
 * one that crashed. */
void crash_aux(int *auxpid, int crashedpid, bool stoppable)
{
    if (*auxpid == crashedpid)
        *auxpid = 0;
    else if (*auxpid != 0 && !FatalError) {
        int signo = stoppable ? crash_signal() : SIGQUIT;
        ereport(DEBUG2, (errmsg_internal("sending %s to process %d",
                                         signo == SIGSTOP ? "SIGSTOP" : "SIGQUIT", *auxpid)));
        kill(*auxpid, signo);
    }
}

void HandleChildCrash(int pid, int exitstatus, const char *procname)
{
    if (!FatalError) {
        LogChildExit(LOG, procname, pid, exitstatus);
        ereport(LOG, (errmsg("terminating any other active server processes")));
    }

    Dlelem *next;
    for (Dlelem *curr = DLGetHead(BackendList); curr != nullptr; curr = next) {
        next = DLGetSucc(curr);
        BackendEntry *bp = static_cast<BackendEntry *>(DLE_VAL(curr));
        if (bp->pid == pid) {
            DLRemove(curr);
            free(bp);
            zqstat_beterm(pid);
        } else if (!FatalError) {
            ereport(DEBUG2,
                    (errmsg_internal("sending %s to process %d", crash_signal_name(), bp->pid)));
            kill(bp->pid, crash_signal());
        }
    }
    crash_aux(&BgWriterPID, pid, true);
    crash_aux(&AutoVacPID, pid, true);
    crash_aux(&ZqArchPID, pid, false);
    crash_aux(&ZqStatPID, pid, false);

    FatalError = true;
}

void CleanupBackend(int pid, int exitstatus)
{
    LogChildExit(DEBUG2, "server process", pid, exitstatus);
    /* Under the supervisor even a FATAL error exits with 0: anything else
     * (a signal, PANIC's abort, status 1) may have left shared memory
     * damaged. */
    if (exitstatus != 0) {
        HandleChildCrash(pid, exitstatus, "server process");
        return;
    }
    for (Dlelem *curr = DLGetHead(BackendList); curr != nullptr; curr = DLGetSucc(curr)) {
        BackendEntry *bp = static_cast<BackendEntry *>(DLE_VAL(curr));
        if (bp->pid == pid) {
            DLRemove(curr);
            free(bp);
            zqstat_beterm(pid);
            break;
        }
    }
}

/* The background writer writes the shutdown checkpoint and exits; the
 * processes not attached to shared memory are told to quit. */
void finish_shutdown(void)
{
    if (BgWriterPID == 0)
        BgWriterPID = StartChildProcess(BgWriterProcess);
    signal_child(BgWriterPID, SIGUSR2);
    signal_child(ZqArchPID, SIGQUIT);
    signal_child(ZqStatPID, SIGQUIT);
}

/* Starts the processes that run once recovery is done. */
void start_after_recovery(void)
{
    if (ZqArchPID == 0 && XLogArchivingActive())
        ZqArchPID = zqarch_start();
    if (ZqStatPID == 0)
        ZqStatPID = zqstat_start();
}

/* Whether no startup process runs, no crash is being handled and no
 * shutdown was asked for: the state in which helpers may start. */
bool running_normally(void)
{
    return StartupPID == 0 && !FatalError && Shutdown == NoShutdown;
}

void reap_startup(int pid, int exitstatus)
{
    StartupPID = 0;
    if (exitstatus != 0) {
        LogChildExit(LOG, "startup process", pid, exitstatus);
        ereport(LOG, (errmsg("aborting startup due to startup process failure")));
        ExitZequhub(1);
    }
    FatalError = false;
    /* Recovery may have rewritten the role file. */
    load_role();
    BgWriterPID = StartChildProcess(BgWriterProcess);
    if (Shutdown > NoShutdown) {
        signal_child(BgWriterPID, SIGUSR2);
        return;
    }
    start_after_recovery();
}

void reaper(void)
{
    ereport(DEBUG4, (errmsg_internal("reaping dead processes")));
    int exitstatus;
    pid_t pid;
    while ((pid = waitpid(-1, &exitstatus, WNOHANG)) > 0) {
        if (pid == StartupPID) {
            reap_startup(pid, exitstatus);
            continue;
        }
        if (pid == BgWriterPID) {
            BgWriterPID = 0;
            if (exitstatus == 0 && Shutdown > NoShutdown && !FatalError && !have_backends() &&
                AutoVacPID == 0)
                ExitZequhub(0);
            HandleChildCrash(pid, exitstatus, "background writer process");
            continue;
        }
        if (pid == AutoVacPID) {
            AutoVacPID = 0;
            autovac_stopped();
            if (exitstatus != 0)
                HandleChildCrash(pid, exitstatus, "autovacuum process");
            continue;
        }
        if (pid == ZqArchPID) {
            ZqArchPID = 0;
            if (exitstatus != 0)
                LogChildExit(LOG, "archiver process", pid, exitstatus);
            if (XLogArchivingActive() && running_normally())
                ZqArchPID = zqarch_start();
            continue;
        }
        if (pid == ZqStatPID) {
            ZqStatPID = 0;
            if (exitstatus != 0)
                LogChildExit(LOG, "statistics collector process", pid, exitstatus);
            if (running_normally())
                ZqStatPID = zqstat_start();
            continue;
        }
        if (pid == SysLoggerPID) {
            SysLoggerPID = SysLogger_Start();
            if (exitstatus != 0)
                LogChildExit(LOG, "system logger process", pid, exitstatus);
            continue;
        }
        CleanupBackend((int)pid, exitstatus);
    }

    if (FatalError) {
        /* The archiver and the statistics processes do not use shared
         * memory: they need not be gone. */
        if (!have_backends() && StartupPID == 0 && BgWriterPID == 0 && AutoVacPID == 0) {
            /* Asked to stop: recovery is left to the next start, so that
             * a crash that keeps coming back cannot hold the supervisor. */
            if (Shutdown > NoShutdown) {
                ereport(LOG, (errmsg("all server processes terminated; shutting down")));
                ExitZequhub(1);
            }
            ereport(LOG, (errmsg("all server processes terminated; reinitializing")));
            shmem_exit(0);
            reset_shared(PostPortNumber);
            StartupPID = StartChildProcess(StartupProcess);
        }
        return;
    }
    if (Shutdown > NoShutdown && !have_backends() && StartupPID == 0 && AutoVacPID == 0)
        finish_shutdown();
}

void reload_configuration(void)
{
    if (Shutdown > SmartShutdown)
        return;
    ereport(LOG, (errmsg("received SIGHUP, reloading configuration files")));
    ProcessConfigFile(GUC_SIGHUP);
    SignalChildren(SIGHUP);
    signal_child(BgWriterPID, SIGHUP);
    signal_child(AutoVacPID, SIGHUP);
    signal_child(ZqArchPID, SIGHUP);
    signal_child(SysLoggerPID, SIGHUP);
    load_hba(true);
    load_ident();
}

void handle_child_requests(void)
{
    if (CheckZequhubSignal(ZHSIGNAL_FLATFILES_CHANGED))
        load_role();
    if (CheckZequhubSignal(ZHSIGNAL_WAKEN_CHILDREN) && Shutdown <= SmartShutdown) {
        SignalChildren(SIGUSR1);
        signal_child(AutoVacPID, SIGUSR1);
    }
    if (CheckZequhubSignal(ZHSIGNAL_WAKEN_ARCHIVER) && ZqArchPID != 0 && Shutdown == NoShutdown)
        kill(ZqArchPID, SIGUSR1);
    if (CheckZequhubSignal(ZHSIGNAL_ROTATE_LOGFILE) && SysLoggerPID != 0)
        kill(SysLoggerPID, SIGUSR1);
}

void smart_shutdown(void)
{
    if (Shutdown >= SmartShutdown)
        return;
    Shutdown = SmartShutdown;
    ereport(LOG, (errmsg("received smart shutdown request")));
    if (AutoVacPID != 0) {
        /* Its exit finishes the job in reaper. */
        kill(AutoVacPID, SIGINT);
        return;
    }
    if (have_backends())
        return;
    if (StartupPID == 0 && !FatalError)
        finish_shutdown();
}

void fast_shutdown(void)
{
    if (Shutdown >= FastShutdown)
        return;
    Shutdown = FastShutdown;
    ereport(LOG, (errmsg("received fast shutdown request")));
    if (have_backends() || AutoVacPID != 0) {
        if (!FatalError) {
            ereport(LOG, (errmsg("aborting any active transactions")));
            SignalChildren(SIGTERM);
            signal_child(AutoVacPID, SIGTERM);
        }
        return;
    }
    if (StartupPID == 0 && !FatalError)
        finish_shutdown();
}

[[noreturn]] void immediate_shutdown(void)
{
    ereport(LOG, (errmsg("received immediate shutdown request")));
    signal_child(StartupPID, SIGQUIT);
    signal_child(BgWriterPID, SIGQUIT);
    signal_child(AutoVacPID, SIGQUIT);
    signal_child(ZqArchPID, SIGQUIT);
    signal_child(ZqStatPID, SIGQUIT);
    SignalChildren(SIGQUIT);
    ExitZequhub(0);
}

/* Everything the handlers asked for since the last time, in normal code. */
void process_signals(void)
{
    if (got_SIGUSR1) {
        got_SIGUSR1 = false;
        handle_child_requests();
    }
    if (got_SIGHUP) {
        got_SIGHUP = false;
        reload_configuration();
    }
    if (got_SIGQUIT)
        immediate_shutdown();
    if (got_SIGTERM) {
        got_SIGTERM = false;
        ereport(DEBUG2, (errmsg_internal("zequhub received signal %d", SIGTERM)));
        smart_shutdown();
    }
    if (got_SIGINT) {
        got_SIGINT = false;
        ereport(DEBUG2, (errmsg_internal("zequhub received signal %d", SIGINT)));
        fast_shutdown();
    }
    if (got_SIGCHLD) {
        got_SIGCHLD = false;
        reaper();
    }
}

/* ---- Connections ---- */

/* Fills the port's salts: md5 without a zero byte, crypt from
 * [A-Za-z0-9]. */
void RandomSalt(Port *port)
{
    unsigned char r[6];
    if (!zq_strong_random(r, sizeof(r)))
        ereport(FATAL, (errmsg("could not generate random salt: %m")));
    static const char crypt_chars[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    port->crypt_salt[0] = crypt_chars[r[0] % 62];
    port->crypt_salt[1] = crypt_chars[r[1] % 62];
    for (int i = 0; i < 4; i++)
        port->md5_salt[i] = (char)((r[2 + i] % 255) + 1);
}

Port *ConnCreate(int serverFd)
{
    Port *port = static_cast<Port *>(calloc(1, sizeof(Port)));
    if (port == nullptr) {
        ereport(LOG, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
        ExitZequhub(1);
    }
    if (StreamConnection(serverFd, port) != 0) {
        if (port->sock >= 0)
            StreamClose(port->sock);
        free(port);
        return nullptr;
    }
    RandomSalt(port);
    return port;
}

void ConnFree(Port *port)
{
    secure_close(port);
    free(port);
}

void accept_connections(const struct pollfd *fds, int nsockets)
{
    for (int i = 0; i < nsockets; i++) {
        if (!(fds[i].revents & POLLIN))
            continue;
        Port *port = ConnCreate(fds[i].fd);
        if (port == nullptr)
            continue;
        BackendStartup(port);
        /* The backend has its own copy of the socket. */
        StreamClose(port->sock);
        ConnFree(port);
    }
}

/* Starts the auxiliary processes that should run and do not. */
void start_missing_children(void)
{
    if (SysLoggerPID == 0 && Redirect_stderr)
        SysLoggerPID = SysLogger_Start();
    if (BgWriterPID == 0 && StartupPID == 0 && !FatalError) {
        BgWriterPID = StartChildProcess(BgWriterProcess);
        if (Shutdown > NoShutdown)
            signal_child(BgWriterPID, SIGUSR2);
    }
    if (AutoVacuumingActive() && AutoVacPID == 0 && running_normally())
        AutoVacPID = autovac_start();
    if (XLogArchivingActive() && ZqArchPID == 0 && running_normally())
        ZqArchPID = zqarch_start();
    if (ZqStatPID == 0 && running_normally())
        ZqStatPID = zqstat_start();
}

} // namespace

void InitZequhubSignals(void)
{
    if (pipe2(selfpipe, O_NONBLOCK | O_CLOEXEC) < 0)
        ereport(FATAL, (errmsg_internal("could not create the supervisor's signal pipe: %m")));
    wzinitmask();
    sigprocmask(SIG_SETMASK, &BlockSig, nullptr);

    wzsignal(SIGHUP, zequhub_signal_handler);
    wzsignal(SIGINT, zequhub_signal_handler);
    wzsignal(SIGQUIT, zequhub_signal_handler);
    wzsignal(SIGTERM, zequhub_signal_handler);
    wzsignal(SIGALRM, SIG_IGN);
    wzsignal(SIGPIPE, SIG_IGN);
    wzsignal(SIGUSR1, zequhub_signal_handler);
    wzsignal(SIGUSR2, dummy_handler);
    wzsignal(SIGCHLD, zequhub_signal_handler);
    wzsignal(SIGTTIN, SIG_IGN);
    wzsignal(SIGTTOU, SIG_IGN);
    wzsignal(SIGXFSZ, SIG_IGN);
}

void CloseZequhubPorts(bool am_syslogger)
{
    /* Only the logger (and the supervisor, for the next logger) reads the
     * log pipe. */
    if (!am_syslogger && syslogPipe[0] >= 0) {
        close(syslogPipe[0]);
        syslogPipe[0] = -1;
    }
    for (int i = 0; i < MAXLISTEN; i++) {
        if (ListenSocket[i] != -1) {
            StreamClose(ListenSocket[i]);
            ListenSocket[i] = -1;
        }
    }
    for (int &fd : selfpipe) {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }
}

void ForgetZequhubState(void)
{
    on_exit_reset();
    MemoryContextSwitchTo(TopMemoryContext);
    if (ZequhubContext != nullptr) {
        MemoryContextDelete(ZequhubContext);
        ZequhubContext = nullptr;
    }
}

AdmissionState canAcceptConnections(void)
{
    if (Shutdown > NoShutdown)
        return ADMIT_SHUTTING_DOWN;
    if (StartupPID != 0)
        return ADMIT_STARTING;
    if (FatalError)
        return ADMIT_RECOVERY;
    /* Connections still authenticating count too; the limit of sessions
     * itself is enforced when a backend takes its process record. */
    if (CountChildren() >= 2 * MaxBackends)
        return ADMIT_TOO_MANY;
    return ADMIT_OK;
}

namespace
{

int CountChildren(void)
{
    int cnt = 0;
    for (Dlelem *curr = DLGetHead(BackendList); curr != nullptr; curr = DLGetSucc(curr))
        cnt++;
    return cnt;
}

} // namespace

int StartChildProcess(AuxProcessKind kind)
{
    char kindbuf[16];
    snprintf(kindbuf, sizeof(kindbuf), "-x%d", (int)kind);
    char *av[] = {const_cast<char *>("zequanto"), kindbuf, const_cast<char *>("-p"),
                  const_cast<char *>("template1"), nullptr};

    pid_t pid = fork_process();
    if (pid == 0) {
        IsUnderZequhub = true;
        MyProcPid = getpid();
        CloseZequhubPorts(false);
        ForgetZequhubState();
        BootstrapMain(4, av);
        ExitZequhub(0);
    }
    if (pid < 0) {
        switch (kind) {
        case StartupProcess:
            ereport(LOG, (errmsg("could not fork startup process: %m")));
            ExitZequhub(1);
        case BgWriterProcess:
            ereport(LOG, (errmsg("could not fork background writer process: %m")));
            break;
        default:
            ereport(LOG, (errmsg("could not fork process: %m")));
            break;
        }
        return 0;
    }
    return (int)pid;
}

int ServerLoop(void)
{
    time_t last_touch_time = time(nullptr);
    struct pollfd fds[MAXLISTEN + 1];

    for (;;) {
        int nsockets = 0;
        while (nsockets < MAXLISTEN && ListenSocket[nsockets] != -1) {
            fds[nsockets].fd = ListenSocket[nsockets];
            fds[nsockets].events = POLLIN;
            fds[nsockets].revents = 0;
            nsockets++;
        }
        fds[nsockets].fd = selfpipe[0];
        fds[nsockets].events = POLLIN;
        fds[nsockets].revents = 0;

        int naptime = autovacuum_naptime < 60 ? autovacuum_naptime : 60;
        struct timespec timeout = {naptime, 0};
        /* Signals are let in only while asleep here. */
        int selres = ppoll(fds, (nfds_t)nsockets + 1, &timeout, &UnBlockSig);
        if (selres < 0 && errno != EINTR && errno != EAGAIN) {
            ereport(LOG, (errcode_for_socket_access(), errmsg("poll() failed in zequhub: %m")));
            return -1;
        }
        if (selres > 0 && (fds[nsockets].revents & POLLIN))
            drain_selfpipe();

        process_signals();
        if (selres > 0)
            accept_connections(fds, nsockets);
        start_missing_children();

        time_t now = time(nullptr);
        if (now - last_touch_time >= 58 * 60) {
            TouchSocketFile();
            TouchSocketLockFile();
            last_touch_time = now;
        }
    }
}
