/*
 * Virtual file descriptors, allocated streams and directories, temporary
 * files, and the fsync wrappers.
 *
 * A server process may need far more open files than the kernel lets it
 * keep.  A File (an index into the process's VFD cache, -1 for failure)
 * stays valid while the kernel file behind it is closed and reopened on
 * demand: the least recently used kernel files are closed whenever the
 * budget max_safe_fds would be exceeded, and reopened (with the remembered
 * flags, mode and position) when used again.
 *
 * Streams and directories opened with AllocateFile/AllocateDir count against
 * the same budget, are tied to the subtransaction that opened them and are
 * closed at transaction end (or on error), so a caller that raises an error
 * leaks nothing.  BasicOpenFile gives a plain kernel descriptor, closing VFD
 * files when the process runs out of descriptors; its caller closes it.
 *
 * Temporary files live in "zqsql_tmp" inside the current database's
 * directory; they are deleted when closed, at the end of the creating
 * (sub)transaction unless opened for use across transactions, and at process
 * exit.  Files left by a crash are removed when the supervisor starts.
 */
#ifndef ZQ_STORAGE_FILE_FD_H
#define ZQ_STORAGE_FILE_FD_H

#include <cstdio>
#include <dirent.h>
#include <sys/types.h>
#include <sys/uio.h>

#include "server/foundation/c.h"

typedef int File;

/* Settings: max_files_per_process; the computed budget of kernel files. */
extern int max_files_per_process;
/* Setting fsync: whether writes are forced to disk at all. */
extern bool enableFsync;
extern int max_safe_fds;

#define ZQ_TEMP_FILES_DIR "zqsql_tmp"
#define ZQ_TEMP_FILE_PREFIX "zqsql_tmp"

void InitFileAccess(void);
void set_max_safe_fds(void);

/* Kernel descriptors, retried after closing VFD files when the process runs
 * out; -1 with errno set on failure. */
int BasicOpenFile(const char *fileName, int fileFlags, int fileMode);

File PathNameOpenFile(const char *fileName, int fileFlags, int fileMode);
/* fileName is relative to the current database's directory. */
File OpenTemporaryFile(bool interXact);
void FileClose(File file);
void FileUnlink(File file);
int FileRead(File file, char *buffer, int amount);
/* Reads into the pieces in turn from the file's position, in one system
 * call; the bytes read (fewer at the end of the file), or -1. */
ssize_t FileReadV(File file, const struct iovec *iov, int iovcnt);
int FileWrite(File file, const char *buffer, int amount);
/* Writes the pieces one after another in one call; like FileWrite, a short
 * write that set no error sets ENOSPC. */
ssize_t FileWriteV(File file, const struct iovec *iov, int iovcnt);
int FileSync(File file);
/* Starts the kernel writing out nbytes from offset without waiting, so a
 * later sync of the file has less left to wait for; only a hint, and a
 * file system without it is no error. */
void FileWriteback(File file, off_t offset, off_t nbytes);
off_t FileSeek(File file, off_t offset, int whence);
int FileTruncate(File file, off_t offset);

FILE *AllocateFile(const char *name, const char *mode);
int FreeFile(FILE *file);
DIR *AllocateDir(const char *dirname);
/* The next entry, or null at the end; a null dir (a failed AllocateDir) and
 * a read failure are ERRORs naming dirname. */
struct dirent *ReadDir(DIR *dir, const char *dirname);
int FreeDir(DIR *dir);

void closeAllVfds(void);
void AtEOSubXact_Files(bool isCommit, SubTransactionId mySubid, SubTransactionId parentSubid);
void AtEOXact_Files(void);
void RemoveZqTempFiles(void);

int zq_fsync(int fd);
int zq_fdatasync(int fd);

#endif
