/*
 * Built-in identifiers that code compares against, and the tests of system
 * schemas and reserved names.  The OID constants themselves are generated
 * from the catalog data (catalog_oids.h).
 */
#ifndef ZQ_CATALOG_CATALOG_IDS_H
#define ZQ_CATALOG_CATALOG_IDS_H

#include "server/catalog/catalog_oids.h"
#include "server/catalog/catalog_structs.h"

/* Access methods and validators whose catalog rows
 * come with later work: their OIDs are fixed already. */
#define BTREE_AM_OID 403
#define HASH_AM_OID 405
#define F_FMGR_INTERNAL_VALIDATOR 2246
#define F_FMGR_C_VALIDATOR 2247
#define F_FMGR_SQL_VALIDATOR 2248
#define F_INT2EQ 63
#define F_NAMEEQ 62
#define F_CHAREQ 61

/* True for zq_catalog. */
bool IsSystemNamespace(Oid namespaceId);
/* True for zq_toast. */
bool IsToastNamespace(Oid namespaceId);
/* A relation in zq_catalog or zq_toast. */
bool IsSystemClass(const FormData_zq_class *reltuple);
/* A relation in zq_toast. */
bool IsToastClass(const FormData_zq_class *reltuple);
/* The same tests of an open relation. */
bool IsSystemRelation(struct RelationData *relation);
bool IsToastRelation(struct RelationData *relation);
/* Names beginning with "zq_" are reserved for system objects. */
bool IsReservedName(const char *name);

#endif
