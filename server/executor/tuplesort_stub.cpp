/*
 * Least version of tuple sorting: the trace setting with its built-in
 * default.
 */
#include "server/executor/tuplesort.h"

bool trace_sort = false;
