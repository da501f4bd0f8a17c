/*
 * Least version of parse analysis: the settings it reads, with their
 * built-in defaults.
 */
#include "server/parser/parser.h"

bool SQL_inheritance = true;
bool add_missing_from = false;
bool default_with_oids = false;
bool Transform_null_equals = false;
