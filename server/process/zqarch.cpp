/*
 * The WAL archiver.
 *
 * The WAL code marks every finished segment, timeline history file and
 * backup history file ready for archiving with an empty file
 * "zq_xlog/archive_status/<name>.ready" and asks the supervisor to wake the
 * archiver.  The archiver runs archive_command through the shell for each
 * marked file, smallest name first (segment names sort by timeline and
 * position, so this is the oldest), and on success renames the marker to
 * "<name>.done", after which a checkpoint may recycle the segment.  A file
 * whose command fails three times in a row stays ready and is tried again
 * at the next wake-up; the files after it wait, so the archive always
 * receives the files in order.
 *
 * The archiver is not attached to shared memory.  It looks for work when
 * woken (SIGUSR1) and at least once a minute, and ends when the supervisor
 * is gone, when a reload empties archive_command, or at once on SIGQUIT.
 * Signals only set flags (SIGQUIT excepted); the minute's sleep is a ppoll
 * that lets signals in, so a wake-up never waits behind it.
 */
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <poll.h>
#include <unistd.h>

#include "port/path.h"
#include "port/zq_sleep.h"
#include "server/foundation/elog.h"
#include "server/foundation/guc.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc.h"
#include "server/foundation/pathfmt.h"
#include "server/foundation/ps_status.h"
#include "server/process/fork_process.h"
#include "server/process/zequhub.h"
#include "server/process/zq_shmem.h"
#include "server/process/zqarch.h"
#include "server/process/zqsignal.h"
#include "server/storage/ipc.h"
#include "server/transam/xlog_internal.h"

namespace
{

/* The supervisor starts an archiver at most this often (seconds). */
constexpr time_t ZQARCH_RESTART_INTERVAL = 10;
/* Without a wake-up the archiver looks for work this often (seconds). */
constexpr time_t ZQARCH_AUTOWAKE_INTERVAL = 60;
/* Tries of one file per copy run, a second apart. */
constexpr int NUM_ARCHIVE_RETRIES = 3;

time_t last_zqarch_start_time = 0;

volatile sig_atomic_t got_SIGHUP = false;
volatile sig_atomic_t wakened = false;

void ArchSigHupHandler(int)
{
    got_SIGHUP = true;
}

void zqarch_waken(int)
{
    wakened = true;
}

/* SIGQUIT: the supervisor is shutting down or restarting after a crash;
 * the archiver holds nothing that needs tidying. */
void zqarch_exit(int)
{
    _exit(0);
}

void install_signals(void)
{
    wzsignal(SIGHUP, ArchSigHupHandler);
    wzsignal(SIGINT, SIG_IGN);
    wzsignal(SIGTERM, SIG_IGN);
    wzsignal(SIGQUIT, zqarch_exit);
    wzsignal(SIGALRM, SIG_IGN);
    wzsignal(SIGPIPE, SIG_IGN);
    wzsignal(SIGUSR1, zqarch_waken);
    wzsignal(SIGUSR2, SIG_IGN);
    wzsignal(SIGCHLD, SIG_DFL);
    wzsignal(SIGTTIN, SIG_DFL);
    wzsignal(SIGTTOU, SIG_DFL);
    wzsignal(SIGCONT, SIG_DFL);
    wzsignal(SIGWINCH, SIG_DFL);
}

/* Runs archive_command for one file; true when it exited with 0. */
bool zqarch_archiveXlog(const char *xlog)
{
    char pathname[MAXZQPATH];
    snprintf_path(pathname, MAXZQPATH, XLOGDIR "/%s", xlog);
    make_native_path(pathname);

    char *command = BuildArchiveCommand(XLogArchiveCommand, pathname, xlog);
    ereport(DEBUG3, (errmsg_internal("executing archive command \"%s\"", command)));
    fflush(nullptr);
    int rc = system(command);
    if (rc != 0) {
        ereport(LOG, (errmsg("archive command \"%s\" failed: return code %d", command, rc)));
        pfree(command);
        return false;
    }
    pfree(command);
    ereport(LOG, (errmsg("archived transaction log file \"%s\"", xlog)));
    return true;
}

/* Marks the file archived: ".ready" becomes ".done".  A failure only
 * means the file is archived again later. */
void zqarch_archiveDone(const char *xlog)
{
    char rlogready[MAXZQPATH], rlogdone[MAXZQPATH];
    StatusFilePath(rlogready, xlog, ".ready");
    StatusFilePath(rlogdone, xlog, ".done");
    if (rename(rlogready, rlogdone) < 0)
        ereport(WARNING, (errcode_for_file_access(),
                          errmsg("could not rename file \"%s\" to \"%s\": %m", rlogready, rlogdone)));
}

/* Whether the n characters at p are upper-case hexadecimal digits. */
bool upper_hex(const char *p, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        if (!((p[i] >= '0' && p[i] <= '9') || (p[i] >= 'A' && p[i] <= 'F')))
            return false;
    }
    return true;
}

/* Whether name (without ".ready", len characters) is one the WAL code
 * marks: a segment (24 digits), a timeline history file (8 digits and
 * ".history") or a backup history file (24 digits, ".", 8 digits and
 * ".backup"), digits in upper case.  Anything else would fail to copy and
 * hold back every file behind it. */
