/*
 * Builds one fixed dump and carries it through the archive layer: out to a file, a pipe or a plain
 * script, and back in from a file or a pipe. addSyntheticEntries is the common source of the
 * entries, and it hands the two dumpers over as callbacks for the table data and the large
 * objects. Archive calls run in child processes, whose output and exit status come back as a
 * ChildResult or are checked here. restoreWith holds the sequence that the file and pipe restores
 * share. ArchiveTest gives a test its own directory and puts the old one back afterwards.
 */
#include "tests/dump/archive_test_support.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// Makes one WriteData call per piece, so the empty piece reaches the archive layer as a call of
// length 0.
int tableDumper(Archive *archive, void *)
{
    for (const std::string &piece : syntheticDataPieces())
        WriteData(archive, piece.data(), piece.size());
    return 1;
}

int blobDumper(Archive *archive, void *)
{
    StartBlob(archive, 16400);
    // The length is given by hand because the data holds a zero byte: 4 + 1 + 4 + 1 = 10, without
    // the literal's own terminator.
    WriteData(archive, "blob\0data\n", 10);
    EndBlob(archive, 16400);
    StartBlob(archive, 16401); /* an empty one */
    EndBlob(archive, 16401);
    return 1;
}

std::string readAllFd(int fd)
{
    std::string s;
    char buf[8192];
    ssize_t n;
    // An interrupted read is tried again with nothing appended. End of file or another error ends
    // the loop, and what was read so far is returned.
    while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            s.append(buf, (size_t)n);
    return s;
}

void restoreWith(Archive *archive, const std::function<void(RestoreOptions *)> &options)
{
    RestoreOptions *ropt = NewRestoreOptions();
    if (options)
        options(ropt);
    // Copied only after the options callback has run, since the callback may change the value.
    archive->stopOnError = ropt->stopOnError;
    // The order has to be settled before the branch below, so that a listing and a restore both
    // follow the list file.
    if (ropt->listFile != nullptr)
        SortTocFromFile(archive, ropt);
    if (ropt->listOnly)
        PrintTOCSummary(archive, ropt);
    else
        RestoreArchive(archive, ropt);
    CloseArchive(archive);
}

} // namespace

const std::vector<std::string> &syntheticDataPieces()
{
    static const std::vector<std::string> pieces = {
        "1\tone\n", "", "2\t" + std::string(5000, 'x') + "\n", "3\tit's \\\\ fine\n",
        "\\.\n\n\n"};
    return pieces;
}

void addSyntheticEntries(Archive *a)
{
    // Dependencies are named by the dump IDs given below: 2 is the schema entry and 4 the table.
    // The count passed after each array must match its length, so renumbering an entry means
    // changing these too.
    const DumpId schemaDep[] = {2};
    const DumpId tableDep[] = {4};
    ArchiveEntry(a, CatalogId{0, 0}, 1, "ENCODING", nullptr, nullptr, "", false, "ENCODING",
                 "SET client_encoding = 'UTF8';\n", "", nullptr, nullptr, 0, nullptr, nullptr);
    ArchiveEntry(a, CatalogId{2615, 16386}, 2, "s", nullptr, nullptr, "bob", false, "SCHEMA",
                 "CREATE SCHEMA s;\n", "DROP SCHEMA s;\n", nullptr, nullptr, 0, nullptr, nullptr);
    ArchiveEntry(a, CatalogId{2615, 2200}, 3, "public", nullptr, nullptr, "zequanto", false,
                 "SCHEMA", "CREATE SCHEMA public;\n", "DROP SCHEMA public;\n", nullptr, nullptr,
                 0, nullptr, nullptr);
    ArchiveEntry(a, CatalogId{1259, 16387}, 4, "MyTab", "s", "", "bob", false, "TABLE",
                 "CREATE TABLE \"MyTab\" (\n    a integer,\n    b text\n);\n",
                 "DROP TABLE s.\"MyTab\";\n", nullptr, schemaDep, 1, nullptr, nullptr);
    ArchiveEntry(a, CatalogId{1255, 16390}, 5, "f(integer)", "s", nullptr, "carol", false,
                 "FUNCTION",
                 "CREATE FUNCTION f(integer) RETURNS integer\n    AS $$select $1; -- one$$\n"
                 "    LANGUAGE sql;\n",
                 "DROP FUNCTION s.f(integer);\n", nullptr, schemaDep, 1, nullptr, nullptr);
    ArchiveEntry(a, CatalogId{1259, 16387}, 6, "MyTab", "s", nullptr, "bob", false, "ACL",
                 "REVOKE ALL ON TABLE \"MyTab\" FROM PUBLIC;\n"
                 "GRANT SELECT ON TABLE \"MyTab\" TO PUBLIC;\n",
                 "", nullptr, tableDep, 1, nullptr, nullptr);
    ArchiveEntry(a, CatalogId{0, 16387}, 7, "MyTab", "s", nullptr, "bob", false, "TABLE DATA", "",
                 "", "COPY \"MyTab\" (a, b) FROM stdin;\n", tableDep, 1, tableDumper, nullptr);
    ArchiveEntry(a, CatalogId{0, 16392}, 8, "sq", "", nullptr, "bob", false, "SEQUENCE SET",
                 "SELECT zq_catalog.setval('sq', 3, true);\n", "", nullptr, nullptr, 0, nullptr,
                 nullptr);
    ArchiveEntry(a, CatalogId{0, 0}, 9, "BLOBS", nullptr, nullptr, "", false, "BLOBS", "", "",
                 nullptr, nullptr, 0, blobDumper, nullptr);
}

