// What backends send to the statistics collector, caught on a UDP socket of
// the test that stands in for the collector's: table counters split into
// TABSTAT messages of 14 entries with the transaction counts in the first
// only, the message of a commit without table access, activity texts cut
// at a character boundary, and the TABPURGE and DELBASE messages of a
// VACUUM that finds dropped tables and databases (in a backend on a real
// cluster).
#include <arpa/inet.h>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "server/foundation/mbutils.h"
#include "server/foundation/miscadmin.h"
#include "server/process/zqstat_internal.h"
#include "server/storage/sinval.h"
#include "tests/support/backend_fixture.h"

namespace
{

/* A datagram socket the statistics socket is connected to. */
class Catcher
{
  public:
    // Stands in for the collector's end of the connection. Binding with port 0 lets the kernel
    // pick a free port, getsockname then tells which one, and the statistics socket is connected
    // to it. The previous socket is put aside for the destructor.
    Catcher()
    {
        recvfd_ = socket(AF_INET, SOCK_DGRAM, 0);
        struct sockaddr_in addr;
        memset(&addr, 0, sizeof(addr));
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        EXPECT_EQ(bind(recvfd_, reinterpret_cast<struct sockaddr *>(&addr), len), 0);
        EXPECT_EQ(getsockname(recvfd_, reinterpret_cast<struct sockaddr *>(&addr), &len), 0);
        savedSock_ = zqStatSock;
        zqStatSock = socket(AF_INET, SOCK_DGRAM, 0);
        EXPECT_EQ(connect(zqStatSock, reinterpret_cast<struct sockaddr *>(&addr), len), 0);
        // A full receive queue must not block the sender, because sender and receiver are the same
        // thread.
        fcntl(zqStatSock, F_SETFL, O_NONBLOCK);
    }
    // Closes the statistics socket made by the constructor and only then puts the saved one back,
    // so reports sent after this no longer reach the test.
    ~Catcher()
    {
        close(zqStatSock);
        zqStatSock = savedSock_;
        close(recvfd_);
    }
    // A copy would close the same descriptors a second time and restore the saved socket twice.
    Catcher(const Catcher &) = delete;
    Catcher &operator=(const Catcher &) = delete;

    /* The next datagram, as bytes (empty when none came within 5 s). */
    std::string Next(int waitMs = 5000)
    {
        struct pollfd pfd = {recvfd_, POLLIN, 0};
        if (poll(&pfd, 1, waitMs) != 1)
            return "";
        // Larger than the datagrams these tests expect. recv would silently cut off a longer one,
        // and the size checks would then see the wrong length.
        char buf[2048];
        ssize_t n = recv(recvfd_, buf, sizeof(buf), 0);
        return n > 0 ? std::string(buf, (size_t)n) : "";
    }
    /* Everything sent so far (loopback datagrams are queued by the time
     * send returns). */
    std::vector<std::string> All()
    {
        std::vector<std::string> out;
        // A wait of 0 ms only looks at what is already queued. An empty string ends the loop, so a
        // datagram without bytes would end it too.
        for (std::string m = Next(0); !m.empty(); m = Next(0))
            out.push_back(m);
        return out;
    }

