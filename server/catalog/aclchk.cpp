/*
 * Privileges of catalog objects: GRANT/REVOKE, privilege checks,
 * ownership tests and permission errors.
 *
 * GRANT and REVOKE run one procedure for the six grantable kinds; a table
 * of kinds (GrantKindInfo) holds what differs: the rights ALL means, the
 * catalog and its ACL and owner columns, how an object is named and found.
 * Each object's list is rewritten whole (aclupdate per grantee) and the
 * roles it names are kept in step in zq_shdepend.
 *
 * The checks substitute acldefault for a null ACL column and pass the
 * owner to aclmask, which implies the owner's grant options.
 */
#include "server/catalog/aclchk.h"

#include <cstring>

#include "server/access/heap/heapam.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/catalog_structs.h"
#include "server/catalog/indexing.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/relcache.h"
#include "server/catalog/namespace.h"
#include "server/catalog/syscache.h"
#include "server/catalog/dependency.h"
#include "server/commands/dbcommands.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/ps_status.h"
#include "server/nodes/parsenodes.h"
#include "server/parser/parse_func.h"
#include "server/transam/snapshot.h"
#include "server/transam/xact.h"

namespace
{
// Declared ahead because KindMask, which serves GRANT, sits above the definitions. These five are
// private to the file and reached from outside through the zq_*_aclcheck functions; the relation
// counterpart, zq_class_aclmask, is exported in the header instead.
AclRights zq_proc_aclmask(Oid proc_oid, Oid roleid, AclRights mask, AclMaskHow how);
AclRights zq_database_aclmask(Oid db_oid, Oid roleid, AclRights mask, AclMaskHow how);
AclRights zq_language_aclmask(Oid lang_oid, Oid roleid, AclRights mask, AclMaskHow how);
AclRights zq_namespace_aclmask(Oid nsp_oid, Oid roleid, AclRights mask, AclMaskHow how);
AclRights zq_tablespace_aclmask(Oid spc_oid, Oid roleid, AclRights mask, AclMaskHow how);
} // namespace

namespace
{

/* ---- Privilege names ---- */

const struct {
    // Matched by strcmp, so the spelling must be exact, lower case included.
    const char *keyword; /* as the grammar gives it */
    // One right per row. Two rows may share a bit, as "temporary" and "temp" do, which makes both
    // spellings equivalent in a GRANT.
    AclRights bit;
    // For a bit that appears twice the first row supplies the text, so rows sharing a bit should
    // agree here; both spellings of the temporary right report as TEMP.
    const char *message; /* in messages */
} kPrivileges[] = {
    {"insert", ACL_INSERT, "INSERT"},
    {"select", ACL_SELECT, "SELECT"},
    {"update", ACL_UPDATE, "UPDATE"},
    {"delete", ACL_DELETE, "DELETE"},
    {"rule", ACL_RULE, "RULE"},
    {"references", ACL_REFERENCES, "REFERENCES"},
    {"trigger", ACL_TRIGGER, "TRIGGER"},
    {"execute", ACL_EXECUTE, "EXECUTE"},
    {"usage", ACL_USAGE, "USAGE"},
    {"create", ACL_CREATE, "CREATE"},
    {"temporary", ACL_CREATE_TEMP, "TEMP"},
    {"temp", ACL_CREATE_TEMP, "TEMP"},
};

// Linear search of kPrivileges. The result is one plain right without its grant option; whether
// that right suits the kind of object is decided later, in ExecuteGrantStmt.
AclRights string_to_privilege(const char *privname)
{
    for (const auto &p : kPrivileges)
        if (strcmp(privname, p.keyword) == 0)
            return p.bit;
    ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                    errmsg("unrecognized privilege type \"%s\"", privname)));
    // Not reached, since ereport at ERROR does not return; it satisfies the compiler.
    return 0;
}

// Compares for equality and does not test bits, so the argument must be exactly one right. A
// combination such as ACL_SELECT | ACL_INSERT matches no row and raises the error.
const char *privilege_to_string(AclRights privilege)
{
    for (const auto &p : kPrivileges)
        if (p.bit == privilege)
            return p.message;
    elog(ERROR, "unrecognized privilege: %d", (int)privilege);
    return nullptr;
}

/* ---- The object of one grant ---- */

/* A grantable object's row as GRANT rewrites it. */
struct GrantTarget {
    // Opened by GrantOneObject before the find function runs and closed by it after the update;
    // find functions use it but must not close it.
    Relation catalog;
    // GETSTRUCT pointers into it stay usable until it is freed, and there is no cache reference to
    // release. It is also the base from which the new row version is built.
    HeapTuple tuple; /* a copy */
    Oid objectId;
    // Not owned. It points either into the parse tree (relation, schema, tablespace) or into tuple
    // (database, function, language), so tuple must outlive its use.
    const char *name; /* for messages */
};

// What GRANT needs to know about one kind of object. GrantOneObject reads the catalog, ACL column,
// owner and lookup from here and has no branches of its own per kind; KindMask is the other place
// where kinds are told apart, so a new kind needs a row in kGrantKinds and a case there.
struct GrantKindInfo {
    GrantObjectKind objtype;
    // Plain rights without grant options. It serves as the meaning of ALL and as the limit against
    // which named privileges are validated.
    AclRights allRights;
    const char *kindName; /* "invalid privilege type %s for <kindName>" */
    // Selects the "permission denied" text in aclcheck_error. It is a separate enumeration from
    // objtype, so the two values must not be interchanged.
    AclKind aclKind;
    Oid catalogId;
    // Attribute number counted from 1; the arrays handed to heap_modifytuple are indexed from 0,
    // hence the "- 1" there.
    int aclAttnum;
    /* The owner from the row (languages have none: the bootstrap
     * superuser). */
    Oid (*ownerOf)(HeapTuple tuple);
    /* Finds the object named by the grammar's item (in target->catalog,
     * already open); fills tuple, objectId and name. */
    void (*find)(Node *item, GrantTarget *target);
};

