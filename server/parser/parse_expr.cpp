/*
 * Expression analysis.
 *
 * transformExpr turns a raw expression tree of the grammar into a typed
 * tree: column references become Vars through the name spaces of the
 * ParseState levels, literals Consts, operators and functions are resolved
 * against the catalogs, and each construct's operands are coerced to the
 * types it needs.  Already analysed nodes are returned as they are, so a
 * partly analysed tree can be analysed again.  Every call checks the stack
 * depth, so runaway nesting ends in an error, not a crash, and for a
 * cancel or timeout.
 *
 * BETWEEN and IN share one raw left operand between their comparisons,
 * and each comparison analyses it again.  Nested, that repeats the inner
 * operands exponentially: a few hundred bytes of nested BETWEEN would take
 * gigabytes.  The work is counted at the top level: repeated analysis may
 * cost at most kRepeatFactor times the nodes analysed once, plus
 * kRepeatAllowance (far beyond what any IN list of simple operands needs);
 * beyond that the statement is refused.
 */
#include "server/parser/parse_expr.h"

#include <cstring>

#include "server/catalog/catalog_oids.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/namespace.h"
#include "server/catalog/syscache.h"
#include "server/commands/dbcommands.h"
#include "server/access/hash/hashfunc.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/hsearch.h"
#include "server/foundation/miscadmin.h"
#include "server/nodes/list.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/value.h"
#include "server/parser/analyze.h"
#include "server/parser/parse_coerce.h"
#include "server/parser/parse_func.h"
#include "server/parser/parse_oper.h"
#include "server/parser/parse_relation.h"
#include "server/parser/parse_type.h"
#include "server/parser/parser.h"
#include "server/types/format_type.h"
#include "server/types/int8.h"

namespace
{
// Declared ahead because transformExpr uses it while its definition stands below that function.
// Unlike transformExpr it needs no ParseState: a literal's type follows from the literal alone.
Const *make_const(Value *value);
} // namespace

namespace
{

// Together these set the limit tested in count_analysed_node. With 500 nodes analysed once so far,
// 100 * 500 + 10000 = 60000 repeated ones are accepted and the next one raises the error. The
// allowance keeps short statements with long IN lists from reaching the limit.
constexpr int64 kRepeatFactor = 100;
constexpr int64 kRepeatAllowance = 10000;

// The repeat counters, the operand table and the parameter types are kept on the outermost
// ParseState only, so sub-selects add to the same totals as the statement around them instead of
// starting afresh.
static ParseState *top_level(ParseState *pstate)
{
    while (pstate->parentState != nullptr)
        pstate = pstate->parentState;
    return pstate;
}

/* Counts one node analysed and refuses the statement when repeated
 * analysis of shared operands outgrows the rest. */
static void count_analysed_node(ParseState *pstate)
{
    ParseState *top = top_level(pstate);
    // A non-zero repeating means that some enclosing operand is being analysed again, so
    // everything beneath it counts as repeated, even nodes inside it that are compared for the
    // first time. Only nodes outside such an operand raise analysedNodes, and with it the limit.
    if (top->repeating == 0) {
        top->analysedNodes++;
        return;
    }
    if (++top->repeatedNodes > kRepeatFactor * top->analysedNodes + kRepeatAllowance)
        ereport(ERROR, (errcode(ERRCODE_STATEMENT_TOO_COMPLEX), errmsg("expression is too complex"),
                        errhint("Nested BETWEEN and IN predicates repeat their left operand "
                                "for every comparison.")));
}

/* Whether the raw left operand of a comparison was analysed before (it is
 * shared, as BETWEEN and IN share it); notes it when not. */
static bool operand_seen_before(ParseState *pstate, Node *operand)
{
    // Identity is the address of the raw node, not its content: two separately written references
    // to x are different operands, while the x that BETWEEN hands to both of its comparisons is
    // one.
    ParseState *top = top_level(pstate);
    if (top->seenOperands == nullptr) {
        // The table is made on the first comparison and serves the whole statement. An entry is
        // nothing but its key, the pointer itself, which is why entrysize equals keysize and the
        // caller never looks at the returned entry.
        DynaHashParams ctl = {};
        ctl.keysize = sizeof(Node *);
        ctl.entrysize = sizeof(Node *);
        ctl.hash = tag_hash;
        ctl.hcxt = CurrentMemoryContext;
        top->seenOperands = hash_create("shared operands", 64, &ctl,
                                        HASHFLAG_ELEM | HASHFLAG_FUNCTION | HASHFLAG_CONTEXT);
    }
    bool found;
    // ENTER does the test and the insertion in one step: found is false the first time, and from
    // then on the same pointer gives true.
    hash_search(top->seenOperands, &operand, HASHACTION_ENTER, &found);
    return found;
}

/* Analyses the left operand of a comparison, counting the work as
 * repeated when repeated is true. */
static Node *transformOperand(ParseState *pstate, Node *operand, bool repeated)
{
    ParseState *top = top_level(pstate);
    // A counter and not a flag, because repeated operands nest: leaving an inner one must not end
    // the repeated state of the outer one. Adding the bool changes nothing for a first analysis.
    // For "x BETWEEN 1 AND 2", x is counted in analysedNodes by the first comparison and in
    // repeatedNodes by the second.
    top->repeating += repeated;
    Node *result = transformExpr(pstate, operand);
    top->repeating -= repeated;
    return result;
}

static Node *transformIndirection(ParseState *pstate, Node *basenode, List *indirection);

/* The whole-row reference of the entry named (schemaname.)relname. */
static Node *transformWholeRowRef(ParseState *pstate, char *schemaname, char *relname)
{
    // An unknown relation name is not an error here: addImplicitRTE is asked for an entry. The
    // position and level for the Var are taken afterwards from the entry itself, so found and
    // added entries share one path.
    int sublevels_up;
    RangeTblEntry *rte = refnameRangeTblEntry(pstate, schemaname, relname, &sublevels_up);
    if (rte == nullptr)
        rte = addImplicitRTE(pstate, makeRangeVar(schemaname, relname));
    int vnum = RTERangeTablePosn(pstate, rte, &sublevels_up);

    // The kind of entry decides the Var's type. Attribute number 0 (InvalidAttrNumber) stands for
    // the whole row.
    switch (rte->rtekind) {
    case RTE_RELATION: {
        // A relation's row has the composite type registered for it in the catalog; a relation
        // without one cannot be used as a value.
        Oid toid = get_rel_type_id(rte->relid);
        if (!OidIsValid(toid))
            elog(ERROR, "could not find type OID for relation %u", rte->relid);
        return (Node *)makeVar(vnum, InvalidAttrNumber, toid, -1, sublevels_up);
    }
    case RTE_FUNCTION: {
        Oid toid = exprType(rte->funcexpr);
        // A function that returns a record or a composite type (typtype 'c') yields rows, so its
        // whole row is meant. A scalar function has just one column, and naming the function's
        // entry means that column's value.
        if (toid == RECORDOID || get_typtype(toid) == 'c')
            return (Node *)makeVar(vnum, InvalidAttrNumber, toid, -1, sublevels_up);
        /* A scalar function's single column. */
        return (Node *)makeVar(vnum, 1, toid, -1, sublevels_up);
    }
    default:
        /* Sub-queries and joins have no named row type. */
        return (Node *)makeVar(vnum, InvalidAttrNumber, RECORDOID, -1, sublevels_up);
    }
}

/* a.b, or the function b applied to the row a. */
static Node *qualified_column(ParseState *pstate, ColumnRef *cref, char *schemaname,
                              char *relname, char *colname)
{
    // "t.*" used as an expression is the row of t as one value, not a list of its columns.
    if (strcmp(colname, "*") == 0)
        return transformWholeRowRef(pstate, schemaname, relname);
    // A real column wins over a function of the same name. Only when there is none is the row
    // built and passed as the single argument, so t.f is then resolved like f(t), and an unknown
    // name is left for ParseFuncOrColumn to deal with.
    Node *node = qualifiedNameToVar(pstate, schemaname, relname, colname, true);
    if (node != nullptr)
        return node;
    node = transformWholeRowRef(pstate, schemaname, relname);
    (void)cref;
    return ParseFuncOrColumn(pstate, list_make1(makeString(colname)), list_make1(node), false,
                             false, true);
}

static Node *transformColumnRef(ParseState *pstate, ColumnRef *cref)
{
    // The number of dotted names alone decides their meaning: column, relation.column,
    // schema.relation.column, or database.schema.relation.column. The longer forms drop their
    // outer names and end in qualified_column.
    List *fields = cref->fields;
    int numnames = list_length(fields);
    switch (numnames) {
    case 1: {
        char *name = strVal(linitial(fields));
        // The order of the attempts is the precedence: a column called "value" hides the
        // substitute, and a column named like a relation hides that relation's whole row.
        Node *node = colNameToVar(pstate, name, false);
        if (node != nullptr)
            return node;
        // Where the caller has set valueSubstitute, the bare name "value" stands for that node.
        // Each reference gets a copy of its own, so that later changes to one place in the tree do
        // not show up in another.
        if (pstate->valueSubstitute != nullptr && strcmp(name, "value") == 0)
            return (Node *)copyObject(pstate->valueSubstitute);
        /* The old form "SELECT t FROM t": the whole row of t. */
        int levels_up;
        if (refnameRangeTblEntry(pstate, nullptr, name, &levels_up) != nullptr)
            return transformWholeRowRef(pstate, nullptr, name);
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                        errmsg("column \"%s\" does not exist", name)));
        __builtin_unreachable();
    }
    case 2:
        return qualified_column(pstate, cref, nullptr, strVal(linitial(fields)),
                                strVal(lsecond(fields)));
    case 3:
        return qualified_column(pstate, cref, strVal(linitial(fields)), strVal(lsecond(fields)),
                                strVal(lthird(fields)));
    case 4: {
        char *name1 = strVal(linitial(fields));
        // The database name carries no information beyond this check: it must be the connected
        // database, and is then dropped. A null name, when the lookup finds nothing, is refused in
        // the same way.
        char *dbname = get_database_name(MyDatabaseId);
        if (dbname == nullptr || strcmp(name1, dbname) != 0)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("cross-database references are not implemented: %s",
                                   NameListToString(fields))));
        return qualified_column(pstate, cref, strVal(lsecond(fields)), strVal(lthird(fields)),
                                strVal(lfourth(fields)));
    }
    default:
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("improper qualified name (too many dotted names): %s",
                               NameListToString(fields))));
    }
}

