/*
 * Writing zq_namespace rows (zq_namespace.cpp).
 */
#ifndef ZQ_CATALOG_ZQ_NAMESPACE_H
#define ZQ_CATALOG_ZQ_NAMESPACE_H

#include "server/foundation/c.h"

/* A new schema with a null ACL; its OID. */
Oid NamespaceCreate(const char *nspName, Oid ownerId);

#endif
