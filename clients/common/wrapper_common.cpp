/*
 * The wrappers' shared helpers (see wrapper_common.h).  Passwords read at
 * the prompt are owned by connectDatabase and wiped and freed before it
 * returns.
 */
#include "clients/common/wrapper_common.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string>
#include <unistd.h>

#include "clients/common/dumputils.h"
#include "clients/common/getopt_long.h"
#include "clients/common/print.h"
#include "clients/common/sprompt.h"
#include "clients/common/stored_dbname.h"
#include "port/path.h"
#include "zq_config.h"

namespace
{

// Wipes with explicit_bzero because a compiler may drop a plain memset of memory that is about to
// be freed. Null is accepted, so connectDatabase calls it whether or not a password was ever asked
// for.
void freePassword(char *password)
{
    if (password != nullptr) {
        explicit_bzero(password, strlen(password));
        free(password);
    }
}

// Reads at most 100 bytes with echo off. The result is malloc'd and goes to freePassword. Null
// means no memory; the end of the input gives an empty string instead.
char *promptPassword()
{
    char *password = simple_prompt("Password: ", 100, false);
    if (password == nullptr) {
        fprintf(stderr, "out of memory\n");
        exit(1);
    }
    return password;
}

// Set by startWrapper and kept here because the quoting hook hands quotingFailed nothing but the
// message.
const char *wrapperProgname = "";

/* A name or value the wrapper would put into its SQL that is not valid in
 * the connection's encoding. */
void quotingFailed(const char *message)
{
    fprintf(stderr, "%s: %s\n", wrapperProgname, message);
    exit(1);
}

// Reports the error and the query, then ends the program with status 1. The error text is read
// from the connection, so it has to be printed before WZfinish. The first format leaves the line
// end to the message, while the second brings its own.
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

// Shared by executeQuery and executeCommand: returns only when the status is exactly the expected
// one, so their callers need no check. A SELECT given to executeCommand therefore ends the program
// even though it ran without an error.
WZresult *runChecked(WZconn *conn, const char *query, const char *progname, bool echo,
                     ExecStatusType expected)
{
    // The line end is added here, unlike in runWrapperCommandV, which prints its text as it
    // stands.
    if (echo)
        printf("%s\n", query);
    WZresult *res = WZexec(conn, query);
    if (res == nullptr || WZresultStatus(res) != expected)
        queryFailed(conn, res, query, progname);
    return res;
}

} // namespace

// Looks at argv[1] alone: --help after another option is left to the wrapper's own option parsing.
// Help shows the name the program was started under, the version line the fixed one.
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

// Has to run before a wrapper quotes names, since it installs the hook that turns a quoting
// failure into an error exit. The returned pointer is also kept in wrapperProgname, so it must
// stay valid until the program ends.
const char *startWrapper(int argc, char *argv[], const char *fixed_progname, help_handler help)
{
    const char *progname = get_progname(argv[0]);
    set_zqlocale_zqservice(argv[0], "zqscripts");
    handle_help_version_opts(argc, argv, fixed_progname, help);
    wrapperProgname = progname;
    quoting_failure_hook = quotingFailed;
    return progname;
}

// Goes by the effective user id, not by the environment. The name lies in getpwuid's static
// storage: the caller must not free it, and a later getpwuid may overwrite it.
const char *get_user_name(const char *progname)
{
    // getpwuid returns null both on an error and for an unknown user. Clearing errno first lets
    // the message tell the two apart.
    errno = 0;
    struct passwd *pw = getpwuid(geteuid());
    if (pw == nullptr) {
        fprintf(stderr, "%s: could not obtain information about current user: %s\n", progname,
                errno != 0 ? strerror(errno) : "user does not exist");
        exit(1);
    }
    return pw->pw_name;
}

