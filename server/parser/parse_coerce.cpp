/*
 * Type coercion.
 *
 * find_coercion_pathway grades a conversion from zq_cast (the row's level
 * 'i' < 'a' < 'e' is the lowest at which it may be used), with the array
 * rule for array types without a row; coerce_type builds the expression in
 * a fixed order of cases (typed literals and parameters first, then a
 * catalogued conversion, then records and inheritance).  Domains are
 * converted through their base types and then checked by a CoerceToDomain
 * node; a domain's own typmod is applied before that check.
 *
 * The polymorphic rules: all anyelement positions share one element type,
 * all anyarray positions one array type, and the two must agree.
 */
#include "server/parser/parse_coerce.h"

#include "server/access/common/heaptuple.h"
#include "server/access/common/tupdesc.h"
#include "server/catalog/catalog_ids.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/syscache.h"
#include "server/catalog/typcache.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/nodes/list.h"
#include "server/nodes/makefuncs.h"
#include "server/optimizer/clauses.h"
#include "server/parser/parse_expr.h"
#include "server/parser/parse_relation.h"
#include "server/parser/parse_type.h"
#include "server/types/format_type.h"

namespace
{
// Defined at the end of the file but used by can_coerce_type and coerce_type, as are the two below
// by functions that come before their bodies.
bool typeInheritsFrom(Oid subclassTypeId, Oid superclassTypeId);
Node *coerce_type_typmod(Node *node, Oid targetTypeId, int32 targetTypMod, CoercionForm cformat,
                         bool isExplicit, bool hideInputCoercion);
bool check_generic_type_consistency(const Oid *actual_arg_types, const Oid *declared_arg_types,
                                    int nargs);
} // namespace

namespace
{

/* Object-identifier and money types without constants of their own yet. */
constexpr Oid CASH_TYPE = 790;
constexpr Oid REGPROCEDURE_TYPE = 2202;
constexpr Oid REGOPER_TYPE = 2203;
constexpr Oid REGOPERATOR_TYPE = 2204;

// ANYOID is left out on purpose: it accepts a value without tying one argument's type to
// another's, so it needs no joint check.
bool is_polymorphic(Oid type)
{
    return type == ANYARRAYOID || type == ANYELEMENTOID;
}

/* A call of funcId on node (with the typmod and explicit flag when the
 * function takes them), yielding targetTypeId. */
Node *build_coercion_expression(Node *node, Oid funcId, Oid targetTypeId, int32 targetTypMod,
                                CoercionForm cformat, bool isExplicit)
{
    HeapTuple tp = SearchSysCache(CACHE_PROC_BY_OID, ObjectIdGetDatum(funcId), 0, 0, 0);
    if (!HeapTupleIsValid(tp))
        elog(ERROR, "cache lookup failed for function %u", funcId);
    // The argument count is copied out before the release, because tp points into the cached row
    // and must not be read afterwards.
    int nargs = ((Form_zq_proc)GETSTRUCT(tp))->pronargs;
    ReleaseSysCache(tp);

    List *args = list_make1(node);
    // The function's own arity decides the call: one argument gives f(node), two give f(node,
    // typmod), and three give f(node, typmod, explicit flag). The typmod is passed even when it is
    // -1.
    if (nargs >= 2)
        args = lappend(args, makeConst(INT4OID, 4, Int32GetDatum(targetTypMod), false, true));
    if (nargs == 3)
        args = lappend(args, makeBoolConst(isExplicit, false));
    return (Node *)makeFuncExpr(funcId, targetTypeId, args, cformat);
}

/* Marks a coercion node as implicit, so that deparsing hides it. */
void hide_coercion_node(Node *node)
{
    // These node kinds are the ones coerce_type can newly build, apart from Const. Any other kind
    // raises an error, so callers ask for hiding only on a conversion node they know was just
    // made.
    switch (nodeTag(node)) {
    case T_FuncExpr:
        ((FuncExpr *)node)->funcformat = COERCE_IMPLICIT_CAST;
        break;
    case T_RelabelType:
        ((RelabelType *)node)->relabelformat = COERCE_IMPLICIT_CAST;
        break;
    case T_ConvertRowtypeExpr:
        ((ConvertRowtypeExpr *)node)->convertformat = COERCE_IMPLICIT_CAST;
        break;
    case T_RowExpr:
        ((RowExpr *)node)->row_format = COERCE_IMPLICIT_CAST;
        break;
    case T_CoerceToDomain:
        ((CoerceToDomain *)node)->coercionformat = COERCE_IMPLICIT_CAST;
        break;
    default:
        elog(ERROR, "unsupported node type: %d", (int)nodeTag(node));
    }
}

/* The lowest level at which a zq_cast row may be used. */
CoercionContext cast_level(char castcontext)
{
    // The result is compared with >= in find_coercion_pathway, so the CoercionContext values must
    // stay ordered implicit, assignment, explicit.
    switch (castcontext) {
    case 'i':
        return COERCION_IMPLICIT;
    case 'a':
        return COERCION_ASSIGNMENT;
    case 'e':
        return COERCION_EXPLICIT;
    default:
        elog(ERROR, "unrecognized castcontext: %d", (int)castcontext);
    }
    return COERCION_EXPLICIT;
}

/* An unknown literal becomes a constant of the target type, made by the
 * target's input function at typmod -1. */
Node *coerce_unknown_const(Const *con, Oid targetTypeId, CoercionForm cformat)
{
    // The constant is built for the base type, because a domain's value is read by its base type's
    // input function. coerce_to_domain at the end adds the domain's length coercion and check, or
    // returns the constant as it is when the target is no domain.
    Oid baseTypeId = getBaseType(targetTypeId);
    Type targetType = typeidType(baseTypeId);
    Const *newcon = makeNode(Const);
    newcon->consttype = baseTypeId;
    newcon->constlen = typeLen(targetType);
    newcon->constbyval = typeByVal(targetType);
    // A null literal stays null and the input function is not called for it, but for a domain
    // target it still gets the CoerceToDomain node.
    newcon->constisnull = con->constisnull;
    if (!con->constisnull) {
        char *val = DatumGetCString(DirectFunctionCall1(unknownout, con->constvalue));
        newcon->constvalue = stringTypeDatum(targetType, val, -1);
        pfree(val);
    }
    // The type row must be held until here, since stringTypeDatum reads the input function's
    // details from it.
    ReleaseSysCache(targetType);
    return coerce_to_domain((Node *)newcon, baseTypeId, targetTypeId, cformat, false, false);
}

/* An untyped $n takes the target type, recorded in the top-level state. */
Node *coerce_unknown_param(ParseState *pstate, Param *param, Oid targetTypeId, CoercionForm cformat)
{
    // Nested query levels share one set of parameter types, so the search climbs to the state
    // without a parent. Valid numbers run from 1 to numParams; $n lives at index n - 1.
    int paramno = param->paramid;
    ParseState *toppstate = pstate;
    while (toppstate->parentState != nullptr)
        toppstate = toppstate->parentState;
    if (paramno <= 0 || paramno > toppstate->numParams)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_PARAMETER),
                        errmsg("there is no parameter $%d", paramno)));
    // A reference, so that the assignment below writes into the shared array. The first use fixes
    // the type and later ones must agree exactly: if $1 was first taken as int4, a later use as
    // text raises the ambiguity error.
    Oid &slot = toppstate->paramTypes[paramno - 1];
    if (slot == UNKNOWNOID)
        slot = targetTypeId;
    else if (slot != targetTypeId)
        ereport(ERROR,
                (errcode(ERRCODE_AMBIGUOUS_PARAMETER),
                 errmsg("inconsistent types deduced for parameter $%d", paramno),
                 errdetail("%s versus %s", format_type_be(slot), format_type_be(targetTypeId))));
    // The node itself is changed as well as the shared slot, so its own type now agrees with what
    // was recorded.
    param->paramtype = targetTypeId;
    return coerce_to_domain((Node *)param, InvalidOid, targetTypeId, cformat, false, false);
}

