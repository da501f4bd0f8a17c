// Virtual file descriptors: the kernel-file budget, reopening, allocated
// streams, temporary files and their clean-up.
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <vector>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "server/foundation/miscadmin.h"
#include "server/storage/file/fd.h"
#include "server/storage/ipc.h"
#include "tests/support/ipc_fixture.h"

namespace
{

/* Kernel descriptors this process has open. */
int open_descriptors()
{
    int n = 0;
    // The listing comes from the kernel (Linux only), so the count does not depend on the
    // bookkeeping of the code under test.
    DIR *d = opendir("/proc/self/fd");
    while (readdir(d) != nullptr)
        n++;
    closedir(d);
    return n - 3; /* ".", ".." and the directory itself */
}

// A temporary directory that does not exist yet counts as empty. Only database 1 is looked at.
std::set<std::string> temp_files()
{
    std::set<std::string> names;
    DIR *d = opendir("base/1/" ZQ_TEMP_FILES_DIR);
    if (d == nullptr)
        return names;
    struct dirent *de;
    while ((de = readdir(d)) != nullptr)
        if (de->d_name[0] != '.')
            names.insert(de->d_name);
    closedir(d);
    return names;
}

// Fixture for tests that shrink max_safe_fds, a global that would otherwise leak into later tests;
// it is saved in SetUp and put back in TearDown. Leftover streams and temporary files are closed
// before the base fixture is torn down.
class FdTest : public ZqIpcTest
{
  protected:
    void SetUp() override
    {
        ZqIpcTest::SetUp();
        InitFileAccessOnce();
        savedMaxSafeFds = max_safe_fds;
    }
    void TearDown() override
    {
        AtEOXact_Files();
        max_safe_fds = savedMaxSafeFds;
        ZqIpcTest::TearDown();
    }
    int savedMaxSafeFds = 0;

