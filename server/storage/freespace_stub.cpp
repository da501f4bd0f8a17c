/*
 * Least version of the free space map: its settings with their built-in
 * defaults.
 */
#include "server/storage/freespace.h"

int MaxFSMRelations = 1000;
int MaxFSMPages = 20000;
