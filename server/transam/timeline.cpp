/*
 * Timeline history files: "zq_xlog/<timeline>.history".
 *
 * A new timeline starts at the end of every archive recovery; its history
 * file lists every ancestor timeline, oldest first, one line each (parent
 * id, the segment where the child branched off, where recovery stopped or
 * that it ran to the end of the archive).  Readers use only the first
 * field of a line and skip blank and '#' lines.  The ids of a file must
 * rise and stay below the child's own; a file that breaks this stops the
 * start-up.
 *
 * A history file is written under the temporary name and linked into place,
 * so it is either absent or complete; during archive recovery files are
 * fetched from the archive first.
 */
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "server/foundation/elog.h"
#include "server/nodes/nodes.h"
#include "server/storage/file/fd.h"
#include "server/transam/xlog_internal.h"

namespace {

/* Where to read the history file of tli: fetched from the archive during
 * archive recovery, else the local file. */
void locate_history_file(char *path, TimeLineID tli)
{
    if (InArchiveRecovery) {
        char histfname[MAXFNAMELEN];
        TLHistoryFileName(histfname, tli);
        RestoreArchivedFile(path, histfname, "RECOVERYHISTORY", 0);
    } else
        TLHistoryFilePath(path, tli);
}

/* Copies the parent's history file into fd; false when it has none. */
bool copy_parent_history(int fd, const char *tmppath, TimeLineID parentTLI)
{
    char path[MAXZQPATH];
    locate_history_file(path, parentTLI);
    int srcfd = BasicOpenFile(path, O_RDONLY, 0);
    if (srcfd < 0) {
        if (errno != ENOENT)
            ereport(ERROR,
                    (errcode_for_file_access(), errmsg("could not open file \"%s\": %m", path)));
        return false; /* the parent is a first timeline */
    }
    char buffer[XLOG_BLCKSZ];
    for (;;) {
        errno = 0;
        ssize_t nbytes = read(srcfd, buffer, sizeof(buffer));
        if (nbytes < 0)
            ereport(ERROR,
                    (errcode_for_file_access(), errmsg("could not read file \"%s\": %m", path)));
        if (nbytes == 0)
            break;
        XLogWriteTempFile(fd, tmppath, buffer, size_t(nbytes));
    }
    close(srcfd);
    return true;
}

} // namespace

List *readTimeLineHistory(TimeLineID targetTLI)
{
    char path[MAXZQPATH];
    locate_history_file(path, targetTLI);

    FILE *fd = AllocateFile(path, "r");
    if (fd == nullptr) {
        if (errno != ENOENT)
            ereport(FATAL,
                    (errcode_for_file_access(), errmsg("could not open file \"%s\": %m", path)));
        return list_make1_int(int(targetTLI)); /* a timeline without ancestors */
    }

    List *result = NIL; /* newest first */
    char fline[1024];
    while (fgets(fline, sizeof(fline), fd) != nullptr) {
        char *ptr = fline;
        while (*ptr != '\0' && isspace((unsigned char)*ptr))
            ptr++;
        if (*ptr == '\0' || *ptr == '#')
            continue;

        char *endptr;
        TimeLineID tli = TimeLineID(strtoul(ptr, &endptr, 0));
        if (endptr == ptr)
            ereport(FATAL, (errmsg("syntax error in history file: %s", fline),
                            errhint("Expected a numeric timeline ID.")));
        if (result != NIL && tli <= TimeLineID(linitial_int(result)))
            ereport(FATAL, (errmsg("invalid data in history file: %s", fline),
                            errhint("Timeline IDs must be in increasing sequence.")));
        result = lcons_int(int(tli), result);
    }
    FreeFile(fd);

    if (result != NIL && targetTLI <= TimeLineID(linitial_int(result)))
        ereport(FATAL, (errmsg("invalid data in history file \"%s\"", path),
                        errhint("Timeline IDs must be less than child timeline's ID.")));

    result = lcons_int(int(targetTLI), result);
    ereport(DEBUG3,
            (errmsg_internal("history of timeline %u is %s", targetTLI, nodeToString(result))));
    return result;
}

bool existsTimeLineHistory(TimeLineID probeTLI)
{
    char path[MAXZQPATH];
    locate_history_file(path, probeTLI);
    FILE *fd = AllocateFile(path, "r");
    if (fd != nullptr) {
        FreeFile(fd);
        return true;
    }
    if (errno != ENOENT)
        ereport(FATAL, (errcode_for_file_access(), errmsg("could not open file \"%s\": %m", path)));
    return false;
}

TimeLineID findNewestTimeLine(TimeLineID startTLI)
{
    TimeLineID newestTLI = startTLI;
    while (existsTimeLineHistory(newestTLI + 1))
        newestTLI++;
    return newestTLI;
}

void writeTimeLineHistory(TimeLineID newTLI, TimeLineID parentTLI, TimeLineID endTLI,
                          uint32 endLogId, uint32 endLogSeg)
{
    char tmppath[MAXZQPATH];
    snprintf(tmppath, MAXZQPATH, XLOGDIR "/xlogtemp.%d", int(getpid()));
    unlink(tmppath);
    int fd = BasicOpenFile(tmppath, O_RDWR | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
    if (fd < 0)
        ereport(ERROR,
                (errcode_for_file_access(), errmsg("could not create file \"%s\": %m", tmppath)));

    bool copied = copy_parent_history(fd, tmppath, parentTLI);

    char xlogfname[MAXFNAMELEN];
    XLogFileName(xlogfname, endTLI, endLogId, endLogSeg);
    char buffer[XLOG_BLCKSZ];
    int len;
    if (recoveryStopped)
        len = snprintf(buffer, sizeof(buffer), "%s%u\t%s\t%s transaction %u at %s\n",
                       copied ? "\n" : "", parentTLI, xlogfname,
                       recoveryStopAfter ? "after" : "before", recoveryStopXid,
                       str_time(recoveryStopTime));
    else
        len = snprintf(buffer, sizeof(buffer), "%s%u\t%s\tno recovery target specified\n",
                       copied ? "\n" : "", parentTLI, xlogfname);
    XLogWriteTempFile(fd, tmppath, buffer, size_t(len));

    if (zq_fsync(fd) != 0)
        ereport(ERROR,
                (errcode_for_file_access(), errmsg("could not fsync file \"%s\": %m", tmppath)));
    if (close(fd) != 0)
        ereport(ERROR,
                (errcode_for_file_access(), errmsg("could not close file \"%s\": %m", tmppath)));

    char path[MAXZQPATH];
    TLHistoryFilePath(path, newTLI);
    if (link(tmppath, path) < 0)
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not link file \"%s\" to \"%s\": %m", tmppath, path)));
    unlink(tmppath);

    char histfname[MAXFNAMELEN];
    TLHistoryFileName(histfname, newTLI);
    XLogArchiveNotify(histfname);
}

const char *str_time(time_t tnow)
{
    static char buf[128];
    struct tm tm;
    if (localtime_r(&tnow, &tm) == nullptr || strftime(buf, sizeof(buf), "%Y-%m-%d %H:%M:%S %Z", &tm) == 0)
        buf[0] = '\0';
    return buf;
}
