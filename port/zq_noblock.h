/* Switching a socket between blocking and non-blocking mode. */
#ifndef ZQ_PORT_NOBLOCK_H
#define ZQ_PORT_NOBLOCK_H

/* Sets the descriptor's file status flags to exactly O_NONBLOCK (any other
 * status flag is cleared).  True unless fcntl fails. */
bool zq_set_noblock(int sock);

/* Clears O_NONBLOCK, keeping the other status flags.  True unless reading or
 * writing the flags fails. */
bool zq_set_block(int sock);

#endif
