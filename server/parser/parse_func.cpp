/*
 * Function call resolution.
 *
 * A call's candidates are the functions of that name and argument count
 * along the search path (earlier schemas hide later ones of the same
 * signature).  An exact match wins; a one-argument call of a type's name
 * may be a conversion; otherwise the candidates the arguments reach
 * implicitly are narrowed by func_select_candidate's passes (exact
 * positions, preferred types, then the categories of unknown literals).
 * Argument arrays hold at most FUNC_MAX_ARGS types; counts are checked
 * before any lookup.
 */
#include "server/parser/parse_func.h"

#include <cstring>

#include "server/access/common/tupdesc.h"
#include "server/catalog/catalog_ids.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/syscache.h"
#include "server/catalog/typcache.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/stringinfo.h"
#include "server/nodes/list.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/value.h"
#include "server/parser/parse_agg.h"
#include "server/parser/parse_coerce.h"
#include "server/parser/parse_expr.h"
#include "server/parser/parse_relation.h"
#include "server/parser/parse_type.h"
#include "server/types/format_type.h"

namespace
{
// Turns a parsed call or column reference into an expression node. ParseFuncOrColumn collects the
// argument types, tries a column of a composite argument, has func_get_detail pick a function,
// aggregate or conversion, then converts the arguments and builds the node. The selection passes
// relink one candidate list in place, so a list handed to them must not be used afterwards. The
// signature lookups at the end take exact types only and skip these heuristics.
Node *ParseComplexProjection(ParseState *pstate, char *funcname, Node *first_arg);
} // namespace

namespace
{

// A count equal to FUNC_MAX_ARGS passes. This has to run before types are written to the stack
// arrays of that size, as the loops filling them do not check bounds.
void check_arg_count(int nargs)
{
    if (nargs > FUNC_MAX_ARGS)
        ereport(ERROR, (errcode(ERRCODE_TOO_MANY_ARGUMENTS),
                        errmsg("cannot pass more than %d arguments to a function", FUNC_MAX_ARGS)));
}

/* The single candidate of a list, or null when there are several or none. */
NameCandidateList only_candidate(NameCandidateList list, int count)
{
    return count == 1 ? list : nullptr;
}

/*
 * Keeps the candidates with the highest score; ties keep their order.
 * Returns the count kept and the new list in *list.
 */
template <typename Score> int keep_best(NameCandidateList *list, Score score)
{
    NameCandidateList head = nullptr, tail = nullptr;
    // Scores must not be negative: best starts at -1 so that the first candidate sets tail before
    // the equal branch uses it. Scores 1, 2, 0, 2 keep the second and fourth candidates and return
    // 2; an empty list returns 0.
    int best = -1, count = 0;
    for (NameCandidateList c = *list, next; c != nullptr; c = next) {
        next = c->next;
        int s = score(c);
        if (s > best) {
            best = s;
            head = tail = c;
            count = 1;
        } else if (s == best) {
            tail->next = c;
            tail = c;
            count++;
        } else {
            continue;
        }
        // Cuts the kept node from its old successor, which may yet be dropped; next was read at
        // the top of the loop for this reason.
        c->next = nullptr;
    }
    *list = head;
    return count;
}

/* The category of each unknown position and whether a preferred type was
 * seen there; false when a conflict leaves the pass without effect. */
bool resolve_unknown_categories(int nargs, const Oid *input, NameCandidateList candidates,
                                CATEGORY *slot_category, bool *slot_has_preferred)
{
    bool any_unknown = false;
    for (int i = 0; i < nargs; i++) {
        if (input[i] != UNKNOWNOID)
            continue;
        any_unknown = true;
        bool conflict = false;
        slot_category[i] = INVALID_TYPE;
        slot_has_preferred[i] = false;
        for (NameCandidateList c = candidates; c != nullptr; c = c->next) {
            Oid type = c->args[i];
            CATEGORY category = TypeCategory(type);
            if (slot_category[i] == INVALID_TYPE) {
                slot_category[i] = category;
                slot_has_preferred[i] = IsPreferredType(category, type);
            } else if (category == slot_category[i]) {
                // One preferred type within the category is enough to set the flag; the caller
                // then drops candidates that take a non-preferred type here.
                slot_has_preferred[i] |= IsPreferredType(category, type);
            } else if (category == STRING_TYPE) {
                slot_category[i] = STRING_TYPE; /* strings win over other categories */
                slot_has_preferred[i] = IsPreferredType(category, type);
            } else {
                conflict = true;
            }
        }
        // Judged only after the whole list is seen, as a string type may come late. Numeric, date,
        // string settles on string; numeric and date alone return false.
        if (conflict && slot_category[i] != STRING_TYPE)
            return false;
    }
    return any_unknown;
}

/* The row descriptor of a composite-typed expression, or null. */
TupleDesc composite_descriptor(Node *expr)
{
    Oid type = exprType(expr);
    if (type == RECORDOID || get_typtype(type) != 'c')
        return nullptr;
    return lookup_rowtype_tupdesc(type, -1);
}

[[noreturn]] void unknown_attribute(ParseState *pstate, Node *relref, char *attname)
{
    // The messages run from the most specific to the most general: a whole-row variable is named
    // by its table alias, then come named composite types, RECORD, and last types without columns.
    if (IsA(relref, Var) && ((Var *)relref)->varattno == InvalidAttrNumber) {
        Var *var = (Var *)relref;
        RangeTblEntry *rte = GetRTEByRangeTablePosn(pstate, var->varno, var->varlevelsup);
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                        errmsg("column %s.%s does not exist", rte->eref->aliasname, attname)));
    }
    Oid relTypeId = exprType(relref);
    if (OidIsValid(typeidTypeRelid(relTypeId)))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                        errmsg("column \"%s\" not found in data type %s", attname,
                               format_type_be(relTypeId))));
    if (relTypeId == RECORDOID)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                        errmsg("could not identify column \"%s\" in record data type", attname)));
    ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                    errmsg("column notation .%s applied to type %s, which is not a composite "
                           "type",
                           attname, format_type_be(relTypeId))));
    abort();
}

