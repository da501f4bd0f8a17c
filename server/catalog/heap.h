/*
 * Creating relations: their storage, their relation cache entry and their
 * catalog rows.  Least version in heap_stub.cpp until the catalog rows
 * exist.
 */
#ifndef ZQ_CATALOG_HEAP_H
#define ZQ_CATALOG_HEAP_H

#include "server/catalog/rel.h"

/* The relation cache entry of a new relation, with its storage created
 * when its kind has storage. */
Relation heap_create(const char *relname, Oid relnamespace, Oid reltablespace, Oid relid,
                     TupleDesc tupDesc, char relkind, bool shared_relation,
                     bool allow_system_table_mods);

/* A new relation with its catalog rows (zq_class, zq_attribute, its row
 * type); returns its OID. */
Oid heap_create_with_catalog(const char *relname, Oid relnamespace, Oid reltablespace, Oid relid,
                             Oid ownerid, TupleDesc tupdesc, char relkind, bool shared_relation,
                             bool oidislocal, int oidinhcount, int oncommitop,
                             bool allow_system_table_mods);

/* The fixed zq_attribute record of a system column. */
Form_zq_attribute SystemAttributeDefinition(AttrNumber attno, bool relhasoids);
/* The record of the system column of that name, or null. */
Form_zq_attribute SystemAttributeByName(const char *attname, bool relhasoids);

#endif
