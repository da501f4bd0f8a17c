/*
 * VACUUM: what the index access methods use of it so far.  Least version in
 * vacuum_stub.cpp until VACUUM exists.
 */
#ifndef ZQ_COMMANDS_VACUUM_H
#define ZQ_COMMANDS_VACUUM_H

/* Services pending interrupts and sleeps when the cost-based delay limit
 * has been reached; bulk-delete and cleanup routines call it per page. */
void vacuum_delay_point(void);

#endif
