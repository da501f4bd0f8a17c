/*
 * Least version of checkpoints until they exist: a request is noted and
 * otherwise ignored (segments are then neither recycled nor removed).
 */
#include "server/transam/checkpoint.h"

#include "server/foundation/elog.h"

void RequestCheckpoint(bool, bool)
{
    elog(DEBUG1, "checkpoint requested; checkpoints are not available yet");
}
