/*
 * Virtual file descriptors (see fd.h).
 *
 * VfdCache is a malloc'd array; entry 0 is no file but the anchor of the
 * free list (nextFree) and of the LRU ring (lruLessRecently names the most
 * recently used open file, lruMoreRecently the least recently used one).
 *
 * Invariants: a VFD is in the ring exactly when its kernel file is open
 * (fd != VFD_CLOSED); nfile counts those; nfile + numAllocatedDescs stays
 * within max_safe_fds whenever some open VFD could be closed to make room; a
 * free entry has no file name.  Moving an entry within the ring is constant
 * time, so using an open file costs no system call.
 *
 * A VFD's position is its own (seekPos): while it is known, reads and
 * writes go to it with pread/pwrite and a seek only moves it, so reading
 * or writing blocks in any order costs one system call each.  The kernel
 * file's own offset matters only while the position is unknown (after a
 * failed read or write) and for files opened to append.
 */
#include "server/storage/file/fd.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc.h"
#include "server/foundation/palloc_typed.h"
#include "server/storage/ipc.h"
#include "server/transam/xact.h"
#include "server/transam/xlog.h"

namespace
{
int zq_fsync_writethrough(int fd);
int zq_fsync_no_writethrough(int fd);
} // namespace

int max_files_per_process = 1000;
bool enableFsync = true;
int max_safe_fds = 32;

