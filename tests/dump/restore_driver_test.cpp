/*
 * The restore driver on the synthetic dump: the script it prints, what
 * the restore options change, the listing and list files.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/dump/archive_test_support.h"

namespace
{

// Restores small archives under different options and checks what comes out: the SQL script, the
// messages, the exit status or the table of contents. Most option checks are tables of cases run
// by expectScripts, which hands one of the entry-adding functions and a case's options to
// plainScriptOf and then searches the text. The tests of list files, listings and failures first
// write an archive file and restore it through restoreToScript or runInChild, because the status
// and the standard error output matter there too. Where an order is expected, it is checked by
// position in the text, so the scripts are never run.
class RestoreDriverTest : public ArchiveTest
{
};

// A miss is recorded as a failure but does not stop the test, so the caller goes on with npos.
// That is the largest size_t: an EXPECT_LT with it on the right still passes, and substr(0, npos)
// takes the whole text. The recorded failure is what makes the test fail then.
size_t at(const std::string &text, const std::string &what)
{
    size_t pos = text.find(what);
    EXPECT_NE(pos, std::string::npos) << "missing: " << what << "\nin:\n" << text;
    return pos;
}

/* What a restore's script must hold, in this order, and must not hold. */
struct ScriptCase {
    // Serves only as the trace label that names the case in a failure message.
    const char *what;
    // May be left empty, as the cases written with {} do; it is passed to plainScriptOf as it is.
    std::function<void(RestoreOptions *)> options;
    // Each text is searched for after the end of the one before it, so listing a text twice
    // requires two separate occurrences, and a text that occurs just before its predecessor does
    // not count.
    std::vector<std::string> present;
    // Searched for in the whole script, with no regard to where the required texts were found.
    std::vector<std::string> absent;
};

/* Each case's script of the entries that `entries` adds. */
void expectScripts(const std::function<void(Archive *)> &entries,
                   const std::vector<ScriptCase> &cases)
{
    for (const ScriptCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::string script = plainScriptOf(entries, c.options);
        // The end of the last match, where the next search starts. If "CREATE TABLE" is found at
        // 100, the following text must begin at 112 or later, so matches cannot overlap.
        size_t from = 0;
        for (const std::string &p : c.present) {
            size_t pos = script.find(p, from);
            EXPECT_NE(pos, std::string::npos) << "missing in order: " << p << "\n" << script;
            // After a miss the starting point stays where it was, so one missing text is reported
            // once and the later ones are still checked from the last match.
            if (pos != std::string::npos)
                from = pos + p.size();
        }
        for (const std::string &a : c.absent)
            EXPECT_EQ(script.find(a), std::string::npos) << "present: " << a << "\n" << script;
    }
}

TEST_F(RestoreDriverTest, PlainScript)
{
    // The whole script is compared, blank lines included. The search path is set once for the
    // table and the function, as both are in s. The public schema, entry 3 of the archive's
    // listing, leaves no trace here; it shows up when dropFirst is set. CREATE uses bare names,
    // which rely on the search path, while ALTER ... OWNER names the schema too.
    std::string expected = "--\n-- ZequantoDB database dump\n--\n\n"
                           "SET client_encoding = 'UTF8';\n"
                           "SET check_function_bodies = false;\n"
                           "SET client_min_messages = warning;\n\n"
                           "--\n-- Name: s; Type: SCHEMA; Schema: -; Owner: bob\n--\n\n"
                           "CREATE SCHEMA s;\n\n\n"
                           "ALTER SCHEMA s OWNER TO bob;\n\n"
                           "SET search_path = s, zq_catalog;\n\n"
                           "SET default_tablespace = '';\n\n"
                           "SET default_with_oids = false;\n\n"
                           "--\n-- Name: MyTab; Type: TABLE; Schema: s; Owner: bob; Tablespace: \n--\n\n"
                           "CREATE TABLE \"MyTab\" (\n    a integer,\n    b text\n);\n\n\n"
                           "ALTER TABLE s.\"MyTab\" OWNER TO bob;\n\n"
                           "--\n-- Name: f(integer); Type: FUNCTION; Schema: s; Owner: carol\n--\n\n"
                           "CREATE FUNCTION f(integer) RETURNS integer\n"
                           "    AS $$select $1; -- one$$\n    LANGUAGE sql;\n\n\n"
                           "ALTER FUNCTION s.f(integer) OWNER TO carol;\n\n"
                           "--\n-- Data for Name: MyTab; Type: TABLE DATA; Schema: s; Owner: bob\n--\n\n"
                           "COPY \"MyTab\" (a, b) FROM stdin;\n";
    // The rows must reach the script exactly as the pieces that the dump wrote, joined with
    // nothing between them.
    for (const std::string &piece : syntheticDataPieces())
        expected += piece;
    // The sequence entry has an empty schema, printed as "Schema: ;", and does not change the
    // search path. The large objects do change it, so it must be set back to s before the
    // privileges, whose statements use the bare table name. The C++ text \\\\000 is \\000 in the
    // script, one level of escaping for the string literal and one for the byte it stands for. The
    // second object is empty and gets no lowrite.
    expected += "--\n-- Name: sq; Type: SEQUENCE SET; Schema: ; Owner: bob\n--\n\n"
                "SELECT zq_catalog.setval('sq', 3, true);\n\n\n"
                "--\n-- Data for Name: BLOBS; Type: BLOBS; Schema: -; Owner: \n--\n\n"
                "SET search_path = zq_catalog;\n\n"
                "BEGIN;\n\n"
                "SELECT lo_open(lo_create(16400), 131072);\n"
                "SELECT lowrite(0, 'blob\\\\000data\\\\012');\n"
                "SELECT lo_close(0);\n\n"
                "SELECT lo_open(lo_create(16401), 131072);\n"
                "SELECT lo_close(0);\n\n"
                "COMMIT;\n\n"
                "SET search_path = s, zq_catalog;\n\n"
                "--\n-- Name: MyTab; Type: ACL; Schema: s; Owner: bob\n--\n\n"
                "REVOKE ALL ON TABLE \"MyTab\" FROM PUBLIC;\n"
                "GRANT SELECT ON TABLE \"MyTab\" TO PUBLIC;\n\n\n"
                "--\n-- ZequantoDB database dump complete\n--\n\n";
    EXPECT_EQ(syntheticPlainScript(), expected);
}

