/*
 * Operator resolution.
 *
 * Candidates come from the search path by name and kind ('b' binary, 'l'
 * prefix, 'r' postfix); a candidate always has two argument slots (0 on
 * the missing side), and the one-input selections of prefix and postfix
 * operators compare the operand with the first slot (a prefix candidate's
 * right type is copied there).  A binary use with one unknown operand
 * first tries the other operand's type on both sides.  Selection is
 * function selection (func_match_argtypes, func_select_candidate).
 */
#include "server/parser/parse_oper.h"

#include "server/catalog/catalog_ids.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/namespace.h"
#include "server/catalog/syscache.h"
#include "server/catalog/typcache.h"
#include "server/foundation/elog.h"
#include "server/foundation/stringinfo.h"
#include "server/nodes/list.h"
#include "server/nodes/makefuncs.h"
#include "server/parser/parse_coerce.h"
#include "server/parser/parse_expr.h"
#include "server/parser/parse_func.h"
#include "server/parser/parse_type.h"
#include "server/types/format_type.h"

namespace
{

/* The generic array comparison operators of the type cache. */
constexpr Oid ARRAY_EQ_OP = 1070;
// The three array operators are tied to the cache flags by the wrappers that pass both to
// default_oper: 1070 goes with TYPECACHE_WANT_EQ, 1072 with TYPECACHE_WANT_LT and 1073 with
// TYPECACHE_WANT_GT. A mismatched pair would let the generic array operator through without the
// check on the element type.
constexpr Oid ARRAY_LT_OP = 1072;
constexpr Oid ARRAY_GT_OP = 1073;

// The result points into the catalog entry itself, so it may be read only while the caller still
// holds op; copy out what is needed before ReleaseSysCache.
Form_zq_operator oper_struct(Operator op)
{
    return (Form_zq_operator)GETSTRUCT(op);
}

/* "left-type op right-type", leaving out the missing side. */
const char *op_signature_string(List *op, char oprkind, Oid arg1, Oid arg2)
{
    // The kind, not the type arguments, decides which side is printed. For kind 'l', name - and a
    // right type of int4 the text is "- integer", and arg1 is never looked at.
    StringInfoData argbuf;
    initStringInfo(&argbuf);
    if (oprkind != 'l')
        appendStringInfo(&argbuf, "%s ", format_type_be(arg1));
    appendStringInfoString(&argbuf, NameListToString(op));
    if (oprkind != 'r')
        appendStringInfo(&argbuf, " %s", format_type_be(arg2));
    return argbuf.data;
}

// Does not return, since both reports are raised at ERROR. unary_oper depends on this: its postfix
// call stands right after the prefix call with no else between them.
[[noreturn]] void op_error(List *op, char oprkind, Oid arg1, Oid arg2, FuncLookupResult fdresult)
{
    if (fdresult == FUNCDETAIL_MULTIPLE)
        ereport(ERROR,
                (errcode(ERRCODE_AMBIGUOUS_FUNCTION),
                 errmsg("operator is not unique: %s", op_signature_string(op, oprkind, arg1, arg2)),
                 errhint("Could not choose a best candidate operator. You may need to "
                         "add explicit type casts.")));
    ereport(ERROR,
            (errcode(ERRCODE_UNDEFINED_FUNCTION),
             errmsg("operator does not exist: %s", op_signature_string(op, oprkind, arg1, arg2)),
             errhint("No operator matches the given name and argument type(s). You may "
                     "need to add explicit type casts.")));
    abort();
}

/* The first candidate whose first nargs slots are exactly args. */
Oid exact_candidate(NameCandidateList clist, int nargs, const Oid *args)
{
    // Slots beyond nargs are not compared, so unary_oper can test slot 0 alone, while
    // LookupOperName compares both slots, including the 0 on a missing side. An empty list falls
    // straight through to InvalidOid.
    for (; clist != nullptr; clist = clist->next) {
        bool match = true;
        for (int i = 0; i < nargs; i++)
            if (clist->args[i] != args[i])
                match = false;
        if (match)
            return clist->oid;
    }
    return InvalidOid;
}

/* The exact binary match, an unknown side taking the other's type. */
Oid binary_oper_exact(Oid arg1, Oid arg2, NameCandidateList candidates)
{
    // For a literal compared with an int4 column the inputs are (unknown, int4); arg1 becomes int4
    // and the candidate sought is (int4, int4). The flag records that a type was assumed, which is
    // what permits the second try on the base type below.
    bool was_unknown = false;
    if (arg1 == UNKNOWNOID && arg2 != InvalidOid) {
        arg1 = arg2;
        was_unknown = true;
    } else if (arg2 == UNKNOWNOID && arg1 != InvalidOid) {
        arg2 = arg1;
        was_unknown = true;
    }
    Oid args[2] = {arg1, arg2};
    Oid result = exact_candidate(candidates, 2, args);
    // With two known types there is no second try here; a domain operand then goes through the
    // implicit-coercion selection in oper instead.
    if (OidIsValid(result) || !was_unknown)
        return result;
    // After the substitution both arguments hold the same type, so looking at arg1 is enough. For
    // a domain over text and an unknown literal, (domain, domain) is tried first and (text, text)
    // second.
    Oid basetype = getBaseType(arg1);
    if (basetype == arg1)
        return InvalidOid;
    Oid baseargs[2] = {basetype, basetype};
    return exact_candidate(candidates, 2, baseargs);
}

/* Selection among the candidates the inputs reach implicitly. */
FuncLookupResult oper_select_candidate(int nargs, Oid *input_typeids, NameCandidateList candidates,
                                       Oid *operOid)
{
    // func_match_argtypes narrows the list to the candidates that fit and returns their number;
    // the choice below works on that shorter list, not on the full one.
    NameCandidateList current;
    int ncandidates = func_match_argtypes(nargs, input_typeids, candidates, &current);
    if (ncandidates == 0) {
        *operOid = InvalidOid;
        return FUNCDETAIL_NOTFOUND;
    }
    // A single survivor wins outright, with no ranking needed.
    if (ncandidates == 1) {
        *operOid = current->oid;
        return FUNCDETAIL_NORMAL;
    }
    // A null result here means that several candidates fit and none is better than the rest. That
    // is reported as MULTIPLE, so op_error says "not unique" rather than "does not exist".
    NameCandidateList best = func_select_candidate(nargs, input_typeids, current);
    if (best != nullptr) {
        *operOid = best->oid;
        return FUNCDETAIL_NORMAL;
    }
    *operOid = InvalidOid;
    return FUNCDETAIL_MULTIPLE;
}

// Hands back the cache entry still held, so each successful resolution passes the duty of
// ReleaseSysCache on to its caller. A missing row is an internal error, because the OID has just
// come from a candidate list or from the type cache.
Operator fetch_operator(Oid operOid)
{
    HeapTuple tup = SearchSysCache(CACHE_OPER_BY_OID, ObjectIdGetDatum(operOid), 0, 0, 0);
    if (!HeapTupleIsValid(tup))
        elog(ERROR, "cache lookup failed for operator %u", operOid);
    return (Operator)tup;
}

/* A unary use: resolution over the first slot. */
Operator unary_oper(List *op, char oprkind, Oid arg, bool noError)
{
    NameCandidateList clist = OpernameGetCandidates(op, oprkind);
    FuncLookupResult fdresult = FUNCDETAIL_NOTFOUND;
    Oid operOid = InvalidOid;
    // With no operator of that name and kind, fdresult stays NOTFOUND and selection is skipped.
    if (clist != nullptr) {
        // A prefix candidate carries its operand type in slot 1 and 0 in slot 0. Copying it down
        // lets the one-argument comparison and selection below read slot 0 for both kinds. The
        // list is changed in place, so after this its slot 0 no longer tells a prefix candidate
        // apart.
        if (oprkind == 'l')
            for (NameCandidateList c = clist; c != nullptr; c = c->next)
                c->args[0] = c->args[1];
        // An exact match is taken before any selection, so an operator declared for just this type
        // cannot lose to one reached by coercion.
        operOid = exact_candidate(clist, 1, &arg);
        if (OidIsValid(operOid))
            fdresult = FUNCDETAIL_NORMAL;
        else
            fdresult = oper_select_candidate(1, &arg, clist, &operOid);
    }
    if (OidIsValid(operOid))
        return fetch_operator(operOid);
    if (!noError) {
        // The operand type is passed on the side where it was written, so that the signature in
        // the message reads as the query does.
        if (oprkind == 'l')
            op_error(op, 'l', InvalidOid, arg, fdresult);
        op_error(op, 'r', arg, InvalidOid, fdresult);
    }
    return nullptr;
}

/* The default operator the type cache names, with the array rule: the
 * generic array operator only when the element type has its own. */
Operator default_oper(Oid argtype, bool noError, int flag, Oid arrayOp,
                      Operator (*recurse)(Oid, bool), const char *what)
{
    // The flag asks the cache for one kind of operator, and the choice below reads the matching
    // field. A flag other than EQ or LT is taken to mean the "greater than" operator.
    TypeCacheEntry *typentry = lookup_type_cache(argtype, flag);
    Oid oproid = flag == TYPECACHE_WANT_EQ   ? typentry->eqOperator
                 : flag == TYPECACHE_WANT_LT ? typentry->ltOperator
                                             : typentry->gtOperator;
    // The generic operator fits every array type by its signature, but comparing two arrays means
    // comparing their elements. For int4[] the cache gives 1070, the call for int4 finds an
    // operator, and 1070 stands; if the element type has none, the array type is treated as having
    // none either.
    if (oproid == arrayOp) {
        Oid elem_type = get_element_type(argtype);
        // The inner call passes noError as true, so a missing element operator comes back as null
        // and any error below names the array type the caller asked about.
        Operator elemop = OidIsValid(elem_type) ? recurse(elem_type, true) : nullptr;
        // The element's operator only proves that one exists; its cache entry must be released
        // here because nothing else refers to it.
        if (elemop != nullptr)
            ReleaseSysCache(elemop);
        else
            oproid = InvalidOid;
    }
    if (OidIsValid(oproid))
        return fetch_operator(oproid);
    if (!noError) {
        if (flag == TYPECACHE_WANT_EQ)
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
                            errmsg("could not identify an %s operator for type %s", what,
                                   format_type_be(argtype))));
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
                        errmsg("could not identify an %s operator for type %s", what,
                               format_type_be(argtype)),
                        errhint("Use an explicit ordering operator or modify the query.")));
    }
    return nullptr;
}

