/*
 * MultiXact ids (see multixact.h).
 *
 * Invariants:
 * - an id becomes visible (nextMXact advanced) before its offset entry is
 *   written; a reader that finds the following id's entry still 0 knows it
 *   is being written and retries, which works because no id starts at
 *   offset 0 (after the offsets wrap, the new id starts at 1 and member slot
 *   0 stays 0, skipped when reading);
 * - the pages an id and its members need are zeroed before the id is handed
 *   out, and reserving the id and storing its data happen in one critical
 *   section;
 * - OldestMemberMXactId[b] and OldestVisibleMXactId[b] are set by backend b
 *   under MultiXactCounterLock and reset by it alone at transaction end;
 *   other backends read them under the lock;
 * - a prepared transaction may still be a member of ids from its
 *   preparer's OldestMemberMXactId on: PREPARE hands that id to the slot of
 *   the prepared transaction (after the backends' slots, see
 *   TwoPhaseGetDummyBackendId) and to its state file; the slot is cleared
 *   when the transaction is finished.  At start-up, slot 0 holds the oldest
 *   such id of the state files from the prescan until the transactions are
 *   recovered into their own slots, so the end-of-recovery checkpoint
 *   truncates none of them.
 * MultiXactCounterLock guards the shared counters; the two control locks
 * guard the caches and are taken exclusive even to read.
 */
#include "server/transam/multixact.h"

#include <algorithm>

#include "port/zq_sleep.h"
#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc_typed.h"
#include "server/storage/lmgr/lmgr.h"
#include "server/storage/lwlock.h"
#include "server/storage/procarray.h"
#include "server/storage/sinval.h"
#include "server/transam/rmgr.h"
#include "server/transam/slru.h"
#include "server/transam/transam.h"
#include "server/transam/twophase.h"
#include "server/transam/varsup.h"
#include "server/transam/xact.h"

