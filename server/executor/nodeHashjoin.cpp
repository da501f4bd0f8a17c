/*
 * The HashJoin node: inner, left and IN joins by hashing.
 *
 * The inner side is read into the hash table on the first call (after one
 * outer row has been fetched, when that is cheap or a left join needs it,
 * so that an empty outer side skips building the table).  Outer rows of a
 * batch other than the current one are saved to that batch's outer file;
 * once the outer side ends, each later batch is loaded from its inner file
 * and probed with its saved outer rows.  Batch files hold records of a
 * fixed 28-byte head (hash value, data length, tuple id, table OID and two
 * words written as zero: no pointer values ever reach a file) followed by
 * the row's bytes.
 */
#include "server/executor/nodeHashjoin.h"

#include <cerrno>

#include "server/executor/executor.h"
#include "server/executor/nodeHash.h"
#include "server/foundation/elog.h"
#include "server/nodes/list.h"
#include "server/storage/file/buffile.h"

/* The head of a batch file record. */
struct SavedTupleHead {
    uint32 hashvalue;
    uint32 t_len;
    uint16 bi_hi, bi_lo, ip_posid; /* the tuple id */
    uint16 padding;
    uint32 t_tableOid;
    uint32 mcxtWord; /* zero */
    uint32 dataWord; /* zero */
};
static_assert(sizeof(SavedTupleHead) == 28);

void ExecHashJoinSaveTuple(HeapTuple tuple, uint32 hashvalue, BufFile **fileptr)
{
    if (*fileptr == nullptr)
        *fileptr = BufFileCreateTemp(false);
    SavedTupleHead head = {};
    head.hashvalue = hashvalue;
    head.t_len = tuple->t_len;
    memcpy(&head.bi_hi, &tuple->t_self, 6);
    head.t_tableOid = tuple->t_tableOid;
    if (BufFileWrite(*fileptr, &head, sizeof(head)) != sizeof(head) ||
        BufFileWrite(*fileptr, tuple->t_data, tuple->t_len) != tuple->t_len)
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not write to hash-join temporary file: %m")));
}

[[noreturn]] static void ShortRead()
{
    ereport(ERROR,
            (errcode_for_file_access(), errmsg("could not read from hash-join temporary file: %m")));
    abort();
}

/* The next saved row of the file into the slot, or null at its end. */
static TupleTableSlot *ExecHashJoinGetSavedTuple(BufFile *file, uint32 *hashvalue,
                                                 TupleTableSlot *tupleSlot)
{
    SavedTupleHead head;
    size_t nread = BufFileRead(file, &head, sizeof(uint32));
    if (nread == 0)
        return ExecClearTuple(tupleSlot);
    if (nread != sizeof(uint32))
        ShortRead();
    if (BufFileRead(file, (char *)&head + sizeof(uint32), sizeof(head) - sizeof(uint32)) !=
        sizeof(head) - sizeof(uint32))
        ShortRead();
    *hashvalue = head.hashvalue;
    HeapTuple tuple = (HeapTuple)palloc(HEAPTUPLESIZE + head.t_len);
    tuple->t_len = head.t_len;
    memcpy(&tuple->t_self, &head.bi_hi, 6);
    tuple->t_tableOid = head.t_tableOid;
    tuple->t_datamcxt = CurrentMemoryContext;
    tuple->t_data = (HeapTupleHeader)((char *)tuple + HEAPTUPLESIZE);
    if (BufFileRead(file, tuple->t_data, head.t_len) != head.t_len)
        ShortRead();
    return ExecStoreTuple(tuple, tupleSlot, InvalidBuffer, true);
}

static void RewindBatchFile(BufFile *file)
{
    if (BufFileSeek(file, 0, 0L, SEEK_SET))
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not rewind hash-join temporary file: %m")));
}

/* Moves to the next batch that has work; returns its number (nbatch or
 * more when none is left). */