/* What part gives of an operator entry, the entry released. */
Oid oid_and_release(Operator optup, Oid (*part)(Operator))
{
    // The value has to be read before the release, since part looks inside the entry. optup must
    // not be null; the callers ensure this by resolving with noError false or by testing first.
    Oid result = part(optup);
    ReleaseSysCache(optup);
    return result;
}

} // namespace

// Exact signature lookup: no coercion and no treatment of unknown, unlike oper. A missing side is
// passed as InvalidOid, so (0, int4) means a prefix operator and (int4, 0) a postfix one. If both
// are 0 the kind is 'l'.
Oid LookupOperName(List *opername, Oid oprleft, Oid oprright, bool noError)
{
    char oprkind = !OidIsValid(oprleft) ? 'l' : !OidIsValid(oprright) ? 'r' : 'b';
    NameCandidateList clist = OpernameGetCandidates(opername, oprkind);
    // The candidates keep 0 in the slot of a missing side, so both slots can be compared as they
    // stand for all three kinds.
    Oid args[2] = {oprleft, oprright};
    Oid result = exact_candidate(clist, 2, args);
    if (!OidIsValid(result) && !noError)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
                        errmsg("operator does not exist: %s",
                               op_signature_string(opername, oprkind, oprleft, oprright))));
    return result;
}

