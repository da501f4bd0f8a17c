/*
 * Domains as the executor sees them: the constraints a value of a domain
 * must pass.  Least version in typecmds_stub.cpp (no domain has
 * constraints yet) until domains exist.
 */
#ifndef ZQ_COMMANDS_TYPECMDS_H
#define ZQ_COMMANDS_TYPECMDS_H

#include "server/foundation/c.h"

struct List;

/* The domain's constraints as a list of DomainConstraintState, NOT NULL
 * first, then the CHECK constraints with their prepared expressions. */
struct List *GetDomainConstraints(Oid typeOid);

#endif
