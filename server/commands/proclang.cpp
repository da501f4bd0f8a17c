/*
 * Procedural languages: CREATE LANGUAGE, DROP LANGUAGE, the rename, and
 * the removal the dependency machinery calls.
 *
 * A language is a handler function (returning language_handler) that
 * runs every function of the language, and optionally a validator (one
 * oid argument) that checks new functions.  zq_pltemplate, read only
 * here, says how to make a known language without naming its functions:
 * the template's handler and validator are looked up in zq_catalog and
 * made as C functions in the template's library when missing, and the
 * template decides whether the language is trusted.
 *
 * Every language command is for superusers only: a handler runs code
 * from a library, and a trusted language lets everyone define functions.
 * Languages have no owner and start with no access list.
 */
#include "server/commands/defrem.h"

#include "server/access/btree/nbtree.h"
#include "server/access/heap/heapam.h"
#include "server/access/index/genam.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/dependency.h"
#include "server/catalog/indexing.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/namespace.h"
#include "server/catalog/syscache.h"
#include "server/catalog/zq_proc.h"
#include "server/commands/define.h"
#include "server/commands/defrem_internal.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/ps_status.h"
#include "server/parser/gramsupport.h"
#include "server/parser/parse_func.h"
#include "server/transam/snapshot.h"
#include "server/types/name.h"
#include "server/types/oid.h"

namespace
{

/* A usable zq_pltemplate row. */
struct PLTemplate {
    bool tmpltrusted;
    // Never null in a result of find_language_template, which rejects such rows, so
    // create_from_template uses it and tmpllibrary unchecked.
    char *tmplhandler;
    char *tmplvalidator; /* null when none */
    char *tmpllibrary;
};

// Reads a column that may be null or of variable length, which cannot be reached through the fixed
// row struct. The string is a new allocation and stays valid after the scan ends.
char *template_text(HeapTuple tup, Relation rel, AttrNumber column)
{
    bool isnull;
    Datum value = heap_getattr(tup, column, RelationGetDescr(rel), &isnull);
    return isnull ? nullptr : DatumGetCString(DirectFunctionCall1(textout, value));
}

/* The template of that name; null when there is none, or when it names
 * no handler or no library. */
PLTemplate *find_language_template(const char *languageName)
{
    Relation rel = heap_open(ZQ_PLTEMPLATE_RELATION_ID, AccessShareLock);
    // The index compares values of type name, so the C string is first put into a NameData. It
    // must stay in place until the scan ends, because the scan key points to it.
    NameData key_name;
    namestrcpy(&key_name, languageName);
    ScanKeyData key;
    ScanKeyInit(&key, Anum_zq_pltemplate_tmplname, BTEqualStrategyNumber, F_NAMEEQ,
                NameGetDatum(&key_name));
    CatalogScanDescriptor scan =
        systable_beginscan(rel, ZQ_PLTEMPLATE_NAME_INDEX_ID, true, SnapshotNow, 1, &key);
    HeapTuple tup = systable_getnext(scan);
    PLTemplate *result = nullptr;
    if (HeapTupleIsValid(tup)) {
        // Everything needed is copied out here, because the tuple may not be used after
        // systable_endscan.
        result = palloc0_object(PLTemplate);
        result->tmpltrusted = ((Form_zq_pltemplate)GETSTRUCT(tup))->tmpltrusted;
        result->tmplhandler = template_text(tup, rel, Anum_zq_pltemplate_tmplhandler);
        result->tmplvalidator = template_text(tup, rel, Anum_zq_pltemplate_tmplvalidator);
        result->tmpllibrary = template_text(tup, rel, Anum_zq_pltemplate_tmpllibrary);
        // An incomplete row counts as no template, so CREATE LANGUAGE then goes by the handler
        // named in the statement.
        if (result->tmplhandler == nullptr || result->tmpllibrary == nullptr)
            result = nullptr;
    }
    systable_endscan(scan);
    heap_close(rel, AccessShareLock);
    return result;
}

[[noreturn]] void handler_must_return_language_handler(List *funcname)
{
    ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                    errmsg("function %s must return type \"language_handler\"",
                           NameListToString(funcname))));
    // Tells the compiler that ereport at ERROR does not come back, as the noreturn attribute
    // promises.
    __builtin_unreachable();
}

/* A C function of the template's library in zq_catalog, made when it
 * does not exist yet. */
