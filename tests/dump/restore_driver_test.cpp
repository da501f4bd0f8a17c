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

class RestoreDriverTest : public ArchiveTest
{
};

size_t at(const std::string &text, const std::string &what)
{
    size_t pos = text.find(what);
    EXPECT_NE(pos, std::string::npos) << "missing: " << what << "\nin:\n" << text;
    return pos;
}

TEST_F(RestoreDriverTest, PlainScript)
{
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
    for (const std::string &piece : syntheticDataPieces())
        expected += piece;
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
    struct Case {
        const char *what;
        std::function<void(RestoreOptions *)> options;
        std::vector<std::string> present; /* in this order */
        std::vector<std::string> absent;
    } cases[] = {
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
        {"ownership by SET SESSION AUTHORIZATION, issued again after privileges",
         [](RestoreOptions *o) { o->useSessionAuth = 1; },
         {"SET SESSION AUTHORIZATION 'bob';\n\n", "CREATE SCHEMA s;",
          "SET SESSION AUTHORIZATION 'carol';\n\n", "CREATE FUNCTION",
          "SET SESSION AUTHORIZATION 'bob';\n\n", "COPY", "SET SESSION AUTHORIZATION DEFAULT;",
          "BEGIN;", "SET SESSION AUTHORIZATION 'bob';\n\n", "GRANT SELECT"},
         {"OWNER TO"}},
        {"schema only", [](RestoreOptions *o) { o->schemaOnly = 1; },
         {"CREATE TABLE", "GRANT SELECT"},
         {"COPY", "setval", "lo_open"}},
        {"data only, triggers disabled by the superuser",
         [](RestoreOptions *o) {
             o->dataOnly = 1;
             o->disableTriggers = 1;
             o->superuser = (char *)"admin";
         },
         {"SET SESSION AUTHORIZATION 'admin';\n\nALTER TABLE \"MyTab\" DISABLE TRIGGER ALL;\n\n",
          "COPY", "ALTER TABLE \"MyTab\" ENABLE TRIGGER ALL;\n\n", "setval", "lo_open"},
         {"CREATE", "GRANT"}},
        {"a table by name in a schema",
         [](RestoreOptions *o) {
             o->selectByName = o->selectTables = 1;
             o->schemaName = (char *)"s";
             o->tableName = (char *)"MyTab";
         },
         {"CREATE TABLE", "COPY"},
         {"CREATE SCHEMA", "CREATE FUNCTION", "setval", "lo_open", "GRANT"}},
        {"a schema alone: all of it, with the schema itself",
         [](RestoreOptions *o) {
             o->selectByName = 1;
             o->schemaName = (char *)"s";
         },
         {"CREATE SCHEMA s;", "CREATE TABLE", "CREATE FUNCTION", "COPY", "GRANT SELECT"},
         {"setval", "lo_open"}},
        {"a function by name", [](RestoreOptions *o) {
             o->selectByName = o->selectFunctions = 1;
             o->functionName = (char *)"f(integer)";
         },
         {"CREATE FUNCTION"},
         {"CREATE TABLE", "COPY"}},
        {"no privileges", [](RestoreOptions *o) { o->skipPrivileges = 1; },
         {"CREATE TABLE", "COPY"},
         {"GRANT"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string script = syntheticPlainScript(c.options);
        size_t from = 0;
        for (const std::string &p : c.present) {
            size_t pos = script.find(p, from);
            EXPECT_NE(pos, std::string::npos) << "missing in order: " << p << "\n" << script;
            if (pos != std::string::npos)
                from = pos + p.size();
        }
        for (const std::string &a : c.absent)
            EXPECT_EQ(script.find(a), std::string::npos) << "present: " << a << "\n" << script;
    }
}

TEST_F(RestoreDriverTest, VerboseScriptNamesEntriesAndDependencies)
{
    writeSyntheticArchive(path("c.dump"), archCustom, -1);
    ChildResult r = runInChild([&] {
        Archive *a = OpenArchive(path("c.dump").c_str(), archUnknown);
        a->verbose = 1;
        RestoreOptions *ropt = NewRestoreOptions();
        RestoreArchive(a, ropt);
        CloseArchive(a);
        return 0;
    });
    EXPECT_EQ(r.status, 0) << r.err;
    at(r.out, "-- Started on ");
    at(r.out, "--\n-- TOC entry 4 (class 1259 OID 16387)\n-- Dependencies: 2\n"
              "-- Name: MyTab; Type: TABLE; Schema: s; Owner: bob; Tablespace: \n"
              "-- Data Pos: 0\n--\n\n");
    at(r.out, "-- Data for Name: MyTab; Type: TABLE DATA; Schema: s; Owner: bob\n-- Data Pos: ");
    at(r.err, "zq_import: creating TABLE MyTab\n");
    at(r.err, "zq_import: restoring data for table \"MyTab\"\n");
    at(r.err, "zq_import: restored 2 large objects\n");
}

TEST_F(RestoreDriverTest, CreateAndCleanAreIncompatible)
{
    writeSyntheticArchive(path("c.dump"), archCustom, -1);
    ChildResult r = restoreToScript(path("c.dump"), [](RestoreOptions *o) {
        o->createDatabase = 1;
        o->dropFirst = 1;
    });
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
        CloseArchive(CreateArchive("c.dump", archCustom, -1));
        return 0;
    });
    ASSERT_EQ(r.status, 0) << r.err;
    r = runInChild([&] {
        int full = open("/dev/full", O_WRONLY);
        if (full < 0 || dup2(full, 1) < 0)
            return 99;
        Archive *a = OpenArchive(path("c.dump").c_str(), archUnknown);
        RestoreArchive(a, NewRestoreOptions());
        CloseArchive(a);
        return 0;
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zq_import: [archiver] could not close output archive file\n");
    r = restoreToScript(path("c.dump"), [](RestoreOptions *o) { o->outputFile = (char *)"/dev/full"; });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zq_import: [archiver] could not close output file: No space left on device\n");
}

TEST_F(RestoreDriverTest, ListingOfTheTableOfContents)
{
    writeSyntheticArchive(path("c.dump"), archCustom, -1);
    ChildResult r = restoreToScript(path("c.dump"), [](RestoreOptions *o) { o->listOnly = 1; });
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.out.rfind(";\n; Archive created at ", 0), 0u) << r.out;
    std::string rest = r.out.substr(r.out.find('\n', 22) + 1);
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
    EXPECT_EQ(r.err, "zq_import: [archiver] WARNING: line ignored: 4\n"
                     "zq_import: [archiver] WARNING: line ignored: \n\n"
                     "zq_import: [archiver] WARNING: line ignored: 12\n\n");
    /* Listed entries in list order; the others are not restored. */
    size_t copy = at(r.out, "COPY \"MyTab\"");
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
    writeBinary(path("list"), "9\n7\n");
    ChildResult r = restoreToScript(path("piped.dump"), [&](RestoreOptions *o) {
        o->listFile = (char *)"list";
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zq_import: [custom archiver] Dumping a specific TOC data block out of order "
                     "is not supported without ID on this input stream (fseek required)\n");
    /* In file order it works. */
    writeBinary(path("list"), "7\n9\n");
    r = restoreToScript(path("piped.dump"), [&](RestoreOptions *o) {
        o->listFile = (char *)"list";
    });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_LT(at(r.out, "COPY"), at(r.out, "lo_open(lo_create(16400)"));
}

} // namespace
