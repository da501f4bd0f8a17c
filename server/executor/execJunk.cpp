/*
 * Junk filters: strip the junk columns (resjunk target entries such as
 * "ctid" or row-mark columns) from rows before they are stored or sent.
 * The clean map gives, per clean column, the source column of the row;
 * 0 means no source, and the column comes out null (a dropped column of
 * the output descriptor).
 */
#include "server/executor/executor.h"

#include "server/nodes/list.h"

/* Installs the clean descriptor in the given slot, or makes a slot. */
static TupleTableSlot *JunkResultSlot(TupleDesc cleanTupType, TupleTableSlot *slot)
{
    if (slot != nullptr) {
        ExecSetSlotDescriptor(slot, cleanTupType, false);
        return slot;
    }
    return MakeSingleTupleTableSlot(cleanTupType);
}

static JunkFilter *MakeJunkFilter(List *targetList, TupleDesc cleanTupType,
                                  AttrNumber *cleanMap, TupleTableSlot *slot)
{
    JunkFilter *junkfilter = makeNode(JunkFilter);
    junkfilter->jf_targetList = targetList;
    junkfilter->jf_cleanTupType = cleanTupType;
    junkfilter->jf_cleanMap = cleanMap;
    junkfilter->jf_resultSlot = JunkResultSlot(cleanTupType, slot);
    return junkfilter;
}

JunkFilter *ExecInitJunkFilter(List *targetList, bool hasoid, TupleTableSlot *slot)
{
    TupleDesc cleanTupType = ExecCleanTypeFromTL(targetList, hasoid);
    int cleanLength = cleanTupType->natts;
    AttrNumber *cleanMap = nullptr;
    if (cleanLength > 0) {
        cleanMap = palloc_array(AttrNumber, cleanLength);
        int cleanResno = 0;
        ListCell *t;
        foreach (t, targetList) {
            TargetEntry *tle = (TargetEntry *)lfirst(t);
            if (!tle->resjunk)
                cleanMap[cleanResno++] = tle->resno;
        }
    }
    return MakeJunkFilter(targetList, cleanTupType, cleanMap, slot);
}

JunkFilter *ExecInitJunkFilterConversion(List *targetList, TupleDesc cleanTupType,
                                         TupleTableSlot *slot)
{
    int cleanLength = cleanTupType->natts;
    AttrNumber *cleanMap = nullptr;
    if (cleanLength > 0) {
        cleanMap = palloc0_array(AttrNumber, cleanLength);
        ListCell *t = list_head(targetList);
        for (int i = 0; i < cleanLength; i++) {
            if (cleanTupType->attrs[i]->attisdropped)
                continue; /* stays 0: the column comes out null */
            for (;;) {
                Assert(t != nullptr);
                TargetEntry *tle = (TargetEntry *)lfirst(t);
                t = lnext(t);
                if (!tle->resjunk) {
                    cleanMap[i] = tle->resno;
                    break;
                }
            }
        }
    }
    return MakeJunkFilter(targetList, cleanTupType, cleanMap, slot);
}

bool ExecGetJunkAttribute(JunkFilter *junkfilter, TupleTableSlot *slot, const char *attrName,
                          Datum *value, bool *isNull)
{
    ListCell *t;
    foreach (t, junkfilter->jf_targetList) {
        TargetEntry *tle = (TargetEntry *)lfirst(t);
        if (tle->resjunk && tle->resname != nullptr && strcmp(tle->resname, attrName) == 0) {
            *value = slot_getattr(slot, tle->resno, isNull);
            return true;
        }
    }
    return false;
}

TupleTableSlot *ExecFilterJunk(JunkFilter *junkfilter, TupleTableSlot *slot)
{
    slot_getallattrs(slot);
    TupleTableSlot *resultSlot = junkfilter->jf_resultSlot;
    ExecClearTuple(resultSlot);
    int cleanLength = junkfilter->jf_cleanTupType->natts;
    for (int i = 0; i < cleanLength; i++) {
        int j = junkfilter->jf_cleanMap[i];
        if (j == 0) {
            resultSlot->values[i] = (Datum)0;
            resultSlot->isnull[i] = true;
        } else {
            resultSlot->values[i] = slot->values[j - 1];
            resultSlot->isnull[i] = slot->isnull[j - 1];
        }
    }
    return ExecStoreVirtualTuple(resultSlot);
}

HeapTuple ExecRemoveJunk(JunkFilter *junkfilter, TupleTableSlot *slot)
{
    return ExecCopySlotTuple(ExecFilterJunk(junkfilter, slot));
}
