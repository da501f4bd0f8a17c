/*
 * Expression analysis: the result type and type modifier of an analysed
 * expression.  (Least version in parse_expr_stub.cpp until expression
 * analysis exists; the type questions there are complete.)
 */
#ifndef ZQ_PARSER_PARSE_EXPR_H
#define ZQ_PARSER_PARSE_EXPR_H

#include "server/nodes/primnodes.h"

/* The expression's result type; 0 for null. */
Oid exprType(Node *expr);
/* Its type modifier, or -1 when it cannot be told. */
int32 exprTypmod(Node *expr);
/* True when expr calls a length-coercion function; *coercedTypmod (if
 * given) gets the target typmod, else -1. */
bool exprIsLengthCoercion(Node *expr, int32 *coercedTypmod);

#endif
