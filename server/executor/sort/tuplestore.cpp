/*
 * Tuple stores (see tuplestore.h).
 *
 * States: in memory -> (budget exceeded) writing the file -> (a read)
 * reading the file -> (an append) writing -> ...; the file, once made,
 * stays until the end.  The file has one read/write position, so while
 * writing the read position is kept aside (readpos, meaningless when
 * eof_reached: the reader is at the end, which is where the writer is) and
 * while reading the write position (writepos, the end of the file).
 *
 * Reading keeps the contract of sort_common.h, in memory and in the file; an
 * append while the reader is at the end keeps current equal to the count,
 * so the reader stays behind the new tuple.
 *
 * File records: a 4-byte length word (the tuple's stored length + 4), the
 * stored tuple, and with random access the same word again; the end of the
 * file ends the sequence.  Without the trailing words a record cannot be
 * found from its end, so backward reading needs random access.
 *
 * Memory: the array and every tuple copy are charged by their allocator
 * chunk size; writing a tuple to the file credits and frees it.
 */
#include "server/executor/sort/tuplestore.h"

#include <cstdio>

#include "server/executor/sort/sort_common.h"
#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/foundation/palloc_typed.h"
#include "server/storage/file/buffile.h"

namespace
{

enum TupStoreStatus {
    TSS_INMEM = 0,     /* tuples in memtuples */
    TSS_WRITEFILE = 1, /* the file is positioned for writing */
    TSS_READFILE = 2   /* the file is positioned for reading */
};

} // namespace

struct TuplestoreState {
    TupStoreStatus status;
    bool randomAccess;
    bool interXact;
    int64 availMem;  /* lacking when below zero */
    BufFile *myfile; /* null while in memory */

    HeapTuple *memtuples;
    int memtupcount;
    int memtupsize;

    bool eof_reached;
    int current; /* next index to read, in memory */

    int readpos_file; /* saved read position, while writing */
    off_t readpos_offset;
    int writepos_file; /* saved write position, while reading */
    off_t writepos_offset;

    int markpos_current; /* the mark: index in memory, or file position */
    int markpos_file;
    off_t markpos_offset;
};

