/*
 * The large-object SQL functions: what the transaction manager asks of
 * them.  Least version in lofuncs_stub.cpp until they exist.
 */
#ifndef ZQ_PROCESS_LOFUNCS_H
#define ZQ_PROCESS_LOFUNCS_H

#include "server/foundation/c.h"

/* Closes the descriptors a (sub)transaction left open. */
void AtEOXact_LargeObject(bool isCommit);
void AtEOSubXact_LargeObject(bool isCommit, SubTransactionId mySubid, SubTransactionId parentSubid);

#endif
