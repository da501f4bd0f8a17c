/*
 * Schemas and the search path (setting search_path).  Least version in
 * namespace_stub.cpp until the catalog caches exist.
 */
#ifndef ZQ_CATALOG_NAMESPACE_H
#define ZQ_CATALOG_NAMESPACE_H

#include "server/foundation/guc.h"

extern char *namespace_search_path;
const char *assign_search_path(const char *newval, bool doit, GucSource source);

#endif
