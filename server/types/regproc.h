/*
 * The object-name alias types (regproc, regprocedure, regoper,
 * regoperator, regclass, regtype): oids read and written as the names of
 * catalog objects.
 */
#ifndef ZQ_TYPES_REGPROC_H
#define ZQ_TYPES_REGPROC_H

#include "server/foundation/c.h"
#include "server/nodes/list.h"

/* "name(lefttype,righttype)" of an operator ("NONE" for a missing side). */
char *format_operator(Oid operator_oid);
/* A possibly qualified, quoted name as a List of String values; ERROR
 * "invalid name syntax". */
List *stringToQualifiedNameList(const char *string, const char *caller);

#endif
