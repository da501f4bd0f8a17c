/*
 * Least version of resource owners until they exist: the tree of owners
 * (parent, first child, next sibling, name) without resource arrays or
 * release phases; pins are only counted by the buffer manager itself (error
 * recovery and process exit release them there).
 */
#include "server/foundation/resowner.h"

#include "server/foundation/memutils.h"

typedef struct ResourceOwnerData {
    ResourceOwner parent;
    ResourceOwner firstchild;
    ResourceOwner nextchild;
    const char *name;
} ResourceOwnerData;

ResourceOwner CurrentResourceOwner = nullptr;
ResourceOwner CurTransactionResourceOwner = nullptr;
ResourceOwner TopTransactionResourceOwner = nullptr;

ResourceOwner ResourceOwnerCreate(ResourceOwner parent, const char *name)
{
    ResourceOwner owner = static_cast<ResourceOwner>(
        MemoryContextAllocZero(TopMemoryContext, sizeof(ResourceOwnerData)));
    owner->name = name;
    if (parent != nullptr) {
        owner->parent = parent;
        owner->nextchild = parent->firstchild;
        parent->firstchild = owner;
    }
    return owner;
}

void ResourceOwnerDelete(ResourceOwner owner)
{
    while (owner->firstchild != nullptr)
        ResourceOwnerDelete(owner->firstchild);
    if (owner->parent != nullptr) {
        ResourceOwner *link = &owner->parent->firstchild;
        while (*link != owner)
            link = &(*link)->nextchild;
        *link = owner->nextchild;
    }
    pfree(owner);
}

ResourceOwner ResourceOwnerGetParent(ResourceOwner owner)
{
    return owner->parent;
}

void ResourceOwnerEnlargeBuffers(ResourceOwner) {}

void ResourceOwnerRememberBuffer(ResourceOwner, Buffer) {}

void ResourceOwnerForgetBuffer(ResourceOwner, Buffer) {}
