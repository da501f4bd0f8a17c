/*
 * The hand-written parts of the generic node functions: values and lists,
 * and the fields whose copy, comparison or text form does not follow the
 * rule of their kind.  nodes.def marks each of these with "hook"; the
 * generated code calls them by the names below.
 */
#include "server/nodes/nodefuncs_int.h"
#include "server/nodes/nodehooks.h"

#include "server/types/datum.h"

/* ---- values ---- */

static bool is_value_tag(NodeTag tag)
{
    return tag >= T_Integer && tag <= T_Null;
}

void copyValueInto(Value *dst, const Value *src)
{
    dst->type = src->type;
    switch (src->type) {
    case T_Integer:
        dst->val.ival = src->val.ival;
        break;
    case T_Float:
    case T_String:
    case T_BitString:
        dst->val.str = src->val.str ? pstrdup(src->val.str) : NULL;
        break;
    case T_Null:
        break;
    default:
        elog(ERROR, "unrecognized node type: %d", (int)src->type);
    }
}

static void *copy_value(const void *from)
{
    const Value *src = (const Value *)from;
    if (!is_value_tag(src->type))
        elog(ERROR, "unrecognized node type: %d", (int)src->type);
    /* Made with the transient tag; copyValueInto gives it the source's. */
    Value *v = makeNode(Value);
    copyValueInto(v, src);
    return v;
}

void *copy_Integer(const void *from)
{
    return copy_value(from);
}
void *copy_Float(const void *from)
{
    return copy_value(from);
}
void *copy_String(const void *from)
{
    return copy_value(from);
}
void *copy_BitString(const void *from)
{
    return copy_value(from);
}
void *copy_Null(const void *from)
{
    return copy_value(from);
}

bool equalValue(const Value *a, const Value *b)
{
    if (a->type != b->type)
        return false;
    switch (a->type) {
    case T_Integer:
        return a->val.ival == b->val.ival;
    case T_Float:
    case T_String:
    case T_BitString:
        return equalstr(a->val.str, b->val.str);
    case T_Null:
        return true;
    default:
        elog(ERROR, "unrecognized node type: %d", (int)a->type);
    }
    return false;
}

bool equal_Integer(const void *a, const void *b)
{
    return equalValue((const Value *)a, (const Value *)b);
}
bool equal_Float(const void *a, const void *b)
{
    return equalValue((const Value *)a, (const Value *)b);
}
bool equal_String(const void *a, const void *b)
{
    return equalValue((const Value *)a, (const Value *)b);
}
bool equal_BitString(const void *a, const void *b)
{
    return equalValue((const Value *)a, (const Value *)b);
}
bool equal_Null(const void *a, const void *b)
{
    return equalValue((const Value *)a, (const Value *)b);
}

/* ---- lists ---- */

void *copy_List(const void *from)
{
    const List *src = (const List *)from;
    List *result = NIL;
    for (ListCell *c = list_head(src); c; c = lnext(c))
        result = lappend(result, copyObjectImpl(lfirst(c)));
    return result;
}
void *copy_IntList(const void *from)
{
    return list_copy((const List *)from);
}
void *copy_OidList(const void *from)
{
    return list_copy((const List *)from);
}

static bool equal_list(const List *a, const List *b)
{
    /* The callers have checked that both are non-null and of one tag. */
    if (a->length != b->length)
        return false;
    ListCell *ca = a->head, *cb = b->head;
    switch (a->type) {
    case T_List:
        for (; ca; ca = ca->next, cb = cb->next)
            if (!equal(lfirst(ca), lfirst(cb)))
                return false;
        break;
    case T_IntList:
        for (; ca; ca = ca->next, cb = cb->next)
            if (lfirst_int(ca) != lfirst_int(cb))
                return false;
        break;
    case T_OidList:
        for (; ca; ca = ca->next, cb = cb->next)
            if (lfirst_oid(ca) != lfirst_oid(cb))
                return false;
        break;
    default:
        elog(ERROR, "unrecognized list node type: %d", (int)a->type);
    }
    return true;
}