namespace {

/* Descriptors left for the C library and other uses, and the least budget
 * a process may run with. */
constexpr int NUM_RESERVED_FDS = 10;
constexpr int FD_MINFREE = 10;
constexpr int MAX_ALLOCATED_DESCS = 32;

constexpr int VFD_CLOSED = -1;
constexpr off_t FileUnknownPos = -1;

/* fdstate bits */
constexpr uint16 FD_TEMPORARY = 1;      /* delete the file when it is closed */
constexpr uint16 FD_XACT_TEMPORARY = 2; /* close it at the end of its subtransaction */

typedef struct Vfd {
    int fd; /* kernel descriptor (full width: a 16-bit field would send I/O
             * to the wrong file past 32767) */
    uint16 fdstate;
    SubTransactionId create_subid;
    File nextFree;
    File lruMoreRecently;
    File lruLessRecently;
    off_t seekPos;  /* logical position, FileUnknownPos after an I/O failure */
    char *fileName; /* malloc'd; null for a free entry */
    int fileFlags;  /* for reopening: no create, truncate or exclusive */
    int fileMode;
} Vfd;

Vfd *VfdCache = nullptr;
Size SizeVfdCache = 0;
int nfile = 0;

typedef enum { AllocateDescFile, AllocateDescDir } AllocateDescKind;

typedef struct AllocateDesc {
    AllocateDescKind kind;
    union {
        FILE *file;
        DIR *dir;
    } desc;
    SubTransactionId create_subid;
} AllocateDesc;

int numAllocatedDescs = 0;
AllocateDesc allocatedDescs[MAX_ALLOCATED_DESCS];

long tempFileCounter = 0;

inline bool FileIsNotOpen(File file)
{
    return VfdCache[file].fd == VFD_CLOSED;
}

inline bool FileIsValid(File file)
{
    return file > 0 && Size(file) < SizeVfdCache && VfdCache[file].fileName != nullptr;
}

/* Ring operations. */
void Delete(File file)
{
    Vfd *vfdP = &VfdCache[file];
    VfdCache[vfdP->lruLessRecently].lruMoreRecently = vfdP->lruMoreRecently;
    VfdCache[vfdP->lruMoreRecently].lruLessRecently = vfdP->lruLessRecently;
}

void Insert(File file)
{
    Vfd *vfdP = &VfdCache[file];
    vfdP->lruMoreRecently = 0;
    vfdP->lruLessRecently = VfdCache[0].lruLessRecently;
    VfdCache[0].lruLessRecently = file;
    VfdCache[vfdP->lruLessRecently].lruMoreRecently = file;
}

/* Closes the kernel file of an open VFD, remembering its position. */
void LruDelete(File file)
{
    Vfd *vfdP = &VfdCache[file];
    Assert(!FileIsNotOpen(file));
    Delete(file);

    if (vfdP->seekPos == FileUnknownPos)
        vfdP->seekPos = lseek(vfdP->fd, 0, SEEK_CUR);

    /* The descriptor is gone even when close reports an error. */
    int rc = close(vfdP->fd);
    vfdP->fd = VFD_CLOSED;
    --nfile;
    if (rc != 0)
        elog(ERROR, "failed to close \"%s\": %m", vfdP->fileName);
}

bool ReleaseLruFile(void)
{
    if (nfile > 0) {
        Assert(VfdCache[0].lruMoreRecently != 0);
        LruDelete(VfdCache[0].lruMoreRecently);
        return true;
    }
    return false;
}

/* Closes least recently used files until one more kernel file fits. */
void make_room_for_one(void)
{
    while (nfile + numAllocatedDescs >= max_safe_fds) {
        if (!ReleaseLruFile())
            break;
    }
}

/* Reopens a VFD whose kernel file was closed, and makes it the most recent. */
int LruInsert(File file)
{
    Vfd *vfdP = &VfdCache[file];
    if (FileIsNotOpen(file)) {
        make_room_for_one();
        vfdP->fd = BasicOpenFile(vfdP->fileName, vfdP->fileFlags, vfdP->fileMode);
        if (vfdP->fd < 0)
            return vfdP->fd;
        ++nfile;
        if (vfdP->seekPos != 0) {
            off_t rc = lseek(vfdP->fd, vfdP->seekPos, SEEK_SET);
            Assert(rc != -1);
            (void)rc;
        }
    }
    Insert(file);
    return 0;
}

/* Makes the file's kernel descriptor usable. */
int FileAccess(File file)
{
    if (FileIsNotOpen(file))
        return LruInsert(file);
    if (VfdCache[0].lruLessRecently != file) {
        Delete(file);
        Insert(file);
    }
    return 0;
}

File AllocateVfd(void)
{
    Assert(SizeVfdCache > 0); /* InitFileAccess has run */

    if (VfdCache[0].nextFree == 0) {
        /* Double the array, at least 32 entries. */
        Size newCacheSize = Max(SizeVfdCache * 2, Size(32));
        Vfd *newVfdCache = static_cast<Vfd *>(realloc(VfdCache, sizeof(Vfd) * newCacheSize));
        if (newVfdCache == nullptr)
            ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
        VfdCache = newVfdCache;
        for (Size i = SizeVfdCache; i < newCacheSize; i++) {
            memset(&VfdCache[i], 0, sizeof(Vfd));
            VfdCache[i].nextFree = File(i + 1);
            VfdCache[i].fd = VFD_CLOSED;
        }
        VfdCache[newCacheSize - 1].nextFree = 0;
        VfdCache[0].nextFree = File(SizeVfdCache);
        SizeVfdCache = newCacheSize;
    }

    File file = VfdCache[0].nextFree;
    VfdCache[0].nextFree = VfdCache[file].nextFree;
    return file;
}

void FreeVfd(File file)
{
    Vfd *vfdP = &VfdCache[file];
    free(vfdP->fileName);
    vfdP->fileName = nullptr;
    vfdP->fdstate = 0;
    vfdP->nextFree = VfdCache[0].nextFree;
    VfdCache[0].nextFree = file;
}

/* Logs running out of descriptors and closes a VFD file to make room;
 * false (errno restored) when there is none to close. */
bool release_after_exhaustion(void)
{
    int save_errno = errno;
    ereport(LOG, (errcode(ERRCODE_INSUFFICIENT_RESOURCES),
                  errmsg("out of file descriptors: %m; release and retry")));
    errno = 0;
    if (ReleaseLruFile())
        return true;
    errno = save_errno;
    return false;
}

inline bool out_of_descriptors(int err)
{
    return err == EMFILE || err == ENFILE;
}

int FreeDesc(AllocateDesc *desc)
{
    int result = desc->kind == AllocateDescFile ? fclose(desc->desc.file)
                                                : closedir(desc->desc.dir);
    /* Move the last entry into the hole. */
    *desc = allocatedDescs[numAllocatedDescs - 1];
    numAllocatedDescs--;
    return result;
}

void add_allocated_desc(AllocateDescKind kind, void *ptr)
{
    AllocateDesc *desc = &allocatedDescs[numAllocatedDescs];
    desc->kind = kind;
    if (kind == AllocateDescFile)
        desc->desc.file = static_cast<FILE *>(ptr);
    else
        desc->desc.dir = static_cast<DIR *>(ptr);
    desc->create_subid = GetCurrentSubTransactionId();
    numAllocatedDescs++;
}

bool allocation_refused(void)
{
    return numAllocatedDescs >= MAX_ALLOCATED_DESCS || numAllocatedDescs >= max_safe_fds - 1;
}

/* Temporary files of the transaction (or, at process exit, all of them) and
 * every allocated stream and directory are closed. */
void CleanupTempFiles(bool isProcExit)
{
    for (Size i = 1; i < SizeVfdCache; i++) {
        uint16 fdstate = VfdCache[i].fdstate;
        if ((fdstate & FD_TEMPORARY) && VfdCache[i].fileName != nullptr &&
            (isProcExit || (fdstate & FD_XACT_TEMPORARY)))
            FileClose(File(i));
    }
    while (numAllocatedDescs > 0)
        FreeDesc(&allocatedDescs[0]);
}

void AtProcExit_Files(int, Datum)
{
    CleanupTempFiles(true);
}

void count_usable_fds(int max_to_probe, int *usable_fds, int *already_open)
{
    Size size = 1024;
    int *fd = palloc_array(int, size);
    int used = 0;
    int highestfd = 0;

    for (;;) {
        int thisfd = dup(0);
        if (thisfd < 0) {
            if (!out_of_descriptors(errno))
                elog(WARNING, "dup(0) failed after %d successes: %m", used);
            break;
        }
        if (Size(used) >= size) {
            size *= 2;
            fd = repalloc_array(fd, size);
        }
        fd[used++] = thisfd;
        if (highestfd < thisfd)
            highestfd = thisfd;
        if (used >= max_to_probe)
            break;
    }

    for (int j = 0; j < used; j++)
        close(fd[j]);
    pfree(fd);

    *usable_fds = used;
    *already_open = highestfd + 1 - used;
}

void RemoveZqTempFilesInDir(const char *tmpdirname)
{
    DIR *temp_dir = AllocateDir(tmpdirname);
    if (temp_dir == nullptr) {
        if (errno != ENOENT)
            elog(LOG, "could not open temporary-files directory \"%s\": %m", tmpdirname);
        return;
    }
    struct dirent *temp_de;
    while ((temp_de = ReadDir(temp_dir, tmpdirname)) != nullptr) {
        if (strcmp(temp_de->d_name, ".") == 0 || strcmp(temp_de->d_name, "..") == 0)
            continue;
        std::string rm_path = std::string(tmpdirname) + "/" + temp_de->d_name;
        if (strncmp(temp_de->d_name, ZQ_TEMP_FILE_PREFIX, strlen(ZQ_TEMP_FILE_PREFIX)) == 0)
            unlink(rm_path.c_str()); /* nothing to do about a failure */
        else
            elog(LOG, "unexpected file found in temporary-files directory: \"%s\"",
                 rm_path.c_str());
    }
    FreeDir(temp_dir);
}

} // namespace