// Returns an open connection, which the caller closes, or ends the program. Unless
// require_password is set, the first attempt goes out without a password and the prompt appears
// only when the server turns out to want one.
WZconn *connectDatabase(const char *dbname, const char *zqhost, const char *zqport,
                        const char *zquser, bool require_password, const char *progname)
{
    char *password = require_password ? promptPassword() : nullptr;
    WZconn *conn;
    for (;;) {
        conn = loginByStoredName(zqhost, zqport, dbname, zquser, password, progname);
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
            // A failed connection cannot be given a password afterwards, so it is closed and the
            // next turn starts a new one. The old password is released before its pointer is
            // replaced.
            WZfinish(conn);
            freePassword(password);
            password = promptPassword();
            continue;
        }
        break;
    }
    // Done before the status is looked at, so the error exit below leaves no password in memory
    // either.
    freePassword(password);
    if (WZstatus(conn) == CONNECTION_BAD) {
        fprintf(stderr, "%s: could not connect to database %s: %s", progname, dbname,
                WZerrorMessage(conn));
        exit(1);
    }
    /* Names are quoted by characters of the encoding the server reads
     * them in. */
    setQuotingEncoding(WZclientEncoding(conn));
    return conn;
}

// The caller clears the result. The number of rows is not examined.
WZresult *executeQuery(WZconn *conn, const char *query, const char *progname, bool echo)
{
    return runChecked(conn, query, progname, echo, WZRES_TUPLES_OK);
}

// Success is all that is reported back, so the result is cleared at once.
void executeCommand(WZconn *conn, const char *query, const char *progname, bool echo)
{
    WZclear(runChecked(conn, query, progname, echo, WZRES_COMMAND_OK));
}

// Compares the whole string and its case: "Y", "yes" and "" all give -1, which confirmRemoval
// treats like a no.
int check_yesno_response(const char *string)
{
    if (strcmp(string, "y") == 0)
        return 1;
    if (strcmp(string, "n") == 0)
        return 0;
    return -1;
}

// The common part of the wrappers' getopt_long loops. False means the letter is not a shared one,
// and the caller then tries its own or refuses it. It reads the global optarg, so it must run
// before the next getopt_long call; the pointers are stored, not copied.
bool takeWrapperOption(int c, WrapperOptions *opts)
{
    switch (c) {
    case 'h':
        opts->host = optarg;
        return true;
    case 'p':
        opts->port = optarg;
        return true;
    case 'U':
        opts->username = optarg;
        return true;
    case 'W':
        opts->password = true;
        return true;
    case 'e':
        opts->echo = true;
        return true;
    case 'q':
        opts->quiet = true;
        return true;
    default:
        return false;
    }
}

// Prints only the hint and ends with status 1; exitTooManyArguments and parseLanguageArguments
// print the reason first.
void exitBadOption(const char *progname)
{
    fprintf(stderr, "Try \"%s --help\" for more information.\n", progname);
    exit(1);
}

void exitTooManyArguments(const char *progname, const char *first)
{
    fprintf(stderr, "%s: too many command-line arguments (first is \"%s\")\n", progname, first);
    exitBadOption(progname);
}

namespace
{

/* The database of a wrapper that takes at most one positional argument:
 * that argument when given (it replaces dbname, the -d value), else
 * dbname; a second one is the too-many error. */
const char *databaseArgument(int argc, char *argv[], const char *dbname, const char *progname)
{
    // Needs optind at the first positional argument, so option parsing must be finished. With argc
    // 4 and optind 2 two arguments are left, and the error names argv[3], the surplus one.
    if (argc - optind > 1)
        exitTooManyArguments(progname, argv[optind + 1]);
    return optind < argc ? argv[optind] : dbname;
}

} // namespace

// The first variable that is set wins, even when it is empty, since only null moves on to the next
// source. The result belongs to the environment or to getpwuid and must not be freed.
const char *defaultDatabaseName(const char *progname)
{
    const char *name = getenv("ZQDATABASE");
    if (name == nullptr)
        name = getenv("ZQUSER");
    if (name == nullptr)
        name = get_user_name(progname);
    return name;
}

