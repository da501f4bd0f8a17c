/*
 * Shared dependencies on roles: zq_shdepend holds, for the whole
 * installation, the owner ('o') of every owned object and the roles named
 * in its access list ('a'), so that DROP ROLE can tell what still needs
 * the role.  Invariants: at most one owner row per object; no ACL row for
 * the object's owner; no row at all for a pinned role (set-up pins the
 * roles bootstrap made).  Adding a row first locks the role and re-reads
 * it, so a concurrent DROP ROLE either waits or is noticed.
 */
#include <cstring>

#include "server/access/heap/heapam.h"
#include "server/access/index/genam.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/catalog_structs.h"
#include "server/catalog/dependency.h"
#include "server/catalog/indexing.h"
#include "server/catalog/inval.h"
#include "server/catalog/syscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/stringinfo.h"
#include "server/storage/lmgr/lmgr.h"
#include "server/transam/snapshot.h"

namespace
{

// Paired with F_OIDEQ in every scan key below, so each scan returns the rows whose leading index
// columns equal the given OIDs.
constexpr StrategyNumber kEqual = 3;
/* More objects than this are summarised by a count. */
constexpr int kMaxReportedDeps = 100;

/* The database of a dependent of the class: 0 for shared catalogs. */
Oid classIdGetDbId(Oid classId)
{
    HeapTuple tup = SearchSysCache(CACHE_REL_BY_OID, ObjectIdGetDatum(classId), 0, 0, 0);
    if (!HeapTupleIsValid(tup))
        elog(ERROR, "cache lookup failed for relation %u", classId);
    // Rows about objects in shared catalogs are stored under database 0, so they are found from
    // whichever database the session is in. All other rows carry the current database, which means
    // a dependent in another database cannot be addressed through this function.
    Oid dbId = ((Form_zq_class)GETSTRUCT(tup))->relisshared ? InvalidOid : MyDatabaseId;
    ReleaseSysCache(tup);
    return dbId;
}

// Locks the referenced role, then checks that it still exists. Nothing here releases the lock, so
// it is still held when the caller writes its row.
void shdepLockAndCheckObject(Oid classId, Oid objectId)
{
    LockSharedObject(classId, objectId, 0, AccessShareLock);
    /* A role dropped while we waited must be noticed. */
    AcceptInvalidationMessages();
    // Roles are the one kind of referenced object handled. Supporting another shared class needs
    // its own existence check here.
    if (classId != ZQ_AUTHID_RELATION_ID)
        elog(ERROR, "unrecognized shared classId: %u", classId);
    // This lookup has to follow both the lock and the invalidation messages. Made earlier, it
    // could be answered from a cached row of a role that is already gone.
    if (!SearchSysCacheExists(CACHE_ROLE_BY_OID, ObjectIdGetDatum(objectId), 0, 0, 0))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("role %u was concurrently dropped", objectId)));
}

// Starts a scan of the rows in which the object is the dependent. dbid must be the value
// classIdGetDbId gives for the class, or the rows are missed.
CatalogScanDescriptor BeginDependerScan(Relation sdepRel, Oid dbid, Oid classid, Oid objid)
{
    // Allocated rather than local, so the keys stay valid after this function returns, while the
    // caller is still reading the scan.
    ScanKeyData *key = palloc_array<ScanKeyData>(3);
    ScanKeyInit(&key[0], Anum_zq_shdepend_dbid, kEqual, F_OIDEQ, ObjectIdGetDatum(dbid));
    ScanKeyInit(&key[1], Anum_zq_shdepend_classid, kEqual, F_OIDEQ, ObjectIdGetDatum(classid));
    ScanKeyInit(&key[2], Anum_zq_shdepend_objid, kEqual, F_OIDEQ, ObjectIdGetDatum(objid));
    return systable_beginscan(sdepRel, ZQ_SHDEPEND_DEPENDER_INDEX_ID, true, SnapshotNow, 3, key);
}

