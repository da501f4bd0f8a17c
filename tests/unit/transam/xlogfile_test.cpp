// WAL segment files, archive status markers, fetching from the archive and
// timeline history files.
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "server/foundation/copydir.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc.h"
#include "server/nodes/nodes.h"
#include "server/storage/file/fd.h"
#include "server/storage/proc.h"
#include "server/transam/xlog_internal.h"
#include "tests/support/ipc_fixture.h"
#include "tests/support/wal_fixture.h"
#include "tests/unit/transam/transam_test_util.h"

namespace
{

// Any failure of stat counts as absent, and a directory counts as existing.
bool Exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The name is three groups of eight hex digits: timeline, log id and segment.
std::string SegName(TimeLineID tli, uint32 log, uint32 seg)
{
    char name[MAXFNAMELEN];
    XLogFileName(name, tli, log, seg);
    return name;
}

// The path is relative, so it is right only while the working directory is the data directory.
std::string SegPath(TimeLineID tli, uint32 log, uint32 seg)
{
    return std::string(XLOGDIR "/") + SegName(tli, log, seg);
}

// The names in zq_xlog that are not directories.
std::set<std::string> XLogDirNames()
{
    std::set<std::string> names;
    DIR *d = opendir(XLOGDIR);
    struct dirent *de;
    while ((de = readdir(d)) != nullptr) {
        std::string name = de->d_name;
        // Temporary files are not filtered out, so a test that compares the whole set also notices
        // one left behind.
        if (name != "." && name != ".." && name != "archive_status")
            names.insert(name);
    }
    closedir(d);
    return names;
}

// Fixture for code steered by process-wide settings. The tests assign those globals directly, and
// they are put back after each test so that none depends on the one before.
class XLogFileTest : public ZqIpcTest
{
  protected:
    void SetUp() override
    {
        ZqIpcTest::SetUp();
        InitFileAccessOnce();
        // Segment names made by the server code take their timeline from here. Set for each test,
        // since one of them switches to timeline 2.
        ThisTimeLineID = 1;
    }
    void TearDown() override
    {
        XLogArchiveCommand = nullptr;
        InArchiveRecovery = false;
        // A test may point this into a string of its own, which is destroyed by the time TearDown
        // runs, so the pointer must not stay.
        recoveryRestoreCommand = nullptr;
        CheckPointSegments = 3;
        ZqIpcTest::TearDown();
    }
    // Writes a candidate for installation. The path is fixed, so a second call overwrites a file
    // that has not been installed yet.
    std::string TempFile(const char *content = "segment")
    {
        std::string path = XLOGDIR "/xlogtemp.test";
        WriteText(path, content);
        return path;
    }
};

TEST_F(XLogFileTest, SegmentAfterTheLastOfALogIdIsTheFirstOfTheNext)
{
    ZqWriteFreshCluster();
    WriteText(SegPath(1, 0, 254), "");
    // Both are in and out: they name the first segment to try and come back naming the one
    // installed. 254 is the last segment of a log id, since 255 is not used, so a single step
    // leads to log 1, segment 0.
    uint32 log = 0, seg = 254;
    int max_advance = 1;
    ASSERT_TRUE(InstallXLogFileSegment(&log, &seg, TempFile().c_str(), true, &max_advance, false));
    EXPECT_EQ(log, 1u);
    EXPECT_EQ(seg, 0u);
    EXPECT_EQ(ReadText(SegPath(1, 1, 0)), "segment");
    EXPECT_EQ(SegName(1, 1, 0), "000000010000000100000000");

    // With every allowed name taken, nothing is installed.
    log = 0;
    seg = 254;
    max_advance = 1;
    std::string tmp = TempFile("spare");
    // Segment 254 is taken and the one allowed step reaches 1/0, which the first call filled. The
    // spare file stays, and disposing of it is up to the caller.
    EXPECT_FALSE(InstallXLogFileSegment(&log, &seg, tmp.c_str(), true, &max_advance, false));
    EXPECT_TRUE(Exists(tmp));
}

TEST_F(XLogFileTest, TwoProcessesNeedingOneSegmentBothWriteToIt)
{
    CreateSharedMemory();
    // One installs the segment; the other finds the name taken, installs
    // its zero-filled file as a later segment and opens the one there.
    WriteText(SegPath(1, 0, 5), "installed first");
    uint32 log = 0, seg = 5;
    int max_advance = 7;
    ASSERT_TRUE(InstallXLogFileSegment(&log, &seg, TempFile().c_str(), true, &max_advance, true));
    EXPECT_EQ(seg, 6u);
    EXPECT_EQ(ReadText(SegPath(1, 0, 5)), "installed first");
    // Both names are freed so that the two processes below start without a segment 5.
    unlink(SegPath(1, 0, 5).c_str());
    unlink(SegPath(1, 0, 6).c_str());

    // The same through XLogFileInit, from two processes at once.
    ZqPipe go;
    pid_t children[2];
    for (int c = 0; c < 2; c++) {
        children[c] = ForkChild([&, c] {
            InitProcess();
            if (!go.wait())
                return 1;
            // Asks for a segment that is already there to be opened and not replaced; otherwise
            // one process could discard what the other wrote.
            bool use_existent = true;
            int fd = XLogFileInit(0, 5, &use_existent, true);
            char mark = char('A' + c);
            // Each child marks a page of its own, A the first and B the second. Both marks show up
            // in segment 5 only if both descriptors refer to that same file.
            if (pwrite(fd, &mark, 1, c * XLOG_BLCKSZ) != 1)
                return 2;
            close(fd);
            return 0;
        });
    }
    // One signal for each child, sent after both were forked so that they run at the same time.
    go.signal();
    go.signal();
    for (pid_t child : children)
        EXPECT_EQ(WaitChild(child), 0);

    std::string segment = ReadText(SegPath(1, 0, 5));
    ASSERT_EQ(segment.size(), size_t(XLogSegSize));
    EXPECT_EQ(segment[0], 'A');
    EXPECT_EQ(segment[XLOG_BLCKSZ], 'B');
    // At most the loser's file as a future segment; no temporary file left.
    std::set<std::string> names = XLogDirNames();
    // Erasing a missing name does nothing, so the check also passes when the second process found
    // segment 5 before it had built a file of its own.
    names.erase(SegName(1, 0, 6));
    EXPECT_EQ(names, std::set<std::string>{SegName(1, 0, 5)});
}

TEST_F(XLogFileTest, RecyclingKeepsWhatIsNotArchived)
{
    CreateSharedMemory();
    // A command that is set turns archiving on; the markers are placed by hand.
    XLogArchiveCommand = const_cast<char *>("true");
    for (uint32 seg : {1, 2, 3, 7})
        WriteText(SegPath(1, 0, seg), "");
    WriteText(XLOGDIR "/archive_status/" + SegName(1, 0, 1) + ".done", "");
    WriteText(XLOGDIR "/archive_status/" + SegName(1, 0, 2) + ".ready", "");

    int removed = 0, recycled = 0;
    // Segments up to 3 are old, and the log now ends in segment 7. The search for a future name
    // starts at 7, finds it taken and gives 8 to segment 1.
    MoveOfflineLogs(0, 3, {0, 7 * XLogSegSize + 100}, &removed, &recycled);
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(recycled, 1);
    // Segment 1 became the next free future segment and lost its marker;
    // 2 waits for the archiver; 3 had lost its marker, which is recreated.
    EXPECT_EQ(XLogDirNames(), (std::set<std::string>{SegName(1, 0, 2), SegName(1, 0, 3),
                                                      SegName(1, 0, 7), SegName(1, 0, 8)}));
    EXPECT_FALSE(Exists(XLOGDIR "/archive_status/" + SegName(1, 0, 1) + ".done"));
    EXPECT_TRUE(Exists(XLOGDIR "/archive_status/" + SegName(1, 0, 2) + ".ready"));
    EXPECT_TRUE(Exists(XLOGDIR "/archive_status/" + SegName(1, 0, 3) + ".ready"));
}

TEST_F(XLogFileTest, RecyclingWithoutArchivingKeepsAFewFutureSegments)
{
    CreateSharedMemory();
    // The limit is twice this setting plus one, here 2 * 1 + 1 = 3.
    CheckPointSegments = 1; // at most 3 future segments
    for (uint32 seg : {1, 2, 3, 7, 9})
        WriteText(SegPath(1, 0, seg), "");
    WriteText(SegPath(2, 0, 4), ""); // old segments of every timeline go
    WriteText(XLOGDIR "/00000002.history", "1\n");

    int removed = 0, recycled = 0;
    MoveOfflineLogs(0, 5, {0, 7 * XLogSegSize + 100}, &removed, &recycled);
    // Future names are taken from the current segment (7) on, skipping 9,
    // which exists: 8 and 10 use up the advance of 3; the rest go.
    EXPECT_EQ(recycled, 2);
    // Four segments are old: 1, 2 and 3 of timeline 1 and 4 of timeline 2. Two are recycled, which
    // leaves two to remove. Which ones depends on the order the directory is read in, so only
    // counts and final names are checked.
    EXPECT_EQ(removed, 2);
    // Recycled files carry timeline 1 whatever they had before, and the history file stays because
    // its name is not that of a segment.
    EXPECT_EQ(XLogDirNames(),
              (std::set<std::string>{SegName(1, 0, 7), SegName(1, 0, 8), SegName(1, 0, 9),
                                     SegName(1, 0, 10), "00000002.history"}));
}

TEST_F(XLogFileTest, ArchivedBackupHistoryFilesAreRemoved)
{
    XLogArchiveCommand = const_cast<char *>("true");
    // No cluster is created in this test, so it makes the directories itself.
    mkdir(XLOGDIR, 0700);
    mkdir(XLOGDIR "/archive_status", 0700);
    const std::string done = "000000010000000000000002.00000020.backup";
    const std::string waiting = "000000010000000000000003.00000040.backup";
    WriteText(XLOGDIR "/" + done, "x");
    WriteText(XLOGDIR "/" + waiting, "x");
    WriteText(XLOGDIR "/archive_status/" + done + ".done", "");
    WriteText(XLOGDIR "/archive_status/" + waiting + ".ready", "");
    RemoveOldBackupHistory();
    EXPECT_EQ(XLogDirNames(), std::set<std::string>{waiting});
    EXPECT_FALSE(Exists(XLOGDIR "/archive_status/" + done + ".done"));

    char name[MAXFNAMELEN];
    // Ties the hand-written name to the server's format: the segment's name, then the offset 0x20
    // as eight hex digits.
    BackupHistoryFileName(name, 1, 0, 2, 0x20);
    EXPECT_EQ(std::string(name), done);
}

/* Segments of this server's timeline (1) and of another (2), each with
 * either marker or none: a lost marker of its own is made again, a file of
 * another timeline without one is not this server's to archive. */
TEST_F(XLogFileTest, ArchiveStatusMarkers)
{
    mkdir(XLOGDIR, 0700);
    mkdir(XLOGDIR "/archive_status", 0700);
    const std::string status = XLOGDIR "/archive_status/";
    // A null marker means that none is placed beforehand, and a null after that none may exist
    // once the check has run.
    const struct {
        TimeLineID tli;
        const char *marker;
        bool done;
        const char *after;
    } cases[] = {
        {1, ".done", true, ".done"}, {1, ".ready", false, ".ready"}, {1, nullptr, false, ".ready"},
        {2, ".done", true, ".done"}, {2, ".ready", false, ".ready"}, {2, nullptr, true, nullptr},
    };
    uint32 seg = 0;
    for (const auto &c : cases) {
        // Every case gets its own segment number, so markers cannot mix. The segments themselves
        // are not created; the answer comes from the name and its markers.
        std::string name = SegName(c.tli, 0, seg++);
        if (c.marker != nullptr)
            WriteText(status + name + c.marker, "");
        // The question can itself create a .ready marker, as in the third case, so the markers are
        // examined only after it.
        EXPECT_EQ(XLogArchiveIsDone(name.c_str()), c.done) << name;
        for (const char *marker : {".done", ".ready"})
            EXPECT_EQ(Exists(status + name + marker),
                      c.after != nullptr && strcmp(marker, c.after) == 0)
                << name << marker;
        // Must remove either marker and also cope with none, as in the last case.
        XLogArchiveCleanup(name.c_str());
        EXPECT_FALSE(Exists(status + name + ".done") || Exists(status + name + ".ready")) << name;
    }

    // A marker that cannot be created is only logged.
    rmtree(XLOGDIR "/archive_status", true);
    int saved = log_min_messages;
    // The failure is reported at LOG, which has to be let through to be captured.
    log_min_messages = LOG;
    std::string log = zq_capture_stderr([] { XLogArchiveNotify("D"); });
    log_min_messages = saved;
    EXPECT_NE(log.find("could not create archive status file \"zq_xlog/archive_status/D.ready\": "
                       "No such file or directory"),
              std::string::npos)
        << log;
}

TEST_F(XLogFileTest, RestoreCommandExpansion)
{
    // The template is read from left to right and %% is consumed as a pair, so %%f gives a literal
    // %f and %f%%%p gives the name, a percent sign and the path. An unknown escape or a lone % at
    // the end stays as it is.
    struct {
        const char *command;
        const char *expected;
    } cases[] = {
        {"cp /arch/%f %p", "cp /arch/000000010000000000000003 zq_xlog/RECOVERYXLOG"},
        {"echo 100%% %f%%%p", "echo 100% 000000010000000000000003%zq_xlog/RECOVERYXLOG"},
        {"a%xb %", "a%xb %"},
        {"%%f %%p %%%%", "%f %p %%"},
    };
    for (const auto &c : cases) {
        char *cmd = BuildArchiveCommand(c.command, "zq_xlog/RECOVERYXLOG",
                                        "000000010000000000000003");
        EXPECT_STREQ(cmd, c.expected) << c.command;
        // The expanded command is allocated for the caller, who frees it.
        pfree(cmd);
    }
}

TEST_F(XLogFileTest, FilesAreFetchedFromTheArchive)
{
    mkdir(XLOGDIR, 0700);
    mkdir("archive", 0700);
    const std::string name = "000000010000000000000003";
    WriteText("archive/" + name, "archived segment");
    WriteText(XLOGDIR "/RECOVERYXLOG", "left from the last fetch");

    // A command far longer than 1024 bytes runs whole.
    std::string command = ": " + std::string(3000, 'x') + "; cp archive/%f %p 2>/dev/null";
    InArchiveRecovery = true;
    recoveryRestoreCommand = const_cast<char *>(command.c_str());
    char path[MAXZQPATH];
    // The long argument of the shell's no-op comes before the cp, so a command cut short would
    // copy nothing. Size 0 turns off the size check, as the archived file has only 16 bytes.
    EXPECT_TRUE(RestoreArchivedFile(path, name.c_str(), "RECOVERYXLOG", 0));
    EXPECT_STREQ(path, XLOGDIR "/RECOVERYXLOG");
    EXPECT_EQ(ReadText(path), "archived segment");

    // Not in the archive: the local name is the answer.
    EXPECT_FALSE(RestoreArchivedFile(path, "000000010000000000000004", "RECOVERYXLOG", 0));
    EXPECT_STREQ(path, XLOGDIR "/000000010000000000000004");
    // The earlier fetch must not remain, or its contents could be taken for segment 4.
    EXPECT_FALSE(Exists(XLOGDIR "/RECOVERYXLOG"));

    // The size error ends the process with status 1, so the call is made in a child.
    ChildOutcome outcome = RunInChild([&] {
        char p[MAXZQPATH];
        RestoreArchivedFile(p, name.c_str(), "RECOVERYXLOG", XLogSegSize);
    });
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.log.find("archive file \"000000010000000000000003\" has wrong size: 16 "
                               "instead of 16777216"),
              std::string::npos)
        << outcome.log;
}

