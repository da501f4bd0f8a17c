/*
 * Simple LRU page cache: the shared cache of the four transaction-status
 * logs (commit log, subtransaction parents, multixact offsets and members).
 *
 * Each log is an array of small fixed-size entries indexed by an id that
 * wraps around 2^32.  It is stored as a directory of segment files
 * "%04X" (segment number = page / 32) of 32 pages of 8192 bytes, and cached
 * in shared memory in 8 page buffers with least-recently-used replacement.
 * The latest page (the one being filled) is never chosen as a victim.  Which
 * page is older is decided by the log's own circular page order.
 *
 * Locking: the log's control lock guards every buffer header; each buffer's
 * own lock is held exclusive during its physical read or write, so the
 * control lock can be dropped during I/O.  Buffer locks are taken
 * conditionally while the control lock is held; on failure the control lock
 * is released first, and the slot is examined again afterwards.  Waiting for
 * someone else's read is done by taking the buffer lock shared.
 *
 * Every operation but SimpleLruInit, SimpleLruFlush, SimpleLruTruncate and
 * SlruScanDirectory is called with the control lock held exclusive and
 * returns with it held.  I/O errors are reported only once the page state is
 * consistent again (empty after a failed read, dirty after a failed write).
 */
#ifndef ZQ_TRANSAM_SLRU_H
#define ZQ_TRANSAM_SLRU_H

#include "server/foundation/c.h"
#include "server/storage/lwlock.h"
#include "server/transam/xlog.h"

#define NUM_SLRU_BUFFERS 8
#define SLRU_PAGES_PER_SEGMENT 32

typedef enum SlruPageStatus {
    SLRU_PAGE_EMPTY = 0,
    SLRU_PAGE_READ_IN_PROGRESS = 1,
    SLRU_PAGE_CLEAN = 2,
    SLRU_PAGE_DIRTY = 3,
    SLRU_PAGE_WRITE_IN_PROGRESS = 4
} SlruPageStatus;

/* The shared part of one log, followed by its page buffers. */
typedef struct SlruSharedData {
    LWLockId ControlLock;
    char *page_buffer[NUM_SLRU_BUFFERS];
    int32 page_status[NUM_SLRU_BUFFERS]; /* SlruPageStatus */
    int32 page_number[NUM_SLRU_BUFFERS];
    uint32 page_lru_count[NUM_SLRU_BUFFERS];
    LWLockId buffer_locks[NUM_SLRU_BUFFERS];
    int32 latest_page_number; /* the page being filled */
} SlruSharedData;

typedef SlruSharedData *SlruShared;

/* The process-local handle of one log. */
typedef struct SlruCtlData {
    SlruShared shared;
    bool do_fsync; /* sync segment files when written (off for subtransactions) */
    /* Is page1 older than page2, in the log's circular order? */
    bool (*PagePrecedes)(int page1, int page2);
    char Dir[64]; /* directory, relative to the data directory */
} SlruCtlData;

typedef SlruCtlData *SlruCtl;

/* Open segment files of one flush (at most one per buffer). */
typedef struct SlruFlushData {
    int num_files;
    int fd[NUM_SLRU_BUFFERS];
    int segno[NUM_SLRU_BUFFERS];
} SlruFlushData;

Size SimpleLruShmemSize(void);
void SimpleLruInit(SlruCtl ctl, const char *name, LWLockId ctllock, const char *subdir);
int SimpleLruZeroPage(SlruCtl ctl, int pageno);
/* xid is only named in the error message of a failed read. */
int SimpleLruReadPage(SlruCtl ctl, int pageno, TransactionId xid);
void SimpleLruFlush(SlruCtl ctl);
void SimpleLruTruncate(SlruCtl ctl, int cutoffPage);
bool SlruScanDirectory(SlruCtl ctl, int cutoffPage, bool doDeletions);

/* Zeroes a page and writes it out at once (bootstrap, replay); takes the
 * control lock itself. */
void SimpleLruZeroAndWritePage(SlruCtl ctl, int pageno);
/* The WAL record of a zeroed page of a log: the page number as its data. */
void SimpleLruLogZeroPage(RmgrId rmid, uint8 info, int pageno);

#endif
