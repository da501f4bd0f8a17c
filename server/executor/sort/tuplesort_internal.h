/*
 * The inside of a tuple sort, shared by its modules: the common machinery
 * (tuplesort.cpp), run building and merging on tapes (tuplesort_merge.cpp)
 * and the kinds of sorted items (tuplesort_datum.cpp, tuplesort_tuple.cpp).
 *
 * Entries: memtuples is an array of SortTuple, each the item (null for a
 * by-value or null entry of a value sort) with its first sort key extracted
 * (datum1, isnull1), so most comparisons never touch the item itself.
 *
 * A kind supplies five operations: compare two entries, copy a caller's
 * item into sort memory (charging it and filling the entry), write an
 * entry's item to a tape (crediting and freeing it), read an item of a
 * given length back into an entry (charging it), and move an entry's item
 * out of the sort's blocks into a chunk of its own.
 *
 * Item memory: while loading (status initial, and sorted in memory after
 * it) items are laid one after another in large blocks of the sort's own
 * (itemsInBlocks), charged by their aligned sizes and the unused tails of
 * filled blocks, never freed one by one: no allocator chunk header and no
 * chunk-size look-up per item, and fewer fresh pages.  When the
 * sort goes external the items still in memory move to chunks of their own
 * and the blocks go, since building runs and merging free items one at a
 * time for the next ones to take their place; a sort with sorted runs keeps
 * its items in blocks until the last load is written, each load's blocks
 * going once the load is.
 *
 * Tape records: a 4-byte length word (body length + 4), the body, and with
 * random access the same word again; a word of 0 ends a run.
 *
 * Array: while loading (status initial) memtuples is a plain list; while
 * building runs and merging, memtuples[0 .. memtupcount-1] is a binary
 * min-heap and each entry's tupindex is its run number (building runs) or
 * source tape (merging).  The array grows only while the budget can pay for
 * the doubling; an array that can no longer grow is full, which counts like
 * lacking memory.
 *
 * Merge read-ahead: the merge reads each input tape a batch at a time into
 * that tape's part of one read-ahead area (MergeBatch), items from the
 * part's start up, their entries from its end down; the area is charged
 * whole when the first merge begins and credited when merging ends, and
 * the items in it are neither charged nor freed one by one.  An item too
 * large for an empty part is a chunk of its own, charged and freed as such.
 */
#ifndef ZQ_EXECUTOR_SORT_TUPLESORT_INTERNAL_H
#define ZQ_EXECUTOR_SORT_TUPLESORT_INTERNAL_H

#include "server/executor/sort/logtape.h"
#include "server/executor/sort/sort_common.h"
#include "server/executor/sort/tuplesort.h"
#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/foundation/ps_status.h"

namespace zq_tuplesort
{

struct SortTuple {
    void *tuple;  /* the item, or null */
    Datum datum1; /* first sort key (a value sort: the value) */
    bool isnull1;
    /* An index entry whose first key is compared directly as a 32-bit
     * value (see tuplesort_tuple.cpp): the heap tid's offset, its block
     * number being in datum1's upper half, so that equal keys are ordered
     * without reading the entry.  Fills what would be padding. */
    uint16 tidOffset;
    int tupindex; /* run number, source tape or read-ahead link */
};
static_assert(sizeof(SortTuple) == 24, "an entry stays three words");

struct DirectComparison;

/* Items are in-memory structures (a row's HeapTupleData with its pointer,
 * by-reference values read as Datums), so they are placed as palloc places
 * them, not at the stored format's MAXALIGN, which is 4. */
constexpr Size ITEM_ALIGN = 8;
static_assert(ITEM_ALIGN >= alignof(void *) && ITEM_ALIGN >= alignof(Datum) &&
              ITEM_ALIGN >= alignof(double));

/* Tapes of the polyphase merge: TAPERANGE inputs onto one output. */
constexpr int MAXTAPES = 7;
constexpr int TAPERANGE = MAXTAPES - 1;

/* The read-ahead of one input tape while merging: its part of the area is
 * [start, end); the batch's entries lie just below end, the first read at
 * the top (entry i at end - (i + 1) entries), and the heap takes them in
 * that order.  A record whose length word was read but which did not fit
 * waits as pendingLen for the next batch. */
struct MergeBatch {
    char *start;
    char *end;
    int count; /* entries in the batch */
    int next;  /* the next one for the heap */
    unsigned int pendingLen;
};

enum TupSortStatus {
    TSS_INITIAL = 0,      /* loading into memory */
    TSS_BUILDRUNS = 1,    /* writing runs to tapes */
    TSS_SORTEDINMEM = 2,  /* result in memtuples */
    TSS_SORTEDONTAPE = 3, /* result on a frozen tape */
    TSS_FINALMERGE = 4    /* last merge pass runs while the caller reads */
};

} // namespace zq_tuplesort

