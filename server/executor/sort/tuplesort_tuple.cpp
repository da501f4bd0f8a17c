/*
 * Heap-row and index-entry sorts.
 *
 * Heap rows are ordered by nKeys columns, each with the function and kind
 * of its sort operator (SelectSortFunction); the entry's first key is the
 * first sort column.  System columns are read through heap_getsysattr and
 * a column beyond the row's stored count is null.
 *
 * Index entries are ordered by every index column with its B-tree
 * comparison procedure (nulls last), then by heap tid, so that entries with
 * equal keys come out in table order.  With enforceUnique, two distinct
 * entries whose keys are all equal and not null raise 23505: the build of a
 * unique index fails as soon as the sort meets such a pair.
 *
 * On tape a heap row's body is its stored bytes; an index entry's is the
 * whole entry.  Rows read back get an invalid tid and their data right
 * behind the HeapTupleData.
 */
#include <cstdlib>
#include <cstring>

#include "server/access/btree/btree.h"
#include "server/executor/sort/tuplesort_internal.h"

using namespace zq_tuplesort;

namespace
{

/* ---- Heap rows ---- */

int comparetup_heap(TuplesortState *state, const SortTuple *a, const SortTuple *b)
{
    ScanKey scanKey = state->scanKeys;
    int32 compare = compare_first_keys(state, &scanKey->sk_func, state->sortFnKinds[0], a, b);
    if (compare != 0)
        return compare;
    HeapTuple ltup = static_cast<HeapTuple>(a->tuple);
    HeapTuple rtup = static_cast<HeapTuple>(b->tuple);
    for (int nkey = 1; nkey < state->nKeys; nkey++) {
        scanKey++;
        bool isnull1, isnull2;
        Datum datum1 = heap_getattr(ltup, scanKey->sk_attno, state->tupDesc, &isnull1);
        Datum datum2 = heap_getattr(rtup, scanKey->sk_attno, state->tupDesc, &isnull2);
        compare = inlineApplySortFunction(&scanKey->sk_func, state->sortFnKinds[nkey], datum1,
                                          isnull1, datum2, isnull2);
        if (compare != 0)
            return compare;
    }
    return 0;
}

void set_first_key_heap(TuplesortState *state, SortTuple *stup)
{
    stup->datum1 = heap_getattr(static_cast<HeapTuple>(stup->tuple), state->scanKeys[0].sk_attno,
                                state->tupDesc, &stup->isnull1);
}

/* What heap_copytuple makes, in item memory. */
void copytup_heap(TuplesortState *state, SortTuple *stup, void *tup)
{
    HeapTuple src = static_cast<HeapTuple>(tup);
    HeapTuple copy = static_cast<HeapTuple>(alloc_item(state, HEAPTUPLESIZE + src->t_len));
    copy->t_len = src->t_len;
    copy->t_self = src->t_self;
    copy->t_tableOid = src->t_tableOid;
    copy->t_datamcxt = CurrentMemoryContext;
    copy->t_data =
        reinterpret_cast<HeapTupleHeader>(reinterpret_cast<char *>(copy) + HEAPTUPLESIZE);
    memcpy(copy->t_data, src->t_data, src->t_len);
    stup->tuple = copy;
    set_first_key_heap(state, stup);
}

void movetup_heap(TuplesortState *state, SortTuple *stup)
{
    copytup_heap(state, stup, stup->tuple);
}

void writetup_heap(TuplesortState *state, int tapenum, SortTuple *stup)
{
    HeapTuple tuple = static_cast<HeapTuple>(stup->tuple);
    writerecord(state, tapenum, tuple->t_data, tuple->t_len);
    free_item(state, tuple);
    stup->tuple = nullptr;
}

void readtup_heap(TuplesortState *state, SortTuple *stup, int tapenum, unsigned int len)
{
    uint32 tuplen = len - sizeof(unsigned int);
    HeapTuple tuple =
        zq_sort_common::init_heap_tuple(alloc_item(state, HEAPTUPLESIZE + tuplen), tuplen);
    readbody(state, tapenum, tuple->t_data, tuple->t_len);
    stup->tuple = tuple;
    set_first_key_heap(state, stup);
}

} // namespace

/* ---- Index entries ---- */

namespace
{

/* Block, then offset: the entries' order in the table. */
int compare_tids(const ItemPointerData *a, const ItemPointerData *b)
{
    BlockNumber blk1 = ItemPointerGetBlockNumber(a), blk2 = ItemPointerGetBlockNumber(b);
    if (blk1 != blk2)
        return blk1 < blk2 ? -1 : 1;
    OffsetNumber pos1 = ItemPointerGetOffsetNumber(a), pos2 = ItemPointerGetOffsetNumber(b);
    if (pos1 != pos2)
        return pos1 < pos2 ? -1 : 1;
    return 0;
}

} // namespace

[[noreturn]] void zq_tuplesort::report_duplicate()
{
    ereport(ERROR, (errcode(ERRCODE_UNIQUE_VIOLATION), errmsg("could not create unique index"),
                    errdetail("Table contains duplicated values.")));
    abort(); /* not reached */
}

