/*
 * Tuple sort: the machinery common to every kind of sorted item (see
 * tuplesort.h and tuplesort_internal.h).
 *
 * Memory accounting: availMem starts at the budget; every item copied in or
 * read back is charged by its allocator chunk size, every item written out
 * or handed to the caller is credited, and growing an array credits the old
 * chunk and charges the new one.  The sort goes external as soon as the
 * budget is exceeded while loading.
 *
 * Reading in memory: current is the index of the next item forward; after
 * the last item eof_reached is set instead of advancing, so a backward read
 * then returns the last item again.  Reading a tape keeps the same contract
 * with the trailing length words of random-access records.
 */
#include "server/executor/sort/tuplesort_internal.h"

#include "port/zq_sort.h"

bool trace_sort = false;

using namespace zq_tuplesort;

namespace zq_tuplesort {

TuplesortState *tuplesort_begin_common(int workMem, bool randomAccess)
{
    TuplesortState *state = palloc0_object(TuplesortState);
    if (trace_sort)
        zq_rusage_init(&state->ru_start);
    state->status = TSS_INITIAL;
    state->randomAccess = randomAccess;
    state->allowedMem = int64(workMem) * 1024;
    state->availMem = state->allowedMem;
    state->tapeset = nullptr;
    state->memtupcount = 0;
    state->memtupsize = 1024;
    state->memtuples = palloc_array(void *, state->memtupsize);
    USEMEM(state, GetMemoryChunkSpace(state->memtuples));
    state->memtupindex = nullptr;
    state->currentRun = 0;
    state->result_tape = -1;
    return state;
}

void grow_memtuples(TuplesortState *state)
{
    int newsize = state->memtupsize * 2;
    FREEMEM(state, GetMemoryChunkSpace(state->memtuples));
    state->memtuples = static_cast<void **>(
        repalloc(state->memtuples, palloc_array_size<void *>(Size(newsize))));
    USEMEM(state, GetMemoryChunkSpace(state->memtuples));
    if (state->memtupindex != nullptr) {
        FREEMEM(state, GetMemoryChunkSpace(state->memtupindex));
        state->memtupindex = static_cast<int *>(
            repalloc(state->memtupindex, palloc_array_size<int>(Size(newsize))));
        USEMEM(state, GetMemoryChunkSpace(state->memtupindex));
    }
    state->memtupsize = newsize;
}

void puttuple_common(TuplesortState *state, void *tuple)
{
    switch (state->status) {
    case TSS_INITIAL:
        if (state->memtupcount >= state->memtupsize)
            grow_memtuples(state);
        state->memtuples[state->memtupcount++] = tuple;
        if (LACKMEM(state)) {
            inittapes(state);
            dumptuples(state, false);
        }
        return;
    case TSS_BUILDRUNS:
        /*
         * The heap top is the next item of the current run; an item not
         * below it can still join that run, a smaller one waits for the
         * next.
         */
        Assert(state->memtupcount > 0);
        if (state->comparetup(state, tuple, state->memtuples[0]) >= 0)
            tuplesort_heap_insert(state, tuple, state->currentRun, true);
        else
            tuplesort_heap_insert(state, tuple, state->currentRun + 1, true);
        dumptuples(state, false);
        return;
    default:
        elog(ERROR, "invalid tuplesort state");
    }
}

/* Heap entries compare by run number first while runs are being built. */
static inline int heapcompare(TuplesortState *state, void *tup1, int index1, void *tup2, int index2,
                              bool checkIndex)
{
    if (checkIndex && index1 != index2)
        return index1 < index2 ? -1 : 1;
    return state->comparetup(state, tup1, tup2);
}

void tuplesort_heap_insert(TuplesortState *state, void *tuple, int tupleindex, bool checkIndex)
{
    if (state->memtupcount >= state->memtupsize)
        grow_memtuples(state);
    void **memtuples = state->memtuples;
    int *memtupindex = state->memtupindex;
    int j = state->memtupcount++;
    while (j > 0) {
        int i = (j - 1) >> 1;
        if (heapcompare(state, tuple, tupleindex, memtuples[i], memtupindex[i], checkIndex) >= 0)
            break;
        memtuples[j] = memtuples[i];
        memtupindex[j] = memtupindex[i];
        j = i;
    }
    memtuples[j] = tuple;
    memtupindex[j] = tupleindex;
}

void tuplesort_heap_siftup(TuplesortState *state, bool checkIndex)
{
    void **memtuples = state->memtuples;
    int *memtupindex = state->memtupindex;
    if (--state->memtupcount <= 0)
        return;
    int n = state->memtupcount;
    void *tuple = memtuples[n];
    int tupindex = memtupindex[n];
    int i = 0;
    for (;;) {
        int j = 2 * i + 1;
        if (j >= n)
            break;
        if (j + 1 < n && heapcompare(state, memtuples[j], memtupindex[j], memtuples[j + 1],
                                     memtupindex[j + 1], checkIndex) > 0)
            j++;
        if (heapcompare(state, tuple, tupindex, memtuples[j], memtupindex[j], checkIndex) <= 0)
            break;
        memtuples[i] = memtuples[j];
        memtupindex[i] = memtupindex[j];
        i = j;
    }
    memtuples[i] = tuple;
    memtupindex[i] = tupindex;
}

unsigned int getlen(TuplesortState *state, int tapenum, bool eofOK)
{
    unsigned int len;
    if (LogicalTapeRead(state->tapeset, tapenum, &len, sizeof(len)) != sizeof(len))
        elog(ERROR, "unexpected end of tape");
    if (len == 0 && !eofOK)
        elog(ERROR, "unexpected end of data");
    return len;
}

void markrunend(TuplesortState *state, int tapenum)
{
    unsigned int len = 0;
    LogicalTapeWrite(state->tapeset, tapenum, &len, sizeof(len));
}

void writerecord(TuplesortState *state, int tapenum, const void *head, size_t headlen,
                 const void *body, size_t bodylen)
{
    size_t total = headlen + bodylen + sizeof(unsigned int);
    /* Items live in palloc'd memory, which is far below 4 GB per chunk. */
    Assert(total < size_t(UINT32_MAX));
    unsigned int len = unsigned(total);
    LogicalTapeWrite(state->tapeset, tapenum, &len, sizeof(len));
    LogicalTapeWrite(state->tapeset, tapenum, head, headlen);
    if (bodylen > 0)
        LogicalTapeWrite(state->tapeset, tapenum, body, bodylen);
    if (state->randomAccess)
        LogicalTapeWrite(state->tapeset, tapenum, &len, sizeof(len));
}

void readbody(TuplesortState *state, int tapenum, void *body, size_t len)
{
    if (LogicalTapeRead(state->tapeset, tapenum, body, len) != len)
        elog(ERROR, "unexpected end of data");
    if (state->randomAccess) {
        unsigned int trailing;
        if (LogicalTapeRead(state->tapeset, tapenum, &trailing, sizeof(trailing)) !=
            sizeof(trailing))
            elog(ERROR, "unexpected end of data");
    }
}

static int qsort_comparetup(const void *a, const void *b, void *arg)
{
    TuplesortState *state = static_cast<TuplesortState *>(arg);
    return state->comparetup(state, *static_cast<void *const *>(a),
                             *static_cast<void *const *>(b));
}

/* In-memory reading: see the top of the file. */
static void *gettuple_in_memory(TuplesortState *state, bool forward)
{
    if (forward) {
        if (state->current < state->memtupcount)
            return state->memtuples[state->current++];
        state->eof_reached = true;
        return nullptr;
    }
    if (state->current <= 0)
        return nullptr;
    if (state->eof_reached)
        state->eof_reached = false; /* the last item comes again */
    else {
        state->current--; /* the item before the one returned last */
        if (state->current <= 0)
            return nullptr;
    }
    return state->memtuples[state->current - 1];
}

/*
 * Backward reading of a tape: the position is after the record returned
 * last (or after the end-of-run word).  Each record ends with its length
 * word, so step back over it to find the record before.
 */
static void *gettuple_tape_backward(TuplesortState *state)
{
    LogicalTapeSet *lts = state->tapeset;
    int tape = state->result_tape;
    const size_t word = sizeof(unsigned int);
    if (state->eof_reached) {
        /* Back over the end-of-run word and the last trailing word. */
        if (!LogicalTapeBackspace(lts, tape, 2 * word))
            return nullptr; /* empty tape */
        state->eof_reached = false;
    } else {
        if (!LogicalTapeBackspace(lts, tape, word))
            return nullptr;
        unsigned int tuplen = getlen(state, tape, false);
        /* To the trailing word of the record before that one. */
        if (!LogicalTapeBackspace(lts, tape, tuplen + 2 * word)) {
            /* That was the first record: leave the position at the start. */
            if (!LogicalTapeBackspace(lts, tape, tuplen + word))
                elog(ERROR, "bogus tuple length in backward scan");
            return nullptr;
        }
    }
    unsigned int tuplen = getlen(state, tape, false);
    /* The length word counts itself, so this lands on the body. */
    if (!LogicalTapeBackspace(lts, tape, tuplen))
        elog(ERROR, "bogus tuple length in backward scan");
    return state->readtup(state, tape, tuplen);
}

/* Final merge: the heap top is the next item. */
static void *gettuple_final_merge(TuplesortState *state)
{
    if (state->memtupcount == 0)
        return nullptr;
    int srcTape = state->memtupindex[0];
    void *tup = state->memtuples[0];
    /* It becomes the caller's: no longer charged to the sort. */
    Size tuplen = GetMemoryChunkSpace(tup);
    FREEMEM(state, tuplen);
    state->mergeavailmem[srcTape] += int64(tuplen);
    tuplesort_heap_siftup(state, false);
    merge_next_from_tape(state, srcTape);
    return tup;
}

void *tuplesort_gettuple_common(TuplesortState *state, bool forward, bool *should_free)
{
    switch (state->status) {
    case TSS_SORTEDINMEM:
        *should_free = false;
        return gettuple_in_memory(state, forward);
    case TSS_SORTEDONTAPE:
        *should_free = true;
        if (forward) {
            if (state->eof_reached)
                return nullptr;
            unsigned int tuplen = getlen(state, state->result_tape, true);
            if (tuplen != 0)
                return state->readtup(state, state->result_tape, tuplen);
            state->eof_reached = true;
            return nullptr;
        }
        /* Records without trailing length words cannot be walked backward. */
        if (!state->randomAccess)
            elog(ERROR, "backward scan of tuplesort requires random access");
        return gettuple_tape_backward(state);
    case TSS_FINALMERGE:
        *should_free = true;
        if (!forward)
            elog(ERROR, "backward scan of tuplesort requires random access");
        return gettuple_final_merge(state);
    default:
        elog(ERROR, "invalid tuplesort state");
    }
    return nullptr;
}

} // namespace zq_tuplesort

