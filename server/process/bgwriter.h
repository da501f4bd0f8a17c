/*
 * The background writer: what shared-memory set-up and checkpoint
 * requesters ask of it.
 */
#ifndef ZQ_PROCESS_BGWRITER_H
#define ZQ_PROCESS_BGWRITER_H

#include "server/foundation/c.h"

Size BgWriterShmemSize(void);
void BgWriterShmemInit(void);

/* Asks for a checkpoint (and waits for it to finish when waitforit). */
void RequestCheckpoint(bool waitforit, bool warnontime);

#endif
