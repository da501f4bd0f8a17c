/*
 * CREATE FUNCTION: gathers and checks what the statement gives, then hands
 * it to ProcedureCreate, which writes the row, enforces the rules of
 * overloading and replacement, and runs the language's validator.
 *
 * The order of the checks is part of the behaviour (which error a
 * statement with several faults reports): the schema right, the options,
 * the language and its right, the parameters, the result type, the old
 * WITH items, the AS clause.
 *
 * Parameters: every mode but OUT makes an input parameter (its type goes
 * into the signature), every mode but IN an output one.  With output
 * parameters the result type is theirs (record when there are several)
 * and the modes and all types are stored; names are stored when any
 * parameter has one.
 *
 * C and internal functions may name a result type that does not exist
 * yet: a shell type is made for it, so that a type's I/O functions can be
 * declared before the type.  Those languages are untrusted: only
 * superusers use them.
 */
#include "server/commands/defrem.h"

#include <cstring>
#include <strings.h>

#include "server/catalog/aclchk.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/namespace.h"
#include "server/catalog/syscache.h"
#include "server/catalog/zq_proc.h"
#include "server/catalog/zq_type.h"
#include "server/commands/cmdsupport.h"
#include "server/commands/define.h"
#include "server/commands/defrem_internal.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/ps_status.h"
#include "server/nodes/value.h"
#include "server/parser/parse_type.h"
#include "server/transam/xact.h"
#include "server/types/array.h"
#include "server/types/format_type.h"
#include "server/types/oid.h"
#include "server/types/varlena.h"

/* Files a common item (ALTER FUNCTION may change these too) into its slot;
 * false for any other item. */
bool compute_common_attribute(DefElem *defel, DefElem **volatility_item, DefElem **strict_item,
                              DefElem **security_item)
{
    if (strcmp(defel->defname, "volatility") == 0)
        take_option_once(volatility_item, defel);
    else if (strcmp(defel->defname, "strict") == 0)
        take_option_once(strict_item, defel);
    else if (strcmp(defel->defname, "security") == 0)
        take_option_once(security_item, defel);
    else
        return false;
    return true;
}

char interpret_func_volatility(DefElem *defel)
{
    const char *str = option_string(defel);
    if (strcmp(str, "immutable") == 0)
        return 'i';
    if (strcmp(str, "stable") == 0)
        return 's';
    if (strcmp(str, "volatile") == 0)
        return 'v';
    elog(ERROR, "invalid volatility \"%s\"", str);
    return 0;
}

namespace
{

/* What the option list of CREATE FUNCTION says. */
struct FunctionOptions {
    List *as = NIL;
    const char *language = nullptr;
    char volatility = 'v';
    bool isStrict = false;
    bool securityDefiner = false;
};

FunctionOptions compute_attributes_sql_style(List *options)
{
    DefElem *as_item = nullptr, *language_item = nullptr;
    DefElem *volatility_item = nullptr, *strict_item = nullptr, *security_item = nullptr;
    ListCell *lc;
    foreach (lc, options) {
        auto *defel = (DefElem *)lfirst(lc);
        if (strcmp(defel->defname, "as") == 0)
            take_option_once(&as_item, defel);
        else if (strcmp(defel->defname, "language") == 0)
            take_option_once(&language_item, defel);
        else if (!compute_common_attribute(defel, &volatility_item, &strict_item, &security_item))
            unrecognized_option(defel);
    }
    if (as_item == nullptr)
        ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                        errmsg("no function body specified")));
    if (language_item == nullptr)
        ereport(ERROR,
                (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION), errmsg("no language specified")));
    FunctionOptions result;
    result.as = (List *)as_item->arg;
    result.language = option_string(language_item);
    if (volatility_item != nullptr)
        result.volatility = interpret_func_volatility(volatility_item);
    if (strict_item != nullptr)
        result.isStrict = option_int(strict_item) != 0;
    if (security_item != nullptr)
        result.securityDefiner = option_int(security_item) != 0;
    return result;
}

/* The old WITH (isStrict, isCachable) items, names in any case. */
void compute_attributes_with_style(List *parameters, FunctionOptions *opts)
{
    ListCell *lc;
    foreach (lc, parameters) {
        auto *param = (DefElem *)lfirst(lc);
        if (strcasecmp(param->defname, "isstrict") == 0)
            opts->isStrict = defGetBoolean(param);
        else if (strcasecmp(param->defname, "iscachable") == 0) {
            if (defGetBoolean(param))
                opts->volatility = 'i';
        } else
            ereport(WARNING,
                    (errcode(ERRCODE_SYNTAX_ERROR),
                     errmsg("unrecognized function attribute \"%s\" ignored", param->defname)));
    }
}

