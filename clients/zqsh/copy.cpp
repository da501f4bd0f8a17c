/*
 * Client-side copy (see copy.h).
 *
 * \copy reads its command line into SlashCopyOptions, opens the local
 * file with the user's own rights (before anything is sent, so a file that
 * cannot be opened costs no COPY on the server), runs COPY ... FROM STDIN
 * or TO STDOUT and moves the data between the file and the connection.
 * The transfer routines also serve COPY statements typed as SQL: their
 * data come from the current command source or go to the query output.
 *
 * Option values are put into the statement as typed when quoted, and
 * quoted when not; a value that would leave its literal open (an
 * unterminated quote, a trailing backslash) is a parse error, so the
 * statement always has the shape built here.
 */
#include "clients/zqsh/copy.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "clients/zqsh/common.h"
#include "clients/zqsh/input.h"
#include "clients/zqsh/literal.h"
#include "clients/zqsh/prompt.h"
#include "clients/zqsh/settings.h"
#include "clients/zqsh/stringutils.h"
#include "port/path.h"
#include "port/zq_strcasecmp.h"

namespace
{

/* COPY data move in pieces of at most COPYBUFSIZ - 1 bytes. */
constexpr int COPYBUFSIZ = 8192;

const char WHITESPACE[] = " \t\n\r";

bool word_is(const char *token, const char *word)
{
    return token != nullptr && zq_strcasecmp(token, word) == 0;
}

bool is_delimiter(const char *token, const char *delimiters)
{
    return token[0] != '\0' && token[1] == '\0' && strchr(delimiters, token[0]) != nullptr;
}

/* The length of the character at p (of a text already checked). */
int char_length(const char *p)
{
    int len = literal_char_length(p, pset.encoding);
    return len > 0 ? len : 1;
}

/* Whether a quoted value (as strtokx returns it, quotes kept) has its
 * closing quote at its end. */
bool quoted_value_closed(const char *value)
{
    const char *p = value + 1;
    while (*p != '\0') {
        if (*p == '\\' && p[1] != '\0') {
            p++;
            p += char_length(p);
        } else if (*p == '\'' && p[1] == '\'') {
            p += 2;
        } else if (*p == '\'') {
            return p[1] == '\0';
        } else {
            p += char_length(p);
        }
    }
    return false;
}

/* Whether an unquoted value, put between quotes, leaves its literal
 * open: its last character is a backslash not escaped by one before it.
 * Read from the start, by characters: the later byte of a multibyte
 * character may be a backslash byte. */
bool ends_in_unpaired_backslash(const char *value)
{
    bool pending = false;
    for (const char *p = value; *p != '\0'; p += char_length(p))
        pending = *p == '\\' && !pending;
    return pending;
}

/* Whether the value can go into the statement: text of the connection's
 * encoding (checked first, so the scans below step over valid
 * characters); a quoted value must be closed, an unquoted one (which gets
 * quotes around it) must not end in an unpaired backslash. */
bool value_fits_literal(const char *value)
{
    if (!checkLiteralText("copy", value, pset.encoding))
        return false;
    if (value[0] == '\'')
        return quoted_value_closed(value);
    return !ends_in_unpaired_backslash(value);
}

/* Reads the words of a \copy line.  Each read remembers its token so that
 * an error can name it (null: the line ended). */
class CopyLineReader
{
  public:
    explicit CopyLineReader(const char *line) : line_(line) {}

    /* Words of the table part: "." "," "(" ")" are tokens of their own,
     * double quotes kept. */
    const char *table_word() { return read(".,()", "\"", 0, false); }
    /* A value: single quotes and backslash escapes, quotes kept. */
    const char *value() { return read(nullptr, "'", '\\', false); }
    /* The file: single quotes and backslash escapes, quotes removed. */
    const char *file() { return read(nullptr, "'", '\\', true); }
    /* A column of a FORCE list: "," a token of its own. */
    const char *column() { return read(",", "\"", 0, false); }

