/*
 * The Hash node and the hash join's hash table.
 *
 * The Hash node is run once, through MultiExecProcNode, to read every inner
 * row into the table its HashJoin made; it returns the table, not rows.
 * The table keeps about ten rows per bucket; bucket counts are primes so
 * that hash values that share low bits still spread.  When the inner rows
 * do not fit in work_mem they are split into a power-of-two number of
 * batches, of which the first stays in memory.  The row size counts the
 * table entry head (32 bytes) and the stored row header (28 bytes) as the
 * reference layout has them, so that the planner's estimates stay the
 * same on every platform.
 */
#include "server/executor/nodeHash.h"

#include <algorithm>
#include <cmath>

#include "server/catalog/lsyscache.h"
#include "server/executor/executor.h"
#include "server/executor/instrument.h"
#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc_typed.h"
#include "server/nodes/list.h"
#include "server/storage/file/buffile.h"

/* Rows per bucket the table is sized for. */
constexpr int NTUP_PER_BUCKET = 10;
/* Size of a hash table entry head plus the stored row header. */
constexpr int HASH_TUPLE_OVERHEAD = 32 + 28;
constexpr int kMaxInt = 2147483647;

/* The bucket counts: primes, each roughly double the last. */
static const int hprimes[] = {1033,     2063,     4111,      8219,      16417,     32779,    65539,
                              131111,   262151,   524341,    1048589,   2097211,   4194329,  8388619,
                              16777289, 33554473, 67108913,  134217773, 268435463, 536870951,
                              1073741831};

// Works from the planner's estimates alone. With work_mem at 1024 kB, 100000 rows of width 40 take
// 100 bytes each, 10000000 in all against 1048576 allowed: 1048 buckets, rounded up to 2063, and
// ceil(9.54) = 10 batches, rounded up to 16.
void ExecChooseHashTableSize(double ntuples, int tupwidth, int *numbuckets, int *numbatches)
{
    if (ntuples <= 0.0)
        ntuples = 1000.0; /* no estimate: assume a modest table */

    // Row data is padded to a multiple of four, so a width of 10 counts as 12 and the row as 72
    // bytes.
    int tupsize = HASH_TUPLE_OVERHEAD + ((tupwidth + 3) & ~3);
    double inner_rel_bytes = ntuples * tupsize;
    long hash_table_bytes = (long)work_mem * 1024L;

    int nbuckets;
    int nbatch;
    if (inner_rel_bytes > (double)hash_table_bytes) {
        // With several batches only one is in memory at a time, so the buckets are sized for a
        // full work_mem rather than for the whole input.
        long lbuckets = (hash_table_bytes / tupsize) / NTUP_PER_BUCKET;
        nbuckets = (int)std::min<long>(lbuckets, kMaxInt);
        double dbatch = std::ceil(inner_rel_bytes / (double)hash_table_bytes);
        // The cap keeps the doubling below within int: the largest result is 2^30.
        dbatch = std::min(dbatch, (double)(kMaxInt / 2));
        int minbatch = (int)dbatch;
        // The count has to be a power of two because ExecHashGetBucketAndBatch masks with nbatch -
        // 1.
        nbatch = 2;
        while (nbatch < minbatch)
            nbatch <<= 1;
    } else {
        double dbuckets = std::ceil(ntuples / NTUP_PER_BUCKET);
        dbuckets = std::min(dbuckets, (double)kMaxInt);
        nbuckets = (int)dbuckets;
        nbatch = 1;
    }

    // Takes the smallest listed prime that is large enough, so a small table still gets 1033
    // buckets. A count above the last prime is kept as it is.
    for (int prime : hprimes) {
        if (prime >= nbuckets) {
            nbuckets = prime;
            break;
        }
    }

    *numbuckets = nbuckets;
    *numbatches = nbatch;
}

/* ---- The Hash node ---- */

TupleTableSlot *ExecHash(HashState *)
{
    elog(ERROR, "Hash node does not support ExecProcNode call convention");
    return nullptr;
}

