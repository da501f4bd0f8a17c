/*
 * What happens to existing functions: DROP FUNCTION and the removal the
 * dependency machinery calls, ALTER FUNCTION's attribute changes, the
 * rename, owner change and schema move of the generic ALTER dispatch, and
 * the repairs of "opaque" declarations.
 *
 * Aggregates are zq_proc rows too, with a zq_aggregate row beside them;
 * the function commands refuse them (each with a hint to the aggregate
 * command), except the schema move, which serves both.  Removing a
 * function removes its zq_aggregate row when it has one.
 */
#include "server/commands/defrem.h"

#include <cstring>

#include "server/access/heap/heapam.h"
#include "server/catalog/aclchk.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/dependency.h"
#include "server/catalog/indexing.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/namespace.h"
#include "server/catalog/syscache.h"
#include "server/commands/cmdsupport.h"
#include "server/commands/defrem_internal.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/parser/parse_func.h"
#include "server/parser/parse_type.h"
#include "server/transam/xact.h"

namespace zq_defrem
{

// The result is the caller's own copy, not a pinned cache entry, so callers may overwrite its
// fixed-width fields in place and pass it to the update routines without releasing anything in the
// cache. An OID without a row ends in an error, which is why no caller tests what it gets back.
HeapTuple ProcRowCopy(Oid procOid)
{
    HeapTuple tup = SearchSysCacheCopy(CACHE_PROC_BY_OID, ObjectIdGetDatum(procOid), 0, 0, 0);
    if (!HeapTupleIsValid(tup))
        elog(ERROR, "cache lookup failed for function %u", procOid);
    return tup;
}

namespace
{

/* The function or aggregate of that name and argument types; a null
 * entry in argtypes stands for "any" (an aggregate written name(*)). */
Oid LookupProcByTypeNames(List *name, List *argtypes)
{
    // Only a list of exactly one null entry takes this path. It is looked up as one argument of
    // type ANYOID, while every other list is resolved from its type names.
    if (list_length(argtypes) == 1 && linitial(argtypes) == nullptr) {
        Oid anyType = ANYOID;
        return LookupFuncName(name, 1, &anyType, false);
    }
    return LookupFuncNameTypeNames(name, argtypes, false);
}

} // namespace

// Does the checks and the write for a rename, on a row copy the caller has already fetched. It
// does not look at proisagg, so a command meant for plain functions has to refuse aggregates
// before calling it. The star flag affects only the wording of the duplicate error.
void RenameProcRow(Relation rel, HeapTuple tuple, const char *newname, const char *displayName,
                   bool star)
{
    auto *form = (Form_zq_proc)GETSTRUCT(tuple);
    Oid namespaceOid = form->pronamespace;
    // The key is name, argument types and schema together, so overloads do not clash: renaming
    // f(integer) to g fails if g(integer) exists in the same schema, but g(text) is no obstacle.
    // Renaming a function to the name it already has finds its own row and fails here too.
    if (SearchSysCacheExists(CACHE_PROC_BY_NAME_ARGS_NSP, CStringGetDatum(newname),
                             PointerGetDatum(&form->proargtypes), ObjectIdGetDatum(namespaceOid),
                             0)) {
        if (star)
            ereport(ERROR, (errcode(ERRCODE_DUPLICATE_FUNCTION),
                            errmsg("function %s(*) already exists in schema \"%s\"", newname,
                                   get_namespace_name(namespaceOid))));
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_FUNCTION),
                        errmsg("function %s already exists in schema \"%s\"",
                               funcname_signature_string(newname, form->pronargs,
                                                         form->proargtypes.values),
                               get_namespace_name(namespaceOid))));
    }
    // Owning the function is not enough: the rename puts a new name into the schema, so the CREATE
    // check on that schema below must pass as well before the row is written.
    if (!zq_proc_ownercheck(HeapTupleGetOid(tuple), GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_PROC, displayName);
    CheckNamespaceCreate(namespaceOid, GetUserId());
    ReplaceNameColumn(rel, tuple, Anum_zq_proc_proname, newname);
}

