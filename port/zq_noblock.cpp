/*
 * Switches O_NONBLOCK with fcntl, whose -1 on failure becomes false with errno left set.
 */
#include "port/zq_noblock.h"

#include <fcntl.h>

bool zq_set_noblock(int sock)
{
    return fcntl(sock, F_SETFL, O_NONBLOCK) != -1;
}

bool zq_set_block(int sock)
{
    int flags = fcntl(sock, F_GETFL);
    if (flags < 0)
        return false;
    return fcntl(sock, F_SETFL, flags & ~O_NONBLOCK) != -1;
}
