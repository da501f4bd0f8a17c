/*
 * Backslash commands (see command.h).
 *
 * HandleSlashCmds reads the command's name and runs it; an unknown name
 * longer than one character is tried again as its first character with
 * the rest pushed back into the input, so "\ofile" works like "\o file".
 * After a successful command any argument left over is reported and
 * ignored; after a failure the rest of the line is dropped.
 *
 * Each command reads its own arguments through the lexer, with the option
 * type that suits it (see SlashOptionType).
 */
#include "clients/zqsh/command.h"

#include <cassert>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <unistd.h>

#include "clients/common/sprompt.h"
#include "clients/zqsh/common.h"
#include "clients/zqsh/copy.h"
#include "clients/zqsh/describe.h"
#include "clients/zqsh/help.h"
#include "clients/zqsh/input.h"
#include "clients/zqsh/large_obj.h"
#include "clients/zqsh/literal.h"
#include "clients/zqsh/mainloop.h"
#include "clients/zqsh/settings.h"
#include "port/path.h"
#include "port/zq_strcasecmp.h"

namespace
{

// The result is null once no argument is left, which the loops below use as their end; otherwise
// the caller owns the string and must free it. When quote is given it receives the quote character
// of the argument, and callers test it for 0 to tell a bare word from a quoted one.
char *read_option(ZqshScanState scan_state, SlashOptionType type, bool semicolon,
                  char *quote = nullptr)
{
    return zqsh_scan_slash_option(scan_state, type, quote, semicolon);
}

// Prints the message and nothing more. The caller still has to report the failure itself, through
// its return value or *success.
void missing_argument(const char *cmd)
{
    zqsh_error("\\%s: missing required argument\n", cmd);
}

/* \d and its family: the character after "d" picks the listing.  An
 * unknown one reads no argument: the line is scanned again for the
 * command "d" (see HandleSlashCmds). */
SlashCommandStatus describe_command(const char *cmd, ZqshScanState scan_state, bool *success)
{
    // The letter is tested before any argument is read, because a retry needs the input untouched.
    // With "\dx foo" the name is "dx" and 'x' is not in the list, so HandleSlashCmds pushes "x"
    // back and runs "d": that describes x, and foo is reported as an extra argument.
    if (cmd[1] != '\0' && strchr("+abcCdDfgulnopTtvisS", cmd[1]) == nullptr)
        return CMD_UNKNOWN;
    // The plus may stand anywhere in the name, so both "\d+" and "\dt+" are verbose.
    bool verbose = strchr(cmd, '+') != nullptr;
    char *pattern = read_option(scan_state, OT_NORMAL, true);
    /* The pattern goes into literals of the query: it must be text of the
     * connection's encoding. */
    if (pattern != nullptr && !checkLiteralText(cmd, pattern, pset.encoding)) {
        *success = false;
        free(pattern);
        return CMD_SKIP_LINE;
    }
    switch (cmd[1]) {
    case '\0':
    case '+':
        // With a pattern the matching relations are described in detail; with none, "\d" falls
        // back to a plain listing of the kinds "tvs".
        if (pattern != nullptr)
            *success = describeTableDetails(pattern, verbose);
        else
            *success = listTables("tvs", nullptr, verbose);
        break;
    case 'a':
        *success = describeAggregates(pattern, verbose);
        break;
    case 'b':
        *success = describeTablespaces(pattern, verbose);
        break;
    case 'c':
        *success = listConversions(pattern);
        break;
    case 'C':
        *success = listCasts(pattern);
        break;
    case 'd':
        *success = objectDescription(pattern);
        break;
    case 'D':
        *success = listDomains(pattern);
        break;
    case 'f':
        *success = describeFunctions(pattern, verbose);
        break;
    case 'g':
    case 'u':
        *success = describeRoles(pattern);
        break;
    case 'l':
        *success = do_lo_list();
        break;
    case 'n':
        *success = listSchemas(pattern, verbose);
        break;
    case 'o':
        *success = describeOperators(pattern);
        break;
    case 'p':
        *success = permissionsList(pattern);
        break;
    case 'T':
        *success = describeTypes(pattern, verbose);
        break;
    // These letters can be combined, since everything after the "d" is handed on: "\dtv+" passes
    // "tv+" with verbose set. The first letter alone decides that this branch is taken.
    case 't':
    case 'v':
    case 'i':
    case 's':
    case 'S':
        *success = listTables(&cmd[1], pattern, verbose);
        break;
    default:
        // Reached only if a letter is added to the strchr list above without a case here; the two
        // must be changed together.
        assert(!"every letter is checked above");
        break;
    }
    free(pattern);
    return CMD_SKIP_LINE;
}

/* \lo_export OBJECT FILE, \lo_import FILE [COMMENT], \lo_list,
 * \lo_unlink OBJECT.  Another name after "lo_" is unknown and reads no
 * argument. */
SlashCommandStatus large_object_command(const char *cmd, ZqshScanState scan_state, bool *success)
{
    // The caller has matched the prefix "lo_", so skipping three characters stays within the
    // string; for a bare "lo_" this is the empty string, which matches no name below.
    const char *what = cmd + 3;
    if (strcmp(what, "list") == 0) {
        *success = do_lo_list();
        return CMD_SKIP_LINE;
    }
    bool is_export = strcmp(what, "export") == 0;
    bool is_import = strcmp(what, "import") == 0;
    // This return must come before the first read_option. "\lo_foo x" is then retried as "l" with
    // "o_foo" pushed back: the databases are listed, and "o_foo" and "x" are reported as extra
    // arguments.
    if (!is_export && !is_import && strcmp(what, "unlink") != 0)
        return CMD_UNKNOWN;

    char *opt1 = read_option(scan_state, OT_NORMAL, true);
    // For unlink and a single argument the second word is left in the input, so that
    // HandleSlashCmds reports it as extra. Export and import take it here.
    char *opt2 = is_export || is_import ? read_option(scan_state, OT_NORMAL, true) : nullptr;
    /* \lo_export needs both arguments, the others their first. */
    if ((is_export ? opt2 : opt1) == nullptr) {
        missing_argument(cmd);
        *success = false;
    } else if (is_export) {
        // Only the argument that names a local file gets its tilde expanded: the second one for
        // export, the first one for import. The other is an object or a comment and must stay as
        // typed.
        expand_tilde(&opt2);
        *success = do_lo_export(opt1, opt2);
    } else if (is_import) {
        expand_tilde(&opt1);
        *success = do_lo_import(opt1, opt2);
    } else {
        *success = do_lo_unlink(opt1);
    }
    free(opt1);
    free(opt2);
    return CMD_SKIP_LINE;
}

/* \c [database [user]]: an unquoted "-" or an empty argument keeps the
 * current name. */
bool connect_command(ZqshScanState scan_state)
{
    // Each quote character is looked at only after its option is known to be non-null, so neither
    // needs an initial value.
    char q1, q2;
    char *opt1 = read_option(scan_state, OT_SQLIDHACK, true, &q1);
    char *opt2 = read_option(scan_state, OT_SQLIDHACK, true, &q2);
    bool success;
    if (opt1 == nullptr) {
        // With no argument at all both names are null, which differs from empty: do_connect fills
        // empty names from the old connection but passes null ones on as they are.
        success = do_connect(nullptr, nullptr);
    } else {
        // The quote test lets a database really named "-" be reached by quoting it. "\c - joe"
        // gives db "" and user "joe", so do_connect keeps the database and changes the user; "\c
        // sales" gives db "sales" and user "", which keeps the user.
        const char *db = q1 == 0 && strcmp(opt1, "-") == 0 ? "" : opt1;
        const char *user = "";
        if (opt2 != nullptr && !(q2 == 0 && strcmp(opt2, "-") == 0))
            user = opt2;
        success = do_connect(db, user);
    }
    free(opt1);
    free(opt2);
    return success;
}

// Changes the working directory, to the home directory of the effective user when no argument is
// given. It returns false if chdir fails, but ends the whole program if the home directory can't
// be found.
bool cd_command(const char *cmd, ZqshScanState scan_state)
{
    char *opt = read_option(scan_state, OT_NORMAL, true);
    // This pointer refers either to the option or to storage owned by getpwuid, so it must not be
    // freed itself, and the option has to live until the last use of the directory name.
    const char *dir = opt;
    if (dir == nullptr) {
        // getpwuid also returns null when there is simply no such user, and may then leave errno
        // alone. Clearing it first lets the message below tell a missing entry from a real error.
        errno = 0;
        struct passwd *pw = getpwuid(geteuid());
        if (pw == nullptr) {
            zqsh_error("could not get home directory: %s\n",
                       errno != 0 ? strerror(errno) : "user does not exist");
            exit(EXIT_FAILURE);
        }
        dir = pw->pw_dir;
    }
    bool success = true;
    if (chdir(dir) == -1) {
        zqsh_error("\\%s: could not change directory to \"%s\": %s\n", cmd, dir, strerror(errno));
        success = false;
    }
    free(pset.work_dir);
    pset.work_dir = zq_strdup(dir);
    canonicalize_path(pset.work_dir);
    free(opt);
    return success;
}

// Prints its arguments separated by single spaces, to stdout for "echo" and to the current query
// output for "qecho". It has no result of its own; exec_command checks afterwards that the output
// was written.
void echo_command(const char *cmd, ZqshScanState scan_state)
{
    FILE *fout = strcmp(cmd, "echo") == 0 ? stdout : pset.query_out;
    bool no_newline = false;
    bool first = true;
    char quoted;
    char *value;
    while ((value = read_option(scan_state, OT_NORMAL, false, &quoted)) != nullptr) {
        // An unquoted -n is taken as the switch wherever it stands, not just in front: "\echo a -n
        // b" prints "a b" without a newline. A quoted '-n' is printed like other text.
        if (quoted == 0 && strcmp(value, "-n") == 0) {
            no_newline = true;
        } else {
            if (!first)
                fputc(' ', fout);
            first = false;
            fputs(value, fout);
        }
        free(value);
    }
    if (!no_newline)
        fputc('\n', fout);
}

// Without an argument it prints the current encoding; otherwise it asks the connection to change
// to the named one.
void encoding_command(ZqshScanState scan_state)
{
    char *encoding = read_option(scan_state, OT_NORMAL, false);
    if (encoding == nullptr) {
        puts(zq_encoding_to_char(pset.encoding));
        return;
    }
    if (WZsetClientEncoding(pset.conn, encoding) == -1) {
        zqsh_error("%s: invalid encoding name or conversion procedure not found\n", encoding);
    } else {
        // The encoding is read back from the connection, not taken from the typed name. The copies
        // in pset, in the table options and in the ENCODING variable must agree, so all three are
        // set together, and none is touched when the change is refused.
        pset.encoding = WZclientEncoding(pset.conn);
        pset.print_opts.table_opts.encoding = pset.encoding;
        SetVariable(pset.vars, "ENCODING", zq_encoding_to_char(pset.encoding));
    }
    free(encoding);
}

// Runs the named file through process_file. Its exit code is turned into the bool used here, so a
// file that ends with anything but EXIT_SUCCESS makes the command itself fail.
bool include_command(const char *cmd, ZqshScanState scan_state)
{
    char *fname = read_option(scan_state, OT_NORMAL, true);
    if (fname == nullptr) {
        missing_argument(cmd);
        return false;
    }
    expand_tilde(&fname);
    bool success = process_file(fname) == EXIT_SUCCESS;
    free(fname);
    return success;
}

// A null buffer is treated like an empty one. Quiet mode suppresses the notice about an empty
// buffer but not the buffer's text.
void print_buffer_command(const WZExpBuffer query_buf, bool quiet)
{
    if (query_buf != nullptr && query_buf->len > 0)
        puts(query_buf->data);
    else if (!quiet)
        puts("Query buffer is empty.");
    fflush(stdout);
}

// Without a file name the history goes to the terminal, followed by a newline; the message about
// the written file is then left out.
bool history_command(ZqshScanState scan_state, bool quiet)
{
    char *fname = read_option(scan_state, OT_NORMAL, true);
    expand_tilde(&fname);
    bool success = saveHistory(fname != nullptr ? fname : "/dev/tty");
    if (success && !quiet && fname != nullptr)
        printf("Wrote history to file \"%s/%s\".\n", pset.work_dir != nullptr ? pset.work_dir : ".",
               fname);
    if (fname == nullptr)
        putchar('\n');
    free(fname);
    return success;
}

// With no name it lists the variables, and with a name alone it sets an empty value. "\set x a b"
// stores "ab", since the words are joined without a space; a value with spaces has to be quoted.
bool set_command(const char *cmd, ZqshScanState scan_state)
{
    char *name = read_option(scan_state, OT_NORMAL, false);
    if (name == nullptr) {
        PrintVariables(pset.vars);
        return true;
    }
    /* The value is all further words run together. */
    WZExpBuffer value = createWZExpBuffer();
    char *word;
    while ((word = read_option(scan_state, OT_NORMAL, false)) != nullptr) {
        appendWZExpBufferStr(value, word);
        free(word);
    }
    bool success = SetVariable(pset.vars, name, value->data);
    // VERBOSITY has a setting derived from it, so a successful change must be followed by the sync
    // call. unset_command does the same.
    if (!success)
        zqsh_error("\\%s: error\n", cmd);
    else if (strcmp(name, "VERBOSITY") == 0)
        SyncVerbosityVariable();
    destroyWZExpBuffer(value);
    free(name);
    return success;
}

// Removes a variable. Unlike set_command it needs a name and fails without one.
bool unset_command(const char *cmd, ZqshScanState scan_state)
{
    char *name = read_option(scan_state, OT_NORMAL, false);
    if (name == nullptr) {
        missing_argument(cmd);
        return false;
    }
    bool success = ResetVariable(pset.vars, name);
    if (!success)
        zqsh_error("\\%s: error\n", cmd);
    else if (strcmp(name, "VERBOSITY") == 0)
        SyncVerbosityVariable();
    free(name);
    return success;
}

/* \w: writes the query buffer to a file or a pipe. */
bool write_command(const char *cmd, ZqshScanState scan_state, const WZExpBuffer query_buf)
{
    // The caller must have checked that query_buf is not null, since it is dereferenced below.
    char *fname = read_option(scan_state, OT_FILEPIPE, true);
    if (fname == nullptr) {
        missing_argument(cmd);
        return false;
    }
    bool is_pipe = fname[0] == '|';
    FILE *fd;
    /* A command that stops reading must not end the program. */
    void (*old_sigpipe)(int) = SIG_DFL;
    if (is_pipe) {
        // Flushes all output streams before the command starts, so that text printed earlier comes
        // out ahead of whatever the command prints.
        fflush(nullptr);
        // The signal stays ignored until pclose has returned, because the buffered text may not
        // reach the pipe before then. The previous handler is put back at the end even if popen
        // failed.
        old_sigpipe = signal(SIGPIPE, SIG_IGN);
        fd = popen(fname + 1, "w");
    } else {
        expand_tilde(&fname);
        canonicalize_path(fname);
        fd = fopen(fname, "w");
    }
    bool success = true;
    if (fd == nullptr) {
        zqsh_error("%s: %s\n", fname, strerror(errno));
        success = false;
    } else {
        if (query_buf->len > 0)
            fprintf(fd, "%s\n", query_buf->data);
        if (is_pipe) {
            if (pclose(fd) == -1) {
                zqsh_error("%s: %s\n", fname, strerror(errno));
                success = false;
            }
        } else {
            /* A file that did not take the whole buffer is a failed write,
             * reported once with its reason (the close after a failed
             * flush may succeed). */
            success = output_written(fd, fname);
            // fclose stands first in the condition so that the stream is closed in every case;
            // success only decides whether its error is reported too.
            if (fclose(fd) != 0 && success) {
                report_write_error(fname, errno);
                success = false;
            }
        }
    }
    if (is_pipe)
        signal(SIGPIPE, old_sigpipe);
    free(fname);
    return success;
}

// Passes null to do_edit when no file is named. On success run_command answers CMD_NEWEDIT, which
// tells the caller that the buffer has new contents.
bool edit_command(ZqshScanState scan_state, WZExpBuffer query_buf)
{
    char *fname = read_option(scan_state, OT_NORMAL, true);
    if (fname != nullptr) {
        expand_tilde(&fname);
        canonicalize_path(fname);
    }
    bool success = do_edit(fname, query_buf);
    free(fname);
    return success;
}

/* Sets the format when_current if the format is `current`, else
 * otherwise. */
bool switch_format(PrintFormat current, PrintFormat when_current, PrintFormat otherwise, bool quiet)
{
    // "\a" passes aligned, unaligned, aligned, so aligned becomes unaligned and any other format,
    // HTML included, becomes aligned. "\H" turns HTML into aligned and everything else into HTML.
    PrintFormat to = pset.print_opts.table_opts.format == current ? when_current : otherwise;
    return do_pset("format", _align2string(to), &pset.print_opts, quiet);
}

/* Reads one optional argument and passes it to do_pset. */
bool pset_with_option(const char *param, ZqshScanState scan_state, SlashOptionType type,
                      bool semicolon, bool quiet)
{
    // A missing argument is passed on as null, leaving it to do_pset to decide what that means for
    // the parameter.
    char *value = read_option(scan_state, type, semicolon);
    bool success = do_pset(param, value, &pset.print_opts, quiet);
    free(value);
    return success;
}

// Picks the command by name. *success must be true on entry, since branches that can't fail leave
// it alone, and CMD_SKIP_LINE is the answer unless a branch sets another. A branch that answers
// CMD_UNKNOWN must not have read an argument, because HandleSlashCmds may scan the line again.
SlashCommandStatus run_command(const char *cmd, ZqshScanState scan_state, WZExpBuffer query_buf,
                               bool *success)
{
    bool quiet = quiet_mode();
    SlashCommandStatus status = CMD_SKIP_LINE;

    if (strcmp(cmd, "a") == 0) {
        *success = switch_format(PRINT_ALIGNED, PRINT_UNALIGNED, PRINT_ALIGNED, quiet);
    } else if (strcmp(cmd, "C") == 0) {
        *success = pset_with_option("title", scan_state, OT_NORMAL, true, quiet);
    } else if (strcmp(cmd, "c") == 0 || strcmp(cmd, "connect") == 0) {
        *success = connect_command(scan_state);
    } else if (strcmp(cmd, "cd") == 0) {
        *success = cd_command(cmd, scan_state);
    } else if (zq_strcasecmp(cmd, "copy") == 0) {
        // The whole line is taken as one argument because do_copy parses it itself. This name is
        // compared without regard to case, unlike the others.
        char *rest = read_option(scan_state, OT_WHOLE_LINE, false);
        *success = do_copy(rest);
        free(rest);
    } else if (strcmp(cmd, "copyright") == 0) {
        print_copyright();
    } else if (cmd[0] == 'd') {
        // Every name that begins with "d" ends up here, so a new command with that first letter
        // has to be tested before this branch.
        status = describe_command(cmd, scan_state, success);
    } else if (strcmp(cmd, "e") == 0 || strcmp(cmd, "edit") == 0) {
        if (query_buf == nullptr) {
            zqsh_error("no query buffer\n");
            // The status is set directly, as *success is still true here and exec_command would
            // not turn it into an error.
            status = CMD_ERROR;
        } else {
            *success = edit_command(scan_state, query_buf);
            status = *success ? CMD_NEWEDIT : CMD_ERROR;
        }
    } else if (strcmp(cmd, "echo") == 0 || strcmp(cmd, "qecho") == 0) {
        echo_command(cmd, scan_state);
    } else if (strcmp(cmd, "encoding") == 0) {
        encoding_command(scan_state);
    } else if (strcmp(cmd, "f") == 0) {
        *success = pset_with_option("fieldsep", scan_state, OT_NORMAL, false, quiet);
    } else if (strcmp(cmd, "g") == 0) {
        char *fname = read_option(scan_state, OT_FILEPIPE, false);
        expand_tilde(&fname);
        free(pset.g_target);
        // pset takes ownership of the string, so it is not freed here; the previous target is
        // freed first. Without an argument the target becomes null, which clears an earlier one.
        pset.g_target = fname;
        status = CMD_SEND;
    } else if (strcmp(cmd, "h") == 0 || strcmp(cmd, "help") == 0) {
        char *topic = read_option(scan_state, OT_WHOLE_LINE, false);
        showSqlHelp(topic, pset.print_opts.table_opts.pager);
        free(topic);
    } else if (strcmp(cmd, "H") == 0 || strcmp(cmd, "html") == 0) {
        *success = switch_format(PRINT_HTML, PRINT_ALIGNED, PRINT_HTML, quiet);
    } else if (strcmp(cmd, "i") == 0 || strcmp(cmd, "include") == 0) {
        *success = include_command(cmd, scan_state);
    } else if (strcmp(cmd, "l") == 0 || strcmp(cmd, "list") == 0) {
        *success = listAllDbs(false);
    } else if (strcmp(cmd, "l+") == 0 || strcmp(cmd, "list+") == 0) {
        *success = listAllDbs(true);
    } else if (strncmp(cmd, "lo_", 3) == 0) {
        // The prefix test covers unknown names too; large_object_command sorts those out and
        // answers CMD_UNKNOWN.
        status = large_object_command(cmd, scan_state, success);
    } else if (strcmp(cmd, "o") == 0 || strcmp(cmd, "out") == 0) {
        char *fname = read_option(scan_state, OT_FILEPIPE, true);
        expand_tilde(&fname);
        *success = setQFout(fname);
        free(fname);
    } else if (strcmp(cmd, "p") == 0 || strcmp(cmd, "print") == 0) {
        print_buffer_command(query_buf, quiet);
    } else if (strcmp(cmd, "pset") == 0) {
        // Both arguments are read before the name is checked; a missing value is passed to do_pset
        // as null.
        char *name = read_option(scan_state, OT_NORMAL, false);
        char *value = read_option(scan_state, OT_NORMAL, false);
        if (name == nullptr) {
            missing_argument(cmd);
            *success = false;
        } else {
            *success = do_pset(name, value, &pset.print_opts, quiet);
        }
        free(name);
        free(value);
    } else if (strcmp(cmd, "q") == 0 || strcmp(cmd, "quit") == 0) {
        status = CMD_TERMINATE;
    } else if (strcmp(cmd, "r") == 0 || strcmp(cmd, "reset") == 0) {
        if (query_buf != nullptr)
            resetWZExpBuffer(query_buf);
        // The lexer's state belongs to the text just thrown away, so it is reset along with the
        // buffer, even when there is no buffer.
        zqsh_scan_reset(scan_state);
        if (!quiet)
            puts("Query buffer reset (cleared).");
    } else if (strcmp(cmd, "s") == 0) {
        *success = history_command(scan_state, quiet);
    } else if (strcmp(cmd, "set") == 0) {
        *success = set_command(cmd, scan_state);
    } else if (strcmp(cmd, "t") == 0) {
        *success = do_pset("tuples_only", nullptr, &pset.print_opts, quiet);
    } else if (strcmp(cmd, "T") == 0) {
        *success = pset_with_option("tableattr", scan_state, OT_NORMAL, false, quiet);
    } else if (strcmp(cmd, "timing") == 0) {
        pset.timing = !pset.timing;
        if (!quiet)
            puts(pset.timing ? "Timing is on." : "Timing is off.");
    } else if (strcmp(cmd, "unset") == 0) {
        *success = unset_command(cmd, scan_state);
    } else if (strcmp(cmd, "w") == 0 || strcmp(cmd, "write") == 0) {
        if (query_buf == nullptr) {
            zqsh_error("no query buffer\n");
            status = CMD_ERROR;
        } else {
            *success = write_command(cmd, scan_state, query_buf);
        }
    } else if (strcmp(cmd, "x") == 0) {
        *success = do_pset("expanded", nullptr, &pset.print_opts, quiet);
    } else if (strcmp(cmd, "z") == 0) {
        // The pattern ends up in query literals as in describe_command, so it gets the same check.
        // The && keeps permissionsList from running on text that failed it; a missing pattern
        // needs no check.
        char *pattern = read_option(scan_state, OT_NORMAL, true);
        *success = (pattern == nullptr || checkLiteralText(cmd, pattern, pset.encoding)) &&
                   permissionsList(pattern);
        free(pattern);
    } else if (strcmp(cmd, "!") == 0) {
        char *command = read_option(scan_state, OT_WHOLE_LINE, false);
        *success = do_shell(command);
        free(command);
    } else if (strcmp(cmd, "?") == 0) {
        slashUsage(pset.print_opts.table_opts.pager);
    } else {
        status = CMD_UNKNOWN;
    }
    return status;
}

} // namespace