  private:
    int recvfd_ = -1;
    int savedSock_ = -1;
};

StatMsg AsMsg(const std::string &bytes)
{
    StatMsg msg;
    // Messages are mostly shorter than StatMsg, and zeroing makes the fields behind the received
    // bytes read as 0 instead of stray memory.
    memset(&msg, 0, sizeof(msg));
    memcpy(&msg, bytes.data(), bytes.size() < sizeof(msg) ? bytes.size() : sizeof(msg));
    return msg;
}

/* A relation as the statistics code sees one. */
struct FakeRelation {
    FormData_zq_class classRow;
    RelationData rel;
    explicit FakeRelation(Oid relid, bool shared = false)
    {
        memset(&classRow, 0, sizeof(classRow));
        memset(&rel, 0, sizeof(rel));
        classRow.relisshared = shared;
        // Points into the same object, so a FakeRelation that is copied or moved keeps pointing at
        // the old one's row. Vectors of them must reserve their full size before the first element
        // goes in.
        rel.classRow = &classRow;
        rel.relId = relid;
    }
};

/* Settings and identity of a backend that counts rows. */
class StatsReporting : public testing::Test
{
  protected:
    void SetUp() override
    {
        // TearDown reads these back by position, so the order of the three settings must be the
        // same in both places.
        saved_ = {zqstat_collect_tuplelevel, zqstat_collect_querystring,
                  zqstat_collect_blocklevel};
        savedDb_ = MyDatabaseId;
        savedBackend_ = MyBackendId;
        zqstat_collect_tuplelevel = true;
        zqstat_collect_querystring = true;
        // Values that the tests look for in the messages: database 5 for tables that are not
        // shared, and backend id 3 in the header.
        MyDatabaseId = 5;
        MyBackendId = 3;
    }
    void TearDown() override
    {
        /* Nothing pending is left for the next test. */
        zqstat_report_tabstat();
        // Put back only after the report above, which still has to run with the settings under
        // which the counts were made.
        zqstat_collect_tuplelevel = saved_[0];
        zqstat_collect_querystring = saved_[1];
        zqstat_collect_blocklevel = saved_[2];
        MyDatabaseId = savedDb_;
        MyBackendId = savedBackend_;
    }
    std::vector<bool> saved_;
    Oid savedDb_ = InvalidOid;
    BackendId savedBackend_ = 0;
};

TEST_F(StatsReporting, FifteenTablesMakeTwoTabstatsWithCountsInTheFirst)
{
    Catcher catcher;
    std::vector<FakeRelation> rels;
    rels.reserve(15); /* each points into itself */
    for (Oid i = 0; i < 15; i++)
        rels.emplace_back(1000 + i);
    // A shared relation belongs to no single database, so it is expected in a message of its own
    // with database 0, even though the second message has room for 13 more entries.
    FakeRelation shared(1260, true);
    zq_process_lifetime([&] {
        for (FakeRelation &r : rels) {
            zqstat_initstats(&r.rel.statInfo, &r.rel);
            ASSERT_NE(r.rel.statInfo, nullptr);
            r.rel.statInfo->numscans++;
        }
        zqstat_initstats(&shared.rel.statInfo, &shared.rel);
        shared.rel.statInfo->tuples_fetched += 2;
        /* A relation opened again counts into the same entry. */
        TabStatEntry *again = nullptr;
        // Opened through a second pointer, table 1003 must yield the entry it already has. Its
        // scans then add up to 2, which is checked below, and no sixteenth entry appears.
        zqstat_initstats(&again, &rels[3].rel);
        EXPECT_EQ(again, rels[3].rel.statInfo);
        again->numscans++;
        // One commit and one rollback for the whole report. Were they repeated in each message,
        // the collector would add them up several times.
        zqstat_count_xact_commit();
        zqstat_count_xact_rollback();
    });
    zqstat_report_tabstat();

    std::vector<std::string> msgs = catcher.All();
    // 15 tables fill one message of 14 entries and leave one over, and the shared table makes the
    // third. A full message has 32 + 14 * 68 = 984 bytes.
    ASSERT_EQ(msgs.size(), 3u);
    struct Expected {
        size_t size;
        Oid db;
        int nentries, commits, rollbacks;
        Oid first;
    } expected[] = {
        {32 + 14 * 68, 5, 14, 1, 1, 1000},
        {32 + 68, 5, 1, 0, 0, 1014},
        {32 + 68, 0, 1, 0, 0, 1260},
    };
    for (size_t i = 0; i < msgs.size(); i++) {
        SCOPED_TRACE(i);
        // The reference to a member keeps the whole temporary message alive until the end of the
        // loop body.
        const StatMsgTabstat &m = AsMsg(msgs[i]).msg_tabstat;
        EXPECT_EQ(msgs[i].size(), expected[i].size);
        EXPECT_EQ(m.m_hdr.m_type, ZQSTAT_MTYPE_TABSTAT);
        // The size in the header has to equal that of the datagram, so each message here travels
        // alone.
        EXPECT_EQ(m.m_hdr.m_size, (int)expected[i].size);
        EXPECT_EQ(m.m_hdr.m_backendid, 3);
        EXPECT_EQ(m.m_hdr.m_procpid, MyProcPid);
        EXPECT_EQ(m.m_databaseid, expected[i].db);
        EXPECT_EQ(m.m_nentries, expected[i].nentries);
        EXPECT_EQ(m.m_xact_commit, expected[i].commits);
        EXPECT_EQ(m.m_xact_rollback, expected[i].rollbacks);
        EXPECT_EQ(m.m_entry[0].t_id, expected[i].first);
    }
    const StatMsgTabstat &first = AsMsg(msgs[0]).msg_tabstat;
    for (int i = 0; i < 14; i++)
        EXPECT_EQ(first.m_entry[i].t_id, 1000u + i);
    EXPECT_EQ(+first.m_entry[3].numscans, 2);
    EXPECT_EQ(+AsMsg(msgs[2]).msg_tabstat.m_entry[0].tuples_fetched, 2);

    /* The buffers are reused: the next report starts empty. */
    zqstat_report_tabstat();
    EXPECT_TRUE(catcher.All().empty());
}

/* The messages of one datagram, as (type, size) in order; a datagram that
 * is not whole messages back to back gives an empty list. */
std::vector<std::pair<int, int>> Parts(const std::string &d)
{
    std::vector<std::pair<int, int>> out;
    // The walk below relies on this check: every size in the datagram is at least that of a header
    // and ends within the data, so the loop moves forward and stops exactly at the end.
    if (!zq_stat::whole_messages(d.data(), (int)d.size()))
        return out;
    for (size_t at = 0; at < d.size();) {
        StatMsgHdr hdr;
        // Copied out because a message may start at any byte, for instance behind one of 23 bytes,
        // where a header could not be read in place.
        memcpy(&hdr, d.data() + at, sizeof(hdr));
        out.emplace_back((int)hdr.m_type, hdr.m_size);
        at += (size_t)hdr.m_size;
    }
    return out;
}

TEST_F(StatsReporting, IdleReportPacksWholeMessagesIntoFewDatagrams)
{
    using P = std::vector<std::pair<int, int>>;
    constexpr int kTab = ZQSTAT_MTYPE_TABSTAT, kAct = ZQSTAT_MTYPE_ACTIVITY;
    constexpr int kIdle = 16 + 7; /* "<IDLE>" and its NUL */
    // With fifteen tables, the messages of 984 and 100 bytes do not share a datagram, whereas the
    // second of them and the 23 bytes of "<IDLE>" do, which makes 123.
    struct Case {
        const char *name;
        int tables;
        bool querystring;
        std::vector<P> datagrams;
    } cases[] = {
        /* The usual one-table query: counts and "<IDLE>" in one datagram. */
        {"one table", 1, true, {P{{kTab, 32 + 68}, {kAct, kIdle}}}},
        {"commit only", 0, true, {P{{kTab, 32}, {kAct, kIdle}}}},
        {"no statement text", 1, false, {P{{kTab, 32 + 68}}}},
        /* A message that would not fit starts the next datagram. */
        {"fifteen tables",
         15,
         true,
         {P{{kTab, 32 + 14 * 68}}, P{{kTab, 32 + 68}, {kAct, kIdle}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Catcher catcher;
        // Set anew for each case. TearDown brings back the value from before the test.
        zqstat_collect_querystring = c.querystring;
        std::vector<FakeRelation> rels;
        rels.reserve((size_t)c.tables); /* each points into itself */
        for (int i = 0; i < c.tables; i++)
            rels.emplace_back(1000 + (Oid)i);
        zq_process_lifetime([&] {
            for (FakeRelation &r : rels)
                zqstat_initstats(&r.rel.statInfo, &r.rel);
            zqstat_count_xact_commit();
        });
        // Sends the pending counts and, if statement texts are collected, the "<IDLE>" activity in
        // a single call, which is what lets them share a datagram.
        zqstat_report_idle();
        std::vector<std::string> got = catcher.All();
        ASSERT_EQ(got.size(), c.datagrams.size());
        for (size_t i = 0; i < got.size(); i++)
            EXPECT_EQ(Parts(got[i]), c.datagrams[i]) << "datagram " << i;
        /* The messages inside are as they would be alone. */
        const std::string &last = got.back();
        if (c.querystring) {
            // The last 7 bytes are "<IDLE>" and its NUL, so comparing them as a C string stays
            // within the datagram.
            EXPECT_STREQ(last.c_str() + last.size() - 7, "<IDLE>");
        }
        EXPECT_EQ(AsMsg(got[0]).msg_tabstat.m_xact_commit, 1);
        /* Later messages go out one by one again. */
        zqstat_report_activity("SELECT 1");
        if (c.querystring) {
            got = catcher.All();
            // The packing must end with the idle report. If it stayed on, this message would be
            // held back and no datagram would be here yet.
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(Parts(got[0]), (P{{kAct, 16 + 9}}));
        }
    }
}

TEST(StatsBuffer, PassesOnlyDatagramsOfWholeMessages)
{
    auto msg = [](int size) {
        // Has at least 16 bytes even when a smaller size is asked for, so the header fits. msg(8)
        // is thus a complete header that claims an impossible size.
        std::string m((size_t)(size > 16 ? size : 16), '\0');
        StatMsgHdr hdr = {};
        hdr.m_type = ZQSTAT_MTYPE_DUMMY;
        hdr.m_size = size;
        memcpy(m.data(), &hdr, sizeof(hdr));
        return m;
    };
    struct Case {
        const char *name;
        std::string bytes;
        bool whole;
    } cases[] = {
        {"one message", msg(40), true},
        {"two messages", msg(40) + msg(16), true},
        {"empty", "", false},
        {"shorter than a header", msg(40).substr(0, 15), false},
        {"cut off", msg(40).substr(0, 39), false},
        {"longer than its header says", msg(40) + "x", false},
        {"second message cut off", msg(40) + msg(30).substr(0, 20), false},
        {"header size below 16", msg(8), false},
        {"trailing bytes shorter than a header", msg(40) + std::string(10, '\0'), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(zq_stat::whole_messages(c.bytes.data(), (int)c.bytes.size()), c.whole)
            << c.name;
}

// Relation a keeps a pointer to an entry that was sent and then given to b. Counting a's blocks
// through it unchecked would credit table 2001, so the count has to notice that the entry is no
// longer a's and find another.
TEST_F(StatsReporting, BlockCountsFollowTheRelationAcrossReports)
{
    Catcher catcher;
    zqstat_collect_blocklevel = true;
    FakeRelation a(2000), b(2001);
    zq_process_lifetime([&] {
        zqstat_initstats(&a.rel.statInfo, &a.rel);
        zqstat_count_buffer_read(&a.rel);
        // Sends a's first block count and frees the entries for reuse, but a.rel.statInfo is not
        // reset.
        zqstat_report_tabstat();
        /* The next transaction: b takes the entry a's cached pointer still
         * points at, and a is read without being opened again (as a
         * sequence is). */
        zqstat_initstats(&b.rel.statInfo, &b.rel);
        zqstat_count_buffer_read(&a.rel);
        // A hit is counted apart from a read: one of each gives blocks_fetched 1 and blocks_hit 1,
        // not a fetched count of 2.
        zqstat_count_buffer_hit(&a.rel);
    });
    zqstat_report_tabstat();
    std::vector<std::string> msgs = catcher.All();
    ASSERT_EQ(msgs.size(), 2u);
    const StatMsgTabstat &first = AsMsg(msgs[0]).msg_tabstat;
    ASSERT_EQ(first.m_nentries, 1);
    EXPECT_EQ(first.m_entry[0].t_id, 2000u);
    /* Read by value: the message layout leaves the counters unaligned. */
    EXPECT_EQ(+first.m_entry[0].blocks_fetched, 1);
    const StatMsgTabstat &second = AsMsg(msgs[1]).msg_tabstat;
    // b's entry comes first because b was opened first after the report. The entry for a was added
    // by the block count itself.
    ASSERT_EQ(second.m_nentries, 2);
    EXPECT_EQ(second.m_entry[0].t_id, 2001u);
    // A sum of zero means that neither of a's two counts ended up in the reused entry.
    EXPECT_EQ(+second.m_entry[0].blocks_fetched + second.m_entry[0].blocks_hit, 0);
    EXPECT_EQ(second.m_entry[1].t_id, 2000u);
    EXPECT_EQ(+second.m_entry[1].blocks_fetched, 1);
    EXPECT_EQ(+second.m_entry[1].blocks_hit, 1);
}

TEST_F(StatsReporting, CommitWithoutTableAccessSendsAnEmptyTabstat)
{
    Catcher catcher;
    zq_process_lifetime([] { zqstat_count_xact_commit(); });
    zqstat_report_tabstat();
    std::vector<std::string> msgs = catcher.All();
    ASSERT_EQ(msgs.size(), 1u);
    const StatMsgTabstat &m = AsMsg(msgs[0]).msg_tabstat;
    // Just the fixed part of a TABSTAT, with no room for an entry.
    EXPECT_EQ(msgs[0].size(), 32u);
    EXPECT_EQ(m.m_hdr.m_type, ZQSTAT_MTYPE_TABSTAT);
    EXPECT_EQ(m.m_nentries, 0);
    EXPECT_EQ(m.m_xact_commit, 1);
    EXPECT_EQ(m.m_xact_rollback, 0);
}

TEST_F(StatsReporting, NothingIsCountedWithTheSettingsOff)
{
    Catcher catcher;
    zqstat_collect_tuplelevel = false;
    zqstat_collect_querystring = false;
    FakeRelation r(1000);
    zqstat_initstats(&r.rel.statInfo, &r.rel);
    // Callers get a null pointer when rows are not counted, so they must test it before adding to
    // a counter.
    EXPECT_EQ(r.rel.statInfo, nullptr);
    zqstat_count_xact_commit();
    zqstat_report_activity("SELECT 1");
    zqstat_report_tabstat();
    // A vacuum report is not tied to any pending entry, so its being held back is checked
    // separately.
    zqstat_report_vacuum(1000, false, false, 5);
    EXPECT_TRUE(catcher.All().empty());
}

TEST_F(StatsReporting, ActivityIsCutAtACharacterBoundary)
{
    Catcher catcher;
    int savedEncoding = GetDatabaseEncoding();
    // Where a character ends depends on the database encoding, so the test sets one with
    // characters of several bytes.
    SetDatabaseEncoding(ZQ_UTF8);
    struct Case {
        std::string text;
        // Bytes of text without the NUL. The most is 983, which with 16 header bytes and the NUL
        // fills a message of 1000.
        size_t sent;
    } cases[] = {
        {std::string(2000, 'x'), 983},
        /* A two-byte character at bytes 982-983 would be split. */
        {std::string(982, 'x') + "\xc3\xa9" + std::string(100, 'y'), 982},
        {std::string(981, 'x') + "\xc3\xa9" + std::string(100, 'y'), 983},
        {"SELECT 1", 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sent);
        zqstat_report_activity(c.text.c_str());
        std::string bytes = catcher.Next();
        // Header, text and NUL add up to exactly the datagram, so the part cut off is not sent as
        // padding either.
        ASSERT_EQ(bytes.size(), 17 + c.sent);
        const StatMsgActivity &m = AsMsg(bytes).msg_activity;
        EXPECT_EQ(m.m_hdr.m_type, ZQSTAT_MTYPE_ACTIVITY);
        EXPECT_EQ(m.m_hdr.m_size, (int)(17 + c.sent));
        EXPECT_EQ(std::string(m.m_what), c.text.substr(0, c.sent));
    }
    SetDatabaseEncoding(savedEncoding);
}

TEST_F(StatsReporting, VacuumAndAnalyzeReportsLayout)
{
    Catcher catcher;
    // The row count is too large for 32 bits, so a narrower field on the way would change it.
    zqstat_report_vacuum(1000, false, true, 12345678901.0);
    zqstat_report_analyze(1260, true, 7, 3);
    zqstat_report_autovac(5);
    std::vector<std::string> msgs = catcher.All();
    ASSERT_EQ(msgs.size(), 3u);
    ASSERT_EQ(msgs[0].size(), 36u);
    const StatMsgVacuum &v = AsMsg(msgs[0]).msg_vacuum;
    EXPECT_EQ(v.m_databaseid, 5u);
    EXPECT_EQ(v.m_tableoid, 1000u);
    EXPECT_EQ(msgs[0][24], 1) << "ANALYZE-too flag";
    int64 tuples;
    // The count starts at byte 28, which is not a multiple of 8, so it is copied out instead of
    // being read in place.
    memcpy(&tuples, msgs[0].data() + 28, 8);
    EXPECT_EQ(tuples, 12345678901);
    ASSERT_EQ(msgs[1].size(), 40u);
    const StatMsgAnalyze &a = AsMsg(msgs[1]).msg_analyze;
    EXPECT_EQ(a.m_databaseid, 0u) << "shared";
    EXPECT_EQ(a.m_live_tuples, 7);
    EXPECT_EQ(a.m_dead_tuples, 3);
    ASSERT_EQ(msgs[2].size(), 28u);
    EXPECT_EQ(AsMsg(msgs[2]).msg_hdr.m_type, ZQSTAT_MTYPE_AUTOVAC_START);
}

/* ---- VACUUM's purge, in a backend on a real cluster ---- */

class StatsPurge : public ZqBackendTest
{
};

TEST_F(StatsPurge, DroppedTablesAndDatabasesArePurged)
{
    InBackend([] {
        Catcher catcher;
        /* The file knows 300 tables of this database that zq_class does
         * not, zq_class itself, the shared entry and a database that is
         * gone. */
        std::string file;
        auto raw = [&](const void *p, size_t n) {
            file.append(static_cast<const char *>(p), n);
        };
        int32 id = ZQSTAT_FILE_FORMAT_ID;
        raw(&id, 4);
        // Three kinds of entry: this database, which stays but loses tables; 4242, which has to be
        // dropped; and the shared entry under InvalidOid, which must not be taken for a dropped
        // database.
        for (Oid db : {MyDatabaseId, (Oid)4242, InvalidOid}) {
            StatDBEntry dbe;
            memset(&dbe, 0, sizeof(dbe));
            dbe.databaseid = db;
            file += 'D';
            raw(&dbe, 52);
            std::vector<Oid> tables;
            // Only this database gets table records. Its dropped tables are the 300 ids from
            // 900000 to 900299.
            if (db == MyDatabaseId) {
                for (Oid t = 900000; t < 900300; t++)
                    tables.push_back(t);
                tables.push_back(1259);
            }
            for (Oid t : tables) {
                StatTabEntry tab;
                memset(&tab, 0, sizeof(tab));
                tab.tableid = t;
                file += 'T';
                raw(&tab, sizeof(tab));
            }
            file += 'd';
        }
        file += "M";
        int32 zero = 0;
        raw(&zero, 4);
        file += 'E';
        // The file has to be complete before the vacuum call below, which learns from it which
        // tables and databases the collector knows.
        FILE *f = fopen(ZQSTAT_STAT_FILENAME, "w");
        ASSERT_NE(f, nullptr);
        fwrite(file.data(), 1, file.size(), f);
        fclose(f);

        zqstat_vacuum_tabstat();

        std::vector<std::string> msgs = catcher.All();
        std::vector<int> purgeSizes;
        std::set<Oid> purged;
        std::vector<Oid> dropped;
        for (const std::string &bytes : msgs) {
            const StatMsg &m = AsMsg(bytes);
            if (m.msg_hdr.m_type == ZQSTAT_MTYPE_DELBASE) {
                dropped.push_back(m.msg_database.m_databaseid);
                continue;
            }
            // Besides DELBASE only TABPURGE may arrive, so an unexpected kind of message fails
            // here instead of being misread.
            ASSERT_EQ(m.msg_hdr.m_type, ZQSTAT_MTYPE_TABPURGE);
            EXPECT_EQ(m.msg_tabpurge.m_databaseid, MyDatabaseId);
            // 24 bytes before the list and 4 for each table id, so a full message of 244 ids has
            // 24 + 976 = 1000 bytes.
            EXPECT_EQ(bytes.size(), 24 + 4 * (size_t)m.msg_tabpurge.m_nentries);
            purgeSizes.push_back(m.msg_tabpurge.m_nentries);
            for (int i = 0; i < m.msg_tabpurge.m_nentries; i++)
                purged.insert(m.msg_tabpurge.m_tableid[i]);
        }
        EXPECT_EQ(dropped, std::vector<Oid>{4242});
        // The 300 dropped tables fill one message with 244 ids and leave 56 for a second, which
        // must be sent although it is not full.
        EXPECT_EQ(purgeSizes, (std::vector<int>{244, 56}));
        // The set holds 300 different ids and the two messages carry 300 in all, so no table is
        // named twice.
        EXPECT_EQ(purged.size(), 300u);
        EXPECT_EQ(purged.count(1259), 0u);
    });
}

} // namespace
