/*
 * tid: the physical position of a row version (the type of ctid).
 */
#ifndef ZQ_TYPES_TID_H
#define ZQ_TYPES_TID_H

#include "server/storage/itemptr.h"

/* Remembers the position of the row this backend inserted last; the
 * executor calls it after each inserted row. */
void setLastTid(const ItemPointerData *tid);

#endif