/* The highest parameter number a statement may use: the protocol counts a
 * statement's parameters in 16 signed bits, so none beyond could be given
 * a type or a value. */
constexpr int kMaxParamNumber = INT16_MAX;

static Node *transformParamRef(ParseState *pstate, ParamRef *pref)
{
    // Parameter numbers belong to the statement as a whole, so types are read and recorded at the
    // outermost level. $1 in a sub-select and $1 outside it share one slot.
    int paramno = pref->number;
    ParseState *toppstate = pstate;
    while (toppstate->parentState != nullptr)
        toppstate = toppstate->parentState;

    if (paramno <= 0)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_PARAMETER),
                        errmsg("there is no parameter $%d", paramno)));
    // With a fixed parameter list a number beyond its end is an error. With variableParams the
    // list grows to fit: if one type is known and $3 appears, the array becomes three long, slot 1
    // is copied, and slots 2 and 3 start as 0.
    if (paramno > toppstate->numParams) {
        if (!toppstate->variableParams || paramno > kMaxParamNumber)
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_PARAMETER),
                            errmsg("there is no parameter $%d", paramno)));
        /* Grow the array; new entries are not typed yet. */
        Oid *grown = palloc0_array(Oid, paramno);
        if (toppstate->numParams > 0)
            memcpy(grown, toppstate->paramTypes, toppstate->numParams * sizeof(Oid));
        toppstate->paramTypes = grown;
        toppstate->numParams = paramno;
    }
    // The slot of a parameter that is referenced but has no type becomes UNKNOWN. InvalidOid is
    // thereby left for numbers skipped so far: after a lone $3, slots 1 and 2 are still 0, and
    // each changes only when its own reference is analysed.
    if (toppstate->variableParams && toppstate->paramTypes[paramno - 1] == InvalidOid)
        toppstate->paramTypes[paramno - 1] = UNKNOWNOID;

    // The node takes its type from the slot as it stands now. Parameter numbers count from 1, the
    // array from 0.
    Param *param = makeNode(Param);
    param->paramkind = PARAM_NUM;
    param->paramid = paramno;
    param->paramtype = toppstate->paramTypes[paramno - 1];
    /* A domain's input and receive functions are its base type's, so a
     * value bound to a parameter of domain type has passed none of the
     * domain's checks: it gets them here as a cast to the domain would
     * (NOT NULL, CHECK and the base type's typmod), whatever path gave the
     * parameter its type and its value. */
    if (OidIsValid(param->paramtype) && param->paramtype != UNKNOWNOID)
        return coerce_to_domain((Node *)param, InvalidOid, param->paramtype, COERCE_IMPLICIT_CAST,
                                false, false);
    return (Node *)param;
}

