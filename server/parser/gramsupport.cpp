/*
 * Node constructors and checks used by the grammar's actions.
 */
#include "server/parser/gramsupport.h"

#include <cstdio>
#include <cstring>

#include "port/keywords.h"
#include "server/foundation/elog.h"
#include "server/foundation/errcodes.h"
#include "server/foundation/palloc.h"
#include "server/foundation/stringinfo.h"
#include "server/nodes/list.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/value.h"
#include "server/parser/gramparse.h"

// Turns the pieces the grammar recognises into raw parse nodes and rewrites some SQL forms into
// simpler ones: OVERLAPS becomes a function call, IN over a list a chain of comparisons, and a
// null test on a row one test per field. Built-in types and functions get their schema-qualified
// names from SystemTypeName and SystemFuncName. Invalid names, precisions and repeated clauses
// raise an error at once, while too large a time precision is only reduced with a warning. Several
// functions, among them makeOverlaps, makeInExpr, doNegate and insertSelectOptions, change the
// nodes or lists they receive, so callers should go on with the result and not reuse the input.
static Node *makeRowNullTest(NullTestType test, RowExpr *row);

/* The schema of the built-in functions and types. */
static const char SYSTEM_SCHEMA[] = "zq_catalog";

/* Largest precision of numeric. */
static const int NUMERIC_MAX_PRECISION = 1000;

Node *makeColumnRef(char *relname, List *indirection)
{
    /*
     * The leading plain names (and "*") belong to the ColumnRef; from the
     * first subscript on, the indirection applies to the column's value.
     */
    ColumnRef *c = makeNode(ColumnRef);
    // Counts the names passed before the first subscript; relname itself is not included.
    int nfields = 0;
    ListCell *l;

    foreach (l, indirection) {
        if (IsA(lfirst(l), A_Indices)) {
            A_Indirection *i = makeNode(A_Indirection);

            // In col[1] the subscript comes first, so the column is relname alone and the whole
            // list applies to its value.
            if (nfields == 0) {
                c->fields = list_make1(makeString(relname));
                i->indirection = indirection;
            } else {
                // For a.b[1].c the list is (b, [1], c) and nfields is 1, so the fields become (a,
                // b) and the remaining indirection ([1], c). The copy is needed because
                // list_truncate cuts its list in place and the tail is still to be taken from the
                // original.
                c->fields =
                    lcons(makeString(relname), list_truncate(list_copy(indirection), nfields));
                i->indirection = list_copy_tail(indirection, nfields);
            }
            i->arg = (Node *)c;
            // Stopping at the first subscript is enough, since later names and subscripts are
            // already in the tail.
            return (Node *)i;
        }
        nfields++;
    }
    c->fields = lcons(makeString(relname), indirection);
    return (Node *)c;
}

Node *makeTypeCast(Node *arg, TypeName *typname)
{
    TypeCast *n = makeNode(TypeCast);
    n->arg = arg;
    n->typename_ = typname;
    return (Node *)n;
}

// The type may be NULL, which leaves the constant untyped, as makeAConst does for plain string
// literals.
Node *makeStringConst(char *str, TypeName *typname)
{
    A_Const *n = makeNode(A_Const);
    n->val.type = T_String;
    n->val.val.str = str;
    n->typename_ = typname;
    return (Node *)n;
}

Node *makeIntConst(int val)
{
    A_Const *n = makeNode(A_Const);
    n->val.type = T_Integer;
    n->val.val.ival = val;
    n->typename_ = SystemTypeName("int4");
    return (Node *)n;
}

static Node *makeFloatConst(char *str)
{
    A_Const *n = makeNode(A_Const);
    // The number stays in its written form, so no digits are lost here, and doNegateFloat can
    // change the sign by editing the text.
    n->val.type = T_Float;
    n->val.val.str = str;
    n->typename_ = SystemTypeName("float8");
    return (Node *)n;
}

Node *makeAConst(Value *v)
{
    switch (nodeTag(v)) {
    case T_Integer:
        return makeIntConst((int)intVal(v));
    case T_Float:
        return makeFloatConst(strVal(v));
    // Everything else is read through strVal, so the value must carry a string.
    default:
        return makeStringConst(strVal(v), NULL);
    }
}