/* The row of a shared catalog whose first column is the name, by a heap
 * scan; a copy, or null. */
HeapTuple SharedRowByName(Relation catalog, const char *name)
{
    // Visits the rows in heap order without an index, so the cost grows with the catalog. The
    // caller supplies an open relation, which stays open afterwards.
    HeapScanDescriptor scan = heap_beginscan(catalog, SnapshotNow, 0, nullptr);
    HeapTuple tuple, result = nullptr;
    while ((tuple = heap_getnext(scan, ForwardScanDirection)) != nullptr)
        if (strcmp(NameStr(*(Name)GETSTRUCT(tuple)), name) == 0) {
            // The scan's tuple does not outlive the scan, so the match is copied before
            // heap_endscan. The caller owns the copy.
            result = heap_copytuple(tuple);
            break;
        }
    heap_endscan(scan);
    return result;
}

/* The row of a shared catalog by OID, by a heap scan; a copy, or null. */
HeapTuple SharedRowByOid(Oid catalogId, Oid objectId)
{
    // Unlike SharedRowByName this opens and closes the catalog itself, because permission and
    // ownership checks come with nothing but an OID.
    Relation catalog = heap_open(catalogId, AccessShareLock);
    HeapScanDescriptor scan = heap_beginscan(catalog, SnapshotNow, 0, nullptr);
    HeapTuple tuple, result = nullptr;
    while ((tuple = heap_getnext(scan, ForwardScanDirection)) != nullptr)
        if (HeapTupleGetOid(tuple) == objectId) {
            // Copied for use after both the scan and the catalog are closed. An OID identifies one
            // row, so the search can stop here.
            result = heap_copytuple(tuple);
            break;
        }
    heap_endscan(scan);
    heap_close(catalog, AccessShareLock);
    return result;
}

// For OIDs that a name lookup has just produced. A miss then means that the catalogs disagree or
// the object has just vanished, not that the user mistyped, so it is reported with elog as an
// internal error and not with an SQLSTATE of its own.
HeapTuple CopyOrFail(int cacheId, Oid objectId, const char *what)
{
    HeapTuple tuple = SearchSysCacheCopy(cacheId, ObjectIdGetDatum(objectId), 0, 0, 0);
    if (!HeapTupleIsValid(tuple))
        elog(ERROR, "cache lookup failed for %s %u", what, objectId);
    return tuple;
}

// Resolves the RangeVar to an OID first and then copies the row by that OID. Indexes and composite
// types also have rows in this catalog, so they can be found by name and must be turned away by
// relkind; other relkinds pass, which is why a view can be granted on with the "table" kind.
void FindRelation(Node *item, GrantTarget *target)
{
    auto *relvar = (RangeVar *)item;
    Oid relOid = RangeVarGetRelid(relvar, false);
    target->tuple = CopyOrFail(CACHE_REL_BY_OID, relOid, "relation");
    char relkind = ((Form_zq_class)GETSTRUCT(target->tuple))->relkind;
    if (relkind == 'i' /* index */)
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("\"%s\" is an index", relvar->relname)));
    if (relkind == 'c' /* composite type */)
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("\"%s\" is a composite type", relvar->relname)));
    // The OID from the lookup is reused; it is the key the row was fetched by.
    target->objectId = relOid;
    target->name = relvar->relname;
}

// Scans target->catalog, which the caller has opened with the lock for the later update. The
// message reports the name as stored in the row, so it is taken from the copied tuple.
void FindDatabase(Node *item, GrantTarget *target)
{
    const char *dbname = strVal(item);
    target->tuple = SharedRowByName(target->catalog, dbname);
    if (target->tuple == nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_DATABASE),
                        errmsg("database \"%s\" does not exist", dbname)));
    target->objectId = HeapTupleGetOid(target->tuple);
    target->name = NameStr(((Form_zq_database)GETSTRUCT(target->tuple))->datname);
}

// A name alone does not identify a function because of overloading, so the item carries argument
// types too. The error name is the bare proname, without arguments or schema.
void FindFunction(Node *item, GrantTarget *target)
{
    auto *func = (FuncWithArgs *)item;
    Oid funcOid = LookupFuncNameTypeNames(func->funcname, func->argTypes, false);
    target->tuple = CopyOrFail(CACHE_PROC_BY_OID, funcOid, "function");
    target->objectId = funcOid;
    target->name = NameStr(((Form_zq_proc)GETSTRUCT(target->tuple))->proname);
}

// The row comes from the cache by name, and its OID is then read from the tuple header. The trust
// test applies to REVOKE as well as GRANT, as both come through here.
void FindLanguage(Node *item, GrantTarget *target)
{
    const char *langname = strVal(item);
    target->tuple = SearchSysCacheCopy(CACHE_LANG_BY_NAME, CStringGetDatum(langname), 0, 0, 0);
    if (!HeapTupleIsValid(target->tuple))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("language \"%s\" does not exist", langname)));
    /* Privileges on an untrusted language would mean nothing: only
     * superusers may use it. */
    if (!((Form_zq_language)GETSTRUCT(target->tuple))->lanpltrusted)
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("language \"%s\" is not trusted", langname),
                        errhint("Only superusers may use untrusted languages.")));
    target->objectId = HeapTupleGetOid(target->tuple);
    target->name = NameStr(((Form_zq_language)GETSTRUCT(target->tuple))->lanname);
}

