/*
 * The test-only text form of node trees (see tree_dump.h): a compact form
 * for the nodes of queries and expressions, and every other kind field by
 * field from the generated table of node fields.
 */
#include "tests/support/tree_dump.h"

#include <cstring>

#include "server/nodes/bitmapset.h"
#include "server/nodes/list.h"
#include "server/nodes/parsenodes.h"
#include "server/nodes/value.h"
#include "tests/support/node_fields.h"

namespace
{

// The helpers and dump call each other: dump picks a form by node tag, a helper such as list or
// select_stmt sends its parts back through dump, and kinds without a compact form go to generic,
// whose node fields return to dump as well. These declarations let helpers that stand before the
// two bodies use them. The text is built bottom-up, each node joining the strings of its children.
std::string dump(const Node *n);
std::string value(const Value *v);

/* Text bare when it is one plain word, else in double quotes. */
std::string text(const char *s)
{
    // An empty string is not plain, so it shows as "" instead of vanishing.
    bool plain = *s != '\0';
    // The loop stops at the first character that needs quotes: a blank, a control character or
    // punctuation the dump itself uses. Without the cast, bytes above 127 could compare as
    // negative and force quotes. So abc stays bare and a=b becomes "a=b".
    for (const char *p = s; *p && plain; p++)
        plain = (unsigned char)*p > ' ' && strchr("\"'(){}=,;", *p) == nullptr;
    if (plain)
        return s;
    std::string out = "\"";
    for (const char *p = s; *p; p++) {
        // Escaping happens only in quoted text, where it keeps an inner quote apart from the
        // closing one.
        if (*p == '"' || *p == '\\')
            out += '\\';
        out += *p;
    }
    return out + "\"";
}

// Widens a signed field to 64 bits with its sign kept. Sizes other than 1 and 2 are read as four
// bytes, so a field of another width needs a case of its own.
int64_t read_int(const void *p, int size)
{
    switch (size) {
    case 1:
        return *(const int8_t *)p;
    case 2:
        return *(const int16_t *)p;
    default:
        return *(const int32_t *)p;
    }
}

// The member table ends with an entry whose name is null. The first match wins where two names
// share a value, and a value without a name is shown as its number.
std::string enum_name(const NodeEnumMember *members, int64_t v)
{
    for (const NodeEnumMember *m = members; m->name != nullptr; m++)
        if (m->value == v)
            return m->name;
    return std::to_string(v);
}

std::string bitmapset(const Bitmapset *b)
{
    std::string out = "(b";
    // bms_first_member removes the member it returns, so the loop empties a copy and the dumped
    // tree keeps its set. Members 1 and 3 give (b 1 3).
    Bitmapset *copy = bms_copy(b);
    for (int x; (x = bms_first_member(copy)) >= 0;)
        out += " " + std::to_string(x);
    bms_free(copy);
    return out + ")";
}

/* One field of a node in the generic form; false when it holds its default
 * (null, zero, false, empty) and is left out. */
bool field_text(const NodeFieldInfo &f, const Node *n, std::string *out)
{
    // p is the address of the field inside the node, not its value. That is why the pointer kinds
    // below cast to a pointer to a pointer.
    const void *p = f.addr(n);
    switch (f.kind) {
    case NF_INT: {
        int64_t v = read_int(p, f.size);
        // An enumeration is reported even when its value is zero, while a plain integer of zero is
        // left out.
        if (f.members != nullptr) {
            *out = enum_name(f.members, v);
            return true;
        }
        *out = std::to_string(v);
        return v != 0;
    }
    case NF_UINT: {
        uint32_t v = f.size == 2 ? *(const uint16_t *)p : *(const uint32_t *)p;
        *out = std::to_string(v);
        return v != 0;
    }
    case NF_LONG:
        *out = std::to_string(*(const long *)p);
        return *(const long *)p != 0;
    // *out stays empty here because generic prints a true flag as its bare name.
    case NF_BOOL:
        return *(const bool *)p;
    case NF_CHAR:
        *out = std::string("'") + *(const char *)p + "'";
        return *(const char *)p != '\0';
    // std::to_string writes six decimals, so 0.5 shows as 0.500000 and differences further right
    // do not appear in the dump.
    case NF_DOUBLE:
        *out = std::to_string(*(const double *)p);
        return *(const double *)p != 0;
    case NF_STRING: {
        const char *s = *(const char *const *)p;
        if (s != nullptr)
            *out = text(s);
        return s != nullptr;
    }
    case NF_NODE: {
        const Node *child = *(const Node *const *)p;
        // An empty list is a null pointer too and is left out the same way. The "<>" of dump
        // therefore never stands for a field here, though it can for a null element within a list.
        if (child != nullptr)
            *out = dump(child);
        return child != nullptr;
    }
    case NF_BMS: {
        const Bitmapset *b = *(const Bitmapset *const *)p;
        if (!bms_is_empty(b))
            *out = bitmapset(b);
        return !bms_is_empty(b);
    }
    case NF_VALUE: {
        // The Value is embedded in the node, so p already points at it. A tag of T_Invalid marks
        // one that was not filled in.
        const Value *v = (const Value *)p;
        if (nodeTag(v) != T_Invalid)
            *out = value(v);
        return nodeTag(v) != T_Invalid;
    }
    // The characters lie in the node itself, so unlike NF_STRING there is no pointer to follow or
    // to test for null.
    case NF_CHARARR:
        *out = text((const char *)p);
        return *(const char *)p != '\0';
    // Fields of this kind never appear, so two trees that differ only in them dump alike.
    case NF_OTHER:
        return false;
    }
    return false;
}

/* {Kind field=value ...} from the node catalogue. */
std::string generic(const Node *n)
{
    const NodeKindInfo *info = node_kind_info(nodeTag(n));
    // A tag the catalogue does not know has no field table to walk, so its number is all that can
    // be shown.
    if (info == nullptr)
        return "<node " + std::to_string((int)nodeTag(n)) + ">";
    std::string out = std::string("{") + info->name;
    for (int i = 0; i < info->nfields; i++) {
        const NodeFieldInfo &f = info->fields[i];
        std::string v;
        if (!field_text(f, n, &v))
            continue;
        out += std::string(" ") + f.name;
        if (f.kind != NF_BOOL)
            out += "=" + v;
    }
    return out + "}";
}

// Strings are written bare, without the quotes value would add; other elements go through dump.
// The names s and t give s.t, or s,t when the caller passes a comma for lists of separate names.
std::string join_names(const List *names, const char *sep = ".")
{
    std::string out;
    const ListCell *l;
    foreach (l, names) {
        if (!out.empty())
            out += sep;
        const Node *v = (const Node *)lfirst(l);
        out += IsA(v, String) ? std::string(strVal(v)) : dump(v);
    }
    return out;
}

/* Subscripts and field names after a column: "[1]", "[1:2]", ".f". */
std::string indirection(const List *ind)
{
    std::string out;
    const ListCell *c;
    foreach (c, ind) {
        const Node *e = (const Node *)lfirst(c);
        // The brackets of a subscript come from dump's A_Indices case, so only field names need a
        // prefix here.
        out += IsA(e, String) ? "." + std::string(strVal(e)) : dump(e);
    }
    return out;
}

/* Elements separated by blanks, in parentheses. */
std::string list(const List *l)
{
    // An empty list gives "()" when a caller comes here directly, but "<>" through dump, which
    // tests for null first.
    std::string out = "(";
    const ListCell *c;
    foreach (c, l) {
        // Comparing with the head cell, not with the text so far, keeps the separator even after
        // an element whose text is empty.
        if (c != list_head(l))
            out += " ";
        out += dump((const Node *)lfirst(c));
    }
    return out + ")";
}

/* Elements separated by ", ", no parentheses. */
std::string args(const List *l)
{
    std::string out;
    const ListCell *c;
    foreach (c, l) {
        if (c != list_head(l))
            out += ", ";
        out += dump((const Node *)lfirst(c));
    }
    return out;
}

std::string value(const Value *v)
{
    switch (nodeTag(v)) {
    case T_Integer:
        return std::to_string(v->val.ival);
    case T_Float:
        return std::string(v->val.str) + "f";
    case T_String:
        return "'" + std::string(v->val.str) + "'";
    case T_BitString:
        return "b:" + std::string(v->val.str);
    case T_Null:
        return "NULL";
    default:
        return "<bad value>";
    }
}

std::string type_name(const TypeName *t)
{
    std::string out = t->setof ? "SETOF " : "";
    out += join_names(t->names);
    if (t->pct_type)
        out += "%TYPE";
    // -1 means no modifier; 0 is a real value and prints as (0).
    if (t->typmod != -1)
        out += "(" + std::to_string(t->typmod) + ")";
    const ListCell *l;
    foreach (l, t->arrayBounds) {
        // A bound of -1 is a dimension without a size, so bounds -1 and 3 after T give T[][3].
        long b = intVal(lfirst(l));
        out += b == -1 ? "[]" : "[" + std::to_string(b) + "]";
    }
    if (t->timezone)
        out += " TZ";
    return out;
}

std::string a_expr(const A_Expr *e)
{
    // The placeholder is used for AEXPR_OP alone, where a prefix operator lacks its left operand
    // and a postfix one its right: minus a gives (- _ a). In the other kinds a missing operand
    // shows as dump's "<>".
    auto operand = [](const Node *n) { return n ? dump(n) : std::string("_"); };
    std::string op = join_names(e->name);
    switch (e->kind) {
    case AEXPR_OP:
        return "(" + op + " " + operand(e->lexpr) + " " + operand(e->rexpr) + ")";
    case AEXPR_AND:
        return "(AND " + dump(e->lexpr) + " " + dump(e->rexpr) + ")";
    case AEXPR_OR:
        return "(OR " + dump(e->lexpr) + " " + dump(e->rexpr) + ")";
    case AEXPR_NOT:
        return "(NOT " + dump(e->rexpr) + ")";
    case AEXPR_OP_ANY:
        return "(ANY " + op + " " + dump(e->lexpr) + " " + dump(e->rexpr) + ")";
    case AEXPR_OP_ALL:
        return "(ALL " + op + " " + dump(e->lexpr) + " " + dump(e->rexpr) + ")";
    case AEXPR_DISTINCT:
        return "(DISTINCT " + op + " " + dump(e->lexpr) + " " + dump(e->rexpr) + ")";
    case AEXPR_NULLIF:
        return "(NULLIF " + op + " " + dump(e->lexpr) + " " + dump(e->rexpr) + ")";
    case AEXPR_OF:
        // The right side of OF is a list of types although the field is declared as a node.
        // Calling list directly makes an empty one "()".
        return "(OF " + op + " " + dump(e->lexpr) + " " + list((const List *)e->rexpr) + ")";
    }
    return "<bad A_Expr>";
}

std::string range_var(const RangeVar *r)
{
    std::string out;
    // ONLY in front and * behind stand for the two explicit inheritance choices. With any other
    // inhOpt neither is written, so the dump keeps the default apart from both.
    if (r->istemp)
        out += "TEMP ";
    if (r->inhOpt == INH_NO)
        out += "ONLY ";
    if (r->catalogname)
        out += std::string(r->catalogname) + ".";
    if (r->schemaname)
        out += std::string(r->schemaname) + ".";
    out += r->relname;
    if (r->inhOpt == INH_YES)
        out += "*";
    if (r->alias)
        out += " AS " + dump(r->alias);
    return out;
}

std::string select_stmt(const SelectStmt *s)
{
    std::string out = "{";
    // A set operation prints its two branches and none of the SELECT clauses of its own node. The
    // clauses after the if belong to both forms, so an ORDER BY on a whole union follows the
    // second branch: {UNION ALL {SELECT a} {SELECT b} ORDER a ASC}.
    if (s->op != SETOP_NONE) {
        // Indexed by the value of s->op, so the order must follow the enumeration; the empty first
        // entry only keeps the others in place.
        static const char *const ops[] = {"", "UNION", "INTERSECT", "EXCEPT"};
        out += std::string(ops[s->op]) + (s->all ? " ALL " : " ") + dump(s->larg) + " " +
               dump(s->rarg);
    } else {
        out += "SELECT";
        if (s->distinctClause) {
            // Plain DISTINCT is a list holding one null element, whereas DISTINCT ON holds its
            // expressions. The length is tested first so that linitial looks at a list of one.
            if (list_length(s->distinctClause) == 1 && linitial(s->distinctClause) == NULL)
                out += " DISTINCT";
            else
                out += " DISTINCT ON " + list(s->distinctClause);
        }
        out += " " + args(s->targetList);
        if (s->into)
            out += " INTO " + dump(s->into);
        if (s->fromClause)
            out += " FROM " + args(s->fromClause);
        if (s->whereClause)
            out += " WHERE " + dump(s->whereClause);
        if (s->groupClause)
            out += " GROUP " + args(s->groupClause);
        if (s->havingClause)
            out += " HAVING " + dump(s->havingClause);
    }
    if (s->sortClause)
        out += " ORDER " + args(s->sortClause);
    if (s->limitOffset)
        out += " OFFSET " + dump(s->limitOffset);
    if (s->limitCount)
        out += " LIMIT " + dump(s->limitCount);
    if (s->lockingClause)
        out += " " + dump(s->lockingClause);
    return out + "}";
}

std::string dump(const Node *n)
{
    // The test must come before nodeTag, which reads through the pointer.
    if (n == NULL)
        return "<>";
    switch (nodeTag(n)) {
    case T_List:
        return list((const List *)n);
    case T_Integer:
    case T_Float:
    case T_String:
    case T_BitString:
    case T_Null:
        return value((const Value *)n);
    case T_ColumnRef:
        return join_names(((const ColumnRef *)n)->fields);
    case T_ParamRef:
        return "$" + std::to_string(((const ParamRef *)n)->number);
    case T_A_Const: {
        const A_Const *c = (const A_Const *)n;
        std::string out = value(&c->val);
        if (c->typename_)
            out += "::" + type_name(c->typename_);
        return out;
    }
    case T_A_Expr:
        return a_expr((const A_Expr *)n);
    case T_TypeName:
        return type_name((const TypeName *)n);
    case T_TypeCast: {
        const TypeCast *c = (const TypeCast *)n;
        return "(CAST " + dump(c->arg) + " " + type_name(c->typename_) + ")";
    }
    case T_FuncCall: {
        const FuncCall *f = (const FuncCall *)n;
        // The star is tested first, so a call with both flags set shows only {*}.
        std::string flags = f->agg_star ? "{*}" : f->agg_distinct ? "{DISTINCT}" : "";
        return join_names(f->funcname) + flags + "(" + args(f->args) + ")";
    }
    case T_A_Indices: {
        const A_Indices *i = (const A_Indices *)n;
        // A null lower index means a single subscript: [2], against [1:2] for a slice.
        return "[" + (i->lidx ? dump(i->lidx) + ":" : std::string()) + dump(i->uidx) + "]";
    }
    case T_A_Indirection: {
        const A_Indirection *i = (const A_Indirection *)n;
        std::string out = "(IND " + dump(i->arg);
        const ListCell *l;
        foreach (l, i->indirection) {
            // Field names follow a blank here, not a dot as in indirection, because the form is a
            // list in parentheses.
            const Node *e = (const Node *)lfirst(l);
            out += " " + (IsA(e, String) ? std::string(strVal(e)) : dump(e));
        }
        return out + ")";
    }
    case T_ResTarget: {
        /* "expr AS name[1].f" in target lists; a column of INSERT or UPDATE
         * without a value is just its name and subscripts. */
        const ResTarget *r = (const ResTarget *)n;
        std::string target = r->name ? r->name + indirection(r->indirection) : "";
        if (r->val == nullptr)
            return target;
        return dump(r->val) + (r->name ? " AS " + target : "");
    }
    case T_DefElem: {
        const DefElem *d = (const DefElem *)n;
        return d->arg ? std::string(d->defname) + "=" + dump(d->arg) : d->defname;
    }
    case T_SubLink: {
        // Indexed by subLinkType, so entries must stay in the order of the enumeration.
        static const char *const kinds[] = {"EXISTS", "ALL", "ANY", "MULTIEXPR", "EXPR", "ARRAY"};
        const SubLink *s = (const SubLink *)n;
        std::string out = "(SUBLINK " + std::string(kinds[s->subLinkType]);
        // The operator is printed only along with a left side, so x = ANY over a subquery gives
        // (SUBLINK ANY (x) = {SELECT ...}) and EXISTS just its subquery.
        if (s->lefthand)
            out += " " + list(s->lefthand) + " " + join_names(s->operName);
        return out + " " + dump(s->subselect) + ")";
    }
    case T_NullTest: {
        const NullTest *t = (const NullTest *)n;
        return std::string(t->nulltesttype == IS_NULL ? "(IS_NULL " : "(IS_NOT_NULL ") +
               dump(t->arg) + ")";
    }
    case T_BooleanTest: {
        // This table also depends on the order of its enumeration, here that of booltesttype.
        static const char *const kinds[] = {"IS_TRUE",      "IS_NOT_TRUE", "IS_FALSE",
                                            "IS_NOT_FALSE", "IS_UNKNOWN",  "IS_NOT_UNKNOWN"};
        const BooleanTest *t = (const BooleanTest *)n;
        return "(" + std::string(kinds[t->booltesttype]) + " " + dump(t->arg) + ")";
    }
    case T_CaseExpr: {
        const CaseExpr *c = (const CaseExpr *)n;
        std::string out = "(CASE";
        if (c->arg)
            out += " " + dump(c->arg);
        const ListCell *l;
        foreach (l, c->args) {
            // The cast is made without looking at the tag, so the list must hold nothing but
            // CaseWhen nodes.
            const CaseWhen *w = (const CaseWhen *)lfirst(l);
            out += " (WHEN " + dump(w->expr) + " " + dump(w->result) + ")";
        }
        if (c->defresult)
            out += " ELSE " + dump(c->defresult);
        return out + ")";
    }
    case T_RowExpr:
        // The blank belongs to the arguments, so an empty row is "(ROW)".
        return "(ROW" +
               (((const RowExpr *)n)->args ? " " + args(((const RowExpr *)n)->args)
                                           : std::string()) +
               ")";
    case T_ArrayExpr:
        return "(ARRAY " + args(((const ArrayExpr *)n)->elements) + ")";
    case T_CoalesceExpr:
        return "(COALESCE " + args(((const CoalesceExpr *)n)->args) + ")";
    case T_MinMaxExpr: {
        const MinMaxExpr *m = (const MinMaxExpr *)n;
        return std::string(m->op == IS_GREATEST ? "(GREATEST " : "(LEAST ") + args(m->args) + ")";
    }
    case T_SelectStmt:
        return select_stmt((const SelectStmt *)n);
    case T_SortBy: {
        const SortBy *s = (const SortBy *)n;
        switch (s->sortby_kind) {
        case SORTBY_ASC:
            return dump(s->expr) + " ASC";
        case SORTBY_DESC:
            return dump(s->expr) + " DESC";
        // Any kind other than ASC and DESC is taken as USING, and only then is operatorName read.
        default:
            return dump(s->expr) + " USING " + join_names(s->operatorName);
        }
    }
    case T_LockingClause: {
        const LockingClause *c = (const LockingClause *)n;
        // The locked tables are separate names, hence the comma: FOR UPDATE OF a,b.
        return std::string(c->forUpdate ? "FOR UPDATE" : "FOR SHARE") +
               (c->lockedRels ? " OF " + join_names(c->lockedRels, ",") : "") +
               (c->nowait ? " NOWAIT" : "");
    }
    case T_RangeVar:
        return range_var((const RangeVar *)n);
    case T_Alias: {
        const Alias *a = (const Alias *)n;
        return std::string(a->aliasname) +
               (a->colnames ? "(" + join_names(a->colnames, ",") + ")" : "");
    }
    case T_RangeSubselect: {
        const RangeSubselect *r = (const RangeSubselect *)n;
        return "(SUBSELECT " + dump(r->subquery) + " AS " + dump(r->alias) + ")";
    }
    case T_RangeFunction: {
        const RangeFunction *r = (const RangeFunction *)n;
        std::string out = "(FUNCTION " + dump(r->funcCall);
        if (r->alias)
            out += " AS " + dump(r->alias);
        if (r->coldeflist)
            out += " " + list(r->coldeflist);
        return out + ")";
    }
    case T_ColumnDef: {
        const ColumnDef *c = (const ColumnDef *)n;
        // Only the name and type are shown; a test that depends on another field of the column
        // must check it directly.
        return std::string(c->colname) + " " + type_name(c->typename_);
    }
    case T_JoinExpr: {
        // Indexed by jointype, in the order of the enumeration.
        static const char *const kinds[] = {"INNER", "LEFT", "FULL", "RIGHT", "UNION"};
        const JoinExpr *j = (const JoinExpr *)n;
        std::string out = "(JOIN " + std::string(kinds[j->jointype]);
        if (j->isNatural)
            out += " NATURAL";
        out += " " + dump(j->larg) + " " + dump(j->rarg);
        if (j->using_)
            out += " USING(" + join_names(j->using_, ",") + ")";
        if (j->quals)
            out += " ON " + dump(j->quals);
        if (j->alias)
            out += " AS " + dump(j->alias);
        return out + ")";
    }
    default:
        // Kinds in the catalogue need no case above. Giving one a compact form changes its text in
        // every expected result that contains it.
        return generic(n);
    }
}

} // namespace

// Taking a void pointer lets callers pass a list or any node type without a cast. It must be null
// or point at something that starts with a node tag, because dump reads the tag first.
std::string dump_node(const void *node)
{
    return dump((const Node *)node);
}
