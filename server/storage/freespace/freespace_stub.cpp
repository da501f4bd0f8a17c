/*
 * Least version of the free space map until it exists: no shared memory of its own.
 */
#include "server/storage/freespace/freespace.h"

Size FreeSpaceShmemSize(void)
{
    return 0;
}

void InitFreeSpaceMap(void) {}
