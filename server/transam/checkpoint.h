/*
 * Checkpoints: bound the WAL that crash recovery must replay (see
 * checkpoint.cpp).  Requests from other processes go through the background
 * writer (RequestCheckpoint, bgwriter.h).
 */
#ifndef ZQ_TRANSAM_CHECKPOINT_H
#define ZQ_TRANSAM_CHECKPOINT_H

#include "server/foundation/c.h"

/* Writes a checkpoint.  shutdown: the system is quiet and stops, or has
 * just finished recovery; force: even when nothing happened since the last
 * one. */
void CreateCheckPoint(bool shutdown, bool force);
/* The final checkpoint at normal shutdown (an exit callback). */
void ShutdownXLOG(int code, Datum arg);

#endif
