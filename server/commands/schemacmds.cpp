/*
 * Schemas: CREATE SCHEMA runs its embedded statements with the new schema
 * at the front of the search path and, with AUTHORIZATION, as the owner
 * role, so that every embedded object belongs to it; DROP SCHEMA goes
 * through the dependency machinery (RESTRICT refuses a non-empty schema).
 *
 * ALTER SCHEMA RENAME and OWNER TO change the zq_namespace row (with the
 * owner's ACL entries and owner dependency for OWNER TO).
 *
 * Invariant: the user id and the special search-path entry are restored
 * on every way out of CreateSchemaCommand; on an error the transaction's
 * abort does it (both are reset by abort processing).
 */
#include "server/commands/schemacmds.h"

#include "server/access/heap/heapam.h"
#include "server/catalog/aclchk.h"
#include "server/catalog/catalog_ids.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/dependency.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/namespace.h"
#include "server/catalog/syscache.h"
#include "server/catalog/zq_namespace.h"
#include "server/catalog/indexing.h"
#include "server/commands/cmdsupport.h"
#include "server/commands/dbcommands.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/ps_status.h"
#include "server/nodes/list.h"
#include "server/nodes/value.h"
#include "server/parser/analyze.h"
#include "server/process/dest.h"
#include "server/process/utility.h"
#include "server/process/zequanto.h"
#include "server/transam/xact.h"
#include "server/types/acl.h"
#include "server/types/name.h"

namespace
{

/* The current user must be the owner role or able to act as it. */
void check_can_act_as(Oid owner_uid, const char *owner_name)
{
    if (owner_uid != GetUserId() && !superuser())
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("must be member of role \"%s\"", owner_name)));
}

/* Analyses and runs each embedded statement in turn. */
void run_schema_elements(CreateSchemaStmt *stmt)
{
    // Analysis of the whole statement yields the list of embedded statements; each is then parsed
    // and run before the next one is parsed.
    List *parsetree_list = analyzeCreateSchemaStmt(stmt);
    ListCell *parsetree_item;
    foreach (parsetree_item, parsetree_list) {
        // Parse analysis is put off until the earlier elements have run, so a statement can refer
        // to objects that those created. One statement may yield several queries, hence the inner
        // loop.
        List *querytree_list = parse_analyze((Node *)lfirst(parsetree_item), nullptr, 0);
        ListCell *querytree_item;
        foreach (querytree_item, querytree_list) {
            auto *querytree = (Query *)lfirst(querytree_item);
            Assert(querytree->commandType == CMD_UTILITY);
            ProcessUtility(querytree->utilityStmt, nullptr, None_Receiver, nullptr);
            // Makes the effects of this statement visible to the next one, which runs in the same
            // transaction.
            CommandCounterIncrement();
        }
    }
}

} // namespace

// The permission and name checks come first, under the calling user. Then the identity is
// switched, the schema is created and put on the search path, the elements run, and both settings
// are undone in reverse order.
void CreateSchemaCommand(CreateSchemaStmt *stmt)
{
    const char *schemaName = stmt->schemaname;
    Oid saved_uid = GetUserId();
    // Without AUTHORIZATION the owner is the current user, and the switch of user below is
    // skipped.
    Oid owner_uid = saved_uid;
    if (stmt->owner != nullptr) {
        owner_uid = get_roleid_checked(stmt->owner);
        check_can_act_as(owner_uid, stmt->owner);
    }

    // The right to create in the database is tested for the caller, not the future owner: if a
    // superuser names another role in AUTHORIZATION, it is the superuser's right that counts.
    AclResult aclresult = zq_database_aclcheck(MyDatabaseId, saved_uid, ACL_CREATE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_DATABASE, get_database_name(MyDatabaseId));

    if (!allowSystemTableMods && IsReservedName(schemaName))
        ereport(ERROR, (errcode(ERRCODE_RESERVED_NAME),
                        errmsg("unacceptable schema name \"%s\"", schemaName),
                        errdetail("The prefix \"zq_\" is reserved for system schemas.")));

    if (owner_uid != saved_uid)
        SetUserId(owner_uid);

    Oid namespaceId = NamespaceCreate(schemaName, owner_uid);
    // The new zq_namespace row must be visible before the search path and the embedded statements
    // look the schema up.
    CommandCounterIncrement();
    PushSpecialNamespace(namespaceId);
    run_schema_elements(stmt);
    PopSpecialNamespace(namespaceId);
    SetUserId(saved_uid);
}

void RemoveSchema(List *names, DropBehavior behavior)
{
    // Schema names have a single part: a list of two, as from "a.b", is refused before any lookup.
    if (list_length(names) != 1)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("schema name may not be qualified")));
    const char *namespaceName = strVal(linitial(names));
    Oid namespaceId = GetSysCacheOid(CACHE_NSP_BY_NAME, CStringGetDatum(namespaceName), 0, 0, 0);
    if (!OidIsValid(namespaceId))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_SCHEMA),
                        errmsg("schema \"%s\" does not exist", namespaceName)));
    if (!zq_namespace_ownercheck(namespaceId, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_NAMESPACE, namespaceName);
    // The zero sub-id addresses the schema as a whole.
    ObjectAddress object{ZQ_NAMESPACE_RELATION_ID, namespaceId, 0};
    performDeletion(&object, behavior);
}

