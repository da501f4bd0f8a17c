/*
 * The WAL archiver against a plain copy, measured in the same run:
 *
 * BM_ArchiveSegments: N full 16 MB segments are marked ready while the
 * archiver's first command waits for a flag file; the time runs from
 * creating the flag (which lets the archiver go) to the last ".done"
 * marker, with archive_command 'cp %p <dir>/%f' (after the wait).  The
 * archiver is the server's own process body, forked from the benchmark,
 * which stands in for the supervisor.
 *
 * The reference is one `cp` of the same N files into an empty directory on
 * the same file system, timed in the same iteration.  Counter `ratio` =
 * the reference's time / the archiver's (its rate over cp's; goal: at
 * least 0.8); `MB_per_s`: the archiver's rate.  Counter `ratio_per_file`
 * takes as reference one `cp` per file run through the shell, as the
 * archiver runs its command: it leaves out the cost of starting two
 * programs per file, which the archiver cannot avoid.
 */
#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/process/fork_process.h"
#include "server/process/zqarch.h"
#include "server/process/zqsignal.h"
#include "server/transam/xlog.h"

namespace
{

using Clock = std::chrono::steady_clock;

constexpr int kSegments = 8;
constexpr size_t kSegmentSize = 16 * 1024 * 1024;

void Run(const std::string &command)
{
    if (system(command.c_str()) != 0) {
        fprintf(stderr, "failed: %s\n", command.c_str());
        abort();
    }
}

bool Exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

/* A data directory with N segments of non-zero bytes, an archive and a
 * reference directory, in a temporary directory that is the working
 * directory while the benchmark runs. */
class ArchiveDir
{
  public:
    ArchiveDir()
    {
        char tmpl[] = "/var/tmp/zqbencharchXXXXXX";
        if (mkdtemp(tmpl) == nullptr)
            abort();
        top_ = tmpl;
        Run("mkdir -p " + top_ + "/data/zq_xlog/archive_status");
        std::vector<char> page(kSegmentSize);
        for (size_t i = 0; i < page.size(); i++)
            page[i] = char(i * 7 + (i >> 13));
        for (int s = 0; s < kSegments; s++) {
            char name[32];
            snprintf(name, sizeof(name), "0000000100000000%08X", s);
            names_.push_back(name);
            FILE *f = fopen((top_ + "/data/zq_xlog/" + name).c_str(), "w");
            if (f == nullptr || fwrite(page.data(), 1, page.size(), f) != page.size())
                abort();
            fclose(f);
        }
        if (getcwd(cwd_, sizeof(cwd_)) == nullptr || chdir((top_ + "/data").c_str()) != 0)
            abort();
    }
    ~ArchiveDir()
    {
        if (chdir(cwd_) != 0)
            abort();
        Run("rm -rf " + top_);
    }

    /* Empty archive and reference directories, every segment ready, no
     * flag. */
    void Reset()
    {
        Run("rm -rf " + top_ + "/archive " + top_ + "/reference " + top_ + "/flag && mkdir " +
            top_ + "/archive " + top_ + "/reference && rm -f zq_xlog/archive_status/*");
        for (const std::string &n : names_)
            Run("touch zq_xlog/archive_status/" + n + ".ready");
    }
    bool AllDone() const
    {
        for (const std::string &n : names_) {
            if (!Exists("zq_xlog/archive_status/" + n + ".done"))
                return false;
        }
        return true;
    }
    std::string CopyCommand() const
    {
        std::string cmd = "cp";
        for (const std::string &n : names_)
            cmd += " zq_xlog/" + n;
        return cmd + " " + top_ + "/reference/";
    }
    void EmptyReference() const
    {
        Run("rm -rf " + top_ + "/reference && mkdir " + top_ + "/reference");
    }
    void CopyEachFile() const
    {
        for (const std::string &n : names_)
            Run("cp zq_xlog/" + n + " " + top_ + "/reference/" + n);
    }

    std::string top_;

  private:
    std::vector<std::string> names_;
    char cwd_[4096];
};

/* Forks the archiver; it stays until SIGQUIT. */
pid_t StartArchiver(const std::string &command)
{
    static std::string archiveCommand;
    archiveCommand = command;
    ZequhubPid = getpid();
    pid_t pid = fork_process();
    if (pid == 0) {
        wzinitmask();
        log_min_messages = WARNING;
        XLogArchiveCommand = const_cast<char *>(archiveCommand.c_str());
        ZqArchiverMain();
    }
    return pid;
}

void BM_ArchiveSegments(benchmark::State &state)
{
    ArchiveDir dir;
    const std::string command = "while [ ! -e " + dir.top_ + "/flag ]; do sleep 0.001; done; cp %p " +
                                dir.top_ + "/archive/%f";
    double archiverSeconds = 0, referenceSeconds = 0, perFileSeconds = 0;
    for (auto _ : state) {
        dir.Reset();
        pid_t archiver = StartArchiver(command);
        /* Let it take the first file and wait for the flag. */
        usleep(200000);

        auto start = Clock::now();
        Run("touch " + dir.top_ + "/flag");
        while (!dir.AllDone())
            usleep(200);
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        archiverSeconds += seconds;
        kill(archiver, SIGQUIT);
        waitpid(archiver, nullptr, 0);

        start = Clock::now();
        Run(dir.CopyCommand());
        referenceSeconds += std::chrono::duration<double>(Clock::now() - start).count();

        dir.EmptyReference();
        start = Clock::now();
        dir.CopyEachFile();
        perFileSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.counters["ratio"] = referenceSeconds / archiverSeconds;
    state.counters["ratio_per_file"] = perFileSeconds / archiverSeconds;
    state.counters["MB_per_s"] =
        double(state.iterations()) * kSegments * (kSegmentSize >> 20) / archiverSeconds;
}
BENCHMARK(BM_ArchiveSegments)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

} // namespace
