/*
 * External sorting: runs built by replacement selection and merged by a
 * polyphase merge (Knuth's Algorithm D) over MAXTAPES logical tapes.
 *
 * Run building: the items in memory form a heap ordered by (run number,
 * item).  Whenever memory is lacking the top is written to the current
 * destination tape; an incoming item that sorts before the last one written
 * gets the next run number, so runs average about twice the heap.
 *
 * The heap holds at most RUN_HEAP_ENTRIES items.  A heap of hundreds of
 * thousands of entries walks cold memory at every step, which made a sort
 * with more memory slower than one with less; capped, it stays in the
 * processor's caches, and the memory beyond it serves the first run and the
 * merge's read-ahead.  When the sort goes external with more items in
 * memory than the cap, the heap would write the smallest of them, in order,
 * before taking the next input: they are sorted in memory and written as
 * the start of the first run, and the largest RUN_HEAP_ENTRIES stay as the
 * heap (a sorted array is a heap).  The runs are what replacement selection
 * with that heap makes, so a presorted input is still one run.
 *
 * Sorted runs (sortedRuns): where the entries compare without their items
 * and equal entries cannot be told apart (integers of a value sort, a
 * one-column index on an integer, whose equal keys go by their tids), the
 * order within a run and so the result do not depend on how the runs were
 * cut.  There each memory load is sorted in memory and written whole, the
 * items staying in the sort's blocks: runs as long as memory holds, a tenth
 * as many as with the capped heap, so fewer merge passes.  A load whose
 * smallest entry is not below the largest of the load before continues
 * that load's run, so a presorted input is still one run.
 *
 * Merging: logical tapes 0..TAPERANGE-1 are inputs and TAPERANGE the output;
 * tp_tapenum maps a logical tape to its actual tape, because after each
 * level the output becomes an input and the emptied last input becomes the
 * output.  Dummy runs make the run counts fit the Fibonacci distribution the
 * merge needs.  Each active input tape reads ahead a batch at a time into
 * an equal part of the read-ahead area (see tuplesort_internal.h), the next
 * batch only once the last is used up, so tapes are read in large pieces
 * and a batch's items lie one after another in the order the heap takes
 * them.
 *
 * Invariants: while building runs the heap holds at least one item and at
 * least one slot is free between calls, and the top carries currentRun.
 * While merging the heap holds at most one item per active tape, the one
 * taken last from its batch; a tape's next batch is read only after that
 * item has been written out or handed to the caller, since the batch takes
 * its place.
 */
#include "server/executor/sort/tuplesort_internal.h"

#include <algorithm>
#include <cstring>

#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc_typed.h"

