/*
 * Writes one expression tree as SQL: column references, constants with the
 * casts that read them back as the same type, operators and functions
 * under names that resolve to the same objects, casts (shown or hidden),
 * CASE, sub-selects and the other expression forms.
 *
 * Without the paren flag every compound expression is fully parenthesised;
 * with it, get_rule_expr_paren asks isSimpleNode whether operator
 * precedence makes the parentheses unnecessary.  String constants double
 * their quotes and take the E prefix when they hold a backslash or a
 * control character, so the text is safe to execute again.
 */
#include <cstring>

#include "server/access/common/tupdesc.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/catalog_structs.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/syscache.h"
#include "server/catalog/typcache.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/executor/funcapi.h"
#include "server/nodes/value.h"
#include "server/parser/parse_expr.h"
#include "server/types/format_type.h"
#include "server/types/quote_text.h"
#include "server/types/ruleutils_internal.h"

namespace zq_ruleutils
{
namespace
{
// Turns an expression tree into text by recursive descent. get_rule_expr switches on the node tag
// and hands the node to a writer, which appends to the shared buffer in reading order and calls
// back for its operands. Operands that may need parentheses go through get_rule_expr_paren
// together with their parent. Without the paren flag the writers bracket themselves through
// open_paren and close_paren; with it those two write nothing, and isSimpleNode decides for each
// operand. The showimplicit argument says whether an implicit cast at the top of an operand is
// written, and each writer chooses it for its own operands.
void get_rule_expr_paren(Node *node, DeparseContext *context, bool showimplicit, Node *parentNode);
} // namespace

namespace
{

// Calls must be paired with close_paren around the same node. Without the paren flag, a + b * c
// comes out as (a + (b * c)), one pair from each operator; with the flag these calls add nothing.
void open_paren(DeparseContext *context)
{
    if (!PRETTY_PAREN(context))
        appendStringInfoChar(context->buf, '(');
}

void close_paren(DeparseContext *context)
{
    if (!PRETTY_PAREN(context))
        appendStringInfoChar(context->buf, ')');
}

Node *first_arg(List *args)
{
    return static_cast<Node *>(linitial(args));
}

/* The operator's name when it is binary and one character long. */
const char *get_simple_binary_op_name(OpExpr *expr)
{
    // Null covers unary operators, longer symbols such as <=, and operators that need the
    // OPERATOR(...) form, whose text is longer than one character. isSimpleNode then makes no
    // assumption about their precedence.
    if (list_length(expr->args) != 2)
        return nullptr;
    Node *arg1 = first_arg(expr->args);
    Node *arg2 = static_cast<Node *>(lsecond(expr->args));
    const char *op = generate_operator_name(expr->opno, exprType(arg1), exprType(arg2));
    return strlen(op) == 1 ? op : nullptr;
}

// The node must already be known to be a FuncExpr, since the cast is unchecked. Both formats
// count, because a cast is printed as arg::type or as the bare argument and so puts no call
// parentheses around it.
bool is_cast_call(Node *node)
{
    auto format = reinterpret_cast<FuncExpr *>(node)->funcformat;
    return format == COERCE_EXPLICIT_CAST || format == COERCE_IMPLICIT_CAST;
}

/* Parents whose own syntax delimits their arguments. */
bool is_delimiting_parent(Node *parentNode)
{
    // In COALESCE(a = b, c) the commas and brackets already bound the operand. A function call
    // used as a cast is left out: in a = b::text the cast would apply to b alone.
    switch (nodeTag(parentNode)) {
    case T_FuncExpr:
        return !is_cast_call(parentNode);
    case T_ArrayRef:
    case T_ArrayExpr:
    case T_RowExpr:
    case T_CoalesceExpr:
    case T_MinMaxExpr:
    case T_NullIfExpr:
    case T_Aggref:
    case T_CaseExpr:
        return true;
    default:
        return false;
    }
}

// Returns true when node can stand without parentheses directly under parentNode. A wrong true
// changes the meaning of the text, while a wrong false only adds a redundant pair, so doubtful
// cases return false.
bool isSimpleNode(Node *node, Node *parentNode, int prettyFlags)
{
    if (node == nullptr)
        return false;
    switch (nodeTag(node)) {
    // The text of these forms is a single token or carries its own delimiters, so the parent does
    // not matter.
    case T_Var:
    case T_Const:
    case T_Param:
    case T_CoerceToDomainValue:
    case T_SetToDefault:
    case T_ArrayRef:
    case T_ArrayExpr:
    case T_RowExpr:
    case T_CoalesceExpr:
    case T_MinMaxExpr:
    case T_NullIfExpr:
    case T_Aggref:
    case T_FuncExpr:
    case T_CaseExpr:
        return true;
    case T_FieldSelect:
        return !IsA(parentNode, FieldSelect);
    case T_FieldStore:
        return !IsA(parentNode, FieldStore);
    // A cast is as simple as its argument, judged with the cast as the parent. A column under it
    // is simple; an operator is not, since a cast is not a delimiting parent.
    case T_RelabelType:
        return isSimpleNode(reinterpret_cast<Node *>(reinterpret_cast<RelabelType *>(node)->arg), node,
                            prettyFlags);
    case T_ConvertRowtypeExpr:
        return isSimpleNode(reinterpret_cast<Node *>(reinterpret_cast<ConvertRowtypeExpr *>(node)->arg),
                            node, prettyFlags);
    case T_CoerceToDomain:
        return isSimpleNode(reinterpret_cast<Node *>(reinterpret_cast<CoerceToDomain *>(node)->arg),
                            node, prettyFlags);
    case T_OpExpr:
        // Compares precedence in two classes, + - and * / %. Under the flag, (a - b) - c prints as
        // a - b - c because the inner node is the first operand, whereas a - (b - c) keeps its
        // parentheses because it is the second.
        if ((prettyFlags & PRETTYFLAG_PAREN) && IsA(parentNode, OpExpr)) {
            const char *op = get_simple_binary_op_name(reinterpret_cast<OpExpr *>(node));
            const char *parentOp = get_simple_binary_op_name(reinterpret_cast<OpExpr *>(parentNode));
            // Without a one-character symbol on both sides the relative precedence is not worked
            // out here, so the operand is parenthesised.
            if (!op || !parentOp)
                return false;
            // Since op is known to be exactly one character long, strchr cannot match the
            // terminator of the class string, which it would do for an empty symbol.
            bool is_lopriop = strchr("+-", *op) != nullptr;
            bool is_hipriop = strchr("*/%", *op) != nullptr;
            if (!is_lopriop && !is_hipriop)
                return false;
            bool is_lopriparent = strchr("+-", *parentOp) != nullptr;
            bool is_hipriparent = strchr("*/%", *parentOp) != nullptr;
            if (!is_lopriparent && !is_hipriparent)
                return false;
            // The operand binds tighter than its parent: b * c under a + needs nothing. The
            // reverse below, b + c under a *, would be regrouped without parentheses.
            if (is_hipriop && is_lopriparent)
                return true;
            if (is_lopriop && is_hipriparent)
                return false;
            /* Same class: left-associative, so only the left operand. */
            return node == first_arg(reinterpret_cast<OpExpr *>(parentNode)->args);
        }
        // An operator whose parent is not an operator is judged like the tests listed next.
        [[fallthrough]];
    case T_DistinctExpr:
    case T_SubLink:
    case T_NullTest:
    case T_BooleanTest:
        // AND, OR and NOT bind more loosely than these forms, so a = b AND c IS NULL needs no
        // parentheses. Under another parent, such as a boolean test, the pair stays: (a = b) IS
        // TRUE.
        return IsA(parentNode, BoolExpr) || is_delimiting_parent(parentNode);
    case T_BoolExpr:
        if (IsA(parentNode, BoolExpr)) {
            if (!(prettyFlags & PRETTYFLAG_PAREN))
                return false;
            BoolExprType type = reinterpret_cast<BoolExpr *>(node)->boolop;
            BoolExprType parentType = reinterpret_cast<BoolExpr *>(parentNode)->boolop;
            // AND and NOT can stand bare under AND or OR, but not under NOT: NOT (a AND b) must
            // keep its pair. OR binds loosest and is bare only under another OR, so a AND (b OR c)
            // keeps its pair too.
            switch (type) {
            case NOT_EXPR:
            case AND_EXPR:
                return parentType == AND_EXPR || parentType == OR_EXPR;
            case OR_EXPR:
                return parentType == OR_EXPR;
            }
            return false;
        }
        return is_delimiting_parent(parentNode);
    // Any node type not named above gets parentheses under the flag. A ScalarArrayOpExpr inside an
    // AND is one example.
    default:
        return false;
    }
}

// The items are separated by commas, which bind more loosely than any operator, so no parenthesis
// check is made. An empty list writes nothing.
void get_rule_expr_list(List *args, DeparseContext *context, bool showimplicit)
{
    const char *sep = "";
    ListCell *l;
    foreach (l, args) {
        appendStringInfoString(context->buf, sep);
        get_rule_expr(static_cast<Node *>(lfirst(l)), context, showimplicit);
        sep = ", ";
    }
}

// Prints a, t.a, s.t.a or t.*, depending on what get_names_for_var returned. The schema goes out
// only together with the table name.
void get_var_expr(Var *var, DeparseContext *context)
{
    StringInfo buf = context->buf;
    char *schemaname, *refname, *attname;
    get_names_for_var(var, 0, context, &schemaname, &refname, &attname);
    // A whole-row reference gets its table name even when prefixes are not asked for, since a bare
    // * would mean the columns of every table.
    if (refname && (context->varprefix || attname == nullptr)) {
        if (schemaname)
            appendStringInfo(buf, "%s.", quote_identifier(schemaname));
        appendStringInfo(buf, "%s.", refname_for_sql(refname));
    }
    appendStringInfoString(buf, attname ? quote_identifier(attname) : "*");
}

// Writes the value in the text form of its type's output function, then adds a type label where
// the bare literal would be read back as some other type.
void get_const_expr(Const *constval, DeparseContext *context)
{
    StringInfo buf = context->buf;
    if (constval->constisnull) {
        // A bare NULL has no type of its own, so the label is written for every type here,
        // including those that need none on a value.
        appendStringInfo(buf, "NULL::%s", format_type_with_typemod(constval->consttype, -1));
        return;
    }
    Oid typoutput;
    bool typIsVarlena;
    getTypeOutputInfo(constval->consttype, &typoutput, &typIsVarlena);
    char *extval = DatumGetCString(OidFunctionCall1(typoutput, constval->constvalue));

    bool isfloat = false;
    switch (constval->consttype) {
    case BOOLOID:
        appendStringInfoString(buf, strcmp(extval, "t") == 0 ? "true" : "false");
        break;
    case INT2OID:
    case INT4OID:
    case INT8OID:
    case OIDOID:
    case FLOAT4OID:
    case FLOAT8OID:
    case NUMERICOID:
        /* Digits read back as a number; NaN and Infinity need quotes. */
        if (strspn(extval, "0123456789+-eE.") == strlen(extval)) {
            appendStringInfoString(buf, extval);
            // Records whether the digits would be read as a non-integer number: true for 1.5 or
            // 1e30, false for 15. It stays false for a quoted NaN.
            isfloat = strcspn(extval, "eE.") != strlen(extval);
        } else {
            appendStringInfo(buf, "'%s'", extval);
        }
        break;
    case BITOID:
    case VARBITOID:
        appendStringInfo(buf, "B'%s'", extval);
        break;
    default: {
        size_t len = strlen(extval);
        // The E has to stand before the opening quote, so the whole value is checked before any of
        // it is written.
        if (literal_needs_escape_prefix(extval, len, true))
            appendStringInfoChar(buf, 'E');
        appendStringInfoChar(buf, '\'');
        append_literal_body(buf, extval, len, true);
        appendStringInfoChar(buf, '\'');
        break;
    }
    }
    // The buffer holds its own copy of the text by now, and only the type is needed from here on.
    pfree(extval);

    // The first three types are read back as themselves without help. For numeric, 1.5 is already
    // read as numeric, but 15 would become an integer and a quoted NaN an untyped string, so both
    // get the label. The other types, such as int8 or text, are labelled too.
    switch (constval->consttype) {
    case BOOLOID:
    case INT4OID:
    case UNKNOWNOID:
        break;
    case NUMERICOID:
        if (isfloat)
            break;
        [[fallthrough]];
    default:
        appendStringInfo(buf, "::%s", format_type_with_typemod(constval->consttype, -1));
        break;
    }
}

// Numbered and executor parameters are written alike, as $3 for number 3, so the text does not
// tell them apart. The last form is a mere marker and cannot be parsed back.
void get_param_expr(Param *param, DeparseContext *context)
{
    switch (param->paramkind) {
    case PARAM_NAMED:
        appendStringInfo(context->buf, "$%s", param->paramname);
        break;
    case PARAM_NUM:
    case PARAM_EXEC:
        appendStringInfo(context->buf, "$%d", param->paramid);
        break;
    default:
        appendStringInfoString(context->buf, "(param)");
        break;
    }
}

void get_agg_expr(Aggref *aggref, DeparseContext *context)
{
    // The aggregate is looked up with a single argument type. This is taken from target even for
    // the star form, where target itself is not printed.
    Oid argtype = exprType(reinterpret_cast<Node *>(aggref->target));
    appendStringInfo(context->buf, "%s(%s", generate_function_name(aggref->aggfnoid, 1, &argtype),
                     aggref->aggdistinct ? "DISTINCT " : "");
    if (aggref->aggstar)
        appendStringInfoChar(context->buf, '*');
    else
        get_rule_expr(reinterpret_cast<Node *>(aggref->target), context, true);
    appendStringInfoChar(context->buf, ')');
}

// Operands are written with implicit casts shown, because their types are what selected the
// operator; hiding a cast could make the text resolve to a different one.
void get_oper_expr(OpExpr *expr, DeparseContext *context)
{
    StringInfo buf = context->buf;
    Oid opno = expr->opno;
    List *args = expr->args;
    open_paren(context);
    if (list_length(args) == 2) {
        Node *arg1 = first_arg(args);
        Node *arg2 = static_cast<Node *>(lsecond(args));
        get_rule_expr_paren(arg1, context, true, reinterpret_cast<Node *>(expr));
        // The types passed are those of the operands as they stand in the tree, not the operator's
        // declared ones, so the lookup repeats what a parser would do.
        appendStringInfo(buf, " %s ", generate_operator_name(opno, exprType(arg1), exprType(arg2)));
        get_rule_expr_paren(arg2, context, true, reinterpret_cast<Node *>(expr));
    } else {
        Node *arg = first_arg(args);
        // One argument does not tell on which side the symbol goes, so the kind is read from the
        // catalog. It is copied out before the tuple is released.
        HeapTuple tp = SearchSysCache(CACHE_OPER_BY_OID, ObjectIdGetDatum(opno), 0, 0, 0);
        if (!HeapTupleIsValid(tp))
            elog(ERROR, "cache lookup failed for operator %u", opno);
        char oprkind = ((Form_zq_operator)GETSTRUCT(tp))->oprkind;
        ReleaseSysCache(tp);
        switch (oprkind) {
        case 'l':
            // InvalidOid marks the empty side: the left one for a prefix operator here, the right
            // one for a postfix operator below. The space keeps the symbol apart from an operand
            // that starts with a symbol itself.
            appendStringInfo(buf, "%s ", generate_operator_name(opno, InvalidOid, exprType(arg)));
            get_rule_expr_paren(arg, context, true, reinterpret_cast<Node *>(expr));
            break;
        case 'r':
            get_rule_expr_paren(arg, context, true, reinterpret_cast<Node *>(expr));
            appendStringInfo(buf, " %s", generate_operator_name(opno, exprType(arg), InvalidOid));
            break;
        default:
            elog(ERROR, "bogus oprkind: %d", oprkind);
        }
    }
    close_paren(context);
}

/* "(arg)::type" of a shown cast; the parentheses only without the paren flag. */
void get_cast(Node *arg, Node *castnode, Oid resulttype, int32 typmod, DeparseContext *context)
{
    // For a column x this gives (x)::integer without the paren flag and x::integer with it. With
    // the flag, a + b still becomes (a + b)::integer, because get_rule_expr_paren finds an
    // operator under a cast not simple. An implicit cast directly below the shown one is hidden.
    open_paren(context);
    get_rule_expr_paren(arg, context, false, castnode);
    close_paren(context);
    appendStringInfo(context->buf, "::%s", format_type_with_typemod(resulttype, typmod));
}

// A function node takes one of three forms: a hidden implicit cast prints just its argument, a
// visible cast prints as arg::type, and the rest print as a call.
void get_func_expr(FuncExpr *expr, DeparseContext *context, bool showimplicit)
{
    StringInfo buf = context->buf;
    if (expr->funcformat == COERCE_IMPLICIT_CAST && !showimplicit) {
        // Only the first argument is the value being cast; further arguments of a cast function
        // are not printed.
        get_rule_expr_paren(first_arg(expr->args), context, false, reinterpret_cast<Node *>(expr));
        return;
    }
    if (expr->funcformat == COERCE_EXPLICIT_CAST || expr->funcformat == COERCE_IMPLICIT_CAST) {
        int32 coercedTypmod;
        // A length coercion carries its limit in the node, so that the type can print as, for
        // example, character varying(10). For other casts -1 prints the type without a modifier.
        if (!exprIsLengthCoercion(reinterpret_cast<Node *>(expr), &coercedTypmod))
            coercedTypmod = -1;
        get_cast(first_arg(expr->args), reinterpret_cast<Node *>(expr), expr->funcresulttype,
                 coercedTypmod, context);
        return;
    }
    Oid argtypes[FUNC_MAX_ARGS];
    int nargs = 0;
    ListCell *l;
    foreach (l, expr->args) {
        // The check must come before the store, since argtypes has room for exactly FUNC_MAX_ARGS
        // entries.
        if (nargs >= FUNC_MAX_ARGS)
            ereport(ERROR, (errcode(ERRCODE_TOO_MANY_ARGUMENTS), errmsg("too many arguments")));
        argtypes[nargs++] = exprType(static_cast<Node *>(lfirst(l)));
    }
    // The types had to be collected in a pass of their own, because the name is written before the
    // arguments and its qualification depends on them. The arguments then show their implicit
    // casts, so that the same overload is chosen on reading back.
    appendStringInfo(buf, "%s(", generate_function_name(expr->funcid, nargs, argtypes));
    get_rule_expr_list(expr->args, context, true);
    appendStringInfoChar(buf, ')');
}

// One pair of parentheses encloses the whole form, and a second one encloses the sub-query when
// something precedes it: (a IN (SELECT ...)) and (EXISTS (SELECT ...)), but (SELECT ...) and
// ARRAY(SELECT ...).
void get_sublink_expr(SubLink *sublink, DeparseContext *context)
{
    StringInfo buf = context->buf;
    Query *query = reinterpret_cast<Query *>(sublink->subselect);
    appendStringInfoString(buf, sublink->subLinkType == ARRAY_SUBLINK ? "ARRAY(" : "(");

    if (sublink->lefthand != NIL) {
        // Several left-hand expressions form a row and need their own brackets, as in ((a, b) IN
        // (SELECT ...)); a single one goes without.
        bool several = list_length(sublink->lefthand) > 1;
        if (several)
            appendStringInfoChar(buf, '(');
        get_rule_expr_list(sublink->lefthand, context, true);
        if (several)
            appendStringInfoChar(buf, ')');
        appendStringInfoChar(buf, ' ');
    }

    bool need_paren = true;
    switch (sublink->subLinkType) {
    case EXISTS_SUBLINK:
        appendStringInfoString(buf, "EXISTS ");
        break;
    case ANY_SUBLINK:
        // IN is used only for an unqualified =. A qualified name keeps the ANY spelling, since IN
        // could not say which operator is meant.
        if (list_length(sublink->operName) == 1 && strcmp(strVal(linitial(sublink->operName)), "=") == 0) {
            appendStringInfoString(buf, "IN ");
            break;
        }
        print_operator_name(buf, sublink->operName);
        appendStringInfoString(buf, " ANY ");
        break;
    case ALL_SUBLINK:
        print_operator_name(buf, sublink->operName);
        appendStringInfoString(buf, " ALL ");
        break;
    case MULTIEXPR_SUBLINK:
        print_operator_name(buf, sublink->operName);
        appendStringInfoChar(buf, ' ');
        break;
    case EXPR_SUBLINK:
    case ARRAY_SUBLINK:
        // Nothing stands between the opening text and the sub-query here, so the first parenthesis
        // already serves it, and one is closed at the end instead of two.
        need_paren = false;
        break;
    default:
        elog(ERROR, "unrecognized sublink type: %d", (int)sublink->subLinkType);
    }
    if (need_paren)
        appendStringInfoChar(buf, '(');
    // The current namespaces are passed along so that columns of the enclosing queries can be
    // resolved from inside the sub-query.
    get_query_def(query, buf, context->namespaces, nullptr, context->prettyFlags, context->indentLevel);
    appendStringInfoString(buf, need_paren ? "))" : ")");
}

void get_field_select(FieldSelect *fselect, DeparseContext *context)
{
    Node *arg = reinterpret_cast<Node *>(fselect->arg);
    // Written without parentheses, t.a would be read as column a of table t, not as field a of the
    // value t. A subscripted value or another field selection is already unambiguous, so nesting
    // prints as (t).a.b.
    bool bare = IsA(arg, ArrayRef) || IsA(arg, FieldSelect);
    if (!bare)
        appendStringInfoChar(context->buf, '(');
    get_rule_expr(arg, context, true);
    if (!bare)
        appendStringInfoChar(context->buf, ')');

    const char *fieldname;
    // The anonymous record type has no field names of its own, so the column is traced back to the
    // expression that built the row.
    if (IsA(arg, Var) && reinterpret_cast<Var *>(arg)->vartype == RECORDOID) {
        fieldname = get_name_for_var_field(reinterpret_cast<Var *>(arg), fselect->fieldnum, 0, context);
    } else {
        Oid typid;
        TupleDesc tupdesc;
        if (get_expr_result_type(arg, &typid, &tupdesc) != TypeFuncComposite || tupdesc == nullptr)
            tupdesc = lookup_rowtype_tupdesc(exprType(arg), exprTypmod(arg));
        // Field numbers count from 1 while the descriptor's array counts from 0.
        Assert(fselect->fieldnum >= 1 && fselect->fieldnum <= tupdesc->natts);
        fieldname = NameStr(tupdesc->attrs[fselect->fieldnum - 1]->attname);
    }
    appendStringInfo(context->buf, ".%s", quote_identifier(fieldname));
}

/* One WHEN arm of a CASE with a test value: only the compared value. */
void get_case_when_value(Node *w, DeparseContext *context)
{
    // With a test value, an arm is stored as a comparison of that value with something, and CASE x
    // WHEN 1 shows only the right operand, 1. A comparison with true may have been reduced to the
    // test value alone, and one with false to its negation, hence the two constants below.
    if (IsA(w, OpExpr))
        get_rule_expr(static_cast<Node *>(lsecond(reinterpret_cast<OpExpr *>(w)->args)), context, false);
    else if (IsA(w, CaseTestExpr))
        appendStringInfoString(context->buf, "TRUE");
    else if (IsA(w, BoolExpr) && reinterpret_cast<BoolExpr *>(w)->boolop == NOT_EXPR)
        appendStringInfoString(context->buf, "FALSE");
    else
        elog(ERROR, "unexpected CASE WHEN clause: %d", (int)nodeTag(w));
}

void get_case_expr(CaseExpr *caseexpr, DeparseContext *context)
{
    StringInfo buf = context->buf;
    // The step added here is taken back by END, which applies the negative step before its own
    // line. WHEN and ELSE therefore sit one step deeper, with CASE and END at the same level.
    appendContextKeyword(context, "CASE", 0, PRETTYINDENT_VAR, 0);
    if (caseexpr->arg) {
        appendStringInfoChar(buf, ' ');
        get_rule_expr(reinterpret_cast<Node *>(caseexpr->arg), context, true);
    }
    ListCell *l;
    foreach (l, caseexpr->args) {
        auto *when = static_cast<CaseWhen *>(lfirst(l));
        // Without the indent flag appendContextKeyword writes no separator, so the space comes
        // from here; with the flag its newline does the job. The same holds before ELSE and END.
        if (!PRETTY_INDENT(context))
            appendStringInfoChar(buf, ' ');
        appendContextKeyword(context, "WHEN ", 0, 0, 0);
        if (caseexpr->arg)
            get_case_when_value(reinterpret_cast<Node *>(when->expr), context);
        else
            get_rule_expr(reinterpret_cast<Node *>(when->expr), context, false);
        appendStringInfoString(buf, " THEN ");
        get_rule_expr(reinterpret_cast<Node *>(when->result), context, true);
    }
    if (!PRETTY_INDENT(context))
        appendStringInfoChar(buf, ' ');
    appendContextKeyword(context, "ELSE ", 0, 0, 0);
    get_rule_expr(reinterpret_cast<Node *>(caseexpr->defresult), context, true);
    if (!PRETTY_INDENT(context))
        appendStringInfoChar(buf, ' ');
    appendContextKeyword(context, "END", -PRETTYINDENT_VAR, 0, 0);
}

void get_row_expr(RowExpr *rowexpr, DeparseContext *context)
{
    StringInfo buf = context->buf;
    TupleDesc tupdesc = nullptr;
    // A named row type supplies a descriptor to line the arguments up with; an anonymous record
    // has none, and its arguments are all printed.
    if (rowexpr->row_typeid != RECORDOID)
        tupdesc = lookup_rowtype_tupdesc(rowexpr->row_typeid, -1);
    appendStringInfoString(buf, "ROW(");
    const char *sep = "";
    int i = 0;
    ListCell *arg;
    foreach (arg, rowexpr->args) {
        // The arguments include positions for dropped columns, which ROW(...) text cannot mention.
        // The index advances for skipped ones as well, so that it stays in step with the
        // descriptor.
        bool dropped = tupdesc && i < tupdesc->natts && tupdesc->attrs[i]->attisdropped;
        i++;
        if (dropped)
            continue;
        appendStringInfoString(buf, sep);
        get_rule_expr(static_cast<Node *>(lfirst(arg)), context, true);
        sep = ", ";
    }
    // Columns beyond the given arguments are filled with NULL so that the row has the full width
    // of its type. With four columns, the second dropped, and three arguments a, b, c, the loop
    // prints a and c, and this adds one NULL: ROW(a, c, NULL).
    if (tupdesc) {
        for (; i < tupdesc->natts; i++) {
            if (!tupdesc->attrs[i]->attisdropped) {
                appendStringInfo(buf, "%sNULL", sep);
                sep = ", ";
            }
        }
    }
    appendStringInfoChar(buf, ')');
    // Only a cast asked for explicitly is written; a row converted implicitly is left for the
    // context to convert again.
    if (rowexpr->row_format == COERCE_EXPLICIT_CAST)
        appendStringInfo(buf, "::%s", format_type_with_typemod(rowexpr->row_typeid, -1));
}

void get_scalar_array_op(ScalarArrayOpExpr *expr, DeparseContext *context)
{
    Node *arg1 = first_arg(expr->args);
    Node *arg2 = static_cast<Node *>(lsecond(expr->args));
    open_paren(context);
    get_rule_expr_paren(arg1, context, true, reinterpret_cast<Node *>(expr));
    // The operator compares the left value with single elements, so it is looked up with the
    // array's element type and not with the array type. The parenthesis after ANY or ALL is part
    // of the syntax and is written whatever the flags.
    appendStringInfo(context->buf, " %s %s (",
                     generate_operator_name(expr->opno, exprType(arg1),
                                            get_element_type(exprType(arg2))),
                     expr->useOr ? "ANY" : "ALL");
    get_rule_expr_paren(arg2, context, true, reinterpret_cast<Node *>(expr));
    appendStringInfoChar(context->buf, ')');
    close_paren(context);
}

// AND and OR take any number of operands inside a single pair, as in (a AND b AND c). Implicit
// casts directly on the operands are not shown.
void get_bool_expr(BoolExpr *expr, DeparseContext *context)
{
    const char *sep;
    switch (expr->boolop) {
    case AND_EXPR:
        sep = " AND ";
        break;
    case OR_EXPR:
        sep = " OR ";
        break;
    case NOT_EXPR:
        // NOT has one operand and puts its keyword in front, so it is finished here instead of
        // joining the separator loop.
        open_paren(context);
        appendStringInfoString(context->buf, "NOT ");
        get_rule_expr_paren(first_arg(expr->args), context, false, reinterpret_cast<Node *>(expr));
        close_paren(context);
        return;
    default:
        elog(ERROR, "unrecognized boolop: %d", (int)expr->boolop);
        return;
    }
    open_paren(context);
    const char *s = "";
    ListCell *l;
    foreach (l, expr->args) {
        appendStringInfoString(context->buf, s);
        get_rule_expr_paren(static_cast<Node *>(lfirst(l)), context, false, reinterpret_cast<Node *>(expr));
        s = sep;
    }
    close_paren(context);
}

// Shared by the postfix tests. The test node itself is passed as the parent, so under the paren
// flag a comparison gets its parentheses, as in (a = b) IS NULL, while a plain column does not.
void get_test_expr(Node *node, Node *arg, const char *suffix, bool showimplicit, DeparseContext *context)
{
    open_paren(context);
    get_rule_expr_paren(arg, context, showimplicit, node);
    appendStringInfoString(context->buf, suffix);
    close_paren(context);
}

void get_null_test(NullTest *ntest, DeparseContext *context)
{
    const char *suffix;
    switch (ntest->nulltesttype) {
    case IS_NULL:
        suffix = " IS NULL";
        break;
    case IS_NOT_NULL:
        suffix = " IS NOT NULL";
        break;
    default:
        elog(ERROR, "unrecognized nulltesttype: %d", (int)ntest->nulltesttype);
        return;
    }
    // Implicit casts on the operand are shown here, whereas get_boolean_test hides them.
    get_test_expr(reinterpret_cast<Node *>(ntest), reinterpret_cast<Node *>(ntest->arg), suffix, true,
                  context);
}

void get_boolean_test(BooleanTest *btest, DeparseContext *context)
{
    // Indexed directly by booltesttype, so the strings must stay in the order of the enumeration,
    // ending with IS_NOT_UNKNOWN. The range check below protects the index.
    static const char *const suffixes[] = {" IS TRUE",     " IS NOT TRUE",  " IS FALSE",
                                           " IS NOT FALSE", " IS UNKNOWN", " IS NOT UNKNOWN"};
    if ((int)btest->booltesttype < 0 || btest->booltesttype > IS_NOT_UNKNOWN)
        elog(ERROR, "unrecognized booltesttype: %d", (int)btest->booltesttype);
    get_test_expr(reinterpret_cast<Node *>(btest), reinterpret_cast<Node *>(btest->arg),
                  suffixes[btest->booltesttype], false, context);
}

// The name has to bring its own opening parenthesis, as in "COALESCE("; only the closing one is
// added here.
void get_funclike(const char *name, List *args, DeparseContext *context)
{
    appendStringInfoString(context->buf, name);
    get_rule_expr_list(args, context, true);
    appendStringInfoChar(context->buf, ')');
}

} // namespace

namespace
{

void get_rule_expr_paren(Node *node, DeparseContext *context, bool showimplicit, Node *parentNode)
{
    // Without the paren flag nothing is added, because the operand's own writer brackets it. With
    // the flag, b + c below a * is bracketed here, giving a * (b + c).
    bool need_paren = PRETTY_PAREN(context) && !isSimpleNode(node, parentNode, context->prettyFlags);
    if (need_paren)
        appendStringInfoChar(context->buf, '(');
    get_rule_expr(node, context, showimplicit);
    if (need_paren)
        appendStringInfoChar(context->buf, ')');
}

} // namespace

void get_rule_expr(Node *node, DeparseContext *context, bool showimplicit)
{
    StringInfo buf = context->buf;
    // A null node writes nothing, which lets optional parts be passed in unchecked.
    if (node == nullptr)
        return;
    switch (nodeTag(node)) {
    case T_Var:
        get_var_expr(reinterpret_cast<Var *>(node), context);
        break;
    case T_Const:
        get_const_expr(reinterpret_cast<Const *>(node), context);
        break;
    case T_Param:
        get_param_expr(reinterpret_cast<Param *>(node), context);
        break;
    case T_Aggref:
        get_agg_expr(reinterpret_cast<Aggref *>(node), context);
        break;
    case T_ArrayRef: {
        auto *aref = reinterpret_cast<ArrayRef *>(node);
        Node *arr = reinterpret_cast<Node *>(aref->refexpr);
        // A subscript can follow a column or a field selection directly; after anything else it
        // needs brackets, as in (f(x))[1].
        bool bare = IsA(arr, Var) || IsA(arr, FieldSelect);
        if (!bare)
            appendStringInfoChar(buf, '(');
        get_rule_expr(arr, context, showimplicit);
        if (!bare)
            appendStringInfoChar(buf, ')');
        printSubscripts(aref, context);
        // An assignment to an array element belongs to the statement that performs it, so one
        // found inside an expression is an error.
        if (aref->refassgnexpr)
            elog(ERROR, "unexpected refassgnexpr");
        break;
    }
    case T_FuncExpr:
        get_func_expr(reinterpret_cast<FuncExpr *>(node), context, showimplicit);
        break;
    case T_OpExpr:
        get_oper_expr(reinterpret_cast<OpExpr *>(node), context);
        break;
    // Written from its two operands alone; the operator stored in the node is not consulted, so
    // there is no name to resolve.
    case T_DistinctExpr: {
        auto *expr = reinterpret_cast<DistinctExpr *>(node);
        open_paren(context);
        get_rule_expr_paren(first_arg(expr->args), context, true, node);
        appendStringInfoString(buf, " IS DISTINCT FROM ");
        get_rule_expr_paren(static_cast<Node *>(lsecond(expr->args)), context, true, node);
        close_paren(context);
        break;
    }
    case T_ScalarArrayOpExpr:
        get_scalar_array_op(reinterpret_cast<ScalarArrayOpExpr *>(node), context);
        break;
    case T_BoolExpr:
        get_bool_expr(reinterpret_cast<BoolExpr *>(node), context);
        break;
    case T_SubLink:
        get_sublink_expr(reinterpret_cast<SubLink *>(node), context);
        break;
    case T_SubPlan:
        // A subplan is what planning made of a sub-select. This text only describes it and cannot
        // be parsed back.
        appendStringInfoString(buf, reinterpret_cast<SubPlan *>(node)->useHashTable ? "(hashed subplan)"
                                                                                    : "(subplan)");
        break;
    case T_FieldSelect:
        get_field_select(reinterpret_cast<FieldSelect *>(node), context);
        break;
    case T_FieldStore:
        elog(ERROR, "unexpected FieldStore");
        break;
    case T_RelabelType: {
        auto *relabel = reinterpret_cast<RelabelType *>(node);
        Node *arg = reinterpret_cast<Node *>(relabel->arg);
        // When the cast is hidden, the argument is still judged with the cast node as its parent,
        // so under the paren flag an operator below it keeps its parentheses.
        if (relabel->relabelformat == COERCE_IMPLICIT_CAST && !showimplicit)
            get_rule_expr_paren(arg, context, false, node);
        else
            get_cast(arg, node, relabel->resulttype, relabel->resulttypmod, context);
        break;
    }
    case T_ConvertRowtypeExpr: {
        auto *convert = reinterpret_cast<ConvertRowtypeExpr *>(node);
        Node *arg = reinterpret_cast<Node *>(convert->arg);
        if (convert->convertformat == COERCE_IMPLICIT_CAST && !showimplicit)
            get_rule_expr_paren(arg, context, false, node);
        else
            get_cast(arg, node, convert->resulttype, -1, context);
        break;
    }
    case T_CoerceToDomain: {
        auto *ctest = reinterpret_cast<CoerceToDomain *>(node);
        Node *arg = reinterpret_cast<Node *>(ctest->arg);
        if (ctest->coercionformat == COERCE_IMPLICIT_CAST && !showimplicit)
            get_rule_expr(arg, context, false);
        else
            get_cast(arg, node, ctest->resulttype, ctest->resulttypmod, context);
        break;
    }
    case T_CaseExpr:
        get_case_expr(reinterpret_cast<CaseExpr *>(node), context);
        break;
    case T_ArrayExpr:
        appendStringInfoString(buf, "ARRAY[");
        get_rule_expr_list(reinterpret_cast<ArrayExpr *>(node)->elements, context, true);
        appendStringInfoChar(buf, ']');
        break;
    case T_RowExpr:
        get_row_expr(reinterpret_cast<RowExpr *>(node), context);
        break;
    case T_CoalesceExpr:
        get_funclike("COALESCE(", reinterpret_cast<CoalesceExpr *>(node)->args, context);
        break;
    case T_MinMaxExpr: {
        auto *minmax = reinterpret_cast<MinMaxExpr *>(node);
        get_funclike(minmax->op == IS_GREATEST ? "GREATEST(" : "LEAST(", minmax->args, context);
        break;
    }
    case T_NullIfExpr:
        get_funclike("NULLIF(", reinterpret_cast<NullIfExpr *>(node)->args, context);
        break;
    case T_NullTest:
        get_null_test(reinterpret_cast<NullTest *>(node), context);
        break;
    case T_BooleanTest:
        get_boolean_test(reinterpret_cast<BooleanTest *>(node), context);
        break;
    case T_CoerceToDomainValue:
        // Inside a domain's check constraint the value being tested is written with this keyword.
        appendStringInfoString(buf, "VALUE");
        break;
    case T_SetToDefault:
        appendStringInfoString(buf, "DEFAULT");
        break;
    // A bare list is written comma-separated without brackets, which the caller must supply where
    // the syntax needs them. It hands showimplicit on unchanged.
    case T_List:
        get_rule_expr_list(reinterpret_cast<List *>(node), context, showimplicit);
        break;
    default:
        // A new expression node needs a case here before it can be printed, and one in
        // isSimpleNode if it should go without parentheses under the paren flag.
        elog(ERROR, "unrecognized node type: %d", (int)nodeTag(node));
    }
}

} // namespace zq_ruleutils
