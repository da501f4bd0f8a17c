/*
 * Help texts: the command-line usage (--help), the summary of backslash
 * commands (\?), the SQL syntax help (\h) and the distribution terms.
 *
 * \? and \h go through the table printer's pager rule; a pager started
 * here is closed here, and SIGPIPE goes back to its default action.
 *
 * \h TOPIC looks the topic up in QL_HELP (generated from sql_help.txt) in
 * up to three passes, each comparing a shorter beginning of the topic with
 * the beginnings of the command names: the whole topic, then its first two
 * words run together, then its first word.  So "alter table foo" finds
 * ALTER TABLE and ALTER TABLESPACE, and a topic equal to a name stops at
 * that entry ("select" shows SELECT, not SELECT INTO).
 */
#include "clients/zqsh/help.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string>
#include <unistd.h>

#include "clients/common/print.h"
#include "clients/libwz/wzexpbuffer.h"
#include "clients/zqsh/settings.h"
#include "clients/zqsh/sql_help.h"
#include "port/zq_strcasecmp.h"

#ifndef ZQSH_BUGREPORT
// A build can define its own address before this point. It has to be a string literal, because
// usage() passes it to printf for a %s.
#define ZQSH_BUGREPORT "zequantodb-bugs@localhost"
#endif

namespace
{

// Only an unset variable gives the fallback: one that is set but empty comes back as an empty
// string, so usage() then shows "" as the default. The result points into the environment or at
// the fallback, so the caller must not free it.
const char *env_or(const char *name, const char *fallback)
{
    const char *value = getenv(name);
    return value != nullptr ? value : fallback;
}

/* Synopses of \? up to this width share their line with the description,
 * which starts in the column after. */
constexpr int SYNOPSIS_WIDTH = 15;

/* One entry of \?: two blanks, the synopsis, the description in column
 * 18 (on a line of its own when the synopsis leaves it no room). */
void slash_entry(FILE *out, const char *synopsis, const char *description)
{
    // The comparison is strict so that at least one blank separates the two parts. "\echo
    // [STRING]" has 14 characters and is padded by one blank, while "\qecho [STRING]" has 15 and
    // sends its description to the next line. There the empty string printed 17 wide makes the
    // same indent as the two blanks plus the padded synopsis.
    if ((int)strlen(synopsis) < SYNOPSIS_WIDTH)
        fprintf(out, "  %-*s%s\n", SYNOPSIS_WIDTH, synopsis, description);
    else
        fprintf(out, "  %s\n%*s%s\n", synopsis, SYNOPSIS_WIDTH + 2, "", description);
}

/* The same with one value put into the description. */
void slash_entry_with(FILE *out, const char *synopsis, const char *description_format,
                      const char *value)
{
    // The format must hold exactly one %s, and the value must not be null. The finished text goes
    // to slash_entry as an argument and not as a format, so a percent sign in a database name is
    // printed as it stands.
    WZExpBuffer description = createWZExpBuffer();
    printfWZExpBuffer(description, description_format, value);
    slash_entry(out, synopsis, description->data);
    destroyWZExpBuffer(description);
}

const char *on_off(bool on)
{
    return on ? "on" : "off";
}

// Ends what PageOutput began. Stdout means that no pager was started, so it stays open and the
// signal setting is left alone.
void close_pager(FILE *output)
{
    if (output != stdout) {
        // The order matters: pclose writes out what is still buffered and waits for the pager to
        // end. If the user has already quit the pager, that write can raise SIGPIPE, so the
        // default action, which ends the process, comes back only afterwards.
        pclose(output);
        signal(SIGPIPE, SIG_DFL);
    }
}

void slash_general(FILE *out)
{
    // Without a connection there is no name to ask for, so WZdb is not called and the entry shows
    // an empty name between the quotes. A null from WZdb is shown in the same way.
    const char *db = pset.conn != nullptr ? WZdb(pset.conn) : nullptr;
    fputs("General\n", out);
    slash_entry_with(out, "\\c[onnect] [DBNAME|- [USER]]",
                     "connect to new database (currently \"%s\")", db != nullptr ? db : "");
    slash_entry(out, "\\cd [DIR]", "change the current working directory");
    slash_entry(out, "\\copyright", "show ZequantoDB usage and distribution terms");
    slash_entry(out, "\\encoding [ENCODING]", "show or set client encoding");
    slash_entry(out, "\\h [NAME]", "help on syntax of SQL commands, * for all commands");
    slash_entry(out, "\\q", "quit zqsh");
    slash_entry(out, "\\set [NAME [VALUE]]", "set internal variable, or list all if no parameters");
    slash_entry_with(out, "\\timing", "toggle timing of commands (currently %s)",
                     on_off(pset.timing));
    slash_entry(out, "\\unset NAME", "unset (delete) internal variable");
    slash_entry(out, "\\! [COMMAND]", "execute command in shell or start interactive shell");
    fputc('\n', out);
}

void slash_query_buffer(FILE *out)
{
    fputs("Query Buffer\n", out);
    slash_entry(out, "\\e [FILE]", "edit the query buffer (or file) with external editor");
    slash_entry(out, "\\g [FILE]", "send query buffer to server (and results to file or |pipe)");
    slash_entry(out, "\\p", "show the contents of the query buffer");
    slash_entry(out, "\\r", "reset (clear) the query buffer");
    slash_entry(out, "\\s [FILE]", "display history or save it to file");
    slash_entry(out, "\\w FILE", "write query buffer to file");
    fputc('\n', out);
}

void slash_input_output(FILE *out)
{
    fputs("Input/Output\n", out);
    slash_entry(out, "\\echo [STRING]", "write string to standard output");
    slash_entry(out, "\\i FILE", "execute commands from file");
    slash_entry(out, "\\o [FILE]", "send all query results to file or |pipe");
    slash_entry(out, "\\qecho [STRING]", "write string to query output stream (see \\o)");
    fputc('\n', out);
}

void slash_informational(FILE *out)
{
    fputs("Informational\n", out);
    slash_entry(out, "\\d [NAME]", "describe table, index, sequence, or view");
    // This synopsis is far wider than the column, so its description goes on a line of its own.
    // The hint about "+" stands in the synopsis here, while the entries below carry it in their
    // descriptions.
    slash_entry(out, "\\d{t|i|s|v|S} [PATTERN] (add \"+\" for more detail)",
                "list tables/indexes/sequences/views/system tables");
    slash_entry(out, "\\da [PATTERN]", "list aggregate functions");
    slash_entry(out, "\\db [PATTERN]", "list tablespaces (add \"+\" for more detail)");
    slash_entry(out, "\\dc [PATTERN]", "list conversions");
    slash_entry(out, "\\dC", "list casts");
    slash_entry(out, "\\dd [PATTERN]", "show comment for object");
    slash_entry(out, "\\dD [PATTERN]", "list domains");
    slash_entry(out, "\\df [PATTERN]", "list functions (add \"+\" for more detail)");
    slash_entry(out, "\\dg [PATTERN]", "list groups");
    slash_entry(out, "\\dn [PATTERN]", "list schemas (add \"+\" for more detail)");
    slash_entry(out, "\\do [NAME]", "list operators");
    slash_entry(out, "\\dl", "list large objects, same as \\lo_list");
    slash_entry(out, "\\dp [PATTERN]", "list table, view, and sequence access privileges");
    slash_entry(out, "\\dT [PATTERN]", "list data types (add \"+\" for more detail)");
    slash_entry(out, "\\du [PATTERN]", "list users");
    slash_entry(out, "\\l", "list all databases (add \"+\" for more detail)");
    slash_entry(out, "\\z [PATTERN]",
                "list table, view, and sequence access privileges (same as \\dp)");
    fputc('\n', out);
}

void slash_formatting(FILE *out)
{
    // The toggles below show their current state from these settings, read at the moment the help
    // is printed.
    const PrintTableOptions &topt = pset.print_opts.table_opts;
    fputs("Formatting\n", out);
    slash_entry(out, "\\a", "toggle between unaligned and aligned output mode");
    slash_entry(out, "\\C [STRING]", "set table title, or unset if none");
    slash_entry(out, "\\f [STRING]", "show or set field separator for unaligned query output");
    slash_entry_with(out, "\\H", "toggle HTML output mode (currently %s)",
                     on_off(topt.format == PRINT_HTML));
    // slash_entry indents only the first line of a description. The continuation lines carry their
    // own blanks inside the string, so they have to be changed by hand if SYNOPSIS_WIDTH changes.
    slash_entry(out, "\\pset NAME [VALUE]",
                "set table output option\n"
                "                 (NAME := {format|border|expanded|fieldsep|footer|null|\n"
                "                 numericlocale|recordsep|tuples_only|title|tableattr|pager})");
    slash_entry_with(out, "\\t", "show only rows (currently %s)", on_off(topt.tuples_only));
    slash_entry(out, "\\T [STRING]", "set HTML <table> tag attributes, or unset if none");
    slash_entry_with(out, "\\x", "toggle expanded output (currently %s)", on_off(topt.expanded));
    fputc('\n', out);
}

void slash_copy_large_object(FILE *out)
{
    fputs("Copy, Large Object\n", out);
    slash_entry(out, "\\copy ...", "perform SQL COPY with data stream to the client host");
    // The four commands share one description, placed after the last of them, so they are written
    // directly and not through slash_entry. No blank line follows, as this is the last section.
    fputs("  \\lo_export LOBOID FILE\n"
          "  \\lo_import FILE [COMMENT]\n"
          "  \\lo_list\n"
          "  \\lo_unlink LOBOID    large object operations\n",
          out);
}

/* The list of \h without a topic: the names in three columns, read down
 * the columns. */
void list_sql_commands(unsigned short pager)
{
    // Rounds up, so that a last, partly filled column still has room: 7 names need 3 rows, 6 names
    // need 2.
    int rows = (QL_HELP_COUNT + 2) / 3;
    // The extra line is the heading.
    FILE *output = PageOutput(rows + 1, pager);
    fputs("Available help:\n", output);
    for (int i = 0; i < rows; i++) {
        fprintf(output, "  ");
        for (int col = 0; col < 3; col++) {
            // Moving one column to the right skips a full column of names. With 7 names and 3
            // rows, the first row shows entries 0, 3 and 6; the second shows 1 and 4, and its
            // third place would be entry 7, which the test below leaves out. Two blanks and three
            // fields of 26 make a row 80 columns wide.
            int entry = i + col * rows;
            if (entry < QL_HELP_COUNT)
                fprintf(output, "%-26s", QL_HELP[entry].cmd);
        }
        fputc('\n', output);
    }
    close_pager(output);
}

// The comparison ignores case. A name shorter than n does not match, because its end is compared
// with a further character of the topic. "*" matches every name whatever n is.
bool matches_topic(const char *cmd, const std::string &topic, size_t n)
{
    return topic == "*" || zq_strncasecmp(cmd, topic.c_str(), n) == 0;
}

/* Prints the entries whose names begin with the first n characters of the
 * topic, up to one equal to the whole topic; false when none matched. */
bool print_help_entries(const std::string &topic, size_t n, unsigned short pager)
{
    // The table is walked twice: PageOutput needs the number of lines before anything is printed,
    // so the first walk only counts. Both walks must select and stop in the same way, or the count
    // would not fit the output.
    int lines = 0;
    for (int i = 0; QL_HELP[i].cmd != nullptr; i++) {
        if (!matches_topic(QL_HELP[i].cmd, topic, n))
            continue;
        // Five is the number of line ends in the format printed below, including the blank line
        // after the entry. Line breaks within the syntax come on top: a syntax of three lines
        // holds two of them, which makes 7 lines for the entry.
        lines += 5;
        for (const char *p = QL_HELP[i].syntax; *p != '\0'; p++)
            lines += *p == '\n';
        // This can only be true in the pass that compares the whole topic, since a name equal to
        // it would already have matched there. Entries that match earlier in the table are still
        // shown.
        if (zq_strcasecmp(QL_HELP[i].cmd, topic.c_str()) == 0)
            break;
    }
    // Each match adds at least 5, so zero means that nothing matched. Returning before PageOutput
    // keeps a failed pass from starting a pager, and the caller can try a shorter beginning.
    if (lines == 0)
        return false;
    FILE *output = PageOutput(lines, pager);
    for (int i = 0; QL_HELP[i].cmd != nullptr; i++) {
        if (!matches_topic(QL_HELP[i].cmd, topic, n))
            continue;
        fprintf(output, "Command:     %s\nDescription: %s\nSyntax:\n%s\n\n", QL_HELP[i].cmd,
                QL_HELP[i].help, QL_HELP[i].syntax);
        if (zq_strcasecmp(QL_HELP[i].cmd, topic.c_str()) == 0)
            break;
    }
    close_pager(output);
    return true;
}

} // namespace