static Node *typecast_expression(ParseState *pstate, Node *expr, TypeName *typename_)
{
    Oid inputType = exprType(expr);
    // The target type is resolved from its name here, and typename_->typmod carries a length or
    // precision such as the 10 of varchar(10) into the coercion. A null result from
    // coerce_to_target_type means that no conversion is allowed even at the explicit level, and
    // becomes the error below.
    Oid targetType = typenameTypeId(typename_);
    if (inputType == InvalidOid)
        return expr; /* the NULL of a rule placeholder */
    Node *result = coerce_to_target_type(pstate, expr, inputType, targetType, typename_->typmod,
                                         COERCION_EXPLICIT, COERCE_EXPLICIT_CAST);
    if (result == nullptr)
        ereport(ERROR, (errcode(ERRCODE_CANNOT_COERCE),
                        errmsg("cannot cast type %s to %s", format_type_be(inputType),
                               format_type_be(targetType))));
    return result;
}

static bool is_null_literal(Node *n)
{
    // Only the bare word NULL counts. A constant that carries a type name is not matched, so a
    // typed null keeps its ordinary comparison.
    return n != nullptr && IsA(n, A_Const) && nodeTag(&((A_Const *)n)->val) == T_Null &&
           ((A_Const *)n)->typename_ == nullptr;
}

static bool is_single_name(List *name, const char *op)
{
    // A schema-qualified operator has more than one name in its list and never matches, so the
    // special treatment of "=" and "<>" applies only to the plain spelling.
    return list_length(name) == 1 && strcmp(strVal(linitial(name)), op) == 0;
}

static Node *transformSubLink(ParseState *pstate, SubLink *sublink);

/* The comparison of two row constructors, column by column; repeated: the
 * left row was analysed before. */
static Node *make_row_op(ParseState *pstate, List *opname, Node *ltree, Node *rtree, bool repeated)
{
    // Both rows arrive raw. The row nodes themselves are never passed to transformExpr; their
    // columns are, one pair at a time, so that each pair can resolve its own operator from its own
    // types.
    List *largs = ((RowExpr *)ltree)->args;
    List *rargs = ((RowExpr *)rtree)->args;
    if (list_length(largs) != list_length(rargs))
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("unequal number of entries in row expression")));
    // The last name in the list is the operator itself; the ones before it are a schema.
    const char *oprname = strVal(llast(opname));
    BoolExprType boolop;
    // The operator selects how the column results are joined: (a, b) = (c, d) becomes a = c AND b
    // = d, while (a, b) <> (c, d) becomes a <> c OR b <> d, since one differing column is enough.
    if (strcmp(oprname, "=") == 0 || strcmp(oprname, "<") == 0 || strcmp(oprname, "<=") == 0 ||
        strcmp(oprname, ">") == 0 || strcmp(oprname, ">=") == 0)
        boolop = AND_EXPR;
    else if (strcmp(oprname, "<>") == 0)
        boolop = OR_EXPR;
    else
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("operator %s is not supported for row expressions", oprname)));
    // Rows without columns leave nothing to join, so the result is the neutral value of the
    // connective: true for AND, false for OR.
    if (largs == NIL)
        return makeBoolConst(boolop == AND_EXPR, false);

    // The joined expression grows to the left: three columns give ((c1 AND c2) AND c3), and a
    // single column gives its comparison without any BoolExpr. The caller's repeated flag is
    // handed to each left column, because only the address of the row, not those of its columns,
    // was entered in the table.
    Node *result = nullptr;
    ListCell *l, *r;
    forboth(l, largs, r, rargs)
    {
        Node *cmp =
            (Node *)make_op(pstate, opname, transformOperand(pstate, (Node *)lfirst(l), repeated),
                            transformExpr(pstate, (Node *)lfirst(r)));
        cmp = coerce_to_boolean(pstate, cmp, "row comparison");
        result = result == nullptr ? cmp : (Node *)makeBoolExpr(boolop, list_make2(result, cmp));
    }
    return result;
}

static Expr *make_distinct_op(ParseState *pstate, List *opname, Node *ltree, Node *rtree)
{
    // Built as an ordinary operator call and then retagged in place, which works because
    // DistinctExpr shares the layout of OpExpr. The boolean test must come first, while the node
    // is still an OpExpr, since the retagged node is used as a condition.
    Expr *result = make_op(pstate, opname, ltree, rtree);
    if (((OpExpr *)result)->opresulttype != BOOLOID)
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("IS DISTINCT FROM requires = operator to yield boolean")));
    NodeSetTag(result, T_DistinctExpr);
    return result;
}

static Node *make_row_distinct_op(ParseState *pstate, List *opname, Node *ltree, Node *rtree)
{
    // As in make_row_op, the rows are raw and are taken apart here. No coercion to boolean is
    // needed, because make_distinct_op has already insisted on a boolean operator.
    List *largs = ((RowExpr *)ltree)->args;
    List *rargs = ((RowExpr *)rtree)->args;
    if (list_length(largs) != list_length(rargs))
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("unequal number of entries in row expression")));
    // Two rows without columns have nothing in which they could differ, so they are not distinct.
    if (largs == NIL)
        return makeBoolConst(false, false);
    Node *result = nullptr;
    ListCell *l, *r;
    forboth(l, largs, r, rargs)
    {
        Node *cmp = (Node *)make_distinct_op(pstate, opname, transformExpr(pstate, (Node *)lfirst(l)),
                                             transformExpr(pstate, (Node *)lfirst(r)));
        // One distinct column makes the rows distinct, hence OR whatever the number of columns.
        result = result == nullptr ? cmp : (Node *)makeBoolExpr(OR_EXPR, list_make2(result, cmp));
    }
    return result;
}