void tuplesort_performsort(TuplesortState *state)
{
    if (trace_sort)
        elog(LOG, "performsort starting: %s", trace_usage(state));
    switch (state->status) {
    case TSS_INITIAL:
        if (state->memtupcount > 1)
            zq_qsort_arg(state->memtuples, size_t(state->memtupcount), sizeof(void *),
                         qsort_comparetup, state);
        state->current = 0;
        state->eof_reached = false;
        state->markpos_offset = 0;
        state->markpos_eof = false;
        state->status = TSS_SORTEDINMEM;
        break;
    case TSS_BUILDRUNS:
        dumptuples(state, true);
        mergeruns(state);
        state->eof_reached = false;
        state->markpos_block = 0;
        state->markpos_offset = 0;
        state->markpos_eof = false;
        break;
    default:
        elog(ERROR, "invalid tuplesort state");
    }
    if (trace_sort)
        elog(LOG, "performsort done%s: %s",
             state->status == TSS_FINALMERGE ? " (except final merge)" : "", trace_usage(state));
}

void tuplesort_rescan(TuplesortState *state)
{
    switch (state->status) {
    case TSS_SORTEDINMEM:
        state->current = 0;
        state->markpos_offset = 0;
        break;
    case TSS_SORTEDONTAPE:
        LogicalTapeRewind(state->tapeset, state->result_tape, false);
        state->markpos_block = 0;
        state->markpos_offset = 0;
        break;
    default:
        elog(ERROR, "invalid tuplesort state");
    }
    state->eof_reached = false;
    state->markpos_eof = false;
}

