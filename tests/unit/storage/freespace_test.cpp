// The free space map: its size check, searching, thinning a list that does
// not fit, truncation and forgetting, and the cache file.
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "server/catalog/catalog_oids.h"
#include "server/storage/freespace/freespace.h"
#include "server/storage/lwlock.h"
#include "tests/support/ipc_fixture.h"

namespace
{

class FreeSpaceMapTest : public ZqIpcTest
{
  protected:
    void SetUp() override
    {
        ZqIpcTest::SetUp();
        savedRels_ = MaxFSMRelations;
        savedPages_ = MaxFSMPages;
        InitFileAccessOnce();
    }
    void TearDown() override
    {
        ZqIpcTest::TearDown();
        MaxFSMRelations = savedRels_;
        MaxFSMPages = savedPages_;
    }

    /* A map of 101 chunks (16 pages each) for at most 100 relations. */
    void CreateSmallMap()
    {
        MaxFSMRelations = 100;
        MaxFSMPages = 101 * 16;
        CreateSharedMemory();
    }

    /* 125 chunks for at most 100 relations (the new cluster has the cache
     * file's folder, "global"). */
    void CreateMediumMap()
    {
        MaxFSMRelations = 100;
        MaxFSMPages = 2000;
        CreateSharedMemory();
    }

