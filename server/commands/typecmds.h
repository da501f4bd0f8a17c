/*
 * Domains as the executor sees them: the constraints a value of a domain
 * must pass; the removal of types; and the owner and schema changes of a
 * type that ALTER TABLE applies to a table's row type.  Least versions in
 * typecmds_stub.cpp (a dropped type loses its row only) until types and domains exist.
 */
#ifndef ZQ_COMMANDS_TYPECMDS_H
#define ZQ_COMMANDS_TYPECMDS_H

#include "server/foundation/c.h"

struct List;

/* The domain's constraints as a list of DomainConstraintState, NOT NULL
 * first, then the CHECK constraints with their prepared expressions
 * (domaincmds.cpp). */
struct List *GetDomainConstraints(Oid typeOid);

/* Removes a type as drops call it (the least version removes the zq_type
 * row only). */
void RemoveTypeById(Oid typeOid);
/* Writes the type's owner, without checks (the caller made them). */
void AlterTypeOwnerInternal(Oid typeOid, Oid newOwnerId);
/* Moves the type (and its array type) to the schema; errorOnTableType:
 * refuse a table's row type. */
void AlterTypeNamespaceInternal(Oid typeOid, Oid nspOid, bool errorOnTableType);

#endif
