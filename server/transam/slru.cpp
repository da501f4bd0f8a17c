/*
 * Simple LRU page cache (see slru.h).
 *
 * Invariants, under the log's control lock:
 * - a slot in state EMPTY holds no page; every other slot holds
 *   page_number[slot], and no two non-empty slots hold the same page;
 * - a slot in READ_IN_PROGRESS or WRITE_IN_PROGRESS has its buffer lock held
 *   exclusive by the process doing the I/O;
 * - page_lru_count[slot] is 0 for the most recently used slot and grows with
 *   every use of another slot.
 *
 * The physical routines record why they failed in slru_errcause and
 * slru_errno and return false; SlruReportIOError turns that into the ERROR
 * once the caller has put the slot back into a consistent state.
 */
#include "server/foundation/pathfmt.h"
#include "server/transam/slru.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/storage/file/fd.h"
#include "server/storage/shmem.h"
#include "server/transam/xlog.h"

namespace
{
void SimpleLruWritePage(SlruCtl ctl, int slotno, SlruFlushData *fdata);
} // namespace

namespace
{

typedef enum SlruErrorCause {
    SLRU_OPEN_FAILED = 0,
    SLRU_SEEK_FAILED = 1,
    SLRU_READ_FAILED = 2,
    SLRU_WRITE_FAILED = 3,
    SLRU_FSYNC_FAILED = 4,
    SLRU_CLOSE_FAILED = 5
} SlruErrorCause;

/* Why the last physical operation failed. */
SlruErrorCause slru_errcause;
int slru_errno;

/* Page buffers start at a multiple of 32 bytes behind the header. */
constexpr Size SLRU_BUFFER_ALIGN = 32;

Size SlruHeaderSize(void)
{
    return TYPEALIGN(SLRU_BUFFER_ALIGN, sizeof(SlruSharedData));
}

void SlruFileName(SlruCtl ctl, char *path, Size pathlen, int segno)
{
    snprintf_path(path, pathlen, "%s/%04X", ctl->Dir, segno);
}

/* Makes slotno the most recently used slot. */
void SlruRecentlyUsed(SlruShared shared, int slotno)
{
    if (shared->page_lru_count[slotno] == 0)
        return;
    for (int i = 0; i < NUM_SLRU_BUFFERS; i++)
        shared->page_lru_count[i]++;
    shared->page_lru_count[slotno] = 0;
}

/* Takes a slot's buffer lock exclusive while holding the control lock,
 * without waiting for it under the control lock (the I/O holding it may
 * need the control lock to finish). */
void SlruAcquireBufferLock(SlruShared shared, int slotno)
{
    if (LWLockConditionalAcquire(shared->buffer_locks[slotno], LW_EXCLUSIVE))
        return;
    LWLockRelease(shared->ControlLock);
    LWLockAcquire(shared->buffer_locks[slotno], LW_EXCLUSIVE);
    LWLockAcquire(shared->ControlLock, LW_EXCLUSIVE);
}

/* Waits for the read in progress on slotno to finish. */
void SlruWaitForRead(SlruShared shared, int slotno)
{
    LWLockRelease(shared->ControlLock);
    LWLockAcquire(shared->buffer_locks[slotno], LW_SHARED);
    LWLockRelease(shared->buffer_locks[slotno]);
    LWLockAcquire(shared->ControlLock, LW_EXCLUSIVE);
}

bool SlruRecordError(SlruErrorCause cause)
{
    slru_errcause = cause;
    slru_errno = errno;
    return false;
}

bool SlruPhysicalReadPage(SlruCtl ctl, int pageno, int slotno)
{
    SlruShared shared = ctl->shared;
    int segno = pageno / SLRU_PAGES_PER_SEGMENT;
    off_t offset = off_t(pageno % SLRU_PAGES_PER_SEGMENT) * BLCKSZ;
    char path[MAXZQPATH];
    SlruFileName(ctl, path, sizeof(path), segno);

    int fd = BasicOpenFile(path, O_RDWR, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        if (errno != ENOENT || !InRecovery)
            return SlruRecordError(SLRU_OPEN_FAILED);
        /* Replay may reach a page whose segment a later truncation removed. */
        ereport(LOG, (errmsg("file \"%s\" doesn't exist, reading as zeroes", path)));
        memset(shared->page_buffer[slotno], 0, BLCKSZ);
        return true;
    }
    if (lseek(fd, offset, SEEK_SET) < 0) {
        SlruRecordError(SLRU_SEEK_FAILED);
        close(fd);
        return false;
    }
    errno = 0;
    if (read(fd, shared->page_buffer[slotno], BLCKSZ) != BLCKSZ) {
        SlruRecordError(SLRU_READ_FAILED);
        close(fd);
        return false;
    }
    if (close(fd) != 0)
        return SlruRecordError(SLRU_CLOSE_FAILED);
    return true;
}

/* The file of segno already opened by this flush, or -1. */
int SlruFlushFile(const SlruFlushData *fdata, int segno)
{
    if (fdata == nullptr)
        return -1;
    for (int i = 0; i < fdata->num_files; i++)
        if (fdata->segno[i] == segno)
            return fdata->fd[i];
    return -1;
}

bool SlruPhysicalWritePage(SlruCtl ctl, int pageno, int slotno, SlruFlushData *fdata)
{
    SlruShared shared = ctl->shared;
    int segno = pageno / SLRU_PAGES_PER_SEGMENT;
    off_t offset = off_t(pageno % SLRU_PAGES_PER_SEGMENT) * BLCKSZ;

    int fd = SlruFlushFile(fdata, segno);
    if (fd < 0) {
        /* A page need not be the first of its segment: create as needed. */
        char path[MAXZQPATH];
        SlruFileName(ctl, path, sizeof(path), segno);
        fd = BasicOpenFile(path, O_RDWR | O_CREAT, S_IRUSR | S_IWUSR);
        if (fd < 0)
            return SlruRecordError(SLRU_OPEN_FAILED);
        if (fdata != nullptr) {
            Assert(fdata->num_files < NUM_SLRU_BUFFERS);
            fdata->fd[fdata->num_files] = fd;
            fdata->segno[fdata->num_files] = segno;
            fdata->num_files++;
        }
    }

    bool ok = true;
    if (lseek(fd, offset, SEEK_SET) < 0) {
        ok = SlruRecordError(SLRU_SEEK_FAILED);
    } else {
        errno = 0;
        if (write(fd, shared->page_buffer[slotno], BLCKSZ) != BLCKSZ) {
            /* A short write without an errno means the disk is full. */
            if (errno == 0)
                errno = ENOSPC;
            ok = SlruRecordError(SLRU_WRITE_FAILED);
        }
    }
    /* Files of a flush are synced and closed by SimpleLruFlush. */
    if (fdata != nullptr)
        return ok;
    if (ok && ctl->do_fsync && zq_fsync(fd) != 0)
        ok = SlruRecordError(SLRU_FSYNC_FAILED);
    if (close(fd) != 0 && ok)
        ok = SlruRecordError(SLRU_CLOSE_FAILED);
    return ok;
}

[[noreturn]] void SlruReportIOError(SlruCtl ctl, int pageno, TransactionId xid)
{
    int segno = pageno / SLRU_PAGES_PER_SEGMENT;
    unsigned offset = unsigned(pageno % SLRU_PAGES_PER_SEGMENT) * BLCKSZ;
    char path[MAXZQPATH];
    SlruFileName(ctl, path, sizeof(path), segno);

    /* errcode_for_file_access and %m read the failed call's errno. */
    errno = slru_errno;
    switch (slru_errcause) {
    case SLRU_OPEN_FAILED:
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not access status of transaction %u", xid),
                        errdetail("could not open file \"%s\": %m", path)));
        break;
    case SLRU_SEEK_FAILED:
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not access status of transaction %u", xid),
                        errdetail("could not seek in file \"%s\" to offset %u: %m", path, offset)));
        break;
    case SLRU_READ_FAILED:
        ereport(ERROR,
                (errcode_for_file_access(),
                 errmsg("could not access status of transaction %u", xid),
                 errdetail("could not read from file \"%s\" at offset %u: %m", path, offset)));
        break;
    case SLRU_WRITE_FAILED:
        ereport(ERROR,
                (errcode_for_file_access(),
                 errmsg("could not access status of transaction %u", xid),
                 errdetail("could not write to file \"%s\" at offset %u: %m", path, offset)));
        break;
    case SLRU_FSYNC_FAILED:
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not access status of transaction %u", xid),
                        errdetail("could not fsync file \"%s\": %m", path)));
        break;
    case SLRU_CLOSE_FAILED:
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not access status of transaction %u", xid),
                        errdetail("could not close file \"%s\": %m", path)));
        break;
    }
    elog(ERROR, "unrecognized SimpleLru error cause: %d", int(slru_errcause));
}