void tuplesort_markpos(TuplesortState *state)
{
    switch (state->status) {
    case TSS_SORTEDINMEM:
        state->markpos_offset = state->current;
        break;
    case TSS_SORTEDONTAPE:
        LogicalTapeTell(state->tapeset, state->result_tape, &state->markpos_block,
                        &state->markpos_offset);
        break;
    default:
        elog(ERROR, "invalid tuplesort state");
    }
    state->markpos_eof = state->eof_reached;
}

void tuplesort_restorepos(TuplesortState *state)
{
    switch (state->status) {
    case TSS_SORTEDINMEM:
        state->current = state->markpos_offset;
        break;
    case TSS_SORTEDONTAPE:
        if (!LogicalTapeSeek(state->tapeset, state->result_tape, state->markpos_block,
                             state->markpos_offset))
            elog(ERROR, "tuplesort_restorepos failed");
        break;
    default:
        elog(ERROR, "invalid tuplesort state");
    }
    state->eof_reached = state->markpos_eof;
}

void tuplesort_end(TuplesortState *state)
{
    long spaceUsed;
    bool external = state->tapeset != nullptr;
    if (external) {
        spaceUsed = LogicalTapeSetBlocks(state->tapeset);
        LogicalTapeSetClose(state->tapeset);
    } else
        spaceUsed = long((state->allowedMem - state->availMem + 1023) / 1024);

    for (int i = 0; i < state->memtupcount; i++)
        pfree(state->memtuples[i]);
    /* Items read ahead for a final merge the caller did not finish. */
    if (state->status == TSS_FINALMERGE) {
        for (int tape = 0; tape < MAXTAPES; tape++)
            for (int slot = state->mergenext[tape]; slot != 0; slot = state->memtupindex[slot])
                pfree(state->memtuples[slot]);
    }
    pfree(state->memtuples);
    if (state->memtupindex != nullptr)
        pfree(state->memtupindex);
    if (state->scanKeys != nullptr)
        pfree(state->scanKeys);
    if (state->sortFnKinds != nullptr)
        pfree(state->sortFnKinds);
    if (state->indexScanKey != nullptr)
        pfree(state->indexScanKey);

    if (trace_sort) {
        if (external)
            elog(LOG, "external sort ended, %ld disk blocks used: %s", spaceUsed,
                 trace_usage(state));
        else
            elog(LOG, "internal sort ended, %ld KB used: %s", spaceUsed, trace_usage(state));
    }
    pfree(state);
}
