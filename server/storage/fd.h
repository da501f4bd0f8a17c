/*
 * Virtual file descriptors: how many kernel files a process keeps open,
 * and whether writes are forced to disk.  Least versions in fd_stub.cpp
 * until the file layer exists.
 */
#ifndef ZQ_STORAGE_FD_H
#define ZQ_STORAGE_FD_H

extern int max_files_per_process;
extern bool enableFsync;

#endif
