/*
 * The statement lexer: splits input lines into SQL text and backslash
 * commands, and splits, unquotes and evaluates the arguments of backslash
 * commands.  See zqscan.l.
 */
#ifndef ZQ_ZQSH_ZQSCAN_H
#define ZQ_ZQSH_ZQSCAN_H

#include "clients/libwz/wzexpbuffer.h"
#include "clients/zqsh/prompt.h"

typedef struct ZqshScanStateData *ZqshScanState;

/* What zqsh_scan stopped at. */
enum ScanResult {
    PSCAN_SEMICOLON,  /* a semicolon ends the statement */
    PSCAN_BACKSLASH,  /* a backslash command follows */
    PSCAN_INCOMPLETE, /* the line ended inside a statement (or before any) */
    PSCAN_EOL         /* the line ended; the statement may go on */
};

/* How a backslash command's argument is read. */
enum SlashOptionType {
    OT_NORMAL,     /* unquoted text, quotes and :variables evaluated */
    OT_SQLID,      /* an SQL identifier: quotes removed, the rest lower-cased */
    OT_SQLIDHACK,  /* the same without lower-casing */
    OT_FILEPIPE,   /* a file name, or "|" and the rest of the line */
    OT_WHOLE_LINE, /* the rest of the line as it stands */
    OT_NO_EVAL     /* no :variable or back-quote evaluation */
};

ZqshScanState zqsh_scan_create(void);
void zqsh_scan_destroy(ZqshScanState state);
/* Starts scanning one line (without its newline). */
void zqsh_scan_setup(ZqshScanState state, const char *line, int line_len);
/* The message ("invalid byte sequence for encoding ...") when the line,
 * or a variable's value it expands, holds a character that is not whole
 * and valid in a client encoding whose characters may hold ASCII bytes;
 * null when it does not.  Such text is scanned as nothing, and none of
 * the line may be sent. */
const char *zqsh_scan_refusal(ZqshScanState state);
/* Scans on, appending SQL text to query_buf. */
ScanResult zqsh_scan(ZqshScanState state, WZExpBuffer query_buf, PromptStatus *prompt);
/* Ends the line: drops every input buffer. */
void zqsh_scan_finish(ZqshScanState state);
/* Forgets open quotes, comments, parentheses and the dollar tag. */
void zqsh_scan_reset(ZqshScanState state);
/* Inside a quoted string, identifier, dollar quote or comment. */
bool zqsh_scan_in_quote(ZqshScanState state);
/* Whether a statement scanned into the query buffer (or, the buffer
 * sent, into the last buffer) is a COPY ... FROM STDIN, by its tokens: its
 * first word COPY and the words FROM STDIN outside quotes, comments and
 * parentheses.  The buffer's statements are those "\;" joins into one
 * query, any of which may be it.  Its data follow in the input. */
bool zqsh_scan_copy_from_stdin(ZqshScanState state);

/* The backslash command's name (malloc'd, possibly empty). */
char *zqsh_scan_slash_command(ZqshScanState state);
/* The next argument (malloc'd), or null when there is none or it is
 * unterminated.  *quote (when given) receives the quote character used:
 * '\'', '`', ':' or '"', else 0. */
char *zqsh_scan_slash_option(ZqshScanState state, SlashOptionType type, char *quote,
                             bool semicolon);
/* Consumes a following "\\" that separates two backslash commands. */
void zqsh_scan_slash_command_end(ZqshScanState state);
/* Makes text the next input. */
void zqsh_scan_slash_pushback(ZqshScanState state, const char *text);

#endif
