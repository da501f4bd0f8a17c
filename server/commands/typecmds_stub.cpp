/*
 * Least versions of the type commands' entries: no domain has constraints
 * yet, and removing a type removes its zq_type row, nothing else.
 */
#include "server/commands/typecmds.h"

#include "server/catalog/catalog_oids.h"
#include "server/catalog/dependency.h"
#include "server/nodes/list.h"

List *GetDomainConstraints(Oid)
{
    return NIL;
}

void RemoveTypeById(Oid typeOid)
{
    deleteCatalogRowById(ZQ_TYPE_RELATION_ID, typeOid);
}
