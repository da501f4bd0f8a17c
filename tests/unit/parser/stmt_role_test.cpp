// Roles, users and groups; GRANT and REVOKE of privileges and of role
// membership.
#include <gtest/gtest.h>

#include "server/parser/gram_stmt_support.h"
#include "stmt_test_util.h"

namespace
{

using stmt_test::defs;
using stmt_test::names;
using stmt_test::show;

// CREATE USER, CREATE ROLE and CREATE GROUP share one node type and differ in stmtKind. Options
// are kept in the order written, and the parser neither merges nor rejects opposites: SUPERUSER
// NOSUPERUSER gives two entries, "superuser=1 superuser=0".
TEST(StmtRole, CreateOptions)
{
    // Several spellings map to one option name. NEWROLE sets superuser, while NEWBASE has an
    // option of its own. IN ROLE and IN GROUP both give addroleto, and ROLE and USER both give
    // rolemembers, but each clause keeps its own entry: IN ROLE a, b IN GROUP c is (a,b) followed
    // by (c), not one list of three.
    static const struct {
        const char *sql;
        int kind;
        const char *options;
    } cases[] = {
        {"CREATE USER u NEWROLE", ROLESTMT_USER, "superuser=1"},
        {"CREATE USER u NONEWROLE", ROLESTMT_USER, "superuser=0"},
        {"CREATE ROLE r NEWBASE", ROLESTMT_ROLE, "newbase=1"},
        {"CREATE GROUP g", ROLESTMT_GROUP, ""},
        {"CREATE ROLE r WITH PASSWORD 'p' ENCRYPTED PASSWORD 'e' UNENCRYPTED PASSWORD 'u'",
         ROLESTMT_ROLE, "password='p' encryptedPassword='e' unencryptedPassword='u'"},
        {"CREATE ROLE r SUPERUSER NOSUPERUSER INHERIT NOINHERIT NONEWBASE CREATEROLE "
         "NOCREATEROLE LOGIN NOLOGIN",
         ROLESTMT_ROLE,
         "superuser=1 superuser=0 inherit=1 inherit=0 newbase=0 createrole=1 createrole=0 "
         "canlogin=1 canlogin=0"},
        {"CREATE USER u CONNECTION LIMIT -1 VALID UNTIL '2030-01-01' SYSID 100", ROLESTMT_USER,
         "connectionlimit=-1 validUntil='2030-01-01' sysid=100"},
        {"CREATE ROLE r IN ROLE a, b IN GROUP c ROLE d USER e, f ADMIN g", ROLESTMT_ROLE,
         "addroleto=(a,b) addroleto=(c) rolemembers=(d) rolemembers=(e,f) adminmembers=(g)"},
    };
    for (const auto &c : cases) {
        CreateRoleStmt *n = PARSE_AS(CreateRoleStmt, c.sql);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->stmtKind, c.kind) << c.sql;
        EXPECT_EQ(defs(n->options), c.options) << c.sql;
    }
}

