/*
 * Least version of the background writer: its settings with their built-in
 * defaults.
 */
#include "server/process/bgwriter.h"

int BgWriterDelay = 200;
int bgwriter_lru_maxpages = 5;
int bgwriter_all_maxpages = 5;
double bgwriter_lru_percent = 1;
double bgwriter_all_percent = 0.333;
