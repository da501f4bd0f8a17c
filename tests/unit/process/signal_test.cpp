#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "server/process/fork_process.h"
#include "server/process/zqsignal.h"

namespace {

volatile sig_atomic_t got_signal[NSIG];

void flag_handler(int signo)
{
    got_signal[signo] = 1;
}

volatile sig_atomic_t sigchld_count;
void count_sigchld(int)
{
    sigchld_count = sigchld_count + 1;
}

/* Runs body in a forked child and returns its exit status (-1 if it did not
 * exit normally).  The child leaves through _exit so that nothing of the test
 * program's state is flushed or run twice. */
template <typename F> int run_in_child(F body)
{
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    int status;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/* Waits until the process sleeps in the kernel (state 'S' in /proc): the
 * only way to know that it is blocked inside a system call.  The loop yields
 * the processor between looks instead of sleeping for a guessed time. */
bool wait_until_sleeping(pid_t pid)
{
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        FILE *f = fopen(path.c_str(), "r");
        if (f == nullptr)
            return false;
        char buf[512] = {0};
        size_t n = fread(buf, 1, sizeof(buf) - 1, f);
        fclose(f);
        const char *close_paren = strrchr(buf, ')');
        if (n > 0 && close_paren != nullptr && close_paren[1] == ' ' && close_paren[2] == 'S')
            return true;
        sched_yield();
    }
    return false;
}

/* The write end of a pipe that handled_handler writes one byte to, so that
 * the parent can wait until a child's handler has run. */
volatile sig_atomic_t handled_fd = -1;

void handled_handler(int signo)
{
    got_signal[signo] = 1;
    int save_errno = errno;
    char b = 'h';
    (void)!write(handled_fd, &b, 1);
    errno = save_errno;
}

} // namespace

TEST(SignalMasks, MembershipOfTheThreeSets)
{
    wzinitmask();
    struct {
        int sig;
        const char *name;
        bool in_block, in_auth;
    } cases[] = {
        {SIGHUP, "SIGHUP", true, true},     {SIGINT, "SIGINT", true, true},
        {SIGUSR1, "SIGUSR1", true, true},   {SIGUSR2, "SIGUSR2", true, true},
        {SIGCHLD, "SIGCHLD", true, true},   {SIGPIPE, "SIGPIPE", true, true},
        {SIGQUIT, "SIGQUIT", true, false},  {SIGTERM, "SIGTERM", true, false},
        {SIGALRM, "SIGALRM", true, false},  {SIGTRAP, "SIGTRAP", false, false},
        {SIGABRT, "SIGABRT", false, false}, {SIGILL, "SIGILL", false, false},
        {SIGFPE, "SIGFPE", false, false},   {SIGSEGV, "SIGSEGV", false, false},
        {SIGBUS, "SIGBUS", false, false},   {SIGSYS, "SIGSYS", false, false},
        {SIGCONT, "SIGCONT", false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(sigismember(&UnBlockSig, c.sig), 0) << c.name;
        EXPECT_EQ(sigismember(&BlockSig, c.sig), c.in_block ? 1 : 0) << c.name;
        EXPECT_EQ(sigismember(&AuthBlockSig, c.sig), c.in_auth ? 1 : 0) << c.name;
    }
}

TEST(SignalMasks, AuthBlockSigHoldsSighupAndSigintButPassesSigterm)
{
    wzinitmask();
    sigset_t saved_mask;
    ASSERT_EQ(sigprocmask(SIG_SETMASK, &AuthBlockSig, &saved_mask), 0);
    const int sigs[] = {SIGHUP, SIGINT, SIGTERM};
    wzsigfunc saved[3];
    for (int i = 0; i < 3; i++) {
        got_signal[sigs[i]] = 0;
        saved[i] = wzsignal(sigs[i], flag_handler);
    }

    raise(SIGHUP);
    raise(SIGINT);
    raise(SIGTERM);
    EXPECT_EQ(got_signal[SIGHUP], 0);
    EXPECT_EQ(got_signal[SIGINT], 0);
    EXPECT_EQ(got_signal[SIGTERM], 1);
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGHUP), 1);
    EXPECT_EQ(sigismember(&pending, SIGINT), 1);

    /* Unblocking delivers what was held. */
    sigprocmask(SIG_SETMASK, &UnBlockSig, nullptr);
    EXPECT_EQ(got_signal[SIGHUP], 1);
    EXPECT_EQ(got_signal[SIGINT], 1);

    for (int i = 0; i < 3; i++)
        wzsignal(sigs[i], saved[i]);
    sigprocmask(SIG_SETMASK, &saved_mask, nullptr);
}

