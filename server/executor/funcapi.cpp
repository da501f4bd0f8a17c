/*
 * The multi-call protocol of set-returning C functions (see funcapi.h).
 */
#include <cstdio>

#include "server/executor/funcapi.h"

#include "server/access/heap/heapam.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/syscache.h"
#include "server/catalog/typcache.h"
#include "server/executor/executor.h"
#include "server/foundation/elog.h"
#include "server/nodes/list.h"
#include "server/nodes/value.h"
#include "server/parser/parse_coerce.h"
#include "server/parser/parse_expr.h"
#include "server/types/array.h"
#include "server/types/format_type.h"
#include "server/types/name.h"
#include "server/types/varlena.h"
#include "server/foundation/memutils.h"
#include "server/nodes/nodes.h"

// Keeps the state of set-returning functions between calls and works out what type and row shape a
// function or expression returns. The multi-call half hangs one context from the FmgrInfo's
// fn_extra: init creates it, per hands it back, and end or the expression-context callback frees
// it. The result-type half goes mostly through internal_get_result_type, which reads the
// function's catalog row, tries a descriptor built from its output parameters, and otherwise
// classifies the declared or resolved type. Polymorphic types are settled from the call
// expression, so without one they can stay unresolved.
static void ShutdownMultiFuncCallback(Datum arg)
{
    shutdown_MultiFuncCall((FmgrInfo *)DatumGetPointer(arg));
}

MultiFuncCallContext *init_MultiFuncCall(FunctionCallInfo fcinfo)
{
    if (fcinfo->resultinfo == nullptr || !IsA(fcinfo->resultinfo, SetResultInfo))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("set-valued function called in context that cannot accept a set")));

    FmgrInfo *flinfo = fcinfo->flinfo;
    // fn_extra doubles as the first-call marker, so a second init before the state is shut down
    // would overwrite the pointer to the live context and is refused.
    if (flinfo->fn_extra != nullptr)
        elog(ERROR, "init_MultiFuncCall may not be called more than once");

    // Allocated in fn_mcxt because the state must outlive the single call. Zero filling matters:
    // slot and attinmeta start null, which per_MultiFuncCall and shutdown_MultiFuncCall test, and
    // call_cntr starts at 0.
    MultiFuncCallContext *funcctx = (MultiFuncCallContext *)MemoryContextAllocZero(
        flinfo->fn_mcxt, sizeof(MultiFuncCallContext));
    funcctx->multi_call_memory_ctx = flinfo->fn_mcxt;
    flinfo->fn_extra = funcctx;
    /* A scan stopped early (LIMIT, an error, a rescan) frees the state
     * through its expression context. */
    SetResultInfo *rsi = (SetResultInfo *)fcinfo->resultinfo;
    if (rsi->econtext != nullptr) /* callers outside the executor pass none */
        RegisterExprContextCallback(rsi->econtext, ShutdownMultiFuncCallback,
                                    PointerGetDatum(flinfo));
    return funcctx;
}

MultiFuncCallContext *per_MultiFuncCall(FunctionCallInfo fcinfo)
{
    // Relies on init_MultiFuncCall having run for this FmgrInfo; fn_extra is dereferenced without
    // a null test.
    MultiFuncCallContext *funcctx = (MultiFuncCallContext *)fcinfo->flinfo->fn_extra;
    // The row of the previous call is dropped here, so a function that sets slot gets it back
    // empty each time.
    if (funcctx->slot != nullptr)
        ExecClearTuple(funcctx->slot);
    return funcctx;
}

void end_MultiFuncCall(FunctionCallInfo fcinfo, MultiFuncCallContext *funcctx)
{
    (void)funcctx;
    SetResultInfo *rsi = (SetResultInfo *)fcinfo->resultinfo;
    // The same function and argument as at registration identify the callback. Were it left
    // registered, it would still point at this FmgrInfo after the scan's state is gone.
    if (rsi->econtext != nullptr)
        UnregisterExprContextCallback(rsi->econtext, ShutdownMultiFuncCallback,
                                      PointerGetDatum(fcinfo->flinfo));
    shutdown_MultiFuncCall(fcinfo->flinfo);
}

