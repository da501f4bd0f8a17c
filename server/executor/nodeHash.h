/*
 * The Hash plan node and the hash join's hash table: the inner rows of a
 * hash join, bucketed by the hash of their join keys, split into batches
 * (batch 0 in memory, the others in temporary files) when they outgrow
 * work_mem.
 */
#ifndef ZQ_EXECUTOR_NODEHASH_H
#define ZQ_EXECUTOR_NODEHASH_H

#include "server/access/common/heaptuple.h"
#include "server/nodes/execnodes.h"

struct BufFile;

/* One inner row in memory: the chain link, its hash value and the row,
 * whose bytes follow this record. */
struct HashJoinTupleData {
    HashJoinTupleData *next;
    uint32 hashvalue;
    HeapTupleData htup;
};
typedef HashJoinTupleData *HashJoinTuple;

#define HJTUPLE_OVERHEAD sizeof(HashJoinTupleData)
#define HJTUPLE_MINTUPLE(hjtup) ((HeapTupleHeader)((char *)(hjtup) + HJTUPLE_OVERHEAD))

struct HashJoinTableData {
    int nbuckets;
    HashJoinTuple *buckets; /* in batchCxt */
    int nbatch;             /* 1 or a power of two */
    int curbatch;           /* 0 during the first pass */
    int nbatch_original;    /* at creation */
    int nbatch_outstart;    /* when the outer scan began */
    bool growEnabled;
    double totalTuples; /* inner rows read */
    BufFile **innerBatchFile; /* per batch, made on first write; entry 0 unused */
    BufFile **outerBatchFile;
    FmgrInfo *hashfunctions; /* one per hash key */
    Size spaceUsed;          /* by the rows in memory */
    Size spaceAllowed;       /* work_mem */
    MemoryContext hashCxt;   /* "HashTableContext": lives as long as the join */
    MemoryContext batchCxt;  /* "HashBatchContext": the current batch's rows */
};
typedef HashJoinTableData *HashJoinTable;

int ExecCountSlotsHash(Hash *node);
HashState *ExecInitHash(Hash *node, ExecutorState *estate);
TupleTableSlot *ExecHash(HashState *node);
Node *MultiExecHash(HashState *node);
void ExecEndHash(HashState *node);
void ExecReScanHash(HashState *node, ExprContext *exprCtxt);

HashJoinTable ExecHashTableCreate(Hash *node, List *hashOperators);
void ExecHashTableDestroy(HashJoinTable hashtable);
void ExecHashTableInsert(HashJoinTable hashtable, HeapTuple tuple, uint32 hashvalue);
uint32 ExecHashGetHashValue(HashJoinTable hashtable, ExprContext *econtext, List *hashkeys);
void ExecHashGetBucketAndBatch(HashJoinTable hashtable, uint32 hashvalue, int *bucketno,
                               int *batchno);
HeapTuple ExecScanHashBucket(HashJoinState *hjstate, ExprContext *econtext);
void ExecHashTableReset(HashJoinTable hashtable);

/* The bucket and batch counts a hash table for ntuples inner rows of
 * tupwidth bytes would get within work_mem. */
void ExecChooseHashTableSize(double ntuples, int tupwidth, int *numbuckets, int *numbatches);

/* Appends the row and its hash value to *fileptr, creating the temporary
 * file on first use (nodeHashjoin.cpp). */
void ExecHashJoinSaveTuple(HeapTuple tuple, uint32 hashvalue, BufFile **fileptr);

#endif
