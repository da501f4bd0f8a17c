/*
 * Operator look-ups the executor and commands need: a type's default
 * equality operator.  Least version in parse_oper_stub.cpp (from the type
 * cache) until operator resolution exists.
 */
#ifndef ZQ_PARSER_PARSE_OPER_H
#define ZQ_PARSER_PARSE_OPER_H

#include "server/foundation/c.h"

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
