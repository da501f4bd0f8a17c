/*
 * newrole: CREATE ROLE from the command line.  Attributes come from
 * switches or, where a switch leaves one open, from questions.  The name
 * is written as an identifier and the password as a string literal; the
 * echoed command shows the password as '********'.
 */
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "clients/common/dumputils.h"
#include "clients/common/getopt_long.h"
#include "clients/common/sprompt.h"
#include "clients/common/wrapper_common.h"
#include "port/path.h"

namespace
{

/* An attribute the switches may leave open. */
enum Setting { UNSET, YES, NO };

void help(const char *progname)
{
    constexpr int column = 29;
    printf("%s creates a new ZequantoDB role.\n\n", progname);
    printf("Usage:\n");
    printf("  %s [OPTION]... [ROLENAME]\n", progname);
    printf("\nOptions:\n");
    helpOption(column, "-s, --superuser", "role will be superuser");
    helpOption(column, "-S, --no-superuser", "role will not be superuser");
    helpOption(column, "-d, --newbase", "role can create new databases");
    helpOption(column, "-D, --no-newbase", "role cannot create databases");
    helpOption(column, "-r, --createrole", "role can create new roles");
    helpOption(column, "-R, --no-createrole", "role cannot create roles");
    helpOption(column, "-l, --login", "role can login (default)");
    helpOption(column, "-L, --no-login", "role cannot login");
    helpOption(column, "-i, --inherit", "role inherits privileges of roles it is a");
    helpOption(column, "", "member of (default)");
    helpOption(column, "-I, --no-inherit", "role does not inherit privileges");
    helpOption(column, "-c, --connection-limit=N", "connection limit for role (default: no limit)");
    helpOption(column, "-P, --pwprompt", "assign a password to new role");
    helpOption(column, "-E, --encrypted", "encrypt stored password");
    helpOption(column, "-N, --unencrypted", "do not encrypt stored password");
    helpOption(column, "-e, --echo", "show the commands being sent to the server");
    helpOption(column, "-q, --quiet", "don't write any messages");
    helpOption(column, "--help", "show this help, then exit");
    helpOption(column, "--version", "output version information, then exit");
    helpConnectionOptions(column, "user name to connect as (not the one to create)",
                          "prompt for password to connect");
    printf("\nIf one of -s, -S, -d, -D, -r, -R and ROLENAME is not specified, you will\n"
           "be prompted interactively.\n");
    helpBugReport();
}

char *prompt(const char *progname, const char *question, int maxlen, bool echo)
{
    char *answer = simple_prompt(question, maxlen, echo);
    if (answer == nullptr) {
        fprintf(stderr, "%s: out of memory\n", progname);
        exit(1);
    }
    return answer;
}

/* A yes/no question: "y" is yes, every other answer no. */
Setting ask(const char *progname, const char *question)
{
    char *reply = prompt(progname, question, 1, true);
    Setting answer = check_yesno_response(reply) == 1 ? YES : NO;
    free(reply);
    return answer;
}

/* The connection limit: an optionally signed decimal int32. */
bool parseLimit(const char *text, int *limit)
{
    const char *p = text;
    if (*p == '+' || *p == '-')
        p++;
    if (*p < '0' || *p > '9')
        return false;
    for (const char *q = p; *q != '\0'; q++)
        if (*q < '0' || *q > '9')
            return false;
    errno = 0;
    long long value = strtoll(text, nullptr, 10);
    if (errno != 0 || value < INT_MIN || value > INT_MAX)
        return false;
    *limit = (int)value;
    return true;
}

void appendAttribute(WZExpBuffer sql, Setting setting, const char *yes, const char *no)
{
    if (setting == YES)
        appendWZExpBuffer(sql, " %s", yes);
    else if (setting == NO)
        appendWZExpBuffer(sql, " %s", no);
}

} // namespace

