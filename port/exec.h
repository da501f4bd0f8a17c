/*
 * Program lookup: the absolute path of the running program, and partner
 * programs of the same installation.  A partner is accepted only when it lies
 * next to the caller and prints exactly the expected version line for -V.
 *
 * Nothing here is an error: every function reports its problem (on standard
 * error, or through exec_report_hook when a program installs one) and returns
 * a status for the caller to act on.
 */
#ifndef ZQ_PORT_EXEC_H
#define ZQ_PORT_EXEC_H

#include <cstdio>
#include <string>

/* 0: regular file, executable and readable by this user; -1: missing, not a
 * regular file or not executable; -2: executable but not readable. */
int validate_exec(const char *path);

/* The absolute, symlink-resolved path of the program started as argv0, in a
 * MAXZQPATH buffer; 0 or -1. */
int find_my_exec(const char *argv0, char *retpath);

/* The program target next to the one started as argv0, in a MAXZQPATH
 * buffer: 0 when found and its "-V" output's first line equals versionstr
 * (newline included), -1 when missing or not runnable, -2 when the version
 * differs. */
int find_other_exec(const char *argv0, const char *target, const char *versionstr, char *retpath);

/* text inside single quotes for the shell, with every single quote written
 * as '\'', so no byte of it can be taken as shell syntax (file names on
 * command lines run through popen or system). */
std::string shell_quote(const char *text);

/* Closes a popen'd stream: 0 when the child succeeded, else -1 (reported). */
int pclose_check(FILE *stream);

/* Where the reports go; null means standard error.  The text has no
 * trailing newline. */
extern void (*exec_report_hook)(const char *text);

#endif