struct TuplesortState {
    zq_tuplesort::TupSortStatus status;
    bool randomAccess;
    int64 availMem;          /* memory left; lacking when below zero */
    int64 allowedMem;        /* the budget in bytes */
    LogicalTapeSet *tapeset; /* null until the sort goes external */

    /* Compares two non-null first keys directly, when their sort function
     * is a known built-in one (see sort_direct_comparison); else null. */
    const zq_tuplesort::DirectComparison *direct1;
    bool firstKeyDecides; /* no other key: equal first keys are equal entries */

    /* The operations of the kind. */
    int (*comparetup)(TuplesortState *state, const zq_tuplesort::SortTuple *a,
                      const zq_tuplesort::SortTuple *b);
    void (*copytup)(TuplesortState *state, zq_tuplesort::SortTuple *stup, void *tup);
    void (*writetup)(TuplesortState *state, int tapenum, zq_tuplesort::SortTuple *stup);
    void (*readtup)(TuplesortState *state, zq_tuplesort::SortTuple *stup, int tapenum,
                    unsigned int len);
    void (*movetup)(TuplesortState *state, zq_tuplesort::SortTuple *stup);

    /* The sort's item blocks (see above): the newest first, each starting
     * with the link to the one before. */
    bool itemsInBlocks;
    MemoryContext itemContext; /* the blocks': the one the sort began in */
    char *itemBlocks;
    char *itemFree; /* the free part of the newest block */
    char *itemEnd;
    Size itemBlockSize;   /* the size of the next block */
    int64 itemBlockSpace; /* what the blocks are charged, all told */

    zq_tuplesort::SortTuple *memtuples;
    int memtupcount;
    int memtupsize;

    int currentRun;
    /* Runs are whole memory loads sorted in memory instead of the output of
     * the run-building heap (see tuplesort_merge.cpp): for kinds whose
     * entries compare without their items and whose equal entries cannot
     * be told apart.  runOpen: the current run's last load is on the
     * destination tape and the run not yet ended; lastWritten is that
     * load's largest entry, without its item. */
    bool sortedRuns;
    bool runOpen;
    zq_tuplesort::SortTuple lastWritten;

    /* Merge state, indexed by actual tape number. */
    bool mergeactive[zq_tuplesort::MAXTAPES];
    zq_tuplesort::MergeBatch mergebatch[zq_tuplesort::MAXTAPES];
    char *mergeArea; /* the read-ahead area, null outside merging */
    Size mergeAreaSize;
    /* The final merge hands out items lying in the area as they are
     * (index entries, see tuplesort.h) instead of copies; lentTape is the
     * source tape of the one handed out last, whose heap entry is replaced
     * only at the next call (-1: none). */
    bool lendFromMergeArea;
    int lentTape;
    /* While a batch is read, the space its next item may take: items are
     * laid from readFree up to readEnd (see alloc_item). */
    char *readFree;
    char *readEnd;

    /* Polyphase merge, indexed by logical tape number. */
    int Level;
    int destTape;
    int tp_fib[zq_tuplesort::MAXTAPES];     /* target run counts */
    int tp_runs[zq_tuplesort::MAXTAPES];    /* real runs */
    int tp_dummy[zq_tuplesort::MAXTAPES];   /* dummy runs */
    int tp_tapenum[zq_tuplesort::MAXTAPES]; /* actual tape numbers */

    /* Reading the result. */
    int result_tape; /* actual tape number, -1 until set */
    int current;     /* next index in memtuples (in memory) */
    bool eof_reached;
    long markpos_block; /* tape position */
    int markpos_offset; /* tape position, or the index in memory */
    bool markpos_eof;