namespace
{

constexpr int MULTIXACT_OFFSETS_PER_PAGE = BLCKSZ / sizeof(MultiXactOffset);
constexpr int MULTIXACT_MEMBERS_PER_PAGE = BLCKSZ / sizeof(TransactionId);

/* The shared counters; the two slot arrays follow, each indexed 0 (the
 * start-up slot), 1..MaxBackends (backends), then one per prepared
 * transaction. */
typedef struct MultiXactStateData {
    MultiXactId nextMXact;
    MultiXactOffset nextOffset;
    MultiXactId lastTruncationPoint; /* oldest id at the last truncation, 0 = none */
    MultiXactId perBackendXactIds[1];
} MultiXactStateData;

SlruCtlData MultiXactOffsetCtlData;
SlruCtlData MultiXactMemberCtlData;
SlruCtl MultiXactOffsetCtl = &MultiXactOffsetCtlData;
SlruCtl MultiXactMemberCtl = &MultiXactMemberCtlData;

MultiXactStateData *MultiXactState = nullptr;
/* Indexed by backend id; see MultiXactStateData. */
MultiXactId *OldestMemberMXactId = nullptr;
MultiXactId *OldestVisibleMXactId = nullptr;

/* The local cache of sets seen in this transaction, members sorted. */
typedef struct mXactCacheEnt {
    struct mXactCacheEnt *next;
    MultiXactId multi;
    int nxids;
    TransactionId xids[1]; /* really nxids */
} mXactCacheEnt;

mXactCacheEnt *MXactCache = nullptr;
MemoryContext MXactContext = nullptr;

bool MultiXactIdPrecedes(MultiXactId multi1, MultiXactId multi2)
{
    return int32(multi1 - multi2) < 0;
}

bool MultiXactOffsetPrecedes(MultiXactOffset offset1, MultiXactOffset offset2)
{
    return int32(offset1 - offset2) < 0;
}

int MultiXactIdToOffsetPage(MultiXactId multi)
{
    return int(multi / MultiXactId(MULTIXACT_OFFSETS_PER_PAGE));
}

int MultiXactIdToOffsetEntry(MultiXactId multi)
{
    return int(multi % MultiXactId(MULTIXACT_OFFSETS_PER_PAGE));
}

int MXOffsetToMemberPage(MultiXactOffset offset)
{
    return int(offset / MultiXactOffset(MULTIXACT_MEMBERS_PER_PAGE));
}

int MXOffsetToMemberEntry(MultiXactOffset offset)
{
    return int(offset % MultiXactOffset(MULTIXACT_MEMBERS_PER_PAGE));
}

bool MultiXactOffsetPagePrecedes(int page1, int page2)
{
    MultiXactId multi1 = MultiXactId(page1) * MULTIXACT_OFFSETS_PER_PAGE + 1;
    MultiXactId multi2 = MultiXactId(page2) * MULTIXACT_OFFSETS_PER_PAGE + 1;
    return MultiXactIdPrecedes(multi1, multi2);
}

bool MultiXactMemberPagePrecedes(int page1, int page2)
{
    MultiXactOffset offset1 = MultiXactOffset(page1) * MULTIXACT_MEMBERS_PER_PAGE;
    MultiXactOffset offset2 = MultiXactOffset(page2) * MULTIXACT_MEMBERS_PER_PAGE;
    return MultiXactOffsetPrecedes(offset1, offset2);
}

/* A per-backend slot; written by its owner without the lock only to reset. */
MultiXactId load_slot(const MultiXactId *slot)
{
    return __atomic_load_n(slot, __ATOMIC_RELAXED);
}

void store_slot(MultiXactId *slot, MultiXactId value)
{
    __atomic_store_n(slot, value, __ATOMIC_RELAXED);
}

/* The last index of the slot arrays. */
int MaxOldestSlot(void)
{
    return MaxBackends + max_prepared_xacts;
}

/* The oldest of limit and the ids set in one slot array; caller holds
 * MultiXactCounterLock. */
MultiXactId oldest_published(const MultiXactId *slots, MultiXactId limit)
{
    for (int i = 0; i <= MaxOldestSlot(); i++) {
        MultiXactId thisoldest = load_slot(&slots[i]);
        if (MultiXactIdIsValid(thisoldest) && MultiXactIdPrecedes(thisoldest, limit))
            limit = thisoldest;
    }
    return limit;
}

/* The next id to assign, skipping the invalid id after wraparound. */
MultiXactId next_valid_mxact(void)
{
    MultiXactId next = MultiXactState->nextMXact;
    return next < FirstMultiXactId ? FirstMultiXactId : next;
}

Size MultiXactStateSize(void)
{
    Size slots = add_size(Size(MaxOldestSlot()), 1);
    return add_size(offsetof(MultiXactStateData, perBackendXactIds),
                    mul_size(sizeof(MultiXactId) * 2, slots));
}

void AssertMyBackendId(void)
{
    Assert(MyBackendId >= 1 && MyBackendId <= MaxBackends);
}

/* Zeroes a page of a log and logs it (caller holds its control lock). */
void ZeroMultiXactPage(SlruCtl ctl, int pageno, uint8 info)
{
    (void)SimpleLruZeroPage(ctl, pageno);
    SimpleLruLogZeroPage(RM_MULTIXACT_ID, info, pageno);
}

void ExtendMultiXactOffset(MultiXactId multi)
{
    if (MultiXactIdToOffsetEntry(multi) != 0 && multi != FirstMultiXactId)
        return;
    LWLockAcquire(MultiXactOffsetControlLock, LW_EXCLUSIVE);
    ZeroMultiXactPage(MultiXactOffsetCtl, MultiXactIdToOffsetPage(multi),
                      XLOG_MULTIXACT_ZERO_OFF_PAGE);
    LWLockRelease(MultiXactOffsetControlLock);
}

/* Zeroes every page the range [offset, offset + nmembers) starts. */
void ExtendMultiXactMember(MultiXactOffset offset, int nmembers)
{
    while (nmembers > 0) {
        if (MXOffsetToMemberEntry(offset) == 0) {
            LWLockAcquire(MultiXactMemberControlLock, LW_EXCLUSIVE);
            ZeroMultiXactPage(MultiXactMemberCtl, MXOffsetToMemberPage(offset),
                              XLOG_MULTIXACT_ZERO_MEM_PAGE);
            LWLockRelease(MultiXactMemberControlLock);
        }
        int difference = MULTIXACT_MEMBERS_PER_PAGE - MXOffsetToMemberEntry(offset);
        offset += MultiXactOffset(difference);
        nmembers -= difference;
    }
}

/* Clears a log's page from entry on (start-up after recovery). */
void clear_rest_of_page(SlruCtl ctl, int pageno, int entryno, TransactionId idForError)
{
    LWLockAcquire(ctl->shared->ControlLock, LW_EXCLUSIVE);
    ctl->shared->latest_page_number = pageno;
    if (entryno != 0) {
        int slotno = SimpleLruReadPage(ctl, pageno, idForError);
        char *page = ctl->shared->page_buffer[slotno];
        Size start = Size(entryno) * sizeof(uint32);
        memset(page + start, 0, BLCKSZ - start);
        ctl->shared->page_status[slotno] = SLRU_PAGE_DIRTY;
    }
    LWLockRelease(ctl->shared->ControlLock);
}

/* ---- Assigning and storing ---- */

/* Reserves an id and room for nxids members; returns inside a critical
 * section, which the caller ends once the data is stored. */
MultiXactId GetNewMultiXactId(int nxids, MultiXactOffset *offset)
{
    Assert(nxids > 0);
    LWLockAcquire(MultiXactCounterLock, LW_EXCLUSIVE);
    MultiXactState->nextMXact = next_valid_mxact();
    MultiXactId result = MultiXactState->nextMXact;
    ExtendMultiXactOffset(result);

    /* No id starts at offset 0: after wraparound slot 0 is reserved too. */
    MultiXactOffset nextOffset = MultiXactState->nextOffset;
    if (nextOffset == 0) {
        *offset = 1;
        nxids++;
    } else {
        *offset = nextOffset;
    }
    ExtendMultiXactMember(nextOffset, nxids);

    START_CRIT_SECTION();
    MultiXactState->nextMXact++;
    MultiXactState->nextOffset += MultiXactOffset(nxids);
    LWLockRelease(MultiXactCounterLock);
    return result;
}

void RecordNewMultiXact(MultiXactId multi, MultiXactOffset offset, int nxids,
                        const TransactionId *xids)
{
    LWLockAcquire(MultiXactOffsetControlLock, LW_EXCLUSIVE);
    int slotno = SimpleLruReadPage(MultiXactOffsetCtl, MultiXactIdToOffsetPage(multi), multi);
    MultiXactOffset *offptr =
        reinterpret_cast<MultiXactOffset *>(MultiXactOffsetCtl->shared->page_buffer[slotno]);
    offptr[MultiXactIdToOffsetEntry(multi)] = offset;
    MultiXactOffsetCtl->shared->page_status[slotno] = SLRU_PAGE_DIRTY;
    LWLockRelease(MultiXactOffsetControlLock);

    LWLockAcquire(MultiXactMemberControlLock, LW_EXCLUSIVE);
    int prev_pageno = -1;
    for (int i = 0; i < nxids; i++, offset++) {
        int pageno = MXOffsetToMemberPage(offset);
        if (pageno != prev_pageno) {
            slotno = SimpleLruReadPage(MultiXactMemberCtl, pageno, multi);
            prev_pageno = pageno;
        }
        TransactionId *members =
            reinterpret_cast<TransactionId *>(MultiXactMemberCtl->shared->page_buffer[slotno]);
        members[MXOffsetToMemberEntry(offset)] = xids[i];
        MultiXactMemberCtl->shared->page_status[slotno] = SLRU_PAGE_DIRTY;
    }
    LWLockRelease(MultiXactMemberControlLock);
}

/* ---- The local cache ---- */

void sort_xids(TransactionId *xids, int nxids)
{
    std::sort(xids, xids + nxids);
}

/* The cached id of exactly this set (sorted in place), or 0. */
MultiXactId mXactCacheGetBySet(int nxids, TransactionId *xids)
{
    sort_xids(xids, nxids);
    for (mXactCacheEnt *entry = MXactCache; entry != nullptr; entry = entry->next) {
        if (entry->nxids == nxids &&
            memcmp(entry->xids, xids, Size(nxids) * sizeof(TransactionId)) == 0)
            return entry->multi;
    }
    return InvalidMultiXactId;
}

/* The cached members of multi in a palloc'd copy, or -1. */
int mXactCacheGetById(MultiXactId multi, TransactionId **xids)
{
    for (mXactCacheEnt *entry = MXactCache; entry != nullptr; entry = entry->next) {
        if (entry->multi != multi)
            continue;
        Size size = Size(entry->nxids) * sizeof(TransactionId);
        *xids = palloc_array(TransactionId, Max(entry->nxids, 1));
        memcpy(*xids, entry->xids, size);
        return entry->nxids;
    }
    return -1;
}

void mXactCachePut(MultiXactId multi, int nxids, const TransactionId *xids)
{
    if (MXactContext == nullptr) {
        /* Dropped with the transaction's memory, or by AtEOXact_MultiXact. */
        MemoryContext parent =
            TopTransactionContext != nullptr ? TopTransactionContext : TopMemoryContext;
        MXactContext =
            AllocSetContextCreate(parent, "MultiXact Cache Context", ALLOCSET_SMALL_MINSIZE,
                                  ALLOCSET_SMALL_INITSIZE, ALLOCSET_SMALL_MAXSIZE);
    }
    Size size = palloc_flex_size<TransactionId>(offsetof(mXactCacheEnt, xids), Size(Max(nxids, 1)));
    mXactCacheEnt *entry = MemoryContextAlloc_sized<mXactCacheEnt>(MXactContext, size);
    entry->multi = multi;
    entry->nxids = nxids;
    memcpy(entry->xids, xids, Size(nxids) * sizeof(TransactionId));
    sort_xids(entry->xids, nxids);
    entry->next = MXactCache;
    MXactCache = entry;
}

MultiXactId CreateMultiXactId(int nxids, TransactionId *xids)
{
    Assert(nxids > 0);
    MultiXactId multi = mXactCacheGetBySet(nxids, xids);
    if (MultiXactIdIsValid(multi))
        return multi;

    MultiXactOffset offset;
    multi = GetNewMultiXactId(nxids, &offset);

    xl_multixact_create xlrec;
    xlrec.mid = multi;
    xlrec.moff = offset;
    xlrec.nxids = nxids;
    XLogDataPiece rdata[2];
    rdata[0].data = reinterpret_cast<char *>(&xlrec);
    rdata[0].len = sizeof(xlrec);
    rdata[0].buffer = InvalidBuffer;
    rdata[0].bufferStd = false;
    rdata[0].next = &rdata[1];
    rdata[1].data = reinterpret_cast<char *>(xids);
    rdata[1].len = uint32(nxids) * sizeof(TransactionId);
    rdata[1].buffer = InvalidBuffer;
    rdata[1].bufferStd = false;
    rdata[1].next = nullptr;
    (void)XLogInsert(RM_MULTIXACT_ID, XLOG_MULTIXACT_CREATE_ID, rdata);

    RecordNewMultiXact(multi, offset, nxids, xids);
    END_CRIT_SECTION();

    mXactCachePut(multi, nxids, xids);
    return multi;
}

void MultiXactIdSetOldestVisible(void)
{
    AssertMyBackendId();
    if (MultiXactIdIsValid(load_slot(&OldestVisibleMXactId[MyBackendId])))
        return;
    LWLockAcquire(MultiXactCounterLock, LW_EXCLUSIVE);
    MultiXactId oldestMXact = oldest_published(OldestMemberMXactId, next_valid_mxact());
    store_slot(&OldestVisibleMXactId[MyBackendId], oldestMXact);
    LWLockRelease(MultiXactCounterLock);
}

/* The starting offset of multi and the length of its member range; waits
 * while the following id's entry is still being written. */
void read_member_range(MultiXactId multi, MultiXactId nextMXact, MultiXactOffset nextOffset,
                       MultiXactOffset *offset, int *length)
{
    for (;;) {
        LWLockAcquire(MultiXactOffsetControlLock, LW_EXCLUSIVE);
        int pageno = MultiXactIdToOffsetPage(multi);
        int slotno = SimpleLruReadPage(MultiXactOffsetCtl, pageno, multi);
        const MultiXactOffset *offptr = reinterpret_cast<const MultiXactOffset *>(
            MultiXactOffsetCtl->shared->page_buffer[slotno]);
        *offset = offptr[MultiXactIdToOffsetEntry(multi)];
        Assert(*offset != 0);

        MultiXactId tmpMXact = multi + 1;
        if (nextMXact == tmpMXact) {
            /* The newest id: its members run up to the next free offset. */
            *length = int(nextOffset - *offset);
            LWLockRelease(MultiXactOffsetControlLock);
            return;
        }
        if (tmpMXact < FirstMultiXactId)
            tmpMXact = FirstMultiXactId;
        if (MultiXactIdToOffsetPage(tmpMXact) != pageno)
            slotno =
                SimpleLruReadPage(MultiXactOffsetCtl, MultiXactIdToOffsetPage(tmpMXact), tmpMXact);
        offptr = reinterpret_cast<const MultiXactOffset *>(
            MultiXactOffsetCtl->shared->page_buffer[slotno]);
        MultiXactOffset nextMXOffset = offptr[MultiXactIdToOffsetEntry(tmpMXact)];
        LWLockRelease(MultiXactOffsetControlLock);
        if (nextMXOffset != 0) {
            *length = int(nextMXOffset - *offset);
            return;
        }
        /* The following id is reserved but not yet stored. */
        zq_usleep(1000L);
    }
}

} // namespace

