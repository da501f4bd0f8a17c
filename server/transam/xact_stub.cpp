/*
 * Least version of the transaction state machine until it exists: the
 * process runs outside any transaction, so no transaction id is assigned.
 */
#include "server/transam/xact.h"

TransactionId GetTopTransactionId(void)
{
    return InvalidTransactionId;
}