// Writes to stdout without a pager and uses no connection. The user name is found first because it
// serves as the default for both the database and the user; if it can't be found, the process
// exits before any of the help is printed.
void usage(void)
{
    const char *user = getenv("ZQUSER");
    if (user == nullptr) {
        // getpwuid returns null both for an unknown user and for a failed lookup, and only errno
        // tells them apart. It is cleared first so that an older error isn't reported.
        errno = 0;
        struct passwd *pw = getpwuid(geteuid());
        if (pw == nullptr) {
            fprintf(stderr, "could not get current user name: %s\n",
                    errno != 0 ? strerror(errno) : "user does not exist");
            exit(EXIT_FAILURE);
        }
        // The name lies in storage that belongs to the C library and stays valid until the next
        // password lookup; none happens before its last use below.
        user = pw->pw_name;
    }

    printf("This is zqsh %s, the ZequantoDB interactive terminal.\n\n", ZQSH_RELEASE);
    puts("Usage:");
    // puts adds a line end of its own, so one inside the string leaves a blank line.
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

// The six sections go to one stream, so a pager shows them as a single text.
void slashUsage(unsigned short pager)
{
    FILE *output = PageOutput(67, pager);
    slash_general(output);
    slash_query_buffer(output);
    slash_input_output(output);
    slash_informational(output);
    slash_formatting(output);
    slash_copy_large_object(output);
    close_pager(output);
}

// A topic that is null, blank or made only of semicolons gives the list of names. Otherwise the
// passes run until one of them prints something.
void showSqlHelp(const char *topic, unsigned short pager)
{
    static const char BLANKS[] = " \t\n\r";
    std::string text = topic != nullptr ? topic : "";
    // Trailing semicolons go together with the blanks, so "\h select;" looks up "select".
    // Otherwise the semicolon would take part in the comparison and keep the name from being equal
    // to the topic.
    size_t keep = text.find_last_not_of(" \t\n\r;");
    text.erase(keep == std::string::npos ? 0 : keep + 1);
    if (text.empty()) {
        list_sql_commands(pager);
        return;
    }

    /* The lengths compared by the passes: the whole topic, its first two
     * words without the blanks between them, its first word. */
    size_t word1 = strcspn(text.c_str(), BLANKS);
    // Points into text, which must not change until the word lengths have been taken.
    const char *second = text.c_str() + word1;
    second += strspn(second, BLANKS);
    size_t word2 = strcspn(second, BLANKS);
    // For "alter table foo" these are 15, 10 and 5. The second pass compares "alter tabl", as the
    // blank between the words takes up one of the ten characters. The lengths never grow from one
    // pass to the next.
    const size_t lengths[] = {text.size(), word1 + word2, word1};

    size_t n = 0;
    for (int pass = 0; pass < 3; pass++) {
        // A length that isn't shorter would repeat the comparison that has just failed. A topic of
        // one word, such as "select", has the lengths 6, 6 and 6 and gets a single pass.
        if (pass > 0 && lengths[pass] >= n)
            break;
        n = lengths[pass];
        if (print_help_entries(text, n, pager))
            return;
    }
    // n still holds the length of the last pass tried, so the message names the shortest beginning
    // that found nothing: for "foo bar" it says "foo".
    printf("No help available for \"%-.*s\".\nTry \\h with no arguments to see available help.\n",
           (int)n, text.c_str());
}