/* The source columns of a record value: a ROW's arguments or the columns
 * of a whole-row reference; null for anything else. */
List *record_source_columns(ParseState *pstate, Node *node)
{
    // An empty ROW() also gives a null list here, so the caller has to look at the node kind
    // before it takes null to mean "not a usable record".
    if (IsA(node, RowExpr))
        return ((RowExpr *)node)->args;
    // Attribute number 0 marks a whole-row reference. Without a parse state the range-table entry
    // can't be found, and such a Var is then treated as not expandable.
    if (IsA(node, Var) && ((Var *)node)->varattno == 0 && pstate != nullptr) {
        Var *var = (Var *)node;
        RangeTblEntry *rte = GetRTEByRangeTablePosn(pstate, var->varno, var->varlevelsup);
        List *exprs;
        expandRTE(rte, var->varno, var->varlevelsup, false, nullptr, &exprs);
        return exprs;
    }
    return nullptr;
}

// Raises the cast error, with a detail line when one is given. The abort is never reached, because
// ereport at ERROR does not return; it lets the function keep its noreturn promise.
[[noreturn]] void cannot_cast_record(Oid targetTypeId, const char *detail)
{
    if (detail != nullptr)
        ereport(ERROR, (errcode(ERRCODE_CANNOT_COERCE),
                        errmsg("cannot cast type %s to %s", format_type_be(RECORDOID),
                               format_type_be(targetTypeId)),
                        errdetail("%s", detail)));
    ereport(ERROR, (errcode(ERRCODE_CANNOT_COERCE),
                    errmsg("cannot cast type %s to %s", format_type_be(RECORDOID),
                           format_type_be(targetTypeId))));
    abort();
}

