/*
 * Access lists, GRANT/REVOKE and privilege checks, session identity, the
 * search path and dependencies on a bootstrapped cluster.  Roles, schemas,
 * tables and dependency rows are made as catalog rows; statements come
 * from the raw parser.
 */
#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "server/catalog/aclchk.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/dependency.h"
#include "server/catalog/heap.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/namespace.h"
#include "server/catalog/syscache.h"
#include "server/foundation/fmgr.h"
#include "server/init/flatfiles.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/guc.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/ps_status.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/parsenodes.h"
#include "server/parser/parser.h"
#include "server/transam/xact.h"
#include "server/types/acl.h"
#include "server/types/array.h"
#include "tests/support/backend_fixture.h"
#include "tests/support/zq_test.h"

namespace
{

// Each test body runs inside a backend started by RunBackend, and the test passes its result on by
// expecting 0. Bodies that fit in one committed transaction go through InBackend; those that
// abort, or need several transactions, call RunBackend and drive the transaction themselves. The
// helper functions write bare catalog rows and hand back the new OID, which later calls use to
// name the object. Such rows bring no side effects along, so dependencies and flat file updates
// have to be requested separately. The current role and the search path last from step to step
// within a body, so the order of the steps matters.
class PrivilegesTest : public ZqBackendTest
{
  protected:
    /* Runs fn in a backend inside a transaction that commits. */
    void InBackend(const std::function<void()> &fn)
    {
        // The commit belongs to the checked part, so fn must leave the transaction open and
        // usable. An expected failure that may already have changed something is therefore wrapped
        // by the test in a subtransaction and rolled back before fn returns.
        EXPECT_EQ(RunBackend([&fn] {
                      StartTransactionCommand();
                      fn();
                      CommitTransactionCommand();
                  }),
                  0);
    }
};

// Even with super set, the three flags between inherit and login stay "f". GrantAndRevoke relies
// on this when it expects a second superuser to be kept from changing catalogs.
Oid AddRole(const char *name, bool super = false, bool inherit = true, bool login = true)
{
    // The values are given as text in column order, and nullptr stands for a null column. A column
    // added to the catalog has to be added here at the same position.
    return ZqBackendTest::InsertCatalogRow(ZQ_AUTHID_RELATION_ID, 0,
                                           {name, super ? "t" : "f", inherit ? "t" : "f", "f", "f",
                                            "f", login ? "t" : "f", "-1", nullptr, nullptr,
                                            nullptr});
}

// The second argument becomes a member of the first: AddMember(b, a) puts a into b. The grantor is
// 10, the bootstrap superuser.
void AddMember(Oid role, Oid member)
{
    // The strings are named locals because the value list holds only pointers to their characters,
    // which must stay valid until the insert has read them.
    std::string r = std::to_string(role), m = std::to_string(member);
    ZqBackendTest::InsertCatalogRow(ZQ_AUTH_MEMBERS_RELATION_ID, 0,
                                    {r.c_str(), m.c_str(), "10", "f"});
}

// Without an ACL the schema has the default access, which leaves other roles out. SearchPath uses
// this to get a schema that alice may not use.
Oid AddSchema(const char *name, Oid owner, const char *acl = nullptr)
{
    std::string o = std::to_string(owner);
    return ZqBackendTest::InsertCatalogRow(ZQ_NAMESPACE_RELATION_ID, 0, {name, o.c_str(), acl});
}

/* A relation's zq_class row without storage or columns. */
Oid AddRelation(const char *name, Oid nsp, Oid owner, const char *relkind = "r",
                const char *acl = nullptr)
{
    std::string n = std::to_string(nsp), o = std::to_string(owner);
    // Only the name, schema, owner, kind and ACL vary. No row type is made and the type column
    // stays 0, so a test that needs one creates its table with heap_create_with_catalog instead.
    return ZqBackendTest::InsertCatalogRow(
        ZQ_CLASS_RELATION_ID, 0,
        {name,    n.c_str(), "0", o.c_str(), "0", "0", "0", "0", "0", "0", "0", "f", "f",
         relkind, "0",       "0", "0",       "0", "0", "0", "f", "f", "f", "f", acl});
}

// The first object depends on the second, both as whole objects since the sub-object numbers are
// "0". With v first, t second and "n" as type, dropping t reports that v depends on it.
void AddDepend(Oid classid, Oid objid, Oid refclassid, Oid refobjid, const char *deptype)
{
    std::string c = std::to_string(classid), o = std::to_string(objid),
                rc = std::to_string(refclassid), ro = std::to_string(refobjid);
    ZqBackendTest::InsertCatalogRow(
        ZQ_DEPEND_RELATION_ID, 0,
        {c.c_str(), o.c_str(), "0", rc.c_str(), ro.c_str(), "0", deptype});
}

// The input function is called directly, without a lookup in the function catalog. It does look up
// the role names, so the roles must exist and a transaction must be open.
AclItem *ParseItem(const char *text)
{
    return (AclItem *)DatumGetPointer(DirectFunctionCall1(aclitemin, CStringGetDatum(text)));
}

// The result is the normalized form and can differ from what ParseItem was given: key words and
// optional blanks are gone, and quotes appear where a name needs them.
std::string ItemText(const AclItem *item)
{
    return DatumGetCString(DirectFunctionCall1(aclitemout, PointerGetDatum(item)));
}

/* The text form of a relation's ACL column, items separated by blanks. */
std::string RelAclText(Oid relid)
{
    // The array may lie inside the cached tuple, so the tuple is released only after the text has
    // been built from it.
    HeapTuple tup = SearchSysCache(CACHE_REL_BY_OID, ObjectIdGetDatum(relid), 0, 0, 0);
    bool isnull;
    Datum d = SysCacheGetAttr(CACHE_REL_BY_OID, tup, Anum_zq_class_relacl, &isnull);
    std::string text;
    if (!isnull) {
        Acl *acl = DatumGetAclP(d);
        for (int i = 0; i < ACL_NUM(acl); i++)
            text += (i ? " " : "") + ItemText(&ACL_DAT(acl)[i]);
    }
    ReleaseSysCache(tup);
    // A null column is kept apart from an empty list, which would give an empty string. Null means
    // that no GRANT or REVOKE has stored a list yet and the defaults apply.
    return isnull ? "null" : text;
}

/* Runs one GRANT or REVOKE statement as the role. */
void RunGrant(const char *sql, Oid asRole)
{
    // The grantor is worked out from the current user, so switching that is enough; the session
    // role stays as it is.
    Oid saved = GetUserId();
    SetUserId(asRole);
    // Only the first statement of the text is run, and the cast holds only for GRANT and REVOKE.
    ExecuteGrantStmt((GrantStmt *)linitial(raw_parser(sql)));
    SetUserId(saved);
}

TEST_F(PrivilegesTest, AclItemTextForm)
{
    InBackend([] {
        Oid r1 = AddRole("r1");
        AddRole("r2");
        AddRole("a b");
        // Nothing before the equals sign means PUBLIC as grantee.
        EXPECT_EQ(ItemText(ParseItem("=r/r1")), "=r/r1");
        // The key word and the blank after the slash are accepted on input but not printed. The
        // star belongs to the letter before it and marks the grant option.
        EXPECT_EQ(ItemText(ParseItem("group r2=a*r/ r1")), "r2=a*r/r1");
        EXPECT_EQ(ItemText(ParseItem("\"a b\"=X/r1")), "\"a b\"=X/r1");

        /* Without a grantor: the bootstrap superuser, with a warning. */
        AclItem *item = nullptr;
        std::string warnings = zq_capture_stderr([&] { item = ParseItem("r2=r*w"); });
        EXPECT_NE(warnings.find("WARNING:  defaulting grantor to user ID 10\n"), std::string::npos)
            << warnings;
        EXPECT_EQ(item->ai_grantor, BOOTSTRAP_SUPERUSERID);
        // Traced through "r=r*w" after the name: r sets SELECT, the star adds the grant option for
        // SELECT alone, and w sets UPDATE without an option.
        EXPECT_EQ(item->ai_privs,
                  (AclRights)(ACL_SELECT | ACL_UPDATE | ACL_GRANT_OPTION_FOR(ACL_SELECT)));

        /* A dropped role prints as its number, as grantee and grantor. */
        AclItem gone = {99999, 99998, ACL_SELECT};
        EXPECT_EQ(ItemText(&gone), "99999=r/99998");
        AclItem pub = {ACL_ID_PUBLIC, r1, ACL_ALL_RIGHTS_RELATION};
        // The letters come out in a fixed order, whatever order they were given in. A table's full
        // set is these seven; X, U, C and T belong to other kinds of objects.
        EXPECT_EQ(ItemText(&pub), "=arwdRxt/r1");

        // These cases share one error code, for malformed text. Well-formed text with an unknown
        // or overlong role name has codes of its own and is checked after the loop. In "role
        // r2=r/r1" the first word is taken for a key word because a second name follows it.
        struct {
            const char *text, *message;
        } errors[] = {
            {"=q/r1", "invalid mode character: must be one of \"arwdRxtXUCT\""},
            {"=r/r1 x", "extra garbage at the end of the ACL specification"},
            {"role r2=r/r1", "unrecognized key word: \"role\""},
            {"user /r1", "missing name"},
            {"user r2 r/r1", "missing \"=\" sign"},
            {"r2=r/", "a name must follow the \"/\" sign"},
        };
        for (const auto &e : errors) {
            SCOPED_TRACE(e.text);
            EXPECT_ZQ_ERROR(ParseItem(e.text), ERRCODE_INVALID_TEXT_REPRESENTATION, e.message);
        }
        EXPECT_ZQ_ERROR(ParseItem("nobody=r/r1"), ERRCODE_UNDEFINED_OBJECT,
                        "role \"nobody\" does not exist");
        // A name of 64 characters is refused and not cut, so an item cannot end up naming a
        // different role that shares the beginning.
        EXPECT_ZQ_ERROR(ParseItem((std::string(64, 'x') + "=r/r1").c_str()), ERRCODE_NAME_TOO_LONG,
                        "identifier too long");
    });
}

TEST_F(PrivilegesTest, AclListOperations)
{
    InBackend([] {
        Oid owner = AddRole("owner"), b = AddRole("b"), c = AddRole("c");
        Oid noinherit = AddRole("noinherit", false, false);
        AddMember(b, noinherit);
        // The default list holds one item, the owner with all rights granted by itself. With the
        // items for b and c added below this makes the three counted.
        Acl *acl = acldefault(ACL_OBJECT_RELATION, owner);
        AclItem toB = {b, owner, ACL_SELECT | ACL_GRANT_OPTION_FOR(ACL_SELECT)};
        acl = aclupdate(acl, &toB, ACL_MODECHG_ADD, owner, DROP_RESTRICT);
        AclItem toC = {c, b, ACL_SELECT};
        acl = aclupdate(acl, &toC, ACL_MODECHG_ADD, owner, DROP_RESTRICT);
        EXPECT_EQ(ACL_NUM(acl), 3);

        /* C cannot pass back to B an option that B gave C... */
        AclItem back = {b, c, ACL_SELECT | ACL_GRANT_OPTION_FOR(ACL_SELECT)};
        // Allowing this would close a circle: b and c would each hold the option through the
        // other, and the owner's revoke could no longer take it away.
        EXPECT_ZQ_ERROR(aclupdate(acl, &back, ACL_MODECHG_ADD, owner, DROP_RESTRICT),
                        ERRCODE_INVALID_GRANT_OPERATION,
                        "grant options cannot be granted back to your own grantor");

        /* ...and B's option cannot go while C holds what B granted. */
        AclItem revoke = {b, owner, ACL_GRANT_OPTION_FOR(ACL_SELECT)};
        EXPECT_ZQ_ERROR(aclupdate(acl, &revoke, ACL_MODECHG_DEL, owner, DROP_RESTRICT),
                        ERRCODE_DEPENDENT_OBJECTS_STILL_EXIST, "dependent privileges exist");
        // The result goes into a new variable because aclupdate returns a new list and leaves its
        // input alone. The checks further down still need the three items of acl.
        Acl *cascaded = aclupdate(acl, &revoke, ACL_MODECHG_DEL, owner, DROP_CASCADE);
        // Only the option is taken from b, so b keeps plain SELECT. The item of c rested on that
        // option and held nothing else, so it disappears and two items remain.
        EXPECT_EQ(ACL_NUM(cascaded), 2);
        EXPECT_EQ(aclmask(cascaded, c, owner, ACL_SELECT, ACLMASK_ALL), 0u);
        EXPECT_EQ(aclmask(cascaded, b, owner, ACL_SELECT, ACLMASK_ALL), (AclRights)ACL_SELECT);

        /* Membership without INHERIT gives no privileges, but membership. */
        EXPECT_EQ(aclmask(acl, noinherit, owner, ACL_SELECT, ACLMASK_ANY), 0u);
        // The two functions answer different questions: is_member_of_role follows every
        // membership, while has_privs_of_role stops at a role that does not inherit.
        EXPECT_TRUE(is_member_of_role(noinherit, b));
        EXPECT_FALSE(has_privs_of_role(noinherit, b));
        /* The owner holds every grant option. */
        EXPECT_EQ(aclmask(acl, owner, owner, ACL_GRANT_OPTION_FOR(ACL_UPDATE), ACLMASK_ALL),
                  ACL_GRANT_OPTION_FOR(ACL_UPDATE));

        /* A new owner already named merges into one item. */
        Acl *merged = aclnewowner(acl, b, owner);
        // With b replaced by owner, the items owner/owner and b/owner get the same grantee and
        // grantor and become one. The item of c, now granted by owner, is the second.
        EXPECT_EQ(ACL_NUM(merged), 2);
        Acl *renamed = aclnewowner(acl, owner, AddRole("other"));
        // The new role is not in the list yet, so after the replacement no two items share grantee
        // and grantor and nothing merges.
        EXPECT_EQ(ACL_NUM(renamed), 3);

        Oid *members;
        // Grantors count as well as grantees, and each role is returned once. The strict
        // comparison below checks both the ascending order and the absence of duplicates.
        EXPECT_EQ(aclmembers(acl, &members), 3);
        EXPECT_TRUE(members[0] < members[1] && members[1] < members[2]);
    });
}

TEST_F(PrivilegesTest, GrantAndRevoke)
{
    InBackend([] {
        PinBootstrapObjects();
        /* As set-up does: everybody may use public. */
        RunGrant("GRANT ALL ON SCHEMA public TO PUBLIC", BOOTSTRAP_SUPERUSERID);
        Oid r1 = AddRole("r1"), r2 = AddRole("r2"), r3 = AddRole("r3");
        (void)r3;
        Oid t = AddRelation("t", ZQ_PUBLIC_NAMESPACE, r1);

        EXPECT_ZQ_ERROR(RunGrant("GRANT SELECT, EXECUTE ON t TO r2", r1),
                        ERRCODE_INVALID_GRANT_OPERATION,
                        "invalid privilege type EXECUTE for table");
        // One bad privilege fails the whole statement: the valid SELECT beside it is not stored
        // either, and the column is still null.
        EXPECT_EQ(RelAclText(t), "null");

        RunGrant("GRANT SELECT ON t TO r2 WITH GRANT OPTION", r1);
        // The first grant turns the null column into a real list. The owner's implicit rights are
        // written out first, since they would be lost once the column is no longer null.
        EXPECT_EQ(RelAclText(t), "r1=arwdRxt/r1 r2=r*/r1");
        /* Only SELECT can be passed on: UPDATE is left out with a warning. */
        std::string warnings =
            zq_capture_stderr([&] { RunGrant("GRANT SELECT, UPDATE ON t TO r3", r2); });
        // A grantor who holds some of the options gets this warning and the statement goes on with
        // the rest. One who holds none, as r3 further down, gets an error instead.
        EXPECT_NE(warnings.find("WARNING:  not all privileges were granted\n"), std::string::npos)
            << warnings;
        // The grantor recorded for r3 is r2 and not the owner, because r2 used its own option. The
        // revoke below depends on that link.
        EXPECT_EQ(RelAclText(t), "r1=arwdRxt/r1 r2=r*/r1 r3=r/r2");

        EXPECT_ZQ_ERROR(RunGrant("REVOKE GRANT OPTION FOR SELECT ON t FROM r2", r1),
                        ERRCODE_DEPENDENT_OBJECTS_STILL_EXIST, "dependent privileges exist");
        RunGrant("REVOKE GRANT OPTION FOR SELECT ON t FROM r2 CASCADE", r1);
        // The cascade removes the item of r3, which r2 had granted, while r2 only loses the star.
        EXPECT_EQ(RelAclText(t), "r1=arwdRxt/r1 r2=r/r1");

        EXPECT_ZQ_ERROR(RunGrant("GRANT SELECT ON t TO PUBLIC WITH GRANT OPTION", r1),
                        ERRCODE_INVALID_GRANT_OPERATION,
                        "grant options can only be granted to roles");
        /* r3 holds nothing on t: it may not even try. */
        EXPECT_ZQ_ERROR(RunGrant("GRANT SELECT ON t TO r3", r3), ERRCODE_INSUFFICIENT_PRIVILEGE,
                        "permission denied for relation t");

        EXPECT_ZQ_ERROR(RunGrant("GRANT USAGE ON LANGUAGE c TO r2", BOOTSTRAP_SUPERUSERID),
                        ERRCODE_WRONG_OBJECT_TYPE, "language \"c\" is not trusted");
        EXPECT_ZQ_ERROR(
            RunGrant("REVOKE USAGE ON LANGUAGE internal FROM r2", BOOTSTRAP_SUPERUSERID),
            ERRCODE_WRONG_OBJECT_TYPE, "language \"internal\" is not trusted");

        /* zq_authid once PUBLIC lost SELECT on it. */
        RunGrant("GRANT SELECT ON zq_authid TO PUBLIC", BOOTSTRAP_SUPERUSERID);
        // Neither statement names r1, so both answers come from what PUBLIC holds.
        EXPECT_EQ(zq_class_aclcheck(ZQ_AUTHID_RELATION_ID, r1, ACL_SELECT), ACLCHECK_OK);
        RunGrant("REVOKE SELECT ON zq_authid FROM PUBLIC", BOOTSTRAP_SUPERUSERID);
        EXPECT_EQ(zq_class_aclcheck(ZQ_AUTHID_RELATION_ID, r1, ACL_SELECT), ACLCHECK_NO_PRIV);

        /* Superusers: never CREATE in the global tablespace; no changes of
         * catalogs without rolcatupdate. */
        EXPECT_EQ(zq_tablespace_aclcheck(GLOBALTABLESPACE_OID, BOOTSTRAP_SUPERUSERID, ACL_CREATE),
                  ACLCHECK_NO_PRIV);
        EXPECT_EQ(zq_tablespace_aclcheck(DEFAULTTABLESPACE_OID, BOOTSTRAP_SUPERUSERID, ACL_CREATE),
                  ACLCHECK_OK);
        Oid super2 = AddRole("super2", true);
        // With ACLMASK_ALL the result is the part of the requested rights that is held. INSERT is
        // filtered out and SELECT stays, although the role is a superuser.
        EXPECT_EQ(
            zq_class_aclmask(ZQ_CLASS_RELATION_ID, super2, ACL_INSERT | ACL_SELECT, ACLMASK_ALL),
            (AclRights)ACL_SELECT);
        EXPECT_TRUE(zq_class_ownercheck(t, r1));
        // Ownership is separate from the ACL: the SELECT that r2 still holds does not count here.
        EXPECT_FALSE(zq_class_ownercheck(t, r2));
    });
}

TEST_F(PrivilegesTest, SessionIdentity)
{
    InBackend([] {
        Oid plain = AddRole("plain"), other = AddRole("other");
        EXPECT_TRUE(superuser());
        /* The authenticated role is a superuser: any session role. */
        auto userName = [](ZQFunction fn) {
            // Both functions return a value of type name, which nameout turns into text. They take
            // no argument, so the 0 only fills the call.
            return std::string(
                DatumGetCString(DirectFunctionCall1(nameout, DirectFunctionCall1(fn, 0))));
        };
        // The second argument tells whether the new role is a superuser; the caller has to supply
        // the matching value.
        SetSessionAuthorization(plain, false);
        EXPECT_FALSE(superuser());
        EXPECT_EQ(userName(session_user), "plain");
        EXPECT_FALSE(session_auth_is_superuser);
        SetCurrentRoleId(other, false);
        EXPECT_EQ(GetUserId(), other);
        EXPECT_EQ(GetCurrentRoleId(), other);
        EXPECT_EQ(userName(current_user), "other");
        EXPECT_EQ(userName(session_user), "plain");
        // InvalidOid means no separate role is set, as after SET ROLE NONE, so the current role
        // falls back to the session role, which is plain at this point.
        SetCurrentRoleId(InvalidOid, false);
        EXPECT_EQ(GetUserId(), plain);
        SetSessionAuthorization(BOOTSTRAP_SUPERUSERID, true);
        SetCurrentRoleId(plain, false);
        // The flag follows the role set with SetCurrentRoleId, not just the session role: it is
        // false while plain is set and true again once that is undone.
        EXPECT_FALSE(session_auth_is_superuser);
        SetCurrentRoleId(InvalidOid, false);
        EXPECT_TRUE(session_auth_is_superuser);

        /* An error inside a security-definer call: the outer role again. */
        SetUserId(plain);
        // This step of an abort is called by itself, so the transaction survives and InBackend can
        // still commit it.
        AtAbort_UserId();
        EXPECT_EQ(GetUserId(), BOOTSTRAP_SUPERUSERID);
        EXPECT_STREQ(
            DatumGetCString(DirectFunctionCall1(nameout, DirectFunctionCall1(current_user, 0))),
            "zequanto");
        EXPECT_STREQ(GetUserNameFromId(other), "other");
        EXPECT_ZQ_ERROR(GetUserNameFromId(99999), ERRCODE_UNDEFINED_OBJECT,
                        "invalid role OID: 99999");

        /* Logged in as a plain role: only itself as session role. */
        CommandCounterIncrement();
        InitializeSessionUserId("plain");
        EXPECT_FALSE(session_auth_is_superuser);
        EXPECT_EQ(GetSessionUserId(), plain);
        SetSessionAuthorization(plain, false);
        EXPECT_ZQ_ERROR(SetSessionAuthorization(other, false), ERRCODE_INSUFFICIENT_PRIVILEGE,
                        "permission denied to set session authorization");
        // The refused call leaves the session role unchanged.
        EXPECT_EQ(GetSessionUserId(), plain);
    });
}

TEST_F(PrivilegesTest, SearchPath)
{
    InBackend([] {
        Oid alice = AddRole("alice");
        Oid a = AddSchema("a", 10), b = AddSchema("b", 10);
        /* From the file a missing schema is accepted and skipped. */
        SetConfigOption("search_path", "nosuch, a", GUC_SIGHUP, GUC_S_FILE);
        // Passing true includes schemas that are searched without being named. The list is
        // therefore the system catalog followed by a, which explains the length of 2 and a in
        // second place.
        List *fromFile = fetch_search_path(true);
        EXPECT_EQ(list_length(fromFile), 2);
        EXPECT_EQ(lsecond_oid(fromFile), a);
        Oid locked = AddSchema("locked", 10);
        // Besides returning the resulting path this sets it for the session, and some later calls
        // are made just for that effect.
        auto path = [](const char *setting) {
            SetConfigOption("search_path", setting, GUC_USER, GUC_S_SESSION);
            List *l = fetch_search_path(true);
            std::vector<Oid> oids;
            ListCell *c;
            foreach (c, l)
                oids.push_back(lfirst_oid(c));
            return oids;
        };
        // No schema is named after the current user, so $user drops out. The system catalog goes
        // to the front unless the setting names it, in which case it keeps its given place. A
        // repeated schema counts at its first position only: "b, a, b" gives b, a.
        struct {
            const char *setting;
            std::vector<Oid> expected;
        } cases[] = {
            {"$user,public", {ZQ_CATALOG_NAMESPACE, ZQ_PUBLIC_NAMESPACE}},
            {"public, zq_catalog", {ZQ_PUBLIC_NAMESPACE, ZQ_CATALOG_NAMESPACE}},
            {"b, a, b", {ZQ_CATALOG_NAMESPACE, b, a}},
        };
        for (const auto &c : cases)
            EXPECT_EQ(path(c.setting), c.expected) << c.setting;

        /* Only a schema the role may not use: nowhere to create in. */
        SetUserId(alice);
        // The setting is accepted because the schema exists, but a schema without usage rights is
        // left out of the effective path without an error.
        EXPECT_EQ(path("locked"), std::vector<Oid>{ZQ_CATALOG_NAMESPACE});
        (void)locked;
        RangeVar *rv = makeRangeVar(nullptr, (char *)"x");
        // The system catalog is on the path only implicitly, and an implicit schema is not a
        // target for new objects.
        EXPECT_ZQ_ERROR(RangeVarGetCreationNamespace(rv), ERRCODE_UNDEFINED_SCHEMA,
                        "no schema has been selected to create in");
        SetUserId(BOOTSTRAP_SUPERUSERID);

        /* SET checks the schemas (a check-only call just warns). */
        EXPECT_ZQ_ERROR(assign_search_path("nosuch", false, GUC_S_INTERACTIVE),
                        ERRCODE_UNDEFINED_SCHEMA, "schema \"nosuch\" does not exist");
        // A null result would mean that the value is refused. The check-only source has to accept
        // a missing schema because it may be created before the setting is used.
        EXPECT_NE(assign_search_path("nosuch", false, GUC_S_TEST), nullptr);

        /* A relation in a schema behind another of the same name. */
        path("a, b");
        Oid ta = AddRelation("t", a, 10), tb = AddRelation("t", b, 10);
        // Both tables are called t and a comes before b, so the unqualified name finds the one in
        // a. The other stays reachable with its schema name, as checked below.
        EXPECT_EQ(RelnameGetRelid("t"), ta);
        EXPECT_TRUE(RelationIsVisible(ta));
        EXPECT_FALSE(RelationIsVisible(tb));
        rv = makeRangeVar((char *)"b", (char *)"t");
        EXPECT_EQ(RangeVarGetRelid(rv, false), tb);
        rv = makeRangeVar(nullptr, (char *)"missing");
        EXPECT_ZQ_ERROR(RangeVarGetRelid(rv, false), ERRCODE_UNDEFINED_TABLE,
                        "relation \"missing\" does not exist");

        Datum schemas = DirectFunctionCall1(current_schemas, BoolGetDatum(true));
        ArrayValue *arr = DatumGetArrayValueP(schemas);
        // The path is still "a, b", and true adds the implicit system catalog in front, which
        // makes three.
        EXPECT_EQ(ARR_DIMS(arr)[0], 3);
        // Elements of type name have a fixed width and end in a zero byte, so the start of the
        // array data can be read as a C string.
        EXPECT_STREQ((char *)ARR_DATA_PTR(arr), "zq_catalog");
    });
}

TEST_F(PrivilegesTest, FunctionCandidatesAlongThePath)
{
    InBackend([] {
        Oid a = AddSchema("a", 10), b = AddSchema("b", 10);
        // The argument count is derived from the blank between type OIDs: "23" gives 1 and "23 25"
        // would give 2. A list of three or more types would need a different count.
        auto addFunc = [](const char *name, Oid nsp, const char *args) {
            std::string n = std::to_string(nsp);
            return InsertCatalogRow(ZQ_PROC_RELATION_ID, 0,
                                    {name, n.c_str(), "10", "12", "f", "f", "t", "f", "i",
                                     strchr(args, ' ') ? "2" : "1", "23", args, nullptr, nullptr,
                                     nullptr, "int4abs", "-", nullptr});
        };
        // 23 is int4 and 25 is text. The first two functions have the same signature in different
        // schemas, while the third differs in its argument type.
        Oid fa = addFunc("f", a, "23"), fb = addFunc("f", b, "23"), fbText = addFunc("f", b, "25");
        SetConfigOption("search_path", "a, b", GUC_USER, GUC_S_SESSION);
        List *name = list_make1(makeString((char *)"f"));
        std::vector<Oid> found;
        for (NameCandidateList c = FuncnameGetCandidates(name, 1); c; c = c->next)
            found.push_back(c->oid);
        // A function is hidden only by one of the same name and argument types earlier on the
        // path. That drops fb behind fa but keeps the text variant, although it is also in b.
        EXPECT_EQ(found.size(), 2u);
        EXPECT_TRUE(std::find(found.begin(), found.end(), fa) != found.end());
        EXPECT_TRUE(std::find(found.begin(), found.end(), fb) == found.end());
        EXPECT_TRUE(FunctionIsVisible(fa));
        EXPECT_FALSE(FunctionIsVisible(fb));
        EXPECT_TRUE(FunctionIsVisible(fbText));
    });
}

TEST_F(PrivilegesTest, TemporarySchema)
{
    // The body aborts its first transaction and starts another, which the single commit of
    // InBackend does not allow.
    EXPECT_EQ(
        RunBackend([] {
            StartTransactionCommand();
            Oid permanent = AddRelation("t", ZQ_PUBLIC_NAMESPACE, 10);
            RangeVar *rv = makeRangeVar(nullptr, (char *)"t");
            rv->istemp = true;
            // Asking for a place to create a temporary relation is what sets up the backend's
            // temporary schema, so this must come before anything is put into it.
            Oid temp = RangeVarGetCreationNamespace(rv);
            EXPECT_TRUE(isTempNamespace(temp));
            Oid tempRel = AddRelation("t", temp, 10);
            // For relations the temporary schema is searched although the path does not name it,
            // and ahead of the named schemas, so the permanent table is hidden.
            EXPECT_EQ(RelnameGetRelid("t"), tempRel);
            EXPECT_FALSE(RelationIsVisible(permanent));

            /* A temporary function is not a candidate unless named. */
            std::string n = std::to_string(temp);
            // This has the name and argument type of the built-in abs for int4. If the temporary
            // schema were searched for functions, it would be found and could take the place of
            // the built-in one.
            Oid f =
                InsertCatalogRow(ZQ_PROC_RELATION_ID, 0,
                                 {"abs", n.c_str(), "10", "12", "f", "f", "t", "f", "i", "1", "23",
                                  "23", nullptr, nullptr, nullptr, "int4abs", "-", nullptr});
            List *name = list_make1(makeString((char *)"abs"));
            for (NameCandidateList c = FuncnameGetCandidates(name, 1); c; c = c->next)
                EXPECT_NE(c->oid, f);
            EXPECT_FALSE(FunctionIsVisible(f));
            // The schema's name is looked up because it is not fixed. Naming the schema limits the
            // search to it, so f is the single candidate.
            List *qualified =
                list_make2(makeString(get_namespace_name(temp)), makeString((char *)"abs"));
            NameCandidateList named = FuncnameGetCandidates(qualified, 1);
            ASSERT_NE(named, nullptr);
            EXPECT_EQ(named->oid, f);
            EXPECT_EQ(named->next, nullptr);

            /* The transaction aborts: the schema is forgotten. */
            AbortCurrentTransaction();
            // The catalog lookups below need an open transaction, and the abort has ended the
            // previous one.
            StartTransactionCommand();
            EXPECT_FALSE(isTempNamespace(temp));
            EXPECT_FALSE(SearchSysCacheExists(CACHE_NSP_BY_OID, ObjectIdGetDatum(temp), 0, 0, 0));
            CommitTransactionCommand();
        }),
        0);
}

TEST_F(PrivilegesTest, DependenciesAndCascadedDrops)
{
    InBackend([] {
        PinBootstrapObjects();
        Oid s = AddSchema("s", 10);
        Oid t = AddRelation("t", s, 10), v = AddRelation("v", s, 10, "v");
        // The view can be reached from the schema in two ways, directly and through the table. The
        // cascade below has to cope with that.
        AddDepend(ZQ_CLASS_RELATION_ID, v, ZQ_CLASS_RELATION_ID, t, "n");
        AddDepend(ZQ_CLASS_RELATION_ID, t, ZQ_NAMESPACE_RELATION_ID, s, "n");
        AddDepend(ZQ_CLASS_RELATION_ID, v, ZQ_NAMESPACE_RELATION_ID, s, "n");

        ObjectAddress table = {ZQ_CLASS_RELATION_ID, t, 0};
        EXPECT_EQ(std::string(getObjectDescription(&table)), "table s.t");
        // The expected error is raised in a subtransaction, so that rolling it back undoes any
        // partial work and the outer transaction can continue and commit.
        BeginInternalSubTransaction(nullptr);
        ErrorData *e = nullptr;
        // The capture encloses the catching of the error, so notices sent before the failure are
        // still collected.
        std::string notices = zq_capture_stderr(
            [&] { e = zq_catch_error([&] { performDeletion(&table, DROP_RESTRICT); }); });
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->message, "cannot drop table s.t because other objects depend on it");
        EXPECT_STREQ(e->hint, "Use DROP ... CASCADE to drop the dependent objects too.");
        EXPECT_EQ(zq_sqlstate_text(e->sqlerrcode), "2BP01");
        FreeErrorData(e);
        EXPECT_NE(notices.find("NOTICE:  view s.v depends on table s.t\n"), std::string::npos)
            << notices;
        RollbackAndReleaseCurrentSubTransaction();
        EXPECT_TRUE(SearchSysCacheExists(CACHE_REL_BY_OID, ObjectIdGetDatum(v), 0, 0, 0));

        /* CASCADE of the schema: one notice per object it takes along. */
        ObjectAddress schema = {ZQ_NAMESPACE_RELATION_ID, s, 0};
        notices = zq_capture_stderr([&] { performDeletion(&schema, DROP_CASCADE); });
        for (const char *line :
             {"NOTICE:  drop cascades to table s.t\n", "NOTICE:  drop cascades to view s.v\n"}) {
            size_t at = notices.find(line);
            EXPECT_NE(at, std::string::npos) << line << notices;
            // Searching again behind the first hit makes sure that the line is not repeated, which
            // matters for the view with its two paths.
            EXPECT_EQ(notices.find(line, at + 1), std::string::npos) << line << notices;
        }
        for (Oid gone : {t, v})
            EXPECT_FALSE(SearchSysCacheExists(CACHE_REL_BY_OID, ObjectIdGetDatum(gone), 0, 0, 0));
        EXPECT_FALSE(SearchSysCacheExists(CACHE_NSP_BY_OID, ObjectIdGetDatum(s), 0, 0, 0));

        /* Built-in objects are pinned: no row is stored, no drop is allowed. */
        Oid u = AddRelation("u", ZQ_PUBLIC_NAMESPACE, 10);
        ObjectAddress self = {ZQ_CLASS_RELATION_ID, u, 0};
        ObjectAddress int4type = {ZQ_TYPE_RELATION_ID, INT4OID, 0};
        recordDependencyOn(&self, &int4type, DEPENDENCY_NORMAL);
        // The function returns the number of rows it removed, so 0 shows that the reference to the
        // pinned type was never stored.
        EXPECT_EQ(deleteDependencyRecordsFor(ZQ_CLASS_RELATION_ID, u), 0);
        BeginInternalSubTransaction(nullptr);
        EXPECT_ZQ_ERROR(performDeletion(&int4type, DROP_CASCADE),
                        ERRCODE_DEPENDENT_OBJECTS_STILL_EXIST,
                        "cannot drop type integer because it is required by the database system");
        RollbackAndReleaseCurrentSubTransaction();
    });
}

