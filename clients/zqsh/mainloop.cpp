/*
 * The main loop (see mainloop.h).
 *
 * Each loop owns a lexer state, the query buffer (the statement being
 * collected) and the previous buffer (the last statement sent, which \g,
 * \e, \p and \w act on when the query buffer is empty).  Lexer state
 * carries over from line to line until a statement is sent or the lexer
 * is reset.  The statement text sent includes its terminating semicolon.
 *
 * The interrupt key never jumps into this loop: line input returns no line
 * with cancel_pressed set, and the loop drops the partial statement
 * (interactive) or stops the script (EXIT_USER).
 */
#include "clients/zqsh/mainloop.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "clients/zqsh/command.h"
#include "clients/zqsh/common.h"
#include "clients/zqsh/input.h"
#include "clients/zqsh/prompt.h"
#include "clients/zqsh/settings.h"
#include "clients/zqsh/zqscan.h"
#include "port/path.h"

namespace
{

/* What one loop works with. */
struct LoopState {
    ZqshScanState scan_state;
    WZExpBuffer query_buf;
    WZExpBuffer previous_buf;
    SlashCommandStatus slash_status = CMD_UNKNOWN;
    PromptStatus prompt_status = PROMPT_READY;
    int count_eof = 0;
    bool die_on_error = false;
    bool refused = false; /* a line was refused (see refuse_line) */
    /* The previous buffer holds a COPY ... FROM STDIN. */
    bool previous_copy_from_stdin = false;
};

/* Sends the query buffer; it becomes the previous buffer.  When it is a
 * COPY ... FROM STDIN (copy_from_stdin), its data follow in the input
 * (SendQuery). */
bool send_query_buffer(LoopState &ls, bool copy_from_stdin)
{
    bool success = SendQuery(ls.query_buf->data, copy_from_stdin);
    ls.previous_copy_from_stdin = copy_from_stdin;
    resetWZExpBuffer(ls.previous_buf);
    appendWZExpBufferStr(ls.previous_buf, ls.query_buf->data);
    resetWZExpBuffer(ls.query_buf);
    return success;
}

/* Forgets the partial statement after the interrupt key. */
void drop_partial_statement(LoopState &ls)
{
    resetWZExpBuffer(ls.query_buf);
    zqsh_scan_reset(ls.scan_state);
    ls.count_eof = 0;
    ls.slash_status = CMD_UNKNOWN;
    ls.prompt_status = PROMPT_READY;
}

/* The lexer refused the line (a character not valid in the client
 * encoding): nothing of it is sent, nor of the statement it continues.
 * A script stops there, since where its writer meant the rest to be cut
 * nobody can say; the interactive loop goes on with a new statement. */
bool refuse_line(LoopState &ls, const char *message)
{
    zqsh_error("%s\n", message);
    drop_partial_statement(ls);
    ls.refused = true;
    return false;
}

/* End of input in an interactive loop: true when the loop ends. */
bool end_of_input_ends_loop(LoopState &ls)
{
    ls.count_eof++;
    if (ls.count_eof < GetVariableNum(pset.vars, "IGNOREEOF", 0, 10, false)) {
        if (!quiet_mode())
            printf("Use \"\\q\" to leave %s.\n", pset.progname);
        return false;
    }
    puts(quiet_mode() ? "" : "\\q");
    return true;
}

/* Scans one line, sending statements and running backslash commands as
 * they come; false when the last step failed. */
bool process_line(LoopState &ls, const char *line)
{
    int added_nl_pos = -1;
    if (ls.query_buf->len > 0) {
        appendWZExpBufferChar(ls.query_buf, '\n');
        added_nl_pos = (int)ls.query_buf->len;
    }
    /* A change of ON_ERROR_STOP takes effect from the next line. */
    ls.die_on_error = GetVariableBool(pset.vars, "ON_ERROR_STOP");

    zqsh_scan_setup(ls.scan_state, line, (int)strlen(line));
    bool success = true;
    while (success || !ls.die_on_error) {
        if (const char *refusal = zqsh_scan_refusal(ls.scan_state)) {
            success = refuse_line(ls, refusal);
            break;
        }
        if (cancel_pressed && !pset.cur_interactive)
            break; /* a cancelled script stops at once */
        PromptStatus prompt_tmp = ls.prompt_status;
        ScanResult scan_result = zqsh_scan(ls.scan_state, ls.query_buf, &prompt_tmp);
        ls.prompt_status = prompt_tmp;
        if (const char *refusal = zqsh_scan_refusal(ls.scan_state)) {
            success = refuse_line(ls, refusal);
            break;
        }

        if (scan_result == PSCAN_SEMICOLON ||
            (scan_result == PSCAN_EOL && GetVariableBool(pset.vars, "SINGLELINE"))) {
            success = send_query_buffer(ls, zqsh_scan_copy_from_stdin(ls.scan_state));
            ls.slash_status = success ? CMD_SEND : CMD_ERROR;
            added_nl_pos = -1;
        } else if (scan_result == PSCAN_BACKSLASH) {
            /* A line holding only a backslash command leaves the buffer
             * as it was. */
            if ((int)ls.query_buf->len == added_nl_pos) {
                ls.query_buf->len--;
                ls.query_buf->data[ls.query_buf->len] = '\0';
            }
            added_nl_pos = -1;
            ls.slash_status = HandleSlashCmds(
                ls.scan_state, ls.query_buf->len > 0 ? ls.query_buf : ls.previous_buf);
            success = ls.slash_status != CMD_ERROR;
            bool copy_from_stdin = zqsh_scan_copy_from_stdin(ls.scan_state);
            if ((ls.slash_status == CMD_SEND || ls.slash_status == CMD_NEWEDIT) &&
                ls.query_buf->len == 0) {
                appendWZExpBufferStr(ls.query_buf, ls.previous_buf->data);
                copy_from_stdin = ls.previous_copy_from_stdin;
            }
            if (ls.slash_status == CMD_SEND) {
                success = send_query_buffer(ls, copy_from_stdin);
                zqsh_scan_reset(ls.scan_state);
            }
            if (ls.slash_status == CMD_TERMINATE)
                break;
        } else {
            break; /* the line is used up */
        }
    }
    zqsh_scan_finish(ls.scan_state);
    return success;
}

} // namespace

