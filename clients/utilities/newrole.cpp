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
    // An empty switch column carries on the description from the row above.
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

// Returns a string the caller must free, and never null: running out of memory ends the program
// here, so callers use the answer untested.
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
    // One character is enough for the answer, and it is echoed. Only a result of 1 from
    // check_yesno_response counts as yes, so an empty reply gives NO and the question is not
    // repeated.
    char *reply = prompt(progname, question, 1, true);
    Setting answer = check_yesno_response(reply) == 1 ? YES : NO;
    free(reply);
    return answer;
}

/* The connection limit: an optionally signed decimal int32. */
bool parseLimit(const char *text, int *limit)
{
    // p skips one sign at most, so "+-5" fails on the digit test, as does a lone "-". Testing the
    // characters by hand also refuses what strtoll would let through, such as leading blanks or
    // the tail of "10x".
    const char *p = text;
    if (*p == '+' || *p == '-')
        p++;
    if (*p < '0' || *p > '9')
        return false;
    for (const char *q = p; *q != '\0'; q++)
        if (*q < '0' || *q > '9')
            return false;
    errno = 0;
    // Converts from text and not from p, so that the sign counts. The value is read wider than int
    // to make the range test meaningful: 2147483647 passes, 2147483648 is refused, and a number
    // too long even for long long is caught by errno, which is why errno is cleared first.
    long long value = strtoll(text, nullptr, 10);
    if (errno != 0 || value < INT_MIN || value > INT_MAX)
        return false;
    *limit = (int)value;
    return true;
}

// UNSET adds nothing, which leaves the choice to the server. The space comes before the word, so
// calls can follow one another without separators.
void appendAttribute(WZExpBuffer sql, Setting setting, const char *yes, const char *no)
{
    if (setting == YES)
        appendWZExpBuffer(sql, " %s", yes);
    else if (setting == NO)
        appendWZExpBuffer(sql, " %s", no);
}

/* What the switches ask for. */
struct RoleSwitches {
    WrapperOptions opts;
    // UNSET is kept apart from NO so that settleAttributes can tell a switch that was not given
    // from a refusal. encrypted is the one setting it leaves alone, so that one may still be UNSET
    // when the command is built.
    Setting superuser = UNSET, newbase = UNSET, createrole = UNSET, inherit = UNSET, login = UNSET,
            encrypted = UNSET;
    // Being non-null is what marks -c as given. limit cannot show it, because 0 is also a value
    // the user may ask for.
    const char *conn_limit = nullptr; /* -c as given */
    int limit = 0;                    /* and as read */
    bool pwprompt = false;
};

/* Takes one of the program's own switches; false for any other letter. */
bool takeRoleSwitch(int c, RoleSwitches *s)
{
    // Both letters of a pair write the same field, so the last one on the command line wins: -s -S
    // gives NO. -a and -A are other spellings of -s and -S.
    switch (c) {
    case 's':
    case 'a':
        s->superuser = YES;
        break;
    case 'S':
    case 'A':
        s->superuser = NO;
        break;
    case 'd':
        s->newbase = YES;
        break;
    case 'D':
        s->newbase = NO;
        break;
    case 'r':
        s->createrole = YES;
        break;
    case 'R':
        s->createrole = NO;
        break;
    case 'i':
        s->inherit = YES;
        break;
    case 'I':
        s->inherit = NO;
        break;
    case 'l':
        s->login = YES;
        break;
    case 'L':
        s->login = NO;
        break;
    case 'c':
        s->conn_limit = optarg;
        break;
    case 'P':
        s->pwprompt = true;
        break;
    case 'E':
        s->encrypted = YES;
        break;
    case 'N':
        s->encrypted = NO;
        break;
    default:
        return false;
    }
    return true;
}

// Returns with optind at the first word that is not a switch; main reads the role name from there,
// so no other getopt call may come in between.
RoleSwitches parseSwitches(int argc, char *argv[], const char *progname)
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
    RoleSwitches s;
    int c;
    while ((c = getopt_long(argc, argv, "h:p:U:WeqdDsSaArRiIlLc:PEN", long_options, nullptr)) !=
           -1) {
        // The order matters only for the short circuit: a letter taken by the shared wrapper
        // options is not offered to takeRoleSwitch. One that both turn down is a bad option.
        if (!takeWrapperOption(c, &s.opts) && !takeRoleSwitch(c, &s))
            exitBadOption(progname);
    }
    if (argc - optind > 1)
        exitTooManyArguments(progname, argv[optind + 1]);
    // Checked once parsing is over, so only the last -c counts. On success limit holds the number
    // that appendCreateRole prints.
    if (s.conn_limit != nullptr && !parseLimit(s.conn_limit, &s.limit)) {
        fprintf(stderr, "%s: invalid connection limit: \"%s\"\n", progname, s.conn_limit);
        exit(1);
    }
    return s;
}

