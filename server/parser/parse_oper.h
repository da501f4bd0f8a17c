/*
 * Operator lookup of parse analysis.  Least version in parse_oper_stub.cpp
 * until operator resolution exists.
 */
#ifndef ZQ_PARSER_PARSE_OPER_H
#define ZQ_PARSER_PARSE_OPER_H

#include "server/foundation/c.h"

struct List;

/* The OID of the operator named op (a list of String values) whose operand
 * types are binary-compatible with arg1 and arg2, or 0 (noError) or an
 * ERROR when there is none. */
Oid compatible_oper_opid(struct List *op, Oid arg1, Oid arg2, bool noError);

#endif
