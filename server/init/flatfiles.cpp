/*
 * The flat files of databases and roles: "global/zq_database" and
 * "global/zq_auth", plain-text copies of the shared catalogs for the
 * supervisor (authentication) and starting backends, which cannot read
 * catalogs.
 *
 * A transaction that changes databases or roles marks the file as stale
 * (database_file_update_needed, auth_file_update_needed); the mark follows
 * the subtransaction tree and is consumed at top-level commit, where the
 * file is rewritten before the commit record, so a write failure aborts
 * the transaction.  Writers of one file are serialised by an ExclusiveLock
 * on its catalog held to the end of the transaction, so the last committer
 * sees every committed change.  Each file is written under umask 077 to a
 * temporary name ("%s.%d" with the process id) and renamed over the final
 * name: readers see the old or the new complete file.  Names and passwords
 * with a line break would break the line format: such rows are left out
 * and logged (a password is never printed).
 */
#include "server/init/flatfiles.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "port/zq_sort.h"
#include "server/access/heap/heapam.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/catalog_structs.h"
#include "server/catalog/syscache.h"
#include "server/commands/dbcommands.h"
#include "server/commands/trigger.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc.h"
#include "server/foundation/pathfmt.h"
#include "server/foundation/resowner.h"
#include "server/storage/file/fd.h"
#include "server/storage/ipc.h"
#include "server/transam/snapshot.h"
#include "server/transam/transam.h"
#include "server/transam/twophase.h"
#include "server/transam/varsup.h"
#include "server/transam/xact.h"
#include "server/transam/xlogutils.h"
#include "server/types/timestamp.h"

namespace
{

SubTransactionId database_file_update_subid = InvalidSubTransactionId;
SubTransactionId auth_file_update_subid = InvalidSubTransactionId;

/* Two-phase record bits. */
constexpr uint16 FF_BIT_DATABASE = 1;
constexpr uint16 FF_BIT_AUTH = 2;

/* A field in double quotes with every double quote doubled. */
void fputs_quote(const char *str, FILE *fp)
{
    fputc('"', fp);
    for (; *str; str++) {
        fputc(*str, fp);
        if (*str == '"')
            fputc('"', fp);
    }
    fputc('"', fp);
}

bool HasLineBreak(const char *str)
{
    return strpbrk(str, "\r\n") != nullptr;
}

/* Opens the temporary file of a flat file under umask 077. */
FILE *OpenTemporary(const char *filename, char **tempname)
{
    size_t len = strlen(filename) + 16;
    *tempname = (char *)palloc(len);
    snprintf_path(*tempname, len, "%s.%d", filename, MyProcPid);
    mode_t oumask = umask(S_IRWXG | S_IRWXO);
    FILE *fp = AllocateFile(*tempname, "w");
    umask(oumask);
    if (fp == nullptr)
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not write to temporary file \"%s\": %m", *tempname)));
    return fp;
}

/* Closes the temporary file and renames it over the flat file. */
void CloseAndRename(FILE *fp, const char *tempname, const char *filename)
{
    if (ferror(fp) || FreeFile(fp) != 0)
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not write to temporary file \"%s\": %m", tempname)));
    if (rename(tempname, filename) != 0)
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not rename file \"%s\" to \"%s\": %m", tempname, filename)));
}

/* The data of a row (behind its header). */
const char *RowData(HeapTuple tuple)
{
    return (const char *)tuple->t_data + tuple->t_data->t_hoff;
}

/* Writes the flat database file; the OIDs of every database row (also of
 * one left out of the file) go to oids when it is given. */