// Turns the written type names into OIDs and leaves the rest to LookupOperName. A null name stands
// for a missing side and stays InvalidOid.
Oid LookupOperNameTypeNames(List *opername, TypeName *oprleft, TypeName *oprright, bool noError)
{
    Oid types[2] = {InvalidOid, InvalidOid};
    TypeName *names[2] = {oprleft, oprright};
    for (int i = 0; i < 2; i++) {
        if (names[i] == nullptr)
            continue;
        types[i] = LookupTypeName(names[i]);
        // A type that cannot be found is an error even when noError is true; noError covers only
        // the missing operator.
        if (!OidIsValid(types[i]))
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                            errmsg("type %s does not exist", TypeNameToString(names[i]))));
    }
    return LookupOperName(opername, types[0], types[1], noError);
}

// Resolves a binary use in two steps, the exact match first and then selection through implicit
// coercions. With noError it returns null both when nothing fits and when the choice is ambiguous;
// otherwise the caller owns the returned entry.
Operator oper(List *opname, Oid ltypeId, Oid rtypeId, bool noError)
{
    NameCandidateList clist = OpernameGetCandidates(opname, 'b');
    FuncLookupResult fdresult = FUNCDETAIL_NOTFOUND;
    Oid operOid = InvalidOid;
    if (clist != nullptr) {
        operOid = binary_oper_exact(ltypeId, rtypeId, clist);
        if (OidIsValid(operOid)) {
            fdresult = FUNCDETAIL_NORMAL;
        } else {
            // A caller may give only one operand type. The missing one is then assumed equal to
            // the other, so (int4, 0) is selected as (int4, int4), and an error report shows the
            // filled-in pair.
            if (rtypeId == InvalidOid)
                rtypeId = ltypeId;
            else if (ltypeId == InvalidOid)
                ltypeId = rtypeId;
            Oid inputOids[2] = {ltypeId, rtypeId};
            fdresult = oper_select_candidate(2, inputOids, clist, &operOid);
        }
    }
    if (OidIsValid(operOid))
        return fetch_operator(operOid);
    if (!noError)
        op_error(opname, 'b', ltypeId, rtypeId, fdresult);
    return nullptr;
}