TEST_F(RestoreDriverTest, OptionsShapeTheScript)
{
    // Objects are made in the order schema s, schema public, table, function, so the first case
    // expects the drops as function, table, public, s. In the session authorization case 'bob' is
    // listed twice: the second match must come after BEGIN, which proves that the session is
    // switched again for the GRANT once the large objects are done.
    const std::vector<ScriptCase> cases = {
        {"drops first, in reverse order; the public schema with -c",
         [](RestoreOptions *o) { o->dropFirst = 1; },
         {"DROP FUNCTION s.f(integer);", "DROP TABLE s.\"MyTab\";", "DROP SCHEMA public;",
          "DROP SCHEMA s;", "CREATE SCHEMA s;", "CREATE SCHEMA public;", "BEGIN;",
          /* a large object that is there goes in the transaction that
           * makes it again */
          "SELECT lo_unlink(loid) FROM zq_catalog.zq_largeobject WHERE loid = '16400' AND "
          "lopageno = 0;\nSELECT lo_open(lo_create(16400), 131072);\n",
          "SELECT lo_unlink(loid) FROM zq_catalog.zq_largeobject WHERE loid = '16401' AND "
          "lopageno = 0;\nSELECT lo_open(lo_create(16401), 131072);\n"},
         {}},
        {"-O: a plain CREATE SCHEMA, no ownership",
         [](RestoreOptions *o) { o->noOwner = 1; },
         {"CREATE SCHEMA s;\n\n\n", "CREATE TABLE"},
         {"OWNER TO", "SESSION AUTHORIZATION"}},
        {"ownership by SET SESSION AUTHORIZATION, issued again after privileges; the "
         "schema made by the restoring user and given away, and so the function of a role "
         "without rights on it, the rows loaded by the restoring user",
         [](RestoreOptions *o) { o->useSessionAuth = 1; },
         {"CREATE SCHEMA s;", "ALTER SCHEMA s OWNER TO bob;",
          "SET SESSION AUTHORIZATION 'bob';\n\n", "CREATE TABLE",
          "SET SESSION AUTHORIZATION DEFAULT;\n\n", "CREATE FUNCTION",
          "ALTER FUNCTION s.f(integer) OWNER TO carol;", "COPY", "setval", "BEGIN;",
          "SET SESSION AUTHORIZATION 'bob';\n\n", "GRANT SELECT"},
         {"TABLE s.\"MyTab\" OWNER TO", "SET SESSION AUTHORIZATION 'carol'"}},
        {"schema only",
         [](RestoreOptions *o) { o->schemaOnly = 1; },
         {"CREATE TABLE", "GRANT SELECT"},
         {"COPY", "setval", "lo_open"}},
        {"data only, triggers disabled by the superuser",
         [](RestoreOptions *o) {
             // Loading rows while triggers are off needs a switch to the superuser first, so the
             // first required text joins the SET SESSION AUTHORIZATION and the ALTER TABLE without
             // a gap. The triggers must be on again before the sequence and the large objects
             // follow.
             o->dataOnly = 1;
             o->disableTriggers = 1;
             // The cast gives a string literal to a char * field, so nothing may write to it or
             // free it. The same holds for the other names set this way below.
             o->superuser = (char *)"admin";
         },
         {"SET SESSION AUTHORIZATION 'admin';\n\nALTER TABLE \"MyTab\" DISABLE TRIGGER ALL;\n\n",
          "COPY", "ALTER TABLE \"MyTab\" ENABLE TRIGGER ALL;\n\n", "setval", "lo_open"},
         {"CREATE", "GRANT"}},
        {"a table by name in a schema",
         [](RestoreOptions *o) {
             // With selectTables set the table brings its rows along but not its privileges: GRANT
             // must be missing here, while the next case, which names the schema alone, expects
             // it.
             o->selectByName = o->selectTables = 1;
             o->schemaName = (char *)"s";
             o->tableName = (char *)"MyTab";
         },
         {"CREATE TABLE", "COPY"},
         {"CREATE SCHEMA", "CREATE FUNCTION", "setval", "lo_open", "GRANT"}},
        {"a schema alone: all of it, with the schema itself",
         [](RestoreOptions *o) {
             // With no kind selected, everything that carries schema s is restored. The sequence
             // entry has an empty schema and the large objects have none, so neither setval nor
             // lo_open may appear.
             o->selectByName = 1;
             o->schemaName = (char *)"s";
         },
         {"CREATE SCHEMA s;", "CREATE TABLE", "CREATE FUNCTION", "COPY", "GRANT SELECT"},
         {"setval", "lo_open"}},
        {"a function by name", [](RestoreOptions *o) {
             // The name to match includes the argument types, since that is how the entry's tag is
             // written: f(integer), not f.
             o->selectByName = o->selectFunctions = 1;
             o->functionName = (char *)"f(integer)";
         },
         {"CREATE FUNCTION"},
         {"CREATE TABLE", "COPY"}},
        {"no privileges", [](RestoreOptions *o) { o->skipPrivileges = 1; },
         {"CREATE TABLE", "COPY"},
         {"GRANT"}},
    };
    expectScripts(addSyntheticEntries, cases);
}

