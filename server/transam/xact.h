/*
 * Transactions.  So far only the start time of the current transaction,
 * which the SQL current-time functions return.
 */
#ifndef ZQ_TRANSAM_XACT_H
#define ZQ_TRANSAM_XACT_H

#include "server/types/timestamp.h"

/* The start time of the current top-level transaction, fixed for the whole
 * transaction. */
TimestampTz GetCurrentTransactionStartTimestamp(void);

#endif
