/*
 * Buffer I/O in progress: starting, running, ending and aborting the reads
 * into and the writes from shared buffers.  Every such read and write goes
 * through here; the callers decide what to read (bufmgr.cpp) and what to
 * write (bufwrite.cpp).
 *
 * The I/O state of a buffer is its flags: BUF_IO_IN_PROGRESS while one
 * backend reads or writes it, BUF_IO_ERROR after an I/O that an error
 * interrupted, BUF_JUST_DIRTIED for a change since the current write
 * started.  Invariant: BUF_IO_IN_PROGRESS is set exactly while the backend
 * that set it holds the buffer's io_lock exclusive and lists the buffer
 * here, in one of
 *   - InProgressBuf: its one input I/O of a block read alone, from
 *     StartBufferIO to TerminateBufferIO;
 *   - RunBufs: the input I/Os of its one read-ahead run, from StartReadRun
 *     (which takes over the first block's I/O from InProgressBuf) and
 *     JoinReadRun to ReadBufferRun (which hands the first back);
 *   - WriteBufs: the output I/Os of its one write run, consecutive blocks
 *     of one relation, from StartBufferWrite to WriteBufferRun.
 * Other backends wait for an I/O by taking io_lock shared (WaitIO).  After
 * an error, AbortBufferIO ends every I/O listed here with BUF_IO_ERROR: a
 * buffer whose read failed stays not valid and the next reader reads it
 * again; one whose write failed stays dirty and is written again later.
 *
 * A write run holds a pin and a share content lock on each of its buffers,
 * so a page may get hint-bit changes while it is written: BUF_JUST_DIRTIED
 * is cleared just before the write call, and a buffer that has it set again
 * when the write ends stays dirty.  The run first flushes the WAL up to the
 * latest page LSN of its pages (the WAL rule, once for the whole run).
 */
#include "server/foundation/elog.h"
#include "server/storage/buffer/buf_internals.h"
#include "server/transam/xlog.h"

/* This backend's I/Os in progress (see above). */
static BufferDesc *InProgressBuf = nullptr;
static BufferDesc *RunBufs[READ_AHEAD_BLOCKS];
static int RunCount = 0;
static BufferDesc *WriteBufs[WRITE_RUN_BLOCKS];
static int WriteCount = 0;

namespace
{

/* Starts an I/O on buf, waiting for one in progress to end (or, !wait,
 * giving up if it is busy); false when that one did what was wanted. */
bool start_io(BufferDesc *buf, bool forInput, bool wait)
{
    for (;;) {
        if (wait)
            LWLockAcquire(buf->io_lock, LW_EXCLUSIVE);
        else if (!LWLockConditionalAcquire(buf->io_lock, LW_EXCLUSIVE))
            return false;
        LockBufHdr(buf);
        if (!(buf->flags & BUF_IO_IN_PROGRESS))
            break;
        /* The owner of the I/O is recovering from an error: wait for it. */
        UnlockBufHdr(buf);
        LWLockRelease(buf->io_lock);
        if (!wait)
            return false;
        WaitIO(buf);
    }

    bool done = forInput ? (buf->flags & BUF_VALID) != 0 : (buf->flags & BUF_DIRTY) == 0;
    if (done) {
        /* Someone else did the I/O. */
        UnlockBufHdr(buf);
        LWLockRelease(buf->io_lock);
        return false;
    }
    BufSetFlags(buf, BUF_IO_IN_PROGRESS);
    UnlockBufHdr(buf);
    return true;
}

/* start_io for the next buffer of a run: one that starts is added to the
 * run's buffers. */
bool start_run_io(BufferDesc *buf, bool forInput, bool wait, BufferDesc **run, int *count)
{
    if (!start_io(buf, forInput, wait))
        return false;
    run[(*count)++] = buf;
    return true;
}

void terminate_io(BufferDesc *buf, bool clear_dirty, unsigned set_flag_bits)
{
    LockBufHdr(buf);
    /* The flag ends while we still hold io_lock: a waiter woken by its
     * release must find the I/O over. */
    Assert(buf->flags & BUF_IO_IN_PROGRESS);
    Assert(LWLockHeldByMeInMode(buf->io_lock, LW_EXCLUSIVE));
    BufClearFlags(buf, BUF_IO_IN_PROGRESS | BUF_IO_ERROR);
    if (clear_dirty && !(buf->flags & BUF_JUST_DIRTIED))
        BufClearFlags(buf, BUF_DIRTY);
    BufSetFlags(buf, set_flag_bits);
    UnlockBufHdr(buf);
    LWLockRelease(buf->io_lock);
}

/* Ends an I/O of ours that an error interrupted. */
void abort_io(BufferDesc *buf, bool forInput)
{
    /* Our lightweight locks were released by error recovery; waiters spin
     * in WaitIO until we finish here. */
    LWLockAcquire(buf->io_lock, LW_EXCLUSIVE);
    LockBufHdr(buf);
    Assert(buf->flags & BUF_IO_IN_PROGRESS);
    unsigned sv_flags = buf->flags;
    UnlockBufHdr(buf);
    if (forInput) {
        Assert(!(sv_flags & BUF_DIRTY) && !(sv_flags & BUF_VALID));
    } else if (sv_flags & BUF_IO_ERROR) {
        /* Pinned, so the tag can be read without the spinlock.  The buffer
         * stays dirty: the write is tried again later. */
        ereport(WARNING,
                (errcode(ERRCODE_IO_ERROR),
                 errmsg("could not write block %u of %u/%u/%u", buf->tag.blockNum,
                        buf->tag.rnode.spcNode, buf->tag.rnode.dbNode, buf->tag.rnode.relNode),
                 errdetail("Multiple failures --- write error may be permanent.")));
    }
    terminate_io(buf, false, BUF_IO_ERROR);
}

} // namespace