static int ExecHashJoinNewBatch(HashJoinState *hjstate)
{
    HashJoinTable hashtable = hjstate->hj_HashTable;
    for (;;) {
        int nbatch = hashtable->nbatch;
        int curbatch = hashtable->curbatch;
        if (curbatch > 0 && hashtable->outerBatchFile[curbatch]) {
            BufFileClose(hashtable->outerBatchFile[curbatch]);
            hashtable->outerBatchFile[curbatch] = nullptr;
        }
        curbatch++;
        /* Skip batches with nothing to join, unless rows may still come of
         * them: outer rows of a left join, or inner rows that belong to a
         * later batch after the count grew. */
        while (curbatch < nbatch &&
               (hashtable->outerBatchFile[curbatch] == nullptr ||
                hashtable->innerBatchFile[curbatch] == nullptr)) {
            if (hashtable->outerBatchFile[curbatch] && hjstate->jointype == JOIN_LEFT)
                break;
            if (hashtable->innerBatchFile[curbatch] && nbatch != hashtable->nbatch_original)
                break;
            if (hashtable->outerBatchFile[curbatch] && nbatch != hashtable->nbatch_outstart)
                break;
            if (hashtable->innerBatchFile[curbatch]) {
                BufFileClose(hashtable->innerBatchFile[curbatch]);
                hashtable->innerBatchFile[curbatch] = nullptr;
            }
            if (hashtable->outerBatchFile[curbatch]) {
                BufFileClose(hashtable->outerBatchFile[curbatch]);
                hashtable->outerBatchFile[curbatch] = nullptr;
            }
            curbatch++;
        }
        if (curbatch >= nbatch)
            return curbatch;
        hashtable->curbatch = curbatch;
        ExecHashTableReset(hashtable);
        BufFile *innerFile = hashtable->innerBatchFile[curbatch];
        if (innerFile != nullptr) {
            RewindBatchFile(innerFile);
            uint32 hashvalue;
            TupleTableSlot *slot;
            while (!TupIsNull(slot = ExecHashJoinGetSavedTuple(innerFile, &hashvalue,
                                                               hjstate->hj_HashTupleSlot)))
                /* The count may double here, moving rows on to later batches. */
                ExecHashTableInsert(hashtable, ExecFetchSlotTuple(slot), hashvalue);
            BufFileClose(innerFile);
            hashtable->innerBatchFile[curbatch] = nullptr;
        }
        if (hashtable->outerBatchFile[curbatch] == nullptr)
            continue;
        RewindBatchFile(hashtable->outerBatchFile[curbatch]);
        return curbatch;
    }
}

/* The next outer row of the current batch (moving on through the batches),
 * with its hash value; null when every batch is done. */
static TupleTableSlot *ExecHashJoinOuterGetTuple(PlanState *outerNode, HashJoinState *hjstate,
                                                 uint32 *hashvalue)
{
    HashJoinTable hashtable = hjstate->hj_HashTable;
    int curbatch = hashtable->curbatch;
    if (curbatch == 0) {
        TupleTableSlot *slot = hjstate->hj_FirstOuterTupleSlot;
        if (!TupIsNull(slot))
            hjstate->hj_FirstOuterTupleSlot = nullptr;
        else
            slot = ExecProcNode(outerNode);
        if (!TupIsNull(slot)) {
            ExprContext *econtext = hjstate->exprContext;
            econtext->ecxt_outertuple = slot;
            *hashvalue = ExecHashGetHashValue(hashtable, econtext, hjstate->hj_OuterHashKeys);
            hjstate->hj_OuterNotEmpty = true;
            return slot;
        }
        curbatch = ExecHashJoinNewBatch(hjstate);
    }
    /* The batch count may grow while a batch loads: re-read it each time. */
    while (curbatch < hashtable->nbatch) {
        BufFile *file = hashtable->outerBatchFile[curbatch];
        if (file != nullptr) {
            TupleTableSlot *slot =
                ExecHashJoinGetSavedTuple(file, hashvalue, hjstate->hj_OuterTupleSlot);
            if (!TupIsNull(slot))
                return slot;
        }
        curbatch = ExecHashJoinNewBatch(hjstate);
    }
    return nullptr;
}

/* Reads the inner side into a new table; false when the join is then
 * known to be empty. */
static bool BuildHashTable(HashJoinState *node)
{
    HashState *hashNode = (HashState *)node->righttree;
    PlanState *outerNode = node->lefttree;
    if (node->jointype == JOIN_LEFT ||
        (outerNode->plan->startup_cost < hashNode->plan->total_cost && !node->hj_OuterNotEmpty)) {
        node->hj_FirstOuterTupleSlot = ExecProcNode(outerNode);
        if (TupIsNull(node->hj_FirstOuterTupleSlot)) {
            node->hj_OuterNotEmpty = false;
            return false;
        }
        node->hj_OuterNotEmpty = true;
    } else {
        node->hj_FirstOuterTupleSlot = nullptr;
    }
    HashJoinTable hashtable = ExecHashTableCreate((Hash *)hashNode->plan, node->hj_HashOperators);
    node->hj_HashTable = hashtable;
    hashNode->hashTable = hashtable;
    (void)MultiExecProcNode((PlanState *)hashNode);
    if (hashtable->totalTuples == 0 && node->jointype != JOIN_LEFT)
        return false;
    hashtable->nbatch_outstart = hashtable->nbatch;
    node->hj_OuterNotEmpty = false;
    return true;
}