void shutdown_MultiFuncCall(FmgrInfo *flinfo)
{
    MultiFuncCallContext *funcctx = (MultiFuncCallContext *)flinfo->fn_extra;
    // Makes a repeated shutdown harmless: once the state is detached there is nothing left to
    // free.
    if (funcctx == nullptr)
        return;
    // Detached before the frees, so fn_extra does not point at released memory, and the next call
    // sees null and takes the first-call path.
    flinfo->fn_extra = nullptr;
    if (funcctx->attinmeta != nullptr)
        pfree(funcctx->attinmeta);
    // Only attinmeta and the context struct are freed here. Whatever the function hung from
    // user_fctx, slot or tuple_desc is left to the function or to the memory context that holds
    // it.
    pfree(funcctx);
}

/* ---- Result types ---- */

namespace
{

char *TextToCString(Datum d)
{
    text *t = (text *)ZQ_DETOAST_DATUM(d);
    // VARSIZE counts the 4-byte length header as well, so a size of 9 means 5 characters, and 6
    // bytes are allocated to fit the terminator.
    int len = (int)VARSIZE(t) - 4;
    char *result = (char *)palloc(len + 1);
    memcpy(result, VARDATA(t), len);
    result[len] = '\0';
    return result;
}

bool IsPolymorphic(Oid t)
{
    return t == ANYELEMENTOID || t == ANYARRAYOID;
}

/* Replaces ANYELEMENT and ANYARRAY columns by the actual types of the call. */
bool resolve_polymorphic_tupdesc(TupleDesc tupdesc, const oidvector *declared_args,
                                 Node *call_expr)
{
    bool have_anyelement_result = false, have_anyarray_result = false;
    for (int i = 0; i < tupdesc->natts; i++) {
        have_anyelement_result |= tupdesc->attrs[i]->atttypid == ANYELEMENTOID;
        have_anyarray_result |= tupdesc->attrs[i]->atttypid == ANYARRAYOID;
    }
    // Nothing to replace, so success does not depend on a call expression being at hand.
    if (!have_anyelement_result && !have_anyarray_result)
        return true;
    // The descriptor has polymorphic columns but no call can tell their types; the caller then
    // reports TypeFuncRecord.
    if (call_expr == nullptr)
        return false;
    Oid anyelement_type = InvalidOid, anyarray_type = InvalidOid;
    // declared_args holds the input arguments, so i is also the argument's position in the call.
    // The first argument of each polymorphic kind that yields a valid type decides; later ones are
    // not looked at.
    for (int i = 0; i < declared_args->dim1; i++) {
        Oid t = declared_args->values[i];
        if (t == ANYELEMENTOID && !OidIsValid(anyelement_type))
            anyelement_type = get_call_expr_argtype(call_expr, i);
        else if (t == ANYARRAYOID && !OidIsValid(anyarray_type))
            anyarray_type = get_call_expr_argtype(call_expr, i);
    }
    if (!OidIsValid(anyelement_type) && !OidIsValid(anyarray_type))
        return false;
    // Whichever kind had no argument is derived from the other. If the call passes an integer
    // array for ANYARRAY, an ANYELEMENT column becomes integer.
    if (have_anyelement_result && !OidIsValid(anyelement_type))
        anyelement_type = resolve_generic_type(ANYELEMENTOID, anyarray_type, ANYARRAYOID);
    if (have_anyarray_result && !OidIsValid(anyarray_type))
        anyarray_type = resolve_generic_type(ANYARRAYOID, anyelement_type, ANYELEMENTOID);
    for (int i = 0; i < tupdesc->natts; i++) {
        Form_zq_attribute att = tupdesc->attrs[i];
        if (!IsPolymorphic(att->atttypid))
            continue;
        char name[NAMEDATALEN];
        // The name is copied out first because TupleDescInitEntry fills the very attribute that
        // att points into.
        snprintf(name, sizeof(name), "%s", NameStr(att->attname));
        TupleDescInitEntry(tupdesc, (AttrNumber)(i + 1), name,
                           att->atttypid == ANYELEMENTOID ? anyelement_type : anyarray_type, -1,
                           0);
    }
    return true;
}

// Shared by the three public lookups, which differ in what they can supply: call_expr resolves
// polymorphic types, rsinfo gives the row shape the caller expects. Either may be null, and so may
// both output pointers. A descriptor is handed out only with TypeFuncComposite; in the other cases
// it is set to null.
TypeFuncClass internal_get_result_type(Oid funcid, Node *call_expr, SetResultInfo *rsinfo,
                                       Oid *resultTypeId, TupleDesc *resultTupleDesc)
{
    HeapTuple tp = SearchSysCache(CACHE_PROC_BY_OID, ObjectIdGetDatum(funcid), 0, 0, 0);
    if (!HeapTupleIsValid(tp))
        elog(ERROR, "cache lookup failed for function %u", funcid);
    Form_zq_proc procform = (Form_zq_proc)GETSTRUCT(tp);
    Oid rettype = procform->prorettype;
    TypeFuncClass result;

    // Non-null only for a function returning record with at least two output parameters. All
    // others fall through to classification by return type.
    TupleDesc tupdesc = build_function_result_tupdesc_t(tp);
    if (tupdesc != nullptr) {
        if (resultTypeId)
            *resultTypeId = rettype;
        if (resolve_polymorphic_tupdesc(tupdesc, &procform->proargtypes, call_expr)) {
            // Done after the polymorphic columns are replaced, so the row type registered for this
            // anonymous record has the actual column types.
            if (tupdesc->tdtypeid == RECORDOID && tupdesc->tdtypmod < 0)
                assign_record_type_typmod(tupdesc);
            if (resultTupleDesc)
                *resultTupleDesc = tupdesc;
            result = TypeFuncComposite;
        } else {
            // The number of columns is known but not all their types, so the function is treated
            // like a plain record and no half-resolved descriptor leaks out.
            if (resultTupleDesc)
                *resultTupleDesc = nullptr;
            result = TypeFuncRecord;
        }
        ReleaseSysCache(tp);
        return result;
    }

    if (IsPolymorphic(rettype)) {
        Oid newrettype = exprType(call_expr);
        if (!OidIsValid(newrettype))
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("could not determine actual result type for function \"%s\" declared to return type %s",
                                   NameStr(procform->proname), format_type_be(rettype))));
        // From here on the actual type stands in for the declared one, both in what is reported
        // and in the classification below.
        rettype = newrettype;
    }
    if (resultTypeId)
        *resultTypeId = rettype;
    if (resultTupleDesc)
        *resultTupleDesc = nullptr;
    result = get_type_func_class(rettype);
    switch (result) {
    case TypeFuncComposite:
        // The looked-up descriptor belongs to the type cache, so the caller is given a copy of its
        // own.
        if (resultTupleDesc)
            *resultTupleDesc = CreateTupleDescCopy(lookup_rowtype_tupdesc(rettype, -1));
        break;
    case TypeFuncRecord:
        // A bare record says nothing of its columns, but the caller may have stated them, as a
        // column definition list in FROM does. Then the result counts as composite.
        if (rsinfo != nullptr && IsA(rsinfo, SetResultInfo) && rsinfo->expectedDesc != nullptr) {
            result = TypeFuncComposite;
            // This is the caller's own descriptor, not a copy, unlike the named row type above;
            // changing or freeing it would affect the SetResultInfo.
            if (resultTupleDesc)
                *resultTupleDesc = (TupleDesc)rsinfo->expectedDesc;
        }
        break;
    default: break;
    }
    ReleaseSysCache(tp);
    return result;
}