/* A table's row type is its internal part: it goes with the table, after
 * the table's own removal (which opens the table); what uses the row type
 * is a dependent of the table's drop. */
TEST_F(PrivilegesTest, ARowTypeGoesWithItsTable)
{
    EXPECT_EQ(
        RunBackend([] {
            StartTransactionCommand();
            PinBootstrapObjects();
            TupleDesc desc = CreateTemplateTupleDesc(1, false);
            TupleDescInitEntry(desc, 1, "a", INT4OID, -1, 0);
            // A bare catalog row is not enough here, because the test needs the row type and the
            // internal dependency that real table creation records.
            Oid t = heap_create_with_catalog("t", ZQ_PUBLIC_NAMESPACE, 0, 0, 10, desc, 'r', false,
                                             true, 0, 0, false);
            // Makes the new catalog rows visible to the lookup of the row type that follows.
            CommandCounterIncrement();
            Oid rowtype = get_rel_type_id(t);
            std::string nsp = std::to_string(ZQ_PUBLIC_NAMESPACE);
            std::string arg = std::to_string(rowtype);
            Oid f =
                InsertCatalogRow(ZQ_PROC_RELATION_ID, 0,
                                 {"f", nsp.c_str(), "10", "12", "f", "f", "t", "f", "i", "1", "23",
                                  arg.c_str(), nullptr, nullptr, nullptr, "int4abs", "-", nullptr});
            // The function row was inserted by hand, so its dependency on the argument type has to
            // be added by hand too.
            AddDepend(ZQ_PROC_RELATION_ID, f, ZQ_TYPE_RELATION_ID, rowtype, "n");

            /* Named on its own the row type is refused: the table owns it. */
            ObjectAddress type = {ZQ_TYPE_RELATION_ID, rowtype, 0};
            BeginInternalSubTransaction(nullptr);
            // CASCADE does not help: it extends to dependents of the named object, not to the
            // object that owns it.
            ErrorData *e = zq_catch_error([&] { performDeletion(&type, DROP_CASCADE); });
            ASSERT_NE(e, nullptr);
            EXPECT_STREQ(e->message, "cannot drop type t because table t requires it");
            EXPECT_STREQ(e->hint, "You may drop table t instead.");
            FreeErrorData(e);
            RollbackAndReleaseCurrentSubTransaction();
            CommitTransactionCommand();

            /* The drop comes in a later transaction, as it does in use. */
            StartTransactionCommand();
            ObjectAddress table = {ZQ_CLASS_RELATION_ID, t, 0};
            BeginInternalSubTransaction(nullptr);
            std::string notices = zq_capture_stderr(
                [&] { e = zq_catch_error([&] { performDeletion(&table, DROP_RESTRICT); }); });
            ASSERT_NE(e, nullptr);
            EXPECT_STREQ(e->message, "cannot drop table t because other objects depend on it");
            FreeErrorData(e);
            // The function depends on the row type and not on the table itself, so the notice
            // names type t. It still blocks dropping the table, because the row type would go
            // along.
            EXPECT_NE(notices.find("NOTICE:  function f(t) depends on type t\n"), std::string::npos)
                << notices;
            RollbackAndReleaseCurrentSubTransaction();

            notices = zq_capture_stderr([&] { performDeletion(&table, DROP_CASCADE); });
            EXPECT_NE(notices.find("NOTICE:  drop cascades to function f(t)\n"), std::string::npos)
                << notices;
            // Moves past the deletions so that the lookups below no longer see the removed rows.
            CommandCounterIncrement();
            EXPECT_FALSE(SearchSysCacheExists(CACHE_REL_BY_OID, ObjectIdGetDatum(t), 0, 0, 0));
            EXPECT_FALSE(
                SearchSysCacheExists(CACHE_TYPE_BY_OID, ObjectIdGetDatum(rowtype), 0, 0, 0));
            EXPECT_FALSE(SearchSysCacheExists(CACHE_PROC_BY_OID, ObjectIdGetDatum(f), 0, 0, 0));
            EXPECT_EQ(deleteDependencyRecordsFor(ZQ_TYPE_RELATION_ID, rowtype), 0)
                << "no rows left";
            CommitTransactionCommand();
        }),
        0);
}