// Runs one command and folds failure into the status: a "\g" whose output could not be written
// gives CMD_ERROR in place of CMD_SEND. CMD_UNKNOWN passes through unchanged, because
// HandleSlashCmds uses it to decide on the retry.
SlashCommandStatus exec_command(const char *cmd, ZqshScanState scan_state, WZExpBuffer query_buf)
{
    bool success = true;
    SlashCommandStatus status = run_command(cmd, scan_state, query_buf, &success);
    /* What the command printed must have reached its output. */
    if (status != CMD_UNKNOWN && !outputs_written())
        success = false;
    if (!success && status != CMD_UNKNOWN)
        status = CMD_ERROR;
    return status;
}

// Returns a status that is not CMD_UNKNOWN: a name that fails both tries is reported and becomes
// CMD_ERROR. On every path the rest of the arguments is consumed before the lexer is told that the
// command has ended.
SlashCommandStatus HandleSlashCmds(ZqshScanState scan_state, WZExpBuffer query_buf)
{
    char *cmd = zqsh_scan_slash_command(scan_state);
    SlashCommandStatus status = exec_command(cmd, scan_state, query_buf);

    if (status == CMD_UNKNOWN && strlen(cmd) > 1) {
        /* "\ofile": the command "o" with the rest as its input. */
        char one_char[2] = {cmd[0], '\0'};
        zqsh_scan_slash_pushback(scan_state, cmd + 1);
        status = exec_command(one_char, scan_state, query_buf);
        if (status != CMD_UNKNOWN) {
            // From here on cmd is the name that actually ran, so messages about extra arguments
            // say "\o". If the short name is unknown as well, the full name is kept for the error
            // message.
            free(cmd);
            cmd = zq_strdup(one_char);
        }
    }

    if (status == CMD_UNKNOWN) {
        if (pset.cur_interactive)
            fprintf(stderr, "Invalid command \\%s. Try \\? for help.\n", cmd);
        else
            zqsh_error("invalid command \\%s\n", cmd);
        status = CMD_ERROR;
    }

    char *arg;
    if (status != CMD_ERROR) {
        while ((arg = zqsh_scan_slash_option(scan_state, OT_NO_EVAL, nullptr, false)) != nullptr) {
            zqsh_error("\\%s: extra argument \"%s\" ignored\n", cmd, arg);
            free(arg);
        }
    } else {
        /* the rest of the line goes with the failed command */
        while ((arg = zqsh_scan_slash_option(scan_state, OT_WHOLE_LINE, nullptr, false)) != nullptr)
            free(arg);
    }

    zqsh_scan_slash_command_end(scan_state);
    free(cmd);
    return status;
}