// Looks the schema up by name in the cache. Naming the temporary schema gets no special treatment
// at this point; that happens in zq_namespace_aclmask.
void FindNamespace(Node *item, GrantTarget *target)
{
    const char *nspname = strVal(item);
    target->tuple = SearchSysCacheCopy(CACHE_NSP_BY_NAME, CStringGetDatum(nspname), 0, 0, 0);
    if (!HeapTupleIsValid(target->tuple))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_SCHEMA),
                        errmsg("schema \"%s\" does not exist", nspname)));
    target->objectId = HeapTupleGetOid(target->tuple);
    target->name = nspname;
}

// Works like FindDatabase, by a scan of the already open catalog, since the row is sought by name
// in the first column.
void FindTablespace(Node *item, GrantTarget *target)
{
    const char *spcname = strVal(item);
    target->tuple = SharedRowByName(target->catalog, spcname);
    if (target->tuple == nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("tablespace \"%s\" does not exist", spcname)));
    target->objectId = HeapTupleGetOid(target->tuple);
    target->name = spcname;
}

// The owner functions read the fixed part of the row directly, so they need no tuple descriptor.
// They share one signature to fit GrantKindInfo.ownerOf.
Oid RelationOwner(HeapTuple t)
{
    return ((Form_zq_class)GETSTRUCT(t))->relowner;
}
Oid DatabaseOwner(HeapTuple t)
{
    return ((Form_zq_database)GETSTRUCT(t))->datdba;
}
Oid FunctionOwner(HeapTuple t)
{
    return ((Form_zq_proc)GETSTRUCT(t))->proowner;
}
// Ignores the row. zq_language_aclmask must assume the same owner, otherwise the default list and
// the implied grant options would differ between granting and checking.
Oid LanguageOwner(HeapTuple)
{
    return BOOTSTRAP_SUPERUSERID;
}
Oid NamespaceOwner(HeapTuple t)
{
    return ((Form_zq_namespace)GETSTRUCT(t))->nspowner;
}
Oid TablespaceOwner(HeapTuple t)
{
    return ((Form_zq_tablespace)GETSTRUCT(t))->spcowner;
}

// Looked up by objtype, so the order of rows is free, but each objtype must appear once. The
// fields of a row belong together: the ACL column, owner function and find function must all fit
// the catalog named beside them.
const GrantKindInfo kGrantKinds[] = {
    {ACL_OBJECT_RELATION, ACL_ALL_RIGHTS_RELATION, "table", ACL_KIND_CLASS,
     ZQ_CLASS_RELATION_ID, Anum_zq_class_relacl, RelationOwner, FindRelation},
    {ACL_OBJECT_DATABASE, ACL_ALL_RIGHTS_DATABASE, "database", ACL_KIND_DATABASE,
     ZQ_DATABASE_RELATION_ID, Anum_zq_database_datacl, DatabaseOwner, FindDatabase},
    {ACL_OBJECT_FUNCTION, ACL_ALL_RIGHTS_FUNCTION, "function", ACL_KIND_PROC,
     ZQ_PROC_RELATION_ID, Anum_zq_proc_proacl, FunctionOwner, FindFunction},
    {ACL_OBJECT_LANGUAGE, ACL_ALL_RIGHTS_LANGUAGE, "language", ACL_KIND_LANGUAGE,
     ZQ_LANGUAGE_RELATION_ID, Anum_zq_language_lanacl, LanguageOwner, FindLanguage},
    {ACL_OBJECT_NAMESPACE, ACL_ALL_RIGHTS_NAMESPACE, "schema", ACL_KIND_NAMESPACE,
     ZQ_NAMESPACE_RELATION_ID, Anum_zq_namespace_nspacl, NamespaceOwner, FindNamespace},
    {ACL_OBJECT_TABLESPACE, ACL_ALL_RIGHTS_TABLESPACE, "tablespace", ACL_KIND_TABLESPACE,
     ZQ_TABLESPACE_RELATION_ID, Anum_zq_tablespace_spcacl, TablespaceOwner, FindTablespace},
};

/* The mask function of a kind, for the grantor check. */
AclRights KindMask(GrantObjectKind objtype, Oid objectId, Oid roleid, AclRights mask)
{
    // ACLMASK_ANY suffices because the caller just compares the result with zero. A value outside
    // the cases yields 0, which the caller reads as holding nothing.
    switch (objtype) {
    case ACL_OBJECT_RELATION:
        return zq_class_aclmask(objectId, roleid, mask, ACLMASK_ANY);
    case ACL_OBJECT_DATABASE:
        return zq_database_aclmask(objectId, roleid, mask, ACLMASK_ANY);
    case ACL_OBJECT_FUNCTION:
        return zq_proc_aclmask(objectId, roleid, mask, ACLMASK_ANY);
    case ACL_OBJECT_LANGUAGE:
        return zq_language_aclmask(objectId, roleid, mask, ACLMASK_ANY);
    case ACL_OBJECT_NAMESPACE:
        return zq_namespace_aclmask(objectId, roleid, mask, ACLMASK_ANY);
    case ACL_OBJECT_TABLESPACE:
        return zq_tablespace_aclmask(objectId, roleid, mask, ACLMASK_ANY);
    }
    return 0;
}

