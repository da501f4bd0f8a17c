/*
 * delbase: DROP DATABASE from the command line.  The name is required (no
 * default, unlike the other wrappers) and written as an identifier.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "clients/common/dumputils.h"
#include "clients/common/getopt_long.h"
#include "clients/common/wrapper_common.h"
#include "port/path.h"

namespace
{

void help(const char *progname)
{
    helpRemovalWrapper(progname, "database", "DBNAME", "user name to connect as",
                       "prompt for password");
}

} // namespace

int main(int argc, char *argv[])
{
    // help goes in as a callback, because startWrapper is called before any switch is parsed here.
    const char *progname = startWrapper(argc, argv, "delbase", help);

    WrapperOptions opts;
    bool interactive = parseRemovalOptions(argc, argv, progname, &opts);

    // parseRemovalOptions leaves optind at the first word that is not a switch, so optind == argc
    // means no name was given. This must be tested before argv[optind] is used as the name.
    if (optind >= argc) {
        fprintf(stderr, "%s: missing required argument database name\n", progname);
        exitBadOption(progname);
    }
    if (argc - optind > 1)
        exitTooManyArguments(progname, argv[optind + 1]);
    const char *dbname = argv[optind];

    // Declining is a normal outcome: status 0, with no SQL built or sent yet.
    if (interactive && !confirmRemoval("Database", dbname))
        exit(0);

    WZExpBuffer sql = newSqlBuffer(progname);
    appendWZExpBuffer(sql, "DROP DATABASE %s;\n", fmtId(dbname));
    // The session must not sit in the database it drops, so "zequanto" itself is dropped from
    // "template1".
    runOnDatabase(strcmp(dbname, "zequanto") == 0 ? "template1" : "zequanto", sql, &opts, progname,
                  "%s: database removal failed: ", progname);
    return 0;
}
