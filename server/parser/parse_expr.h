/*
 * Expression analysis: raw expression trees made typed ones, the result
 * type and type modifier of an analysed expression, literals, and array
 * subscripting.
 */
#ifndef ZQ_PARSER_PARSE_EXPR_H
#define ZQ_PARSER_PARSE_EXPR_H

#include "server/nodes/primnodes.h"
#include "server/nodes/value.h"

struct ParseState;

/* The analysed form of a raw expression (null stays null). */
Node *transformExpr(struct ParseState *pstate, Node *expr);
/* The element type of an array type. */
Oid transformArrayType(Oid arrayType);
/* An ArrayRef subscripting arrayBase, assigning assignFrom when given. */
ArrayRef *transformArraySubscripts(struct ParseState *pstate, Node *arrayBase, Oid arrayType,
                                   Oid elementType, int32 elementTypMod, List *indirection,
                                   Node *assignFrom);

/* The expression's result type; 0 for null. */
Oid exprType(Node *expr);
/* Its type modifier, or -1 when it cannot be told. */
int32 exprTypmod(Node *expr);
/* True when expr calls a length-coercion function; *coercedTypmod (if
 * given) gets the target typmod, else -1. */
bool exprIsLengthCoercion(Node *expr, int32 *coercedTypmod);

#endif