/* Roles that own objects in each other's schemas, and objects that their
 * owners may not make themselves. */
void addOwnersEntries(Archive *a)
{
    // Shortens the calls below: the dump id doubles as the object id, and there is no tablespace,
    // COPY statement or data. The dependency list is a parameter of the lambda, so the pointer
    // taken from it is valid only until the call returns.
    auto entry = [a](DumpId id, const char *tag, const char *schema, const char *owner,
                     const char *kind, const char *create, const char *drop,
                     std::vector<DumpId> deps) {
        ArchiveEntry(a, CatalogId{0, (Oid)id}, id, tag, schema, nullptr, owner, false, kind, create,
                     drop, nullptr, deps.data(), (int)deps.size(), nullptr, nullptr);
    };
    entry(1, "alices", nullptr, "alice", "SCHEMA", "CREATE SCHEMA alices;\n",
          "DROP SCHEMA alices;\n", {});
    // Leaves alice with all rights on her schema and bob with CREATE and USAGE. Bob can make his
    // table in his own session only once these have been granted, which is why the session
    // authorization cases expect this entry straight after the schema and not at the end.
    entry(2, "alices", nullptr, "alice", "ACL",
          "REVOKE ALL ON SCHEMA alices FROM PUBLIC;\nREVOKE ALL ON SCHEMA alices FROM alice;\n"
          "GRANT ALL ON SCHEMA alices TO alice;\nGRANT CREATE,USAGE ON SCHEMA alices TO bob;\n",
          "", {1});
    // The two languages differ in the word TRUSTED, and the restore has to tell them apart by it:
    // in_plu is made by the restoring user and given away, in_plt in alice's own session. Neither
    // language has a schema or an owner.
    entry(3, "plu", nullptr, "", "PROCEDURAL LANGUAGE", "CREATE PROCEDURAL LANGUAGE plu;\n",
          "DROP PROCEDURAL LANGUAGE plu;\n", {});
    entry(4, "plt", nullptr, "", "PROCEDURAL LANGUAGE", "CREATE TRUSTED PROCEDURAL LANGUAGE plt;\n",
          "DROP PROCEDURAL LANGUAGE plt;\n", {});
    // Bob owns a table in alice's schema. Thanks to the grant above, it is made in his session and
    // needs no OWNER TO.
    entry(5, "keys", "alices", "bob", "TABLE", "CREATE TABLE keys (\n    id integer\n);\n",
          "DROP TABLE alices.keys;\n", {1});
    // Alice owns this table, but its parent, entry 5, belongs to bob. The dependency on 5 links
    // the two, and the table is therefore made by the restoring user and then given to alice.
    entry(6, "more_keys", "alices", "alice", "TABLE",
          "CREATE TABLE more_keys (\n    x integer\n)\nINHERITS (keys);\n",
          "DROP TABLE alices.more_keys;\n", {1, 5});
    // Depends on the schema alone: the archive has no entry for language c, so its definition is
    // the one place that names the language.
    entry(7, "in_c(integer)", "alices", "alice", "FUNCTION",
          "CREATE FUNCTION in_c(integer) RETURNS integer\n    AS 'm', 'f'\n    LANGUAGE c;\n",
          "DROP FUNCTION alices.in_c(integer);\n", {1});
    entry(8, "in_plu(integer)", "alices", "alice", "FUNCTION",
          "CREATE FUNCTION in_plu(integer) RETURNS integer\n    AS $$x$$\n    LANGUAGE plu;\n",
          "DROP FUNCTION alices.in_plu(integer);\n", {1, 3});
    entry(9, "in_plt(integer)", "alices", "alice", "FUNCTION",
          "CREATE FUNCTION in_plt(integer) RETURNS integer\n    AS $$x$$\n    LANGUAGE plt;\n",
          "DROP FUNCTION alices.in_plt(integer);\n", {1, 4});
    // The body contains a line reading LANGUAGE c inside the $$ quotes, while the real clause is
    // LANGUAGE sql, followed by one more word. A search that stopped at the first LANGUAGE would
    // take this for a c function and give it away, which the absent text "in_sql(integer) OWNER
    // TO" would catch.
    entry(10, "in_sql(integer)", "alices", "alice", "FUNCTION",
          "CREATE FUNCTION in_sql(integer) RETURNS integer\n"
          "    AS $$SELECT 1\n    LANGUAGE c$$\n    LANGUAGE sql STRICT;\n",
          "DROP FUNCTION alices.in_sql(integer);\n", {1});
    entry(11, "by_ops", "alices", "alice", "OPERATOR CLASS",
          "CREATE OPERATOR CLASS by_ops FOR TYPE integer USING btree AS\n    OPERATOR 1 <;\n",
          "DROP OPERATOR CLASS alices.by_ops USING btree;\n", {1});
    // Depends on the referencing table only, though it also needs keys. Such an entry has no owner
    // of its own to set, so the script makes it as the restoring user in spite of the owner given
    // here.
    entry(12, "more_keys_fk", "alices", "alice", "FK CONSTRAINT",
          "ALTER TABLE ONLY more_keys\n    ADD CONSTRAINT more_keys_fk FOREIGN KEY (x) "
          "REFERENCES keys(id);\n",
          "ALTER TABLE ONLY alices.more_keys DROP CONSTRAINT more_keys_fk;\n", {6});
    entry(13, "TABLE keys", "alices", "bob", "COMMENT", "COMMENT ON TABLE keys IS 'k';\n", "", {5});
    // Written out in full because the helper above passes no tablespace. With zero dependencies
    // the null pointer is not an array to be read. The tablespace is the reason why bob's session
    // is not used here, although he may create in the schema.
    ArchiveEntry(a, CatalogId{0, 14}, 14, "spaced", "alices", "fast", "bob", false, "TABLE",
                 "CREATE TABLE spaced (\n    y integer\n);\n", "DROP TABLE alices.spaced;\n",
                 nullptr, nullptr, 0, nullptr, nullptr);
}

