/*
 * Types: CREATE TYPE of base and composite types, DROP TYPE, ALTER TYPE
 * OWNER TO and SET SCHEMA (typecmds.cpp), with the owner and schema
 * changes that ALTER TABLE applies to a table's row type; and domains as
 * the executor sees them: the constraints a value of a domain must pass
 * (domaincmds.cpp).
 */
#ifndef ZQ_COMMANDS_TYPECMDS_H
#define ZQ_COMMANDS_TYPECMDS_H

#include "server/nodes/parsenodes.h"

/* The domain's constraints as a list of DomainConstraintState, NOT NULL
 * first, then the CHECK constraints with their prepared expressions
 * (domaincmds.cpp). */
List *GetDomainConstraints(Oid typeOid);

/* ---- Base and composite types (typecmds.cpp) ---- */

/* CREATE TYPE name (options): a base type and its array type "_name". */
void DefineType(List *names, List *parameters);
/* CREATE TYPE name AS (columns); the new relation's OID. */
Oid DefineCompositeType(const RangeVar *typevar, List *coldeflist);

/* DROP TYPE of one name (a domain too); the dependency machinery's
 * removal of a zq_type row. */
void RemoveType(List *names, DropBehavior behavior);
void RemoveTypeById(Oid typeOid);

/* ALTER TYPE/DOMAIN ... OWNER TO; refuses a table's row type. */
void AlterTypeOwner(List *names, Oid newOwnerId);
/* Writes the type's owner, without checks (the caller made them). */
void AlterTypeOwnerInternal(Oid typeOid, Oid newOwnerId);
/* ALTER TYPE/DOMAIN ... SET SCHEMA. */
void AlterTypeNamespace(List *names, const char *newschema);
/* Moves the type (with its array type, and a composite type's relation)
 * to the schema; errorOnTableType: refuse a table's row type. */
void AlterTypeNamespaceInternal(Oid typeOid, Oid nspOid, bool errorOnTableType);

#endif
