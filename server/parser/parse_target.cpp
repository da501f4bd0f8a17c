/*
 * Target lists.
 *
 * Every non-junk result column gets resno = nextResno of its level, in
 * order; junk columns (ORDER BY items not in the select list, UPDATE's
 * row identity) come after them.  For INSERT and UPDATE, analysis first
 * builds ordinary entries and updateTargetListEntry then turns each into
 * an assignment: resno becomes the target column's number and the value is
 * coerced to the column's type, through nested FieldStore / ArrayRef nodes
 * when the column is written with subscripts or field names.
 */
#include "server/parser/parse_target.h"

#include <cstring>

#include "server/catalog/catalog_oids.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/namespace.h"
#include "server/catalog/rel.h"
#include "server/catalog/typcache.h"
#include "server/commands/dbcommands.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/nodes/list.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/value.h"
#include "server/parser/parse_coerce.h"
#include "server/parser/parse_expr.h"
#include "server/parser/parse_func.h"
#include "server/parser/parse_relation.h"
#include "server/parser/parse_type.h"
#include "server/parser/parsetree.h"
#include "server/types/format_type.h"

namespace
{
// row_descriptor_of and expandRecordVariable call each other, so this one has to be declared ahead
// of the first definition that uses it.
TupleDesc expandRecordVariable(ParseState *pstate, Var *var, int levelsup);
} // namespace

namespace
{

static int FigureColnameInternal(Node *node, char **name);

// The field list includes the "*" itself, so its length picks the form: one name is a bare star
// over the whole namespace, while two to four names are a relation with an optional schema and
// database in front. In the qualified forms the switch only splits the names; lookup and expansion
// follow it and are common to all of them.
static List *ExpandColumnRefStar(ParseState *pstate, ColumnRef *cref)
{
    List *fields = cref->fields;
    int numnames = list_length(fields);
    if (numnames == 1) {
        /* Every entry visible without a qualifier, in order. */
        if (pstate->varNamespace == NIL)
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                            errmsg("SELECT * with no tables specified is not valid")));
        List *target = NIL;
        ListCell *l;
        // Only this query level's namespace is walked, never a parent's, which is why the level
        // passed to expandRelAttrs is 0.
        foreach (l, pstate->varNamespace) {
            auto *rte = (RangeTblEntry *)lfirst(l);
            int rtindex = RTERangeTablePosn(pstate, rte, nullptr);
            target = list_concat(target, expandRelAttrs(pstate, rte, rtindex, 0));
        }
        return target;
    }

    char *schemaname = nullptr;
    char *relname = nullptr;
    switch (numnames) {
    case 2:
        relname = strVal(linitial(fields));
        break;
    case 3:
        schemaname = strVal(linitial(fields));
        relname = strVal(lsecond(fields));
        break;
    case 4: {
        char *name1 = strVal(linitial(fields));
        // For db.s.t.* the first name must equal the connected database's name, compared byte for
        // byte. A null from get_database_name counts as a mismatch, and testing it first keeps
        // strcmp away from a null pointer.
        char *dbname = get_database_name(MyDatabaseId);
        if (dbname == nullptr || strcmp(name1, dbname) != 0)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("cross-database references are not implemented: %s",
                                   NameListToString(fields))));
        schemaname = strVal(lsecond(fields));
        relname = strVal(lthird(fields));
        break;
    }
    default:
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("improper qualified name (too many dotted names): %s",
                               NameListToString(fields))));
    }
    int sublevels_up;
    RangeTblEntry *rte = refnameRangeTblEntry(pstate, schemaname, relname, &sublevels_up);
    // A relation name that matches nothing is not an error at this point: addImplicitRTE is asked
    // for an entry, and the expansion below then treats it like one that was found.
    if (rte == nullptr)
        rte = addImplicitRTE(pstate, makeRangeVar(schemaname, relname));
    // Position and level are both taken from rte itself. An entry that was just added did not come
    // out of the name search, so the sublevels_up set by that search cannot be relied on for it.
    int rtindex = RTERangeTablePosn(pstate, rte, &sublevels_up);
    return expandRelAttrs(pstate, rte, rtindex, sublevels_up);
}

/* The row descriptor of an analysed expression of a composite type: the
 * registered row type of its type and typmod (which raises the error for a
 * type that is not a row type). */
