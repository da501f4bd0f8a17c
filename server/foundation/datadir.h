/*
 * The data directory: its name, the lock files that keep a second server
 * out of it (and out of a Unix socket's path), and the version file.
 *
 * The lock file "zequhub.pid" in the data directory holds the creator's pid
 * (negative for a stand-alone process), the data directory, and, once the
 * shared memory segment exists, the segment's key and id, so that a later
 * start can tell a stale lock file from a live server, even when the server
 * itself died but processes attached to its segment live on.  A socket's lock
 * file ("<socket>.lock") holds the first two lines.  Lock files are removed
 * by a process-exit callback.
 */
#ifndef ZQ_FOUNDATION_DATADIR_H
#define ZQ_FOUNDATION_DATADIR_H

#include "server/foundation/c.h"

#define DIRECTORY_LOCK_FILE "zequhub.pid"

/* Makes path absolute against the working directory and cleans it; malloc'd
 * result, null for a null argument. */
char *make_absolute_path(const char *path);
/* Stores the data directory (absolute, cleaned) in DataDir. */
void SetDataDir(const char *dir);
/* chdir to DataDir (FATAL on failure). */
void ChangeToDataDir(void);
/* Stores a copy of the current database's directory in DatabasePath. */
void SetDatabasePath(const char *path);

void CreateDataDirLockFile(bool amZequhub);
void CreateSocketLockFile(const char *socketfile, bool amZequhub);
void TouchSocketLockFile(void);
void RecordSharedMemoryInLockFile(unsigned long id1, unsigned long id2);

/* Checks the ZQ_VERSION file of a data or database directory (FATAL when it
 * is missing, unreadable or of another major version). */
void ValidateZqVersion(const char *path);

#endif