// Describes a zq_proc row to the generic ChangeOwner: the catalog, the numbers of its owner and
// ACL columns, and the kind, name and schema of the object. The present owner is read from the row
// copy.
void ChangeProcOwner(Relation rel, HeapTuple tuple, const char *displayName, Oid newOwnerId)
{
    auto *form = (Form_zq_proc)GETSTRUCT(tuple);
    OwnedRow row{ZQ_PROC_RELATION_ID, Anum_zq_proc_proowner, Anum_zq_proc_proacl,
                 ACL_KIND_PROC,       displayName,           form->pronamespace};
    ChangeOwner(rel, tuple, row, form->proowner, newOwnerId);
}

} // namespace zq_defrem

namespace
{

/* The ERROR for an aggregate reached through a function command. */
[[noreturn]] void refuse_aggregate(const char *name, const char *hint)
{
    // The hint is optional, and the branch keeps a null pointer from reaching the %s format;
    // AlterFunction is the caller that passes none.
    if (hint != nullptr)
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("\"%s\" is an aggregate function", name), errhint("%s", hint)));
    ereport(ERROR,
            (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is an aggregate function", name)));
    // An ERROR report does not return, and this tells the compiler so, as the noreturn attribute
    // promises.
    __builtin_unreachable();
}

/* Writes back a changed copy of a zq_proc row. */
void update_proc_row(Relation rel, HeapTuple tup)
{
    // The copy still carries the t_self of the row it was made from, and that tells the heap which
    // version to replace. The index update has to follow, because a heap update alone adds no
    // index entries and index lookups would miss the new version.
    simple_heap_update(rel, &tup->t_self, tup);
    CatalogUpdateIndexes(rel, tup);
}

} // namespace

