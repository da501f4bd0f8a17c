/*
 * The relation cache and cache invalidation on a bootstrapped cluster:
 * records built from the catalogs, index lists, rebuilds that keep
 * unchanged parts in place, records of aborted creations, changes seen by
 * other backends only after commit, a relation dropped under its holder,
 * the type cache's row descriptors and anonymous record types, and the
 * init file.
 */
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "server/access/heap/heapam.h"
#include "server/catalog/catalog.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/catcache.h"
#include "server/catalog/heap.h"
#include "server/catalog/inval.h"
#include "server/catalog/indexing.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/relcache.h"
#include "server/catalog/syscache.h"
#include "server/catalog/typcache.h"
#include "server/foundation/elog.h"
#include "server/nodes/list.h"
#include "server/transam/xact.h"
#include "server/types/name.h"
#include "tests/support/backend_fixture.h"
#include "tests/support/zq_test.h"

namespace
{

using RelCacheTest = ZqBackendTest;

/* A table "name" in zq_catalog with an int4 column "a" and a text column
 * "b", visible to the next command. */
Oid CreateTable(const char *name)
{
    // Column numbers start at 1, so "b" is column 2 but sits at attrs[1], where the tests look for
    // it.
    TupleDesc desc = CreateTemplateTupleDesc(2, false);
    TupleDescInitEntry(desc, 1, "a", INT4OID, -1, 0);
    TupleDescInitEntry(desc, 2, "b", TEXTOID, -1, 0);
    Oid relid = heap_create_with_catalog(name, ZQ_CATALOG_NAMESPACE, 0, 0, 10, desc, 'r', false,
                                         true, 0, 0, true);
    // Rows written by the current command are invisible to it. Without this step, a caller opening
    // the returned oid in the same transaction would not find its zq_class row.
    CommandCounterIncrement();
    return relid;
}

/* A zq_index row saying that index (no relation of its own) indexes
 * column key of table with the operator class. */
void AddIndexRow(Oid index, Oid table, const char *key, const char *opclass)
{
    // The row is passed as C strings, so the converted oids live in named locals that outlast the
    // call; c_str() on a temporary would dangle once its full expression ended.
    std::string indexText = std::to_string(index), tableText = std::to_string(table);
    ZqBackendTest::InsertCatalogRow(
        ZQ_INDEX_RELATION_ID, 0,
        {indexText.c_str(), tableText.c_str(), "1", "t", "f", "f", key, opclass, nullptr, nullptr});
}

/* Deletes the relation's zq_class row (as a drop does, without its
 * storage and other rows). */
void DeleteClassRow(Oid relid)
{
    // A copy is not a counted cache entry, so there is no reference to release, and it still
    // carries t_self, the address of the stored row that the delete needs.
    HeapTuple tup = SearchSysCacheCopy(CACHE_REL_BY_OID, ObjectIdGetDatum(relid), 0, 0, 0);
    // In a helper, ASSERT returns from the helper alone. The failure is recorded, but the calling
    // test goes on to its next statement.
    ASSERT_NE(tup, nullptr);
    Relation rel = heap_open(ZQ_CLASS_RELATION_ID, RowExclusiveLock);
    simple_heap_delete(rel, &tup->t_self);
    heap_close(rel, RowExclusiveLock);
}

TEST_F(RelCacheTest, RecordsComeFromTheCatalogs)
{
    // InBackend supplies an open transaction: its bodies use the catalogs without starting one,
    // and some commit or abort it and start another. Bodies given to ForkBackend start their own.
    InBackend([] {
        Relation cls = RelationIdGetRelation(ZQ_CLASS_RELATION_ID);
        ASSERT_NE(cls, nullptr);
        // The literals pin the layout of zq_class: a column added to that catalog has to change
        // the 25 here as well.
        EXPECT_EQ(cls->tupleDesc->natts, 25);
        EXPECT_TRUE(cls->isNailed);
        EXPECT_EQ(cls->tupleDesc->tdtypeid, 83u);
        RelationClose(cls);
        // An oid without a zq_class row gives null instead of an error, and so there is no
        // reference to close.
        EXPECT_EQ(RelationIdGetRelation(99999), nullptr);

        Oid relid = CreateTable("t");
        Relation t = RelationIdGetRelation(relid);
        EXPECT_EQ(t->classRow->relkind, 'r');
        EXPECT_STREQ(NameStr(t->tupleDesc->attrs[1]->attname), "b");
        EXPECT_EQ(t->tupleDesc->tdtypeid, get_rel_type_id(relid));
        RelationClose(t);
    });
}

TEST_F(RelCacheTest, ReferencesLeftAtCommitAreReportedAndClosed)
{
    // The test sets its own transaction boundaries. The table is committed first, so that the
    // second transaction ends with nothing but the open reference to complain about.
    EXPECT_EQ(RunBackend([] {
                  StartTransactionCommand();
                  Oid relid = CreateTable("kept_open");
                  CommitTransactionCommand();
                  StartTransactionCommand();
                  Relation rel = RelationIdGetRelation(relid);
                  // The report is written to stderr during the commit itself, so the commit has to
                  // run inside the capture. The reference is left open on purpose.
                  std::string out = zq_capture_stderr([] { CommitTransactionCommand(); });
                  EXPECT_NE(out.find("relcache reference leak: relation \"kept_open\" not closed"),
                            std::string::npos)
                      << out;
                  // Commit drops the count but keeps the record of a relation that still exists,
                  // which is why rel can still be read here.
                  EXPECT_EQ(rel->refCount, 0);
              }),
              0);
}

TEST_F(RelCacheTest, IndexListsAreAscendingCopies)
{
    InBackend([] {
        Oid relid = CreateTable("t");
        // The rows go in as 5003, 5001, 5002, so the ascending order checked below cannot be mere
        // insertion order.
        AddIndexRow(5003, relid, "1", "1978");
        AddIndexRow(5001, relid, "2", "1978");
        AddIndexRow(5002, relid, "-2", "1989"); /* unique, on oid, class oid_ops */
        Relation t = RelationIdGetRelation(relid);
        List *list = RelationGetIndexList(t);
        ASSERT_EQ(list_length(list), 3);
        EXPECT_EQ(linitial_oid(list), 5001u);
        EXPECT_EQ(lsecond_oid(list), 5002u);
        EXPECT_EQ(llast_oid(list), 5003u);
        list_free(list); /* the caller's own */
        // The three rows carry the same flags; what singles out 5002 is its key -2, the oid
        // column, with class 1989.
        EXPECT_EQ(RelationGetOidIndex(t), 5002u);
        // Still three after the caller freed its list, so the cached list was not the one handed
        // out.
        EXPECT_EQ(list_length(RelationGetIndexList(t)), 3);

        /* A forced list lasts until the end of the transaction. */
        RelationSetIndexList(t, list_make1_oid(5003), InvalidOid);
        EXPECT_EQ(list_length(RelationGetIndexList(t)), 1);
        RelationClose(t);
        // The commit ends the forced list, while the index rows are committed with it. The
        // reopened relation is therefore back to three entries, not one. It was closed beforehand
        // to avoid a leak report.
        CommitTransactionCommand();
        StartTransactionCommand();
        t = RelationIdGetRelation(relid);
        EXPECT_EQ(list_length(RelationGetIndexList(t)), 3);
        RelationClose(t);
    });
}

TEST_F(RelCacheTest, RebuildsKeepUnchangedPartsInPlace)
{
    InBackend([] {
        Oid relid = CreateTable("t");
        Oid rowtype = get_rel_type_id(relid);
        Relation t = RelationIdGetRelation(relid);
        TupleDesc before = t->tupleDesc;
        // Descriptors are compared by address throughout this test, because what matters is
        // whether holders of the old pointer may keep using it.
        EXPECT_EQ(lookup_rowtype_tupdesc(rowtype, -1), before) << "shared with the type cache";

        // This queues an invalidation without any catalog change. The command increment then
        // applies it and rebuilds the record while t is still held.
        CacheInvalidateRelcache(t);
        CommandCounterIncrement();
        EXPECT_EQ(t->tupleDesc, before) << "the columns did not change";

        /* A third column: zq_attribute row and relnatts. */
        HeapTuple att =
            SearchSysCacheCopy(CACHE_ATT_BY_NUM, ObjectIdGetDatum(relid), Int16GetDatum(1), 0, 0);
        // The copied row of column 1 is the template for column 3: name and number are replaced,
        // everything else stays, so "c" is another int4 column.
        auto *form = (Form_zq_attribute)GETSTRUCT(att);
        namestrcpy(&form->attname, "c");
        form->attnum = 3;
        Relation attrel = heap_open(ZQ_ATTRIBUTE_RELATION_ID, RowExclusiveLock);
        simple_heap_insert(attrel, att);
        // Storing the row does not index it; this separate step adds the index entries through
        // which later lookups may search.
        CatalogUpdateIndexes(attrel, att);
        heap_close(attrel, RowExclusiveLock);
        // Both catalogs change within one command, so the rebuild at the increment sees relnatts 3
        // together with three zq_attribute rows. An increment in between would expose a count that
        // does not match the rows.
        HeapTuple cls = SearchSysCacheCopy(CACHE_REL_BY_OID, ObjectIdGetDatum(relid), 0, 0, 0);
        ((Form_zq_class)GETSTRUCT(cls))->relnatts = 3;
        Relation clsrel = heap_open(ZQ_CLASS_RELATION_ID, RowExclusiveLock);
        simple_heap_update(clsrel, &cls->t_self, cls);
        CatalogUpdateIndexes(clsrel, cls);
        heap_close(clsrel, RowExclusiveLock);
        CommandCounterIncrement();

        // This call takes a second reference to the record. The close that follows gives it back,
        // and the one at the end of the test gives back the first.
        EXPECT_EQ(RelationIdGetRelation(relid), t) << "the record itself never moves";
        RelationClose(t);
        // The old pointer is compared but not followed, since the rebuild has replaced that
        // descriptor.
        EXPECT_NE(t->tupleDesc, before);
        EXPECT_EQ(t->tupleDesc->natts, 3);
        EXPECT_EQ(lookup_rowtype_tupdesc(rowtype, -1), t->tupleDesc)
            << "the type cache looked the descriptor up afresh";
        RelationClose(t);
    });
}

TEST_F(RelCacheTest, AbortedCreationsLeaveNothingBehind)
{
    InBackend([] {
        Oid relid = CreateTable("gone");
        // Besides checking the creation, this lookup brings the zq_class row into the system
        // cache, so that the same lookup after the abort can show that the cached row was removed.
        EXPECT_NE(get_relname_relid("gone", ZQ_CATALOG_NAMESPACE), 0u);
        AbortCurrentTransaction();
        // The abort ended the transaction InBackend had opened, and the lookups below need a new
        // one.
        StartTransactionCommand();
        EXPECT_EQ(RelationIdCacheGetRelation(relid), nullptr);
        EXPECT_EQ(get_relname_relid("gone", ZQ_CATALOG_NAMESPACE), 0u)
            << "the cached row went with the abort";

        /* A subtransaction that aborts takes only its own creation. */
        Oid kept = CreateTable("kept");
        BeginInternalSubTransaction(nullptr);
        Oid inner = CreateTable("inner");
        // The outer transaction goes on after this, so "kept", created before the subtransaction
        // began, must still have its record.
        RollbackAndReleaseCurrentSubTransaction();
        EXPECT_EQ(RelationIdCacheGetRelation(inner), nullptr);
        EXPECT_EQ(get_relname_relid("inner", ZQ_CATALOG_NAMESPACE), 0u);
        Relation k = RelationIdCacheGetRelation(kept);
        ASSERT_NE(k, nullptr);
        // A record that is found comes with a reference, which has to be given back as after an
        // ordinary open.
        RelationClose(k);
    });
}

TEST_F(RelCacheTest, OtherBackendsSeeChangesAfterCommitAtTheirNextCommand)
{
    StartCluster();
    // The pipes are made before the forks so that both children share them. They fix the order:
    // insert, first look, commit, the reader's last checks, and then the writer's exit.
    ZqPipe inserted, looked, committed, checked;
    auto lookup = [] {
        return GetSysCacheOid(CACHE_NSP_BY_NAME, CStringGetDatum("fresh"), 0, 0, 0);
    };
    pid_t writer = ForkBackend([&] {
        StartTransactionCommand();
        InsertCatalogRow(ZQ_NAMESPACE_RELATION_ID, 0, {"fresh", "10", nullptr});
        inserted.signal();
        EXPECT_TRUE(looked.wait());
        CommitTransactionCommand();
        committed.signal();
        EXPECT_TRUE(checked.wait());
    });
    pid_t reader = ForkBackend([&] {
        EXPECT_TRUE(inserted.wait());
        StartTransactionCommand();
        // This miss leaves a negative entry in the reader's cache. The lookup after the commit is
        // answered from it, and still gives 0, until the command increment takes in the writer's
        // invalidation.
        EXPECT_EQ(lookup(), 0u) << "not committed";
        looked.signal();
        EXPECT_TRUE(committed.wait());
        EXPECT_EQ(lookup(), 0u) << "committed, but this command has not caught up";
        CommandCounterIncrement();
        EXPECT_NE(lookup(), 0u) << "the next command sees it";
        CommitTransactionCommand();
        checked.signal();
    });
    EXPECT_EQ(WaitChild(reader), 0);
    EXPECT_EQ(WaitChild(writer), 0);
}

TEST_F(RelCacheTest, ARelationDroppedUnderItsHolderFailsThereOnly)
{
    StartCluster();
    Oid relid = 0;
    // The creator is a separate process, so setting relid there would not change it here. A plain
    // pipe carries the oid back.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t creator = ForkBackend([&] {
        StartTransactionCommand();
        Oid id = CreateTable("victim");
        CommitTransactionCommand();
        EXPECT_EQ(write(fds[1], &id, sizeof(id)), ssize_t(sizeof(id)));
    });
    // Once the creator has ended, the table is committed and its oid is already in the pipe, so
    // the read need not wait for it.
    ASSERT_EQ(WaitChild(creator), 0);
    ASSERT_EQ(read(fds[0], &relid, sizeof(relid)), ssize_t(sizeof(relid)));
    close(fds[0]);
    close(fds[1]);

    ZqPipe opened, dropped;
    pid_t holder = ForkBackend([&] {
        StartTransactionCommand();
        Relation rel = RelationIdGetRelation(relid);
        ASSERT_NE(rel, nullptr);
        // Signalled after the open, so that the delete is sure to happen while the reference is
        // held.
        opened.signal();
        EXPECT_TRUE(dropped.wait());
        char expected[64];
        snprintf(expected, sizeof(expected), "relation %u deleted while still in use", relid);
        // Taking in the message makes the holder rebuild its open record, but the zq_class row is
        // gone. With a reference outstanding the record cannot simply be discarded, hence the
        // error.
        EXPECT_ZQ_ERROR(AcceptInvalidationMessages(), ERRCODE_INTERNAL_ERROR, expected);
        // The abort gives back the reference in place of a RelationClose, and with the count at
        // zero the record can go.
        AbortCurrentTransaction();
        EXPECT_EQ(RelationIdCacheGetRelation(relid), nullptr)
            << "the last reference's release removed it";
    });
    pid_t dropper = ForkBackend([&] {
        EXPECT_TRUE(opened.wait());
        StartTransactionCommand();
        DeleteClassRow(relid);
        CommitTransactionCommand();
        // The signal follows the commit because the invalidation reaches other backends at commit;
        // an earlier signal could let the holder look too soon.
        dropped.signal();
    });
    EXPECT_EQ(WaitChild(dropper), 0);
    EXPECT_EQ(WaitChild(holder), 0);
}