void writeSyntheticArchive(const std::string &path, ArchiveFormat format, int compression,
                           const std::function<void(ArchiveHandle *)> &extra)
{
    ChildResult r = runInChild([&] {
        Archive *a = CreateArchive(path.c_str(), format, compression);
        if (extra)
            extra(static_cast<ArchiveHandle *>(a));
        addSyntheticEntries(a);
        CloseArchive(a);
        return 0;
    });
    // A failed ASSERT returns from this helper only, and the calling test goes on unless it checks
    // for fatal failures itself.
    ASSERT_EQ(r.status, 0) << r.err;
}

std::string writeSyntheticArchiveToPipe(ArchiveFormat format, int compression)
{
    ChildResult r = runInChild([&] {
        Archive *a = CreateArchive(nullptr, format, compression);
        addSyntheticEntries(a);
        CloseArchive(a);
        return 0;
    });
    // ASSERT cannot be used in a function that returns a value, so after a failure the caller
    // still gets whatever bytes the child wrote.
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

ChildResult restoreToScript(const std::string &path,
                            const std::function<void(RestoreOptions *)> &options,
                            ArchiveFormat format)
{
    return runInChild([&] {
        // The alarm ends the child after 20 seconds, so a restore that loops cannot hang the test
        // run.
        alarm(20);
        restoreWith(OpenArchive(path.c_str(), format), options);
        return 0;
    });
}

ChildResult restoreFromPipe(const std::string &bytes,
                            const std::function<void(RestoreOptions *)> &options)
{
    return runWithPipeInput(
        [&] {
            restoreWith(OpenArchive(nullptr, archUnknown), options);
            return 0;
        },
        bytes);
}

std::string syntheticPlainScript(const std::function<void(RestoreOptions *)> &options)
{
    return plainScriptOf(addSyntheticEntries, options);
}

std::string plainScriptOf(const std::function<void(Archive *)> &entries,
                          const std::function<void(RestoreOptions *)> &options)
{
    ChildResult r = runInChild([&] {
        Archive *a = CreateArchive(nullptr, archNull, 0);
        entries(a);
        RestoreOptions *ropt = NewRestoreOptions();
        // Set before the callback runs, so a caller can still turn warnings back on.
        ropt->quietWarnings = true;
        if (options)
            options(ropt);
        RestoreArchive(a, ropt);
        CloseArchive(a);
        return 0;
    });
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

ChildResult runWithPipeInput(const std::function<int()> &fn, const std::string &input)
{
    int inPipe[2], outPipe[2], errPipe[2];
    if (pipe(inPipe) < 0 || pipe(outPipe) < 0 || pipe(errPipe) < 0)
        abort();
    // Output still buffered at the fork would be copied into both children and could be printed
    // more than once.
    fflush(nullptr);
    // A process of its own feeds the input. An input larger than the pipe holds would block the
    // parent before it began to read the output, and neither side could go on.
    pid_t writer = fork();
    if (writer == 0) {
        close(inPipe[0]);
        size_t done = 0;
        while (done < input.size()) {
            ssize_t n = write(inPipe[1], input.data() + done, input.size() - done);
            if (n <= 0)
                break;
            done += (size_t)n;
        }
        // Leaves without the exit handlers and stdio buffers inherited from the test program.
        _exit(0);
    }
    pid_t pid = fork();
    if (pid == 0) {
        // A new session has no controlling terminal, so code that opens /dev/tty does not reach
        // the terminal the tests run on.
        setsid();
        alarm(20);
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        // While this process held a write end of its own input pipe, it would never see the end of
        // the input.
        close(inPipe[1]);
        close(outPipe[0]);
        close(errPipe[0]);
        int rc = fn();
        fflush(nullptr);
        _exit(rc);
    }
    // The parent must drop these ends before reading: an open inPipe[1] would keep the child's
    // input from ending, and open output write ends would keep readAllFd from returning.
    close(inPipe[0]);
    close(inPipe[1]);
    close(outPipe[1]);
    close(errPipe[1]);
    ChildResult r;
    r.out = readAllFd(outPipe[0]);
    r.err = readAllFd(errPipe[0]);
    close(outPipe[0]);
    close(errPipe[0]);
    int status;
    waitpid(pid, &status, 0);
    // A signal is reported as 128 plus its number, as shells do; the alarm (SIGALRM, 14 on Linux)
    // gives 142.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    waitpid(writer, &status, 0);
    return r;
}

std::string readBinary(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeBinary(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
}

std::string archiveInt(int value)
{
    // Negating as unsigned also works for the smallest int, whose positive value does not fit an
    // int. The result is a sign byte, then the magnitude with its low byte first: 258 gives 0, 2,
    // 1, 0, 0 and -1 gives 1, 1, 0, 0, 0.
    uint32_t v = value < 0 ? (uint32_t)0 - (uint32_t)value : (uint32_t)value;
    std::string s(1, value < 0 ? '\1' : '\0');
    for (int i = 0; i < 4; i++, v >>= 8)
        s += (char)(v & 0xFF);
    return s;
}

void ArchiveTest::SetUp()
{
    ClientTest::SetUp();
    progname = "zq_import";
    char tmpl[] = "/tmp/zqarchive.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    oldCwd = cwd;
    ASSERT_EQ(chdir(dir.c_str()), 0);
}

void ArchiveTest::TearDown()
{
    // The directory is left before it is removed. Both members stay empty if SetUp stopped before
    // setting them, and then the matching step is skipped.
    if (!oldCwd.empty())
        (void)!chdir(oldCwd.c_str());
    if (!dir.empty()) {
        std::string cmd = "rm -rf '" + dir + "'";
        (void)!system(cmd.c_str());
    }
    ClientTest::TearDown();
}
