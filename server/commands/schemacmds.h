/*
 * Schemas (schemacmds.cpp): CREATE SCHEMA with its embedded statements,
 * DROP SCHEMA, and the removal of a zq_namespace row for the dependency
 * machinery.
 */
#ifndef ZQ_COMMANDS_SCHEMACMDS_H
#define ZQ_COMMANDS_SCHEMACMDS_H

#include "server/nodes/parsenodes.h"

void CreateSchemaCommand(CreateSchemaStmt *stmt);
/* DROP SCHEMA of one (unqualified) name. */
void RemoveSchema(List *names, DropBehavior behavior);
void RemoveSchemaById(Oid schemaOid);
void RenameSchema(const char *oldname, const char *newname);
void AlterSchemaOwner(const char *name, Oid newOwnerId);

#endif
