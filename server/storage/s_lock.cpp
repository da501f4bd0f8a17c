/*
 * The slow path of spinlock acquisition.
 *
 * After a failed exchange the process retries spins_per_delay times, then
 * sleeps for a delay that starts at 1 ms and grows by a random fraction of
 * itself each time (restarting at 1 ms past one second), so that processes
 * contending for one lock drift apart.  spins_per_delay adapts: a process that
 * got the lock without sleeping spins longer next time (up to 1000), one that
 * had to sleep spins less (down to 10); on a single CPU spinning only wastes
 * the holder's time slice.
 */
#include <cstdlib>

#include "port/zq_sleep.h"
#include "server/foundation/elog.h"
#include "server/storage/spin.h"

namespace {

constexpr int MIN_SPINS_PER_DELAY = 10;
constexpr int MAX_SPINS_PER_DELAY = 1000;
constexpr int NUM_DELAYS = 1000;
constexpr int MIN_DELAY_MSEC = 1;
constexpr int MAX_DELAY_MSEC = 1000;

int spins_per_delay = DEFAULT_SPINS_PER_DELAY;

} // namespace

void s_lock(volatile SpinLock *lock, const char *file, int line)
{
    int spins = 0;
    int delays = 0;
    int cur_delay = 0;

    while (TAS(lock)) {
        if (++spins < spins_per_delay)
            continue;
        if (++delays > NUM_DELAYS)
            elog(PANIC, "stuck spinlock (%p) detected at %s:%d", (void *)lock, file, line);
        if (cur_delay == 0)
            cur_delay = MIN_DELAY_MSEC;
        zq_usleep(cur_delay * 1000L);
        cur_delay += int(cur_delay * (double(random()) / 2147483647.0) + 0.5);
        if (cur_delay > MAX_DELAY_MSEC)
            cur_delay = MIN_DELAY_MSEC;
        spins = 0;
    }

    if (cur_delay == 0) {
        if (spins_per_delay < MAX_SPINS_PER_DELAY)
            spins_per_delay = Min(spins_per_delay + 100, MAX_SPINS_PER_DELAY);
    } else {
        if (spins_per_delay > MIN_SPINS_PER_DELAY)
            spins_per_delay = Max(spins_per_delay - 1, MIN_SPINS_PER_DELAY);
    }
}

void set_spins_per_delay(int shared_spins_per_delay)
{
    spins_per_delay = shared_spins_per_delay;
}

int update_spins_per_delay(int shared_spins_per_delay)
{
    return (shared_spins_per_delay * 15 + spins_per_delay) / 16;
}

int SpinlockSemas(void)
{
    return 0;
}