static Node *transformAExprOp(ParseState *pstate, A_Expr *a)
{
    // The special forms are recognised on the raw tree and in this order, before any operand is
    // analysed: once analysed, a bare NULL would be a Const and no longer an A_Const. For a prefix
    // operator lexpr is null.
    Node *lexpr = a->lexpr;
    Node *rexpr = a->rexpr;

    /* "x = NULL" as "x IS NULL", when asked for. */
    if (Transform_null_equals && is_single_name(a->name, "=") &&
        (is_null_literal(lexpr) || is_null_literal(rexpr))) {
        // The other operand goes into the test still raw, and transformExpr analyses it from
        // there. For "NULL = NULL" the left side is taken as the literal and the right one as the
        // argument, giving NULL IS NULL.
        NullTest *n = makeNode(NullTest);
        n->nulltesttype = IS_NULL;
        n->arg = (Expr *)(is_null_literal(lexpr) ? rexpr : lexpr);
        return transformExpr(pstate, (Node *)n);
    }
    if (lexpr != nullptr && IsA(lexpr, RowExpr) && rexpr != nullptr && IsA(rexpr, SubLink) &&
        ((SubLink *)rexpr)->subLinkType == EXPR_SUBLINK) {
        /* (a, b) op (SELECT ...): a row comparison against the sub-select. */
        SubLink *s = (SubLink *)rexpr;
        // The sub-select node is changed in place: the row's raw columns become its lefthand list
        // and the operator its operName. transformSubLink then analyses those columns and pairs
        // them with the sub-select's output, so nothing may be analysed here first.
        s->subLinkType = MULTIEXPR_SUBLINK;
        s->lefthand = ((RowExpr *)lexpr)->args;
        s->operName = a->name;
        return transformExpr(pstate, (Node *)s);
    }
    // Asked exactly once per comparison, since the question also records the operand: a second
    // call would report it as seen and count first-time work as repeated. A missing left operand
    // is entered too, but transformExpr returns at once for null, before anything is counted.
    bool repeated = operand_seen_before(pstate, lexpr);
    if (lexpr != nullptr && IsA(lexpr, RowExpr) && rexpr != nullptr && IsA(rexpr, RowExpr))
        return make_row_op(pstate, a->name, lexpr, rexpr, repeated);
    return (Node *)make_op(pstate, a->name, transformOperand(pstate, lexpr, repeated),
                           transformExpr(pstate, rexpr));
}

/* IS [NOT] OF, decided now: a boolean literal. */
static Node *transformAExprOf(ParseState *pstate, A_Expr *a)
{
    // The operand is analysed only to learn its type, so errors in it are still reported, but the
    // resulting tree is dropped and is never evaluated.
    Node *lexpr = transformExpr(pstate, a->lexpr);
    Oid ltype = exprType(lexpr);
    bool matched = false;
    ListCell *telem;
    // Types match only when their OIDs are equal; no coercion is considered. For an int4 operand,
    // IS OF (int8, int4) fails on the first name, matches on the second and stops. A later name
    // must not be looked at after a match, because matched is overwritten in each round.
    foreach (telem, (List *)a->rexpr) {
        Oid rtype = LookupTypeName((TypeName *)lfirst(telem));
        matched = rtype == ltype;
        if (matched)
            break;
    }
    // The grammar marks IS NOT OF by the operator name "!=", which just flips the answer.
    if (strcmp(strVal(linitial(a->name)), "!=") == 0)
        matched = !matched;
    // The answer is phrased as a raw literal, 't' or 'f' with the type name bool, so that
    // transformExpr makes the boolean constant through the usual cast of a typed literal.
    A_Const *n = makeNode(A_Const);
    n->val.type = T_String;
    n->val.val.str = (char *)(matched ? "t" : "f");
    n->typename_ = makeTypeName((char *)"bool");
    return transformExpr(pstate, (Node *)n);
}

static Node *transformAExpr(ParseState *pstate, A_Expr *a)
{
    switch (a->kind) {
    case AEXPR_OP:
        return transformAExprOp(pstate, a);
    case AEXPR_AND:
    case AEXPR_OR: {
        // The word is used only in the error text of coerce_to_boolean when an operand is not
        // boolean. Each raw AND or OR gives a BoolExpr with two arguments; chains stay nested.
        const char *construct = a->kind == AEXPR_AND ? "AND" : "OR";
        Node *lexpr = coerce_to_boolean(pstate, transformExpr(pstate, a->lexpr), construct);
        Node *rexpr = coerce_to_boolean(pstate, transformExpr(pstate, a->rexpr), construct);
        return (Node *)makeBoolExpr(a->kind == AEXPR_AND ? AND_EXPR : OR_EXPR,
                                    list_make2(lexpr, rexpr));
    }
    case AEXPR_NOT: {
        Node *rexpr = coerce_to_boolean(pstate, transformExpr(pstate, a->rexpr), "NOT");
        return (Node *)makeBoolExpr(NOT_EXPR, list_make1(rexpr));
    }
    case AEXPR_OP_ANY:
    case AEXPR_OP_ALL:
        // The right operand here is an array value, analysed like any other expression; quantified
        // comparisons with a sub-select arrive as SubLink nodes and go through transformSubLink
        // instead.
        return (Node *)make_scalar_array_op(pstate, a->name, a->kind == AEXPR_OP_ANY,
                                            transformExpr(pstate, a->lexpr),
                                            transformExpr(pstate, a->rexpr));
    case AEXPR_DISTINCT:
        // Two row constructors are passed on raw, because make_row_distinct_op analyses their
        // columns itself. In all other cases the operands are analysed as whole values.
        if (a->lexpr != nullptr && IsA(a->lexpr, RowExpr) && a->rexpr != nullptr &&
            IsA(a->rexpr, RowExpr))
            return make_row_distinct_op(pstate, a->name, a->lexpr, a->rexpr);
        return (Node *)make_distinct_op(pstate, a->name, transformExpr(pstate, a->lexpr),
                                        transformExpr(pstate, a->rexpr));
    case AEXPR_NULLIF: {
        // The same retagging as for IS DISTINCT FROM: NULLIF needs the equality operator chosen
        // for its two operands, so it starts as that operator's call. opresulttype still holds the
        // operator's boolean afterwards, not the type of the operands.
        Expr *result = make_op(pstate, a->name, transformExpr(pstate, a->lexpr),
                               transformExpr(pstate, a->rexpr));
        if (((OpExpr *)result)->opresulttype != BOOLOID)
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("NULLIF requires = operator to yield boolean")));
        NodeSetTag(result, T_NullIfExpr);
        return (Node *)result;
    }
    case AEXPR_OF:
        return transformAExprOf(pstate, a);
    }
    elog(ERROR, "unrecognized A_Expr kind: %d", (int)a->kind);
}

