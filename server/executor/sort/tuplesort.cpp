/*
 * Tuple sort: the machinery common to every kind of sorted item (see
 * tuplesort.h and tuplesort_internal.h).
 *
 * Memory accounting: availMem starts at the budget; every item copied in or
 * read back is charged (by its allocator chunk size, or in the sort's item
 * blocks by its aligned size), every item written out or handed to the
 * caller is credited, and growing an array credits the old chunk and
 * charges the new one.  The sort goes external as soon as the budget is
 * exceeded while loading.
 *
 * Reading keeps the contract of sort_common.h, in memory and on a tape (with
 * the trailing length words of random-access records).
 */
#include "server/executor/sort/tuplesort_internal.h"
#include "server/foundation/palloc_typed.h"

#include <algorithm>

bool trace_sort = false;

using namespace zq_tuplesort;

namespace zq_tuplesort
{

/* Item blocks grow from the first size to the last by doubling, and take
 * at most a sixteenth of the budget each, so that the unused tail of the
 * newest block never moves the point where the sort goes external by much. */
constexpr Size ITEM_BLOCK_FIRST = 1024;
constexpr Size ITEM_BLOCK_LAST = 1024 * 1024;

TuplesortState *tuplesort_begin_common(int workMem, bool randomAccess)
{
    TuplesortState *state = palloc0_object(TuplesortState);
    if (trace_sort)
        zq_rusage_init(&state->ru_start);
    state->status = TSS_INITIAL;
    state->randomAccess = randomAccess;
    state->lentTape = -1;
    state->allowedMem = int64(workMem) * 1024;
    state->availMem = state->allowedMem;
    state->tapeset = nullptr;
    state->memtupcount = 0;
    state->memtupsize = 1024;
    state->memtuples = palloc_array(SortTuple, state->memtupsize);
    USEMEM(state, GetMemoryChunkSpace(state->memtuples));
    state->currentRun = 0;
    state->result_tape = -1;
    state->itemsInBlocks = true;
    state->itemContext = CurrentMemoryContext;
    state->itemBlockSize = ITEM_BLOCK_FIRST;
    return state;
}

void *alloc_item(TuplesortState *state, Size size)
{
    if (state->readFree != nullptr) {
        /* Read ahead while merging: in the batch, which the area's charge
         * covers, when it fits. */
        Size aligned = TYPEALIGN(ITEM_ALIGN, size);
        if (Size(state->readEnd - state->readFree) >= aligned) {
            void *item = state->readFree;
            state->readFree += aligned;
            return item;
        }
    }
    if (!state->itemsInBlocks) {
        void *item = palloc(size);
        USEMEM(state, GetMemoryChunkSpace(item));
        return item;
    }
    size = TYPEALIGN(ITEM_ALIGN, size);
    if (Size(state->itemEnd - state->itemFree) < size) {
        /* The unused tail of the newest block is spent. */
        USEMEM(state, Size(state->itemEnd - state->itemFree));
        Size header = TYPEALIGN(ITEM_ALIGN, sizeof(char *));
        Size blockSize = std::max(state->itemBlockSize, header + size);
        /* In the sort's own context: a block holds items of many calls,
         * whatever context each call came in. */
        char *block = static_cast<char *>(MemoryContextAlloc(state->itemContext, blockSize));
        *reinterpret_cast<char **>(block) = state->itemBlocks;
        state->itemBlocks = block;
        state->itemFree = block + header;
        state->itemEnd = block + blockSize;
        Size space = GetMemoryChunkSpace(block);
        state->itemBlockSpace += int64(space);
        /* The header and the allocator's overhead now; the items as they
         * come. */
        USEMEM(state, space - (blockSize - header));
        Size limit = std::clamp(Size(state->allowedMem / 16), ITEM_BLOCK_FIRST, ITEM_BLOCK_LAST);
        state->itemBlockSize = std::min(state->itemBlockSize * 2, limit);
    }
    void *item = state->itemFree;
    state->itemFree += size;
    USEMEM(state, size);
    return item;
}

void free_item(TuplesortState *state, void *item)
{
    if (state->itemsInBlocks || item_in_merge_area(state, item))
        return;
    FREEMEM(state, GetMemoryChunkSpace(item));
    pfree(item);
}

void free_item_blocks(TuplesortState *state)
{
    /* Everything the blocks were charged: full ones, and the newest one's
     * used part. */
    int64 charged = state->itemBlockSpace - int64(state->itemEnd - state->itemFree);
    for (char *block = state->itemBlocks; block != nullptr;) {
        char *before = *reinterpret_cast<char **>(block);
        pfree(block);
        block = before;
    }
    state->itemBlocks = state->itemFree = state->itemEnd = nullptr;
    state->itemBlockSpace = 0;
    FREEMEM(state, Size(charged));
}

void leave_item_blocks(TuplesortState *state)
{
    if (!state->itemsInBlocks)
        return;
    state->itemsInBlocks = false;
    for (int j = 0; j < state->memtupcount; j++)
        if (state->memtuples[j].tuple != nullptr)
            state->movetup(state, &state->memtuples[j]);
    free_item_blocks(state);
}

bool grow_memtuples(TuplesortState *state, bool force)
{
    Size oldbytes = GetMemoryChunkSpace(state->memtuples);
    /* After doubling, the array would take twice its present space. */
    if (!force && state->availMem < int64(oldbytes))
        return false;
    int newsize = state->memtupsize * 2;
    FREEMEM(state, oldbytes);
    state->memtuples = repalloc_array(state->memtuples, Size(newsize));
    USEMEM(state, GetMemoryChunkSpace(state->memtuples));
    state->memtupsize = newsize;
    return true;
}

/* Appends an entry to the list in memory; whether memory and the array
 * still have room for more. */
static bool append_in_memory(TuplesortState *state, const SortTuple *tuple)
{
    /* Keep a free slot: the switch to tapes needs none, but a full array
     * that cannot grow makes the switch. */
    if (state->memtupcount >= state->memtupsize - 1)
        grow_memtuples(state, false);
    state->memtuples[state->memtupcount++] = *tuple;
    return !LACKMEM(state) && state->memtupcount < state->memtupsize;
}

void puttuple_common(TuplesortState *state, SortTuple *tuple)
{
    switch (state->status) {
    case TSS_INITIAL:
        if (append_in_memory(state, tuple))
            return;
        inittapes(state);
        dumptuples(state, false);
        return;
    case TSS_BUILDRUNS:
        if (state->sortedRuns) {
            /* The next load, written as a whole when memory is full. */
            if (!append_in_memory(state, tuple))
                dumptuples(state, false);
            return;
        }
        /*
         * The heap top is the next item of the current run; an item not
         * below it can still join that run, a smaller one waits for the
         * next.
         */
        Assert(state->memtupcount > 0);
        if (state->comparetup(state, tuple, &state->memtuples[0]) >= 0)
            tuplesort_heap_insert(state, tuple, state->currentRun, true);
        else
            tuplesort_heap_insert(state, tuple, state->currentRun + 1, true);
        dumptuples(state, false);
        return;
    default:
        elog(ERROR, "invalid tuplesort state");
    }
}

void tuplesort_heap_insert(TuplesortState *state, const SortTuple *tuple, int tupleindex,
                           bool checkIndex)
{
    Assert(state->memtupcount < state->memtupsize);
    SortTuple entry = *tuple;
    entry.tupindex = tupleindex;
    SortTuple *memtuples = state->memtuples;
    int j = state->memtupcount++;
    while (j > 0) {
        int i = (j - 1) >> 1;
        if (heapcompare(state, &entry, &memtuples[i], checkIndex, state->comparetup) >= 0)
            break;
        memtuples[j] = memtuples[i];
        j = i;
    }
    memtuples[j] = entry;
}

void tuplesort_heap_replace_top(TuplesortState *state, const SortTuple *tuple, bool checkIndex)
{
    if (state->direct1 != nullptr && state->comparetup == state->direct1->compare_index_tid) {
        state->direct1->index_tid_replace_top(state, tuple, checkIndex);
        return;
    }
    heap_replace_top(state, tuple, checkIndex, state->comparetup);
}

void tuplesort_heap_siftup(TuplesortState *state, bool checkIndex)
{
    if (--state->memtupcount <= 0)
        return;
    /* The last entry takes the top's place; its slot is beyond the heap
     * now, so replace_top never reads it as a child. */
    SortTuple last = state->memtuples[state->memtupcount];
    tuplesort_heap_replace_top(state, &last, checkIndex);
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

void writerecord(TuplesortState *state, int tapenum, const void *body, size_t bodylen)
{
    size_t total = bodylen + sizeof(unsigned int);
    /* Items live in palloc'd memory, which is far below 4 GB per chunk. */
    Assert(total < size_t(UINT32_MAX));
    unsigned int len = unsigned(total);
    LogicalTapeWrite(state->tapeset, tapenum, &len, sizeof(len));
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

/*
 * Backward reading of a tape: the position is after the record returned
 * last (or after the end-of-run word).  Each record ends with its length
 * word, so step back over it to find the record before.
 */
static bool gettuple_tape_backward(TuplesortState *state, SortTuple *stup)
{
    LogicalTapeSet *lts = state->tapeset;
    int tape = state->result_tape;
    const size_t word = sizeof(unsigned int);
    if (state->eof_reached) {
        /* Back over the end-of-run word and the last trailing word. */
        if (!LogicalTapeBackspace(lts, tape, 2 * word))
            return false; /* empty tape */
        state->eof_reached = false;
    } else {
        if (!LogicalTapeBackspace(lts, tape, word))
            return false;
        unsigned int tuplen = getlen(state, tape, false);
        /* To the trailing word of the record before that one. */
        if (!LogicalTapeBackspace(lts, tape, tuplen + 2 * word)) {
            /* That was the first record: leave the position at the start. */
            if (!LogicalTapeBackspace(lts, tape, tuplen + word))
                elog(ERROR, "bogus tuple length in backward scan");
            return false;
        }
    }
    unsigned int tuplen = getlen(state, tape, false);
    /* The length word counts itself, so this lands on the body. */
    if (!LogicalTapeBackspace(lts, tape, tuplen))
        elog(ERROR, "bogus tuple length in backward scan");
    state->readtup(state, stup, tape, tuplen);
    return true;
}

/* Final merge: the heap top is the next item. */
static bool gettuple_final_merge(TuplesortState *state, SortTuple *stup, bool *should_free)
{
    if (state->lentTape >= 0) {
        /* The caller is done with the item lent last. */
        int srcTape = state->lentTape;
        state->lentTape = -1;
        merge_advance(state, srcTape);
    }
    if (state->memtupcount == 0)
        return false;
    *stup = state->memtuples[0];
    if (stup->tuple != nullptr && state->lendFromMergeArea &&
        item_in_merge_area(state, stup->tuple)) {
        /* Lent where it lies: the top stays in the heap until the next
         * call, so its tape's next batch cannot take its place before. */
        *should_free = false;
        state->lentTape = stup->tupindex;
        return true;
    }
    /* It becomes the caller's: an item in the read-ahead area, which the
     * tape's next batch will take, as a copy of its own; no longer charged
     * to the sort either way. */
    *should_free = true;
    if (stup->tuple != nullptr) {
        if (item_in_merge_area(state, stup->tuple))
            state->movetup(state, stup);
        FREEMEM(state, GetMemoryChunkSpace(stup->tuple));
    }
    merge_advance(state, stup->tupindex);
    return true;
}

bool tuplesort_gettuple_common(TuplesortState *state, bool forward, SortTuple *stup,
                               bool *should_free)
{
    switch (state->status) {
    case TSS_SORTEDINMEM:
        *should_free = false;
        return zq_sort_common::read_in_memory(state->memtuples, state->memtupcount, &state->current,
                                              &state->eof_reached, forward, stup);
    case TSS_SORTEDONTAPE:
        *should_free = true;
        if (forward) {
            if (state->eof_reached)
                return false;
            unsigned int tuplen = getlen(state, state->result_tape, true);
            if (tuplen != 0) {
                state->readtup(state, stup, state->result_tape, tuplen);
                return true;
            }
            state->eof_reached = true;
            return false;
        }
        /* Records without trailing length words cannot be walked backward. */
        if (!state->randomAccess)
            elog(ERROR, "backward scan of tuplesort requires random access");
        return gettuple_tape_backward(state, stup);
    case TSS_FINALMERGE:
        *should_free = true;
        if (!forward)
            elog(ERROR, "backward scan of tuplesort requires random access");
        return gettuple_final_merge(state, stup, should_free);
    default:
        elog(ERROR, "invalid tuplesort state");
    }
    return false;
}

} // namespace zq_tuplesort

void tuplesort_puttuple(TuplesortState *state, void *tuple)
{
    SortTuple stup;
    state->copytup(state, &stup, tuple);
    puttuple_common(state, &stup);
}

void *tuplesort_gettuple(TuplesortState *state, bool forward, bool *should_free)
{
    SortTuple stup;
    if (!tuplesort_gettuple_common(state, forward, &stup, should_free))
        return nullptr;
    return stup.tuple;
}

void tuplesort_performsort(TuplesortState *state)
{
    if (trace_sort)
        elog(LOG, "performsort starting: %s", trace_usage(state));
    switch (state->status) {
    case TSS_INITIAL:
        sort_in_memory(state);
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

/* Frees the items the sort still holds (in memtuples, in its item blocks,
 * and read ahead for a final merge the caller did not finish). */
static void free_items(TuplesortState *state)
{
    end_merge_readahead(state);
    if (state->itemsInBlocks)
        free_item_blocks(state);
    else
        for (int i = 0; i < state->memtupcount; i++)
            if (state->memtuples[i].tuple != nullptr)
                pfree(state->memtuples[i].tuple);
}

void tuplesort_reset(TuplesortState *state)
{
    if (state->tapeset != nullptr) {
        LogicalTapeSetClose(state->tapeset);
        state->tapeset = nullptr;
    }
    free_items(state);
    state->status = TSS_INITIAL;
    state->availMem = state->allowedMem - int64(GetMemoryChunkSpace(state->memtuples));
    state->memtupcount = 0;
    state->currentRun = 0;
    state->runOpen = false;
    state->lentTape = -1;
    state->itemsInBlocks = true;
    state->itemBlockSize = ITEM_BLOCK_FIRST;
    for (int tape = 0; tape < MAXTAPES; tape++) {
        state->mergeactive[tape] = false;
        state->tp_fib[tape] = state->tp_runs[tape] = state->tp_dummy[tape] = 0;
        state->tp_tapenum[tape] = 0;
    }
    state->Level = state->destTape = 0;
    state->result_tape = -1;
    state->current = 0;
    state->eof_reached = false;
    state->markpos_block = 0;
    state->markpos_offset = 0;
    state->markpos_eof = false;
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

    free_items(state);
    pfree(state->memtuples);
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