MultiXactId MultiXactIdCreate(TransactionId xid1, TransactionId xid2)
{
    Assert(TransactionIdIsValid(xid1) && TransactionIdIsValid(xid2));
    Assert(!TransactionIdEquals(xid1, xid2));
    TransactionId xids[2] = {xid1, xid2};
    return CreateMultiXactId(2, xids);
}

MultiXactId MultiXactIdExpand(MultiXactId multi, TransactionId xid)
{
    Assert(MultiXactIdIsValid(multi) && TransactionIdIsValid(xid));
    TransactionId *members;
    int nmembers = GetMultiXactIdMembers(multi, &members);
    if (nmembers < 0)
        return CreateMultiXactId(1, &xid);

    for (int i = 0; i < nmembers; i++) {
        if (TransactionIdEquals(members[i], xid)) {
            pfree(members);
            return multi;
        }
    }

    /* Members that have ended need not be remembered any more. */
    TransactionId *newMembers = palloc_array(TransactionId, Size(nmembers) + 1);
    int j = 0;
    for (int i = 0; i < nmembers; i++)
        if (TransactionIdIsInProgress(members[i]))
            newMembers[j++] = members[i];
    newMembers[j++] = xid;
    MultiXactId newMulti = CreateMultiXactId(j, newMembers);
    pfree(members);
    pfree(newMembers);
    return newMulti;
}

