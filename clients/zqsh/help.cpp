/*
 * The command-line usage text and the distribution terms.
 */
#include "clients/zqsh/help.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <unistd.h>

#include "clients/zqsh/settings.h"

#ifndef ZQSH_BUGREPORT
#define ZQSH_BUGREPORT "zequantodb-bugs@localhost"
#endif

namespace
{

const char *env_or(const char *name, const char *fallback)
{
    const char *value = getenv(name);
    return value != nullptr ? value : fallback;
}

} // namespace

void usage(void)
{
    const char *user = getenv("ZQUSER");
    if (user == nullptr) {
        errno = 0;
        struct passwd *pw = getpwuid(geteuid());
        if (pw == nullptr) {
            fprintf(stderr, "could not get current user name: %s\n",
                    errno != 0 ? strerror(errno) : "user does not exist");
            exit(EXIT_FAILURE);
        }
        user = pw->pw_name;
    }

    printf("This is zqsh %s, the ZequantoDB interactive terminal.\n\n", ZQSH_RELEASE);
    puts("Usage:");
    puts("  zqsh [OPTIONS]... [DBNAME [USERNAME]]\n");

    puts("General options:");
    printf("  -d DBNAME       specify database name to connect to (default: \"%s\")\n",
           env_or("ZQDATABASE", user));
    puts("  -c COMMAND      run only single command (SQL or internal) and exit");
    puts("  -f FILENAME     execute commands from file, then exit");
    puts("  -l              list available databases, then exit");
    puts("  -v NAME=VALUE   set zqsh variable NAME to VALUE");
    puts("  -X              do not read startup file (~/.zqshrc)");
    puts("  --help          show this help, then exit");
    puts("  --version       output version information, then exit");

    puts("\nInput and output options:");
    puts("  -a              echo all input from script");
    puts("  -e              echo commands sent to server");
    puts("  -E              display queries that internal commands generate");
    puts("  -q              run quietly (no messages, only query output)");
    puts("  -o FILENAME     send query results to file (or |pipe)");
    puts("  -n              disable enhanced command line editing (readline)");
    puts("  -s              single-step mode (confirm each query)");
    puts("  -S              single-line mode (end of line terminates SQL command)");
    puts("  -L FILENAME     send session log to file");

    puts("\nOutput format options:");
    puts("  -A              unaligned table output mode (-P format=unaligned)");
    puts("  -H              HTML table output mode (-P format=html)");
    puts("  -t              print rows only (-P tuples_only)");
    puts("  -T TEXT         set HTML table tag attributes (width, border) (-P tableattr=)");
    puts("  -x              turn on expanded table output (-P expanded)");
    puts("  -P VAR[=ARG]    set printing option VAR to ARG (see \\pset command)");
    printf("  -F STRING       set field separator (default: \"%s\") (-P fieldsep=)\n", "|");
    puts("  -R STRING       set record separator (default: newline) (-P recordsep=)");

    puts("\nConnection options:");
    printf("  -h HOSTNAME     database server host or socket directory (default: \"%s\")\n",
           env_or("ZQHOST", "local socket"));
    printf("  -p PORT         database server port (default: \"%s\")\n", env_or("ZQPORT", "5432"));
    printf("  -U NAME         database user name (default: \"%s\")\n", user);
    puts("  -W              prompt for password (should happen automatically)");

    puts("\nFor more information, type \"\\?\" (for internal commands) or \"\\help\"\n"
         "(for SQL commands) from within zqsh, or consult the zqsh section in\n"
         "the ZequantoDB documentation.\n");
    printf("Report bugs to <%s>.\n", ZQSH_BUGREPORT);
}

void print_copyright(void)
{
    puts("ZequantoDB, a relational database system\n"
         "\n"
         "Copyright (c) the ZequantoDB developers.\n"
         "\n"
         "You may use, copy, change and share this software and the documentation\n"
         "that comes with it, for any purpose and without fee, as long as this notice\n"
         "stays with every copy.\n"
         "\n"
         "It comes with no warranty of any kind.  Its authors are not liable for any\n"
         "damage that its use may cause.");
}