// Drains the child into the table that BuildHashTable has already put in node->hashTable; hashKeys
// must be set by then too. Instrumentation is started and stopped here, around the whole load,
// with the total row count.
Node *MultiExecHash(HashState *node)
{
    if (node->instrument)
        InstrStartNode(node->instrument);
    PlanState *outerNode = node->lefttree;
    HashJoinTable hashtable = node->hashTable;
    ExprContext *econtext = node->exprContext;
    for (;;) {
        TupleTableSlot *slot = ExecProcNode(outerNode);
        if (TupIsNull(slot))
            break;
        // Counts rows that go to batch files as well as those kept in memory. Rows read back from
        // a file go straight to ExecHashTableInsert, so they are not counted twice. BuildHashTable
        // tests this total for an empty inner side.
        hashtable->totalTuples += 1;
        // The inner hash keys are evaluated against this slot, so it must be set before the hash
        // value is computed.
        econtext->ecxt_innertuple = slot;
        uint32 hashvalue = ExecHashGetHashValue(hashtable, econtext, node->hashKeys);
        ExecHashTableInsert(hashtable, ExecFetchSlotTuple(slot), hashvalue);
    }
    if (node->instrument)
        InstrStopNodeMulti(node->instrument, hashtable->totalTuples);
    /* The caller takes the table from the node, not from the result. */
    return nullptr;
}

HashState *ExecInitHash(Hash *node, ExecutorState *estate)
{
    HashState *hashstate = makeNode(HashState);
    hashstate->plan = (Plan *)node;
    hashstate->state = estate;
    // Both fields are filled in later by the hash join: the keys when its own initialization ends,
    // the table when it is built.
    hashstate->hashTable = nullptr;
    hashstate->hashKeys = NIL;
    ExecAssignExprContext(estate, hashstate);
    // The hash join borrows this slot as hj_HashTupleSlot to present stored inner rows to its
    // expressions.
    ExecInitResultTupleSlot(estate, hashstate);
    hashstate->targetlist = (List *)ExecInitExpr((Expr *)node->targetlist, hashstate);
    hashstate->qual = (List *)ExecInitExpr((Expr *)node->qual, hashstate);
    hashstate->lefttree = ExecInitNode(node->lefttree, estate);
    ExecAssignResultTypeFromTL(hashstate);
    hashstate->projInfo = nullptr;
    return hashstate;
}

int ExecCountSlotsHash(Hash *node)
{
    // The extra one is the node's own result slot.
    return ExecCountSlotsNode(node->lefttree) + ExecCountSlotsNode(node->righttree) + 1;
}

void ExecEndHash(HashState *node)
{
    ExecFreeExprContext(node);
    ExecEndNode(node->lefttree);
}

// Leaves the table alone: ExecReScanHashJoin decides whether it can be reused, and calls for this
// rescan only after destroying it.
void ExecReScanHash(HashState *node, ExprContext *exprCtxt)
{
    if (node->lefttree->chgParam == nullptr)
        ExecReScan(node->lefttree, exprCtxt);
}

/* ---- The table ---- */

static MemoryContext HashContext(MemoryContext parent, const char *name)
{
    return AllocSetContextCreate(parent, name, ALLOCSET_DEFAULT_MINSIZE, ALLOCSET_DEFAULT_INITSIZE,
                                 ALLOCSET_DEFAULT_MAXSIZE);
}

