/*
 * Role, database and comment commands in a backend of the fixture: the
 * catalog rows the statements leave (what the whole-program tests cannot
 * read before SELECT runs), and the replay of the database log records.
 */
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>

#include "server/access/heap/heapam.h"
#include "server/catalog/catalog.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/catalog_structs.h"
#include "server/catalog/syscache.h"
#include "server/commands/comment.h"
#include "server/commands/dbcommands.h"
#include "server/commands/defrem.h"
#include "server/foundation/copydir.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/memutils.h"
#include "server/foundation/palloc_typed.h"
#include "server/foundation/stringinfo.h"
#include "server/nodes/parsenodes.h"
#include "server/parser/parser.h"
#include "server/process/dest.h"
#include "server/process/utility.h"
#include "server/transam/rmgr.h"
#include "server/transam/snapshot.h"
#include "server/transam/xact.h"
#include "tests/support/backend_fixture.h"
#include "tests/support/zq_test.h"

namespace
{

// SQL statements go through Exec, which gives each one its own transaction. RoleColumn,
// DatabaseConfig and Comments then read the catalogs back and return short texts for comparison.
// These helpers start and commit transactions themselves, so they must be called while none is
// open. The replay test takes another path: it builds log records with DatabaseRecord, passes them
// straight to dbase_redo and looks at the directories on disk.
class CommandsTest : public ZqBackendTest
{
};

/* Runs each statement of sql as its own transaction, as the simple query
 * path does. */
void Exec(const char *sql)
{
    // The whole text is parsed before the first transaction starts, so the statement list does not
    // lie in memory that a commit inside the loop frees. A syntax error anywhere means that no
    // statement runs.
    List *stmts = raw_parser(sql);
    ListCell *lc;
    foreach (lc, stmts) {
        // Each statement is committed before the next starts, so a RESET finds the row its
        // preceding SET left. If a statement raises an error, the commit below is skipped and the
        // caller has to clean up, as the error cases in the Comments test do.
        StartTransactionCommand();
        char tag[64];
        ProcessUtility(static_cast<Node *>(lfirst(lc)), nullptr, None_Receiver, tag);
        CommitTransactionCommand();
    }
}

/* Column attno of the named role's row as text (null pointer for null). */
const char *RoleColumn(const char *role, int attno)
{
    StartTransactionCommand();
    // A private copy of the row, so there is no cache entry to release before the commit.
    HeapTuple tup = SearchSysCacheCopy(CACHE_ROLE_BY_NAME, CStringGetDatum(role), 0, 0, 0);
    // A missing role also returns a null pointer, just like a null column; this check is what
    // tells the two apart.
    EXPECT_TRUE(HeapTupleIsValid(tup)) << role;
    const char *result = nullptr;
    if (HeapTupleIsValid(tup)) {
        bool isnull;
        Datum d = SysCacheGetAttr(CACHE_ROLE_BY_NAME, tup, attno, &isnull);
        if (!isnull) {
            // The column decides the conversion: the password is returned as text, the settings
            // only as a fixed marker, and everything else is read as a bool. Callers may therefore
            // pass only these two columns or a boolean one.
            if (attno == Anum_zq_authid_rolpassword)
                /* Kept past the commit, which frees the transaction's memory. */
                result = MemoryContextStrdup(TopMemoryContext,
                                             DatumGetCString(DirectFunctionCall1(textout, d)));
            else if (attno == Anum_zq_authid_rolconfig)
                result = "(settings)";
            else
                result = DatumGetBool(d) ? "t" : "f";
        }
    }
    CommitTransactionCommand();
    return result;
}

TEST_F(CommandsTest, RoleRows)
{
    EXPECT_EQ(RunBackend([] {
                  // The three spellings differ in the login default: only CREATE USER allows it.
                  // The password is given without a keyword and still ends up as an md5 hash.
                  Exec("CREATE USER u2 PASSWORD 'pw'; CREATE ROLE r2; CREATE GROUP g2");
                  struct {
                      const char *role;
                      int attno;
                      const char *expected;
                  } cases[] = {
                      {"u2", Anum_zq_authid_rolpassword, "md76800b4685a037c99b046d114103e643c"},
                      {"u2", Anum_zq_authid_rolcanlogin, "t"},
                      {"r2", Anum_zq_authid_rolcanlogin, "f"},
                      {"g2", Anum_zq_authid_rolcanlogin, "f"},
                      {"r2", Anum_zq_authid_rolinherit, "t"},
                      {"r2", Anum_zq_authid_rolpassword, nullptr},
                  };
                  // A null expected value stands for a null column; EXPECT_STREQ takes two null
                  // pointers as equal.
                  for (const auto &c : cases)
                      EXPECT_STREQ(RoleColumn(c.role, c.attno), c.expected)
                          << c.role << " column " << c.attno;

                  /* SUPERUSER sets rolcatupdate with rolsuper. */
                  Exec("ALTER ROLE r2 SUPERUSER");
                  EXPECT_STREQ(RoleColumn("r2", Anum_zq_authid_rolcatupdate), "t");
                  Exec("ALTER ROLE r2 NOSUPERUSER");
                  EXPECT_STREQ(RoleColumn("r2", Anum_zq_authid_rolcatupdate), "f");

                  /* The hash is salted with the name: a rename clears it. */
                  Exec("ALTER ROLE u2 RENAME TO v2");
                  // Only the hash is stored, not the password, so it cannot be computed again for
                  // the name v2.
                  EXPECT_STREQ(RoleColumn("v2", Anum_zq_authid_rolpassword), nullptr);

                  /* A hashed text is kept as given, whatever the keyword. */
                  Exec("CREATE ROLE d_role UNENCRYPTED PASSWORD "
                       "'md5b40977aeac6771c3974d6510da7d75e5'");
                  // The stored text must equal the given one: hashing it a second time would make
                  // the password unusable.
                  EXPECT_STREQ(RoleColumn("d_role", Anum_zq_authid_rolpassword),
                               "md5b40977aeac6771c3974d6510da7d75e5");

                  Exec("ALTER ROLE v2 SET work_mem = 2000");
                  EXPECT_STREQ(RoleColumn("v2", Anum_zq_authid_rolconfig), "(settings)");
                  Exec("ALTER ROLE v2 RESET work_mem");
                  // work_mem was the only setting, so removing it leaves the column null.
                  EXPECT_STREQ(RoleColumn("v2", Anum_zq_authid_rolconfig), nullptr);
                  // The variable is set again first, as the RESET above left nothing for RESET ALL
                  // to remove.
                  Exec("ALTER ROLE v2 SET work_mem = 2000; ALTER ROLE v2 RESET ALL");
                  EXPECT_STREQ(RoleColumn("v2", Anum_zq_authid_rolconfig), nullptr);
              }),
              0);
}

/* The datconfig column of the named database: null pointer when null. */
const char *DatabaseConfig(const char *name)
{
    StartTransactionCommand();
    Relation rel = heap_open(ZQ_DATABASE_RELATION_ID, AccessShareLock);
    HeapScanDescriptor scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
    // Kept apart from the null pointer, so that a wrong database name cannot pass for a database
    // without settings.
    const char *result = "(no row)";
    HeapTuple tuple;
    while ((tuple = heap_getnext(scan, ForwardScanDirection)) != nullptr) {
        if (strcmp(NameStr(((Form_zq_database)GETSTRUCT(tuple))->datname), name) != 0)
            continue;
        bool isnull;
        heap_getattr(tuple, Anum_zq_database_datconfig, RelationGetDescr(rel), &isnull);
        // Only fixed strings or null are returned, so the result does not point into the tuple or
        // into memory the commit frees.
        result = isnull ? nullptr : "(settings)";
    }
    heap_endscan(scan);
    heap_close(rel, AccessShareLock);
    CommitTransactionCommand();
    return result;
}

/* CREATE and DROP DATABASE refuse to run below the top level, as here:
 * the whole-program tests cover them. */
TEST_F(CommandsTest, DatabaseSettings)
{
    EXPECT_EQ(RunBackend([] {
                  // Shows that the column starts out null, so the marker after the SET comes from
                  // that statement.
                  EXPECT_STREQ(DatabaseConfig("template1"), nullptr);
                  Exec("ALTER DATABASE template1 SET work_mem = 2000");
                  EXPECT_STREQ(DatabaseConfig("template1"), "(settings)");
                  Exec("ALTER DATABASE template1 RESET ALL");
                  EXPECT_STREQ(DatabaseConfig("template1"), nullptr);
                  /* Resetting the last variable leaves null, not an empty
                   * array. */
                  Exec("ALTER DATABASE template1 SET work_mem = 2000; "
                       "ALTER DATABASE template1 RESET work_mem");
                  EXPECT_STREQ(DatabaseConfig("template1"), nullptr);
              }),
              0);
}

/* A log record of the database manager as replay hands it over. */
XLogRecordHeader *DatabaseRecord(uint8 info, const void *data, uint32 len)
{
    // Header and data share one allocation because XLogRecGetData finds the data directly behind
    // the header. Header fields not set below stay zero.
    auto *record = palloc0_sized<XLogRecordHeader>(SizeOfXLogRecord + len);
    record->info = info;
    record->rmid = RM_DBASE_ID;
    record->dataLength = len;
    // Counts the header as well, while dataLength covers the data alone.
    record->totalLength = SizeOfXLogRecord + len;
    memcpy(XLogRecGetData(record), data, len);
    return record;
}

TEST_F(CommandsTest, DatabaseRecordReplay)
{
    EXPECT_EQ(RunBackend([] {
                  const Oid newdb = 77777;
                  std::string dst = GetDatabasePath(newdb, DEFAULTTABLESPACE_OID);
                  /* A directory left from an earlier run is replaced whole. */
                  ASSERT_EQ(mkdir(dst.c_str(), 0700), 0);
                  // The temporary stream is closed at the end of this statement, so the file is on
                  // disk before the replay starts.
                  std::ofstream(dst + "/stray") << "x";

                  // The target comes first, then the source: database 77777 is to be copied from
                  // database 1, both in the default tablespace. The description checked further
                  // down prints them the other way round, "copy dir 1/1663 to 77777/1663".
                  DatabaseCreateRecord create = {newdb, DEFAULTTABLESPACE_OID, 1,
                                                 DEFAULTTABLESPACE_OID};
                  StartTransactionCommand();
                  dbase_redo(XLogRecPtr{0, 0}, DatabaseRecord(XLOG_DBASE_CREATE, &create,
                                                               sizeof(create)));
                  CommitTransactionCommand();
                  struct stat st;
                  // A failing stat is the wanted result: the stray file went away with the old
                  // directory.
                  EXPECT_NE(stat((dst + "/stray").c_str(), &st), 0);
                  // The file named after zq_class's id can only come from the source database, so
                  // the copy really took place.
                  EXPECT_EQ(stat((dst + "/" + std::to_string(ZQ_CLASS_RELATION_ID)).c_str(), &st),
                            0);

                  DatabaseDropRecord drop = {newdb, DEFAULTTABLESPACE_OID};
                  StartTransactionCommand();
                  dbase_redo(XLogRecPtr{0, 0},
                             DatabaseRecord(XLOG_DBASE_DROP, &drop, sizeof(drop)));
                  CommitTransactionCommand();
                  // Dropping removes the directory itself and not just its files, which also
                  // clears the path for the mkdir of a later run.
                  EXPECT_FALSE(is_directory(dst.c_str()));

                  // These cases only describe records and replay nothing. 0x20 is neither of the
                  // two record kinds and must give UNKNOWN whatever data comes with it.
                  struct {
                      uint8 info;
                      const void *data;
                      const char *expected;
                  } cases[] = {
                      {XLOG_DBASE_CREATE, &create, "x: create db: copy dir 1/1663 to 77777/1663"},
                      {XLOG_DBASE_DROP, &drop, "x: drop db: dir 77777/1663"},
                      {0x20, &drop, "x: UNKNOWN"},
                  };
                  for (const auto &c : cases) {
                      StringInfoData buf;
                      initStringInfo(&buf);
                      // The prefix shows that dbase_desc appends to the buffer and does not
                      // overwrite it.
                      appendStringInfoString(&buf, "x: ");
                      dbase_desc(&buf, c.info, (char *)c.data);
                      EXPECT_STREQ(buf.data, c.expected);
                  }
              }),
              0);
}

/* The comments of the object, sub-id by sub-id, as "subid=text". */
std::string Comments(Oid oid, Oid classoid)
{
    StartTransactionCommand();
    Relation rel = heap_open(ZQ_DESCRIPTION_RELATION_ID, AccessShareLock);
    HeapScanDescriptor scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
    // Ordered by sub-id, so the result does not depend on where the rows lie in the heap, which
    // changes as comments are replaced.
    std::map<int, std::string> found;
    HeapTuple tuple;
    while ((tuple = heap_getnext(scan, ForwardScanDirection)) != nullptr) {
        auto *form = (Form_zq_description)GETSTRUCT(tuple);
        // An oid is unique only within its own catalog, so the catalog's oid has to match too.
        if (form->objoid != oid || form->classoid != classoid)
            continue;
        bool isnull;
        Datum d = heap_getattr(tuple, Anum_zq_description_description, RelationGetDescr(rel),
                               &isnull);
        // The assignment copies the text into a std::string, which outlives the transaction's
        // memory.
        found[form->objsubid] = DatumGetCString(DirectFunctionCall1(textout, d));
    }
    heap_endscan(scan);
    heap_close(rel, AccessShareLock);
    CommitTransactionCommand();
    std::string result;
    // Joins the entries with single spaces, for example "0=relations 1=name"; an object without
    // comments gives an empty string.
    for (const auto &[subid, text] : found)
        result += (result.empty() ? "" : " ") + std::to_string(subid) + "=" + text;
    return result;
}

TEST_F(CommandsTest, Comments)
{
    EXPECT_EQ(RunBackend([] {
                  // Serves as both arguments of Comments: comments on a table are filed under
                  // zq_class, and the table commented on here is zq_class itself.
                  const Oid cls = ZQ_CLASS_RELATION_ID;
                  Exec("COMMENT ON TABLE zq_class IS 'relations'");
                  Exec("COMMENT ON COLUMN zq_class.relname IS 'name'");
                  Exec("COMMENT ON COLUMN zq_class.relkind IS 'kind'");
                  // Sub-id 0 is the table as a whole; 1 and 14 are the attribute numbers of
                  // relname and relkind.
                  EXPECT_EQ(Comments(cls, cls), "0=relations 1=name 14=kind");
                  /* An empty comment removes only that one. */
                  Exec("COMMENT ON COLUMN zq_class.relname IS ''");
                  Exec("COMMENT ON TABLE zq_class IS 'all relations'");
                  EXPECT_EQ(Comments(cls, cls), "0=all relations 14=kind");
                  // NULL removes the comment just as the empty string does, and the column's
                  // comment stays.
                  Exec("COMMENT ON TABLE zq_class IS NULL");
                  EXPECT_EQ(Comments(cls, cls), "14=kind");

                  /* Sub-id 0 takes the object's comments with its columns'. */
                  Exec("COMMENT ON TABLE zq_class IS 'again'");
                  StartTransactionCommand();
                  // A sub-id other than 0 removes that column's comment alone. The direct call
                  // needs a transaction around it, which Exec would otherwise supply.
                  DeleteComments(cls, cls, 14);
                  CommitTransactionCommand();
                  EXPECT_EQ(Comments(cls, cls), "0=again");
                  Exec("COMMENT ON COLUMN zq_class.relkind IS 'kind'");
                  StartTransactionCommand();
                  DeleteComments(cls, cls, 0);
                  CommitTransactionCommand();
                  EXPECT_EQ(Comments(cls, cls), "");

                  // Only has to run without an error; its text is not read back.
                  Exec("COMMENT ON INDEX zq_class_oid_index IS 'by oid'");
                  Exec("COMMENT ON DATABASE template1 IS 'the template'");
                  // Database comments are filed under zq_database, with the database's own oid, 1
                  // for template1, as the object.
                  EXPECT_EQ(Comments(1, ZQ_DATABASE_RELATION_ID), "0=the template");

                  // 42809 is for an object of the wrong kind, the other codes for one that does
                  // not exist. The large object's number exceeds 2147483647, so its message also
                  // shows that the oid is printed unsigned.
                  struct {
                      const char *sql;
                      const char *sqlstate;
                      const char *message;
                  } errors[] = {
                      {"COMMENT ON TABLE zq_class_oid_index IS 'x'", "42809",
                       "\"zq_class_oid_index\" is not a table"},
                      {"COMMENT ON INDEX zq_class IS 'x'", "42809",
                       "\"zq_class\" is not an index"},
                      {"COMMENT ON COLUMN zq_class.nosuch IS 'x'", "42703",
                       "column \"nosuch\" of relation \"zq_class\" does not exist"},
                      {"COMMENT ON SCHEMA nosuch IS 'x'", "3F000",
                       "schema \"nosuch\" does not exist"},
                      {"COMMENT ON LANGUAGE nosuch IS 'x'", "42704",
                       "language \"nosuch\" does not exist"},
                      {"COMMENT ON LARGE OBJECT 4000000000 IS 'x'", "42704",
                       "large object 4000000000 does not exist"},
                      {"COMMENT ON CAST (integer AS nosuch) IS 'x'", "42704",
                       "target data type nosuch does not exist"},
                  };
                  for (const auto &e : errors) {
                      // The error leaves Exec between the start and the commit of its transaction.
                      // AfterError and the commit below finish that transaction, so the next case
                      // can start a new one.
                      ErrorData *err = zq_catch_error([&] { Exec(e.sql); });
                      // Stops here if the statement unexpectedly succeeded, since the checks below
                      // read through err.
                      ASSERT_NE(err, nullptr) << e.sql;
                      EXPECT_EQ(zq_sqlstate_text(err->sqlerrcode), e.sqlstate) << e.sql;
                      EXPECT_STREQ(err->message, e.message);
                      AfterError();
                      CommitTransactionCommand();
                  }
              }),
              0);
}

} // namespace
