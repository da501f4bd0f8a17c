/*
 * Least version of the prepared transaction table until it exists: no shared memory of its own.
 */
#include "server/transam/twophase.h"

int max_prepared_xacts = 5;

Size TwoPhaseShmemSize(void)
{
    return 0;
}

void TwoPhaseShmemInit(void) {}