/* A one-argument call of a type's name that is a conversion: the type,
 * else 0. */
Oid coercion_by_type_name(List *funcname, Node *arg, Oid argtype)
{
    TypeName *tn = makeNode(TypeName);
    tn->names = funcname;
    tn->typmod = -1;
    Oid targetType = LookupTypeName(tn);
    if (!OidIsValid(targetType) || OidIsValid(typeidTypeRelid(targetType)))
        return InvalidOid;
    // A literal of unknown type needs no pathway lookup, so int4('42') becomes a conversion to
    // int4. This takes the node itself; callers that pass only types go on to
    // find_coercion_pathway.
    if (argtype == UNKNOWNOID && arg != nullptr && IsA(arg, Const))
        return targetType;
    Oid cfuncid;
    // Only a pathway without a conversion function counts; where one is needed, the call is left
    // to the candidate search.
    if (find_coercion_pathway(targetType, argtype, COERCION_EXPLICIT, &cfuncid) &&
        cfuncid == InvalidOid)
        return targetType;
    return InvalidOid;
}

} // namespace

// Column and call notation share this path; is_column changes only whether void parameters are
// dropped and which error a failed lookup raises.
Node *ParseFuncOrColumn(ParseState *pstate, List *funcname, List *fargs, bool agg_star,
                        bool agg_distinct, bool is_column)
{
    check_arg_count(list_length(fargs));

    /* Actual argument types; a void parameter is dropped from the call. */
    Oid actual_arg_types[FUNC_MAX_ARGS];
    int nargs = 0;
    List *kept = NIL;
    ListCell *lc;
    foreach (lc, fargs) {
        Node *arg = (Node *)lfirst(lc);
        Oid argtype = exprType(arg);
        // Only a Param of type void is skipped; other void expressions take part in matching. For
        // an int4 argument and a void Param, nargs is 1 and the kept list has one cell, so types
        // and list stay in step.
        if (!is_column && argtype == VOIDOID && IsA(arg, Param))
            continue;
        actual_arg_types[nargs++] = argtype;
        kept = lappend(kept, arg);
    }
    fargs = kept;

    // Projection comes before lookup, so a column wins over a function of the same name. If no
    // column fits, resolution goes on as a call.
    if (nargs == 1 && !agg_star && !agg_distinct && list_length(funcname) == 1) {
        Oid argtype = actual_arg_types[0];
        if (argtype == RECORDOID || OidIsValid(typeidTypeRelid(argtype))) {
            Node *retval =
                ParseComplexProjection(pstate, strVal(linitial(funcname)), (Node *)linitial(fargs));
            if (retval != nullptr)
                return retval;
        }
    }

    Oid funcid, rettype;
    bool retset;
    Oid *declared_arg_types;
    FuncLookupResult fdresult = func_get_detail(funcname, fargs, nargs, actual_arg_types, &funcid,
                                                &rettype, &retset, &declared_arg_types);
    // There is no function to call: the result is the converted argument itself, with typmod -1
    // for no length limit.
    if (fdresult == FUNCDETAIL_COERCION)
        return coerce_type(pstate, (Node *)linitial(fargs), actual_arg_types[0], rettype, -1,
                           COERCION_EXPLICIT, COERCE_EXPLICIT_CALL);
    if (fdresult == FUNCDETAIL_NORMAL) {
        if (agg_star)
            ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                            errmsg("%s(*) specified, but %s is not an aggregate function",
                                   NameListToString(funcname), NameListToString(funcname))));
        if (agg_distinct)
            ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                            errmsg("DISTINCT specified, but %s is not an aggregate function",
                                   NameListToString(funcname))));
    } else if (fdresult != FUNCDETAIL_AGGREGATE) {
        if (is_column) {
            Assert(nargs == 1);
            unknown_attribute(pstate, (Node *)linitial(fargs), strVal(linitial(funcname)));
        }
        if (fdresult == FUNCDETAIL_MULTIPLE)
            ereport(ERROR, (errcode(ERRCODE_AMBIGUOUS_FUNCTION),
                            errmsg("function %s is not unique",
                                   func_signature_string(funcname, nargs, actual_arg_types)),
                            errhint("Could not choose a best candidate function. You may need "
                                    "to add explicit type casts.")));
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
                        errmsg("function %s does not exist",
                               func_signature_string(funcname, nargs, actual_arg_types)),
                        errhint("No function matches the given name and argument types. You "
                                "may need to add explicit type casts.")));
    }

    // The catalog's result type may be generic, so the type for this call is worked out from the
    // actual arguments, and both node kinds below carry it.
    rettype =
        enforce_generic_type_consistency(actual_arg_types, declared_arg_types, nargs, rettype);
    // Replaces cells of fargs in place. It must precede the Aggref code, which copies the first
    // cell into target and would otherwise keep the unconverted argument.
    make_fn_arguments(pstate, fargs, actual_arg_types, declared_arg_types);

    if (fdresult == FUNCDETAIL_NORMAL) {
        FuncExpr *funcexpr = makeFuncExpr(funcid, rettype, fargs, COERCE_EXPLICIT_CALL);
        funcexpr->funcretset = retset;
        return (Node *)funcexpr;
    }
    Aggref *aggref = makeNode(Aggref);
    aggref->aggfnoid = funcid;
    aggref->aggtype = rettype;
    aggref->target = (Expr *)linitial(fargs);
    aggref->aggstar = agg_star;
    aggref->aggdistinct = agg_distinct;
    transformAggregateCall(pstate, aggref);
    if (retset)
        ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                        errmsg("aggregates may not return sets")));
    return (Node *)aggref;
}

