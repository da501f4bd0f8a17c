/*
 * The single-user backend.  Only its help and version answers exist so far;
 * running it reports that the backend is not available yet.
 */
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "zq_config.h"
#include "server/foundation/miscadmin.h"
#include "server/process/modes.h"
#include "server/process/zequanto.h"

/* Settings, with their built-in defaults. */
bool log_duration = false;
bool Debug_print_parse = false;
bool Debug_print_rewritten = false;
bool Debug_print_plan = false;
bool Debug_pretty_print = false;
bool log_parser_stats = false;
bool log_planner_stats = false;
bool log_executor_stats = false;
bool log_statement_stats = false;
int log_min_duration_statement = -1;
int log_statement = LOGSTMT_NONE;
int StatementTimeout = 0;

static void usage(const char *prog)
{
    printf("%s is the ZequantoDB stand-alone backend.  It is not\n"
           "intended to be used by normal users.\n\n", prog);
    printf("Usage:\n  %s [OPTION]... [DBNAME]\n\n", prog);
    printf("Options:\n");
    printf("  -B NBUFFERS     number of shared buffers\n");
    printf("  -c NAME=VALUE   set run-time parameter\n");
    printf("  -d 0-5          debugging level (0 is off)\n");
    printf("  -D DATADIR      database directory\n");
    printf("  -e              use European date input format (DMY)\n");
    printf("  -E              echo query before execution\n");
    printf("  -F              turn fsync off\n");
    printf("  -N              do not use newline as interactive query delimiter\n");
    printf("  -o FILENAME     send stdout and stderr to given file\n");
    printf("  -P              disable system indexes\n");
    printf("  -s              show statistics after each query\n");
    printf("  -S WORK-MEM     set amount of memory for sorts (in kB)\n");
    printf("  --describe-config  describe configuration parameters, then exit\n");
    printf("  --help          show this help, then exit\n");
    printf("  --version       output version information, then exit\n");
    printf("\nDeveloper options:\n");
    printf("  -f s|i|n|m|h    forbid use of some plan types\n");
    printf("  -i              do not execute queries\n");
    printf("  -O              allow system table structure changes\n");
    printf("  -t pa|pl|ex     show timings after each query\n");
    printf("  -W NUM          wait NUM seconds to allow attach from a debugger\n");
    printf("Report bugs to the ZequantoDB developers.\n");
}

int ZequantoMain(int argc, char *argv[], const char *username)
{
    (void)username;
    if (argc > 1) {
        if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-?") == 0) {
            usage(progname);
            return 0;
        }
        if (strcmp(argv[1], "--version") == 0 || strcmp(argv[1], "-V") == 0) {
            puts("zequanto (ZequantoDB) " ZQ_VERSION "\n");
            return 0;
        }
    }
    MyProcPid = getpid();
    return mode_not_available("the single-user backend");
}
