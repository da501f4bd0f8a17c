/*
 * Creation of shared memory and semaphores: every shared module's size,
 * summed, and their initialisation in a fixed order (see ipci.cpp for the
 * list).
 */
#ifndef ZQ_STORAGE_IPCI_H
#define ZQ_STORAGE_IPCI_H

#include "server/foundation/c.h"

/* Sizes the segment, creates it and the semaphores, and initialises every
 * shared module.  makePrivate is true for a stand-alone process; port
 * selects the IPC keys (port * 1000 + n). */
void CreateSharedMemoryAndSemaphores(bool makePrivate, int port);

/* The segment size for a sum of needs: the next multiple of 8192 strictly
 * above it. */
Size ShmemSegmentSize(Size needed);

#endif
