/*
 * Constraint rows.  Least version in zq_constraint_stub.cpp until the catalog
 * rows exist: what drops need.
 */
#ifndef ZQ_CATALOG_ZQ_CONSTRAINT_H
#define ZQ_CATALOG_ZQ_CONSTRAINT_H

#include "server/foundation/c.h"

/* Removes the constraint with its catalog row. */
void RemoveConstraintById(Oid conId);

#endif
