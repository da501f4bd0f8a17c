/*
 * Local buffers: the pages of temporary relations, which only this backend
 * sees, cached in its private memory with no locks, no I/O state, no WAL
 * and no fsync.  They use the shared buffers' descriptor layout and flags;
 * entry i has id -i - 2 and buffer number -(i + 1).
 *
 * The arrays are made on the backend's first temporary page, sized by
 * temp_buffers at that moment (NLocBuffer stays 0, so no negative number is
 * valid, until then).  A page is allocated on a buffer's first use, in
 * TopMemoryContext, and kept.  Victims are chosen by a clock sweep like the
 * shared pool's; a dirty victim is written to its relation's file first.
 * Local buffers survive transactions.
 */
#include <cstdlib>

#include "server/foundation/elog.h"
#include "server/foundation/hsearch.h"
#include "server/foundation/memutils.h"
#include "server/foundation/resowner.h"
#include "server/storage/buffer/buf_internals.h"

namespace
{
void InitLocalBuffers(void);
} // namespace

int num_temp_buffers = 1000;
int NLocBuffer = 0;

BufferDesc *LocalBufferDescriptors = nullptr;
char **LocalBufferBlockPointers = nullptr;
int32 *LocalRefCount = nullptr;

typedef struct LocalBufferLookupEnt {
    BufferTag key; /* must be first */
    int id;
} LocalBufferLookupEnt;

static int nextFreeLocalBuf = 0;
static DynaHashTable *LocalBufHash = nullptr;

namespace
{

/* Takes a pin on local buffer b and records it. */
void pin_local(int b)
{
    LocalRefCount[b]++;
    ResourceOwnerRememberBuffer(CurrentResourceOwner, -b - 1);
}

/* The clock sweep: an unpinned buffer of usage 0, pinned. */
int local_victim(void)
{
    int trycounter = NLocBuffer;
    for (;;) {
        int b = nextFreeLocalBuf;
        if (++nextFreeLocalBuf >= NLocBuffer)
            nextFreeLocalBuf = 0;
        BufferDesc *bufHdr = &LocalBufferDescriptors[b];
        if (LocalRefCount[b] == 0 && bufHdr->use_count == 0) {
            pin_local(b);
            return b;
        }
        if (bufHdr->use_count > 0) {
            bufHdr->use_count--;
            trycounter = NLocBuffer;
        } else if (--trycounter == 0) {
            ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_RESOURCES),
                            errmsg("no empty local buffer available")));
        }
    }
}

void remove_local_tag(BufferDesc *bufHdr)
{
    if (hash_search(LocalBufHash, &bufHdr->tag, HASHACTION_REMOVE, nullptr) == nullptr)
        elog(ERROR, "local buffer hash table corrupted");
    ClearBufferTag(&bufHdr->tag);
}

} // namespace

BufferDesc *LocalBufferAlloc(Relation reln, BlockNumber blockNum, bool *foundPtr)
{
    BufferTag newTag;
    InitBufferTag(&newTag, reln->node, blockNum);

    if (LocalBufHash == nullptr)
        InitLocalBuffers();

    LocalBufferLookupEnt *hresult = static_cast<LocalBufferLookupEnt *>(
        hash_search(LocalBufHash, &newTag, HASHACTION_FIND, nullptr));
    if (hresult != nullptr) {
        int b = hresult->id;
        BufferDesc *bufHdr = &LocalBufferDescriptors[b];
        Assert(BufferTagsEqual(bufHdr->tag, newTag));
        pin_local(b);
        /* Not valid after an earlier failed read: the caller reads again. */
        *foundPtr = (bufHdr->flags & BUF_VALID) != 0;
        return bufHdr;
    }

    int b = local_victim();
    BufferDesc *bufHdr = &LocalBufferDescriptors[b];

    if (bufHdr->flags & BUF_DIRTY) {
        /* Temporary: no WAL flush and no fsync request. */
        smgrwrite(smgropen(bufHdr->tag.rnode), bufHdr->tag.blockNum, LocalBufHdrGetBlock(bufHdr),
                  true);
        BufClearFlags(bufHdr, BUF_DIRTY);
        LocalBufferFlushCount++;
    }

    /* First use of this buffer: its page. */
    if (LocalBufHdrGetBlock(bufHdr) == nullptr)
        LocalBufferBlockPointers[b] =
            static_cast<char *>(MemoryContextAlloc(TopMemoryContext, BLCKSZ));

    if (bufHdr->flags & BUF_TAG_VALID) {
        remove_local_tag(bufHdr);
        BufClearFlags(bufHdr, BUF_VALID | BUF_TAG_VALID);
    }

    bool found;
    hresult = static_cast<LocalBufferLookupEnt *>(
        hash_search(LocalBufHash, &newTag, HASHACTION_ENTER, &found));
    if (found)
        elog(ERROR, "local buffer hash table corrupted");
    hresult->id = b;

    bufHdr->tag = newTag;
    BufClearFlags(bufHdr, BUF_VALID | BUF_DIRTY | BUF_JUST_DIRTIED | BUF_IO_ERROR);
    BufSetFlags(bufHdr, BUF_TAG_VALID);
    bufHdr->use_count = 0;
    *foundPtr = false;
    return bufHdr;
}