TEST_F(XLogFileTest, TimelineHistories)
{
    mkdir(XLOGDIR, 0700);
    WriteText(XLOGDIR "/00000003.history",
              "# made by hand\n"
              "1\t000000010000000000000002\tbefore transaction 7 at 2005-01-01 00:00:00 UTC\n"
              "\n"
              "   \t\n"
              "  2\t000000020000000000000005\tafter transaction 9 at 2005-01-02 00:00:00 UTC\n");
    // The file lists ancestors in rising order, while the list starts with the timeline itself and
    // goes back. Comments, blank lines and everything after the id are skipped.
    List *history = readTimeLineHistory(3);
    EXPECT_STREQ(nodeToString(history), "(i 3 2 1)");
    EXPECT_STREQ(nodeToString(readTimeLineHistory(7)), "(i 7)"); // no file
    // Ids in the file may be written in hex: 0x10 is read as 16. The file name is hex as well, so
    // 00000020 belongs to timeline 32.
    WriteText(XLOGDIR "/00000020.history", "0x10\n");
    EXPECT_STREQ(nodeToString(readTimeLineHistory(0x20)), "(i 32 16)");

    EXPECT_TRUE(existsTimeLineHistory(3));
    EXPECT_FALSE(existsTimeLineHistory(4));
    WriteText(XLOGDIR "/00000002.history", "1\n");
    // The search goes up one id at a time and ends at the first missing file. File 2 had to be
    // added to get from 1 to 3, and 0x20 is not found because 4 is missing.
    EXPECT_EQ(findNewestTimeLine(1), 3u);
    EXPECT_EQ(findNewestTimeLine(3), 3u);

    // The first content rises properly but names timeline 2 as its own ancestor. In the other two
    // the message quotes the line with its newline, and the log indents what follows with a tab.
    struct {
        TimeLineID tli;
        const char *content;
        std::string expected;
    } bad[] = {
        {2, "1\n2\n",
         "invalid data in history file \"zq_xlog/00000002.history\"\nHINT:  Timeline IDs must be "
         "less than child timeline's ID."},
        {5, "1\nabc\n",
         "syntax error in history file: abc\n\t\nHINT:  Expected a numeric timeline ID."},
        {5, "2\n1\n",
         "invalid data in history file: 1\n\t\nHINT:  Timeline IDs must be in increasing "
         "sequence."},
    };
    for (const auto &c : bad) {
        char path[MAXZQPATH];
        TLHistoryFilePath(path, c.tli);
        WriteText(path, c.content);
        TimeLineID tli = c.tli;
        ChildOutcome outcome = RunInChild([tli] { readTimeLineHistory(tli); });
        EXPECT_EQ(outcome.status, 1);
        EXPECT_NE(outcome.log.find(c.expected), std::string::npos) << outcome.log;
    }
}

