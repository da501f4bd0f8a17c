/*
 * Least version of the free space map until it exists: no shared memory of its own.
 */
#include "server/storage/freespace/freespace.h"

int MaxFSMRelations = 1000;
int MaxFSMPages = 20000;

Size FreeSpaceShmemSize(void)
{
    return 0;
}

void InitFreeSpaceMap(void) {}
