/*
 * Grouping comparisons and tuple hash tables.
 *
 * execTuplesMatch treats two nulls as equal (grouping); execTuplesUnequal
 * only reports rows that are provably different (nulls are skipped).  A
 * tuple hash table keeps a copy of the first row of each group; its key is
 * the pointer to that copy, and a null key stands for the row being looked
 * up.  The dynamic hash table's hash and match functions reach the table
 * through CurTupleHashTable, which a look-up sets and restores (also when
 * an error passes through), so look-ups may nest.
 */
#include "server/access/common/heaptuple.h"
#include "server/catalog/lsyscache.h"
#include "server/executor/executor.h"
#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/parser/parse_oper.h"
#include "server/catalog/syscache.h"

static TupleHashTable CurTupleHashTable = nullptr;

/* Compares the key columns last to first; a column where either row is
 * null decides by nullsMatch: true when both are null (match), skipped
 * (unequal test). */
bool execTuplesMatch(TupleTableSlot *slot1, TupleTableSlot *slot2, int numCols,
                     AttrNumber *matchColIdx, FmgrInfo *eqfunctions, MemoryContext evalContext)
{
    MemoryContextReset(evalContext);
    MemoryContext old = MemoryContextSwitchTo(evalContext);
    bool result = true;
    for (int i = numCols; --i >= 0;) {
        AttrNumber att = matchColIdx[i];
        bool isNull1, isNull2;
        Datum attr1 = slot_getattr(slot1, att, &isNull1);
        Datum attr2 = slot_getattr(slot2, att, &isNull2);
        if (isNull1 != isNull2) {
            result = false;
            break;
        }
        if (isNull1)
            continue;
        if (!DatumGetBool(FunctionCall2(&eqfunctions[i], attr1, attr2))) {
            result = false;
            break;
        }
    }
    MemoryContextSwitchTo(old);
    return result;
}

bool execTuplesUnequal(TupleTableSlot *slot1, TupleTableSlot *slot2, int numCols,
                       AttrNumber *matchColIdx, FmgrInfo *eqfunctions, MemoryContext evalContext)
{
    MemoryContextReset(evalContext);
    MemoryContext old = MemoryContextSwitchTo(evalContext);
    bool result = false;
    for (int i = numCols; --i >= 0;) {
        AttrNumber att = matchColIdx[i];
        bool isNull1, isNull2;
        Datum attr1 = slot_getattr(slot1, att, &isNull1);
        if (isNull1)
            continue;
        Datum attr2 = slot_getattr(slot2, att, &isNull2);
        if (isNull2)
            continue;
        if (!DatumGetBool(FunctionCall2(&eqfunctions[i], attr1, attr2))) {
            result = true;
            break;
        }
    }
    MemoryContextSwitchTo(old);
    return result;
}

FmgrInfo *execTuplesMatchPrepare(TupleDesc tupdesc, int numCols, AttrNumber *matchColIdx)
{
    FmgrInfo *eqfunctions = palloc_array(FmgrInfo, numCols);
    for (int i = 0; i < numCols; i++) {
        Oid typid = tupdesc->attrs[matchColIdx[i] - 1]->atttypid;
        fmgr_info(equality_oper_funcid(typid), &eqfunctions[i]);
    }
    return eqfunctions;
}

void execTuplesHashPrepare(TupleDesc tupdesc, int numCols, AttrNumber *matchColIdx,
                           FmgrInfo **eqfunctions, FmgrInfo **hashfunctions)
{
    *eqfunctions = palloc_array(FmgrInfo, numCols);
    *hashfunctions = palloc_array(FmgrInfo, numCols);
    for (int i = 0; i < numCols; i++) {
        Oid typid = tupdesc->attrs[matchColIdx[i] - 1]->atttypid;
        Operator optup = equality_oper(typid, false);
        Oid eq_opr = oprid(optup);
        Oid eq_function = oprfuncid(optup);
        ReleaseSysCache(optup);
        Oid hash_function = get_op_hash_function(eq_opr);
        if (!OidIsValid(hash_function))
            elog(ERROR, "could not find hash function for hash operator %u", eq_opr);
        fmgr_info(eq_function, &(*eqfunctions)[i]);
        fmgr_info(hash_function, &(*hashfunctions)[i]);
    }
}

/* The row a key stands for: the input row for a null key, else the
 * stored row placed in the table's slot. */
static TupleTableSlot *KeySlot(TupleHashTable hashtable, HeapTuple tuple)
{
    if (tuple == nullptr)
        return hashtable->inputslot;
    return ExecStoreTuple(tuple, hashtable->tableslot, InvalidBuffer, false);
}