Node *makeBoolAConst(bool state)
{
    // A boolean is a string constant with type bool.
    return makeStringConst(pstrdup(state ? "t" : "f"), SystemTypeName("bool"));
}

Node *makeNullAConst(void)
{
    A_Const *n = makeNode(A_Const);
    // No type is set here: exprIsNullConstant recognises exactly this form, a null value without a
    // type.
    n->val.type = T_Null;
    return (Node *)n;
}

DefElem *makeDefElem(char *name, Node *arg)
{
    DefElem *f = makeNode(DefElem);
    f->defname = name;
    f->arg = arg;
    return f;
}

Node *makeFuncCall(List *funcname, List *args)
{
    FuncCall *n = makeNode(FuncCall);
    n->funcname = funcname;
    n->args = args;
    // Rules for an aggregate over * or with DISTINCT set these flags on the returned node.
    n->agg_star = false;
    n->agg_distinct = false;
    return (Node *)n;
}

Node *makeSubLink(SubLinkType kind, Node *subselect)
{
    SubLink *n = makeNode(SubLink);
    n->subLinkType = kind;
    // The left side and the operator start empty; makeInExpr fills them in when the subquery
    // belongs to an IN.
    n->lefthand = NIL;
    n->operName = NIL;
    n->subselect = subselect;
    return (Node *)n;
}

Node *makeNullTest(Node *arg, NullTestType kind)
{
    // For a row the result may be an A_Expr or a constant, so callers must not assume that they
    // get a NullTest.
    if (IsA(arg, RowExpr))
        return makeRowNullTest(kind, (RowExpr *)arg);

    NullTest *n = makeNode(NullTest);
    n->arg = (Expr *)arg;
    n->nulltesttype = kind;
    return (Node *)n;
}

Node *makeBooleanTest(Node *arg, BoolTestType kind)
{
    BooleanTest *b = makeNode(BooleanTest);
    b->arg = (Expr *)arg;
    b->booltesttype = kind;
    return (Node *)b;
}

/* One NullTest per field of a row constructor, combined with AND (IS NULL)
 * or OR (IS NOT NULL); no fields give the constant answer. */
static Node *makeRowNullTest(NullTestType test, RowExpr *row)
{
    Node *result = NULL;
    ListCell *arg;

    foreach (arg, row->args) {
        NullTest *n = makeNode(NullTest);
        n->arg = (Expr *)lfirst(arg);
        n->nulltesttype = test;

        // The first test stands alone, so a one-field row gives a bare NullTest. Later ones nest
        // to the left: three fields give ((t1, t2), t3).
        if (result == NULL)
            result = (Node *)n;
        else if (test == IS_NOT_NULL)
            result = (Node *)makeA_Expr(AEXPR_OR, NIL, result, (Node *)n);
        else
            result = (Node *)makeA_Expr(AEXPR_AND, NIL, result, (Node *)n);
    }

    if (result == NULL) {
        /* A row without fields is null, and never not null. */
        result = makeBoolAConst(test == IS_NULL);
    }
    return result;
}

Node *makeOverlaps(List *largs, List *rargs)
{
    /* A one-element row stands for (x, x). */
    if (list_length(largs) == 1)
        largs = lappend(largs, linitial(largs));
    else if (list_length(largs) != 2)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("wrong number of parameters on left side of OVERLAPS expression")));
    // Both elements then point to the same node, so a change made in place through one shows in
    // the other.
    if (list_length(rargs) == 1)
        rargs = lappend(rargs, linitial(rargs));
    else if (list_length(rargs) != 2)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("wrong number of parameters on right side of OVERLAPS expression")));
    // (a) OVERLAPS (c, d) becomes overlaps(a, a, c, d). The concatenation may extend the left list
    // itself, so neither list should be used afterwards.
    return makeFuncCall(SystemFuncName("overlaps"), list_concat(largs, rargs));
}

List *sublinkLefthand(Node *lexpr)
{
    // (a, b) gives the row's own two-element list and a plain expression a list of one, so the
    // subquery code sees a list in both cases.
    if (IsA(lexpr, RowExpr))
        return ((RowExpr *)lexpr)->args;
    return list_make1(lexpr);
}

