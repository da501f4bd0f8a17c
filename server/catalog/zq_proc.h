/*
 * Writing zq_proc rows (zq_proc.cpp): creating and replacing functions
 * under the rules of overloading, result types and polymorphism, and the
 * validators of the built-in languages (SQL-callable: internal, C, SQL).
 */
#ifndef ZQ_CATALOG_ZQ_PROC_H
#define ZQ_CATALOG_ZQ_PROC_H

#include "server/foundation/fmgr.h"
#include "server/types/oid.h"

/* Setting check_function_bodies: whether the SQL validator parses
 * function bodies. */
extern bool check_function_bodies;

/* A new function, or the replacement of one of the same name, input
 * types and schema (keeping its OID, owner and privileges); its OID.  The
 * three parameter arrays are 0 when not given. */
Oid ProcedureCreate(const char *procedureName, Oid procNamespace, bool replace, bool returnsSet,
                    Oid returnType, Oid languageObjectId, Oid languageValidator,
                    const char *prosrc, const char *probin, bool isAgg, bool security_definer,
                    bool isStrict, char volatility, oidvector *parameterTypes,
                    Datum allParameterTypes, Datum parameterModes, Datum parameterNames);

/* For error context callbacks of SQL function bodies: moves the current
 * error's position from inside the body to the statement that contains
 * it, or makes it an internal position in the body; false when the error
 * has no position. */
bool function_parse_error_transpose(const char *prosrc);

#endif