    const char *token() const { return token_; }

    void report_error() const
    {
        if (token_ != nullptr)
            zqsh_error("\\copy: parse error at \"%s\"\n", token_);
        else
            zqsh_error("\\copy: parse error at end of line\n");
    }

  private:
    const char *read(const char *delim, const char *quote, char escape, bool del_quotes)
    {
        token_ = strtokx(line_, WHITESPACE, delim, quote, escape, del_quotes, pset.encoding);
        line_ = nullptr;
        return token_;
    }

    const char *line_; /* the line until the first read */
    const char *token_ = nullptr;
};

/* Reads a value (after an optional "as" when as_allowed) into *target;
 * false when it is missing or would not fit a literal. */
bool read_option_value(CopyLineReader &in, char **target, bool as_allowed = true)
{
    const char *token = in.value();
    if (as_allowed && word_is(token, "as"))
        token = in.value();
    if (token == nullptr || !value_fits_literal(token))
        return false;
    free(*target);
    *target = zq_strdup(token);
    return true;
}

/* Reads a FORCE column list: columns separated by ",".  Leaves the first
 * token after the list in in.token(). */
bool read_column_list(CopyLineReader &in, char **target)
{
    const char *token = in.column();
    if (token == nullptr || is_delimiter(token, ","))
        return false;
    free(*target);
    *target = zq_strdup(token);
    while ((token = in.column()) != nullptr && strcmp(token, ",") == 0) {
        token = in.column();
        if (token == nullptr || is_delimiter(token, ","))
            return false;
        xstrcat(target, ",");
        xstrcat(target, token);
    }
    return true;
}

/* The table, possibly schema-qualified, and its column list. */
bool parse_table_part(CopyLineReader &in, SlashCopyOptions *result)
{
    const char *token = in.table_word();
    if (token == nullptr || is_delimiter(token, ".,()"))
        return false;
    result->table = zq_strdup(token);
    token = in.table_word();
    if (token != nullptr && strcmp(token, ".") == 0) {
        token = in.table_word();
        if (token == nullptr || is_delimiter(token, ".,()"))
            return false;
        xstrcat(&result->table, ".");
        xstrcat(&result->table, token);
        token = in.table_word();
    }
    if (token != nullptr && strcmp(token, "(") == 0) {
        result->column_list = zq_strdup("(");
        for (;;) {
            token = in.table_word();
            if (token == nullptr || is_delimiter(token, ".,()"))
                return false;
            xstrcat(&result->column_list, token);
            token = in.table_word();
            if (token == nullptr)
                return false;
            xstrcat(&result->column_list, token);
            if (strcmp(token, ")") == 0)
                break;
            if (strcmp(token, ",") != 0)
                return false;
        }
        in.table_word();
    }
    return true;
}

/* "from" or "to" and the file, after an optional "with oids". */
bool parse_direction_and_file(CopyLineReader &in, SlashCopyOptions *result)
{
    const char *token = in.token();
    if (word_is(token, "with")) {
        if (!word_is(in.table_word(), "oids"))
            return false;
        result->oids = true;
        token = in.table_word();
    }
    if (word_is(token, "from"))
        result->from = true;
    else if (word_is(token, "to"))
        result->from = false;
    else
        return false;

    token = in.file();
    if (token == nullptr)
        return false;
    if (word_is(token, "stdin") || word_is(token, "stdout")) {
        result->file = nullptr;
    } else if (word_is(token, "pstdin") || word_is(token, "pstdout")) {
        result->zqsh_inout = true;
        result->file = nullptr;
    } else {
        result->file = zq_strdup(token);
        expand_tilde(&result->file);
    }
    return true;
}

/* The options after the file: the old "[using] delimiters X", then
 * "[with]" and the options in any order. */
bool parse_options(CopyLineReader &in, SlashCopyOptions *result)
{
    const char *token = in.value();
    if (word_is(token, "using")) {
        if (!word_is(in.value(), "delimiters"))
            return false;
        token = "delimiters";
    }
    if (word_is(token, "delimiters")) {
        if (!read_option_value(in, &result->delim, false))
            return false;
        token = in.value();
    }
    if (word_is(token, "with"))
        token = in.value();
    while (token != nullptr) {
        if (word_is(token, "oids")) {
            result->oids = true;
        } else if (word_is(token, "csv")) {
            result->csv = true;
        } else if (word_is(token, "header")) {
            result->header = true;
        } else if (word_is(token, "delimiter")) {
            if (!read_option_value(in, &result->delim))
                return false;
        } else if (word_is(token, "null")) {
            if (!read_option_value(in, &result->null))
                return false;
        } else if (word_is(token, "quote")) {
            if (!read_option_value(in, &result->quote))
                return false;
        } else if (word_is(token, "escape")) {
            if (!read_option_value(in, &result->escape))
                return false;
        } else if (word_is(token, "force")) {
            token = in.value();
            if (word_is(token, "quote")) {
                if (!read_column_list(in, &result->force_quote_list))
                    return false;
            } else if (word_is(token, "not") && word_is(in.value(), "null")) {
                if (!read_column_list(in, &result->force_notnull_list))
                    return false;
            } else {
                return false;
            }
            token = in.token(); /* the list's reader read one past it */
            continue;
        } else {
            return false;
        }
        token = in.value();
    }
    return true;
}

/* Appends " KEYWORD 'value'": a quoted value as it stands, else quoted. */
void append_value_clause(WZExpBuffer query, const char *keyword, const char *value)
{
    if (value == nullptr)
        return;
    if (value[0] == '\'')
        appendWZExpBuffer(query, " %s %s", keyword, value);
    else
        appendWZExpBuffer(query, " %s '%s'", keyword, value);
}

/* Opens the local side of the copy; null (after a message) on failure. */
FILE *open_copy_stream(const SlashCopyOptions *options)
{
    if (options->file == nullptr) {
        if (options->from)
            return options->zqsh_inout ? stdin : pset.cur_source;
        return options->zqsh_inout ? stdout : pset.query_out;
    }
    canonicalize_path(options->file);
    FILE *stream = fopen(options->file, options->from ? "r" : "w");
    if (stream == nullptr) {
        zqsh_error("%s: %s\n", options->file, strerror(errno));
        return nullptr;
    }
    struct stat st;
    if (fstat(fileno(stream), &st) == 0 && S_ISDIR(st.st_mode)) {
        fclose(stream);
        zqsh_error("%s: cannot copy from/to a directory\n", options->file);
        return nullptr;
    }
    return stream;
}

/* The line end of the data sent so far: the server takes its newline
 * style from the data's first line end, so the end marker zqsh adds at the
 * end of the input must use the same one.  A carriage return elsewhere (in
 * a quoted CSV field) says nothing about it. */
struct CopyLineEnds {
    bool decided = false;
    bool crlf = false;
    char last = '\0'; /* the last byte of the previous piece */
};

/* Sends one line of COPY IN data in pieces (to no connection: reads it
 * only); false at the end of input (nothing read).  *end_marker is set
 * when the line is the end marker. */
bool send_copy_line(WZconn *conn, FILE *copystream, CopyLineEnds *ends, bool *end_marker)
{
    char buf[COPYBUFSIZ];
    *end_marker = false;
    auto put = [conn](const char *text) {
        if (conn != nullptr)
            WZputline(conn, text);
    };
    for (bool first_piece = true;; first_piece = false) {
        if (fgets(buf, sizeof buf, copystream) == nullptr) {
            if (!first_piece)
                put("\n"); /* a last line without its newline */
            return !first_piece;
        }
        put(buf);
        if (first_piece && (strcmp(buf, "\\.\n") == 0 || strcmp(buf, "\\.\r\n") == 0)) {
            *end_marker = true;
            return true;
        }
        size_t len = strlen(buf);
        if (len == 0)
            continue;
        bool line_end = buf[len - 1] == '\n';
        if (line_end && !ends->decided) {
            ends->decided = true;
            ends->crlf = len >= 2 ? buf[len - 2] == '\r' : ends->last == '\r';
        }
        ends->last = buf[len - 1];
        if (line_end)
            return true;
    }
}

} // namespace