/* The language's row: its OID, trust and validator, after the right to
 * use it is checked. */
struct LanguageInfo {
    Oid oid;
    Oid validator;
};

LanguageInfo language_for_function(const char *language)
{
    char *languageName = case_translate_language_name(language);
    HeapTuple languageTuple =
        SearchSysCache(CACHE_LANG_BY_NAME, CStringGetDatum(languageName), 0, 0, 0);
    if (!HeapTupleIsValid(languageTuple)) {
        if (PLTemplateExists(languageName))
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                            errmsg("language \"%s\" does not exist", languageName),
                            errhint("Use CREATE LANGUAGE to load the language into the "
                                    "database.")));
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("language \"%s\" does not exist", languageName)));
    }
    auto *form = (Form_zq_language)GETSTRUCT(languageTuple);
    LanguageInfo info{HeapTupleGetOid(languageTuple), form->lanvalidator};
    bool trusted = form->lanpltrusted;
    ReleaseSysCache(languageTuple);

    if (trusted) {
        AclResult aclresult = zq_language_aclcheck(info.oid, GetUserId(), ACL_USAGE);
        if (aclresult != ACLCHECK_OK)
            aclcheck_error(aclresult, ACL_KIND_LANGUAGE, languageName);
    } else if (!superuser())
        aclcheck_error(ACLCHECK_NO_PRIV, ACL_KIND_LANGUAGE, languageName);
    return info;
}

/* What the parameter list gives ProcedureCreate. */
struct ParameterInfo {
    oidvector *parameterTypes;
    Datum allParameterTypes = 0;
    Datum parameterModes = 0;
    Datum parameterNames = 0;
    Oid requiredResultType = InvalidOid;
};

/* The type of one parameter; a shell is refused for SQL functions. */
Oid parameter_type(const TypeName *t, Oid languageOid)
{
    Oid toid = LookupTypeName(t);
    if (!OidIsValid(toid))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("type %s does not exist", TypeNameToString(t))));
    if (!get_typisdefined(toid)) {
        if (languageOid == SQLlanguageId)
            ereport(ERROR,
                    (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                     errmsg("SQL function cannot accept shell type %s", TypeNameToString(t))));
        ereport(NOTICE, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                         errmsg("argument type %s is only a shell", TypeNameToString(t))));
    }
    if (t->setof)
        ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                        errmsg("functions cannot accept set arguments")));
    return toid;
}

ParameterInfo examine_parameter_list(List *parameters, Oid languageOid)
{
    int parameterCount = list_length(parameters);
    Oid *inTypes = palloc_array<Oid>(parameterCount + 1);
    Datum *allTypes = palloc_array<Datum>(parameterCount + 1);
    Datum *paramModes = palloc_array<Datum>(parameterCount + 1);
    Datum *paramNames = palloc_array<Datum>(parameterCount + 1);
    int inCount = 0, outCount = 0;
    bool haveNames = false;
    ParameterInfo info;

    int i = 0;
    ListCell *lc;
    foreach (lc, parameters) {
        auto *fp = (FunctionParameter *)lfirst(lc);
        Oid toid = parameter_type(fp->argType, languageOid);
        if (fp->paramMode != FUNC_PARAM_OUT) {
            if (inCount >= FUNC_MAX_ARGS)
                ereport(ERROR,
                        (errcode(ERRCODE_TOO_MANY_ARGUMENTS),
                         errmsg("functions cannot have more than %d arguments", FUNC_MAX_ARGS)));
            inTypes[inCount++] = toid;
        }
        if (fp->paramMode != FUNC_PARAM_IN) {
            info.requiredResultType = ++outCount == 1 ? toid : RECORDOID;
        }
        allTypes[i] = ObjectIdGetDatum(toid);
        paramModes[i] = CharGetDatum(fp->paramMode);
        const char *name = fp->name != nullptr ? fp->name : "";
        haveNames |= name[0] != '\0';
        paramNames[i] = PointerGetDatum(text_from_bytes(name, (int)strlen(name)));
        i++;
    }

    info.parameterTypes = buildoidvector(inTypes, inCount);
    if (outCount > 0) {
        info.allParameterTypes =
            PointerGetDatum(construct_array(allTypes, parameterCount, OIDOID, 4, true, 'i'));
        info.parameterModes =
            PointerGetDatum(construct_array(paramModes, parameterCount, CHAROID, 1, true, 'c'));
    }
    if (haveNames)
        info.parameterNames =
            PointerGetDatum(construct_array(paramNames, parameterCount, TEXTOID, -1, false, 'i'));
    return info;
}