/* ---- A block read alone ---- */

bool StartBufferIO(BufferDesc *buf)
{
    Assert(InProgressBuf == nullptr);
    if (!start_io(buf, true, true))
        return false;
    InProgressBuf = buf;
    return true;
}

void TerminateBufferIO(BufferDesc *buf, bool clear_dirty, int set_flag_bits)
{
    Assert(buf == InProgressBuf);
    InProgressBuf = nullptr;
    terminate_io(buf, clear_dirty, unsigned(set_flag_bits));
}

/* ---- Read-ahead runs ---- */

void StartReadRun(BufferDesc *first)
{
    /* The first block's I/O now belongs to the run, which an error ends
     * as a whole. */
    Assert(InProgressBuf == first && RunCount == 0);
    RunBufs[RunCount++] = first;
    InProgressBuf = nullptr;
}

bool JoinReadRun(BufferDesc *buf)
{
    Assert(RunCount > 0 && RunCount < READ_AHEAD_BLOCKS);
    /* Someone who found it in the table meanwhile may be reading it: never
     * wait for that while holding the run's other I/Os. */
    return start_run_io(buf, true, false, RunBufs, &RunCount);
}

int ReadBufferRun(SMgrRelation reln)
{
    Assert(RunCount > 0);
    BufferDesc *first = RunBufs[0];
    int count = RunCount;
    char *pages[READ_AHEAD_BLOCKS];
    for (int i = 0; i < count; i++)
        pages[i] = BufHdrGetBlock(RunBufs[i]);
    /* An error leaves the whole run to AbortBufferIO. */
    int nread = smgrreadv(reln, first->tag.blockNum, pages, count);

    while (RunCount > 1) {
        int i = RunCount - 1;
        BufferDesc *buf = RunBufs[i];
        bool sound = i < nread && PageHeaderIsValid(reinterpret_cast<PageHeader>(pages[i]));
        RunCount--;
        terminate_io(buf, false, sound ? BUF_VALID : 0);
        UnpinBuffer(buf, true, false);
    }
    RunCount = 0;
    InProgressBuf = first;
    return count;
}

/* ---- Write runs ---- */

bool StartBufferWrite(BufferDesc *buf, bool wait)
{
    Assert(WriteCount < WRITE_RUN_BLOCKS);
    Assert(WriteCount == 0 || (RelFileNodeEquals(buf->tag.rnode, WriteBufs[0]->tag.rnode) &&
                               buf->tag.blockNum == WriteBufs[0]->tag.blockNum + WriteCount));
    return start_run_io(buf, false, wait, WriteBufs, &WriteCount);
}

void WriteBufferRun(SMgrRelation reln)
{
    Assert(WriteCount > 0);
    char *pages[WRITE_RUN_BLOCKS];
    XLogRecPtr lsn = {0, 0};
    for (int i = 0; i < WriteCount; i++) {
        pages[i] = BufHdrGetBlock(WriteBufs[i]);
        XLogRecPtr pageLsn = PageGetLSN(pages[i]);
        if (XLByteLT(lsn, pageLsn))
            lsn = pageLsn;
    }
    /* The WAL rule, once for the whole run. */
    XLogFlush(lsn);

    /* From here on a change to a page (a hint bit under a share lock) sets
     * BUF_JUST_DIRTIED again and keeps its buffer dirty. */
    for (int i = 0; i < WriteCount; i++) {
        LockBufHdr(WriteBufs[i]);
        BufClearFlags(WriteBufs[i], BUF_JUST_DIRTIED);
        UnlockBufHdr(WriteBufs[i]);
    }
    smgrwritev(reln, WriteBufs[0]->tag.blockNum, pages, WriteCount, false);
    BufferFlushCount += WriteCount;

    /* Each is forgotten before it is ended, as in AbortBufferIO. */
    while (WriteCount > 0) {
        BufferDesc *buf = WriteBufs[--WriteCount];
        terminate_io(buf, true, 0);
    }
}

/* ---- Waiting, and ending after an error ---- */

void WaitIO(BufferDesc *buf)
{
    /* Loop: error recovery of the I/O owner releases io_lock before it
     * clears the flag. */
    for (;;) {
        LockBufHdr(buf);
        unsigned sv_flags = buf->flags;
        UnlockBufHdr(buf);
        if (!(sv_flags & BUF_IO_IN_PROGRESS))
            return;
        LWLockAcquire(buf->io_lock, LW_SHARED);
        LWLockRelease(buf->io_lock);
    }
}

void AbortBufferIO(void)
{
    /* Each is forgotten before it is ended: an error while ending one must
     * not end it twice. */
    while (RunCount > 0) {
        BufferDesc *buf = RunBufs[--RunCount];
        abort_io(buf, true);
    }
    while (WriteCount > 0) {
        BufferDesc *buf = WriteBufs[--WriteCount];
        abort_io(buf, false);
    }
    BufferDesc *buf = InProgressBuf;
    if (buf == nullptr)
        return;
    InProgressBuf = nullptr;
    abort_io(buf, true);
}
