/*
 * The oid type and oid vectors: parsing one oid, and building the
 * oidvector values catalog rows hold.
 */
#ifndef ZQ_TYPES_OID_H
#define ZQ_TYPES_OID_H

#include "server/catalog/catalog_types.h"

/* A new oidvector of the n oids (n zero oids when oids is null). */
oidvector *buildoidvector(const Oid *oids, int n);

/* A new int2vector of the n values (n zeros when int2s is null). */
int2vector *buildint2vector(const int16 *int2s, int n);

#endif