Operator right_oper(List *op, Oid arg, bool noError)
{
    return unary_oper(op, 'r', arg, noError);
}

Operator left_oper(List *op, Oid arg, bool noError)
{
    return unary_oper(op, 'l', arg, noError);
}

// Resolves like oper, but accepts the result only if both inputs can be passed to it without a
// conversion function. If (int4, float8) resolves to a float8/float8 operator, the int4 side would
// need converting, so the entry is released and the result is an error or null.
Operator compatible_oper(List *op, Oid arg1, Oid arg2, bool noError)
{
    Operator optup = oper(op, arg1, arg2, noError);
    if (optup == nullptr)
        return nullptr;
    Form_zq_operator opform = oper_struct(optup);
    if (IsBinaryCoercible(arg1, opform->oprleft) && IsBinaryCoercible(arg2, opform->oprright))
        return optup;
    ReleaseSysCache(optup);
    if (!noError)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
                        errmsg("operator requires run-time type coercion: %s",
                               op_signature_string(op, 'b', arg1, arg2))));
    return nullptr;
}

Oid compatible_oper_opid(List *op, Oid arg1, Oid arg2, bool noError)
{
    Operator optup = compatible_oper(op, arg1, arg2, noError);
    // Null arises only when noError is true, and becomes InvalidOid.
    return optup != nullptr ? oid_and_release(optup, oprid) : InvalidOid;
}

Operator equality_oper(Oid argtype, bool noError)
{
    return default_oper(argtype, noError, TYPECACHE_WANT_EQ, ARRAY_EQ_OP, equality_oper,
                        "equality");
}

Operator ordering_oper(Oid argtype, bool noError)
{
    return default_oper(argtype, noError, TYPECACHE_WANT_LT, ARRAY_LT_OP, ordering_oper,
                        "ordering");
}

namespace
{

// The "greater than" counterpart of ordering_oper, used for descending order. It passes itself as
// recurse, so an array type needs an element type with its own "greater than" operator.
Operator reverse_ordering_oper(Oid argtype, bool noError)
{
    return default_oper(argtype, noError, TYPECACHE_WANT_GT, ARRAY_GT_OP, reverse_ordering_oper,
                        "ordering");
}

} // namespace

// Resolving with noError false makes a missing operator an error, so the helper never receives
// null. The two functions below rely on the same thing.
Oid equality_oper_funcid(Oid argtype)
{
    return oid_and_release(equality_oper(argtype, false), oprfuncid);
}

Oid ordering_oper_opid(Oid argtype)
{
    return oid_and_release(ordering_oper(argtype, false), oprid);
}

Oid reverse_ordering_oper_opid(Oid argtype)
{
    return oid_and_release(reverse_ordering_oper(argtype, false), oprid);
}

Oid oprid(Operator op)
{
    return HeapTupleGetOid(op);
}

Oid oprfuncid(Operator op)
{
    return oper_struct(op)->oprcode;
}

// A null rtree means postfix use and a null ltree means prefix use. Operand types come from
// exprType, so both trees must already be analysed. Failed resolution raises an error, hence tup
// is never null when the node is built.
Expr *make_op(ParseState *pstate, List *opname, Node *ltree, Node *rtree)
{
    Oid ltypeId, rtypeId;
    Operator tup;
    if (rtree == nullptr) {
        ltypeId = exprType(ltree);
        rtypeId = InvalidOid;
        tup = right_oper(opname, ltypeId, false);
    } else if (ltree == nullptr) {
        rtypeId = exprType(rtree);
        ltypeId = InvalidOid;
        tup = left_oper(opname, rtypeId, false);
    } else {
        ltypeId = exprType(ltree);
        rtypeId = exprType(rtree);
        tup = oper(opname, ltypeId, rtypeId, false);
    }
    Expr *result = make_op_expr(pstate, tup, ltree, rtree, ltypeId, rtypeId);
    // The node keeps the operator's OID rather than a pointer to the entry, so the entry can be
    // released once make_op_expr is done.
    ReleaseSysCache(tup);
    return result;
}

