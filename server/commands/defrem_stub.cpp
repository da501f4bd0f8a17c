/*
 * Least versions of the removal routines until the commands exist: the
 * object's catalog row goes, nothing else (no cache flushes beyond the
 * row's own invalidation).  Comments are removed by comment.cpp.
 */
#include "server/commands/defrem.h"

#include "server/catalog/catalog_oids.h"
#include "server/catalog/dependency.h"

void RemoveFunctionById(Oid funcOid)
{
    deleteCatalogRowById(ZQ_PROC_RELATION_ID, funcOid);
}

void RemoveTypeById(Oid typeOid)
{
    deleteCatalogRowById(ZQ_TYPE_RELATION_ID, typeOid);
}

void DropCastById(Oid castOid)
{
    deleteCatalogRowById(ZQ_CAST_RELATION_ID, castOid);
}

void DropProceduralLanguageById(Oid langOid)
{
    deleteCatalogRowById(ZQ_LANGUAGE_RELATION_ID, langOid);
}

void RemoveOperatorById(Oid operOid)
{
    deleteCatalogRowById(ZQ_OPERATOR_RELATION_ID, operOid);
}

void RemoveOpClassById(Oid opclassOid)
{
    deleteCatalogRowById(ZQ_OPCLASS_RELATION_ID, opclassOid);
}

