/*
 * LOCK TABLE (lockcmds.cpp) and the accessors of definition options
 * (define.cpp): the value of one DefElem in the form a command needs.
 */
#ifndef ZQ_COMMANDS_LOCKCMDS_H
#define ZQ_COMMANDS_LOCKCMDS_H

#include "server/nodes/parsenodes.h"

/* Locks the named tables one at a time, in order, to transaction end. */
void LockTableCommand(LockStmt *lockstmt);

#endif