/* The password of -P, typed twice. */
char *askPassword(const char *progname)
{
    // Both entries are read without echo. The second copy is wiped and freed as soon as it has
    // been compared; the first is returned, and the caller must wipe and free it.
    char *password = prompt(progname, "Enter password for new role: ", 100, false);
    char *again = prompt(progname, "Enter it again: ", 100, false);
    bool same = strcmp(password, again) == 0;
    explicit_bzero(again, strlen(again));
    free(again);
    if (!same) {
        fprintf(stderr, "Passwords didn't match.\n");
        exit(1);
    }
    return password;
}

/* The attributes the switches left open: asked, or their defaults.  A
 * superuser may create databases and roles. */
void settleAttributes(RoleSwitches *s, const char *progname)
{
    if (s->superuser == UNSET)
        s->superuser = ask(progname, "Shall the new role be a superuser? (y/n) ");
    // Overwrites even an explicit -D or -R, and keeps the two questions below from being asked. It
    // has to stand after the superuser question, so that a typed "y" has the same effect as -s.
    if (s->superuser == YES) {
        s->newbase = YES;
        s->createrole = YES;
    }
    if (s->newbase == UNSET)
        s->newbase = ask(progname, "Shall the new role be allowed to create databases? (y/n) ");
    if (s->createrole == UNSET)
        s->createrole =
            ask(progname, "Shall the new role be allowed to create more new roles? (y/n) ");
    // Inheritance and login are never asked about: without a switch they become YES, and the
    // command then states INHERIT and LOGIN explicitly.
    if (s->inherit == UNSET)
        s->inherit = YES;
    if (s->login == UNSET)
        s->login = YES;
}

/* The command, with the password as a literal, or masked for the echo:
 * the two forms differ only there. */
void appendCreateRole(WZExpBuffer buf, const RoleSwitches &s, const char *rolename,
                      const char *password, bool masked)
{
    // With -s -c 5 and no password, the name is followed by SUPERUSER NEWBASE CREATEROLE INHERIT
    // LOGIN CONNECTION LIMIT 5.
    appendWZExpBuffer(buf, "CREATE ROLE %s", fmtId(rolename));
    if (password != nullptr) {
        // ENCRYPTED or UNENCRYPTED is written only as part of the password clause, so -E or -N
        // without -P has no effect on the command.
        appendAttribute(buf, s.encrypted, "ENCRYPTED", "UNENCRYPTED");
        appendWZExpBufferStr(buf, " PASSWORD ");
        if (masked)
            appendWZExpBufferStr(buf, "'********'");
        else
            appendStringLiteral(buf, password, false);
    }
    appendAttribute(buf, s.superuser, "SUPERUSER", "NOSUPERUSER");
    appendAttribute(buf, s.newbase, "NEWBASE", "NONEWBASE");
    appendAttribute(buf, s.createrole, "CREATEROLE", "NOCREATEROLE");
    appendAttribute(buf, s.inherit, "INHERIT", "NOINHERIT");
    appendAttribute(buf, s.login, "LOGIN", "NOLOGIN");
    // Prints the number as parsed, not the text as typed: "+007" becomes 7.
    if (s.conn_limit != nullptr)
        appendWZExpBuffer(buf, " CONNECTION LIMIT %d", s.limit);
    appendWZExpBufferStr(buf, ";\n");
}

} // namespace

int main(int argc, char *argv[])
{
    const char *progname = startWrapper(argc, argv, "newrole", help);
    RoleSwitches s = parseSwitches(argc, argv, progname);
    // All questions come before the connection is made, in the order name, password, attributes. A
    // name on the command line skips the first and leaving out -P the second.
    const char *rolename =
        optind < argc ? argv[optind] : prompt(progname, "Enter name of role to add: ", 128, true);
    char *password = s.pwprompt ? askPassword(progname) : nullptr;
    settleAttributes(&s, progname);

    /* Connected first: the password is quoted by characters of the
     * connection's encoding. */
    WZconn *conn = connectWrapper("zequanto", &s.opts, progname);
    WZExpBuffer sql = newSqlBuffer(progname);
    WZExpBuffer shown = newSqlBuffer(progname);
    // Both forms are built from the same settled switches, so what is echoed matches what is sent
    // except for the password.
    appendCreateRole(sql, s, rolename, password, false);
    appendCreateRole(shown, s, rolename, password, true);
    // The password is no longer needed once it is in sql. explicit_bzero is used because a plain
    // memset just before free may be optimized away.
    if (password != nullptr) {
        explicit_bzero(password, strlen(password));
        free(password);
    }

    // The first text is the one to send, the second the masked one to show. Swapping them would
    // print the password and create the role with a password of asterisks.
    runWrapperCommand(conn, sqlText(sql, progname), sqlText(shown, progname), &s.opts,
                      "%s: creation of new role failed: ", progname);
    WZfinish(conn);
    // sql still holds the password in clear, so it is wiped before its memory is given back; shown
    // has only the mask and needs no wiping.
    explicit_bzero(sql->data, sql->len);
    destroyWZExpBuffer(sql);
    destroyWZExpBuffer(shown);
    return 0;
}
