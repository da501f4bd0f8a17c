/*
 * Online backups: a copy of the data directory made with file-system tools
 * while the server runs, bracketed by two SQL functions.
 *
 * zq_start_backup forces a checkpoint and writes "backup_label", which the
 * copy takes along: it names the checkpoint from which replay must start,
 * since pages copied later may be of any age.  zq_stop_backup turns the
 * label into a backup history file in zq_xlog that adds how far the WAL
 * had got when the copy ended; replay of the copy must reach that point
 * before the copy is consistent.  The history file is archived like a
 * segment, so archive recovery finds it.
 *
 * The label's presence is the state "backup in progress": a server that
 * stops between the two calls keeps it, and a new backup is refused until
 * it is removed by hand.  In a restored copy, start-up reads it
 * (read_backup_label) and removes it once recovery has finished.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/pathfmt.h"
#include "server/foundation/ps_status.h"
#include "server/foundation/stringinfo.h"
#include "server/process/bgwriter.h"
#include "server/storage/file/fd.h"
#include "server/storage/lwlock.h"
#include "server/transam/xlog_internal.h"
#include "server/transam/zq_control.h"
#include "server/types/varlena.h"

XLogRecPtr recoveryMinXlogOffset = {0, 0};

namespace
{

constexpr const char *BACKUP_LABEL_FILE = "backup_label";

void require_superuser(void)
{
    if (!superuser())
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("must be superuser to run a backup")));
}

text *position_text(XLogRecPtr p)
{
    char buf[32];
    int len = snprintf(buf, sizeof(buf), "%X/%X", p.xlogid, p.xrecoff);
    return text_from_bytes(buf, len);
}

/* The name of the segment holding p on the current timeline. */
void segment_name(char *fname, XLogRecPtr p)
{
    XLogFileName(fname, ThisTimeLineID, p.xlogid, XLogSegmentOf(p));
}

/* Flushes and closes a file written by the backup functions. */
void finish_written_file(FILE *fp, const char *path)
{
    if (fflush(fp) != 0 || ferror(fp) || FreeFile(fp) != 0)
        ereport(ERROR,
                (errcode_for_file_access(), errmsg("could not write file \"%s\": %m", path)));
}

} // namespace

Datum zq_start_backup(ZQ_FUNCTION_ARGS)
{
    text *backupid = ZQ_GETARG_TEXT_P(0);

    require_superuser();
    if (!XLogArchivingActive())
        ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                        errmsg("WAL archiving is not active"),
                        errhint("archive_command must be defined before online backups can be "
                                "made safely.")));
    /* Like fsync = off, the administrator's choice: a page torn by the copy
     * is repaired at replay only from a full-page image. */
    if (!fullPageWrites)
        ereport(WARNING, (errmsg("full_page_writes is off: pages copied during the backup may "
                                 "not be restorable")));

    RequestCheckpoint(true, false);

    LWLockAcquire(ControlFileLock, LW_EXCLUSIVE);
    XLogRecPtr checkpointloc = ControlFile->checkPoint;
    XLogRecPtr startpoint = ControlFile->checkPointCopy.redo;
    LWLockRelease(ControlFileLock);

    char xlogfilename[MAXFNAMELEN];
    segment_name(xlogfilename, startpoint);
    char strfbuf[128];
    snprintf(strfbuf, sizeof(strfbuf), "%s", str_time(time(nullptr)));

    struct stat stat_buf;
    if (stat(BACKUP_LABEL_FILE, &stat_buf) != 0) {
        if (errno != ENOENT)
            ereport(ERROR, (errcode_for_file_access(),
                            errmsg("could not stat file \"%s\": %m", BACKUP_LABEL_FILE)));
    } else {
        ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                        errmsg("a backup is already in progress"),
                        errhint("If you're sure there is no backup in progress, remove file "
                                "\"%s\" and try again.",
                                BACKUP_LABEL_FILE)));
    }

    FILE *fp = AllocateFile(BACKUP_LABEL_FILE, "w");
    if (fp == nullptr)
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not create file \"%s\": %m", BACKUP_LABEL_FILE)));
    fprintf(fp, "START WAL LOCATION: %X/%X (file %s)\n", startpoint.xlogid, startpoint.xrecoff,
            xlogfilename);
    fprintf(fp, "CHECKPOINT LOCATION: %X/%X\n", checkpointloc.xlogid, checkpointloc.xrecoff);
    fprintf(fp, "START TIME: %s\n", strfbuf);
    fprintf(fp, "LABEL: %.*s\n", VARDATA_LEN(backupid), VARDATA(backupid));
    finish_written_file(fp, BACKUP_LABEL_FILE);

    ZQ_RETURN_TEXT_P(position_text(startpoint));
}

