/*
 * ALTER ... RENAME TO, ALTER ... SET SCHEMA and ALTER ... OWNER TO: one
 * statement each for many object kinds, dispatched by kind to the command
 * that owns the kind.
 */
#ifndef ZQ_COMMANDS_ALTER_H
#define ZQ_COMMANDS_ALTER_H

#include "server/nodes/parsenodes.h"

void ExecRenameStmt(RenameStmt *stmt);
void ExecAlterObjectSchemaStmt(AlterObjectSchemaStmt *stmt);
void ExecAlterOwnerStmt(AlterOwnerStmt *stmt);

#endif
