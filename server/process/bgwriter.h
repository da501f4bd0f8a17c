/*
 * The background writer: what shared-memory set-up asks of it, its pause
 * between rounds and how many buffers each round writes.  Least versions in
 * bgwriter_stub.cpp until it exists.
 */
#ifndef ZQ_PROCESS_BGWRITER_H
#define ZQ_PROCESS_BGWRITER_H

#include "server/foundation/c.h"

Size BgWriterShmemSize(void);
void BgWriterShmemInit(void);

extern int BgWriterDelay, bgwriter_lru_maxpages, bgwriter_all_maxpages;
extern double bgwriter_lru_percent, bgwriter_all_percent;

#endif
