/*
 * Schemas and the search path (setting search_path).  Least version in
 * namespace_stub.cpp until schemas exist: an unqualified name is looked
 * for in zq_catalog only, and no session has a temporary schema.
 */
#ifndef ZQ_CATALOG_NAMESPACE_H
#define ZQ_CATALOG_NAMESPACE_H

#include "server/foundation/c.h"
#include "server/foundation/guc.h"

struct RangeVar;

extern char *namespace_search_path;

/* The OID of the relation the name denotes; when there is none, 0 with
 * failOK, else ERROR 42P01 "relation \"%s\" does not exist" (with the
 * schema, "relation \"%s.%s\" does not exist"). */
Oid RangeVarGetRelid(const struct RangeVar *relation, bool failOK);
const char *assign_search_path(const char *newval, bool doit, GucSource source);

/* The default conversion procedure between the encodings found along the
 * search path, or 0. */
Oid FindDefaultConversionProc(int32 for_encoding, int32 to_encoding);

/* The operator class of that name and access method first found along
 * the search path, or 0. */
Oid OpclassnameGetOpcid(Oid amid, const char *opcname);

/* Whether the schema is this session's own temporary schema. */
bool isTempNamespace(Oid namespaceId);

/* End of a (sub)transaction: the temporary schema made in it. */
void AtEOXact_Namespace(bool isCommit);
void AtEOSubXact_Namespace(bool isCommit, SubTransactionId mySubid, SubTransactionId parentSubid);

#endif