// Rebuilds a record as a row of the named composite type by pairing source columns with live
// target columns in order and converting each one. The result is a new RowExpr; the input node is
// left in place. A count mismatch or an unconvertible column is an error, not a null result.
Node *coerce_record_to_complex(ParseState *pstate, Node *node, Oid targetTypeId,
                               CoercionContext ccontext, CoercionForm cformat)
{
    List *args = record_source_columns(pstate, node);
    // A null list is refused only when the node is no RowExpr; an empty ROW() goes on and fits a
    // type that has no live columns.
    if (args == nullptr && !IsA(node, RowExpr))
        cannot_cast_record(targetTypeId, nullptr);

    // Working on a copy keeps the loop independent of the cached descriptor while the column
    // conversions do catalogue lookups of their own.
    TupleDesc tupdesc = CreateTupleDescCopy(lookup_rowtype_tupdesc(targetTypeId, -1));
    List *newargs = NIL;
    ListCell *arg = list_head(args);
    // Used only in the error text. With columns a, a dropped one, and b, a failure on b is
    // reported as column 2, although its index in attrs is 2 and its physical position is 3.
    int ucolno = 1; /* column number counted over live columns */
    for (int i = 0; i < tupdesc->natts; i++) {
        Form_zq_attribute attr = tupdesc->attrs[i];
        // A dropped column takes a null placeholder and uses up no input, so newargs stays aligned
        // with attrs. ROW(1, 2) for a type with a dropped middle column becomes three arguments:
        // 1, null, 2. The placeholder's type carries no meaning.
        if (attr->attisdropped) {
            newargs = lappend(newargs, makeNullConst(INT4OID));
            continue;
        }
        if (arg == nullptr)
            cannot_cast_record(targetTypeId, "Input has too few columns.");
        Node *expr = (Node *)lfirst(arg);
        Oid exprtype = exprType(expr);
        // This may come back to this function when a column is itself a composite type given as a
        // record. The column conversions are marked implicit, so only the outer row shows the cast
        // format.
        Node *cexpr = coerce_to_target_type(pstate, expr, exprtype, attr->atttypid, attr->atttypmod,
                                            ccontext, COERCE_IMPLICIT_CAST);
        if (cexpr == nullptr)
            ereport(ERROR,
                    (errcode(ERRCODE_CANNOT_COERCE),
                     errmsg("cannot cast type %s to %s", format_type_be(RECORDOID),
                            format_type_be(targetTypeId)),
                     errdetail("Cannot cast type %s to %s in column %d.", format_type_be(exprtype),
                               format_type_be(attr->atttypid), ucolno)));
        newargs = lappend(newargs, cexpr);
        ucolno++;
        arg = lnext(arg);
    }
    // The loop ends with the target's columns, so anything still left in the source list is
    // surplus.
    if (arg != nullptr)
        cannot_cast_record(targetTypeId, "Input has too many columns.");

    RowExpr *rowexpr = makeNode(RowExpr);
    rowexpr->args = newargs;
    rowexpr->row_typeid = targetTypeId;
    rowexpr->row_format = cformat;
    return (Node *)rowexpr;
}

/* What the polymorphic positions of a call have in common. */
struct GenericTypes {
    // InvalidOid until a known type turns up at an anyelement position;
    // enforce_generic_type_consistency may later fill it from the array type.
    Oid elem_typeid = InvalidOid;
    Oid array_typeid = InvalidOid;
    // Set as soon as one argument position is polymorphic, even if its actual type is unknown.
    bool have_generics = false;
    // Tells enforce_generic_type_consistency that some declared types still have to be filled in.
    bool have_unknowns = false;
    // Kept apart from elem_typeid because a position can be declared anyelement while its actual
    // type is still unknown.
    bool have_anyelement = false;
};

/* The element type of an array given where anyarray was declared. */
Oid element_of_anyarray_actual(Oid actual)
{
    // get_element_type gives an invalid OID for a type that is no array, which is turned into an
    // error here so that callers can use the result untested.
    Oid elem = get_element_type(actual);
    if (!OidIsValid(elem))
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("argument declared \"anyarray\" is not an array but type %s",
                               format_type_be(actual))));
    return elem;
}

// The reverse lookup, from element to array type. It raises an error when the element type has no
// array type, so it is called only where the answer is really needed.
Oid array_type_of(Oid elem)
{
    Oid array_typeid = get_array_type(elem);
    if (!OidIsValid(array_typeid))
        ereport(ERROR,
                (errcode(ERRCODE_UNDEFINED_OBJECT),
                 errmsg("could not find array type for data type %s", format_type_be(elem))));
    return array_typeid;
}

[[noreturn]] void generic_mismatch(const char *declared, Oid first, Oid second)
{
    ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                    errmsg("arguments declared \"%s\" are not all alike", declared),
                    errdetail("%s versus %s", format_type_be(first), format_type_be(second))));
    abort();
}

/* Collects the types at polymorphic positions; with raise, a mismatch is
 * an error, else the answer is false. */
bool collect_generic_types(const Oid *actual, const Oid *declared, int nargs, bool raise,
                           GenericTypes *g)
{
    // Both kinds of position run through the same steps, with seen pointing at the slot to fill.
    // For actual types (int4, unknown, int4) against three anyelement positions, elem_typeid ends
    // as int4 and have_unknowns as true; with (int4, int8) the second position is a mismatch.
    for (int j = 0; j < nargs; j++) {
        Oid actual_type = actual[j];
        Oid *seen;
        const char *name;
        if (declared[j] == ANYELEMENTOID) {
            g->have_anyelement = true;
            seen = &g->elem_typeid;
            name = "anyelement";
        } else if (declared[j] == ANYARRAYOID) {
            seen = &g->array_typeid;
            name = "anyarray";
        } else {
            continue;
        }
        g->have_generics = true;
        // An unknown argument fixes no type and conflicts with none; it takes whatever the other
        // positions settle on.
        if (actual_type == UNKNOWNOID) {
            g->have_unknowns = true;
            continue;
        }
        // The comparison is exact, with no reduction to base types, so a domain and its base type
        // count as different here.
        if (OidIsValid(*seen) && actual_type != *seen) {
            if (raise)
                generic_mismatch(name, *seen, actual_type);
            return false;
        }
        *seen = actual_type;
    }
    return true;
}

} // namespace

/* ---- pathways ---- */