/* A one-dimensional array of the element type, or null. */
ArrayValue *OneDimArray(Datum d, Oid elemtype, int nelems)
{
    ArrayValue *arr = (ArrayValue *)ZQ_DETOAST_DATUM(d);
    // A negative nelems accepts any length. Callers pass -1 for the first array and that array's
    // length for those that must run parallel to it, so one index is valid in all of them.
    if (ARR_NDIM(arr) != 1 || ARR_ELEMTYPE(arr) != elemtype || (nelems >= 0 && ARR_DIMS(arr)[0] != nelems))
        return nullptr;
    return arr;
}

} // namespace

TypeFuncClass get_call_result_type(FunctionCallInfo fcinfo, Oid *resultTypeId,
                                   TupleDesc *resultTupleDesc)
{
    return internal_get_result_type(fcinfo->flinfo->fn_oid, fcinfo->flinfo->fn_expr,
                                    (SetResultInfo *)fcinfo->resultinfo, resultTypeId,
                                    resultTupleDesc);
}

// Function calls and operators are looked up through their function, so output parameters and
// polymorphic results are seen; an operator is first mapped to its function by get_opcode. Any
// other expression is judged by its type alone, and one of type record stays TypeFuncRecord.
TypeFuncClass get_expr_result_type(Node *expr, Oid *resultTypeId, TupleDesc *resultTupleDesc)
{
    if (expr != nullptr && IsA(expr, FuncExpr))
        return internal_get_result_type(((FuncExpr *)expr)->funcid, expr, nullptr, resultTypeId,
                                        resultTupleDesc);
    if (expr != nullptr && IsA(expr, OpExpr))
        return internal_get_result_type(get_opcode(((OpExpr *)expr)->opno), expr, nullptr,
                                        resultTypeId, resultTupleDesc);
    Oid typid = exprType(expr);
    if (resultTypeId)
        *resultTypeId = typid;
    if (resultTupleDesc)
        *resultTupleDesc = nullptr;
    TypeFuncClass result = get_type_func_class(typid);
    if (result == TypeFuncComposite && resultTupleDesc)
        *resultTupleDesc = CreateTupleDescCopy(lookup_rowtype_tupdesc(typid, -1));
    return result;
}