int MainLoop(FILE *source)
{
    FILE *prev_cmd_source = pset.cur_source;
    bool prev_cmd_interactive = pset.cur_interactive;
    uint32_t prev_lineno = pset.line_no;
    pset.cur_source = source;
    pset.cur_interactive = source == stdin && !pset.not_tty;
    pset.line_no = 0;

    LoopState ls;
    ls.scan_state = zqsh_scan_create();
    ls.query_buf = createWZExpBuffer();
    ls.previous_buf = createWZExpBuffer();
    if (ls.query_buf == nullptr || ls.previous_buf == nullptr) {
        zqsh_error("out of memory\n");
        exit(EXIT_FAILURE);
    }

    int result = EXIT_SUCCESS;
    bool success = true;
    while (result == EXIT_SUCCESS) {
        if (cancel_pressed) {
            if (!pset.cur_interactive) {
                result = EXIT_USER;
                break;
            }
            cancel_pressed = false;
        }
        setup_cancel_handler();
        fflush(stdout);

        char *line;
        if (ls.slash_status == CMD_NEWEDIT) {
            /* The edited text is lexed again as if typed. */
            line = zq_strdup(ls.query_buf->data);
            resetWZExpBuffer(ls.query_buf);
            zqsh_scan_reset(ls.scan_state);
            ls.slash_status = CMD_UNKNOWN;
            ls.prompt_status = PROMPT_READY;
        } else if (pset.cur_interactive) {
            if (ls.query_buf->len == 0)
                ls.prompt_status = PROMPT_READY;
            line = gets_interactive(get_prompt(ls.prompt_status));
            if (line == nullptr && cancel_pressed) {
                cancel_pressed = false;
                drop_partial_statement(ls);
                putc('\n', stdout);
                continue;
            }
        } else {
            line = gets_fromFile(source);
        }

        if (line == nullptr) {
            if (!pset.cur_interactive) {
                if (cancel_pressed)
                    result = EXIT_USER;
                break;
            }
            if (end_of_input_ends_loop(ls))
                break;
            continue;
        }

        ls.count_eof = 0;
        pset.line_no++;

        /* An empty line matters only inside quotes or a comment. */
        if (line[0] == '\0' && !zqsh_scan_in_quote(ls.scan_state)) {
            free(line);
            continue;
        }
        if (!pset.cur_interactive && VariableEquals(pset.vars, "ECHO", "all"))
            puts(line);
        fflush(stdout);

        success = process_line(ls, line);
        free(line);

        if (ls.slash_status == CMD_TERMINATE)
            break;
        if (!pset.cur_interactive) {
            if (ls.refused || (!success && ls.die_on_error))
                result = EXIT_USER;
            else if (pset.conn == nullptr)
                result = EXIT_BADCONN;
            else if (cancel_pressed)
                result = EXIT_USER;
        }
    }

    /* A script's last statement may lack its semicolon. */
    if (result == EXIT_SUCCESS && !pset.cur_interactive && ls.query_buf->len > 0) {
        success = SendQuery(ls.query_buf->data, zqsh_scan_copy_from_stdin(ls.scan_state));
        if (!success && ls.die_on_error)
            result = EXIT_USER;
        else if (pset.conn == nullptr)
            result = EXIT_BADCONN;
    }

    signal(SIGINT, SIG_DFL);
    destroyWZExpBuffer(ls.query_buf);
    destroyWZExpBuffer(ls.previous_buf);
    zqsh_scan_destroy(ls.scan_state);
    pset.cur_source = prev_cmd_source;
    pset.cur_interactive = prev_cmd_interactive;
    pset.line_no = prev_lineno;
    return result;
}

int process_file(const char *filename)
{
    if (filename == nullptr)
        return EXIT_FAILURE;
    char *path = zq_strdup(filename);
    canonicalize_path(path);
    FILE *fd = fopen(path, "r");
    if (fd == nullptr) {
        zqsh_error("%s: %s\n", filename, strerror(errno));
        free(path);
        return EXIT_FAILURE;
    }
    char *oldfilename = pset.input_file;
    pset.input_file = path;
    int result = MainLoop(fd);
    fclose(fd);
    pset.input_file = oldfilename;
    free(path);
    return result;
}