TEST_F(RestoreDriverTest, SessionAuthorizationWhereTheOwnerMayMakeIt)
{
    // Shared by the first three cases, which look at the same script for different things; a
    // single ordered list would have to mix them all.
    const auto sessionAuth = [](RestoreOptions *o) { o->useSessionAuth = 1; };
    // The absent texts tell when the privileges were printed by what follows the GRANT. Followed
    // by the closing comment, it would be a second copy at the end; followed by SET, it would have
    // been printed early, right after the schema. Early is right with session authorization, and
    // wrong in the last two cases, where it belongs after the tables.
    const std::vector<ScriptCase> cases = {
        {"the schema made by the restoring user, given to its owner, its privileges set at "
         "once as the owner",
         sessionAuth,
         {"CREATE SCHEMA alices;\n\n\n", "ALTER SCHEMA alices OWNER TO alice;\n\n",
          "SET SESSION AUTHORIZATION 'alice';\n\n",
          "GRANT CREATE,USAGE ON SCHEMA alices TO bob;\n\n\n",
          "SET SESSION AUTHORIZATION 'bob';\n\n", "CREATE TABLE keys"},
         {}},
        {"a table inheriting from another owner's table, a function in c or in an untrusted "
         "language, an operator class and a table in a tablespace: made by the restoring user "
         "and given away",
         sessionAuth,
         {"SET SESSION AUTHORIZATION DEFAULT;\n\n", "CREATE TABLE more_keys",
          "ALTER TABLE alices.more_keys OWNER TO alice;", "CREATE FUNCTION in_c(integer)",
          "ALTER FUNCTION alices.in_c(integer) OWNER TO alice;", "CREATE FUNCTION in_plu(integer)",
          "ALTER FUNCTION alices.in_plu(integer) OWNER TO alice;",
          "SET SESSION AUTHORIZATION 'alice';\n\n", "CREATE FUNCTION in_plt(integer)",
          "CREATE FUNCTION in_sql(integer)", "SET SESSION AUTHORIZATION DEFAULT;\n\n",
          "CREATE OPERATOR CLASS by_ops",
          "ALTER OPERATOR CLASS alices.by_ops USING btree OWNER TO alice;",
          "SET default_tablespace = fast;", "CREATE TABLE spaced",
          "ALTER TABLE alices.spaced OWNER TO bob;"},
         {"in_plt(integer) OWNER TO", "in_sql(integer) OWNER TO", "alices.keys OWNER TO"}},
        {"what has no owner of its own is made by the restoring user; the schema's "
         "privileges are not set a second time",
         sessionAuth,
         {"GRANT CREATE,USAGE ON SCHEMA alices TO bob;", "SET SESSION AUTHORIZATION DEFAULT;\n\n",
          "ADD CONSTRAINT more_keys_fk", "COMMENT ON TABLE keys",
          "--\n-- ZequantoDB database dump complete"},
         {"GRANT CREATE,USAGE ON SCHEMA alices TO bob;\n\n\n--\n-- ZequantoDB database dump "
          "complete"}},
        {"without the option, OWNER TO for each owned object",
         {},
         {"CREATE SCHEMA alices;", "ALTER SCHEMA alices OWNER TO alice;",
          "ALTER TABLE alices.keys OWNER TO bob;",
          "ALTER FUNCTION alices.in_plt(integer) OWNER TO alice;"},
         {"SESSION AUTHORIZATION", "GRANT CREATE,USAGE ON SCHEMA alices TO bob;\n\n\nSET"}},
        {"-O: no ownership at all, privileges once",
         [](RestoreOptions *o) {
             // Both options are set on purpose: noOwner wins, so neither a session switch nor an
             // OWNER TO may remain.
             o->useSessionAuth = 1;
             o->noOwner = 1;
         },
         {"CREATE SCHEMA alices;\n\n\n--", "CREATE TABLE keys",
          "GRANT CREATE,USAGE ON SCHEMA alices TO bob;"},
         {"SESSION AUTHORIZATION", "OWNER TO",
          "GRANT CREATE,USAGE ON SCHEMA alices TO bob;\n\n\nSET"}},
    };
    expectScripts(addOwnersEntries, cases);
}

/* Objects whose owners have no right, or only some, on their schemas as
 * the archive shows them: bob's table in u's schema locked (no privilege
 * entry); alice's table in her schema closed, whose privileges take her
 * CREATE away; in u's schema wide, where PUBLIC may do all, carol's
 * function and her view of bob's table in locked. */