// Starts a scan of the rows that refer to the object. There is no key on the database, so
// dependents in all databases are returned.
CatalogScanDescriptor BeginReferenceScan(Relation sdepRel, Oid refclassid, Oid refobjid)
{
    ScanKeyData *key = palloc_array<ScanKeyData>(2);
    ScanKeyInit(&key[0], Anum_zq_shdepend_refclassid, kEqual, F_OIDEQ,
                ObjectIdGetDatum(refclassid));
    ScanKeyInit(&key[1], Anum_zq_shdepend_refobjid, kEqual, F_OIDEQ, ObjectIdGetDatum(refobjid));
    return systable_beginscan(sdepRel, ZQ_SHDEPEND_REFERENCE_INDEX_ID, true, SnapshotNow, 2, key);
}

// Looks at the first referring row only. That is enough because a pinned role gets no other rows:
// its pin row stands alone. A role without any row counts as not pinned.
bool isSharedObjectPinned(Oid classId, Oid objectId, Relation sdepRel)
{
    CatalogScanDescriptor scan = BeginReferenceScan(sdepRel, classId, objectId);
    HeapTuple tup = systable_getnext(scan);
    bool pinned = HeapTupleIsValid(tup) &&
                  ((Form_zq_shdepend)GETSTRUCT(tup))->deptype == SHARED_DEPENDENCY_PIN;
    systable_endscan(scan);
    return pinned;
}

void InsertShdependRow(Relation sdepRel, Oid dbid, Oid classid, Oid objid, Oid refclassid,
                       Oid refobjid, char deptype)
{
    Datum values[Natts_zq_shdepend];
    char nulls[Natts_zq_shdepend];
    // In the character form of the null flags that heap_formtuple takes, a blank means "not null";
    // every column of a row is given a value.
    memset(nulls, ' ', sizeof(nulls));
    values[Anum_zq_shdepend_dbid - 1] = ObjectIdGetDatum(dbid);
    values[Anum_zq_shdepend_classid - 1] = ObjectIdGetDatum(classid);
    values[Anum_zq_shdepend_objid - 1] = ObjectIdGetDatum(objid);
    values[Anum_zq_shdepend_refclassid - 1] = ObjectIdGetDatum(refclassid);
    values[Anum_zq_shdepend_refobjid - 1] = ObjectIdGetDatum(refobjid);
    values[Anum_zq_shdepend_deptype - 1] = CharGetDatum(deptype);
    HeapTuple tup = heap_formtuple(RelationGetDescr(sdepRel), values, nulls);
    simple_heap_insert(sdepRel, tup);
    // Has to follow the heap insert, which gives the tuple its place. Without index entries the
    // scans above would not find the row.
    CatalogUpdateIndexes(sdepRel, tup);
    heap_freetuple(tup);
}

// Neither looks for an existing equal row nor tests for a pin. Callers test isSharedObjectPinned
// first and call this only for a dependency not yet recorded.
void shdepAddDependency(Relation sdepRel, Oid classId, Oid objectId, Oid refclassId,
                        Oid refobjId, SharedDependencyType deptype)
{
    shdepLockAndCheckObject(refclassId, refobjId);
    InsertShdependRow(sdepRel, classIdGetDbId(classId), classId, objectId, refclassId, refobjId,
                      (char)deptype);
}

/* Deletes the object's rows that match the referenced class, object and
 * type, each when not 0. */
void shdepDropDependency(Relation sdepRel, Oid classId, Oid objectId, Oid refclassId,
                         Oid refobjId, SharedDependencyType deptype)
{
    CatalogScanDescriptor scan =
        BeginDependerScan(sdepRel, classIdGetDbId(classId), classId, objectId);
    HeapTuple tup;
    while (HeapTupleIsValid(tup = systable_getnext(scan))) {
        auto *shdepForm = (Form_zq_shdepend)GETSTRUCT(tup);
        // Zero and SHARED_DEPENDENCY_INVALID act as wildcards. With (role 20001, ACL) only that
        // role's 'a' row goes and the owner row stays; with 0, 0 and INVALID every row of the
        // object goes.
        if ((refclassId != 0 && shdepForm->refclassid != refclassId) ||
            (refobjId != 0 && shdepForm->refobjid != refobjId) ||
            (deptype != SHARED_DEPENDENCY_INVALID && shdepForm->deptype != deptype))
            continue;
        simple_heap_delete(sdepRel, &tup->t_self);
    }
    systable_endscan(scan);
}