// Resolves the name and checks rights, but deletes nothing itself. performDeletion first deals
// with dependent objects according to dropBehavior, and the row goes when the dependency code
// calls RemoveFunctionById.
void RemoveFunction(RemoveFuncStmt *stmt)
{
    const char *name = NameListToString(stmt->funcname);
    Oid funcOid = LookupFuncNameTypeNames(stmt->funcname, stmt->argTypes, false);
    HeapTuple tup = zq_defrem::ProcRowCopy(funcOid);
    auto *form = (Form_zq_proc)GETSTRUCT(tup);
    // Dropping is allowed to the owner of the function or of its schema, so the error needs both
    // tests to fail. The ALTER commands here are stricter and accept only the function's owner.
    if (!zq_proc_ownercheck(funcOid, GetUserId()) &&
        !zq_namespace_ownercheck(form->pronamespace, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_PROC, name);
    if (form->proisagg)
        refuse_aggregate(name, "Use DROP AGGREGATE to drop aggregate functions.");
    // This is a notice only, and the deletion goes on after it.
    if (form->prolang == INTERNALlanguageId)
        ereport(NOTICE,
                (errcode(ERRCODE_WARNING), errmsg("removing built-in function \"%s\"", name)));
    ObjectAddress object{ZQ_PROC_RELATION_ID, funcOid, 0};
    performDeletion(&object, stmt->dropBehavior);
}

// Takes an OID and makes no permission or aggregate checks; RemoveFunction does those before it
// starts the deletion.
void RemoveFunctionById(Oid funcOid)
{
    HeapTuple tup = zq_defrem::ProcRowCopy(funcOid);
    // The flag must be read while the row still exists, since it decides whether a second catalog
    // row has to go after this one is deleted.
    bool isagg = ((Form_zq_proc)GETSTRUCT(tup))->proisagg;
    heap_freetuple(tup);
    zq_defrem::DeleteRowByOid(ZQ_PROC_RELATION_ID, CACHE_PROC_BY_OID, funcOid,
                           "cache lookup failed for function %u");
    if (isagg)
        zq_defrem::DeleteRowByOid(ZQ_AGGREGATE_RELATION_ID, CACHE_AGG_BY_FN, funcOid,
                               "cache lookup failed for zq_aggregate tuple for function %u");
}

// All options are sorted into their slots before any column changes, and the row is written once
// at the end, so an unknown or bad option leaves the function as it was.
void AlterFunction(AlterFunctionStmt *stmt)
{
    Relation rel = heap_open(ZQ_PROC_RELATION_ID, RowExclusiveLock);
    const char *name = NameListToString(stmt->function->funcname);
    Oid funcOid =
        LookupFuncNameTypeNames(stmt->function->funcname, stmt->function->argTypes, false);
    HeapTuple tup = zq_defrem::ProcRowCopy(funcOid);
    auto *form = (Form_zq_proc)GETSTRUCT(tup);
    if (!zq_proc_ownercheck(funcOid, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_PROC, name);
    if (form->proisagg)
        refuse_aggregate(name, nullptr);

    // A slot that stays null means the statement did not mention that attribute, and its column
    // keeps the old value.
    DefElem *volatility_item = nullptr, *strict_item = nullptr, *security_item = nullptr;
    ListCell *lc;
    foreach (lc, stmt->alterOptions) {
        auto *item = (DefElem *)lfirst(lc);
        if (!compute_common_attribute(item, &volatility_item, &strict_item, &security_item))
            unrecognized_option(item);
    }
    if (volatility_item != nullptr)
        form->provolatile = interpret_func_volatility(volatility_item);
    // A present option with value 0 clears the flag, unlike a null slot, which leaves it alone.
    // The same holds for the security option below.
    if (strict_item != nullptr)
        form->proisstrict = option_int(strict_item) != 0;
    if (security_item != nullptr)
        form->prosecdef = option_int(security_item) != 0;
    update_proc_row(rel, tup);
    // NoLock closes the relation but keeps the RowExclusiveLock taken above until the transaction
    // ends. Passing the lock mode, as AlterFunctionNamespace does, gives it up at once.
    heap_close(rel, NoLock);
}

// Refuses aggregates first, then leaves the duplicate, ownership and schema checks to
// RenameProcRow. An aggregate is therefore refused even for a user who does not own it.
void RenameFunction(List *name, List *argtypes, const char *newname)
{
    Relation rel = heap_open(ZQ_PROC_RELATION_ID, RowExclusiveLock);
    const char *displayName = NameListToString(name);
    Oid procOid = LookupFuncNameTypeNames(name, argtypes, false);
    HeapTuple tup = zq_defrem::ProcRowCopy(procOid);
    if (((Form_zq_proc)GETSTRUCT(tup))->proisagg)
        refuse_aggregate(displayName, "Use ALTER AGGREGATE to rename aggregate functions.");
    zq_defrem::RenameProcRow(rel, tup, newname, displayName, false);
    heap_close(rel, NoLock);
}

// Follows the same steps as RenameFunction, with ChangeProcOwner doing the update once the row is
// known not to be an aggregate.
void AlterFunctionOwner(List *name, List *argtypes, Oid newOwnerId)
{
    Relation rel = heap_open(ZQ_PROC_RELATION_ID, RowExclusiveLock);
    const char *displayName = NameListToString(name);
    Oid procOid = LookupFuncNameTypeNames(name, argtypes, false);
    HeapTuple tup = zq_defrem::ProcRowCopy(procOid);
    if (((Form_zq_proc)GETSTRUCT(tup))->proisagg)
        refuse_aggregate(displayName,
                         "Use ALTER AGGREGATE to change owner of aggregate functions.");
    zq_defrem::ChangeProcOwner(rel, tup, displayName, newOwnerId);
    heap_close(rel, NoLock);
}

// Serves aggregates as well, so there is no proisagg test and the lookup accepts the name(*) form.
void AlterFunctionNamespace(List *name, List *argtypes, const char *newschema)
{
    Relation rel = heap_open(ZQ_PROC_RELATION_ID, RowExclusiveLock);
    const char *displayName = NameListToString(name);
    Oid procOid = zq_defrem::LookupProcByTypeNames(name, argtypes);
    HeapTuple tup = zq_defrem::ProcRowCopy(procOid);
    auto *form = (Form_zq_proc)GETSTRUCT(tup);
    if (!zq_proc_ownercheck(procOid, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_PROC, displayName);

    // Saved before pronamespace is overwritten, because the dependency change at the end has to
    // name the old schema.
    Oid oldNspOid = form->pronamespace;
    Oid nspOid = LookupCreationNamespace(newschema);
    // This test must come before the duplicate search: with an unchanged schema that search would
    // find the function's own row and report a misleading conflict.
    if (oldNspOid == nspOid)
        ereport(ERROR,
                (errcode(ERRCODE_DUPLICATE_FUNCTION),
                 errmsg("function \"%s\" is already in schema \"%s\"", displayName, newschema)));
    if (isAnyTempNamespace(nspOid) || isAnyTempNamespace(oldNspOid))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot move objects into or out of temporary schemas")));
    if (nspOid == ZQ_TOAST_NAMESPACE || oldNspOid == ZQ_TOAST_NAMESPACE)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot move objects into or out of TOAST schema")));
    // Here the name and argument types stay and the schema changes, so f(integer) cannot move to a
    // schema that has its own f(integer), while an f(text) there does not matter.
    if (SearchSysCacheExists(CACHE_PROC_BY_NAME_ARGS_NSP, NameGetDatum(&form->proname),
                             PointerGetDatum(&form->proargtypes), ObjectIdGetDatum(nspOid), 0))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_FUNCTION),
                        errmsg("function \"%s\" already exists in schema \"%s\"",
                               NameStr(form->proname), newschema)));

    form->pronamespace = nspOid;
    update_proc_row(rel, tup);
    // The link to the schema is also kept as a dependency record, which must move with the row, or
    // dropping the old schema would still count this function among its contents. Exactly one
    // record should change; another count raises an error, and the abort undoes the row update
    // too.
    if (changeDependencyFor(ZQ_PROC_RELATION_ID, procOid, ZQ_NAMESPACE_RELATION_ID, oldNspOid,
                            nspOid) != 1)
        elog(ERROR, "failed to change schema dependency for function \"%s\"", displayName);
    heap_close(rel, RowExclusiveLock);
}

