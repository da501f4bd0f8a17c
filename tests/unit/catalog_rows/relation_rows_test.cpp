/*
 * Relation paths, new OIDs and relfilenodes, relations and indexes with
 * their catalog rows, on a bootstrapped cluster (the backend fixture).
 */
#include <algorithm>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "server/access/common/indextuple.h"
#include "server/access/heap/heapam.h"
#include "server/access/index/genam.h"
#include "server/catalog/catalog.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/dependency.h"
#include "server/catalog/heap.h"
#include "server/catalog/index.h"
#include "server/catalog/indexing.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/relcache.h"
#include "server/catalog/syscache.h"
#include "server/commands/indexcmds.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc.h"
#include "server/nodes/list.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/nodes.h"
#include "server/transam/varsup.h"
#include "server/transam/xact.h"
#include "server/types/name.h"
#include "tests/support/backend_fixture.h"
#include "tests/support/zq_test.h"

namespace
{

// Creates tables, views, sequences and indexes through the catalog functions, then checks their
// rows, files, numbering and errors. The helpers build descriptors, relations and data rows;
// CreateTable and CreateIndex advance the command counter themselves, while callers of InsertInt
// must do so before the rows are read. Blocks run by InBackend leave their work for later blocks
// unless AfterError discards it. Tests that need several transactions in a single run use
// RunBackend and start and end them by hand.
constexpr Oid kBtreeAm = 403;

class RelationRowsTest : public ZqBackendTest
{
};

/* A descriptor of n int4 columns named c1, c2, ... (the first two "a" and
 * "b" of types int4 and text when named). */
TupleDesc Columns(int n, bool named = false)
{
    // Columns are numbered from 1. Columns(2, true) gives a of type int4 and b of type text;
    // columns past the second keep their c names and int4 even when named is set.
    TupleDesc desc = CreateTemplateTupleDesc(n, false);
    for (int i = 1; i <= n; i++) {
        std::string name = "c" + std::to_string(i);
        Oid type = INT4OID;
        if (named && i <= 2) {
            name = i == 1 ? "a" : "b";
            type = i == 1 ? INT4OID : TEXTOID;
        }
        TupleDescInitEntry(desc, AttrNumber(i), name.c_str(), type, -1, 0);
    }
    return desc;
}

/* A table in "public", visible to the next command. */
/* Tables of the tests live in "public": zq_catalog's are system tables. */
Oid CreateTable(const char *name, TupleDesc desc, char relkind = 'r', Oid relid = 0)
{
    // A relid of 0 leaves the choice of OID to the callee. Passing one fixes it in advance, which
    // the duplicate-name test uses to know the file name of a table that is never made.
    Oid oid = heap_create_with_catalog(name, ZQ_PUBLIC_NAMESPACE, 0, relid, 10, desc, relkind,
                                       false, true, 0, 0, false);
    CommandCounterIncrement();
    return oid;
}

/* A copy of the relation's zq_class row. */
HeapTuple ClassRow(Oid relid)
{
    // Gives null when the relation has no row, which the drop test relies on. The copy keeps the
    // t_self of the stored row, so it can also be used to compare row locations.
    return SearchSysCacheCopy(CACHE_REL_BY_OID, ObjectIdGetDatum(relid), 0, 0, 0);
}

// Reads the row anew on each call. A pointer kept from an earlier call still shows the old values,
// so tests call it again after a change.
Form_zq_class ClassForm(Oid relid)
{
    HeapTuple tup = ClassRow(relid);
    EXPECT_NE(tup, nullptr);
    return (Form_zq_class)GETSTRUCT(tup);
}

// A failing stat for whatever reason counts as a missing file. Relative paths are resolved against
// the working directory, so for RelationFile that has to be the data directory.
bool FileExists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Covers relations of database 1 in the default tablespace, the same form as "base/1/1259" in the
// path test.
std::string RelationFile(Oid relfilenode)
{
    return "base/1/" + std::to_string(relfilenode);
}

/* Inserts a row into the table: value in its first (int4) column, the
 * others null. */
void InsertInt(Oid relid, int32 value)
{
    Relation rel = heap_open(relid, RowExclusiveLock);
    int natts = RelationGetDescr(rel)->natts;
    Datum *values = palloc0_array<Datum>(natts);
    bool *nulls = palloc_array<bool>(natts);
    // All columns start as null and the first is then cleared, so the helper works for a table of
    // any width whose first column is int4.
    std::fill(nulls, nulls + natts, true);
    values[0] = Int32GetDatum(value);
    nulls[0] = false;
    HeapTuple tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);
    // Just the heap is written and no index entry is made. The failed-rebuild test depends on
    // this: it can put a duplicate under a unique index without an error.
    simple_heap_insert(rel, tup);
    heap_close(rel, RowExclusiveLock);
}