HashJoinTable ExecHashTableCreate(Hash *node, List *hashOperators)
{
    // The estimates come from the Hash node's child, which supplies the rows.
    Plan *outerNode = node->lefttree;
    int nbuckets, nbatch;
    ExecChooseHashTableSize(outerNode->plan_rows, outerNode->plan_width, &nbuckets, &nbatch);
    // The table record and the hash function array are allocated in the caller's context, not in
    // hashCxt, which is why ExecHashTableDestroy frees the record separately.
    HashJoinTable hashtable = palloc0_object(HashJoinTableData);
    hashtable->nbuckets = nbuckets;
    hashtable->nbatch = nbatch;
    hashtable->curbatch = 0;
    // ExecHashJoinNewBatch compares nbatch with this and with nbatch_outstart to learn whether the
    // count has grown, in which case a batch with only one file may still hold rows for later
    // batches.
    hashtable->nbatch_original = nbatch;
    hashtable->nbatch_outstart = nbatch;
    hashtable->growEnabled = true;
    hashtable->totalTuples = 0;
    hashtable->spaceUsed = 0;
    hashtable->spaceAllowed = (Size)work_mem * 1024L;

    int nkeys = list_length(hashOperators);
    hashtable->hashfunctions = palloc_array<FmgrInfo>(nkeys);
    int i = 0;
    ListCell *ho;
    foreach (ho, hashOperators) {
        Oid hashop = lfirst_oid(ho);
        RegProcedure hashfn = get_op_hash_function(hashop);
        if (!OidIsValid(hashfn))
            elog(ERROR, "could not find hash function for hash operator %u", hashop);
        // Functions are stored in clause order, the same order as the key lists, so
        // ExecHashGetHashValue can pair them by index.
        fmgr_info(hashfn, &hashtable->hashfunctions[i++]);
    }

    hashtable->hashCxt = HashContext(CurrentMemoryContext, "HashTableContext");
    // As a child of hashCxt it goes away with it, yet it can be reset alone between batches while
    // the file arrays survive.
    hashtable->batchCxt = HashContext(hashtable->hashCxt, "HashBatchContext");
    MemoryContext oldcxt = MemoryContextSwitchTo(hashtable->hashCxt);
    if (nbatch > 1) {
        hashtable->innerBatchFile = palloc0_array<BufFile *>(nbatch);
        hashtable->outerBatchFile = palloc0_array<BufFile *>(nbatch);
    }
    MemoryContextSwitchTo(hashtable->batchCxt);
    hashtable->buckets = palloc0_array<HashJoinTuple>(nbuckets);
    MemoryContextSwitchTo(oldcxt);
    return hashtable;
}

void ExecHashTableDestroy(HashJoinTable hashtable)
{
    // Entry 0 never has a file. With a single batch the arrays are null, and the loop does not
    // touch them.
    for (int i = 1; i < hashtable->nbatch; i++) {
        if (hashtable->innerBatchFile[i])
            BufFileClose(hashtable->innerBatchFile[i]);
        if (hashtable->outerBatchFile[i])
            BufFileClose(hashtable->outerBatchFile[i]);
    }
    MemoryContextDelete(hashtable->hashCxt);
    pfree(hashtable);
}

/* Bytes a row takes in memory. */
static Size HashTupleSpace(const HashJoinTupleData *hashTuple)
{
    return HJTUPLE_OVERHEAD + hashTuple->htup.t_len;
}