void InitFileAccess(void)
{
    Assert(SizeVfdCache == 0); /* only once */
    VfdCache = static_cast<Vfd *>(malloc(sizeof(Vfd)));
    if (VfdCache == nullptr)
        ereport(FATAL, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
    memset(&VfdCache[0], 0, sizeof(Vfd));
    VfdCache[0].fd = VFD_CLOSED;
    SizeVfdCache = 1;
    on_proc_exit(AtProcExit_Files, 0);
}

void set_max_safe_fds(void)
{
    int usable_fds;
    int already_open;
    count_usable_fds(max_files_per_process, &usable_fds, &already_open);

    max_safe_fds = Min(usable_fds, max_files_per_process - already_open);
    max_safe_fds -= NUM_RESERVED_FDS;
    if (max_safe_fds < FD_MINFREE)
        ereport(FATAL, (errcode(ERRCODE_INSUFFICIENT_RESOURCES),
                        errmsg("insufficient file descriptors available to start server process"),
                        errdetail("System allows %d, we need at least %d.",
                                  max_safe_fds + NUM_RESERVED_FDS, FD_MINFREE + NUM_RESERVED_FDS)));
    elog(DEBUG2, "max_safe_fds = %d, usable_fds = %d, already_open = %d", max_safe_fds,
         usable_fds, already_open);
}

int BasicOpenFile(const char *fileName, int fileFlags, int fileMode)
{
    for (;;) {
        int fd = open(fileName, fileFlags, fileMode);
        if (fd >= 0)
            return fd;
        if (!out_of_descriptors(errno) || !release_after_exhaustion())
            return -1;
    }
}

File PathNameOpenFile(const char *fileName, int fileFlags, int fileMode)
{
    char *fnamecopy = strdup(fileName);
    if (fnamecopy == nullptr)
        ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));

    File file = AllocateVfd();
    Vfd *vfdP = &VfdCache[file];

    make_room_for_one();
    vfdP->fd = BasicOpenFile(fileName, fileFlags, fileMode);
    if (vfdP->fd < 0) {
        int save_errno = errno;
        FreeVfd(file);
        free(fnamecopy);
        errno = save_errno;
        return -1;
    }
    ++nfile;
    Insert(file);

    vfdP->fileName = fnamecopy;
    vfdP->fileFlags = fileFlags & ~(O_CREAT | O_TRUNC | O_EXCL);
    vfdP->fileMode = fileMode;
    vfdP->seekPos = 0;
    vfdP->fdstate = 0;
    vfdP->create_subid = InvalidSubTransactionId;
    return file;
}

