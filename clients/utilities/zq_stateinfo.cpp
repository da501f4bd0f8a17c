/*
 * zq_stateinfo: prints a data directory's control file, one labelled value
 * per line.  It only reads the file, so it works whether a server runs or
 * not; a CRC mismatch is a warning and the values are printed anyway.
 *
 * Exit status: 0 after printing, 1 without a data directory, 2 when the
 * file cannot be opened or read.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <locale.h>
#include <unistd.h>

#include "clients/utilities/controldata.h"
#include "port/path.h"
#include "zq_config.h"

namespace
{

const char *progname;

void usage(void)
{
    printf("%s displays control information of a ZequantoDB database cluster.\n\n", progname);
    printf("Usage:\n  %s [OPTION] [DATADIR]\n\nOptions:\n"
           "  --help         show this help, then exit\n"
           "  --version      output version information, then exit\n",
           progname);
    printf("\nIf no data directory (DATADIR) is specified, the environment variable ZQDATA\n"
           "is used.\n\n");
    printf("Report bugs to <%s>.\n", ZQ_BUGREPORT);
}

/* Every line, in the order shown. */
const ControlLine kLines[] = {
    CL_VERSION,          CL_CATVERSION, CL_SYSID,     CL_STATE,
    CL_MODIFIED,         CL_LOGID,      CL_LOGSEG,    CL_CHECKPOINT,
    CL_PRIOR_CHECKPOINT, CL_REDO,       CL_UNDO,      CL_TLI,
    CL_NEXTXID,          CL_NEXTOID,    CL_NEXTMULTI, CL_NEXTMULTIOFFSET,
    CL_CHECKPOINT_TIME,  CL_MAXALIGN,   CL_BLOCKSIZE, CL_RELSEG,
    CL_XLOGSEG,          CL_NAMELEN,    CL_INDEXKEYS, CL_DATETIME,
    CL_LOCALEBUF,        CL_COLLATE,    CL_CTYPE,
};

} // namespace

int main(int argc, char *argv[])
{
    set_zqlocale_zqservice(argv[0], "zq_stateinfo");
    progname = get_progname(argv[0]);

    handle_help_version(argc, argv, "zq_stateinfo", usage);

    const char *dataDir = argc > 1 ? argv[1] : getenv("ZQDATA");
    if (dataDir == nullptr || dataDir[0] == '\0') {
        fprintf(stderr, "%s: no data directory specified\n", progname);
        fprintf(stderr, "Try \"%s --help\" for more information.\n", progname);
        exit(1);
    }

    /* A name cut short would be another file's. */
    char path[MAXZQPATH];
    if (!format_path(path, sizeof(path), "%s/global/zq_control", dataDir)) {
        fprintf(stderr, "%s: could not open file \"%s/global/zq_control\" for reading: %s\n",
                progname, dataDir, strerror(ENAMETOOLONG));
        exit(2);
    }
    int fd = open(path, O_RDONLY, 0);
    if (fd < 0) {
        fprintf(stderr, "%s: could not open file \"%s\" for reading: %s\n", progname, path,
                strerror(errno));
        exit(2);
    }
    ControlFileRecord rec;
    errno = 0;
    ssize_t n = read(fd, &rec, SizeOfControlFile);
    if (n != (ssize_t)SizeOfControlFile) {
        /* A short read sets no error number; say so rather than "Success". */
        fprintf(stderr, "%s: could not read file \"%s\": %s\n", progname, path,
                n < 0 ? strerror(errno) : "file is too short");
        exit(2);
    }
    close(fd);

    if (control_file_crc(&rec) != rec.crc)
        printf("WARNING: Calculated CRC checksum does not match value stored in file.\n"
               "Either the file is corrupt, or it has a different layout than this program\n"
               "is expecting.  The results below are untrustworthy.\n\n");

    print_control_lines(&rec, kLines, sizeof(kLines) / sizeof(kLines[0]));
    return 0;
}
