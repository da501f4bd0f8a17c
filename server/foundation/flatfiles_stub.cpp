/*
 * Least version of the flat files until they exist: no transaction marks
 * them as changed.
 */
#include "server/foundation/flatfiles.h"

void AtEOXact_UpdateFlatFiles(bool) {}

void AtEOSubXact_UpdateFlatFiles(bool, SubTransactionId, SubTransactionId) {}

void AtPrepare_UpdateFlatFiles(void) {}
