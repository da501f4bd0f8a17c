/*
 * Role commands (see user.h).
 *
 * Roles are rows of the shared catalog zq_authid; memberships rows of
 * zq_auth_members (roleid has member, granted by grantor, with or without
 * the admin option).  Every command that changes a name, password, flag or
 * membership holds ExclusiveLock on zq_authid until commit, so concurrent
 * role changes queue behind each other, and marks the flat roles file for
 * rewrite at commit; ALTER ROLE ... SET touches neither.
 *
 * Passwords are always stored hashed: "md5" followed by the hex MD5 of the
 * password's bytes and the role name's bytes.  A text already in that form
 * (35 characters beginning with "md5") is stored unchanged.  Since the
 * name is the salt, a rename clears a stored password.
 *
 * Invariant: no membership loop.  AddRoleMems refuses to make a role a
 * member of anything it already (directly or indirectly) contains, and a
 * role of itself.
 */
#include "server/commands/user.h"

#include <cstring>

#include "port/md5.h"
#include "server/access/heap/heapam.h"
#include "server/access/index/genam.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/catalog_structs.h"
#include "server/catalog/dependency.h"
#include "server/catalog/indexing.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/syscache.h"
#include "server/commands/cmdsupport.h"
#include "server/foundation/elog.h"
#include "server/init/flatfiles.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/guc.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/ps_status.h"
#include "server/nodes/value.h"
#include "server/parser/gram_stmt_support.h"
#include "server/storage/lmgr/lmgr.h"
#include "server/transam/snapshot.h"
#include "server/transam/xact.h"
#include "server/types/acl.h"
#include "server/types/array.h"
#include "server/types/name.h"
#include "server/types/varlena.h"

namespace
{
// CreateRole, AlterRole and GrantRole call this ahead of its definition. Entry i of memberNames
// and entry i of memberIds must be the same role: the OIDs go into the rows, the names into the
// messages.
void AddRoleMems(const char *rolename, Oid roleid, List *memberNames, List *memberIds,
                 Oid grantorId, bool admin_opt);
// With admin_opt true just the admin option is taken back and the membership stays; with false the
// whole membership row goes.
void DelRoleMems(const char *rolename, Oid roleid, List *memberNames, List *memberIds,
                 bool admin_opt);
bool have_createrole_privilege(void);
} // namespace

bool Password_encryption = true;

