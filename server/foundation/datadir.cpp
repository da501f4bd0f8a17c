/*
 * The data directory, its lock files and its version file (see datadir.h).
 *
 * Paths and lock-file texts are built at their full length: a path cut to a
 * fixed buffer would name (and check or remove) some other file.
 */
#include "server/foundation/datadir.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "port/path.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/pathfmt.h"
#include "server/process/zq_shmem.h"
#include "server/storage/file/fd.h"
#include "server/storage/ipc.h"
#include "zq_config.h"

namespace {

/* This process's socket lock file (malloc'd), null when none. */
char *socketLockFile = nullptr;

enum LockFileKind { LOCK_DATA_DIR, LOCK_SOCKET };

char *malloc_copy(const std::string &s)
{
    char *copy = strdup(s.c_str());
    if (copy == nullptr)
        ereport(FATAL, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
    return copy;
}

void UnlinkLockFile(int, Datum filename)
{
    char *name = DatumGetCString(filename);
    if (name != nullptr) {
        /* Nothing to do about a failure: we are exiting. */
        unlink(name);
        free(name);
    }
}

/* Reads a whole file through a descriptor; false with errno on failure. */
bool read_whole_fd(int fd, std::string &text)
{
    char buf[1024];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof(buf));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        text.append(buf, size_t(n));
    }
}

/* Writes all of text; false with errno set (ENOSPC for a silent short write). */
bool write_whole_fd(int fd, const std::string &text)
{
    errno = 0;
    if (write(fd, text.data(), text.size()) != ssize_t(text.size())) {
        if (errno == 0)
            errno = ENOSPC;
        return false;
    }
    return true;
}

[[noreturn]] void report_live_lock_file(const char *filename, LockFileKind kind, bool byZequhub,
                                        pid_t other_pid, const char *refName)
{
    const char *hint;
    if (kind == LOCK_DATA_DIR)
        hint = byZequhub ? "Is another zequhub (PID %d) running in data directory \"%s\"?"
                         : "Is another zequanto (PID %d) running in data directory \"%s\"?";
    else
        hint = byZequhub ? "Is another zequhub (PID %d) using socket file \"%s\"?"
                         : "Is another zequanto (PID %d) using socket file \"%s\"?";
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    ereport(FATAL, (errcode(ERRCODE_LOCK_FILE_EXISTS),
                    errmsg("lock file \"%s\" already exists", filename),
                    errhint(hint, int(other_pid), refName)));
#pragma GCC diagnostic pop
}

/*
 * Looks at an existing lock file.  Returns false when it vanished meanwhile
 * (the caller retries); otherwise it is stale (or FATAL was raised) and the
 * caller removes it.
 */
bool check_existing_lock_file(const char *filename, LockFileKind kind, const char *refName)
{
    int fd = open(filename, O_RDONLY, 0600);
    if (fd < 0) {
        if (errno == ENOENT)
            return false;
        ereport(FATAL, (errcode_for_file_access(),
                        errmsg("could not open lock file \"%s\": %m", filename)));
    }
    std::string text;
    if (!read_whole_fd(fd, text))
        ereport(FATAL, (errcode_for_file_access(),
                        errmsg("could not read lock file \"%s\": %m", filename)));
    close(fd);

    int encoded_pid = atoi(text.c_str());
    pid_t other_pid = encoded_pid < 0 ? -encoded_pid : encoded_pid;
    if (other_pid <= 0)
        elog(FATAL, "bogus data in lock file \"%s\": \"%s\"", filename, text.c_str());

    /* Our own pid or our parent's means a file left by an earlier life of a
     * process that now has this id; any other live process owns the file. */
    if (other_pid != getpid() && other_pid != getppid()) {
        if (kill(other_pid, 0) == 0 || (errno != ESRCH && errno != EPERM))
            report_live_lock_file(filename, kind, encoded_pid > 0, other_pid, refName);
    }

    /* The server died, but processes attached to its segment may live on:
     * such a segment must not be shared with a new server. */
    if (kind == LOCK_DATA_DIR) {
        size_t nl1 = text.find('\n');
        size_t nl2 = nl1 == std::string::npos ? nl1 : text.find('\n', nl1 + 1);
        unsigned long id1, id2;
        if (nl2 != std::string::npos &&
            sscanf(text.c_str() + nl2 + 1, "%lu %lu", &id1, &id2) == 2 &&
            ZQSharedMemoryIsInUse(id1, id2))
            ereport(FATAL, (errcode(ERRCODE_LOCK_FILE_EXISTS),
                            errmsg("pre-existing shared memory block (key %lu, ID %lu) is still "
                                   "in use",
                                   id1, id2),
                            errhint("If you're sure there are no old server processes still "
                                    "running, remove the shared memory block with the command "
                                    "\"shmtidy\", \"ipcrm\", or just delete the file \"%s\".",
                                    filename)));
    }
    return true;
}

