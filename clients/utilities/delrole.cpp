/*
 * delrole: DROP ROLE from the command line; without a name it asks for
 * one.  The name is written as an identifier.
 */
#include <cstdio>
#include <cstdlib>

#include "clients/common/dumputils.h"
#include "clients/common/getopt_long.h"
#include "clients/common/sprompt.h"
#include "clients/common/wrapper_common.h"
#include "port/path.h"

namespace
{

void help(const char *progname)
{
    constexpr int column = 29;
    printf("%s removes a ZequantoDB role.\n\n", progname);
    printf("Usage:\n");
    printf("  %s [OPTION]... [ROLENAME]\n", progname);
    printf("\nOptions:\n");
    helpOption(column, "-e, --echo", "show the commands being sent to the server");
    helpOption(column, "-i, --interactive", "prompt before deleting anything");
    helpOption(column, "-q, --quiet", "don't write any messages");
    helpOption(column, "-h, --host=HOSTNAME", "database server host or socket directory");
    helpOption(column, "-p, --port=PORT", "database server port");
    helpOption(column, "-U, --username=USERNAME", "user name to connect as (not the one to drop)");
    helpOption(column, "-W, --password", "prompt for password to connect");
    helpOption(column, "--help", "show this help, then exit");
    helpOption(column, "--version", "output version information, then exit");
    helpBugReport();
}

} // namespace

int main(int argc, char *argv[])
{
    static const struct option long_options[] = {
        WRAPPER_LONG_OPTIONS,
        {"interactive", no_argument, nullptr, 'i'},
        {nullptr, 0, nullptr, 0},
    };

    const char *progname = get_progname(argv[0]);
    set_zqlocale_zqservice(argv[0], "zqscripts");
    handle_help_version_opts(argc, argv, "delrole", help);

    WrapperOptions opts;
    bool interactive = false;
    int c;
    while ((c = getopt_long(argc, argv, "h:p:U:Weqi", long_options, nullptr)) != -1) {
        if (takeWrapperOption(c, &opts))
            continue;
        if (c != 'i')
            exitBadOption(progname);
        interactive = true;
    }

    if (argc - optind > 1)
        exitTooManyArguments(progname, argv[optind + 1]);
    const char *rolename = optind < argc ? argv[optind] : nullptr;
    if (rolename == nullptr) {
        rolename = simple_prompt("Enter name of role to drop: ", 128, true);
        if (rolename == nullptr) {
            fprintf(stderr, "%s: out of memory\n", progname);
            exit(1);
        }
    }

    if (interactive && !confirmRemoval("Role", rolename))
        exit(0);

    WZExpBuffer sql = newSqlBuffer(progname);
    appendWZExpBuffer(sql, "DROP ROLE %s;\n", fmtId(rolename));
    WZconn *conn = connectWrapper("zequanto", &opts, progname);
    runWrapperCommand(conn, sqlText(sql, progname), nullptr, &opts,
                      "%s: removal of role \"%s\" failed: ", progname, rolename);
    WZfinish(conn);
    destroyWZExpBuffer(sql);
    return 0;
}