    /* Opens n files holding "file <i>" and reads each back in turn, twice,
     * checking data and the kernel files kept open. */
    void ReadManyFilesWithinBudget(int n, int budget)
    {
        max_safe_fds = budget;
        // Taken before the first open, so that the differences below count just the files opened
        // here.
        int baseline = open_descriptors();
        std::vector<File> files;
        for (int i = 0; i < n; i++) {
            std::string name = "f" + std::to_string(i);
            File f = PathNameOpenFile(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
            // A File is a virtual number, not a kernel descriptor, so all n stay valid while fewer
            // kernel files stand behind them.
            ASSERT_GT(f, 0) << strerror(errno);
            std::string text = "file " + std::to_string(i) + ";";
            ASSERT_EQ(FileWrite(f, text.data(), int(text.size())), int(text.size()));
            files.push_back(f);
            EXPECT_LE(open_descriptors() - baseline, budget);
        }
        // With 15 files and a budget of 10, at least 5 are closed in the kernel when a round
        // begins, so each round forces reopening; the second covers files that were already
        // reopened once.
        for (int round = 0; round < 2; round++) {
            for (int i = 0; i < n; i++) {
                std::string text = "file " + std::to_string(i) + ";";
                ASSERT_EQ(FileSeek(files[i], 0, SEEK_SET), 0);
                char buf[32] = {};
                // The files were opened with O_TRUNC. If reopening repeated that flag, the file
                // would be emptied and this read would return 0 bytes.
                ASSERT_EQ(FileRead(files[i], buf, int(text.size())), int(text.size()));
                EXPECT_EQ(std::string(buf), text);
                EXPECT_LE(open_descriptors() - baseline, budget);
            }
        }
        for (File f : files)
            FileClose(f);
        EXPECT_EQ(open_descriptors(), baseline);
    }
};

TEST_F(FdTest, FifteenFilesThroughTenKernelFiles)
{
    ReadManyFilesWithinBudget(15, 10);
}

TEST_F(FdTest, PositionsSurviveClosingAndReopening)
{
    // Two kernel files for three virtual ones, so opening the third must close one.
    max_safe_fds = 2;
    File a = PathNameOpenFile("a", O_RDWR | O_CREAT | O_TRUNC, 0600);
    File b = PathNameOpenFile("b", O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_EQ(FileWrite(a, "0123456789", 10), 10);
    ASSERT_EQ(FileSeek(a, 4, SEEK_SET), 4);
    File c = PathNameOpenFile("c", O_RDWR | O_CREAT | O_TRUNC, 0600); // closes a
    char buf[4] = {};
    ASSERT_EQ(FileRead(a, buf, 3), 3); // reopened at position 4
    EXPECT_STREQ(buf, "456");
    closeAllVfds();
    ASSERT_EQ(FileRead(a, buf, 1), 1); // and again after closing them all
    EXPECT_EQ(buf[0], '7');
    // Reading started at 4 and took 3 bytes, then 1, so the position is 8 and one step back gives
    // 7.
    ASSERT_EQ(FileSeek(a, -1, SEEK_CUR), 7);
    EXPECT_EQ(FileSeek(a, 0, SEEK_CUR), 7);
    EXPECT_EQ(FileSeek(b, 0, SEEK_END), 0);
    // The position, 7, now lies beyond the new end; seeking to the end must use the truncated
    // size, 5.
    EXPECT_EQ(FileTruncate(a, 5), 0);
    EXPECT_EQ(FileSeek(a, 0, SEEK_END), 5);
    EXPECT_EQ(FileSync(a), 0);

    EXPECT_ZQ_ERROR(FileSeek(a, -1, SEEK_SET), ERRCODE_INTERNAL_ERROR, "invalid seek offset: -1");
    EXPECT_ZQ_ERROR(FileSeek(a, 0, 42), ERRCODE_INTERNAL_ERROR, "invalid whence: 42");
    FileClose(a);
    FileUnlink(b);
    EXPECT_NE(access("b", F_OK), 0) << "unlinked";
    FileClose(c);
    // A failed open is reported by -1 and errno, not by an error, so the caller has to check.
    EXPECT_EQ(PathNameOpenFile("missing/x", O_RDONLY, 0), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(FdTest, DescriptorNumbersAbove40000Work)
{
    // In a child: fill the descriptor table up to 40000 so that the files
    // opened next get numbers above it.
    pid_t child = ForkChild([this] {
        // Leaves 1000 numbers from 40000 up for the files of the test. Raising the hard limit
        // needs privileges, hence the skip status 77. The limit and the filler descriptors vanish
        // with the child.
        struct rlimit rl = {41000, 41000};
        if (setrlimit(RLIMIT_NOFILE, &rl) != 0)
            return 77; // not allowed here
        int filler = open("/dev/null", O_RDONLY);
        // dup returns the lowest free number, so each call fills the next gap until 40000 is
        // reached; a failure gives -1 and also ends the loop.
        while (filler >= 0 && filler < 40000)
            filler = dup(filler);
        if (filler < 40000)
            return 2;
        ReadManyFilesWithinBudget(15, 10);
        // Failures recorded in the forked child stay in its memory, so the exit status has to
        // carry them to the parent.
        return testing::Test::HasFailure() ? 1 : 0;
    });
    int status = WaitChild(child);
    if (status == 77)
        GTEST_SKIP() << "cannot raise the descriptor limit";
    EXPECT_EQ(status, 0);
}

TEST_F(FdTest, BudgetIsProbedAtStart)
{
    int saved = max_files_per_process;
    max_files_per_process = 100;
    set_max_safe_fds();
    // 100 minus what is already open, minus 10 kept for the C library.
    EXPECT_LE(max_safe_fds, 90 - 3);
    EXPECT_GE(max_safe_fds, 10);
    // Below the minimum of 20 that the message names. The child inherits the value, so it is set
    // before EXPECT_EXIT and restored after it.
    max_files_per_process = 15;
    EXPECT_EXIT(
        {
            on_exit_reset();
            set_max_safe_fds();
        },
        testing::ExitedWithCode(1),
        "FATAL:  53000: insufficient file descriptors available to start server process\n"
        "DETAIL:  System allows [0-9]+, we need at least 20\\.");
    max_files_per_process = saved;
}

TEST_F(FdTest, AllocatedStreamsAreLimitedAndClosedAtTransactionEnd)
{
    // Large enough that the fixed limit of 32 streams is met first, not the budget.
    max_safe_fds = 1000;
    int baseline = open_descriptors();
    std::vector<FILE *> streams;
    for (int i = 0; i < 32; i++) {
        FILE *f = AllocateFile("stream", "w");
        ASSERT_NE(f, nullptr);
        streams.push_back(f);
    }
    EXPECT_ZQ_ERROR(AllocateFile("stream", "w"), ERRCODE_INTERNAL_ERROR,
                    "too many private files demanded");
    // Directories draw on the same 32 places as files, so none is left for one either.
    EXPECT_ZQ_ERROR(AllocateDir("."), ERRCODE_INTERNAL_ERROR, "too many private dirs demanded");
    EXPECT_EQ(FreeFile(streams.back()), 0);
    streams.pop_back();
    // One stream was freed by hand; the other 31 are closed here, and their pointers must not be
    // used afterwards.
    AtEOXact_Files();
    EXPECT_EQ(open_descriptors(), baseline);

    // The budget counts too: one stream less than max_safe_fds.
    max_safe_fds = 3;
    FILE *f1 = AllocateFile("stream", "r");
    FILE *f2 = AllocateFile("stream", "r");
    EXPECT_ZQ_ERROR(AllocateFile("stream", "r"), ERRCODE_INTERNAL_ERROR,
                    "too many private files demanded");
    FreeFile(f2);
    FreeFile(f1);

    // Opened behind the back of AllocateFile: FreeFile warns about it but still returns 0.
    FILE *stray = fopen("stream", "r");
    std::string log = zq_capture_stderr([&] { EXPECT_EQ(FreeFile(stray), 0); });
    EXPECT_NE(log.find("file passed to FreeFile was not obtained from AllocateFile"),
              std::string::npos)
        << log;
    // The result of AllocateDir goes unchecked into ReadDir; the pair must report the missing
    // directory, with the system's text for ENOENT.
    EXPECT_ZQ_ERROR(ReadDir(AllocateDir("nodir"), "nodir"), ERRCODE_UNDEFINED_FILE,
                    ("could not open directory \"nodir\": " + std::string(strerror(ENOENT))).c_str());
}

TEST_F(FdTest, TemporaryFilesDieWithTheirSubtransaction)
{
    File kept = OpenTemporaryFile(true);          // across transactions
    File xact = OpenTemporaryFile(false);         // subtransaction 1
    EXPECT_EQ(temp_files().size(), 2u);
    // The pid in the name keeps the files of different processes apart.
    std::string prefix = std::string(ZQ_TEMP_FILE_PREFIX) + std::to_string(getpid()) + ".";
    for (const std::string &name : temp_files())
        EXPECT_EQ(name.compare(0, prefix.size(), prefix), 0) << name;

    // Released savepoint: handed to the parent, kept until the end.
    AtEOSubXact_Files(true, 1, 0);
    EXPECT_EQ(temp_files().size(), 2u);
    // Rolled back in the parent: deleted at once; the other stays.
    AtEOSubXact_Files(false, 0, 0);
    EXPECT_EQ(temp_files().size(), 1u);
    (void)xact;

    File again = OpenTemporaryFile(false);
    // The end of the transaction deletes "again" but not "kept", which was opened to outlive
    // transactions and goes only when it is closed.
    AtEOXact_Files();
    EXPECT_EQ(temp_files().size(), 1u);
    (void)again;
    FileClose(kept);
    EXPECT_TRUE(temp_files().empty());
}

TEST_F(FdTest, StartUpRemovesLeftoverTemporaryFiles)
{
    mkdir("base/1/" ZQ_TEMP_FILES_DIR, 0700);
    // A database directory without a temporary-files folder, which the clean-up must pass over.
    mkdir("base/2", 0700);
    for (const char *name : {"base/1/" ZQ_TEMP_FILES_DIR "/" ZQ_TEMP_FILE_PREFIX "123.0",
                             "base/1/" ZQ_TEMP_FILES_DIR "/other.txt"}) {
        FILE *f = fopen(name, "w");
        fclose(f);
    }
    int saved = log_min_messages;
    // Lets messages of level LOG through, so that the report about the foreign file can be
    // captured.
    log_min_messages = LOG;
    std::string log = zq_capture_stderr([] { RemoveZqTempFiles(); });
    log_min_messages = saved;
    // Only the file with the temporary prefix is deleted; the other is reported and left in place.
    EXPECT_EQ(temp_files(), std::set<std::string>{"other.txt"});
    EXPECT_NE(log.find("unexpected file found in temporary-files directory: \"base/1/" ZQ_TEMP_FILES_DIR
                       "/other.txt\""),
              std::string::npos)
        << log;
}

} // namespace