static TupleDesc row_descriptor_of(ParseState *pstate, Node *expr)
{
    // RECORD alone does not say which columns the row has, so its type and typmod are not enough
    // for a lookup; the Var has to be followed through the range table instead.
    if (IsA(expr, Var) && ((Var *)expr)->vartype == RECORDOID)
        return expandRecordVariable(pstate, (Var *)expr, 0);
    return CreateTupleDescCopy(lookup_rowtype_tupdesc(exprType(expr), exprTypmod(expr)));
}

// Expands (expr).* by analysing expr once, getting its row descriptor, and building one entry per
// live column. The entries take their numbers from pstate->nextResno in column order, so the
// caller must append them in the order returned.
static List *ExpandIndirectionStar(ParseState *pstate, A_Indirection *ind)
{
    /* Without the trailing "*" the rest is an ordinary expression. */
    ind = (A_Indirection *)copyObject(ind);
    // list_truncate changes the list it is given, so the cut is made on the copy; the raw tree
    // keeps its trailing star.
    ind->indirection = list_truncate(ind->indirection, list_length(ind->indirection) - 1);
    Node *expr = transformExpr(pstate, (Node *)ind);
    TupleDesc tupleDesc = row_descriptor_of(pstate, expr);

    List *te_list = NIL;
    for (int i = 0; i < tupleDesc->natts; i++) {
        Form_zq_attribute att = tupleDesc->attrs[i];
        // A dropped column is skipped without using up a result number, but i still advances. With
        // columns 1, 2 (dropped) and 3, the entries refer to fields 1 and 3 and take two
        // consecutive resnos.
        if (att->attisdropped)
            continue;
        Node *fieldnode;
        // A whole-row Var can be replaced by plain Vars for its columns. This matters later,
        // because markTargetListOrigin looks only at Vars: columns expanded this way can be given
        // an origin, while those read through a FieldSelect are not.
        if (IsA(expr, Var) && ((Var *)expr)->varattno == InvalidAttrNumber) {
            Var *var = (Var *)expr;
            fieldnode = (Node *)makeVar(var->varno, i + 1, att->atttypid, att->atttypmod,
                                        var->varlevelsup);
        } else {
            FieldSelect *fselect = makeNode(FieldSelect);
            // Every FieldSelect gets its own copy of the row expression, so no two target entries
            // share a subtree that later processing could modify in place.
            fselect->arg = (Expr *)copyObject(expr);
            fselect->fieldnum = i + 1;
            fselect->resulttype = att->atttypid;
            fselect->resulttypmod = att->atttypmod;
            fieldnode = (Node *)fselect;
        }
        te_list = lappend(te_list, makeTargetEntry((Expr *)fieldnode, (AttrNumber)pstate->nextResno++,
                                                   pstrdup(NameStr(att->attname)), false));
    }
    return te_list;
}

static bool is_star(Node *n)
{
    // A quoted column name that consists of a single asterisk would look the same here, since only
    // the node type and the text are compared.
    return n != nullptr && IsA(n, String) && strcmp(strVal(n), "*") == 0;
}

/* Where the column of var comes from: a table's OID and column number. */
static void markTargetListOrigin(ParseState *pstate, TargetEntry *tle, Var *var, int levelsup)
{
    // Callers cast whatever expression they have to Var * without checking it, so this test is
    // what makes the cast valid. For a computed column the origin fields are left as they were.
    if (var == nullptr || !IsA(var, Var))
        return;
    // varlevelsup counts from the query level where the Var stands, and levelsup is the distance
    // from pstate to that level. Their sum is the distance from pstate to the range table holding
    // varno.
    int netlevelsup = (int)var->varlevelsup + levelsup;
    RangeTblEntry *rte = GetRTEByRangeTablePosn(pstate, var->varno, netlevelsup);
    AttrNumber attnum = var->varattno;
    switch (rte->rtekind) {
    case RTE_RELATION:
        tle->resorigtbl = rte->relid;
        // For a whole-row reference attnum is 0, and that 0 is recorded beside the table's OID.
        tle->resorigcol = attnum;
        break;
    case RTE_SUBQUERY:
        if (attnum != InvalidAttrNumber) {
            TargetEntry *ste = get_tle_by_resno(rte->subquery->targetList, attnum);
            if (ste == nullptr || ste->resjunk)
                elog(ERROR, "subquery %s does not have attribute %d", rte->eref->aliasname,
                     attnum);
            // The origin is copied from the sub-query's own entry instead of being followed
            // further down, so a sub-query's target list must have been marked before that of the
            // query around it.
            tle->resorigtbl = ste->resorigtbl;
            tle->resorigcol = ste->resorigcol;
        }
        break;
    case RTE_JOIN:
        if (attnum != InvalidAttrNumber) {
            Assert(attnum > 0 && attnum <= list_length(rte->joinaliasvars));
            Var *aliasvar = (Var *)list_nth(rte->joinaliasvars, attnum - 1);
            // The alias Var is relative to the level of the join, so the level reached so far is
            // handed on. If the outer Var has varlevelsup 1 and the alias Var 0, the recursive
            // call computes 0 + 1 and looks in the same parent range table as the join.
            markTargetListOrigin(pstate, tle, aliasvar, netlevelsup);
        }
        break;
    default:
        break;
    }
}

