/*
 * Entry point of the zequanto program.
 *
 * One program, four modes: the supervisor (when run under the name
 * "zequhub"), bootstrap mode ("-boot"), the configuration table printer
 * ("--describe-config") and a single-user backend (anything else).  Before
 * dispatching it fixes the process locale and refuses to run with superuser
 * rights; the mode's result becomes the exit status.
 */
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <unistd.h>

#include "port/exec.h"
#include "port/path.h"
#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/ps_status.h"
#include "server/process/modes.h"
#include "server/types/zq_locale.h"

/* In the server, problems met while looking up programs are LOG messages. */
static void exec_report_to_log(const char *text)
{
    elog(LOG, "%s", text);
}

static bool is_help_or_version(const char *arg)
{
    return strcmp(arg, "--help") == 0 || strcmp(arg, "-?") == 0 ||
           strcmp(arg, "--version") == 0 || strcmp(arg, "-V") == 0;
}

static void check_user(char **argv)
{
    if (geteuid() == 0) {
        write_stderr("\"root\" execution of the ZequantoDB server is not permitted.\n"
                     "The server must be started under an unprivileged user ID to prevent\n"
                     "possible system security compromise.  See the documentation for\n"
                     "more information on how to properly start the server.\n");
        exit(1);
    }
    if (getuid() != geteuid()) {
        write_stderr("%s: real and effective user IDs must match\n", argv[0]);
        exit(1);
    }
}

int main(int argc, char *argv[])
{
    /* Memory contexts come before anything that could allocate or report. */
    MemoryContextInit();
    /* Every mode measures its stack depth from here; the backend records
     * its own base again when it starts. */
    set_stack_base();
    /* Reports made before the mode sets up its own state carry this
     * process's id; every mode sets it again at its start. */
    MyProcPid = getpid();
    exec_report_hook = exec_report_to_log;

    progname = get_progname(argv[0]);
    argv = save_ps_display_args(argc, argv);
    set_zqlocale_zqservice(argv[0], "zequanto");

    /* Collation, character type and messages follow the environment; the
     * numeric, monetary and time code relies on "C". */
    zq_perm_setlocale(LC_COLLATE, "");
    zq_perm_setlocale(LC_CTYPE, "");
#ifdef LC_MESSAGES
    zq_perm_setlocale(LC_MESSAGES, "");
#endif
    zq_perm_setlocale(LC_MONETARY, "C");
    zq_perm_setlocale(LC_NUMERIC, "C");
    zq_perm_setlocale(LC_TIME, "C");
    unsetenv("LC_ALL");

    if (!(argc > 1 && is_help_or_version(argv[1])))
        check_user(argv);

    if (strcmp(progname, "zequhub") == 0)
        exit(ZequhubMain(argc, argv));
    if (argc > 1 && strcmp(argv[1], "-boot") == 0)
        exit(BootstrapMain(argc, argv));
    if (argc > 1 && strcmp(argv[1], "--describe-config") == 0)
        exit(GucInfoMain());

    struct passwd *pw = getpwuid(geteuid());
    if (pw == nullptr) {
        write_stderr("%s: invalid effective UID: %d\n", argv[0], (int)geteuid());
        exit(1);
    }
    exit(ZequantoMain(argc, argv, strdup(pw->pw_name)));
}