TEST_F(RelCacheTest, AnonymousRecordTypes)
{
    InBackend([] {
        EXPECT_ZQ_ERROR(lookup_rowtype_tupdesc(RECORDOID, -1), ERRCODE_WRONG_OBJECT_TYPE,
                        "record type has not been registered");
        EXPECT_EQ(lookup_rowtype_tupdesc_noerror(RECORDOID, 5, true), nullptr);
        EXPECT_ZQ_ERROR(lookup_rowtype_tupdesc(INT4OID, -1), ERRCODE_WRONG_OBJECT_TYPE,
                        "type integer is not composite");

        /* 17 columns: equal descriptors share a typmod; one that differs
         * only in column 17 shares the registry key but not the typmod. */
        auto make = [](Oid last) {
            // Each call builds a separate descriptor, so a and b are equal in content and not in
            // address.
            TupleDesc d = CreateTemplateTupleDesc(17, false);
            for (int i = 1; i <= 16; i++)
                TupleDescInitEntry(d, (AttrNumber)i, "c", INT4OID, -1, 0);
            TupleDescInitEntry(d, 17, "z", last, -1, 0);
            d->tdtypeid = RECORDOID;
            return d;
        };
        TupleDesc a = make(INT4OID), b = make(INT4OID), c = make(TEXTOID);
        // Typmods are handed out from 0 in order of first registration: a gets 0, b matches a and
        // gets 0 as well, c is new and gets 1. This counts on no record type having been
        // registered earlier in the process.
        assign_record_type_typmod(a);
        assign_record_type_typmod(b);
        assign_record_type_typmod(c);
        EXPECT_EQ(a->tdtypmod, 0);
        EXPECT_EQ(b->tdtypmod, 0);
        EXPECT_EQ(c->tdtypmod, 1);
        TupleDesc registered = lookup_rowtype_tupdesc(RECORDOID, 1);
        EXPECT_NE(registered, c) << "the registry keeps its own copy";
        // attrs counts from 0, so index 16 is column 17, the one where c differs.
        EXPECT_EQ(registered->attrs[16]->atttypid, (Oid)TEXTOID);
    });
}