void CreateLockFile(const char *filename, bool amZequhub, LockFileKind kind, const char *refName)
{
    int fd;
    for (int ntries = 0;; ntries++) {
        fd = open(filename, O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd >= 0)
            break;
        if ((errno != EEXIST && errno != EACCES) || ntries > 100)
            ereport(FATAL, (errcode_for_file_access(),
                            errmsg("could not create lock file \"%s\": %m", filename)));
        if (!check_existing_lock_file(filename, kind, refName))
            continue;
        if (unlink(filename) < 0)
            ereport(FATAL, (errcode_for_file_access(),
                            errmsg("could not remove old lock file \"%s\": %m", filename),
                            errhint("The file seems accidentally left over, but it could not be "
                                    "removed. Please remove the file by hand and try again.")));
    }

    std::string text = std::to_string(amZequhub ? int(getpid()) : -int(getpid())) + "\n" +
                       (DataDir ? DataDir : "") + "\n";
    if (!write_whole_fd(fd, text)) {
        int save_errno = errno;
        close(fd);
        unlink(filename);
        errno = save_errno;
        ereport(FATAL, (errcode_for_file_access(),
                        errmsg("could not write lock file \"%s\": %m", filename)));
    }
    if (close(fd) != 0) {
        int save_errno = errno;
        unlink(filename);
        errno = save_errno;
        ereport(FATAL, (errcode_for_file_access(),
                        errmsg("could not write lock file \"%s\": %m", filename)));
    }

    on_proc_exit(UnlinkLockFile, CStringGetDatum(malloc_copy(filename)));
}

} // namespace

char *make_absolute_path(const char *path)
{
    if (path == nullptr)
        return nullptr;
    std::string result;
    if (path[0] == '/') {
        result = path;
    } else {
        std::string cwd(1024, '\0');
        while (getcwd(cwd.data(), cwd.size()) == nullptr) {
            if (errno != ERANGE)
                ereport(FATAL, (errmsg_internal("could not get current working directory: %m")));
            cwd.resize(cwd.size() * 2);
        }
        result = std::string(cwd.c_str()) + "/" + path;
    }
    char *copy = malloc_copy(result);
    canonicalize_path(copy);
    return copy;
}

void SetDataDir(const char *dir)
{
    char *newdir = make_absolute_path(dir);
    free(DataDir);
    DataDir = newdir;
}

void ChangeToDataDir(void)
{
    Assert(DataDir != nullptr);
    if (chdir(DataDir) < 0)
        ereport(FATAL, (errcode_for_file_access(),
                        errmsg("could not change directory to \"%s\": %m", DataDir)));
}

void SetDatabasePath(const char *path)
{
    free(DatabasePath);
    DatabasePath = path != nullptr ? malloc_copy(path) : nullptr;
}

void CreateDataDirLockFile(bool amZequhub)
{
    CreateLockFile(DIRECTORY_LOCK_FILE, amZequhub, LOCK_DATA_DIR, DataDir);
}

void CreateSocketLockFile(const char *socketfile, bool amZequhub)
{
    std::string lockfile = std::string(socketfile) + ".lock";
    CreateLockFile(lockfile.c_str(), amZequhub, LOCK_SOCKET, socketfile);
    free(socketLockFile);
    socketLockFile = malloc_copy(lockfile);
}

