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
    helpRemovalWrapper(progname, "role", "[ROLENAME]",
                       "user name to connect as (not the one to drop)",
                       "prompt for password to connect");
}

} // namespace

// The number of names is checked before the prompt, so a command line with too many words is
// refused without a question. Confirmation comes after the name is settled, so it covers a typed
// name as well as one from the command line.
int main(int argc, char *argv[])
{
    const char *progname = startWrapper(argc, argv, "delrole", help);

    WrapperOptions opts;
    bool interactive = parseRemovalOptions(argc, argv, progname, &opts);

    if (argc - optind > 1)
        exitTooManyArguments(progname, argv[optind + 1]);
    const char *rolename = optind < argc ? argv[optind] : nullptr;
    if (rolename == nullptr) {
        // The limit is 128 and the answer is echoed. A null result is taken as memory exhaustion,
        // not as an empty answer.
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
    // Roles belong to the whole server and not to one database, so the fixed database "zequanto"
    // serves for every name.
    runOnDatabase("zequanto", sql, &opts, progname, "%s: removal of role \"%s\" failed: ", progname,
                  rolename);
    return 0;
}