bool find_coercion_pathway(Oid targetTypeId, Oid sourceTypeId, CoercionContext ccontext,
                           Oid *funcid)
{
    *funcid = InvalidOid;
    // Domains are judged by their base types, so this answer says nothing about a domain's
    // constraints; coerce_type adds the check itself.
    if (OidIsValid(sourceTypeId))
        sourceTypeId = getBaseType(sourceTypeId);
    if (OidIsValid(targetTypeId))
        targetTypeId = getBaseType(targetTypeId);
    // True with an invalid funcid means that no function has to be called, so callers must test
    // funcid apart from the result. Two domains over one base type also end here.
    if (sourceTypeId == targetTypeId)
        return true;

    HeapTuple tuple = SearchSysCache(CACHE_CAST_BY_SOURCE_TARGET, ObjectIdGetDatum(sourceTypeId),
                                     ObjectIdGetDatum(targetTypeId), 0, 0);
    // A row that exists settles the matter either way: when its level is too high for the context
    // the answer is false, without trying the array rule. A row marked 'a', for example, is
    // refused in an implicit context and accepted in the other two.
    if (HeapTupleIsValid(tuple)) {
        auto *castForm = (Form_zq_cast)GETSTRUCT(tuple);
        bool result = ccontext >= cast_level(castForm->castcontext);
        // castfunc may itself be invalid, which reports a conversion that needs no function. On
        // refusal funcid stays invalid.
        if (result)
            *funcid = castForm->castfunc;
        ReleaseSysCache(tuple);
        return result;
    }

    /* The array rule, never for the fixed-length vectors. */
    if (targetTypeId == OIDVECTOROID || targetTypeId == INT2VECTOROID)
        return false;
    // Both sides must be arrays; an array never converts to or from a scalar without its own
    // zq_cast row.
    Oid targetElem = get_element_type(targetTypeId);
    Oid sourceElem = get_element_type(sourceTypeId);
    if (!OidIsValid(targetElem) || !OidIsValid(sourceElem))
        return false;
    // The element types decide whether the arrays convert, in the same context. An element
    // function with more than one argument wants a typmod, which selects the length-aware array
    // function. Even when the elements need no function the array still gets F_ARRAY_TYPE_COERCE,
    // so funcid is valid whenever this rule succeeds.
    Oid elemfuncid;
    if (!find_coercion_pathway(targetElem, sourceElem, ccontext, &elemfuncid))
        return false;
    *funcid = OidIsValid(elemfuncid) && get_func_nargs(elemfuncid) > 1 ? F_ARRAY_TYPE_LENGTH_COERCE
                                                                       : F_ARRAY_TYPE_COERCE;
    return true;
}

// Finds the function that fits a value to a typmod of its own type, catalogued as a cast from the
// type to itself. An invalid OID means the type has no such function and its typmod is not
// enforced by a call.
Oid find_typmod_coercion_function(Oid typeId)
{
    bool isArray = false;
    Oid elem = get_element_type(typeId);
    // Only variable-length arrays that are not domains are handled through their elements; a
    // fixed-length type with an element type is looked up as itself.
    if (OidIsValid(elem) && get_typlen(typeId) == -1 && get_typtype(typeId) != 'd') {
        typeId = elem;
        isArray = true;
    }
    Oid funcid = InvalidOid;
    HeapTuple tuple = SearchSysCache(CACHE_CAST_BY_SOURCE_TARGET, ObjectIdGetDatum(typeId),
                                     ObjectIdGetDatum(typeId), 0, 0);
    if (HeapTupleIsValid(tuple)) {
        funcid = ((Form_zq_cast)GETSTRUCT(tuple))->castfunc;
        ReleaseSysCache(tuple);
    }
    // The element's function can't be applied to a whole array, so its presence only selects the
    // array function.
    if (isArray && OidIsValid(funcid))
        return F_ARRAY_LENGTH_COERCE;
    return funcid;
}

// Tells whether a value of srctype can serve as targettype with no conversion at all. Only the
// source is reduced to its base type: a domain may stand in for its base, but a base value is not
// accepted as a domain, which would call for a constraint check.
bool IsBinaryCoercible(Oid srctype, Oid targettype)
{
    if (srctype == targettype)
        return true;
    srctype = getBaseType(srctype);
    if (srctype == targettype)
        return true;
    if (targettype == ANYARRAYOID && OidIsValid(get_element_type(srctype)))
        return true;
    HeapTuple tuple = SearchSysCache(CACHE_CAST_BY_SOURCE_TARGET, ObjectIdGetDatum(srctype),
                                     ObjectIdGetDatum(targettype), 0, 0);
    if (!HeapTupleIsValid(tuple))
        return false;
    auto *castForm = (Form_zq_cast)GETSTRUCT(tuple);
    // Both parts matter: a cast without a function that is marked 'a' or 'e' still has to be asked
    // for, so it does not count here.
    bool result = castForm->castfunc == InvalidOid && castForm->castcontext == 'i';
    ReleaseSysCache(tuple);
    return result;
}

/* ---- conversions ---- */

bool can_coerce_type(int nargs, const Oid *input_typeids, const Oid *target_typeids,
                     CoercionContext ccontext)
{
    bool have_generics = false;
    for (int i = 0; i < nargs; i++) {
        Oid inputTypeId = input_typeids[i];
        Oid targetTypeId = target_typeids[i];
        Oid funcId;
        if (inputTypeId == targetTypeId || targetTypeId == ANYOID)
            continue;
        // Polymorphic positions can't be judged one by one, since they must agree with each other;
        // they are put off until the loop has accepted the rest.
        if (is_polymorphic(targetTypeId)) {
            have_generics = true;
            continue;
        }
        // The literal's text is not looked at, so a true answer does not rule out an error from
        // the target's input function later.
        if (inputTypeId == UNKNOWNOID)
            continue;
        if (find_coercion_pathway(targetTypeId, inputTypeId, ccontext, &funcId))
            continue;
        // Only the kinds of type are compared. The number and types of the columns are checked in
        // coerce_record_to_complex, which can still raise an error.
        if (inputTypeId == RECORDOID && OidIsValid(typeidTypeRelid(targetTypeId)))
            continue;
        if (targetTypeId == RECORDOID && OidIsValid(typeidTypeRelid(inputTypeId)))
            continue;
        if (typeInheritsFrom(inputTypeId, targetTypeId))
            continue;
        return false;
    }
    if (have_generics)
        return check_generic_type_consistency(input_typeids, target_typeids, nargs);
    return true;
}