[[noreturn]] static void report_assignment_type(const char *fmt_kind, const char *targetName,
                                                Oid targetType, Oid valueType)
{
    // Despite its name, fmt_kind is a selector and not a format string: "array" picks the first
    // message, and anything else gets the subfield wording.
    if (strcmp(fmt_kind, "array") == 0)
        ereport(ERROR,
                (errcode(ERRCODE_DATATYPE_MISMATCH),
                 errmsg("array assignment to \"%s\" requires type %s but expression is of type %s",
                        targetName, format_type_be(targetType), format_type_be(valueType)),
                 errhint("You will need to rewrite or cast the expression.")));
    ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                    errmsg("subfield \"%s\" is of type %s but expression is of type %s",
                           targetName, format_type_be(targetType), format_type_be(valueType)),
                    errhint("You will need to rewrite or cast the expression.")));
}

static Node *transformAssignmentIndirection(ParseState *pstate, Node *basenode,
                                            const char *targetName, bool targetIsArray,
                                            Oid targetTypeId, int32 targetTypMod,
                                            ListCell *indirection, Node *rhs);

/* The collected subscripts applied to basenode, assigning the value of the
 * remaining indirection. */
static Node *apply_subscripts(ParseState *pstate, Node *basenode, const char *targetName,
                              Oid targetTypeId, int32 targetTypMod, List *subscripts,
                              bool isSlice, ListCell *next_indirection, Node *rhs)
{
    // An element assignment needs a value of the element type, but a slice needs a whole array.
    // For an int4[] column, c[2] = x wants an int4 and c[1:2] = x wants an int4[]. The remaining
    // path and the value are resolved against that type first, and the finished value then goes
    // into the subscript node. Both cases use the array's own typmod.
    Oid elementTypeId = transformArrayType(targetTypeId);
    Oid typeNeeded = isSlice ? targetTypeId : elementTypeId;
    rhs = transformAssignmentIndirection(pstate, nullptr, targetName, true, typeNeeded,
                                         targetTypMod, next_indirection, rhs);
    return (Node *)transformArraySubscripts(pstate, basenode, targetTypeId, elementTypeId,
                                            targetTypMod, subscripts, rhs);
}