TEST_F(XLogFileTest, ANewTimelinesHistoryExtendsItsParents)
{
    mkdir(XLOGDIR, 0700);
    mkdir(XLOGDIR "/archive_status", 0700);
    const std::string parent = "1\t000000010000000000000002\tbefore transaction 7 at x\n";
    WriteText(XLOGDIR "/00000002.history", parent);
    // These globals decide the reason text at the end of the new line.
    recoveryStopped = true;
    recoveryStopXid = 1234;
    recoveryStopAfter = true;
    recoveryStopTime = 0;
    // Timeline 3 branches from 2 at segment 5 of log 0. The parent's text is copied first, then a
    // newline and the new entry; the blank line this leaves is skipped on reading.
    writeTimeLineHistory(3, 2, 2, 0, 5);

    EXPECT_EQ(ReadText(XLOGDIR "/00000003.history"),
              parent + "\n2\t000000020000000000000005\tafter transaction 1234 at " +
                  str_time(0) + "\n");
    // The marker is expected although this test sets no archive command.
    EXPECT_TRUE(Exists(XLOGDIR "/archive_status/00000003.history.ready"));
    EXPECT_FALSE(Exists(XLOGDIR "/xlogtemp." + std::to_string(getpid())));
    EXPECT_STREQ(nodeToString(readTimeLineHistory(3)), "(i 3 2 1)");

    // A first timeline's child starts its own file.
    recoveryStopAfter = false;
    // Timeline 1 has no history file to copy, so the new file begins directly with its own entry.
    writeTimeLineHistory(4, 1, 1, 0, 9);
    EXPECT_EQ(ReadText(XLOGDIR "/00000004.history"),
              "1\t000000010000000000000009\tbefore transaction 1234 at " +
                  std::string(str_time(0)) + "\n");

    // Recovery that ran to the end of the archive stopped nowhere.
    recoveryStopped = false;
    // The xid from before is still set, but it is ignored once recoveryStopped is false.
    writeTimeLineHistory(5, 1, 1, 0, 9);
    EXPECT_EQ(ReadText(XLOGDIR "/00000005.history"),
              "1\t000000010000000000000009\tno recovery target specified\n");
}

