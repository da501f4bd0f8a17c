/*
 * Least version of the server programming interface until it exists: no
 * connection is ever open and no row reaches its destination.
 */
#include "server/executor/spi.h"
#include "server/foundation/elog.h"

void AtEOXact_SPI(bool) {}

void AtEOSubXact_SPI(bool, SubTransactionId) {}

/* Nothing runs through SPI yet, so no row reaches its destination. */
void spi_dest_startup(struct DestReceiver *, int, struct TupleDescData *)
{
    elog(ERROR, "SPI is not available yet");
}

void spi_printtup(struct TupleTableSlot *, struct DestReceiver *)
{
    elog(ERROR, "SPI is not available yet");
}