namespace
{

// B-tree strategy number for equality; it has to agree with the F_OIDEQ procedure in the same scan
// key.
constexpr StrategyNumber kEqual = 3;

/* The option items of CREATE and ALTER ROLE, each given at most once. */
struct RoleOptions {
    // In this struct null means that the statement did not give the item: CREATE then uses a
    // default and ALTER leaves the column alone. The three password spellings share this field, so
    // two of them in one statement count as the same item given twice.
    DefElem *password = nullptr; /* any of the three password items */
    DefElem *superuser = nullptr;
    DefElem *inherit = nullptr;
    DefElem *createrole = nullptr;
    DefElem *newbase = nullptr;
    DefElem *canlogin = nullptr;
    DefElem *connlimit = nullptr;
    // Points the other way from the two lists below: it names existing roles that the new role is
    // to join.
    DefElem *addroleto = nullptr;
    // Filled for CREATE, and for ALTER when memberAction is set; there it holds the names to add
    // or to remove.
    DefElem *rolemembers = nullptr;
    DefElem *adminmembers = nullptr;
    DefElem *validUntil = nullptr;
};

/* Reads the items that both CREATE and ALTER accept; returns false for a
 * name it does not know. */
bool read_common_option(RoleOptions *opts, DefElem *item)
{
    // A false result leaves opts untouched, so the caller can still try the names its own
    // statement accepts before it rejects the item.
    const char *name = item->defname;
    if (strcmp(name, "password") == 0 || strcmp(name, "encryptedPassword") == 0 ||
        strcmp(name, "unencryptedPassword") == 0)
        take_option_once(&opts->password, item);
    else if (strcmp(name, "superuser") == 0)
        take_option_once(&opts->superuser, item);
    else if (strcmp(name, "inherit") == 0)
        take_option_once(&opts->inherit, item);
    else if (strcmp(name, "createrole") == 0)
        take_option_once(&opts->createrole, item);
    else if (strcmp(name, "newbase") == 0)
        take_option_once(&opts->newbase, item);
    else if (strcmp(name, "canlogin") == 0)
        take_option_once(&opts->canlogin, item);
    else if (strcmp(name, "connectionlimit") == 0)
        take_option_once(&opts->connlimit, item);
    else if (strcmp(name, "validUntil") == 0)
        take_option_once(&opts->validUntil, item);
    else
        return false;
    return true;
}

// Tries the shared names first, then those that CREATE alone accepts. The role catalog is not
// consulted, so CreateRole can call this before it tests rights or takes its lock.
RoleOptions read_create_options(List *options)
{
    RoleOptions opts;
    DefElem *sysid = nullptr;
    ListCell *lc;
    foreach (lc, options) {
        auto *item = static_cast<DefElem *>(lfirst(lc));
        if (read_common_option(&opts, item))
            continue;
        // The number given with SYSID is dropped. The local pointer exists so that
        // take_option_once can notice a second SYSID.
        if (strcmp(item->defname, "sysid") == 0) {
            take_option_once(&sysid, item);
            ereport(NOTICE, (errmsg("SYSID can no longer be specified")));
        } else if (strcmp(item->defname, "addroleto") == 0)
            take_option_once(&opts.addroleto, item);
        else if (strcmp(item->defname, "rolemembers") == 0)
            take_option_once(&opts.rolemembers, item);
        else if (strcmp(item->defname, "adminmembers") == 0)
            take_option_once(&opts.adminmembers, item);
        else
            unrecognized_option(item);
    }
    return opts;
}

// With memberAction zero a rolemembers item ends in unrecognized_option like an unknown name. The
// names addroleto and adminmembers are not accepted here, so those fields stay null for ALTER.
RoleOptions read_alter_options(List *options, int memberAction)
{
    RoleOptions opts;
    ListCell *lc;
    foreach (lc, options) {
        auto *item = static_cast<DefElem *>(lfirst(lc));
        if (read_common_option(&opts, item))
            continue;
        if (strcmp(item->defname, "rolemembers") == 0 && memberAction != 0)
            take_option_once(&opts.rolemembers, item);
        else
            unrecognized_option(item);
    }
    return opts;
}

// An item not given yields NIL, which callers can loop over or hand to AddRoleMems without a test
// of their own.
List *option_names(const DefElem *item)
{
    return item != nullptr ? reinterpret_cast<List *>(item->arg) : NIL;
}

// Keeps a missing item apart from an explicit false: with dflt true, no item gives true, while an
// item holding 0 gives false.
bool flag_value(const DefElem *item, bool dflt)
{
    return item != nullptr ? option_int(item) != 0 : dflt;
}

// Prefix and length decide: the 3 characters of md5 and 32 hex digits make the 35 of
// MD5_PASSWD_LEN.
bool is_md5_form(const char *text)
{
    return strncmp(text, "md5", 3) == 0 && strlen(text) == MD5_PASSWD_LEN;
}

/* The stored form of a password item: always hashed with the role name as
 * salt.  UNENCRYPTED, or the setting off, only earns a notice that the
 * hash is stored all the same. */
Datum stored_password(const DefElem *item, const char *rolname)
{
    const char *given = option_string(item);
    // A ready hash must not be hashed again, or the real password would no longer match it.
    // Returning here also skips the notice below, whatever the spelling of the item.
    if (is_md5_form(given))
        return PointerGetDatum(text_from_bytes(given, (int)strlen(given)));
    // The plain spelling follows the setting, while the other two carry their own wish. With
    // Password_encryption off, a password item earns the notice and an encryptedPassword item does
    // not.
    bool asked_clear = strcmp(item->defname, "unencryptedPassword") == 0 ||
                       (strcmp(item->defname, "password") == 0 && !Password_encryption);
    if (asked_clear)
        ereport(NOTICE, (errmsg("password will be stored hashed")));
    // One byte more than the 35 characters, for the terminating zero.
    char hashed[MD5_PASSWD_LEN + 1];
    if (!zq_md5_encrypt(given, rolname, strlen(rolname), hashed))
        elog(ERROR, "password encryption failed");
    return PointerGetDatum(text_from_bytes(hashed, (int)MD5_PASSWD_LEN));
}

// The type's own input function parses the text, so a malformed date raises that function's error.
// The -1 is the type modifier for no declared precision.
Datum valid_until_value(const DefElem *item)
{
    return DirectFunctionCall3(timestamptz_in, CStringGetDatum(option_string(item)),
                               ObjectIdGetDatum(InvalidOid), Int32GetDatum(-1));
}

// Both words have a meaning of their own where role names are written, as in GRANT ... TO PUBLIC
// and SET ROLE NONE, so neither may name a role.
void check_name_not_reserved(const char *name)
{
    if (strcmp(name, "public") == 0 || strcmp(name, "none") == 0)
        ereport(ERROR, (errcode(ERRCODE_RESERVED_NAME),
                        errmsg("role name \"%s\" is reserved", name)));
}

// An ERROR report does not come back. The attribute and the builtin tell the compiler so, and
// callers can use the tuple after their validity test without an else branch.
[[noreturn]] void role_does_not_exist(const char *name)
{
    ereport(ERROR,
            (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("role \"%s\" does not exist", name)));
    __builtin_unreachable();
}

/* The membership row (role has member), or null; a copy. */
HeapTuple membership_row(Oid roleid, Oid memberid)
{
    // Being a copy, the row can be updated or deleted by the callers without a ReleaseSysCache,
    // and stays usable while the cache entry behind it is invalidated.
    return SearchSysCacheCopy(CACHE_AUTHMEM_BY_ROLE_MEMBER, ObjectIdGetDatum(roleid),
                              ObjectIdGetDatum(memberid), 0, 0);
}

/* The role-membership checks AddRoleMems and DelRoleMems share. */
void check_membership_change_allowed(const char *rolename, Oid roleid, Oid grantorId)
{
    // Two levels of right. Membership in a superuser role is changed by superusers alone, and an
    // admin option on it does not help. For an ordinary role either the createrole privilege or
    // the grantor's admin option is enough.
    if (superuser_arg(roleid)) {
        if (!superuser())
            ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                            errmsg("must be superuser to alter superusers")));
    } else if (!have_createrole_privilege() && !is_admin_of_role(grantorId, roleid))
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("must have admin option on role \"%s\"", rolename)));
}