// Expects that can_coerce_type has already accepted the pair in the same context; a pair that fits
// no case is an internal error. The node may come back unchanged, so callers can compare pointers
// to learn whether a conversion was built.
Node *coerce_type(ParseState *pstate, Node *node, Oid inputTypeId, Oid targetTypeId,
                  int32 targetTypeMod, CoercionContext ccontext, CoercionForm cformat)
{
    if (targetTypeId == inputTypeId || node == nullptr)
        return node;
    // The value goes through with its own type; for polymorphic targets the agreement between
    // arguments is checked elsewhere, by the generic type functions.
    if (targetTypeId == ANYOID || is_polymorphic(targetTypeId))
        return node;
    if (inputTypeId == UNKNOWNOID && IsA(node, Const))
        return coerce_unknown_const((Const *)node, targetTypeId, cformat);
    // Only a numbered parameter under variableParams may have its type deduced. Others go on to
    // the general cases below.
    if (inputTypeId == UNKNOWNOID && IsA(node, Param) && ((Param *)node)->paramkind == PARAM_NUM &&
        pstate != nullptr && pstate->variableParams)
        return coerce_unknown_param(pstate, (Param *)node, targetTypeId, cformat);

    Oid funcId;
    // From here funcId separates a real function call from a change of type label only.
    if (find_coercion_pathway(targetTypeId, inputTypeId, ccontext, &funcId)) {
        if (OidIsValid(funcId)) {
            Oid baseTypeId = getBaseType(targetTypeId);
            // A domain carries its own typmod, which replaces the caller's, so a function that
            // takes a typmod applies the domain's length at once.
            if (baseTypeId != targetTypeId)
                targetTypeMod = get_typtypmod(targetTypeId);
            Node *result = build_coercion_expression(node, funcId, baseTypeId, targetTypeMod,
                                                     cformat, cformat != COERCE_IMPLICIT_CAST);
            // The function call is hidden so that the cast shows once, on the domain node. If the
            // call was already a length coercion, coerce_to_domain is told so and does not add a
            // second one.
            if (targetTypeId != baseTypeId)
                result = coerce_to_domain(result, baseTypeId, targetTypeId, cformat, true,
                                          exprIsLengthCoercion(result, nullptr));
            return result;
        }
        // coerce_to_domain returns its argument itself when the target is no domain. That pointer
        // test shows that nothing was added, and a RelabelType is then needed to make the
        // expression report the target type.
        Node *result = coerce_to_domain(node, InvalidOid, targetTypeId, cformat, false, false);
        if (result == node)
            result = (Node *)makeRelabelType((Expr *)node, targetTypeId, -1, cformat);
        return result;
    }
    if (inputTypeId == RECORDOID && OidIsValid(typeidTypeRelid(targetTypeId)))
        return coerce_record_to_complex(pstate, node, targetTypeId, ccontext, cformat);
    // A value of a named composite type already is a record, so it needs no node.
    if (targetTypeId == RECORDOID && OidIsValid(typeidTypeRelid(inputTypeId)))
        return node;
    // A child's rows may hold more columns than the parent's, or hold them in another order, so
    // the row is converted by a node of its own instead of being relabelled.
    if (typeInheritsFrom(inputTypeId, targetTypeId)) {
        ConvertRowtypeExpr *r = makeNode(ConvertRowtypeExpr);
        r->arg = (Expr *)node;
        r->resulttype = targetTypeId;
        r->convertformat = cformat;
        return (Node *)r;
    }
    elog(ERROR, "failed to find conversion function from %s to %s", format_type_be(inputTypeId),
         format_type_be(targetTypeId));
    return nullptr;
}

// Converts in two steps, first to the type and then to its typmod. A null result means that no
// conversion is allowed in this context, and the caller words the error; failures found while
// converting are raised directly.
Node *coerce_to_target_type(ParseState *pstate, Node *expr, Oid exprtype, Oid targettype,
                            int32 targettypmod, CoercionContext ccontext, CoercionForm cformat)
{
    if (!can_coerce_type(1, &exprtype, &targettype, ccontext))
        return nullptr;
    Node *result = coerce_type(pstate, expr, exprtype, targettype, targettypmod, ccontext, cformat);
    /* Hide a conversion this call built, so only the length coercion shows. */
    bool hide = result != expr && !IsA(result, Const);
    return coerce_type_typmod(result, targettype, targettypmod, cformat,
                              cformat != COERCE_IMPLICIT_CAST, hide);
}

namespace
{

Node *coerce_type_typmod(Node *node, Oid targetTypeId, int32 targetTypMod, CoercionForm cformat,
                         bool isExplicit, bool hideInputCoercion)
{
    // A negative typmod asks for no length, and an expression that already reports the wanted one
    // needs no second call.
    if (targetTypMod < 0 || targetTypMod == exprTypmod(node))
        return node;
    Oid funcId = find_typmod_coercion_function(targetTypeId);
    if (!OidIsValid(funcId))
        return node;
    // Done only once a length function is known to exist; hiding earlier would leave a lone
    // conversion with no visible cast.
    if (hideInputCoercion)
        hide_coercion_node(node);
    return build_coercion_expression(node, funcId, targetTypeId, targetTypMod, cformat, isExplicit);
}

} // namespace

