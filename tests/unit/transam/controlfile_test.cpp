// The control file: its stored layout, and the checks that refuse a file
// that does not belong to this server.
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "port/zq_crc.h"
#include "server/foundation/guc.h"
#include "server/transam/zq_control.h"
#include "tests/support/ipc_fixture.h"
#include "tests/support/wal_fixture.h"
#include "tests/unit/transam/transam_test_util.h"

namespace
{

// Lets the control file functions work on a record inside the fixture, by pointing ControlFile at
// it for the length of a test. Tests store a file, sometimes damage its bytes, and read it back. A
// read that should succeed runs in this process; one that should be refused runs in a child,
// because the FATAL report ends the process with status 1, and the test then compares the child's
// log.
class ControlFileTest : public ZqIpcTest
{
  protected:
    void SetUp() override
    {
        ZqIpcTest::SetUp();
        mkdir("global", 0700);
        // Zeroed before each test, so no field carries over from elsewhere.
        memset(&shared_, 0, sizeof(shared_));
        ControlFile = &shared_;
    }
    void TearDown() override
    {
        // The record dies with the fixture, so the global pointer must not outlive it.
        ControlFile = nullptr;
        ZqIpcTest::TearDown();
    }

    // The stored 8192 bytes of the file.
    std::string FileBytes()
    {
        // One byte more than the expected size is asked for, so a file that is too long shows up
        // as a wrong length instead of being cut to the right one. A failed read gives an empty
        // string.
        std::string bytes(ZQ_CONTROL_SIZE + 1, '\0');
        int fd = open(XLOG_CONTROL_FILE, O_RDONLY);
        ssize_t n = read(fd, bytes.data(), bytes.size());
        close(fd);
        bytes.resize(n < 0 ? 0 : size_t(n));
        return bytes;
    }
    void WriteFileBytes(const std::string &bytes)
    {
        // There is no O_CREAT, so the file must have been written before. O_TRUNC keeps the tail
        // of a longer old file from surviving.
        int fd = open(XLOG_CONTROL_FILE, O_WRONLY | O_TRUNC);
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        close(fd);
    }
    // The report of ReadControlFile run on the file in a child.
    ChildOutcome ReadInChild()
    {
        // The refusal is FATAL and would end the test program if it were raised here.
        return RunInChild([] { ReadControlFile(); });
    }

