/*
 * zq_proc rows and the validators of the built-in languages.
 *
 * A function is identified by its name, input parameter types and schema
 * (the unique index on them).  Replacing one keeps its OID, owner and
 * privileges, so that everything referring to it stays valid; its result
 * type and whether it is an aggregate may not change.  A polymorphic or
 * internal result needs a parameter of such a type, from which a caller's
 * actual type can be worked out (or which no SQL caller can supply).
 *
 * The validator of the function's language runs right after the row is
 * written (and made visible): internal functions must exist in the
 * built-in table, C functions in their library, and SQL bodies must parse.
 * A syntax error in an SQL body is reported at its place in the CREATE
 * statement when the body can be found there exactly once.
 */
#include "server/catalog/zq_proc.h"

#include <cstring>
#include <string>

#include "server/access/heap/heapam.h"
#include "server/catalog/aclchk.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/dependency.h"
#include "server/catalog/indexing.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/syscache.h"
#include "server/executor/functions.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/mbutils.h"
#include "server/foundation/miscadmin.h"
#include "server/parser/parser.h"
#include "server/process/simple_query.h"
#include "server/transam/xact.h"
#include "server/types/array.h"
#include "server/types/format_type.h"
#include "server/types/name.h"

bool check_function_bodies = true;

namespace
{

bool is_polymorphic(Oid type)
{
    return type == ANYARRAYOID || type == ANYELEMENTOID;
}

/* The elements of a one-dimensional array column value. */
struct ArrayElems {
    Datum *values = nullptr;
    int count = 0;
};

ArrayElems oid_array(Datum array)
{
    ArrayElems e;
    if (array == (Datum)0)
        return e;
    auto *arr = (ArrayValue *)DatumGetPointer(array);
    if (ARR_NDIM(arr) != 1 || ARR_DIMS(arr)[0] <= 0 || ARR_ELEMTYPE(arr) != OIDOID)
        elog(ERROR, "allParameterTypes is not a 1-D Oid array");
    deconstruct_array(arr, OIDOID, 4, true, 'i', &e.values, &e.count);
    return e;
}

/* The output parameters (mode 'o' or 'b') as (type, name) texts, for
 * comparing the row types two parameter lists describe. */
std::string output_row(Datum allTypes, Datum modes, Datum names)
{
    if (allTypes == (Datum)0 || modes == (Datum)0)
        return "";
    ArrayElems types = oid_array(allTypes);
    Datum *modeValues;
    int nmodes;
    deconstruct_array((ArrayValue *)DatumGetPointer(modes), CHAROID, 1, true, 'c', &modeValues,
                      &nmodes);
    Datum *nameValues = nullptr;
    int nnames = 0;
    if (names != (Datum)0)
        deconstruct_array((ArrayValue *)DatumGetPointer(names), TEXTOID, -1, false, 'i',
                          &nameValues, &nnames);
    std::string row;
    int nout = 0;
    for (int i = 0; i < types.count && i < nmodes; i++) {
        char mode = DatumGetChar(modeValues[i]);
        if (mode != 'o' && mode != 'b')
            continue;
        nout++;
        row += std::to_string(DatumGetObjectId(types.values[i])) + ":";
        if (i < nnames)
            row += DatumGetCString(DirectFunctionCall1(textout, nameValues[i]));
        row += ";";
    }
    /* A single output parameter describes no row type. */
    return nout > 1 ? row : "";
}

/* A column of an existing zq_proc row, or 0 when null. */
Datum proc_column(HeapTuple tup, AttrNumber column)
{
    bool isnull;
    Datum d = SysCacheGetAttr(CACHE_PROC_BY_NAME_ARGS_NSP, tup, column, &isnull);
    return isnull ? (Datum)0 : d;
}

/* The checks of replacing an existing function by the new row. */
void check_replacement(HeapTuple oldtup, const char *procedureName, Oid returnType,
                       bool returnsSet, bool isAgg, Datum allParameterTypes,
                       Datum parameterModes, Datum parameterNames)
{
    auto *oldproc = (Form_zq_proc)GETSTRUCT(oldtup);
    if (!zq_proc_ownercheck(HeapTupleGetOid(oldtup), GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_PROC, procedureName);
    if (returnType != oldproc->prorettype || returnsSet != oldproc->proretset)
        ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                        errmsg("cannot change return type of existing function"),
                        errhint("Use DROP FUNCTION first.")));
    if (returnType == RECORDOID &&
        output_row(proc_column(oldtup, Anum_zq_proc_proallargtypes),
                   proc_column(oldtup, Anum_zq_proc_proargmodes),
                   proc_column(oldtup, Anum_zq_proc_proargnames)) !=
            output_row(allParameterTypes, parameterModes, parameterNames))
        ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                        errmsg("cannot change return type of existing function"),
                        errdetail("Row type defined by OUT parameters is different."),
                        errhint("Use DROP FUNCTION first.")));
    if (oldproc->proisagg != isAgg)
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg(oldproc->proisagg ? "function \"%s\" is an aggregate"
                                                 : "function \"%s\" is not an aggregate",
                               procedureName)));
}