bool equal_List(const void *a, const void *b)
{
    return equal_list((const List *)a, (const List *)b);
}
bool equal_IntList(const void *a, const void *b)
{
    return equal_list((const List *)a, (const List *)b);
}
bool equal_OidList(const void *a, const void *b)
{
    return equal_list((const List *)a, (const List *)b);
}

/* ---- Const: the value word or the value it points to ---- */

void copy_Const_constvalue(Const *newnode, const Const *from)
{
    if (from->constbyval || from->constisnull)
        newnode->constvalue = from->constvalue;
    else
        newnode->constvalue = datumCopy(from->constvalue, from->constbyval, from->constlen);
}

bool equal_Const_constvalue(const Const *a, const Const *b)
{
    /* Null constants are equal whatever their value words hold. */
    if (a->constisnull || b->constisnull)
        return a->constisnull == b->constisnull;
    return datumIsEqual(a->constvalue, b->constvalue, a->constbyval, a->constlen);
}

void out_Const_constvalue(StringInfo str, const Const *node)
{
    appendStringInfoString(str, " :constvalue ");
    if (node->constisnull)
        appendStringInfoString(str, "<>");
    else
        _outDatum(str, node->constvalue, node->constlen, node->constbyval);
}

/*
 * The value read must be what the type's length says, as everything that
 * later copies, compares or writes the constant trusts it: the by-value
 * word's length, a fixed length, a varlena's own length word, or one
 * NUL-terminated string.  A by-reference value of length 0 is a null
 * pointer, which the generic functions handle.
 */
static void check_const_datum(const Const *node, Size length)
{
    int constlen = node->constlen;
    const char *s = (const char *)DatumGetPointer(node->constvalue);
    bool ok;
    if (node->constbyval)
        ok = constlen >= 1 && constlen <= 4 && length == (Size)constlen;
    else if (length == 0)
        ok = true;
    else if (constlen > 0)
        ok = length == (Size)constlen;
    else if (constlen == -1) {
        uint32 word = 0;
        if (length >= (Size)VARHDRSZ)
            memcpy(&word, s, sizeof(word));
        ok = length >= (Size)VARHDRSZ && (word & 0x3FFFFFFF) == length;
    } else if (constlen == -2)
        ok = length >= 1 && memchr(s, '\0', length) == s + length - 1;
    else
        ok = false;
    if (!ok)
        elog(ERROR, "datum of length %zu does not fit constlen %d%s", length, constlen,
             node->constbyval ? " (by value)" : "");
}

void read_Const_constvalue(Const *node)
{
    nodeSkipToken(); /* :constvalue */
    if (node->constisnull) {
        nodeSkipToken(); /* the null marker */
        return;
    }
    Size length;
    node->constvalue = readDatum(node->constbyval, &length);
    check_const_datum(node, length);
}

/* ---- Param: the name or the number decides, by kind ---- */

bool equal_Param(const Param *a, const Param *b)
{
    if (a->paramkind != b->paramkind || a->paramtype != b->paramtype)
        return false;
    switch (a->paramkind) {
    case PARAM_NAMED:
        return equalstr(a->paramname, b->paramname);
    case PARAM_NUM:
    case PARAM_EXEC:
        return a->paramid == b->paramid;
    default:
        elog(ERROR, "unrecognized paramkind: %d", (int)a->paramkind);
    }
    return false;
}

/* ---- BoolExpr: the operator as a word ---- */

void out_BoolExpr_boolop(StringInfo str, const BoolExpr *node)
{
    const char *opstr = NULL;
    switch (node->boolop) {
    case AND_EXPR:
        opstr = "and";
        break;
    case OR_EXPR:
        opstr = "or";
        break;
    case NOT_EXPR:
        opstr = "not";
        break;
    }
    appendStringInfoString(str, " :boolop ");
    _outToken(str, opstr);
}