/* Applies the grant or revoke to every grantee in turn. */
Acl *merge_acl_with_grant(Acl *old_acl, bool is_grant, bool grant_option,
                          DropBehavior behavior, List *grantees, AclRights privileges,
                          Oid grantorId, Oid ownerId)
{
    // Each aclupdate works on the list left by the grantee before, so a grantee named twice is
    // applied twice in order. With no grantees the old list itself is returned.
    Acl *new_acl = old_acl;
    ListCell *j;
    foreach (j, grantees) {
        auto *grantee = (PrivGrantee *)lfirst(j);
        AclItem aclitem;
        aclitem.ai_grantee =
            grantee->roleName != nullptr ? get_roleid_checked(grantee->roleName) : ACL_ID_PUBLIC;
        // Confined to GRANT: GRANT OPTION FOR may still be named when revoking from PUBLIC.
        if (is_grant && grant_option && aclitem.ai_grantee == ACL_ID_PUBLIC)
            ereport(ERROR, (errcode(ERRCODE_INVALID_GRANT_OPERATION),
                            errmsg("grant options can only be granted to roles")));
        // The same grantor is recorded for every grantee; the caller has already chosen it and cut
        // the privileges down to what it can grant.
        aclitem.ai_grantor = grantorId;
        /* GRANT: the rights, with their options WITH GRANT OPTION; REVOKE:
         * the options alone for GRANT OPTION FOR, else rights and options. */
        aclitem.ai_privs = ((!is_grant || grant_option) ? ACL_GRANT_OPTION_FOR(privileges) : 0) |
                           ((is_grant || !grant_option) ? privileges : 0);
        Acl *newer = aclupdate(new_acl, &aclitem, is_grant ? ACL_MODECHG_ADD : ACL_MODECHG_DEL,
                               ownerId, behavior);
        // Frees the intermediate lists but spares the caller's. With three grantees, the results
        // of the first and second rounds are freed and the third is returned.
        if (new_acl != old_acl)
            pfree(new_acl);
        new_acl = newer;
    }
    return new_acl;
}

/* One object of a GRANT or REVOKE. */
void GrantOneObject(const GrantStmt *stmt, const GrantKindInfo &kind, AclRights privileges,
                    bool all_privs, Node *item)
{
    // Steps depend on one another: find the row, take its owner and current list, choose a
    // grantor, reduce the privileges to what that grantor may pass on, then merge, store and
    // update the dependencies. The row is read under the same lock that covers its update.
    GrantTarget target = {};
    target.catalog = heap_open(kind.catalogId, RowExclusiveLock);
    kind.find(item, &target);
    TupleDesc desc = RelationGetDescr(target.catalog);

    // The owner is needed before the ACL, because a null column is replaced by a default list that
    // depends on it.
    Oid ownerId = kind.ownerOf(target.tuple);
    bool isNull;
    Datum aclDatum = heap_getattr(target.tuple, kind.aclAttnum, desc, &isNull);
    // The first GRANT or REVOKE on an object with a null column therefore stores an explicit list:
    // the defaults with this change applied. From then on the column is no longer null. The list
    // is a private copy, so it is not tied to the row's storage.
    Acl *old_acl = isNull ? acldefault(kind.objtype, ownerId) : DatumGetAclPCopy(aclDatum);

    Oid grantorId;
    AclRights avail_goptions;
    // The recorded grantor may differ from the current user, so the checks and the merge below use
    // grantorId. avail_goptions holds grant option bits, not plain rights.
    select_best_grantor(GetUserId(), privileges, old_acl, ownerId, &grantorId, &avail_goptions);

    /* Without any grant option the grantor must at least hold something
     * on the object, else it may not even learn that it exists. */
    if (avail_goptions == ACL_NO_RIGHTS &&
        KindMask(kind.objtype, target.objectId, grantorId,
                 kind.allRights | ACL_GRANT_OPTION_FOR(kind.allRights)) == 0)
        aclcheck_error(ACLCHECK_NO_PRIV, kind.aclKind, target.name);

    // Shifts the available options to the matching plain rights. If SELECT and UPDATE are
    // requested and the option is held for SELECT alone, SELECT remains and the "not all" warning
    // follows.
    AclRights this_privileges = privileges & ACL_OPTION_TO_PRIVS(avail_goptions);
    if (stmt->isGrant) {
        // The warnings do not end the work: the reduced set, possibly empty, still goes through
        // the merge and the update. Under ALL a partial result stays silent, as ALL is taken as
        // whatever the grantor can give.
        if (this_privileges == 0)
            ereport(WARNING, (errcode(ERRCODE_WARNING_PRIVILEGE_NOT_GRANTED),
                              errmsg("no privileges were granted")));
        else if (!all_privs && this_privileges != privileges)
            ereport(WARNING, (errcode(ERRCODE_WARNING_PRIVILEGE_NOT_GRANTED),
                              errmsg("not all privileges were granted")));
    } else {
        // Mirrors the GRANT branch with the wording and SQLSTATE for REVOKE.
        if (this_privileges == 0)
            ereport(WARNING, (errcode(ERRCODE_WARNING_PRIVILEGE_NOT_REVOKED),
                              errmsg("no privileges could be revoked")));
        else if (!all_privs && this_privileges != privileges)
            ereport(WARNING, (errcode(ERRCODE_WARNING_PRIVILEGE_NOT_REVOKED),
                              errmsg("not all privileges could be revoked")));
    }

    Oid *oldmembers;
    // Collects the roles the list names before the change. The same is done after the merge, and
    // updateAclDependencies compares the two sets.
    int noldmembers = aclmembers(old_acl, &oldmembers);
    Acl *new_acl = merge_acl_with_grant(old_acl, stmt->isGrant, stmt->withGrantOption,
                                        stmt->dropBehavior, stmt->grantees, this_privileges,
                                        grantorId, ownerId);
    Oid *newmembers;
    int nnewmembers = aclmembers(new_acl, &newmembers);

    int natts = desc->natts;
    Datum *values = palloc0_array<Datum>(natts);
    char *nulls = (char *)palloc(natts);
    char *replaces = (char *)palloc(natts);
    // A blank in nulls means not null and a blank in replaces means keep the old column. Only the
    // ACL column gets 'r', so the zeroed entries in values are not used.
    memset(nulls, ' ', natts);
    memset(replaces, ' ', natts);
    replaces[kind.aclAttnum - 1] = 'r';
    values[kind.aclAttnum - 1] = PointerGetDatum(new_acl);
    HeapTuple newtuple = heap_modifytuple(target.tuple, desc, values, nulls, replaces);
    // The update addresses the old version through newtuple's t_self, which heap_modifytuple
    // carries over from target.tuple. That is why the tuple in GrantTarget must keep its position
    // and not be assembled from scratch.
    simple_heap_update(target.catalog, &newtuple->t_self, newtuple);
    // Must follow the heap update, because the index entries have to point to where the new
    // version was stored.
    CatalogUpdateIndexes(target.catalog, newtuple);

    // Takes the OID of the catalog together with that of the object, since an object OID alone
    // does not tell which catalog it belongs to.
    updateAclDependencies(kind.catalogId, target.objectId, ownerId, stmt->isGrant, noldmembers,
                          oldmembers, nnewmembers, newmembers);

    heap_close(target.catalog, RowExclusiveLock);
    /* The same object named twice in the statement sees this change. */
    CommandCounterIncrement();
}

} // namespace

