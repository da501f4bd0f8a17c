/*
 * Option scanning and the password prompt.
 */
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "clients/common/getopt_long.h"
#include "clients/common/sprompt.h"
#include "tests/clients/client_test_support.h"

namespace
{

/* Scans argv to the end; each step as "c" or "c=arg", then the operands. */
struct Scan {
    std::vector<std::string> steps;
    std::vector<std::string> operands;
    std::string err;
};

// getopt_long stores 7 here for "--set-flag" and returns 0 instead of 7, because that entry has a
// non-null flag pointer.
int flagSet;

// The arguments come by value because argv points into these strings, which must be writable and
// outlive the loop.
Scan scan(std::vector<std::string> args, const char *optstring)
{
    static const struct option longopts[] = {{"host", required_argument, nullptr, 'h'},
                                             {"echo", no_argument, nullptr, 'e'},
                                             {"set-flag", no_argument, &flagSet, 7},
                                             {nullptr, 0, nullptr, 0}};
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The scanner keeps its position in globals. Setting both optind and optreset makes it start
    // afresh at args[1], even if an earlier scan stopped inside a cluster such as "-ex".
    optind = 1;
    optreset = 1;
    opterr = 1;
    Scan result;
    testing::internal::CaptureStderr();
    int c;
    // Cleared here and after each step, so an option without an argument cannot show the previous
    // one's: "--host=srv --echo" must give "h=srv" and then "e", not "e=srv".
    optarg = nullptr;
    while ((c = getopt_long((int)args.size(), argv.data(), optstring, longopts, nullptr)) != -1) {
        std::string step(1, (char)c);
        if (c == 0)
            step = "flag";
        if (optarg != nullptr && c != '?')
            step += "=" + std::string(optarg);
        result.steps.push_back(step);
        optarg = nullptr;
    }
    result.err = testing::internal::GetCapturedStderr();
    // After -1, optind is the index of the first operand: for "-e -h srv db" it is 4, which leaves
    // "db".
    for (int i = optind; i < (int)args.size(); i++)
        result.operands.push_back(args[(size_t)i]);
    return result;
}

using V = std::vector<std::string>;

TEST(GetoptLong, Scanning)
{
    // A leading ':' in optstring silences the messages and turns a missing argument into ':'
    // instead of '?'. Long names must match in full, so "--ho=srv" is unknown, and a value given
    // to an option that takes none is dropped, as in "--echo=ignored".
    struct Case {
        V args;
        const char *optstring;
        V steps;
        V operands;
        std::string err;
    } cases[] = {
        {{"prog", "-e", "-h", "srv", "db"}, "h:e", {"e", "h=srv"}, {"db"}, ""},
        {{"prog", "-ehsrv"}, "h:e", {"e", "h=srv"}, {}, ""},
        {{"prog", "--host=srv", "--echo"}, "h:e", {"h=srv", "e"}, {}, ""},
        {{"prog", "--host", "srv", "x"}, "h:e", {"h=srv"}, {"x"}, ""},
        /* No permutation: the first operand ends the options. */
        {{"prog", "db", "-e"}, "h:e", {}, {"db", "-e"}, ""},
        {{"prog", "-e", "--", "-h"}, "h:e", {"e"}, {"-h"}, ""},
        {{"prog", "-", "-e"}, "h:e", {}, {"-", "-e"}, ""},
        {{"prog", "-x"}, "h:e", {"?"}, {}, "prog: illegal option -- x\n"},
        {{"prog", "-ex"}, "h:e", {"e", "?"}, {}, "prog: illegal option -- x\n"},
        {{"prog", "--ho=srv"}, "h:e", {"?"}, {}, "prog: illegal option -- ho=srv\n"},
        {{"prog", "--nosuch"}, "h:e", {"?"}, {}, "prog: illegal option -- nosuch\n"},
        {{"prog", "-h"}, "h:e", {"?"}, {}, "prog: option requires an argument -- h\n"},
        {{"prog", "--host"}, "h:e", {"?"}, {}, "prog: option requires an argument -- host\n"},
        {{"prog", "-h"}, ":h:e", {":"}, {}, ""},
        {{"prog", "-x"}, ":h:e", {"?"}, {}, ""},
        {{"prog", "--echo=ignored"}, "h:e", {"e"}, {}, ""},
        {{"prog", "--set-flag"}, "h:e", {"flag"}, {}, ""},
        {{"prog", "-:"}, ":h:e", {"?"}, {}, ""},
    };
    for (const auto &c : cases) {
        // Reset per case, so that a 7 found below was stored by this scan.
        flagSet = 0;
        Scan s = scan(c.args, c.optstring);
        std::string label = c.args.size() > 1 ? c.args[1] : "";
        EXPECT_EQ(s.steps, c.steps) << label;
        EXPECT_EQ(s.operands, c.operands) << label;
        EXPECT_EQ(s.err, c.err) << label;
        if (c.steps == V{"flag"}) {
            EXPECT_EQ(flagSet, 7);
        }
    }
}

TEST(GetoptLong, OpterrSilencesMessagesAndIndexIsReported)
{
    static const struct option longopts[] = {{"alpha", no_argument, nullptr, 'a'},
                                             {"beta", required_argument, nullptr, 'b'},
                                             {nullptr, 0, nullptr, 0}};
    char a0[] = "p", a1[] = "--beta=2", a2[] = "-z";
    char *argv[] = {a0, a1, a2, nullptr};
    optind = 1;
    optreset = 1;
    opterr = 0;
    // Starts at -1, which is no table index, so the 1 checked below must have been written by the
    // call that matched "beta".
    int index = -1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(getopt_long(3, argv, "ab:", longopts, &index), 'b');
    EXPECT_EQ(index, 1);
    EXPECT_EQ(getopt_long(3, argv, "ab:", longopts, &index), '?');
    EXPECT_EQ(optopt, 'z');
    EXPECT_EQ(getopt_long(3, argv, "ab:", longopts, &index), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // opterr is global, so the default is put back for whatever runs next in this process.
    opterr = 1;
}

class PromptTest : public ClientTest
{
};

TEST_F(PromptTest, WithoutATerminalUsesStandardStreams)
{
    // maxlen counts the characters kept, without the terminator: 5 turns "abcdefghij" into
    // "abcde". With echo off a newline follows each prompt on stderr, since the user's own Enter
    // would not show; with echo on there is none. End of input yields an empty string, not null.
    struct Case {
        std::string input;
        int maxlen;
        bool echo;
        std::string first, second, err;
    } cases[] = {
        {"secret\nnext\n", 100, false, "secret", "next", "Password: \nPassword: \n"},
        /* The rest of a long line is not left for the next read. */
        {"abcdefghij\nnext\n", 5, false, "abcde", "next", "Password: \nPassword: \n"},
        {"abcde\nnext\n", 5, true, "abcde", "next", "Password: Password: "},
        {"", 100, false, "", "", "Password: \nPassword: \n"},
        {"no newline", 100, true, "no newline", "", "Password: Password: "},
    };
    for (const auto &c : cases) {
        // Both prompts run in one child and share its stdin, so the second result shows what the
        // first call consumed.
        ChildResult r = runInChild(
            [&] {
                char *a = simple_prompt("Password: ", c.maxlen, c.echo);
                char *b = simple_prompt("Password: ", c.maxlen, c.echo);
                printf("[%s][%s]%d", a, b, prompt_state ? 1 : 0);
                free(a);
                free(b);
                return 0;
            },
            c.input);
        EXPECT_EQ(r.out, "[" + c.first + "][" + c.second + "]0") << c.input;
        EXPECT_EQ(r.err, c.err) << c.input;
    }
}

/* Reads from the pty master until `want` has been seen (or 5 s pass). */
std::string readUntil(int master, const std::string &want)
{
    std::string got;
    for (int tries = 0; tries < 500 && got.find(want) == std::string::npos; tries++) {
        // select may change both the timeout and the set, so they are rebuilt on each turn. One
        // wait is at most 10 ms, and 500 of them make the 5 s.
        struct timeval tv = {0, 10000};
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(master, &fds);
        if (select(master + 1, &fds, nullptr, nullptr, &tv) > 0) {
            char buf[256];
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0)
                break;
            got.append(buf, (size_t)n);
        }
    }
    return got;
}

TEST_F(PromptTest, TerminalEchoIsOffWhileReadingAndRestoredAfter)
{
    int master;
    // The child gets the pty as its controlling terminal and standard streams, so the test plays
    // the user from the master side.
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        char *p = simple_prompt("Password: ", 100, false);
        struct termios t;
        tcgetattr(0, &t);
        /* Report through the terminal after the prompt is done. */
        printf("<%s|%s>\n", p, (t.c_lflag & ECHO) ? "echo" : "noecho");
        fflush(stdout);
        _exit(0);
    }
    // Type only once the prompt is visible: bytes written while echo is still on would be echoed
    // and fail the checks below.
    std::string seen = readUntil(master, "Password: ");
    EXPECT_NE(seen.find("Password: "), std::string::npos);
    ASSERT_EQ(write(master, "hunter2\n", 8), 8);
    seen += readUntil(master, ">");
    int status;
    waitpid(pid, &status, 0);
    close(master);
    EXPECT_NE(seen.find("<hunter2|echo>"), std::string::npos) << seen;
    /* The typed password was never echoed. */
    EXPECT_EQ(seen.find("hunter2\r\n"), std::string::npos) << seen;
    // The first "hunter2" in the output must be the one in the report, one character after its
    // "<". An earlier echo would give a smaller index.
    EXPECT_EQ(seen.find("hunter2"), seen.find("<hunter2") + 1);
}

TEST_F(PromptTest, SignalDuringThePromptRestoresTheTerminal)
{
    int master;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // An ignored SIGINT would be inherited through fork, and the child would then not die from
        // it.
        signal(SIGINT, SIG_DFL);
        simple_prompt("Password: ", 100, false);
        _exit(0);
    }
    readUntil(master, "Password: ");
    struct termios during;
    // The master shows the terminal settings the child has made, so echo can be checked from
    // outside while the prompt is waiting.
    tcgetattr(master, &during);
    ASSERT_EQ(write(master, "\x03", 1), 1); /* the interrupt character */
    int status;
    waitpid(pid, &status, 0);
    // The child must die from the signal itself. A prompt that restored the terminal but swallowed
    // the interrupt would reach _exit(0) and fail here.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
    struct termios after;
    // Read before the master is closed, while the terminal still exists.
    tcgetattr(master, &after);
    close(master);
    EXPECT_EQ(during.c_lflag & ECHO, 0u);
    EXPECT_NE(after.c_lflag & ECHO, 0u);
}

} // namespace
