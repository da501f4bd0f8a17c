/*
 * Least version of conversion rows: a drop removes the catalog row.
 */
#include "server/catalog/zq_conversion.h"

#include "server/catalog/catalog_oids.h"
#include "server/catalog/dependency.h"

void RemoveConversionById(Oid conversionOid)
{
    deleteCatalogRowById(ZQ_CONVERSION_RELATION_ID, conversionOid);
}
