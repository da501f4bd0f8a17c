/*
 * Command-line pieces the three dump programs (zq_export, zq_import,
 * zq_fullexport) share: the hint after a bad option and the words -X
 * takes.  Each program keeps its own option table and help text.
 */
#ifndef ZQ_CLIENTS_DUMP_DUMP_CMDLINE_H
#define ZQ_CLIENTS_DUMP_DUMP_CMDLINE_H

#include <initializer_list>

/* "Try "PROGNAME --help" for more information." on standard error, then
 * exit status 1. */
[[noreturn]] void hintAndExit(const char *progname);

/* "too many command-line arguments (first is "FIRST")" and the hint on
 * standard error, then exit status 1: an operand the program has no use
 * for would otherwise be ignored (an option after the operand is one). */
[[noreturn]] void refuseSurplusArgument(const char *progname, const char *first);

/* A word -X takes, and the flag it sets to 1. */
struct XWord {
    const char *word;
    int *flag;
};

/* -X word: sets the flag of the word among the program's known ones; any
 * other word ends the program with "invalid -X option -- WORD" and the
 * hint. */
void setXWord(const char *progname, const char *word, std::initializer_list<XWord> known);

#endif
