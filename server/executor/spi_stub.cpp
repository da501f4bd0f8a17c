/*
 * Least version of the server programming interface until it exists: no
 * connection is ever open.
 */
#include "server/executor/spi.h"

void AtEOXact_SPI(bool) {}

void AtEOSubXact_SPI(bool, SubTransactionId) {}