TEST_F(XLogFileTest, PreallocationAndCopies)
{
    CreateSharedMemory();
    // The result is the number of segments created. Half a segment in, the next one is not made
    // yet; just past three quarters it is.
    EXPECT_EQ(PreallocXlogFiles({0, XLogSegSize / 2}), 0);
    EXPECT_FALSE(Exists(SegPath(1, 0, 1)));
    EXPECT_EQ(PreallocXlogFiles({0, XLogSegSize / 4 * 3 + 1}), 1);
    EXPECT_EQ(ReadText(SegPath(1, 0, 1)), std::string(XLogSegSize, '\0'));
    EXPECT_EQ(PreallocXlogFiles({0, XLogSegSize - 8}), 0); // already there

    std::string content(XLogSegSize, '\0');
    memcpy(content.data() + 12345, "copied", 6);
    WriteText(SegPath(1, 0, 3), content);
    // The copy is written under the current timeline, while the source timeline is passed
    // explicitly, so segment 3 of timeline 1 becomes segment 3 of timeline 2.
    ThisTimeLineID = 2;
    XLogFileCopy(0, 3, 1, 0, 3);
    EXPECT_EQ(ReadText(SegPath(2, 0, 3)), content);

    // A source shorter than a segment must raise an error and not be padded with zeros.
    WriteText(SegPath(1, 0, 4), "short");
    EXPECT_ZQ_ERROR(XLogFileCopy(0, 4, 1, 0, 4), ERRCODE_INTERNAL_ERROR,
                    "not enough data in file \"zq_xlog/000000010000000000000004\"");
}

} // namespace