Oid template_function(const char *name, const char *library, int nargs, const Oid *argtypes,
                      Oid rettype)
{
    // A missing function is no error here, as the last argument is true. One that exists is
    // returned whatever it returns, so create_from_template checks the type of an existing handler
    // itself.
    Oid funcOid = LookupFuncName(SystemFuncName(name), nargs, argtypes, true);
    if (OidIsValid(funcOid))
        return funcOid;
    // The name is passed twice: as the name of the new function and as the symbol to find in the
    // library. The two are therefore always the same for functions made here.
    return ProcedureCreate(name, ZQ_CATALOG_NAMESPACE, false, false, rettype, ClanguageId,
                           F_FMGR_C_VALIDATOR, name, library, false, false, false, 'v',
                           buildoidvector(argtypes, nargs), 0, 0, 0);
}

// Inserts the language's row and records what it depends on. Both creation paths end here, with
// the handler already checked and valOid set to InvalidOid when there is no validator.
void create_proc_lang(const char *languageName, Oid handlerOid, Oid valOid, bool trusted)
{
    Relation rel = heap_open(ZQ_LANGUAGE_RELATION_ID, RowExclusiveLock);
    Datum values[Natts_zq_language];
    bool nulls[Natts_zq_language] = {};
    NameData langname;
    namestrcpy(&langname, languageName);
    // Attribute numbers start at 1 and the arrays at 0, hence the subtraction on each line.
    values[Anum_zq_language_lanname - 1] = NameGetDatum(&langname);
    values[Anum_zq_language_lanispl - 1] = BoolGetDatum(true);
    values[Anum_zq_language_lanpltrusted - 1] = BoolGetDatum(trusted);
    values[Anum_zq_language_lanplcallfoid - 1] = ObjectIdGetDatum(handlerOid);
    // Without a validator this stores OID 0, not a null.
    values[Anum_zq_language_lanvalidator - 1] = ObjectIdGetDatum(valOid);
    // The matching element of values is never set; the null flag keeps it from being read.
    nulls[Anum_zq_language_lanacl - 1] = true;
    HeapTuple tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);
    Oid langOid = simple_heap_insert(rel, tup);
    // Needs the tuple after its insertion, when its place in the table is known, so that the index
    // entries can point to it.
    CatalogUpdateIndexes(rel, tup);

    ObjectAddress myself{ZQ_LANGUAGE_RELATION_ID, langOid, 0};
    ObjectAddress referenced{ZQ_PROC_RELATION_ID, handlerOid, 0};
    // A normal dependency: dropping the handler function is refused while the language exists,
    // unless CASCADE is given, which then drops the language as well.
    recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
    // Skipped for OID 0, which names no function to depend on.
    if (OidIsValid(valOid)) {
        referenced = {ZQ_PROC_RELATION_ID, valOid, 0};
        recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
    }
    heap_freetuple(tup);
    heap_close(rel, RowExclusiveLock);
}

/* A language made from its template; the statement's own handler,
 * validator and trust are ignored. */
void create_from_template(const char *languageName, const PLTemplate *pltemplate,
                          CreatePLangStmt *stmt)
{
    // The handler alone decides about the notice: a CREATE LANGUAGE that names only the language
    // prints nothing.
    if (stmt->handler != NIL)
        ereport(NOTICE, (errmsg("using zq_pltemplate information instead of CREATE LANGUAGE "
                                "parameters")));
    List *handlerName = SystemFuncName(pltemplate->tmplhandler);
    Oid handlerOid = LookupFuncName(handlerName, 0, nullptr, true);
    // An existing handler must already return language_handler. Unlike create_from_statement, this
    // path does not convert one that returns opaque.
    if (OidIsValid(handlerOid)) {
        if (get_func_rettype(handlerOid) != LANGUAGE_HANDLEROID)
            handler_must_return_language_handler(handlerName);
    } else {
        handlerOid = template_function(pltemplate->tmplhandler, pltemplate->tmpllibrary, 0, nullptr,
                                       LANGUAGE_HANDLEROID);
    }
    Oid valOid = InvalidOid;
    // The validator is optional; when the template names one, it is looked up with a single oid
    // argument and, if missing, made to return void.
    if (pltemplate->tmplvalidator != nullptr) {
        Oid argtype = OIDOID;
        valOid = template_function(pltemplate->tmplvalidator, pltemplate->tmpllibrary, 1, &argtype,
                                   VOIDOID);
    }
    create_proc_lang(languageName, handlerOid, valOid, pltemplate->tmpltrusted);
}