    /* Heap-tuple sorts. */
    TupleDesc tupDesc;
    int nKeys;
    ScanKey scanKeys;
    SortFunctionKind *sortFnKinds;

    /* Index-tuple sorts. */
    Relation indexRel;
    ScanKey indexScanKey;
    bool enforceUnique;
    /* One column compared directly (comparetup_index_tid): the length of
     * its by-value key; else 0. */
    int16 indexKeyLen;
    /* The header word of the index's entries kept without their items
     * (bare entries, see copytup_index); 0 until the first. */
    uint16 bareEntryInfo;

    /* Value sorts. */
    Oid datumType;
    Oid sortOperator;
    FmgrInfo sortOpFn;
    SortFunctionKind sortFnKind;
    int datumTypeLen;
    bool datumTypeByVal;

    RusageSnapshot ru_start; /* when trace_sort is on */
};

namespace zq_tuplesort
{

using zq_sort_common::FREEMEM;
using zq_sort_common::LACKMEM;
using zq_sort_common::USEMEM;

/* The state with the parts common to every kind set up. */
TuplesortState *tuplesort_begin_common(int workMem, bool randomAccess);
/* Takes an entry whose item is already copied into sort memory. */
void puttuple_common(TuplesortState *state, SortTuple *tuple);
/* The next entry in the direction; false at the end.  *should_free tells
 * whether its item now belongs to the caller. */
bool tuplesort_gettuple_common(TuplesortState *state, bool forward, SortTuple *stup,
                               bool *should_free);

/* Tape records. */
unsigned int getlen(TuplesortState *state, int tapenum, bool eofOK);
void markrunend(TuplesortState *state, int tapenum);
/* Writes one record: length word, body, and the trailing word with random
 * access. */
void writerecord(TuplesortState *state, int tapenum, const void *body, size_t bodylen);
/* Reads a body of len bytes, then the trailing word with random access. */
void readbody(TuplesortState *state, int tapenum, void *body, size_t len);

/* Memory for an item of size bytes: in the sort's blocks while
 * itemsInBlocks (charged), in the batch being read ahead while merging when
 * it fits (the area is charged as a whole), else a chunk of its own
 * (charged). */
void *alloc_item(TuplesortState *state, Size size);
/* Credits and frees an item that is no longer the sort's; an item in the
 * blocks or the read-ahead area stays until they go. */
void free_item(TuplesortState *state, void *item);
/* Whether the item lies in the merge's read-ahead area. */
inline bool item_in_merge_area(const TuplesortState *state, const void *item)
{
    const char *p = static_cast<const char *>(item);
    return p >= state->mergeArea && p < state->mergeArea + state->mergeAreaSize;
}

/* Frees the item blocks, with every item in them, and credits what they
 * were charged. */
void free_item_blocks(TuplesortState *state);
/* Moves the items in memtuples out of the blocks, which go; from then on
 * every item is a chunk of its own. */
void leave_item_blocks(TuplesortState *state);

/* The binary heap of memtuples; checkIndex orders by tupindex (run number)
 * first.  Insertion needs a free slot. */
void tuplesort_heap_insert(TuplesortState *state, const SortTuple *tuple, int tupleindex,
                           bool checkIndex);
void tuplesort_heap_siftup(TuplesortState *state, bool checkIndex);
/* Puts tuple in the top's place, which it leaves, and restores the heap. */
void tuplesort_heap_replace_top(TuplesortState *state, const SortTuple *tuple, bool checkIndex);
/* Doubles memtuples, with accounting, when the budget can pay for it (or
 * always with force); false when it could not. */
bool grow_memtuples(TuplesortState *state, bool force);

/* External sorting (tuplesort_merge.cpp). */
void inittapes(TuplesortState *state);
void dumptuples(TuplesortState *state, bool alltuples);
void mergeruns(TuplesortState *state);
/* Moves the next read-ahead entry of srcTape into the heap, reading its
 * next batch when the last is used up; false when the tape has no more.
 * The tape's previous entry must be out of the heap and its item no longer
 * needed: a new batch takes the place of the last. */
bool merge_next_from_tape(TuplesortState *state, int srcTape);
/* After the heap top, taken from srcTape, was written out or handed over:
 * the tape's next entry takes the top's place, or the top goes when the
 * tape has no more. */
void merge_advance(TuplesortState *state, int srcTape);
/* Frees the read-ahead area and the chunks of items still read ahead, and
 * credits the area. */
void end_merge_readahead(TuplesortState *state);

/* Calls a two-argument function; a null result is an error. */
inline Datum sort_function_call(FmgrInfo *finfo, Datum arg1, Datum arg2)
{
    FunctionCallInfoData fcinfo;
    InitFunctionCallInfoData(fcinfo, finfo, 2, nullptr, nullptr);
    fcinfo.arg[0] = arg1;
    fcinfo.arg[1] = arg2;
    fcinfo.argnull[0] = false;
    fcinfo.argnull[1] = false;
    Datum result = FunctionCallInvoke(&fcinfo);
    if (fcinfo.isnull)
        elog(ERROR, "function %u returned NULL", finfo->fn_oid);
    return result;
}

/*
 * ApplySortFunction, inline for the comparators.  Nulls compare equal to
 * each other; the less-than kinds call the function both ways round.
 */
inline int32 inlineApplySortFunction(FmgrInfo *sortFunction, SortFunctionKind kind, Datum datum1,
                                     bool isNull1, Datum datum2, bool isNull2)
{
    if (unsigned(kind) > unsigned(SORTFUNC_REVCMP))
        elog(ERROR, "unrecognized SortFunctionKind: %d", int(kind));
    /* Nulls last for LT and CMP, first for the reversed kinds. */
    bool nullsFirst = kind == SORTFUNC_REVLT || kind == SORTFUNC_REVCMP;
    if (isNull1 || isNull2) {
        if (isNull1 && isNull2)
            return 0;
        return (isNull1 != nullsFirst) ? 1 : -1;
    }
    switch (kind) {
    case SORTFUNC_LT:
    case SORTFUNC_REVLT:
        if (DatumGetBool(sort_function_call(sortFunction, datum1, datum2)))
            return -1;
        if (DatumGetBool(sort_function_call(sortFunction, datum2, datum1)))
            return 1;
        return 0;
    case SORTFUNC_CMP:
        return DatumGetInt32(sort_function_call(sortFunction, datum1, datum2));
    case SORTFUNC_REVCMP: {
        int32 r = DatumGetInt32(sort_function_call(sortFunction, datum1, datum2));
        /* -INT32_MIN would stay negative. */
        return r == INT32_MIN ? 1 : -r;
    }
    }
    return 0; /* not reached */
}

/* The order a sort function gives two non-null values with a kind,
 * computed without calling it (built-in comparisons of integers), and the
 * in-memory sort with that comparison inlined. */
struct DirectComparison {
    int (*compare)(Datum a, Datum b);
    void (*sort_in_memory)(TuplesortState *state);
    /* The order of a one-column index's entries on such a key, with the
     * comparison inlined (comparetup_index_tid below). */
    int (*compare_index_tid)(TuplesortState *state, const SortTuple *a, const SortTuple *b);
    /* tuplesort_heap_replace_top for those entries, likewise. */
    void (*index_tid_replace_top)(TuplesortState *state, const SortTuple *tuple, bool checkIndex);
};

/* Index entries (tuplesort_tuple.cpp): the order by every column, then
 * heap tid, checking uniqueness; and the error of two equal keys in a
 * unique index. */
int comparetup_index(TuplesortState *state, const SortTuple *a, const SortTuple *b);
[[noreturn]] void report_duplicate();

/*
 * A one-column index whose key is compared directly (a built-in comparison
 * of integers of at most 32 bits, which reads only the low half of a
 * Datum): each entry carries its heap tid beside the key, the block number
 * in datum1's upper half and the offset in tidOffset (a null key too), and
 * equal keys are ordered by them without a read of the entry.  The
 * uniqueness check tells an entry compared with itself by its tid too:
 * each row of the table gives one entry, and an entry may have no item
 * (copytup_index).
 */
template <int (*Compare)(Datum, Datum)>
int comparetup_index_tid(TuplesortState *state, const SortTuple *a, const SortTuple *b)
{
    if (a->isnull1 || b->isnull1) [[unlikely]] {
        /* Nulls last; two nulls are never duplicates and go by their tids. */
        if (!a->isnull1 || !b->isnull1)
            return a->isnull1 ? 1 : -1;
    } else {
        int compare = Compare(a->datum1, b->datum1);
        if (compare != 0)
            return compare;
        if (state->enforceUnique &&
            (uint32(a->datum1 >> 32) != uint32(b->datum1 >> 32) || a->tidOffset != b->tidOffset))
            report_duplicate();
    }
    uint32 blk1 = uint32(a->datum1 >> 32), blk2 = uint32(b->datum1 >> 32);
    if (blk1 != blk2)
        return blk1 < blk2 ? -1 : 1;
    if (a->tidOffset != b->tidOffset)
        return a->tidOffset < b->tidOffset ? -1 : 1;
    return 0;
}

/* Heap entries compare by run number first while runs are being built. */
template <typename Compare>
inline int heapcompare(TuplesortState *state, const SortTuple *a, const SortTuple *b,
                       bool checkIndex, Compare compare)
{
    if (checkIndex && a->tupindex != b->tupindex)
        return a->tupindex < b->tupindex ? -1 : 1;
    return compare(state, a, b);
}

/*
 * tuplesort_heap_replace_top with the entries' comparison.  The entry in
 * the top's place usually belongs near the bottom, so it is not compared
 * on the way down: the hole the top leaves goes down the path of smaller
 * children to a leaf, one comparison a level, and the entry then climbs
 * from there while the entry above is not below it.  The path's entries do
 * not decrease, so it ends where sifting down from the top, stopping at
 * the first child not below the entry, would put it: the same heap, with
 * ties in the same places.
 */
template <typename Compare>
inline void heap_replace_top(TuplesortState *state, const SortTuple *tuple, bool checkIndex,
                             Compare compare)
{
    SortTuple *memtuples = state->memtuples;
    int n = state->memtupcount;
    SortTuple moved = *tuple;
    int i = 0;
    for (;;) {
        int j = 2 * i + 1;
        if (j >= n)
            break;
        if (j + 1 < n &&
            heapcompare(state, &memtuples[j], &memtuples[j + 1], checkIndex, compare) > 0)
            j++;
        memtuples[i] = memtuples[j];
        i = j;
    }
    while (i > 0) {
        int parent = (i - 1) >> 1;
        if (heapcompare(state, &moved, &memtuples[parent], checkIndex, compare) > 0)
            break;
        memtuples[i] = memtuples[parent];
        i = parent;
    }
    memtuples[i] = moved;
}

template <int (*Compare)(Datum, Datum)>
void index_tid_replace_top(TuplesortState *state, const SortTuple *tuple, bool checkIndex)
{
    heap_replace_top(state, tuple, checkIndex,
                     [](TuplesortState *s, const SortTuple *a, const SortTuple *b) {
                         return comparetup_index_tid<Compare>(s, a, b);
                     });
}

/* The direct comparison for the function and kind, or null. */
const DirectComparison *sort_direct_comparison(const FmgrInfo *sortFunction, SortFunctionKind kind);
/* Sorts memtuples[0 .. memtupcount-1] in place. */
void sort_in_memory(TuplesortState *state);

/* Orders two entries by their first keys. */
inline int32 compare_first_keys(TuplesortState *state, FmgrInfo *sortFunction,
                                SortFunctionKind kind, const SortTuple *a, const SortTuple *b)
{
    if (state->direct1 != nullptr && !a->isnull1 && !b->isnull1)
        return state->direct1->compare(a->datum1, b->datum1);
    return inlineApplySortFunction(sortFunction, kind, a->datum1, a->isnull1, b->datum1,
                                   b->isnull1);
}

/* Fetches the cache lines an item is written from (its allocator chunk
 * header and first bytes; a heap row's data follows its record) ahead of
 * its use. */
inline void prefetch_item(const void *item)
{
    if (item == nullptr)
        return;
    const char *p = static_cast<const char *>(item);
    __builtin_prefetch(p - 16);
    __builtin_prefetch(p + 48);
}

/* The trace log line prefix of the elapsed time. */
inline const char *trace_usage(const TuplesortState *state)
{
    return zq_rusage_show(&state->ru_start);
}

} // namespace zq_tuplesort

#endif
