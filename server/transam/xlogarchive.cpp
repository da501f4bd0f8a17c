/*
 * Archive status markers and fetching files from the archive.
 *
 * A WAL file ready to be archived gets an empty marker
 * "zq_xlog/archive_status/<name>.ready"; the archiver renames it to
 * "<name>.done" once the file is copied.  This module only creates ".ready"
 * and removes both.  Marker failures are only logged: the next checkpoint
 * that looks at the segment recreates a missing ".ready" (XLogArchiveIsDone),
 * so a segment is never recycled unarchived.  A segment is marked only once
 * it is final (xlogwrite.cpp); one that a crash left unmarked after that is
 * marked at the next start (XLogArchiveCatchUp), never a second time.
 *
 * During archive recovery, segments and history files are fetched with the
 * restore command into the fixed names RECOVERYXLOG and RECOVERYHISTORY.
 * The command is expanded whole, however long: a command cut short is never
 * run.  A failing command is the normal way replay learns that the archive
 * has nothing more.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc.h"
#include "server/foundation/pathfmt.h"
#include "server/foundation/stringinfo.h"
#include "server/storage/file/fd.h"
#include "server/storage/ipc.h"
#include "server/transam/xlog_internal.h"

bool InArchiveRecovery = false;
char *recoveryRestoreCommand = nullptr;
TimeLineID recoveryTargetTLI = 0;
bool restoredFromArchive = false;
TransactionId recoveryStopXid = InvalidTransactionId;
time_t recoveryStopTime = 0;
bool recoveryStopAfter = false;

namespace {

bool marker_exists(const char *xlog, const char *suffix)
{
    char path[MAXZQPATH];
    StatusFilePath(path, xlog, suffix);
    struct stat stat_buf;
    return stat(path, &stat_buf) == 0;
}

/* Removes path if it exists; FATAL when that fails. */
void remove_previous_fetch(const char *path)
{
    struct stat stat_buf;
    if (stat(path, &stat_buf) != 0) {
        if (errno != ENOENT)
            ereport(FATAL,
                    (errcode_for_file_access(), errmsg("could not stat file \"%s\": %m", path)));
        return;
    }
    if (unlink(path) != 0)
        ereport(FATAL,
                (errcode_for_file_access(), errmsg("could not remove file \"%s\": %m", path)));
}

} // namespace

void XLogArchiveNotify(const char *xlog)
{
    char path[MAXZQPATH];
    StatusFilePath(path, xlog, ".ready");
    FILE *fd = AllocateFile(path, "w");
    if (fd == nullptr) {
        ereport(LOG, (errcode_for_file_access(),
                      errmsg("could not create archive status file \"%s\": %m", path)));
        return;
    }
    if (FreeFile(fd) != 0) {
        ereport(LOG, (errcode_for_file_access(),
                      errmsg("could not write archive status file \"%s\": %m", path)));
        return;
    }
    if (IsUnderZequhub)
        SendZequhubSignal(ZHSIGNAL_WAKEN_ARCHIVER);
}

void XLogArchiveNotifySeg(uint32 log, uint32 seg)
{
    char xlog[MAXFNAMELEN];
    XLogFileName(xlog, ThisTimeLineID, log, seg);
    XLogArchiveNotify(xlog);
}

bool XLogArchiveIsDone(const char *xlog)
{
    if (marker_exists(xlog, ".done"))
        return true;
    if (marker_exists(xlog, ".ready"))
        return false;
    /* The archiver may have renamed ".ready" between the two looks. */
    if (marker_exists(xlog, ".done"))
        return true;
    /* Neither: the marker was lost; make the file archivable again. */
    XLogArchiveNotify(xlog);
    return false;
}

void XLogArchiveCatchUp(XLogRecPtr from, XLogRecPtr upTo)
{
    Assert(XLogOffsetInSegment(upTo) == 0);
    XLogRecPtr fromSegStart = {from.xlogid, from.xrecoff - XLogOffsetInSegment(from)};
    if (!XLByteLT(fromSegStart, upTo))
        return;
    uint32 log = from.xlogid, seg = XLogSegmentOf(from);
    uint32 endLog, endSeg;
    XLogPrevSegment(upTo, &endLog, &endSeg);
    while (log < endLog || (log == endLog && seg <= endSeg)) {
        char path[MAXZQPATH];
        XLogFilePath(path, ThisTimeLineID, log, seg);
        struct stat stat_buf;
        if (stat(path, &stat_buf) == 0) {
            char xlog[MAXFNAMELEN];
            XLogFileName(xlog, ThisTimeLineID, log, seg);
            (void)XLogArchiveIsDone(xlog); /* marks it when it has neither marker */
        }
        NextLogSeg(&log, &seg);
    }
}

void XLogArchiveCleanup(const char *xlog)
{
    char path[MAXZQPATH];
    StatusFilePath(path, xlog, ".done");
    unlink(path);
    StatusFilePath(path, xlog, ".ready");
    unlink(path);
}

char *BuildArchiveCommand(const char *command, const char *xlogpath, const char *xlogfname)
{
    StringInfoData cmd;
    initStringInfo(&cmd);
    for (const char *sp = command; *sp != '\0'; sp++) {
        if (sp[0] == '%' && sp[1] == 'p') {
            appendStringInfoString(&cmd, xlogpath);
            sp++;
        } else if (sp[0] == '%' && sp[1] == 'f') {
            appendStringInfoString(&cmd, xlogfname);
            sp++;
        } else if (sp[0] == '%' && sp[1] == '%') {
            appendStringInfoChar(&cmd, '%');
            sp++;
        } else
            appendStringInfoChar(&cmd, *sp);
    }
    return cmd.data;
}

bool RestoreArchivedFile(char *path, const char *xlogfname, const char *recovername,
                         off_t expectedSize)
{
    /* Only archive recovery fetches, with the command recovery.conf must
     * give, and into one of the two fixed names. */
    Assert(InArchiveRecovery && recoveryRestoreCommand != nullptr);
    Assert(strcmp(recovername, "RECOVERYXLOG") == 0 || strcmp(recovername, "RECOVERYHISTORY") == 0);
    char xlogpath[MAXZQPATH];
    snprintf_path(xlogpath, MAXZQPATH, XLOGDIR "/%s", recovername);
    remove_previous_fetch(xlogpath);

    char *command = BuildArchiveCommand(recoveryRestoreCommand, xlogpath, xlogfname);
    ereport(DEBUG3, (errmsg_internal("executing restore command \"%s\"", command)));
    fflush(nullptr);
    int rc = system(command);
    pfree(command);

    if (rc == 0) {
        struct stat stat_buf;
        if (stat(xlogpath, &stat_buf) == 0) {
            if (expectedSize > 0 && stat_buf.st_size != expectedSize)
                ereport(FATAL, (errmsg("archive file \"%s\" has wrong size: %lu instead of %lu",
                                       xlogfname, (unsigned long)stat_buf.st_size,
                                       (unsigned long)expectedSize)));
            ereport(LOG, (errmsg("restored log file \"%s\" from archive", xlogfname)));
            strcpy(path, xlogpath);
            return true;
        }
        if (errno != ENOENT)
            ereport(FATAL, (errcode_for_file_access(),
                            errmsg("could not stat file \"%s\": %m", xlogpath)));
    }

    /* Not in the archive; a local copy in zq_xlog may still exist. */
    ereport(DEBUG2,
            (errmsg("could not restore file \"%s\" from archive: return code %d", xlogfname, rc)));
    snprintf_path(path, MAXZQPATH, XLOGDIR "/%s", xlogfname);
    return false;
}