namespace
{

File FileNameOpenFile(const char *fileName, int fileFlags, int fileMode)
{
    Assert(DatabasePath != nullptr);
    std::string fname = std::string(DatabasePath) + "/" + fileName;
    return PathNameOpenFile(fname.c_str(), fileFlags, fileMode);
}

} // namespace

File OpenTemporaryFile(bool interXact)
{
    std::string tempfilepath = std::string(ZQ_TEMP_FILES_DIR) + "/" + ZQ_TEMP_FILE_PREFIX +
                               std::to_string(MyProcPid) + "." + std::to_string(tempFileCounter++);
    const int flags = O_RDWR | O_CREAT | O_TRUNC;

    File file = FileNameOpenFile(tempfilepath.c_str(), flags, 0600);
    if (file <= 0) {
        /* The directory may not exist yet; an error here shows below. */
        std::string dirpath = std::string(DatabasePath) + "/" + ZQ_TEMP_FILES_DIR;
        mkdir(dirpath.c_str(), S_IRWXU);
        file = FileNameOpenFile(tempfilepath.c_str(), flags, 0600);
        if (file <= 0)
            elog(ERROR, "could not create temporary file \"%s\": %m", tempfilepath.c_str());
    }

    VfdCache[file].fdstate |= FD_TEMPORARY;
    if (!interXact) {
        VfdCache[file].fdstate |= FD_XACT_TEMPORARY;
        VfdCache[file].create_subid = GetCurrentSubTransactionId();
    }
    return file;
}

void FileClose(File file)
{
    Assert(FileIsValid(file));
    Vfd *vfdP = &VfdCache[file];

    if (!FileIsNotOpen(file)) {
        Delete(file);
        int rc = close(vfdP->fd);
        vfdP->fd = VFD_CLOSED;
        --nfile;
        if (rc != 0)
            elog(ERROR, "failed to close \"%s\": %m", vfdP->fileName);
    }

    if (vfdP->fdstate & FD_TEMPORARY) {
        /* Cleared first: a failure must not make us try again. */
        vfdP->fdstate &= ~FD_TEMPORARY;
        if (unlink(vfdP->fileName) != 0)
            elog(LOG, "failed to unlink \"%s\": %m", vfdP->fileName);
    }
    FreeVfd(file);
}

void FileUnlink(File file)
{
    Assert(FileIsValid(file));
    VfdCache[file].fdstate |= FD_TEMPORARY;
    FileClose(file);
}

int FileRead(File file, char *buffer, int amount)
{
    struct iovec iov = {buffer, Size(amount)};
    return int(FileReadV(file, &iov, 1));
}