// Opens a new connection and replaces pset.conn with it. A null name is passed on as null, while
// an empty one means the old connection's name. The old connection stays open until the attempt is
// over, because names, host, port and password may point into it and because an interactive
// session falls back to it.
bool do_connect(const char *new_dbname, const char *new_user)
{
    WZconn *oldconn = pset.conn;
    UnsyncVariables();

    /* An empty name keeps the current connection's. */
    const char *dbparam = new_dbname;
    if (new_dbname != nullptr && new_dbname[0] == '\0')
        dbparam = oldconn != nullptr ? WZdb(oldconn) : nullptr;
    const char *userparam = new_user;
    if (new_user != nullptr && new_user[0] == '\0')
        userparam = oldconn != nullptr ? WZuser(oldconn) : nullptr;
    // Remembered for the success message, as the parameters no longer show where they came from.
    // "\c sales" keeps the user and so names just the database; "\c - joe" keeps the database and
    // names just the user.
    bool kept_user = new_user != nullptr && new_user[0] == '\0' && oldconn != nullptr;
    bool kept_db = new_dbname != nullptr && new_dbname[0] == '\0' && oldconn != nullptr;

    char *password_prompt;
    if (userparam == nullptr) {
        password_prompt = zq_strdup("Password: ");
    } else {
        // The fixed text takes 20 characters and the terminating null one more, so 32 extra bytes
        // are enough: for "joe" 35 are allocated and 24 used.
        password_prompt = (char *)zq_malloc(strlen(userparam) + 32);
        sprintf(password_prompt, "Password for user %s: ", userparam);
    }
    char *prompted_password = nullptr;
    if (pset.ask_password)
        prompted_password = simple_prompt(password_prompt, 100, false);
    const char *pwparam = prompted_password;
    // The old password is reused only for the same user name and only if none was prompted for, so
    // it is not offered on behalf of another user. With a null user parameter, as after a plain
    // "\c", it is not reused either.
    if (pwparam == nullptr && oldconn != nullptr && userparam != nullptr &&
        WZuser(oldconn) != nullptr && strcmp(WZuser(oldconn), userparam) == 0)
        pwparam = WZpass(oldconn);

    const char *host = oldconn != nullptr ? WZhost(oldconn) : nullptr;
    const char *port = oldconn != nullptr ? WZport(oldconn) : nullptr;
    // The prompt text goes along so that the function can ask for a password itself. Both it and
    // the prompted password must outlive this call and are disposed of right after it.
    pset.conn = connect_asking_password(host, port, dbparam, userparam, pwparam, password_prompt);
    forget_password(prompted_password);
    free(password_prompt);

    bool success = false;
    if (pset.conn == nullptr || WZstatus(pset.conn) == CONNECTION_BAD) {
        if (pset.cur_interactive) {
            // The message belongs to the failed connection and must be printed before WZfinish
            // releases it.
            zqsh_error("%s", WZerrorMessage(pset.conn));
            WZfinish(pset.conn);
            pset.conn = nullptr;
            if (oldconn != nullptr) {
                fputs("Previous connection kept\n", stderr);
                pset.conn = oldconn;
            }
        } else {
            zqsh_error("\\connect: %s", WZerrorMessage(pset.conn));
            WZfinish(pset.conn);
            // A script gives up the old connection too, so that its following statements don't run
            // against a database it meant to leave.
            WZfinish(oldconn);
            pset.conn = nullptr;
        }
    } else {
        if (!quiet_mode()) {
            if (kept_user)
                printf("You are now connected to database \"%s\".\n", WZdb(pset.conn));
            else if (kept_db)
                printf("You are now connected as new user \"%s\".\n", WZuser(pset.conn));
            else
                printf("You are now connected to database \"%s\" as user \"%s\".\n",
                       WZdb(pset.conn), WZuser(pset.conn));
        }
        // Nothing refers to the old connection any more: the new one is open and the borrowed
        // names have been used.
        WZfinish(oldconn);
        pset.server_version = WZserverVersion(pset.conn);
        success = true;
    }

    // This also runs when the old connection was kept, because UnsyncVariables was called at the
    // start and the variables have to be set again to match the connection in use.
    if (pset.conn != nullptr) {
        WZsetNoticeProcessor(pset.conn, NoticeProcessor, nullptr);
        SyncVariables();
    }
    return success;
}