/* Fetches the next outer row that belongs to the current batch; false
 * when the join is done. */
static bool NextOuterRow(HashJoinState *node, ExprContext *econtext)
{
    HashJoinTable hashtable = node->hj_HashTable;
    for (;;) {
        uint32 hashvalue;
        TupleTableSlot *outerTupleSlot = ExecHashJoinOuterGetTuple(node->lefttree, node, &hashvalue);
        if (TupIsNull(outerTupleSlot))
            return false;
        node->outerSlot = outerTupleSlot;
        econtext->ecxt_outertuple = outerTupleSlot;
        node->hj_NeedNewOuter = false;
        node->hj_MatchedOuter = false;
        node->hj_CurHashValue = hashvalue;
        int batchno;
        ExecHashGetBucketAndBatch(hashtable, hashvalue, &node->hj_CurBucketNo, &batchno);
        node->hj_CurTuple = nullptr;
        if (batchno == hashtable->curbatch)
            return true;
        /* A later batch's row waits in that batch's outer file. */
        Assert(batchno > hashtable->curbatch);
        ExecHashJoinSaveTuple(ExecFetchSlotTuple(outerTupleSlot), hashvalue,
                              &hashtable->outerBatchFile[batchno]);
        node->hj_NeedNewOuter = true;
    }
}

TupleTableSlot *ExecHashJoin(HashJoinState *node)
{
    ExprContext *econtext = node->exprContext;
    if (node->tupFromTlist) {
        ExprDoneCond isDone;
        TupleTableSlot *result = ExecProject(node->projInfo, &isDone);
        if (isDone == ExprMultipleResult)
            return result;
        node->tupFromTlist = false;
    }
    if (node->jointype == JOIN_IN && node->hj_MatchedOuter)
        node->hj_NeedNewOuter = true;
    ResetExprContext(econtext);
    if (node->hj_HashTable == nullptr && !BuildHashTable(node))
        return nullptr;
    for (;;) {
        if (node->hj_NeedNewOuter && !NextOuterRow(node, econtext))
            return nullptr;
        while (ExecScanHashBucket(node, econtext) != nullptr) {
            if (node->joinqual == NIL || ExecQual(node->joinqual, econtext, false)) {
                node->hj_MatchedOuter = true;
                if (node->qual == NIL || ExecQual(node->qual, econtext, false)) {
                    TupleTableSlot *result = ExecProjectNodeRow(node);
                    if (result != nullptr)
                        return result;
                }
                if (node->jointype == JOIN_IN) {
                    node->hj_NeedNewOuter = true;
                    break;
                }
            }
        }
        if (node->hj_NeedNewOuter)
            continue;
        node->hj_NeedNewOuter = true;
        if (!node->hj_MatchedOuter && node->jointype == JOIN_LEFT) {
            econtext->ecxt_innertuple = node->hj_NullInnerTupleSlot;
            if (ExecQual(node->qual, econtext, false)) {
                TupleTableSlot *result = ExecProjectNodeRow(node);
                if (result != nullptr)
                    return result;
            }
        }
    }
}