// Makes the object's single row of this type refer to a new role. Depending on whether a row
// exists and whether the new role is pinned, the row is deleted, updated or inserted, or nothing
// is written. This suits owner rows; ACL rows can be several per object and would raise the error
// below.
void shdepChangeDep(Relation sdepRel, Oid classid, Oid objid, Oid refclassid, Oid refobjid,
                    SharedDependencyType deptype)
{
    Oid dbid = classIdGetDbId(classid);
    shdepLockAndCheckObject(refclassid, refobjid);

    HeapTuple oldtup = nullptr;
    CatalogScanDescriptor scan = BeginDependerScan(sdepRel, dbid, classid, objid);
    HeapTuple scantup;
    while (HeapTupleIsValid(scantup = systable_getnext(scan))) {
        if (((Form_zq_shdepend)GETSTRUCT(scantup))->deptype != deptype)
            continue;
        if (oldtup != nullptr)
            elog(ERROR, "multiple zq_shdepend entries for object %u/%u deptype %c", classid, objid,
                 (char)deptype);
        // The scanned tuple belongs to the scan, so a copy is kept for use after the scan ends.
        // The whole scan is read instead of stopping here, so that a second row of the type is
        // detected.
        oldtup = heap_copytuple(scantup);
    }
    systable_endscan(scan);

    // A pinned role has no dependency rows, so moving to one just removes the old row.
    if (isSharedObjectPinned(refclassid, refobjid, sdepRel)) {
        if (oldtup != nullptr)
            simple_heap_delete(sdepRel, &oldtup->t_self);
    } else if (oldtup != nullptr) {
        // The copy can be changed in place because both columns are fixed-width OIDs. It still
        // carries the t_self of the stored row, which tells the update what to replace.
        auto *shForm = (Form_zq_shdepend)GETSTRUCT(oldtup);
        shForm->refclassid = refclassid;
        shForm->refobjid = refobjid;
        simple_heap_update(sdepRel, &oldtup->t_self, oldtup);
        CatalogUpdateIndexes(sdepRel, oldtup);
    } else {
        // No old row exists when, for example, the previous owner was pinned and the new one is an
        // ordinary role.
        InsertShdependRow(sdepRel, dbid, classid, objid, refclassid, refobjid, (char)deptype);
    }
    if (oldtup != nullptr)
        heap_freetuple(oldtup);
}

/* The elements of the sorted array first that are not in the sorted array
 * second (expected to be a subset); both inputs are freed. */
int getOidListDiff(Oid *list1, int nlist1, Oid *list2, int nlist2, Oid **diff)
{
    // At least one element is allocated even for an empty first list, so the caller can free the
    // result in every case.
    Oid *result = palloc_array<Oid>(nlist1 > 0 ? nlist1 : 1);
    int i = 0, j = 0, k = 0;
    // A merge of two ascending lists. For {10, 20, 30} and {10, 30}: the 10s match and are
    // skipped, 20 is less than 30 and goes to the result, the 30s match, giving {20} and a count
    // of 1. Repeats are not collapsed: {10, 10} against {10} gives {10}.
    while (i < nlist1 && j < nlist2) {
        if (list1[i] == list2[j]) {
            i++;
            j++;
        } else if (list1[i] < list2[j]) {
            result[k++] = list1[i++];
        } else {
            // An element missing from the first list breaks the subset expectation, but is only
            // warned about and passed over; the comparison goes on.
            elog(WARNING, "invalid element %u in shorter list", list2[j]);
            j++;
        }
    }
    while (i < nlist1)
        result[k++] = list1[i++];
    // Callers must not touch either list after this. Null is accepted for a list that was never
    // allocated.
    if (list1 != nullptr)
        pfree(list1);
    if (list2 != nullptr)
        pfree(list2);
    *diff = result;
    return k;
}

