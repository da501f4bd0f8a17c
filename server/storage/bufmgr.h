/*
 * The shared buffer pool and the local buffers of temporary relations.
 * Least versions in bufmgr_stub.cpp until the buffer manager exists.
 */
#ifndef ZQ_STORAGE_BUFMGR_H
#define ZQ_STORAGE_BUFMGR_H

/* Number of shared buffers (setting shared_buffers). */
extern int NBuffers;
/* Local buffers a session may use, and those it has allocated so far. */
extern int num_temp_buffers, NLocBuffer;
/* Zero a page with a damaged header instead of failing. */
extern bool zero_damaged_pages;

#endif
