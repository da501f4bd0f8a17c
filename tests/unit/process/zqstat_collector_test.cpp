// The statistics collector's steps, in-process: messages go through a pipe
// into the collector's reader and its receive functions, and the results
// are read back from the file it writes (parsed here by the documented
// layout).  Also the file reader's refusal of damaged records.
#include <cstring>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "server/foundation/miscadmin.h"
#include "server/process/zqstat_internal.h"
#include "tests/support/ipc_fixture.h"

using namespace zq_stat;

namespace
{

// Runs the collector's steps one at a time in the test's own process. The fixture's Feed sends
// each built message through a real pipe, has the collector read it back and dispatches it. A test
// then has the collector write its file, and ReadStatsFile parses that file independently of the
// server's own reader. Tests that feed messages call collector_init first, since the counts live
// in the collector's state between steps. The last test goes the other way: FileBuilder writes the
// file by hand and the server's reader is judged on what it keeps.
constexpr int kMaxBackends = 10;

/* What one statistics file holds. */
struct StatsFile {
    int32 format_id = 0;
    std::map<Oid, StatDBEntry> databases;
    // Keyed by database first and table second, since a 'T' record does not name its database and
    // belongs to the 'D' before it.
    std::map<Oid, std::map<Oid, StatTabEntry>> tables;
    // Stays -1 when the file has no 'M' record, so a missing record cannot pass for a real count.
    int32 maxbackends = -1;
    std::vector<StatBeEntry> backends;
    bool ended = false;
};

/* Parses "global/zqstat.stat" record by record. */
StatsFile ReadStatsFile()
{
    StatsFile out;
    FILE *f = fopen(ZQSTAT_STAT_FILENAME, "r");
    if (f == nullptr) {
        ADD_FAILURE() << "no statistics file";
        return out;
    }
    EXPECT_EQ(fread(&out.format_id, 4, 1, f), 1u);
    // The database that following 'T' records are filed under. It changes only at the next 'D'.
    Oid current = InvalidOid;
    int c;
    // c is an int so that EOF stays distinct from a data byte of 0xFF.
    while (!out.ended && (c = fgetc(f)) != EOF) {
        switch (c) {
        case 'D': {
            StatDBEntry db;
            // A 'D' record fills only the first 52 bytes of the entry, so whatever lies behind
            // them has to be zeroed here.
            memset(&db, 0, sizeof(db));
            EXPECT_EQ(fread(&db, 52, 1, f), 1u);
            current = db.databaseid;
            out.databases[current] = db;
            break;
        }
        case 'T': {
            StatTabEntry tab;
            EXPECT_EQ(fread(&tab, 96, 1, f), 1u);
            out.tables[current][tab.tableid] = tab;
            break;
        }
        // The end of a database's tables needs no action, because the next 'D' replaces current.
        case 'd':
            break;
        case 'M':
            EXPECT_EQ(fread(&out.maxbackends, 4, 1, f), 1u);
            break;
        case 'B': {
            int32 len;
            EXPECT_EQ(fread(&len, 4, 1, f), 1u);
            StatBeEntry be;
            // The record is as long as its own length word says, so the bytes of the entry behind
            // it must already be zero.
            memset(&be, 0, sizeof(be));
            EXPECT_EQ(fread(&be, (size_t)len, 1, f), 1u);
            // The length is 160 fixed bytes, the text and its NUL. For "SELECT 1" that is 161 + 8
            // = 169.
            EXPECT_EQ(len, (int32)(161 + strlen(be.activity)));
            out.backends.push_back(be);
            break;
        }
        case 'E':
            out.ended = true;
            break;
        default:
            // The length of an unknown record cannot be told, so parsing cannot go on behind it.
            // Setting ended leaves the loop, and the failure is already recorded here.
            ADD_FAILURE() << "unexpected record " << c;
            out.ended = true;
        }
    }
    // Fails when the loop stopped at the end of the file instead of at an 'E' record, as with a
    // file cut short.
    EXPECT_TRUE(out.ended);
    EXPECT_EQ(fgetc(f), EOF) << "bytes after 'E'";
    fclose(f);
    return out;
}

/* Messages built as a backend would send them. */
StatMsg Header(StatMsgType type, int size, int backendid, int pid)
{
    StatMsg msg;
    // Feed compares messages with memcmp, so bytes that no caller sets must have a fixed value
    // too. The size counts the header itself, which takes 16 bytes.
    memset(&msg, 0, sizeof(msg));
    msg.msg_hdr.m_type = type;
    msg.msg_hdr.m_size = size;
    msg.msg_hdr.m_backendid = backendid;
    msg.msg_hdr.m_procpid = pid;
    return msg;
}

StatMsg Bestart(int backendid, int pid, Oid db, Oid user)
{
    StatMsg msg = Header(ZQSTAT_MTYPE_BESTART, sizeof(StatMsgBestart), backendid, pid);
    msg.msg_bestart.m_databaseid = db;
    msg.msg_bestart.m_userid = user;
    return msg;
}

StatMsg Beterm(int pid)
{
    // The backend id is 0, so only the pid tells the collector which process has ended.
    return Header(ZQSTAT_MTYPE_BETERM, sizeof(StatMsgBeterm), 0, pid);
}

StatMsg Activity(int backendid, int pid, const char *text)
{
    // 16 header bytes, the text and its NUL, so "SELECT 1" makes a message of 25 bytes. The strcpy
    // below does not check the length, so a text must fit into m_what.
    StatMsg msg = Header(ZQSTAT_MTYPE_ACTIVITY, (int)(17 + strlen(text)), backendid, pid);
    strcpy(msg.msg_activity.m_what, text);
    return msg;
}

/* A TABSTAT of one table with inserted rows and one commit. */
StatMsg Tabstat(int backendid, int pid, Oid db, Oid table, int64 inserted)
{
    // 32 bytes come before the entry array and each entry takes 68, so this message of one entry
    // has 100 bytes.
    StatMsg msg = Header(ZQSTAT_MTYPE_TABSTAT, 32 + 68, backendid, pid);
    msg.msg_tabstat.m_databaseid = db;
    msg.msg_tabstat.m_nentries = 1;
    msg.msg_tabstat.m_xact_commit = 1;
    msg.msg_tabstat.m_entry[0].t_id = table;
    msg.msg_tabstat.m_entry[0].numscans = 1;
    msg.msg_tabstat.m_entry[0].tuples_inserted = inserted;
    msg.msg_tabstat.m_entry[0].blocks_fetched = 2;
    return msg;
}

StatMsg Delbase(int backendid, int pid, Oid db)
{
    StatMsg msg = Header(ZQSTAT_MTYPE_DELBASE, sizeof(StatMsgDatabase), backendid, pid);
    msg.msg_database.m_databaseid = db;
    return msg;
}

class StatsCollector : public ZqIpcTest
{
  protected:
    void SetUp() override
    {
        ZqIpcTest::SetUp();
        savedMaxBackends_ = MaxBackends;
        MaxBackends = kMaxBackends;
        // Fails if the directory is already there, so each test has to start in a working
        // directory without one. The statistics file is opened by a path relative to it.
        ASSERT_EQ(mkdir("global", 0700), 0);
        ASSERT_EQ(pipe(pipefd_), 0);
    }
    void TearDown() override
    {
        // The collector lets go of its state before the pipe it read from is closed.
        collector_shutdown();
        close(pipefd_[0]);
        // May be -1 when a test has closed the write end itself. close then just returns an error,
        // which is ignored.
        close(pipefd_[1]);
        MaxBackends = savedMaxBackends_;
        ZqIpcTest::TearDown();
    }

