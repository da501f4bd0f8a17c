/*
 * Least version of two-phase commit: the setting with its built-in default.
 */
#include "server/transam/twophase.h"

int max_prepared_xacts = 5;