// An invalid baseTypeId means the caller doesn't know it and has it looked up. When typeId is no
// domain, arg is returned untouched, before any hiding, and coerce_type depends on that.
Node *coerce_to_domain(Node *arg, Oid baseTypeId, Oid typeId, CoercionForm cformat,
                       bool hideInputCoercion, bool lengthCoercionDone)
{
    if (!OidIsValid(baseTypeId))
        baseTypeId = getBaseType(typeId);
    if (baseTypeId == typeId)
        return arg;
    if (hideInputCoercion)
        hide_coercion_node(arg);
    // The length call is always marked implicit so that it does not show, while its explicit flag
    // follows cformat. An explicit cast to the domain therefore passes true to a three-argument
    // length function.
    if (!lengthCoercionDone) {
        int32 typmod = get_typtypmod(typeId);
        if (typmod >= 0)
            arg = coerce_type_typmod(arg, baseTypeId, typmod, COERCE_IMPLICIT_CAST,
                                     cformat != COERCE_IMPLICIT_CAST, false);
    }
    CoerceToDomain *result = makeNode(CoerceToDomain);
    result->arg = (Expr *)arg;
    result->resulttype = typeId;
    // The length belongs to the domain's definition, so the node reports none of its own.
    result->resulttypmod = -1;
    result->coercionformat = cformat;
    return (Node *)result;
}

/* Converts node to targetType at assignment level for a construct that
 * needs that type. */
static Node *coerce_for_construct(ParseState *pstate, Node *node, Oid targetType,
                                  const char *constructName, const char *typeWord)
{
    Oid inputTypeId = exprType(node);
    if (inputTypeId != targetType) {
        // Assignment level admits casts marked 'i' or 'a' and refuses those marked 'e'. The typmod
        // of -1 means that no length coercion is added.
        node = coerce_to_target_type(pstate, node, inputTypeId, targetType, -1, COERCION_ASSIGNMENT,
                                     COERCE_IMPLICIT_CAST);
        if (node == nullptr)
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("argument of %s must be type %s, not type %s", constructName,
                                   typeWord, format_type_be(inputTypeId))));
    }
    // Checked after the conversion and also when the type was right from the start, because the
    // construct needs a single value.
    if (expression_returns_set(node))
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("argument of %s must not return a set", constructName)));
    return node;
}

// For an unknown literal such as 'true' this yields a new boolean constant, read at parse time; an
// expression that is already boolean comes back as the same node.
Node *coerce_to_boolean(ParseState *pstate, Node *node, const char *constructName)
{
    return coerce_for_construct(pstate, node, BOOLOID, constructName, "boolean");
}

// Works like coerce_to_boolean, with int4 as the target.
Node *coerce_to_integer(ParseState *pstate, Node *node, const char *constructName)
{
    return coerce_for_construct(pstate, node, INT4OID, constructName, "integer");
}

/* ---- common types ---- */

Oid select_common_type(List *typeids, const char *context)
{
    // The first entry seeds the choice, so an empty list is not allowed.
    Assert(typeids != NIL);
    ListCell *lc = list_head(typeids);
    // Each candidate is reduced to its base type, so the common type is never a domain even if all
    // inputs share one.
    Oid ptype = getBaseType(lfirst_oid(lc));
    CATEGORY pcategory = TypeCategory(ptype);
    for_each_cell(lc, lnext(lc))
    {
        Oid ntype = getBaseType(lfirst_oid(lc));
        // Unknown entries have no say. They are converted later to whatever the others choose.
        if (ntype == InvalidOid || ntype == UNKNOWNOID || ntype == ptype)
            continue;
        // An unknown first entry is replaced by the first known type, whose category then binds
        // the rest.
        if (ptype == InvalidOid || ptype == UNKNOWNOID) {
            ptype = ntype;
            pcategory = TypeCategory(ptype);
        } else if (TypeCategory(ntype) != pcategory) {
            /* the construct's name is SQL text, not translated */
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("%s types %s and %s cannot be matched", context,
                                   format_type_be(ptype), format_type_be(ntype))));
        } else if (!IsPreferredType(pcategory, ptype) &&
                   can_coerce_type(1, &ptype, &ntype, COERCION_IMPLICIT) &&
                   !can_coerce_type(1, &ntype, &ptype, COERCION_IMPLICIT)) {
            // The choice moves only when the current type is not preferred and the implicit cast
            // goes one way, from it to the new type. For int4, float8, numeric, with an implicit
            // cast from int4 to float8 and none back, float8 is taken; being preferred, it then
            // stays when numeric comes up.
            ptype = ntype;
            pcategory = TypeCategory(ptype);
        }
    }
    // When every entry was unknown, the result is text.
    return ptype == UNKNOWNOID ? TEXTOID : ptype;
}

// Converts one input to the type that select_common_type chose. That function compares categories
// and does not promise a cast for every input, so the conversion can still fail here with an
// error.
Node *coerce_to_common_type(ParseState *pstate, Node *node, Oid targetTypeId, const char *context)
{
    Oid inputTypeId = exprType(node);
    if (inputTypeId == targetTypeId)
        return node;
    if (can_coerce_type(1, &inputTypeId, &targetTypeId, COERCION_IMPLICIT))
        return coerce_type(pstate, node, inputTypeId, targetTypeId, -1, COERCION_IMPLICIT,
                           COERCE_IMPLICIT_CAST);
    ereport(ERROR, (errcode(ERRCODE_CANNOT_COERCE),
                    errmsg("%s could not convert type %s to %s", context,
                           format_type_be(inputTypeId), format_type_be(targetTypeId))));
    return nullptr;
}