void storeObjectDescription(StringInfo descs, SharedDependencyType type, ObjectAddress *object)
{
    char *objdesc = getObjectDescription(object);
    // The separator is written before each entry but the first, so the text never ends in a
    // newline.
    if (descs->len != 0)
        appendStringInfoChar(descs, '\n');
    switch (type) {
    case SHARED_DEPENDENCY_OWNER:
        appendStringInfo(descs, "owner of %s", objdesc);
        break;
    case SHARED_DEPENDENCY_ACL:
        appendStringInfo(descs, "access to %s", objdesc);
        break;
    default:
        // A pin row does not get this far: checkSharedDependencies raises its own error on one
        // before describing anything.
        elog(ERROR, "unrecognized dependency type: %d", (int)type);
    }
    pfree(objdesc);
}

} // namespace

void recordSharedDependencyOn(const ObjectAddress *depender, const ObjectAddress *referenced,
                              SharedDependencyType deptype)
{
    // A row has no field for a sub-object, so dependencies are kept for whole objects only.
    Assert(depender->objectSubId == 0);
    if (IsBootstrapProcessingMode())
        return;
    Relation sdepRel = heap_open(ZQ_SHDEPEND_RELATION_ID, RowExclusiveLock);
    // Tested before adding, so a pinned role costs neither a row nor a lock on the role.
    if (!isSharedObjectPinned(referenced->classId, referenced->objectId, sdepRel))
        shdepAddDependency(sdepRel, depender->classId, depender->objectId, referenced->classId,
                           referenced->objectId, deptype);
    heap_close(sdepRel, RowExclusiveLock);
}

// Meant for an object that has no owner row yet. A second one would make a later
// changeDependencyOnOwner fail with the "multiple entries" error; use that function to move
// ownership.
void recordDependencyOnOwner(Oid classId, Oid objectId, Oid owner)
{
    ObjectAddress myself = {classId, objectId, 0};
    ObjectAddress referenced = {ZQ_AUTHID_RELATION_ID, owner, 0};
    recordSharedDependencyOn(&myself, &referenced, SHARED_DEPENDENCY_OWNER);
}

void changeDependencyOnOwner(Oid classId, Oid objectId, Oid newOwnerId)
{
    Relation sdepRel = heap_open(ZQ_SHDEPEND_RELATION_ID, RowExclusiveLock);
    shdepChangeDep(sdepRel, classId, objectId, ZQ_AUTHID_RELATION_ID, newOwnerId,
                   SHARED_DEPENDENCY_OWNER);
    /* An owner's own privileges are not recorded. */
    shdepDropDependency(sdepRel, classId, objectId, ZQ_AUTHID_RELATION_ID, newOwnerId,
                        SHARED_DEPENDENCY_ACL);
    heap_close(sdepRel, RowExclusiveLock);
}