Datum zq_stop_backup(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    require_superuser();

    XLogRecPtr stoppoint = XLogCurrentInsertPosition();

    char stopxlogfilename[MAXFNAMELEN];
    segment_name(stopxlogfilename, stoppoint);
    char strfbuf[128];
    snprintf(strfbuf, sizeof(strfbuf), "%s", str_time(time(nullptr)));

    FILE *lfp = AllocateFile(BACKUP_LABEL_FILE, "r");
    if (lfp == nullptr) {
        if (errno != ENOENT)
            ereport(ERROR, (errcode_for_file_access(),
                            errmsg("could not read file \"%s\": %m", BACKUP_LABEL_FILE)));
        ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                        errmsg("a backup is not in progress")));
    }

    XLogRecPtr startpoint;
    char startxlogfilename[MAXFNAMELEN];
    char ch;
    if (fscanf(lfp, "START WAL LOCATION: %X/%X (file %24s)%c", &startpoint.xlogid,
               &startpoint.xrecoff, startxlogfilename, &ch) != 4 ||
        ch != '\n')
        ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                        errmsg("invalid data in file \"%s\"", BACKUP_LABEL_FILE)));

    char histfilepath[MAXZQPATH];
    BackupHistoryFilePath(histfilepath, ThisTimeLineID, startpoint.xlogid,
                          XLogSegmentOf(startpoint), XLogOffsetInSegment(startpoint));
    FILE *fp = AllocateFile(histfilepath, "w");
    if (fp == nullptr)
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not create file \"%s\": %m", histfilepath)));
    fprintf(fp, "START WAL LOCATION: %X/%X (file %s)\n", startpoint.xlogid, startpoint.xrecoff,
            startxlogfilename);
    fprintf(fp, "STOP WAL LOCATION: %X/%X (file %s)\n", stoppoint.xlogid, stoppoint.xrecoff,
            stopxlogfilename);
    /* The label's other lines (checkpoint, start time, label) as they are. */
    int ich;
    while ((ich = fgetc(lfp)) != EOF)
        fputc(ich, fp);
    fprintf(fp, "STOP TIME: %s\n", strfbuf);
    finish_written_file(fp, histfilepath);

    if (ferror(lfp) || FreeFile(lfp) != 0)
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not read file \"%s\": %m", BACKUP_LABEL_FILE)));
    if (unlink(BACKUP_LABEL_FILE) != 0)
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not remove file \"%s\": %m", BACKUP_LABEL_FILE)));

    /* Earlier history files that are archived are of no more use; the new
     * one is not archived yet and stays. */
    RemoveOldBackupHistory();
    if (XLogArchivingActive()) {
        char histfilename[MAXFNAMELEN];
        BackupHistoryFileName(histfilename, ThisTimeLineID, startpoint.xlogid,
                              XLogSegmentOf(startpoint), XLogOffsetInSegment(startpoint));
        XLogArchiveNotify(histfilename);
    }

    ZQ_RETURN_TEXT_P(position_text(stoppoint));
}

bool read_backup_label(XLogRecPtr *checkPointLoc)
{
    recoveryMinXlogOffset = {0, 0};

    FILE *lfp = AllocateFile(BACKUP_LABEL_FILE, "r");
    if (lfp == nullptr) {
        if (errno != ENOENT)
            ereport(FATAL, (errcode_for_file_access(),
                            errmsg("could not read file \"%s\": %m", BACKUP_LABEL_FILE)));
        return false;
    }

    XLogRecPtr startpoint;
    TimeLineID tli;
    char startxlogfilename[MAXFNAMELEN];
    char ch;
    if (fscanf(lfp, "START WAL LOCATION: %X/%X (file %08X%16s)%c", &startpoint.xlogid,
               &startpoint.xrecoff, &tli, startxlogfilename, &ch) != 5 ||
        ch != '\n')
        ereport(FATAL, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                        errmsg("invalid data in file \"%s\"", BACKUP_LABEL_FILE)));
    if (fscanf(lfp, "CHECKPOINT LOCATION: %X/%X%c", &checkPointLoc->xlogid,
               &checkPointLoc->xrecoff, &ch) != 3 ||
        ch != '\n')
        ereport(FATAL, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                        errmsg("invalid data in file \"%s\"", BACKUP_LABEL_FILE)));
    if (ferror(lfp) || FreeFile(lfp) != 0)
        ereport(FATAL, (errcode_for_file_access(),
                        errmsg("could not read file \"%s\": %m", BACKUP_LABEL_FILE)));

    /* The history file says where the backup ended; without it there is no
     * minimum end of replay. */
    char histfilename[MAXFNAMELEN];
    BackupHistoryFileName(histfilename, tli, startpoint.xlogid, XLogSegmentOf(startpoint),
                          XLogOffsetInSegment(startpoint));
    char histfilepath[MAXZQPATH];
    if (InArchiveRecovery)
        RestoreArchivedFile(histfilepath, histfilename, "RECOVERYHISTORY", 0);
    else
        snprintf_path(histfilepath, MAXZQPATH, XLOGDIR "/%s", histfilename);

    FILE *fp = AllocateFile(histfilepath, "r");
    if (fp == nullptr)
        return true;
    XLogRecPtr histstart, stoppoint;
    char stopxlogfilename[MAXFNAMELEN];
    if (fscanf(fp, "START WAL LOCATION: %X/%X (file %24s)%c", &histstart.xlogid,
               &histstart.xrecoff, startxlogfilename, &ch) != 4 ||
        ch != '\n')
        ereport(FATAL, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                        errmsg("invalid data in file \"%s\"", histfilename)));
    if (fscanf(fp, "STOP WAL LOCATION: %X/%X (file %24s)%c", &stoppoint.xlogid,
               &stoppoint.xrecoff, stopxlogfilename, &ch) != 4 ||
        ch != '\n')
        ereport(FATAL, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                        errmsg("invalid data in file \"%s\"", histfilename)));
    recoveryMinXlogOffset = stoppoint;
    if (ferror(fp) || FreeFile(fp) != 0)
        ereport(FATAL, (errcode_for_file_access(),
                        errmsg("could not read file \"%s\": %m", histfilepath)));
    return true;
}

void remove_backup_label(void)
{
    /* Only once the recovery the label asked for has run. */
    Assert(InRecovery);
    if (unlink(BACKUP_LABEL_FILE) != 0 && errno != ENOENT)
        ereport(FATAL, (errcode_for_file_access(),
                        errmsg("could not remove file \"%s\": %m", BACKUP_LABEL_FILE)));
}