HashJoinState *ExecInitHashJoin(HashJoin *node, ExecutorState *estate)
{
    if (node->jointype != JOIN_INNER && node->jointype != JOIN_LEFT && node->jointype != JOIN_IN)
        elog(ERROR, "unrecognized join type: %d", (int)node->jointype);
    HashJoinState *hjstate = makeNode(HashJoinState);
    hjstate->plan = (Plan *)node;
    hjstate->state = estate;
    ExecAssignExprContext(estate, hjstate);
    hjstate->targetlist = (List *)ExecInitExpr((Expr *)node->targetlist, hjstate);
    hjstate->qual = (List *)ExecInitExpr((Expr *)node->qual, hjstate);
    hjstate->jointype = node->jointype;
    hjstate->joinqual = (List *)ExecInitExpr((Expr *)node->joinqual, hjstate);
    hjstate->hashclauses = (List *)ExecInitExpr((Expr *)node->hashclauses, hjstate);
    hjstate->lefttree = ExecInitNode(node->lefttree, estate);
    hjstate->righttree = ExecInitNode(node->righttree, estate);
    Assert(IsA(hjstate->righttree, HashState));
    ExecInitResultTupleSlot(estate, hjstate);
    hjstate->hj_OuterTupleSlot = ExecInitExtraTupleSlot(estate);
    ExecSetSlotDescriptor(hjstate->hj_OuterTupleSlot, ExecGetResultType(hjstate->lefttree), false);
    if (node->jointype == JOIN_LEFT)
        hjstate->hj_NullInnerTupleSlot =
            ExecInitNullTupleSlot(estate, ExecGetResultType(hjstate->righttree));
    hjstate->hj_HashTupleSlot = hjstate->righttree->resultSlot;
    ExecAssignResultTypeFromTL(hjstate);
    ExecAssignProjectionInfo(hjstate);

    /* Each hash clause is outer key = inner key. */
    List *lclauses = NIL, *rclauses = NIL, *hoperators = NIL;
    ListCell *l;
    foreach (l, hjstate->hashclauses) {
        FuncExprState *fstate = (FuncExprState *)lfirst(l);
        Assert(IsA(fstate, FuncExprState));
        OpExpr *hclause = (OpExpr *)fstate->expr;
        Assert(IsA(hclause, OpExpr));
        lclauses = lappend(lclauses, linitial(fstate->args));
        rclauses = lappend(rclauses, lsecond(fstate->args));
        hoperators = lappend_oid(hoperators, hclause->opno);
    }
    hjstate->hj_OuterHashKeys = lclauses;
    hjstate->hj_InnerHashKeys = rclauses;
    hjstate->hj_HashOperators = hoperators;
    ((HashState *)hjstate->righttree)->hashKeys = rclauses;

    hjstate->hj_HashTable = nullptr;
    hjstate->hj_FirstOuterTupleSlot = nullptr;
    hjstate->hj_CurHashValue = 0;
    hjstate->hj_CurBucketNo = 0;
    hjstate->hj_CurTuple = nullptr;
    hjstate->hj_NeedNewOuter = true;
    hjstate->hj_MatchedOuter = false;
    hjstate->hj_OuterNotEmpty = false;
    hjstate->tupFromTlist = false;
    return hjstate;
}

int ExecCountSlotsHashJoin(HashJoin *node)
{
    return ExecCountSlotsNode(node->lefttree) + ExecCountSlotsNode(node->righttree) + 3;
}

void ExecEndHashJoin(HashJoinState *node)
{
    if (node->hj_HashTable != nullptr) {
        ExecHashTableDestroy(node->hj_HashTable);
        node->hj_HashTable = nullptr;
    }
    ExecFreeExprContext(node);
    ExecClearTuple(node->resultSlot);
    ExecClearTuple(node->hj_OuterTupleSlot);
    ExecClearTuple(node->hj_HashTupleSlot);
    ExecEndNode(node->lefttree);
    ExecEndNode(node->righttree);
}

void ExecReScanHashJoin(HashJoinState *node, ExprContext *exprCtxt)
{
    if (node->hj_HashTable != nullptr) {
        if (node->hj_HashTable->nbatch == 1 && node->righttree->chgParam == nullptr) {
            /* One batch, same inner rows: the table can be probed again. */
            node->hj_OuterNotEmpty = false;
        } else {
            ExecHashTableDestroy(node->hj_HashTable);
            node->hj_HashTable = nullptr;
            ((HashState *)node->righttree)->hashTable = nullptr;
            if (node->righttree->chgParam == nullptr)
                ExecReScan(node->righttree, exprCtxt);
        }
    }
    node->hj_CurHashValue = 0;
    node->hj_CurBucketNo = 0;
    node->hj_CurTuple = nullptr;
    node->outerSlot = nullptr;
    node->tupFromTlist = false;
    node->hj_NeedNewOuter = true;
    node->hj_MatchedOuter = false;
    node->hj_FirstOuterTupleSlot = nullptr;
    if (node->lefttree->chgParam == nullptr)
        ExecReScan(node->lefttree, exprCtxt);
}