void record_proc_dependencies(Oid procOid, Oid procNamespace, Oid languageObjectId,
                              Oid returnType, const oidvector *parameterTypes,
                              const ArrayElems &allParams, Oid owner)
{
    ObjectAddress myself = {ZQ_PROC_RELATION_ID, procOid, 0};
    ObjectAddress referenced = {ZQ_NAMESPACE_RELATION_ID, procNamespace, 0};
    recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
    referenced = {ZQ_LANGUAGE_RELATION_ID, languageObjectId, 0};
    recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
    referenced = {ZQ_TYPE_RELATION_ID, returnType, 0};
    recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
    if (allParams.count > 0) {
        for (int i = 0; i < allParams.count; i++) {
            referenced = {ZQ_TYPE_RELATION_ID, DatumGetObjectId(allParams.values[i]), 0};
            recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
        }
    } else {
        for (int i = 0; i < parameterTypes->dim1; i++) {
            referenced = {ZQ_TYPE_RELATION_ID, parameterTypes->values[i], 0};
            recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
        }
    }
    recordDependencyOnOwner(ZQ_PROC_RELATION_ID, procOid, owner);
}

} // namespace

Oid ProcedureCreate(const char *procedureName, Oid procNamespace, bool replace, bool returnsSet,
                    Oid returnType, Oid languageObjectId, Oid languageValidator,
                    const char *prosrc, const char *probin, bool isAgg, bool security_definer,
                    bool isStrict, char volatility, oidvector *parameterTypes,
                    Datum allParameterTypes, Datum parameterModes, Datum parameterNames)
{
    Assert(procedureName != nullptr && prosrc != nullptr && probin != nullptr);
    int parameterCount = parameterTypes->dim1;
    if (parameterCount < 0 || parameterCount > FUNC_MAX_ARGS)
        ereport(ERROR, (errcode(ERRCODE_TOO_MANY_ARGUMENTS),
                        errmsg("functions cannot have more than %d arguments", FUNC_MAX_ARGS)));
    ArrayElems allParams = oid_array(allParameterTypes);
    if (allParameterTypes != (Datum)0 && allParams.count == 0)
        elog(ERROR, "allParameterTypes is not a 1-D Oid array");

    bool genericInParam = false, internalInParam = false;
    for (int i = 0; i < parameterCount; i++) {
        genericInParam |= is_polymorphic(parameterTypes->values[i]);
        internalInParam |= parameterTypes->values[i] == INTERNALOID;
    }
    /* Input and output parameters are not told apart here: an input one
     * of these types also counts, which changes nothing below. */
    bool genericOutParam = false, internalOutParam = false;
    for (int i = 0; i < allParams.count; i++) {
        Oid type = DatumGetObjectId(allParams.values[i]);
        genericOutParam |= is_polymorphic(type);
        internalOutParam |= type == INTERNALOID;
    }
    if ((is_polymorphic(returnType) || genericOutParam) && !genericInParam)
        ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                        errmsg("cannot determine result data type"),
                        errdetail("A function returning \"anyarray\" or \"anyelement\" must have "
                                  "at least one argument of either type.")));
    if ((returnType == INTERNALOID || internalOutParam) && !internalInParam)
        ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                        errmsg("unsafe use of pseudo-type \"internal\""),
                        errdetail("A function returning \"internal\" must have at least one "
                                  "\"internal\" argument.")));
    if (parameterCount == 1 && OidIsValid(get_typ_typrelid(parameterTypes->values[0])) &&
        get_attnum(get_typ_typrelid(parameterTypes->values[0]), procedureName) !=
            InvalidAttrNumber)
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_COLUMN),
                        errmsg("\"%s\" is already an attribute of type %s", procedureName,
                               format_type_be(parameterTypes->values[0]))));

    Datum values[Natts_zq_proc];
    bool nulls[Natts_zq_proc] = {};
    bool doReplace[Natts_zq_proc];
    memset(doReplace, true, sizeof(doReplace));
    NameData procname;
    namestrcpy(&procname, procedureName);
    values[Anum_zq_proc_proname - 1] = NameGetDatum(&procname);
    values[Anum_zq_proc_pronamespace - 1] = ObjectIdGetDatum(procNamespace);
    values[Anum_zq_proc_proowner - 1] = ObjectIdGetDatum(GetUserId());
    values[Anum_zq_proc_prolang - 1] = ObjectIdGetDatum(languageObjectId);
    values[Anum_zq_proc_proisagg - 1] = BoolGetDatum(isAgg);
    values[Anum_zq_proc_prosecdef - 1] = BoolGetDatum(security_definer);
    values[Anum_zq_proc_proisstrict - 1] = BoolGetDatum(isStrict);
    values[Anum_zq_proc_proretset - 1] = BoolGetDatum(returnsSet);
    values[Anum_zq_proc_provolatile - 1] = CharGetDatum(volatility);
    values[Anum_zq_proc_pronargs - 1] = Int16GetDatum(int16(parameterCount));
    values[Anum_zq_proc_prorettype - 1] = ObjectIdGetDatum(returnType);
    values[Anum_zq_proc_proargtypes - 1] = PointerGetDatum(parameterTypes);
    const struct {
        int anum;
        Datum value;
    } optional[] = {{Anum_zq_proc_proallargtypes, allParameterTypes},
                    {Anum_zq_proc_proargmodes, parameterModes},
                    {Anum_zq_proc_proargnames, parameterNames}};
    for (const auto &o : optional) {
        values[o.anum - 1] = o.value;
        nulls[o.anum - 1] = o.value == (Datum)0;
    }
    values[Anum_zq_proc_prosrc - 1] = DirectFunctionCall1(textin, CStringGetDatum(prosrc));
    values[Anum_zq_proc_probin - 1] = DirectFunctionCall1(byteain, CStringGetDatum(probin));
    nulls[Anum_zq_proc_proacl - 1] = true;

    Relation rel = heap_open(ZQ_PROC_RELATION_ID, RowExclusiveLock);
    TupleDesc tupDesc = RelationGetDescr(rel);
    HeapTuple oldtup = SearchSysCache(CACHE_PROC_BY_NAME_ARGS_NSP, CStringGetDatum(procedureName),
                                      PointerGetDatum(parameterTypes),
                                      ObjectIdGetDatum(procNamespace), 0);
    HeapTuple tup;
    bool is_update = HeapTupleIsValid(oldtup);
    if (is_update) {
        if (!replace)
            ereport(ERROR, (errcode(ERRCODE_DUPLICATE_FUNCTION),
                            errmsg("function \"%s\" already exists with same argument types",
                                   procedureName)));
        check_replacement(oldtup, procedureName, returnType, returnsSet, isAgg, allParameterTypes,
                          parameterModes, parameterNames);
        /* The owner and the privileges stay. */
        doReplace[Anum_zq_proc_proowner - 1] = false;
        doReplace[Anum_zq_proc_proacl - 1] = false;
        tup = heap_modify_tuple(oldtup, tupDesc, values, nulls, doReplace);
        ReleaseSysCache(oldtup);
        simple_heap_update(rel, &tup->t_self, tup);
    } else {
        tup = heap_form_tuple(tupDesc, values, nulls);
        simple_heap_insert(rel, tup);
    }
    CatalogUpdateIndexes(rel, tup);
    Oid retval = HeapTupleGetOid(tup);
    Oid owner = ((Form_zq_proc)GETSTRUCT(tup))->proowner;
    if (is_update) {
        deleteDependencyRecordsFor(ZQ_PROC_RELATION_ID, retval);
        deleteSharedDependencyRecordsFor(ZQ_PROC_RELATION_ID, retval);
    }
    record_proc_dependencies(retval, procNamespace, languageObjectId, returnType, parameterTypes,
                             allParams, owner);
    heap_freetuple(tup);
    heap_close(rel, RowExclusiveLock);

    if (OidIsValid(languageValidator)) {
        CommandCounterIncrement();
        OidFunctionCall1(languageValidator, ObjectIdGetDatum(retval));
    }
    return retval;
}

