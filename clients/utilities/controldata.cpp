/*
 * Printing of control file fields shared by zq_stateinfo and zq_walclear
 * (see controldata.h).  Times are shown in the local time zone with "%c";
 * positions as log id and offset in upper-case hexadecimal.
 */
#include "clients/utilities/controldata.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "port/zq_crc.h"
#include "zq_config.h"

// The checksum runs from the first byte up to ControlFileCrcOffset, so the stored CRC is not part
// of its own input. Any change to an earlier field alters the result, so compute it after the last
// field has been set.
uint32 control_file_crc(const ControlFileRecord *rec)
{
    return zq_crc32(rec, ControlFileCrcOffset);
}

namespace
{

// The result is always buf, so it holds only until the caller reuses that buffer.
const char *format_time(int32 t, char *buf, size_t len)
{
    // localtime takes a pointer to time_t, whose width may differ from the stored 32-bit field, so
    // the value is converted first instead of passing its address.
    time_t tt = t;
    struct tm *tm = localtime(&tt);
    // The null test must come first because strftime would read through tm. strftime returns 0
    // when the text does not fit and leaves buf unspecified; in both cases the raw number of
    // seconds is printed instead.
    if (tm == nullptr || strftime(buf, len, "%c", tm) == 0)
        snprintf(buf, len, "%d", t);
    return buf;
}

void print_ptr(const char *label, XLogRecPtr p)
{
    // Neither half is zero-padded: log id 1 with offset 0x2A0 prints as "1/2A0".
    printf("%s%X/%X\n", label, p.xlogid, p.xrecoff);
}

void print_u32(const char *label, uint32 v)
{
    printf("%s%u\n", label, v);
}

void print_text(const char *label, const char *text)
{
    // The text is an argument and not the format, so a percent sign in it prints as it is.
    printf("%s%s\n", label, text);
}

/* A locale field, read only up to its buffer's end even when the stored
 * bytes hold no NUL. */
void print_locale(const char *label, const char *field)
{
    // The precision caps the read at LOCALE_NAME_BUFLEN bytes; an earlier NUL still ends the text
    // sooner.
    printf("%s%.*s\n", label, LOCALE_NAME_BUFLEN, field);
}

} // namespace

// Lines come out in the order of the caller's array, a repeated entry prints again, and nlines of
// 0 prints nothing. The CRC is not checked here, so a caller that cares compares it with
// control_file_crc itself. A new ControlLine value needs a case here, or it is silently skipped;
// its label must be padded to 38 characters like the others.
void print_control_lines(const ControlFileRecord *rec, const ControlLine *lines, int nlines)
{
    /* Copies of the fields that are not naturally aligned in the packed
     * record (the 8-byte ones). */
    uint64 sysid;
    memcpy(&sysid, &rec->systemIdentifier, sizeof(sysid));
    // Shared by the cases that need formatted text; each one prints it before the loop goes on, so
    // no line sees another's contents.
    char buf[128];

    for (int i = 0; i < nlines; i++) {
        switch (lines[i]) {
        case CL_VERSION:
            print_u32("zq_control version number:            ", rec->controlVersion);
            break;
        case CL_CATVERSION:
            print_u32("Catalog version number:               ", rec->catalogVersion);
            break;
        case CL_SYSID:
            // print_u32 takes only 32 bits, so the identifier is turned into text first. A 64-bit
            // value has at most 20 digits and fits easily.
            snprintf(buf, sizeof(buf), "%" PRIu64, sysid);
            print_text("Database system identifier:           ", buf);
            break;
        case CL_STATE:
            print_text("Database cluster state:               ", ClusterStateName(rec->state));
            break;
        case CL_MODIFIED:
            print_text("zq_control last modified:             ",
                       format_time(rec->time, buf, sizeof(buf)));
            break;
        case CL_LOGID:
            print_u32("Current log file ID:                  ", rec->logId);
            break;
        case CL_LOGSEG:
            print_u32("Next log file segment:                ", rec->logSeg);
            break;
        case CL_CHECKPOINT:
            print_ptr("Latest checkpoint location:           ", rec->checkPoint);
            break;
        case CL_PRIOR_CHECKPOINT:
            print_ptr("Prior checkpoint location:            ", rec->prevCheckPoint);
            break;
        case CL_REDO:
            print_ptr("Latest checkpoint's REDO location:    ", rec->checkPointCopy.redo);
            break;
        case CL_UNDO:
            print_ptr("Latest checkpoint's UNDO location:    ", rec->checkPointCopy.undo);
            break;
        case CL_TLI:
            print_u32("Latest checkpoint's TimeLineID:       ", rec->checkPointCopy.tli);
            break;
        case CL_NEXTXID:
            print_u32("Latest checkpoint's NextXID:          ", rec->checkPointCopy.nextXid);
            break;
        case CL_NEXTOID:
            print_u32("Latest checkpoint's NextOID:          ", rec->checkPointCopy.nextOid);
            break;
        case CL_NEXTMULTI:
            print_u32("Latest checkpoint's NextMultiXactId:  ", rec->checkPointCopy.nextMulti);
            break;
        case CL_NEXTMULTIOFFSET:
            print_u32("Latest checkpoint's NextMultiOffset:  ",
                      rec->checkPointCopy.nextMultiOffset);
            break;
        case CL_CHECKPOINT_TIME:
            print_text("Time of latest checkpoint:            ",
                       format_time(rec->checkPointCopy.time, buf, sizeof(buf)));
            break;
        case CL_MAXALIGN:
            print_u32("Maximum data alignment:               ", rec->maxAlign);
            break;
        case CL_BLOCKSIZE:
            print_u32("Database block size:                  ", rec->blockSize);
            break;
        case CL_RELSEG:
            print_u32("Blocks per segment of large relation: ", rec->relSegSize);
            break;
        case CL_XLOGSEG:
            print_u32("Bytes per WAL segment:                ", rec->xlogSegSize);
            break;
        case CL_NAMELEN:
            print_u32("Maximum length of identifiers:        ", rec->nameDataLen);
            break;
        case CL_INDEXKEYS:
            print_u32("Maximum columns in an index:          ", rec->indexMaxKeys);
            break;
        case CL_DATETIME:
            // Any nonzero flag counts as integer storage.
            print_text("Date/time type storage:               ",
                       rec->intTimestamps ? "64-bit integers" : "floating-point numbers");
            break;
        case CL_LOCALEBUF:
            print_u32("Maximum length of locale name:        ", rec->localeBufLen);
            break;
        case CL_COLLATE:
            print_locale("LC_COLLATE:                           ", rec->lcCollate);
            break;
        case CL_CTYPE:
            print_locale("LC_CTYPE:                             ", rec->lcCtype);
            break;
        }
    }
}

// Only the first argument is looked at, and it must match exactly; anything else returns to the
// caller for its own parsing. Call it before that parsing, since it ends the process on a match.
void handle_help_version(int argc, char *argv[], const char *name, void (*usage)(void))
{
    if (argc < 2)
        return;
    if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-?") == 0) {
        usage();
        exit(0);
    }
    if (strcmp(argv[1], "--version") == 0 || strcmp(argv[1], "-V") == 0) {
        printf("%s (ZequantoDB) %s\n", name, ZQ_VERSION);
        exit(0);
    }
}
