/*
 * The system logger.
 *
 * With redirect_stderr on, the supervisor creates a pipe, forks the logger
 * and points its own standard output and error into the pipe's write end;
 * every process it starts afterwards inherits them, so whatever any server
 * process writes to standard error reaches the logger, which appends it
 * unchanged to its current log file.  The logger moves to a new file at
 * multiples of log_rotation_age counted in local time, when the file
 * reaches log_rotation_size, on request (SIGUSR1, sent by the supervisor
 * for zq_rotate_logfile) and when a reload changes the file's directory or
 * name pattern.
 *
 * The pipe outlives the logger: the supervisor keeps its read end open, so
 * a logger that dies is replaced by a new one reading the same pipe, and
 * nothing written in between is lost as long as the pipe does not fill.
 * The logger is never told to stop: it ends when the read returns end of
 * file, that is when the supervisor and every other process are gone.
 *
 * Signals only set flags; the logger waits in ppoll on the pipe with its
 * signals let in only there, at most a second, so time-based rotation is
 * checked at least once a second.
 */
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "server/foundation/elog.h"
#include "server/foundation/guc.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc.h"
#include "server/foundation/ps_status.h"
#include "server/foundation/stringinfo.h"
#include "server/process/fork_process.h"
#include "server/process/syslogger.h"
#include "server/process/syslogger_internal.h"
#include "server/process/zequhub.h"
#include "server/process/zq_shmem.h"
#include "server/process/zqsignal.h"
#include "server/storage/ipc.h"

bool am_syslogger = false;
int syslogPipe[2] = {-1, -1};
bool redirection_done = false;

bool Redirect_stderr = false;
bool Log_truncate_on_rotation = false;
int Log_RotationAge = 1440;
int Log_RotationSize = 10240;
char *Log_directory = nullptr;
char *Log_filename = nullptr;

namespace zq_syslogger
{

FILE *syslogFile = nullptr;
char *last_file_name = nullptr;
zq_time_t next_rotation_time = 0;

} // namespace zq_syslogger

using namespace zq_syslogger;