// The outputs are filled only for NORMAL, AGGREGATE and COERCION; after NOTFOUND or MULTIPLE they
// are unset. true_typeids is no fresh copy: it points to the chosen candidate's array, or to
// argtypes itself for a conversion.
FuncLookupResult func_get_detail(List *funcname, List *fargs, int nargs, Oid *argtypes, Oid *funcid,
                                 Oid *rettype, bool *retset, Oid **true_typeids)
{
    check_arg_count(nargs);
    NameCandidateList raw_candidates = FuncnameGetCandidates(funcname, nargs);
    NameCandidateList best = nullptr;
    for (NameCandidateList c = raw_candidates; c != nullptr; c = c->next) {
        // Compares the types as given, without reducing domains to base types. With no arguments
        // the first candidate is taken.
        if (nargs == 0 || memcmp(argtypes, c->args, nargs * sizeof(Oid)) == 0) {
            best = c;
            break;
        }
    }

    if (best == nullptr && nargs == 1) {
        /* Callers that know only the types (the deparser) pass no arguments. */
        Node *arg = fargs != NIL ? (Node *)linitial(fargs) : nullptr;
        Oid targetType = coercion_by_type_name(funcname, arg, argtypes[0]);
        if (OidIsValid(targetType)) {
            *funcid = InvalidOid;
            *rettype = targetType;
            *retset = false;
            *true_typeids = argtypes;
            return FUNCDETAIL_COERCION;
        }
    }

    if (best == nullptr) {
        NameCandidateList current;
        // This relinks raw_candidates, so the exact scan above has to come first.
        int ncandidates = func_match_argtypes(nargs, argtypes, raw_candidates, &current);
        if (ncandidates == 0)
            return FUNCDETAIL_NOTFOUND;
        best = ncandidates == 1 ? current : func_select_candidate(nargs, argtypes, current);
        if (best == nullptr)
            return FUNCDETAIL_MULTIPLE;
    }

    *funcid = best->oid;
    *true_typeids = best->args;
    HeapTuple ftup = SearchSysCache(CACHE_PROC_BY_OID, ObjectIdGetDatum(best->oid), 0, 0, 0);
    if (!HeapTupleIsValid(ftup))
        elog(ERROR, "cache lookup failed for function %u", best->oid);
    auto *pform = (Form_zq_proc)GETSTRUCT(ftup);
    *rettype = pform->prorettype;
    *retset = pform->proretset;
    bool isagg = pform->proisagg;
    // The needed fields are copied out before this, as pform points into the cached tuple and must
    // not be read after the release.
    ReleaseSysCache(ftup);
    return isagg ? FUNCDETAIL_AGGREGATE : FUNCDETAIL_NORMAL;
}

