/* Sleeping for a number of microseconds. */
#ifndef ZQ_PORT_SLEEP_H
#define ZQ_PORT_SLEEP_H

/* Waits `microsec` microseconds (nothing for values below 1).  The wait is a
 * select on no descriptors, so a caught signal may end it early, which lets
 * sleeping processes react to their signal flags promptly. */
void zq_usleep(long microsec);

#endif