// Builds the node for an operator already resolved; the caller keeps ownership of op. The operand
// types are passed in rather than computed again, and the type of a missing operand is not read.
Expr *make_op_expr(ParseState *pstate, Operator op, Node *ltree, Node *rtree, Oid ltypeId,
                   Oid rtypeId)
{
    Form_zq_operator opform = oper_struct(op);
    List *args;
    Oid actual_arg_types[2];
    Oid declared_arg_types[2];
    int nargs;
    if (rtree == nullptr) {
        args = list_make1(ltree);
        actual_arg_types[0] = ltypeId;
        declared_arg_types[0] = opform->oprleft;
        nargs = 1;
    } else if (ltree == nullptr) {
        // The single operand of a prefix operator moves to position 0 of all three lists, although
        // its declared type is the right-hand one.
        args = list_make1(rtree);
        actual_arg_types[0] = rtypeId;
        declared_arg_types[0] = opform->oprright;
        nargs = 1;
    } else {
        args = list_make2(ltree, rtree);
        actual_arg_types[0] = ltypeId;
        actual_arg_types[1] = rtypeId;
        declared_arg_types[0] = opform->oprleft;
        declared_arg_types[1] = opform->oprright;
        nargs = 2;
    }
    // Settles the result type and checks polymorphic declarations against the actual types. It
    // comes before make_fn_arguments, which converts the operands to the types in the same
    // declared_arg_types array.
    Oid rettype = enforce_generic_type_consistency(actual_arg_types, declared_arg_types, nargs,
                                                   opform->oprresult);
    make_fn_arguments(pstate, args, actual_arg_types, declared_arg_types);

    OpExpr *result = makeNode(OpExpr);
    result->opno = oprid(op);
    // Only opno identifies the operator at this stage; the function is left unset.
    result->opfuncid = InvalidOid;
    result->opresulttype = rettype;
    result->opretset = get_func_retset(opform->oprcode);
    result->args = args;
    return (Expr *)result;
}

// Resolves the operator between the left operand and one array element, then converts the right
// operand as a whole array. With an int4 left side and an int4[] right side, the operator is
// looked up for (int4, int4) and the conversion target is int4[].
Expr *make_scalar_array_op(ParseState *pstate, List *opname, bool useOr, Node *ltree, Node *rtree)
{
    Oid ltype = exprType(ltree);
    Oid atype = exprType(rtree);
    // An untyped array literal leaves the element type unknown. oper then tries the left operand's
    // type on both sides, so int4 with an untyped literal can resolve to an int4 operator, and the
    // literal becomes int4[] below.
    Oid rtype = UNKNOWNOID;
    if (atype != UNKNOWNOID) {
        rtype = get_element_type(atype);
        if (!OidIsValid(rtype))
            ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                            errmsg("op ANY/ALL (array) requires array on right side")));
    }
    Operator tup = oper(opname, ltype, rtype, false);
    Form_zq_operator opform = oper_struct(tup);

    Oid actual_arg_types[2] = {ltype, rtype};
    Oid declared_arg_types[2] = {opform->oprleft, opform->oprright};
    Oid rettype = enforce_generic_type_consistency(actual_arg_types, declared_arg_types, 2,
                                                   opform->oprresult);
    // ANY and ALL combine the results for the elements with OR or AND, which only works on single
    // boolean values; this test and the next enforce that.
    if (rettype != BOOLOID)
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("op ANY/ALL (array) requires operator to yield boolean")));
    if (get_func_retset(opform->oprcode))
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("op ANY/ALL (array) requires operator not to return a set")));

    /* The array side is converted to the array of the operator's right
     * operand type. */
    Oid res_atype = get_array_type(declared_arg_types[1]);
    if (!OidIsValid(res_atype))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("could not find array type for data type %s",
                               format_type_be(declared_arg_types[1]))));
    // Until here slot 1 described an element, as operator resolution needs. It is switched to the
    // array types now because make_fn_arguments works on the right operand as a whole.
    actual_arg_types[1] = atype;
    declared_arg_types[1] = res_atype;
    List *args = list_make2(ltree, rtree);
    make_fn_arguments(pstate, args, actual_arg_types, declared_arg_types);

    ScalarArrayOpExpr *result = makeNode(ScalarArrayOpExpr);
    result->opno = oprid(tup);
    result->opfuncid = InvalidOid;
    result->useOr = useOr;
    result->args = args;
    ReleaseSysCache(tup);
    return (Expr *)result;
}