static uint32 TupleHashTableHash(const void *key, Size)
{
    HeapTuple tuple = *(const HeapTuple *)key;
    TupleHashTable hashtable = CurTupleHashTable;
    Assert(hashtable != nullptr);
    TupleTableSlot *slot = KeySlot(hashtable, tuple);
    uint32 hashkey = 0;
    for (int i = 0; i < hashtable->numCols; i++) {
        /* Rotate first, so that null columns still shift the others. */
        hashkey = (hashkey << 1) | ((hashkey & 0x80000000) ? 1 : 0);
        bool isNull;
        Datum attr = slot_getattr(slot, hashtable->keyColIdx[i], &isNull);
        if (!isNull)
            hashkey ^= DatumGetUInt32(FunctionCall1(&hashtable->hashfunctions[i], attr)) &
                       0xFFFFFFFFu;
    }
    return hashkey;
}

static int TupleHashTableMatch(const void *key1, const void *key2, Size)
{
    HeapTuple tuple1 = *(const HeapTuple *)key1;
    HeapTuple tuple2 = *(const HeapTuple *)key2;
    TupleHashTable hashtable = CurTupleHashTable;
    /* The entry's row is stored, the probe is the input row. */
    Assert(tuple1 != nullptr && tuple2 == nullptr);
    (void)tuple2;
    TupleTableSlot *slot1 = KeySlot(hashtable, tuple1);
    return execTuplesMatch(slot1, hashtable->inputslot, hashtable->numCols, hashtable->keyColIdx,
                           hashtable->eqfunctions, hashtable->tempcxt)
               ? 0
               : 1;
}

TupleHashTable BuildTupleHashTable(int numCols, AttrNumber *keyColIdx, FmgrInfo *eqfunctions,
                                   FmgrInfo *hashfunctions, int nbuckets, Size entrysize,
                                   MemoryContext tablecxt, MemoryContext tempcxt)
{
    Assert(nbuckets > 0 && entrysize >= sizeof(TupleHashEntryData));
    TupleHashTable hashtable =
        (TupleHashTable)MemoryContextAllocZero(tablecxt, sizeof(TupleHashTableData));
    hashtable->numCols = numCols;
    hashtable->keyColIdx = keyColIdx;
    hashtable->eqfunctions = eqfunctions;
    hashtable->hashfunctions = hashfunctions;
    hashtable->tablecxt = tablecxt;
    hashtable->tempcxt = tempcxt;
    hashtable->entrysize = entrysize;
    DynaHashParams hash_ctl;
    memset(&hash_ctl, 0, sizeof(hash_ctl));
    hash_ctl.keysize = sizeof(HeapTuple);
    hash_ctl.entrysize = entrysize;
    hash_ctl.hash = TupleHashTableHash;
    hash_ctl.match = TupleHashTableMatch;
    hash_ctl.hcxt = tablecxt;
    hashtable->hashtab =
        hash_create("TupleHashTable", nbuckets, &hash_ctl,
                    HASHFLAG_ELEM | HASHFLAG_FUNCTION | HASHFLAG_COMPARE | HASHFLAG_CONTEXT);
    return hashtable;
}

TupleHashEntry LookupTupleHashEntry(TupleHashTable hashtable, TupleTableSlot *slot, bool *isnew)
{
    if (hashtable->tableslot == nullptr) {
        MemoryContext old = MemoryContextSwitchTo(hashtable->tablecxt);
        hashtable->tableslot = MakeSingleTupleTableSlot(CreateTupleDescCopy(slot->tupleDesc));
        hashtable->tableslot->shouldFreeDesc = true;
        MemoryContextSwitchTo(old);
    }
    MemoryContext oldContext = MemoryContextSwitchTo(hashtable->tempcxt);
    TupleHashTable saveCurHT = CurTupleHashTable;
    hashtable->inputslot = slot;
    CurTupleHashTable = hashtable;
    TupleHashEntry entry;
    ZQ_TRY();
    {
        TupleHashEntryData dummy;
        dummy.firstTuple = nullptr;
        bool found;
        entry = (TupleHashEntry)hash_search(hashtable->hashtab, &dummy,
                                            isnew ? HASHACTION_ENTER : HASHACTION_FIND, &found);
        if (isnew != nullptr) {
            if (found) {
                *isnew = false;
            } else {
                /* Zero the caller's per-group data, then keep a copy of the row. */
                memset(entry, 0, hashtable->entrysize);
                MemoryContextSwitchTo(hashtable->tablecxt);
                entry->firstTuple = ExecCopySlotTuple(slot);
                *isnew = true;
            }
        }
    }
    ZQ_CATCH();
    {
        CurTupleHashTable = saveCurHT;
        ZQ_RE_THROW();
    }
    ZQ_END_TRY();
    CurTupleHashTable = saveCurHT;
    MemoryContextSwitchTo(oldContext);
    return entry;
}