void read_BoolExpr_boolop(BoolExpr *node)
{
    int length;
    nodeSkipToken(); /* :boolop */
    const char *token = zq_strtok(&length);
    if (token == NULL)
        token = "";
    if (strncmp(token, "and", 3) == 0)
        node->boolop = AND_EXPR;
    else if (strncmp(token, "or", 2) == 0)
        node->boolop = OR_EXPR;
    else if (strncmp(token, "not", 3) == 0)
        node->boolop = NOT_EXPR;
    else
        elog(ERROR, "unrecognized boolop \"%.*s\"", length, token);
}

/* ---- Query: only the utility statements a stored query may hold ---- */

void out_Query_utilityStmt(StringInfo str, const Query *node)
{
    const Node *stmt = node->utilityStmt;
    appendStringInfoString(str, " :utilityStmt ");
    if (stmt == NULL)
        appendStringInfoString(str, "<>");
    else if (IsA(stmt, CreateStmt) || IsA(stmt, IndexStmt) || IsA(stmt, NotifyStmt) ||
             IsA(stmt, DeclareCursorStmt))
        _outNode(str, stmt);
    else
        appendStringInfoChar(str, '?');
}

/* ---- A_Expr: the kind as a word, with the operator name where it has one ---- */

void out_A_Expr_kind(StringInfo str, const A_Expr *node)
{
    const char *word = NULL;  /* written before the name */
    const char *after = NULL; /* written after the name */
    bool with_name = true;
    switch (node->kind) {
    case AEXPR_OP:
        word = " ";
        break;
    case AEXPR_AND:
        word = " AND";
        with_name = false;
        break;
    case AEXPR_OR:
        word = " OR";
        with_name = false;
        break;
    case AEXPR_NOT:
        word = " NOT";
        with_name = false;
        break;
    case AEXPR_OP_ANY:
        word = " ";
        after = " ANY ";
        break;
    case AEXPR_OP_ALL:
        word = " ";
        after = " ALL ";
        break;
    case AEXPR_DISTINCT:
        word = " DISTINCT ";
        break;
    case AEXPR_NULLIF:
        word = " NULLIF ";
        break;
    case AEXPR_OF:
        word = " OF ";
        break;
    default:
        word = " ??";
        with_name = false;
        break;
    }
    appendStringInfoString(str, word);
    if (with_name) {
        appendStringInfoString(str, " :name ");
        _outNode(str, node->name);
    }
    if (after)
        appendStringInfoString(str, after);
}

/* ---- A_Const: the value right after the label ---- */

void out_A_Const_val(StringInfo str, const A_Const *node)
{
    _outValue(str, &node->val);
}

/* ---- Constraint: the kind as a word ---- */

void out_Constraint_contype(StringInfo str, const Constraint *node)
{
    appendStringInfoString(str, " :contype ");
    switch (node->contype) {
    case CONSTR_NOTNULL:
        appendStringInfoString(str, "NOT_NULL");
        break;
    case CONSTR_DEFAULT:
        appendStringInfoString(str, "DEFAULT");
        break;
    case CONSTR_CHECK:
        appendStringInfoString(str, "CHECK");
        break;
    case CONSTR_PRIMARY:
        appendStringInfoString(str, "PRIMARY_KEY");
        break;
    case CONSTR_UNIQUE:
        appendStringInfoString(str, "UNIQUE");
        break;
    default:
        appendStringInfoString(str, "<unrecognized_constraint>");
        break;
    }
}

/* ---- RangeTblEntry: the kind decides which fields follow ---- */

static void check_rtekind(int kind)
{
    if (kind < RTE_RELATION || kind > RTE_FUNCTION)
        elog(ERROR, "unrecognized RTE kind: %d", kind);
}

void out_RangeTblEntry_rtekind(StringInfo str, const RangeTblEntry *node)
{
    check_rtekind((int)node->rtekind);
    appendStringInfo(str, " :rtekind %d", (int)node->rtekind);
}

void read_RangeTblEntry_rtekind(RangeTblEntry *node)
{
    int kind = nodeReadInt();
    check_rtekind(kind);
    node->rtekind = (RTEKind)kind;
}
