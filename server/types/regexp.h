/*
 * The SQL-facing regular-expression functions: the flavour of patterns
 * (setting regex_flavor).  Least version in regexp_stub.cpp until they
 * exist.
 */
#ifndef ZQ_TYPES_REGEXP_H
#define ZQ_TYPES_REGEXP_H

#include "server/foundation/guc.h"

extern char *regex_flavor_string;
const char *assign_regex_flavor(const char *value, bool doit, GucSource source);

#endif