namespace
{

using zq_sort_common::FREEMEM;
using zq_sort_common::LACKMEM;
using zq_sort_common::USEMEM;

static HeapTuple copytup_heap(TuplestoreState *state, HeapTuple tuple)
{
    HeapTuple copy = heap_copytuple(tuple);
    USEMEM(state, GetMemoryChunkSpace(copy));
    return copy;
}

static void write_or_fail(TuplestoreState *state, const void *ptr, size_t size)
{
    if (BufFileWrite(state->myfile, ptr, size) != size)
        elog(ERROR, "write failed");
}

/* Appends the tuple's record to the file; the tuple stays the caller's. */
static void writerecord_heap(TuplestoreState *state, HeapTuple tuple)
{
    unsigned int tuplen = tuple->t_len + sizeof(unsigned int);
    write_or_fail(state, &tuplen, sizeof(tuplen));
    write_or_fail(state, tuple->t_data, tuple->t_len);
    if (state->randomAccess)
        write_or_fail(state, &tuplen, sizeof(tuplen));
}

/* Moves a tuple held in memory to the file, crediting and freeing it. */
static void writetup_heap(TuplestoreState *state, HeapTuple tuple)
{
    writerecord_heap(state, tuple);
    FREEMEM(state, GetMemoryChunkSpace(tuple));
    heap_freetuple(tuple);
}

/* A fresh tuple of the stored length len - 4, its data right after the
 * record; the file is left after its record. */
static HeapTuple readtup_heap(TuplestoreState *state, unsigned int len)
{
    if (len < sizeof(unsigned int))
        elog(ERROR, "unexpected end of data");
    unsigned int tuplen = len - sizeof(unsigned int);
    HeapTuple tuple = zq_sort_common::alloc_heap_tuple(tuplen);
    if (BufFileRead(state->myfile, tuple->t_data, tuplen) != tuplen)
        elog(ERROR, "unexpected end of data");
    if (state->randomAccess) {
        unsigned int trailing;
        if (BufFileRead(state->myfile, &trailing, sizeof(trailing)) != sizeof(trailing))
            elog(ERROR, "unexpected end of data");
    }
    return tuple;
}

/* The next length word; 0 at the end of the file when eofOK. */
static unsigned int getlen(TuplestoreState *state, bool eofOK)
{
    unsigned int len;
    size_t nbytes = BufFileRead(state->myfile, &len, sizeof(len));
    if (nbytes == sizeof(len))
        return len;
    if (nbytes != 0)
        elog(ERROR, "unexpected end of tape");
    if (!eofOK)
        elog(ERROR, "unexpected end of data");
    return 0;
}

static void tell(TuplestoreState *state, int *fileno, off_t *offset)
{
    BufFileTell(state->myfile, fileno, offset);
}

/* The buffer of the file a store spills to: 64 KB moved per system call
 * instead of 8 KB. */
constexpr int TUPLESTORE_FILE_BUFFER = 8 * BLCKSZ;

/* Moves every tuple in memory to a new file, recording where the read
 * position and the mark fall (an index equal to the count is the end). */
static void dumptuples(TuplestoreState *state)
{
    /* Its rows are mostly written once and read through in order. */
    state->myfile = BufFileCreateTempBuffered(state->interXact, TUPLESTORE_FILE_BUFFER);
    state->status = TSS_WRITEFILE;
    for (int i = 0;; i++) {
        if (i == state->current)
            tell(state, &state->readpos_file, &state->readpos_offset);
        if (i == state->markpos_current)
            tell(state, &state->markpos_file, &state->markpos_offset);
        if (i >= state->memtupcount)
            break;
        writetup_heap(state, state->memtuples[i]);
    }
    state->memtupcount = 0;
}

static void append_in_memory(TuplestoreState *state, HeapTuple tuple)
{
    if (state->memtupcount >= state->memtupsize) {
        FREEMEM(state, GetMemoryChunkSpace(state->memtuples));
        Size newsize = Size(state->memtupsize) * 2;
        state->memtuples = repalloc_array(state->memtuples, newsize);
        state->memtupsize = int(newsize);
        USEMEM(state, GetMemoryChunkSpace(state->memtuples));
    }
    state->memtuples[state->memtupcount++] = tuple;
    /* A reader at the end stays behind the new tuple. */
    if (state->eof_reached)
        state->current = state->memtupcount;
    if (LACKMEM(state))
        dumptuples(state);
}

/*
 * Backward reading of the file: the position is after the record returned
 * last, or at the end of the file.  Step back over that record's trailing
 * length word to find it, and over one more record to find the one before.
 */
static HeapTuple gettuple_file_backward(TuplestoreState *state)
{
    const off_t word = sizeof(unsigned int);
    if (BufFileSeek(state->myfile, 0, -word, SEEK_CUR) != 0)
        return nullptr; /* at the start */
    unsigned int tuplen = getlen(state, false);
    if (state->eof_reached)
        state->eof_reached = false; /* the last tuple comes again */
    else {
        /* To the trailing word of the record before. */
        if (BufFileSeek(state->myfile, 0, -off_t(tuplen) - 2 * word, SEEK_CUR) != 0) {
            /* That was the first record: back to the start of the file. */
            if (BufFileSeek(state->myfile, 0, -off_t(tuplen) - word, SEEK_CUR) != 0)
                elog(ERROR, "bogus tuple length in backward scan");
            return nullptr;
        }
        tuplen = getlen(state, false);
    }
    /* The length word counts itself: this lands on the tuple. */
    if (BufFileSeek(state->myfile, 0, -off_t(tuplen), SEEK_CUR) != 0)
        elog(ERROR, "bogus tuple length in backward scan");
    return readtup_heap(state, tuplen);
}

} // namespace

TuplestoreState *tuplestore_begin_heap(bool randomAccess, bool interXact, int maxKBytes)
{
    TuplestoreState *state = palloc0_object(TuplestoreState);
    state->status = TSS_INMEM;
    state->randomAccess = randomAccess;
    state->interXact = interXact;
    state->availMem = int64(maxKBytes) * 1024;
    state->myfile = nullptr;
    state->memtupcount = 0;
    state->memtupsize = 1024;
    state->memtuples = palloc_array(HeapTuple, state->memtupsize);
    USEMEM(state, GetMemoryChunkSpace(state->memtuples));
    state->eof_reached = false;
    state->current = 0;
    return state;
}

