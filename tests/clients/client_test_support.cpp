/*
 * Isolates client tests from the machine they run on and turns a function's output and exit into
 * values a test can compare. The fixture's home is set before each test and later writes go under
 * it. runInChild forks, swaps the child's standard streams for a file and two pipes, and collects
 * both pipes before reaping the child. Certificates and files are left on disk for the caller, and
 * only those under home go away with the fixture.
 */
#include "tests/clients/client_test_support.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace
{

const char *const connectionVariables[] = {"ZQHOST",           "ZQPORT",     "ZQUSER",
                                           "ZQDATABASE",       "ZQPASSWORD", "ZQSSLMODE",
                                           "ZQCLIENTENCODING", "PAGER"};

void removeTree(const std::string &path)
{
    std::string cmd = "rm -rf '" + path + "'";
    (void)!system(cmd.c_str());
}

std::string readAll(int fd)
{
    std::string s;
    char buf[4096];
    ssize_t n;
    // An interrupted read gives -1 with EINTR and is retried without appending; 0 means every
    // write end of the pipe is closed.
    while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            s.append(buf, (size_t)n);
    return s;
}

} // namespace

void ClientTest::SetUp()
{
    for (const char *v : connectionVariables)
        unsetenv(v);
    char tmpl[] = "/tmp/zqhome.XXXXXX";
    // mkdtemp fills in the X's in place, so the template must be a writable array. On failure home
    // stays empty, which TearDown checks before removing anything.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    home = tmpl;
    setenv("HOME", home.c_str(), 1);
}

void ClientTest::TearDown()
{
    if (!home.empty())
        removeTree(home);
}

std::string ClientTest::writeHomeFile(const std::string &relPath, const std::string &contents,
                                      int mode)
{
    std::string path = home + "/" + relPath;
    size_t slash = relPath.rfind('/');
    // Makes one directory level only: for "a/b/c" the directory "a" must already exist.
    if (slash != std::string::npos)
        mkdir((home + "/" + relPath.substr(0, slash)).c_str(), 0700);
    // The temporary stream closes at the end of this statement, so the contents are on file before
    // the mode is changed.
    std::ofstream(path) << contents;
    chmod(path.c_str(), (mode_t)mode);
    return path;
}

TestCertificate makeCertificate(const std::string &dir, const std::string &name,
                                const std::string &commonName)
{
    EVP_PKEY *key = EVP_EC_gen("P-256");
    X509 *cert = X509_new();
    // Versions count from zero, so 2 means X.509 v3.
    X509_set_version(cert, 2);
    static long serial = 1;
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
    // Valid from a minute ago, so a check in the same second passes, and for one hour.
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME *subject = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                               (const unsigned char *)commonName.c_str(), -1, -1, 0);
    X509_set_issuer_name(cert, subject);
    X509_sign(cert, key, EVP_sha256());

    TestCertificate result{dir + "/" + name + ".crt", dir + "/" + name + ".key"};
    FILE *f = fopen(result.certFile.c_str(), "w");
    PEM_write_X509(f, cert);
    fclose(f);
    f = fopen(result.keyFile.c_str(), "w");
    PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    fclose(f);
    chmod(result.keyFile.c_str(), 0600);
    X509_free(cert);
    EVP_PKEY_free(key);
    return result;
}

ChildResult runInChild(const std::function<int()> &fn, const std::string &input, bool noTerminal)
{
    char inPath[] = "/tmp/zqin.XXXXXX";
    int inFd = mkstemp(inPath);
    (void)!write(inFd, input.data(), input.size());
    lseek(inFd, 0, SEEK_SET);
    unlink(inPath);
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) < 0 || pipe(errPipe) < 0)
        abort();
    // Flushed before the fork, or text still buffered would be copied into the child and printed
    // twice.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (noTerminal)
            setsid();
        dup2(inFd, 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        int rc = fn();
        fflush(nullptr);
        // Skips the exit handlers and static destructors inherited from the test process.
        _exit(rc);
    }
    close(inFd);
    // While the parent held a write end, readAll would never see the end of the output.
    close(outPipe[1]);
    close(errPipe[1]);
    ChildResult r;
    /* Outputs are small: read one pipe after the other. */
    r.out = readAll(outPipe[0]);
    r.err = readAll(errPipe[0]);
    close(outPipe[0]);
    close(errPipe[0]);
    int status;
    waitpid(pid, &status, 0);
    // A child killed by signal 9 gives 128 + 9 = 137.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