// Deletes just the catalog row, with no permission or content check, so it must be reached after
// the dependency machinery has dealt with the contained objects.
void RemoveSchemaById(Oid schemaOid)
{
    Relation relation = heap_open(ZQ_NAMESPACE_RELATION_ID, RowExclusiveLock);
    HeapTuple tup = SearchSysCache(CACHE_NSP_BY_OID, ObjectIdGetDatum(schemaOid), 0, 0, 0);
    // An internal error rather than a user error, since callers pass an OID and not a name typed
    // by the user.
    if (!HeapTupleIsValid(tup))
        elog(ERROR, "cache lookup failed for namespace %u", schemaOid);
    simple_heap_delete(relation, &tup->t_self);
    // The tuple belongs to the cache, so the reference is kept until its t_self has been used for
    // the delete.
    ReleaseSysCache(tup);
    heap_close(relation, RowExclusiveLock);
}

void RenameSchema(const char *oldname, const char *newname)
{
    Relation rel = heap_open(ZQ_NAMESPACE_RELATION_ID, RowExclusiveLock);
    // A private copy is needed because the name is overwritten in place below; a shared cache
    // entry must not be modified.
    HeapTuple tup = SearchSysCacheCopy(CACHE_NSP_BY_NAME, CStringGetDatum(oldname), 0, 0, 0);
    if (!HeapTupleIsValid(tup))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_SCHEMA),
                        errmsg("schema \"%s\" does not exist", oldname)));
    // This also catches a rename to the same name: the schema finds itself and the command fails
    // as a duplicate.
    if (SearchSysCacheExists(CACHE_NSP_BY_NAME, CStringGetDatum(newname), 0, 0, 0))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_SCHEMA),
                        errmsg("schema \"%s\" already exists", newname)));
    if (!zq_namespace_ownercheck(HeapTupleGetOid(tup), GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_NAMESPACE, oldname);
    // Renaming needs the same CREATE right on the database as making a new schema, besides
    // ownership.
    AclResult aclresult = zq_database_aclcheck(MyDatabaseId, GetUserId(), ACL_CREATE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_DATABASE, get_database_name(MyDatabaseId));
    if (!allowSystemTableMods && IsReservedName(newname))
        ereport(ERROR, (errcode(ERRCODE_RESERVED_NAME),
                        errmsg("unacceptable schema name \"%s\"", newname),
                        errdetail("The prefix \"zq_\" is reserved for system schemas.")));
    namestrcpy(&((Form_zq_namespace)GETSTRUCT(tup))->nspname, newname);
    simple_heap_update(rel, &tup->t_self, tup);
    // The heap update does not maintain indexes; without this step, index lookups would not find
    // the new row version.
    CatalogUpdateIndexes(rel, tup);
    heap_freetuple(tup);
    // NoLock closes the relation but keeps the RowExclusiveLock until the transaction ends.
    heap_close(rel, NoLock);
}

void AlterSchemaOwner(const char *name, Oid newOwnerId)
{
    Relation rel = heap_open(ZQ_NAMESPACE_RELATION_ID, RowExclusiveLock);
    HeapTuple tup = SearchSysCacheCopy(CACHE_NSP_BY_NAME, CStringGetDatum(name), 0, 0, 0);
    if (!HeapTupleIsValid(tup))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_SCHEMA),
                        errmsg("schema \"%s\" does not exist", name)));
    Oid nspOid = HeapTupleGetOid(tup);
    Oid oldOwnerId = ((Form_zq_namespace)GETSTRUCT(tup))->nspowner;
    // Giving the schema to its present owner does nothing and skips the permission checks, though
    // a missing schema has still been reported above.
    if (oldOwnerId != newOwnerId) {
        if (!zq_namespace_ownercheck(nspOid, GetUserId()))
            aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_NAMESPACE, name);
        // The caller must also belong to the new owner role; owning the schema is not enough to
        // give it to any role.
        check_is_member_of_role(GetUserId(), newOwnerId);
        AclResult aclresult = zq_database_aclcheck(MyDatabaseId, GetUserId(), ACL_CREATE);
        if (aclresult != ACLCHECK_OK)
            aclcheck_error(aclresult, ACL_KIND_DATABASE, get_database_name(MyDatabaseId));

        Datum values[Natts_zq_namespace] = {};
        bool nulls[Natts_zq_namespace] = {};
        // Columns whose flag stays false keep their old value, so just the owner and possibly the
        // ACL change.
        bool replace[Natts_zq_namespace] = {};
        // Attribute numbers start at 1 and the arrays at 0, hence the subtraction.
        values[Anum_zq_namespace_nspowner - 1] = ObjectIdGetDatum(newOwnerId);
        replace[Anum_zq_namespace_nspowner - 1] = true;
        bool isNull;
        Datum aclDatum = heap_getattr(tup, Anum_zq_namespace_nspacl, RelationGetDescr(rel), &isNull);
        // A null ACL has no entries naming the old owner, so it is left null.
        if (!isNull) {
            values[Anum_zq_namespace_nspacl - 1] =
                PointerGetDatum(aclnewowner(DatumGetAclP(aclDatum), oldOwnerId, newOwnerId));
            replace[Anum_zq_namespace_nspacl - 1] = true;
        }
        UpdateCatalogRow(rel, tup, values, nulls, replace);
        // The recorded owner dependency must change along with nspowner, or it would still name
        // the old role.
        changeDependencyOnOwner(ZQ_NAMESPACE_RELATION_ID, nspOid, newOwnerId);
    }
    heap_freetuple(tup);
    heap_close(rel, NoLock);
}