// Doubles the batch count and evicts the rows that no longer belong to the current batch. It does
// nothing once growth is disabled or when doubling would overflow int. One call doubles once; if
// the table is still too large, a later insert calls it again.
static void ExecHashIncreaseNumBatches(HashJoinTable hashtable)
{
    int oldnbatch = hashtable->nbatch;
    if (!hashtable->growEnabled || oldnbatch > INT32_MAX / 2)
        return;
    int nbatch = oldnbatch * 2;
    MemoryContext oldcxt = MemoryContextSwitchTo(hashtable->hashCxt);
    if (hashtable->innerBatchFile == nullptr) {
        hashtable->innerBatchFile = palloc0_array<BufFile *>(nbatch);
        hashtable->outerBatchFile = palloc0_array<BufFile *>(nbatch);
    } else {
        hashtable->innerBatchFile = repalloc_array(hashtable->innerBatchFile, nbatch);
        hashtable->outerBatchFile = repalloc_array(hashtable->outerBatchFile, nbatch);
        // Enlarging the arrays does not clear the new entries, and null is what tells
        // ExecHashJoinSaveTuple to create a file.
        for (int i = oldnbatch; i < nbatch; i++)
            hashtable->innerBatchFile[i] = hashtable->outerBatchFile[i] = nullptr;
    }
    MemoryContextSwitchTo(oldcxt);
    hashtable->nbatch = nbatch;

    /* Move the rows that now belong to a later batch out to its file. */
    long ninmemory = 0, nfreed = 0;
    for (int i = 0; i < hashtable->nbuckets; i++) {
        HashJoinTuple prevtuple = nullptr;
        HashJoinTuple tuple = hashtable->buckets[i];
        while (tuple != nullptr) {
            // Taken before the row may be freed below.
            HashJoinTuple nexttuple = tuple->next;
            int bucketno, batchno;
            ninmemory++;
            ExecHashGetBucketAndBatch(hashtable, tuple->hashvalue, &bucketno, &batchno);
            // The bucket depends only on nbuckets, which never changes after creation, so
            // splitting batches leaves each row in its chain.
            Assert(bucketno == i);
            if (batchno == hashtable->curbatch) {
                prevtuple = tuple;
            } else {
                // Doubling adds one bit to the batch mask, so a row either stays or moves up by
                // the old count. From batch 1 of 4, quotient 9 stays in 1 (9 & 7), while 13 moves
                // to 5 (13 & 7).
                Assert(batchno > hashtable->curbatch);
                ExecHashJoinSaveTuple(&tuple->htup, tuple->hashvalue,
                                      &hashtable->innerBatchFile[batchno]);
                if (prevtuple)
                    prevtuple->next = nexttuple;
                else
                    hashtable->buckets[i] = nexttuple;
                hashtable->spaceUsed -= HashTupleSpace(tuple);
                pfree(tuple);
                nfreed++;
            }
            tuple = nexttuple;
        }
    }
    /* Splitting moved nothing or everything: the keys are too alike for
     * more batches to help, so the table may now exceed its budget. */
    if (nfreed == 0 || nfreed == ninmemory)
        hashtable->growEnabled = false;
}

// Stores a copy of the row in memory if it belongs to the current batch, otherwise appends it to
// that batch's inner file. Used both for the first read of the inner side and for reloading a
// saved batch.
void ExecHashTableInsert(HashJoinTable hashtable, HeapTuple tuple, uint32 hashvalue)
{
    int bucketno, batchno;
    ExecHashGetBucketAndBatch(hashtable, hashvalue, &bucketno, &batchno);
    // While a batch is reloaded this happens when the count has grown since the row was saved.
    if (batchno != hashtable->curbatch) {
        Assert(batchno > hashtable->curbatch);
        ExecHashJoinSaveTuple(tuple, hashvalue, &hashtable->innerBatchFile[batchno]);
        return;
    }
    Size hashTupleSize = HJTUPLE_OVERHEAD + tuple->t_len;
    HashJoinTuple hashTuple = (HashJoinTuple)MemoryContextAlloc(hashtable->batchCxt, hashTupleSize);
    hashTuple->hashvalue = hashvalue;
    // Copies only the row's descriptor, so t_data still points at the caller's bytes until it is
    // redirected to the space behind this record.
    hashTuple->htup = *tuple;
    hashTuple->htup.t_datamcxt = hashtable->batchCxt;
    hashTuple->htup.t_data = HJTUPLE_MINTUPLE(hashTuple);
    memcpy(hashTuple->htup.t_data, tuple->t_data, tuple->t_len);
    hashTuple->next = hashtable->buckets[bucketno];
    hashtable->buckets[bucketno] = hashTuple;
    hashtable->spaceUsed += hashTupleSize;
    // Checked after the row is linked in, so the split covers it too. The new row may itself be
    // written out and freed, so hashTuple must not be used after this call.
    if (hashtable->spaceUsed > hashtable->spaceAllowed)
        ExecHashIncreaseNumBatches(hashtable);
}

