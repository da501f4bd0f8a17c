/*
 * The WAL archiver process: the supervisor starts it while archive_command
 * is set.  Least version in zqarch_stub.cpp until it exists.
 */
#ifndef ZQ_PROCESS_ZQARCH_H
#define ZQ_PROCESS_ZQARCH_H

/* Starts the archiver; its process id, or 0 when none starts. */
int zqarch_start(void);

#endif