/* A language from the handler and validator the statement names. */
void create_from_statement(const char *languageName, CreatePLangStmt *stmt)
{
    // Reached only when no usable template was found, so a statement without a handler gives
    // nothing to build the language from.
    if (stmt->handler == NIL)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("unsupported language \"%s\"", languageName),
                        errhint("The supported languages are listed in the zq_pltemplate "
                                "system catalog.")));
    // Looked up without arguments; a missing function is an error here, whereas the template path
    // creates it.
    Oid handlerOid = LookupFuncName(stmt->handler, 0, nullptr, false);
    Oid rettype = get_func_rettype(handlerOid);
    // A handler declared to return opaque is accepted, but the function itself is changed in the
    // catalog, not just treated differently for this language. Any other wrong type is an error.
    if (rettype == OPAQUEOID) {
        ereport(WARNING, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                          errmsg("changing return type of function %s from \"opaque\" to "
                                 "\"language_handler\"",
                                 NameListToString(stmt->handler))));
        SetFunctionReturnType(handlerOid, LANGUAGE_HANDLEROID);
    } else if (rettype != LANGUAGE_HANDLEROID) {
        handler_must_return_language_handler(stmt->handler);
    }
    Oid valOid = InvalidOid;
    if (stmt->validator != NIL) {
        Oid argtype = OIDOID;
        valOid = LookupFuncName(stmt->validator, 1, &argtype, false);
    }
    create_proc_lang(languageName, handlerOid, valOid, stmt->trusted);
}

} // namespace

// True only for a complete template: a row without handler or library gives false, just as a
// missing row does.
bool PLTemplateExists(const char *languageName)
{
    return find_language_template(languageName) != nullptr;
}

void CreateProceduralLanguage(CreatePLangStmt *stmt)
{
    if (!superuser())
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("must be superuser to create procedural language")));
    // The name is translated before both the duplicate test and the template search, so they look
    // for the same spelling that is stored later.
    char *languageName = case_translate_language_name(stmt->langname);
    if (SearchSysCacheExists(CACHE_LANG_BY_NAME, CStringGetDatum(languageName), 0, 0, 0))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                        errmsg("language \"%s\" already exists", languageName)));
    // A template takes precedence over the handler and validator of the statement, which count
    // only when there is none.
    PLTemplate *pltemplate = find_language_template(languageName);
    if (pltemplate != nullptr)
        create_from_template(languageName, pltemplate, stmt);
    else
        create_from_statement(languageName, stmt);
}

void DropProceduralLanguage(DropPLangStmt *stmt)
{
    if (!superuser())
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("must be superuser to drop procedural language")));
    char *languageName = case_translate_language_name(stmt->langname);
    Oid langOid = GetSysCacheOid(CACHE_LANG_BY_NAME, CStringGetDatum(languageName), 0, 0, 0);
    if (!OidIsValid(langOid))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("language \"%s\" does not exist", languageName)));
    ObjectAddress object{ZQ_LANGUAGE_RELATION_ID, langOid, 0};
    // The row is not deleted directly: going through the dependency machinery lets dropBehavior
    // decide whether dependent objects block the drop or go with it.
    performDeletion(&object, stmt->dropBehavior);
}

// Deletes just the catalog row, without checking privileges or dependents; DropProceduralLanguage
// does the first and performDeletion the second. The %u of the message stands for langOid.
void DropProceduralLanguageById(Oid langOid)
{
    zq_defrem::DeleteRowByOid(ZQ_LANGUAGE_RELATION_ID, CACHE_LANG_BY_OID, langOid,
                           "cache lookup failed for language %u");
}

void RenameLanguage(const char *oldname, const char *newname)
{
    char *oldLanguage = case_translate_language_name(oldname);
    char *newLanguage = case_translate_language_name(newname);
    Relation rel = heap_open(ZQ_LANGUAGE_RELATION_ID, RowExclusiveLock);
    // A private copy, because tuples in the system cache are shared and must not be changed.
    HeapTuple tup = SearchSysCacheCopy(CACHE_LANG_BY_NAME, CStringGetDatum(oldLanguage), 0, 0, 0);
    if (!HeapTupleIsValid(tup))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("language \"%s\" does not exist", oldLanguage)));
    // This also refuses a new name that equals the old one after case translation, since the
    // language itself is then found.
    if (SearchSysCacheExists(CACHE_LANG_BY_NAME, CStringGetDatum(newLanguage), 0, 0, 0))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                        errmsg("language \"%s\" already exists", newLanguage)));
    if (!superuser())
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("must be superuser to rename procedural language")));
    zq_defrem::ReplaceNameColumn(rel, tup, Anum_zq_language_lanname, newLanguage);
    // Closes the relation but keeps its lock until the transaction ends.
    heap_close(rel, NoLock);
}