void addSchemaRightsEntries(Archive *a)
{
    // Takes the same arguments as the helper in addOwnersEntries, again with no tablespace, COPY
    // statement or data.
    auto entry = [a](DumpId id, const char *tag, const char *schema, const char *owner,
                     const char *kind, const char *create, const char *drop,
                     std::vector<DumpId> deps) {
        ArchiveEntry(a, CatalogId{0, (Oid)id}, id, tag, schema, nullptr, owner, false, kind, create,
                     drop, nullptr, deps.data(), (int)deps.size(), nullptr, nullptr);
    };
    // Without a privilege entry the archive shows no right for anyone but the owner u, so bob can
    // neither create here nor use the schema.
    entry(1, "locked", nullptr, "u", "SCHEMA", "CREATE SCHEMA locked;\n", "DROP SCHEMA locked;\n",
          {});
    entry(2, "closed", nullptr, "alice", "SCHEMA", "CREATE SCHEMA closed;\n",
          "DROP SCHEMA closed;\n", {});
    // The REVOKE takes everything from alice and the GRANT gives back USAGE alone, so she owns the
    // schema but may not create in it. The grant option adds nothing to that.
    entry(3, "closed", nullptr, "alice", "ACL",
          "REVOKE ALL ON SCHEMA closed FROM PUBLIC;\nREVOKE ALL ON SCHEMA closed FROM alice;\n"
          "GRANT USAGE ON SCHEMA closed TO alice WITH GRANT OPTION;\n",
          "", {2});
    entry(4, "wide", nullptr, "u", "SCHEMA", "CREATE SCHEMA wide;\n", "DROP SCHEMA wide;\n", {});
    // Carol is not named here; her right to create in the schema comes from the grant to PUBLIC.
    entry(5, "wide", nullptr, "u", "ACL",
          "REVOKE ALL ON SCHEMA wide FROM PUBLIC;\nREVOKE ALL ON SCHEMA wide FROM u;\n"
          "GRANT ALL ON SCHEMA wide TO u;\nGRANT ALL ON SCHEMA wide TO PUBLIC;\n",
          "", {4});
    entry(6, "cells", "locked", "bob", "TABLE", "CREATE TABLE cells (\n    id integer\n);\n",
          "DROP TABLE locked.cells;\n", {1});
    entry(7, "kept", "closed", "alice", "TABLE", "CREATE TABLE kept (\n    x integer\n);\n",
          "DROP TABLE closed.kept;\n", {2});
    // Depends on nothing outside wide, so carol's rights there are enough to make it in her
    // session.
    entry(8, "f(integer)", "wide", "carol", "FUNCTION",
          "CREATE FUNCTION f(integer) RETURNS integer\n    AS $$SELECT 1$$\n    LANGUAGE sql;\n",
          "DROP FUNCTION wide.f(integer);\n", {4});
    // The definition does not mention cells; the dependency on entry 6 is what ties the view to
    // the locked schema. Carol may create in wide but may not use locked, so the view is made by
    // the restoring user, unlike her function just before it.
    entry(9, "peek", "wide", "carol", "VIEW", "CREATE VIEW peek AS\n    SELECT 1;\n",
          "DROP VIEW wide.peek;\n", {4, 6});
    // Bob owns the table but may not use its schema, so these privileges are set by the restoring
    // user and 'bob' must never appear as a session.
    entry(10, "cells", "locked", "bob", "ACL",
          "REVOKE ALL ON TABLE cells FROM PUBLIC;\nGRANT SELECT ON TABLE cells TO PUBLIC;\n", "",
          {6});
    // Alice kept USAGE on closed, which is enough to set privileges as herself, although she could
    // not create the table.
    entry(11, "kept", "closed", "alice", "ACL", "GRANT SELECT ON TABLE kept TO bob;\n", "", {7});
}

TEST_F(RestoreDriverTest, SessionAuthorizationFollowsTheSchemaRightsOfTheArchive)
{
    // The required texts follow the switches: alice for her schema's privileges, default for both
    // tables, carol for f, default for peek and for the privileges on cells, and alice again for
    // those on kept.
    const std::vector<ScriptCase> cases = {
        {"made in the owner's session only where the owner may use and create in the "
         "schema and use the schemas of what the object depends on; otherwise made and "
         "given away; privileges set as the owner where it may use the schema",
         [](RestoreOptions *o) { o->useSessionAuth = 1; },
         {"SET SESSION AUTHORIZATION 'alice';\n\n", "REVOKE ALL ON SCHEMA closed FROM alice;",
          "SET SESSION AUTHORIZATION DEFAULT;\n\n", "CREATE TABLE cells",
          "ALTER TABLE locked.cells OWNER TO bob;", "CREATE TABLE kept",
          "ALTER TABLE closed.kept OWNER TO alice;", "SET SESSION AUTHORIZATION 'carol';\n\n",
          "CREATE FUNCTION f(integer)", "SET SESSION AUTHORIZATION DEFAULT;\n\n",
          "CREATE VIEW peek", "ALTER TABLE wide.peek OWNER TO carol;",
          "REVOKE ALL ON TABLE cells FROM PUBLIC;", "SET SESSION AUTHORIZATION 'alice';\n\n",
          "GRANT SELECT ON TABLE kept TO bob;"},
         {"ALTER FUNCTION wide.f(integer) OWNER TO", "SET SESSION AUTHORIZATION 'bob'"}},
        {"-x: no privileges are set, so only owning the schema counts",
         [](RestoreOptions *o) {
             // With the privilege entries skipped, the rights they describe will not exist in the
             // target. Alice's REVOKE falls away, so she makes kept herself as owner of closed,
             // and carol loses what PUBLIC had in wide, so f is made for her and given away. Both
             // results are the reverse of the first case.
             o->useSessionAuth = 1;
             o->skipPrivileges = 1;
         },
         {"SET SESSION AUTHORIZATION 'alice';\n\n", "CREATE TABLE kept",
          "SET SESSION AUTHORIZATION DEFAULT;\n\n", "CREATE FUNCTION f(integer)",
          "ALTER FUNCTION wide.f(integer) OWNER TO carol;"},
         {"closed.kept OWNER TO", "SET SESSION AUTHORIZATION 'carol'", "GRANT", "REVOKE"}},
    };
    expectScripts(addSchemaRightsEntries, cases);

    /* -c: the drops run as the restoring user, whoever made the objects. */
    std::string script = plainScriptOf(addSchemaRightsEntries, [](RestoreOptions *o) {
        o->useSessionAuth = 1;
        o->dropFirst = 1;
    });
    // The drops come before the first object is made, so cutting the script at the first CREATE
    // SCHEMA leaves just them to be searched. Later session switches are expected and must not be
    // looked at.
    std::string drops = script.substr(0, at(script, "CREATE SCHEMA locked;"));
    at(drops, "DROP VIEW wide.peek;");
    at(drops, "DROP SCHEMA locked;");
    // The search text ends with the opening quote of a role name, so SET SESSION AUTHORIZATION
    // DEFAULT does not count as a match.
    EXPECT_EQ(drops.find("SET SESSION AUTHORIZATION '"), std::string::npos) << drops;
}

