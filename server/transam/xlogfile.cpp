/*
 * WAL segment files: names, creation, opening, copying, recycling.
 *
 * A segment is never created in place: a complete zero-filled 16 MB file is
 * prepared under the process's own temporary name ("zq_xlog/xlogtemp.<pid>")
 * and linked to its final name, so a segment name always names a whole file
 * and concurrent creators never share a temporary file.  Installation is
 * serialised by ControlFileLock.  A creator that finds its target taken
 * (another process was quicker) installs its file as a later, future
 * segment instead, within the allowed advance, and uses the existing one.
 *
 * Old segments are recycled under future names rather than removed while
 * fewer than 2 * checkpoint_segments + 1 future segments exist, so that
 * writing rarely waits for a zero fill.  With archiving active a segment is
 * kept until the archiver has marked it done.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/pathfmt.h"
#include "server/storage/file/fd.h"
#include "server/transam/xlog_internal.h"

namespace
{
int XLogSegmentOpenFlags(void);
} // namespace

namespace {

constexpr const char *HEX_DIGITS = "0123456789ABCDEF";

void temp_file_path(char *path)
{
    snprintf_path(path, MAXZQPATH, XLOGDIR "/xlogtemp.%d", int(getpid()));
}

/* Creates the temporary file exclusively, replacing a leftover of ours. */
int create_temp_file(const char *tmppath)
{
    unlink(tmppath);
    int fd = BasicOpenFile(tmppath, O_RDWR | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
    if (fd < 0)
        ereport(ERROR,
                (errcode_for_file_access(), errmsg("could not create file \"%s\": %m", tmppath)));
    return fd;
}

void sync_and_close_temp(int fd, const char *tmppath)
{
    if (zq_fsync(fd) != 0) {
        int save_errno = errno;
        close(fd);
        errno = save_errno;
        ereport(ERROR,
                (errcode_for_file_access(), errmsg("could not fsync file \"%s\": %m", tmppath)));
    }
    if (close(fd) != 0)
        ereport(ERROR,
                (errcode_for_file_access(), errmsg("could not close file \"%s\": %m", tmppath)));
}

int open_segment_for_writing(const char *path)
{
    return BasicOpenFile(path, O_RDWR | XLogSegmentOpenFlags(), S_IRUSR | S_IWUSR);
}

/* Reports a failed open of a segment (callers pass ERROR or PANIC). */
void report_segment_open(int elevel, const char *path, uint32 log, uint32 seg)
{
    ereport(elevel, (errcode_for_file_access(),
                     errmsg("could not open file \"%s\" (log file %u, segment %u): %m", path, log,
                            seg)));
}

bool is_segment_name(const char *name)
{
    return strlen(name) == XLOG_FNAME_LEN && strspn(name, HEX_DIGITS) == XLOG_FNAME_LEN;
}

bool is_backup_history_name(const char *name)
{
    size_t len = strlen(name);
    constexpr size_t suffix_len = sizeof(".backup") - 1;
    return len > XLOG_FNAME_LEN && strspn(name, HEX_DIGITS) == XLOG_FNAME_LEN &&
           len >= suffix_len && strcmp(name + len - suffix_len, ".backup") == 0;
}

DIR *open_xlog_dir(void)
{
    DIR *xldir = AllocateDir(XLOGDIR);
    if (xldir == nullptr)
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not open transaction log directory \"%s\": %m", XLOGDIR)));
    return xldir;
}

} // namespace

/* ---- Names ---- */

void XLogFileName(char *fname, TimeLineID tli, uint32 log, uint32 seg)
{
    snprintf(fname, MAXFNAMELEN, "%08X%08X%08X", tli, log, seg);
}

void XLogFilePath(char *path, TimeLineID tli, uint32 log, uint32 seg)
{
    snprintf_path(path, MAXZQPATH, XLOGDIR "/%08X%08X%08X", tli, log, seg);
}

void TLHistoryFileName(char *fname, TimeLineID tli)
{
    snprintf(fname, MAXFNAMELEN, "%08X.history", tli);
}

void TLHistoryFilePath(char *path, TimeLineID tli)
{
    snprintf_path(path, MAXZQPATH, XLOGDIR "/%08X.history", tli);
}

void StatusFilePath(char *path, const char *xlog, const char *suffix)
{
    snprintf_path(path, MAXZQPATH, XLOGDIR "/archive_status/%s%s", xlog, suffix);
}

void BackupHistoryFileName(char *fname, TimeLineID tli, uint32 log, uint32 seg, uint32 offset)
{
    snprintf(fname, MAXFNAMELEN, "%08X%08X%08X.%08X.backup", tli, log, seg, offset);
}

void BackupHistoryFilePath(char *path, TimeLineID tli, uint32 log, uint32 seg, uint32 offset)
{
    snprintf_path(path, MAXZQPATH, XLOGDIR "/%08X%08X%08X.%08X.backup", tli, log, seg, offset);
}

/* ---- Segment files ---- */

