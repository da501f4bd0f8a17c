/*
 * The WAL archiver process (zqarch.cpp): while archive_command is set, the
 * supervisor keeps one running; it runs the command for every file marked
 * ready in zq_xlog/archive_status, oldest first.
 */
#ifndef ZQ_PROCESS_ZQARCH_H
#define ZQ_PROCESS_ZQARCH_H

/* Starts the archiver unless archive_command is empty or the last start
 * was less than 10 seconds ago; its process id, or 0. */
int zqarch_start(void);

/* The archiver's main function: SIGUSR1 wakes it, SIGHUP re-reads the
 * configuration, SIGQUIT ends it at once. */
[[noreturn]] void ZqArchiverMain(void);

/* The name (without ".ready") of the oldest file marked ready for
 * archiving, into xlog (MAX_XFN_CHARS + 1 bytes); false when there is
 * none.  Marker names not made by the WAL code (lower case, other
 * lengths) are ignored. */
constexpr int MIN_XFN_CHARS = 16;
constexpr int MAX_XFN_CHARS = 40;
bool zqarch_readyXlog(char *xlog);

#endif
