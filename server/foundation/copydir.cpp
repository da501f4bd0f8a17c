/*
 * Directory copying and removal.  Directories are opened with AllocateDir, so
 * that an ERROR leaves them to be closed by the end of the transaction;
 * plain descriptors (BasicOpenFile, which makes room by closing virtual
 * files when the process runs out) are held by a small local guard, so that
 * an ERROR unwinding through here closes them.
 */
#include "server/foundation/copydir.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "server/foundation/elog.h"
#include "server/foundation/palloc.h"
#include "server/foundation/palloc_typed.h"
#include "server/storage/file/fd.h"

namespace {

constexpr Size COPY_BUF_SIZE = 64 * 1024;

struct FdGuard {
    int fd;
    explicit FdGuard(int f) : fd(f) {}
    ~FdGuard()
    {
        if (fd >= 0)
            close(fd);
    }
    /* Hands the descriptor back for an explicit, checked close. */
    int release()
    {
        int f = fd;
        fd = -1;
        return f;
    }
    FdGuard(const FdGuard &) = delete;
    FdGuard &operator=(const FdGuard &) = delete;
};

/* Joins a directory and an entry name.  Built at full length: a fixed buffer
 * would silently cut a long path and name some other file. */
std::string join_path(const char *dir, const char *name)
{
    std::string path(dir);
    path += '/';
    path += name;
    return path;
}

} // namespace

void copydir(const char *fromdir, const char *todir, bool recurse)
{
    if (mkdir(todir, S_IRWXU) != 0)
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not create directory \"%s\": %m", todir)));

    DIR *xldir = AllocateDir(fromdir);
    struct dirent *xlde;
    while ((xlde = ReadDir(xldir, fromdir)) != nullptr) {
        if (strcmp(xlde->d_name, ".") == 0 || strcmp(xlde->d_name, "..") == 0)
            continue;
        std::string fromfile = join_path(fromdir, xlde->d_name);
        std::string tofile = join_path(todir, xlde->d_name);

        struct stat fst;
        if (stat(fromfile.c_str(), &fst) < 0)
            ereport(ERROR, (errcode_for_file_access(),
                            errmsg("could not stat file \"%s\": %m", fromfile.c_str())));

        if (S_ISDIR(fst.st_mode)) {
            if (recurse)
                copydir(fromfile.c_str(), tofile.c_str(), true);
        } else if (S_ISREG(fst.st_mode)) {
            copy_file(fromfile.c_str(), tofile.c_str());
        }
    }
    FreeDir(xldir);
}

void copy_file(const char *fromfile, const char *tofile)
{
    char *buffer = static_cast<char *>(palloc(COPY_BUF_SIZE));

    FdGuard srcfd(BasicOpenFile(fromfile, O_RDONLY, 0));
    if (srcfd.fd < 0)
        ereport(ERROR,
                (errcode_for_file_access(), errmsg("could not open file \"%s\": %m", fromfile)));

    FdGuard dstfd(BasicOpenFile(tofile, O_RDWR | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR));
    if (dstfd.fd < 0)
        ereport(ERROR,
                (errcode_for_file_access(), errmsg("could not create file \"%s\": %m", tofile)));

    for (;;) {
        ssize_t nbytes = read(srcfd.fd, buffer, COPY_BUF_SIZE);
        if (nbytes < 0) {
            if (errno == EINTR)
                continue;
            ereport(ERROR, (errcode_for_file_access(),
                            errmsg("could not read file \"%s\": %m", fromfile)));
        }
        if (nbytes == 0)
            break;
        errno = 0;
        if (write(dstfd.fd, buffer, size_t(nbytes)) != nbytes) {
            /* A short write without an error means the disk is full. */
            if (errno == 0)
                errno = ENOSPC;
            ereport(ERROR, (errcode_for_file_access(),
                            errmsg("could not write to file \"%s\": %m", tofile)));
        }
    }

    /* The copy must be on disk before the caller records that it exists. */
    if (zq_fsync(dstfd.fd) != 0)
        ereport(ERROR,
                (errcode_for_file_access(), errmsg("could not fsync file \"%s\": %m", tofile)));
    if (close(dstfd.release()) != 0)
        ereport(ERROR,
                (errcode_for_file_access(), errmsg("could not close file \"%s\": %m", tofile)));
    close(srcfd.release());
    pfree(buffer);
}

char **fnames(const char *path)
{
    DIR *dir = AllocateDir(path);
    if (dir == nullptr) {
        ereport(WARNING,
                (errcode_for_file_access(), errmsg("could not open directory \"%s\": %m", path)));
        return nullptr;
    }

    int fnsize = 200;
    int numnames = 0;
    char **filenames = palloc_array<char *>(fnsize);

    for (;;) {
        errno = 0;
        struct dirent *file = readdir(dir);
        if (file == nullptr) {
            if (errno != 0)
                ereport(WARNING, (errcode_for_file_access(),
                                  errmsg("could not read directory \"%s\": %m", path)));
            break;
        }
        if (strcmp(file->d_name, ".") == 0 || strcmp(file->d_name, "..") == 0)
            continue;
        if (numnames + 1 >= fnsize) {
            fnsize *= 2;
            filenames = repalloc_array(filenames, fnsize);
        }
        filenames[numnames++] = pstrdup(file->d_name);
    }
    FreeDir(dir);
    filenames[numnames] = nullptr;
    return filenames;
}

void fnames_cleanup(char **filenames)
{
    for (char **fn = filenames; *fn != nullptr; fn++)
        pfree(*fn);
    pfree(filenames);
}

bool rmtree(const char *path, bool rmtopdir)
{
    char **filenames = fnames(path);
    if (filenames == nullptr)
        return false;

    for (char **filename = filenames; *filename != nullptr; filename++) {
        std::string filepath = join_path(path, *filename);
        struct stat statbuf;

        /* lstat: a symbolic link (a tablespace link, say) is removed itself;
         * following it would delete files outside the tree. */
        if (lstat(filepath.c_str(), &statbuf) != 0) {
            ereport(WARNING,
                    (errcode_for_file_access(),
                     errmsg("could not remove file or directory \"%s\": %m", filepath.c_str())));
            fnames_cleanup(filenames);
            return false;
        }
        if (S_ISDIR(statbuf.st_mode)) {
            if (!rmtree(filepath.c_str(), true)) {
                fnames_cleanup(filenames);
                return false;
            }
        } else if (unlink(filepath.c_str()) != 0) {
            ereport(WARNING,
                    (errcode_for_file_access(),
                     errmsg("could not remove file or directory \"%s\": %m", filepath.c_str())));
            fnames_cleanup(filenames);
            return false;
        }
    }
    fnames_cleanup(filenames);

    if (rmtopdir && rmdir(path) != 0) {
        ereport(WARNING, (errcode_for_file_access(),
                          errmsg("could not remove file or directory \"%s\": %m", path)));
        return false;
    }
    return true;
}

bool directory_is_empty(const char *path)
{
    DIR *dir = AllocateDir(path);
    if (dir == nullptr)
        ereport(ERROR,
                (errcode_for_file_access(), errmsg("could not open directory \"%s\": %m", path)));
    bool empty = true;
    struct dirent *entry;
    while (empty && (entry = readdir(dir)) != nullptr)
        empty = strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0;
    FreeDir(dir);
    return empty;
}

bool is_directory(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}