void XLogWriteTempFile(int fd, const char *tmppath, const char *buffer, size_t nbytes)
{
    errno = 0;
    if (write(fd, buffer, nbytes) != ssize_t(nbytes)) {
        /* A write that sets no errno ran out of space. */
        int save_errno = errno;
        close(fd);
        unlink(tmppath);
        errno = save_errno != 0 ? save_errno : ENOSPC;
        ereport(ERROR,
                (errcode_for_file_access(), errmsg("could not write to file \"%s\": %m", tmppath)));
    }
}

namespace
{

/* The open flags of segment files for the current sync method. */
int XLogSegmentOpenFlags(void)
{
    /* With "open_sync" every write is durable when it returns. */
    return (sync_method == SYNC_METHOD_OPEN && enableFsync) ? O_SYNC : 0;
}

} // namespace

int XLogFileInit(uint32 log, uint32 seg, bool *use_existent, bool use_lock)
{
    char path[MAXZQPATH];
    XLogFilePath(path, ThisTimeLineID, log, seg);

    if (*use_existent) {
        int fd = open_segment_for_writing(path);
        if (fd >= 0)
            return fd;
        if (errno != ENOENT)
            report_segment_open(ERROR, path, log, seg);
    }

    /* Prepare a whole zero-filled segment under the temporary name. */
    char tmppath[MAXZQPATH];
    temp_file_path(tmppath);
    int fd = create_temp_file(tmppath);
    /* 128 KB a call: a segment in 128 writes instead of 2048. */
    alignas(32) static char zerobuf[16 * XLOG_BLCKSZ]; /* never written */
    static_assert(XLogSegSize % sizeof(zerobuf) == 0);
    for (uint32 nbytes = 0; nbytes < XLogSegSize; nbytes += sizeof(zerobuf))
        XLogWriteTempFile(fd, tmppath, zerobuf, sizeof(zerobuf));
    sync_and_close_temp(fd, tmppath);

    /* Another process may have installed the segment meanwhile: then ours
     * becomes a future segment, or goes when every allowed slot is taken. */
    uint32 installed_log = log;
    uint32 installed_seg = seg;
    int max_advance = 2 * CheckPointSegments + 1;
    if (!InstallXLogFileSegment(&installed_log, &installed_seg, tmppath, *use_existent,
                                &max_advance, use_lock))
        unlink(tmppath);

    *use_existent = false;
    fd = open_segment_for_writing(path);
    if (fd < 0)
        report_segment_open(ERROR, path, log, seg);
    return fd;
}

bool InstallXLogFileSegment(uint32 *log, uint32 *seg, const char *tmppath, bool find_free,
                            int *max_advance, bool use_lock)
{
    char path[MAXZQPATH];
    XLogFilePath(path, ThisTimeLineID, *log, *seg);

    if (use_lock)
        LWLockAcquire(ControlFileLock, LW_EXCLUSIVE);

    if (!find_free) {
        unlink(path);
    } else {
        struct stat stat_buf;
        while (stat(path, &stat_buf) == 0) {
            if (*max_advance <= 0) {
                if (use_lock)
                    LWLockRelease(ControlFileLock);
                return false;
            }
            NextLogSeg(log, seg);
            (*max_advance)--;
            XLogFilePath(path, ThisTimeLineID, *log, *seg);
        }
    }

    /* link() rather than rename(): an existing segment is never replaced. */
    if (link(tmppath, path) < 0)
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not link file \"%s\" to \"%s\" (initialization of log file "
                               "%u, segment %u): %m",
                               tmppath, path, *log, *seg)));
    unlink(tmppath);

    if (use_lock)
        LWLockRelease(ControlFileLock);
    return true;
}

int XLogFileOpen(uint32 log, uint32 seg)
{
    char path[MAXZQPATH];
    XLogFilePath(path, ThisTimeLineID, log, seg);
    int fd = open_segment_for_writing(path);
    if (fd < 0)
        report_segment_open(PANIC, path, log, seg);
    return fd;
}

int XLogFileRead(uint32 log, uint32 seg, int emode)
{
    char path[MAXZQPATH];
    ListCell *cell;

    /* Newest timeline first; one older than the last segment's timeline
     * cannot follow it. */
    foreach (cell, expectedTLIs) {
        TimeLineID tli = TimeLineID(lfirst_int(cell));
        if (tli < curFileTLI)
            break;

        char xlogfname[MAXFNAMELEN];
        XLogFileName(xlogfname, tli, log, seg);
        if (InArchiveRecovery)
            restoredFromArchive = RestoreArchivedFile(path, xlogfname, "RECOVERYXLOG", XLogSegSize);
        else
            XLogFilePath(path, tli, log, seg);

        int fd = BasicOpenFile(path, O_RDONLY, 0);
        if (fd >= 0) {
            curFileTLI = tli;
            if (InArchiveRecovery)
                XLogArchiveNoteRecoveryRead(xlogfname, restoredFromArchive);
            return fd;
        }
        if (errno != ENOENT)
            report_segment_open(PANIC, path, log, seg);
    }

    /* Not found on any timeline: name the one recovery aims at. */
    XLogFilePath(path, recoveryTargetTLI, log, seg);
    errno = ENOENT;
    ereport(emode, (errcode_for_file_access(),
                    errmsg("could not open file \"%s\" (log file %u, segment %u): %m", path, log,
                           seg)));
    return -1;
}