void TouchSocketLockFile(void)
{
    /* A failure is of no consequence: the file is only refreshed so that
     * cleaners of the temporary directory leave it alone. */
    if (socketLockFile != nullptr)
        utime(socketLockFile, nullptr);
}

void RecordSharedMemoryInLockFile(unsigned long id1, unsigned long id2)
{
    int fd = open(DIRECTORY_LOCK_FILE, O_RDWR, 0600);
    if (fd < 0) {
        ereport(LOG, (errcode_for_file_access(),
                      errmsg("could not open file \"%s\": %m", DIRECTORY_LOCK_FILE)));
        return;
    }
    std::string text;
    if (!read_whole_fd(fd, text)) {
        ereport(LOG, (errcode_for_file_access(),
                      errmsg("could not read from file \"%s\": %m", DIRECTORY_LOCK_FILE)));
        close(fd);
        return;
    }
    size_t nl1 = text.find('\n');
    size_t nl2 = nl1 == std::string::npos ? nl1 : text.find('\n', nl1 + 1);
    if (nl2 == std::string::npos) {
        close(fd);
        elog(LOG, "bogus data in \"%s\"", DIRECTORY_LOCK_FILE);
        return;
    }

    char line3[64];
    snprintf(line3, sizeof(line3), "%9lu %9lu\n", id1, id2);
    text.resize(nl2 + 1);
    text += line3;
    /* Truncated too, so that a longer third line written before leaves no
     * tail behind. */
    if (lseek(fd, 0, SEEK_SET) != 0 || !write_whole_fd(fd, text) ||
        ftruncate(fd, off_t(text.size())) != 0) {
        ereport(LOG, (errcode_for_file_access(),
                      errmsg("could not write to file \"%s\": %m", DIRECTORY_LOCK_FILE)));
        close(fd);
        return;
    }
    if (close(fd) != 0)
        ereport(LOG, (errcode_for_file_access(),
                      errmsg("could not write to file \"%s\": %m", DIRECTORY_LOCK_FILE)));
}

namespace
{

/* The major and minor numbers at the start of a version file, as
 * "%ld.%ld" reads them; false when they are not there.  Read with one
 * system call into the stack: every backend checks its database's file. */
bool read_version_numbers(int fd, long *major, long *minor)
{
    char buf[64];
    ssize_t n = read(fd, buf, sizeof(buf) - 1);
    if (n <= 0)
        return false;
    buf[n] = '\0';
    char *end;
    *major = strtol(buf, &end, 10);
    if (end == buf || *end != '.')
        return false;
    char *start = end + 1;
    *minor = strtol(start, &end, 10);
    return end != start;
}

} // namespace

void ValidateZqVersion(const char *path)
{
    /* The server's own major and minor numbers, from its version text. */
    long my_major = 0, my_minor = 0;
    char *endptr;
    my_major = strtol(ZQ_VERSION, &endptr, 10);
    if (*endptr == '.')
        my_minor = strtol(endptr + 1, nullptr, 10);

    char full_path[MAXZQPATH];
    snprintf_path(full_path, sizeof(full_path), "%s/ZQ_VERSION", path);
    int fd = open(full_path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            ereport(FATAL, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                            errmsg("\"%s\" is not a valid data directory", path),
                            errdetail("File \"%s\" is missing.", full_path)));
        ereport(FATAL,
                (errcode_for_file_access(), errmsg("could not open file \"%s\": %m", full_path)));
    }

    long file_major, file_minor;
    bool valid = read_version_numbers(fd, &file_major, &file_minor);
    close(fd);
    if (!valid)
        ereport(FATAL, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("\"%s\" is not a valid data directory", path),
                        errdetail("File \"%s\" does not contain valid data.", full_path),
                        errhint("You may need to setupbase.")));

    if (my_major != file_major || my_minor != file_minor)
        ereport(FATAL, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("database files are incompatible with server"),
                        errdetail("The data directory was initialized by ZequantoDB version "
                                  "%ld.%ld, which is not compatible with this version %s.",
                                  file_major, file_minor, ZQ_VERSION)));
}