bool valid_ready_name(const char *name, size_t len)
{
    if (len < size_t(MIN_XFN_CHARS) || len > size_t(MAX_XFN_CHARS))
        return false;
    if (len == 24)
        return upper_hex(name, 24);
    if (len == 16)
        return upper_hex(name, 8) && strncmp(name + 8, ".history", 8) == 0;
    if (len == 40)
        return upper_hex(name, 24) && name[24] == '.' && upper_hex(name + 25, 8) &&
               strncmp(name + 33, ".backup", 7) == 0;
    return false;
}

/* Archives every ready file in order; stops at a file that fails three
 * times. */
void zqarch_ArchiveCopyLoop(void)
{
    char xlog[MAX_XFN_CHARS + 1];
    while (zqarch_readyXlog(xlog)) {
        /* Only a name the WAL code makes: any other would hold back the
         * files behind it. */
        Assert(valid_ready_name(xlog, strlen(xlog)));
        for (int ntries = 1;; ntries++) {
            if (zqarch_archiveXlog(xlog)) {
                zqarch_archiveDone(xlog);
                break;
            }
            if (ntries >= NUM_ARCHIVE_RETRIES) {
                ereport(WARNING, (errmsg("transaction log file \"%s\" could not be archived: "
                                         "too many failures",
                                         xlog)));
                return;
            }
            zq_usleep(1000000L);
        }
    }
}

/* Sleeps until a signal or until the minute since the last copy run is
 * over.  Signals are blocked between the flag test and the sleep, so one
 * arriving there ends the sleep instead of waiting behind it. */
void zqarch_sleep(time_t last_copy_time)
{
    sigprocmask(SIG_SETMASK, &BlockSig, nullptr);
    time_t waited = time(nullptr) - last_copy_time;
    if (!wakened && !got_SIGHUP && waited >= 0 && waited < ZQARCH_AUTOWAKE_INTERVAL) {
        struct timespec timeout = {ZQARCH_AUTOWAKE_INTERVAL - waited, 0};
        (void)ppoll(nullptr, 0, &timeout, &UnBlockSig);
    }
    sigprocmask(SIG_SETMASK, &UnBlockSig, nullptr);
}

void zqarch_MainLoop(void)
{
    wakened = true; /* look for work at once */
    time_t last_copy_time = 0;
    while (ZequhubIsAlive(true)) {
        if (got_SIGHUP) {
            got_SIGHUP = false;
            ProcessConfigFile(GUC_SIGHUP);
            /* Archiving was switched off: the supervisor does not start
             * another archiver while the setting stays empty. */
            if (!XLogArchivingActive())
                break;
        }
        if (wakened) {
            wakened = false;
            zqarch_ArchiveCopyLoop();
            last_copy_time = time(nullptr);
        }
        zqarch_sleep(last_copy_time);
        time_t now = time(nullptr);
        if (now - last_copy_time >= ZQARCH_AUTOWAKE_INTERVAL || now < last_copy_time)
            wakened = true;
    }
}

} // namespace

int zqarch_start(void)
{
    if (!XLogArchivingActive())
        return 0;
    /* A failing archiver is not restarted in a tight loop; a clock that
     * went back does not delay it. */
    time_t curtime = time(nullptr);
    if (curtime >= last_zqarch_start_time &&
        curtime - last_zqarch_start_time < ZQARCH_RESTART_INTERVAL)
        return 0;
    last_zqarch_start_time = curtime;

    pid_t pid = fork_process();
    if (pid < 0) {
        ereport(LOG, (errmsg("could not fork archiver: %m")));
        return 0;
    }
    if (pid == 0) {
        CloseZequhubPorts(false);
        ZQSharedMemoryDetach();
        ZqArchiverMain();
    }
    return int(pid);
}

void ZqArchiverMain(void)
{
    Assert(UsedShmemSegAddr == nullptr);
    IsUnderZequhub = true;
    MyProcPid = getpid();
    on_exit_reset();

    install_signals();
    sigprocmask(SIG_SETMASK, &UnBlockSig, nullptr);
    init_ps_display("archiver process", "", "");
    set_ps_display("");

    zqarch_MainLoop();
    proc_exit(0);
}

bool zqarch_readyXlog(char *xlog)
{
    const char *dirpath = XLOGDIR "/archive_status";
    DIR *dir = opendir(dirpath);
    if (dir == nullptr)
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not open archive status directory \"%s\": %m", dirpath)));

    static const char suffix[] = ".ready";
    constexpr size_t suffixlen = sizeof(suffix) - 1;
    bool found = false;
    errno = 0;
    struct dirent *de;
    while ((de = readdir(dir)) != nullptr) {
        size_t len = strlen(de->d_name);
        if (len <= suffixlen || strcmp(de->d_name + len - suffixlen, suffix) != 0)
            continue;
        size_t baselen = len - suffixlen;
        if (!valid_ready_name(de->d_name, baselen))
            continue;
        char candidate[MAX_XFN_CHARS + 1];
        memcpy(candidate, de->d_name, baselen);
        candidate[baselen] = '\0';
        if (!found || strcmp(candidate, xlog) < 0) {
            strcpy(xlog, candidate);
            found = true;
        }
    }
    closedir(dir);
    return found;
}
