/*
 * Constructors of common nodes, and the plan-level column-reference tests.
 */
#include "server/nodes/makefuncs.h"

#include "server/catalog/lsyscache.h"

A_Expr *makeA_Expr(A_Expr_Kind kind, List *name, Node *lexpr, Node *rexpr)
{
    A_Expr *a = makeNode(A_Expr);
    a->kind = kind;
    a->name = name;
    a->lexpr = lexpr;
    a->rexpr = rexpr;
    return a;
}

A_Expr *makeSimpleA_Expr(A_Expr_Kind kind, const char *name, Node *lexpr, Node *rexpr)
{
    A_Expr *a = makeNode(A_Expr);
    a->kind = kind;
    a->name = list_make1(makeString((char *)name));
    a->lexpr = lexpr;
    a->rexpr = rexpr;
    return a;
}

Var *makeVar(Index varno, AttrNumber varattno, Oid vartype, int32 vartypmod, Index varlevelsup)
{
    Var *var = makeNode(Var);
    var->varno = varno;
    var->varattno = varattno;
    var->vartype = vartype;
    var->vartypmod = vartypmod;
    var->varlevelsup = varlevelsup;
    /* Kept as analysis set them when the planner renumbers the Var. */
    var->varnoold = varno;
    var->varoattno = varattno;
    return var;
}

TargetEntry *makeTargetEntry(Expr *expr, AttrNumber resno, char *resname, bool resjunk)
{
    TargetEntry *tle = makeNode(TargetEntry);
    tle->expr = expr;
    tle->resno = resno;
    tle->resname = resname;
    tle->resjunk = resjunk;
    return tle;
}

TargetEntry *flatCopyTargetEntry(TargetEntry *src_tle)
{
    TargetEntry *tle = makeNode(TargetEntry);
    Assert(IsA(src_tle, TargetEntry));
    // The copy shares expr and resname with the source, while resno and resjunk can be changed in
    // it alone. The Assert comes first because a smaller node would be read past its end.
    memcpy(tle, src_tle, sizeof(TargetEntry));
    return tle;
}

// constlen and constbyval have to match consttype, as copying and comparing the constant go by
// them. A by-reference constvalue is kept as a pointer, so the value has to live as long as the
// node.
Const *makeConst(Oid consttype, int constlen, Datum constvalue, bool constisnull, bool constbyval)
{
    Const *cnst = makeNode(Const);
    cnst->consttype = consttype;
    cnst->constlen = constlen;
    cnst->constvalue = constvalue;
    cnst->constisnull = constisnull;
    cnst->constbyval = constbyval;
    return cnst;
}

Const *makeNullConst(Oid consttype)
{
    int16 typLen;
    bool typByVal;
    // Even a null constant carries its type's real length and by-value flag; just the value word
    // is a dummy 0.
    get_typlenbyval(consttype, &typLen, &typByVal);
    return makeConst(consttype, (int)typLen, (Datum)0, true, typByVal);
}

Node *makeBoolConst(bool value, bool isnull)
{
    /* Type bool (OID 16): one byte, by value. */
    return (Node *)makeConst(16, 1, BoolGetDatum(value), isnull, true);
}

Expr *makeBoolExpr(BoolExprType boolop, List *args)
{
    BoolExpr *b = makeNode(BoolExpr);
    b->boolop = boolop;
    b->args = args;
    return b;
}

Alias *makeAlias(const char *aliasname, List *colnames)
{
    Alias *a = makeNode(Alias);
    // The name is copied into the current memory context, so the caller may reuse its buffer;
    // colnames is shared. aliasname must not be NULL.
    a->aliasname = pstrdup(aliasname);
    a->colnames = colnames;
    return a;
}

RelabelType *makeRelabelType(Expr *arg, Oid rtype, int32 rtypmod, CoercionForm rformat)
{
    RelabelType *r = makeNode(RelabelType);
    r->arg = arg;
    r->resulttype = rtype;
    r->resulttypmod = rtypmod;
    r->relabelformat = rformat;
    return r;
}

RangeVar *makeRangeVar(char *schemaname, char *relname)
{
    RangeVar *r = makeNode(RangeVar);
    r->catalogname = NULL;
    r->schemaname = schemaname;
    r->relname = relname;
    r->inhOpt = INH_DEFAULT;
    r->istemp = false;
    r->alias = NULL;
    return r;
}

TypeName *makeTypeName(char *typnam)
{
    TypeName *n = makeNode(TypeName);
    n->names = list_make1(makeString(typnam));
    // Means no type modifier. It has to be set, because the zero left by makeNode would count as a
    // modifier.
    n->typmod = -1;
    return n;
}

FuncExpr *makeFuncExpr(Oid funcid, Oid rettype, List *args, CoercionForm fformat)
{
    FuncExpr *funcexpr = makeNode(FuncExpr);
    funcexpr->funcid = funcid;
    funcexpr->funcresulttype = rettype;
    // A caller that builds a call of a set-returning function has to set this afterwards.
    funcexpr->funcretset = false;
    funcexpr->funcformat = fformat;
    funcexpr->args = args;
    return funcexpr;
}

bool single_node(Node *node)
{
    // The null test comes first because IsA reads the node's tag. A Var under a RelabelType does
    // not count.
    return node != NULL && (IsA(node, Var) || IsA(node, Const) || IsA(node, Param));
}

bool var_is_inner(Var *var)
{
    return var->varno == INNER;
}

bool var_is_outer(Var *var)
{
    return var->varno == OUTER;
}

// True for a varno other than the two markers INNER and OUTER, so an ordinary range table index
// such as 1 passes.
bool var_is_rel(Var *var)
{
    return !(var_is_inner(var) || var_is_outer(var));
}