bool MultiXactIdIsRunning(MultiXactId multi)
{
    TransactionId *members;
    int nmembers = GetMultiXactIdMembers(multi, &members);
    if (nmembers < 0)
        return false;

    bool running = false;
    TransactionId myXid = GetTopTransactionId();
    /* Ourselves first: no shared memory needed. */
    for (int i = 0; i < nmembers && !running; i++)
        running = TransactionIdIsValid(myXid) && TransactionIdEquals(members[i], myXid);
    for (int i = 0; i < nmembers && !running; i++)
        running = TransactionIdIsInProgress(members[i]);
    pfree(members);
    return running;
}

void MultiXactIdWait(MultiXactId multi)
{
    TransactionId *members;
    int nmembers = GetMultiXactIdMembers(multi, &members);
    if (nmembers < 0)
        return;
    for (int i = 0; i < nmembers; i++)
        if (!TransactionIdIsCurrentTransactionId(members[i]))
            XactLockTableWait(members[i]);
    pfree(members);
}

bool ConditionalMultiXactIdWait(MultiXactId multi)
{
    TransactionId *members;
    int nmembers = GetMultiXactIdMembers(multi, &members);
    if (nmembers < 0)
        return true;
    bool result = true;
    for (int i = 0; i < nmembers && result; i++)
        if (!TransactionIdIsCurrentTransactionId(members[i]))
            result = ConditionalXactLockTableWait(members[i]);
    pfree(members);
    return result;
}

