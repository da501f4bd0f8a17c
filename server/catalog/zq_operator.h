/*
 * Writing zq_operator rows (zq_operator.cpp): operator names, complete
 * operators, shells that reserve an operator named as commutator, negator
 * or sort operator before it is defined, and the links between pairs.
 */
#ifndef ZQ_CATALOG_ZQ_OPERATOR_H
#define ZQ_CATALOG_ZQ_OPERATOR_H

#include "server/foundation/c.h"

struct List;

/* 1 to 63 characters of "~!@#^&|`?+-*%<>=/", no comment start, a
 * trailing + or - only after one of "~!@#^&|`?%", and not "!=". */
bool validOperatorName(const char *name);

/* A new operator, or the filling of its shell; names are qualified name
 * lists, all but procedureName may be null. */
void OperatorCreate(const char *operatorName, Oid operatorNamespace, Oid leftTypeId,
                    Oid rightTypeId, struct List *procedureName, struct List *commutatorName,
                    struct List *negatorName, struct List *restrictionName,
                    struct List *joinName, bool canHash, struct List *leftSortName,
                    struct List *rightSortName, struct List *ltCompareName,
                    struct List *gtCompareName);

/* The operator of exactly that name, operand types and schema, or 0;
 * *defined tells whether it is more than a shell. */
Oid OperatorGet(const char *operatorName, Oid operatorNamespace, Oid leftObjectId,
                Oid rightObjectId, bool *defined);

#endif
