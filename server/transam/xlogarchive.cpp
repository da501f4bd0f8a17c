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
 * A server archives the files of its own timeline.  Files of other
 * timelines in zq_xlog came from elsewhere: with a restored backup, copied
 * in by hand from the original server, left by the server's life before
 * archive recovery.  Their bytes may be older than what the archive holds
 * under the same name (a segment copied while it was being written, a file
 * made ahead of time), so such a file is never handed to the archiver,
 * whatever marker came along with it, with one exception decided at the
 * end of archive recovery (XLogArchiveSettleOtherTimelines): a segment
 * that recovery read from zq_xlog because the archive did not have it, and
 * read to its end, holds what the original server wrote into it, and may
 * exist nowhere else.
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
#include <dirent.h>
#include <map>
#include <string>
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

/* The segments archive recovery has read, by name, each with whether every
 * read of it was from zq_xlog (the archive never gave it).  Only the
 * start-up process fills it. */
std::map<std::string, bool> segmentsReadByRecovery;

bool marker_exists(const char *xlog, const char *suffix)
{
    char path[MAXZQPATH];
    StatusFilePath(path, xlog, suffix);
    struct stat stat_buf;
    return stat(path, &stat_buf) == 0;
}

/* Whether a WAL file name (segment, history or backup history file)
 * begins with the timeline tli. */
bool name_of_timeline(const char *name, TimeLineID tli)
{
    char prefix[9];
    snprintf(prefix, sizeof(prefix), "%08X", tli);
    return strncmp(name, prefix, 8) == 0;
}

/* Creates the empty marker "<xlog><suffix>"; a failure is reported at
 * elevel, and false returned when that does not end the process. */
bool write_marker(const char *xlog, const char *suffix, int elevel)
{
    char path[MAXZQPATH];
    StatusFilePath(path, xlog, suffix);
    FILE *fd = AllocateFile(path, "w");
    if (fd == nullptr) {
        ereport(elevel, (errcode_for_file_access(),
                         errmsg("could not create archive status file \"%s\": %m", path)));
        return false;
    }
    if (FreeFile(fd) != 0) {
        ereport(elevel, (errcode_for_file_access(),
                         errmsg("could not write archive status file \"%s\": %m", path)));
        return false;
    }
    return true;
}

/* Every ".ready" marker of another timeline's file becomes ".done": it came
 * with the copy from the original server, which archives the file itself
 * (the copy's file may be older than the one it archived: the marker was
 * copied after the file). */
void mark_other_timelines_done(void)
{
    const char *dirpath = XLOGDIR "/archive_status";
    DIR *dir = AllocateDir(dirpath);
    struct dirent *de;
    static const char suffix[] = ".ready";
    constexpr size_t suffixlen = sizeof(suffix) - 1;
    while ((de = ReadDir(dir, dirpath)) != nullptr) {
        size_t len = strlen(de->d_name);
        if (len <= suffixlen || strcmp(de->d_name + len - suffixlen, suffix) != 0 ||
            name_of_timeline(de->d_name, ThisTimeLineID))
            continue;
        char xlog[MAXFNAMELEN];
        if (len - suffixlen >= sizeof(xlog))
            continue;
        memcpy(xlog, de->d_name, len - suffixlen);
        xlog[len - suffixlen] = '\0';
        char ready[MAXZQPATH], done[MAXZQPATH];
        StatusFilePath(ready, xlog, ".ready");
        StatusFilePath(done, xlog, ".done");
        if (rename(ready, done) != 0)
            ereport(FATAL, (errcode_for_file_access(),
                            errmsg("could not rename file \"%s\" to \"%s\": %m", ready, done)));
    }
    FreeDir(dir);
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
    if (write_marker(xlog, ".ready", LOG) && IsUnderZequhub)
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
    /* Neither.  A file of another timeline is not this server's to
     * archive; one of its own lost its marker: make it archivable again. */
    Assert(ThisTimeLineID != 0);
    if (!name_of_timeline(xlog, ThisTimeLineID))
        return true;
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

void XLogArchiveNoteRecoveryRead(const char *xlog, bool fromArchive)
{
    Assert(InArchiveRecovery);
    auto [entry, added] = segmentsReadByRecovery.emplace(xlog, !fromArchive);
    if (!added && fromArchive)
        entry->second = false;
}

void XLogArchiveSettleOtherTimelines(uint32 endLogId, uint32 endLogSeg)
{
    Assert(!InArchiveRecovery);
    mark_other_timelines_done();
    /* Recovery read on past the end of every segment before the end
     * segment, so it read every record that begins in one: a segment it
     * read from zq_xlog is whole, as the original server wrote it.  The
     * end segment goes on under the new timeline, which archives it once
     * it is final. */
    char endName[MAXFNAMELEN];
    XLogFileName(endName, ThisTimeLineID, endLogId, endLogSeg);
    for (const auto &[name, onlyFromXLogDir] : segmentsReadByRecovery) {
        Assert(!name_of_timeline(name.c_str(), ThisTimeLineID));
        if (!onlyFromXLogDir || strcmp(name.c_str() + 8, endName + 8) >= 0)
            continue;
        char done[MAXZQPATH];
        StatusFilePath(done, name.c_str(), ".done");
        if (unlink(done) != 0 && errno != ENOENT)
            ereport(FATAL,
                    (errcode_for_file_access(), errmsg("could not remove file \"%s\": %m", done)));
        (void)write_marker(name.c_str(), ".ready", FATAL);
        ereport(LOG, (errmsg("log file \"%s\" is not in the archive: it is archived from here",
                             name.c_str())));
    }
    segmentsReadByRecovery.clear();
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