void xstrcat(char **var, const char *suffix)
{
    size_t len = strlen(*var);
    char *grown = (char *)zq_malloc(len + strlen(suffix) + 1);
    memcpy(grown, *var, len);
    strcpy(grown + len, suffix);
    free(*var);
    *var = grown;
}

void free_copy_options(SlashCopyOptions *options)
{
    if (options == nullptr)
        return;
    free(options->table);
    free(options->column_list);
    free(options->file);
    free(options->delim);
    free(options->null);
    free(options->quote);
    free(options->escape);
    free(options->force_quote_list);
    free(options->force_notnull_list);
    free(options);
}

namespace
{

/* Reads a \copy command line into *result; false (after a message) when
 * it is wrong, with what was read before the error in *result.
 * *source_read: the direction and the file were read (and so are in
 * *result), whatever came after them. */
bool read_slash_copy(const char *args, SlashCopyOptions *result, bool *source_read)
{
    *source_read = false;
    if (args == nullptr) {
        zqsh_error("\\copy: arguments required\n");
        return false;
    }
    CopyLineReader in(args);
    bool ok = parse_table_part(in, result) && parse_direction_and_file(in, result);
    *source_read = ok;
    if (!ok || !parse_options(in, result)) {
        in.report_error();
        return false;
    }
    return true;
}

/* The input of the script being run, when the copy's data come from it
 * (stdin, or pstdin in a script read from standard input), else null. */
FILE *script_data_source(const SlashCopyOptions *options)
{
    if (!options->from || options->file != nullptr || pset.cur_interactive)
        return nullptr;
    FILE *stream = options->zqsh_inout ? stdin : pset.cur_source;
    return stream == pset.cur_source ? stream : nullptr;
}

} // namespace