// Pushes each match onto the front of the result, which reverses the order: raw candidates A, B, C
// with B refused come out as C, A.
int func_match_argtypes(int nargs, Oid *input_typeids, NameCandidateList raw_candidates,
                        NameCandidateList *candidates)
{
    int ncandidates = 0;
    *candidates = nullptr;
    for (NameCandidateList c = raw_candidates, next; c != nullptr; c = next) {
        next = c->next;
        if (can_coerce_type(nargs, input_typeids, c->args, COERCION_IMPLICIT)) {
            c->next = *candidates;
            *candidates = c;
            ncandidates++;
        }
    }
    return ncandidates;
}

// Each pass works on what the one before left, and the first to leave a single candidate ends the
// search. Null means the choice stayed open, which func_get_detail reports as FUNCDETAIL_MULTIPLE.
NameCandidateList func_select_candidate(int nargs, Oid *input_typeids, NameCandidateList candidates)
{
    check_arg_count(nargs);
    Oid input_base_typeids[FUNC_MAX_ARGS];
    // A domain over int4 counts as int4 here, so functions declared on the base type can match
    // exactly. UNKNOWNOID is kept because the passes test for it.
    for (int i = 0; i < nargs; i++)
        input_base_typeids[i] =
            input_typeids[i] == UNKNOWNOID ? UNKNOWNOID : getBaseType(input_typeids[i]);
    const Oid *input = input_base_typeids;

    /* Positions where the candidate has exactly the input's type. */
    int ncandidates = keep_best(&candidates, [&](NameCandidateList c) {
        int nmatch = 0;
        for (int i = 0; i < nargs; i++)
            if (input[i] != UNKNOWNOID && c->args[i] == input[i])
                nmatch++;
        return nmatch;
    });
    if (ncandidates == 1)
        return candidates;

    /* Positions where it has the input's type or a preferred one of its
     * category. */
    ncandidates = keep_best(&candidates, [&](NameCandidateList c) {
        int nmatch = 0;
        for (int i = 0; i < nargs; i++) {
            if (input[i] == UNKNOWNOID)
                continue;
            // If float8 is the preferred type of int4's category, an int4 input gives a float8
            // candidate 1 and an int8 one 0.
            CATEGORY category = TypeCategory(input[i]);
            if (c->args[i] == input[i] || IsPreferredType(category, c->args[i]))
                nmatch++;
        }
        return nmatch;
    });
    if (ncandidates == 1)
        return candidates;

    /* The categories unknown literals take. */
    CATEGORY slot_category[FUNC_MAX_ARGS];
    bool slot_has_preferred[FUNC_MAX_ARGS];
    // With no unknown argument, or with clashing categories and no string among them, there is
    // nothing left to choose by.
    if (!resolve_unknown_categories(nargs, input, candidates, slot_category, slot_has_preferred))
        return nullptr;
    NameCandidateList kept = nullptr, last = nullptr;
    ncandidates = 0;
    for (NameCandidateList c = candidates, next; c != nullptr; c = next) {
        next = c->next;
        bool keepit = true;
        for (int i = 0; i < nargs && keepit; i++) {
            if (input[i] != UNKNOWNOID)
                continue;
            CATEGORY category = TypeCategory(c->args[i]);
            // Candidates must fit at every unknown position. With text and varchar both in the
            // string category and only text preferred, the varchar candidate is dropped.
            if (category != slot_category[i] ||
                (slot_has_preferred[i] && !IsPreferredType(category, c->args[i])))
                keepit = false;
        }
        if (!keepit)
            continue;
        c->next = nullptr;
        if (last == nullptr)
            kept = c;
        else
            last->next = c;
        last = c;
        ncandidates++;
    }
    return only_candidate(kept, ncandidates);
}

