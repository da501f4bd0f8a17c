/*
 * Tablespaces: what the storage manager asks of them.
 */
#ifndef ZQ_COMMANDS_TABLESPACE_H
#define ZQ_COMMANDS_TABLESPACE_H

#include "server/foundation/c.h"

/* Makes sure the database's directory exists in the tablespace before a
 * relation file is created there; nothing for the global tablespace. */
void TablespaceNewbasespace(Oid spcNode, Oid dbNode, bool isRedo);

#endif