static Node *transformAssignmentIndirection(ParseState *pstate, Node *basenode,
                                            const char *targetName, bool targetIsArray,
                                            Oid targetTypeId, int32 targetTypMod,
                                            ListCell *indirection, Node *rhs)
{
    // Only a step with more path below it needs a base value to modify. At the end of the path
    // basenode stays null, as the value simply replaces what was there.
    if (indirection != nullptr && basenode == nullptr) {
        /* Stands for the current value of the field or element. */
        CaseTestExpr *ctest = makeNode(CaseTestExpr);
        ctest->typeId = targetTypeId;
        ctest->typeMod = targetTypMod;
        basenode = (Node *)ctest;
    }

    List *subscripts = NIL;
    bool isSlice = false;
    // Consecutive subscripts are collected and applied together, while the first field name ends
    // the loop by returning; recursion handles the rest of the path. For column a with path .b[2]
    // and value 5, the field step recurses on b, which collects [2] and recurses again to coerce 5
    // to the element type. The result is a FieldStore on a whose new value is an array assignment
    // on a CaseTestExpr standing for the old b.
    for (ListCell *i = indirection; i != nullptr; i = lnext(i)) {
        Node *n = (Node *)lfirst(i);
        if (IsA(n, A_Indices)) {
            subscripts = lappend(subscripts, n);
            // One subscript with a lower bound makes the whole group a slice, even when the others
            // are single indexes: c[1:2][3] is assigned an array, not an element.
            if (((A_Indices *)n)->lidx != nullptr)
                isSlice = true;
            continue;
        }
        Assert(IsA(n, String));
        // The pending subscripts belong in front of this field, so they are applied to basenode
        // now. The field itself is passed on as the next step: in c[1].f the recursive call sees
        // .f with the element type of c as its target.
        if (subscripts != NIL)
            return apply_subscripts(pstate, basenode, targetName, targetTypeId, targetTypMod,
                                    subscripts, isSlice, i, rhs);

        /* A field of a composite value. */
        const char *fieldName = strVal(n);
        // typeidTypeRelid yields 0 for a type that has no relation behind it, which is how a
        // scalar target such as int4 is told apart from a composite one.
        Oid typrelid = typeidTypeRelid(targetTypeId);
        if (!typrelid)
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("cannot assign to field \"%s\" of column \"%s\" because its "
                                   "type %s is not a composite type",
                                   fieldName, targetName, format_type_be(targetTypeId))));
        AttrNumber attnum = get_attnum(typrelid, fieldName);
        if (attnum == InvalidAttrNumber)
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                            errmsg("cannot assign to field \"%s\" of column \"%s\" because "
                                   "there is no such column in data type %s",
                                   fieldName, targetName, format_type_be(targetTypeId))));
        // System columns have negative numbers and so pass the test for InvalidAttrNumber; they
        // need a refusal of their own before attnum goes into a FieldStore.
        if (attnum < 0)
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                            errmsg("cannot assign to system column \"%s\"", fieldName)));
        Oid fieldTypeId;
        int32 fieldTypMod;
        get_atttypetypmod(typrelid, attnum, &fieldTypeId, &fieldTypMod);
        // The inner value is built first with the field as its target. A null basenode is passed
        // because the inner step works on the field's old value, not on the composite held in this
        // step's basenode.
        rhs = transformAssignmentIndirection(pstate, nullptr, fieldName, false, fieldTypeId,
                                             fieldTypMod, lnext(i), rhs);
        FieldStore *fstore = makeNode(FieldStore);
        fstore->arg = (Expr *)basenode;
        fstore->newvals = list_make1(rhs);
        fstore->fieldnums = list_make1_int(attnum);
        fstore->resulttype = targetTypeId;
        return (Node *)fstore;
    }
    if (subscripts != NIL)
        return apply_subscripts(pstate, basenode, targetName, targetTypeId, targetTypMod,
                                subscripts, isSlice, nullptr, rhs);

    // End of the path: the value itself is coerced under assignment rules. valueType is read
    // before the coercion because the error message has to name the type the user supplied.
    Oid valueType = exprType(rhs);
    Node *result = coerce_to_target_type(pstate, rhs, valueType, targetTypeId, targetTypMod,
                                         COERCION_ASSIGNMENT, COERCE_IMPLICIT_CAST);
    if (result == nullptr)
        report_assignment_type(targetIsArray ? "array" : "field", targetName, targetTypeId,
                               valueType);
    return result;
}

/* Names of raw nodes, with the strength of the name (0 none, 1 weak, 2
 * strong). */