// ALTER gives two node types: option lists and member changes become AlterRoleStmt, while SET and
// RESET become AlterRoleSetStmt.
TEST(StmtRole, AlterAndDrop)
{
    AlterRoleStmt *a = PARSE_AS(AlterRoleStmt, "ALTER ROLE r WITH NOLOGIN CONNECTION LIMIT 5");
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->roleName, "r");
    EXPECT_EQ(defs(a->options), "canlogin=0 connectionlimit=5");
    // memberAction has the add value even when no members are named, so it does not by itself show
    // that membership changes.
    EXPECT_EQ(a->memberAction, ROLE_MEMBERS_ADD);
    a = PARSE_AS(AlterRoleStmt, "ALTER USER u NEWROLE");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(defs(a->options), "superuser=1");

    a = PARSE_AS(AlterRoleStmt, "ALTER GROUP g DROP USER a, b");
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->roleName, "g");
    EXPECT_EQ(defs(a->options), "rolemembers=(a,b)");
    // Removed members sit in the same rolemembers option that CREATE ROLE uses for new ones. The
    // sign of memberAction is what tells the two apart: -1 for DROP USER and 1 for ADD USER.
    EXPECT_EQ(a->memberAction, -1);
    a = PARSE_AS(AlterRoleStmt, "ALTER GROUP g ADD USER a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->memberAction, 1);

    // SET to DEFAULT and RESET both leave the value list empty, so an empty value means going back
    // to the default. Bare words become string constants, as a, b does in search_path. TIME ZONE
    // is stored under the name timezone, a dotted name is one string, and RESET ALL uses the name
    // "all".
    static const struct {
        const char *sql;
        const char *name;
        const char *value;
    } sets[] = {
        {"ALTER ROLE r SET search_path TO a, b", "search_path", "'a','b'"},
        {"ALTER USER u SET x = DEFAULT", "x", ""},
        {"ALTER USER u SET TIME ZONE 'UTC'", "timezone", "'UTC'"},
        {"ALTER ROLE r RESET x.y", "x.y", ""},
        {"ALTER USER u RESET ALL", "all", ""},
    };
    for (const auto &c : sets) {
        AlterRoleSetStmt *s = PARSE_AS(AlterRoleSetStmt, c.sql);
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s->varName, c.name) << c.sql;
        EXPECT_EQ(names(s->varValue), c.value) << c.sql;
    }

    // The three keywords must give the same node type with the names in the order written.
    static const char *const drops[] = {"DROP ROLE a, b", "DROP USER a, b", "DROP GROUP a, b"};
    for (const char *sql : drops) {
        DropRoleStmt *d = PARSE_AS(DropRoleStmt, sql);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(names(d->roleNames), "a,b") << sql;
    }

    static const stmt_test::ErrorCase errors[] = {
        // ALTER GROUP changes only the members
        {"ALTER GROUP g LOGIN", "42601 syntax error at or near \"LOGIN\""},
    };
    stmt_test::expect_failures(errors, std::size(errors));
}

/* Grantees by name, "public" for everyone. */
std::string grantees(const List *l)
{
    std::string out;
    const ListCell *c;
    foreach (c, l) {
        const PrivGrantee *g = (const PrivGrantee *)lfirst(c);
        // A null roleName stands for PUBLIC. The angle brackets keep it apart from a role name in
        // the compared text.
        out += (out.empty() ? "" : ",") + std::string(g->roleName ? g->roleName : "<public>");
    }
    return out;
}

// ALL and ALL PRIVILEGES are stored as an empty privilege list, so an empty list means everything
// and not nothing. Object kinds are chosen by the word after ON, and a name with no such word is a
// relation. In "ON database TO x" no name follows the keyword, so database is itself the table.
TEST(StmtGrant, Privileges)
{
    static const struct {
        const char *sql;
        bool grant;
        const char *privileges;
        GrantObjectKind kind;
        const char *targets;
        const char *grantees;
        // Holds both WITH GRANT OPTION on a grant and GRANT OPTION FOR on a revoke. The node has
        // one flag for the two, to be read together with isGrant.
        bool option;
        DropBehavior behavior;
    } cases[] = {
        {"GRANT ALL ON t TO public", true, "", ACL_OBJECT_RELATION, "t", "<public>", false,
         DROP_RESTRICT},
        {"GRANT SELECT, UPDATE ON TABLE a, s.b TO x WITH GRANT OPTION", true, "select,update",
         ACL_OBJECT_RELATION, "a,s.b", "x", true, DROP_RESTRICT},
        {"GRANT ALL PRIVILEGES ON FUNCTION f(int), s.g() TO GROUP staff, PUBLIC", true, "",
         ACL_OBJECT_FUNCTION, "f(zq_catalog.int4),s.g()", "staff,<public>", false, DROP_RESTRICT},
        {"GRANT CREATE, TEMP ON DATABASE d1, d2 TO x", true, "create,temp", ACL_OBJECT_DATABASE,
         "d1,d2", "x", false, DROP_RESTRICT},
        {"GRANT USAGE ON LANGUAGE plx TO x", true, "usage", ACL_OBJECT_LANGUAGE, "plx", "x", false,
         DROP_RESTRICT},
        {"GRANT CREATE ON SCHEMA sc TO x", true, "create", ACL_OBJECT_NAMESPACE, "sc", "x", false,
         DROP_RESTRICT},
        {"GRANT CREATE ON TABLESPACE ts TO x", true, "create", ACL_OBJECT_TABLESPACE, "ts", "x",
         false, DROP_RESTRICT},
        {"GRANT REFERENCES, RULE ON database TO x", true, "references,rule", ACL_OBJECT_RELATION,
         "database", "x", false, DROP_RESTRICT},
        {"REVOKE GRANT OPTION FOR SELECT ON t FROM x CASCADE", false, "select", ACL_OBJECT_RELATION,
         "t", "x", true, DROP_CASCADE},
        {"REVOKE ALL ON SCHEMA sc FROM GROUP g, public", false, "", ACL_OBJECT_NAMESPACE, "sc",
         "g,<public>", false, DROP_RESTRICT},
    };
    for (const auto &c : cases) {
        GrantStmt *n = PARSE_AS(GrantStmt, c.sql);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->isGrant, c.grant) << c.sql;
        EXPECT_EQ(names(n->privilegeNames), c.privileges) << c.sql;
        EXPECT_EQ(n->objtype, c.kind) << c.sql;
        std::string targets;
        const ListCell *l;
        // The node type of a target depends on the object kind, so each is tested before it is
        // cast. A function is rebuilt from its name parts and argument types: f(int) gives
        // "f(zq_catalog.int4)", as int is resolved to its catalog name, and s.g() keeps its empty
        // parentheses.
        foreach (l, n->targets) {
            const Node *t = (const Node *)lfirst(l);
            if (!targets.empty())
                targets += ",";
            if (IsA(t, FuncWithArgs))
                targets += names(((const FuncWithArgs *)t)->funcname, ".") + "(" +
                           names(((const FuncWithArgs *)t)->argTypes) + ")";
            else if (IsA(t, String))
                targets += strVal(t);
            else
                targets += show(t);
        }
        EXPECT_EQ(targets, c.targets) << c.sql;
        EXPECT_EQ(grantees(n->grantees), c.grantees) << c.sql;
        EXPECT_EQ(n->withGrantOption, c.option) << c.sql;
        EXPECT_EQ(n->dropBehavior, c.behavior) << c.sql;
    }
}

