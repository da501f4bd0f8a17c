/*
 * Compiled-in column descriptors of the catalogs the relation cache builds
 * without reading the catalogs (generated from server/catalog/data/).
 */
#ifndef ZQ_CATALOG_CATALOG_SCHEMA_H
#define ZQ_CATALOG_CATALOG_SCHEMA_H

#include "server/catalog/catalog_structs.h"

extern const FormData_zq_attribute Schema_zq_type[Natts_zq_type];
extern const FormData_zq_attribute Schema_zq_attribute[Natts_zq_attribute];
extern const FormData_zq_attribute Schema_zq_proc[Natts_zq_proc];
extern const FormData_zq_attribute Schema_zq_class[Natts_zq_class];
extern const FormData_zq_attribute Schema_zq_index[Natts_zq_index];

#endif