// With no call at hand, a function whose output columns are polymorphic comes back as
// TypeFuncRecord, even though its catalog row lists those columns.
TypeFuncClass get_func_result_type(Oid functionId, Oid *resultTypeId, TupleDesc *resultTupleDesc)
{
    return internal_get_result_type(functionId, nullptr, nullptr, resultTypeId, resultTupleDesc);
}

TypeFuncClass get_type_func_class(Oid typid)
{
    switch (get_typtype(typid)) {
    case 'b':
    case 'd': return TypeFuncScalar;
    case 'c': return TypeFuncComposite;
    case 'p':
        // Types of kind 'p' share no common treatment, so the OID decides: record has its own
        // class, cstring and void pass as scalars, and the rest are TypeFuncOther.
        if (typid == RECORDOID)
            return TypeFuncRecord;
        if (typid == CSTRINGOID || typid == VOIDOID)
            return TypeFuncScalar;
        return TypeFuncOther;
    default: return TypeFuncOther;
    }
}

// Rewrites argtypes in place in two passes: the first settles inputs from the call and notes which
// outputs are polymorphic, the second fills those outputs. A false return can leave some entries
// already replaced, so the array should not be used then.
bool resolve_polymorphic_argtypes(int numargs, Oid *argtypes, char *argmodes, Node *call_expr)
{
    bool have_anyelement_result = false, have_anyarray_result = false;
    Oid anyelement_type = InvalidOid, anyarray_type = InvalidOid;
    int inargno = 0;
    for (int i = 0; i < numargs; i++) {
        // Without a mode array every parameter is an input.
        char argmode = argmodes ? argmodes[i] : 'i';
        Oid *known = argtypes[i] == ANYELEMENTOID ? &anyelement_type
                     : argtypes[i] == ANYARRAYOID ? &anyarray_type
                                                 : nullptr;
        if (known != nullptr) {
            // An output's type is only noted here, since the input that determines it may come
            // later in the list.
            if (argmode == 'o') {
                (argtypes[i] == ANYELEMENTOID ? have_anyelement_result : have_anyarray_result) =
                    true;
            } else {
                if (!OidIsValid(*known)) {
                    *known = get_call_expr_argtype(call_expr, inargno);
                    if (!OidIsValid(*known))
                        return false;
                }
                argtypes[i] = *known;
            }
        }
        // Pure outputs are not passed in the call, so they must not advance the index. With modes
        // i, o, i the third parameter is call argument 1, not 2.
        if (argmode != 'o')
            inargno++;
    }
    if (!have_anyelement_result && !have_anyarray_result)
        return true;
    if (!OidIsValid(anyelement_type) && !OidIsValid(anyarray_type))
        return false;
    if (!OidIsValid(anyelement_type))
        anyelement_type = resolve_generic_type(ANYELEMENTOID, anyarray_type, ANYARRAYOID);
    if (!OidIsValid(anyarray_type))
        anyarray_type = resolve_generic_type(ANYARRAYOID, anyelement_type, ANYELEMENTOID);
    // Inputs were replaced in the first pass, so entries still polymorphic here are outputs.
    for (int i = 0; i < numargs; i++) {
        if (argtypes[i] == ANYELEMENTOID)
            argtypes[i] = anyelement_type;
        else if (argtypes[i] == ANYARRAYOID)
            argtypes[i] = anyarray_type;
    }
    return true;
}