/* Deletes every zq_auth_members row whose key column (through the index
 * on it) holds the role. */
void delete_memberships(Relation membersRel, Oid indexId, AttrNumber keyColumn, Oid roleid)
{
    ScanKeyData key;
    // indexId must be an index whose first column is keyColumn, because this one equality key is
    // all that narrows the scan.
    ScanKeyInit(&key, keyColumn, kEqual, F_OIDEQ, ObjectIdGetDatum(roleid));
    CatalogScanDescriptor scan =
        systable_beginscan(membersRel, indexId, true, SnapshotNow, 1, &key);
    // Rows are deleted by their TID while the scan runs. Their index entries need no work here, as
    // vacuum removes those.
    HeapTuple tup;
    while (HeapTupleIsValid(tup = systable_getnext(scan)))
        simple_heap_delete(membersRel, &tup->t_self);
    systable_endscan(scan);
}

} // namespace

namespace
{

/* True for a superuser, else the current role's rolcreaterole. */
bool have_createrole_privilege(void)
{
    if (superuser())
        return true;
    HeapTuple tup = SearchSysCache(CACHE_ROLE_BY_OID, ObjectIdGetDatum(GetUserId()), 0, 0, 0);
    // The role of a running session can be dropped by another one. Without a row it simply has no
    // privilege, so this is no error.
    if (!HeapTupleIsValid(tup))
        return false;
    // Read out before the release, because the tuple belongs to the cache and must not be used
    // afterwards.
    bool result = ((Form_zq_authid)GETSTRUCT(tup))->rolcreaterole;
    ReleaseSysCache(tup);
    return result;
}

/* The OIDs of the named roles, in order; ERROR 42704 for an unknown one. */
List *roleNamesToIds(List *memberNames)
{
    // The result keeps the order and the length of the names, duplicates included, so that
    // AddRoleMems and DelRoleMems can walk both lists in step. No names give NIL, at which both
    // return at once.
    List *result = NIL;
    ListCell *lc;
    foreach (lc, memberNames)
        result = lappend_oid(result, get_roleid_checked(strVal(lfirst(lc))));
    return result;
}

} // namespace

