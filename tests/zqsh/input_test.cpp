/*
 * Reading lines from files, tilde expansion, and the history file.
 */
#include <cstdio>
#include <gtest/gtest.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "clients/zqsh/input.h"
#include "clients/zqsh/settings.h"
#include "tests/zqsh/zqsh_test.h"

namespace
{

class InputTest : public ZqshTest
{
  protected:
    // Returns a stream positioned at the start of the text; the rewind is needed because the write
    // leaves the position at the end. The caller closes it, which also deletes the temporary file.
    FILE *fileWith(const std::string &text)
    {
        FILE *f = tmpfile();
        fwrite(text.data(), 1, text.size(), f);
        rewind(f);
        return f;
    }
};

TEST_F(InputTest, LinesOfAnyLengthAndALastLineWithoutNewline)
{
    // The long line is followed by an empty one, so an empty line has to come back as "" and stay
    // distinct from the null that marks the end of the file.
    std::string longLine(3000, 'x');
    FILE *f = fileWith("first\n" + longLine + "\n\nlast");
    const char *expected[] = {"first", longLine.c_str(), "", "last"};
    for (const char *e : expected) {
        char *line = gets_fromFile(f);
        ASSERT_NE(line, nullptr);
        EXPECT_STREQ(line, e);
        free(line);
    }
    EXPECT_EQ(gets_fromFile(f), nullptr);
    fclose(f);

    f = fileWith("");
    EXPECT_EQ(gets_fromFile(f), nullptr);
    fclose(f);
}

TEST_F(InputTest, TildeExpansion)
{
    /* "~" is the effective user's home in the password database. */
    struct passwd *me = getpwuid(geteuid());
    ASSERT_NE(me, nullptr);
    // The path is copied because getpwnam may overwrite the static record that getpwuid returned.
    std::string myHome = me->pw_dir;
    struct passwd *root = getpwnam("root");
    ASSERT_NE(root, nullptr);
    const struct {
        const char *in;
        std::string out;
    } cases[] = {
        {"~", myHome},
        {"~/f.sql", myHome + "/f.sql"},
        {"~root/f", std::string(root->pw_dir) + "/f"},
        {"~no_such_user_zq/f", "~no_such_user_zq/f"},
        {"a~/f", "a~/f"},
    };
    for (const auto &c : cases) {
        // expand_tilde gets the address of the pointer and the name is freed afterwards, so it
        // must be a heap copy and not the literal.
        char *name = strdup(c.in);
        expand_tilde(&name);
        EXPECT_EQ(std::string(name), c.out) << c.in;
        free(name);
    }
    char *none = nullptr;
    expand_tilde(&none);
    EXPECT_EQ(none, nullptr);
}

TEST_F(InputTest, HistoryControlValues)
{
    // Values are compared with case, so IGNOREBOTH gives 0 like an unset variable.
    const struct {
        const char *value;
        int expected;
    } cases[] = {{nullptr, 0},
                 {"ignorespace", hctl_ignorespace},
                 {"ignoredups", hctl_ignoredups},
                 {"ignoreboth", hctl_ignoreboth},
                 {"IGNOREBOTH", 0}};
    for (const auto &c : cases) {
        SetVariable(pset.vars, "HISTCONTROL", c.value);
        EXPECT_EQ(GetHistControlConfig(), c.expected) << (c.value ? c.value : "(unset)");
    }
}

/* One session: the lines of input typed at the prompt, then the exit. */
ChildResult historySession(const std::string &histfile, const std::string &input,
                           const char *histcontrol, const char *histsize)
{
    return runInChild(
        [histfile, histcontrol, histsize] {
            // Under this mask a file created with the usual mode 0666 would end up as 0644, so the
            // 0600 checked by the test can't come from the mask.
            umask(022);
            SetVariable(pset.vars, "HISTFILE", histfile.c_str());
            initializeInput(INPUT_USE_READLINE);
            SetVariable(pset.vars, "HISTCONTROL", histcontrol);
            if (histsize != nullptr)
                SetVariable(pset.vars, "HISTSIZE", histsize);
            while (char *line = gets_interactive("p> "))
                free(line);
            finishInput();
            return 0;
        },
        input);
}

TEST_F(InputTest, TheHistoryFileIsPrivateAndHonoursItsSettings)
{
    std::string histfile = home + "/history";
    // Of the five lines typed, the second repeats the first, the third starts with a blank and the
    // fourth is empty, which leaves two to save.
    ChildResult r = historySession(histfile, "select 1;\nselect 1;\n secret;\n\nselect 2;\n",
                                   "ignoreboth", nullptr);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(histfile), "select 1;\nselect 2;\n");
    struct stat st;
    ASSERT_EQ(stat(histfile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    /* The next session reads it back; HISTSIZE limits what is saved. */
    r = historySession(histfile, "select 3;\n", "", "2");
    ASSERT_EQ(r.status, 0) << r.err;
    // Two lines were read back and one was typed; with room for two, the oldest, "select 1;", is
    // dropped.
    EXPECT_EQ(readFile(histfile), "select 2;\nselect 3;\n");
    // A size of 0 empties the existing file instead of leaving the two earlier lines in it.
    r = historySession(histfile, "", "", "0");
    EXPECT_EQ(readFile(histfile), "");
}

} // namespace