void write_database_file(Relation drel, std::vector<Oid> *oids = nullptr)
{
    char *filename = database_getflatfilename();
    char *tempname;
    FILE *fp = OpenTemporary(filename, &tempname);

    TransactionId oldest_datfrozenxid = InvalidTransactionId;
    char oldest_datname[NAMEDATALEN] = "";
    HeapScanDescriptor scan = heap_beginscan(drel, SnapshotNow, 0, nullptr);
    HeapTuple tuple;
    while ((tuple = heap_getnext(scan, ForwardScanDirection)) != nullptr) {
        auto *dbform = (const FormData_zq_database *)RowData(tuple);
        const char *datname = NameStr(dbform->datname);
        if (oids != nullptr)
            oids->push_back(HeapTupleGetOid(tuple));
        /* The oldest frozen xid among databases that accept connections. */
        if (dbform->datallowconn && TransactionIdIsNormal(dbform->datfrozenxid) &&
            (!TransactionIdIsValid(oldest_datfrozenxid) ||
             TransactionIdPrecedes(dbform->datfrozenxid, oldest_datfrozenxid))) {
            oldest_datfrozenxid = dbform->datfrozenxid;
            snprintf(oldest_datname, sizeof(oldest_datname), "%s", datname);
        }
        if (HasLineBreak(datname)) {
            ereport(LOG, (errmsg("invalid database name \"%s\"", datname)));
            continue;
        }
        fputs_quote(datname, fp);
        fprintf(fp, " %u %u %u %u\n", HeapTupleGetOid(tuple), dbform->dattablespace,
                dbform->datfrozenxid, dbform->datvacuumxid);
    }
    heap_endscan(scan);
    CloseAndRename(fp, tempname, filename);
    pfree(tempname);
    pfree(filename);

    if (TransactionIdIsValid(oldest_datfrozenxid))
        SetTransactionIdLimit(oldest_datfrozenxid, oldest_datname);
}

struct AuthRole {
    Oid roleid;
    bool rolcanlogin;
    char *rolname;
    char *rolpassword;
    char *rolvaliduntil;
    std::vector<const char *> memberOf;
};

struct AuthMember {
    Oid roleid;
    Oid memberid;
};

/* A role's row read without a catalog descriptor: the fixed part, the
 * password (empty when null or stored out of line) and the expiry time
 * at the next 4-byte boundary. */
AuthRole ReadRole(HeapTuple tuple)
{
    auto *aform = (const FormData_zq_authid *)RowData(tuple);
    AuthRole role;
    role.roleid = HeapTupleGetOid(tuple);
    role.rolcanlogin = aform->rolcanlogin;
    role.rolname = pstrdup(NameStr(aform->rolname));
    role.rolpassword = pstrdup("");
    role.rolvaliduntil = pstrdup("");
    size_t off = sizeof(FormData_zq_authid);
    if (!heap_attisnull(tuple, Anum_zq_authid_rolpassword)) {
        const char *pw = RowData(tuple) + off;
        int32 size = (int32)VARSIZE(pw);
        if (!VARATT_IS_EXTENDED(pw))
            role.rolpassword = pnstrdup(pw + VARHDRSZ, size - VARHDRSZ);
        off += size;
    }
    if (!heap_attisnull(tuple, Anum_zq_authid_rolvaliduntil)) {
        off = (off + 3) & ~(size_t)3;
        TimestampTz validuntil;
        memcpy(&validuntil, RowData(tuple) + off, sizeof(validuntil));
        role.rolvaliduntil = DatumGetCString(
            DirectFunctionCall1(timestamptz_out, TimestampTzGetDatum(validuntil)));
    }
    return role;
}

int AuthRoleOidCmp(const void *a, const void *b)
{
    Oid x = (*(AuthRole *const *)a)->roleid, y = (*(AuthRole *const *)b)->roleid;
    return x < y ? -1 : x > y ? 1 : 0;
}

int AuthRoleNameCmp(const void *a, const void *b)
{
    return strcmp((*(AuthRole *const *)a)->rolname, (*(AuthRole *const *)b)->rolname);
}

int AuthMemberCmp(const void *a, const void *b)
{
    Oid x = ((const AuthMember *)a)->memberid, y = ((const AuthMember *)b)->memberid;
    return x < y ? -1 : x > y ? 1 : 0;
}

