/*
 * Domains (domaincmds.cpp): CREATE DOMAIN, DROP DOMAIN and the ALTER DOMAIN
 * subcommands.  The executor's view of a domain, GetDomainConstraints, is
 * declared in typecmds.h.
 */
#ifndef ZQ_COMMANDS_DOMAINCMDS_H
#define ZQ_COMMANDS_DOMAINCMDS_H

#include "server/nodes/parsenodes.h"

void DefineDomain(CreateDomainStmt *stmt);
void RemoveDomain(List *names, DropBehavior behavior);

/* ALTER DOMAIN ... SET DEFAULT (defaultRaw) or DROP DEFAULT (null). */
void AlterDomainDefault(List *names, Node *defaultRaw);
/* SET NOT NULL (notNull) or DROP NOT NULL; setting it checks stored values. */
void AlterDomainNotNull(List *names, bool notNull);
void AlterDomainDropConstraint(List *names, const char *constrName, DropBehavior behavior);
/* ADD CONSTRAINT: a CHECK that every stored value of the domain must pass. */
void AlterDomainAddConstraint(List *names, Node *newConstraint);

#endif
