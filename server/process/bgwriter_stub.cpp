/*
 * Least version of the background writer until it exists: no shared memory
 * of its own for the request queue; its settings with their built-in
 * defaults.
 */
#include "server/process/bgwriter.h"

int BgWriterDelay = 200;
int bgwriter_lru_maxpages = 5;
int bgwriter_all_maxpages = 5;
double bgwriter_lru_percent = 1;
double bgwriter_all_percent = 0.333;

Size BgWriterShmemSize(void)
{
    return 0;
}

void BgWriterShmemInit(void) {}
