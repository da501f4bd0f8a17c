/*
 * Redo-time buffer access (see xlogutils.h), and the restoring of a
 * record's full-page images into their pages.
 *
 * The cache holds at most XLOG_RELCACHE_SIZE - 1 descriptors in two
 * malloc'd arrays of slots (descriptors and their class rows, slot 0 being
 * the head of a circular usage list), found by file node through the hash
 * table "XLOG relcache".  When every slot is in use the least recently used
 * descriptor is reused.
 *
 * Invariants: every descriptor in use is in the hash table and in the usage
 * list exactly once; a descriptor's storage handle, when open, is owned by
 * its smgr field (closing the handle clears the field); descriptors never
 * move, so that ownership stays valid.
 */
#include "server/transam/xlogutils.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "server/foundation/elog.h"
#include "server/foundation/hsearch.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/transam/xlog_internal.h"

namespace
{

struct XLogRelDesc {
    RelationData reldata;
    XLogRelDesc *lessRecently; /* towards the least recently used */
    XLogRelDesc *moreRecently; /* towards the most recently used */
};

struct XLogRelCacheEntry {
    RelFileNode rnode; /* hash key; must be first */
    XLogRelDesc *rdesc;
};

DynaHashTable *xlrelcache = nullptr;
XLogRelDesc *xlrelarr = nullptr;       /* slot 0: the list head */
FormData_zq_class *xlpgcarr = nullptr; /* class rows of the slots */
int xlast = 0;                         /* the last slot handed out */

/* The head's moreRecently is the least recently used descriptor, its
 * lessRecently the most recently used one. */
void Unlink(XLogRelDesc *rdesc)
{
    rdesc->moreRecently->lessRecently = rdesc->lessRecently;
    rdesc->lessRecently->moreRecently = rdesc->moreRecently;
}

void LinkAsMostRecent(XLogRelDesc *rdesc)
{
    XLogRelDesc *head = &xlrelarr[0];
    rdesc->moreRecently = head;
    rdesc->lessRecently = head->lessRecently;
    head->lessRecently->moreRecently = rdesc;
    head->lessRecently = rdesc;
}

/* Takes a descriptor out of the cache and closes its storage handle. */
void RemoveEntry(XLogRelDesc *rdesc)
{
    Unlink(rdesc);
    if (hash_search(xlrelcache, &rdesc->reldata.node, HASHACTION_REMOVE, nullptr) == nullptr)
        elog(PANIC, "_xl_remove_hash_entry: file was not found in cache");
    if (rdesc->reldata.smgr != nullptr)
        smgrclose(rdesc->reldata.smgr);
}

/* A free descriptor: the next unused slot, else the least recently used
 * one, emptied. */
XLogRelDesc *NewDescriptor(void)
{
    XLogRelDesc *rdesc;
    FormData_zq_class *row;
    if (xlast < XLOG_RELCACHE_SIZE - 1) {
        xlast++;
        rdesc = &xlrelarr[xlast];
        row = &xlpgcarr[xlast];
    } else {
        rdesc = xlrelarr[0].moreRecently;
        Assert(rdesc != &xlrelarr[0]);
        RemoveEntry(rdesc);
        row = rdesc->reldata.classRow;
    }
    memset(rdesc, 0, sizeof(*rdesc));
    memset(row, 0, sizeof(*row));
    rdesc->reldata.classRow = row;
    return rdesc;
}

void *ZeroedArray(size_t n, size_t size)
{
    void *p = calloc(n, size);
    if (p == nullptr)
        ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
    return p;
}

} // namespace

void XLogInitRelationCache(void)
{
    xlrelarr = static_cast<XLogRelDesc *>(ZeroedArray(XLOG_RELCACHE_SIZE, sizeof(XLogRelDesc)));
    xlpgcarr = static_cast<FormData_zq_class *>(
        ZeroedArray(XLOG_RELCACHE_SIZE, sizeof(FormData_zq_class)));
    xlast = 0;
    xlrelarr[0].moreRecently = xlrelarr[0].lessRecently = &xlrelarr[0];

    DynaHashParams ctl;
    memset(&ctl, 0, sizeof(ctl));
    ctl.keysize = sizeof(RelFileNode);
    ctl.entrysize = sizeof(XLogRelCacheEntry);
    ctl.hash = tag_hash;
    xlrelcache =
        hash_create("XLOG relcache", XLOG_RELCACHE_SIZE, &ctl, HASHFLAG_ELEM | HASHFLAG_FUNCTION);
}