Node *makeInExpr(Node *lexpr, Node *in_expr, bool negated)
{
    // The argument is either a SubLink or a List passed as a Node; both begin with a node tag, so
    // the test works for either.
    if (IsA(in_expr, SubLink)) {
        /* a IN (query) is "= ANY"; NOT IN negates that */
        SubLink *n = (SubLink *)in_expr;
        n->subLinkType = ANY_SUBLINK;
        n->lefthand = sublinkLefthand(lexpr);
        n->operName = list_make1(makeString(pstrdup("=")));
        if (negated)
            return (Node *)makeA_Expr(AEXPR_NOT, NIL, NULL, (Node *)n);
        return (Node *)n;
    }

    /* A list: one comparison per element, in order, sharing the left side. */
    Node *result = NULL;
    ListCell *l;

    // x IN (1, 2, 3) becomes ((x = 1 OR x = 2) OR x = 3), and NOT IN gives x <> 1 AND x <> 2 AND x
    // <> 3. The same lexpr node appears in every comparison.
    foreach (l, (List *)in_expr) {
        Node *cmp =
            (Node *)makeSimpleA_Expr(AEXPR_OP, negated ? "<>" : "=", lexpr, (Node *)lfirst(l));
        if (result == NULL)
            result = cmp;
        else
            result = (Node *)makeA_Expr(negated ? AEXPR_AND : AEXPR_OR, NIL, result, cmp);
    }
    // An empty list would give NULL, so the grammar must supply at least one element.
    return result;
}

static void check_qualified_name(List *names)
{
    ListCell *i;

    foreach (i, names) {
        Node *n = (Node *)lfirst(i);
        // Subscripts and "*" can appear in an indirection list but not in an object name. The tag
        // is tested first because strVal needs a String.
        if (!IsA(n, String) || strcmp(strVal(n), "*") == 0)
            zq_parser::yyerror("syntax error");
    }
}

List *check_func_name(List *names)
{
    check_qualified_name(names);
    // The same list is returned so that a rule can use the check within an expression.
    return names;
}

/* The names joined by dots, as written (for messages). */
static char *dotted_name(List *names)
{
    StringInfoData buf;
    ListCell *l;

    initStringInfo(&buf);
    foreach (l, names) {
        // The dot goes before each name but the first, so none is left at the end.
        if (l != list_head(names))
            appendStringInfoChar(&buf, '.');
        appendStringInfoString(&buf, strVal(lfirst(l)));
    }
    return buf.data;
}

RangeVar *makeQualifiedName(char *relname, List *indirection)
{
    RangeVar *r = makeRangeVar(NULL, NULL);

    // This has to come before the strVal calls below, which rely on every element being a String.
    check_qualified_name(indirection);
    // With relname a, the list (b) gives schema a and relation b, while (b, c) gives catalog a,
    // schema b and relation c.
    switch (list_length(indirection)) {
    case 1:
        r->schemaname = relname;
        r->relname = strVal(linitial(indirection));
        break;
    case 2:
        r->catalogname = relname;
        r->schemaname = strVal(linitial(indirection));
        r->relname = strVal(lsecond(indirection));
        break;
    default:
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("improper qualified name (too many dotted names): %s",
                               dotted_name(lcons(makeString(relname), indirection)))));
    }
    return r;
}

/*
 * A name needs quotes unless it is lower-case letters, digits and
 * underscores (not starting with a digit) and not a keyword of any
 * category: the quoted form must read back as the same name wherever it is
 * used, and identifier quoting elsewhere quotes every keyword.
 */
