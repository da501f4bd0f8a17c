/*
 * Tablespaces: the default tablespace of new objects (setting
 * default_tablespace).  Least version in tablespace_stub.cpp until the
 * tablespace commands exist.
 */
#ifndef ZQ_COMMANDS_TABLESPACE_H
#define ZQ_COMMANDS_TABLESPACE_H

#include "server/foundation/guc.h"

extern char *default_tablespace;
const char *assign_default_tablespace(const char *newval, bool doit, GucSource source);

#endif
