/*
 * zqsh start-up: the command line, the first connection (with user-name
 * and password prompts), the start-up files, the welcome banner, then one
 * of five actions: the main loop on standard input, a script (-f), a
 * single query or backslash command (-c), or the list of databases (-l).
 *
 * Exit status: 0 success; 1 a bad option, a failed -c or -l, a start-up
 * error, a write to an output that failed; 2 no connection, or a
 * connection lost in a script; 3 a script stopped by an error with
 * ON_ERROR_STOP, or by a cancel.
 */
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include <openssl/ssl.h>

#include "clients/common/dumputils.h"
#include "clients/common/getopt_long.h"
#include "clients/common/print.h"
#include "clients/common/sprompt.h"
#include "clients/zqsh/command.h"
#include "clients/zqsh/common.h"
#include "clients/zqsh/describe.h"
#include "clients/zqsh/help.h"
#include "clients/zqsh/input.h"
#include "clients/zqsh/mainloop.h"
#include "clients/zqsh/settings.h"
#include "clients/zqsh/zqscan.h"
#include "port/exec.h"
#include "port/path.h"
#include "zq_config.h"

namespace
{

/* The user name -u asks to prompt for. */
const char PROMPT_FOR_USER[] = "\001";

// ACT_NOTHING must stay zero, because parse_zqsh_options clears the options with memset. main
// hands ACT_NOTHING, and ACT_FILE with the name "-", to run_interactive.
enum StartupAction { ACT_NOTHING = 0, ACT_SINGLE_SLASH, ACT_LIST_DB, ACT_SINGLE_QUERY, ACT_FILE };

// The pointers are borrowed from argv, or point to PROMPT_FOR_USER, and are not freed. Null means
// the option was not given. If -c, -f and -l are combined, the last one decides the action.
struct StartupOptions {
    const char *dbname;
    const char *host;
    const char *port;
    const char *username;
    const char *logfilename;
    StartupAction action;
    const char *action_string;
    bool no_readline;
    bool no_zqshrc;
};

void showVersion(void)
{
    puts("zqsh (ZequantoDB) " ZQ_VERSION);
    puts("contains support for command-line editing");
}

// Prints pset.progname, so main must have set that before it parses the options.
[[noreturn]] void try_help(void)
{
    fprintf(stderr, "Try \"%s --help\" for more information.\n", pset.progname);
    exit(EXIT_FAILURE);
}

/* -v NAME=VALUE sets a variable, -v NAME deletes it. */
void set_variable_option(const char *arg)
{
    // The copy is cut in two at the first '=', which leaves argv whole. "A=b=c" sets A to "b=c",
    // and "A=" sets A to an empty string instead of deleting it.
    char *value = zq_strdup(arg);
    char *equal = strchr(value, '=');
    if (equal == nullptr) {
        if (!DeleteVariable(pset.vars, value)) {
            fprintf(stderr, "%s: could not delete variable \"%s\"\n", pset.progname, value);
            exit(EXIT_FAILURE);
        }
    } else {
        *equal = '\0';
        if (!SetVariable(pset.vars, value, equal + 1)) {
            fprintf(stderr, "%s: could not set variable \"%s\"\n", pset.progname, value);
            exit(EXIT_FAILURE);
        }
    }
    free(value);
}

/* -P NAME[=VALUE] */
void set_print_option(const char *arg)
{
    // Cut like the argument of -v. A name without '=' passes a null value to do_pset, while
    // "NAME=" passes an empty string, so the two can be told apart.
    char *value = zq_strdup(arg);
    char *equal = strchr(value, '=');
    if (equal != nullptr)
        *equal = '\0';
    if (!do_pset(value, equal != nullptr ? equal + 1 : nullptr, &pset.print_opts, true)) {
        fprintf(stderr, "%s: could not set printing parameter \"%s\"\n", pset.progname, value);
        exit(EXIT_FAILURE);
    }
    free(value);
}

/* A switch that sets a variable or a printing option; false for any
 * other. */
bool takeDisplaySwitch(int c, PrintTableOptions *topt)
{
    // Printing switches write straight into topt and the others set variables, so pset.vars must
    // exist before the options are parsed.
    switch (c) {
    case 'a':
        SetVariable(pset.vars, "ECHO", "all");
        break;
    case 'A':
        topt->format = PRINT_UNALIGNED;
        break;
    case 'e':
        // Shares the variable ECHO with -a, so the later of the two switches wins.
        SetVariable(pset.vars, "ECHO", "queries");
        break;
    case 'E':
        SetVariableBool(pset.vars, "ECHO_HIDDEN");
        break;
    case 'F':
        // The separator is owned on the heap. It is still null at a first -F, which free accepts,
        // and a repeated -F releases the earlier copy.
        free(topt->field_sep);
        topt->field_sep = zq_strdup(optarg);
        break;
    case 'H':
        topt->format = PRINT_HTML;
        break;
    case 'P':
        set_print_option(optarg);
        break;
    case 'q':
        SetVariableBool(pset.vars, "QUIET");
        break;
    case 'R':
        free(topt->record_sep);
        topt->record_sep = zq_strdup(optarg);
        break;
    case 's':
        SetVariableBool(pset.vars, "SINGLESTEP");
        break;
    case 'S':
        SetVariableBool(pset.vars, "SINGLELINE");
        break;
    case 't':
        topt->tuples_only = true;
        break;
    case 'T':
        free(topt->table_attr);
        topt->table_attr = zq_strdup(optarg);
        break;
    case 'v':
        set_variable_option(optarg);
        break;
    case 'x':
        topt->expanded = true;
        break;
    default:
        return false;
    }
    return true;
}

/* A switch that says what to run, on which connection, and where its
 * results go; false for any other. */
bool takeSessionSwitch(int c, StartupOptions *options)
{
    switch (c) {
    case 'c':
        // The backslash is dropped and the rest is kept: "\d t" becomes a slash command with the
        // text "d t". Just the first character counts, so text with a blank before the backslash,
        // or empty text, is taken as a query.
        if (optarg[0] == '\\') {
            options->action = ACT_SINGLE_SLASH;
            options->action_string = optarg + 1;
        } else {
            options->action = ACT_SINGLE_QUERY;
            options->action_string = optarg;
        }
        break;
    case 'd':
        options->dbname = optarg;
        break;
    case 'f':
        options->action = ACT_FILE;
        options->action_string = optarg;
        break;
    case 'h':
        options->host = optarg;
        break;
    case 'l':
        // Leaves action_string as it was; main does not read it for this action.
        options->action = ACT_LIST_DB;
        break;
    case 'L':
        options->logfilename = optarg;
        break;
    case 'n':
        options->no_readline = true;
        break;
    case 'o':
        /* Results meant for a file must not go elsewhere unnoticed: an
         * output that cannot be opened ends the run before any statement
         * is sent. */
        if (!setQFout(optarg))
            exit(EXIT_FAILURE);
        break;
    case 'p':
        options->port = optarg;
        break;
    case 'u':
        pset.ask_password = true;
        // A marker instead of a name: connect_at_startup turns it into a prompt, and main prints a
        // warning for it. A later -U replaces the marker, but the password is still asked for.
        options->username = PROMPT_FOR_USER;
        break;
    case 'U':
        options->username = optarg;
        break;
    case 'W':
        pset.ask_password = true;
        break;
    case 'X':
        options->no_zqshrc = true;
        break;
    default:
        return false;
    }
    return true;
}

// Offers each switch to takeDisplaySwitch and then to takeSessionSwitch; no letter is handled by
// both. What neither takes is the version, the help or an error. A new switch needs its letter in
// the option string and a case in one of the two functions, and an entry in long_options if it is
// to have a long name.
void parse_zqsh_options(int argc, char *argv[], StartupOptions *options)
{
    static const struct option long_options[] = {
        {"echo-all", no_argument, nullptr, 'a'},
        {"no-align", no_argument, nullptr, 'A'},
        {"command", required_argument, nullptr, 'c'},
        {"dbname", required_argument, nullptr, 'd'},
        {"echo-queries", no_argument, nullptr, 'e'},
        {"echo-hidden", no_argument, nullptr, 'E'},
        {"file", required_argument, nullptr, 'f'},
        {"field-separator", required_argument, nullptr, 'F'},
        {"host", required_argument, nullptr, 'h'},
        {"html", no_argument, nullptr, 'H'},
        {"list", no_argument, nullptr, 'l'},
        {"log-file", required_argument, nullptr, 'L'},
        {"no-readline", no_argument, nullptr, 'n'},
        {"output", required_argument, nullptr, 'o'},
        {"port", required_argument, nullptr, 'p'},
        {"pset", required_argument, nullptr, 'P'},
        {"quiet", no_argument, nullptr, 'q'},
        {"record-separator", required_argument, nullptr, 'R'},
        {"single-step", no_argument, nullptr, 's'},
        {"single-line", no_argument, nullptr, 'S'},
        {"tuples-only", no_argument, nullptr, 't'},
        {"table-attr", required_argument, nullptr, 'T'},
        {"username", required_argument, nullptr, 'U'},
        {"set", required_argument, nullptr, 'v'},
        {"variable", required_argument, nullptr, 'v'},
        {"version", no_argument, nullptr, 'V'},
        {"password", no_argument, nullptr, 'W'},
        {"expanded", no_argument, nullptr, 'x'},
        {"no-zqshrc", no_argument, nullptr, 'X'},
        {"help", no_argument, nullptr, '?'},
        {nullptr, 0, nullptr, 0}};

    // Gives null pointers, false flags and ACT_NOTHING, which the code below and main read as "not
    // given".
    memset(options, 0, sizeof *options);
    PrintTableOptions *topt = &pset.print_opts.table_opts;
    int c;
    int optindex;
    while ((c = getopt_long(argc, argv, "aAc:d:eEf:F:h:HlL:no:p:P:qR:sStT:uU:v:VWxX?", long_options,
                            &optindex)) != -1) {
        if (takeDisplaySwitch(c, topt) || takeSessionSwitch(c, options))
            continue;
        if (c == 'V') {
            showVersion();
            exit(EXIT_SUCCESS);
        }
        /* '?' is both -? and an error of the option parser. */
        if (c == '?' &&
            (strcmp(argv[optind - 1], "-?") == 0 || strcmp(argv[optind - 1], "--help") == 0)) {
            // By now optind is past the word just read, so argv[optind - 1] is "-?" or "--help"
            // when help was asked for. Another word there means a bad switch, which goes on to
            // try_help.
            usage();
            exit(EXIT_SUCCESS);
        }
        try_help();
    }

    /* DBNAME and USERNAME may follow the options. */
    for (; optind < argc; optind++) {
        // A word fills the first place still free: after "-d sales", the word "bob" becomes the
        // user name. The marker of -u counts as a name, so with -u a second word is an extra one.
        if (options->dbname == nullptr)
            options->dbname = argv[optind];
        else if (options->username == nullptr)
            options->username = argv[optind];
        else if (!quiet_mode())
            fprintf(stderr, "%s: warning: extra command-line argument \"%s\" ignored\n",
                    pset.progname, argv[optind]);
    }
}

// Runs at most one file: the one with "-" and the version added to its name replaces the plain
// one. If neither can be read, nothing happens and nothing is reported.
void process_zqshrc_file(const char *filename)
{
    std::string versioned = std::string(filename) + "-" + ZQ_VERSION;
    if (access(versioned.c_str(), R_OK) == 0)
        process_file(versioned.c_str());
    else if (access(filename, R_OK) == 0)
        process_file(filename);
}

/* The system-wide start-up file, then ~/.zqshrc. */
void process_zqshrc(const char *argv0)
{
    // Starts as an empty string, so that get_etc_path gets terminated text even if find_my_exec
    // stores nothing.
    char my_exec_path[MAXZQPATH] = "";
    char etc_path[MAXZQPATH];
    find_my_exec(argv0, my_exec_path);
    get_etc_path(my_exec_path, etc_path);
    process_zqshrc_file((std::string(etc_path) + "/zqshrc").c_str());

    char home[MAXZQPATH];
    // Comes after the system-wide file, so a variable set in both ends up with the value from the
    // home directory. Without a home directory this step is left out.
    if (get_home_path(home))
        process_zqshrc_file((std::string(home) + "/.zqshrc").c_str());
}

void printSSLInfo(void)
{
    // Null means there is no SSL session to describe, and the banner then ends without this line.
    SSL *ssl = (SSL *)WZgetssl(pset.conn);
    if (ssl == nullptr)
        return;
    int sslbits = -1;
    const SSL_CIPHER *cipher = SSL_get_current_cipher(ssl);
    SSL_CIPHER_get_bits(cipher, &sslbits);
    printf("SSL connection (cipher: %s, bits: %i)\n\n", SSL_CIPHER_get_name(cipher), sslbits);
}

// Needs pset.server_version, which connect_at_startup sets. Versions are compared as single
// numbers that hold three parts, two decimal digits each for the last two.
void print_welcome(void)
{
    int client_ver = parse_version(ZQ_VERSION);
    if (pset.server_version == client_ver) {
        printf("Welcome to %s %s, the ZequantoDB interactive terminal.\n\n", pset.progname,
               ZQ_VERSION);
    } else {
        const char *server_version = WZparameterStatus(pset.conn, "server_version");
        // Declared outside the inner block because server_version may point into it until the
        // printf below. The number 80304, for example, is written as "8.3.4".
        char buf[40];
        if (server_version == nullptr) {
            int v = pset.server_version;
            snprintf(buf, sizeof buf, "%d.%d.%d", v / 10000, (v / 100) % 100, v % 100);
            server_version = buf;
        }
        printf("Welcome to %s %s (server %s), the ZequantoDB interactive terminal.\n\n",
               pset.progname, ZQ_VERSION, server_version);
    }
    printf("Type:  \\copyright for distribution terms\n"
           "       \\h for help with SQL commands\n"
           "       \\? for help with zqsh commands\n"
           "       \\g or terminate with semicolon to execute query\n"
           "       \\q to quit\n\n");
    // Dividing by 100 drops the last part: 80304 and 80309 both give 803 and bring no warning,
    // while 80400 gives 804 and does.
    if (pset.server_version / 100 != client_ver / 100) {
        printf("WARNING:  You are connected to a server with major version %d.%d,\n"
               "but your %s client is major version %d.%d.  Some backslash commands,\n"
               "such as \\d, might not work properly.\n\n",
               pset.server_version / 10000, (pset.server_version / 100) % 100, pset.progname,
               client_ver / 10000, (client_ver / 100) % 100);
    }
    printSSLInfo();
}

/* Makes the first connection, prompting for the user name (-u) and the
 * password as needed; exits 2 when it cannot be made. */
void connect_at_startup(const StartupOptions &options)
{
    // Each branch below leaves either null or a heap string here, so one free after the connection
    // attempt covers them all.
    char *username = nullptr;
    if (options.username != nullptr && strcmp(options.username, PROMPT_FOR_USER) == 0)
        username = simple_prompt("User name: ", 100, true);
    else if (options.username != nullptr)
        username = zq_strdup(options.username);

    // Built even when no password is asked for here, since connect_asking_password receives the
    // same text. For the user bob it reads "Password for user bob: ".
    std::string password_prompt =
        username == nullptr ? "Password: " : std::string("Password for user ") + username + ": ";
    char *password = nullptr;
    if (pset.ask_password)
        password = simple_prompt(password_prompt.c_str(), 100, false);

    const char *dbname = options.dbname;
    // Listing the databases needs a connection to one of them, so this name stands in when none
    // was given. A name from the command line is kept.
    if (options.action == ACT_LIST_DB && dbname == nullptr)
        dbname = "zequanto";
    pset.conn = connect_asking_password(options.host, options.port, dbname, username, password,
                                        password_prompt.c_str());
    forget_password(password);
    free(username);

    // Ends the run before a start-up file, the log file or a statement is touched. The message is
    // printed before WZfinish, while the connection still exists.
    if (WZstatus(pset.conn) == CONNECTION_BAD) {
        fprintf(stderr, "%s: %s", pset.progname, WZerrorMessage(pset.conn));
        WZfinish(pset.conn);
        exit(EXIT_BADCONN);
    }
    WZsetNoticeProcessor(pset.conn, NoticeProcessor, nullptr);
    SyncVariables();
    // Kept for print_welcome, which compares it with the client's own version.
    pset.server_version = WZserverVersion(pset.conn);
}

/* -c text beginning with a backslash: one command, no query buffer. */
int run_single_slash_command(const char *text)
{
    if (VariableEquals(pset.vars, "ECHO", "all"))
        puts(text);
    ZqshScanState scan_state = zqsh_scan_create();
    zqsh_scan_setup(scan_state, text, (int)strlen(text));
    const char *refusal = zqsh_scan_refusal(scan_state);
    if (refusal != nullptr)
        zqsh_error("%s\n", refusal);
    // Refused text is not executed, because the || stops before HandleSlashCmds. Of the command's
    // results only CMD_ERROR counts as a failure; the others give exit status 0.
    bool failed = refusal != nullptr || HandleSlashCmds(scan_state, nullptr) == CMD_ERROR;
    zqsh_scan_destroy(scan_state);
    return failed ? EXIT_FAILURE : EXIT_SUCCESS;
}

// Serves a run without an action and also "-f -", whether or not standard input is a terminal. The
// start-up files run before quiet_mode is asked, so a setting made there can still suppress the
// banner.
int run_interactive(const StartupOptions &options, const char *argv0)
{
    if (!options.no_zqshrc)
        process_zqshrc(argv0);
    if (!quiet_mode() && !pset.not_tty)
        print_welcome();
    // With -n the input is still initialized, only without the flag for the line editor.
    if (!pset.not_tty)
        initializeInput(options.no_readline ? 0 : INPUT_USE_READLINE);
    // "-f -" reads standard input like a plain run, but gives the input a file name.
    if (options.action == ACT_FILE)
        pset.input_file = zq_strdup("<stdin>");
    return MainLoop(stdin);
}

// Must run before parse_zqsh_options: the switches change the variables and printing options set
// here, and would be overwritten if it ran later. The field and record separators are left to
// main.
void set_defaults(void)
{
    pset.cur_source = stdin;
    pset.cur_interactive = false;
    pset.encoding = WZenv2encoding();
    pset.vars = CreateVariableSpace();

    PrintTableOptions *topt = &pset.print_opts.table_opts;
    topt->format = PRINT_ALIGNED;
    topt->border = 1;
    topt->pager = 1;
    topt->encoding = pset.encoding;
    pset.print_opts.default_footer = true;
    pset.query_out = stdout;

    SetVariable(pset.vars, "VERSION",
                ZQ_VERSION_STR " on x86_64-pc-linux-gnu, compiled by GCC " __VERSION__);
    SetVariableDefaults(pset.vars);
    pset.verbosity = WZERRORS_DEFAULT;

    // One redirected side is enough: "zqsh > out" typed at a terminal counts as not a terminal,
    // and so gets neither banner nor line editor.
    pset.not_tty = !isatty(fileno(stdin)) || !isatty(fileno(stdout));
    pset.ask_password = false;
}

/* Closes the -o file and flushes standard output; the exit status, at
 * least 1 when a write to an output failed during the run. */
int finish_outputs(int result)
{
    setQFout(nullptr);
    // Must come before the test of output_failed, as buffered output may fail only when it is
    // flushed. The test replaces just a success, so a script's status 3 stays 3.
    output_written(stdout, nullptr);
    if (pset.output_failed && result == EXIT_SUCCESS)
        result = EXIT_FAILURE;
    return result;
}

} // namespace