// Carries out a whole GRANT or REVOKE. The kind and the privilege names are validated once, before
// any object is touched; then the objects are changed one after another. An ERROR on a later
// object aborts the statement, so earlier changes do not survive on their own.
void ExecuteGrantStmt(GrantStmt *stmt)
{
    const GrantKindInfo *kind = nullptr;
    for (const auto &k : kGrantKinds)
        if (k.objtype == stmt->objtype)
            kind = &k;
    if (kind == nullptr)
        elog(ERROR, "unrecognized GrantStmt.objtype: %d", (int)stmt->objtype);

    AclRights privileges = 0;
    // An empty list of names stands for ALL. The flag is kept beside the mask because naming every
    // right one by one gives the same mask, yet still warns about a partial grant.
    bool all_privs = stmt->privilegeNames == NIL;
    if (all_privs) {
        privileges = kind->allRights;
    } else {
        ListCell *l;
        foreach (l, stmt->privilegeNames) {
            AclRights priv = string_to_privilege(strVal(lfirst(l)));
            // Catches a right that exists but does not fit the kind, such as EXECUTE on a table.
            // The privilege is a single bit here, as privilege_to_string requires.
            if (priv & ~kind->allRights)
                ereport(ERROR, (errcode(ERRCODE_INVALID_GRANT_OPERATION),
                                errmsg("invalid privilege type %s for %s",
                                       privilege_to_string(priv), kind->kindName)));
            // Naming a privilege twice has no further effect.
            privileges |= priv;
        }
    }
    ListCell *l;
    foreach (l, stmt->targets)
        GrantOneObject(stmt, *kind, privileges, all_privs, (Node *)lfirst(l));
}

/* ---- Masks and checks ---- */

namespace
{

/* aclmask over the ACL column of a row, or the default list of the kind
 * when it is null. */
AclRights RowAclMask(HeapTuple tuple, TupleDesc desc, int aclAttnum, GrantObjectKind objtype,
                     Oid ownerId, Oid roleid, AclRights mask, AclMaskHow how)
{
    // For rows fetched outside the cache, where the caller has to supply the descriptor. The owner
    // is passed separately because aclmask treats it specially.
    bool isNull;
    Datum aclDatum = heap_getattr(tuple, aclAttnum, desc, &isNull);
    Acl *acl = isNull ? acldefault(objtype, ownerId) : DatumGetAclP(aclDatum);
    AclRights result = aclmask(acl, roleid, ownerId, mask, how);
    // The pointers differ when the list was built by acldefault or had to be detoasted; both are
    // fresh allocations. When they are equal the list lies inside the tuple, and freeing it would
    // corrupt the row.
    if ((Pointer)acl != DatumGetPointer(aclDatum))
        pfree(acl);
    return result;
}

/* The same over a cached row. */
AclRights CachedRowAclMask(int cacheId, HeapTuple tuple, int aclAttnum, GrantObjectKind objtype,
                           Oid ownerId, Oid roleid, AclRights mask, AclMaskHow how)
{
    // SysCacheGetAttr finds the descriptor through the cache, so none is passed. The tuple must
    // stay referenced until this returns, because the ACL may point into it; callers release it
    // afterwards.
    bool isNull;
    Datum aclDatum = SysCacheGetAttr(cacheId, tuple, aclAttnum, &isNull);
    Acl *acl = isNull ? acldefault(objtype, ownerId) : DatumGetAclP(aclDatum);
    AclRights result = aclmask(acl, roleid, ownerId, mask, how);
    if ((Pointer)acl != DatumGetPointer(aclDatum))
        pfree(acl);
    return result;
}

// Reads the flag from the role's own row and makes no exception for superusers. A role OID without
// a row is an error, not false.
bool has_rolcatupdate(Oid roleid)
{
    HeapTuple tuple = SearchSysCache(CACHE_ROLE_BY_OID, ObjectIdGetDatum(roleid), 0, 0, 0);
    if (!HeapTupleIsValid(tuple))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("role with OID %u does not exist", roleid)));
    // Copied out before the cache reference is given up.
    bool result = ((Form_zq_authid)GETSTRUCT(tuple))->rolcatupdate;
    ReleaseSysCache(tuple);
    return result;
}