SlashCopyOptions *parse_slash_copy(const char *args)
{
    SlashCopyOptions *result = malloc_object<SlashCopyOptions>(zq_malloc_zero);
    bool source_read;
    if (!read_slash_copy(args, result, &source_read)) {
        free_copy_options(result);
        return nullptr;
    }
    return result;
}

void copy_statement(const SlashCopyOptions *options, WZExpBuffer query)
{
    printfWZExpBuffer(query, "COPY %s ", options->table);
    if (options->column_list != nullptr)
        appendWZExpBuffer(query, "%s ", options->column_list);
    if (options->oids)
        appendWZExpBufferStr(query, "WITH OIDS ");
    appendWZExpBufferStr(query, options->from ? "FROM STDIN" : "TO STDOUT");
    append_value_clause(query, "USING DELIMITERS", options->delim);
    append_value_clause(query, "WITH NULL AS", options->null);
    if (options->csv)
        appendWZExpBufferStr(query, " CSV");
    if (options->header)
        appendWZExpBufferStr(query, " HEADER");
    append_value_clause(query, "QUOTE AS", options->quote);
    append_value_clause(query, "ESCAPE AS", options->escape);
    if (options->force_quote_list != nullptr)
        appendWZExpBuffer(query, " FORCE QUOTE %s", options->force_quote_list);
    if (options->force_notnull_list != nullptr)
        appendWZExpBuffer(query, " FORCE NOT NULL %s", options->force_notnull_list);
}

