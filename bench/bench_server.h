/*
 * A real supervisor for benchmarks that measure the server as a client
 * sees it: a new cluster in a temporary directory (bare, or with the
 * catalogs made by the installed setupbase), the server program of this
 * build started on it as the unprivileged account (fsync off, Unix socket
 * only), and a minimal protocol client that sends simple queries and reads
 * their answers.  The including program defines ZQ_BENCH_SERVER_LINK,
 * ZQ_BENCH_RUN_AS_USER and ZQ_BENCH_USER (see CMakeLists.txt).
 */
#ifndef ZQ_BENCH_BENCH_SERVER_H
#define ZQ_BENCH_BENCH_SERVER_H

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/new_cluster.h"
#include "zq_config.h"

namespace bench_server
{

inline std::string be32(uint32_t n)
{
    return std::string{(char)(n >> 24), (char)(n >> 16), (char)(n >> 8), (char)n};
}

inline bool write_all(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t r = write(fd, bytes.data() + done, bytes.size() - done);
        if (r <= 0 && errno != EINTR)
            return false;
        if (r > 0)
            done += (size_t)r;
    }
    return true;
}

inline bool read_exact(int fd, char *buf, size_t n)
{
    size_t done = 0;
    while (done < n) {
        ssize_t r = read(fd, buf + done, n - done);
        if (r == 0 || (r < 0 && errno != EINTR))
            return false;
        if (r > 0)
            done += (size_t)r;
    }
    return true;
}

/* Reads messages up to and including ReadyForQuery; the bytes read, or -1.
 * *error (when given) gets the text of an ErrorResponse's fields. */
inline long read_until_ready(int fd, std::string *error = nullptr)
{
    long total = 0;
    for (;;) {
        char hdr[5];
        if (!read_exact(fd, hdr, 5))
            return -1;
        uint32_t len = ((uint32_t)(unsigned char)hdr[1] << 24) |
                       ((uint32_t)(unsigned char)hdr[2] << 16) |
                       ((uint32_t)(unsigned char)hdr[3] << 8) | (uint32_t)(unsigned char)hdr[4];
        std::string body(len - 4, '\0');
        if (len > 4 && !read_exact(fd, body.data(), len - 4))
            return -1;
        total += 1 + (long)len;
        if (hdr[0] == 'E' && error != nullptr) {
            for (char &c : body)
                c = c == '\0' ? ' ' : c;
            *error += body;
        }
        if (hdr[0] == 'Z')
            return total;
    }
}

/* Sends one simple query and reads its answer; false (with the error's
 * text) when the server reported an error or the connection failed. */
inline bool run_query(int fd, const std::string &sql, std::string *error)
{
    const std::string query = "Q" + be32((uint32_t)sql.size() + 5) + sql + std::string(1, '\0');
    error->clear();
    if (!write_all(fd, query) || read_until_ready(fd, error) < 0) {
        *error = "connection lost";
        return false;
    }
    return error->empty();
}

/* A cluster and a running supervisor in a temporary directory. */
class BenchServer
{
  public:
    /* withCatalogs: a cluster made by setupbase, whose superuser is the
     * role "bench", rather than a bare one; extraOptions: more switches of
     * the server's command line. */
    explicit BenchServer(bool withCatalogs = false, const std::string &extraOptions = "")
    {
        char tmpl[] = "/tmp/zqbench.XXXXXX";
        if (mkdtemp(tmpl) == nullptr)
            return;
        dir_ = tmpl;
        port_ = 40000 + getpid() % 20000;
        std::string datadir = withCatalogs ? dir_ + "/data" : dir_;
        if (!(withCatalogs ? run_setupbase(datadir) : make_cluster()))
            return;
        std::string cmd = std::string(ZQ_BENCH_RUN_AS_USER) + " " + ZQ_BENCH_SERVER_LINK + " -D " +
                          datadir + " -p " + std::to_string(port_) + " -k " + dir_ +
                          " -c listen_addresses= -F " + extraOptions + " > " + dir_ +
                          "/server.log 2>&1";
        pid_ = fork();
        if (pid_ == 0) {
            execl("/bin/sh", "sh", "-c", ("exec " + cmd).c_str(), (char *)nullptr);
            _exit(127);
        }
    }
    ~BenchServer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGINT);
            waitpid(pid_, nullptr, 0);
        }
        if (!dir_.empty())
            (void)!system(("rm -rf " + dir_).c_str());
    }
    BenchServer(const BenchServer &) = delete;
    BenchServer &operator=(const BenchServer &) = delete;

    /* A session of the role "bench" in the database past its start-up,
     * or -1. */
    int connect_session(const std::string &database = "")
    {
        for (int attempt = 0; attempt < 500; attempt++) {
            int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            struct sockaddr_un addr;
            memset(&addr, 0, sizeof(addr));
            addr.sun_family = AF_UNIX;
            snprintf(addr.sun_path, sizeof(addr.sun_path), "%s/.s.ZQSQL.%d", dir_.c_str(), port_);
            if (connect(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof(addr)) == 0) {
                std::string body = be32(3 << 16) + std::string("user\0bench\0", 11);
                if (!database.empty())
                    body += std::string("database") + '\0' + database + '\0';
                body += '\0';
                if (write_all(fd, be32((uint32_t)body.size() + 4) + body)) {
                    char first;
                    /* 'R' after start-up; 'E' while the system starts. */
                    if (recv(fd, &first, 1, MSG_PEEK) == 1 && first == 'R' &&
                        read_until_ready(fd) > 0)
                        return fd;
                }
            }
            close(fd);
            usleep(10000);
        }
        return -1;
    }

  private:
    /* The cluster with its catalogs, made by the installed setupbase as
     * the unprivileged account in a directory it owns. */
    bool run_setupbase(const std::string &datadir)
    {
        std::string own = "chmod 755 " + dir_;
        if (getuid() == 0)
            own += " && chown " ZQ_BENCH_USER " " + dir_;
        std::string cmd = std::string(ZQ_BENCH_RUN_AS_USER) + " env ZQPORT=" +
                          std::to_string(port_) + " " + ZQ_INSTALL_PREFIX +
                          "/bin/setupbase -A trust -U bench -D " + datadir + " > " + dir_ +
                          "/setupbase.log 2>&1";
        return system(own.c_str()) == 0 && system(cmd.c_str()) == 0;
    }

    /* The cluster is made in a child (its exit callbacks run), then given
     * to the account the server runs as. */
    bool make_cluster()
    {
        pid_t child = fork();
        if (child == 0)
            _exit(ZqNewCluster(dir_.c_str(), port_));
        int status = -1;
        waitpid(child, &status, 0);
        bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (getuid() == 0)
            ok = ok && system(("chown -R " ZQ_BENCH_USER " " + dir_).c_str()) == 0;
        return ok;
    }

    std::string dir_;
    int port_ = 0;
    pid_t pid_ = -1;
};

} // namespace bench_server

#endif
