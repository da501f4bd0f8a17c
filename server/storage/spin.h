/*
 * Spinlocks: one byte in shared memory, 0 free and 255 held.
 *
 * The fast path is one locked exchange (TAS); when it finds the lock taken,
 * s_lock spins with an adaptive count and then sleeps with a growing random
 * delay, and declares the lock stuck after 1000 sleeps.  A spinlock guards a
 * few instructions only: code holding one never raises an error, takes
 * another lock or calls anything that might.
 *
 * SpinLockAcquire holds off interrupts until SpinLockRelease, so a cancel or
 * termination request is never acted on while a spinlock is held.  S_LOCK and
 * S_UNLOCK are the bare operations, for callers that hold interrupts off
 * already (the mutex inside a lightweight lock).
 */
#ifndef ZQ_STORAGE_SPIN_H
#define ZQ_STORAGE_SPIN_H

#include "server/foundation/c.h"
#include "server/foundation/miscadmin.h"

typedef uint8 SpinLock;

#define SPINLOCK_HELD 255

/* One atomic exchange; true when the lock was already held. */
static inline bool TAS(volatile SpinLock *lock)
{
    return __atomic_exchange_n(lock, (SpinLock)SPINLOCK_HELD, __ATOMIC_ACQUIRE) != 0;
}

/* The slow path of S_LOCK: spin, back off, PANIC when stuck. */
void s_lock(volatile SpinLock *lock, const char *file, int line);

#define S_INIT_LOCK(lock) __atomic_store_n((lock), (SpinLock)0, __ATOMIC_RELEASE)
#define S_LOCK(lock)                                                                               \
    do {                                                                                           \
        if (TAS(lock))                                                                             \
            s_lock((lock), __FILE__, __LINE__);                                                    \
    } while (0)
#define S_UNLOCK(lock) __atomic_store_n((lock), (SpinLock)0, __ATOMIC_RELEASE)
#define S_LOCK_FREE(lock) (__atomic_load_n((lock), __ATOMIC_RELAXED) == 0)

#define SpinLockInit(lock) S_INIT_LOCK(lock)
#define SpinLockAcquire(lock)                                                                      \
    do {                                                                                           \
        HOLD_INTERRUPTS();                                                                         \
        S_LOCK(lock);                                                                              \
    } while (0)
#define SpinLockRelease(lock)                                                                      \
    do {                                                                                           \
        S_UNLOCK(lock);                                                                            \
        RESUME_INTERRUPTS();                                                                       \
    } while (0)
#define SpinLockFree(lock) S_LOCK_FREE(lock)

/* Spinlocks need no semaphores on this platform. */
int SpinlockSemas(void);

/*
 * The learned spin count: each process starts from the shared estimate kept
 * in the process records' header and folds its own value back in when it
 * exits, so that a machine where locks are rarely held long keeps spinning
 * and one where they are (a single CPU) quickly learns to sleep instead.
 */
void set_spins_per_delay(int shared_spins_per_delay);
int update_spins_per_delay(int shared_spins_per_delay);

#define DEFAULT_SPINS_PER_DELAY 100

#endif