// The lock is taken before the name is looked up, so two sessions creating the same role cannot
// both find the name free. The row is inserted before the memberships because they need its OID;
// an error in one of them rolls the row back too.
void CreateRole(CreateRoleStmt *stmt)
{
    RoleOptions opts = read_create_options(stmt->options);
    bool issuper = flag_value(opts.superuser, false);
    if (issuper) {
        if (!superuser())
            ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                            errmsg("must be superuser to create superusers")));
    } else if (!have_createrole_privilege())
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("permission denied to create role")));
    check_name_not_reserved(stmt->roleName);

    Relation rel = heap_open(ZQ_AUTHID_RELATION_ID, ExclusiveLock);
    if (OidIsValid(get_roleid(stmt->roleName)))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                        errmsg("role \"%s\" already exists", stmt->roleName)));

    // Left uninitialised: each column either gets a value below or is marked in nulls, and
    // heap_form_tuple ignores the value of a null column.
    Datum values[Natts_zq_authid];
    bool nulls[Natts_zq_authid] = {};
    NameData rolname;
    // The Datum below is a pointer to this local NameData, which therefore has to live until
    // heap_form_tuple has copied it.
    namestrcpy(&rolname, stmt->roleName);
    values[Anum_zq_authid_rolname - 1] = NameGetDatum(&rolname);
    values[Anum_zq_authid_rolsuper - 1] = BoolGetDatum(issuper);
    // Inheriting is on unless the statement turns it off, unlike the other flags with a fixed
    // default.
    values[Anum_zq_authid_rolinherit - 1] = BoolGetDatum(flag_value(opts.inherit, true));
    values[Anum_zq_authid_rolcreaterole - 1] = BoolGetDatum(flag_value(opts.createrole, false));
    values[Anum_zq_authid_rolnewbase - 1] = BoolGetDatum(flag_value(opts.newbase, false));
    // Has no option of its own: it follows the superuser flag, here and in AlterRole.
    values[Anum_zq_authid_rolcatupdate - 1] = BoolGetDatum(issuper);
    // The default depends on the spelling. CREATE USER makes a role that can log in, the other
    // kinds one that cannot, and an explicit item overrides either.
    values[Anum_zq_authid_rolcanlogin - 1] =
        BoolGetDatum(flag_value(opts.canlogin, stmt->stmtKind == ROLESTMT_USER));
    values[Anum_zq_authid_rolconnlimit - 1] =
        Int32GetDatum(opts.connlimit != nullptr ? option_int(opts.connlimit) : -1);
    if (opts.password != nullptr)
        values[Anum_zq_authid_rolpassword - 1] = stored_password(opts.password, stmt->roleName);
    else
        nulls[Anum_zq_authid_rolpassword - 1] = true;
    if (opts.validUntil != nullptr)
        values[Anum_zq_authid_rolvaliduntil - 1] = valid_until_value(opts.validUntil);
    else
        nulls[Anum_zq_authid_rolvaliduntil - 1] = true;
    // Settings come later through AlterRoleSet, which takes a null column as having none so far.
    nulls[Anum_zq_authid_rolconfig - 1] = true;

    HeapTuple tuple = heap_form_tuple(RelationGetDescr(rel), values, nulls);
    Oid roleid = simple_heap_insert(rel, tuple);
    CatalogUpdateIndexes(rel, tuple);

    // The new row must be visible to lookups of this same transaction, such as superuser_arg in
    // the membership check and a search for the new name. Without membership items nothing here
    // reads the row again, so the step is skipped.
    if (opts.addroleto != nullptr || opts.adminmembers != nullptr || opts.rolemembers != nullptr)
        CommandCounterIncrement();

    ListCell *lc;
    // Here the new role is the member. Each round therefore passes lists of one element, and the
    // rights are tested on the existing role.
    foreach (lc, option_names(opts.addroleto)) {
        const char *oldrolename = strVal(lfirst(lc));
        Oid oldroleid = get_roleid_checked(oldrolename);
        AddRoleMems(oldrolename, oldroleid, list_make1(makeString(stmt->roleName)),
                    list_make1_oid(roleid), GetUserId(), false);
    }
    // Administrators go first. A role named in both lists gets its row with the admin option, and
    // the second call then finds that row and just reports an existing membership.
    List *admins = option_names(opts.adminmembers);
    AddRoleMems(stmt->roleName, roleid, admins, roleNamesToIds(admins), GetUserId(), true);
    List *members = option_names(opts.rolemembers);
    AddRoleMems(stmt->roleName, roleid, members, roleNamesToIds(members), GetUserId(), false);

    // NoLock leaves the lock from heap_open in place until the transaction ends.
    heap_close(rel, NoLock);
    auth_file_update_needed();
}

