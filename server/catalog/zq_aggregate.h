/*
 * Writing zq_aggregate rows (zq_aggregate.cpp): an aggregate is its entry
 * row in zq_proc and its zq_aggregate row naming the transition and final
 * functions, the sort operator, the transition type and initial value.
 */
#ifndef ZQ_CATALOG_ZQ_AGGREGATE_H
#define ZQ_CATALOG_ZQ_AGGREGATE_H

#include "server/foundation/c.h"

struct List;

/* Function and operator names are qualified name lists; aggfinalfnName,
 * aggsortopName and agginitval may be null.  aggBaseType ANYOID: any
 * input. */
void AggregateCreate(const char *aggName, Oid aggNamespace, Oid aggBaseType,
                     struct List *aggtransfnName, struct List *aggfinalfnName,
                     struct List *aggsortopName, Oid aggTransType, const char *agginitval);

#endif
