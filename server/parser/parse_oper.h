/*
 * Operator resolution: binary, prefix and postfix uses of operator names,
 * op ANY/ALL (array), exact lookups by signature, and a type's default
 * equality and ordering operators.
 */
#ifndef ZQ_PARSER_PARSE_OPER_H
#define ZQ_PARSER_PARSE_OPER_H

#include "server/parser/parse_node.h"

/* A zq_operator catalog-cache entry; the caller releases it. */
typedef struct HeapTupleData *Operator;

Oid LookupOperName(List *opername, Oid oprleft, Oid oprright, bool noError);
Oid LookupOperNameTypeNames(List *opername, TypeName *oprleft, TypeName *oprright, bool noError);

Operator oper(List *op, Oid arg1, Oid arg2, bool noError);
Operator right_oper(List *op, Oid arg, bool noError);
Operator left_oper(List *op, Oid arg, bool noError);
Operator compatible_oper(List *op, Oid arg1, Oid arg2, bool noError);
Oid compatible_oper_opid(List *op, Oid arg1, Oid arg2, bool noError);

Operator equality_oper(Oid argtype, bool noError);
Operator ordering_oper(Oid argtype, bool noError);
Oid equality_oper_funcid(Oid argtype);
Oid ordering_oper_opid(Oid argtype);
Oid reverse_ordering_oper_opid(Oid argtype);

Oid oprid(Operator op);
Oid oprfuncid(Operator op);

Expr *make_op(ParseState *pstate, List *opname, Node *ltree, Node *rtree);
Expr *make_op_expr(ParseState *pstate, Operator op, Node *ltree, Node *rtree, Oid ltypeId,
                   Oid rtypeId);
Expr *make_scalar_array_op(ParseState *pstate, List *opname, bool useOr, Node *ltree, Node *rtree);

#endif