/* The type a RETURNS clause names; for C and internal functions a missing
 * one becomes a shell type. */
Oid compute_return_type(const TypeName *returnType, Oid languageOid)
{
    Oid rettype = LookupTypeName(returnType);
    if (OidIsValid(rettype)) {
        if (!get_typisdefined(rettype)) {
            if (languageOid == SQLlanguageId)
                ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                                errmsg("SQL function cannot return shell type %s",
                                       TypeNameToString(returnType))));
            ereport(NOTICE,
                    (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                     errmsg("return type %s is only a shell", TypeNameToString(returnType))));
        }
        return rettype;
    }

    char *typnam = TypeNameToString(returnType);
    if (languageOid != INTERNALlanguageId && languageOid != ClanguageId)
        ereport(ERROR,
                (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("type \"%s\" does not exist", typnam)));
    /* A %TYPE reference or a written array type cannot become a shell. */
    if (returnType->names == NIL || returnType->pct_type || returnType->arrayBounds != NIL)
        ereport(ERROR,
                (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("type \"%s\" does not exist", typnam)));
    ereport(NOTICE,
            (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("type \"%s\" is not yet defined", typnam),
             errdetail("Creating a shell type definition.")));
    char *typname;
    Oid namespaceId = zq_defrem::CreationNamespaceChecked(returnType->names, &typname);
    rettype = TypeShellMake(typname, namespaceId);
    Assert(OidIsValid(rettype));
    CommandCounterIncrement();
    return rettype;
}

/* The body (prosrc) and object file (probin) from the AS items. */
void interpret_AS_clause(Oid languageOid, const char *languageName, const char *funcname, List *as,
                         const char **prosrc, const char **probin)
{
    Assert(as != NIL);
    if (languageOid == ClanguageId) {
        *probin = strVal(linitial(as));
        *prosrc = list_length(as) == 1 ? "-" : strVal(lsecond(as));
        if (strcmp(*prosrc, "-") == 0)
            *prosrc = funcname;
        return;
    }
    if (list_length(as) != 1)
        ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                        errmsg("only one AS item needed for language \"%s\"", languageName)));
    *prosrc = strVal(linitial(as));
    *probin = "-";
    if (languageOid == INTERNALlanguageId && (*prosrc)[0] == '\0')
        *prosrc = funcname;
}

} // namespace

void CreateFunction(CreateFunctionStmt *stmt)
{
    char *funcname;
    Oid namespaceId = zq_defrem::CreationNamespaceChecked(stmt->funcname, &funcname);

    FunctionOptions opts = compute_attributes_sql_style(stmt->options);
    LanguageInfo language = language_for_function(opts.language);
    ParameterInfo params = examine_parameter_list(stmt->paramList, language.oid);

    Oid prorettype;
    bool returnsSet = false;
    if (stmt->returnType != nullptr) {
        prorettype = compute_return_type(stmt->returnType, language.oid);
        returnsSet = stmt->returnType->setof;
        if (OidIsValid(params.requiredResultType) && prorettype != params.requiredResultType)
            ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                            errmsg("function result type must be %s because of OUT parameters",
                                   format_type_be(params.requiredResultType))));
    } else if (OidIsValid(params.requiredResultType)) {
        prorettype = params.requiredResultType;
    } else {
        ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                        errmsg("function result type must be specified")));
        return;
    }

    compute_attributes_with_style(stmt->withOptions, &opts);

    const char *prosrc, *probin;
    interpret_AS_clause(language.oid, case_translate_language_name(opts.language), funcname,
                        opts.as, &prosrc, &probin);

    ProcedureCreate(funcname, namespaceId, stmt->orReplace, returnsSet, prorettype, language.oid,
                    language.validator, prosrc, probin, false, opts.securityDefiner, opts.isStrict,
                    opts.volatility, params.parameterTypes, params.allParameterTypes,
                    params.parameterModes, params.parameterNames);
}