// Each call goes through connectDatabase anew, so with -W the user is asked once per connection,
// not once per program run.
WZconn *connectWrapper(const char *dbname, const WrapperOptions *opts, const char *progname)
{
    return connectDatabase(dbname, opts->host, opts->port, opts->username, opts->password,
                           progname);
}

namespace
{

/* A va_list form of runWrapperCommand. */
void runWrapperCommandV(WZconn *conn, const char *sql, const char *echo_text,
                        const WrapperOptions *opts, const char *failure_fmt, va_list args)
{
    // Printed without an added line end, so the text must bring its own.
    if (opts->echo)
        printf("%s", echo_text != nullptr ? echo_text : sql);
    WZresult *res = WZexec(conn, sql);
    if (res == nullptr || WZresultStatus(res) != WZRES_COMMAND_OK) {
        // The one place that consumes args. The server's message follows directly, so failure_fmt
        // should end in a separator such as ": " and not in a newline.
        vfprintf(stderr, failure_fmt, args);
        fputs(WZerrorMessage(conn), stderr);
        WZclear(res);
        WZfinish(conn);
        exit(1);
    }
    // The flush puts the status line out before later output on standard error, also when standard
    // output is a file or a pipe.
    if (!opts->quiet) {
        printf("%s\n", WZcmdStatus(res));
        fflush(stdout);
    }
    WZclear(res);
}

} // namespace

// Returns only after success, with conn still open and owned by the caller; on failure conn is
// closed and the program ends. The arguments after failure_fmt are used only for that failure
// message.
void runWrapperCommand(WZconn *conn, const char *sql, const char *echo_text,
                       const WrapperOptions *opts, const char *failure_fmt, ...)
{
    va_list args;
    va_start(args, failure_fmt);
    runWrapperCommandV(conn, sql, echo_text, opts, failure_fmt, args);
    va_end(args);
}

namespace
{

/* -q: the server's reports below WARNING (REINDEX names every table it
 * rebuilt) are dropped; warnings still reach standard error. */
void quietNoticeProcessor(void *, const char *message)
{
    // Matched against the start of the message. "DEBUG" has no colon so that a numbered level such
    // as "DEBUG1:" matches too.
    static const char *const kDropped[] = {"NOTICE:", "INFO:", "LOG:", "DEBUG"};
    for (const char *prefix : kDropped)
        if (strncmp(message, prefix, strlen(prefix)) == 0)
            return;
    fputs(message, stderr);
}

} // namespace

// Runs one command over a connection of its own and takes over sql, which is destroyed here; the
// caller must not touch the buffer afterwards.
void runOnDatabase(const char *dbname, WZExpBuffer sql, const WrapperOptions *opts,
                   const char *progname, const char *failure_fmt, ...)
{
    // Checked before connecting, so a buffer that ran out of memory costs no login and is never
    // sent. The text lies inside sql, which is why the buffer is destroyed only at the end.
    const char *text = sqlText(sql, progname);
    WZconn *conn = connectWrapper(dbname, opts, progname);
    if (opts->quiet)
        WZsetNoticeProcessor(conn, quietNoticeProcessor, nullptr);
    va_list args;
    va_start(args, failure_fmt);
    runWrapperCommandV(conn, text, nullptr, opts, failure_fmt, args);
    va_end(args);
    WZfinish(conn);
    destroyWZExpBuffer(sql);
}

// Returns whether -i was given and puts the shared options into opts. Positional arguments are not
// checked here: the caller reads them from optind on.
bool parseRemovalOptions(int argc, char *argv[], const char *progname, WrapperOptions *opts)
{
    static const struct option long_options[] = {
        WRAPPER_LONG_OPTIONS,
        {"interactive", no_argument, nullptr, 'i'},
        {nullptr, 0, nullptr, 0},
    };
    bool interactive = false;
    int c;
    while ((c = getopt_long(argc, argv, "h:p:U:Weqi", long_options, nullptr)) != -1) {
        if (takeWrapperOption(c, opts))
            continue;
        // Everything that is neither shared nor -i ends up here, including the '?' getopt_long
        // returns for an unknown option.
        if (c != 'i')
            exitBadOption(progname);
        interactive = true;
    }
    return interactive;
}

