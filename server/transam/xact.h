/*
 * The transaction state machine: what the type functions ask of it.
 */
#ifndef ZQ_TRANSAM_XACT_H
#define ZQ_TRANSAM_XACT_H

#include "server/foundation/c.h"

/* The current top-level transaction id (0 when none is assigned). */
TransactionId GetTopTransactionId(void);

#endif
