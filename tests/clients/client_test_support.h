/*
 * Shared pieces of the client tests: a clean environment per test (no
 * ZQ* connection variables, HOME in a fresh temporary directory), files
 * in that home, throwaway TLS certificates, and running a function in a
 * forked child with its standard streams captured.
 */
#ifndef ZQ_TESTS_CLIENT_TEST_SUPPORT_H
#define ZQ_TESTS_CLIENT_TEST_SUPPORT_H

#include <functional>
#include <gtest/gtest.h>
#include <string>

/* Base fixture: each test starts without ZQ* variables and with HOME set
 * to an empty temporary directory, removed afterwards. */
class ClientTest : public testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;
    /* Writes a file under HOME (creating directories) with the mode. */
    std::string writeHomeFile(const std::string &relPath, const std::string &contents, int mode);
    std::string home;
};

/* A self-signed certificate and its key, as PEM files in dir. */
struct TestCertificate {
    std::string certFile;
    std::string keyFile;
};
TestCertificate makeCertificate(const std::string &dir, const std::string &name,
                                const std::string &commonName);

/* What a child run produced. */
struct ChildResult {
    int status = -1; /* exit status, or 128 + signal */
    std::string out;
    std::string err;
};

/* Runs fn in a forked child (its return value is the exit status) with
 * standard input from `input` and standard output and error captured.
 * With noTerminal the child first leaves its controlling terminal, so
 * /dev/tty cannot be opened. */
ChildResult runInChild(const std::function<int()> &fn, const std::string &input = "",
                       bool noTerminal = true);

std::string readFile(const std::string &path);

#endif