int main(int argc, char *argv[])
{
    set_zqlocale_zqservice(argv[0], "zqsh");
    // Looks at the first argument alone, before any other set-up. Help or version switches further
    // along are handled by parse_zqsh_options.
    if (argc > 1) {
        if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-?") == 0) {
            usage();
            return EXIT_SUCCESS;
        }
        if (strcmp(argv[1], "--version") == 0 || strcmp(argv[1], "-V") == 0) {
            showVersion();
            return EXIT_SUCCESS;
        }
    }
    // Set before the options are parsed, because the error messages there print it.
    pset.progname = get_progname(argv[0]);
    setDecimalLocale();
    set_defaults();

    StartupOptions options;
    parse_zqsh_options(argc, argv, &options);
    PrintTableOptions *topt = &pset.print_opts.table_opts;
    // Filled in only after parsing, so that null still means "not chosen". An empty separator
    // given with -F is not null and is kept. The default is a heap copy, like the ones -F makes.
    if (topt->field_sep == nullptr)
        topt->field_sep = zq_strdup("|");
    if (topt->record_sep == nullptr)
        topt->record_sep = zq_strdup("\n");
    // Checked after all switches are read, so a -q that follows -u also silences the warning.
    if (options.username != nullptr && strcmp(options.username, PROMPT_FOR_USER) == 0 &&
        !quiet_mode())
        fprintf(stderr, "%s: Warning: The -u option is deprecated. Use -U.\n", pset.progname);

    connect_at_startup(options);

    // Leaves before the log file is opened and without reading start-up files.
    if (options.action == ACT_LIST_DB) {
        bool success = listAllDbs(false);
        WZfinish(pset.conn);
        return finish_outputs(success ? EXIT_SUCCESS : EXIT_FAILURE);
    }

    // Opened for appending. A failure is only reported and the run goes on without a log, unlike
    // -o, where it ends the run.
    if (options.logfilename != nullptr) {
        pset.log_file = fopen(options.logfilename, "a");
        pset.log_file_name = options.logfilename;
        if (pset.log_file == nullptr)
            fprintf(stderr, "%s: could not open log file \"%s\": %s\n", pset.progname,
                    options.logfilename, strerror(errno));
    }

    int result;
    // action_string cannot be null here, since -f sets it together with the action. The name "-"
    // falls through to run_interactive.
    if (options.action == ACT_FILE && strcmp(options.action_string, "-") != 0) {
        if (!options.no_zqshrc)
            process_zqshrc(argv[0]);
        result = process_file(options.action_string);
    } else if (options.action == ACT_SINGLE_SLASH) {
        // Neither form of -c reads the start-up files, with or without -X.
        result = run_single_slash_command(options.action_string);
    } else if (options.action == ACT_SINGLE_QUERY) {
        if (VariableEquals(pset.vars, "ECHO", "all"))
            puts(options.action_string);
        result = SendQuery(options.action_string) ? EXIT_SUCCESS : EXIT_FAILURE;
    } else {
        result = run_interactive(options, argv[0]);
    }

    close_log_file();
    WZfinish(pset.conn);
    // Cleared so that nothing called from here on can use the connection just released.
    pset.conn = nullptr;
    return finish_outputs(result);
}