void AlterRole(AlterRoleStmt *stmt)
{
    RoleOptions opts = read_alter_options(stmt->options, stmt->memberAction);

    Relation rel = heap_open(ZQ_AUTHID_RELATION_ID, ExclusiveLock);
    HeapTuple tuple = SearchSysCacheCopy(CACHE_ROLE_BY_NAME, CStringGetDatum(stmt->roleName), 0, 0, 0);
    if (!HeapTupleIsValid(tuple))
        role_does_not_exist(stmt->roleName);
    Oid roleid = HeapTupleGetOid(tuple);
    auto *form = (Form_zq_authid)GETSTRUCT(tuple);

    // Naming the superuser item is enough to need a superuser, even if it turns the flag off on an
    // ordinary role. Since this branch deals with it, the only_password list below has no test of
    // opts.superuser.
    if (form->rolsuper || opts.superuser != nullptr) {
        if (!superuser())
            ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                            errmsg("must be superuser to alter superusers")));
    } else if (!have_createrole_privilege()) {
        /* Without the privilege a role may change its own password only. */
        bool only_password = opts.inherit == nullptr && opts.createrole == nullptr &&
                             opts.newbase == nullptr && opts.canlogin == nullptr &&
                             opts.connlimit == nullptr && opts.rolemembers == nullptr &&
                             opts.validUntil == nullptr && opts.password != nullptr;
        // A statement without items fails here as well, because only_password requires a password
        // item to be present.
        if (!only_password || roleid != GetUserId())
            ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("permission denied")));
    }

    // replace picks the columns to change; where it is false the old content is kept, whatever
    // values and nulls hold.
    Datum values[Natts_zq_authid] = {};
    bool nulls[Natts_zq_authid] = {};
    bool replace[Natts_zq_authid] = {};
    // Attribute numbers count from 1, the arrays from 0. A missing item returns before replace is
    // set, so its column stays as it is, while an item holding 0 marks the column and writes
    // false.
    auto set_flag = [&](int attno, const DefElem *item) {
        if (item == nullptr)
            return;
        values[attno - 1] = BoolGetDatum(option_int(item) != 0);
        replace[attno - 1] = true;
    };
    set_flag(Anum_zq_authid_rolsuper, opts.superuser);
    set_flag(Anum_zq_authid_rolcatupdate, opts.superuser);
    set_flag(Anum_zq_authid_rolinherit, opts.inherit);
    set_flag(Anum_zq_authid_rolcreaterole, opts.createrole);
    set_flag(Anum_zq_authid_rolnewbase, opts.newbase);
    set_flag(Anum_zq_authid_rolcanlogin, opts.canlogin);
    if (opts.connlimit != nullptr) {
        values[Anum_zq_authid_rolconnlimit - 1] = Int32GetDatum(option_int(opts.connlimit));
        replace[Anum_zq_authid_rolconnlimit - 1] = true;
    }
    if (opts.password != nullptr) {
        values[Anum_zq_authid_rolpassword - 1] = stored_password(opts.password, stmt->roleName);
        replace[Anum_zq_authid_rolpassword - 1] = true;
    }
    if (opts.validUntil != nullptr) {
        values[Anum_zq_authid_rolvaliduntil - 1] = valid_until_value(opts.validUntil);
        replace[Anum_zq_authid_rolvaliduntil - 1] = true;
    }
    UpdateCatalogRow(rel, tuple, values, nulls, replace);

    if (opts.rolemembers != nullptr) {
        List *members = option_names(opts.rolemembers);
        // The membership check reads the role again through superuser_arg, and after the increment
        // it sees the row as just updated.
        CommandCounterIncrement();
        // Neither direction deals in admin options: added members come without one, and removal
        // with false takes the whole membership.
        if (stmt->memberAction == ROLE_MEMBERS_ADD)
            AddRoleMems(stmt->roleName, roleid, members, roleNamesToIds(members), GetUserId(),
                        false);
        else if (stmt->memberAction == ROLE_MEMBERS_REMOVE)
            DelRoleMems(stmt->roleName, roleid, members, roleNamesToIds(members), false);
    }
    heap_close(rel, NoLock);
    auth_file_update_needed();
}

