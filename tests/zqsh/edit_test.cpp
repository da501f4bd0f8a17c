/*
 * The editor command: the temporary file is private and never reused, and
 * the file name cannot change the editor's command line.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "clients/zqsh/command.h"
#include "clients/zqsh/settings.h"
#include "tests/zqsh/zqsh_test.h"

namespace
{

class EditTest : public ZqshTest
{
  protected:
    void SetUp() override
    {
        ZqshTest::SetUp();
        setenv("TMPDIR", home.c_str(), 1);
        unsetenv("ZQSH_EDITOR");
        unsetenv("VISUAL");
    }
    void TearDown() override
    {
        unsetenv("TMPDIR");
        unsetenv("EDITOR");
        ZqshTest::TearDown();
    }

    /* An editor script that records the mode of the file it was given and
     * replaces its contents. */
    void makeEditor(const std::string &newText)
    {
        std::string script = "#!/bin/sh\nstat -c %a \"$1\" > " + home +
                             "/mode\nsleep 0.01\nprintf '" + newText + "' > \"$1\"\n";
        std::string path = writeHomeFile("editor.sh", script, 0755);
        setenv("EDITOR", path.c_str(), 1);
    }
};

TEST_F(EditTest, TheTemporaryFileIsPrivateAndRemoved)
{
    makeEditor("select 2;\\n");
    WZExpBuffer buf = createWZExpBuffer();
    appendWZExpBufferStr(buf, "select 1;");
    EXPECT_TRUE(do_edit(nullptr, buf));
    EXPECT_STREQ(buf->data, "select 2;\n");
    EXPECT_EQ(readFile(home + "/mode"), "600\n");
    std::string temp = home + "/zqsh.edit." + std::to_string(getpid());
    EXPECT_NE(access(temp.c_str(), F_OK), 0);
    destroyWZExpBuffer(buf);
}

TEST_F(EditTest, AnExistingTemporaryFileIsNeverReused)
{
    makeEditor("select 2;\\n");
    std::string planted = writeHomeFile("planted", "drop table t;\n", 0644);
    std::string home_dir = home;
    ChildResult r = runInChild([home_dir, planted] {
        /* A name planted where this process's temporary file goes. */
        std::string temp = home_dir + "/zqsh.edit." + std::to_string(getpid());
        if (symlink(planted.c_str(), temp.c_str()) != 0)
            return 2;
        WZExpBuffer buf = createWZExpBuffer();
        appendWZExpBufferStr(buf, "select 1;");
        return do_edit(nullptr, buf) ? 1 : 0;
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.rfind("could not open temporary file \"" + home + "/zqsh.edit.", 0), 0u)
        << r.err;
    EXPECT_EQ(readFile(planted), "drop table t;\n");
    EXPECT_NE(access((home + "/mode").c_str(), F_OK), 0) << "the editor ran";
}

TEST_F(EditTest, AFileNameWithQuotesIsOneWordForTheShell)
{
    makeEditor("edited\\n");
    /* Broken out of its quotes, the name would create $HOME/pwned. */
    std::string name = home + "/x'; cd; touch pwned; echo '";
    int fd = open(name.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_TRUE(editFile(name.c_str()));
    EXPECT_EQ(readFile(name), "edited\n");
    EXPECT_NE(access((home + "/pwned").c_str(), F_OK), 0);
}

} // namespace