void tuplestore_puttuple(TuplestoreState *state, HeapTuple tuple)
{
    /* Once the store is in its file a tuple goes there straight from the
     * caller's copy: no copy of the store's own is needed. */
    switch (state->status) {
    case TSS_INMEM:
        append_in_memory(state, copytup_heap(state, tuple));
        return;
    case TSS_WRITEFILE:
        writerecord_heap(state, tuple);
        return;
    case TSS_READFILE:
        /* Keep the reader's place (unless it is the end) and append. */
        if (!state->eof_reached)
            tell(state, &state->readpos_file, &state->readpos_offset);
        if (BufFileSeek(state->myfile, state->writepos_file, state->writepos_offset, SEEK_SET) != 0)
            elog(ERROR, "seek to EOF failed");
        state->status = TSS_WRITEFILE;
        writerecord_heap(state, tuple);
        return;
    }
    elog(ERROR, "invalid tuplestore state");
}

HeapTuple tuplestore_gettuple(TuplestoreState *state, bool forward, bool *should_free)
{
    *should_free = false;
    /* Without trailing length words no record can be found from its end;
     * refused in memory too, so a caller cannot depend on the store's size. */
    if (!forward && !state->randomAccess)
        elog(ERROR, "backward scan of tuplestore requires random access");
    switch (state->status) {
    case TSS_INMEM: {
        HeapTuple tuple = nullptr;
        zq_sort_common::read_in_memory(state->memtuples, state->memtupcount, &state->current,
                                       &state->eof_reached, forward, &tuple);
        return tuple; /* the store's own: *should_free stays false */
    }
    case TSS_WRITEFILE:
        /* The reader at the end stays there. */
        if (forward && state->eof_reached)
            return nullptr;
        tell(state, &state->writepos_file, &state->writepos_offset);
        if (!state->eof_reached &&
            BufFileSeek(state->myfile, state->readpos_file, state->readpos_offset, SEEK_SET) != 0)
            elog(ERROR, "seek failed");
        state->status = TSS_READFILE;
        [[fallthrough]];
    case TSS_READFILE: {
        *should_free = true;
        if (!forward)
            return gettuple_file_backward(state);
        unsigned int tuplen = getlen(state, true);
        if (tuplen == 0) {
            state->eof_reached = true;
            return nullptr;
        }
        return readtup_heap(state, tuplen);
    }
    }
    elog(ERROR, "invalid tuplestore state");
    return nullptr;
}

bool tuplestore_ateof(TuplestoreState *state)
{
    return state->eof_reached;
}

void tuplestore_rescan(TuplestoreState *state)
{
    switch (state->status) {
    case TSS_INMEM:
        state->current = 0;
        break;
    case TSS_WRITEFILE:
        state->readpos_file = 0;
        state->readpos_offset = 0;
        break;
    case TSS_READFILE:
        if (BufFileSeek(state->myfile, 0, 0, SEEK_SET) != 0)
            elog(ERROR, "seek to start failed");
        break;
    default:
        elog(ERROR, "invalid tuplestore state");
    }
    state->eof_reached = false;
}

void tuplestore_markpos(TuplestoreState *state)
{
    switch (state->status) {
    case TSS_INMEM:
        state->markpos_current = state->current;
        break;
    case TSS_WRITEFILE:
        if (state->eof_reached)
            tell(state, &state->markpos_file, &state->markpos_offset); /* the end */
        else {
            state->markpos_file = state->readpos_file;
            state->markpos_offset = state->readpos_offset;
        }
        break;
    case TSS_READFILE:
        tell(state, &state->markpos_file, &state->markpos_offset);
        break;
    default:
        elog(ERROR, "invalid tuplestore state");
    }
}

void tuplestore_restorepos(TuplestoreState *state)
{
    switch (state->status) {
    case TSS_INMEM:
        state->current = state->markpos_current;
        break;
    case TSS_WRITEFILE:
        state->readpos_file = state->markpos_file;
        state->readpos_offset = state->markpos_offset;
        break;
    case TSS_READFILE:
        if (BufFileSeek(state->myfile, state->markpos_file, state->markpos_offset, SEEK_SET) != 0)
            elog(ERROR, "tuplestore_restorepos failed");
        break;
    default:
        elog(ERROR, "invalid tuplestore state");
    }
    state->eof_reached = false;
}

void tuplestore_end(TuplestoreState *state)
{
    if (state->myfile != nullptr)
        BufFileClose(state->myfile);
    for (int i = 0; i < state->memtupcount; i++)
        heap_freetuple(state->memtuples[i]);
    pfree(state->memtuples);
    pfree(state);
}
