// Path cleaning, joining and relocation; program lookup and the partner
// version check.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "port/exec.h"
#include "port/path.h"

namespace
{

// Checks the path functions against tables of input and expected text, then runs program lookup
// and child status checks on real shell scripts. Each ExecTest test gets its own scratch
// directory, and the reporting hook appends messages to the fixture's list, so tests compare both
// return codes and reported text. Tests that change environment variables put them back
// themselves, because the process, and with it the environment, is shared with the tests that
// follow.
struct PathCase {
    const char *input;
    const char *expected;
};

TEST(CanonicalizePath, Cases)
{
    // A ".." cancels the component before it. In "a/../../b" the first one cancels "a", the second
    // has nothing left to cancel and is kept, giving "../b"; at the root, "/../.." stays "/". A
    // relative path that cancels out entirely becomes ".", but empty input stays empty.
    const PathCase cases[] = {
        {"//a//b/", "/a/b"},   {"./", "."},
        {"a/./b/..", "a"},     {"/a/b/../c/.", "/a/c"},
        {"a/..", "."},         {"../../x/..", "../.."},
        {"/../..", "/"},       {"/", "/"},
        {"/.", "/"},           {"", ""},
        {"a/../../b", "../b"}, {"/usr/local/bin/", "/usr/local/bin"},
    };
    for (const auto &c : cases) {
        char buf[MAXZQPATH];
        // The function edits its argument in place, so each literal is first copied into a
        // writable buffer.
        strcpy(buf, c.input);
        canonicalize_path(buf);
        EXPECT_STREQ(buf, c.expected) << "input \"" << c.input << "\"";
    }
}

TEST(JoinPathComponents, Cases)
{
    // Leading "." and ".." components of the tail are applied to the head. "/x/y" with "../../z"
    // loses "y" and then "x", leaving "/z". Dropping a component also drops a doubled separator
    // before it, so "a//b" with ".." is "a".
    struct {
        const char *head, *tail, *expected;
    } cases[] = {
        {"/x/y", "../z", "/x/z"}, {"/x/y", "./z", "/x/y/z"}, {"/x/y", "..", "/x"},
        {"/x/y", ".", "/x/y"},    {"/x/y", "", "/x/y"},      {"/x/y", "../../z", "/z"},
        {"/x", "a/b", "/x/a/b"},  {"a/b", "../c", "a/c"},    {"a//b", "..", "a"},
        {"ab/c", "../d", "ab/d"}, {"/x", "..", "/"},
    };
    for (const auto &c : cases) {
        char buf[MAXZQPATH];
        join_path_components(buf, c.head, c.tail);
        EXPECT_STREQ(buf, c.expected) << c.head << " + " << c.tail;
    }
    // The result may be the head buffer itself, and is cut to the buffer.
    char buf[MAXZQPATH] = "/h";
    // "/h", a separator and 2000 letters make 2003 characters, so the expected cut shows only
    // while MAXZQPATH is no larger than 2004.
    std::string longtail(2000, 'x');
    // Output and head are the same buffer here, so the head must not be overwritten before it has
    // been used; the "/h/" check below would catch that.
    join_path_components(buf, buf, longtail.c_str());
    EXPECT_EQ(strlen(buf), (size_t)MAXZQPATH - 1);
    EXPECT_EQ(std::string(buf, 3), "/h/");
}

TEST(GetParentDirectory, Cases)
{
    // Trailing separators go first, so "a/" is treated like "a", whose parent is empty. An
    // absolute path never goes above "/".
    const PathCase cases[] = {
        {"a/b", "a"}, {"a//b", "a"}, {"/x/y/", "/x"}, {"/a", "/"},
        {"//a", "/"}, {"a", ""},     {"a/", ""},      {"/", "/"},
    };
    for (const auto &c : cases) {
        char buf[MAXZQPATH];
        strcpy(buf, c.input);
        get_parent_directory(buf);
        EXPECT_STREQ(buf, c.expected) << "input \"" << c.input << "\"";
    }
}

TEST(PathPredicates, PrefixAndParentReference)
{
    // A prefix has to end on a component boundary: "/ab" starts with the text "/a", but the next
    // character is neither a separator nor the end.
    EXPECT_FALSE(path_is_prefix_of_path("/a", "/ab"));
    EXPECT_TRUE(path_is_prefix_of_path("/a", "/a/b"));
    EXPECT_TRUE(path_is_prefix_of_path("/a", "/a"));

    // The expected text serves as a flag here, "1" for true. Only a whole ".." component counts,
    // so "a..b" and "..a" do not.
    const PathCase parent[] = {{"..", "1"},   {"../x", "1"}, {"a/../b", "1"}, {"a/..", "1"},
                               {"a..b", "0"}, {"..a", "0"},  {"a/b", "0"}};
    for (const auto &c : parent)
        EXPECT_EQ(path_contains_parent_reference(c.input), c.expected[0] == '1') << c.input;

    // EXPECT_STREQ tells a null pointer from an empty string, so this requires null when there is
    // no separator.
    EXPECT_STREQ(last_dir_separator(""), nullptr);
    EXPECT_STREQ(first_path_separator("/a:/b"), ":/b");
}

// In the first case target and bin directory share "/usr/". What remains of the bin directory,
// "bin", must end the program's directory "/opt/z/bin"; removing it leaves "/opt/z", to which
// "share/zequantodb" is added.
TEST(MakeRelativePath, RelocatesAgainstTheProgramDirectory)
{
    char buf[MAXZQPATH];
    // Configured tree /usr/{bin,share/zequantodb}, program installed under /opt/z.
    make_relative_path(buf, "/usr/share/zequantodb", "/usr/bin", "/opt/z/bin/zequanto");
    EXPECT_STREQ(buf, "/opt/z/share/zequantodb");
    // A program directory that does not end in the configured bin directory
    // leaves the configured path as it is.
    make_relative_path(buf, "/usr/share/zequantodb", "/usr/bin", "/opt/z/tools/zequanto");
    EXPECT_STREQ(buf, "/usr/share/zequantodb");
    // "xbin" does not end in "/bin".
    make_relative_path(buf, "/usr/share/zequantodb", "/usr/bin", "/opt/xbin/zequanto");
    EXPECT_STREQ(buf, "/usr/share/zequantodb");
    // Nothing in common but a relative text: no leading '/' shared.
    make_relative_path(buf, "share//x", "bin", "/opt/bin/p");
    // The path is not relocated, yet it is still cleaned: the doubled separator is gone.
    EXPECT_STREQ(buf, "share/x");

    // The installed helpers, whatever the build's prefix.
    get_share_path("/usr/local/bin/zequanto", buf);
    EXPECT_STREQ(buf, "/usr/local/share/zequantodb");
    get_pkglib_path("/usr/local/bin/zequanto", buf);
    EXPECT_STREQ(buf, "/usr/local/lib/zequantodb");
    get_etc_path("/srv/db/bin/zqsh", buf);
    EXPECT_STREQ(buf, "/srv/db/etc/zequantodb");
    get_doc_path("/srv/db/bin/zqsh", buf);
    EXPECT_STREQ(buf, "/srv/db/share/doc/packages/zequantodb");
    get_man_path("/srv/db/bin/zqsh", buf);
    EXPECT_STREQ(buf, "/srv/db/man");
}

TEST(GetProgname, LastComponent)
{
    EXPECT_STREQ(get_progname("/usr/bin/zequhub"), "zequhub");
    EXPECT_STREQ(get_progname("zqsh"), "zqsh");
}

// A scratch directory holding small scripts.
class ExecTest : public testing::Test
{
  protected:
    std::string dir;
    std::vector<std::string> reports;
    // The hook's lambda captures nothing, so it finds the running fixture through this pointer.
    static ExecTest *current;

    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and dir is read from it afterwards.
        char tmpl[] = "/tmp/zq_exec_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        current = this;
        exec_report_hook = [](const char *text) { current->reports.emplace_back(text); };
    }
    void TearDown() override
    {
        // Cleared first, so that no later report reaches a fixture that is about to be destroyed.
        exec_report_hook = nullptr;
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    // The name may include a subdirectory, as in "real/zq_prog", but that directory must already
    // exist, since opening a file does not create it.
    std::string script(const std::string &name, const std::string &body, mode_t mode = 0755)
    {
        std::string path = dir + "/" + name;
        // The temporary stream closes at the end of this statement, so the script is complete
        // before anyone runs it.
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        // Set after writing, because a mode such as 0111 grants no write access; chmod also
        // ignores the umask.
        chmod(path.c_str(), mode);
        return path;
    }
};
ExecTest *ExecTest::current;

TEST_F(ExecTest, FindOtherExecChecksTheVersionLine)
{
    std::string me = script("zq_me", "exit 0");
    script("zq_partner", "echo 'zq_partner (ZequantoDB) 8.1.3'");
    script("zq_fails", "echo 'zq_fails (ZequantoDB) 8.1.3'; exit 3");
    char path[MAXZQPATH];

    // The partner is looked up beside "me" and run. zq_fails prints exactly the wanted line, yet
    // its exit code 3 makes the result -1, not 0.
    struct {
        const char *target;
        const char *version;
        int expected;
    } cases[] = {
        {"zq_partner", "zq_partner (ZequantoDB) 8.1.3\n", 0},
        {"zq_partner", "zq_partner (ZequantoDB) 8.1.2\n", -2},
        {"zq_partner", "zq_partner (ZequantoDB) 8.1.3", -2}, // the newline is compared too
        {"zq_missing", "zq_missing (ZequantoDB) 8.1.3\n", -1},
        {"zq_fails", "zq_fails (ZequantoDB) 8.1.3\n", -1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(find_other_exec(me.c_str(), c.target, c.version, path), c.expected) << c.target;
        // The path is filled in even when the lookup fails.
        EXPECT_EQ(std::string(path), dir + "/" + c.target);
    }
    EXPECT_EQ(reports.back(), "child process exited with exit code 3");
}

TEST_F(ExecTest, PartnerPathIsNotShellSyntax)
{
    // A directory name with shell syntax must not run anything.
    std::string odd = dir + "/a'$(touch pwned)'b";
    ASSERT_EQ(mkdir(odd.c_str(), 0755), 0);
    std::string me = odd + "/zq_me";
    std::ofstream(me) << "#!/bin/sh\nexit 0\n";
    chmod(me.c_str(), 0755);
    std::string partner = odd + "/zq_partner";
    std::ofstream(partner) << "#!/bin/sh\necho 'zq_partner 1'\n";
    chmod(partner.c_str(), 0755);
    char path[MAXZQPATH];
    EXPECT_EQ(find_other_exec(me.c_str(), "zq_partner", "zq_partner 1\n", path), 0);
    // "touch pwned" would write to the child's working directory, so both the scratch directory
    // and the current one are checked.
    EXPECT_NE(access((dir + "/pwned").c_str(), F_OK), 0);
    EXPECT_NE(access("pwned", F_OK), 0);
}

TEST_F(ExecTest, FindMyExecResolvesLinksAndSearchesPath)
{
    std::string real_dir = dir + "/real";
    std::string link_dir = dir + "/links";
    ASSERT_EQ(mkdir(real_dir.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(link_dir.c_str(), 0755), 0);
    std::string prog = script("real/zq_prog", "exit 0");
    // A relative link target is resolved from the link's own directory, not from the working
    // directory.
    ASSERT_EQ(symlink("../real/zq_prog", (link_dir + "/zq_prog").c_str()), 0);

    char path[MAXZQPATH];
    ASSERT_EQ(find_my_exec((link_dir + "/zq_prog").c_str(), path), 0);
    EXPECT_STREQ(path, prog.c_str());

    // Through PATH: an executable that cannot be read is reported and skipped.
    std::string unreadable_dir = dir + "/unreadable";
    ASSERT_EQ(mkdir(unreadable_dir.c_str(), 0755), 0);
    std::string blocked = unreadable_dir + "/zq_prog";
    std::ofstream(blocked) << "#!/bin/sh\n";
    chmod(blocked.c_str(), 0111);
    const char *old_path = getenv("PATH");
    // Copied, because setenv may invalidate the pointer that getenv returned.
    std::string saved = old_path ? old_path : "";
    setenv("PATH", (unreadable_dir + ":" + link_dir).c_str(), 1);
    int rc = find_my_exec("zq_prog", path);
    // Restored before the assertion: a failing ASSERT leaves the test at once, and TearDown needs
    // PATH to find rm.
    setenv("PATH", saved.c_str(), 1);
    ASSERT_EQ(rc, 0);
    EXPECT_STREQ(path, prog.c_str());
    ASSERT_FALSE(reports.empty());
    // Index 0 also shows that the earlier lookup through the link reported nothing.
    EXPECT_EQ(reports[0], "could not read binary \"" + blocked + "\"");

    setenv("PATH", dir.c_str(), 1);
    rc = find_my_exec("zq_nowhere", path);
    setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(reports.back(), "could not find a \"zq_nowhere\" to execute");
}

TEST_F(ExecTest, StartupPublishesTheRelocatedConfigurationDirectory)
{
    ASSERT_EQ(mkdir((dir + "/bin").c_str(), 0755), 0);
    std::string prog = script("bin/zq_tool", "exit 0");
    const char *old = getenv("ZQSYSCONFDIR");
    std::string saved = old ? old : "";

    unsetenv("ZQSYSCONFDIR");
    set_zqlocale_zqservice(prog.c_str(), "zq_tool");
    ASSERT_NE(getenv("ZQSYSCONFDIR"), nullptr);
    EXPECT_EQ(std::string(getenv("ZQSYSCONFDIR")), dir + "/etc/zequantodb");

    // A value already in the environment is kept.
    setenv("ZQSYSCONFDIR", "/elsewhere", 1);
    set_zqlocale_zqservice(prog.c_str(), "zq_tool");
    EXPECT_STREQ(getenv("ZQSYSCONFDIR"), "/elsewhere");

    // An unset variable and an empty one are different states, so the old pointer decides which to
    // restore.
    if (old)
        setenv("ZQSYSCONFDIR", saved.c_str(), 1);
    else
        unsetenv("ZQSYSCONFDIR");
}

TEST_F(ExecTest, ValidateExecAndChildStatus)
{
    // The three modes separate the results: 0 for usable, -1 for not executable, -2 for executable
    // but unreadable.
    EXPECT_EQ(validate_exec(script("x", "exit 0", 0755).c_str()), 0);
    EXPECT_EQ(validate_exec(script("nx", "exit 0", 0644).c_str()), -1);
    EXPECT_EQ(validate_exec(script("xo", "exit 0", 0111).c_str()), -2);
    EXPECT_EQ(validate_exec(dir.c_str()), -1); // not a regular file
    EXPECT_EQ(validate_exec((dir + "/none").c_str()), -1);

    // "$$" is the shell's own process id, so the child dies from a signal instead of exiting with
    // a code.
    FILE *f = popen("kill -9 $$", "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(pclose_check(f), -1);
    EXPECT_EQ(reports.back(), "child process was terminated by signal 9");
    f = popen("exit 0", "r");
    EXPECT_EQ(pclose_check(f), 0);
}

} // namespace
