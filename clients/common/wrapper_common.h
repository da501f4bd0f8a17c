/*
 * What the single-command wrapper programs share: early --help/--version
 * handling, the current user's name, connecting with password prompting,
 * running a query or a command with uniform failure handling, and reading
 * a yes/no answer.  Failures print a message prefixed with the program
 * name on standard error and end the program with status 1.
 */
#ifndef ZQ_CLIENTS_WRAPPER_COMMON_H
#define ZQ_CLIENTS_WRAPPER_COMMON_H

#include "clients/libwz/libwz.h"
#include "clients/libwz/wzexpbuffer.h"

#include <cstdarg>

struct option;

typedef void (*help_handler)(const char *progname);

/* Looks at the first argument only: "--help"/"-?" calls help with the
 * program's name and exits 0; "--version"/"-V" prints
 * "<fixed_progname> (ZequantoDB) 8.1.3" and exits 0. */
void handle_help_version_opts(int argc, char *argv[], const char *fixed_progname,
                              help_handler help);

/* A wrapper's start: its name as invoked (the program name of every
 * message), the message catalog of the wrappers, then
 * handle_help_version_opts. */
const char *startWrapper(int argc, char *argv[], const char *fixed_progname, help_handler help);

/* The login name of the effective user. */
const char *get_user_name(const char *progname);

/* An open connection to database dbname, a name outside ASCII reached by
 * the name the server stores (loginByStoredName, stored_dbname.h);
 * prompts for a password first when require_password is set, and again
 * each time the server asks for one it did not get. */
WZconn *connectDatabase(const char *dbname, const char *zqhost, const char *zqport,
                        const char *zquser, bool require_password, const char *progname);

/* Runs a query that must return rows; the caller frees the result. */
WZresult *executeQuery(WZconn *conn, const char *query, const char *progname, bool echo);

/* Runs a command that must succeed without rows. */
void executeCommand(WZconn *conn, const char *query, const char *progname, bool echo);

/* 1 for exactly "y", 0 for exactly "n", -1 for anything else. */
int check_yesno_response(const char *string);

/* The frame every wrapper's main program follows. */

/* The connection and output switches all wrappers take. */
struct WrapperOptions {
    const char *host = nullptr;     /* -h */
    const char *port = nullptr;     /* -p */
    const char *username = nullptr; /* -U */
    bool password = false;          /* -W: prompt for the password */
    bool echo = false;              /* -e */
    bool quiet = false;             /* -q */
};

/* The long forms of those switches, for the start of a long-option table
 * (the language wrappers have no --quiet). */
#define WRAPPER_CONNECTION_LONG_OPTIONS                                                            \
    {"host", required_argument, nullptr, 'h'}, {"port", required_argument, nullptr, 'p'},          \
        {"username", required_argument, nullptr, 'U'}, {"password", no_argument, nullptr, 'W'},    \
    {                                                                                              \
        "echo", no_argument, nullptr, 'e'                                                          \
    }
#define WRAPPER_LONG_OPTIONS                                                                       \
    WRAPPER_CONNECTION_LONG_OPTIONS,                                                               \
    {                                                                                              \
        "quiet", no_argument, nullptr, 'q'                                                         \
    }

/* Takes c when it is one of -h, -p, -U, -W, -e, -q (optarg for those with
 * an argument); false for any other option. */
bool takeWrapperOption(int c, WrapperOptions *opts);

/* The hint after a bad option, exit 1. */
[[noreturn]] void exitBadOption(const char *progname);
/* The surplus-argument message naming the first one, the hint, exit 1. */
[[noreturn]] void exitTooManyArguments(const char *progname, const char *first);

/* The database to use when none was given: ZQDATABASE, else ZQUSER, else
 * the current user. */
const char *defaultDatabaseName(const char *progname);

/* connectDatabase with the wrapper's connection switches. */
WZconn *connectWrapper(const char *dbname, const WrapperOptions *opts, const char *progname);

/* Runs the wrapper's final command (echoed first with -e, as echo_text
 * when given); on success prints its tag unless -q.  On failure prints
 * failure_fmt with its arguments followed by the server's error text,
 * closes the connection and exits 1. */
void runWrapperCommand(WZconn *conn, const char *sql, const char *echo_text,
                       const WrapperOptions *opts, const char *failure_fmt, ...)
    __attribute__((format(printf, 5, 6)));

/* One line of a help screen: two blanks, the option padded so that the
 * description starts in the given column (counted from 1). */
void helpOption(int column, const char *option, const char *description);
/* The "Connection options:" block (-h, -p, -U, -W). */
void helpConnectionOptions(int column, const char *user_text, const char *password_text);
/* The closing paragraph naming where bugs go. */
void helpBugReport();