int zq_tuplesort::comparetup_index(TuplesortState *state, const SortTuple *a, const SortTuple *b)
{
    ScanKey scankey = state->indexScanKey;
    int32 compare = compare_first_keys(state, &scankey->sk_func, SORTFUNC_CMP, a, b);
    if (compare != 0)
        return compare;
    bool equal_hasnull = a->isnull1;
    IndexTuple tuple1 = static_cast<IndexTuple>(a->tuple);
    IndexTuple tuple2 = static_cast<IndexTuple>(b->tuple);
    TupleDesc tupDes = RelationGetDescr(state->indexRel);
    for (int i = 2; i <= tupDes->natts; i++) {
        scankey++;
        bool isnull1, isnull2;
        Datum datum1 = index_getattr(tuple1, i, tupDes, &isnull1);
        Datum datum2 = index_getattr(tuple2, i, tupDes, &isnull2);
        compare = inlineApplySortFunction(&scankey->sk_func, SORTFUNC_CMP, datum1, isnull1, datum2,
                                          isnull2);
        if (compare != 0)
            return compare;
        if (isnull1)
            equal_hasnull = true;
    }
    /* Equal keys: a unique index cannot take both (nulls are never equal
     * there), unless this is one entry compared with itself. */
    if (state->enforceUnique && !equal_hasnull && tuple1 != tuple2)
        report_duplicate();
    return compare_tids(&tuple1->t_tid, &tuple2->t_tid);
}

namespace
{

void set_first_key_index(TuplesortState *state, SortTuple *stup, IndexTuple tuple)
{
    if (state->indexKeyLen == 0) {
        stup->datum1 = index_getattr(tuple, 1, RelationGetDescr(state->indexRel), &stup->isnull1);
        return;
    }
    /* The only column, by value: null when the entry has a null bitmap,
     * else right behind the header. */
    Datum key = 0;
    stup->isnull1 = IndexTupleHasNulls(tuple);
    if (!stup->isnull1)
        key = fetch_att(reinterpret_cast<const char *>(tuple) +
                            IndexInfoFindDataOffset(tuple->t_info),
                        true, state->indexKeyLen);
    stup->datum1 = Datum(uint32(key)) | (Datum(ItemPointerGetBlockNumber(&tuple->t_tid)) << 32);
    stup->tidOffset = ItemPointerGetOffsetNumber(&tuple->t_tid);
}

/*
 * Bare entries: while runs are built a load at a time for a one-column
 * index whose key is compared directly, an entry without nulls is wholly
 * in its sort entry (the key zero-extended in datum1's lower half, the tid
 * beside it), and every such entry of the index has the same header word.
 * Its item is then not kept: writetup_index writes the same bytes from the
 * entry (index_form_tuple zeroes the padding, and so does the writer).  A
 * load holds as many entries as a value sort's, and writing it reads
 * nothing but the entries.  Before the sort goes external and while merging
 * every entry keeps its item, since callers are handed items.
 */
bool stays_bare(TuplesortState *state, IndexTuple src)
{
    if (!state->sortedRuns || state->status != TSS_BUILDRUNS || state->indexKeyLen == 0 ||
        (src->t_info & ~INDEX_SIZE_MASK) != 0)
        return false;
    if (state->bareEntryInfo == 0)
        state->bareEntryInfo = src->t_info;
    return src->t_info == state->bareEntryInfo;
}

/* Writes a bare entry's item as its record. */
void write_bare_entry(TuplesortState *state, int tapenum, const SortTuple *stup)
{
    constexpr Size hoff = sizeof(IndexTupleData);
    Size size = state->bareEntryInfo & INDEX_SIZE_MASK;
    alignas(IndexTupleData) char body[hoff + sizeof(uint32) + 4] = {};
    Assert(size >= hoff + Size(state->indexKeyLen) && size <= sizeof(body));
    IndexTuple tuple = reinterpret_cast<IndexTuple>(body);
    ItemPointerSet(&tuple->t_tid, BlockNumber(stup->datum1 >> 32), stup->tidOffset);
    tuple->t_info = state->bareEntryInfo;
    /* The key as fetch_att read it, zero-extended in the lower half. */
    store_att_byval(body + hoff, Datum(uint32(stup->datum1)), state->indexKeyLen);
    writerecord(state, tapenum, body, size);
}

/* The entry's item as a copy in sort memory. */
void copy_index_item(TuplesortState *state, SortTuple *stup, IndexTuple src)
{
    Size size = IndexTupleSize(src);
    stup->tuple = alloc_item(state, size);
    memcpy(stup->tuple, src, size);
}

void copytup_index(TuplesortState *state, SortTuple *stup, void *tup)
{
    IndexTuple src = static_cast<IndexTuple>(tup);
    if (stays_bare(state, src)) {
        stup->tuple = nullptr;
        set_first_key_index(state, stup, src);
        return;
    }
    /* A by-reference first key points into the copy. */
    copy_index_item(state, stup, src);
    set_first_key_index(state, stup, static_cast<IndexTuple>(stup->tuple));
}

void movetup_index(TuplesortState *state, SortTuple *stup)
{
    copy_index_item(state, stup, static_cast<IndexTuple>(stup->tuple));
    set_first_key_index(state, stup, static_cast<IndexTuple>(stup->tuple));
}

void writetup_index(TuplesortState *state, int tapenum, SortTuple *stup)
{
    IndexTuple tuple = static_cast<IndexTuple>(stup->tuple);
    if (tuple == nullptr) {
        write_bare_entry(state, tapenum, stup);
        return;
    }
    writerecord(state, tapenum, tuple, IndexTupleSize(tuple));
    free_item(state, tuple);
    stup->tuple = nullptr;
}

void readtup_index(TuplesortState *state, SortTuple *stup, int tapenum, unsigned int len)
{
    unsigned int tuplen = len - sizeof(unsigned int);
    IndexTuple tuple = static_cast<IndexTuple>(alloc_item(state, tuplen));
    readbody(state, tapenum, tuple, tuplen);
    stup->tuple = tuple;
    set_first_key_index(state, stup, tuple);
}

} // namespace

