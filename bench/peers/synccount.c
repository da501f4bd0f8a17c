/* Counts a server's fdatasync and fsync calls, for the commit workloads'
 * commits per sync.  Loaded with LD_PRELOAD into the supervisor (whose
 * children are forked without exec, so they keep it); the counters live in
 * the first 16 bytes of the file named by SYNCCOUNT_FILE, mapped shared, so
 * the driver reads them from outside: two little-endian 64-bit counts,
 * fdatasync calls then fsync calls.  Without the variable (or with a file
 * that cannot be mapped) the calls are passed on uncounted. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

static uint64_t *counts;
static int (*real_fdatasync)(int);
static int (*real_fsync)(int);

__attribute__((constructor)) static void synccount_init(void)
{
    real_fdatasync = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    real_fsync = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    const char *path = getenv("SYNCCOUNT_FILE");
    if (path == NULL)
        return;
    int fd = open(path, O_RDWR);
    if (fd < 0)
        return;
    void *p = mmap(NULL, 16, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (p != MAP_FAILED)
        counts = (uint64_t *)p;
}

int fdatasync(int fd)
{
    if (counts != NULL)
        __atomic_fetch_add(&counts[0], 1, __ATOMIC_RELAXED);
    return real_fdatasync(fd);
}

int fsync(int fd)
{
    if (counts != NULL)
        __atomic_fetch_add(&counts[1], 1, __ATOMIC_RELAXED);
    return real_fsync(fd);
}