void MultiXactIdSetOldestMember(void)
{
    AssertMyBackendId();
    if (MultiXactIdIsValid(load_slot(&OldestMemberMXactId[MyBackendId])))
        return;
    LWLockAcquire(MultiXactCounterLock, LW_EXCLUSIVE);
    store_slot(&OldestMemberMXactId[MyBackendId], next_valid_mxact());
    LWLockRelease(MultiXactCounterLock);
}

int GetMultiXactIdMembers(MultiXactId multi, TransactionId **xids)
{
    Assert(MultiXactIdIsValid(multi));
    int length = mXactCacheGetById(multi, xids);
    if (length >= 0)
        return length;

    /* Older than anything this transaction may look at: its entries may be
     * truncated away already. */
    MultiXactIdSetOldestVisible();
    if (MultiXactIdPrecedes(multi, load_slot(&OldestVisibleMXactId[MyBackendId]))) {
        *xids = nullptr;
        return -1;
    }

    LWLockAcquire(MultiXactCounterLock, LW_SHARED);
    MultiXactId nextMXact = MultiXactState->nextMXact;
    MultiXactOffset nextOffset = MultiXactState->nextOffset;
    LWLockRelease(MultiXactCounterLock);
    if (!MultiXactIdPrecedes(multi, nextMXact)) {
        *xids = nullptr;
        return -1;
    }

    MultiXactOffset offset;
    read_member_range(multi, nextMXact, nextOffset, &offset, &length);

    TransactionId *ptr = palloc_array(TransactionId, Size(Max(length, 1)));
    int truelength = 0;
    LWLockAcquire(MultiXactMemberControlLock, LW_EXCLUSIVE);
    int prev_pageno = -1;
    int slotno = 0;
    for (int i = 0; i < length; i++, offset++) {
        int pageno = MXOffsetToMemberPage(offset);
        if (pageno != prev_pageno) {
            slotno = SimpleLruReadPage(MultiXactMemberCtl, pageno, multi);
            prev_pageno = pageno;
        }
        TransactionId member = reinterpret_cast<const TransactionId *>(
            MultiXactMemberCtl->shared->page_buffer[slotno])[MXOffsetToMemberEntry(offset)];
        /* Only the slot skipped after the offsets wrapped holds 0. */
        if (!TransactionIdIsValid(member)) {
            Assert(offset == 0);
            continue;
        }
        ptr[truelength++] = member;
    }
    LWLockRelease(MultiXactMemberControlLock);

    mXactCachePut(multi, truelength, ptr);
    *xids = ptr;
    return truelength;
}

