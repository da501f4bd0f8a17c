/*
 * Schema rows.  Least version in zq_namespace_stub.cpp until the catalog
 * rows exist.
 */
#ifndef ZQ_CATALOG_ZQ_NAMESPACE_H
#define ZQ_CATALOG_ZQ_NAMESPACE_H

#include "server/foundation/c.h"

/* A new schema row owned by ownerId; its OID.  ERROR 42P06 "schema \"%s\"
 * already exists" when the name is taken. */
Oid NamespaceCreate(const char *nspName, Oid ownerId);

#endif