void XLogCloseRelationCache(void)
{
    if (xlrelcache == nullptr)
        return;
    XLogRelDesc *head = &xlrelarr[0];
    while (head->moreRecently != head)
        RemoveEntry(head->moreRecently);
    hash_destroy(xlrelcache);
    xlrelcache = nullptr;
    free(xlrelarr);
    free(xlpgcarr);
    xlrelarr = nullptr;
    xlpgcarr = nullptr;
    xlast = 0;
}

Relation XLogOpenRelation(RelFileNode rnode)
{
    Assert(xlrelcache != nullptr);
    XLogRelCacheEntry *hentry =
        static_cast<XLogRelCacheEntry *>(hash_search(xlrelcache, &rnode, HASHACTION_FIND, nullptr));
    XLogRelDesc *rdesc;
    if (hentry != nullptr) {
        rdesc = hentry->rdesc;
        Unlink(rdesc);
    } else {
        rdesc = NewDescriptor();
        RelationData &rel = rdesc->reldata;
        rel.node = rnode;
        snprintf(NameStr(rel.classRow->relname), NAMEDATALEN, "%u", rnode.relNode);
        rel.targetBlock = InvalidBlockNumber;

        bool found;
        hentry = static_cast<XLogRelCacheEntry *>(
            hash_search(xlrelcache, &rnode, HASHACTION_ENTER, &found));
        if (found)
            elog(PANIC, "XLogOpenRelation: file found on insert into cache");
        hentry->rdesc = rdesc;

        /* A relation dropped later in the log may have lost its file:
         * records before the drop are still applied to a new one. */
        RelationOpenSmgr(&rel);
        smgrcreate(rel.smgr, false, true);
    }
    LinkAsMostRecent(rdesc);
    return &rdesc->reldata;
}

void XLogCloseRelation(RelFileNode rnode)
{
    Assert(xlrelcache != nullptr);
    XLogRelCacheEntry *hentry =
        static_cast<XLogRelCacheEntry *>(hash_search(xlrelcache, &rnode, HASHACTION_FIND, nullptr));
    if (hentry != nullptr && hentry->rdesc->reldata.smgr != nullptr)
        smgrclose(hentry->rdesc->reldata.smgr);
}

Buffer XLogReadBuffer(bool extend, Relation reln, BlockNumber blkno)
{
    BlockNumber lastblock = RelationGetNumberOfBlocks(reln);
    Buffer buffer;
    if (blkno < lastblock) {
        buffer = ReadBuffer(reln, blkno);
    } else {
        if (!extend)
            return InvalidBuffer;
        buffer = InvalidBuffer;
        do {
            if (buffer != InvalidBuffer)
                ReleaseBuffer(buffer);
            buffer = ReadBuffer(reln, P_NEW);
            lastblock++;
        } while (lastblock <= blkno);
    }
    Assert(BufferGetBlockNumber(buffer) == blkno);
    LockBuffer(buffer, BUF_EXCLUSIVE);
    return buffer;
}

void RestoreBkpBlocks(XLogRecordHeader *record, XLogRecPtr lsn)
{
    const char *blk = XLogRecGetData(record) + record->dataLength;
    for (int i = 0; i < XLR_MAX_BKP_BLOCKS; i++) {
        if (!(record->info & XLR_SET_BKP_BLOCK(i)))
            continue;
        BkpBlock bkpb;
        memcpy(&bkpb, blk, SizeOfBkpBlock);
        blk += SizeOfBkpBlock;

        Relation reln = XLogOpenRelation(bkpb.node);
        Buffer buffer = XLogReadBuffer(true, reln, bkpb.block);
        if (buffer != InvalidBuffer) {
            Page page = BufferGetPage(buffer);
            if (bkpb.holeLength == 0) {
                memcpy(page, blk, BLCKSZ);
            } else {
                /* The record passed RecordIsValid: the hole lies within
                 * the page. */
                uint32 after = uint32(bkpb.holeOffset) + bkpb.holeLength;
                Assert(after <= BLCKSZ);
                memcpy(page, blk, bkpb.holeOffset);
                memset(page + bkpb.holeOffset, 0, bkpb.holeLength);
                memcpy(page + after, blk + bkpb.holeOffset, BLCKSZ - after);
            }
            PageSetLSN(page, lsn);
            PageSetTLI(page, ThisTimeLineID);
            LockBuffer(buffer, BUF_UNLOCK);
            WriteBuffer(buffer);
        }
        blk += BLCKSZ - bkpb.holeLength;
    }
}