// The list and both arrays must run in the same order. With actual (int4, int8) and declared
// (int8, int8) just the first cell is replaced, and the caller's list sees the change.
void make_fn_arguments(ParseState *pstate, List *fargs, Oid *actual_arg_types,
                       Oid *declared_arg_types)
{
    int i = 0;
    ListCell *lc;
    foreach (lc, fargs) {
        if (actual_arg_types[i] != declared_arg_types[i])
            lfirst(lc) =
                coerce_type(pstate, (Node *)lfirst(lc), actual_arg_types[i], declared_arg_types[i],
                            -1, COERCION_IMPLICIT, COERCE_IMPLICIT_CAST);
        i++;
    }
}

namespace
{

Node *ParseComplexProjection(ParseState *pstate, char *funcname, Node *first_arg)
{
    // A whole-row variable is looked up through its range table entry, and that answer is final:
    // the row type's descriptor is not tried.
    if (IsA(first_arg, Var) && ((Var *)first_arg)->varattno == InvalidAttrNumber) {
        Var *var = (Var *)first_arg;
        RangeTblEntry *rte = GetRTEByRangeTablePosn(pstate, var->varno, var->varlevelsup);
        return scanRTEForColumn(pstate, rte, funcname);
    }
    /* A record variable's columns are known only once the target-list
     * analysis can expand it; until then it has no descriptor here. */
    TupleDesc tupdesc = composite_descriptor(first_arg);
    if (tupdesc == nullptr)
        return nullptr;
    for (int i = 0; i < tupdesc->natts; i++) {
        Form_zq_attribute att = tupdesc->attrs[i];
        // A dropped column keeps its slot in the descriptor, so its flag is tested as well as the
        // name.
        if (strcmp(funcname, NameStr(att->attname)) != 0 || att->attisdropped)
            continue;
        FieldSelect *fselect = makeNode(FieldSelect);
        fselect->arg = (Expr *)first_arg;
        // Field numbers start at 1 and count dropped columns too: attrs[0] is field 1.
        fselect->fieldnum = i + 1;
        fselect->resulttype = att->atttypid;
        fselect->resulttypmod = att->atttypmod;
        return (Node *)fselect;
    }
    return nullptr;
}

} // namespace

