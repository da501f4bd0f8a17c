/*
 * Least version of the buffer manager: its settings with their built-in
 * defaults; no local buffers are ever allocated.
 */
#include "server/storage/bufmgr.h"

int NBuffers = 1000;
int num_temp_buffers = 1000;
int NLocBuffer = 0;
bool zero_damaged_pages = false;
