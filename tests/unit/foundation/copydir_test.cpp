/*
 * Runs the directory helpers against real files under a fresh temporary directory and compares
 * what is on disk afterwards with what was put there. The fixture makes the directory before a
 * test and deletes it afterwards, so the tests share no files. Copying and removal start from one
 * source tree that mixes files, nested directories and a fifo. Failures are seen in two ways: the
 * copy functions raise errors, which are caught and compared, while listing and removal log a
 * message and return null or false, so stderr is captured.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "server/foundation/copydir.h"
#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "tests/support/zq_test.h"

namespace {

void write_file(const std::string &path, const std::string &content)
{
    FILE *f = fopen(path.c_str(), "w");
    // A failed assertion leaves this helper alone; the calling test is marked as failed but goes
    // on.
    ASSERT_NE(f, nullptr) << path;
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
}

std::string read_file(const std::string &path)
{
    std::string text;
    FILE *f = fopen(path.c_str(), "r");
    // The marker keeps a path that cannot be opened apart from an empty file, which gives "".
    if (f == nullptr)
        return "<missing>";
    char buf[8192];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        text.append(buf, n);
    fclose(f);
    return text;
}

bool exists(const std::string &path)
{
    // lstat looks at a link itself, so a link whose target is gone still counts as existing.
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Permission bits without the file type, or -1 when the path cannot be examined, which no real
// mode equals.
int mode_of(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

class DirHelpers : public ::testing::Test
{
  protected:
    std::string root;
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array.
        char tmpl[] = "/tmp/zq_copydir_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
    }
    void TearDown() override
    {
        std::string cmd = "rm -rf '" + root + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    /* src/{a,b,empty} src/sub/{c} src/sub/deeper/{d} src/fifo */
    std::string make_source()
    {
        std::string src = root + "/src";
        mkdir(src.c_str(), 0755);
        write_file(src + "/a", "alpha");
        write_file(src + "/empty", "");
        // The size is odd, so no power-of-two block divides it, and the contents repeat after 251
        // bytes, so a block that is dropped, repeated or out of place spoils the comparison.
        std::string big(200001, '\0');
        for (size_t i = 0; i < big.size(); i++)
            big[i] = char(i * 7 % 251);
        write_file(src + "/b", big);
        mkdir((src + "/sub").c_str(), 0755);
        write_file(src + "/sub/c", "gamma");
        mkdir((src + "/sub/deeper").c_str(), 0755);
        write_file(src + "/sub/deeper/d", "delta");
        // Neither a regular file nor a directory; opening it for reading would block until a
        // writer came.
        mkfifo((src + "/fifo").c_str(), 0600);
        return src;
    }
};

} // namespace

TEST_F(DirHelpers, CopydirCopiesRegularFilesAndOptionallySubdirectories)
{
    std::string src = make_source();
    struct {
        bool recurse;
        const char *dest;
    } cases[] = {{false, "/flat"}, {true, "/deep"}};
    // Each round has its own target because copydir refuses a directory that already exists.
    for (const auto &c : cases) {
        std::string dst = root + c.dest;
        ErrorData *err = zq_catch_error([&] { copydir(src.c_str(), dst.c_str(), c.recurse); });
        // The message is evaluated only when the assertion fails, so a null err is not
        // dereferenced.
        ASSERT_EQ(err, nullptr) << err->message;
        EXPECT_EQ(mode_of(dst), 0700);
        EXPECT_EQ(read_file(dst + "/a"), "alpha");
        EXPECT_EQ(read_file(dst + "/b"), read_file(src + "/b"));
        EXPECT_EQ(read_file(dst + "/empty"), "");
        EXPECT_EQ(mode_of(dst + "/a"), 0600);
        EXPECT_FALSE(exists(dst + "/fifo")) << "other kinds of entries are skipped";
        EXPECT_EQ(exists(dst + "/sub"), c.recurse);
        if (c.recurse) {
            EXPECT_EQ(read_file(dst + "/sub/c"), "gamma");
            EXPECT_EQ(read_file(dst + "/sub/deeper/d"), "delta");
        }
    }
}