TEST_F(PrivilegesTest, SharedDependenciesOnRoles)
{
    InBackend([] {
        PinBootstrapObjects();
        RunGrant("GRANT ALL ON SCHEMA public TO PUBLIC", BOOTSTRAP_SUPERUSERID);
        Oid owner = AddRole("owner"), reader = AddRole("reader");
        // The ownership of each schema is recorded explicitly, as AddSchema writes only the
        // schema's own row.
        for (int i = 0; i < 150; i++)
            recordDependencyOnOwner(ZQ_NAMESPACE_RELATION_ID,
                                    AddSchema(("s" + std::to_string(i)).c_str(), owner), owner);
        CommandCounterIncrement();
        // With this many dependents a plain count replaces the list. A single one, as for reader
        // below, is described by itself.
        EXPECT_STREQ(checkSharedDependencies(ZQ_AUTHID_RELATION_ID, owner),
                     "150 objects in this database");
        EXPECT_EQ(checkSharedDependencies(ZQ_AUTHID_RELATION_ID, reader), nullptr);

        Oid t = AddRelation("t", ZQ_PUBLIC_NAMESPACE, owner);
        recordDependencyOnOwner(ZQ_CLASS_RELATION_ID, t, owner);
        RunGrant("GRANT SELECT ON t TO reader, owner", owner);
        CommandCounterIncrement();
        // The wording tells an ACL entry apart from ownership. The row behind it was recorded by
        // the GRANT.
        EXPECT_STREQ(checkSharedDependencies(ZQ_AUTHID_RELATION_ID, reader), "access to table t");
        /* A pinned role records nothing; the bootstrap superuser is one. */
        changeDependencyOnOwner(ZQ_CLASS_RELATION_ID, t, BOOTSTRAP_SUPERUSERID);
        CommandCounterIncrement();
        BeginInternalSubTransaction(nullptr);
        EXPECT_ZQ_ERROR(checkSharedDependencies(ZQ_AUTHID_RELATION_ID, BOOTSTRAP_SUPERUSERID),
                        ERRCODE_DEPENDENT_OBJECTS_STILL_EXIST,
                        "cannot drop role zequanto because it is required by the database "
                        "system");
        RollbackAndReleaseCurrentSubTransaction();
        RunGrant("REVOKE SELECT ON t FROM reader", owner);
        CommandCounterIncrement();
        // Removing the role's last privilege on the table also removes its dependency, and null
        // means that nothing stands in the way of dropping the role.
        EXPECT_EQ(checkSharedDependencies(ZQ_AUTHID_RELATION_ID, reader), nullptr);
    });
}