void AlterRoleSet(AlterRoleSetStmt *stmt)
{
    char *value = flatten_set_variable_args(stmt->varName, stmt->varValue);
    Relation rel = heap_open(ZQ_AUTHID_RELATION_ID, RowExclusiveLock);
    HeapTuple tuple = SearchSysCacheCopy(CACHE_ROLE_BY_NAME, CStringGetDatum(stmt->roleName), 0, 0, 0);
    if (!HeapTupleIsValid(tuple))
        role_does_not_exist(stmt->roleName);
    // An ordinary role may change its own settings without the createrole privilege. The settings
    // of a superuser role need a superuser.
    if (((Form_zq_authid)GETSTRUCT(tuple))->rolsuper) {
        if (!superuser())
            ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                            errmsg("must be superuser to alter superusers")));
    } else if (!have_createrole_privilege() && HeapTupleGetOid(tuple) != GetUserId())
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("permission denied")));

    bool isnull;
    // A null column is passed on as a null pointer, meaning there are no settings to start from.
    Datum current = heap_getattr(tuple, Anum_zq_authid_rolconfig, RelationGetDescr(rel), &isnull);
    ArrayValue *config = ChangedSettingsArray(isnull ? nullptr : DatumGetArrayValueP(current),
                                          stmt->varName, value);
    Datum values[Natts_zq_authid] = {};
    bool nulls[Natts_zq_authid] = {};
    bool replace[Natts_zq_authid] = {};
    replace[Anum_zq_authid_rolconfig - 1] = true;
    // When no array is left, the column goes back to null, the same state that CreateRole writes.
    if (config != nullptr)
        values[Anum_zq_authid_rolconfig - 1] = PointerGetDatum(config);
    else
        nulls[Anum_zq_authid_rolconfig - 1] = true;
    UpdateCatalogRow(rel, tuple, values, nulls, replace);
    heap_close(rel, RowExclusiveLock);
}

// The roles are dropped one after another in one transaction, so an error at a later name undoes
// the earlier drops.
void DropRole(DropRoleStmt *stmt)
{
    if (!have_createrole_privilege())
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("permission denied to drop role")));
    Relation rel = heap_open(ZQ_AUTHID_RELATION_ID, ExclusiveLock);
    Relation membersRel = heap_open(ZQ_AUTH_MEMBERS_RELATION_ID, RowExclusiveLock);

    ListCell *lc;
    foreach (lc, stmt->roleNames) {
        const char *role = strVal(lfirst(lc));
        // Looked up afresh in each round. With DROP ROLE a, a the second round no longer finds the
        // row, thanks to the increment at the end of the first, and reports that the role does not
        // exist.
        HeapTuple tuple = SearchSysCacheCopy(CACHE_ROLE_BY_NAME, CStringGetDatum(role), 0, 0, 0);
        if (!HeapTupleIsValid(tuple))
            role_does_not_exist(role);
        Oid roleid = HeapTupleGetOid(tuple);
        // The two can differ inside a security definer function, where GetUserId is the owner of
        // the function and GetOuterUserId the role outside it.
        if (roleid == GetUserId() || roleid == GetOuterUserId())
            ereport(ERROR, (errcode(ERRCODE_OBJECT_IN_USE),
                            errmsg("current user cannot be dropped")));
        if (roleid == GetSessionUserId())
            ereport(ERROR, (errcode(ERRCODE_OBJECT_IN_USE),
                            errmsg("session user cannot be dropped")));
        if (((Form_zq_authid)GETSTRUCT(tuple))->rolsuper && !superuser())
            ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                            errmsg("must be superuser to drop superusers")));

        /* Nothing may come to depend on the role until we commit. */
        LockSharedObject(ZQ_AUTHID_RELATION_ID, roleid, 0, AccessExclusiveLock);
        // Null means that nothing depends on the role; otherwise the text goes into the error
        // detail. The lock has to come first, or an object could come to depend on the role
        // between this test and the delete.
        if (char *detail = checkSharedDependencies(ZQ_AUTHID_RELATION_ID, roleid))
            ereport(ERROR,
                    (errcode(ERRCODE_DEPENDENT_OBJECTS_STILL_EXIST),
                     errmsg("role \"%s\" cannot be dropped because some objects depend on it",
                            role),
                     errdetail("%s", detail)));

        simple_heap_delete(rel, &tuple->t_self);
        /* Rows naming the role as grantor only stay. */
        delete_memberships(membersRel, ZQ_AUTH_MEMBERS_ROLE_MEMBER_INDEX_ID,
                           Anum_zq_auth_members_roleid, roleid);
        // The pass above removed the members of the role, this one removes its memberships in
        // other roles. No row falls to both, since that would take a role that is a member of
        // itself.
        delete_memberships(membersRel, ZQ_AUTH_MEMBERS_MEMBER_ROLE_INDEX_ID,
                           Anum_zq_auth_members_member, roleid);
        /* A later name of the statement sees this one gone. */
        CommandCounterIncrement();
    }
    heap_close(membersRel, NoLock);
    heap_close(rel, NoLock);
    auth_file_update_needed();
}

