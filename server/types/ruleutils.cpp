/*
 * What every deparsing step shares: the namespaces a column reference
 * resolves against, clause keywords under the indent flag, the naming of
 * columns, and the names of relations, functions, operators and operator
 * classes written so that they read back to the same objects under the
 * current search path.
 *
 * Invariants: a DeparseContext's namespace list holds the innermost query
 * level first, so a Var's varlevelsup indexes it directly; every name this
 * module returns is quoted as SQL needs (operator names are never quoted,
 * they are not identifiers).
 */
#include "server/types/ruleutils.h"

#include <cstdio>
#include <cstring>

#include "port/keywords.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/catalog_structs.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/namespace.h"
#include "server/catalog/syscache.h"
#include "server/catalog/typcache.h"
#include "server/foundation/elog.h"
#include "server/executor/funcapi.h"
#include "server/foundation/palloc.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/value.h"
#include "server/parser/parse_expr.h"
#include "server/parser/parse_func.h"
#include "server/parser/parse_oper.h"
#include "server/parser/parse_relation.h"
#include "server/types/ruleutils_internal.h"

namespace zq_ruleutils
{
// Resolves column references against a list of query levels, and turns catalog entries into names
// that parse back to them. deparse_expression_pretty puts the caller's namespace list and a fresh
// buffer into a DeparseContext and starts get_rule_expr, which appends to that buffer. The
// expression walk comes back here for names: get_names_for_var and get_name_for_var_field both
// find their range table entry through get_rte_for_var. The namespace list in the context is
// shared by the whole walk, so a step that pushes a level must pop it again. Function and operator
// names are looked up again by bare name, and qualified when that finds another object.
static RangeTblEntry *find_rte_by_refname(const char *refname, DeparseContext *context);
} // namespace zq_ruleutils

using namespace zq_ruleutils;

/* ---- Identifier quoting ---- */

const char *quote_identifier(const char *ident)
{
    // An empty name fails this test too, so it comes out as a pair of quotes. A leading digit
    // fails here, although digits are accepted further on in the name.
    bool safe = (ident[0] >= 'a' && ident[0] <= 'z') || ident[0] == '_';
    int nquotes = 0;
    for (const char *p = ident; *p; p++) {
        char c = *p;
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            safe = false;
        if (c == '"')
            nquotes++;
    }
    /* Every keyword counts, reserved or not: quoting an unreserved one is
     * harmless, leaving a reserved one bare is not. */
    if (safe && ScanKeywordLookup(ident) == nullptr)
        return ident;
    // The 3 extra bytes are the two outer quotes and the terminator. For a"b that is 3 + 1 + 3 = 7
    // bytes, which "a""b" and its terminator fill exactly.
    char *result = static_cast<char *>(palloc(strlen(ident) + nquotes + 3));
    char *optr = result;
    *optr++ = '"';
    for (const char *p = ident; *p; p++) {
        if (*p == '"')
            *optr++ = '"';
        *optr++ = *p;
    }
    *optr++ = '"';
    *optr = '\0';
    return result;
}

// Each part is quoted by itself, so schema My and name t give "My".t; quoting the joined text
// would make the dot part of one name. The result is a new buffer even when nothing needs quotes,
// unlike that of quote_identifier, which may be its own argument.
char *quote_qualified_identifier(const char *schema, const char *ident)
{
    StringInfoData buf;
    initStringInfo(&buf);
    if (schema)
        appendStringInfo(&buf, "%s.", quote_identifier(schema));
    appendStringInfoString(&buf, quote_identifier(ident));
    return buf.data;
}

/* ---- Deparse contexts ---- */

namespace zq_ruleutils
{

// The zeroed allocation leaves outer_rte and inner_rte null, which get_rte_for_var takes to mean
// that this level has no special entries. The range table is referenced, not copied, so it must
// outlive the namespace.
DeparseNamespace *make_namespace(List *rtable)
{
    auto *dpns = palloc0_object(DeparseNamespace);
    dpns->rtable = rtable;
    return dpns;
}

} // namespace zq_ruleutils

// Passing no pretty flags gives the fully parenthesised form on one line, with indentation
// starting at zero.
char *deparse_expression(Node *expr, List *dpcontext, bool forceprefix, bool showimplicit)
{
    return deparse_expression_pretty(expr, dpcontext, forceprefix, showimplicit, 0, 0);
}