static int FigureColnameInternal(Node *node, char **name)
{
    if (node == nullptr)
        return 0;
    switch (nodeTag(node)) {
    case T_ColumnRef: {
        char *fname = nullptr;
        ListCell *l;
        // The last name that is not a star wins, so s.t.c gives "c". If there is nothing but a
        // star, *name is not touched and the strength is 0.
        foreach (l, ((ColumnRef *)node)->fields)
            if (!is_star((Node *)lfirst(l)))
                fname = strVal(lfirst(l));
        if (fname == nullptr)
            return 0;
        *name = fname;
        return 2;
    }
    case T_A_Indirection: {
        A_Indirection *ind = (A_Indirection *)node;
        char *fname = nullptr;
        ListCell *l;
        // As with a column reference, the last field name is used: (x).a.b gives "b". Subscripts
        // offer no name, so x[1] falls through to the name of x.
        foreach (l, ind->indirection) {
            Node *i = (Node *)lfirst(l);
            if (IsA(i, String) && !is_star(i))
                fname = strVal(i);
        }
        if (fname != nullptr) {
            *name = fname;
            return 2;
        }
        return FigureColnameInternal(ind->arg, name);
    }
    // Only the last part of a qualified function name is used, so s.f(1) is named "f".
    case T_FuncCall:
        *name = strVal(llast(((FuncCall *)node)->funcname));
        return 2;
    case T_A_Expr:
        if (((A_Expr *)node)->kind == AEXPR_NULLIF) {
            *name = (char *)"nullif";
            return 2;
        }
        return 0;
    case T_A_Const:
        if (((A_Const *)node)->typename_ != nullptr &&
            ((A_Const *)node)->typename_->names != NIL) {
            *name = strVal(llast(((A_Const *)node)->typename_->names));
            return 1;
        }
        return 0;
    case T_TypeCast: {
        // A strong name from the argument survives the cast, while a weak or missing one gives way
        // to the type's name. With a type t, c::t is named "c" but 5::t is named "t". The result
        // is weak again, so a further cast outside can replace it.
        int strength = FigureColnameInternal(((TypeCast *)node)->arg, name);
        if (strength <= 1 && ((TypeCast *)node)->typename_->names != NIL) {
            *name = strVal(llast(((TypeCast *)node)->typename_->names));
            return 1;
        }
        return strength;
    }
    case T_CaseExpr: {
        // Only the ELSE branch can lend its name. CASE ... ELSE c END is named "c"; without ELSE
        // defresult is null, the strength is 0, and the name becomes "case". That name is weak, so
        // a cast around the CASE replaces it with the type's name.
        int strength = FigureColnameInternal((Node *)((CaseExpr *)node)->defresult, name);
        if (strength <= 1) {
            *name = (char *)"case";
            return 1;
        }
        return strength;
    }
    case T_ArrayExpr:
        *name = (char *)"array"; /* the raw ARRAY[...] */
        return 2;
    case T_RowExpr:
        *name = (char *)"row";
        return 2;
    case T_CoalesceExpr:
        *name = (char *)"coalesce";
        return 2;
    case T_MinMaxExpr:
        *name = (char *)(((MinMaxExpr *)node)->op == IS_GREATEST ? "greatest" : "least");
        return 2;
    default:
        return 0;
    }
}

} // namespace

// When expr is given, node is not analysed again and serves only to derive a column name. Each
// call uses up one number of pstate->nextResno, so the order of calls decides the order of the
// columns.
TargetEntry *transformTargetEntry(ParseState *pstate, Node *node, Node *expr, char *colname,
                                  bool resjunk)
{
    if (expr == nullptr)
        expr = transformExpr(pstate, node);
    // Junk entries keep a null name unless the caller gives one, as they are not shown as result
    // columns.
    if (colname == nullptr && !resjunk)
        colname = FigureColname(node);
    return makeTargetEntry((Expr *)expr, (AttrNumber)pstate->nextResno++, colname, resjunk);
}

// A star item yields a list and is concatenated, any other item yields a single entry. Going
// strictly left to right keeps list order and resno in step: if nextResno starts at 1, then a,
// (r).*, b with three live fields in r gives 1, then 2 to 4, then 5.
List *transformTargetList(ParseState *pstate, List *targetlist)
{
    List *p_target = NIL;
    ListCell *o_target;
    foreach (o_target, targetlist) {
        auto *res = (ResTarget *)lfirst(o_target);
        Node *val = res->val;
        if (val != nullptr && IsA(val, ColumnRef) && is_star((Node *)llast(((ColumnRef *)val)->fields))) {
            p_target = list_concat(p_target, ExpandColumnRefStar(pstate, (ColumnRef *)val));
            continue;
        }
        if (val != nullptr && IsA(val, A_Indirection) &&
            is_star((Node *)llast(((A_Indirection *)val)->indirection))) {
            p_target = list_concat(p_target, ExpandIndirectionStar(pstate, (A_Indirection *)val));
            continue;
        }
        p_target = lappend(p_target, transformTargetEntry(pstate, val, nullptr, res->name, false));
    }
    return p_target;
}

