/*
 * setupbase: creation of a new database cluster.
 *
 * setupbase.cpp reads the command line into SetupOptions, checks it and
 * fills SetupState with what the run chose (locales, encoding, paths),
 * makes the data directory and its subdirectories, probes the connection
 * and buffer counts the server can start with and writes the configuration
 * files; setup_steps.cpp then drives the server program through bootstrap
 * and a row of single-user runs fed SQL on a pipe.  Both objects are made
 * by main and passed to every step: the options are only read once parsed
 * and checked, the state only grows.
 *
 * Every failure after the data directory was created or taken over goes
 * through exit_nicely, which removes what this run made (unless -n); main
 * registers the options and state it looks at before anything is created.
 */
#ifndef ZQ_CLIENTS_SETUPBASE_SETUPBASE_H
#define ZQ_CLIENTS_SETUPBASE_SETUPBASE_H

#include <cstdio>

#include "port/path.h"

/* The program's name in messages. */
extern const char *progname;

/* Server switches of the bootstrap runs and of the single-user runs. */
constexpr const char *kBootOptions = "-F";
constexpr const char *kBackendOptions = "-F -O -c search_path=zq_catalog -c exit_on_error=true";

/* What the command line asks for. */
struct SetupOptions {
    const char *datadir = nullptr;  /* -D or the argument (null: ZQDATA) */
    const char *share = nullptr;    /* -L */
    const char *encoding = nullptr; /* -E */
    const char *locale = nullptr;   /* --locale, --no-locale */
    /* --lc-collate, --lc-ctype, --lc-monetary, --lc-numeric, --lc-time,
     * --lc-messages */
    const char *lc_collate = nullptr, *lc_ctype = nullptr, *lc_monetary = nullptr,
               *lc_numeric = nullptr, *lc_time = nullptr, *lc_messages = nullptr;
    const char *username = nullptr;   /* -U */
    const char *authmethod = nullptr; /* -A */
    bool pwprompt = false;            /* -W */
    const char *pwfilename = nullptr; /* --pwfile */
    bool debug = false;               /* -d */
    bool noclean = false;             /* -n */
    bool show_setting = false;        /* -s */

    /* A password is set for the superuser (-W or --pwfile). */
    bool sets_password() const { return pwprompt || pwfilename != nullptr; }
};

/* What the run chose and made. */
struct SetupState {
    char zq_data[MAXZQPATH] = "";         /* the data directory, canonical */
    char share_path[MAXZQPATH] = "";      /* where the input files are */
    char backend_exec[MAXZQPATH] = "";    /* the server program */
    char bin_path[MAXZQPATH] = "";        /* its directory */
    char short_version[32] = "";          /* "8.1" */
    char infoversion[100] = "";           /* "08.01.0003" */
    char encodingid[20] = "0";            /* the default encoding's number */
    const char *effective_user = nullptr; /* the superuser's name */
    const char *authmethod = nullptr;     /* local connections' method */
    bool authmethod_given = false;        /* with -A */
    const char *authwarning = nullptr;    /* printed at the end, if set */
    /* The locale of each category. */
    char *lc_collate = nullptr, *lc_ctype = nullptr, *lc_monetary = nullptr, *lc_numeric = nullptr,
         *lc_time = nullptr, *lc_messages = nullptr;
    /* The input files, in the share directory. */
    char *bki_file = nullptr, *desc_file = nullptr, *hba_file = nullptr, *ident_file = nullptr,
         *conf_file = nullptr, *conversion_file = nullptr, *info_schema_file = nullptr,
         *features_file = nullptr, *system_views_file = nullptr;
    int n_connections = 10; /* max_connections the probes chose */
    int n_buffers = 50;     /* shared_buffers the probes chose */
    /* What exit_nicely must undo. */
    bool made_new_zqdata = false;
    bool found_existing_zqdata = false;
    /* A write to a child failed (reported by the next check_ok). */
    bool output_failed = false;
    int output_errno = 0;
};

/* Cleans up (see setupbase.cpp) and exits 1. */
[[noreturn]] void exit_nicely(void);
/* Ends a progress line: "ok", or the trapped signal or failed write, then
 * cleanup. */
void check_ok(const SetupState &st);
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
void set_short_version(const SetupState &st, const char *extrapath);

void *zq_malloc(size_t size);
char *xstrdup(const char *s);

/* Starts command with a pipe to its standard input; cleanup on failure. */
FILE *popen_check(const char *command);
/* Writes one line to a child, recording a failed write. */
void write_child(SetupState &st, FILE *child, const char *line);

/* Refuses a catalog-loading script (its lines) made for another release:
 * its first line must name this short version.  Run before any child
 * starts, and again by the bootstrap step. */
void check_bki_release(const SetupState &st, char **bki);

/* The steps run after the configuration files (setup_steps.cpp). */
void run_setup_steps(const SetupOptions &opts, SetupState &st);

#endif
