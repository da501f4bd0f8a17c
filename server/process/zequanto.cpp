/*
 * The backend main loop.  So far: the single-user backend's help and version
 * answers (running it reports that the backend is not available yet) and the
 * stack depth check that every recursive routine of the server calls.
 *
 * The stack depth is measured from stack_base_ptr, an address near the
 * bottom of the process's stack recorded at process start, to a local
 * address of the caller.  The limit (max_stack_depth, kilobytes) must stay
 * below the real stack size with room to spare for the error report itself;
 * the default is a quarter of Linux's usual 8 MB.
 */
#include "server/process/zequanto.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "zq_config.h"
#include "server/foundation/elog.h"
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

char *stack_base_ptr = nullptr;
int max_stack_depth_bytes = 2048 * 1024;
int max_stack_depth = 2048;

bool assign_max_stack_depth(int newval, bool doit, GucSource)
{
    if (doit)
        max_stack_depth_bytes = newval * 1024;
    return true;
}

/* Distance in bytes between the base and a local variable of this frame
 * (the stack grows down on x86-64, but the sign is not relied on). */
static inline long stack_depth_now(void)
{
    char here;
    long depth = (long)(stack_base_ptr - &here);
    return depth < 0 ? -depth : depth;
}

bool stack_is_too_deep(void)
{
    return stack_base_ptr != nullptr && stack_depth_now() > max_stack_depth_bytes;
}

void check_stack_depth(void)
{
    if (stack_is_too_deep())
        ereport(ERROR,
                (errcode(ERRCODE_STATEMENT_TOO_COMPLEX), errmsg("stack depth limit exceeded"),
                 errhint("Increase the configuration parameter \"max_stack_depth\".")));
}

static void usage(const char *prog)
{
    printf("%s is the ZequantoDB stand-alone backend.  It is not\n"
           "intended to be used by normal users.\n\n",
           prog);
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
    set_stack_base();
    return mode_not_available("the single-user backend");
}
