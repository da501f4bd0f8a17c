/*
 * The terminal's process-wide settings record `pset` and the allocation
 * helpers every terminal module uses.
 *
 * `pset` is zero-initialised and filled at start-up; the other modules read
 * and change it (the connection, the output stream, the print options, the
 * variables, the command source being read).  Allocation never returns
 * null: running out of memory ends the program with status 1 after
 * "out of memory".
 */
#ifndef ZQ_ZQSH_SETTINGS_H
#define ZQ_ZQSH_SETTINGS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "clients/common/print.h"
#include "clients/libwz/libwz.h"
#include "clients/zqsh/variables.h"
#include "port/typed_alloc.h"

/* Exit statuses of the program and results of a main loop, besides
 * EXIT_SUCCESS (0) and EXIT_FAILURE (1). */
constexpr int EXIT_BADCONN = 2; /* no connection, or lost in a script */
constexpr int EXIT_USER = 3;    /* ON_ERROR_STOP or a cancel stopped a script */

struct TerminalSettings {
    WZconn *conn;    /* current connection; null when none */
    int encoding;    /* client encoding id of the connection */
    FILE *query_out; /* where query results go */
    bool query_out_is_pipe;
    char *query_out_name; /* the file or "|command" of query_out; null for standard output */
    bool output_failed;   /* a write to an output failed: the exit status is at least 1 */
    PrintQueryOptions print_opts;
    VariableSpace vars;
    char *g_target;    /* one-shot output target of \g; null when none */
    bool not_tty;      /* standard input or output is not a terminal */
    bool ask_password; /* prompt for a password before connecting */
    FILE *cur_source;  /* the stream the current main loop reads */
    bool cur_interactive;
    int server_version; /* major * 10000 + minor * 100 + patch */
    const char *progname;
    char *input_file; /* the script being read; null when interactive */
    char *work_dir;   /* directory last given to \cd */
    uint32_t line_no; /* line number within the current command source */
    bool timing;
    int verbosity; /* 0 terse, 1 default, 2 verbose */
    FILE *log_file;            /* -L: the queries and their results, besides query_out */
    const char *log_file_name; /* its name, for messages */
};

extern TerminalSettings pset;

/* The QUIET variable is set. */
bool quiet_mode();

char *zq_strdup(const char *string);
void *zq_malloc(size_t size);
void *zq_malloc_zero(size_t size);
void *zq_calloc(size_t count, size_t size);

/* The release the terminal belongs to, and its parse_version value. */
extern const char *const ZQSH_RELEASE;

#endif