/* The role with the OID in the array sorted by OID, or null. */
AuthRole *FindRole(std::vector<AuthRole *> &byOid, Oid roleid)
{
    size_t lo = 0, hi = byOid.size();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (byOid[mid]->roleid == roleid)
            return byOid[mid];
        if (byOid[mid]->roleid < roleid)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

/* The roles the role is a member of, directly or through others, in
 * breadth-first order, as names. */
void CollectMemberships(AuthRole *role, std::vector<AuthRole *> &byOid,
                        const std::vector<AuthMember> &members)
{
    std::vector<Oid> found{role->roleid};
    for (size_t i = 0; i < found.size(); i++) {
        /* The run of pairs with this member, by binary search. */
        size_t lo = 0, hi = members.size();
        while (lo < hi) {
            size_t mid = (lo + hi) / 2;
            if (members[mid].memberid < found[i])
                lo = mid + 1;
            else
                hi = mid;
        }
        for (size_t j = lo; j < members.size() && members[j].memberid == found[i]; j++) {
            bool seen = false;
            for (Oid f : found)
                seen = seen || f == members[j].roleid;
            if (!seen)
                found.push_back(members[j].roleid);
        }
    }
    for (size_t i = 1; i < found.size(); i++) {
        AuthRole *other = FindRole(byOid, found[i]);
        if (other != nullptr)
            role->memberOf.push_back(other->rolname);
    }
}

void write_auth_file(Relation rel_authid, Relation rel_authmem)
{
    char *filename = auth_getflatfilename();
    char *tempname;
    FILE *fp = OpenTemporary(filename, &tempname);

    std::vector<AuthRole> roles;
    HeapScanDescriptor scan = heap_beginscan(rel_authid, SnapshotNow, 0, nullptr);
    HeapTuple tuple;
    while ((tuple = heap_getnext(scan, ForwardScanDirection)) != nullptr) {
        AuthRole role = ReadRole(tuple);
        if (HasLineBreak(role.rolname)) {
            ereport(LOG, (errmsg("invalid role name \"%s\"", role.rolname)));
            continue;
        }
        if (HasLineBreak(role.rolpassword)) {
            ereport(LOG, (errmsg("invalid role password of role \"%s\"", role.rolname)));
            continue;
        }
        roles.push_back(std::move(role));
    }
    heap_endscan(scan);

    std::vector<AuthMember> members;
    scan = heap_beginscan(rel_authmem, SnapshotNow, 0, nullptr);
    while ((tuple = heap_getnext(scan, ForwardScanDirection)) != nullptr) {
        auto *memform = (const FormData_zq_auth_members *)RowData(tuple);
        members.push_back({memform->roleid, memform->member});
    }
    heap_endscan(scan);

    std::vector<AuthRole *> order;
    for (AuthRole &role : roles)
        order.push_back(&role);
    if (!members.empty()) {
        zq_qsort(order.data(), order.size(), sizeof(AuthRole *), AuthRoleOidCmp);
        zq_qsort(members.data(), members.size(), sizeof(AuthMember), AuthMemberCmp);
        for (AuthRole *role : order)
            if (role->rolcanlogin)
                CollectMemberships(role, order, members);
    }
    /* By name, so that readers can binary-search the file. */
    zq_qsort(order.data(), order.size(), sizeof(AuthRole *), AuthRoleNameCmp);
    for (AuthRole *role : order) {
        if (!role->rolcanlogin)
            continue;
        fputs_quote(role->rolname, fp);
        fputc(' ', fp);
        fputs_quote(role->rolpassword, fp);
        fputc(' ', fp);
        fputs_quote(role->rolvaliduntil, fp);
        for (const char *name : role->memberOf) {
            fputc(' ', fp);
            fputs_quote(name, fp);
        }
        fputc('\n', fp);
    }
    CloseAndRename(fp, tempname, filename);
    pfree(tempname);
    pfree(filename);
}

/* Whether the shared catalog's first segment exists. */
bool CatalogFileExists(Oid relid)
{
    char path[32];
    snprintf_path(path, sizeof(path), "global/%u", relid);
    return access(path, F_OK) == 0;
}

} // namespace

char *database_getflatfilename(void)
{
    return pstrdup("global/zq_database");
}

char *auth_getflatfilename(void)
{
    return pstrdup("global/zq_auth");
}

void database_file_update_needed(void)
{
    if (database_file_update_subid == InvalidSubTransactionId)
        database_file_update_subid = GetCurrentSubTransactionId();
}

void auth_file_update_needed(void)
{
    if (auth_file_update_subid == InvalidSubTransactionId)
        auth_file_update_subid = GetCurrentSubTransactionId();
}

/* Installed on the shared catalogs by setupbase: a statement that changed
 * one of them marks its flat file for rewriting at commit. */
Datum flatfile_update_trigger(ZQ_FUNCTION_ARGS)
{
    if (!CALLED_AS_TRIGGER(fcinfo))
        elog(ERROR, "flatfile_update_trigger was not called by trigger manager");
    Relation rel = ((TriggerCallData *)fcinfo->context)->tg_relation;
    Oid relid = RelationGetRelid(rel);
    if (RelationGetNamespace(rel) != ZQ_CATALOG_NAMESPACE)
        elog(ERROR, "flatfile_update_trigger was called for wrong table");
    if (relid == ZQ_AUTHID_RELATION_ID || relid == ZQ_AUTH_MEMBERS_RELATION_ID)
        auth_file_update_needed();
    else if (relid == ZQ_DATABASE_RELATION_ID)
        database_file_update_needed();
    else
        elog(ERROR, "flatfile_update_trigger was called for wrong table");
    return PointerGetDatum(nullptr);
}

