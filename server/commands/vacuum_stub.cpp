/*
 * Least version of VACUUM's services until VACUUM exists: there is no cost
 * accounting, so the delay point never sleeps.
 */
#include "server/commands/vacuum.h"

void vacuum_delay_point(void) {}