ssize_t FileReadV(File file, const struct iovec *iov, int iovcnt)
{
    Assert(FileIsValid(file));
    int returnCode = FileAccess(file);
    if (returnCode < 0)
        return returnCode;

    Vfd *vfdP = &VfdCache[file];
    ssize_t nread;
    do {
        nread = vfdP->seekPos != FileUnknownPos ? preadv(vfdP->fd, iov, iovcnt, vfdP->seekPos)
                                                : readv(vfdP->fd, iov, iovcnt);
    } while (nread < 0 && errno == EINTR);

    if (nread >= 0)
        VfdCache[file].seekPos += nread;
    else
        VfdCache[file].seekPos = FileUnknownPos;
    return nread;
}

int FileWrite(File file, const char *buffer, int amount)
{
    struct iovec iov = {const_cast<char *>(buffer), Size(amount)};
    return int(FileWriteV(file, &iov, 1));
}

ssize_t FileWriteV(File file, const struct iovec *iov, int iovcnt)
{
    Assert(FileIsValid(file));
    int returnCode = FileAccess(file);
    if (returnCode < 0)
        return returnCode;

    Vfd *vfdP = &VfdCache[file];
    /* pwrite on a file opened to append would append all the same, but
     * leave the kernel offset behind. */
    bool positioned = vfdP->seekPos != FileUnknownPos && !(vfdP->fileFlags & O_APPEND);
    ssize_t amount = 0;
    for (int i = 0; i < iovcnt; i++)
        amount += ssize_t(iov[i].iov_len);
    ssize_t nwritten;
    do {
        errno = 0;
        nwritten = positioned ? pwritev(vfdP->fd, iov, iovcnt, vfdP->seekPos)
                              : writev(vfdP->fd, iov, iovcnt);
    } while (nwritten < 0 && errno == EINTR);

    /* A short write that set no error means the disk is full. */
    if (nwritten != amount && errno == 0)
        errno = ENOSPC;
    if (nwritten >= 0)
        VfdCache[file].seekPos += nwritten;
    else
        VfdCache[file].seekPos = FileUnknownPos;
    return nwritten;
}

int FileSync(File file)
{
    Assert(FileIsValid(file));
    int returnCode = FileAccess(file);
    if (returnCode < 0)
        return returnCode;
    return zq_fsync(VfdCache[file].fd);
}

void FileWriteback(File file, off_t offset, off_t nbytes)
{
    Assert(FileIsValid(file) && offset >= 0 && nbytes > 0);
    if (FileAccess(file) < 0)
        return;
    /* Errors are the final sync's to report. */
    (void)sync_file_range(VfdCache[file].fd, offset, nbytes, SYNC_FILE_RANGE_WRITE);
}

off_t FileSeek(File file, off_t offset, int whence)
{
    Assert(FileIsValid(file));
    Vfd *vfdP = &VfdCache[file];

    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END)
        elog(ERROR, "invalid whence: %d", whence);
    if (whence == SEEK_SET && offset < 0)
        elog(ERROR, "invalid seek offset: %ld", long(offset));

    if (FileIsNotOpen(file)) {
        /* Only remember the position; the reopen seeks. */
        if (whence == SEEK_SET) {
            vfdP->seekPos = offset;
        } else if (whence == SEEK_CUR) {
            vfdP->seekPos += offset;
        } else {
            int returnCode = FileAccess(file);
            if (returnCode < 0)
                return returnCode;
            vfdP->seekPos = lseek(vfdP->fd, offset, whence);
        }
        return vfdP->seekPos;
    }

    /* Open: a position relative to a known one needs no system call. */
    if (whence == SEEK_SET) {
        vfdP->seekPos = offset;
    } else if (whence == SEEK_CUR) {
        if (vfdP->seekPos == FileUnknownPos)
            vfdP->seekPos = lseek(vfdP->fd, offset, whence);
        else
            vfdP->seekPos += offset;
    } else {
        vfdP->seekPos = lseek(vfdP->fd, offset, whence);
    }
    return vfdP->seekPos;
}

int FileTruncate(File file, off_t offset)
{
    Assert(FileIsValid(file));
    int returnCode = FileAccess(file);
    if (returnCode < 0)
        return returnCode;
    return ftruncate(VfdCache[file].fd, offset);
}