/* ---- Validators ---- */

namespace
{

/* The function's row (the caller releases it) and a text column of it. */
HeapTuple function_row(Oid funcoid)
{
    HeapTuple tuple = SearchSysCache(CACHE_PROC_BY_OID, ObjectIdGetDatum(funcoid), 0, 0, 0);
    if (!HeapTupleIsValid(tuple))
        elog(ERROR, "cache lookup failed for function %u", funcoid);
    return tuple;
}

char *text_column(HeapTuple tuple, AttrNumber column, const char *missing)
{
    bool isnull;
    Datum value = SysCacheGetAttr(CACHE_PROC_BY_OID, tuple, column, &isnull);
    if (isnull)
        elog(ERROR, "%s", missing);
    return DatumGetCString(DirectFunctionCall1(textout, value));
}

/* The error context of a body being checked. */
struct BodyContext {
    const char *proname;
    const char *prosrc;
};

void sql_function_parse_error_callback(void *arg)
{
    auto *ctx = (BodyContext *)arg;
    if (!function_parse_error_transpose(ctx->prosrc))
        errcontext("SQL function \"%s\"", ctx->proname);
}

/* Whether the literal text after an opening quote holds exactly the body
 * (doubled quotes and backslashes stand for one character); *newpos is the
 * error position moved one character right for each such pair before it. */
bool match_prosrc_to_literal(const char *prosrc, const char *literal, int cursorpos, int *newpos)
{
    int before = cursorpos; /* characters of the body still before the error */
    *newpos = cursorpos;
    while (*prosrc != '\0') {
        before--;
        bool escape = *literal == '\\' || (*literal == '\'' && literal[1] == '\'');
        if (*literal == '\'' && !escape)
            return false; /* the literal ends before the body */
        if (escape) {
            literal++;
            if (before > 0)
                (*newpos)++;
        }
        int chlen = zq_mblen(prosrc);
        if (strncmp(prosrc, literal, chlen) != 0)
            return false;
        prosrc += chlen;
        literal += chlen;
    }
    return *literal == '\'' && literal[1] != '\'';
}

/* The character position in the statement of the body's position, or 0
 * when the body is not found there exactly once. */
int match_prosrc_to_query(const char *prosrc, const char *queryText, int cursorpos)
{
    int prosrclen = (int)strlen(prosrc);
    int querylen = (int)strlen(queryText);
    int matchpos = 0;
    for (int curpos = 0; curpos < querylen - prosrclen; curpos++) {
        int found;
        if (queryText[curpos] == '$' && strncmp(prosrc, &queryText[curpos + 1], prosrclen) == 0 &&
            queryText[curpos + 1 + prosrclen] == '$') {
            /* A dollar-quoted body holds no escapes. */
            found = cursorpos;
        } else if (queryText[curpos] != '\'' ||
                   !match_prosrc_to_literal(prosrc, &queryText[curpos + 1], cursorpos, &found)) {
            continue;
        }
        if (matchpos != 0)
            return 0; /* ambiguous */
        matchpos = zq_mbstrlen_with_len(queryText, curpos + 1) + found;
    }
    return matchpos;
}

} // namespace