// Any bit is enough. A check for SELECT | UPDATE succeeds for a role holding just SELECT, so a
// caller that needs both must check them separately or use a mask function.
AclResult CheckFromMask(AclRights held)
{
    return held != 0 ? ACLCHECK_OK : ACLCHECK_NO_PRIV;
}

} // namespace

// The row is fetched before the superuser test, unlike in the other mask functions, because the
// rule for system catalogs depends on its namespace and relkind. A missing relation is therefore
// an error even for superusers.
AclRights zq_class_aclmask(Oid table_oid, Oid roleid, AclRights mask, AclMaskHow how)
{
    HeapTuple tuple = SearchSysCache(CACHE_REL_BY_OID, ObjectIdGetDatum(table_oid), 0, 0, 0);
    if (!HeapTupleIsValid(tuple))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE),
                        errmsg("relation with OID %u does not exist", table_oid)));
    auto *classForm = (Form_zq_class)GETSTRUCT(tuple);

    /* Changing system catalogs needs rolcatupdate, superusers included. */
    bool systemCatalog = classForm->relnamespace == ZQ_CATALOG_NAMESPACE ||
                         classForm->relnamespace == ZQ_TOAST_NAMESPACE;
    // The flag is looked up last but one, so ordinary tables and reads cost no extra role lookup.
    // Clearing bits instead of failing keeps the rest of the request: a superuser without
    // rolcatupdate asking for SELECT | UPDATE on a catalog table gets SELECT.
    if ((mask & (ACL_INSERT | ACL_UPDATE | ACL_DELETE)) && systemCatalog &&
        classForm->relkind != 'v' /* view */ &&
        !has_rolcatupdate(roleid) && !allowSystemTableMods)
        mask &= ~(ACL_INSERT | ACL_UPDATE | ACL_DELETE);

    AclRights result;
    // Comes after the mask was reduced, so superusers receive the reduced mask. Moving this up
    // would let them skip the rolcatupdate rule.
    if (superuser_arg(roleid))
        result = mask;
    else
        result = CachedRowAclMask(CACHE_REL_BY_OID, tuple, Anum_zq_class_relacl,
                                  ACL_OBJECT_RELATION, classForm->relowner, roleid, mask, how);
    ReleaseSysCache(tuple);
    return result;
}

namespace
{

AclRights zq_database_aclmask(Oid db_oid, Oid roleid, AclRights mask, AclMaskHow how)
{
    // Superusers are answered without reading the catalog, so for them a nonexistent OID raises no
    // error. The function, language and schema masks behave the same way.
    if (superuser_arg(roleid))
        return mask;
    HeapTuple tuple = SharedRowByOid(ZQ_DATABASE_RELATION_ID, db_oid);
    if (tuple == nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_DATABASE),
                        errmsg("database with OID %u does not exist", db_oid)));
    // SharedRowByOid has closed the catalog again, but heap_getattr needs the descriptor to find
    // the ACL column. The relation cache entry is held until the mask is computed.
    Relation rel = RelationIdGetRelation(ZQ_DATABASE_RELATION_ID);
    AclRights result = RowAclMask(tuple, RelationGetDescr(rel), Anum_zq_database_datacl,
                                  ACL_OBJECT_DATABASE, ((Form_zq_database)GETSTRUCT(tuple))->datdba,
                                  roleid, mask, how);
    RelationClose(rel);
    heap_freetuple(tuple);
    return result;
}

// Follows the usual pattern for cached kinds: superuser shortcut, row by OID, mask over its ACL
// column, release.
AclRights zq_proc_aclmask(Oid proc_oid, Oid roleid, AclRights mask, AclMaskHow how)
{
    if (superuser_arg(roleid))
        return mask;
    HeapTuple tuple = SearchSysCache(CACHE_PROC_BY_OID, ObjectIdGetDatum(proc_oid), 0, 0, 0);
    if (!HeapTupleIsValid(tuple))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
                        errmsg("function with OID %u does not exist", proc_oid)));
    AclRights result =
        CachedRowAclMask(CACHE_PROC_BY_OID, tuple, Anum_zq_proc_proacl, ACL_OBJECT_FUNCTION,
                         ((Form_zq_proc)GETSTRUCT(tuple))->proowner, roleid, mask, how);
    ReleaseSysCache(tuple);
    return result;
}

// Passes the bootstrap superuser as owner, matching LanguageOwner on the granting side.
AclRights zq_language_aclmask(Oid lang_oid, Oid roleid, AclRights mask, AclMaskHow how)
{
    if (superuser_arg(roleid))
        return mask;
    HeapTuple tuple = SearchSysCache(CACHE_LANG_BY_OID, ObjectIdGetDatum(lang_oid), 0, 0, 0);
    if (!HeapTupleIsValid(tuple))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("language with OID %u does not exist", lang_oid)));
    AclRights result = CachedRowAclMask(CACHE_LANG_BY_OID, tuple, Anum_zq_language_lanacl,
                                        ACL_OBJECT_LANGUAGE, BOOTSTRAP_SUPERUSERID, roleid, mask,
                                        how);
    ReleaseSysCache(tuple);
    return result;
}