/* ---- polymorphic types ---- */

namespace
{

bool check_generic_type_consistency(const Oid *actual_arg_types, const Oid *declared_arg_types,
                                    int nargs)
{
    GenericTypes g;
    if (!collect_generic_types(actual_arg_types, declared_arg_types, nargs, false, &g))
        return false;
    if (OidIsValid(g.array_typeid)) {
        // An actual type of anyarray itself does not reveal its element type, so it is accepted
        // only when no anyelement position depends on it.
        if (g.array_typeid == ANYARRAYOID)
            return !g.have_anyelement;
        Oid elem = get_element_type(g.array_typeid);
        if (!OidIsValid(elem))
            return false;
        // The array's element type must be exactly the type seen at the anyelement positions.
        if (OidIsValid(g.elem_typeid) && elem != g.elem_typeid)
            return false;
    }
    // Also reached when all polymorphic inputs are unknown. The candidate passes here, and
    // enforce_generic_type_consistency raises the error if it is then called for the same types.
    return true;
}

} // namespace

// Settles the polymorphic types of a chosen call and returns its actual result type. It writes
// into declared_arg_types, replacing only the polymorphic entries whose argument is unknown. For
// actual types (int4, unknown) declared as (anyelement, anyarray) and returning anyarray, the
// second entry and the result both become int4's array type.
Oid enforce_generic_type_consistency(const Oid *actual_arg_types, Oid *declared_arg_types,
                                     int nargs, Oid rettype)
{
    GenericTypes g;
    (void)collect_generic_types(actual_arg_types, declared_arg_types, nargs, true, &g);
    // An anyelement result needs a real element type just as an argument does, so an actual type
    // of anyarray will not do. have_generics is left alone: without polymorphic arguments the
    // result type is returned as declared.
    if (rettype == ANYELEMENTOID)
        g.have_anyelement = true;
    if (!g.have_generics)
        return rettype;

    if (OidIsValid(g.array_typeid)) {
        Oid array_elem = InvalidOid;
        // The element lookup is skipped only for an actual anyarray with no anyelement in play;
        // there it would raise an error for a type nobody needs.
        if (g.array_typeid != ANYARRAYOID || g.have_anyelement)
            array_elem = element_of_anyarray_actual(g.array_typeid);
        if (!OidIsValid(g.elem_typeid))
            g.elem_typeid = array_elem;
        else if (array_elem != g.elem_typeid)
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("argument declared \"anyarray\" is not consistent with "
                                   "argument declared \"anyelement\""),
                            errdetail("%s versus %s", format_type_be(g.array_typeid),
                                      format_type_be(g.elem_typeid))));
    } else if (!OidIsValid(g.elem_typeid)) {
        // Every polymorphic argument was unknown, so there is nothing to deduce from.
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("could not determine anyarray/anyelement type because input "
                               "has type \"unknown\"")));
    }

    if (g.have_unknowns) {
        for (int j = 0; j < nargs; j++) {
            // Known arguments keep their polymorphic declared type, which coerce_type passes
            // through unchanged. An unknown literal needs a concrete type to be read as.
            if (actual_arg_types[j] != UNKNOWNOID)
                continue;
            if (declared_arg_types[j] == ANYELEMENTOID) {
                declared_arg_types[j] = g.elem_typeid;
            } else if (declared_arg_types[j] == ANYARRAYOID) {
                // Looked up only on demand, so an element type without an array type is an error
                // only if the call needs the array.
                if (!OidIsValid(g.array_typeid))
                    g.array_typeid = array_type_of(g.elem_typeid);
                declared_arg_types[j] = g.array_typeid;
            }
        }
    }

    if (rettype == ANYARRAYOID)
        return OidIsValid(g.array_typeid) ? g.array_typeid : array_type_of(g.elem_typeid);
    if (rettype == ANYELEMENTOID)
        return g.elem_typeid;
    return rettype;
}

// Works out one polymorphic type from a single known pair of actual and declared type. With int4
// given for anyelement, anyarray resolves to int4's array type and anyelement to int4; a type that
// is not polymorphic returns as it came.
Oid resolve_generic_type(Oid declared_type, Oid context_actual_type, Oid context_declared_type)
{
    if (declared_type == ANYARRAYOID) {
        // The actual type is already the answer; the element lookup is made only for the error it
        // raises when that type is no array.
        if (context_declared_type == ANYARRAYOID) {
            (void)element_of_anyarray_actual(context_actual_type);
            return context_actual_type;
        }
        if (context_declared_type == ANYELEMENTOID)
            return array_type_of(context_actual_type);
    } else if (declared_type == ANYELEMENTOID) {
        if (context_declared_type == ANYARRAYOID)
            return element_of_anyarray_actual(context_actual_type);
        if (context_declared_type == ANYELEMENTOID)
            return context_actual_type;
    } else {
        return declared_type; /* not polymorphic */
    }
    // Reached when the wanted type is polymorphic but the context's declared type is not, which
    // leaves nothing to derive it from.
    elog(ERROR, "could not determine ANYARRAY/ANYELEMENT type because context isn't polymorphic");
    return InvalidOid;
}

/* ---- categories ---- */