// A NIL dpcontext works for an expression without column references; the first Var would raise the
// varlevelsup error in get_rte_for_var. A null expr gives an empty string, because get_rule_expr
// then appends nothing.
char *deparse_expression_pretty(Node *expr, List *dpcontext, bool forceprefix, bool showimplicit,
                                int prettyFlags, int startIndent)
{
    StringInfoData buf;
    initStringInfo(&buf);
    DeparseContext context;
    context.buf = &buf;
    context.namespaces = dpcontext;
    context.varprefix = forceprefix;
    context.prettyFlags = prettyFlags;
    context.indentLevel = startIndent;
    get_rule_expr(expr, &context, showimplicit);
    return buf.data;
}

// The range table has one entry at one level, so the Vars of the expression must have varno 1 and
// varlevelsup 0. With no second entry to clash with, the relation name is not schema-qualified in
// column references.
List *deparse_context_for(const char *aliasname, Oid relid)
{
    RangeTblEntry *rte = makeNode<RangeTblEntry>();
    rte->rtekind = RTE_RELATION;
    rte->relid = relid;
    rte->eref = makeAlias(aliasname, NIL);
    rte->inh = false;
    rte->inFromCl = true;
    return list_make1(make_namespace(list_make1(rte)));
}

// The outer and inner contexts are cast back to range table entries unchecked, so they must come
// from deparse_context_for_rte or deparse_context_for_subplan, or be null. The special varnos must
// lie above the length of rtable, because get_rte_for_var tries an ordinary range table index
// first.
List *deparse_context_for_plan(int outer_varno, Node *outercontext, int inner_varno,
                               Node *innercontext, List *rtable)
{
    DeparseNamespace *dpns = make_namespace(rtable);
    dpns->outer_varno = outer_varno;
    dpns->outer_rte = reinterpret_cast<RangeTblEntry *>(outercontext);
    dpns->inner_varno = inner_varno;
    dpns->inner_rte = reinterpret_cast<RangeTblEntry *>(innercontext);
    return list_make1(dpns);
}

// This is only a cast that hides the entry's type from callers; the entry itself is shared and
// must stay alive as long as the context.
Node *deparse_context_for_rte(RangeTblEntry *rte)
{
    return reinterpret_cast<Node *>(rte);
}

/* The column name a target entry of a subplan shows: its result name, or
 * the name of the column it copies, or "?column<resno>?". */
static char *subplan_column_name(TargetEntry *tle, List *rtable)
{
    if (tle->resname)
        return pstrdup(tle->resname);
    if (tle->expr && IsA(tle->expr, Var)) {
        auto *var = reinterpret_cast<Var *>(tle->expr);
        // The original varnoold and varoattno are used because varno in a plan may be a special
        // outer or inner number, which indexes no range table. Numbers count from 1, and anything
        // out of range drops to the "?column" form instead of raising an error.
        if (var->varnoold > 0 && (int)var->varnoold <= list_length(rtable)) {
            auto *varrte = static_cast<RangeTblEntry *>(list_nth(rtable, var->varnoold - 1));
            if (varrte->eref && var->varoattno > 0 &&
                var->varoattno <= list_length(varrte->eref->colnames))
                return get_rte_attribute_name(varrte, var->varoattno);
        }
    }
    // The longest result needs 20 bytes: 7 for "?column", up to 11 for a 32-bit number with its
    // sign, the closing "?" and the terminator.
    char buf[32];
    snprintf(buf, sizeof(buf), "?column%d?", tle->resno);
    return pstrdup(buf);
}

// Presents a subplan's output as if it were a table called name, with one column name for each
// target entry in list order. The result goes into deparse_context_for_plan as its outer or inner
// context.
Node *deparse_context_for_subplan(const char *name, List *tlist, List *rtable)
{
    RangeTblEntry *rte = makeNode<RangeTblEntry>();
    List *attrs = NIL;
    ListCell *lc;
    foreach (lc, tlist)
        attrs = lappend(attrs, makeString(subplan_column_name(static_cast<TargetEntry *>(lfirst(lc)),
                                                              rtable)));
    // This kind is what sends get_name_for_var_field to the target list in coldeflist. In
    // get_names_for_var it matches neither the relation nor the join case, so the given name
    // serves as the table name as it stands.
    rte->rtekind = RTE_SPECIAL;
    rte->relid = InvalidOid;
    rte->eref = makeAlias(name, attrs);
    rte->coldeflist = tlist; /* kept so that a field of a whole-row column can be named */
    rte->inh = false;
    rte->inFromCl = true;
    return reinterpret_cast<Node *>(rte);
}