/* A base type with its I/O functions (which depend on the type, come
 * before it and go with its DROP ... CASCADE), and a data-only dump's
 * entry of a disabled trigger (the statement that turns it off as its
 * copyText, no definition). */
void addTypeAndTriggerEntries(Archive *a)
{
    // Fixes the schema s and the owner u, and adds the COPY statement and the data function that
    // the other helpers lack. An entry without data leaves the last argument out.
    auto entry = [a](DumpId id, const char *tag, const char *kind, const char *create,
                     const char *drop, const char *copy, std::vector<DumpId> deps,
                     DataDumperPtr dumper = nullptr) {
        ArchiveEntry(a, CatalogId{0, (Oid)id}, id, tag, "s", nullptr, "u", false, kind, create,
                     drop, copy, deps.data(), (int)deps.size(), dumper, nullptr);
    };
    // Has no tie to the type, so no cascade reaches it and it needs its own DROP even though its
    // name is like those of the type's functions in form.
    entry(1, "before(integer)", "FUNCTION", "CREATE FUNCTION before(integer) ...;\n",
          "DROP FUNCTION s.before(integer);\n", nullptr, {});
    // Depends on entry 5, which comes later and in turn depends on this one. The entry order
    // settles the circle: both functions are created first and the type after them.
    entry(2, "t_in(cstring)", "FUNCTION", "CREATE FUNCTION t_in(cstring) RETURNS t ...;\n",
          "DROP FUNCTION s.t_in(cstring);\n", nullptr, {5});
    entry(3, "t_out(t)", "FUNCTION", "CREATE FUNCTION t_out(t) RETURNS cstring ...;\n",
          "DROP FUNCTION s.t_out(t);\n", nullptr, {2, 5});
    // The CASCADE takes t_in and t_out with the type. Since drops run from the last entry to the
    // first, the type goes before them, and separate drops for them would name functions that are
    // already gone.
    entry(5, "t", "TYPE", "CREATE TYPE t (...);\n", "DROP TYPE s.t CASCADE;\n", nullptr, {2, 3});
    entry(6, "tab", "TABLE", "CREATE TABLE tab (\n    x t\n);\n", "DROP TABLE s.tab;\n", nullptr,
          {5});
    // With both definition and drop empty, this entry has nothing to print in an ordinary restore.
    // Its statement matters when a data-only restore has switched the triggers and must put this
    // one back to off.
    entry(7, "off", "TRIGGER", "", "", "ALTER TABLE tab DISABLE TRIGGER \"off\";\n", {6});
    // The lambda captures nothing, which lets it be passed as a plain function pointer.
    entry(8, "tab", "TABLE DATA", "", "", "COPY tab (x) FROM stdin;\n", {6},
          [](Archive *archive, void *) {
              // Nine bytes: five for (1,2), a newline, the backslash and dot that end the COPY
              // data, and a last newline. The length is given separately and must be kept in step
              // with the text.
              WriteData(archive, "(1,2)\n\\.\n", 9);
              return 1;
          });
    /* A key of another schema's table that refers to tab, the last to give
     * tab's foreign-key triggers, which were all off. */
    ArchiveEntry(
        a, CatalogId{0, 9}, 9, "r_fk", "t", nullptr, "u", false, "FK CONSTRAINT",
        "ALTER TABLE ONLY r\n    ADD CONSTRAINT r_fk FOREIGN KEY (x) REFERENCES s.tab(x);\n"
        "\nALTER TABLE s.tab DISABLE TRIGGER ALL;\nALTER TABLE s.tab ENABLE TRIGGER USER;\n"
        "ALTER TABLE s.tab DISABLE TRIGGER \"off\";\n",
        "ALTER TABLE ONLY t.r DROP CONSTRAINT r_fk;\n", nullptr, nullptr, 0, nullptr, nullptr);
}