void helpRemovalWrapper(const char *progname, const char *object, const char *argument,
                        const char *user_text, const char *password_text)
{
    constexpr int column = 29;
    printf("%s removes a ZequantoDB %s.\n\n", progname, object);
    printf("Usage:\n");
    printf("  %s [OPTION]... %s\n", progname, argument);
    printf("\nOptions:\n");
    helpOption(column, "-e, --echo", "show the commands being sent to the server");
    helpOption(column, "-i, --interactive", "prompt before deleting anything");
    helpOption(column, "-q, --quiet", "don't write any messages");
    helpOption(column, "-h, --host=HOSTNAME", "database server host or socket directory");
    helpOption(column, "-p, --port=PORT", "database server port");
    helpOption(column, "-U, --username=USERNAME", user_text);
    helpOption(column, "-W, --password", password_text);
    helpOption(column, "--help", "show this help, then exit");
    helpOption(column, "--version", "output version information, then exit");
    helpBugReport();
}

// Letters are tried in a fixed order: the shared ones, then d, a and t, then own. A wrapper
// therefore cannot give a shared letter another meaning through own, which sees just what is left
// and must return false for what it does not know.
void parseMaintenanceArguments(int argc, char *argv[], const char *optstring,
                               const struct option *long_options, const char *progname,
                               WrapperOptions *opts, MaintenanceArguments *args, bool (*own)(int c))
{
    int c;
    while ((c = getopt_long(argc, argv, optstring, long_options, nullptr)) != -1) {
        if (takeWrapperOption(c, opts))
            continue;
        switch (c) {
        case 'd':
            args->dbname = optarg;
            break;
        case 'a':
            args->all = true;
            break;
        case 't':
            args->table = optarg;
            break;
        default:
            if (!own(c))
                exitBadOption(progname);
        }
    }
    // A positional name beats -d. With neither, dbname stays as the caller set it, and no default
    // is filled in, so refuseBesideAll can tell whether the user named a database.
    args->dbname = databaseArgument(argc, argv, args->dbname, progname);
}

// For a run over all databases; returns only when nothing narrower was asked for as well. It must
// run before a default name is put into args->dbname, which would look like the user's choice. A
// non-null also is the phrase for a further conflicting choice and goes into the message as it
// stands.
void refuseBesideAll(const MaintenanceArguments *args, const char *verb, const char *also,
                     const char *progname)
{
    if (args->dbname != nullptr) {
        fprintf(stderr, "%s: cannot %s all databases and a specific one at the same time\n",
                progname, verb);
        exit(1);
    }
    if (also != nullptr) {
        fprintf(stderr, "%s: cannot %s all databases and %s at the same time\n", progname, verb,
                also);
        exit(1);
    }
    if (args->table != nullptr) {
        fprintf(stderr, "%s: cannot %s a specific table in all databases\n", progname, verb);
        exit(1);
    }
}

// A null word means the whole database, and name is then not used. The branches differ only in the
// failure message, for instance: vacuuming of table "t" in database "d" failed. Either way
// runOnDatabase takes over sql.
void runMaintenanceCommand(const char *dbname, WZExpBuffer sql, const char *doing, const char *word,
                           const char *name, const WrapperOptions *opts, const char *progname)
{
    if (word != nullptr)
        runOnDatabase(dbname, sql, opts, progname,
                      "%s: %s of %s \"%s\" in database \"%s\" failed: ", progname, doing, word,
                      name, dbname);
    else
        runOnDatabase(dbname, sql, opts, progname, "%s: %s of database \"%s\" failed: ", progname,
                      doing, dbname);
}