static bool name_needs_quotes(const char *name)
{
    // An empty name fails this test too, and so is written as a pair of quotes.
    if (!((name[0] >= 'a' && name[0] <= 'z') || name[0] == '_'))
        return true;
    // my_tab1 passes, while MyTab and a-b need quotes. Bytes outside ASCII fail the ranges whether
    // char is signed or not.
    for (const char *p = name; *p; p++) {
        if (!((*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') || *p == '_'))
            return true;
    }
    return ScanKeywordLookup(name) != nullptr;
}

char *quotedNameList(List *names)
{
    StringInfoData buf;
    ListCell *l;

    initStringInfo(&buf);
    foreach (l, names) {
        const char *name = strVal(lfirst(l));

        if (l != list_head(names))
            appendStringInfoChar(&buf, '.');
        if (!name_needs_quotes(name)) {
            appendStringInfoString(&buf, name);
            continue;
        }
        appendStringInfoChar(&buf, '"');
        for (const char *p = name; *p; p++) {
            // A quote inside the name is doubled so that it does not end the name: the names My"T
            // and col give "My""T".col.
            if (*p == '"')
                appendStringInfoChar(&buf, '"');
            appendStringInfoChar(&buf, *p);
        }
        appendStringInfoChar(&buf, '"');
    }
    return buf.data;
}

List *extractArgTypes(List *parameters)
{
    List *result = NIL;
    ListCell *i;

    foreach (i, parameters) {
        FunctionParameter *p = (FunctionParameter *)lfirst(i);

        // The order of the others is kept, and the result shares their type nodes. With b as the
        // output parameter, (a, b, c) gives the types of a and c.
        if (p->paramMode != FUNC_PARAM_OUT) /* output parameters are not arguments */
            result = lappend(result, p->argType);
    }
    return result;
}

Node *findLeftmostSelect(SelectStmt *node)
{
    // For (A UNION B) EXCEPT C the walk goes from the EXCEPT to the UNION and ends at A. A null
    // node is returned as null.
    while (node && node->op != SETOP_NONE)
        node = node->larg;
    return (Node *)node;
}

void insertSelectOptions(SelectStmt *stmt, List *sortClause, Node *lockingClause, Node *limitOffset,
                         Node *limitCount)
{
    /* A clause may be given inside the parentheses or after them, not both. */
    if (sortClause) {
        // A null argument means that the clause was not written and leaves the statement's own
        // clause alone. The test comes before the assignment so that an inner clause is never
        // silently replaced.
        if (stmt->sortClause)
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                            errmsg("multiple ORDER BY clauses not allowed")));
        stmt->sortClause = sortClause;
    }
    if (lockingClause) {
        if (stmt->lockingClause)
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                            errmsg("multiple FOR UPDATE/FOR SHARE clauses not allowed")));
        stmt->lockingClause = lockingClause;
    }
    if (limitOffset) {
        if (stmt->limitOffset)
            ereport(ERROR,
                    (errcode(ERRCODE_SYNTAX_ERROR), errmsg("multiple OFFSET clauses not allowed")));
        stmt->limitOffset = limitOffset;
    }
    // Offset and count are tested separately, so a LIMIT inside the parentheses may be combined
    // with an OFFSET after them.
    if (limitCount) {
        if (stmt->limitCount)
            ereport(ERROR,
                    (errcode(ERRCODE_SYNTAX_ERROR), errmsg("multiple LIMIT clauses not allowed")));
        stmt->limitCount = limitCount;
    }
}

Node *makeSetOp(SetOperation op, bool all, Node *larg, Node *rarg)
{
    // The new node has no clauses of its own yet, so an ORDER BY added to it later applies to the
    // combined result and not to one arm. Both arms must be SelectStmt nodes.
    SelectStmt *n = makeNode(SelectStmt);

    n->op = op;
    n->all = all;
    n->larg = (SelectStmt *)larg;
    n->rarg = (SelectStmt *)rarg;
    return (Node *)n;
}

List *SystemFuncName(const char *name)
{
    // The strings are copied on each call, so the returned list does not point at the shared
    // constants.
    return list_make2(makeString(pstrdup(SYSTEM_SCHEMA)), makeString(pstrdup(name)));
}

TypeName *SystemTypeName(const char *name)
{
    TypeName *n = makeNode(TypeName);

    n->names = SystemFuncName(name);
    // -1 means that no modifier was given; makeNowCast replaces it when there is one.
    n->typmod = -1;
    return n;
}

bool exprIsNullConstant(Node *arg)
{
    if (arg && IsA(arg, A_Const)) {
        A_Const *con = (A_Const *)arg;

        // A constant that already has a type does not count, nor does a null under a cast, because
        // that node is a TypeCast.
        if (con->val.type == T_Null && con->typename_ == NULL)
            return true;
    }
    return false;
}

Node *doNegate(Node *n)
{
    if (IsA(n, A_Const)) {
        A_Const *con = (A_Const *)n;

        /* The scanner gives only non-negative integers, so this fits. */
        if (con->val.type == T_Integer) {
            // The sign is folded into the constant in place, so -5 is one constant and not an
            // operator applied to 5.
            con->val.val.ival = -con->val.val.ival;
            return n;
        }
        if (con->val.type == T_Float) {
            doNegateFloat(&con->val);
            return n;
        }
    }
    // Anything else, including string constants, becomes a prefix minus, shown by the missing left
    // operand.
    return (Node *)makeSimpleA_Expr(AEXPR_OP, "-", NULL, n);
}