/* A plain btree index on the listed columns of the table. */
Oid CreateIndex(const char *name, const char *table, std::vector<const char *> cols, bool unique)
{
    List *elems = NIL;
    for (const char *col : cols) {
        // makeNode zeroes the node, so setting the name alone describes a plain column with no
        // expression and no operator class chosen.
        IndexElem *e = makeNode(IndexElem);
        e->name = const_cast<char *>(col);
        elems = lappend(elems, e);
    }
    DefineIndex(makeRangeVar(const_cast<char *>("public"), const_cast<char *>(table)), const_cast<char *>(name), 0,
                const_cast<char *>("btree"), nullptr, elems, nullptr, NIL, unique, false, false,
                false, false, false, true);
    CommandCounterIncrement();
    // The OID is looked up by name, which works just because the command counter was advanced
    // first.
    return get_relname_relid(name, ZQ_PUBLIC_NAMESPACE);
}

TEST(RelationPaths, FormsAndWidestValues)
{
    // The node's fields are tablespace, database and relation, in that order. The last row must
    // stay the widest, since the length check below uses paths[3]: 10 characters for "zq_tblspc/",
    // three OIDs of 10 digits and two slashes make 42, and the terminator makes 43.
    const struct {
        RelFileNode node;
        const char *path;
    } paths[] = {
        {{1664, 5, 1259}, "global/1259"}, /* the database is ignored */
        {{1663, 1, 1259}, "base/1/1259"},
        {{16384, 1, 16384}, "zq_tblspc/16384/1/16384"},
        {{4294967295u, 4294967295u, 4294967295u},
         "zq_tblspc/4294967295/4294967295/4294967295"},
    };
    for (const auto &c : paths) {
        char *path = relpath(c.node);
        EXPECT_STREQ(path, c.path);
        pfree(path);
    }
    /* The widest form fills its 43-byte buffer with the terminator. */
    EXPECT_EQ(strlen(paths[3].path) + 1, 43u);

    // The database comes first here and the tablespace second, the reverse of RelFileNode above.
    const struct {
        Oid db, spc;
        const char *path;
    } dirs[] = {
        {1, 1663, "base/1"},
        {1, 1664, "global"},
        {1, 16384, "zq_tblspc/16384/1"},
        {4294967295u, 4294967295u, "zq_tblspc/4294967295/4294967295"},
    };
    for (const auto &c : dirs) {
        char *path = GetDatabasePath(c.db, c.spc);
        EXPECT_STREQ(path, c.path);
        pfree(path);
    }
}

