/*
 * The wrappers' shared helpers (see wrapper_common.h).  Passwords read at
 * the prompt are owned by connectDatabase and wiped and freed before it
 * returns.
 */
#include "clients/common/wrapper_common.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <unistd.h>

#include "clients/common/sprompt.h"
#include "port/path.h"
#include "zq_config.h"

namespace
{

void freePassword(char *password)
{
    if (password != nullptr) {
        explicit_bzero(password, strlen(password));
        free(password);
    }
}

char *promptPassword()
{
    char *password = simple_prompt("Password: ", 100, false);
    if (password == nullptr) {
        fprintf(stderr, "out of memory\n");
        exit(1);
    }
    return password;
}

[[noreturn]] void queryFailed(WZconn *conn, WZresult *res, const char *query, const char *progname)
{
    const char *why = WZerrorMessage(conn);
    if (why[0] != '\0')
        fprintf(stderr, "%s: query failed: %s", progname, why);
    else /* a result of the wrong kind carries no error text */
        fprintf(stderr, "%s: query failed: unexpected result status: %s\n", progname,
                WZresStatus(WZresultStatus(res)));
    fprintf(stderr, "%s: query was: %s\n", progname, query);
    WZclear(res);
    WZfinish(conn);
    exit(1);
}

WZresult *runChecked(WZconn *conn, const char *query, const char *progname, bool echo,
                     ExecStatusType expected)
{
    if (echo)
        printf("%s\n", query);
    WZresult *res = WZexec(conn, query);
    if (res == nullptr || WZresultStatus(res) != expected)
        queryFailed(conn, res, query, progname);
    return res;
}

} // namespace

void handle_help_version_opts(int argc, char *argv[], const char *fixed_progname, help_handler help)
{
    if (argc <= 1)
        return;
    if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-?") == 0) {
        help(get_progname(argv[0]));
        exit(0);
    }
    if (strcmp(argv[1], "--version") == 0 || strcmp(argv[1], "-V") == 0) {
        printf("%s (ZequantoDB) " ZQ_VERSION "\n", fixed_progname);
        exit(0);
    }
}

const char *get_user_name(const char *progname)
{
    errno = 0;
    struct passwd *pw = getpwuid(geteuid());
    if (pw == nullptr) {
        fprintf(stderr, "%s: could not obtain information about current user: %s\n", progname,
                errno != 0 ? strerror(errno) : "user does not exist");
        exit(1);
    }
    return pw->pw_name;
}

WZconn *connectDatabase(const char *dbname, const char *zqhost, const char *zqport,
                        const char *zquser, bool require_password, const char *progname)
{
    char *password = require_password ? promptPassword() : nullptr;
    WZconn *conn;
    for (;;) {
        conn = WZsetdbLogin(zqhost, zqport, nullptr, nullptr, dbname, zquser, password);
        if (conn == nullptr) {
            freePassword(password);
            fprintf(stderr, "%s: could not connect to database %s\n", progname, dbname);
            exit(1);
        }
        /* Ask again for as long as the server wants a password it did not
         * get, unless standard input is exhausted. */
        if (WZstatus(conn) == CONNECTION_BAD &&
            strcmp(WZerrorMessage(conn), "fe_sendauth: no password supplied\n") == 0 &&
            !feof(stdin)) {
            WZfinish(conn);
            freePassword(password);
            password = promptPassword();
            continue;
        }
        break;
    }
    freePassword(password);
    if (WZstatus(conn) == CONNECTION_BAD) {
        fprintf(stderr, "%s: could not connect to database %s: %s", progname, dbname,
                WZerrorMessage(conn));
        exit(1);
    }
    return conn;
}

WZresult *executeQuery(WZconn *conn, const char *query, const char *progname, bool echo)
{
    return runChecked(conn, query, progname, echo, WZRES_TUPLES_OK);
}

void executeCommand(WZconn *conn, const char *query, const char *progname, bool echo)
{
    WZclear(runChecked(conn, query, progname, echo, WZRES_COMMAND_OK));
}

int check_yesno_response(const char *string)
{
    if (strcmp(string, "y") == 0)
        return 1;
    if (strcmp(string, "n") == 0)
        return 0;
    return -1;
}
