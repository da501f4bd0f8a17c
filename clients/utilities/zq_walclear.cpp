/*
 * zq_walclear: makes a stopped cluster startable again when its WAL is lost
 * or damaged.
 *
 * It reads global/zq_control (or, when that is unusable, makes up
 * plausible values), applies the administrator's overrides of the
 * transaction counters and the WAL position, then rewrites the control file
 * so that its latest checkpoint lies at the start of a fresh segment,
 * deletes every WAL segment file and writes that one new segment holding a
 * single shutdown checkpoint record.  The record and page layouts are the
 * server's (xlog.h, xlog_internal.h); nothing of the server is linked.
 *
 * Invariants: nothing is written unless the values were read from a valid
 * control file of a cleanly stopped server, or -f was given; a running
 * server (its lock file present) is never touched.
 */
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include "clients/utilities/controldata.h"
#include "port/path.h"
#include "port/zq_crc.h"
#include "server/transam/xlog_internal.h"
#include "zq_config.h"

namespace
{

const char *progname;
ControlFileRecord controlFile; /* the values in use */
bool guessed = false;          /* they were made up or failed the CRC */

/* Where the new WAL begins: log id and segment (in 16 MB segments). */
uint32 newXlogId, newXlogSeg;

constexpr uint32 kNewSegSize = 16 * 1024 * 1024;
static_assert(kNewSegSize == XLogSegSize);

[[noreturn]] void hint_and_exit(void)
{
    fprintf(stderr, "Try \"%s --help\" for more information.\n", progname);
    exit(1);
}

void usage(void)
{
    printf("%s resets the ZequantoDB transaction log.\n\n", progname);
    printf("Usage:\n  %s [OPTION]... DATADIR\n\n", progname);
    printf("Options:\n");
    printf("  -f              force update to be done\n");
    printf("  -l TLI,FILE,SEG force minimum WAL starting location for new transaction log\n");
    printf("  -m XID          set next multitransaction ID\n");
    printf("  -n              no update, just show extracted control values (for testing)\n");
    printf("  -o OID          set next OID\n");
    printf("  -O OFFSET       set next multitransaction offset\n");
    printf("  -x XID          set next transaction ID\n");
    printf("  --help          show this help, then exit\n");
    printf("  --version       output version information, then exit\n");
    printf("\nReport bugs to <%s>.\n", ZQ_BUGREPORT);
}

/* Reads one unsigned 32-bit number with a base prefix from *text, leaving
 * *text after it; false when there is no number or it is out of range. */
bool read_number(const char **text, uint32 *result)
{
    const char *s = *text;
    if (*s == '-' || *s == '+' || *s == ' ')
        return false;
    char *end;
    errno = 0;
    unsigned long long v = strtoull(s, &end, 0);
    if (end == s || errno != 0 || v > 0xFFFFFFFFull)
        return false;
    *result = (uint32)v;
    *text = end;
    return true;
}

/* The argument of option opt as one number using up the whole text. */
uint32 number_option(char opt, const char *arg)
{
    uint32 v;
    if (!read_number(&arg, &v) || *arg != '\0') {
        fprintf(stderr, "%s: invalid argument for option -%c\n", progname, opt);
        hint_and_exit();
    }
    return v;
}

/* -l TLI,FILE,SEG */
void parse_log_position(const char *arg, uint32 *tli, uint32 *log, uint32 *seg)
{
    const char *s = arg;
    if (!read_number(&s, tli) || *s++ != ',' || !read_number(&s, log) || *s++ != ',' ||
        !read_number(&s, seg) || *s != '\0') {
        fprintf(stderr, "%s: invalid argument for option -l\n", progname);
        hint_and_exit();
    }
}

void write_error(const char *what, int err)
{
    /* A short write sets no error number: the disk is full. */
    fprintf(stderr, what, progname, strerror(err != 0 ? err : ENOSPC));
    exit(1);
}

/* Values for a cluster whose control file is missing or broken. */
void GuessControlValues(void)
{
    memset(&controlFile, 0, sizeof(controlFile));
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    uint64 sysid = ((uint64)tv.tv_sec << 32) | (uint32)(tv.tv_sec | tv.tv_usec);
    memcpy(&controlFile.systemIdentifier, &sysid, sizeof(sysid));

    controlFile.controlVersion = ZQ_CONTROL_VERSION;
    controlFile.catalogVersion = CATALOG_VERSION_NO;
    controlFile.state = CLUSTER_SHUT_DOWN;
    controlFile.time = (int32)tv.tv_sec;
    controlFile.logId = 0;
    controlFile.logSeg = 1;
    controlFile.checkPointCopy.redo = XLogRecPtr{0, SizeOfXLogLongPHD};
    controlFile.checkPointCopy.undo = controlFile.checkPointCopy.redo;
    controlFile.checkPoint = controlFile.checkPointCopy.redo;
    controlFile.checkPointCopy.tli = 1;
    controlFile.checkPointCopy.nextXid = 514;
    controlFile.checkPointCopy.nextOid = 10000;
    controlFile.checkPointCopy.nextMulti = 1;
    controlFile.checkPointCopy.nextMultiOffset = 0;
    controlFile.checkPointCopy.time = (int32)tv.tv_sec;
    controlFile.maxAlign = 4;
    double ff = FLOATFORMAT_VALUE;
    memcpy(&controlFile.floatFormat, &ff, sizeof(ff));
    controlFile.blockSize = BLCKSZ;
    controlFile.relSegSize = RELSEG_SIZE;
    controlFile.xlogSegSize = XLogSegSize;
    controlFile.nameDataLen = NAMEDATALEN;
    controlFile.indexMaxKeys = INDEX_MAX_KEYS;
    controlFile.intTimestamps = 0;
    controlFile.localeBufLen = LOCALE_NAME_BUFLEN;

    const char *collate = setlocale(LC_COLLATE, "");
    if (collate == nullptr) {
        fprintf(stderr, "%s: invalid LC_COLLATE setting\n", progname);
        exit(1);
    }
    snprintf(controlFile.lcCollate, LOCALE_NAME_BUFLEN, "%s", collate);
    const char *ctype = setlocale(LC_CTYPE, "");
    if (ctype == nullptr) {
        fprintf(stderr, "%s: invalid LC_CTYPE setting\n", progname);
        exit(1);
    }
    snprintf(controlFile.lcCtype, LOCALE_NAME_BUFLEN, "%s", ctype);
}

/* ReadControlFile: reads the control file; false when it is unusable (the values are then
 * to be guessed). */
bool read_control_file(void)
{
    int fd = open(XLOG_CONTROL_FILE, O_RDONLY, 0);
    if (fd < 0) {
        fprintf(stderr, "%s: could not open file \"%s\" for reading: %s\n", progname,
                XLOG_CONTROL_FILE, strerror(errno));
        if (errno == ENOENT)
            fprintf(stderr,
                    "If you are sure the data directory path is correct, execute\n"
                    "  touch %s\n"
                    "and try again.\n",
                    XLOG_CONTROL_FILE);
        exit(1);
    }
    static char buffer[ZQ_CONTROL_SIZE];
    ssize_t len = read(fd, buffer, sizeof(buffer));
    if (len < 0) {
        fprintf(stderr, "%s: could not read file \"%s\": %s\n", progname, XLOG_CONTROL_FILE,
                strerror(errno));
        exit(1);
    }
    close(fd);

    ControlFileRecord rec;
    memcpy(&rec, buffer, sizeof(rec));
    if ((size_t)len < SizeOfControlFile || rec.controlVersion != ZQ_CONTROL_VERSION) {
        fprintf(stderr, "%s: zq_control exists but is broken or unknown version; ignoring it\n",
                progname);
        return false;
    }
    controlFile = rec;
    if (control_file_crc(&rec) != rec.crc) {
        fprintf(stderr, "%s: zq_control exists but has invalid CRC; proceed with caution\n",
                progname);
        guessed = true;
    }
    return true;
}

const ControlLine kLines[] = {
    CL_VERSION,  CL_CATVERSION, CL_SYSID,   CL_LOGID,     CL_LOGSEG,
    CL_TLI,      CL_NEXTXID,    CL_NEXTOID, CL_NEXTMULTI, CL_NEXTMULTIOFFSET,
    CL_MAXALIGN, CL_BLOCKSIZE,  CL_RELSEG,  CL_NAMELEN,   CL_INDEXKEYS,
    CL_DATETIME, CL_LOCALEBUF,  CL_COLLATE, CL_CTYPE,
};

void PrintControlValues(void)
{
    printf(guessed ? "Guessed zq_control values:\n\n" : "zq_control values:\n\n");
    print_control_lines(&controlFile, kLines, sizeof(kLines) / sizeof(kLines[0]));
}

/* Writes all of buf to fd; on failure reports with what and exits. */
void write_all(int fd, const void *buf, size_t len, const char *what)
{
    errno = 0;
    if (write(fd, buf, len) != (ssize_t)len)
        write_error(what, errno);
}

/* The position of the new log: one segment past the recorded one, the
 * recorded segment number converted to 16 MB segments first. */
void ChooseNewPosition(void)
{
    uint64 seg =
        ((uint64)controlFile.logSeg * controlFile.xlogSegSize + kNewSegSize - 1) / kNewSegSize;
    newXlogId = controlFile.logId;
    if (seg >= XLogSegsPerFile - 1) {
        newXlogId++;
        newXlogSeg = 0;
    } else
        newXlogSeg = (uint32)seg + 1;
}

void RewriteControlFile(void)
{
    ChooseNewPosition();
    time_t now = time(nullptr);

    controlFile.checkPointCopy.redo =
        XLogRecPtr{newXlogId, newXlogSeg * kNewSegSize + SizeOfXLogLongPHD};
    controlFile.checkPointCopy.undo = controlFile.checkPointCopy.redo;
    controlFile.checkPointCopy.time = (int32)now;
    controlFile.state = CLUSTER_SHUT_DOWN;
    controlFile.time = (int32)now;
    controlFile.logId = newXlogId;
    controlFile.logSeg = newXlogSeg + 1;
    controlFile.checkPoint = controlFile.checkPointCopy.redo;
    controlFile.prevCheckPoint = XLogRecPtr{0, 0};
    controlFile.xlogSegSize = kNewSegSize;
    controlFile.crc = control_file_crc(&controlFile);

    static char buffer[ZQ_CONTROL_SIZE];
    memset(buffer, 0, sizeof(buffer));
    memcpy(buffer, &controlFile, SizeOfControlFile);

    unlink(XLOG_CONTROL_FILE);
    int fd = open(XLOG_CONTROL_FILE, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        write_error("%s: could not create zq_control file: %s\n", errno);
    write_all(fd, buffer, sizeof(buffer), "%s: could not write zq_control file: %s\n");
    if (fsync(fd) != 0)
        write_error("%s: fsync error: %s\n", errno);
    close(fd);
}

/* A WAL segment file name: 24 upper-case hexadecimal digits. */
bool is_segment_name(const char *name)
{
    return strlen(name) == XLOG_FNAME_LEN && strspn(name, "0123456789ABCDEF") == XLOG_FNAME_LEN;
}

void KillExistingXLOG(void)
{
    DIR *dir = opendir(XLOGDIR);
    if (dir == nullptr) {
        fprintf(stderr, "%s: could not open directory \"%s\": %s\n", progname, XLOGDIR,
                strerror(errno));
        exit(1);
    }
    errno = 0;
    struct dirent *de;
    while ((de = readdir(dir)) != nullptr) {
        if (is_segment_name(de->d_name)) {
            char path[MAXZQPATH];
            snprintf(path, sizeof(path), "%s/%s", XLOGDIR, de->d_name);
            if (unlink(path) < 0) {
                fprintf(stderr, "%s: could not delete file \"%s\": %s\n", progname, path,
                        strerror(errno));
                exit(1);
            }
        }
        errno = 0;
    }
    if (errno != 0) {
        fprintf(stderr, "%s: could not read from directory \"%s\": %s\n", progname, XLOGDIR,
                strerror(errno));
        exit(1);
    }
    closedir(dir);
}

/* The first page of the new segment: a long page header and one shutdown
 * checkpoint record carrying the new control file's checkpoint. */
void BuildFirstPage(char *page)
{
    memset(page, 0, XLOG_BLCKSZ);
    const CheckPoint &cp = controlFile.checkPointCopy;

    XLogLongPageHeaderData hdr = {};
    hdr.std.magic = XLOG_PAGE_MAGIC;
    hdr.std.info = XLP_LONG_FORM;
    hdr.std.timeline = cp.tli;
    hdr.std.pageAddress = XLogRecPtr{cp.redo.xlogid, cp.redo.xrecoff - SizeOfXLogLongPHD};
    memcpy(&hdr.systemId, &controlFile.systemIdentifier, sizeof(uint64));
    hdr.segmentSize = kNewSegSize;
    memcpy(page, &hdr, SizeOfXLogLongPHD);

    XLogRecordHeader rec = {};
    rec.prevRecord = XLogRecPtr{0, 0};
    rec.xid = 0;
    rec.totalLength = SizeOfXLogRecord + SizeOfCheckPoint;
    rec.dataLength = SizeOfCheckPoint;
    rec.info = XLOG_CHECKPOINT_SHUTDOWN;
    rec.rmid = 0;

    /* The record CRC covers the data first, then the header after the CRC
     * field. */
    uint32 crc;
    INIT_CRC32(crc);
    COMP_CRC32(crc, &cp, SizeOfCheckPoint);
    COMP_CRC32(crc, reinterpret_cast<const char *>(&rec) + sizeof(uint32),
               SizeOfXLogRecord - sizeof(uint32));
    FIN_CRC32(crc);
    rec.crc = crc;

    memcpy(page + SizeOfXLogLongPHD, &rec, SizeOfXLogRecord);
    memcpy(page + SizeOfXLogLongPHD + SizeOfXLogRecord, &cp, SizeOfCheckPoint);
}

void WriteEmptyXLOG(void)
{
    static char page[XLOG_BLCKSZ];
    BuildFirstPage(page);

    char path[MAXZQPATH];
    snprintf(path, sizeof(path), XLOGDIR "/%08X%08X%08X", controlFile.checkPointCopy.tli, newXlogId,
             newXlogSeg);
    unlink(path);
    int fd = open(path, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        fprintf(stderr, "%s: could not open file \"%s\": %s\n", progname, path, strerror(errno));
        exit(1);
    }
    char what[MAXZQPATH + 64];
    snprintf(what, sizeof(what), "%%s: could not write file \"%s\": %%s\n", path);
    write_all(fd, page, XLOG_BLCKSZ, what);
    memset(page, 0, XLOG_BLCKSZ);
    for (uint32 n = XLOG_BLCKSZ; n < kNewSegSize; n += XLOG_BLCKSZ)
        write_all(fd, page, XLOG_BLCKSZ, what);
    if (fsync(fd) != 0)
        write_error("%s: fsync error: %s\n", errno);
    close(fd);
}

} // namespace

int main(int argc, char *argv[])
{
    set_zqlocale_zqservice(argv[0], "zq_walclear");
    progname = get_progname(argv[0]);

    handle_help_version(argc, argv, "zq_walclear", usage);

    bool force = false, noupdate = false;
    bool setXid = false, setOid = false, setMulti = false, setMultiOffset = false, setLog = false;
    uint32 xid = 0, oid = 0, multi = 0, multiOffset = 0, minTli = 0, minLog = 0, minSeg = 0;
    int c;
    while ((c = getopt(argc, argv, "+fl:m:no:O:x:")) != -1) {
        switch (c) {
        case 'f':
            force = true;
            break;
        case 'n':
            noupdate = true;
            break;
        case 'x':
            xid = number_option('x', optarg);
            if (xid == 0) {
                fprintf(stderr, "%s: transaction ID (-x) must not be 0\n", progname);
                exit(1);
            }
            setXid = true;
            break;
        case 'o':
            oid = number_option('o', optarg);
            if (oid == 0) {
                fprintf(stderr, "%s: OID (-o) must not be 0\n", progname);
                exit(1);
            }
            setOid = true;
            break;
        case 'm':
            multi = number_option('m', optarg);
            if (multi == 0) {
                fprintf(stderr, "%s: multitransaction ID (-m) must not be 0\n", progname);
                exit(1);
            }
            setMulti = true;
            break;
        case 'O': {
            /* -1 (every bit set) is refused, whichever way it is written. */
            bool minusOne = strcmp(optarg, "-1") == 0;
            multiOffset = minusOne ? 0xFFFFFFFFu : number_option('O', optarg);
            if (multiOffset == 0xFFFFFFFFu) {
                fprintf(stderr, "%s: multitransaction offset (-O) must not be -1\n", progname);
                exit(1);
            }
            setMultiOffset = true;
            break;
        }
        case 'l':
            parse_log_position(optarg, &minTli, &minLog, &minSeg);
            setLog = true;
            break;
        default:
            hint_and_exit();
        }
    }

    if (optind == argc) {
        fprintf(stderr, "%s: no data directory specified\n", progname);
        hint_and_exit();
    }
    if (geteuid() == 0) {
        fprintf(stderr, "%s: cannot be executed by \"root\"\n", progname);
        fprintf(stderr, "You must run %s as the ZequantoDB superuser.\n", progname);
        exit(1);
    }

    const char *dataDir = argv[optind];
    if (chdir(dataDir) < 0) {
        fprintf(stderr, "%s: could not change directory to \"%s\": %s\n", progname, dataDir,
                strerror(errno));
        exit(1);
    }

    int lockfd = open("zequhub.pid", O_RDONLY, 0);
    if (lockfd >= 0) {
        fprintf(stderr,
                "%s: lock file \"%s/zequhub.pid\" exists\n"
                "Is a server running?  If not, delete the lock file and try again.\n",
                progname, dataDir);
        exit(1);
    }
    if (errno != ENOENT) {
        fprintf(stderr, "%s: could not open file \"%s/zequhub.pid\" for reading: %s\n", progname,
                dataDir, strerror(errno));
        exit(1);
    }

    if (!read_control_file()) {
        GuessControlValues();
        guessed = true;
    }

    if (setXid)
        controlFile.checkPointCopy.nextXid = xid;
    if (setOid)
        controlFile.checkPointCopy.nextOid = oid;
    if (setMulti)
        controlFile.checkPointCopy.nextMulti = multi;
    if (setMultiOffset)
        controlFile.checkPointCopy.nextMultiOffset = multiOffset;
    if (setLog) {
        if (minTli > controlFile.checkPointCopy.tli)
            controlFile.checkPointCopy.tli = minTli;
        if (minLog > controlFile.logId ||
            (minLog == controlFile.logId && minSeg > controlFile.logSeg)) {
            controlFile.logId = minLog;
            controlFile.logSeg = minSeg;
        }
    }

    if ((guessed && !force) || noupdate) {
        PrintControlValues();
        if (noupdate)
            exit(0);
        printf("\nIf these values seem acceptable, use -f to force reset.\n");
        exit(1);
    }

    if (controlFile.state != CLUSTER_SHUT_DOWN && !force) {
        printf("The database server was not shut down cleanly.\n"
               "Resetting the transaction log may cause data to be lost.\n"
               "If you want to proceed anyway, use -f to force reset.\n");
        exit(1);
    }

    RewriteControlFile();
    KillExistingXLOG();
    WriteEmptyXLOG();

    printf("Transaction log reset\n");
    return 0;
}
