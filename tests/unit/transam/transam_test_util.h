// Helpers of the WAL and control file tests.
#ifndef ZQ_TESTS_UNIT_TRANSAM_TRANSAM_TEST_UTIL_H
#define ZQ_TESTS_UNIT_TRANSAM_TRANSAM_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "server/storage/ipc.h"
#include "server/transam/xlogdefs.h"

// A position as the server prints it ("%X/%X").
inline std::string Ptr(XLogRecPtr p)
{
    char buf[32];
    snprintf(buf, sizeof(buf), "%X/%X", p.xlogid, p.xrecoff);
    return buf;
}

// Writes text as the whole file at path.
inline void WriteText(const std::string &path, const std::string &text)
{
    FILE *f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    EXPECT_EQ(fwrite(text.data(), 1, text.size(), f), text.size());
    fclose(f);
}

// The whole file at path; empty when it is missing.
inline std::string ReadText(const std::string &path)
{
    std::string text;
    if (FILE *f = fopen(path.c_str(), "r")) {
        char buf[8192];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
            text.append(buf, n);
        fclose(f);
    }
    return text;
}

// len bytes of record data that differ with the seed.
inline std::string Data(size_t len, uint32 seed)
{
    std::string s(len, '\0');
    for (size_t i = 0; i < len; i++)
        s[i] = char(seed * 31 + i * 7);
    return s;
}

// What a forked child running fn wrote on standard error, and how it ended:
// its exit status, or 128 + the signal that killed it.  For code that ends
// the process (FATAL, PANIC) many times over, where a death test per case
// would be slow.
struct ChildOutcome {
    int status;
    std::string log;
};

inline ChildOutcome RunInChild(const std::function<void()> &fn)
{
    int pipefd[2];
    if (pipe(pipefd) != 0)
        return {-1, "pipe failed"};
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(pipefd[0]);
        dup2(pipefd[1], STDERR_FILENO);
        on_exit_reset();
        fn();
        fflush(nullptr);
        _exit(0);
    }
    close(pipefd[1]);
    std::string log;
    char buf[4096];
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof(buf))) > 0)
        log.append(buf, size_t(n));
    close(pipefd[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    int status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return {status, log};
}

#endif