AclRights zq_namespace_aclmask(Oid nsp_oid, Oid roleid, AclRights mask, AclMaskHow how)
{
    if (superuser_arg(roleid))
        return mask;
    /* The session's own temporary schema: usage always, create with the
     * TEMPORARY right on the database, both for the role asked about. */
    if (isTempNamespace(nsp_oid)) {
        // The intersection drops grant option bits, so they are not reported as held here. Asked
        // for USAGE | CREATE, a role without the TEMPORARY right gets USAGE back.
        if (zq_database_aclcheck(MyDatabaseId, roleid, ACL_CREATE_TEMP) == ACLCHECK_OK)
            return mask & ACL_ALL_RIGHTS_NAMESPACE;
        return mask & ACL_USAGE;
    }
    HeapTuple tuple = SearchSysCache(CACHE_NSP_BY_OID, ObjectIdGetDatum(nsp_oid), 0, 0, 0);
    if (!HeapTupleIsValid(tuple))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_SCHEMA),
                        errmsg("schema with OID %u does not exist", nsp_oid)));
    AclRights result =
        CachedRowAclMask(CACHE_NSP_BY_OID, tuple, Anum_zq_namespace_nspacl, ACL_OBJECT_NAMESPACE,
                         ((Form_zq_namespace)GETSTRUCT(tuple))->nspowner, roleid, mask, how);
    ReleaseSysCache(tuple);
    return result;
}

AclRights zq_tablespace_aclmask(Oid spc_oid, Oid roleid, AclRights mask, AclMaskHow how)
{
    /* Nobody creates anything in the global tablespace after bootstrap. */
    if (spc_oid == GLOBALTABLESPACE_OID && !IsBootstrapProcessingMode())
        return 0;
    if (superuser_arg(roleid))
        return mask;
    // Read by a heap scan like a database row, and freed as a private copy once the mask is known.
    HeapTuple tuple = SharedRowByOid(ZQ_TABLESPACE_RELATION_ID, spc_oid);
    if (tuple == nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("tablespace with OID %u does not exist", spc_oid)));
    Relation rel = RelationIdGetRelation(ZQ_TABLESPACE_RELATION_ID);
    AclRights result = RowAclMask(tuple, RelationGetDescr(rel), Anum_zq_tablespace_spcacl,
                                  ACL_OBJECT_TABLESPACE,
                                  ((Form_zq_tablespace)GETSTRUCT(tuple))->spcowner, roleid, mask,
                                  how);
    RelationClose(rel);
    heap_freetuple(tuple);
    return result;
}

} // namespace

// The exported checks differ in the mask function they call. They return a result and leave
// raising the error to the caller, who can pass it to aclcheck_error. An object that does not
// exist is reported by the mask function itself.
AclResult zq_class_aclcheck(Oid table_oid, Oid roleid, AclRights mode)
{
    return CheckFromMask(zq_class_aclmask(table_oid, roleid, mode, ACLMASK_ANY));
}

AclResult zq_database_aclcheck(Oid db_oid, Oid roleid, AclRights mode)
{
    return CheckFromMask(zq_database_aclmask(db_oid, roleid, mode, ACLMASK_ANY));
}

AclResult zq_proc_aclcheck(Oid proc_oid, Oid roleid, AclRights mode)
{
    return CheckFromMask(zq_proc_aclmask(proc_oid, roleid, mode, ACLMASK_ANY));
}

AclResult zq_language_aclcheck(Oid lang_oid, Oid roleid, AclRights mode)
{
    return CheckFromMask(zq_language_aclmask(lang_oid, roleid, mode, ACLMASK_ANY));
}

// For the session's temporary schema the answer can come from the database's privileges; see
// zq_namespace_aclmask.
AclResult zq_namespace_aclcheck(Oid nsp_oid, Oid roleid, AclRights mode)
{
    return CheckFromMask(zq_namespace_aclmask(nsp_oid, roleid, mode, ACLMASK_ANY));
}

AclResult zq_tablespace_aclcheck(Oid spc_oid, Oid roleid, AclRights mode)
{
    return CheckFromMask(zq_tablespace_aclmask(spc_oid, roleid, mode, ACLMASK_ANY));
}

/* ---- Ownership ---- */

namespace
{

/* Ownership through a cached row whose owner column is at ownerOffset of
 * the fixed part. */
bool CachedOwnerCheck(int cacheId, Oid objectId, size_t ownerOffset, Oid roleid,
                      int sqlstate, const char *missing)
{
    // Superusers pass before the lookup, so true does not prove that the object exists.
    if (superuser_arg(roleid))
        return true;
    HeapTuple tuple = SearchSysCache(cacheId, ObjectIdGetDatum(objectId), 0, 0, 0);
    // missing is used as the format string and must contain exactly one %u, which takes the
    // object's OID.
    if (!HeapTupleIsValid(tuple))
        ereport(ERROR, (errcode(sqlstate), errmsg(missing, objectId)));
    Oid ownerId;
    // One function serves many row types because the offset, taken with offsetof from the matching
    // FormData struct, locates the owner. The offset and the cache must describe the same catalog,
    // and the column must lie in the fixed part. The value is copied before the tuple is released.
    memcpy(&ownerId, (char *)GETSTRUCT(tuple) + ownerOffset, sizeof(Oid));
    ReleaseSysCache(tuple);
    // Wider than equality: a role that has the privileges of the owning role also passes.
    return has_privs_of_role(roleid, ownerId);
}

// The same test as CachedOwnerCheck for databases and tablespaces, whose rows are read by a heap
// scan; the tuple is a copy, so it is freed and not released.
bool SharedOwnerCheck(Oid catalogId, Oid objectId, size_t ownerOffset, Oid roleid, int sqlstate,
                      const char *missing)
{
    if (superuser_arg(roleid))
        return true;
    HeapTuple tuple = SharedRowByOid(catalogId, objectId);
    if (tuple == nullptr)
        ereport(ERROR, (errcode(sqlstate), errmsg(missing, objectId)));
    Oid ownerId;
    memcpy(&ownerId, (char *)GETSTRUCT(tuple) + ownerOffset, sizeof(Oid));
    heap_freetuple(tuple);
    return has_privs_of_role(roleid, ownerId);
}

} // namespace

