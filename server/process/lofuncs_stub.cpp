/*
 * Least version of the large-object functions until they exist: no
 * descriptor is ever open.
 */
#include "server/process/lofuncs.h"

void AtEOXact_LargeObject(bool) {}

void AtEOSubXact_LargeObject(bool, SubTransactionId, SubTransactionId) {}