/* A new, empty buffer for SQL text, and its text once built; both end the
 * program with "out of memory" when memory ran out on the way. */
WZExpBuffer newSqlBuffer(const char *progname);
const char *sqlText(WZExpBuffer buf, const char *progname);

/* Runs sql as runWrapperCommand on a connection of its own to dbname
 * (with -q the server's reports below WARNING are not shown),
 * then closes the connection and frees sql. */
void runOnDatabase(const char *dbname, WZExpBuffer sql, const WrapperOptions *opts,
                   const char *progname, const char *failure_fmt, ...)
    __attribute__((format(printf, 5, 6)));

/* The command line of the removing wrappers (delbase, delrole): the
 * common switches and -i; true when -i was given.  Ends the program on
 * any other option. */
bool parseRemovalOptions(int argc, char *argv[], const char *progname, WrapperOptions *opts);
/* Their help screen: the sentence's object ("database", "role"), the
 * argument on the usage line and the -U and -W texts are their own. */
void helpRemovalWrapper(const char *progname, const char *object, const char *argument,
                        const char *user_text, const char *password_text);

/* -i of the removing wrappers: prints "<kind> "<name>" will be permanently
 * removed." and asks "Are you sure? (y/n) "; true only for "y". */
bool confirmRemoval(const char *kind, const char *name);

/* With -a: connects to the maintenance database, reads the databases that
 * accept connections, and for each in turn prints
 * "<progname>: <doing> database "<name>"" on standard error (unless -q)
 * and calls work with its name. */
void forEachDatabase(const WrapperOptions *opts, const char *progname, const char *doing,
                     void (*work)(const char *dbname));

/* The command line of the maintenance wrappers (reorderbase, sweepbase,
 * ixrebuild): the common switches, -d, -a and -t, and at most one
 * positional database, which replaces -d.  Each of the program's own
 * switches is handed to own (optarg set); own returning false, or an
 * unknown switch, ends the program with the hint. */
struct MaintenanceArguments {
    const char *dbname = nullptr; /* -d or the positional argument */
    const char *table = nullptr;  /* -t */
    bool all = false;             /* -a */
};
#define WRAPPER_MAINTENANCE_LONG_OPTIONS                                                           \
    WRAPPER_LONG_OPTIONS, {"dbname", required_argument, nullptr, 'd'},                             \
        {"all", no_argument, nullptr, 'a'},                                                        \
    {                                                                                              \
        "table", required_argument, nullptr, 't'                                                   \
    }
void parseMaintenanceArguments(int argc, char *argv[], const char *optstring,
                               const struct option *long_options, const char *progname,
                               WrapperOptions *opts, MaintenanceArguments *args,
                               bool (*own)(int c));
/* With -a, what may not stand beside it, in this order: a database
 * ("cannot <verb> all databases and a specific one at the same time"),
 * the program's other conflicting switch when also is set ("cannot <verb>
 * all databases and <also> at the same time"), a table ("cannot <verb> a
 * specific table in all databases"); each ends the program. */
void refuseBesideAll(const MaintenanceArguments *args, const char *verb, const char *also,
                     const char *progname);
/* The maintenance wrappers' run of sql on dbname: on failure the message
 * is "<progname>: <doing> of <word> "<name>" in database "<dbname>"
 * failed: ", or with no word "<progname>: <doing> of database "<dbname>"
 * failed: ". */
void runMaintenanceCommand(const char *dbname, WZExpBuffer sql, const char *doing, const char *word,
                           const char *name, const WrapperOptions *opts, const char *progname);

/* The command line of addpl and delpl ("lh:p:U:Wd:e"): with -l at most
 * the database, else LANGNAME [DBNAME].  dbname falls back to the default
 * database.  Ends the program on a bad option, a missing language name or
 * surplus arguments. */
struct LanguageArguments {
    bool list = false;
    char *langname = nullptr;
    const char *dbname = nullptr;
};
void parseLanguageArguments(int argc, char *argv[], const char *progname, WrapperOptions *opts,
                            LanguageArguments *args);
/* connectWrapper to their database; then the language name's ASCII
 * capitals are made small, character by character in the connection's
 * encoding (a name not valid in it ends the program). */
WZconn *connectLanguageWrapper(LanguageArguments *args, const WrapperOptions *opts,
                               const char *progname);
/* Their help screen: the first line's sentence and the -d description
 * are their own. */
void helpLanguageWrapper(const char *progname, const char *purpose, const char *dbname_text);

/* Prints the table of a database's procedural languages (addpl -l and
 * delpl -l). */
void listLanguages(WZconn *conn, const char *progname, bool echo);

#endif
