/*
 * Constructors of common nodes.  Every node is made with makeNode, so fields
 * not named are zero; strings and lists passed in are stored by pointer
 * unless a constructor says it copies them.
 */
#ifndef ZQ_NODES_MAKEFUNCS_H
#define ZQ_NODES_MAKEFUNCS_H

#include "server/nodes/nodestructs.h"

A_Expr *makeA_Expr(A_Expr_Kind kind, List *name, Node *lexpr, Node *rexpr);
A_Expr *makeSimpleA_Expr(A_Expr_Kind kind, const char *name, Node *lexpr, Node *rexpr);
Var *makeVar(Index varno, AttrNumber varattno, Oid vartype, int32 vartypmod, Index varlevelsup);
TargetEntry *makeTargetEntry(Expr *expr, AttrNumber resno, char *resname, bool resjunk);
TargetEntry *flatCopyTargetEntry(TargetEntry *src_tle);
Const *makeConst(Oid consttype, int constlen, Datum constvalue, bool constisnull, bool constbyval);
/* Looks up the type's length and by-value flag in the type catalog. */
Const *makeNullConst(Oid consttype);
Node *makeBoolConst(bool value, bool isnull);
Expr *makeBoolExpr(BoolExprType boolop, List *args);
Alias *makeAlias(const char *aliasname, List *colnames);
RelabelType *makeRelabelType(Expr *arg, Oid rtype, int32 rtypmod, CoercionForm rformat);
RangeVar *makeRangeVar(char *schemaname, char *relname);
TypeName *makeTypeName(char *typnam);
FuncExpr *makeFuncExpr(Oid funcid, Oid rettype, List *args, CoercionForm fformat);

/* Plan-level column references. */
bool single_node(Node *node);
bool var_is_inner(Var *var);
bool var_is_outer(Var *var);
bool var_is_rel(Var *var);

#endif