/*
 * A slot for pageno: the slot already holding it, else an empty slot, else
 * the least recently used clean slot not holding the latest page, after
 * writing out or waiting for whatever occupies it.
 */
int SlruSelectLRUPage(SlruCtl ctl, int pageno)
{
    SlruShared shared = ctl->shared;
    for (;;) {
        for (int slotno = 0; slotno < NUM_SLRU_BUFFERS; slotno++)
            if (shared->page_number[slotno] == pageno &&
                shared->page_status[slotno] != SLRU_PAGE_EMPTY)
                return slotno;
        for (int slotno = 0; slotno < NUM_SLRU_BUFFERS; slotno++)
            if (shared->page_status[slotno] == SLRU_PAGE_EMPTY)
                return slotno;

        int bestslot = 0;
        int64 best_count = -1;
        for (int slotno = 0; slotno < NUM_SLRU_BUFFERS; slotno++) {
            if (shared->page_number[slotno] == shared->latest_page_number)
                continue;
            if (int64(shared->page_lru_count[slotno]) > best_count) {
                bestslot = slotno;
                best_count = shared->page_lru_count[slotno];
            }
        }

        if (shared->page_status[bestslot] == SLRU_PAGE_CLEAN)
            return bestslot;
        if (shared->page_status[bestslot] == SLRU_PAGE_READ_IN_PROGRESS)
            SlruWaitForRead(shared, bestslot);
        else
            SimpleLruWritePage(ctl, bestslot, nullptr);
    }
}

} // namespace

