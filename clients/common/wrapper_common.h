/*
 * What the single-command wrapper programs share: early --help/--version
 * handling, the current user's name, connecting with password prompting,
 * running a query or a command with uniform failure handling, and reading
 * a yes/no answer.  Failures print a message prefixed with the program
 * name on standard error and end the program with status 1.
 */
#ifndef ZQ_CLIENTS_WRAPPER_COMMON_H
#define ZQ_CLIENTS_WRAPPER_COMMON_H

#include "clients/libwz/libwz.h"

typedef void (*help_handler)(const char *progname);

/* Looks at the first argument only: "--help"/"-?" calls help with the
 * program's name and exits 0; "--version"/"-V" prints
 * "<fixed_progname> (ZequantoDB) 8.1.3" and exits 0. */
void handle_help_version_opts(int argc, char *argv[], const char *fixed_progname,
                              help_handler help);

/* The login name of the effective user. */
const char *get_user_name(const char *progname);

/* An open connection; prompts for a password first when require_password
 * is set, and again each time the server asks for one it did not get. */
WZconn *connectDatabase(const char *dbname, const char *zqhost, const char *zqport,
                        const char *zquser, bool require_password, const char *progname);

/* Runs a query that must return rows; the caller frees the result. */
WZresult *executeQuery(WZconn *conn, const char *query, const char *progname, bool echo);

/* Runs a command that must succeed without rows. */
void executeCommand(WZconn *conn, const char *query, const char *progname, bool echo);

/* 1 for exactly "y", 0 for exactly "n", -1 for anything else. */
int check_yesno_response(const char *string);

#endif