    /* The messages through the pipe into the collector. */
    void Feed(const std::vector<StatMsg> &msgs)
    {
        for (const StatMsg &m : msgs) {
            // Only m_size bytes go out, not the whole StatMsg. One message is written and read per
            // turn, so the pipe cannot fill up and block the single thread that serves both ends.
            // A failed ASSERT leaves Feed but not the test that called it.
            ASSERT_EQ(write(pipefd_[1], &m, (size_t)m.msg_hdr.m_size), m.msg_hdr.m_size);
            StatMsg in;
            ASSERT_TRUE(collector_read_message(pipefd_[0], &in));
            ASSERT_EQ(memcmp(&in, &m, (size_t)m.msg_hdr.m_size), 0);
            collector_dispatch(&in);
        }
    }

    int pipefd_[2] = {-1, -1};
    int savedMaxBackends_ = 0;
};

TEST_F(StatsCollector, FileLayoutStartsWithFormatId)
{
    collector_init();
    Feed({Bestart(2, 4242, 7, 10), Activity(2, 4242, "SELECT 1"), Tabstat(2, 4242, 7, 500, 3)});
    collector_write_statsfile();

    FILE *f = fopen(ZQSTAT_STAT_FILENAME, "r");
    ASSERT_NE(f, nullptr);
    unsigned char head[4];
    ASSERT_EQ(fread(head, 1, 4, f), 4u);
    fclose(f);
    // Compared byte by byte as they lie on disk, so the byte order counts as well. The int32
    // comparison further down would not notice a change of order.
    EXPECT_EQ(std::vector<unsigned char>(head, head + 4),
              (std::vector<unsigned char>{0x94, 0xBC, 0xA5, 0x01}));
    EXPECT_NE(access(ZQSTAT_STAT_TMPFILE, F_OK), 0) << "the temporary file is renamed";

    StatsFile file = ReadStatsFile();
    EXPECT_EQ(file.format_id, ZQSTAT_FILE_FORMAT_ID);
    EXPECT_EQ(file.maxbackends, kMaxBackends);
    ASSERT_EQ(file.databases.count(7), 1u);
    EXPECT_EQ(file.databases[7].n_xact_commit, 1);
    EXPECT_EQ(file.databases[7].n_blocks_fetched, 2);
    const StatTabEntry &t = file.tables[7][500];
    EXPECT_EQ(t.tuples_inserted, 3);
    EXPECT_EQ(t.n_live_tuples, 3);
    ASSERT_EQ(file.backends.size(), 1u);
    EXPECT_EQ(file.backends[0].procpid, 4242);
    EXPECT_EQ(file.backends[0].databaseid, 7u);
    EXPECT_EQ(file.backends[0].userid, 10u);
    EXPECT_STREQ(file.backends[0].activity, "SELECT 1");
    /* Read by value: the file's record layout leaves it unaligned. */
    EXPECT_NE(+file.backends[0].activity_start_timestamp, 0);

    /* A new collector starts from the file: its tables, no backends. */
    collector_init();
    // Writing right after the second init puts into the file just what was loaded from it, so the
    // parse below shows what survives a restart.
    collector_write_statsfile();
    StatsFile again = ReadStatsFile();
    EXPECT_EQ(again.tables[7][500].tuples_inserted, 3);
    EXPECT_EQ(again.backends.size(), 0u);
}

// The inserted rows of both messages add up, 2 + 3 = 5, and so do the commits. The late message
// still names backend id 3, but the slot freed by the BETERM must stay empty.
TEST_F(StatsCollector, LateTabstatAfterBetermCountsWithoutRefillingTheSlot)
{
    collector_init();
    Feed({Bestart(3, 100, 7, 10), Tabstat(3, 100, 7, 500, 2), Beterm(100),
          Tabstat(3, 100, 7, 500, 3)});
    collector_write_statsfile();
    StatsFile file = ReadStatsFile();
    EXPECT_EQ(file.tables[7][500].tuples_inserted, 5);
    EXPECT_EQ(file.tables[7][500].n_live_tuples, 5);
    EXPECT_EQ(file.databases[7].n_xact_commit, 2);
    EXPECT_EQ(file.backends.size(), 0u);
}

TEST_F(StatsCollector, ReusedBackendIdFreesAndRefillsTheSlot)
{
    collector_init();
    // Pid 200 shows up under backend id 3 without a BESTART and so takes the slot from pid 100.
    // The last message, again from pid 100, must neither win the slot back nor replace "SELECT 2".
    Feed({Bestart(3, 100, 7, 10), Activity(3, 100, "SELECT 1"), Activity(3, 200, "SELECT 2"),
          /* the old process's late message is not counted as a backend */
          Activity(3, 100, "SELECT 3")});
    collector_write_statsfile();
    StatsFile file = ReadStatsFile();
    ASSERT_EQ(file.backends.size(), 1u);
    EXPECT_EQ(file.backends[0].procpid, 200);
    EXPECT_STREQ(file.backends[0].activity, "SELECT 2");
    // Database 7 came with the BESTART of pid 100 and must not pass to the next process in the
    // slot.
    EXPECT_EQ(file.backends[0].databaseid, 0u) << "set by its own BESTART only";
}

TEST_F(StatsCollector, DroppedDatabaseGoesAfterTwentyWrites)
{
    collector_init();
    // Database 8 gets the same kind of message but is not dropped, so it shows that the removal
    // hits database 7 alone.
    Feed({Tabstat(1, 100, 7, 500, 1), Tabstat(1, 100, 8, 600, 1), Delbase(1, 100, 7)});
    // Makes one write fewer than ZQSTAT_DESTROY_COUNT. The dropped database is missing from the
    // file from the first write on, while the collector still remembers it to turn away late
    // messages.
    for (int i = 1; i < ZQSTAT_DESTROY_COUNT; i++) {
        collector_write_statsfile();
        StatsFile file = ReadStatsFile();
        EXPECT_EQ(file.databases.count(7), 0u) << "write " << i;
        EXPECT_EQ(file.databases.count(8), 1u) << "write " << i;
    }
    /* Still counting down: a late message is ignored. */
    Feed({Tabstat(1, 100, 7, 500, 10)});
    // The write that completes the countdown. Only after it may the database id be used again.
    collector_write_statsfile();
    EXPECT_EQ(ReadStatsFile().databases.count(7), 0u);
    /* Gone: new activity starts a new entry. */
    Feed({Tabstat(1, 100, 7, 501, 4)});
    collector_write_statsfile();
    StatsFile file = ReadStatsFile();
    ASSERT_EQ(file.databases.count(7), 1u);
    // A count of 1 shows that neither the commit from before the drop nor the one in the ignored
    // message was carried over.
    EXPECT_EQ(file.databases[7].n_xact_commit, 1);
    EXPECT_EQ(file.tables[7].count(500), 0u);
    EXPECT_EQ(file.tables[7][501].tuples_inserted, 4);
}

TEST_F(StatsCollector, BadHeaderSizeEndsTheCollector)
{
    // 0 and 15 are shorter than the 16-byte header, and 1001 is one more than the largest size the
    // next test reads successfully.
    for (int size : {0, 15, 1001}) {
        SCOPED_TRACE(size);
        StatMsg msg = Header(ZQSTAT_MTYPE_DUMMY, size, 1, 100);
        // Only the header is sent, so the size must be rejected before the reader waits for a
        // body. With 1001 it would otherwise block here for good.
        ASSERT_EQ(write(pipefd_[1], &msg, sizeof(StatMsgHdr)), (ssize_t)sizeof(StatMsgHdr));
        StatMsg in;
        EXPECT_ZQ_ERROR(collector_read_message(pipefd_[0], &in), ERRCODE_INTERNAL_ERROR,
                        "invalid statistics message length");
    }
    /* The end of the pipe ends the collector's loop. */
    close(pipefd_[1]);
    // Keeps TearDown from closing a descriptor number that may have been given out again by then.
    pipefd_[1] = -1;
    StatMsg in;
    EXPECT_FALSE(collector_read_message(pipefd_[0], &in));
}

TEST_F(StatsCollector, MessagesWrittenTogetherAreReadOneByOne)
{
    /* As the buffer process passes on a datagram of several messages, and
     * as several datagrams wait in the pipe. */
    std::string bytes;
    // A bare header, a middling size, the largest size and an odd one. The messages start at bytes
    // 0, 16, 56 and 1056 of the 1079 written.
    std::vector<int> sizes = {16, 40, 1000, 23};
    for (size_t i = 0; i < sizes.size(); i++) {
        StatMsg m = Header(ZQSTAT_MTYPE_DUMMY, sizes[i], 1, 100 + (int)i);
        bytes.append(reinterpret_cast<const char *>(&m), (size_t)sizes[i]);
    }
    ASSERT_EQ(write(pipefd_[1], bytes.data(), bytes.size()), (ssize_t)bytes.size());
    // All the bytes are in the pipe, but the collector has not read yet. The function tells only
    // of messages already taken in by an earlier read.
    EXPECT_FALSE(collector_message_waiting());
    for (size_t i = 0; i < sizes.size(); i++) {
        SCOPED_TRACE(i);
        StatMsg in;
        ASSERT_TRUE(collector_read_message(pipefd_[0], &in));
        EXPECT_EQ(in.msg_hdr.m_size, sizes[i]);
        EXPECT_EQ(in.msg_hdr.m_procpid, 100 + (int)i);
        /* The rest came with the first read and needs no wait. */
        EXPECT_EQ(collector_message_waiting(), i + 1 < sizes.size());
    }
    /* A message whose first part came with an earlier one is waited for
     * whole. */
    StatMsg a = Header(ZQSTAT_MTYPE_DUMMY, 16, 1, 7);
    StatMsg b = Header(ZQSTAT_MTYPE_DUMMY, 40, 1, 8);
    // 36 bytes in all: the whole of a, then b's header and the first 4 bytes of its body.
    std::string part = std::string(reinterpret_cast<const char *>(&a), 16) +
                       std::string(reinterpret_cast<const char *>(&b), 20);
    ASSERT_EQ(write(pipefd_[1], part.data(), part.size()), (ssize_t)part.size());
    StatMsg in;
    ASSERT_TRUE(collector_read_message(pipefd_[0], &in));
    EXPECT_EQ(in.msg_hdr.m_procpid, 7);
    // The header of b has arrived but its body has not, and half a message must not count as
    // waiting.
    EXPECT_FALSE(collector_message_waiting());
    // The rest has to be in the pipe before the next read, which would otherwise block the only
    // thread.
    ASSERT_EQ(write(pipefd_[1], reinterpret_cast<const char *>(&b) + 20, 20), 20);
    ASSERT_TRUE(collector_read_message(pipefd_[0], &in));
    EXPECT_EQ(in.msg_hdr.m_procpid, 8);
    EXPECT_EQ(in.msg_hdr.m_size, 40);
}

/* ---- The reader's limits ---- */

struct FileBuilder {
    std::string bytes;
    FileBuilder &raw(const void *p, size_t n)
    {
        bytes.append(static_cast<const char *>(p), n);
        return *this;
    }
    FileBuilder &i32(int32 v) { return raw(&v, 4); }
    FileBuilder &byte(char c) { return raw(&c, 1); }
    FileBuilder &database(Oid db)
    {
        // A database without tables: the 'D' record is followed directly by its closing 'd'.
        StatDBEntry e;
        memset(&e, 0, sizeof(e));
        e.databaseid = db;
        return byte('D').raw(&e, 52).byte('d');
    }
    FileBuilder &backend(int pid, int32 len)
    {
        StatBeEntry e;
        memset(&e, 0, sizeof(e));
        e.procpid = pid;
        // The length is written as given, even when it is impossible. The body has that many bytes
        // if the entry is large enough and is the whole entry otherwise, so raw never reads past
        // e.
        byte('B').i32(len);
        return raw(&e, len > 0 && len <= (int32)sizeof(e) ? (size_t)len : sizeof(e));
    }
    void write() const
    {
        // Mode "w" empties the file, so no bytes of the previous case are left behind.
        FILE *f = fopen(ZQSTAT_STAT_FILENAME, "w");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        fclose(f);
    }
};

TEST_F(StatsCollector, ReaderStopsAtDamagedRecordsKeepingWhatCameBefore)
{
    struct Case {
        const char *what;
        int32 maxbackends;
        // The limits of a 'B' record: 160 fixed bytes and the NUL of an empty text make 161, and a
        // text of 983 bytes makes 1144. One byte less or more counts as damage.
        int32 second_len;
        bool corrupted;
        // A bad second 'B' leaves the first backend, while a bad 'M' comes before both and leaves
        // none.
        int backends;
    } cases[] = {
        {"'B' of 161 bytes", kMaxBackends, 161, false, 2},
        {"'B' of 1144 bytes", kMaxBackends, 1144, false, 2},
        {"'B' of 160 bytes", kMaxBackends, 160, true, 1},
        {"'B' of 1145 bytes", kMaxBackends, 1145, true, 1},
        {"'M' above MaxBackends", kMaxBackends + 1, 161, true, 0},
        {"'M' below 0", -1, 161, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FileBuilder()
            .i32(ZQSTAT_FILE_FORMAT_ID)
            .database(7)
            .byte('M')
            .i32(c.maxbackends)
            .backend(11, 161)
            .backend(12, c.second_len)
            .byte('E')
            .write();
        DynaHashTable *dbhash = nullptr;
        StatBeEntry *betab = nullptr;
        // Starts at -1, so the expected 0 has to be set by the reader.
        int numbackends = -1;
        std::string log = zq_capture_stderr([&] {
            read_statsfile(Reader::Autovacuum, &dbhash, InvalidOid, &betab, &numbackends);
        });
        // Compares two truth values, so an undamaged file must not give the warning either.
        EXPECT_EQ(log.rfind("WARNING:", 0) == 0 &&
                      log.find("corrupted zqstat.stat file") != std::string::npos,
                  c.corrupted)
            << log;
        EXPECT_EQ(numbackends, c.backends);
        Oid db = 7;
        auto *dbentry =
            static_cast<StatDBEntry *>(hash_search(dbhash, &db, HASHACTION_FIND, nullptr));
        ASSERT_NE(dbentry, nullptr) << "what came before stays";
        if (c.backends > 0) {
            EXPECT_EQ(betab[0].procpid, 11);
        }
        // The table hash is reached through an entry that lives in dbhash, so it has to be
        // destroyed before dbhash is.
        if (dbentry->tables != nullptr)
            hash_destroy(dbentry->tables);
        hash_destroy(dbhash);
        if (betab != nullptr)
            pfree(betab);
    }
}

} // namespace