/* The operator of one column of a quantified sub-select comparison. */
static Oid sublink_column_operator(List *opname, Node *lexpr, TargetEntry *tent)
{
    // The operator is looked up from the types of the left expression and of the sub-select's
    // column. The last argument, false, asks oper to raise an error itself when there is none, so
    // the tuple is used without a check.
    Operator optup = oper(opname, exprType(lexpr), exprType((Node *)tent->expr), false);
    Form_zq_operator opform = (Form_zq_operator)GETSTRUCT(optup);
    const char *oprname = strVal(llast(opname));
    if (opform->oprresult != BOOLOID)
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("operator %s must return type boolean, not type %s", oprname,
                               format_type_be(opform->oprresult)),
                        errhint("The operator of a quantified predicate subquery must return "
                                "type boolean.")));
    if (get_func_retset(opform->oprcode))
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("operator %s must not return a set", oprname),
                        errhint("The operator of a quantified predicate subquery must return "
                                "type boolean.")));
    // The OID has to be read before the cache entry is released; opform points into the same tuple
    // and must not be used after that either.
    Oid opno = oprid(optup);
    ReleaseSysCache(optup);
    return opno;
}

static Node *transformSubLink(ParseState *pstate, SubLink *sublink)
{
    if (sublink->subselect != nullptr && IsA(sublink->subselect, Query))
        return (Node *)sublink; /* already analysed */
    // Noted on the level that contains the sub-select, not on the outermost one.
    pstate->hasSubLinks = true;
    // Passing pstate as the parent lets the sub-select refer to columns of the queries around it.
    // Analysis can return a list of queries, but only a single SELECT can serve as an expression.
    List *qtrees = parse_sub_analyze(sublink->subselect, pstate);
    Query *qtree = list_length(qtrees) == 1 ? (Query *)linitial(qtrees) : nullptr;
    if (qtree == nullptr || !IsA(qtree, Query) || qtree->commandType != CMD_SELECT ||
        qtree->resultRelation != 0)
        elog(ERROR, "bad query in sub-select");
    // The analysed query replaces the raw one in the node itself, so a second pass over this node
    // stops at the test on entry.
    sublink->subselect = (Node *)qtree;

    // EXISTS asks only whether there is a row, so the number and types of the columns are not
    // checked and the comparison fields are cleared.
    if (sublink->subLinkType == EXISTS_SUBLINK) {
        sublink->lefthand = NIL;
        sublink->operName = NIL;
        sublink->operOids = NIL;
        sublink->useOr = false;
        return (Node *)sublink;
    }
    if (sublink->subLinkType == EXPR_SUBLINK || sublink->subLinkType == ARRAY_SUBLINK) {
        // A scalar or ARRAY sub-select must deliver one visible column. Entries marked resjunk
        // exist only for the query's own work, such as sorting: "SELECT a FROM t ORDER BY b" has a
        // and a junk b in its list and passes, while "SELECT a, b FROM t" is refused.
        ListCell *tlist_item = list_head(qtree->targetList);
        if (tlist_item == nullptr || ((TargetEntry *)lfirst(tlist_item))->resjunk)
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                            errmsg("subquery must return a column")));
        while ((tlist_item = lnext(tlist_item)) != nullptr)
            if (!((TargetEntry *)lfirst(tlist_item))->resjunk)
                ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                                errmsg("subquery must return only one column")));
        sublink->lefthand = NIL;
        sublink->operName = NIL;
        sublink->operOids = NIL;
        sublink->useOr = false;
        return (Node *)sublink;
    }

    /* ALL, ANY and row comparisons. */
    List *left_list = NIL;
    ListCell *l;
    // The left expressions belong to the outer query and are analysed with its ParseState. The
    // list stored in the node then holds typed expressions, from which the operators are resolved
    // below.
    foreach (l, sublink->lefthand)
        left_list = lappend(left_list, transformExpr(pstate, (Node *)lfirst(l)));
    sublink->lefthand = left_list;

    // Has to be settled before the operator name is read below, so that the operators are looked
    // up for "=" and not for "<>". The NOT itself is put around the finished node at the end.
    bool needNot = false;
    if (sublink->subLinkType == ALL_SUBLINK && is_single_name(sublink->operName, "<>")) {
        /* x <> ALL (...) is NOT (x = ANY (...)). */
        sublink->subLinkType = ANY_SUBLINK;
        sublink->operName = list_make1(makeString((char *)"="));
        needNot = true;
    }
    List *op = sublink->operName;
    const char *opname = strVal(llast(op));
    // For rows compared with "<>" one differing column decides, so the column results are to be
    // joined by OR; for other operators by AND. With more than one left column only "=" and "<>"
    // are accepted, while a single column may use any operator that passes
    // sublink_column_operator.
    sublink->useOr = strcmp(opname, "<>") == 0;
    if (list_length(left_list) > 1 && strcmp(opname, "=") != 0 && strcmp(opname, "<>") != 0)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("row comparison cannot use operator %s", opname)));

    // Walks the left expressions and the visible output columns in step and appends one operator
    // per pair, so operOids runs parallel to lefthand. For (a, b) = ANY (SELECT c, d, e) the left
    // list is used up when e is reached: too many columns. With SELECT c alone, b is left over
    // after the loop: too few.
    sublink->operOids = NIL;
    ListCell *ll_item = list_head(left_list);
    ListCell *tl;
    foreach (tl, qtree->targetList) {
        auto *tent = (TargetEntry *)lfirst(tl);
        if (tent->resjunk)
            continue;
        if (ll_item == nullptr)
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("subquery has too many columns")));
        sublink->operOids =
            lappend_oid(sublink->operOids, sublink_column_operator(op, (Node *)lfirst(ll_item), tent));
        ll_item = lnext(ll_item);
    }
    if (ll_item != nullptr)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("subquery has too few columns")));

    if (needNot) {
        Node *expr = coerce_to_boolean(pstate, (Node *)sublink, "NOT");
        return (Node *)makeBoolExpr(NOT_EXPR, list_make1(expr));
    }
    return (Node *)sublink;
}