void BuildFlatFiles(bool database_only)
{
    XLogInitRelationCache();
    ResourceOwner owner = ResourceOwnerCreate(nullptr, "BuildFlatFiles");
    CurrentResourceOwner = owner;

    RelFileNode rnode;
    rnode.spcNode = GLOBALTABLESPACE_OID;
    rnode.dbNode = InvalidOid;
    /* A data directory whose shared catalogs have no files (made without
     * catalogs) keeps the files it has rather than empty lists. */
    rnode.relNode = ZQ_DATABASE_RELATION_ID;
    if (CatalogFileExists(ZQ_DATABASE_RELATION_ID)) {
        std::vector<Oid> databases;
        write_database_file(XLogOpenRelation(rnode), &databases);
        /* Nothing runs yet: a directory of no database is a crash's
         * leftover. */
        RemoveStrayDatabaseDirectories(databases.data(), int(databases.size()));
    }
    if (!database_only && CatalogFileExists(ZQ_AUTHID_RELATION_ID) &&
        CatalogFileExists(ZQ_AUTH_MEMBERS_RELATION_ID)) {
        rnode.relNode = ZQ_AUTHID_RELATION_ID;
        Relation rel_authid = XLogOpenRelation(rnode);
        rnode.relNode = ZQ_AUTH_MEMBERS_RELATION_ID;
        write_auth_file(rel_authid, XLogOpenRelation(rnode));
    }

    CurrentResourceOwner = nullptr;
    for (ResourceReleasePhase phase :
         {ReleasePhaseBeforeLocks, ReleasePhaseLocks, ReleasePhaseAfterLocks})
        ResourceOwnerRelease(owner, phase, true, true);
    ResourceOwnerDelete(owner);
    XLogCloseRelationCache();
}

void AtEOXact_UpdateFlatFiles(bool isCommit)
{
    if (database_file_update_subid == InvalidSubTransactionId &&
        auth_file_update_subid == InvalidSubTransactionId)
        return;
    if (!isCommit) {
        database_file_update_subid = InvalidSubTransactionId;
        auth_file_update_subid = InvalidSubTransactionId;
        return;
    }
    CommandCounterIncrement();

    /* Open every catalog before writing either file. */
    Relation drel = nullptr, arel = nullptr, mrel = nullptr;
    if (database_file_update_subid != InvalidSubTransactionId)
        drel = heap_open(ZQ_DATABASE_RELATION_ID, ExclusiveLock);
    if (auth_file_update_subid != InvalidSubTransactionId) {
        arel = heap_open(ZQ_AUTHID_RELATION_ID, ExclusiveLock);
        mrel = heap_open(ZQ_AUTH_MEMBERS_RELATION_ID, AccessShareLock);
    }
    /* The locks stay until the transaction ends. */
    if (drel != nullptr) {
        database_file_update_subid = InvalidSubTransactionId;
        write_database_file(drel);
        heap_close(drel, NoLock);
    }
    if (arel != nullptr) {
        auth_file_update_subid = InvalidSubTransactionId;
        write_auth_file(arel, mrel);
        heap_close(arel, NoLock);
        heap_close(mrel, NoLock);
    }
    SendZequhubSignal(ZHSIGNAL_FLATFILES_CHANGED);
}

void AtEOSubXact_UpdateFlatFiles(bool isCommit, SubTransactionId mySubid,
                                 SubTransactionId parentSubid)
{
    for (SubTransactionId *mark : {&database_file_update_subid, &auth_file_update_subid})
        if (*mark == mySubid)
            *mark = isCommit ? parentSubid : InvalidSubTransactionId;
}

void AtPrepare_UpdateFlatFiles(void)
{
    uint16 info = 0;
    if (database_file_update_subid != InvalidSubTransactionId)
        info |= FF_BIT_DATABASE;
    if (auth_file_update_subid != InvalidSubTransactionId)
        info |= FF_BIT_AUTH;
    if (info == 0)
        return;
    database_file_update_subid = InvalidSubTransactionId;
    auth_file_update_subid = InvalidSubTransactionId;
    RegisterTwoPhaseRecord(TWOPHASE_RMGR_FLATFILES, info, nullptr, 0);
}

void flatfile_twophase_postcommit(TransactionId, uint16 info, void *, uint32)
{
    if (info & FF_BIT_DATABASE)
        database_file_update_needed();
    if (info & FF_BIT_AUTH)
        auth_file_update_needed();
}