// Brings the ACL rows in line with a changed access list. Both member lists must be sorted and
// free of repeats, and both are freed here.
void updateAclDependencies(Oid classId, Oid objectId, Oid ownerId, bool isGrant,
                           int noldmembers, Oid *oldmembers, int nnewmembers, Oid *newmembers)
{
    Oid *diff;
    // The longer list goes first: the new one for a grant, the old one for a revoke. Granting from
    // {10, 20} to {10, 20, 30} yields {30}, one row to add; revoking from {10, 20, 30} to {10}
    // yields {20, 30}, two rows to drop.
    int ndiff = isGrant ? getOidListDiff(newmembers, nnewmembers, oldmembers, noldmembers, &diff)
                        : getOidListDiff(oldmembers, noldmembers, newmembers, nnewmembers, &diff);
    if (ndiff > 0) {
        Relation sdepRel = heap_open(ZQ_SHDEPEND_RELATION_ID, RowExclusiveLock);
        for (int i = 0; i < ndiff; i++) {
            Oid roleid = diff[i];
            // Owners and pinned roles have no ACL rows, so there is nothing to add for them on a
            // grant or to remove on a revoke.
            if (roleid == ownerId || isSharedObjectPinned(ZQ_AUTHID_RELATION_ID, roleid, sdepRel))
                continue;
            if (isGrant)
                shdepAddDependency(sdepRel, classId, objectId, ZQ_AUTHID_RELATION_ID, roleid,
                                   SHARED_DEPENDENCY_ACL);
            else
                shdepDropDependency(sdepRel, classId, objectId, ZQ_AUTHID_RELATION_ID, roleid,
                                    SHARED_DEPENDENCY_ACL);
        }
        heap_close(sdepRel, RowExclusiveLock);
    }
    pfree(diff);
}

// Returns null when nothing refers to the object, otherwise an allocated text with one line per
// dependent or summary. Dependents do not raise an error here, leaving the decision to the caller;
// only a pin does.
char *checkSharedDependencies(Oid classId, Oid objectId)
{
    struct RemoteDep {
        Oid dbOid;
        int count;
    };
    List *remDeps = NIL;
    int numLocalDeps = 0, numSharedDeps = 0, totalDeps = 0;
    StringInfoData descs;
    initStringInfo(&descs);

    Relation sdepRel = heap_open(ZQ_SHDEPEND_RELATION_ID, AccessShareLock);
    CatalogScanDescriptor scan = BeginReferenceScan(sdepRel, classId, objectId);
    HeapTuple tup;
    while (HeapTupleIsValid(tup = systable_getnext(scan))) {
        auto *sdepForm = (Form_zq_shdepend)GETSTRUCT(tup);
        if (sdepForm->deptype == SHARED_DEPENDENCY_PIN) {
            ObjectAddress object = {classId, objectId, 0};
            ereport(ERROR,
                    (errcode(ERRCODE_DEPENDENT_OBJECTS_STILL_EXIST),
                     errmsg("cannot drop %s because it is required by the database system",
                            getObjectDescription(&object))));
        }
        ObjectAddress object = {sdepForm->classid, sdepForm->objid, 0};
        // Only objects of this database and shared ones can be described by name, since another
        // database's catalogs cannot be read from here. Those are counted per database instead.
        if (sdepForm->dbid == MyDatabaseId || sdepForm->dbid == InvalidOid) {
            (sdepForm->dbid == MyDatabaseId ? numLocalDeps : numSharedDeps)++;
            // Counting goes on past the limit while describing stops; the text gathered so far is
            // then discarded below.
            if (++totalDeps <= kMaxReportedDeps)
                storeObjectDescription(&descs, (SharedDependencyType)sdepForm->deptype, &object);
        } else {
            RemoteDep *dep = nullptr;
            ListCell *cell;
            foreach (cell, remDeps) {
                if (((RemoteDep *)lfirst(cell))->dbOid == sdepForm->dbid) {
                    dep = (RemoteDep *)lfirst(cell);
                    break;
                }
            }
            if (dep == nullptr) {
                dep = palloc_object(RemoteDep);
                dep->dbOid = sdepForm->dbid;
                dep->count = 0;
                remDeps = lappend(remDeps, dep);
                // A whole other database adds one to the total, however many objects it holds,
                // because it takes one line in the text.
                totalDeps++;
            }
            dep->count++;
        }
    }
    systable_endscan(scan);
    heap_close(sdepRel, AccessShareLock);

    // With 90 local objects, 8 shared ones and 2 other databases the total is 100 and all 98
    // objects are listed. A third database makes it 101, and the 98 lines shrink to two counts.
    if (totalDeps > kMaxReportedDeps) {
        resetStringInfo(&descs);
        if (numLocalDeps > 0)
            appendStringInfo(&descs, "%d objects in this database", numLocalDeps);
        if (numSharedDeps > 0) {
            if (numLocalDeps > 0)
                appendStringInfoChar(&descs, '\n');
            appendStringInfo(&descs, "%d shared objects", numSharedDeps);
        }
    }
    ListCell *cell;
    // Follows either form of the text, so the lines for other databases appear whether or not the
    // list was summarised.
    foreach (cell, remDeps) {
        auto *dep = (RemoteDep *)lfirst(cell);
        ObjectAddress object = {ZQ_DATABASE_RELATION_ID, dep->dbOid, 0};
        if (descs.len != 0)
            appendStringInfoChar(&descs, '\n');
        appendStringInfo(&descs, "%d objects in %s", dep->count, getObjectDescription(&object));
    }
    list_free_deep(remDeps);
    if (descs.len == 0) {
        pfree(descs.data);
        return nullptr;
    }
    return descs.data;
}