void markTargetListOrigins(ParseState *pstate, List *targetlist)
{
    ListCell *l;
    foreach (l, targetlist) {
        auto *tle = (TargetEntry *)lfirst(l);
        markTargetListOrigin(pstate, tle, (Var *)tle->expr, 0);
    }
}

// Modifies tle in place. The order matters: the column's type is fetched, a DEFAULT placeholder is
// given that type, and only then is the expression's type read and coerced. pstate->targetRelation
// must be set, and for an UPDATE with indirection targetRte as well.
void updateTargetListEntry(ParseState *pstate, TargetEntry *tle, char *colname, int attrno,
                           List *indirection)
{
    Relation rd = pstate->targetRelation;
    Assert(rd != nullptr);
    // This must come before the descriptor is read, because attrs is indexed with attrno - 1 and a
    // zero or negative number would reach in front of the array.
    if (attrno <= 0)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot assign to system column \"%s\"", colname)));
    Oid attrtype = attnumTypeId(rd, attrno);
    int32 attrtypmod = rd->tupleDesc->attrs[attrno - 1]->atttypmod;

    // DEFAULT has no type of its own until it is given the column's, and the exprType call below
    // depends on that. It can only stand for a whole column, so any indirection is an error; the
    // first step of the path just decides which message is raised.
    if (tle->expr != nullptr && IsA(tle->expr, SetToDefault)) {
        SetToDefault *def = (SetToDefault *)tle->expr;
        def->typeId = attrtype;
        def->typeMod = attrtypmod;
        if (indirection != NIL) {
            if (IsA(linitial(indirection), A_Indices))
                ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                errmsg("cannot set an array element to DEFAULT")));
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("cannot set a subfield to DEFAULT")));
        }
    }

    Oid type_id = exprType((Node *)tle->expr);
    if (indirection != NIL) {
        /* The column's value the assignment starts from. */
        Node *colVar;
        // An INSERT has no old row, so the parts not assigned start out from a null of the
        // column's type. An UPDATE starts from the column's present value, so the fields and
        // elements not mentioned are kept.
        if (pstate->isInsert)
            colVar = (Node *)makeNullConst(attrtype);
        else
            colVar = (Node *)make_var(pstate, pstate->targetRte, attrno);
        tle->expr = (Expr *)transformAssignmentIndirection(pstate, colVar, colname, false,
                                                           attrtype, attrtypmod,
                                                           list_head(indirection),
                                                           (Node *)tle->expr);
    } else {
        Node *coerced = coerce_to_target_type(pstate, (Node *)tle->expr, type_id, attrtype,
                                              attrtypmod, COERCION_ASSIGNMENT,
                                              COERCE_IMPLICIT_CAST);
        if (coerced == nullptr)
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("column \"%s\" is of type %s but expression is of type %s",
                                   colname, format_type_be(attrtype), format_type_be(type_id)),
                            errhint("You will need to rewrite or cast the expression.")));
        tle->expr = (Expr *)coerced;
    }
    // This replaces the running number given by transformTargetEntry. Two partial assignments such
    // as a.x and a.y leave two entries with the same resno, so after this step a resno need not be
    // unique in the list.
    tle->resno = (AttrNumber)attrno;
    tle->resname = colname;
}