// The OID stays the same, so the membership rows, which hold OIDs, need no change.
void RenameRole(const char *oldname, const char *newname)
{
    Relation rel = heap_open(ZQ_AUTHID_RELATION_ID, ExclusiveLock);
    HeapTuple tuple = SearchSysCacheCopy(CACHE_ROLE_BY_NAME, CStringGetDatum(oldname), 0, 0, 0);
    if (!HeapTupleIsValid(tuple))
        role_does_not_exist(oldname);
    Oid roleid = HeapTupleGetOid(tuple);
    if (roleid == GetSessionUserId())
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("session user may not be renamed")));
    if (roleid == GetOuterUserId())
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("current user may not be renamed")));
    // Renaming a role to the name it already has also ends here, because the lookup finds the role
    // itself.
    if (OidIsValid(get_roleid(newname)))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                        errmsg("role \"%s\" already exists", newname)));
    check_name_not_reserved(newname);
    if (((Form_zq_authid)GETSTRUCT(tuple))->rolsuper) {
        if (!superuser())
            ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                            errmsg("must be superuser to rename superusers")));
    } else if (!have_createrole_privilege())
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("permission denied to rename role")));

    Datum values[Natts_zq_authid] = {};
    bool nulls[Natts_zq_authid] = {};
    bool replace[Natts_zq_authid] = {};
    NameData rolname;
    namestrcpy(&rolname, newname);
    values[Anum_zq_authid_rolname - 1] = NameGetDatum(&rolname);
    replace[Anum_zq_authid_rolname - 1] = true;
    /* Stored passwords are salted with the old name: they cannot match any
     * more. */
    if (!heap_attisnull(tuple, Anum_zq_authid_rolpassword)) {
        // nulls gives the new content and replace selects the column. Without replace the old hash
        // would stay.
        nulls[Anum_zq_authid_rolpassword - 1] = true;
        replace[Anum_zq_authid_rolpassword - 1] = true;
        ereport(NOTICE, (errmsg("MD5 password cleared because of role rename")));
    }
    UpdateCatalogRow(rel, tuple, values, nulls, replace);
    heap_close(rel, NoLock);
    auth_file_update_needed();
}

// Each granted role is combined with the full list of grantees: GRANT a, b TO x, y makes two calls
// with two members each, for up to four rows. One refused pair undoes the whole statement.
void GrantRole(GrantRoleStmt *stmt)
{
    // Without a named grantor the current role is used. AddRoleMems tests whether another may be
    // named; the revoke branch does not use the value.
    Oid grantor = stmt->grantedBy != nullptr ? get_roleid_checked(stmt->grantedBy) : GetUserId();
    List *grantees = roleNamesToIds(stmt->granteeRoles);
    /* Serialises with the other role commands; zq_authid is not changed. */
    Relation rel = heap_open(ZQ_AUTHID_RELATION_ID, ExclusiveLock);
    ListCell *lc;
    foreach (lc, stmt->grantedRoles) {
        const char *rolename = strVal(lfirst(lc));
        Oid roleid = get_roleid_checked(rolename);
        if (stmt->isGrant)
            AddRoleMems(rolename, roleid, stmt->granteeRoles, grantees, grantor, stmt->withAdmin);
        else
            DelRoleMems(rolename, roleid, stmt->granteeRoles, grantees, stmt->withAdmin);
    }
    heap_close(rel, NoLock);
    auth_file_update_needed();
}

