/*
 * Writing zq_largeobject rows (zq_largeobject.cpp): a large object is its
 * rows, one per page; a new one is page 0, empty.
 */
#ifndef ZQ_CATALOG_ZQ_LARGEOBJECT_H
#define ZQ_CATALOG_ZQ_LARGEOBJECT_H

#include "server/foundation/c.h"
#include "server/transam/snapshot.h"

void LargeObjectCreate(Oid loid);
/* Deletes every page; ERROR 42704 when the object has none. */
void LargeObjectDrop(Oid loid);
/* Whether the object has a page visible under the snapshot. */
bool LargeObjectExists(Oid loid, Snapshot snapshot = SnapshotNow);

#endif
