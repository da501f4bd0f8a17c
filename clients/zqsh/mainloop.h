/*
 * The main loop: reads one command source line by line, sends complete
 * statements and runs backslash commands.  Loops nest (\i, start-up
 * files).
 */
#ifndef ZQ_ZQSH_MAINLOOP_H
#define ZQ_ZQSH_MAINLOOP_H

#include <cstdio>

/* Runs until end of input, \q or a stop: EXIT_SUCCESS, EXIT_BADCONN
 * (connection lost in a script) or EXIT_USER (stopped by an error with
 * ON_ERROR_STOP, or by a cancel). */
int MainLoop(FILE *source);
/* Runs a script file; EXIT_FAILURE when it cannot be opened. */
int process_file(const char *filename);

#endif