// Returns a name only when the function has exactly one output parameter and that one is named;
// otherwise null.
char *get_func_result_name(Oid functionId)
{
    HeapTuple procTuple = SearchSysCache(CACHE_PROC_BY_OID, ObjectIdGetDatum(functionId), 0, 0, 0);
    if (!HeapTupleIsValid(procTuple))
        elog(ERROR, "cache lookup failed for function %u", functionId);
    bool isnull1, isnull2;
    Datum proargmodes = SysCacheGetAttr(CACHE_PROC_BY_OID, procTuple, Anum_zq_proc_proargmodes, &isnull1);
    Datum proargnames = SysCacheGetAttr(CACHE_PROC_BY_OID, procTuple, Anum_zq_proc_proargnames, &isnull2);
    char *result = nullptr;
    if (!isnull1 && !isnull2) {
        ArrayValue *modes = OneDimArray(proargmodes, CHAROID, -1);
        if (modes == nullptr)
            elog(ERROR, "proargmodes is not a 1-D char array");
        int numargs = ARR_DIMS(modes)[0];
        ArrayValue *names = OneDimArray(proargnames, TEXTOID, numargs);
        if (names == nullptr)
            elog(ERROR, "proargnames is not a 1-D text array");
        const char *argmodes = ARR_DATA_PTR(modes);
        Datum *argnames;
        int nargnames;
        deconstruct_array(names, TEXTOID, -1, false, 'i', &argnames, &nargnames);
        int numoutargs = 0;
        for (int i = 0; i < numargs; i++) {
            if (argmodes[i] == 'i')
                continue;
            // Every mode but 'i' counts as output, so 'b' does too. With modes i, o, b the second
            // output found discards the name taken from the first.
            if (++numoutargs > 1) {
                result = nullptr;
                break;
            }
            result = TextToCString(argnames[i]);
            if (*result == '\0')
                result = nullptr;
        }
    }
    // result is a separate palloc'd string, so it stays valid after the catalog row is released.
    ReleaseSysCache(procTuple);
    return result;
}

TupleDesc build_function_result_tupdesc_t(HeapTuple procTuple)
{
    Form_zq_proc procform = (Form_zq_proc)GETSTRUCT(procTuple);
    if (procform->prorettype != RECORDOID)
        return nullptr;
    bool isnull;
    Datum proallargtypes =
        SysCacheGetAttr(CACHE_PROC_BY_OID, procTuple, Anum_zq_proc_proallargtypes, &isnull);
    if (isnull)
        return nullptr;
    Datum proargmodes =
        SysCacheGetAttr(CACHE_PROC_BY_OID, procTuple, Anum_zq_proc_proargmodes, &isnull);
    if (isnull)
        return nullptr;
    Datum proargnames =
        SysCacheGetAttr(CACHE_PROC_BY_OID, procTuple, Anum_zq_proc_proargnames, &isnull);
    // A zero Datum is how the next function recognises that no names were given; unnamed
    // parameters are allowed, unlike missing types or modes.
    if (isnull)
        proargnames = (Datum)0;
    return build_function_result_tupdesc_d(proallargtypes, proargmodes, proargnames);
}