// Serves both sides of the join: equal keys must give equal values, so inner and outer rows go
// through the same functions in the same order. The caller sets the matching tuple in econtext
// first.
uint32 ExecHashGetHashValue(HashJoinTable hashtable, ExprContext *econtext, List *hashkeys)
{
    uint32 hashkey = 0;
    int i = 0;
    // Frees what the previous row's key evaluation left in per-tuple memory, so memory does not
    // build up over a long input.
    ResetExprContext(econtext);
    MemoryContext oldContext = MemoryContextSwitchTo(econtext->ecxt_per_tuple_memory);
    ListCell *hk;
    foreach (hk, hashkeys) {
        // Rotating by one bit makes key order count, and the top bit wraps round: 0x80000001
        // becomes 0x00000003. A null key still rotates the value and advances i, keeping later
        // keys paired with their functions.
        hashkey = (hashkey << 1) | (hashkey >> 31);
        bool isNull;
        Datum keyval = ExecEvalExpr((ExprState *)lfirst(hk), econtext, &isNull, nullptr);
        /* A null key contributes nothing: the hash clauses reject it anyway. */
        if (!isNull)
            hashkey ^= DatumGetUInt32(FunctionCall1(&hashtable->hashfunctions[i], keyval)) &
                       0xFFFFFFFFu;
        i++;
    }
    MemoryContextSwitchTo(oldContext);
    return hashkey;
}

void ExecHashGetBucketAndBatch(HashJoinTable hashtable, uint32 hashvalue, int *bucketno,
                               int *batchno)
{
    // The remainder picks the bucket and the low bits of the quotient pick the batch, so the two
    // are independent. With 1033 buckets and 4 batches, hash value 10000 gives bucket 703 and
    // quotient 9, hence batch 9 & 3 = 1.
    uint32 nbuckets = (uint32)hashtable->nbuckets;
    uint32 nbatch = (uint32)hashtable->nbatch;
    *bucketno = (int)(hashvalue % nbuckets);
    *batchno = nbatch > 1 ? (int)((hashvalue / nbuckets) & (nbatch - 1)) : 0;
}

// Returns one match per call and resumes after hj_CurTuple on the next. NextOuterRow clears
// hj_CurTuple so that a new outer row starts at the head of its bucket. At the end of the chain
// hj_CurTuple is left unchanged.
HeapTuple ExecScanHashBucket(HashJoinState *hjstate, ExprContext *econtext)
{
    List *hjclauses = hjstate->hashclauses;
    HashJoinTable hashtable = hjstate->hj_HashTable;
    HashJoinTuple hashTuple = hjstate->hj_CurTuple;
    uint32 hashvalue = hjstate->hj_CurHashValue;
    hashTuple = hashTuple == nullptr ? hashtable->buckets[hjstate->hj_CurBucketNo] : hashTuple->next;
    for (; hashTuple != nullptr; hashTuple = hashTuple->next) {
        // Comparing the stored hash values first spares evaluating the clauses for rows that
        // merely share the bucket.
        if (hashTuple->hashvalue != hashvalue)
            continue;
        HeapTuple heapTuple = &hashTuple->htup;
        // The false argument leaves ownership with the table, so the slot does not free the row.
        TupleTableSlot *inntuple =
            ExecStoreTuple(heapTuple, hjstate->hj_HashTupleSlot, InvalidBuffer, false);
        econtext->ecxt_innertuple = inntuple;
        ResetExprContext(econtext);
        if (ExecQual(hjclauses, econtext, false)) {
            hjstate->hj_CurTuple = hashTuple;
            return heapTuple;
        }
    }
    return nullptr;
}

// Prepares the table for loading the next batch; ExecHashJoinNewBatch sets curbatch beforehand.
void ExecHashTableReset(HashJoinTable hashtable)
{
    // Frees all rows of the old batch and the bucket array with them, so the array has to be
    // allocated anew, zeroed, before any insert.
    MemoryContextReset(hashtable->batchCxt);
    MemoryContext oldcxt = MemoryContextSwitchTo(hashtable->batchCxt);
    hashtable->buckets = palloc0_array<HashJoinTuple>(hashtable->nbuckets);
    hashtable->spaceUsed = 0;
    MemoryContextSwitchTo(oldcxt);
}