bool function_parse_error_transpose(const char *prosrc)
{
    int origerrposition = geterrposition();
    if (origerrposition <= 0) {
        origerrposition = getinternalerrposition();
        if (origerrposition <= 0)
            return false;
    }
    /* The statement being run holds the body as written. */
    const char *queryText = debug_query_string;
    int newerrposition =
        queryText != nullptr ? match_prosrc_to_query(prosrc, queryText, origerrposition) : 0;
    if (newerrposition > 0) {
        errposition(newerrposition);
        internalerrposition(0);
        internalerrquery(nullptr);
    } else {
        errposition(0);
        internalerrposition(origerrposition);
        internalerrquery(prosrc);
    }
    return true;
}

Datum fmgr_internal_validator(ZQ_FUNCTION_ARGS)
{
    Oid funcoid = ZQ_GETARG_OID(0);
    HeapTuple tuple = function_row(funcoid);
    char *prosrc = text_column(tuple, Anum_zq_proc_prosrc, "null prosrc");
    if (fmgr_internal_function(prosrc) == InvalidOid)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
                        errmsg("there is no built-in function named \"%s\"", prosrc)));
    ReleaseSysCache(tuple);
    ZQ_RETURN_VOID();
}

Datum fmgr_c_validator(ZQ_FUNCTION_ARGS)
{
    Oid funcoid = ZQ_GETARG_OID(0);
    HeapTuple tuple = function_row(funcoid);
    char *prosrc = text_column(tuple, Anum_zq_proc_prosrc, "null prosrc");
    char *probin = text_column(tuple, Anum_zq_proc_probin, "null probin");
    void *libraryhandle;
    (void)load_external_function(probin, prosrc, true, &libraryhandle);
    (void)fetch_finfo_record(libraryhandle, prosrc);
    ReleaseSysCache(tuple);
    ZQ_RETURN_VOID();
}