int main(int argc, char *argv[])
{
    static const struct option long_options[] = {
        WRAPPER_LONG_OPTIONS,
        {"superuser", no_argument, nullptr, 's'},
        {"no-superuser", no_argument, nullptr, 'S'},
        {"adduser", no_argument, nullptr, 'a'},
        {"no-adduser", no_argument, nullptr, 'A'},
        {"newbase", no_argument, nullptr, 'd'},
        {"no-newbase", no_argument, nullptr, 'D'},
        {"createrole", no_argument, nullptr, 'r'},
        {"no-createrole", no_argument, nullptr, 'R'},
        {"inherit", no_argument, nullptr, 'i'},
        {"no-inherit", no_argument, nullptr, 'I'},
        {"login", no_argument, nullptr, 'l'},
        {"no-login", no_argument, nullptr, 'L'},
        {"connection-limit", required_argument, nullptr, 'c'},
        {"pwprompt", no_argument, nullptr, 'P'},
        {"encrypted", no_argument, nullptr, 'E'},
        {"unencrypted", no_argument, nullptr, 'N'},
        {nullptr, 0, nullptr, 0},
    };

    const char *progname = startWrapper(argc, argv, "newrole", help);

    WrapperOptions opts;
    Setting superuser = UNSET, newbase = UNSET, createrole = UNSET, inherit = UNSET, login = UNSET,
            encrypted = UNSET;
    const char *conn_limit = nullptr;
    bool pwprompt = false;
    int c;
    while ((c = getopt_long(argc, argv, "h:p:U:WeqdDsSaArRiIlLc:PEN", long_options, nullptr)) !=
           -1) {
        if (takeWrapperOption(c, &opts))
            continue;
        switch (c) {
        case 's':
        case 'a':
            superuser = YES;
            break;
        case 'S':
        case 'A':
            superuser = NO;
            break;
        case 'd':
            newbase = YES;
            break;
        case 'D':
            newbase = NO;
            break;
        case 'r':
            createrole = YES;
            break;
        case 'R':
            createrole = NO;
            break;
        case 'i':
            inherit = YES;
            break;
        case 'I':
            inherit = NO;
            break;
        case 'l':
            login = YES;
            break;
        case 'L':
            login = NO;
            break;
        case 'c':
            conn_limit = optarg;
            break;
        case 'P':
            pwprompt = true;
            break;
        case 'E':
            encrypted = YES;
            break;
        case 'N':
            encrypted = NO;
            break;
        default:
            exitBadOption(progname);
        }
    }

    if (argc - optind > 1)
        exitTooManyArguments(progname, argv[optind + 1]);
    int limit = 0;
    if (conn_limit != nullptr && !parseLimit(conn_limit, &limit)) {
        fprintf(stderr, "%s: invalid connection limit: \"%s\"\n", progname, conn_limit);
        exit(1);
    }

    const char *rolename =
        optind < argc ? argv[optind] : prompt(progname, "Enter name of role to add: ", 128, true);
    char *password = nullptr;
    if (pwprompt) {
        password = prompt(progname, "Enter password for new role: ", 100, false);
        char *again = prompt(progname, "Enter it again: ", 100, false);
        bool same = strcmp(password, again) == 0;
        explicit_bzero(again, strlen(again));
        free(again);
        if (!same) {
            fprintf(stderr, "Passwords didn't match.\n");
            exit(1);
        }
    }

    if (superuser == UNSET)
        superuser = ask(progname, "Shall the new role be a superuser? (y/n) ");
    if (superuser == YES) {
        newbase = YES;
        createrole = YES;
    }
    if (newbase == UNSET)
        newbase = ask(progname, "Shall the new role be allowed to create databases? (y/n) ");
    if (createrole == UNSET)
        createrole =
            ask(progname, "Shall the new role be allowed to create more new roles? (y/n) ");
    if (inherit == UNSET)
        inherit = YES;
    if (login == UNSET)
        login = YES;

    /* Connected first: the password is quoted by characters of the
     * connection's encoding. */
    WZconn *conn = connectWrapper("zequanto", &opts, progname);

    /* The command as sent, and as echoed with the password masked: the two
     * differ only in the password literal. */
    WZExpBuffer sql = newSqlBuffer(progname);
    WZExpBuffer shown = newSqlBuffer(progname);
    for (WZExpBuffer buf : {sql, shown}) {
        appendWZExpBuffer(buf, "CREATE ROLE %s", fmtId(rolename));
        if (password != nullptr) {
            appendAttribute(buf, encrypted, "ENCRYPTED", "UNENCRYPTED");
            appendWZExpBufferStr(buf, " PASSWORD ");
            if (buf == sql)
                appendStringLiteral(buf, password, false);
            else
                appendWZExpBufferStr(buf, "'********'");
        }
        appendAttribute(buf, superuser, "SUPERUSER", "NOSUPERUSER");
        appendAttribute(buf, newbase, "NEWBASE", "NONEWBASE");
        appendAttribute(buf, createrole, "CREATEROLE", "NOCREATEROLE");
        appendAttribute(buf, inherit, "INHERIT", "NOINHERIT");
        appendAttribute(buf, login, "LOGIN", "NOLOGIN");
        if (conn_limit != nullptr)
            appendWZExpBuffer(buf, " CONNECTION LIMIT %d", limit);
        appendWZExpBufferStr(buf, ";\n");
    }
    if (password != nullptr) {
        explicit_bzero(password, strlen(password));
        free(password);
    }

    runWrapperCommand(conn, sqlText(sql, progname), sqlText(shown, progname), &opts,
                      "%s: creation of new role failed: ", progname);
    WZfinish(conn);
    explicit_bzero(sql->data, sql->len);
    destroyWZExpBuffer(sql);
    destroyWZExpBuffer(shown);
    return 0;
}
