/*
 * Least version of the file layer: its settings with their built-in
 * defaults.
 */
#include "server/storage/fd.h"

int max_files_per_process = 1000;
bool enableFsync = true;
