/*
 * Turns a microsecond count into a select timeout: 2500000 gives 2 s plus 500000 us.
 */
#include "port/zq_sleep.h"

#include <sys/select.h>

void zq_usleep(long microsec)
{
    if (microsec < 1)
        return;
    struct timeval delay;
    delay.tv_sec = microsec / 1000000L;
    delay.tv_usec = microsec % 1000000L;
    (void)select(0, nullptr, nullptr, nullptr, &delay);
}
