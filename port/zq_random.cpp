/*
 * Fills a buffer from getrandom, looping until it is full and retrying when a signal interrupts.
 */
#include "port/zq_random.h"

#include <cerrno>
#include <sys/random.h>

bool zq_strong_random(void *buf, size_t len)
{
    char *p = static_cast<char *>(buf);
    while (len > 0) {
        ssize_t n = getrandom(p, len, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // One call may deliver fewer bytes than asked.
        p += n;
        len -= (size_t)n;
    }
    return true;
}
