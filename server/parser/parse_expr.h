/*
 * Result type and type modifier of an analysed expression.  Least version
 * in parse_expr_stub.cpp (no sub-links, no length-coercion or constant
 * typmods) until parse analysis of expressions exists.
 */
#ifndef ZQ_PARSER_PARSE_EXPR_H
#define ZQ_PARSER_PARSE_EXPR_H

#include "server/foundation/c.h"

struct Node;

/* The expression's result type; 0 for null. */
Oid exprType(const struct Node *expr);
/* Its type modifier; -1 when unknown. */
int32 exprTypmod(const struct Node *expr);

#endif
