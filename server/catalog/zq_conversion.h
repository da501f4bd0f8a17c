/*
 * Conversion rows.  Least version in zq_conversion_stub.cpp until the catalog
 * rows exist: what drops need.
 */
#ifndef ZQ_CATALOG_ZQ_CONVERSION_H
#define ZQ_CATALOG_ZQ_CONVERSION_H

#include "server/foundation/c.h"

/* Removes the conversion with its catalog row. */
void RemoveConversionById(Oid conversionOid);

#endif