void doNegateFloat(Value *v)
{
    char *oldval = v->val.str;

    if (*oldval == '+')
        oldval++;
    if (*oldval == '-') {
        // The value now points into the old string, so that string must not be freed. Negating
        // "-1.5" gives "1.5" without an allocation.
        v->val.str = oldval + 1; /* just drop the sign */
    } else {
        size_t len = strlen(oldval);
        // The two extra bytes are for the sign and the terminator: "1.5" needs 5.
        char *newval = (char *)palloc(len + 2);

        newval[0] = '-';
        memcpy(newval + 1, oldval, len + 1);
        v->val.str = newval;
    }
}

int numericTypmod(const char *typname, int precision, int scale)
{
    // The precision is tested first because it is the upper bound for the scale below.
    if (precision < 1 || precision > NUMERIC_MAX_PRECISION)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("%s precision %d must be between 1 and %d", typname, precision,
                               NUMERIC_MAX_PRECISION)));
    if (scale < 0 || scale > precision)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("%s scale %d must be between 0 and precision %d", typname, scale,
                               precision)));
    // Both values are at most 1000, so the scale fits in the low 16 bits and the shift cannot
    // overflow. For (10, 2) the packed value is 655362 before VARHDRSZ is added, and a reader must
    // subtract VARHDRSZ before splitting it.
    return ((precision << 16) | scale) + VARHDRSZ;
}

const char *characterTypeName(const char *base, const char *charset)
{
    /* CHARACTER SET sql_text is the default set: nothing to add. */
    if (charset == NULL || strcmp(charset, "sql_text") == 0)
        return base;

    // The two single bytes are for the underscore and the terminator: "varchar" and "latin1" need
    // 7 + 1 + 6 + 1 = 15. Without a character set the base pointer itself is returned, so callers
    // must not modify or free the result.
    size_t len = strlen(base) + 1 + strlen(charset) + 1;
    char *name = (char *)palloc(len);
    snprintf(name, len, "%s_%s", base, charset);
    return name;
}

int checkDatetimePrecision(const char *typname, bool with_tz, int precision, int max)
{
    const char *tz = with_tz ? " WITH TIME ZONE" : "";

    if (precision < 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("%s(%d)%s precision must not be negative", typname, precision, tz)));
    if (precision > max) {
        // Unlike ERROR, a WARNING returns, so the value is reduced afterwards and the message
        // still shows what was written. With a maximum of 6, a precision of 9 gives 6.
        ereport(WARNING, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                          errmsg("%s(%d)%s precision reduced to maximum allowed, %d", typname,
                                 precision, tz, max)));
        precision = max;
    }
    return precision;
}

int checkIntervalPrecision(int precision)
{
    if (precision < 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("INTERVAL(%d) precision must not be negative", precision)));
    if (precision > MAX_INTERVAL_PRECISION) {
        ereport(WARNING, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                          errmsg("INTERVAL(%d) precision reduced to maximum allowed, %d", precision,
                                 MAX_INTERVAL_PRECISION)));
        // The reduced value is what the caller must store, so it has to use the result and not its
        // own argument.
        precision = MAX_INTERVAL_PRECISION;
    }
    return precision;
}

int checkNowPrecision(const char *funcname, int precision, int max)
{
    if (precision < 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("%s(%d) precision must not be negative", funcname, precision)));
    // A precision equal to the maximum passes without a warning.
    if (precision > max) {
        ereport(WARNING, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                          errmsg("%s(%d) precision reduced to maximum allowed, %d", funcname,
                                 precision, max)));
        precision = max;
    }
    return precision;
}

Node *makeNowCast(const char *typname, int typmod)
{
    /*
     * 'now'::text cast to the type: the text form makes the value be read
     * when the query runs, not when it is planned.
     */
    Node *now = makeStringConst(pstrdup("now"), SystemTypeName("text"));
    TypeName *target = SystemTypeName(typname);

    // The modifier belongs to the target type and not to the text constant; -1 leaves it without a
    // precision. SystemTypeName made a new node, so no other use of the type is affected.
    target->typmod = typmod;
    return makeTypeCast(now, target);
}
