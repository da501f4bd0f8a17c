/*
 * Schemas and the search path (setting search_path).  Least version in
 * namespace_stub.cpp until the catalog caches exist.
 */
#ifndef ZQ_CATALOG_NAMESPACE_H
#define ZQ_CATALOG_NAMESPACE_H

#include "server/foundation/c.h"
#include "server/foundation/guc.h"

extern char *namespace_search_path;
const char *assign_search_path(const char *newval, bool doit, GucSource source);

/* End of a (sub)transaction: the temporary schema made in it. */
void AtEOXact_Namespace(bool isCommit);
void AtEOSubXact_Namespace(bool isCommit, SubTransactionId mySubid, SubTransactionId parentSubid);

#endif
