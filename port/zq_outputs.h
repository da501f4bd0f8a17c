/*
 * What every client program does at its start so that no output it writes
 * is lost without a word.
 *
 * A file-size limit (RLIMIT_FSIZE) kills a process that writes past it
 * with SIGXFSZ unless the signal is ignored; ignored, the write fails with
 * EFBIG ("File too large"), which the program reports with the file's name
 * like any other write error.  Output that goes to standard output and is
 * lost (a full disk, that limit) must not pass for success either: at an
 * exit with status 0 standard output is flushed and checked, and a failed
 * write turns the exit into "could not write to standard output: REASON"
 * with status 1.  A program that exits with another status has failed
 * already and said why.
 */
#ifndef ZQ_PORT_OUTPUTS_H
#define ZQ_PORT_OUTPUTS_H

/* Called once at program start; argv0 names the program in the message. */
void zq_report_output_failures(const char *argv0);

#endif