    // The record that ControlFile points to between SetUp and TearDown.
    ControlFileRecord shared_;
};

TEST_F(ControlFileTest, WrittenFileReadsBackWithEveryField)
{
    shared_ = ZqFreshControlFile(0x0123456789ABCDEFULL);
    shared_.state = CLUSTER_IN_PRODUCTION;
    shared_.checkPoint = {1, 0x1234};
    WriteControlFile();

    std::string bytes = FileBytes();
    ASSERT_EQ(bytes.size(), size_t(ZQ_CONTROL_SIZE));
    // Everything after the record is zero padding up to 8192 bytes; npos means that no other byte
    // was found.
    EXPECT_EQ(bytes.find_first_not_of('\0', SizeOfControlFile), std::string::npos);
    // The fixed offsets pin the layout on disk: the version at 8, the floating-point probe at 92
    // and the CRC at 384. Moving a field would break existing files, and this test. memcpy is used
    // because a position in the string need not be aligned for the type.
    uint32 stored;
    memcpy(&stored, bytes.data() + 8, 4);
    EXPECT_EQ(stored, 812u);
    double format;
    memcpy(&format, bytes.data() + 92, 8);
    EXPECT_EQ(format, 1234567.0);
    uint32 crc;
    memcpy(&crc, bytes.data() + 384, 4);
    // The CRC covers bytes 0 to 383, that is, all that precedes it and neither itself nor the
    // padding.
    EXPECT_EQ(crc, zq_crc32(bytes.data(), 384));

    // The record is copied and then cleared, so the comparison can succeed only with what
    // ReadControlFile took from the file.
    ControlFileRecord written = shared_;
    memset(&shared_, 0, sizeof(shared_));
    ReadControlFile();
    EXPECT_EQ(memcmp(&shared_, &written, SizeOfControlFile), 0);
    // Reading also has an effect outside the record: it sets the server's locale option from the
    // stored name.
    EXPECT_STREQ(GetConfigOption("lc_collate"), written.lcCollate);

    // A rewrite changes only the record.
    shared_.state = CLUSTER_SHUT_DOWN;
    UpdateControlFile();
    // The CRC is part of the compared bytes, so the record in memory and the one on disk must
    // agree on it after the update too.
    EXPECT_EQ(FileBytes().substr(0, SizeOfControlFile),
              std::string(reinterpret_cast<char *>(&shared_), SizeOfControlFile));
    EXPECT_EQ(FileBytes().size(), size_t(ZQ_CONTROL_SIZE));
}

TEST_F(ControlFileTest, AnyChangedByteIsRefused)
{
    ZqWriteControlFile(ZqFreshControlFile());
    const std::string good = FileBytes();

    // The CRC covers every byte before it.
    ControlFileRecord rec;
    memcpy(&rec, good.data(), SizeOfControlFile);
    // Flipping one bit always changes a CRC-32, so every offset must give another checksum. This
    // runs in memory and is cheap enough to try them all.
    for (size_t offset = 0; offset < ControlFileCrcOffset; offset++) {
        ControlFileRecord bad = rec;
        reinterpret_cast<char *>(&bad)[offset] ^= 0x10;
        EXPECT_NE(ControlFileChecksum(&bad), rec.crc) << "byte " << offset;
    }

    // Reading refuses such a file; bytes 8..11 hold the version, which is
    // checked first.  (A child per byte would be slow; these cover each
    // field kind.)
    for (size_t offset : {0, 7, 8, 11, 12, 20, 32, 47, 48, 87, 92, 99, 124, 128, 255, 256, 383}) {
        // Each round starts from the good bytes, so exactly one bit is wrong at a time.
        std::string bad = good;
        bad[offset] = char(bad[offset] ^ 0x10);
        WriteFileBytes(bad);
        ChildOutcome outcome = ReadInChild();
        EXPECT_EQ(outcome.status, 1) << "byte " << offset;
        // Offsets 8 and 11 fall in the version. Flipping 0x10 in byte 8 turns 812 (0x32C) into 828
        // (0x33C) on a little-endian machine, which is reported as another version; the other
        // offsets reach the checksum test.
        if (offset >= 8 && offset < 12)
            EXPECT_NE(outcome.log.find("database files are incompatible with server"),
                      std::string::npos)
                << "byte " << offset << ": " << outcome.log;
        else
            EXPECT_NE(outcome.log.find("FATAL:  XX000: incorrect checksum in control file"),
                      std::string::npos)
                << "byte " << offset << ": " << outcome.log;
    }
}

TEST_F(ControlFileTest, AnotherVersionIsNamedEvenWithABadChecksum)
{
    std::string bytes(ZQ_CONTROL_SIZE, '\0');
    uint32 version = 74;
    memcpy(bytes.data() + 8, &version, 4);
    // This write creates the file, which WriteFileBytes can only overwrite.
    ZqWriteControlFile(ZqFreshControlFile());
    WriteFileBytes(bytes);

    ChildOutcome outcome = ReadInChild();
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.log.find("FATAL:  XX000: database files are incompatible with server\n"
                               "DETAIL:  The database cluster was initialized with "
                               "ZQ_CONTROL_VERSION 74, but the server was compiled with "
                               "ZQ_CONTROL_VERSION 812.\n"
                               "HINT:  It looks like you need to setupbase."),
              std::string::npos)
        << outcome.log;
    // The version must be judged before the checksum: another version may keep its CRC elsewhere,
    // and a complaint about corruption would mislead the user.
    EXPECT_EQ(outcome.log.find("checksum"), std::string::npos);
}

