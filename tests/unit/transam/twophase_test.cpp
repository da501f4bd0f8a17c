/*
 * Tests of the prepared transactions' state files: the layout PREPARE
 * TRANSACTION writes, what the reader refuses, and state too large to be
 * read back, refused at PREPARE.
 */
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "port/zq_crc.h"
#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/storage/relfilenode.h"
#include "server/transam/twophase.h"
#include "server/transam/xact.h"
#include "tests/support/cluster_fixture.h"
#include "tests/support/zq_test.h"

namespace
{

uint32 Word(const std::string &bytes, size_t offset)
{
    uint32 word = 0;
    if (offset + sizeof(word) <= bytes.size())
        memcpy(&word, bytes.data() + offset, sizeof(word));
    return word;
}

uint32 Crc(const std::string &bytes)
{
    uint32 crc;
    INIT_CRC32(crc);
    COMP_CRC32(crc, bytes.data(), bytes.size());
    FIN_CRC32(crc);
    return crc;
}

std::string StatePath(TransactionId xid)
{
    char name[32];
    snprintf(name, sizeof(name), TWOPHASE_DIR "/%08X", xid);
    return name;
}

void WriteBytes(const std::string &path, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    fclose(f);
}

class TwoPhaseTest : public ZqClusterTest
{
  protected:
    /* Runs one step of a transaction block as the main loop would. */
    template <typename F> void Step(F f)
    {
        StartTransactionCommand();
        f();
        CommitTransactionCommand();
    }
};

/* A transaction with a committed subtransaction, a file created and one
 * dropped, prepared: its state file holds exactly the documented items. */
TEST_F(TwoPhaseTest, PrepareWritesTheDocumentedLayout)
{
    StartBackend();
    /* The first relation file of the process sets up what later ones use. */
    zq_process_lifetime([&] { Step([] { CreateRelationFile(70001); }); });
    Step([] { BeginTransactionBlock(); });
    TransactionId xid = InvalidTransactionId;
    TransactionId subxid = InvalidTransactionId;
    Step([&] {
        xid = GetTopTransactionId();
        DropRelationFile(70001);
        CreateRelationFile(70002);
        DefineSavepoint(pstrdup("s"));
    });
    Step([&] {
        subxid = GetCurrentTransactionId();
        ReleaseSavepoint(SavepointOptions("s"));
    });
    const std::string gid = "layout";
    Step([&] { ASSERT_TRUE(PrepareTransactionBlock(pstrdup(gid.c_str()))); });
    ASSERT_TRUE(TransactionIdIsPrepared(xid));

    std::string file = FileBytes(StatePath(xid).c_str());
    ASSERT_GE(file.size(), Size(MinTwoPhaseFileSize));
    EXPECT_EQ(Word(file, 0), 0x57F94531u);
    EXPECT_EQ(Word(file, 4), file.size());
    EXPECT_EQ(Word(file, 8), xid);
    EXPECT_EQ(Word(file, 12), MyDatabaseId);
    EXPECT_EQ(Word(file, 24), GetUserId());
    EXPECT_EQ(Word(file, 28), 1u); /* subtransactions */
    EXPECT_EQ(Word(file, 32), 1u); /* files to delete at commit */
    EXPECT_EQ(Word(file, 36), 1u); /* files to delete at abort */
    EXPECT_EQ(file.substr(40, 200), gid + std::string(200 - gid.size(), '\0'));

    size_t pos = 240;
    EXPECT_EQ(Word(file, pos), subxid);
    pos += 4;
    RelFileNode node;
    memcpy(&node, file.data() + pos, sizeof(node));
    EXPECT_EQ(node.relNode, 70001u);
    pos += 12;
    memcpy(&node, file.data() + pos, sizeof(node));
    EXPECT_EQ(node.relNode, 70002u);
    pos += 12;

    /* Records up to the end record, each padded to 4; the locks include
     * the one on the transaction's id. */
    int locks = 0;
    for (;;) {
        ASSERT_LE(pos + 8, file.size() - 4);
        uint32 len = Word(file, pos);
        uint8 rmid = uint8(file[pos + 4]);
        if (rmid == TWOPHASE_RMGR_END) {
            EXPECT_EQ(file.substr(pos, 8), std::string(8, '\0'));
            pos += 8;
            break;
        }
        ASSERT_LE(rmid, TWOPHASE_RMGR_MAX);
        if (rmid == TWOPHASE_RMGR_LOCK) {
            EXPECT_EQ(len, 20u);
            locks++;
        }
        pos += 8 + ((len + 3) & ~3u);
    }
    EXPECT_GE(locks, 1);
    ASSERT_EQ(pos + 4, file.size());
    EXPECT_EQ(Word(file, pos), Crc(file.substr(0, pos)));

    /* What the reader returns is the file. */
    char *read = ReadTwoPhaseFile(xid);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(std::string(read, file.size()), file);
    pfree(read);

    /* Finishing removes the dropped relation's file and the state file. */
    Step([&] { FinishPreparedTransaction(gid.c_str(), true); });
    EXPECT_FALSE(FileExists(70001));
    EXPECT_TRUE(FileExists(70002));
    EXPECT_FALSE(TransactionIdIsPrepared(xid));
    struct stat st;
    EXPECT_NE(stat(StatePath(xid).c_str(), &st), 0);
}

TEST_F(TwoPhaseTest, ReaderRefusesDamagedFiles)
{
    ASSERT_EQ(mkdir(TWOPHASE_DIR, 0700), 0);
    const TransactionId xid = 0xABCD;

    /* The smallest valid file: header, end record, CRC. */
    TwoPhaseFileHeader hdr;
    memset(&hdr, 0, sizeof(hdr));
    hdr.magic = TWOPHASE_MAGIC;
    hdr.totalLength = MinTwoPhaseFileSize;
    hdr.xid = xid;
    strcpy(hdr.gid, "g");
    std::string body(reinterpret_cast<const char *>(&hdr), sizeof(hdr));
    body += std::string(8, '\0');
    auto withWord = [](std::string bytes, uint32 word) {
        return bytes + std::string(reinterpret_cast<const char *>(&word), sizeof(word));
    };
    auto withCrc = [&](std::string bytes) { return withWord(bytes, Crc(bytes)); };
    const std::string valid = withCrc(body);
    ASSERT_EQ(valid.size(), 252u);

    std::string badMagic = body;
    badMagic[0] ^= 1;
    std::string longer = body + std::string(4, '\0'); /* totalLength says 252 */
    std::string badCrc = valid;
    badCrc[valid.size() - 1] ^= 0x40;
    const struct {
        const char *name;
        std::string bytes;
        bool accepted;
    } cases[] = {
        {"valid", valid, true},
        {"under 252 bytes", valid.substr(0, 248), false},
        {"not a multiple of 4", valid + "x", false},
        {"bad magic", withCrc(badMagic), false},
        {"length other than totalLength", withCrc(longer), false},
        {"bad CRC", badCrc, false},
        {"CRC complemented, as left before the PREPARE record", withWord(body, ~Crc(body)), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(StatePath(xid), c.bytes);
        char *buf = ReadTwoPhaseFile(xid);
        EXPECT_EQ(buf != nullptr, c.accepted);
        if (buf != nullptr)
            pfree(buf);
    }

    /* A missing file is a WARNING. */
    RemoveTwoPhaseFile(xid, false);
    char *buf = nullptr;
    std::string log = zq_capture_stderr([&] { buf = ReadTwoPhaseFile(xid); });
    EXPECT_EQ(buf, nullptr);
    EXPECT_NE(log.find("WARNING:  could not open twophase state file \"zq_twophase/0000ABCD\": No "
                       "such file or directory"),
              std::string::npos)
        << log;
}

/* State the reader could not allocate is refused before anything is
 * written, and the entry is free for the next PREPARE. */
TEST_F(TwoPhaseTest, StateBeyondTheAllocationLimitIsRefused)
{
    StartBackend();
    Step([] { BeginTransactionBlock(); });
    StartTransactionCommand();
    TransactionId xid = GetTopTransactionId();
    GlobalTransaction gxact =
        MarkAsPreparing(xid, "big", GetCurrentTimestamp(), GetUserId(), MyDatabaseId);
    StartPrepare(gxact);
    static const char data[16] = {};
    /* The length is checked before the data is read; one whose padding
     * would wrap around is too long as well. */
    for (uint32 len : {uint32(MaxAllocSize), UINT32_MAX}) {
        SCOPED_TRACE(len);
        EXPECT_ZQ_ERROR(RegisterTwoPhaseRecord(TWOPHASE_RMGR_NOTIFY, 0, data, len),
                        ERRCODE_PROGRAM_LIMIT_EXCEEDED,
                        "two-phase state file maximum length exceeded");
    }
    AbortOutOfAnyTransaction();
    struct stat st;
    EXPECT_NE(stat(StatePath(xid).c_str(), &st), 0);

    Step([] { BeginTransactionBlock(); });
    Step([] { ASSERT_TRUE(PrepareTransactionBlock(pstrdup("big"))); });
    Step([] { FinishPreparedTransaction("big", false); });
}

} // namespace
