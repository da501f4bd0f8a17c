/*
 * Cache invalidation: what the shared invalidation queue's catch-up asks of
 * it.
 */
#ifndef ZQ_CATALOG_INVAL_H
#define ZQ_CATALOG_INVAL_H

/* Reads this process's pending messages from the shared queue and applies
 * them to the local caches. */
void AcceptInvalidationMessages(void);

#endif