void helpOption(int column, const char *option, const char *description)
{
    // Two blanks and a field of column - 3 make the description start in screen column `column`,
    // counted from 1: for 29, 2 + 26 = 28 characters come before it. A longer option is not cut
    // but pushes its description to the right, and one that fills the field leaves no blank
    // between them.
    printf("  %-*s%s\n", column - 3, option, description);
}

void helpConnectionOptions(int column, const char *user_text, const char *password_text)
{
    printf("\nConnection options:\n");
    helpOption(column, "-h, --host=HOSTNAME", "database server host or socket directory");
    helpOption(column, "-p, --port=PORT", "database server port");
    helpOption(column, "-U, --username=USERNAME", user_text);
    helpOption(column, "-W, --password", password_text);
}

void helpBugReport()
{
    printf("\nReport bugs to <%s>.\n", ZQ_BUGREPORT);
}

namespace
{

[[noreturn]] void outOfMemory(const char *progname)
{
    fprintf(stderr, "%s: out of memory\n", progname);
    exit(1);
}

} // namespace

// Never returns null. The buffer is the caller's to destroy, unless it is handed to runOnDatabase.
WZExpBuffer newSqlBuffer(const char *progname)
{
    WZExpBuffer buf = createWZExpBuffer();
    if (buf == nullptr)
        outOfMemory(progname);
    return buf;
}

// One check when the text is complete replaces a check after every append. The pointer leads into
// buf and must not be used once buf is changed or destroyed.
const char *sqlText(WZExpBuffer buf, const char *progname)
{
    if (WZExpBufferBroken(buf))
        outOfMemory(progname);
    return buf->data;
}

// simple_prompt keeps one byte and discards the rest of the line, so "yes" arrives as "y" and
// counts as consent. "Y", an empty line, the end of the input and a lack of memory all count as a
// no.
bool confirmRemoval(const char *kind, const char *name)
{
    printf("%s \"%s\" will be permanently removed.\n", kind, name);
    // The prompt goes out through another stream, so without the flush it could appear before this
    // line.
    fflush(stdout);
    char *reply = simple_prompt("Are you sure? (y/n) ", 1, true);
    bool yes = reply != nullptr && check_yesno_response(reply) == 1;
    free(reply);
    return yes;
}

// Visits the databases that allow connections, in whatever order the server returns them. If work
// ends the program on a failure, the remaining ones are not visited.
void forEachDatabase(const WrapperOptions *opts, const char *progname, const char *doing,
                     void (*work)(const char *dbname))
{
    WZconn *conn = connectWrapper("zequanto", opts, progname);
    WZresult *res = executeQuery(conn, "SELECT datname FROM zq_database WHERE datallowconn;",
                                 progname, opts->echo);
    // The result keeps the names without the connection, so it can be closed before work opens
    // connections of its own. A name is valid only until the result is cleared after the loop.
    WZfinish(conn);
    for (int i = 0; i < WZntuples(res); i++) {
        const char *dbname = WZgetvalue(res, i, 0);
        if (!opts->quiet)
            fprintf(stderr, "%s: %s database \"%s\"\n", progname, doing, dbname);
        work(dbname);
    }
    WZclear(res);
}