CATEGORY TypeCategory(Oid inType)
{
    // Sorts by exact OID without reducing domains, so callers that want a domain treated as its
    // base type must reduce it first, as select_common_type does.
    switch (inType) {
    case InvalidOid:
    case UNKNOWNOID:
        return UNKNOWN_TYPE;
    case RECORDOID:
    case CSTRINGOID:
    case ANYOID:
    case ANYARRAYOID:
    case VOIDOID:
    case TRIGGEROID:
    case LANGUAGE_HANDLEROID:
    case INTERNALOID:
    case OPAQUEOID:
    case ANYELEMENTOID:
        return GENERIC_TYPE;
    case BOOLOID:
        return BOOLEAN_TYPE;
    case CHAROID:
    case NAMEOID:
    case TEXTOID:
    case BPCHAROID:
    case VARCHAROID:
        return STRING_TYPE;
    case BITOID:
    case VARBITOID:
        return BITSTRING_TYPE;
    case INT8OID:
    case INT2OID:
    case INT4OID:
    // The object-identifier types share the numeric category, which is why IsPreferredType has to
    // split that category in two.
    case REGPROCOID:
    case OIDOID:
    case FLOAT4OID:
    case FLOAT8OID:
    case CASH_TYPE:
    case NUMERICOID:
    case REGPROCEDURE_TYPE:
    case REGOPER_TYPE:
    case REGOPERATOR_TYPE:
    case REGCLASSOID:
    case REGTYPEOID:
        return NUMERIC_TYPE;
    case ABSTIMEOID:
    case DATEOID:
    case TIMEOID:
    case TIMESTAMPOID:
    case TIMESTAMPTZOID:
    case TIMETZOID:
        return DATETIME_TYPE;
    case RELTIMEOID:
    case TINTERVALOID:
    case INTERVALOID:
        return TIMESPAN_TYPE;
    case POINTOID:
    case LSEGOID:
    case PATHOID:
    case BOXOID:
    case POLYGONOID:
    case LINEOID:
    case CIRCLEOID:
        return GEOMETRIC_TYPE;
    case CIDROID:
    case INETOID:
        return NETWORK_TYPE;
    // Whatever is not listed, array types and domains included, counts as a user type.
    default:
        return USER_TYPE;
    }
}

// INVALID_TYPE as the category stands for the type's own category. With any other value, a type
// outside that category is not preferred.
bool IsPreferredType(CATEGORY category, Oid type)
{
    if (category != INVALID_TYPE && category != TypeCategory(type))
        return false;
    switch (category == INVALID_TYPE ? TypeCategory(type) : category) {
    case UNKNOWN_TYPE:
    case GENERIC_TYPE:
        return type == UNKNOWNOID;
    case BOOLEAN_TYPE:
        return type == BOOLOID;
    case STRING_TYPE:
        return type == TEXTOID;
    case BITSTRING_TYPE:
        return type == VARBITOID;
    case NUMERIC_TYPE:
        // There are two preferred types here, one for each family: oid for the identifier types
        // and float8 for the other numbers. So oid and float8 give true, while regclass and int4
        // give false.
        switch (type) {
        case REGPROCOID:
        case OIDOID:
        case REGPROCEDURE_TYPE:
        case REGOPER_TYPE:
        case REGOPERATOR_TYPE:
        case REGCLASSOID:
        case REGTYPEOID:
            return type == OIDOID;
        default:
            return type == FLOAT8OID;
        }
    case DATETIME_TYPE:
        return type == TIMESTAMPTZOID;
    case TIMESPAN_TYPE:
        return type == INTERVALOID;
    case GEOMETRIC_TYPE:
    case USER_TYPE:
        // Every type of these two categories is preferred, so select_common_type never moves away
        // from the first one it meets.
        return true;
    case NETWORK_TYPE:
        return type == INETOID;
    default:
        elog(ERROR, "unrecognized type category: %d", (int)category);
    }
    return false;
}

namespace
{

// Tells whether the first row type belongs to a direct or distant child of the second's relation.
// Only parents are compared with the target, so a type does not count as its own descendant. False
// if either type is not a row type.
bool typeInheritsFrom(Oid subclassTypeId, Oid superclassTypeId)
{
    Oid relid = typeidTypeRelid(subclassTypeId);
    if (!OidIsValid(relid) || !OidIsValid(typeidTypeRelid(superclassTypeId)))
        return false;

    /* Breadth first over the parents; each relation visited once. */
    List *visited = NIL;
    List *queue = list_make1_oid(relid);
    bool result = false;
    while (queue != NIL && !result) {
        Oid this_relid = linitial_oid(queue);
        queue = list_delete_first(queue);
        // Two parents may share a grandparent, which is then queued twice; the second entry is
        // skipped here. This also keeps the walk finite if relations are linked in a loop.
        if (list_member_oid(visited, this_relid))
            continue;
        visited = lappend_oid(visited, this_relid);
        CatCacheList *catlist =
            SearchSysCacheList(CACHE_INHERITS_BY_REL_SEQ, 1, ObjectIdGetDatum(this_relid), 0, 0, 0);
        // The loop condition stops the scan on a hit in place of a return, so the catalogue list
        // is still released and both work lists are freed.
        for (int i = 0; i < catlist->memberCount && !result; i++) {
            auto *inh = (Form_zq_inherits)GETSTRUCT(&catlist->members[i]->tuple);
            // Parents are compared by row type as soon as they are found, and only those that
            // don't match are queued for a look at their own parents.
            if (get_rel_type_id(inh->inhparent) == superclassTypeId)
                result = true;
            else
                queue = lappend_oid(queue, inh->inhparent);
        }
        ReleaseCatCacheList(catlist);
    }
    list_free(visited);
    list_free(queue);
    return result;
}

} // namespace