TupleDesc build_function_result_tupdesc_d(Datum proallargtypes, Datum proargmodes,
                                          Datum proargnames)
{
    if (proallargtypes == (Datum)0 || proargmodes == (Datum)0)
        return nullptr;
    ArrayValue *types = OneDimArray(proallargtypes, OIDOID, -1);
    if (types == nullptr)
        elog(ERROR, "proallargtypes is not a 1-D Oid array");
    int numargs = ARR_DIMS(types)[0];
    ArrayValue *modes = OneDimArray(proargmodes, CHAROID, numargs);
    if (modes == nullptr)
        elog(ERROR, "proargmodes is not a 1-D char array");
    Datum *argnames = nullptr;
    if (proargnames != (Datum)0) {
        ArrayValue *names = OneDimArray(proargnames, TEXTOID, numargs);
        if (names == nullptr)
            elog(ERROR, "proargnames is not a 1-D text array");
        int nargnames;
        deconstruct_array(names, TEXTOID, -1, false, 'i', &argnames, &nargnames);
    }
    if (numargs == 0)
        return nullptr;
    const Oid *argtypes = (const Oid *)ARR_DATA_PTR(types);
    const char *argmodes = ARR_DATA_PTR(modes);
    // Sized for all parameters, an upper bound, as the number of outputs is not known until the
    // loop ends.
    Oid *outargtypes = (Oid *)palloc(numargs * sizeof(Oid));
    char **outargnames = (char **)palloc(numargs * sizeof(char *));
    int numoutargs = 0;
    for (int i = 0; i < numargs; i++) {
        if (argmodes[i] == 'i')
            continue;
        outargtypes[numoutargs] = argtypes[i];
        char *pname = argnames ? TextToCString(argnames[i]) : nullptr;
        if (pname == nullptr || pname[0] == '\0') {
            pname = (char *)palloc(32);
            // Numbered by output position, not parameter position: unnamed parameters with modes
            // i, o, o give column1 and column2. The longest int needs 17 bytes here, so 32 are
            // enough.
            snprintf(pname, 32, "column%d", numoutargs + 1);
        }
        outargnames[numoutargs++] = pname;
    }
    // A single output is returned as a plain value and not as a one-column row, so no descriptor
    // is built for it.
    if (numoutargs < 2)
        return nullptr;
    TupleDesc desc = CreateTemplateTupleDesc(numoutargs, false);
    for (int i = 0; i < numoutargs; i++)
        TupleDescInitEntry(desc, (AttrNumber)(i + 1), outargnames[i], outargtypes[i], -1, 0);
    return desc;
}

TupleDesc RelationNameGetTupleDesc(const char *relname)
{
    text *relname_text = text_from_bytes(relname, (int)strlen(relname));
    List *relname_list = textToQualifiedNameList(relname_text);
    RangeVar *relvar = makeNode(RangeVar);
    switch (list_length(relname_list)) {
    case 1: relvar->relname = strVal(linitial(relname_list)); break;
    case 2:
        relvar->schemaname = strVal(linitial(relname_list));
        relvar->relname = strVal(lsecond(relname_list));
        break;
    case 3:
        relvar->catalogname = strVal(linitial(relname_list));
        relvar->schemaname = strVal(lsecond(relname_list));
        relvar->relname = strVal(lthird(relname_list));
        break;
    default:
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("improper relation name (too many dotted names): %s", relname)));
    }
    Relation rel = relation_openrv(relvar, AccessShareLock);
    // Copied while the relation is still open, since its own descriptor may not outlive the close.
    TupleDesc tupdesc = CreateTupleDescCopy(RelationGetDescr(rel));
    relation_close(rel, AccessShareLock);
    return tupdesc;
}

// Gives the row shape for a type used as a FROM item. Composite types bring their own columns,
// which colaliases may rename but must then match in number; a scalar becomes a single column and
// needs exactly one alias to name it. Other classes raise an error.
TupleDesc TypeGetTupleDesc(Oid typeoid, List *colaliases)
{
    TypeFuncClass functypclass = get_type_func_class(typeoid);
    TupleDesc tupdesc = nullptr;
    if (functypclass == TypeFuncComposite) {
        tupdesc = CreateTupleDescCopy(lookup_rowtype_tupdesc(typeoid, -1));
        if (colaliases != NIL) {
            int natts = tupdesc->natts;
            if (list_length(colaliases) != natts)
                ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                                errmsg("number of aliases does not match number of columns")));
            for (int varattno = 0; varattno < natts; varattno++) {
                char *label = strVal(list_nth(colaliases, varattno));
                if (label != nullptr)
                    namestrcpy(&(tupdesc->attrs[varattno]->attname), label);
            }
            // With renamed columns the row no longer matches the named type, so it is marked as an
            // anonymous record with no registered type modifier yet.
            tupdesc->tdtypeid = RECORDOID;
            tupdesc->tdtypmod = -1;
        }
    } else if (functypclass == TypeFuncScalar) {
        if (colaliases == NIL)
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("no column alias was provided")));
        if (list_length(colaliases) != 1)
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("number of aliases does not match number of columns")));
        char *attname = strVal(linitial(colaliases));
        tupdesc = CreateTemplateTupleDesc(1, false);
        TupleDescInitEntry(tupdesc, 1, attname, typeoid, -1, 0);
    } else if (functypclass == TypeFuncRecord) {
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("could not determine row description for function returning record")));
    } else {
        elog(ERROR, "function in FROM has unsupported return type");
    }
    return tupdesc;
}
