/*
 * Running SQL on the current connection and everything around it: the
 * user's statements (SendQuery) and those of backslash commands
 * (ZQSHexec), result printing, the error pointer under the failing
 * character, notices and notifications, a lost connection, the query
 * output stream, the error printer, and cancelling with the interrupt key.
 */
#ifndef ZQ_ZQSH_COMMON_H
#define ZQ_ZQSH_COMMON_H

#include <csignal>
#include <cstdio>

#include "clients/libwz/libwz.h"

/* output.cpp: messages and the query output. */

/* Flushes standard output (and the query output); in a script prefixes
 * "<program>:<file>:<line>: "; prints on standard error. */
void zqsh_error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
/* The notice receiver installed on every connection. */
void NoticeProcessor(void *arg, const char *message);
/* Sets the query output: null or "" standard output, "|command" a pipe,
 * else a file (truncated).  False (and standard output) on failure, also
 * when the file it replaces could not be written out completely. */
bool setQFout(const char *fname);
/* Reports that a write to the file (null: standard output) failed, with
 * the system's reason err; the exit status becomes at least 1. */
void report_write_error(const char *name, int err);
/* Reports a failed write (err the system's error number) to an output:
 * the named file, or with a null name the query output or standard
 * output by what stream is; the command counts as failed and the exit
 * status becomes at least 1.  False when it is no failure of zqsh: the
 * pipe of "\o |command", whose command reports its own write errors and
 * whose reader may stop reading early. */
bool output_error(FILE *stream, const char *file, int err);
/* Flushes an output and reports a write that failed since the last
 * check (output_error); true when everything reached the system. */
bool output_written(FILE *stream, const char *file);
/* output_written of the query output, of standard output and of the -L
 * log file. */
bool outputs_written(void);
/* Closes the -L log file, reporting a write that failed. */
void close_log_file(void);

/* cancel.cpp: the interrupt key. */

/* Set when the interrupt key was pressed; the main loop reads and clears
 * it. */
extern volatile sig_atomic_t cancel_pressed;
/* The SIGINT handler: sends a cancel request while a statement runs. */
void handle_sigint(int signo);
/* Installs handle_sigint. */
void setup_cancel_handler(void);
/* A fresh cancel object for pset.conn / none. */
void SetCancelConn(void);
void ResetCancelConn(void);

/* query.cpp: running statements. */

/* Connects with WZsetdbLogin, or with look_up_name by the name the server
 * stores (a name the user gave, in the client encoding the connection
 * gets: loginByStoredName).  While the server wants a password that was
 * not given and standard input is not at its end, asks for one with the
 * prompt (no echo) and tries again.  The passwords asked for are wiped
 * from memory before they are freed. */
WZconn *connect_asking_password(const char *host, const char *port, const char *dbname,
                                const char *user, const char *password,
                                const char *password_prompt, bool look_up_name);
/* Wipes a password from memory and frees it (null: nothing). */
void forget_password(char *password);
bool ConnectionUp(void);
/* False when the connection is lost: exits 2 in a script, tries one reset
 * interactively. */
bool CheckConnection(void);
/* Accepts a result of a successful command, else reports the error. */
bool AcceptResult(const WZresult *result, const char *query);
/* A backslash command's query; null on failure (or ECHO_HIDDEN noexec). */
WZresult *ZQSHexec(const char *query, bool start_transaction);
/* Runs one statement of the user; true on success.  copy_from_stdin: the
 * statement is a COPY ... FROM STDIN (by the lexer's tokens), whose data
 * follow in the input: when it does not start copying (refused by the
 * server, not sent at all), a script's input is passed over through the
 * data's end marker, so that no data line is ever read as SQL. */
bool SendQuery(const char *query, bool copy_from_stdin = false);
/* True when the statement must not get an implicit BEGIN. */
bool command_no_begin(const char *query);
/* Skips white space and comments. */
const char *skip_white_space(const char *query);
bool is_superuser(void);
/* The session user's name; null without a connection. */
const char *session_username(void);

/* error_position.cpp */

/* Prints the "LINE n:" extract and a pointer under the error position. */
void ReportSyntaxErrorPosition(const WZresult *result, const char *query);

#endif
