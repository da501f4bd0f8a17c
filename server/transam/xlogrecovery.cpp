/*
 * Archive recovery: restoring a cluster from a base backup and the
 * archived WAL, up to a chosen transaction or time.
 *
 * A file "recovery.conf" in the data directory asks for it: start-up then
 * fetches every segment and history file from the archive with
 * restore_command, and may stop replay at the commit or abort record of a
 * target transaction, or at the first one past a target time.  Whether or
 * not it stopped early, the cluster then goes on under a new timeline, so
 * that the WAL it writes from here never takes the names of files the
 * original server archives (exitArchiveRecovery and the history file of
 * the new timeline, timeline.cpp).  Of the files of earlier timelines in
 * zq_xlog it archives only the segments that recovery had to read from
 * there, whole, because the archive lacked them (xlogarchive.cpp); the
 * rest are the original server's to archive.  At the end "recovery.conf"
 * becomes "recovery.done", so that a later crash recovers normally.
 *
 * Lines of "recovery.conf" are read whole, however long, and numbers must
 * be numbers to their end: a line cut short or a number read up to a stray
 * character would run another command or stop somewhere else than asked.
 * Times are compared to the second: the commit record's time and the
 * target are both whole seconds.
 */
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/palloc.h"
#include "server/foundation/pathfmt.h"
#include "server/foundation/stringinfo.h"
#include "server/storage/file/fd.h"
#include "server/transam/rmgr.h"
#include "server/transam/xact.h"
#include "server/transam/xlog_internal.h"
#include "server/types/nabstime.h"

bool recoveryTarget = false;
bool recoveryTargetExact = false;
bool recoveryTargetInclusive = true;
TransactionId recoveryTargetXid = InvalidTransactionId;
time_t recoveryTargetTime = 0;
bool recoveryStopped = false;

namespace
{

constexpr const char *RECOVERY_COMMAND_FILE = "recovery.conf";
constexpr const char *RECOVERY_COMMAND_DONE = "recovery.done";

/* Reads the next line of fd whole into buf, without its newline; false at
 * the end of the file. */
bool read_line(FILE *fd, StringInfo buf)
{
    resetStringInfo(buf);
    int c;
    while ((c = getc(fd)) != EOF && c != '\n')
        appendStringInfoChar(buf, char(c));
    return c != EOF || buf->len > 0;
}

/* An unsigned 32-bit number in C notation (decimal, 0x hexadecimal,
 * leading-zero octal) that fills the whole text. */
bool parse_uint32(const char *text, uint32 *result)
{
    if (!isdigit((unsigned char)text[0]))
        return false;
    errno = 0;
    char *end;
    unsigned long value = strtoul(text, &end, 0);
    if (errno != 0 || *end != '\0' || value > 0xFFFFFFFFUL)
        return false;
    *result = uint32(value);
    return true;
}

[[noreturn]] void syntax_error(const char *line)
{
    ereport(FATAL, (errmsg("syntax error in recovery command file: %s", line),
                    errhint("Lines should have the format parameter = 'value'.")));
}

/* Splits a line into its parameter name and the value between the first
 * two single quotes (both palloc'd); FATAL when either is missing. */
void split_line(const char *line, char **name, char **value)
{
    const char *open = strchr(line, '\'');
    const char *close = open != nullptr ? strchr(open + 1, '\'') : nullptr;
    if (close == nullptr)
        syntax_error(line);
    const char *start = line;
    while (start < open && strchr(" \t=", *start) != nullptr)
        start++;
    const char *end = start;
    while (end < open && strchr(" \t=", *end) == nullptr)
        end++;
    if (end == start)
        syntax_error(line);
    *name = pnstrdup(start, size_t(end - start));
    *value = pnstrdup(open + 1, size_t(close - open - 1));
}

const char *abstime_text(AbsoluteTime t)
{
    return DatumGetCString(DirectFunctionCall1(abstimeout, AbsoluteTimeGetDatum(t)));
}

} // namespace