static Node *transformCaseExpr(ParseState *pstate, CaseExpr *c)
{
    if (OidIsValid(c->casetype))
        return (Node *)c; /* already analysed */
    // The result is a new node and the raw CASE is left as it was. casetype is set only on the new
    // node, which is what the test above relies on.
    CaseExpr *newc = makeNode(CaseExpr);

    // Null for the form without an argument, "CASE WHEN condition", because transformExpr passes
    // null through; the conditions are then used as written.
    Node *arg = transformExpr(pstate, (Node *)c->arg);
    CaseTestExpr *placeholder = nullptr;
    if (arg != nullptr) {
        // The placeholder needs a definite type before any WHEN operator can be resolved, so an
        // untyped literal as argument is settled as text here.
        if (exprType(arg) == UNKNOWNOID)
            arg = coerce_to_common_type(pstate, arg, TEXTOID, "CASE");
        // Stands for the value of the argument in the WHEN comparisons and carries only its type
        // and typmod. The argument is thus held once, in newc->arg, instead of being copied into
        // each branch. The same placeholder node is shared by the branches; transformExpr returns
        // it unchanged.
        placeholder = makeNode(CaseTestExpr);
        placeholder->typeId = exprType(arg);
        placeholder->typeMod = exprTypmod(arg);
    }
    newc->arg = (Expr *)arg;

    List *newargs = NIL;
    List *typeids = NIL;
    ListCell *l;
    foreach (l, c->args) {
        auto *w = (CaseWhen *)lfirst(l);
        Node *warg = (Node *)w->expr;
        // "CASE x WHEN 1" turns into the raw expression placeholder = 1, analysed like any
        // comparison, so each WHEN may resolve to a different equality operator.
        if (placeholder != nullptr)
            warg = (Node *)makeSimpleA_Expr(AEXPR_OP, "=", (Node *)placeholder, warg);
        CaseWhen *neww = makeNode(CaseWhen);
        neww->expr = (Expr *)coerce_to_boolean(pstate, transformExpr(pstate, warg), "CASE/WHEN");
        neww->result = (Expr *)transformExpr(pstate, (Node *)w->result);
        newargs = lappend(newargs, neww);
        typeids = lappend_oid(typeids, exprType((Node *)neww->result));
    }
    newc->args = newargs;

    Node *defresult = (Node *)c->defresult;
    // A missing ELSE means NULL. Writing it as a raw literal lets the code below treat both forms
    // alike; its type is UNKNOWN.
    if (defresult == nullptr) {
        A_Const *n = makeNode(A_Const);
        n->val.type = T_Null;
        defresult = (Node *)n;
    }
    newc->defresult = (Expr *)transformExpr(pstate, defresult);

    /* The ELSE result's type is considered first. */
    typeids = lcons_oid(exprType((Node *)newc->defresult), typeids);
    // The common type can be chosen only when all results have been analysed, so coercion needs a
    // second pass over the new list. For "CASE WHEN c THEN 1 ELSE 2.5 END" the types are offered
    // in the order numeric, int4.
    Oid ptype = select_common_type(typeids, "CASE");
    newc->casetype = ptype;
    newc->defresult =
        (Expr *)coerce_to_common_type(pstate, (Node *)newc->defresult, ptype, "CASE/ELSE");
    foreach (l, newc->args) {
        auto *w = (CaseWhen *)lfirst(l);
        w->result = (Expr *)coerce_to_common_type(pstate, (Node *)w->result, ptype, "CASE/WHEN");
    }
    return (Node *)newc;
}

/* Analyses a list of expressions and coerces them to their common type. */
static List *transform_to_common_type(ParseState *pstate, List *args, const char *context,
                                      Oid *common)
{
    // Two passes, since the common type depends on the types of all members: the first analyses
    // and collects types, the second coerces the analysed nodes. The input list is not changed,
    // and the order of its members is kept.
    List *newargs = NIL;
    List *typeids = NIL;
    ListCell *l;
    foreach (l, args) {
        Node *e = transformExpr(pstate, (Node *)lfirst(l));
        newargs = lappend(newargs, e);
        typeids = lappend_oid(typeids, exprType(e));
    }
    *common = select_common_type(typeids, context);
    List *coerced = NIL;
    foreach (l, newargs)
        coerced = lappend(coerced, coerce_to_common_type(pstate, (Node *)lfirst(l), *common, context));
    return coerced;
}

static Node *transformArrayExpr(ParseState *pstate, ArrayExpr *a)
{
    ArrayExpr *newa = makeNode(ArrayExpr);
    Oid element_type;
    newa->elements = transform_to_common_type(pstate, a->elements, "ARRAY", &element_type);
    // For ARRAY[1, 2] the common type is int4, which has an array type, and the case is done. For
    // ARRAY[ARRAY[1], ARRAY[2]] it is int4[], which has no array type of its own; that type then
    // serves as the result's type, its element int4 is looked up, and multidims is set.
    Oid array_type = get_array_type(element_type);
    if (OidIsValid(array_type)) {
        newa->array_typeid = array_type;
        newa->element_typeid = element_type;
        newa->multidims = false;
        return (Node *)newa;
    }
    /* The elements are arrays: a multi-dimensional array. */
    array_type = element_type;
    element_type = get_element_type(array_type);
    // Neither an array type above nor an element type below: the common type can be no array's
    // element and is no array itself.
    if (!OidIsValid(element_type))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("could not find array type for data type %s",
                               format_type_be(array_type))));
    newa->array_typeid = array_type;
    newa->element_typeid = element_type;
    newa->multidims = true;
    return (Node *)newa;
}

static Node *transformIndirection(ParseState *pstate, Node *basenode, List *indirection)
{
    // basenode is already analysed. Neighbouring subscripts are gathered into one ArrayRef, and a
    // field name ends the run. For x[1][2].f[3], the subscripts 1 and 2 are applied to x together,
    // f is taken from that result, and 3 is applied to f after the loop.
    Node *result = basenode;
    List *subscripts = NIL;
    ListCell *i;
    foreach (i, indirection) {
        Node *n = (Node *)lfirst(i);
        if (IsA(n, A_Indices)) {
            subscripts = lappend(subscripts, n);
            continue;
        }
        Assert(IsA(n, String));
        if (subscripts != NIL)
            result = (Node *)transformArraySubscripts(pstate, result, exprType(result),
                                                      InvalidOid, -1, subscripts, nullptr);
        // The gathered subscripts are used up by the reference just built; keeping them would
        // apply them again to the field.
        subscripts = NIL;
        result = ParseFuncOrColumn(pstate, list_make1(n), list_make1(result), false, false, true);
    }
    if (subscripts != NIL)
        result = (Node *)transformArraySubscripts(pstate, result, exprType(result), InvalidOid,
                                                  -1, subscripts, nullptr);
    return result;
}

