/*
 * Checkpoints: what the WAL writer asks of them.
 */
#ifndef ZQ_TRANSAM_CHECKPOINT_H
#define ZQ_TRANSAM_CHECKPOINT_H

#include "server/foundation/c.h"

/* Asks for a checkpoint; waitforit: return when it is done; warnontime: the
 * request comes from filling WAL segments (warn when that happens too
 * often). */
void RequestCheckpoint(bool waitforit, bool warnontime);

#endif