// Returns the content unchanged, line ends included. A file that cannot be opened gives an empty
// string, so a missing file shows up as a failed comparison.
std::string ReadText(const char *path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(PrivilegesTest, FlatFilesOfRolesAndDatabases)
{
    EXPECT_EQ(RunBackend([] {
                  // Kept for the last check, which shows that the new database really changed the
                  // file.
                  const std::string before = ReadText("global/zq_database");
                  StartTransactionCommand();
                  Oid a = AddRole("a"), b = AddRole("b"), c = AddRole("c", false, true, false);
                  // The password contains a double quote and there is an expiry time, so quoting
                  // and both optional fields are covered by one line.
                  InsertCatalogRow(ZQ_AUTHID_RELATION_ID, 0,
                                   {"pw", "f", "t", "f", "f", "f", "t", "-1", "md5x\"y",
                                    "2030-01-02 03:04:05+00", nullptr});
                  AddMember(b, a);
                  AddMember(c, b);
                  InsertCatalogRow(ZQ_DATABASE_RELATION_ID, 0,
                                   {"q\"db", "10", "0", "f", "t", "-1", "0", "0", "0", "1663",
                                    nullptr, nullptr});
                  // Rows inserted directly do not request a rewrite, so both files are marked
                  // here. They are written when the transaction commits.
                  auth_file_update_needed();
                  database_file_update_needed();
                  CommitTransactionCommand();

                  /* Members in the order found; c may not log in but is listed.
                   * The expiry time as the type prints it. */
                  std::string validuntil = DatumGetCString(DirectFunctionCall1(
                      timestamptz_out,
                      DirectFunctionCall3(timestamptz_in, CStringGetDatum("2030-01-02 03:04:05+00"),
                                          ObjectIdGetDatum(InvalidOid), Int32GetDatum(-1))));
                  // Each line has the name, password and expiry time, empty if null, then the
                  // roles it belongs to. Since a is in b and b is in c, a lists both b and c. The
                  // quote inside the password is doubled.
                  EXPECT_EQ(ReadText("global/zq_auth"), "\"a\" \"\" \"\" \"b\" \"c\"\n"
                                                        "\"b\" \"\" \"\" \"c\"\n"
                                                        "\"pw\" \"md5x\"\"y\" \"" +
                                                            validuntil +
                                                            "\"\n"
                                                            "\"zequanto\" \"\" \"\"\n");
                  std::string databases = ReadText("global/zq_database");
                  // The line break in front ties the match to the start of a line, and the quote
                  // within the name is doubled as in the role file.
                  EXPECT_NE(databases.find("\n\"q\"\"db\" "), std::string::npos) << databases;
                  for (const char *file : {"global/zq_auth", "global/zq_database"}) {
                      struct stat st;
                      ASSERT_EQ(stat(file, &st), 0);
                      // The mask keeps just the permission bits. Access is for the owner alone, as
                      // the role file contains password entries.
                      EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
                  }

                  /* A rolled-back change leaves the file as it was. */
                  const std::string auth = ReadText("global/zq_auth");
                  StartTransactionCommand();
                  AddRole("gone");
                  auth_file_update_needed();
                  // The rewrite was requested before the abort, so this shows that a request is
                  // not carried out by a transaction that does not commit.
                  AbortCurrentTransaction();
                  EXPECT_EQ(ReadText("global/zq_auth"), auth);
                  /* So does a rolled-back savepoint of a committed one. */
                  StartTransactionCommand();
                  BeginInternalSubTransaction(nullptr);
                  AddRole("gone2");
                  auth_file_update_needed();
                  RollbackAndReleaseCurrentSubTransaction();
                  CommitTransactionCommand();
                  EXPECT_EQ(ReadText("global/zq_auth"), auth);

                  /* After recovery both are rebuilt from the catalogs. */
                  unlink("global/zq_auth");
                  unlink("global/zq_database");
                  BuildFlatFiles(false);
                  EXPECT_EQ(ReadText("global/zq_auth"), auth);
                  EXPECT_EQ(ReadText("global/zq_database"), databases);
                  EXPECT_NE(before, databases);
              }),
              0);
}

} // namespace