TEST_F(RelCacheTest, TypeCacheOperatorsComeFromDefaultClasses)
{
    InBackend([] {
        /* xid has an equality operator and only a hash class (xid_ops). */
        const Oid opclass = 5020;
        TypeCacheEntry *entry =
            lookup_type_cache(XIDOID, TYPECACHE_WANT_EQ | TYPECACHE_WANT_LT | TYPECACHE_WANT_CMP |
                                          TYPECACHE_WANT_EQ_INFO);
        // Equality can be taken from the hash class. Ordering and comparison need a btree class,
        // which xid lacks, so those two stay 0 although they were asked for.
        EXPECT_EQ(entry->hashOpclass, opclass);
        EXPECT_EQ(entry->eqOperator, 7967u);
        EXPECT_EQ(entry->eqOperatorInfo.fn_oid, (Oid)get_opcode(7967));
        EXPECT_EQ(entry->ltOperator, 0u);
        EXPECT_EQ(entry->cmpProc, 0u);
        EXPECT_EQ(lookup_type_cache(XIDOID, 0), entry) << "one entry for the process";
    });
}

TEST_F(RelCacheTest, TheInitFileIsWrittenLoadedAndDistrusted)
{
    if (!TemplateHasCatalogIndexes())
        GTEST_SKIP() << "the init file holds the critical indexes, which need index creation";
    const std::string file = dataDir() + "/base/1/zq_internal.init";
    // A missing file gives -1, so the size checks below catch absence as well as a wrong length.
    auto size = [&file] {
        struct stat st;
        return stat(file.c_str(), &st) == 0 ? long(st.st_size) : -1L;
    };
    // An empty body is enough: start-up alone writes the file.
    ASSERT_EQ(RunBackend([] {}), 0);
    long written = size();
    // The first 4 bytes are the magic word, so a useful file must be longer than that.
    ASSERT_GT(written, 4) << "written at the first start";

    /* The next start loads it: no catalog read for the nailed records. */
    EXPECT_EQ(RunBackend([] {
                  EXPECT_TRUE(criticalRelcachesBuilt);
                  EXPECT_EQ(catcache_catalog_reads, 0);
              }),
              0);

    // Each case damages a different check. Cutting at 6 bytes keeps the 4-byte magic and 2 of the
    // 4 bytes of the next length word. The second file ends cleanly after the magic. The third
    // keeps its full size but has 7 as the length at offset 4.
    struct {
        const char *damage;
        std::function<void()> apply;
    } damages[] = {
        {"a partial length word at the end", [&file] { truncate(file.c_str(), 6); }},
        {"no records: wrong nailed counts",
         [&file] {
             // The magic word itself is right, so the load gets past it and has to notice that no
             // records follow.
             int32 magic = 0x573262;
             FILE *f = fopen(file.c_str(), "w");
             fwrite(&magic, sizeof(magic), 1, f);
             fclose(f);
         }},
        {"a record of the wrong length",
         [&file] {
             FILE *f = fopen(file.c_str(), "r+");
             int32 len = 7;
             fseek(f, 4, SEEK_SET);
             fwrite(&len, sizeof(len), 1, f);
             fclose(f);
         }},
    };
    // The cases can share one file because the backend started in each round rewrites it, which
    // the size check confirms before the next damage.
    for (const auto &d : damages) {
        d.apply();
        // Reads above 0 show that start-up fell back on the catalogs instead of failing or using
        // the damaged file.
        EXPECT_EQ(RunBackend([] { EXPECT_GT(catcache_catalog_reads, 0); }), 0) << d.damage;
        EXPECT_EQ(size(), written) << d.damage << ": rewritten";
    }
}

} // namespace