bool zq_class_ownercheck(Oid class_oid, Oid roleid)
{
    return CachedOwnerCheck(CACHE_REL_BY_OID, class_oid, offsetof(FormData_zq_class, relowner),
                            roleid, ERRCODE_UNDEFINED_TABLE, "relation with OID %u does not exist");
}

bool zq_type_ownercheck(Oid type_oid, Oid roleid)
{
    return CachedOwnerCheck(CACHE_TYPE_BY_OID, type_oid, offsetof(FormData_zq_type, typowner),
                            roleid, ERRCODE_UNDEFINED_OBJECT, "type with OID %u does not exist");
}

// A missing operator is reported with the SQLSTATE for undefined functions, the same one
// zq_proc_ownercheck uses.
bool zq_oper_ownercheck(Oid oper_oid, Oid roleid)
{
    return CachedOwnerCheck(CACHE_OPER_BY_OID, oper_oid,
                            offsetof(FormData_zq_operator, oprowner), roleid,
                            ERRCODE_UNDEFINED_FUNCTION, "operator with OID %u does not exist");
}

bool zq_proc_ownercheck(Oid proc_oid, Oid roleid)
{
    return CachedOwnerCheck(CACHE_PROC_BY_OID, proc_oid, offsetof(FormData_zq_proc, proowner),
                            roleid, ERRCODE_UNDEFINED_FUNCTION,
                            "function with OID %u does not exist");
}

bool zq_namespace_ownercheck(Oid nsp_oid, Oid roleid)
{
    return CachedOwnerCheck(CACHE_NSP_BY_OID, nsp_oid, offsetof(FormData_zq_namespace, nspowner),
                            roleid, ERRCODE_UNDEFINED_SCHEMA, "schema with OID %u does not exist");
}

// Has no exception for the global tablespace, unlike zq_tablespace_aclmask: ownership is judged
// from the row.
bool zq_tablespace_ownercheck(Oid spc_oid, Oid roleid)
{
    return SharedOwnerCheck(ZQ_TABLESPACE_RELATION_ID, spc_oid,
                            offsetof(FormData_zq_tablespace, spcowner), roleid,
                            ERRCODE_UNDEFINED_OBJECT, "tablespace with OID %u does not exist");
}

bool zq_opclass_ownercheck(Oid opc_oid, Oid roleid)
{
    return CachedOwnerCheck(CACHE_OPCLASS_BY_OID, opc_oid,
                            offsetof(FormData_zq_opclass, opcowner), roleid,
                            ERRCODE_UNDEFINED_OBJECT,
                            "operator class with OID %u does not exist");
}

bool zq_database_ownercheck(Oid db_oid, Oid roleid)
{
    return SharedOwnerCheck(ZQ_DATABASE_RELATION_ID, db_oid,
                            offsetof(FormData_zq_database, datdba), roleid,
                            ERRCODE_UNDEFINED_DATABASE, "database with OID %u does not exist");
}

bool zq_conversion_ownercheck(Oid conv_oid, Oid roleid)
{
    return CachedOwnerCheck(CACHE_CONV_BY_OID, conv_oid,
                            offsetof(FormData_zq_conversion, conowner), roleid,
                            ERRCODE_UNDEFINED_OBJECT, "conversion with OID %u does not exist");
}

/* ---- Errors ---- */

void aclcheck_error(AclResult aclerr, AclKind objectkind, const char *objectname)
{
    // Indexed by AclKind, so the strings must stand in the order of that enumeration; for example
    // ACL_KIND_NAMESPACE is 6 and picks the schema text. A new kind needs an entry at the same
    // position in both tables.
    static const char *const no_priv_msg[MAX_ACL_KIND] = {
        "permission denied for relation %s",     "permission denied for database %s",
        "permission denied for function %s",     "permission denied for operator %s",
        "permission denied for type %s",         "permission denied for language %s",
        "permission denied for schema %s",       "permission denied for operator class %s",
        "permission denied for conversion %s",   "permission denied for tablespace %s",
    };
    // Kept in the same order as no_priv_msg, and each string likewise takes one %s for the
    // object's name.
    static const char *const not_owner_msg[MAX_ACL_KIND] = {
        "must be owner of relation %s",       "must be owner of database %s",
        "must be owner of function %s",       "must be owner of operator %s",
        "must be owner of type %s",           "must be owner of language %s",
        "must be owner of schema %s",         "must be owner of operator class %s",
        "must be owner of conversion %s",     "must be owner of tablespace %s",
    };
    // Guards the table index, and only in builds with assertions enabled; otherwise the caller's
    // value is used as it is.
    Assert(objectkind >= 0 && objectkind < MAX_ACL_KIND);
    switch (aclerr) {
    case ACLCHECK_OK:
        // Returns quietly, so a caller may pass on the result of a check without testing it first.
        break;
    case ACLCHECK_NO_PRIV:
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg(no_priv_msg[objectkind], objectname)));
        break;
    case ACLCHECK_NOT_OWNER:
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg(not_owner_msg[objectkind], objectname)));
        break;
    default:
        elog(ERROR, "unrecognized AclResult: %d", (int)aclerr);
    }
}
