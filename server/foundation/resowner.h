/*
 * Resource owners: the record of the buffer pins (and other short-lived
 * resources) a transaction, subtransaction or portal holds, released at its
 * end.  Whoever pins a buffer makes room first (Enlarge), records the pin
 * (Remember) and forgets it when unpinning (Forget); the buffer operations
 * accept a null owner and then do nothing.
 */
#ifndef ZQ_FOUNDATION_RESOWNER_H
#define ZQ_FOUNDATION_RESOWNER_H

#include "server/storage/buffer/buf.h"

typedef struct ResourceOwnerData *ResourceOwner;

extern ResourceOwner CurrentResourceOwner;

void ResourceOwnerEnlargeBuffers(ResourceOwner owner);
void ResourceOwnerRememberBuffer(ResourceOwner owner, Buffer buffer);
void ResourceOwnerForgetBuffer(ResourceOwner owner, Buffer buffer);

#endif