// Afterwards dbname is set in every case. Without -l the first positional argument is the language
// and the second the database; with -l no language is taken, so a single argument is the database.
void parseLanguageArguments(int argc, char *argv[], const char *progname, WrapperOptions *opts,
                            LanguageArguments *args)
{
    static const struct option long_options[] = {
        WRAPPER_CONNECTION_LONG_OPTIONS,
        {"list", no_argument, nullptr, 'l'},
        {"dbname", required_argument, nullptr, 'd'},
        {nullptr, 0, nullptr, 0},
    };
    int c;
    // The letter q is absent from the option string and is also refused by name below, because
    // takeWrapperOption would accept it.
    while ((c = getopt_long(argc, argv, "lh:p:U:Wd:e", long_options, nullptr)) != -1) {
        if (c == 'l')
            args->list = true;
        else if (c == 'd')
            args->dbname = optarg;
        else if (c == 'q' || !takeWrapperOption(c, opts))
            exitBadOption(progname);
    }
    /* Neither wrapper prints a success line. */
    opts->quiet = true;

    if (!args->list) {
        if (optind >= argc) {
            fprintf(stderr, "%s: missing required argument language name\n", progname);
            exitBadOption(progname);
        }
        // Moving optind past the language leaves databaseArgument at most one argument to accept.
        args->langname = argv[optind++];
    }
    args->dbname = databaseArgument(argc, argv, args->dbname, progname);
    if (args->dbname == nullptr)
        args->dbname = defaultDatabaseName(progname);
}

// Connects before looking at the name, because connectDatabase sets the encoding by which names
// are split into characters. The name is then lowercased in place, so args->langname itself
// changes: "PLX" becomes "plx". With -l there is no name and the connection is returned at once.
WZconn *connectLanguageWrapper(LanguageArguments *args, const WrapperOptions *opts,
                               const char *progname)
{
    WZconn *conn = connectWrapper(args->dbname, opts, progname);
    if (args->langname == nullptr)
        return conn;
    /* Only characters of one byte are capitals; a later byte of a
     * multibyte character may have a capital's code. */
    char *p = args->langname;
    while (*p != '\0') {
        int len = checkedCharLength(p);
        if (len == 1 && *p >= 'A' && *p <= 'Z')
            *p = (char)(*p - 'A' + 'a');
        p += len;
    }
    return conn;
}

void helpLanguageWrapper(const char *progname, const char *purpose, const char *dbname_text)
{
    constexpr int column = 29;
    printf("%s %s\n\n", progname, purpose);
    printf("Usage:\n");
    printf("  %s [OPTION]... LANGNAME [DBNAME]\n", progname);
    printf("\nOptions:\n");
    helpOption(column, "-d, --dbname=DBNAME", dbname_text);
    helpOption(column, "-e, --echo", "show the commands being sent to the server");
    helpOption(column, "-l, --list", "show a list of currently installed languages");
    helpOption(column, "-h, --host=HOSTNAME", "database server host or socket directory");
    helpOption(column, "-p, --port=PORT", "database server port");
    helpOption(column, "-U, --username=USERNAME", "user name to connect as");
    helpOption(column, "-W, --password", "prompt for password");
    helpOption(column, "--help", "show this help, then exit");
    helpOption(column, "--version", "output version information, then exit");
    helpBugReport();
}

void listLanguages(WZconn *conn, const char *progname, bool echo)
{
    WZExpBuffer sql = newSqlBuffer(progname);
    // The headings and the yes/no words are pasted in without escaping, which works only while
    // these constants contain no quotes or backslashes.
    printfWZExpBuffer(sql,
                      "SELECT lanname as \"%s\", (CASE WHEN lanpltrusted THEN '%s' ELSE '%s' "
                      "END) as \"%s\" FROM zq_catalog.zq_language WHERE lanispl;",
                      "Name", "yes", "no", "Trusted?");
    WZresult *res = executeQuery(conn, sqlText(sql, progname), progname, echo);
    destroyWZExpBuffer(sql);

    // Zeroing settles all the options not set below: no pager, headers shown, null cells empty and
    // no row-count footer.
    PrintQueryOptions popt = {};
    popt.table_opts.format = PRINT_ALIGNED;
    popt.table_opts.border = 1;
    popt.table_opts.encoding = WZclientEncoding(conn);
    // The cast only fits the field's type; the literal must not be written through it.
    popt.title = const_cast<char *>("Procedural Languages");
    printQuery(res, &popt, stdout, nullptr);
    WZclear(res);
}