bool do_copy(const char *args)
{
    /* Data the script holds for a copy that does not start are passed
     * over, so that none of them is read as SQL: also when the line is
     * wrong after it named standard input as the source (a line that
     * names no source has no data). */
    SlashCopyOptions *options = malloc_object<SlashCopyOptions>(zq_malloc_zero);
    bool source_read;
    if (!read_slash_copy(args, options, &source_read)) {
        FILE *script = source_read ? script_data_source(options) : nullptr;
        if (script != nullptr)
            skipCopyIn(script);
        free_copy_options(options);
        return false;
    }
    WZExpBuffer query = createWZExpBuffer();
    copy_statement(options, query);

    FILE *copystream = open_copy_stream(options);
    if (copystream == nullptr) {
        destroyWZExpBuffer(query);
        free_copy_options(options);
        return false;
    }

    bool success = false;
    bool copied_in = false;
    WZresult *result = ZQSHexec(query->data, true);
    if (result != nullptr) {
        copied_in = WZresultStatus(result) == WZRES_COPY_IN;
        switch (WZresultStatus(result)) {
        case WZRES_COPY_OUT:
            success = handleCopyOut(pset.conn, copystream, options->file);
            break;
        case WZRES_COPY_IN:
            success = handleCopyIn(pset.conn, copystream);
            break;
        default:
            zqsh_error("\\copy: unexpected response (%d)\n", (int)WZresultStatus(result));
            break;
        }
        WZclear(result);
    }
    if (!copied_in)
        if (FILE *script = script_data_source(options))
            skipCopyIn(script);

    /* The close writes what is left in the buffer: a failure there is
     * one of the data unless the transfer failed (and said so) already. */
    if (options->file != nullptr && fclose(copystream) != 0 && (success || options->from)) {
        if (options->from)
            zqsh_error("%s: %s\n", options->file, strerror(errno));
        else
            report_write_error(options->file, errno);
        success = false;
    }
    destroyWZExpBuffer(query);
    free_copy_options(options);
    return success;
}

bool handleCopyOut(WZconn *conn, FILE *copystream, const char *file)
{
    /* After a failed write the rest of the data is still read, so that
     * the connection ends the COPY in step with the server. */
    int write_errno = 0;
    auto put = [&](int written) {
        if (written == EOF && write_errno == 0)
            write_errno = errno != 0 ? errno : EIO;
    };
    char buf[COPYBUFSIZ];
    for (;;) {
        int ret = WZgetline(conn, buf, sizeof buf);
        if (strcmp(buf, "\\.") == 0)
            break;
        if (write_errno == 0) {
            put(fputs(buf, copystream));
            if (ret != 1)
                put(fputc('\n', copystream));
        }
        if (ret == -1)
            break;
    }
    if (write_errno == 0)
        put(fflush(copystream));
    if (write_errno == 0 && ferror(copystream))
        write_errno = EIO;
    int ret = WZendcopy(conn);
    ResetCancelConn();
    bool written = write_errno == 0 || !output_error(copystream, file, write_errno);
    return ret == 0 && written;
}

bool handleCopyIn(WZconn *conn, FILE *copystream)
{
    const char *prompt = nullptr;
    if (isatty(fileno(copystream))) {
        if (!quiet_mode())
            puts("Enter data to be copied followed by a newline.\n"
                 "End with a backslash and a period on a line by itself.");
        prompt = get_prompt(PROMPT_COPY);
    }
    CopyLineEnds ends;
    uint32_t lines = 0;
    for (;;) {
        if (prompt != nullptr) {
            fputs(prompt, stdout);
            fflush(stdout);
        }
        bool end_marker;
        if (!send_copy_line(conn, copystream, &ends, &end_marker)) {
            WZputline(conn, ends.crlf ? "\\.\r\n" : "\\.\n");
            if (pset.cur_interactive)
                puts("\\.");
            break;
        }
        /* the end marker was read from the source too */
        lines++;
        if (end_marker)
            break;
    }
    int ret = WZendcopy(conn);
    pset.line_no += lines;
    return ret == 0;
}

void skipCopyIn(FILE *copystream)
{
    CopyLineEnds ends;
    bool end_marker = false;
    while (!end_marker && send_copy_line(nullptr, copystream, &ends, &end_marker))
        pset.line_no++;
}