TEST_F(DirHelpers, CopyErrorsNameTheFile)
{
    std::string src = make_source();
    std::string dst = root + "/dst";
    ASSERT_EQ(mkdir(dst.c_str(), 0700), 0);
    // Different text from the source's "alpha", so a copy that overwrote the file would show at
    // the end.
    write_file(dst + "/a", "old");
    std::string missing = root + "/missing";
    struct {
        const char *what;
        std::function<void()> call;
        std::string message;
        std::string sqlstate;
    } cases[] = {
        {"target directory exists", [&] { copydir(src.c_str(), dst.c_str(), false); },
         "could not create directory \"" + dst + "\": " + strerror(EEXIST), "58P02"},
        {"source directory missing",
         [&] { copydir(missing.c_str(), (root + "/x").c_str(), false); },
         "could not open directory \"" + missing + "\": " + strerror(ENOENT), "58P01"},
        {"target file exists", [&] { copy_file((src + "/a").c_str(), (dst + "/a").c_str()); },
         "could not create file \"" + dst + "/a\": " + strerror(EEXIST), "58P02"},
        {"source file missing", [&] { copy_file(missing.c_str(), (dst + "/z").c_str()); },
         "could not open file \"" + missing + "\": " + strerror(ENOENT), "58P01"},
    };
    for (const auto &c : cases) {
        ErrorData *err = zq_catch_error(c.call);
        ASSERT_NE(err, nullptr) << c.what;
        EXPECT_EQ(err->message, c.message) << c.what;
        EXPECT_EQ(zq_sqlstate_text(err->sqlerrcode), c.sqlstate) << c.what;
        FreeErrorData(err);
    }
    /* The existing target file was left alone. */
    EXPECT_EQ(read_file(dst + "/a"), "old");
}

TEST_F(DirHelpers, FnamesListsEveryEntryBeyondTheFirstArray)
{
    std::string dir = root + "/many";
    mkdir(dir.c_str(), 0700);
    std::set<std::string> want;
    for (int i = 0; i < 450; i++) {
        std::string name = "f" + std::to_string(i);
        write_file(dir + "/" + name, "");
        want.insert(name);
    }
    mkdir((dir + "/subdir").c_str(), 0700);
    want.insert("subdir");

    char **names = fnames(dir.c_str());
    ASSERT_NE(names, nullptr);
    std::set<std::string> got;
    // The array ends with a null pointer. insert reports false for a name already seen, which
    // comparing the two sets could not reveal.
    for (char **n = names; *n != nullptr; n++)
        EXPECT_TRUE(got.insert(*n).second) << *n;
    EXPECT_EQ(got, want);
    fnames_cleanup(names);

    std::string missing = root + "/nope";
    // A non-null start value, so that the null afterwards must have come from fnames.
    char **none = reinterpret_cast<char **>(1);
    std::string log = zq_capture_stderr([&] { none = fnames(missing.c_str()); });
    EXPECT_EQ(none, nullptr);
    EXPECT_NE(log.find("WARNING:  "), std::string::npos) << log;
    EXPECT_NE(log.find("could not open directory \"" + missing + "\": " + strerror(ENOENT)),
              std::string::npos)
        << log;
}

TEST_F(DirHelpers, RmtreeRemovesTreeButNotWhatLinksPointAt)
{
    std::string src = make_source();
    /* A link to a directory outside the tree, and one to a file. */
    std::string outside = root + "/outside";
    mkdir(outside.c_str(), 0700);
    write_file(outside + "/keep", "keep");
    // If rmtree followed this link, it would empty the outside directory and the later read of
    // keep would fail.
    ASSERT_EQ(symlink(outside.c_str(), (src + "/sub/link").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/keep").c_str(), (src + "/filelink").c_str()), 0);

    // With false the contents go but the directory itself stays; the later call with true then
    // removes the emptied directory.
    EXPECT_TRUE(rmtree(src.c_str(), false));
    EXPECT_TRUE(exists(src));
    DIR *d = opendir(src.c_str());
    ASSERT_NE(d, nullptr);
    int entries = 0;
    while (struct dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            entries++;
    closedir(d);
    EXPECT_EQ(entries, 0);
    EXPECT_EQ(read_file(outside + "/keep"), "keep");

    EXPECT_TRUE(rmtree(src.c_str(), true));
    EXPECT_FALSE(exists(src));

    std::string missing = root + "/gone";
    bool ok = true;
    std::string log = zq_capture_stderr([&] { ok = rmtree(missing.c_str(), true); });
    EXPECT_FALSE(ok);
    EXPECT_NE(log.find("could not open directory \"" + missing + "\""), std::string::npos) << log;
}
