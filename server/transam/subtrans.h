/*
 * Subtransaction parents: what the process array and shared-memory set-up
 * ask of them.
 */
#ifndef ZQ_TRANSAM_SUBTRANS_H
#define ZQ_TRANSAM_SUBTRANS_H

#include "server/foundation/c.h"

Size SUBTRANSShmemSize(void);
void SUBTRANSShmemInit(void);
/* The top-level transaction a (sub)transaction id belongs to. */
TransactionId SubTransGetTopmostTransaction(TransactionId xid);

#endif
