/*
 * Least version of constraint rows: a drop removes the catalog row.
 */
#include "server/catalog/zq_constraint.h"

#include "server/catalog/catalog_oids.h"
#include "server/catalog/dependency.h"

void RemoveConstraintById(Oid conId)
{
    deleteCatalogRowById(ZQ_CONSTRAINT_RELATION_ID, conId);
}