/* A subscript bound coerced to int4 (1 when absent). */
static Node *subscript_bound(ParseState *pstate, Node *bound)
{
    // A bound is absent when a slice is mixed with a plain subscript: in a[1:2][3] the second pair
    // has only its upper bound, and 1 is filled in, which reads as [1:3].
    if (bound == nullptr)
        return (Node *)makeConst(INT4OID, sizeof(int32), Int32GetDatum(1), false, true);
    // Assignment level accepts more conversions than an implicit cast would. The type used in the
    // error text is fixed, because any failure means that the bound cannot become an integer.
    Node *subexpr = transformExpr(pstate, bound);
    subexpr = coerce_to_target_type(pstate, subexpr, exprType(subexpr), INT4OID, -1,
                                    COERCION_ASSIGNMENT, COERCE_IMPLICIT_CAST);
    if (subexpr == nullptr)
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("array subscript must have type integer")));
    return subexpr;
}

} // namespace

Node *transformExpr(ParseState *pstate, Node *expr)
{
    // Absent parts, such as the left operand of a prefix operator or the argument of a plain CASE,
    // are passed in without a test by the callers and come back as null, uncounted.
    if (expr == nullptr)
        return nullptr;
    // These checks come before any recursion, so each level of nesting passes through them.
    check_stack_depth();
    CHECK_FOR_INTERRUPTS();
    count_analysed_node(pstate);

    switch (nodeTag(expr)) {
    case T_ColumnRef:
        return transformColumnRef(pstate, (ColumnRef *)expr);
    case T_ParamRef:
        return transformParamRef(pstate, (ParamRef *)expr);
    case T_A_Const: {
        A_Const *con = (A_Const *)expr;
        // A literal with a type name, such as date '2001-01-01', first becomes an untyped constant
        // and is then cast exactly as an explicit cast would be.
        Node *result = (Node *)make_const(&con->val);
        if (con->typename_ != nullptr)
            result = typecast_expression(pstate, result, con->typename_);
        return result;
    }
    case T_A_Indirection: {
        A_Indirection *ind = (A_Indirection *)expr;
        // The base is analysed first, because the subscripts and fields are resolved from its
        // type.
        return transformIndirection(pstate, transformExpr(pstate, ind->arg), ind->indirection);
    }
    case T_TypeCast: {
        TypeCast *tc = (TypeCast *)expr;
        return typecast_expression(pstate, transformExpr(pstate, tc->arg), tc->typename_);
    }
    case T_A_Expr:
        return transformAExpr(pstate, (A_Expr *)expr);
    case T_FuncCall: {
        FuncCall *fn = (FuncCall *)expr;
        // Arguments come before the function lookup, because the choice among functions of one
        // name depends on the argument types.
        List *targs = NIL;
        ListCell *args;
        foreach (args, fn->args)
            targs = lappend(targs, transformExpr(pstate, (Node *)lfirst(args)));
        return ParseFuncOrColumn(pstate, fn->funcname, targs, fn->agg_star, fn->agg_distinct,
                                 false);
    }
    case T_SubLink:
        return transformSubLink(pstate, (SubLink *)expr);
    case T_CaseExpr:
        return transformCaseExpr(pstate, (CaseExpr *)expr);
    case T_ArrayExpr:
        return transformArrayExpr(pstate, (ArrayExpr *)expr);
    case T_RowExpr: {
        RowExpr *r = (RowExpr *)expr;
        // The columns keep their own types and the row is an anonymous record. The node is built
        // anew, so the raw row can be analysed again where it is shared.
        RowExpr *newr = makeNode(RowExpr);
        ListCell *l;
        foreach (l, r->args)
            newr->args = lappend(newr->args, transformExpr(pstate, (Node *)lfirst(l)));
        newr->row_typeid = RECORDOID;
        newr->row_format = COERCE_IMPLICIT_CAST;
        return (Node *)newr;
    }
    case T_CoalesceExpr: {
        CoalesceExpr *c = (CoalesceExpr *)expr;
        CoalesceExpr *newc = makeNode(CoalesceExpr);
        // The helper also stores the type of the whole expression, through its last argument, next
        // to the coerced arguments.
        newc->args = transform_to_common_type(pstate, c->args, "COALESCE", &newc->coalescetype);
        return (Node *)newc;
    }
    case T_MinMaxExpr: {
        MinMaxExpr *m = (MinMaxExpr *)expr;
        MinMaxExpr *newm = makeNode(MinMaxExpr);
        newm->op = m->op;
        newm->args =
            transform_to_common_type(pstate, m->args, "GREATEST/LEAST", &newm->minmaxtype);
        return (Node *)newm;
    }
    case T_NullTest: {
        NullTest *n = (NullTest *)expr;
        // Changed in place, unlike the constructs above that build a new node. Another pass finds
        // an argument that is already typed and gets it back from transformExpr.
        n->arg = (Expr *)transformExpr(pstate, (Node *)n->arg);
        return expr;
    }
    case T_BooleanTest: {
        BooleanTest *b = (BooleanTest *)expr;
        // Indexed by booltesttype, so the order must follow the enum, from IS TRUE to IS NOT
        // UNKNOWN. The range check below must stay ahead of the lookup, and a new member of the
        // enum needs an entry here.
        static const char *const kConstructs[] = {"IS TRUE",  "IS NOT TRUE",  "IS FALSE",
                                                  "IS NOT FALSE", "IS UNKNOWN", "IS NOT UNKNOWN"};
        if ((int)b->booltesttype < 0 || (int)b->booltesttype > IS_NOT_UNKNOWN)
            elog(ERROR, "unrecognized booltesttype: %d", (int)b->booltesttype);
        b->arg = (Expr *)coerce_to_boolean(pstate, transformExpr(pstate, (Node *)b->arg),
                                           kConstructs[b->booltesttype]);
        return expr;
    }
    /* Already analysed. */
    case T_Var:
    case T_Const:
    case T_Param:
    case T_Aggref:
    case T_ArrayRef:
    case T_FuncExpr:
    case T_OpExpr:
    case T_DistinctExpr:
    case T_ScalarArrayOpExpr:
    case T_NullIfExpr:
    case T_BoolExpr:
    case T_FieldSelect:
    case T_FieldStore:
    case T_RelabelType:
    case T_ConvertRowtypeExpr:
    case T_CaseTestExpr:
    case T_CoerceToDomain:
    case T_CoerceToDomainValue:
    case T_SetToDefault:
        return expr;
    default:
        elog(ERROR, "unrecognized node type: %d", (int)nodeTag(expr));
    }
}