namespace
{

/* Bytes read from the pipe at a time. */
constexpr size_t READ_BUF_SIZE = 1024;

volatile sig_atomic_t got_SIGHUP = false;
volatile sig_atomic_t rotation_requested = false;

void sigHupHandler(int)
{
    got_SIGHUP = true;
}

void sigUsr1Handler(int)
{
    rotation_requested = true;
}

/* The settings the current file was opened under (malloc'd). */
char *currentLogDir = nullptr;
char *currentLogFilename = nullptr;
int currentLogRotationAge = 0;

char *remember(char *old, const char *value)
{
    free(old);
    char *copy = strdup(value != nullptr ? value : "");
    if (copy == nullptr)
        ereport(FATAL, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
    return copy;
}

bool setting_changed(const char *remembered, const char *now)
{
    return strcmp(remembered, now != nullptr ? now : "") != 0;
}

/* A file for the logger to write, line-buffered; null with errno set. */
FILE *open_log_file(const char *filename, const char *mode)
{
    FILE *fh = fopen(filename, mode);
    if (fh != nullptr)
        setvbuf(fh, nullptr, _IOLBF, 0);
    return fh;
}

/* A rotation asked for by a reload: the new directory is made if needed,
 * as at start. */
void reload_settings(void)
{
    ProcessConfigFile(GUC_SIGHUP);
    if (setting_changed(currentLogDir, Log_directory)) {
        currentLogDir = remember(currentLogDir, Log_directory);
        (void)mkdir(currentLogDir, S_IRWXU);
        rotation_requested = true;
    }
    if (setting_changed(currentLogFilename, Log_filename)) {
        currentLogFilename = remember(currentLogFilename, Log_filename);
        rotation_requested = true;
    }
    if (currentLogRotationAge != Log_RotationAge) {
        currentLogRotationAge = Log_RotationAge;
        set_next_rotation_time(time(nullptr));
    }
}

void install_signals(void)
{
    wzsignal(SIGHUP, sigHupHandler);
    wzsignal(SIGINT, SIG_IGN);
    wzsignal(SIGTERM, SIG_IGN);
    wzsignal(SIGQUIT, SIG_IGN);
    wzsignal(SIGALRM, SIG_IGN);
    wzsignal(SIGPIPE, SIG_IGN);
    wzsignal(SIGUSR1, sigUsr1Handler);
    wzsignal(SIGUSR2, SIG_IGN);
    wzsignal(SIGCHLD, SIG_DFL);
    wzsignal(SIGTTIN, SIG_DFL);
    wzsignal(SIGTTOU, SIG_DFL);
    wzsignal(SIGCONT, SIG_DFL);
    wzsignal(SIGWINCH, SIG_DFL);
}

/* Whether the signals that set the logger's flags are blocked now. */
bool flag_signals_blocked(void)
{
    sigset_t current;
    sigprocmask(SIG_BLOCK, nullptr, &current);
    return sigismember(&current, SIGHUP) == 1 && sigismember(&current, SIGUSR1) == 1;
}

/* Waits at most a second for the pipe; with signals blocked everywhere
 * else, a signal either came before (its flag is seen before the wait) or
 * ends the wait.  True when there is something to read. */
bool wait_for_pipe(void)
{
    Assert(flag_signals_blocked());
    if (got_SIGHUP || rotation_requested)
        return false;
    struct pollfd pfd = {syslogPipe[0], POLLIN, 0};
    struct timespec timeout = {1, 0};
    int rc = ppoll(&pfd, 1, &timeout, &UnBlockSig);
    if (rc < 0) {
        if (errno != EINTR)
            ereport(LOG, (errcode_for_socket_access(),
                          errmsg("select() failed in logger process: %m")));
        return false;
    }
    return rc > 0;
}

/* The offset of zone's local time from UTC at t, in seconds. */
long local_offset(zq_time_t t)
{
    BrokenDownTime *tm = zq_localtime(&t, global_timezone);
    return tm != nullptr ? tm->tm_gmtoff : 0;
}

} // namespace

namespace zq_syslogger
{

char *logfile_getname(zq_time_t t)
{
    StringInfoData name;
    initStringInfo(&name);
    appendStringInfo(&name, "%s/", Log_directory != nullptr ? Log_directory : "");
    const char *pattern = Log_filename != nullptr ? Log_filename : "";
    if (strchr(pattern, '%') != nullptr) {
        BrokenDownTime *tm = zq_localtime(&t, global_timezone);
        char expanded[MAXZQPATH];
        if (tm == nullptr || zq_strftime(expanded, sizeof(expanded), pattern, tm) == 0)
            expanded[0] = '\0';
        appendStringInfoString(&name, expanded);
    } else {
        appendStringInfo(&name, "%s.%lu", pattern, (unsigned long)t);
    }
    return name.data;
}

void set_next_rotation_time(zq_time_t now)
{
    if (Log_RotationAge <= 0)
        return;
    zq_time_t interval = zq_time_t(Log_RotationAge) * 60;
    /* Multiples of the interval in local time: with the default of a day,
     * local midnight. */
    long offset = local_offset(now);
    zq_time_t t = now + offset;
    t -= t % interval;
    t += interval;
    next_rotation_time = t - offset;
    Assert(next_rotation_time > now);
}

void logfile_rotate(bool time_based_rotation, zq_time_t now)
{
    rotation_requested = false;
    char *filename = logfile_getname(time_based_rotation ? next_rotation_time : now);

    /* Truncating makes sense only for a time-based rotation into a file of
     * an earlier cycle (the same weekday a week ago); a size-based or
     * requested one may land in the file just left, which must not be
     * emptied. */
    bool truncate = Log_truncate_on_rotation && time_based_rotation && last_file_name != nullptr &&
                    strcmp(filename, last_file_name) != 0;
    FILE *fh = open_log_file(filename, truncate ? "w" : "a");
    if (fh == nullptr) {
        int save_errno = errno;
        ereport(LOG, (errcode_for_file_access(),
                      errmsg("could not open new log file \"%s\": %m", filename)));
        /* Without descriptors a later try may work; any other failure
         * would repeat at every check. */
        if (save_errno != ENFILE && save_errno != EMFILE) {
            ereport(LOG, (errmsg("disabling automatic rotation (use SIGHUP to reenable)")));
            Log_RotationAge = 0;
            Log_RotationSize = 0;
        }
        pfree(filename);
        return;
    }

    if (syslogFile != nullptr)
        fclose(syslogFile);
    syslogFile = fh;
    set_next_rotation_time(now);
    free(last_file_name);
    last_file_name = strdup(filename);
    pfree(filename);
}

} // namespace zq_syslogger

void write_syslogger_file(const char *buffer, int count)
{
    if (count <= 0 || syslogFile == nullptr)
        return;
    size_t rc = fwrite(buffer, 1, size_t(count), syslogFile);
    if (rc != size_t(count))
        write_stderr("could not write to log file: %s\n", strerror(errno));
}

int SysLogger_Start(void)
{
    if (!Redirect_stderr)
        return 0;

    if (syslogPipe[0] < 0) {
        if (pipe(syslogPipe) < 0)
            ereport(FATAL, (errcode_for_socket_access(),
                            errmsg("could not create pipe for syslog: %m")));
    }

    /* An existing directory is fine; a failure shows when the file is
     * opened. */
    (void)mkdir(Log_directory, S_IRWXU);

    char *filename = logfile_getname(time(nullptr));
    FILE *fh = open_log_file(filename, "a");
    if (fh == nullptr)
        ereport(FATAL, (errcode_for_file_access(),
                        errmsg("could not create log file \"%s\": %m", filename)));
    pfree(filename);

    pid_t pid = fork_process();
    if (pid < 0) {
        ereport(LOG, (errmsg("could not fork system logger: %m")));
        fclose(fh);
        return 0;
    }
    if (pid == 0) {
        CloseZequhubPorts(true);
        ZQSharedMemoryDetach();
        syslogFile = fh;
        SysLoggerMain();
    }

    if (!redirection_done) {
        fflush(stdout);
        if (dup2(syslogPipe[1], fileno(stdout)) < 0)
            ereport(FATAL, (errcode_for_file_access(), errmsg("could not redirect stdout: %m")));
        fflush(stderr);
        if (dup2(syslogPipe[1], fileno(stderr)) < 0)
            ereport(FATAL, (errcode_for_file_access(), errmsg("could not redirect stderr: %m")));
        close(syslogPipe[1]);
        syslogPipe[1] = -1;
        redirection_done = true;
    }
    fclose(fh);
    return int(pid);
}

void SysLoggerMain(void)
{
    /* The supervisor opened the first file before forking. */
    Assert(syslogFile != nullptr && UsedShmemSegAddr == nullptr);
    IsUnderZequhub = true;
    MyProcPid = getpid();
    on_exit_reset();
    am_syslogger = true;
    init_ps_display("logger process", "", "");
    set_ps_display("");

    /* A restarted logger inherited standard output and error pointing into
     * its own pipe: what it writes there would come back to it. */
    if (redirection_done) {
        int fd = open("/dev/null", O_WRONLY);
        if (fd >= 0) {
            dup2(fd, fileno(stdout));
            dup2(fd, fileno(stderr));
            close(fd);
        }
    }
    /* Only the writers' end of file ends the logger: it must not hold a
     * write end itself. */
    if (syslogPipe[1] >= 0) {
        close(syslogPipe[1]);
        syslogPipe[1] = -1;
    }

    sigprocmask(SIG_SETMASK, &BlockSig, nullptr);
    install_signals();

    currentLogDir = remember(nullptr, Log_directory);
    currentLogFilename = remember(nullptr, Log_filename);
    currentLogRotationAge = Log_RotationAge;
    set_next_rotation_time(time(nullptr));

    bool pipe_eof_seen = false;
    char buf[READ_BUF_SIZE];
    while (!pipe_eof_seen) {
        if (got_SIGHUP) {
            got_SIGHUP = false;
            reload_settings();
        }

        bool time_based_rotation = false;
        zq_time_t now = time(nullptr);
        if (!rotation_requested && Log_RotationAge > 0 && now >= next_rotation_time) {
            rotation_requested = true;
            time_based_rotation = true;
        }
        if (!rotation_requested && Log_RotationSize > 0 && syslogFile != nullptr &&
            ftell(syslogFile) >= long(Log_RotationSize) * 1024L)
            rotation_requested = true;
        if (rotation_requested)
            logfile_rotate(time_based_rotation, now);

        if (!wait_for_pipe())
            continue;
        ssize_t nbytes = read(syslogPipe[0], buf, sizeof(buf));
        if (nbytes < 0) {
            if (errno != EINTR)
                ereport(LOG, (errcode_for_socket_access(),
                              errmsg("could not read from logger pipe: %m")));
        } else if (nbytes > 0) {
            write_syslogger_file(buf, int(nbytes));
        } else {
            pipe_eof_seen = true;
        }
    }

    ereport(LOG, (errmsg("logger shutting down")));
    proc_exit(0);
}
