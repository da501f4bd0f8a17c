/*
 * Compiled-in column descriptors of the catalogs the relation cache builds
 * without reading the catalogs, and the nailed catalogs made from them
 * (generated from server/catalog/data/).
 */
#ifndef ZQ_CATALOG_CATALOG_SCHEMA_H
#define ZQ_CATALOG_CATALOG_SCHEMA_H

#include "server/catalog/catalog_structs.h"

extern const FormData_zq_attribute Desc_zq_type[Natts_zq_type];
extern const FormData_zq_attribute Desc_zq_attribute[Natts_zq_attribute];
extern const FormData_zq_attribute Desc_zq_proc[Natts_zq_proc];
extern const FormData_zq_attribute Desc_zq_class[Natts_zq_class];
extern const FormData_zq_attribute Desc_zq_index[Natts_zq_index];

/* A catalog whose relation cache entry is built from its compiled-in
 * column records when no init file is loaded. */
typedef struct NailedCatalog {
    const char *relname;
    Oid relid;
    Oid reltype;
    bool hasoids;
    int natts;
    const FormData_zq_attribute *columns;
} NailedCatalog;

#define NUM_NAILED_CATALOGS 4

/* zq_class, zq_attribute, zq_proc, zq_type: the order they are built in. */
extern const NailedCatalog nailed_catalogs[NUM_NAILED_CATALOGS];

#endif
