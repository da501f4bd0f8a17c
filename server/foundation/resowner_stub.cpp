/*
 * Least version of resource owners until transactions exist: there is no
 * owner, and pins are only counted by the buffer manager itself (error
 * recovery and process exit release them there).
 */
#include "server/foundation/resowner.h"

ResourceOwner CurrentResourceOwner = nullptr;

void ResourceOwnerEnlargeBuffers(ResourceOwner) {}

void ResourceOwnerRememberBuffer(ResourceOwner, Buffer) {}

void ResourceOwnerForgetBuffer(ResourceOwner, Buffer) {}