// Without an ON clause the names before TO or FROM are roles, and the result is a GrantRoleStmt.
// The admin flag covers both WITH ADMIN OPTION and ADMIN OPTION FOR, and the behavior is
// DROP_RESTRICT unless CASCADE is written.
TEST(StmtGrant, RoleMembership)
{
    static const struct {
        const char *sql;
        bool grant;
        const char *roles;
        const char *grantees;
        bool admin;
        const char *grantor;
        DropBehavior behavior;
    } cases[] = {
        {"GRANT admins TO joe WITH ADMIN OPTION", true, "admins", "joe", true, nullptr,
         DROP_RESTRICT},
        {"GRANT a, b TO c, d GRANTED BY e", true, "a,b", "c,d", false, "e", DROP_RESTRICT},
        {"REVOKE a FROM b", false, "a", "b", false, nullptr, DROP_RESTRICT},
        {"REVOKE ADMIN OPTION FOR a FROM b GRANTED BY c CASCADE", false, "a", "b", true, "c",
         DROP_CASCADE},
        // a role named like the keyword is still a role
        {"REVOKE admin FROM b RESTRICT", false, "admin", "b", false, nullptr, DROP_RESTRICT},
    };
    for (const auto &c : cases) {
        GrantRoleStmt *n = PARSE_AS(GrantRoleStmt, c.sql);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->isGrant, c.grant) << c.sql;
        EXPECT_EQ(names(n->grantedRoles), c.roles) << c.sql;
        EXPECT_EQ(names(n->granteeRoles), c.grantees) << c.sql;
        EXPECT_EQ(n->withAdmin, c.admin) << c.sql;
        // EXPECT_STREQ accepts null pointers and treats two of them as equal, so a row without
        // GRANTED BY needs no separate branch.
        EXPECT_STREQ(n->grantedBy, c.grantor) << c.sql;
        EXPECT_EQ(n->dropBehavior, c.behavior) << c.sql;
    }

    // The two kinds of grant do not mix. ALL is a privilege word and needs ON, so TO is refused.
    // On a privilege grant WITH may still begin GRANT OPTION, so the error falls on ADMIN. REVOKE
    // takes its option before the privileges, so there WITH itself is the error.
    static const stmt_test::ErrorCase errors[] = {
        {"GRANT ALL TO joe", "42601 syntax error at or near \"TO\""},
        {"GRANT SELECT ON t TO x WITH ADMIN OPTION", "42601 syntax error at or near \"ADMIN\""},
        {"REVOKE SELECT ON t FROM x WITH GRANT OPTION", "42601 syntax error at or near \"WITH\""},
    };
    stmt_test::expect_failures(errors, std::size(errors));
}

} // namespace