namespace zq_tuplesort
{

/* The most entries of the run-building heap: 384 KB of entries, which with
 * the first keys they carry stay within a processor's own cache. */
constexpr int RUN_HEAP_ENTRIES = 16384;

/* The most memory a merge reads ahead into, over all its input tapes.  The
 * tapes are read block by block whatever the share, so a larger read-ahead
 * saves no reads; it only spreads the items over memory that is cold by the
 * time they reach the heap.  At least the least, so that every tape's part
 * holds a few entries whatever is left of the budget. */
constexpr int64 MERGE_READAHEAD_BYTES = 1024 * 1024;
constexpr int64 MERGE_READAHEAD_LEAST = 8 * 1024;

/* What an item read back takes beyond its record's body, at most: a heap
 * row's HeapTupleData, and the item's alignment. */
constexpr Size READ_ITEM_OVERHEAD = HEAPTUPLESIZE + ITEM_ALIGN;

/* Writes memtuples[0 .. n-1] in order to the destination tape. */
static void write_in_order(TuplesortState *state, int n)
{
    /* In sorted order the items sit anywhere in memory: fetch each one's
     * cache lines a few items ahead of its write. */
    constexpr int AHEAD = 8;
    int desttape = state->tp_tapenum[state->destTape];
    for (int j = 0; j < n; j++) {
        if (j + AHEAD < state->memtupcount)
            prefetch_item(state->memtuples[j + AHEAD].tuple);
        state->writetup(state, desttape, &state->memtuples[j]);
    }
}

/*
 * Writes all but the largest RUN_HEAP_ENTRIES items in memory, in order, to
 * the first run's tape and keeps the rest as the heap, in an array that
 * counts as RUN_HEAP_ENTRIES slots (a full array counts like lacking
 * memory, which keeps the heap at the cap from then on).
 */
static void write_first_run_start(TuplesortState *state)
{
    int ntuples = state->memtupcount;
    int nwrite = ntuples - RUN_HEAP_ENTRIES;
    Assert(nwrite > 0);
    sort_in_memory(state);
    write_in_order(state, nwrite);
    memmove(state->memtuples, state->memtuples + nwrite, sizeof(SortTuple) * RUN_HEAP_ENTRIES);
    for (int j = 0; j < RUN_HEAP_ENTRIES; j++)
        state->memtuples[j].tupindex = 0;
    state->memtupcount = RUN_HEAP_ENTRIES;
    /* The array keeps its memory (allocator chunks never shrink); only its
     * first RUN_HEAP_ENTRIES slots serve from now on. */
    state->memtupsize = RUN_HEAP_ENTRIES;
}

void inittapes(TuplesortState *state)
{
    if (trace_sort)
        elog(LOG, "switching to external sort: %s", trace_usage(state));
    state->tapeset = LogicalTapeSetCreate(MAXTAPES);

    /* Every item in memory starts run 0. */
    int ntuples = state->memtupcount;
    if (ntuples <= RUN_HEAP_ENTRIES && !state->sortedRuns) {
        state->memtupcount = 0;
        for (int j = 0; j < ntuples; j++) {
            SortTuple stup = state->memtuples[j];
            tuplesort_heap_insert(state, &stup, 0, false);
        }
        Assert(state->memtupcount == ntuples);
    }

    state->currentRun = 0;
    for (int j = 0; j < MAXTAPES; j++) {
        bool input = j < TAPERANGE;
        state->tp_fib[j] = input ? 1 : 0;
        state->tp_runs[j] = 0;
        state->tp_dummy[j] = input ? 1 : 0;
        state->tp_tapenum[j] = j;
    }
    state->Level = 1;
    state->destTape = 0;
    state->status = TSS_BUILDRUNS;
    state->runOpen = false;
    if (state->sortedRuns)
        return; /* the load goes out whole: dumptuples */
    if (ntuples > RUN_HEAP_ENTRIES)
        write_first_run_start(state);
    /* Runs are built by freeing each item written for the next one read. */
    leave_item_blocks(state);
}

/* Algorithm D steps D3 and D4: the tape for the next run. */
static void selectnewtape(TuplesortState *state)
{
    if (state->tp_dummy[state->destTape] < state->tp_dummy[state->destTape + 1]) {
        state->destTape++;
        return;
    }
    if (state->tp_dummy[state->destTape] != 0) {
        state->destTape = 0;
        return;
    }
    /* One level up the Fibonacci distribution. */
    state->Level++;
    int a = state->tp_fib[0];
    for (int j = 0; j < TAPERANGE; j++) {
        state->tp_dummy[j] = a + state->tp_fib[j + 1] - state->tp_fib[j];
        state->tp_fib[j] = a + state->tp_fib[j + 1];
    }
    state->destTape = 0;
}

/* Ends the run on the destination tape. */
static void end_run(TuplesortState *state, bool final)
{
    markrunend(state, state->tp_tapenum[state->destTape]);
    state->currentRun++;
    state->tp_runs[state->destTape]++;
    state->tp_dummy[state->destTape]--;
    state->runOpen = false;
    if (trace_sort)
        elog(LOG, "finished writing%s run %d: %s", final ? " final" : "", state->currentRun,
             trace_usage(state));
}

/*
 * Sorted runs: after a full load is written, the next loads may take what
 * the budget holds rather than what the array's doubling reached.  The
 * doubling stops when a doubled array would not fit beside the items, which
 * can leave up to half the budget unused by every later load; the entries
 * and items of the load just written tell what one more entry costs.  Runs
 * grow accordingly, and with them the number of runs and merge passes
 * shrinks.  When the sort went external is unchanged: this happens only
 * once it has.
 */
static void widen_loads(TuplesortState *state, int n, int64 itemsCharged)
{
    Assert(state->memtupcount == 0 && n == state->memtupsize);
    int64 perEntry = int64(sizeof(SortTuple)) + (itemsCharged + n - 1) / n;
    Size arrayBytes = GetMemoryChunkSpace(state->memtuples);
    /* What the array and the next load's items may take between them, less
     * what stays free for the newest item block's unused tail and, once the
     * last load is written, for the merge's read-ahead. */
    int64 reserve = std::max(int64(state->itemBlockSize),
                             std::min(MERGE_READAHEAD_BYTES, state->allowedMem / 4));
    int64 room = state->availMem + int64(arrayBytes) - reserve;
    int64 target = std::min<int64>(room / perEntry, int64(MaxAllocSize / sizeof(SortTuple)));
    if (target <= int64(state->memtupsize))
        return;
    FREEMEM(state, arrayBytes);
    state->memtuples = repalloc_array(state->memtuples, Size(target));
    USEMEM(state, GetMemoryChunkSpace(state->memtuples));
    state->memtupsize = int(target);
}

/* Sorted runs: the load in memory, sorted, goes to the open run when it
 * does not start below the run's last entry, else to a new run; with
 * alltuples the run then ends and the merge's items are chunks of their
 * own from then on. */
static void dump_sorted_load(TuplesortState *state, bool alltuples)
{
    int n = state->memtupcount;
    if (n > 0) {
        sort_in_memory(state);
        if (state->runOpen &&
            state->comparetup(state, &state->memtuples[0], &state->lastWritten) < 0)
            end_run(state, false);
        if (!state->runOpen) {
            if (state->currentRun > 0)
                selectnewtape(state);
            state->runOpen = true;
        }
        state->lastWritten = state->memtuples[n - 1];
        state->lastWritten.tuple = nullptr; /* compared only as an entry */
        write_in_order(state, n);
        state->memtupcount = 0;
        bool full = n == state->memtupsize;
        int64 itemsCharged = state->itemBlockSpace - int64(state->itemEnd - state->itemFree);
        /* Every item of the load is written: the blocks go at once. */
        free_item_blocks(state);
        if (full && !alltuples)
            widen_loads(state, n, itemsCharged);
    }
    if (alltuples) {
        if (state->runOpen)
            end_run(state, true);
        leave_item_blocks(state);
    }
}

void dumptuples(TuplesortState *state, bool alltuples)
{
    if (state->sortedRuns) {
        dump_sorted_load(state, alltuples);
        return;
    }
    /* A full array counts like lacking memory: the next item needs a slot. */
    while (alltuples || (LACKMEM(state) && state->memtupcount > 1) ||
           state->memtupcount >= state->memtupsize) {
        Assert(state->memtupcount > 0);
        int desttape = state->tp_tapenum[state->destTape];
        state->writetup(state, desttape, &state->memtuples[0]);
        tuplesort_heap_siftup(state, true);
        /* The top after the next removal is one of the top's children (or
         * the item that comes in before it). */
        if (state->memtupcount > 2) {
            prefetch_item(state->memtuples[1].tuple);
            prefetch_item(state->memtuples[2].tuple);
        }

        if (state->memtupcount == 0 || state->currentRun != state->memtuples[0].tupindex) {
            end_run(state, state->memtupcount == 0);
            if (state->memtupcount == 0)
                break;
            Assert(state->currentRun == state->memtuples[0].tupindex);
            selectnewtape(state);
        }
    }
}

/*
 * Reads srcTape's next batch into its part of the read-ahead area, which
 * the last batch leaves free: records while their items and entries fit,
 * at least one.  False when the tape's run has no more.
 */
static bool read_batch(TuplesortState *state, int srcTape)
{
    MergeBatch *batch = &state->mergebatch[srcTape];
    batch->count = batch->next = 0;
    if (!state->mergeactive[srcTape])
        return false;
    SortTuple *entries = reinterpret_cast<SortTuple *>(batch->end);
    char *itemFree = batch->start;
    for (;;) {
        unsigned int len =
            batch->pendingLen != 0 ? batch->pendingLen : getlen(state, srcTape, true);
        batch->pendingLen = 0;
        if (len == 0) {
            state->mergeactive[srcTape] = false;
            break;
        }
        SortTuple *entry = entries - (batch->count + 1);
        char *itemEnd = reinterpret_cast<char *>(entry);
        if (batch->count > 0 &&
            (itemEnd < itemFree || Size(itemEnd - itemFree) < len + READ_ITEM_OVERHEAD)) {
            batch->pendingLen = len;
            break;
        }
        /* An item that does not fit an empty part becomes a chunk of its
         * own (alloc_item). */
        state->readFree = itemFree;
        state->readEnd = std::max(itemEnd, itemFree);
        state->readtup(state, entry, srcTape, len);
        itemFree = state->readFree;
        batch->count++;
    }
    state->readFree = state->readEnd = nullptr;
    return batch->count > 0;
}

/* The next read-ahead entry of srcTape, reading its next batch when the
 * last is used up; null when the tape has no more. */
static SortTuple *merge_take_next(TuplesortState *state, int srcTape)
{
    MergeBatch *batch = &state->mergebatch[srcTape];
    if (batch->next == batch->count && !read_batch(state, srcTape))
        return nullptr;
    SortTuple *entry = reinterpret_cast<SortTuple *>(batch->end) - ++batch->next;
    entry->tupindex = srcTape;
    return entry;
}

bool merge_next_from_tape(TuplesortState *state, int srcTape)
{
    SortTuple *entry = merge_take_next(state, srcTape);
    if (entry == nullptr)
        return false;
    tuplesort_heap_insert(state, entry, srcTape, false);
    return true;
}

void merge_advance(TuplesortState *state, int srcTape)
{
    SortTuple *entry = merge_take_next(state, srcTape);
    if (entry != nullptr)
        tuplesort_heap_replace_top(state, entry, false);
    else
        tuplesort_heap_siftup(state, false);
}

void end_merge_readahead(TuplesortState *state)
{
    if (state->mergeArea == nullptr)
        return;
    /* Entries of the heap and of unfinished batches: only items outside
     * the area are chunks of their own. */
    for (int i = 0; i < state->memtupcount; i++)
        if (state->memtuples[i].tuple != nullptr)
            free_item(state, state->memtuples[i].tuple);
    state->memtupcount = 0;
    for (MergeBatch &batch : state->mergebatch) {
        for (; batch.next < batch.count; batch.next++) {
            SortTuple *entry = reinterpret_cast<SortTuple *>(batch.end) - (batch.next + 1);
            if (entry->tuple != nullptr)
                free_item(state, entry->tuple);
        }
        batch = MergeBatch{};
    }
    FREEMEM(state, GetMemoryChunkSpace(state->mergeArea));
    pfree(state->mergeArea);
    state->mergeArea = nullptr;
    state->mergeAreaSize = 0;
    state->lentTape = -1;
}

/* Consumes one run (real or dummy) of every input tape, parts the
 * read-ahead area among the active ones and fills the heap with the first
 * item of each. */
static void beginmerge(TuplesortState *state)
{
    Assert(state->memtupcount == 0);
    memset(state->mergeactive, 0, sizeof(state->mergeactive));

    int activeTapes = 0;
    for (int tapenum = 0; tapenum < TAPERANGE; tapenum++) {
        if (state->tp_dummy[tapenum] > 0) {
            state->tp_dummy[tapenum]--;
            continue;
        }
        Assert(state->tp_runs[tapenum] > 0);
        state->tp_runs[tapenum]--;
        state->mergeactive[state->tp_tapenum[tapenum]] = true;
        activeTapes++;
    }
    Assert(activeTapes > 0);

    /* The area is taken once, from what is left when merging starts, and
     * serves every merge step. */
    if (state->mergeArea == nullptr) {
        int64 want = std::clamp(state->availMem, MERGE_READAHEAD_LEAST, MERGE_READAHEAD_BYTES);
        Size size = TYPEALIGN_DOWN(alignof(SortTuple), Size(want));
        state->mergeArea = static_cast<char *>(MemoryContextAlloc(state->itemContext, size));
        state->mergeAreaSize = size;
        USEMEM(state, GetMemoryChunkSpace(state->mergeArea));
    }
    Size part = TYPEALIGN_DOWN(alignof(SortTuple), state->mergeAreaSize / Size(activeTapes));
    char *next = state->mergeArea;
    for (int srcTape = 0; srcTape < MAXTAPES; srcTape++) {
        state->mergebatch[srcTape] = MergeBatch{};
        if (!state->mergeactive[srcTape])
            continue;
        state->mergebatch[srcTape].start = next;
        state->mergebatch[srcTape].end = next + part;
        next += part;
    }

    for (int srcTape = 0; srcTape < MAXTAPES; srcTape++)
        if (state->mergeactive[srcTape])
            merge_next_from_tape(state, srcTape);
}

/* Merges one run from each input tape onto the output tape. */
static void mergeonerun(TuplesortState *state)
{
    int destTape = state->tp_tapenum[TAPERANGE];
    beginmerge(state);
    while (state->memtupcount > 0) {
        CHECK_FOR_INTERRUPTS();
        int srcTape = state->memtuples[0].tupindex;
        state->writetup(state, destTape, &state->memtuples[0]);
        merge_advance(state, srcTape);
    }
    markrunend(state, destTape);
    state->tp_runs[TAPERANGE]++;
    if (trace_sort)
        elog(LOG, "finished merge step: %s", trace_usage(state));
}

/* Algorithm D step D6: the output becomes the first input, the emptied last
 * input the output. */
static void rotate_tapes(TuplesortState *state)
{
    LogicalTapeRewind(state->tapeset, state->tp_tapenum[TAPERANGE], false);
    LogicalTapeRewind(state->tapeset, state->tp_tapenum[TAPERANGE - 1], true);
    state->tp_runs[TAPERANGE - 1] = 0;
    int svTape = state->tp_tapenum[TAPERANGE];
    int svDummy = state->tp_dummy[TAPERANGE];
    int svRuns = state->tp_runs[TAPERANGE];
    for (int tapenum = TAPERANGE; tapenum > 0; tapenum--) {
        state->tp_tapenum[tapenum] = state->tp_tapenum[tapenum - 1];
        state->tp_dummy[tapenum] = state->tp_dummy[tapenum - 1];
        state->tp_runs[tapenum] = state->tp_runs[tapenum - 1];
    }
    state->tp_tapenum[0] = svTape;
    state->tp_dummy[0] = svDummy;
    state->tp_runs[0] = svRuns;
}

void mergeruns(TuplesortState *state)
{
    Assert(state->status == TSS_BUILDRUNS);
    Assert(state->memtupcount == 0);

    /* A single run is the result as it stands. */
    if (state->currentRun == 1) {
        state->result_tape = state->tp_tapenum[state->destTape];
        LogicalTapeFreeze(state->tapeset, state->result_tape);
        state->status = TSS_SORTEDONTAPE;
        return;
    }

    for (int tapenum = 0; tapenum < TAPERANGE; tapenum++)
        LogicalTapeRewind(state->tapeset, tapenum, false);

    for (;;) {
        /* Step D5: merge until the last input tape is empty. */
        while (state->tp_runs[TAPERANGE - 1] != 0 || state->tp_dummy[TAPERANGE - 1] != 0) {
            bool allDummy = true;
            bool allOneRun = true;
            for (int tapenum = 0; tapenum < TAPERANGE; tapenum++) {
                if (state->tp_dummy[tapenum] == 0)
                    allDummy = false;
                if (state->tp_runs[tapenum] + state->tp_dummy[tapenum] != 1)
                    allOneRun = false;
            }
            /* The last pass can run while the caller reads, unless the
             * result must be re-readable. */
            if (allOneRun && !state->randomAccess) {
                beginmerge(state);
                state->status = TSS_FINALMERGE;
                return;
            }
            if (allDummy) {
                state->tp_dummy[TAPERANGE]++;
                for (int tapenum = 0; tapenum < TAPERANGE; tapenum++)
                    state->tp_dummy[tapenum]--;
            } else
                mergeonerun(state);
        }
        /* Step D6. */
        if (--state->Level == 0)
            break;
        rotate_tapes(state);
    }

    end_merge_readahead(state);
    state->result_tape = state->tp_tapenum[TAPERANGE];
    LogicalTapeFreeze(state->tapeset, state->result_tape);
    state->status = TSS_SORTEDONTAPE;
}

} // namespace zq_tuplesort