// The returned list and *attrnos run in parallel: the nth number belongs to the nth column. Code
// that walks both together depends on every branch appending to them in step.
List *checkInsertTargets(ParseState *pstate, List *cols, List **attrnos)
{
    *attrnos = NIL;
    Relation rd = pstate->targetRelation;
    if (cols == NIL) {
        /* Every live column, in order. */
        int numcol = rd->classRow->relnatts;
        for (int i = 0; i < numcol; i++) {
            Form_zq_attribute att = rd->tupleDesc->attrs[i];
            // Dropped columns are left out but still count for the numbering. With column 2 of
            // three dropped, the list names two columns and *attrnos is 1, 3.
            if (att->attisdropped)
                continue;
            ResTarget *col = makeNode(ResTarget);
            col->name = pstrdup(NameStr(att->attname));
            cols = lappend(cols, col);
            *attrnos = lappend_int(*attrnos, i + 1);
        }
        return cols;
    }

    // Two sets are needed because the rule is not symmetric. (a.x, a.y) is accepted, as both only
    // enter partialcols. (a, a.x) fails on wholecols, and (a.x, a) fails because a whole column is
    // checked against both sets. Assigning the same subfield twice is not detected here.
    Bitmapset *wholecols = nullptr;
    Bitmapset *partialcols = nullptr;
    ListCell *tl;
    foreach (tl, cols) {
        auto *col = (ResTarget *)lfirst(tl);
        int attrno = attnameAttNum(rd, col->name, false);
        /* A column may be assigned whole once, or in several parts. */
        bool dup = col->indirection == NIL
                       ? bms_is_member(attrno, wholecols) || bms_is_member(attrno, partialcols)
                       : bms_is_member(attrno, wholecols);
        if (dup)
            ereport(ERROR, (errcode(ERRCODE_DUPLICATE_COLUMN),
                            errmsg("column \"%s\" specified more than once", col->name)));
        if (col->indirection == NIL)
            wholecols = bms_add_member(wholecols, attrno);
        else
            partialcols = bms_add_member(partialcols, attrno);
        *attrnos = lappend_int(*attrnos, attrno);
    }
    return cols;
}

namespace
{

/* The row descriptor of the value a record Var denotes. */
TupleDesc expandRecordVariable(ParseState *pstate, Var *var, int levelsup)
{
    Assert(IsA(var, Var) && var->vartype == RECORDOID);
    int netlevelsup = (int)var->varlevelsup + levelsup;
    RangeTblEntry *rte = GetRTEByRangeTablePosn(pstate, var->varno, netlevelsup);
    AttrNumber attnum = var->varattno;

    if (attnum == InvalidAttrNumber) {
        /* The whole row: a descriptor of the entry's columns. */
        List *names;
        List *vars;
        expandRTE(rte, var->varno, 0, false, &names, &vars);
        // The fields are numbered from 1 in the order of the two lists, with type and typmod taken
        // from each column's Var.
        TupleDesc tupleDesc = CreateTemplateTupleDesc(list_length(vars), false);
        int i = 1;
        ListCell *lname, *lvar;
        forboth(lname, names, lvar, vars)
        {
            Node *varnode = (Node *)lfirst(lvar);
            TupleDescInitEntry(tupleDesc, i++, strVal(lfirst(lname)), exprType(varnode),
                               exprTypmod(varnode), 0);
        }
        return tupleDesc;
    }

    Node *expr = (Node *)var;
    switch (rte->rtekind) {
    case RTE_SUBQUERY: {
        // The lookup goes by resno and not by list position, and a junk entry is refused because
        // the outer query cannot refer to it.
        TargetEntry *ste = get_tle_by_resno(rte->subquery->targetList, attnum);
        if (ste == nullptr || ste->resjunk)
            elog(ERROR, "subquery %s does not have attribute %d", rte->eref->aliasname, attnum);
        expr = (Node *)ste->expr;
        if (IsA(expr, Var)) {
            /* Continue inside the sub-query. */
            ParseState mypstate;
            memset(&mypstate, 0, sizeof(mypstate));
            mypstate.parentState = pstate;
            // The Var found in the sub-query numbers its varno by the sub-query's range table, not
            // by the current one. The temporary ParseState exists to make that table level 0 for
            // the recursive call.
            mypstate.rangeTable = rte->subquery->rtable;
            return expandRecordVariable(&mypstate, (Var *)expr, 0);
        }
        break;
    }
    case RTE_JOIN:
        Assert(attnum > 0 && attnum <= list_length(rte->joinaliasvars));
        expr = (Node *)list_nth(rte->joinaliasvars, attnum - 1);
        // An alias Var is relative to the join's level, so netlevelsup goes along with it, just as
        // in markTargetListOrigin.
        if (IsA(expr, Var))
            return expandRecordVariable(pstate, (Var *)expr, netlevelsup);
        break;
    default:
        break;
    }
    return row_descriptor_of(pstate, expr);
}

} // namespace

// The strength is ignored here, so even a weak name beats the fallback. The result may point into
// the raw tree or at a string constant; callers must neither change nor free it.
char *FigureColname(Node *node)
{
    char *name = nullptr;
    FigureColnameInternal(node, &name);
    if (name != nullptr)
        return name;
    return (char *)"?column?";
}
