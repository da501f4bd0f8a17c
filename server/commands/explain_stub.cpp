/*
 * Least version of EXPLAIN: its setting with the built-in default.
 */
#include "server/commands/explain.h"

bool Explain_pretty_print = true;