/* ---- lookups by signature ---- */

Oid find_aggregate_func(List *aggname, Oid basetype, bool noError)
{
    // Errors are turned off here so that a miss is reported as a missing aggregate, not a missing
    // function.
    Oid oid = LookupFuncName(aggname, 1, &basetype, true);
    if (!OidIsValid(oid)) {
        if (noError)
            return InvalidOid;
        if (basetype == ANYOID)
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
                            errmsg("aggregate %s(*) does not exist", NameListToString(aggname))));
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
                        errmsg("aggregate %s(%s) does not exist", NameListToString(aggname),
                               format_type_be(basetype))));
    }
    HeapTuple ftup = SearchSysCache(CACHE_PROC_BY_OID, ObjectIdGetDatum(oid), 0, 0, 0);
    if (!HeapTupleIsValid(ftup))
        elog(ERROR, "cache lookup failed for function %u", oid);
    bool isagg = ((Form_zq_proc)GETSTRUCT(ftup))->proisagg;
    ReleaseSysCache(ftup);
    // An ordinary function of this signature is refused: InvalidOid under noError, otherwise an
    // error with its own code, distinct from that of a missing aggregate.
    if (isagg)
        return oid;
    if (noError)
        return InvalidOid;
    ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                    errmsg("function %s(%s) is not an aggregate", NameListToString(aggname),
                           format_type_be(basetype))));
    return InvalidOid;
}

// Takes exact types only: a function on int8 is not found for int4, though func_get_detail could
// reach it by implicit conversion. With no arguments the first candidate is returned.
Oid LookupFuncName(List *funcname, int nargs, const Oid *argtypes, bool noError)
{
    NameCandidateList clist = FuncnameGetCandidates(funcname, nargs);
    for (; clist != nullptr; clist = clist->next)
        if (nargs == 0 || memcmp(argtypes, clist->args, nargs * sizeof(Oid)) == 0)
            return clist->oid;
    if (!noError)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
                        errmsg("function %s does not exist",
                               func_signature_string(funcname, nargs, argtypes))));
    return InvalidOid;
}

Oid LookupFuncNameTypeNames(List *funcname, List *argtypes, bool noError)
{
    int argcount = list_length(argtypes);
    // The noError flag silences only a missing function; too many arguments, or an unknown type
    // name below, raise an error whatever its value.
    if (argcount > FUNC_MAX_ARGS)
        ereport(ERROR, (errcode(ERRCODE_TOO_MANY_ARGUMENTS),
                        errmsg("functions cannot have more than %d arguments", FUNC_MAX_ARGS)));
    Oid argoids[FUNC_MAX_ARGS];
    int i = 0;
    ListCell *lc;
    foreach (lc, argtypes) {
        TypeName *t = (TypeName *)lfirst(lc);
        argoids[i] = LookupTypeName(t);
        if (!OidIsValid(argoids[i]))
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                            errmsg("type \"%s\" does not exist", TypeNameToString(t))));
        i++;
    }
    return LookupFuncName(funcname, argcount, argoids, noError);
}

// Builds the text used in error messages: types are parted by a comma and a blank, and no
// arguments give f(). The text lives in the buffer allocated here, so it lasts as long as the
// current memory context.
const char *funcname_signature_string(const char *funcname, int nargs, const Oid *argtypes)
{
    StringInfoData argbuf;
    initStringInfo(&argbuf);
    appendStringInfo(&argbuf, "%s(", funcname);
    for (int i = 0; i < nargs; i++) {
        if (i > 0)
            appendStringInfoString(&argbuf, ", ");
        appendStringInfoString(&argbuf, format_type_be(argtypes[i]));
    }
    appendStringInfoChar(&argbuf, ')');
    return argbuf.data;
}

const char *func_signature_string(List *funcname, int nargs, const Oid *argtypes)
{
    return funcname_signature_string(NameListToString(funcname), nargs, argtypes);
}