// Gives a new database the template's rows under its own OID. Class and object OIDs are taken over
// unchanged, which relies on the new database being a copy of the template. Rows of shared
// objects, under database 0, are not matched.
void copyTemplateDependencies(Oid templateDbId, Oid newDbId)
{
    Relation sdepRel = heap_open(ZQ_SHDEPEND_RELATION_ID, RowExclusiveLock);
    ScanKeyData key;
    ScanKeyInit(&key, Anum_zq_shdepend_dbid, kEqual, F_OIDEQ, ObjectIdGetDatum(templateDbId));
    CatalogScanDescriptor scan =
        systable_beginscan(sdepRel, ZQ_SHDEPEND_DEPENDER_INDEX_ID, true, SnapshotNow, 1, &key);
    HeapTuple tup;
    while (HeapTupleIsValid(tup = systable_getnext(scan))) {
        auto *f = (Form_zq_shdepend)GETSTRUCT(tup);
        // The inserted rows carry the new database's OID, so they do not match the key of the scan
        // still running.
        InsertShdependRow(sdepRel, newDbId, f->classid, f->objid, f->refclassid, f->refobjid,
                          f->deptype);
    }
    systable_endscan(scan);
    heap_close(sdepRel, RowExclusiveLock);
}

void dropDatabaseDependencies(Oid databaseId)
{
    Relation sdepRel = heap_open(ZQ_SHDEPEND_RELATION_ID, RowExclusiveLock);
    ScanKeyData key;
    ScanKeyInit(&key, Anum_zq_shdepend_dbid, kEqual, F_OIDEQ, ObjectIdGetDatum(databaseId));
    CatalogScanDescriptor scan =
        systable_beginscan(sdepRel, ZQ_SHDEPEND_DEPENDER_INDEX_ID, true, SnapshotNow, 1, &key);
    HeapTuple tup;
    // Removes the rows of objects inside the database. The row for the database itself is stored
    // under 0, as its catalog is shared, so it needs the separate call below.
    while (HeapTupleIsValid(tup = systable_getnext(scan)))
        simple_heap_delete(sdepRel, &tup->t_self);
    systable_endscan(scan);
    /* The database's own rows, as a shared dependent. */
    shdepDropDependency(sdepRel, ZQ_DATABASE_RELATION_ID, databaseId, 0, 0,
                        SHARED_DEPENDENCY_INVALID);
    heap_close(sdepRel, RowExclusiveLock);
}

// Removes the rows in which the object is the dependent, not those that refer to it. The object
// must be shared or in the current database, and its class must still be in the relation cache
// lookup, which finds the database to search.
void deleteSharedDependencyRecordsFor(Oid classId, Oid objectId)
{
    Relation sdepRel = heap_open(ZQ_SHDEPEND_RELATION_ID, RowExclusiveLock);
    shdepDropDependency(sdepRel, classId, objectId, 0, 0, SHARED_DEPENDENCY_INVALID);
    heap_close(sdepRel, RowExclusiveLock);
}