void readRecoveryCommandFile(void)
{
    Assert(!InArchiveRecovery && !recoveryTarget);
    FILE *fd = AllocateFile(RECOVERY_COMMAND_FILE, "r");
    if (fd == nullptr) {
        if (errno == ENOENT)
            return;
        ereport(FATAL, (errcode_for_file_access(),
                        errmsg("could not open recovery command file \"%s\": %m",
                               RECOVERY_COMMAND_FILE)));
    }
    ereport(LOG, (errmsg("starting archive recovery")));

    bool haveTargetTLI = false;
    bool latestTLI = false;
    TimeLineID rtli = 0;
    StringInfoData line;
    initStringInfo(&line);
    while (read_line(fd, &line)) {
        const char *ptr = line.data;
        while (*ptr != '\0' && isspace((unsigned char)*ptr))
            ptr++;
        if (*ptr == '\0' || *ptr == '#')
            continue;

        char *name, *value;
        split_line(ptr, &name, &value);
        if (strcmp(name, "restore_command") == 0) {
            recoveryRestoreCommand = MemoryContextStrdup(TopMemoryContext, value);
            ereport(LOG, (errmsg("restore_command = \"%s\"", recoveryRestoreCommand)));
        } else if (strcmp(name, "recovery_target_timeline") == 0) {
            haveTargetTLI = true;
            latestTLI = strcmp(value, "latest") == 0;
            if (latestTLI) {
                ereport(LOG, (errmsg("recovery_target_timeline = latest")));
            } else {
                if (!parse_uint32(value, &rtli))
                    ereport(FATAL, (errmsg("recovery_target_timeline is not a valid number: "
                                           "\"%s\"",
                                           value)));
                ereport(LOG, (errmsg("recovery_target_timeline = %u", rtli)));
            }
        } else if (strcmp(name, "recovery_target_xid") == 0) {
            if (!parse_uint32(value, &recoveryTargetXid))
                ereport(FATAL,
                        (errmsg("recovery_target_xid is not a valid number: \"%s\"", value)));
            ereport(LOG, (errmsg("recovery_target_xid = %u", recoveryTargetXid)));
            recoveryTarget = true;
            recoveryTargetExact = true;
        } else if (strcmp(name, "recovery_target_time") == 0) {
            /* An xid target wins, wherever it stands. */
            if (!recoveryTargetExact) {
                recoveryTarget = true;
                AbsoluteTime target =
                    DatumGetAbsoluteTime(DirectFunctionCall1(abstimein, CStringGetDatum(value)));
                recoveryTargetTime = zq_int32_to_time(target);
                ereport(LOG, (errmsg("recovery_target_time = %s", abstime_text(target))));
            }
        } else if (strcmp(name, "recovery_target_inclusive") == 0) {
            recoveryTargetInclusive = strcmp(value, "true") == 0;
            ereport(LOG, (errmsg("recovery_target_inclusive = %s",
                                 recoveryTargetInclusive ? "true" : "false")));
        } else {
            ereport(FATAL, (errmsg("unrecognized recovery parameter \"%s\"", name)));
        }
        pfree(name);
        pfree(value);
    }
    pfree(line.data);
    FreeFile(fd);

    if (recoveryRestoreCommand == nullptr || recoveryRestoreCommand[0] == '\0')
        ereport(FATAL, (errmsg("recovery command file \"%s\" did not specify restore_command",
                               RECOVERY_COMMAND_FILE)));

    /* From here on history files come from the archive. */
    InArchiveRecovery = true;
    if (haveTargetTLI) {
        if (latestTLI) {
            recoveryTargetTLI = findNewestTimeLine(recoveryTargetTLI);
        } else {
            if (rtli != 1 && !existsTimeLineHistory(rtli))
                ereport(FATAL, (errmsg("recovery_target_timeline %u does not exist", rtli)));
            recoveryTargetTLI = rtli;
        }
    }
}

