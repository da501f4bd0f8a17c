/*
 * setupbase: creation of a new database cluster.
 *
 * setupbase.cpp reads the command line, chooses locales and the default
 * encoding, makes the data directory and its subdirectories, probes the
 * connection and buffer counts the server can start with and writes the
 * configuration files; setup_steps.cpp then drives the server program
 * through bootstrap and a row of single-user runs fed SQL on a pipe.
 *
 * One process, one run: the state below is program-wide.  Every failure
 * after the data directory was created or taken over goes through
 * exit_nicely, which removes what this run made (unless -n).
 */
#ifndef ZQ_CLIENTS_SETUPBASE_SETUPBASE_H
#define ZQ_CLIENTS_SETUPBASE_SETUPBASE_H

#include <csignal>
#include <cstdio>

extern const char *progname;
extern char *zq_data;
extern char *share_path;
extern char backend_exec[];

extern char *lc_collate, *lc_ctype;
extern char encodingid[];
extern const char *effective_user;
extern bool pwprompt;
extern const char *pwfilename;
extern bool debug;
extern char infoversion[];

extern volatile sig_atomic_t caught_signal;
extern bool output_failed;
extern int output_errno;

extern const char *boot_options;
extern const char *backend_options;

extern char *bki_file, *desc_file, *conversion_file, *info_schema_file, *features_file,
    *system_views_file;

/* Cleans up (see setupbase.cpp) and exits 1. */
[[noreturn]] void exit_nicely(void);
/* Ends a progress line: "ok", or the trapped signal or failed write, then
 * cleanup. */
void check_ok(void);
/* Ends a progress line of a step whose server commands do not exist yet. */
void check_not_available(void);

/* A text file as an array of lines, each keeping its newline, ended by a
 * null entry. */
char **readfile(const char *path);
/* A new array in which, on every line holding token, its first occurrence
 * is replaced; other lines are shared with the input. */
char **replace_token(char **lines, const char *token, const char *replacement);
/* Writes the ZQ_VERSION file (the short version) into the directory
 * extrapath below the data directory (null: the data directory). */
void set_short_version(const char *short_version, const char *extrapath);

void *zq_malloc(size_t size);
char *xstrdup(const char *s);

/* Starts command with a pipe to its standard input; cleanup on failure. */
FILE *popen_check(const char *command);
/* Writes one line to a child, recording a failed write. */
void write_child(FILE *child, const char *line);

/* Refuses a catalog-loading script (its lines) made for another release:
 * its first line must name this short version.  Run before any child
 * starts, and again by the bootstrap step. */
void check_bki_release(char **bki, const char *short_version);

/* The steps run after the configuration files (setup_steps.cpp). */
void run_setup_steps(const char *short_version);

#endif