FILE *AllocateFile(const char *name, const char *mode)
{
    if (allocation_refused())
        elog(ERROR, "too many private files demanded");

    for (;;) {
        FILE *file = fopen(name, mode);
        if (file != nullptr) {
            add_allocated_desc(AllocateDescFile, file);
            return file;
        }
        if (!out_of_descriptors(errno) || !release_after_exhaustion())
            return nullptr;
    }
}

int FreeFile(FILE *file)
{
    for (int i = numAllocatedDescs; --i >= 0;) {
        AllocateDesc *desc = &allocatedDescs[i];
        if (desc->kind == AllocateDescFile && desc->desc.file == file)
            return FreeDesc(desc);
    }
    elog(WARNING, "file passed to FreeFile was not obtained from AllocateFile");
    return fclose(file);
}

DIR *AllocateDir(const char *dirname)
{
    if (allocation_refused())
        elog(ERROR, "too many private dirs demanded");

    for (;;) {
        DIR *dir = opendir(dirname);
        if (dir != nullptr) {
            add_allocated_desc(AllocateDescDir, dir);
            return dir;
        }
        if (!out_of_descriptors(errno) || !release_after_exhaustion())
            return nullptr;
    }
}

struct dirent *ReadDir(DIR *dir, const char *dirname)
{
    if (dir == nullptr)
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not open directory \"%s\": %m", dirname)));
    errno = 0;
    struct dirent *dent = readdir(dir);
    if (dent != nullptr)
        return dent;
    if (errno != 0)
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not read directory \"%s\": %m", dirname)));
    return nullptr;
}

int FreeDir(DIR *dir)
{
    for (int i = numAllocatedDescs; --i >= 0;) {
        AllocateDesc *desc = &allocatedDescs[i];
        if (desc->kind == AllocateDescDir && desc->desc.dir == dir)
            return FreeDesc(desc);
    }
    elog(WARNING, "dir passed to FreeDir was not obtained from AllocateDir");
    return closedir(dir);
}

void closeAllVfds(void)
{
    for (Size i = 1; i < SizeVfdCache; i++)
        if (!FileIsNotOpen(File(i)))
            LruDelete(File(i));
}

void AtEOSubXact_Files(bool isCommit, SubTransactionId mySubid, SubTransactionId parentSubid)
{
    for (Size i = 1; i < SizeVfdCache; i++) {
        Vfd *vfdP = &VfdCache[i];
        if ((vfdP->fdstate & FD_XACT_TEMPORARY) && vfdP->create_subid == mySubid) {
            if (isCommit)
                vfdP->create_subid = parentSubid;
            else if (vfdP->fileName != nullptr)
                FileClose(File(i));
        }
    }

    for (int i = 0; i < numAllocatedDescs; i++) {
        if (allocatedDescs[i].create_subid != mySubid)
            continue;
        if (isCommit) {
            allocatedDescs[i].create_subid = parentSubid;
        } else {
            /* FreeDesc moves the last entry here: look at this slot again. */
            FreeDesc(&allocatedDescs[i--]);
        }
    }
}

void AtEOXact_Files(void)
{
    CleanupTempFiles(false);
}

void RemoveZqTempFiles(void)
{
    /* Only the database directories under "base" hold temporary files. */
    const char *spc_dir = "base";
    DIR *db_dir = AllocateDir(spc_dir);
    struct dirent *db_de;
    while ((db_de = ReadDir(db_dir, spc_dir)) != nullptr) {
        if (strcmp(db_de->d_name, ".") == 0 || strcmp(db_de->d_name, "..") == 0)
            continue;
        std::string temp_path = std::string(spc_dir) + "/" + db_de->d_name + "/" + ZQ_TEMP_FILES_DIR;
        RemoveZqTempFilesInDir(temp_path.c_str());
    }
    FreeDir(db_dir);
}

int zq_fsync(int fd)
{
    if (sync_method == SYNC_METHOD_FSYNC_WRITETHROUGH)
        return zq_fsync_writethrough(fd);
    return zq_fsync_no_writethrough(fd);
}

namespace
{

int zq_fsync_no_writethrough(int fd)
{
    return enableFsync ? fsync(fd) : 0;
}

int zq_fsync_writethrough(int)
{
    /* The platform offers no write-through sync. */
    return enableFsync ? -1 : 0;
}

} // namespace

int zq_fdatasync(int fd)
{
    return enableFsync ? fdatasync(fd) : 0;
}