void XLogFileCopy(uint32 log, uint32 seg, TimeLineID srcTLI, uint32 srcLog, uint32 srcSeg)
{
    char path[MAXZQPATH];
    XLogFilePath(path, srcTLI, srcLog, srcSeg);
    int srcfd = BasicOpenFile(path, O_RDONLY, 0);
    if (srcfd < 0)
        ereport(ERROR,
                (errcode_for_file_access(), errmsg("could not open file \"%s\": %m", path)));

    char tmppath[MAXZQPATH];
    temp_file_path(tmppath);
    int fd = create_temp_file(tmppath);

    alignas(32) char buffer[XLOG_BLCKSZ];
    for (uint32 nbytes = 0; nbytes < XLogSegSize; nbytes += XLOG_BLCKSZ) {
        errno = 0;
        if (read(srcfd, buffer, XLOG_BLCKSZ) != ssize_t(XLOG_BLCKSZ)) {
            if (errno != 0)
                ereport(ERROR,
                        (errcode_for_file_access(), errmsg("could not read file \"%s\": %m", path)));
            ereport(ERROR, (errmsg("not enough data in file \"%s\"", path)));
        }
        XLogWriteTempFile(fd, tmppath, buffer, XLOG_BLCKSZ);
    }
    sync_and_close_temp(fd, tmppath);
    close(srcfd);

    int max_advance = 0;
    if (!InstallXLogFileSegment(&log, &seg, tmppath, false, &max_advance, false))
        ereport(ERROR, (errmsg("InstallXLogFileSegment should not have failed")));
}

int PreallocXlogFiles(XLogRecPtr endptr)
{
    uint32 log, seg;
    XLogPrevSegment(endptr, &log, &seg);

    /* Offset within its segment of the byte before endptr. */
    uint32 offset = (endptr.xrecoff == 0) ? XLogSegSize - 1 : (endptr.xrecoff - 1) % XLogSegSize;
    if (offset < XLogSegSize / 4 * 3)
        return 0;

    NextLogSeg(&log, &seg);
    bool use_existent = true;
    int fd = XLogFileInit(log, seg, &use_existent, true);
    close(fd);
    return use_existent ? 0 : 1;
}

void MoveOfflineLogs(uint32 log, uint32 seg, XLogRecPtr endptr, int *nsegsremoved,
                     int *nsegsrecycled)
{
    uint32 endlogId, endlogSeg;
    XLogPrevSegment(endptr, &endlogId, &endlogSeg);
    int max_advance = 2 * CheckPointSegments + 1;

    /* The timeline part of names is ignored: segments of every timeline up
     * to (log, seg) are no longer needed. */
    char lastoff[MAXFNAMELEN];
    XLogFileName(lastoff, ThisTimeLineID, log, seg);

    DIR *xldir = open_xlog_dir();
    struct dirent *xlde;
    while ((xlde = ReadDir(xldir, XLOGDIR)) != nullptr) {
        if (!is_segment_name(xlde->d_name) || strcmp(xlde->d_name + 8, lastoff + 8) > 0)
            continue;
        if (XLogArchivingActive() && !XLogArchiveIsDone(xlde->d_name))
            continue;

        char path[MAXZQPATH];
        snprintf_path(path, MAXZQPATH, XLOGDIR "/%s", xlde->d_name);
        if (InstallXLogFileSegment(&endlogId, &endlogSeg, path, true, &max_advance, true)) {
            ereport(DEBUG2, (errmsg("recycled transaction log file \"%s\"", xlde->d_name)));
            (*nsegsrecycled)++;
            if (max_advance > 0) {
                NextLogSeg(&endlogId, &endlogSeg);
                max_advance--;
            }
        } else {
            ereport(DEBUG2, (errmsg("removing transaction log file \"%s\"", xlde->d_name)));
            unlink(path);
            (*nsegsremoved)++;
        }
        XLogArchiveCleanup(xlde->d_name);
    }
    FreeDir(xldir);
}

void RemoveOldBackupHistory(void)
{
    DIR *xldir = open_xlog_dir();
    struct dirent *xlde;
    while ((xlde = ReadDir(xldir, XLOGDIR)) != nullptr) {
        if (!is_backup_history_name(xlde->d_name))
            continue;
        if (XLogArchivingActive() && !XLogArchiveIsDone(xlde->d_name))
            continue;
        ereport(DEBUG2,
                (errmsg("removing transaction log backup history file \"%s\"", xlde->d_name)));
        char path[MAXZQPATH];
        snprintf_path(path, MAXZQPATH, XLOGDIR "/%s", xlde->d_name);
        unlink(path);
        XLogArchiveCleanup(xlde->d_name);
    }
    FreeDir(xldir);
}