  private:
    int savedRels_ = 0, savedPages_ = 0;
};

RelFileNode node(Oid relNode, Oid db = 1)
{
    return RelFileNode{DEFAULTTABLESPACE_OID, db, relNode};
}

/* Every page of a heap relation with at least `need` bytes, in the order
 * the map hands them out (each request takes `need` from its page). */
std::vector<BlockNumber> take_all(const RelFileNode &rel, Size need)
{
    std::vector<BlockNumber> pages;
    for (BlockNumber b; (b = GetPageWithFreeSpace(&rel, need)) != InvalidBlockNumber;)
        pages.push_back(b);
    return pages;
}

TEST_F(FreeSpaceMapTest, TooFewPagesForTheRelationsIsFatal)
{
    // (1000 - 1) / 16 + 1 = 63 chunks cannot give 1000 relations one each.
    EXPECT_EXIT(
        {
            MaxFSMRelations = 1000;
            MaxFSMPages = 1000;
            CreateSharedMemory();
        },
        testing::ExitedWithCode(1),
        "FATAL:  22023: max_fsm_pages must exceed max_fsm_relations \\* 16");
}

TEST_F(FreeSpaceMapTest, ThinningKeepsTheRoomiestPages)
{
    CreateSmallMap();
    // 100 known relations leave one spare chunk; with the requests of B (7
    // chunks) and A (6) it goes to neither, so A keeps 16 of its pages.
    for (Oid r = 1; r <= 100; r++) {
        RelFileNode known = node(r);
        GetPageWithFreeSpace(&known, 0);
    }
    RelFileNode a = node(1), b = node(2);
    std::vector<PageFreeSpaceInfo> bpages;
    for (BlockNumber p = 0; p < 128; p++)
        bpages.push_back({p, 100});
    RecordRelationFreeSpace(&b, int(bpages.size()), bpages.data());

    // 10 pages with 7000 bytes, 20 with 5000 (one histogram bin), 70 with 100.
    std::vector<PageFreeSpaceInfo> apages;
    for (BlockNumber p = 0; p < 100; p++)
        apages.push_back({p, p % 10 == 0 ? Size(7000) : p % 10 <= 2 ? Size(5000) : Size(100)});
    RecordRelationFreeSpace(&a, int(apages.size()), apages.data());

    // Nothing has 7500: no page, and no amount changes.
    EXPECT_EQ(GetPageWithFreeSpace(&a, 7500), InvalidBlockNumber);
    // All 7000s, and the first six 5000s in page order.
    EXPECT_EQ(take_all(a, 4000), (std::vector<BlockNumber>{0, 1, 2, 10, 11, 12, 20, 21, 22, 30, 40,
                                                           50, 60, 70, 80, 90}));
    // What is left after a request: the amount less the request.
    EXPECT_EQ(GetPageWithFreeSpace(&a, 3000), 0u);

    // The report VACUUM prints: 16 + 32 pages stored; the relations fill
    // max_fsm_relations.
    std::string log = zq_capture_stderr([] { PrintFreeSpaceMapStatistics(NOTICE); });
    EXPECT_NE(log.find("NOTICE:  00000: free space map contains 48 pages in 100 relations"),
              std::string::npos)
        << log;
    // (The server log indents a message's further lines.)
    EXPECT_NE(log.find("DETAIL:  A total of 1616 page slots are in use (including overhead).\n"
                       "\t1808 page slots are required to track all free space.\n"
                       "\tCurrent limits are:  1616 page slots, 100 relations, using "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("NOTICE:  00000: max_fsm_relations(100) equals the number of relations "
                       "checked"),
              std::string::npos)
        << log;

    // Out of order input is refused.
    RelFileNode c = node(3);
    PageFreeSpaceInfo unordered[] = {{5, 100}, {4, 100}};
    GetPageWithFreeSpace(&c, 0);
    EXPECT_ZQ_ERROR(RecordRelationFreeSpace(&c, 2, unordered), ERRCODE_INTERNAL_ERROR,
                    "free-space data is not in page order");
    LWLockReleaseAll(); /* what error recovery does */
    EXPECT_EQ(GetPageWithFreeSpace(&c, 1), InvalidBlockNumber);
}

TEST_F(FreeSpaceMapTest, SearchTruncateAndForget)
{
    CreateMediumMap();

    // A relation nobody asked about is not stored.
    RelFileNode r = node(10);
    PageFreeSpaceInfo pages[] = {{3, 500}, {8, 2000}, {9, 800}};
    RecordRelationFreeSpace(&r, 3, pages);
    EXPECT_EQ(GetPageWithFreeSpace(&r, 100), InvalidBlockNumber);
    RecordRelationFreeSpace(&r, 3, pages);

    // Searches resume after the last page found (wrapping); amounts shrink.
    EXPECT_EQ(take_all(r, 600), (std::vector<BlockNumber>{8, 9, 8, 8}));
    // Recording a page's amount: kept for a stored page, ignored otherwise.
    EXPECT_EQ(RecordAndGetPageWithFreeSpace(&r, 3, 1500, 1000), 3u);
    EXPECT_EQ(RecordAndGetPageWithFreeSpace(&r, 4, 1500, 1000), InvalidBlockNumber);
    RelFileNode unknown = node(99);
    EXPECT_EQ(GetAvgFSMRequestSize(&unknown), Size(256));

    // Truncation to 0 empties the list but keeps the entry.
    FreeSpaceMapTruncateRel(&r, 0);
    EXPECT_EQ(GetPageWithFreeSpace(&r, 1), InvalidBlockNumber);
    EXPECT_NE(GetAvgFSMRequestSize(&r), Size(256));

    // Indexes: the lowest free page first.
    RelFileNode ix = node(11);
    GetFreeIndexPage(&ix);
    BlockNumber free[] = {4, 7, 12};
    RecordIndexFreeSpace(&ix, 3, free);
    EXPECT_EQ(GetFreeIndexPage(&ix), 4u);
    EXPECT_EQ(GetFreeIndexPage(&ix), 7u);
    EXPECT_ZQ_ERROR(GetPageWithFreeSpace(&ix, 10), ERRCODE_INTERNAL_ERROR,
                    "find_free_space called for an index relation");
    LWLockReleaseAll(); /* what error recovery does */

    // Forgetting a database forgets its relations only.
    RelFileNode other = node(12, 2);
    GetPageWithFreeSpace(&other, 0);
    PageFreeSpaceInfo one[] = {{1, 900}};
    RecordRelationFreeSpace(&other, 1, one);
    FreeSpaceMapForgetDatabase(1);
    EXPECT_EQ(GetFreeIndexPage(&ix), InvalidBlockNumber);
    EXPECT_EQ(GetPageWithFreeSpace(&other, 900), 1u);
    FreeSpaceMapForgetRel(&other);
    EXPECT_EQ(GetPageWithFreeSpace(&other, 1), InvalidBlockNumber);
}

/* The relation records of a cache file: offset and relation of each. */
std::vector<std::pair<size_t, Oid>> relation_records(const std::string &file)
{
    std::vector<std::pair<size_t, Oid>> records;
    int32 numRels;
    memcpy(&numRels, file.data() + 12, 4);
    size_t off = 16;
    for (int i = 0; i < numRels && off + 28 <= file.size(); i++) {
        Oid relNode;
        int32 stored;
        memcpy(&relNode, file.data() + off + 8, 4);
        memcpy(&stored, file.data() + off + 24, 4);
        records.push_back({off, relNode});
        off += 28 + size_t(stored) * (file[off + 12] ? 4 : 6);
    }
    return records;
}

std::string read_file(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const char *path, const std::string &contents)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

TEST_F(FreeSpaceMapTest, CacheFileRoundTrip)
{
    CreateMediumMap();

    // Heap, index, heap, heap, used in this order.
    RelFileNode rels[4] = {node(21), node(22), node(23), node(24)};
    GetPageWithFreeSpace(&rels[0], 0);
    GetFreeIndexPage(&rels[1]);
    GetPageWithFreeSpace(&rels[2], 1000); /* average 256 + 744 / 32 = 279 */
    GetPageWithFreeSpace(&rels[3], 0);
    PageFreeSpaceInfo heap[] = {{1, 100}, {5, 200}};
    PageFreeSpaceInfo heap3[] = {{2, 300}};
    BlockNumber index[] = {3, 7, 9};
    RecordRelationFreeSpace(&rels[0], 2, heap);
    RecordIndexFreeSpace(&rels[1], 3, index);
    RecordRelationFreeSpace(&rels[2], 1, heap3);
    RecordRelationFreeSpace(&rels[3], 2, heap);

    DumpFreeSpaceMap();
    std::string file = read_file(FSM_CACHE_FILENAME);
    EXPECT_EQ(file.size(), size_t(16 + 4 * 28 + 2 * 6 + 3 * 4 + 1 * 6 + 2 * 6));
    EXPECT_EQ(file.substr(0, 4), std::string("FSM\0", 4));
    // Least recently used first, each record after the previous one's pages.
    EXPECT_EQ(relation_records(file),
              (std::vector<std::pair<size_t, Oid>>{{16, 21}, {56, 22}, {96, 23}, {130, 24}}));

    FreeSpaceMapForgetDatabase(1);
    LoadFreeSpaceMap();
    EXPECT_EQ(access(FSM_CACHE_FILENAME, F_OK), -1); // removed after loading
    EXPECT_EQ(GetAvgFSMRequestSize(&rels[2]), Size(279));
    EXPECT_EQ(GetFreeIndexPage(&rels[1]), 3u);
    EXPECT_EQ(take_all(rels[0], 150), (std::vector<BlockNumber>{5}));
    EXPECT_EQ(take_all(rels[2], 250), (std::vector<BlockNumber>{2}));
    EXPECT_EQ(take_all(rels[3], 150), (std::vector<BlockNumber>{5}));
}

TEST_F(FreeSpaceMapTest, DamagedCacheFiles)
{
    CreateMediumMap();

    // Four relations, each with its own average request, so a loaded one
    // is told by its average.
    RelFileNode rels[4] = {node(31), node(32), node(33), node(34)};
    PageFreeSpaceInfo heap[] = {{1, 100}, {5, 200}};
    auto fill = [&] {
        for (int i = 0; i < 4; i++) {
            GetPageWithFreeSpace(&rels[i], Size(1000 + 320 * i));
            RecordRelationFreeSpace(&rels[i], 2, heap);
        }
    };
    auto loaded = [&](int i) { return GetAvgFSMRequestSize(&rels[i]) != Size(256); };

    struct {
        const char *what;
        int record;    /* damaged record, -1: the header */
        size_t offset; /* within it */
        char byte;
        const char *log;
        int nloaded; /* the least recently used that load */
    } cases[] = {
        {"third record's index flag", 2, 12, 7,
         "LOG:  00000: bogus rel header in \"global/zq_fsm.cache\"", 2},
        {"first record's average request", 0, 17, 0x20, "bogus rel header", 0},
        {"label", -1, 0, 'X', "LOG:  00000: bogus file header in \"global/zq_fsm.cache\"", 0},
        {"second record's stored pages past the end", 1, 27, 0x40,
         "LOG:  00000: premature EOF in \"global/zq_fsm.cache\"", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fill();
        DumpFreeSpaceMap();
        std::string file = read_file(FSM_CACHE_FILENAME);
        std::vector<std::pair<size_t, Oid>> records = relation_records(file);
        ASSERT_EQ(records.size(), 4u);
        EXPECT_EQ(records[0].second, 31u);
        file[(c.record < 0 ? 0 : records[c.record].first) + c.offset] = c.byte;
        write_file(FSM_CACHE_FILENAME, file);

        FreeSpaceMapForgetDatabase(1);
        int saved = log_min_messages;
        log_min_messages = LOG;
        std::string log = zq_capture_stderr([] { LoadFreeSpaceMap(); });
        log_min_messages = saved;
        EXPECT_NE(log.find(c.log), std::string::npos) << log;
        EXPECT_EQ(access(FSM_CACHE_FILENAME, F_OK), -1);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(loaded(i), i < c.nloaded) << i;
        FreeSpaceMapForgetDatabase(1);
    }
}

} // namespace
