/*
 * Data-definition commands in-process: SQL runs through parse analysis and
 * the utility dispatch in a stand-alone backend, and what the commands
 * left is read from the catalogs and the tables' storage.  The messages
 * and errors of the same commands on a real server are checked by
 * tests/hub/test_ddl.py.
 */
#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "server/access/heap/heapam.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/namespace.h"
#include "server/catalog/relcache.h"
#include "server/catalog/syscache.h"
#include "server/commands/define.h"
#include "server/commands/tablespace.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/stringinfo.h"
#include "server/nodes/list.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/value.h"
#include "server/process/dest.h"
#include "server/process/simple_query.h"
#include "server/process/utility.h"
#include "server/transam/snapshot.h"
#include "server/transam/xact.h"
#include "tests/support/backend_fixture.h"
#include "tests/support/zq_test.h"

namespace
{

// The namespace RelOid searches when the caller names none. The TOAST and schema checks pass their
// own instead.
constexpr Oid kPublic = 2200;

class DdlTest : public ZqBackendTest
{
};

/* Runs each statement of sql as the backend's dispatcher would. */
void Sql(const char *sql)
{
    // The whole string is analysed before its first statement runs, so analysis cannot see what an
    // earlier statement of the same string creates. A view over a new table therefore needs a Sql
    // call of its own.
    ListCell *lc;
    foreach (lc, zq_parse_and_rewrite(sql, nullptr, 0)) {
        auto *query = (Query *)lfirst(lc);
        // Only utility statements have a utilityStmt to dispatch; a plain SELECT or INSERT stops
        // here. ASSERT_EQ returns from Sql alone, and the calling test goes on.
        ASSERT_EQ(query->commandType, CMD_UTILITY) << sql;
        ProcessUtility(query->utilityStmt, nullptr, None_Receiver, nullptr);
        // Makes this statement's catalog changes visible to the next command of the same
        // transaction. Without it the lookups that follow a Sql call would miss the new rows.
        CommandCounterIncrement();
    }
}

Oid RelOid(const char *name, Oid nsp = kPublic)
{
    // An unknown name gives an invalid OID, not an error; the tests for dropped tables rely on
    // that.
    return get_relname_relid(name, nsp);
}

Form_zq_class ClassRow(Oid relid, FormData_zq_class *copy)
{
    // The cache hands out a pinned tuple, so the fixed part of the row is copied before the
    // release and the caller's copy stays valid after later commands change the catalog.
    HeapTuple tup = SearchSysCache(CACHE_REL_BY_OID, ObjectIdGetDatum(relid), 0, 0, 0);
    EXPECT_TRUE(HeapTupleIsValid(tup)) << relid;
    // EXPECT_TRUE only records the failure, so the null return is what keeps GETSTRUCT off a
    // missing tuple. Callers that assert on the result stop there.
    if (!HeapTupleIsValid(tup))
        return nullptr;
    *copy = *(Form_zq_class)GETSTRUCT(tup);
    ReleaseSysCache(tup);
    return copy;
}

/* Inserts rows of one int4 column into the table. */
void InsertInts(const char *table, int n)
{
    // The values are 0 to n - 1. The rows go into the heap alone, with no index entries even where
    // the table has a primary key, so they must be read back by a heap scan as CountRows does.
    Relation rel = heap_open(RelOid(table), RowExclusiveLock);
    for (int i = 0; i < n; i++) {
        Datum value = Int32GetDatum(i);
        bool isnull = false;
        HeapTuple tup = heap_form_tuple(RelationGetDescr(rel), &value, &isnull);
        simple_heap_insert(rel, tup);
        heap_freetuple(tup);
    }
    heap_close(rel, RowExclusiveLock);
    // Lets a CountRows in the same transaction see the new rows.
    CommandCounterIncrement();
}

int CountRows(const char *table)
{
    Relation rel = heap_open(RelOid(table), AccessShareLock);
    // SnapshotNow counts what is committed by now plus what earlier commands of this transaction
    // did, so a TRUNCATE or an insert shows up at once.
    HeapScanDescriptor scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
    int n = 0;
    while (heap_getnext(scan, ForwardScanDirection) != nullptr)
        n++;
    heap_endscan(scan);
    heap_close(rel, AccessShareLock);
    return n;
}

TEST_F(DdlTest, ToastTablesOnlyWhereRowsCanGrowPastTheThreshold)
{
    InBackend([] {
        for (const char *sql :
             {"CREATE TABLE a(x varchar(10))", "CREATE TABLE b(x varchar(3000))",
              "CREATE TABLE c(x int, y float8)", "CREATE TABLE d(x text)",
              "CREATE TABLE e(x int, y varchar(500), z varchar(500))"})
            Sql(sql);
        // Bounded columns get a TOAST table only if the widest possible row is too long: one
        // varchar(3000) is, two varchar(500) beside an int are not. The text column of d has no
        // bound and so gets one.
        struct Case {
            const char *table;
            bool toasted;
        } cases[] = {{"a", false}, {"b", true}, {"c", false}, {"d", true}, {"e", false}};
        for (const Case &c : cases) {
            SCOPED_TRACE(c.table);
            FormData_zq_class row;
            Oid relid = RelOid(c.table);
            ASSERT_NE(ClassRow(relid, &row), nullptr);
            // The owner's reltoastrelid is the test: it is invalid exactly where no TOAST table
            // was made.
            EXPECT_EQ(OidIsValid(row.reltoastrelid), c.toasted);
            if (!c.toasted)
                continue;
            // The TOAST table and its index are named after the owner's OID, not its name, so the
            // expected name can be built only once relid is known.
            std::string name = "zq_toast_" + std::to_string(relid);
            EXPECT_EQ(RelOid(name.c_str(), ZQ_TOAST_NAMESPACE), row.reltoastrelid);
            FormData_zq_class toast;
            ASSERT_NE(ClassRow(row.reltoastrelid, &toast), nullptr);
            EXPECT_EQ(toast.relkind, 't');
            Oid index = RelOid((name + "_index").c_str(), ZQ_TOAST_NAMESPACE);
            EXPECT_TRUE(OidIsValid(index));
            // The link must hold both ways: the index found by name is the one the TOAST table's
            // own row points to.
            EXPECT_EQ(toast.reltoastidxid, index);
        }
        /* The TOAST table goes with its table. */
        FormData_zq_class brow;
        // Read before the drop, since the row of b that holds this OID goes with the table.
        Oid toastrelid = ClassRow(RelOid("b"), &brow)->reltoastrelid;
        Sql("DROP TABLE b");
        EXPECT_FALSE(SearchSysCacheExists(CACHE_REL_BY_OID, ObjectIdGetDatum(toastrelid), 0, 0, 0));
    });
}

TEST_F(DdlTest, TruncateGivesNewStorageAndRollbackKeepsTheRows)
{
    InBackend([] {
        // Created and filled in a block of its own, so that the abort in the next block undoes the
        // TRUNCATE and not the table or its rows.
        Sql("CREATE TABLE t(a int PRIMARY KEY)");
        InsertInts("t", 10);
    });
    InBackend([] {
        FormData_zq_class before, after;
        ClassRow(RelOid("t"), &before);
        Sql("TRUNCATE t");
        ClassRow(RelOid("t"), &after);
        // The table keeps its OID, by which RelOid and ClassRow find it, and only the file node
        // changes. That is what lets a rollback return to the old file.
        EXPECT_NE(before.relfilenode, after.relfilenode);
        EXPECT_EQ(CountRows("t"), 0);
        /* Rolled back: the old storage and its rows stay. */
        AbortCurrentTransaction();
        // The abort ended the transaction the block began in. The lookups below need a new one.
        StartTransactionCommand();
        ClassRow(RelOid("t"), &after);
        EXPECT_EQ(before.relfilenode, after.relfilenode);
        // The same ten rows that counted as zero before the abort, read again from the old file.
        EXPECT_EQ(CountRows("t"), 10);
    });
}

/* Runs each step in a transaction of its own, all in one backend (the
 * ON COMMIT list belongs to the session). */
void InTransactions(const std::vector<std::function<void()>> &steps)
{
    // The ON COMMIT actions run inside CommitTransactionCommand, so what one step sets up can be
    // checked only in the next step.
    for (const auto &step : steps) {
        StartTransactionCommand();
        step();
        CommitTransactionCommand();
    }
}

TEST_F(DdlTest, OnCommitActions)
{
    // RunBackend is used here and not InBackend because the steps open and commit their
    // transactions themselves. The 0 it must return is the status of a backend that ended well.
    EXPECT_EQ(RunBackend([] {
                  InTransactions({
                      [] {
                          Sql("CREATE TEMP TABLE keep(a int) ON COMMIT DELETE ROWS");
                          Sql("CREATE TEMP TABLE gone(a int) ON COMMIT DROP");
                          InsertInts("keep", 3);
                          // Inside the creating transaction the rows are still there; the delete
                          // waits for the commit.
                          EXPECT_EQ(CountRows("keep"), 3);
                      },
                      [] {
                          EXPECT_EQ(CountRows("keep"), 0);
                          // The DROP table lived just for the step that created it.
                          EXPECT_FALSE(OidIsValid(RelOid("gone")));
                          /* Rows of a later transaction go at its commit too. */
                          InsertInts("keep", 2);
                      },
                      [] {
                          // Zero after the second batch of two rows shows that the entry is kept
                          // after its first use and acts at each commit.
                          EXPECT_EQ(CountRows("keep"), 0);
                          /* Created in a subtransaction that rolls back: no
                           * entry is left to act on at commit. */
                          BeginInternalSubTransaction(nullptr);
                          // Had the entry outlived the rollback, the commit of this step would try
                          // to drop a table that no longer exists.
                          Sql("CREATE TEMP TABLE sub(a int) ON COMMIT DROP");
                          RollbackAndReleaseCurrentSubTransaction();
                          /* Dropped in a subtransaction that rolls back: the
                           * entry lives on. */
                          Sql("CREATE TEMP TABLE revived(a int) ON COMMIT DELETE ROWS");
                          // Inserted before the subtransaction, so the rollback does not remove
                          // it. Only the ON COMMIT action can bring the count to 0 in the next
                          // step.
                          InsertInts("revived", 1);
                          BeginInternalSubTransaction(nullptr);
                          Sql("DROP TABLE revived");
                          RollbackAndReleaseCurrentSubTransaction();
                      },
                      [] {
                          EXPECT_FALSE(OidIsValid(RelOid("sub")));
                          // A count of 1 here would mean that the rolled-back DROP had taken the
                          // entry with it.
                          EXPECT_EQ(CountRows("revived"), 0);
                      },
                  });
              }),
              0);
}

TEST_F(DdlTest, ViewReplacementKeepsTheRelationAndStoresOldAndNewFirst)
{
    InBackend([] {
        Sql("CREATE TABLE t(a int, b int)");
        // The replacement below changes the WHERE clause alone, so the view's column list stays
        // the same.
        Sql("CREATE VIEW v AS SELECT a FROM t WHERE a > 0");
        Oid viewOid = RelOid("v");
        Sql("CREATE OR REPLACE VIEW v AS SELECT a FROM t WHERE b > 0");
        EXPECT_EQ(RelOid("v"), viewOid);
        Relation rel = relation_open(viewOid, AccessShareLock);
        ASSERT_NE(rel->rules, nullptr);
        // One rule and not two: the replacement took the place of the old rule instead of adding
        // to it.
        ASSERT_EQ(rel->rules->numLocks, 1);
        auto *query = (Query *)linitial(rel->rules->rules[0]->actions);
        // The view's stored query reads one table but has three range table entries, because the
        // entries for the old and new row are put in front of it.
        ASSERT_EQ(list_length(query->rtable), 3);
        const char *names[] = {"*OLD*", "*NEW*", "t"};
        for (int i = 0; i < 3; i++)
            EXPECT_STREQ(((RangeTblEntry *)list_nth(query->rtable, i))->eref->aliasname, names[i]);
        auto *ref = (RangeTblRef *)linitial(query->jointree->fromlist);
        // Range table indexes count from 1 while list_nth counts from 0, so t at list position 2
        // is index 3. The FROM reference must have been moved up by two along with the entries; an
        // unshifted 1 would name *OLD*.
        EXPECT_EQ(ref->rtindex, 3);
        relation_close(rel, AccessShareLock);
    });
}

TEST_F(DdlTest, SchemaAuthorizationOwnsEveryEmbeddedObject)
{
    InBackend([] {
        // The role's OID is kept to compare with the owners below. The command runs as the
        // superuser, so ownership by r has to come from the AUTHORIZATION clause.
        Oid role = InsertCatalogRow(ZQ_AUTHID_RELATION_ID, 0,
                                    {"r", "f", "t", "f", "f", "f", "t", "-1", nullptr, nullptr,
                                     nullptr});
        // No schema name is given, so the schema takes the role's name, which is why the lookup
        // below asks for "r". The view names st without a schema, so the new schema must be
        // searched while the embedded commands run.
        Sql("CREATE SCHEMA AUTHORIZATION r CREATE TABLE st(a int) CREATE VIEW sv AS SELECT a "
            "FROM st");
        Oid nsp = GetSysCacheOid(CACHE_NSP_BY_NAME, CStringGetDatum("r"), 0, 0, 0);
        ASSERT_TRUE(OidIsValid(nsp));
        HeapTuple tup = SearchSysCache(CACHE_NSP_BY_OID, ObjectIdGetDatum(nsp), 0, 0, 0);
        EXPECT_EQ(((Form_zq_namespace)GETSTRUCT(tup))->nspowner, role);
        ReleaseSysCache(tup);
        for (const char *name : {"st", "sv"}) {
            FormData_zq_class row;
            // Looked up in the new schema and not in kPublic: the embedded objects must land there
            // as well as belong to the role.
            ASSERT_NE(ClassRow(RelOid(name, nsp), &row), nullptr) << name;
            EXPECT_EQ(row.relowner, role) << name;
        }
        /* The command acted as r only while it ran. */
        EXPECT_EQ(GetUserId(), BOOTSTRAP_SUPERUSERID);
    });
}

DefElem *Option(Node *arg)
{
    // The option's name is fixed because the accessors put it in their messages; each expected
    // text below starts with or contains it.
    DefElem *def = makeNode(DefElem);
    def->defname = const_cast<char *>("internallength");
    def->arg = arg;
    return def;
}

TEST_F(DdlTest, DefinitionOptionAccessors)
{
    InBackend([] {
        TypeName *variable = makeTypeName(const_cast<char *>("VARIABLE"));
        // The word is accepted in either case, and both as a string and as a type name, the two
        // forms in which a parsed option may hold it. Its length is -1.
        EXPECT_EQ(defGetTypeLength(Option((Node *)makeString(const_cast<char *>("variable")))), -1);
        EXPECT_EQ(defGetTypeLength(Option((Node *)variable)), -1);
        EXPECT_EQ(defGetTypeLength(Option((Node *)makeInteger(16))), 16);
        // Too large for a 32-bit integer node, so the number travels as the text of a float node
        // and must still come out exact.
        EXPECT_EQ(defGetInt64(Option((Node *)makeFloat(const_cast<char *>("9000000000")))),
                  INT64CONST(9000000000));
        EXPECT_STREQ(defGetString(Option((Node *)makeInteger(-7))), "-7");
        // An option given without an argument counts as true, while the accessors that need a
        // value reject the same null argument below.
        EXPECT_TRUE(defGetBoolean(Option(nullptr)));
        struct Case {
            // Held as a callable so that the error is raised inside EXPECT_ZQ_ERROR and not while
            // the table is built.
            std::function<void()> call;
            const char *message;
        } cases[] = {
            {[] { defGetTypeLength(Option((Node *)makeFloat(const_cast<char *>("4.5")))); },
             "internallength requires an integer value"},
            {[] { defGetTypeLength(Option((Node *)makeString(const_cast<char *>("huge")))); },
             "invalid argument for internallength: \"huge\""},
            {[] { defGetTypeLength(Option(nullptr)); }, "internallength requires a parameter"},
            {[] { defGetBoolean(Option((Node *)makeString(const_cast<char *>("true")))); },
             "internallength does not take a parameter"},
            {[] { defGetNumeric(Option((Node *)makeString(const_cast<char *>("x")))); },
             "internallength requires a numeric value"},
            {[] { defGetInt64(Option(nullptr)); }, "internallength requires a numeric value"},
            {[] { defGetQualifiedName(Option((Node *)makeInteger(1))); },
             "argument of internallength must be a name"},
            {[] { defGetTypeName(Option((Node *)makeInteger(1))); },
             "argument of internallength must be a type name"},
        };
        for (const Case &c : cases)
            EXPECT_ZQ_ERROR(c.call(), ERRCODE_SYNTAX_ERROR, c.message);
        // Twenty digits, above the bigint limit of 9223372036854775807. The text is a number, so
        // this is a range error and not the syntax error of the cases above.
        EXPECT_ZQ_ERROR(
            defGetInt64(Option((Node *)makeFloat(const_cast<char *>("99999999999999999999")))),
            ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE,
            "value \"99999999999999999999\" is out of range for type bigint");
    });
}

/* A tablespace record as the log hands it to replay. */
std::vector<char> Record(uint8 info, const std::vector<char> &data)
{
    // The header and its data lie in one block, with the data right behind the header, where the
    // code below looks for it. The vector owns the bytes, so it must outlive every pointer cast
    // from it.
    std::vector<char> buf(sizeof(XLogRecordHeader) + data.size());
    auto *hdr = (XLogRecordHeader *)buf.data();
    hdr->info = info;
    hdr->rmid = 5;
    // Counts the data alone, without the header.
    hdr->dataLength = (uint32)data.size();
    memcpy(buf.data() + sizeof(XLogRecordHeader), data.data(), data.size());
    return buf;
}

TEST_F(DdlTest, TablespaceRecordsReplayAndDescribe)
{
    std::string location = dataDir() + "/spc";
    ASSERT_EQ(RunBackend([&location] {
                  // Made with mode 0755 on purpose: the check for 0700 below then shows that
                  // replay itself narrowed the permissions.
                  ASSERT_EQ(mkdir(location.c_str(), 0755), 0);
                  // The tablespace OID 7 as a little-endian uint32, followed by the location as a
                  // string with its closing zero byte.
                  std::vector<char> create = {7, 0, 0, 0};
                  create.insert(create.end(), location.begin(), location.end());
                  create.push_back('\0');
                  std::vector<char> rec = Record(0x00, create);
                  /* A second replay finds the link there and accepts it. */
                  for (int pass = 0; pass < 2; pass++)
                      tblspc_redo({}, (XLogRecordHeader *)rec.data());
                  // readlink writes no terminator, so the buffer starts zeroed and one byte is
                  // held back from the size.
                  char target[1024] = {};
                  ASSERT_GT(readlink("zq_tblspc/7", target, sizeof(target) - 1), 0);
                  EXPECT_EQ(location, target);
                  struct stat st;
                  ASSERT_EQ(stat(location.c_str(), &st), 0);
                  EXPECT_EQ(st.st_mode & 0777, 0700u);

                  StringInfoData buf;
                  initStringInfo(&buf);
                  // The description takes the info byte and the data behind the header, while
                  // tblspc_redo takes the whole record.
                  tblspc_desc(&buf, 0x00, rec.data() + sizeof(XLogRecordHeader));
                  EXPECT_EQ(std::string(buf.data), "create ts: 7 \"" + location + "\"");

                  std::vector<char> drop = Record(0x10, {7, 0, 0, 0});
                  // Emptied so that the comparison sees the text of the drop alone.
                  resetStringInfo(&buf);
                  tblspc_desc(&buf, 0x10, drop.data() + sizeof(XLogRecordHeader));
                  EXPECT_STREQ(buf.data, "drop ts: 7");
                  tblspc_redo({}, (XLogRecordHeader *)drop.data());
                  // The link must be gone, and with it the version file at the location it pointed
                  // to.
                  EXPECT_NE(access("zq_tblspc/7", F_OK), 0);
                  EXPECT_NE(access((location + "/ZQ_VERSION").c_str(), F_OK), 0);
                  /* Replaying the drop again finds nothing and succeeds. */
                  tblspc_redo({}, (XLogRecordHeader *)drop.data());
              }),
              0);
}

} // namespace
