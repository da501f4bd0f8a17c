/*
 * Result type and type modifier of an analysed expression.  Least versions
 * in parse_expr_stub.cpp until parse analysis exists.
 */
#ifndef ZQ_PARSER_PARSE_EXPR_H
#define ZQ_PARSER_PARSE_EXPR_H

#include "server/nodes/primnodes.h"

Oid exprType(Node *expr);
int32 exprTypmod(Node *expr);

#endif