namespace
{

/* The Const of a literal value. */
Const *make_const(Value *value)
{
    // The last two arguments of makeConst tell whether the value is null and whether it is held in
    // the Datum itself; the second is the type's length.
    switch (nodeTag(value)) {
    case T_Integer:
        return makeConst(INT4OID, sizeof(int32), Int32GetDatum((int32)intVal(value)), false,
                         true);
    case T_Float: {
        /* Digits that fit 64 bits are an integer; others a numeric. */
        int64 val64;
        // With true as second argument scanint8 returns false instead of raising an error.
        // 3000000000 fits 64 bits but exceeds the int4 maximum of 2147483647, so it becomes an
        // int8. 1.5 and 99999999999999999999 do not scan and become numeric. -1 as typmod sets no
        // precision.
        if (scanint8(strVal(value), true, &val64)) {
            if (val64 >= INT32_MIN && val64 <= INT32_MAX)
                return makeConst(INT4OID, sizeof(int32), Int32GetDatum((int32)val64), false,
                                 true);
            return makeConst(INT8OID, sizeof(int64), Int64GetDatum(val64), false, false);
        }
        Datum val = DirectFunctionCall3(numeric_in, CStringGetDatum(strVal(value)),
                                        ObjectIdGetDatum(InvalidOid), Int32GetDatum(-1));
        return makeConst(NUMERICOID, -1, val, false, false);
    }
    case T_String:
        // A quoted literal has no type yet: it stays a C string (length -2) of type UNKNOWN until
        // its context supplies a type.
        return makeConst(UNKNOWNOID, -2, CStringGetDatum(strVal(value)), false, false);
    case T_BitString: {
        Datum val = DirectFunctionCall3(bit_in, CStringGetDatum(strVal(value)),
                                        ObjectIdGetDatum(InvalidOid), Int32GetDatum(-1));
        return makeConst(BITOID, -1, val, false, false);
    }
    case T_Null:
        // NULL is UNKNOWN in the same way, so it can take whatever type its surroundings need.
        return makeConst(UNKNOWNOID, -2, (Datum)0, true, false);
    default:
        elog(ERROR, "unrecognized node type: %d", (int)nodeTag(value));
    }
}

} // namespace

Oid transformArrayType(Oid arrayType)
{
    HeapTuple type_tuple_array =
        SearchSysCache(CACHE_TYPE_BY_OID, ObjectIdGetDatum(arrayType), 0, 0, 0);
    if (!HeapTupleIsValid(type_tuple_array))
        elog(ERROR, "cache lookup failed for type %u", arrayType);
    // Copied out before the cache entry is released. A type without elements has 0 here, which is
    // the sign that it cannot be subscripted.
    Oid elementType = ((Form_zq_type)GETSTRUCT(type_tuple_array))->typelem;
    ReleaseSysCache(type_tuple_array);
    if (elementType == InvalidOid)
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("cannot subscript type %s because it is not an array",
                               format_type_be(arrayType))));
    return elementType;
}

ArrayRef *transformArraySubscripts(ParseState *pstate, Node *arrayBase, Oid arrayType,
                                   Oid elementType, int32 elementTypMod, List *indirection,
                                   Node *assignFrom)
{
    // Callers that do not know the element type pass InvalidOid and have it looked up, with an
    // error for types that are not arrays. transformIndirection relies on this.
    if (!OidIsValid(elementType))
        elementType = transformArrayType(arrayType);

    bool isSlice = false;
    ListCell *idx;
    // One lower bound anywhere makes the whole reference a slice. This must be known before the
    // bounds are built, since earlier subscripts without a lower bound then need one too.
    foreach (idx, indirection)
        if (((A_Indices *)lfirst(idx))->lidx != nullptr) {
            isSlice = true;
            break;
        }
    // For an int4[] column a, reading a[1] gives int4 and reading a[1:2] gives int4[]. An
    // assignment to either gives int4[], because its result is the whole array with the new value
    // put in.
    Oid resultType = (isSlice || assignFrom != nullptr) ? arrayType : elementType;

    List *upperIndexpr = NIL;
    List *lowerIndexpr = NIL;
    foreach (idx, indirection) {
        auto *ai = (A_Indices *)lfirst(idx);
        // For a plain element reference the lower list stays NIL; for a slice both lists have the
        // same length, with absent lower bounds filled in by subscript_bound.
        if (isSlice)
            lowerIndexpr = lappend(lowerIndexpr, subscript_bound(pstate, ai->lidx));
        upperIndexpr = lappend(upperIndexpr, subscript_bound(pstate, ai->uidx));
    }

    if (assignFrom != nullptr) {
        // The assigned value must be an element, or an array when the target is a slice: a[1] = v
        // needs an int4 for an int4[] column, a[1:2] = v an int4[]. The types are compared before
        // coercion, so the error can name the original one.
        Oid typesource = exprType(assignFrom);
        Oid typeneeded = isSlice ? arrayType : elementType;
        Node *coerced = coerce_to_target_type(pstate, assignFrom, typesource, typeneeded,
                                              elementTypMod, COERCION_ASSIGNMENT,
                                              COERCE_IMPLICIT_CAST);
        if (coerced == nullptr)
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("array assignment requires type %s but expression is of type %s",
                                   format_type_be(typeneeded), format_type_be(typesource)),
                            errhint("You will need to rewrite or cast the expression.")));
        assignFrom = coerced;
    }

    // With assignFrom null the node reads from the array, otherwise it stores into it. arrayBase
    // is used as given, so it must be analysed already.
    ArrayRef *aref = makeNode(ArrayRef);
    aref->refrestype = resultType;
    aref->refarraytype = arrayType;
    aref->refelemtype = elementType;
    aref->refupperindexpr = upperIndexpr;
    aref->reflowerindexpr = lowerIndexpr;
    aref->refexpr = (Expr *)arrayBase;
    aref->refassgnexpr = (Expr *)assignFrom;
    return aref;
}