void AtEOXact_MultiXact(void)
{
    if (MyBackendId != InvalidBackendId && OldestMemberMXactId != nullptr) {
        store_slot(&OldestMemberMXactId[MyBackendId], InvalidMultiXactId);
        store_slot(&OldestVisibleMXactId[MyBackendId], InvalidMultiXactId);
    }
    if (MXactContext != nullptr)
        MemoryContextDelete(MXactContext);
    MXactContext = nullptr;
    MXactCache = nullptr;
}

void AtPrepare_MultiXact(void)
{
    MultiXactId myOldestMember = load_slot(&OldestMemberMXactId[MyBackendId]);
    if (MultiXactIdIsValid(myOldestMember))
        RegisterTwoPhaseRecord(TWOPHASE_RMGR_MULTIXACT, 0, &myOldestMember, sizeof(MultiXactId));
}

void PostPrepare_MultiXact(TransactionId xid)
{
    MultiXactId myOldestMember = load_slot(&OldestMemberMXactId[MyBackendId]);
    if (MultiXactIdIsValid(myOldestMember)) {
        /* Handed over at once: at no moment does neither slot hold it. */
        int dummy = TwoPhaseGetDummyBackendId(xid);
        LWLockAcquire(MultiXactCounterLock, LW_EXCLUSIVE);
        store_slot(&OldestMemberMXactId[dummy], myOldestMember);
        store_slot(&OldestMemberMXactId[MyBackendId], InvalidMultiXactId);
        LWLockRelease(MultiXactCounterLock);
    }
    AtEOXact_MultiXact();
}

void multixact_twophase_prescan(TransactionId, uint16, void *recdata, uint32 len)
{
    Assert(len == sizeof(MultiXactId));
    (void)len;
    MultiXactId oldestMember;
    memcpy(&oldestMember, recdata, sizeof(oldestMember));
    MultiXactId startup = load_slot(&OldestMemberMXactId[0]);
    if (!MultiXactIdIsValid(startup) || MultiXactIdPrecedes(oldestMember, startup))
        store_slot(&OldestMemberMXactId[0], oldestMember);
}

void multixact_twophase_recover(TransactionId xid, uint16, void *recdata, uint32 len)
{
    Assert(len == sizeof(MultiXactId));
    (void)len;
    MultiXactId oldestMember;
    memcpy(&oldestMember, recdata, sizeof(oldestMember));
    int dummy = TwoPhaseGetDummyBackendId(xid);
    LWLockAcquire(MultiXactCounterLock, LW_EXCLUSIVE);
    store_slot(&OldestMemberMXactId[dummy], oldestMember);
    LWLockRelease(MultiXactCounterLock);
}

void multixact_twophase_postcommit(TransactionId xid, uint16, void *, uint32)
{
    int dummy = TwoPhaseGetDummyBackendId(xid);
    LWLockAcquire(MultiXactCounterLock, LW_EXCLUSIVE);
    store_slot(&OldestMemberMXactId[dummy], InvalidMultiXactId);
    LWLockRelease(MultiXactCounterLock);
}

