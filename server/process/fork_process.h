/* The one way server processes fork. */
#ifndef ZQ_PROCESS_FORK_PROCESS_H
#define ZQ_PROCESS_FORK_PROCESS_H

#include <sys/types.h>

/* Flushes standard output and standard error, so that text buffered before
 * the fork is written once rather than once per process, then forks.  Returns
 * what fork returns: 0 in the child, the child's pid in the parent, -1 with
 * errno set on failure. */
pid_t fork_process();

#endif