TEST_F(RelationRowsTest, NewOidsSkipTakenRowsAndFiles)
{
    InBackend([] {
        /* A row already holding the next counter value in zq_namespace's
         * oid index. */
        Oid next = GetNewObjectId() + 1;
        // If the counter has just handed out N, next is N + 1. GetNewOidWithIndex draws N + 1,
        // finds it in the index and goes on to N + 2, which is next + 1.
        InsertCatalogRow(ZQ_NAMESPACE_RELATION_ID, next, {"taken", "10", nullptr});
        Relation nsp = heap_open(ZQ_NAMESPACE_RELATION_ID, AccessShareLock);
        Relation oidIndex = index_open(ZQ_NAMESPACE_OID_INDEX_ID);
        EXPECT_EQ(GetNewOidWithIndex(nsp, oidIndex), next + 1);
        index_close(oidIndex);
        heap_close(nsp, AccessShareLock);
    });

    // Static because the probe below must convert to a plain function pointer, and so cannot
    // capture a local variable.
    static Oid probeFailing;
    const struct {
        const char *name;
        bool makeFile;
        RelFileNodeProbe probe;
    } cases[] = {
        {"a file that exists", true, relfilenode_probe},
        {"a probe failing with EACCES", false,
         [](const char *path) {
             // Just the candidate's path fails; other paths are really opened. A file that cannot
             // be read may still exist, so EACCES has to count as taken, unlike a missing file.
             if (RelationFile(probeFailing) == path) {
                 errno = EACCES;
                 return -1;
             }
             return open(path, O_RDONLY);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        InBackend([&c] {
            // Predicts the next number the counter will give. Nothing between here and
            // GetNewRelFileNode may draw another one, or the candidate would not be the number
            // tried first.
            Oid candidate = GetNewObjectId() + 1;
            probeFailing = candidate;
            // An empty file is enough, since the probe asks only whether the path can be opened.
            if (c.makeFile)
                close(open(RelationFile(candidate).c_str(), O_CREAT | O_WRONLY, 0600));
            // The probe is a process-wide hook, so the previous one is put back before the block
            // goes on to end its transaction.
            RelFileNodeProbe saved = relfilenode_probe;
            relfilenode_probe = c.probe;
            EXPECT_EQ(GetNewRelFileNode(0, false, nullptr), candidate + 1);
            relfilenode_probe = saved;
        });
    }
}

TEST_F(RelationRowsTest, ColumnCountsAndDuplicateNames)
{
    InBackend([] {
        // 1601 is one over the limit; the next block creates a table with exactly 1600 columns.
        EXPECT_ZQ_ERROR(CreateTable("wide", Columns(1601)), ERRCODE_TOO_MANY_COLUMNS,
                        "tables can have at most 1600 columns");
        AfterError();
    });
    InBackend([] {
        Oid relid = CreateTable("widest", Columns(1600));
        EXPECT_EQ(ClassForm(relid)->relnatts, 1600);

        /* The second one fails before its file exists. */
        Oid again = GetNewObjectId() + 100;
        // The OID is passed in because a new table's OID is also its first relfilenode. The test
        // thus knows which file would appear, and can show that the name is checked before storage
        // is created.
        EXPECT_ZQ_ERROR(CreateTable("widest", Columns(1), 'r', again), ERRCODE_DUPLICATE_TABLE,
                        "relation \"widest\" already exists");
        EXPECT_FALSE(FileExists(RelationFile(again)));
        AfterError();
    });
}

TEST_F(RelationRowsTest, NewRelationRows)
{
    InBackend([] {
        Oid seq = CreateTable("s", Columns(2), 'S');
        Form_zq_class seqRow = ClassForm(seq);
        // A sequence starts out counted as one page with one row, while the new table below starts
        // at zero pages.
        EXPECT_EQ(seqRow->relpages, 1);
        EXPECT_EQ(seqRow->reltuples, 1.0f);
        EXPECT_TRUE(FileExists(RelationFile(seqRow->relfilenode)));

        Oid t = CreateTable("t", Columns(2, true));
        Form_zq_class row = ClassForm(t);
        EXPECT_EQ(row->relfilenode, t) << "a new relation's OID is its first relfilenode";
        EXPECT_EQ(row->relpages, 0);
        EXPECT_EQ(get_typ_typrelid(row->reltype), t) << "the row type";
        /* Two user columns and six system columns (no oid column). */
        EXPECT_STREQ(get_attname(t, -1), "ctid");
        // System columns have negative numbers, and -2 belongs to the oid column. A table without
        // oids leaves a gap there, and the numbers after it do not move up.
        EXPECT_STREQ(get_attname(t, -7), "tableoid");
        EXPECT_EQ(get_attname(t, -2), nullptr);
        EXPECT_STREQ(get_attname(t, 2), "b");
        EXPECT_EQ(get_relname_relid("t", ZQ_PUBLIC_NAMESPACE), t) << "found through the index";

        /* A view has no file and no system columns. */
        Oid v = CreateTable("v", Columns(1), 'v');
        EXPECT_EQ(get_attname(v, -1), nullptr);
    });
}

TEST_F(RelationRowsTest, ColumnNameAndTypeChecks)
{
    // "xmin" is refused for a table but accepted for a view, which has no system columns to
    // conflict with. "oid" passes for a similar reason: this table has no such system column.
    const struct {
        const char *col;
        Oid type;
        char relkind;
        const char *error; /* null: accepted */
        int sqlstate;
    } cases[] = {
        {"xmin", INT4OID, 'r', "column name \"xmin\" conflicts with a system column name",
         ERRCODE_DUPLICATE_COLUMN},
        {"xmin", INT4OID, 'v', nullptr, 0},
        {"oid", INT4OID, 'r', nullptr, 0}, /* the table has no oids */
        {"p", ANYELEMENTOID, 'r', "column \"p\" has pseudo-type anyelement",
         ERRCODE_INVALID_TABLE_DEFINITION},
        {"u", UNKNOWNOID, 'r', nullptr, 0}, /* a warning only */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.col);
        InBackend([&c] {
            TupleDesc desc = CreateTemplateTupleDesc(2, false);
            TupleDescInitEntry(desc, 1, c.col, c.type, -1, 0);
            TupleDescInitEntry(desc, 2, "C1", INT4OID, -1, 0); /* case matters */
            if (c.error != nullptr) {
                EXPECT_ZQ_ERROR(CreateTable("checked", desc, c.relkind), c.sqlstate, c.error);
                AfterError();
            } else {
                // An accepted table is discarded as well, because the cases share the name
                // "checked".
                EXPECT_NE(CreateTable("checked", desc, c.relkind), InvalidOid);
                AfterError(); /* the next case takes the name again */
            }
        });
    }
    InBackend([] {
        TupleDesc desc = Columns(2);
        // Columns cannot produce equal names, so the descriptor is altered afterwards. The attrs
        // array counts from 0, which makes attrs[1] the second column, now named like the first.
        namestrcpy(&desc->attrs[1]->attname, "c1");
        EXPECT_ZQ_ERROR(CreateTable("dup", desc), ERRCODE_DUPLICATE_COLUMN,
                        "column name \"c1\" is duplicated");
        AfterError();
    });
}

TEST_F(RelationRowsTest, ChecksDefaultsAndDroppedColumns)
{
    InBackend([] {
        Oid t = CreateTable("t", Columns(2, true));
        // The relation stays open across the checks and defaults below, and the functions that
        // change them are handed this one record.
        Relation rel = heap_open(t, AccessExclusiveLock);
        /* Two unnamed checks on column a: "a IS NOT NULL" as analysed. */
        List *checks = NIL;
        for (int i = 0; i < 2; i++) {
            NullTest *test = makeNode(NullTest);
            test->arg = (Expr *)makeVar(1, 1, INT4OID, -1, 0);
            test->nulltesttype = IS_NOT_NULL;
            Constraint *c = makeNode(Constraint);
            c->contype = CONSTR_CHECK;
            // The expression is supplied in its stored text form, as parse analysis would have
            // left it, so no raw expression has to be analysed.
            c->cooked_expr = nodeToString(test);
            checks = lappend(checks, c);
        }
        List *cooked = AddRelationRawConstraints(rel, NIL, checks);
        ASSERT_EQ(list_length(cooked), 2);
        // Generated names join table, column and "check", with a number added on a clash. Both
        // constraints come from one call, so the second name must also avoid one chosen a moment
        // before.
        EXPECT_STREQ(((CookedConstraint *)linitial(cooked))->name, "t_a_check");
        EXPECT_STREQ(((CookedConstraint *)lsecond(cooked))->name, "t_a_check1");
        CommandCounterIncrement();
        EXPECT_EQ(ClassForm(t)->relchecks, 2);

        // The result counts the constraints removed. The name is matched exactly, so "t_a_check1"
        // stays and relchecks falls from 2 to 1.
        EXPECT_EQ(RemoveRelConstraints(rel, "t_a_check", DROP_RESTRICT), 1);
        CommandCounterIncrement();
        EXPECT_EQ(ClassForm(t)->relchecks, 1);

        /* A default sets atthasdef; removing it clears it. */
        RawColumnDefault def = {1, (Node *)makeConst(INT4OID, 4, Int32GetDatum(7), false, true)};
        AddRelationRawConstraints(rel, list_make1(&def), NIL);
        CommandCounterIncrement();
        // Looks the column up again on each call, so it shows the state after the latest command
        // counter step. The flag is read before the release, because the tuple may not be used
        // afterwards.
        auto hasdef = [t] {
            HeapTuple att = SearchSysCache(CACHE_ATT_BY_NUM, ObjectIdGetDatum(t),
                                           Int16GetDatum(1), 0, 0);
            bool result = ((Form_zq_attribute)GETSTRUCT(att))->atthasdef;
            ReleaseSysCache(att);
            return result;
        };
        EXPECT_TRUE(hasdef());
        // The final true asks for an error when there is no default, which is why repeating the
        // same call below fails.
        RemoveAttrDefault(t, 1, DROP_RESTRICT, true);
        CommandCounterIncrement();
        EXPECT_FALSE(hasdef());
        EXPECT_ZQ_ERROR(RemoveAttrDefault(t, 1, DROP_RESTRICT, true), ERRCODE_INTERNAL_ERROR,
                        ("could not find attrdef tuple for relation " + std::to_string(t) +
                         " attnum 1")
                            .c_str());

        /* A given name already used by a constraint of the table. */
        Constraint *named = makeNode(Constraint);
        named->contype = CONSTR_CHECK;
        named->name = const_cast<char *>("t_a_check1");
        // Reuses the text of the first check, so the new constraint differs from the existing ones
        // in nothing but having a name given to it.
        named->cooked_expr = ((Constraint *)linitial(checks))->cooked_expr;
        // A given name is refused on a clash and not altered as a generated one would be.
        // AfterError is held back until the end of the block, since it would discard table t, made
        // in this same transaction.
        EXPECT_ZQ_ERROR(AddRelationRawConstraints(rel, NIL, list_make1(named)),
                        ERRCODE_DUPLICATE_OBJECT,
                        "constraint \"t_a_check1\" for relation \"t\" already exists");

        // Closing with NoLock gives up the reference but keeps the exclusive lock until the
        // transaction ends, so the table stays protected while its column is removed.
        heap_close(rel, NoLock);

        /* A dropped column keeps its number under a placeholder name. */
        RemoveAttributeById(t, 1);
        CommandCounterIncrement();
        HeapTuple att =
            SearchSysCache(CACHE_ATT_BY_NUM, ObjectIdGetDatum(t), Int16GetDatum(1), 0, 0);
        ASSERT_NE(att, nullptr);
        // The row remains after the drop, since stored rows still have a place for the column. The
        // new name frees "a", and the type is cleared so that the column no longer depends on it.
        auto *form = (Form_zq_attribute)GETSTRUCT(att);
        EXPECT_STREQ(NameStr(form->attname), "........zq.dropped.1........");
        EXPECT_TRUE(form->attisdropped);
        EXPECT_EQ(form->atttypid, InvalidOid);
        ReleaseSysCache(att);
        // Numbers do not close up: b is still column 2 after column 1 is dropped.
        EXPECT_EQ(get_attnum(t, "b"), 2);
        AfterError();
    });
}

TEST_F(RelationRowsTest, DroppingATableTakesItsRowsAndRowType)
{
    /* Made by an earlier transaction, as a drop usually finds a table: its
     * relation record is built afresh by the drop. */
    EXPECT_EQ(RunBackend([] {
                  StartTransactionCommand();
                  Oid t = CreateTable("t", Columns(1));
                  // The OIDs of the row type and the index are fetched now, since after the drop
                  // they can no longer be found through the table.
                  Oid rowtype = get_rel_type_id(t);
                  Oid index = CreateIndex("t_c1", "t", {"c1"}, false);
                  CommitTransactionCommand();

                  StartTransactionCommand();
                  // The last field is the column number; 0 means the whole table.
                  ObjectAddress object = {ZQ_CLASS_RELATION_ID, t, 0};
                  // DROP_RESTRICT does not stop the index and the row type from going too, because
                  // they belong to the table and are no outside dependents.
                  performDeletion(&object, DROP_RESTRICT);
                  CommandCounterIncrement();
                  EXPECT_EQ(ClassRow(t), nullptr);
                  EXPECT_EQ(ClassRow(index), nullptr);
                  EXPECT_FALSE(SearchSysCacheExists(CACHE_TYPE_BY_OID, ObjectIdGetDatum(rowtype),
                                                    0, 0, 0));
                  EXPECT_EQ(get_attname(t, -1), nullptr) << "no column rows left";
                  CommitTransactionCommand();
              }),
              0);
}

TEST_F(RelationRowsTest, IndexColumnsAndBuilds)
{
    InBackend([] {
        Oid t = CreateTable("t", Columns(2, true));
        // The values are inserted out of order, so the index build has something to sort. The
        // command counter step after the loop makes the three rows visible to the build.
        for (int v : {3, 1, 2})
            InsertInt(t, v);
        CommandCounterIncrement();

        /* An index on (a, lower(b)): stored, not built. */
        IndexInfo *ii = makeNode(IndexInfo);
        ii->ii_NumIndexAttrs = 2;
        ii->ii_KeyAttrNumbers = palloc_array(AttrNumber, INDEX_MAX_KEYS);
        ii->ii_KeyAttrNumbers[0] = 1;
        // Key number 0 marks an expression column, whose definition is the next unused entry of
        // ii_Expressions. The list must therefore hold one entry per zero, in column order.
        ii->ii_KeyAttrNumbers[1] = 0;
        FuncExpr *lower = makeNode(FuncExpr);
        lower->funcid = 870; /* lower(text) */
        lower->funcresulttype = TEXTOID;
        lower->args = list_make1(makeVar(1, 2, TEXTOID, -1, 0));
        ii->ii_Expressions = list_make1(lower);
        // One operator class per index column, in order. The second follows the type lower
        // returns, text, and not a table column.
        Oid classes[2] = {GetDefaultOpClass(INT4OID, kBtreeAm),
                          GetDefaultOpClass(TEXTOID, kBtreeAm)};
        Oid exprIndex = index_create(t, "t_expr", 0, ii, kBtreeAm, 0, classes, false, false,
                                     false, true);
        CommandCounterIncrement();
        // A plain key takes the name of its table column; an expression has none, so its name is
        // made from its position, here 2.
        EXPECT_STREQ(get_attname(exprIndex, 1), "a");
        EXPECT_STREQ(get_attname(exprIndex, 2), "zq_expression_2");

        Oid unique = CreateIndex("t_a", "t", {"a"}, true);
        Form_zq_class row = ClassForm(unique);
        EXPECT_EQ(row->relkind, 'i');
        EXPECT_EQ(row->reltuples, 3.0f) << "the build counted the rows";
        EXPECT_TRUE(ClassForm(t)->relhasindex);
        // Building the index also refreshes the table's own row: the count was not kept up by the
        // inserts.
        EXPECT_EQ(ClassForm(t)->reltuples, 3.0f);

    });
    // Indexes share one name space with tables in a schema, so an index cannot be called "t". Both
    // cases need the table left by the block above.
    const struct {
        const char *index, *column;
        int sqlstate;
        const char *message;
    } errors[] = {
        {"t", "a", ERRCODE_DUPLICATE_TABLE, "relation \"t\" already exists"},
        {"t_x", "x", ERRCODE_UNDEFINED_COLUMN, "column \"x\" does not exist"},
    };
    for (const auto &e : errors) {
        InBackend([&e] {
            EXPECT_ZQ_ERROR(CreateIndex(e.index, "t", {e.column}, false), e.sqlstate, e.message);
            AfterError();
        });
    }
}

TEST_F(RelationRowsTest, Rebuilds)
{
    Oid t = 0, index = 0;
    EXPECT_EQ(RunBackend([&] {
                  StartTransactionCommand();
                  t = CreateTable("t", Columns(1));
                  for (int v : {1, 2})
                      InsertInt(t, v);
                  index = CreateIndex("t_c1", "t", {"c1"}, true);
                  CommitTransactionCommand();

                  /* Statistics that stay the same leave the table's row
                   * where it is; the index gets new storage. */
                  StartTransactionCommand();
                  // The location is copied out of the row, to be compared after the rebuild.
                  ItemPointerData before = ClassRow(t)->t_self;
                  Oid oldfile = ClassForm(index)->relfilenode;
                  reindex_index(index);
                  CommandCounterIncrement();
                  // An update would write a new row version at another location, so an equal
                  // t_self proves that the row was not rewritten at all.
                  EXPECT_TRUE(ItemPointerEquals(&before, &ClassRow(t)->t_self));
                  EXPECT_NE(ClassForm(index)->relfilenode, oldfile);
                  CommitTransactionCommand();

                  /* A failed rebuild keeps the old storage. */
                  StartTransactionCommand();
                  // Adds a second 1 to the table. The insert passes since InsertInt does not touch
                  // the index, and the rebuild is the first to notice the duplicate.
                  InsertInt(t, 1);
                  CommandCounterIncrement();
                  oldfile = ClassForm(index)->relfilenode;
                  EXPECT_ZQ_ERROR(reindex_index(index), ERRCODE_UNIQUE_VIOLATION,
                                  "could not create unique index");
                  // Ending the transaction undoes the duplicate row together with the index's
                  // change to new storage. The checks then run in a fresh transaction, where the
                  // old relfilenode and its file must both still be there.
                  AbortCurrentTransaction();
                  StartTransactionCommand();
                  EXPECT_EQ(ClassForm(index)->relfilenode, oldfile);
                  EXPECT_TRUE(FileExists(RelationFile(oldfile)));
                  EXPECT_FALSE(ReindexIsProcessingIndex(index)) << "the mark is cleared";

                  /* zq_class rebuilds the indexes it is read through. */
                  EXPECT_TRUE(reindex_relation(ZQ_CLASS_RELATION_ID, false));
                  CommandCounterIncrement();
                  // A lookup by name goes through one of the indexes just rebuilt, so finding t
                  // shows that the new storage is in use and complete.
                  EXPECT_EQ(get_relname_relid("t", ZQ_PUBLIC_NAMESPACE), t);
                  CommitTransactionCommand();
              }),
              0);
}

} // namespace
