// The data directory lock file, the socket lock file and the version file.
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include "server/foundation/datadir.h"
#include "server/foundation/miscadmin.h"
#include "server/process/zq_shmem.h"
#include "server/storage/ipc.h"
#include "tests/support/ipc_fixture.h"

namespace
{

// Checks how a start treats the lock files and the version file: a test writes a text to disk,
// runs the real function on it, then looks at the report and at what is left on disk. Refusals end
// the process, so they run inside EXPECT_EXIT, in a child, while the parent survives to inspect
// the files. Stale owners get the pid of a process already reaped, live ones that of a child held
// on a pipe. The helpers use relative names, so the tests rely on the data directory being the
// working directory.
void write_text(const char *path, const std::string &text)
{
    FILE *f = fopen(path, "w");
    ASSERT_NE(f, nullptr) << path;
    fputs(text.c_str(), f);
    fclose(f);
}

// A file that cannot be opened gives the text "<missing>" instead of a test failure, so that a
// test can assert that a file is gone.
std::string read_text(const char *path)
{
    std::string text;
    FILE *f = fopen(path, "r");
    if (f == nullptr)
        return "<missing>";
    // An int, because EOF must stay distinct from the byte 0xFF.
    int c;
    while ((c = fgetc(f)) != EOF)
        text += char(c);
    fclose(f);
    return text;
}

/* The pid of a process that has just ended. */
pid_t dead_pid()
{
    pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    // Until it is reaped, the ended child is a zombie whose pid still exists. Waiting frees the
    // pid, though the kernel may hand it out again later, so callers fetch one just before they
    // need it.
    waitpid(pid, nullptr, 0);
    return pid;
}

class LockFileTest : public ZqIpcTest
{
};

TEST_F(LockFileTest, StaleLockFileIsReplaced)
{
    // The second line names another directory on purpose: the comparison below then shows that the
    // whole file is rewritten, not just the pid.
    write_text(DIRECTORY_LOCK_FILE, std::to_string(dead_pid()) + "\n/elsewhere\n");
    CreateDataDirLockFile(true);
    EXPECT_EQ(read_text(DIRECTORY_LOCK_FILE), std::to_string(getpid()) + "\n" + DataDir + "\n");

    // A stand-alone process writes its pid negated; its own pid counts as
    // stale (a file from an earlier life of this pid).
    CreateDataDirLockFile(false);
    EXPECT_EQ(read_text(DIRECTORY_LOCK_FILE), "-" + std::to_string(getpid()) + "\n" + DataDir + "\n");
}

TEST_F(LockFileTest, LockFilesThatStopTheStart)
{
    ZqPipe release;
    // The child blocks on the pipe until the end of the test, so its pid belongs to a running
    // process in every case below.
    pid_t live = ForkChild([&] { return release.wait() ? 0 : 1; });
    // The sign of the pid picks the program named in the hint: negative gives "zequanto", positive
    // "zequhub". A first line of 0 or without a number is bogus data, not a stale file.
    struct {
        std::string text;
        std::string expected; // regular expression over the report
    } cases[] = {
        // (the server log indents the continuation lines of a message)
        {"0\n/x\n", "FATAL:  XX000: bogus data in lock file \"zequhub.pid\": \"0\n\t/x\n\t\""},
        {"junk\n", "FATAL:  XX000: bogus data in lock file \"zequhub.pid\": \"junk\n\t\""},
        {"-" + std::to_string(live) + "\n/x\n",
         "FATAL:  F0001: lock file \"zequhub.pid\" already exists\nHINT:  Is another zequanto \\(PID " +
             std::to_string(live) + "\\) running in data directory \"" + DataDir + "\"\\?"},
        {std::to_string(live) + "\n/x\n",
         "HINT:  Is another zequhub \\(PID " + std::to_string(live) + "\\) running"},
    };
    for (const auto &c : cases) {
        write_text(DIRECTORY_LOCK_FILE, c.text);
        EXPECT_EXIT(
            {
                on_exit_reset();
                CreateDataDirLockFile(true);
            },
            testing::ExitedWithCode(1), c.expected)
            << c.text;
        // A refused start must not touch the file, as it still belongs to the running owner.
        EXPECT_EQ(read_text(DIRECTORY_LOCK_FILE), c.text) << "left alone";
    }

    // The socket kind names the socket.
    write_text("sock.lock", "-" + std::to_string(live) + "\n" + DataDir + "\n");
    // Same live owner and negative pid as above, but the hint ends with the socket's name instead
    // of the data directory.
    EXPECT_EXIT(
        {
            on_exit_reset();
            CreateSocketLockFile("sock", false);
        },
        testing::ExitedWithCode(1),
        "HINT:  Is another zequanto \\(PID " + std::to_string(live) +
            "\\) using socket file \"sock\"\\?");
    // The signal has to come before the wait: the child ends only after its own wait returns, so
    // the other order would hang.
    release.signal();
    EXPECT_EQ(WaitChild(live), 0);
}

TEST_F(LockFileTest, SegmentStillAttachedStopsTheStart)
{
    CreateSharedMemory();
    // The server died, its segment lives on (we keep it attached).
    std::string text = read_text(DIRECTORY_LOCK_FILE);
    // Only the pid is swapped: the text from the first newline on stays as the set-up left it.
    // With a dead pid in front, a refusal can come only from the segment, not from a running
    // owner.
    size_t line2 = text.find('\n');
    text = std::to_string(dead_pid()) + text.substr(line2);
    write_text(DIRECTORY_LOCK_FILE, text);
    // Size 0 without IPC_CREAT looks up the existing segment by its key and creates nothing; the
    // id is needed for the expected message.
    unsigned long id = (unsigned long)shmget(key_t(UsedShmemSegID), 0, 0);
    // The expected status is 0 here, not 1 as in the other refusals, because the block runs as a
    // child of the server after BecomeChild. The FATAL text is therefore what proves the refusal.
    EXPECT_EXIT(
        {
            BecomeChild();
            CreateDataDirLockFile(true);
        },
        testing::ExitedWithCode(0),
        "FATAL:  F0001: pre-existing shared memory block \\(key " + std::to_string(UsedShmemSegID) +
            ", ID " + std::to_string(id) +
            "\\) is still in use\nHINT:  If you're sure there are no old server processes still "
            "running, remove the shared memory block with the command \"shmtidy\", \"ipcrm\", or "
            "just delete the file \"zequhub.pid\".");
}

TEST_F(LockFileTest, LockFileIsRemovedAtExit)
{
    // The child prints the socket lock file between brackets before it exits, and the anchored
    // pattern allows nothing else on stderr: a positive pid, then the data directory, each on its
    // own line.
    EXPECT_EXIT(
        {
            on_exit_reset();
            write_text(DIRECTORY_LOCK_FILE, std::to_string(dead_pid()) + "\n");
            CreateDataDirLockFile(true);
            CreateSocketLockFile("sock", true);
            TouchSocketLockFile();
            fprintf(stderr, "[%s]", read_text("sock.lock").c_str());
            proc_exit(0);
        },
        testing::ExitedWithCode(0), "^\\[[0-9]+\n/tmp/zqipc\\.[^\n]*\n\\]$");
    // Read in the parent after the child has ended, so the removal must have happened during
    // proc_exit.
    EXPECT_EQ(read_text(DIRECTORY_LOCK_FILE), "<missing>");
    EXPECT_EQ(read_text("sock.lock"), "<missing>");
}

TEST_F(LockFileTest, VersionFile)
{
    std::string dir = DataDir;
    std::string file = dir + "/ZQ_VERSION";
    // A leading blank, a missing newline and a third number are all accepted. These calls run in
    // the test process itself, since a valid file simply lets the function return.
    for (const char *valid : {"8.1\n", " 8.1", "8.1.3\n"}) {
        write_text("ZQ_VERSION", valid);
        ValidateZqVersion(DataDir);
    }

    // "8.0" parses but differs from 8.1, so it is incompatible; "8" lacks the second number and
    // counts as invalid data, like "eight" and the empty file.
    struct {
        const char *content; // null: no file
        std::string expected;
    } cases[] = {
        {"8.0\n",
         "FATAL:  22023: database files are incompatible with server\nDETAIL:  The data directory "
         "was initialized by ZequantoDB version 8.0, which is not compatible with this version "
         "8.1.3."},
        {"eight\n", "FATAL:  22023: \"" + dir + "\" is not a valid data directory\nDETAIL:  File \"" +
                        file + "\" does not contain valid data.\nHINT:  You may need to setupbase."},
        {"8\n", "FATAL:  22023: \"" + dir + "\" is not a valid data directory\nDETAIL:  File \"" +
                     file + "\" does not contain valid data.\nHINT:  You may need to setupbase."},
        {"", "FATAL:  22023: \"" + dir + "\" is not a valid data directory\nDETAIL:  File \"" +
                 file + "\" does not contain valid data.\nHINT:  You may need to setupbase."},
        {nullptr, "FATAL:  22023: \"" + dir + "\" is not a valid data directory\nDETAIL:  File \"" +
                      file + "\" is missing."},
    };
    for (const auto &c : cases) {
        if (c.content != nullptr)
            write_text("ZQ_VERSION", c.content);
        else
            unlink("ZQ_VERSION");
        EXPECT_EXIT(
            {
                on_exit_reset();
                ValidateZqVersion(dir.c_str());
            },
            testing::ExitedWithCode(1), c.expected);
    }
}

TEST(DataDirPath, RelativePathsAreMadeAbsoluteAndCleaned)
{
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    // The "." is dropped, "b/.." cancels out and the trailing slashes go, which leaves "a/c"
    // behind the working directory. The result is allocated, and the caller frees it.
    char *p = make_absolute_path("a/./b/../c//");
    EXPECT_EQ(std::string(p), std::string(cwd) + "/a/c");
    free(p);
    p = make_absolute_path("/x/y/");
    EXPECT_STREQ(p, "/x/y");
    free(p);
    EXPECT_EQ(make_absolute_path(nullptr), nullptr);
}

} // namespace
