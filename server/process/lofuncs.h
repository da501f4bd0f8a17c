/*
 * The large-object SQL functions (lofuncs.cpp; declared with the other
 * built-in functions in fmgrprotos.h) and what the transaction manager and
 * their callers inside the server ask of them.
 */
#ifndef ZQ_PROCESS_LOFUNCS_H
#define ZQ_PROCESS_LOFUNCS_H

#include "server/foundation/c.h"

/* Reading and writing through an open descriptor; the byte counts.  ERROR
 * 42704 for a descriptor that is not open, 55000 for a write through one
 * opened read-only. */
int lo_read(int fd, char *buf, int len);
int lo_write(int fd, const char *buf, int len);

/* Closes the descriptors a (sub)transaction left open. */
void AtEOXact_LargeObject(bool isCommit);
void AtEOSubXact_LargeObject(bool isCommit, SubTransactionId mySubid, SubTransactionId parentSubid);

#endif
