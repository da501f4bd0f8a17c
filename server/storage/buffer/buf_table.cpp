/*
 * The shared buffer lookup table "Shared Buffer Lookup Table": from a
 * BufferTag (hashed bytewise) to the index of the buffer holding that
 * block.  Callers hold BufferMappingLock: shared to look up, exclusive to
 * insert or delete.
 *
 * While a buffer is being given to another block, its new tag is entered
 * before the old one is removed, so the table briefly holds one entry more
 * than there are buffers per backend doing so; those few entries come from
 * the shared memory slack.
 */
#include "server/foundation/elog.h"
#include "server/storage/buffer/buf_internals.h"
#include "server/storage/shmem.h"

typedef struct BufferLookupEnt {
    BufferTag key; /* must be first */
    int id;
} BufferLookupEnt;

static DynaHashTable *SharedBufHash;

/* The table's hash of a tag (tag_hash's value), computed inline. */
static inline uint32 buf_tag_hash(const BufferTag *tagPtr)
{
    return hash_any_16(reinterpret_cast<const unsigned char *>(tagPtr));
}

Size BufTableShmemSize(int size)
{
    return hash_estimate_size(size, sizeof(BufferLookupEnt));
}

void InitBufTable(int size)
{
    DynaHashParams info;
    memset(&info, 0, sizeof(info));
    info.keysize = sizeof(BufferTag);
    info.entrysize = sizeof(BufferLookupEnt);
    info.hash = tag_hash;
    SharedBufHash = ShmemInitHash("Shared Buffer Lookup Table", size, size, &info,
                                  HASHFLAG_ELEM | HASHFLAG_FUNCTION);
    if (SharedBufHash == nullptr)
        elog(FATAL, "could not initialize shared buffer hash table");
}

int BufTableLookup(const BufferTag *tagPtr)
{
    BufferLookupEnt *result = static_cast<BufferLookupEnt *>(hash_search_with_hash_value(
        SharedBufHash, tagPtr, buf_tag_hash(tagPtr), HASHACTION_FIND, nullptr));
    return result != nullptr ? result->id : -1;
}

int BufTableInsert(const BufferTag *tagPtr, int buf_id)
{
    Assert(buf_id >= 0);
    Assert(tagPtr->blockNum != InvalidBlockNumber);
    bool found;
    BufferLookupEnt *result = static_cast<BufferLookupEnt *>(hash_search_with_hash_value(
        SharedBufHash, tagPtr, buf_tag_hash(tagPtr), HASHACTION_ENTER, &found));
    if (found)
        return result->id; /* someone loaded the block first; table unchanged */
    result->id = buf_id;
    return -1;
}

void BufTableDelete(const BufferTag *tagPtr)
{
    if (hash_search_with_hash_value(SharedBufHash, tagPtr, buf_tag_hash(tagPtr), HASHACTION_REMOVE,
                                    nullptr) == nullptr)
        elog(ERROR, "shared buffer hash table corrupted");
}