TEST_F(RestoreDriverTest, CleanAndDataOnlyAroundTypesAndTriggers)
{
    // In the first case the absent ALTER TABLE tab has no schema in front, so it matches the
    // trigger entry's statement but not the ALTER TABLE s.tab lines that the foreign key's
    // definition carries.
    const std::vector<ScriptCase> cases = {
        {"-c: no drop for what the type's cascade took",
         [](RestoreOptions *o) { o->dropFirst = 1; },
         {"DROP TABLE s.tab;\n", "DROP TYPE s.t CASCADE;\n", "DROP FUNCTION s.before(integer);",
          "CREATE FUNCTION t_in", "CREATE FUNCTION t_out", "CREATE TYPE t"},
         {"DROP FUNCTION s.t_in", "DROP FUNCTION s.t_out", "ALTER TABLE tab DISABLE TRIGGER"}},
        {"data only with triggers off: the trigger off in the dump is turned off again",
         [](RestoreOptions *o) {
             // Turning all triggers on after the COPY would also enable those that were off in the
             // dump. The expected text therefore goes on with all off, user triggers on and "off"
             // off again, which leaves the foreign-key triggers and "off" disabled. No CREATE may
             // appear, so the key itself is not restored, only this state.
             o->dataOnly = 1;
             o->disableTriggers = 1;
         },
         {"ALTER TABLE tab DISABLE TRIGGER ALL;\n\n", "COPY tab (x) FROM stdin;\n",
          "ALTER TABLE tab ENABLE TRIGGER ALL;\n\n"
          "ALTER TABLE tab DISABLE TRIGGER ALL;\n\n"
          "ALTER TABLE tab ENABLE TRIGGER USER;\n\n"
          "ALTER TABLE tab DISABLE TRIGGER \"off\";\n\n"},
         {"CREATE", "-- Name: off;"}},
        {"a definition-less trigger entry prints nothing; the key turns tab's triggers off",
         {},
         {"CREATE TABLE tab", "COPY", "ADD CONSTRAINT r_fk",
          "ALTER TABLE s.tab DISABLE TRIGGER ALL;\nALTER TABLE s.tab ENABLE TRIGGER USER;\n"},
         {"-- Name: off;"}},
    };
    expectScripts(addTypeAndTriggerEntries, cases);
}

TEST_F(RestoreDriverTest, VerboseScriptNamesEntriesAndDependencies)
{
    writeSyntheticArchive(path("c.dump"), archCustom, -1);
    // The script goes to standard output and the progress messages to standard error, so the
    // restore runs in a child whose two streams can be read apart.
    ChildResult r = runInChild([&] {
        Archive *a = OpenArchive(path("c.dump").c_str(), archUnknown);
        a->verbose = 1;
        RestoreOptions *ropt = NewRestoreOptions();
        RestoreArchive(a, ropt);
        CloseArchive(a);
        return 0;
    });
    EXPECT_EQ(r.status, 0) << r.err;
    // The time that follows differs on each run, so the check stops before it.
    at(r.out, "-- Started on ");
    // The table itself has no data and shows position 0, while the position of its rows depends on
    // the file's layout, so the next check ends before that number.
    at(r.out, "--\n-- TOC entry 4 (class 1259 OID 16387)\n-- Dependencies: 2\n"
              "-- Name: MyTab; Type: TABLE; Schema: s; Owner: bob; Tablespace: \n"
              "-- Data Pos: 0\n--\n\n");
    at(r.out, "-- Data for Name: MyTab; Type: TABLE DATA; Schema: s; Owner: bob\n-- Data Pos: ");
    at(r.err, "zq_import: creating TABLE MyTab\n");
    at(r.err, "zq_import: restoring data for table \"MyTab\"\n");
    // The empty large object counts as well.
    at(r.err, "zq_import: restored 2 large objects\n");
}

TEST_F(RestoreDriverTest, CreateAndCleanAreIncompatible)
{
    writeSyntheticArchive(path("c.dump"), archCustom, -1);
    ChildResult r = restoreToScript(path("c.dump"), [](RestoreOptions *o) {
        o->createDatabase = 1;
        o->dropFirst = 1;
    });
    // The options are refused before anything is printed: the child fails with status 1 and its
    // output is empty, so no half-made script is left.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "zq_import: [archiver] -C and -c are incompatible options\n");
}

/* A script that cannot be written out completely is a failure, on
 * standard output as on a named file. */
TEST_F(RestoreDriverTest, AScriptThatCannotBeWrittenFails)
{
    /* A short script, which stays in the output buffer until the end. */
    ChildResult r = runInChild([&] {
        // No entries are added, so the script is just its opening and closing lines. The name is
        // relative, while the next child opens path("c.dump"); this works as long as the child
        // runs in the test's directory.
        CloseArchive(CreateArchive("c.dump", archCustom, -1));
        return 0;
    });
    // Stops here on failure, since both restores below need the archive.
    ASSERT_EQ(r.status, 0) << r.err;
    r = runInChild([&] {
        // Opening this device succeeds and writing to it fails with "No space left on device",
        // which gives a full disk on demand.
        int full = open("/dev/full", O_WRONLY);
        // Replacing descriptor 1 leaves the C stream on top of it unaware of the change, so the
        // error appears when the buffer is flushed. Status 99 keeps a failed setup apart from the
        // status 1 that the test expects.
        if (full < 0 || dup2(full, 1) < 0)
            return 99;
        Archive *a = OpenArchive(path("c.dump").c_str(), archUnknown);
        RestoreArchive(a, NewRestoreOptions());
        CloseArchive(a);
        return 0;
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zq_import: [archiver] could not close standard output: No space left on "
                     "device\n");
    // Now the driver opens the output by name, and the message has to give that name instead of
    // "standard output".
    r = restoreToScript(path("c.dump"), [](RestoreOptions *o) { o->outputFile = (char *)"/dev/full"; });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zq_import: [archiver] could not close output file \"/dev/full\": No space "
                     "left on device\n");
}