Datum fmgr_sql_validator(ZQ_FUNCTION_ARGS)
{
    Oid funcoid = ZQ_GETARG_OID(0);
    HeapTuple tuple = function_row(funcoid);
    auto *proc = (Form_zq_proc)GETSTRUCT(tuple);
    if (get_typtype(proc->prorettype) == 'p' && proc->prorettype != RECORDOID &&
        proc->prorettype != VOIDOID && !is_polymorphic(proc->prorettype))
        ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                        errmsg("SQL functions cannot return type %s",
                               format_type_be(proc->prorettype))));
    for (int i = 0; i < proc->pronargs; i++) {
        Oid argtype = proc->proargtypes.values[i];
        if (get_typtype(argtype) == 'p' && !is_polymorphic(argtype))
            ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                            errmsg("SQL functions cannot have arguments of type %s",
                                   format_type_be(argtype))));
    }
    if (check_function_bodies) {
        BodyContext ctx = {pstrdup(NameStr(proc->proname)),
                           text_column(tuple, Anum_zq_proc_prosrc, "null prosrc")};
        ErrorContextFrame frame = {error_context_stack, sql_function_parse_error_callback, &ctx};
        error_context_stack = &frame;
        /* With polymorphic arguments the types are known only at a call:
         * then only the syntax is checked here. */
        bool haspolyarg = false;
        for (int i = 0; i < proc->pronargs; i++)
            haspolyarg = haspolyarg || is_polymorphic(proc->proargtypes.values[i]);
        if (!haspolyarg) {
            List *querytree_list =
                zq_parse_and_rewrite(ctx.prosrc, proc->proargtypes.values, proc->pronargs);
            (void)check_sql_fn_retval(funcoid, proc->prorettype, querytree_list, nullptr);
        } else {
            (void)raw_parser(ctx.prosrc);
        }
        error_context_stack = frame.previous;
    }
    ReleaseSysCache(tuple);
    ZQ_RETURN_VOID();
}