TEST(WzSignal, ReturnsPreviousHandlerOrSigErr)
{
    wzsigfunc orig = wzsignal(SIGUSR2, flag_handler);
    EXPECT_NE(orig, SIG_ERR);
    EXPECT_EQ(wzsignal(SIGUSR2, SIG_IGN), flag_handler);
    EXPECT_EQ(wzsignal(SIGUSR2, orig), SIG_IGN);
    /* SIGKILL cannot be caught: sigaction fails. */
    EXPECT_EQ(wzsignal(SIGKILL, flag_handler), SIG_ERR);
}

/* Every handler installed with wzsignal restarts an interrupted blocking call,
 * except SIGALRM's, which makes the call fail with EINTR so that timeouts can
 * end a wait. */
TEST(WzSignal, OnlySigalrmInterruptsBlockingCalls)
{
    struct {
        int sig;
        const char *name;
        int expect; /* child's exit status: 0 read restarted, 2 EINTR */
    } cases[] = {
        {SIGALRM, "SIGALRM", 2},
        {SIGUSR1, "SIGUSR1", 0},
        {SIGHUP, "SIGHUP", 0},
        {SIGTERM, "SIGTERM", 0},
    };
    for (const auto &c : cases) {
        int data[2], ready[2], handled[2];
        ASSERT_EQ(pipe(data), 0);
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(handled), 0);
        fflush(nullptr);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            got_signal[c.sig] = 0;
            handled_fd = handled[1];
            if (wzsignal(c.sig, handled_handler) == SIG_ERR)
                _exit(4);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            if (write(ready[1], "r", 1) != 1)
                _exit(5);
            char ch;
            ssize_t n = read(data[0], &ch, 1);
            if (n < 0 && errno == EINTR)
                _exit(got_signal[c.sig] ? 2 : 6);
            _exit(n == 1 && ch == 'd' && got_signal[c.sig] ? 0 : 3);
        }
        char ch;
        ASSERT_EQ(read(ready[0], &ch, 1), 1);
        ASSERT_TRUE(wait_until_sleeping(pid)) << c.name;
        kill(pid, c.sig);
        /* The data goes only once the handler has run: the child's read is
         * then either restarted (and gets it) or has failed with EINTR. */
        ASSERT_EQ(read(handled[0], &ch, 1), 1) << c.name;
        ASSERT_EQ(write(data[1], "d", 1), 1);
        int status;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << c.name;
        EXPECT_EQ(WEXITSTATUS(status), c.expect) << c.name;
        for (int fd : {data[0], data[1], ready[0], ready[1], handled[0], handled[1]})
            close(fd);
    }
}

TEST(WzSignal, SigchldIsNotSentWhenAChildStops)
{
    int rc = run_in_child([] {
        sigchld_count = 0;
        wzsignal(SIGCHLD, count_sigchld);
        pid_t kid = fork();
        if (kid == 0) {
            for (;;)
                pause();
        }
        kill(kid, SIGSTOP);
        int status;
        if (waitpid(kid, &status, WUNTRACED) != kid || !WIFSTOPPED(status))
            return 10;
        if (sigchld_count != 0)
            return 1;
        kill(kid, SIGKILL);
        while (waitpid(kid, &status, 0) < 0 && errno == EINTR) {
        }
        return sigchld_count == 1 ? 0 : 2;
    });
    EXPECT_EQ(rc, 0);
}

TEST(ForkProcess, BufferedOutputIsWrittenOnce)
{
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    int rc = run_in_child([&] {
        close(out[0]);
        dup2(out[1], STDOUT_FILENO);
        /* A pipe makes stdout fully buffered: the text sits in the buffer. */
        printf("before fork;");
        pid_t pid = fork_process();
        if (pid < 0)
            return 3;
        if (pid == 0) {
            printf("child;");
            exit(0); /* exit flushes whatever the child still buffers */
        }
        int status;
        waitpid(pid, &status, 0);
        fflush(stdout);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 4;
    });
    close(out[1]);
    std::string text;
    char buf[256];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof(buf))) > 0)
        text.append(buf, n);
    close(out[0]);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(text, "before fork;child;");
}

TEST(ForkProcess, ReturnsChildPidAndZeroInChild)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork_process();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        pid_t me = getpid();
        (void)!write(fds[1], &me, sizeof(me));
        _exit(0);
    }
    pid_t reported;
    ASSERT_EQ(read(fds[0], &reported, sizeof(reported)), ssize_t(sizeof(reported)));
    EXPECT_EQ(reported, pid);
    int status;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(fds[0]);
    close(fds[1]);
}