TEST_F(RestoreDriverTest, ListingOfTheTableOfContents)
{
    writeSyntheticArchive(path("c.dump"), archCustom, -1);
    ChildResult r = restoreToScript(path("c.dump"), [](RestoreOptions *o) { o->listOnly = 1; });
    EXPECT_EQ(r.status, 0) << r.err;
    // Searching backwards from position 0 can match only at the start, so this tests a prefix. It
    // must hold before the line is cut off below, hence the ASSERT.
    ASSERT_EQ(r.out.rfind(";\n; Archive created at ", 0), 0u) << r.out;
    // Removes the line with the creation time. The prefix is 23 characters long, so position 22 is
    // its last blank, past the newline at position 1; the next newline found is the one that ends
    // the date.
    std::string rest = r.out.substr(r.out.find('\n', 22) + 1);
    // Nine entries are counted but eight are listed, numbered from 2. A missing schema prints as
    // "-", while the sequence's empty one leaves two blanks in a row, and the missing owner of
    // BLOBS leaves a blank at the end. The order is that of the archive: the privileges, 6, stand
    // before the rows, 7, although the plain script prints them last.
    EXPECT_EQ(rest, ";     dbname: \n"
                    ";     TOC Entries: 9\n"
                    ";     Compression: -1\n"
                    ";     Dump Version: 1.10-0\n"
                    ";     Format: CUSTOM\n"
                    ";     Integer: 4 bytes\n"
                    ";     Offset: 8 bytes\n"
                    ";     Dumped by zq_export version: 8.1.3\n"
                    ";\n;\n; Selected TOC Entries:\n;\n"
                    "2; 2615 16386 SCHEMA - s bob\n"
                    "3; 2615 2200 SCHEMA - public zequanto\n"
                    "4; 1259 16387 TABLE s MyTab bob\n"
                    "5; 1255 16390 FUNCTION s f(integer) carol\n"
                    "6; 1259 16387 ACL s MyTab bob\n"
                    "7; 0 16387 TABLE DATA s MyTab bob\n"
                    "8; 0 16392 SEQUENCE SET  sq bob\n"
                    "9; 0 0 BLOBS - BLOBS \n");
}

TEST_F(RestoreDriverTest, ListFileReordersAndSelects)
{
    writeSyntheticArchive(path("c.dump"), archCustom, -1);
    // Covers each kind of line: a comment, entries out of order, one named twice, an empty line, a
    // number that no entry has, and a bare number with no text after it, which is enough to select
    // an entry.
    writeBinary(path("list"), "; a comment line\n"
                              "7; 0 16387 TABLE DATA s MyTab bob\n"
                              "4; 1259 16387 TABLE s MyTab bob\n"
                              "4; again\n"
                              "\n"
                              "12\n"
                              "2\n");
    ChildResult r = restoreToScript(path("c.dump"), [&](RestoreOptions *o) {
        o->listFile = (char *)"list";
    });
    EXPECT_EQ(r.status, 0) << r.err;
    // Three lines draw a warning and the comment line does not. The text from the semicolon on is
    // cut off before the warning is printed, newline included, so "4; again" ends in one newline,
    // while the empty line and "12" keep their own and end in two.
    EXPECT_EQ(r.err, "zq_import: [archiver] WARNING: line ignored: 4\n"
                     "zq_import: [archiver] WARNING: line ignored: \n\n"
                     "zq_import: [archiver] WARNING: line ignored: 12\n\n");
    /* Listed entries in list order; the others are not restored. */
    size_t copy = at(r.out, "COPY \"MyTab\"");
    // The rows are expected before the table they fill, and the table before its schema: the list
    // is followed even where the script could not run in that order.
    size_t table = at(r.out, "CREATE TABLE");
    size_t schema = at(r.out, "CREATE SCHEMA s;");
    EXPECT_LT(copy, table);
    EXPECT_LT(table, schema);
    for (const char *absent : {"CREATE FUNCTION", "GRANT", "setval", "lo_open"})
        EXPECT_EQ(r.out.find(absent), std::string::npos) << absent;
}

/* Data positions unknown (written to a pipe), the data must be read in
 * file order: a list that wants a later block first cannot be served. */
TEST_F(RestoreDriverTest, ReorderedListOnAStreamWithoutPositions)
{
    writeBinary(path("piped.dump"), writeSyntheticArchiveToPipe(archCustom, -1));
    // Entry 9, the large objects, lies behind entry 7, the table's rows, in the file. Asking for 9
    // first means that 7 would be needed again after it had been passed.
    writeBinary(path("list"), "9\n7\n");
    ChildResult r = restoreToScript(path("piped.dump"), [&](RestoreOptions *o) {
        o->listFile = (char *)"list";
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zq_import: [custom archiver] Dumping a specific TOC data block out of order "
                     "is not supported without ID on this input stream (fseek required)\n");
    /* In file order it works. */
    writeBinary(path("list"), "7\n9\n");
    // The same archive is restored again, so the order of the two numbers is the only difference
    // between failure and success.
    r = restoreToScript(path("piped.dump"), [&](RestoreOptions *o) {
        o->listFile = (char *)"list";
    });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_LT(at(r.out, "COPY"), at(r.out, "lo_open(lo_create(16400)"));
}

} // namespace
