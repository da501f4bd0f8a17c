/*
 * Resource owners: holders of the short-lived resources (buffer pins, cache
 * and relation references, heavyweight locks) of a transaction, a
 * subtransaction or a portal, released at its end.  Owners form a tree
 * mirroring the nesting of transactions, subtransactions and portals;
 * whoever acquires a resource records it in CurrentResourceOwner.  Whoever
 * pins a buffer makes room first (Enlarge), records the pin (Remember) and
 * forgets it when unpinning (Forget); the buffer operations accept a null
 * owner and then do nothing.
 *
 * So far only the tree exists (resowner_stub.cpp): the lock manager records
 * its holds per owner itself and asks for an owner's parent, and the buffer
 * manager counts pins itself.
 */
#ifndef ZQ_FOUNDATION_RESOWNER_H
#define ZQ_FOUNDATION_RESOWNER_H

#include "server/foundation/c.h"
#include "server/storage/buffer/buf.h"

typedef struct ResourceOwnerData *ResourceOwner;

/* Where new resources are recorded; may be null outside transactions. */
extern ResourceOwner CurrentResourceOwner;
extern ResourceOwner CurTransactionResourceOwner;
extern ResourceOwner TopTransactionResourceOwner;

/* A new owner, the first child of parent (a root when parent is null);
 * name is a constant string, not copied. */
ResourceOwner ResourceOwnerCreate(ResourceOwner parent, const char *name);
/* Deletes the owner and its descendants, which must hold nothing. */
void ResourceOwnerDelete(ResourceOwner owner);
ResourceOwner ResourceOwnerGetParent(ResourceOwner owner);

void ResourceOwnerEnlargeBuffers(ResourceOwner owner);
void ResourceOwnerRememberBuffer(ResourceOwner owner, Buffer buffer);
void ResourceOwnerForgetBuffer(ResourceOwner owner, Buffer buffer);

#endif
