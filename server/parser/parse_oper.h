/*
 * Operator lookup of parse analysis, and a type's default equality
 * operator.  Least version in parse_oper_stub.cpp until operator
 * resolution exists.
 */
#ifndef ZQ_PARSER_PARSE_OPER_H
#define ZQ_PARSER_PARSE_OPER_H

#include "server/foundation/c.h"

struct List;

/* The OID of the operator named op (a list of String values) whose operand
 * types are binary-compatible with arg1 and arg2, or 0 (noError) or an
 * ERROR when there is none. */
Oid compatible_oper_opid(struct List *op, Oid arg1, Oid arg2, bool noError);

struct HeapTupleData;
/* An operator's catalog row; released with ReleaseSysCache. */
typedef struct HeapTupleData *Operator;

/* The type's default equality operator, or null with noError; else
 * ERROR 42883 "could not identify an equality operator for type %s". */
Operator equality_oper(Oid argtype, bool noError);
/* The function of that operator (same error). */
Oid equality_oper_funcid(Oid argtype);
Oid oprid(Operator op);
Oid oprfuncid(Operator op);

#endif
