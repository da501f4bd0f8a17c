/*
 * Domains as the executor sees them: the constraints a value of a domain
 * must pass; the removal of types.  Least versions in typecmds_stub.cpp
 * (no domain has constraints yet; a dropped type loses its row only)
 * until the type commands exist.
 */
#ifndef ZQ_COMMANDS_TYPECMDS_H
#define ZQ_COMMANDS_TYPECMDS_H

#include "server/foundation/c.h"

struct List;

/* The domain's constraints as a list of DomainConstraintState, NOT NULL
 * first, then the CHECK constraints with their prepared expressions. */
struct List *GetDomainConstraints(Oid typeOid);

/* Removes a type as drops call it (the least version removes the zq_type
 * row only). */
void RemoveTypeById(Oid typeOid);

#endif