/* ---- Object names ---- */

char *generate_relation_name(Oid relid)
{
    HeapTuple tp = SearchSysCache(CACHE_REL_BY_OID, ObjectIdGetDatum(relid), 0, 0, 0);
    if (!HeapTupleIsValid(tp))
        elog(ERROR, "cache lookup failed for relation %u", relid);
    auto *reltup = (Form_zq_class)GETSTRUCT(tp);
    // A relation is not visible when another of the same name comes earlier on the search path, so
    // being in a schema on the path is not enough to drop the prefix.
    const char *nspname = RelationIsVisible(relid) ? nullptr : get_namespace_name(reltup->relnamespace);
    char *result = quote_qualified_identifier(nspname, NameStr(reltup->relname));
    // The release has to wait until here, because relname is read in place from the cached tuple;
    // the result already holds its own copy.
    ReleaseSysCache(tp);
    return result;
}

namespace zq_ruleutils
{

// The argtypes are the types of the actual arguments at the call, so overloads are resolved just
// as they would be when the text is parsed. A null-free array of nargs entries is expected, in
// argument order.
char *generate_function_name(Oid funcid, int nargs, Oid *argtypes)
{
    HeapTuple proctup = SearchSysCache(CACHE_PROC_BY_OID, ObjectIdGetDatum(funcid), 0, 0, 0);
    if (!HeapTupleIsValid(proctup))
        elog(ERROR, "cache lookup failed for function %u", funcid);
    auto *procform = (Form_zq_proc)GETSTRUCT(proctup);
    // The name is copied because the tuple is released before the lookup that needs it.
    char *proname = pstrdup(NameStr(procform->proname));
    Oid pronamespace = procform->pronamespace;
    ReleaseSysCache(proctup);

    /* Unqualified only when the bare name finds this very function. */
    Oid p_funcid, p_rettype;
    bool p_retset;
    Oid *p_true_typeids;
    FuncLookupResult p_result =
        func_get_detail(list_make1(makeString(proname)), NIL, nargs, argtypes, &p_funcid,
                        &p_rettype, &p_retset, &p_true_typeids);
    // A result of any other kind gets the schema as well, even if the lookup filled in the same
    // OID, since the bare text would not be read as a plain call of this function.
    const char *nspname = nullptr;
    if (!((p_result == FUNCDETAIL_NORMAL || p_result == FUNCDETAIL_AGGREGATE) &&
          p_funcid == funcid))
        nspname = get_namespace_name(pronamespace);
    return quote_qualified_identifier(nspname, proname);
}

// For a unary operator the missing side is InvalidOid: arg1 for a prefix operator, arg2 for a
// postfix one. The result is either the bare symbol or the longer OPERATOR(schema.symbol) form,
// and get_simple_binary_op_name relies on that difference in length.
char *generate_operator_name(Oid operid, Oid arg1, Oid arg2)
{
    HeapTuple opertup = SearchSysCache(CACHE_OPER_BY_OID, ObjectIdGetDatum(operid), 0, 0, 0);
    if (!HeapTupleIsValid(opertup))
        elog(ERROR, "cache lookup failed for operator %u", operid);
    auto *operform = (Form_zq_operator)GETSTRUCT(opertup);
    char *oprname = pstrdup(NameStr(operform->oprname));
    char oprkind = operform->oprkind;
    Oid oprnamespace = operform->oprnamespace;
    ReleaseSysCache(opertup);

    List *opname = list_make1(makeString(oprname));
    Operator p_result;
    // The lookup must match the operator's kind, since a symbol such as - can be both binary and
    // prefix. The final true makes a failed lookup return null instead of raising an error, and
    // the name is then qualified.
    switch (oprkind) {
    case 'b':
        p_result = oper(opname, arg1, arg2, true);
        break;
    case 'l':
        p_result = left_oper(opname, arg2, true);
        break;
    case 'r':
        p_result = right_oper(opname, arg1, true);
        break;
    default:
        elog(ERROR, "unrecognized oprkind: %d", oprkind);
        p_result = nullptr;
    }
    StringInfoData buf;
    initStringInfo(&buf);
    // The OID is compared before the release below, after which the tuple may no longer be read.
    bool found = p_result != nullptr && oprid(p_result) == operid;
    if (p_result != nullptr)
        ReleaseSysCache(p_result);
    if (found)
        appendStringInfoString(&buf, oprname);
    else
        appendStringInfo(&buf, "OPERATOR(%s.%s)", quote_identifier(get_namespace_name(oprnamespace)),
                         oprname);
    return buf.data;
}

// Prints a name as it was given, with no catalog lookup. One part is written bare; with several,
// the count runs down so that all but the last are quoted as identifiers: s and + give
// OPERATOR(s.+).
void print_operator_name(StringInfo buf, List *opname)
{
    int nnames = list_length(opname);
    if (nnames == 1) {
        appendStringInfoString(buf, strVal(linitial(opname)));
        return;
    }
    appendStringInfoString(buf, "OPERATOR(");
    ListCell *lc;
    foreach (lc, opname) {
        if (--nnames > 0)
            appendStringInfo(buf, "%s.", quote_identifier(strVal(lfirst(lc))));
        else
            appendStringInfoString(buf, strVal(lfirst(lc)));
    }
    appendStringInfoChar(buf, ')');
}

// Writes nothing when the class is the visible default for the type, since leaving it out then
// selects the same class. Otherwise the text starts with a space, so the caller can append it
// straight after the column or expression.
void get_opclass_name(Oid opclass, Oid actual_datatype, StringInfo buf)
{
    // A domain is indexed through the class of its base type, so the comparison with opcintype
    // must be made on the base type.
    if (OidIsValid(actual_datatype))
        actual_datatype = getBaseType(actual_datatype);
    HeapTuple ht_opc = SearchSysCache(CACHE_OPCLASS_BY_OID, ObjectIdGetDatum(opclass), 0, 0, 0);
    if (!HeapTupleIsValid(ht_opc))
        elog(ERROR, "cache lookup failed for opclass %u", opclass);
    auto *opcrec = (Form_zq_opclass)GETSTRUCT(ht_opc);

    /* A class over anyarray serves every array type as its own type. */
    if (opcrec->opcintype == ANYARRAYOID && OidIsValid(actual_datatype) &&
        OidIsValid(get_element_type(actual_datatype)))
        actual_datatype = opcrec->opcintype;

    // All three conditions must hold to omit the name: same input type, marked as default, and
    // visible. An InvalidOid type matches no input type, which forces the name to be written.
    if (actual_datatype != opcrec->opcintype || !opcrec->opcdefault || !OpclassIsVisible(opclass)) {
        const char *opcname = NameStr(opcrec->opcname);
        if (OpclassIsVisible(opclass))
            appendStringInfo(buf, " %s", quote_identifier(opcname));
        else
            appendStringInfo(buf, " %s.%s", quote_identifier(get_namespace_name(opcrec->opcnamespace)),
                             quote_identifier(opcname));
    }
    // The opcname used above points into this tuple, so it is released only after the last append.
    ReleaseSysCache(ht_opc);
}

/* ---- Layout ---- */

static void appendStringInfoSpaces(StringInfo buf, int count)
{
    while (count-- > 0)
        appendStringInfoChar(buf, ' ');
}

// The order matters: indentBefore moves this keyword, indentAfter only what follows, and
// indentPlus just this line without changing the level. At level 4, a call with -4, 0 and 1 drops
// the level to 0 and writes one space; with 0, 0 and 1 it writes five.
void appendContextKeyword(DeparseContext *context, const char *str, int indentBefore,
                          int indentAfter, int indentPlus)
{
    if (PRETTY_INDENT(context)) {
        context->indentLevel += indentBefore;
        appendStringInfoChar(context->buf, '\n');
        /* Only the space count uses the positive part of the level. */
        appendStringInfoSpaces(context->buf, context->indentLevel > 0
                                                 ? context->indentLevel + indentPlus
                                                 : indentPlus);
        appendStringInfoString(context->buf, str);
        context->indentLevel += indentAfter;
        // Clamping keeps a surplus of negative steps from eating into later indentation. Without
        // the indent flag the level is not touched at all.
        if (context->indentLevel < 0)
            context->indentLevel = 0;
    } else {
        appendStringInfoString(context->buf, str);
    }
}

// Quoting the two internal names would yield "*NEW*" and "*OLD*", which are not what a rule's text
// calls these rows, so they are mapped to the bare words first.
const char *refname_for_sql(const char *refname)
{
    if (strcmp(refname, "*NEW*") == 0)
        return "new";
    if (strcmp(refname, "*OLD*") == 0)
        return "old";
    return quote_identifier(refname);
}

/* ---- Column references ---- */

static RangeTblEntry *get_rte_for_var(Var *var, int levelsup, DeparseContext *context)
{
    // The Var's own level is relative to where it was found; levelsup adds the distance from there
    // to the head of the namespace list. It is 0 for a Var met directly and greater when a join
    // column was followed from an inner query.
    int netlevelsup = (int)var->varlevelsup + levelsup;
    if (netlevelsup >= list_length(context->namespaces))
        elog(ERROR, "bogus varlevelsup: %d offset %d", var->varlevelsup, levelsup);
    auto *dpns = static_cast<DeparseNamespace *>(list_nth(context->namespaces, netlevelsup));
    // Ordinary entries take precedence over the special ones. The null checks below matter because
    // a namespace without special entries has both varnos at 0.
    if (var->varno >= 1 && (int)var->varno <= list_length(dpns->rtable))
        return static_cast<RangeTblEntry *>(list_nth(dpns->rtable, var->varno - 1));
    if ((int)var->varno == dpns->outer_varno && dpns->outer_rte)
        return dpns->outer_rte;
    if ((int)var->varno == dpns->inner_varno && dpns->inner_rte)
        return dpns->inner_rte;
    elog(ERROR, "bogus varno: %d", var->varno);
    return nullptr;
}

// Leaves schemaname null unless a prefix is needed, refname null when there is no table name to
// show, and attname null for a whole-row reference. get_var_expr depends on these three meanings.
void get_names_for_var(Var *var, int levelsup, DeparseContext *context, char **schemaname,
                       char **refname, char **attname)
{
    RangeTblEntry *rte = get_rte_for_var(var, levelsup, context);
    *schemaname = nullptr;
    *refname = rte->eref->aliasname;

    // An alias given by the user is printed as it stands; only entries without one need the checks
    // below.
    if (rte->alias == nullptr) {
        if (rte->rtekind == RTE_RELATION) {
            /* Another entry of the same name would make the reference
             * ambiguous: qualify it with the schema. */
            if (find_rte_by_refname(rte->eref->aliasname, context) != rte)
                *schemaname = get_namespace_name(get_rel_namespace(rte->relid));
        } else if (rte->rtekind == RTE_JOIN) {
            // The columns of an unaliased join belong to its inputs, so a plain one is named after
            // the input column it copies. This recurses through nested joins.
            if (var->varattno > 0) {
                Assert(var->varattno <= list_length(rte->joinaliasvars));
                auto *aliasvar = static_cast<Node *>(list_nth(rte->joinaliasvars, var->varattno - 1));
                if (IsA(aliasvar, Var)) {
                    // The alias Var counts its level from the query that holds the join, so this
                    // Var's full offset is passed on. The call fills in all three results, which
                    // is why nothing more is done here.
                    get_names_for_var(reinterpret_cast<Var *>(aliasvar),
                                      var->varlevelsup + levelsup, context, schemaname, refname,
                                      attname);
                    return;
                }
            }
            /* The whole row, or a merged USING column: no table name. */
            *refname = nullptr;
        }
    }
    *attname = var->varattno == InvalidAttrNumber ? nullptr : get_rte_attribute_name(rte, var->varattno);
}

// Searches from the innermost level outwards and stops at the first level that has the name, as
// scoping does. Null means either not found or ambiguous, and the caller treats both as a reason
// to qualify.
static RangeTblEntry *find_rte_by_refname(const char *refname, DeparseContext *context)
{
    ListCell *nslist;
    foreach (nslist, context->namespaces) {
        auto *dpns = static_cast<DeparseNamespace *>(lfirst(nslist));
        RangeTblEntry *result = nullptr;
        auto consider = [&](RangeTblEntry *rte) -> bool {
            if (rte && strcmp(rte->eref->aliasname, refname) == 0) {
                if (result)
                    return false; /* ambiguous */
                result = rte;
            }
            return true;
        };
        ListCell *rtlist;
        bool unique = true;
        foreach (rtlist, dpns->rtable)
            unique = unique && consider(static_cast<RangeTblEntry *>(lfirst(rtlist)));
        unique = unique && consider(dpns->outer_rte) && consider(dpns->inner_rte);
        // A duplicate ends the whole search; an outer level is not tried, since the inner
        // duplicates would hide its entry anyway.
        if (!unique)
            return nullptr;
        if (result)
            return result;
    }
    return nullptr;
}

/* The descriptor's column name of fieldno for the row type of expr. */
static const char *field_name_of_expr(Node *expr, int fieldno)
{
    // The expression's own result type is tried first, as it can describe a function returning a
    // record; the lookup by type and typmod covers the remaining cases.
    Oid typid;
    TupleDesc tupleDesc;
    if (get_expr_result_type(expr, &typid, &tupleDesc) != TypeFuncComposite || tupleDesc == nullptr)
        tupleDesc = lookup_rowtype_tupdesc(exprType(expr), exprTypmod(expr));
    Assert(fieldno >= 1 && fieldno <= tupleDesc->natts);
    return pstrdup(NameStr(tupleDesc->attrs[fieldno - 1]->attname));
}

// Used for fields of a column of type record, which has no catalogued field names. It follows the
// column to the expression that produces it, through sub-queries, joins and subplans, until
// something other than a Var supplies a row descriptor.
const char *get_name_for_var_field(Var *var, int fieldno, int levelsup, DeparseContext *context)
{
    RangeTblEntry *rte = get_rte_for_var(var, levelsup, context);
    AttrNumber attnum = var->varattno;
    // For a whole-row Var the fields are the entry's own columns, so fieldno is simply a column
    // number.
    if (attnum == InvalidAttrNumber)
        return get_rte_attribute_name(rte, fieldno);

    Node *expr = reinterpret_cast<Node *>(var);
    switch (rte->rtekind) {
    case RTE_SUBQUERY: {
        TargetEntry *ste = nullptr;
        ListCell *lc;
        foreach (lc, rte->subquery->targetList) {
            auto *tle = static_cast<TargetEntry *>(lfirst(lc));
            if (tle->resno == attnum)
                ste = tle;
        }
        // A junk entry is not part of the sub-query's visible output, so a reference to one is as
        // invalid as a missing number.
        if (ste == nullptr || ste->resjunk)
            elog(ERROR, "subquery %s does not have attribute %d", rte->eref->aliasname, attnum);
        expr = reinterpret_cast<Node *>(ste->expr);
        if (IsA(expr, Var)) {
            /* Resolve it against the sub-query's own range table. */
            context->namespaces = lcons(make_namespace(rte->subquery->rtable), context->namespaces);
            const char *result =
                get_name_for_var_field(reinterpret_cast<Var *>(expr), fieldno, 0, context);
            // The context goes on to serve the rest of the expression, so the pushed level must be
            // gone before returning, or later Vars would resolve one level off.
            context->namespaces = list_delete_first(context->namespaces);
            return result;
        }
        break;
    }
    case RTE_JOIN: {
        Assert(attnum > 0 && attnum <= list_length(rte->joinaliasvars));
        expr = static_cast<Node *>(list_nth(rte->joinaliasvars, attnum - 1));
        if (IsA(expr, Var))
            return get_name_for_var_field(reinterpret_cast<Var *>(expr), fieldno,
                                          var->varlevelsup + levelsup, context);
        break;
    }
    case RTE_SPECIAL: {
        ListCell *lc;
        foreach (lc, rte->coldeflist) {
            auto *tle = static_cast<TargetEntry *>(lfirst(lc));
            if (IsA(tle, TargetEntry) && tle->resno == attnum) {
                expr = reinterpret_cast<Node *>(tle->expr);
                // This leaves only the loop. If no entry matches, expr is still the Var itself and
                // its type is looked up below.
                break;
            }
        }
        break;
    }
    default:
        break;
    }
    return field_name_of_expr(expr, fieldno);
}

} // namespace zq_ruleutils
