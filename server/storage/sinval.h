/*
 * Shared invalidation: broadcasting catalog-cache invalidation messages to
 * every backend.
 *
 * A transaction that changed catalogs appends 16-byte messages to a circular
 * queue in shared memory at commit; every backend reads the queue at its own
 * pace (at transaction start and when it locks a relation) and applies the
 * messages to its caches.  A backend that falls so far behind that the queue
 * would overflow loses its pending messages and is told to reset all its
 * caches instead.  When the queue is 70% full the supervisor is asked to
 * signal every backend (SIGUSR1), so that idle ones catch up.
 *
 * Registering with the queue also gives a backend its BackendId.
 */
#ifndef ZQ_STORAGE_SINVAL_H
#define ZQ_STORAGE_SINVAL_H

#include <csignal>

#include "server/foundation/c.h"

/*
 * One message.  The queue copies the 16 bytes without looking at them; the
 * cache code gives them their meaning (the first int16 selects the kind).
 */
typedef union SharedInvalidMessage {
    int16 id;
    uint32 words[4];
} SharedInvalidMessage;

static_assert(sizeof(SharedInvalidMessage) == 16, "invalidation messages are 16 bytes");

/* 1..MaxBackends; InvalidBackendId before registration. */
typedef int BackendId;
#define InvalidBackendId (-1)
extern BackendId MyBackendId;

/* Changed by the catch-up signal handler. */
extern volatile sig_atomic_t catchupInterruptEnabled;
extern volatile sig_atomic_t catchupInterruptOccurred;

Size SInvalShmemSize(void);
void CreateSharedInvalidationState(void);
void InitBackendSharedInvalidationState(void);

void SendSharedInvalidMessage(const SharedInvalidMessage *msg);
void ReceiveSharedInvalidMessages(void (*invalFunction)(SharedInvalidMessage *msg),
                                  void (*resetFunction)(void));

/*
 * Catch-up: the SIGUSR1 handler only notes the request.  The backend's idle
 * wait for client input calls EnableCatchupInterrupt before it sleeps and
 * again after every wake-up, which processes a noted request in normal code
 * (ProcessCatchupEvent); DisableCatchupInterrupt when input has arrived.
 */
void CatchupInterruptHandler(int signo);
void EnableCatchupInterrupt(void);
bool DisableCatchupInterrupt(void);

#endif
