/*
 * The server programming interface: what the transaction manager asks of
 * it.  Least version in spi_stub.cpp until it exists.
 */
#ifndef ZQ_EXECUTOR_SPI_H
#define ZQ_EXECUTOR_SPI_H

#include "server/foundation/c.h"

void AtEOXact_SPI(bool isCommit);
void AtEOSubXact_SPI(bool isCommit, SubTransactionId mySubid);

/* The operations of the SPI destination: rows collected into the SPI
 * result table. */
struct DestReceiver;
struct TupleTableSlot;
struct TupleDescData;
void spi_dest_startup(struct DestReceiver *self, int operation, struct TupleDescData *typeinfo);
void spi_printtup(struct TupleTableSlot *slot, struct DestReceiver *self);

#endif