void SetFunctionReturnType(Oid funcOid, Oid newRetType)
{
    Relation rel = heap_open(ZQ_PROC_RELATION_ID, RowExclusiveLock);
    HeapTuple tup = zq_defrem::ProcRowCopy(funcOid);
    auto *form = (Form_zq_proc)GETSTRUCT(tup);
    // Only a declaration that is still OPAQUE may be replaced, so a second call for the same
    // function fails here.
    if (form->prorettype != OPAQUEOID)
        elog(ERROR, "function %u doesn't return OPAQUE", funcOid);
    form->prorettype = newRetType;
    update_proc_row(rel, tup);
    heap_close(rel, RowExclusiveLock);
    /* A caller may repair the same function again (argument and result). */
    CommandCounterIncrement();
}

void SetFunctionArgType(Oid funcOid, int argIndex, Oid newArgType)
{
    Relation rel = heap_open(ZQ_PROC_RELATION_ID, RowExclusiveLock);
    HeapTuple tup = zq_defrem::ProcRowCopy(funcOid);
    auto *form = (Form_zq_proc)GETSTRUCT(tup);
    // The index counts from zero, and the range test must come first so that the array is read
    // only inside its bounds. With two arguments, 0 and 1 go on to the type test, while 2 stops at
    // the range test.
    if (argIndex < 0 || argIndex >= form->pronargs ||
        form->proargtypes.values[argIndex] != OPAQUEOID)
        elog(ERROR, "function %u doesn't take OPAQUE", funcOid);
    // One OID replaces another, so the vector keeps its length and can be changed inside the
    // copied row.
    form->proargtypes.values[argIndex] = newArgType;
    update_proc_row(rel, tup);
    heap_close(rel, RowExclusiveLock);
    // Makes the new row version visible to later commands of this transaction. Without it, a
    // repair of the next argument would start from the old version and try to update a row that
    // has already been replaced.
    CommandCounterIncrement();
}
