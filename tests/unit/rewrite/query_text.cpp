/*
 * The compact text form of analysed queries (query_text.h).
 */
#include "tests/unit/rewrite/query_text.h"

#include <vector>

#include "server/catalog/catalog_oids.h"
#include "server/catalog/lsyscache.h"
#include "server/nodes/list.h"
#include "server/nodes/value.h"
#include "server/types/format_type.h"
#include "tests/support/tree_dump.h"

namespace
{

/* The range tables of the enclosing query levels, innermost last. */
struct Printer {
    // Works as a stack: query() pushes its range table before printing anything that may hold a
    // Var and pops it at the end. A Var finds its table by counting back from the end, so a push
    // without its pop would shift the names in everything printed afterwards.
    std::vector<List *> levels;

    std::string expr(const Node *n);
    std::string query(const Query *q);
    // A NIL list gives an empty string, and a null element shows as "<>" through expr().
    std::string list(const List *l, const char *sep = " ")
    {
        std::string out;
        const ListCell *c;
        foreach (c, l)
            out += (out.empty() ? "" : sep) + expr((const Node *)lfirst(c));
        return out;
    }
    std::string var(const Var *v);
    std::string rte(const RangeTblEntry *rte);
    std::string jointree(const Node *n);
};

std::string type_name(Oid type)
{
    return type == InvalidOid ? std::string("-") : std::string(format_type_be(type));
}

std::string Printer::var(const Var *v)
{
    std::string name;
    // The casts to int let a Var that points above the outermost printed query give a negative
    // level, which the test below catches. With two levels on the stack, varlevelsup 0 gives index
    // 1 and varlevelsup 1 gives index 0.
    int level = (int)levels.size() - 1 - (int)v->varlevelsup;
    if (level >= 0 && v->varno >= 1 && (int)v->varno <= list_length(levels[level])) {
        // varno and varattno count from 1 and list_nth from 0, hence the - 1. For varno 2 and
        // varattno 1, the name is the second entry's alias and its first column, such as "u.a".
        auto *rte = (RangeTblEntry *)list_nth(levels[level], (int)v->varno - 1);
        name = rte->eref->aliasname;
        // Attribute 0 is the whole row. Negative numbers, the system columns, and numbers past the
        // column list have no name in eref and show as a number, such as "t.#-1".
        if (v->varattno == 0)
            name += ".*";
        else if (v->varattno > 0 && v->varattno <= list_length(rte->eref->colnames))
            name += std::string(".") + strVal(list_nth(rte->eref->colnames, v->varattno - 1));
        else
            name += ".#" + std::to_string(v->varattno);
    } else
        name = "?" + std::to_string(v->varno) + ".#" + std::to_string(v->varattno);
    // The suffix is added to unresolved Vars too, so an outer reference without its query on the
    // stack reads like "?1.#2^1".
    if (v->varlevelsup > 0)
        name += "^" + std::to_string(v->varlevelsup);
    return name;
}

std::string const_text(const Const *c)
{
    std::string type = type_name(c->consttype);
    // Tested first because constvalue has no meaning for a null constant.
    if (c->constisnull)
        return "NULL::" + type;
    switch (c->consttype) {
    case INT4OID:
        return std::to_string(DatumGetInt32(c->constvalue)) + "::" + type;
    case INT8OID:
        return std::to_string(DatumGetInt64(c->constvalue)) + "::" + type;
    case BOOLOID:
        return std::string(DatumGetBool(c->constvalue) ? "true" : "false");
    case UNKNOWNOID:
        return "'" + std::string(DatumGetCString(c->constvalue)) + "'::" + type;
    // Constants of other types show their type but not their value, so two different ones look the
    // same in the output. A case that depends on such a value needs a branch here.
    default:
        return "const::" + type;
    }
}

// Operators are printed in prefix form with parentheses, so nesting is visible without precedence
// rules: a + b * c reads "(+ a (* b c))". Node types without a case fall through to dump_node,
// which knows nothing of the levels stack.
std::string Printer::expr(const Node *n)
{
    if (n == nullptr)
        return "<>";
    switch (nodeTag(n)) {
    case T_Var:
        return var((const Var *)n);
    case T_Const:
        return const_text((const Const *)n);
    case T_Param:
        return "$" + std::to_string(((const Param *)n)->paramid) + "::" +
               type_name(((const Param *)n)->paramtype);
    case T_Aggref: {
        auto *a = (const Aggref *)n;
        std::string s = get_func_name(a->aggfnoid);
        // count(*) has no argument to print; without this test it would read "(<>)".
        s += a->aggstar ? "(*)" : "(" + expr((const Node *)a->target) + ")";
        if (a->agglevelsup > 0)
            s += "^" + std::to_string(a->agglevelsup);
        return s;
    }
    case T_FuncExpr: {
        auto *f = (const FuncExpr *)n;
        return std::string(get_func_name(f->funcid)) + "(" + list(f->args, ", ") + ")";
    }
    case T_OpExpr:
    case T_DistinctExpr:
    case T_NullIfExpr: {
        // The cast relies on DistinctExpr and NullIfExpr having the same layout as OpExpr; only
        // the node tag tells them apart, and kind puts that into the text.
        auto *o = (const OpExpr *)n;
        const char *kind = nodeTag(n) == T_OpExpr ? "" : nodeTag(n) == T_DistinctExpr ? "DISTINCT " : "NULLIF ";
        const char *opname = get_opname(o->opno);
        return std::string("(") + kind + (opname != nullptr ? opname : "?") + " " + list(o->args) +
               ")";
    }
    case T_BoolExpr: {
        auto *b = (const BoolExpr *)n;
        const char *op = b->boolop == AND_EXPR ? "AND" : b->boolop == OR_EXPR ? "OR" : "NOT";
        return std::string("(") + op + " " + list(b->args) + ")";
    }
    case T_BooleanTest: {
        // Indexed by the enum's value, so the names must stay in the order of BoolTestType.
        static const char *const kinds[] = {"IS_TRUE",  "IS_NOT_TRUE", "IS_FALSE",
                                            "IS_NOT_FALSE", "IS_UNKNOWN", "IS_NOT_UNKNOWN"};
        auto *b = (const BooleanTest *)n;
        return std::string("(") + kinds[b->booltesttype] + " " + expr((const Node *)b->arg) + ")";
    }
    case T_NullTest: {
        auto *t = (const NullTest *)n;
        return std::string(t->nulltesttype == IS_NULL ? "(IS_NULL " : "(IS_NOT_NULL ") +
               expr((const Node *)t->arg) + ")";
    }
    case T_RelabelType:
        return "(RELABEL " + expr((const Node *)((const RelabelType *)n)->arg) + " " +
               type_name(((const RelabelType *)n)->resulttype) + ")";
    case T_CoalesceExpr:
        return "(COALESCE " + list(((const CoalesceExpr *)n)->args) + ")";
    case T_RowExpr:
        return "(ROW " + list(((const RowExpr *)n)->args) + ")";
    case T_CaseExpr: {
        auto *c = (const CaseExpr *)n;
        std::string s = "(CASE";
        // Only the form CASE x WHEN ... has an arg. Its WHEN tests refer to the value through a
        // CaseTestExpr, shown as CASE_TEST.
        if (c->arg != nullptr)
            s += " " + expr((const Node *)c->arg);
        const ListCell *l;
        foreach (l, c->args) {
            auto *w = (const CaseWhen *)lfirst(l);
            s += " (WHEN " + expr((const Node *)w->expr) + " " + expr((const Node *)w->result) + ")";
        }
        // A missing default shows as "ELSE <>".
        return s + " ELSE " + expr((const Node *)c->defresult) + ")";
    }
    case T_CaseTestExpr:
        return "CASE_TEST";
    case T_SetToDefault:
        return "DEFAULT";
    case T_SubLink: {
        // Indexed by subLinkType, so the order must follow the enum.
        static const char *const kinds[] = {"EXISTS", "ALL", "ANY", "MULTIEXPR", "EXPR", "ARRAY"};
        auto *s = (const SubLink *)n;
        std::string out = std::string("(SUBLINK ") + kinds[s->subLinkType];
        if (s->lefthand != NIL)
            out += " (" + list(s->lefthand) + ")";
        // The subselect is printed by this same Printer, so its range table lands on top of the
        // current one and a Var in it with varlevelsup 1 finds the enclosing query's tables.
        return out + " {" + query((const Query *)s->subselect) + "})";
    }
    case T_TargetEntry: {
        auto *t = (const TargetEntry *)n;
        // An entry without a name starts directly with "=". The number after "#" is the one that
        // sort_list() prints before its colon, which ties a sort or group item to its column.
        std::string s = t->resname != nullptr ? t->resname : "";
        s += "=" + expr((const Node *)t->expr);
        if (t->resjunk)
            s += "[junk " + std::to_string(t->resno) + "]";
        if (t->ressortgroupref != 0)
            s += "#" + std::to_string(t->ressortgroupref);
        return s;
    }
    case T_List:
        return "(" + list((const List *)n) + ")";
    default:
        return dump_node(n);
    }
}

// The first letter gives the kind of entry. A function shows only its alias, not its call, and an
// unknown kind only "?".
std::string Printer::rte(const RangeTblEntry *rte)
{
    std::string s;
    switch (rte->rtekind) {
    case RTE_RELATION:
        s = "r:" + std::string(rte->eref->aliasname);
        // The real name is added only where the alias differs: FROM t x gives "r:x=t", and plain
        // FROM t gives "r:t".
        if (strcmp(rte->eref->aliasname, get_rel_name(rte->relid)) != 0)
            s += "=" + std::string(get_rel_name(rte->relid));
        break;
    case RTE_SUBQUERY:
        s = "s:" + std::string(rte->eref->aliasname) + "{" + query(rte->subquery) + "}";
        break;
    case RTE_JOIN:
        // The alias Vars belong to the query that holds the join, so its range table must already
        // be on the stack.
        s = "j:" + std::string(rte->eref->aliasname) + "(" + list(rte->joinaliasvars) + ")";
        break;
    case RTE_FUNCTION:
        s = "f:" + std::string(rte->eref->aliasname);
        break;
    default:
        s = "?";
    }
    if (rte->inFromCl)
        s += "*";
    // The letters come in the order of these tests, not of the bits: requiredPerms 3 gives "[ra]".
    // With none of the four bits set there are no brackets, and other bits are not shown.
    std::string perms;
    if (rte->requiredPerms & 2)
        perms += "r";
    if (rte->requiredPerms & 1)
        perms += "a";
    if (rte->requiredPerms & 4)
        perms += "w";
    if (rte->requiredPerms & 8)
        perms += "d";
    if (!perms.empty())
        s += "[" + perms + "]";
    return s;
}

// Leaves are positions in the rt=() list, counted from 1. A left join of entries 1 and 2 that is
// itself entry 3 reads "(LEFT 1 2 ON ... =3)"; a join without a condition has no ON part.
std::string Printer::jointree(const Node *n)
{
    if (IsA(n, RangeTblRef))
        return std::to_string(((const RangeTblRef *)n)->rtindex);
    if (IsA(n, JoinExpr)) {
        auto *j = (const JoinExpr *)n;
        // Indexed by jointype, so the order must follow the enum.
        static const char *const kinds[] = {"INNER", "LEFT", "FULL", "RIGHT"};
        std::string s = std::string("(") + kinds[j->jointype] + " " + jointree(j->larg) + " " +
                        jointree(j->rarg);
        if (j->quals != nullptr)
            s += " ON " + expr(j->quals);
        return s + " =" + std::to_string(j->rtindex) + ")";
    }
    return dump_node(n);
}

/* A column definition with what analysis sets on it. */
std::string column_def(const ColumnDef *def)
{
    std::string s = def->colname;
    // A type still given by name is dumped as a node; one with only an OID, such as the columns
    // made for a view, is shown by its type name.
    s += " " + (def->typename_->names != NIL ? dump_node(def->typename_)
                                              : type_name(def->typename_->typeid_));
    if (def->is_not_null)
        s += " NOT NULL";
    if (def->raw_default != nullptr)
        s += " DEFAULT " + dump_node(def->raw_default);
    if (def->support != nullptr)
        s += " support=" + std::string(def->support->relname);
    return s;
}

/* CREATE TABLE with its columns in full; other statements as dumped. */
std::string utility(const Node *stmt)
{
    if (!IsA(stmt, CreateStmt))
        return dump_node(stmt);
    // Each element of tableElts is read as a ColumnDef, so this counts on analysis having moved
    // the table constraints out to create->constraints.
    auto *create = (const CreateStmt *)stmt;
    std::string s = std::string("CREATE TABLE ") + create->relation->relname + " (";
    const ListCell *c;
    foreach (c, create->tableElts)
        s += (c == list_head(create->tableElts) ? "" : ", ") +
             column_def((const ColumnDef *)lfirst(c));
    s += ")";
    if (create->constraints != NIL)
        s += " checks=" + dump_node(create->constraints);
    return s;
}

// Serves GROUP BY, DISTINCT and ORDER BY alike, so the items of all three lists must have
// SortClause's layout. An ascending sort on the entry marked "#1" reads "1:<".
std::string sort_list(const List *l)
{
    std::string out;
    const ListCell *c;
    foreach (c, l) {
        auto *s = (const SortClause *)lfirst(c);
        out += (out.empty() ? "" : " ") + std::to_string(s->tleSortGroupRef) + ":" +
               get_opname(s->sortop);
    }
    return out;
}

std::string Printer::query(const Query *q)
{
    // Indexed by commandType, so the order must follow CmdType; its first value, the unknown
    // command, shows as "?".
    static const char *const kCommands[] = {"?", "SELECT", "UPDATE", "INSERT",
                                            "DELETE", "UTILITY", "NOTHING"};
    std::string s = kCommands[q->commandType];
    if (q->querySource != 0)
        s += " src=" + std::to_string(q->querySource);
    if (q->canSetTag)
        s += " tag";
    // Returns before the push below, so the stack stays balanced.
    if (q->commandType == CMD_UTILITY)
        return s + " " + utility(q->utilityStmt);
    // Comes before the range table is printed, since join entries hold Vars of this level and
    // subqueries may refer back to it.
    levels.push_back(q->rtable);
    std::string rt;
    const ListCell *c;
    foreach (c, q->rtable)
        rt += (rt.empty() ? "" : " ") + rte((const RangeTblEntry *)lfirst(c));
    if (!rt.empty())
        s += " rt=(" + rt + ")";
    if (q->resultRelation != 0)
        s += " result=" + std::to_string(q->resultRelation);
    if (q->jointree != nullptr) {
        std::string from;
        foreach (c, q->jointree->fromlist)
            from += (from.empty() ? "" : " ") + jointree((const Node *)lfirst(c));
        if (!from.empty())
            s += " from=(" + from + ")";
        if (q->jointree->quals != nullptr)
            s += " where=" + expr(q->jointree->quals);
    }
    // The tree of set operations is dumped as it is; the queries it combines appear as subqueries
    // in the range table.
    if (q->setOperations != nullptr)
        s += " setop=" + dump_node(q->setOperations);
    // Printed even when empty, as "tl=()", unlike the optional parts around it.
    s += " tl=(" + list(q->targetList) + ")";
    if (q->groupClause != NIL)
        s += " group=(" + sort_list(q->groupClause) + ")";
    if (q->havingQual != nullptr)
        s += " having=" + expr(q->havingQual);
    if (q->distinctClause != NIL)
        s += " distinct=(" + sort_list(q->distinctClause) + ")";
    if (q->sortClause != NIL)
        s += " sort=(" + sort_list(q->sortClause) + ")";
    if (q->limitOffset != nullptr)
        s += " offset=" + expr(q->limitOffset);
    if (q->limitCount != nullptr)
        s += " limit=" + expr(q->limitCount);
    if (q->rowMarks != NIL) {
        std::string marks;
        // rowMarks is a list of integers, positions in the range table, so it is read with
        // lfirst_int and not as nodes.
        foreach (c, q->rowMarks)
            marks += (marks.empty() ? "" : " ") + std::to_string(lfirst_int(c));
        s += std::string(q->forUpdate ? " forupdate=(" : " forshare=(") + marks + ")";
    }
    // These show the flags as stored on the query, not what its expressions contain, so a flag
    // that disagrees with the tree is visible in the text.
    if (q->hasAggs)
        s += " aggs";
    if (q->hasSubLinks)
        s += " sublinks";
    if (q->into != nullptr)
        s += " into=" + std::string(q->into->relname);
    // Pairs with the push above; a new early return between the two would have to pop as well.
    levels.pop_back();
    return s;
}

} // namespace

std::string query_text(const Query *query)
{
    // A new Printer for each call starts with an empty stack, so the query passed in is the
    // outermost level.
    Printer printer;
    return printer.query(query);
}