bool recoveryStopsHere(XLogRecordHeader *record, bool *includeThis)
{
    /* A target comes with archive recovery, and replay ends at the first
     * record that reaches it. */
    Assert(!recoveryTarget || InArchiveRecovery);
    Assert(!recoveryStopped);
    Assert(!recoveryTargetExact || recoveryTarget);
    if (!recoveryTarget || record->rmid != RM_XACT_ID)
        return false;
    uint8 info = record->info & ~XLR_INFO_MASK;
    if (info != XLOG_XACT_COMMIT && info != XLOG_XACT_ABORT)
        return false;
    int32 recordTime;
    memcpy(&recordTime, XLogRecGetData(record), sizeof(recordTime));

    bool stop;
    if (recoveryTargetExact) {
        stop = record->xid == recoveryTargetXid;
        *includeThis = recoveryTargetInclusive;
    } else {
        int32 target = zq_time_to_int32(recoveryTargetTime);
        stop = recoveryTargetInclusive ? recordTime > target : recordTime >= target;
        *includeThis = false;
    }
    if (!stop)
        return false;

    recoveryStopped = true;
    recoveryStopXid = record->xid;
    recoveryStopTime = zq_int32_to_time(recordTime);
    recoveryStopAfter = *includeThis;
    const char *when = str_time(recoveryStopTime);
    const char *what = info == XLOG_XACT_COMMIT ? "commit" : "abort";
    if (recoveryStopAfter)
        ereport(LOG, (errmsg("recovery stopping after %s of transaction %u, time %s", what,
                             recoveryStopXid, when)));
    else
        ereport(LOG, (errmsg("recovery stopping before %s of transaction %u, time %s", what,
                             recoveryStopXid, when)));
    return true;
}

void exitArchiveRecovery(TimeLineID endTLI, uint32 endLogId, uint32 endLogSeg)
{
    Assert(InArchiveRecovery);
    InArchiveRecovery = false;
    XLogReaderCloseSegment();

    /* The end segment of the new timeline: the last file fetched, or a
     * copy of the local one of the old timeline. */
    char recoveryPath[MAXZQPATH];
    snprintf_path(recoveryPath, MAXZQPATH, XLOGDIR "/RECOVERYXLOG");
    char xlogpath[MAXZQPATH];
    XLogFilePath(xlogpath, ThisTimeLineID, endLogId, endLogSeg);
    if (restoredFromArchive) {
        ereport(DEBUG3, (errmsg_internal("moving last restored xlog to \"%s\"", xlogpath)));
        unlink(xlogpath);
        if (rename(recoveryPath, xlogpath) != 0)
            ereport(FATAL, (errcode_for_file_access(),
                            errmsg("could not rename file \"%s\" to \"%s\": %m", recoveryPath,
                                   xlogpath)));
    } else {
        unlink(recoveryPath);
        if (endTLI != ThisTimeLineID)
            XLogFileCopy(endLogId, endLogSeg, endTLI, endLogId, endLogSeg);
    }

    /* The segment is being written again: it is not ready nor done. */
    char xlogname[MAXFNAMELEN];
    XLogFileName(xlogname, ThisTimeLineID, endLogId, endLogSeg);
    XLogArchiveCleanup(xlogname);
    XLogArchiveSettleOtherTimelines(endLogId, endLogSeg);

    char historyPath[MAXZQPATH];
    snprintf_path(historyPath, MAXZQPATH, XLOGDIR "/RECOVERYHISTORY");
    unlink(historyPath);

    unlink(RECOVERY_COMMAND_DONE);
    if (rename(RECOVERY_COMMAND_FILE, RECOVERY_COMMAND_DONE) != 0)
        ereport(FATAL, (errcode_for_file_access(),
                        errmsg("could not rename file \"%s\" to \"%s\": %m", RECOVERY_COMMAND_FILE,
                               RECOVERY_COMMAND_DONE)));
    ereport(LOG, (errmsg("archive recovery complete")));
}