TEST_F(ControlFileTest, BuildConstantsOfAnotherServerAreRefused)
{
    const char *setupbase = "It looks like you need to setupbase.";
    const char *recompile = "It looks like you need to recompile or setupbase.";
    // Each row changes one field of an otherwise valid record. The first three can be mended only
    // by a new cluster; for the rest a server built with other settings would do as well, so the
    // hint names both ways.
    struct {
        void (*change)(ControlFileRecord *);
        const char *detail;
        const char *hint;
    } cases[] = {
        {[](ControlFileRecord *r) { r->catalogVersion = 200501011; },
         "The database cluster was initialized with CATALOG_VERSION_NO 200501011, but the server "
         "was compiled with CATALOG_VERSION_NO 202612191.",
         setupbase},
        {[](ControlFileRecord *r) { r->maxAlign = 8; },
         "The database cluster was initialized with MAXALIGN 8, but the server was compiled with "
         "MAXALIGN 4.",
         setupbase},
        {[](ControlFileRecord *r) { r->floatFormat = 1234567.5; },
         "The database cluster appears to use a different floating-point number format than the "
         "server executable.",
         setupbase},
        {[](ControlFileRecord *r) { r->blockSize = 32768; },
         "The database cluster was initialized with BLCKSZ 32768, but the server was compiled "
         "with BLCKSZ 8192.",
         recompile},
        {[](ControlFileRecord *r) { r->relSegSize = 1024; },
         "The database cluster was initialized with RELSEG_SIZE 1024, but the server was "
         "compiled with RELSEG_SIZE 131072.",
         recompile},
        {[](ControlFileRecord *r) { r->xlogSegSize = 65536; },
         "The database cluster was initialized with XLOG_SEG_SIZE 65536, but the server was "
         "compiled with XLOG_SEG_SIZE 16777216.",
         recompile},
        {[](ControlFileRecord *r) { r->nameDataLen = 32; },
         "The database cluster was initialized with NAMEDATALEN 32, but the server was compiled "
         "with NAMEDATALEN 64.",
         recompile},
        {[](ControlFileRecord *r) { r->indexMaxKeys = 16; },
         "The database cluster was initialized with INDEX_MAX_KEYS 16, but the server was "
         "compiled with INDEX_MAX_KEYS 32.",
         recompile},
        {[](ControlFileRecord *r) { r->intTimestamps = 1; },
         "The database cluster was initialized with HAVE_INT64_TIMESTAMP but the server was "
         "compiled without HAVE_INT64_TIMESTAMP.",
         recompile},
        {[](ControlFileRecord *r) { r->localeBufLen = 64; },
         "The database cluster was initialized with LOCALE_NAME_BUFLEN 64, but the server was "
         "compiled with LOCALE_NAME_BUFLEN 128.",
         recompile},
    };
    for (const auto &c : cases) {
        ControlFileRecord rec = ZqFreshControlFile();
        // The field is changed before the file is written, so the stored CRC matches it. Otherwise
        // the checksum error would come first and hide the message under test.
        c.change(&rec);
        ZqWriteControlFile(rec);
        ChildOutcome outcome = ReadInChild();
        EXPECT_EQ(outcome.status, 1) << c.detail;
        // Message, detail and hint are searched for as one text, so they must follow each other
        // directly, and a right detail with the wrong hint fails.
        std::string expected = std::string("database files are incompatible with server\nDETAIL:  ") +
                               c.detail + "\nHINT:  " + c.hint;
        EXPECT_NE(outcome.log.find(expected), std::string::npos) << outcome.log;
    }
}

TEST_F(ControlFileTest, UnknownLocaleIsRefused)
{
    ControlFileRecord rec = ZqFreshControlFile();
    // The name is stored like any other and fails only when the child hands it to setlocale(). The
    // report blames the operating system, not the server, since the same files may work on a
    // machine that has the locale.
    SetControlFileLocale(rec.lcCtype, "xx_NOWHERE.bogus");
    ZqWriteControlFile(rec);
    ChildOutcome outcome = ReadInChild();
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.log.find("database files are incompatible with operating system\nDETAIL:  "
                               "The database cluster was initialized with LC_CTYPE "
                               "\"xx_NOWHERE.bogus\", which is not recognized by setlocale().\n"
                               "HINT:  It looks like you need to setupbase or install locale "
                               "support."),
              std::string::npos)
        << outcome.log;
}

TEST_F(ControlFileTest, LongLocaleNamesAreCutTo127Bytes)
{
    char field[LOCALE_NAME_BUFLEN];
    // Filling the buffer first makes a missing terminator visible, as the byte after the name
    // would be a 'z'.
    memset(field, 'z', sizeof(field));
    // Of the 200 characters 127 fit, as the last of the 128 bytes is kept for the terminator.
    SetControlFileLocale(field, std::string(200, 'x').c_str());
    EXPECT_EQ(std::string(field), std::string(127, 'x'));
    EXPECT_EQ(field[127], '\0');

    SetControlFileLocale(field, "C");
    EXPECT_STREQ(field, "C");
    EXPECT_EQ(field[127], '\0'); // the rest is zero-filled
}

TEST_F(ControlFileTest, StateNames)
{
    EXPECT_STREQ(ClusterStateName(CLUSTER_STARTING_UP), "starting up");
    EXPECT_STREQ(ClusterStateName(CLUSTER_IN_PRODUCTION), "in production");
    // A value outside the known states, as a damaged file might hold, gives a fixed text and not a
    // null pointer.
    EXPECT_STREQ(ClusterStateName(5), "unrecognized status code");
}

} // namespace