Size SimpleLruShmemSize(void)
{
    return add_size(SlruHeaderSize(), mul_size(NUM_SLRU_BUFFERS, BLCKSZ));
}

void SimpleLruInit(SlruCtl ctl, const char *name, LWLockId ctllock, const char *subdir)
{
    bool found;
    SlruShared shared =
        static_cast<SlruShared>(ShmemInitStruct(name, SimpleLruShmemSize(), &found));
    if (shared == nullptr)
        ereport(FATAL, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of shared memory")));

    if (!found) {
        Assert(!IsUnderZequhub);
        memset(shared, 0, sizeof(SlruSharedData));
        shared->ControlLock = ctllock;
        char *bufptr = reinterpret_cast<char *>(shared) + SlruHeaderSize();
        for (int slotno = 0; slotno < NUM_SLRU_BUFFERS; slotno++) {
            shared->page_buffer[slotno] = bufptr;
            shared->page_status[slotno] = SLRU_PAGE_EMPTY;
            shared->page_lru_count[slotno] = 1;
            shared->buffer_locks[slotno] = LWLockAssign();
            bufptr += BLCKSZ;
        }
    }

    ctl->shared = shared;
    ctl->do_fsync = true;
    StrNCpy(ctl->Dir, subdir, sizeof(ctl->Dir));
}

int SimpleLruZeroPage(SlruCtl ctl, int pageno)
{
    SlruShared shared = ctl->shared;
    int slotno = SlruSelectLRUPage(ctl, pageno);
    Assert(shared->page_status[slotno] == SLRU_PAGE_EMPTY ||
           shared->page_status[slotno] == SLRU_PAGE_CLEAN || shared->page_number[slotno] == pageno);

    shared->page_number[slotno] = pageno;
    shared->page_status[slotno] = SLRU_PAGE_DIRTY;
    SlruRecentlyUsed(shared, slotno);
    memset(shared->page_buffer[slotno], 0, BLCKSZ);
    shared->latest_page_number = pageno;
    return slotno;
}

int SimpleLruReadPage(SlruCtl ctl, int pageno, TransactionId xid)
{
    SlruShared shared = ctl->shared;
    for (;;) {
        int slotno = SlruSelectLRUPage(ctl, pageno);
        if (shared->page_number[slotno] == pageno &&
            shared->page_status[slotno] != SLRU_PAGE_EMPTY &&
            shared->page_status[slotno] != SLRU_PAGE_READ_IN_PROGRESS) {
            SlruRecentlyUsed(shared, slotno);
            return slotno;
        }

        /* Claim the slot; a read of the same page by another process is
         * waited for through the buffer lock below. */
        shared->page_number[slotno] = pageno;
        shared->page_status[slotno] = SLRU_PAGE_READ_IN_PROGRESS;
        SlruRecentlyUsed(shared, slotno);

        SlruAcquireBufferLock(shared, slotno);
        if (shared->page_number[slotno] != pageno ||
            shared->page_status[slotno] != SLRU_PAGE_READ_IN_PROGRESS) {
            LWLockRelease(shared->buffer_locks[slotno]);
            continue;
        }

        LWLockRelease(shared->ControlLock);
        bool ok = SlruPhysicalReadPage(ctl, pageno, slotno);
        LWLockAcquire(shared->ControlLock, LW_EXCLUSIVE);

        Assert(shared->page_number[slotno] == pageno &&
               shared->page_status[slotno] == SLRU_PAGE_READ_IN_PROGRESS);
        shared->page_status[slotno] = ok ? SLRU_PAGE_CLEAN : SLRU_PAGE_EMPTY;
        LWLockRelease(shared->buffer_locks[slotno]);
        if (!ok)
            SlruReportIOError(ctl, pageno, xid);

        SlruRecentlyUsed(shared, slotno);
        return slotno;
    }
}

namespace
{

void SimpleLruWritePage(SlruCtl ctl, int slotno, SlruFlushData *fdata)
{
    SlruShared shared = ctl->shared;
    int pageno = shared->page_number[slotno];
    if (shared->page_status[slotno] != SLRU_PAGE_DIRTY &&
        shared->page_status[slotno] != SLRU_PAGE_WRITE_IN_PROGRESS)
        return;

    SlruAcquireBufferLock(shared, slotno);
    /* Someone else may have written it, or taken the slot, meanwhile. */
    if (shared->page_number[slotno] != pageno ||
        (shared->page_status[slotno] != SLRU_PAGE_DIRTY &&
         shared->page_status[slotno] != SLRU_PAGE_WRITE_IN_PROGRESS)) {
        LWLockRelease(shared->buffer_locks[slotno]);
        return;
    }

    shared->page_status[slotno] = SLRU_PAGE_WRITE_IN_PROGRESS;
    LWLockRelease(shared->ControlLock);

    bool ok = SlruPhysicalWritePage(ctl, pageno, slotno, fdata);
    if (!ok && fdata != nullptr) {
        for (int i = 0; i < fdata->num_files; i++)
            close(fdata->fd[i]);
        fdata->num_files = 0;
    }

    LWLockAcquire(shared->ControlLock, LW_EXCLUSIVE);
    Assert(shared->page_number[slotno] == pageno);
    /* A page dirtied again during the write stays dirty. */
    if (shared->page_status[slotno] == SLRU_PAGE_WRITE_IN_PROGRESS)
        shared->page_status[slotno] = ok ? SLRU_PAGE_CLEAN : SLRU_PAGE_DIRTY;
    LWLockRelease(shared->buffer_locks[slotno]);
    if (!ok)
        SlruReportIOError(ctl, pageno, InvalidTransactionId);
}

} // namespace

void SimpleLruFlush(SlruCtl ctl)
{
    SlruShared shared = ctl->shared;
    SlruFlushData fdata;
    fdata.num_files = 0;

    LWLockAcquire(shared->ControlLock, LW_EXCLUSIVE);
    for (int slotno = 0; slotno < NUM_SLRU_BUFFERS; slotno++)
        SimpleLruWritePage(ctl, slotno, &fdata);
    LWLockRelease(shared->ControlLock);

    /* Each segment file was opened once; sync and close them all, then
     * report the first failure. */
    bool ok = true;
    int failedPage = 0;
    for (int i = 0; i < fdata.num_files; i++) {
        if (ctl->do_fsync && zq_fsync(fdata.fd[i]) != 0 && ok) {
            ok = SlruRecordError(SLRU_FSYNC_FAILED);
            failedPage = fdata.segno[i] * SLRU_PAGES_PER_SEGMENT;
        }
        if (close(fdata.fd[i]) != 0 && ok) {
            ok = SlruRecordError(SLRU_CLOSE_FAILED);
            failedPage = fdata.segno[i] * SLRU_PAGES_PER_SEGMENT;
        }
    }
    if (!ok)
        SlruReportIOError(ctl, failedPage, InvalidTransactionId);
}

void SimpleLruTruncate(SlruCtl ctl, int cutoffPage)
{
    SlruShared shared = ctl->shared;
    /* Whole segments only. */
    cutoffPage -= cutoffPage % SLRU_PAGES_PER_SEGMENT;

    LWLockAcquire(shared->ControlLock, LW_EXCLUSIVE);
restart:
    /* The page being filled is never old: if it seems so, the ids have
     * wrapped around too far and removing anything would lose live data. */
    if (ctl->PagePrecedes(shared->latest_page_number, cutoffPage)) {
        LWLockRelease(shared->ControlLock);
        ereport(LOG,
                (errmsg("could not truncate directory \"%s\": apparent wraparound", ctl->Dir)));
        return;
    }

    for (int slotno = 0; slotno < NUM_SLRU_BUFFERS; slotno++) {
        if (shared->page_status[slotno] == SLRU_PAGE_EMPTY ||
            !ctl->PagePrecedes(shared->page_number[slotno], cutoffPage))
            continue;
        if (shared->page_status[slotno] == SLRU_PAGE_CLEAN) {
            shared->page_status[slotno] = SLRU_PAGE_EMPTY;
            continue;
        }
        /* I/O on the page, or dirty: wait or write, then look again. */
        if (shared->page_status[slotno] == SLRU_PAGE_READ_IN_PROGRESS)
            SlruWaitForRead(shared, slotno);
        else
            SimpleLruWritePage(ctl, slotno, nullptr);
        goto restart;
    }
    LWLockRelease(shared->ControlLock);

    (void)SlruScanDirectory(ctl, cutoffPage, true);
}

bool SlruScanDirectory(SlruCtl ctl, int cutoffPage, bool doDeletions)
{
    cutoffPage -= cutoffPage % SLRU_PAGES_PER_SEGMENT;

    bool found = false;
    DIR *cldir = AllocateDir(ctl->Dir);
    struct dirent *clde;
    while ((clde = ReadDir(cldir, ctl->Dir)) != nullptr) {
        if (strlen(clde->d_name) != 4 || strspn(clde->d_name, "0123456789ABCDEF") != 4)
            continue;
        int segpage = int(strtol(clde->d_name, nullptr, 16)) * SLRU_PAGES_PER_SEGMENT;
        if (!ctl->PagePrecedes(segpage, cutoffPage))
            continue;
        found = true;
        if (doDeletions) {
            char path[MAXZQPATH];
            snprintf_path(path, sizeof(path), "%s/%s", ctl->Dir, clde->d_name);
            ereport(DEBUG2, (errmsg("removing file \"%s\"", path)));
            unlink(path);
        }
    }
    FreeDir(cldir);
    return found;
}

void SimpleLruZeroAndWritePage(SlruCtl ctl, int pageno)
{
    LWLockAcquire(ctl->shared->ControlLock, LW_EXCLUSIVE);
    int slotno = SimpleLruZeroPage(ctl, pageno);
    SimpleLruWritePage(ctl, slotno, nullptr);
    Assert(ctl->shared->page_status[slotno] == SLRU_PAGE_CLEAN);
    LWLockRelease(ctl->shared->ControlLock);
}

void SimpleLruLogZeroPage(RmgrId rmid, uint8 info, int pageno)
{
    XLogDataPiece rdata;
    rdata.data = reinterpret_cast<char *>(&pageno);
    rdata.len = sizeof(int);
    rdata.buffer = InvalidBuffer;
    rdata.bufferStd = false;
    rdata.next = nullptr;
    (void)XLogInsert(rmid, info | XLOG_NOT_TRANSACTIONAL, &rdata);
}
