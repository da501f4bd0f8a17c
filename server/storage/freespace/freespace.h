/*
 * The free space map: what shared-memory set-up asks of it.
 */
#ifndef ZQ_STORAGE_FREESPACE_FREESPACE_H
#define ZQ_STORAGE_FREESPACE_FREESPACE_H

#include "server/foundation/c.h"

Size FreeSpaceShmemSize(void);
void InitFreeSpaceMap(void);

/* How many relations and pages the map tracks. */
extern int MaxFSMRelations, MaxFSMPages;

#endif