namespace
{

/* Membership changes; the name and OID lists run in parallel. */
void AddRoleMems(const char *rolename, Oid roleid, List *memberNames, List *memberIds,
                 Oid grantorId, bool admin_opt)
{
    // Returns before any test of rights, so callers need not check whether members were given.
    if (memberIds == NIL)
        return;
    check_membership_change_allowed(rolename, roleid, grantorId);
    // The call above accepts the admin option of grantorId as a right. This test keeps an ordinary
    // role from using the admin option of another by naming it as grantor.
    if (grantorId != GetUserId() && !superuser())
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("must be superuser to set grantor")));

    Relation rel = heap_open(ZQ_AUTH_MEMBERS_RELATION_ID, RowExclusiveLock);
    ListCell *nameCell, *idCell;
    forboth(nameCell, memberNames, idCell, memberIds)
    {
        const char *membername = strVal(lfirst(nameCell));
        // Example for the check below: if B is in A, adding A to B arrives with roleid B and
        // memberid A, and B is found to be a member of A. The nosuper form counts real
        // memberships, as a superuser would otherwise pass for a member of each role.
        Oid memberid = lfirst_oid(idCell);
        /* The loop check: also refuses a role as a member of itself. */
        if (is_member_of_role_nosuper(roleid, memberid))
            ereport(ERROR, (errcode(ERRCODE_INVALID_GRANT_OPERATION),
                            errmsg("role \"%s\" is a member of role \"%s\"", rolename,
                                   membername)));
        // No row leads to an insert. A row without the admin option is updated when that option is
        // asked for, and any other row earns the notice. Granting plain membership thus does not
        // take an existing admin option away.
        HeapTuple existing = membership_row(roleid, memberid);
        if (HeapTupleIsValid(existing) &&
            (!admin_opt || ((Form_zq_auth_members)GETSTRUCT(existing))->admin_option)) {
            ereport(NOTICE, (errmsg("role \"%s\" is already a member of role \"%s\"", membername,
                                    rolename)));
            continue;
        }
        Datum values[Natts_zq_auth_members];
        bool nulls[Natts_zq_auth_members] = {};
        values[Anum_zq_auth_members_roleid - 1] = ObjectIdGetDatum(roleid);
        values[Anum_zq_auth_members_member - 1] = ObjectIdGetDatum(memberid);
        values[Anum_zq_auth_members_grantor - 1] = ObjectIdGetDatum(grantorId);
        values[Anum_zq_auth_members_admin_option - 1] = BoolGetDatum(admin_opt);
        if (HeapTupleIsValid(existing)) {
            // roleid and member are filled in values but not marked, since the row found already
            // holds them. The grantor changes to whoever gives the admin option.
            bool replace[Natts_zq_auth_members] = {};
            replace[Anum_zq_auth_members_grantor - 1] = true;
            replace[Anum_zq_auth_members_admin_option - 1] = true;
            UpdateCatalogRow(rel, existing, values, nulls, replace);
        } else {
            HeapTuple tuple = heap_form_tuple(RelationGetDescr(rel), values, nulls);
            simple_heap_insert(rel, tuple);
            CatalogUpdateIndexes(rel, tuple);
        }
        /* The loop check of the next member sees this one. */
        CommandCounterIncrement();
    }
    heap_close(rel, NoLock);
}

void DelRoleMems(const char *rolename, Oid roleid, List *memberNames, List *memberIds,
                 bool admin_opt)
{
    if (memberIds == NIL)
        return;
    // The right is judged for the current role; who once granted the membership plays no part.
    check_membership_change_allowed(rolename, roleid, GetUserId());

    Relation rel = heap_open(ZQ_AUTH_MEMBERS_RELATION_ID, RowExclusiveLock);
    ListCell *nameCell, *idCell;
    forboth(nameCell, memberNames, idCell, memberIds)
    {
        const char *membername = strVal(lfirst(nameCell));
        HeapTuple existing = membership_row(roleid, lfirst_oid(idCell));
        // A missing membership is a warning, so the remaining members are still worked through.
        if (!HeapTupleIsValid(existing)) {
            ereport(WARNING, (errmsg("role \"%s\" is not a member of role \"%s\"", membername,
                                     rolename)));
            continue;
        }
        if (!admin_opt)
            simple_heap_delete(rel, &existing->t_self);
        else {
            // The row stays and loses its admin option; if it had none, it is rewritten with the
            // same flag.
            Datum values[Natts_zq_auth_members] = {};
            bool nulls[Natts_zq_auth_members] = {};
            bool replace[Natts_zq_auth_members] = {};
            values[Anum_zq_auth_members_admin_option - 1] = BoolGetDatum(false);
            replace[Anum_zq_auth_members_admin_option - 1] = true;
            UpdateCatalogRow(rel, existing, values, nulls, replace);
        }
        // For a member listed twice, the second round sees the delete of the first and warns.
        // Otherwise it would find the old row and try to delete it again.
        CommandCounterIncrement();
    }
    heap_close(rel, NoLock);
}

} // namespace
