/*
 * Column numbers: user columns count from 1, system columns (heaptuple.h)
 * from -1 down, and 0 is no column.
 */
#ifndef ZQ_ACCESS_COMMON_ATTNUM_H
#define ZQ_ACCESS_COMMON_ATTNUM_H

#include "server/foundation/c.h"

typedef int16 AttrNumber;

#define InvalidAttrNumber 0

/* The 0-based array index of a user column. */
static inline int AttrNumberGetAttrOffset(AttrNumber attno)
{
    return attno - 1;
}

#endif