void multixact_twophase_postabort(TransactionId xid, uint16 info, void *recdata, uint32 len)
{
    multixact_twophase_postcommit(xid, info, recdata, len);
}

Size MultiXactShmemSize(void)
{
    return add_size(MultiXactStateSize(), mul_size(2, SimpleLruShmemSize()));
}

void MultiXactShmemInit(void)
{
    MultiXactOffsetCtl->PagePrecedes = MultiXactOffsetPagePrecedes;
    MultiXactMemberCtl->PagePrecedes = MultiXactMemberPagePrecedes;
    SimpleLruInit(MultiXactOffsetCtl, "MultiXactOffset Ctl", MultiXactOffsetControlLock,
                  "zq_multixact/offsets");
    SimpleLruInit(MultiXactMemberCtl, "MultiXactMember Ctl", MultiXactMemberControlLock,
                  "zq_multixact/members");

    bool found;
    MultiXactState = static_cast<MultiXactStateData *>(
        ShmemInitStruct("Shared MultiXact State", MultiXactStateSize(), &found));
    if (MultiXactState == nullptr)
        ereport(FATAL, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of shared memory")));
    if (!found)
        memset(MultiXactState, 0, MultiXactStateSize());
    OldestMemberMXactId = MultiXactState->perBackendXactIds;
    OldestVisibleMXactId = OldestMemberMXactId + MaxOldestSlot() + 1;
}

void BootStrapMultiXact(void)
{
    SimpleLruZeroAndWritePage(MultiXactOffsetCtl, 0);
    SimpleLruZeroAndWritePage(MultiXactMemberCtl, 0);
}

void StartupMultiXact(void)
{
    MultiXactId multi = MultiXactState->nextMXact;
    MultiXactOffset offset = MultiXactState->nextOffset;
    /* Entries written before a crash beyond what recovery reached are
     * forgotten. */
    clear_rest_of_page(MultiXactOffsetCtl, MultiXactIdToOffsetPage(multi),
                       MultiXactIdToOffsetEntry(multi), multi);
    clear_rest_of_page(MultiXactMemberCtl, MXOffsetToMemberPage(offset),
                       MXOffsetToMemberEntry(offset), offset);
    /* The first checkpoint truncates. */
    MultiXactState->lastTruncationPoint = InvalidMultiXactId;
    /* The end-of-recovery checkpoint is over, and the prepared transactions
     * take their own slots before anything can truncate again. */
    store_slot(&OldestMemberMXactId[0], InvalidMultiXactId);
}

void ShutdownMultiXact(void)
{
    SimpleLruFlush(MultiXactOffsetCtl);
    SimpleLruFlush(MultiXactMemberCtl);
}

namespace
{

void TruncateMultiXact(void)
{
    /* The oldest id any backend may still look at or join. */
    LWLockAcquire(MultiXactCounterLock, LW_SHARED);
    MultiXactId nextMXact = next_valid_mxact();
    MultiXactId oldestMXact = oldest_published(OldestMemberMXactId, nextMXact);
    oldestMXact = oldest_published(OldestVisibleMXactId, oldestMXact);
    MultiXactOffset nextOffset = MultiXactState->nextOffset;
    LWLockRelease(MultiXactCounterLock);

    if (oldestMXact == MultiXactState->lastTruncationPoint)
        return;

    MultiXactOffset oldestOffset = nextOffset;
    if (oldestMXact != nextMXact) {
        LWLockAcquire(MultiXactOffsetControlLock, LW_EXCLUSIVE);
        int slotno = SimpleLruReadPage(MultiXactOffsetCtl, MultiXactIdToOffsetPage(oldestMXact),
                                       oldestMXact);
        oldestOffset = reinterpret_cast<const MultiXactOffset *>(
            MultiXactOffsetCtl->shared->page_buffer[slotno])[MultiXactIdToOffsetEntry(oldestMXact)];
        LWLockRelease(MultiXactOffsetControlLock);
    }

    SimpleLruTruncate(MultiXactOffsetCtl, MultiXactIdToOffsetPage(oldestMXact));
    SimpleLruTruncate(MultiXactMemberCtl, MXOffsetToMemberPage(oldestOffset));
    MultiXactState->lastTruncationPoint = oldestMXact;
}

} // namespace

void CheckPointMultiXact(void)
{
    SimpleLruFlush(MultiXactOffsetCtl);
    SimpleLruFlush(MultiXactMemberCtl);
    TruncateMultiXact();
}

void MultiXactGetCheckptMulti(bool, MultiXactId *nextMulti, MultiXactOffset *nextMultiOffset)
{
    LWLockAcquire(MultiXactCounterLock, LW_SHARED);
    *nextMulti = MultiXactState->nextMXact;
    *nextMultiOffset = MultiXactState->nextOffset;
    LWLockRelease(MultiXactCounterLock);
}

void MultiXactSetNextMXact(MultiXactId nextMulti, MultiXactOffset nextMultiOffset)
{
    LWLockAcquire(MultiXactCounterLock, LW_EXCLUSIVE);
    MultiXactState->nextMXact = nextMulti;
    MultiXactState->nextOffset = nextMultiOffset;
    LWLockRelease(MultiXactCounterLock);
}

void MultiXactAdvanceNextMXact(MultiXactId minMulti, MultiXactOffset minMultiOffset)
{
    LWLockAcquire(MultiXactCounterLock, LW_EXCLUSIVE);
    if (MultiXactIdPrecedes(MultiXactState->nextMXact, minMulti))
        MultiXactState->nextMXact = minMulti;
    if (MultiXactOffsetPrecedes(MultiXactState->nextOffset, minMultiOffset))
        MultiXactState->nextOffset = minMultiOffset;
    LWLockRelease(MultiXactCounterLock);
}

void multixact_redo(XLogRecPtr, XLogRecordHeader *record)
{
    uint8 info = record->info & 0xF0;
    const char *data = XLogRecGetData(record);

    if (info == XLOG_MULTIXACT_ZERO_OFF_PAGE || info == XLOG_MULTIXACT_ZERO_MEM_PAGE) {
        int pageno;
        memcpy(&pageno, data, sizeof(int));
        SimpleLruZeroAndWritePage(
            info == XLOG_MULTIXACT_ZERO_OFF_PAGE ? MultiXactOffsetCtl : MultiXactMemberCtl, pageno);
        return;
    }
    if (info != XLOG_MULTIXACT_CREATE_ID)
        elog(PANIC, "multixact_redo: unknown op code %u", info);

    xl_multixact_create xlrec;
    memcpy(&xlrec, data, sizeof(xlrec));
    TransactionId *xids = palloc_array(TransactionId, Size(Max(xlrec.nxids, 1)));
    memcpy(xids, data + sizeof(xlrec), Size(xlrec.nxids) * sizeof(TransactionId));

    RecordNewMultiXact(xlrec.mid, xlrec.moff, xlrec.nxids, xids);
    MultiXactAdvanceNextMXact(xlrec.mid + 1, xlrec.moff + MultiXactOffset(xlrec.nxids));

    /* The members may be newer than any id the log replayed so far. */
    TransactionId max_xid = record->xid;
    for (int i = 0; i < xlrec.nxids; i++)
        if (TransactionIdPrecedes(max_xid, xids[i]))
            max_xid = xids[i];
    if (TransactionIdFollowsOrEquals(max_xid, ShmemVariableCache->nextXid)) {
        TransactionId next = max_xid + 1;
        ShmemVariableCache->nextXid =
            next < FirstNormalTransactionId ? FirstNormalTransactionId : next;
    }
    pfree(xids);
}

void multixact_desc(StringInfo buf, uint8 xl_info, char *rec)
{
    uint8 info = xl_info & 0xF0;
    if (info == XLOG_MULTIXACT_ZERO_OFF_PAGE || info == XLOG_MULTIXACT_ZERO_MEM_PAGE) {
        int pageno;
        memcpy(&pageno, rec, sizeof(int));
        appendStringInfo(buf, "zero %s page: %d",
                         info == XLOG_MULTIXACT_ZERO_OFF_PAGE ? "offsets" : "members", pageno);
    } else if (info == XLOG_MULTIXACT_CREATE_ID) {
        xl_multixact_create xlrec;
        memcpy(&xlrec, rec, sizeof(xlrec));
        appendStringInfo(buf, "create multixact %u offset %u:", xlrec.mid, xlrec.moff);
        for (int i = 0; i < xlrec.nxids; i++) {
            TransactionId member;
            memcpy(&member, rec + sizeof(xlrec) + Size(i) * sizeof(TransactionId), sizeof(member));
            appendStringInfo(buf, " %u", member);
        }
    } else {
        appendStringInfoString(buf, "UNKNOWN");
    }
}