void WriteLocalBuffer(Buffer buffer, bool release)
{
    Assert(BufferIsLocal(buffer));
    int bufid = -buffer - 1;
    Assert(LocalRefCount[bufid] > 0);
    BufferDesc *bufHdr = &LocalBufferDescriptors[bufid];
    BufSetFlags(bufHdr, BUF_DIRTY);
    if (release) {
        LocalRefCount[bufid]--;
        if (LocalRefCount[bufid] == 0 && bufHdr->use_count < BUF_MAX_USAGE_COUNT)
            bufHdr->use_count++;
        ResourceOwnerForgetBuffer(CurrentResourceOwner, buffer);
    }
}

void DropRelFileNodeLocalBuffers(RelFileNode rnode, BlockNumber firstDelBlock)
{
    for (int i = 0; i < NLocBuffer; i++) {
        BufferDesc *bufHdr = &LocalBufferDescriptors[i];
        if ((bufHdr->flags & BUF_TAG_VALID) && RelFileNodeEquals(bufHdr->tag.rnode, rnode) &&
            bufHdr->tag.blockNum >= firstDelBlock) {
            if (LocalRefCount[i] != 0)
                elog(ERROR, "block %u of %u/%u/%u is still referenced (local %u)",
                     bufHdr->tag.blockNum, bufHdr->tag.rnode.spcNode, bufHdr->tag.rnode.dbNode,
                     bufHdr->tag.rnode.relNode, unsigned(LocalRefCount[i]));
            remove_local_tag(bufHdr);
            bufHdr->flags = 0;
            bufHdr->use_count = 0;
        }
    }
}

namespace
{

void InitLocalBuffers(void)
{
    int nbufs = num_temp_buffers;
    LocalBufferDescriptors = static_cast<BufferDesc *>(calloc(Size(nbufs), sizeof(BufferDesc)));
    LocalBufferBlockPointers = static_cast<char **>(calloc(Size(nbufs), sizeof(char *)));
    LocalRefCount = static_cast<int32 *>(calloc(Size(nbufs), sizeof(int32)));
    if (LocalBufferDescriptors == nullptr || LocalBufferBlockPointers == nullptr ||
        LocalRefCount == nullptr)
        ereport(FATAL, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));

    nextFreeLocalBuf = 0;
    for (int i = 0; i < nbufs; i++)
        LocalBufferDescriptors[i].id = -i - 2;

    DynaHashParams info;
    memset(&info, 0, sizeof(info));
    info.keysize = sizeof(BufferTag);
    info.entrysize = sizeof(LocalBufferLookupEnt);
    info.hash = tag_hash;
    LocalBufHash =
        hash_create("Local Buffer Lookup Table", nbufs, &info, HASHFLAG_ELEM | HASHFLAG_FUNCTION);
    if (LocalBufHash == nullptr)
        elog(ERROR, "could not initialize local buffer hash table");

    /* Only now are negative buffer numbers valid. */
    NLocBuffer = nbufs;
}

} // namespace

void AtEOXact_LocalBuffers(bool) {}

void AtProcExit_LocalBuffers(void)
{
    if (LocalRefCount != nullptr)
        memset(LocalRefCount, 0, Size(NLocBuffer) * sizeof(int32));
}