void tuplesort_putindexvalues(TuplesortState *state, const ItemPointerData *tid, Datum *values,
                              bool *isnull)
{
    /* Kept bare (see stays_bare) once an entry formed after the switch to
     * tapes gave the header word; the key as fetch_att reads it back. */
    if (state->bareEntryInfo != 0 && state->status == TSS_BUILDRUNS && !isnull[0]) {
        Assert(state->sortedRuns && state->indexKeyLen > 0);
        uint32 key = state->indexKeyLen == 2 ? uint16(values[0]) : uint32(values[0]);
        SortTuple stup;
        stup.tuple = nullptr;
        stup.isnull1 = false;
        stup.datum1 = Datum(key) | (Datum(ItemPointerGetBlockNumber(tid)) << 32);
        stup.tidOffset = ItemPointerGetOffsetNumber(tid);
        puttuple_common(state, &stup);
        return;
    }
    IndexTuple itup = index_form_tuple(RelationGetDescr(state->indexRel), values, isnull);
    itup->t_tid = *tid;
    tuplesort_puttuple(state, itup);
    pfree(itup);
}

TuplesortState *tuplesort_begin_heap(TupleDesc tupDesc, int nkeys, Oid *sortOperators,
                                     AttrNumber *attNums, int workMem, bool randomAccess)
{
    TuplesortState *state = tuplesort_begin_common(workMem, randomAccess);
    if (trace_sort)
        elog(LOG, "begin tuple sort: nkeys = %d, workMem = %d, randomAccess = %c", nkeys, workMem,
             randomAccess ? 't' : 'f');
    Assert(nkeys > 0);
    state->comparetup = comparetup_heap;
    state->copytup = copytup_heap;
    state->writetup = writetup_heap;
    state->readtup = readtup_heap;
    state->movetup = movetup_heap;

    state->tupDesc = tupDesc;
    state->nKeys = nkeys;
    state->scanKeys = palloc0_array(ScanKeyData, nkeys);
    state->sortFnKinds = palloc0_array(SortFunctionKind, nkeys);
    for (int i = 0; i < nkeys; i++) {
        Assert(OidIsValid(sortOperators[i]) && attNums[i] != 0);
        RegProcedure sortFunction;
        SelectSortFunction(sortOperators[i], &sortFunction, &state->sortFnKinds[i]);
        ScanKeyInit(&state->scanKeys[i], attNums[i], InvalidStrategy, sortFunction, Datum(0));
    }
    state->direct1 = sort_direct_comparison(&state->scanKeys[0].sk_func, state->sortFnKinds[0]);
    state->firstKeyDecides = nkeys == 1;
    return state;
}

TuplesortState *tuplesort_begin_index(Relation indexRel, bool enforceUnique, int workMem,
                                      bool randomAccess)
{
    TuplesortState *state = tuplesort_begin_common(workMem, randomAccess);
    if (trace_sort)
        elog(LOG, "begin index sort: unique = %c, workMem = %d, randomAccess = %c",
             enforceUnique ? 't' : 'f', workMem, randomAccess ? 't' : 'f');
    state->comparetup = comparetup_index;
    state->copytup = copytup_index;
    state->writetup = writetup_index;
    state->readtup = readtup_index;
    state->movetup = movetup_index;

    state->indexRel = indexRel;
    state->lendFromMergeArea = true;
    state->indexScanKey = _bt_mkscankey_nodata(indexRel);
    state->enforceUnique = enforceUnique;
    state->direct1 = sort_direct_comparison(&state->indexScanKey[0].sk_func, SORTFUNC_CMP);
    state->firstKeyDecides = false; /* equal keys go on to the uniqueness check and tids */
    if (state->direct1 != nullptr && RelationGetDescr(indexRel)->natts == 1) {
        state->comparetup = state->direct1->compare_index_tid;
        state->indexKeyLen = RelationGetDescr(indexRel)->attrs[0]->attlen;
        Assert(RelationGetDescr(indexRel)->attrs[0]->attbyval && state->indexKeyLen <= 4);
        /* Its entries compare without their items, and no two are equal. */
        state->sortedRuns = true;
    }
    return state;
}
