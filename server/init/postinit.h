/*
 * Process and database initialisation: the start-up sequence of every
 * server process that works on a database.  Built so far for bootstrap
 * mode and stand-alone processes; the supervisor's backends complete it.
 */
#ifndef ZQ_INIT_POSTINIT_H
#define ZQ_INIT_POSTINIT_H

#include "server/foundation/c.h"

/* Shared memory of a stand-alone process (private), the debug output
 * file, file access, the storage manager and buffer access. */
void BaseInit(void);

/* Attaches the process to the database as the role and builds its caches;
 * returns whether the session is a superuser.  In bootstrap mode the
 * database is template1 (OID 1) and no role is looked up. */
bool InitZequanto(const char *dbname, const char *username);

/* Loads the comma-separated libraries of preload_libraries into the
 * supervisor (each "file" or "file:init_function"), so that every child
 * inherits them. */
void process_preload_libraries(char *preload_libraries_string);

#endif
