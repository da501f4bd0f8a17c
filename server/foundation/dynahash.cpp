/*
 * Dynamic hash tables with linear hashing.
 *
 * Buckets are numbered 0..max_bucket and live in segments of ssize bucket
 * heads; the directory holds the segment pointers.  A hash value h maps to
 * bucket h & high_mask, or h & low_mask when that bucket does not exist yet.
 * When the table fills, bucket max_bucket + 1 is created and the one bucket
 * whose chain it shares (new & low_mask) is split between the two; the masks
 * double whenever the new bucket number passes the high mask.  Elements keep
 * their full hash value, so a split moves elements without rehashing keys.
 *
 * Elements are allocated in batches and recycled through a free list; they
 * are never handed back to the allocator.  A local table's memory goes away
 * with its private context.
 *
 * Invariants once the table is set up (check_masks, and the Asserts in
 * calc_bucket and expand_table):
 *   1. low_mask = 2^k - 1 and high_mask = 2 * low_mask + 1 for some k, and
 *      low_mask <= max_bucket <= high_mask: the buckets are those of the
 *      lower mask plus the ones already split off above it.
 *   2. Every element in the chain of bucket b has calc_bucket(hashvalue) == b,
 *      which is what lets a lookup search one chain only.
 *   3. A split of new bucket n (= max_bucket + 1) takes its elements from
 *      bucket n & low_mask, which is below n and exists; each element of that
 *      chain belongs afterwards to one of the two.
 *   4. ssize is a power of two (1 << sshift) and every bucket 0..max_bucket
 *      lies in one of the nsegs <= dsize allocated segments.
 *   5. nentries is the number of elements in the chains; all others are on
 *      the free list.
 */
#include "server/foundation/hsearch.h"

#include <cstdlib>

#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/foundation/palloc_typed.h"
#include "server/nodes/bitmapset.h"
#include "server/storage/shmem.h"

namespace {

/* Context that DynaHashAlloc allocates in; set before each allocating step. */
MemoryContext CurrentDynaHashCxt = nullptr;

void *DynaHashAlloc(Size size)
{
    Assert(MemoryContextIsValid(CurrentDynaHashCxt));
    return MemoryContextAlloc(CurrentDynaHashCxt, size);
}

int string_compare(const void *key1, const void *key2, Size keysize)
{
    return strncmp(static_cast<const char *>(key1), static_cast<const char *>(key2), keysize);
}

void *string_keycopy(void *dest, const void *src, Size keysize)
{
    return strncpy(static_cast<char *>(dest), static_cast<const char *>(src), keysize);
}

inline void *element_key(DynaHashElement *elem)
{
    return reinterpret_cast<char *>(elem) + HASH_ELEMENT_HDRSIZE;
}

inline DynaHashElement *element_of_key(void *key)
{
    return reinterpret_cast<DynaHashElement *>(static_cast<char *>(key) - HASH_ELEMENT_HDRSIZE);
}

inline Size element_size(const DynaHashHeader *hctl)
{
    return HASH_ELEMENT_HDRSIZE + HASH_ENTRY_ALIGNED(hctl->entrysize);
}

/* Invariants 1 and 4 of a table that has been set up. */
inline void check_masks(const DynaHashHeader *hctl)
{
    Assert(hctl->high_mask == ((hctl->low_mask << 1) | 1));
    Assert((hctl->low_mask & (hctl->low_mask + 1)) == 0);
    Assert(hctl->low_mask <= hctl->max_bucket && hctl->max_bucket <= hctl->high_mask);
    Assert(hctl->ssize == (1 << hctl->sshift));
    Assert((hctl->max_bucket >> hctl->sshift) < uint32(hctl->nsegs));
    Assert(hctl->nsegs <= hctl->dsize);
}

inline uint32 calc_bucket(const DynaHashHeader *hctl, uint32 hash_val)
{
    uint32 bucket = hash_val & hctl->high_mask;
    if (bucket > hctl->max_bucket)
        bucket &= hctl->low_mask;
    Assert(bucket <= hctl->max_bucket); /* invariant 1: low_mask <= max_bucket */
    return bucket;
}

/* Points DynaHashAlloc at the table's context: a local table's private
 * context, or TopMemoryContext for a shared table without an allocator. */
inline void use_table_context(DynaHashTable *hashp)
{
    CurrentDynaHashCxt = hashp->isshared ? TopMemoryContext : hashp->hcxt;
}

[[noreturn]] void hash_corrupted(DynaHashTable *hashp)
{
    /* A damaged shared table may have damaged shared memory: restart all. */
    if (hashp->isshared)
        elog(PANIC, "hash table \"%s\" corrupted", hashp->tabname);
    elog(FATAL, "hash table \"%s\" corrupted", hashp->tabname);
    abort(); /* not reached: FATAL ends the process */
}

void hdefault(DynaHashTable *hashp)
{
    DynaHashHeader *hctl = hashp->hctl;
    memset(hctl, 0, sizeof(DynaHashHeader));
    hctl->dsize = DEF_DIRSIZE;
    hctl->ssize = DEF_SEGSIZE;
    hctl->sshift = DEF_SEGSIZE_SHIFT;
    hctl->max_bucket = 0;
    hctl->high_mask = 0;
    hctl->low_mask = 0;
    hctl->ffactor = DEF_FFACTOR;
    hctl->nentries = 0;
    hctl->nsegs = 0;
    hctl->keysize = sizeof(char *);
    hctl->entrysize = 2 * sizeof(char *);
    hctl->max_dsize = NO_MAX_DSIZE;
    hctl->nelem_alloc = 1;
    hctl->freeList = nullptr;
}

HashSegment seg_alloc(DynaHashTable *hashp)
{
    Size size = sizeof(HashBucket) * Size(hashp->hctl->ssize);
    use_table_context(hashp);
    HashSegment segp = static_cast<HashSegment>(hashp->alloc(size));
    if (segp == nullptr)
        return nullptr;
    memset(segp, 0, size);
    return segp;
}

/* Allocates nelem entries in one piece and pushes them on the free list. */
bool element_alloc(DynaHashTable *hashp, int32 nelem)
{
    DynaHashHeader *hctl = hashp->hctl;
    Size elementSize = element_size(hctl);
    use_table_context(hashp);
    char *tmpElement = static_cast<char *>(hashp->alloc(Size(nelem) * elementSize));
    if (tmpElement == nullptr)
        return false;
    for (int32 i = 0; i < nelem; i++) {
        DynaHashElement *elem = reinterpret_cast<DynaHashElement *>(tmpElement);
        elem->link = hctl->freeList;
        hctl->freeList = elem;
        tmpElement += elementSize;
    }
    return true;
}

/* Doubles the directory of a local table; impossible with a size limit. */
bool dir_realloc(DynaHashTable *hashp)
{
    DynaHashHeader *hctl = hashp->hctl;
    if (hctl->max_dsize != NO_MAX_DSIZE || hashp->isshared)
        return false;
    if (hctl->dsize > INT32_MAX / 2)
        return false;
    int32 new_dsize = hctl->dsize << 1;
    Size old_size = Size(hctl->dsize) * sizeof(HashSegment);
    Size new_size = Size(new_dsize) * sizeof(HashSegment);
    if (!AllocSizeIsValid(new_size))
        return false;
    HashSegment *p = MemoryContextAlloc_sized<HashSegment>(hashp->hcxt, new_size);
    memcpy(p, hashp->dir, old_size);
    memset(reinterpret_cast<char *>(p) + old_size, 0, new_size - old_size);
    pfree(hashp->dir);
    hashp->dir = p;
    hctl->dsize = new_dsize;
    return true;
}

/* Adds bucket max_bucket + 1 and splits its partner.  False (table left as
 * it was) when memory or directory space runs out. */
bool expand_table(DynaHashTable *hashp)
{
    DynaHashHeader *hctl = hashp->hctl;
    check_masks(hctl);
    if (hctl->max_bucket >= 0x7FFFFFFFu)
        return false;
    uint32 new_bucket = hctl->max_bucket + 1;
    uint32 new_segnum = new_bucket >> hctl->sshift;
    uint32 new_segndx = new_bucket & uint32(hctl->ssize - 1);

    if (new_segnum >= uint32(hctl->nsegs)) {
        if (new_segnum >= uint32(hctl->dsize) && !dir_realloc(hashp))
            return false;
        HashSegment seg = seg_alloc(hashp);
        if (seg == nullptr)
            return false;
        hashp->dir[new_segnum] = seg;
        hctl->nsegs++;
    }

    hctl->max_bucket++;
    /* Invariant 3: the partner is the bucket the new one's hash values used
     * to map to, with the mask in force before any doubling below. */
    uint32 old_bucket = new_bucket & hctl->low_mask;
    Assert(old_bucket < new_bucket);
    if (new_bucket > hctl->high_mask) {
        hctl->low_mask = hctl->high_mask;
        hctl->high_mask = new_bucket | hctl->low_mask;
    }
    check_masks(hctl);

    /* Walk the old chain once, appending each element to whichever bucket it
     * now belongs to; relative order is kept in both chains. */
    HashSegment old_seg = hashp->dir[old_bucket >> hctl->sshift];
    HashSegment new_seg = hashp->dir[new_segnum];
    HashBucket *oldlink = &old_seg[old_bucket & uint32(hctl->ssize - 1)];
    HashBucket *newlink = &new_seg[new_segndx];
    HashBucket next;
    for (HashBucket cur = *oldlink; cur != nullptr; cur = next) {
        next = cur->link;
        uint32 now = calc_bucket(hctl, cur->hashvalue);
        Assert(now == old_bucket || now == new_bucket);
        if (now == old_bucket) {
            *oldlink = cur;
            oldlink = &cur->link;
        } else {
            *newlink = cur;
            newlink = &cur->link;
        }
    }
    *oldlink = nullptr;
    *newlink = nullptr;
    return true;
}

/* Sets up the buckets, directory and segments for nelem expected entries. */
bool init_htab(DynaHashTable *hashp, int32 nelem)
{
    DynaHashHeader *hctl = hashp->hctl;

    if (hctl->ffactor < 1 || hctl->ssize < 1 || (hctl->ssize & (hctl->ssize - 1)) != 0 ||
        hctl->dsize < 1 || hctl->keysize < 1 || hctl->entrysize < hctl->keysize)
        return false;

    int64 nbuckets = int64(1) << my_log2((int64(nelem) - 1) / hctl->ffactor + 1);
    if (nbuckets > (int64(1) << 30))
        return false;
    hctl->max_bucket = hctl->low_mask = uint32(nbuckets - 1);
    hctl->high_mask = uint32(nbuckets * 2 - 1);

    int64 nsegs = int64(1) << my_log2((nbuckets - 1) / hctl->ssize + 1);
    if (nsegs > hctl->dsize) {
        if (hashp->dir != nullptr)
            return false; /* a given directory cannot grow */
        hctl->dsize = int32(nsegs);
    }

    Size dir_bytes = Size(hctl->dsize) * sizeof(HashSegment);
    if (hashp->dir == nullptr) {
        if (hashp->isshared) {
            hashp->dir = static_cast<HashSegment *>(hashp->alloc(dir_bytes));
        } else {
            /* Local directories always come from the private context, so that
             * dir_realloc can free the old one. */
            if (!AllocSizeIsValid(dir_bytes))
                return false;
            hashp->dir = MemoryContextAlloc_sized<HashSegment>(hashp->hcxt, dir_bytes);
        }
        if (hashp->dir == nullptr)
            return false;
    }
    memset(hashp->dir, 0, dir_bytes);

    for (int32 i = 0; i < int32(nsegs); i++) {
        HashSegment seg = seg_alloc(hashp);
        if (seg == nullptr)
            return false;
        hashp->dir[i] = seg;
        hctl->nsegs++;
    }

    hctl->nelem_alloc = nelem < 1 ? 1 : (nelem > 32 ? 32 : nelem);
    check_masks(hctl);
    return true;
}

} // namespace

int my_log2(int64 num)
{
    int i = 0;
    int64 limit = 1;
    while (limit < num && i < 62) {
        i++;
        limit <<= 1;
    }
    return i;
}

uint32 string_hash(const void *key, Size keysize)
{
    (void)keysize;
    const char *s = static_cast<const char *>(key);
    return hash_any(reinterpret_cast<const unsigned char *>(s), int(strlen(s)));
}

uint32 oid_hash(const void *key, Size keysize)
{
    Assert(keysize == sizeof(Oid));
    (void)keysize;
    Oid value;
    memcpy(&value, key, sizeof(Oid));
    return value;
}

/* The key field holds a Bitmapset pointer; equal sets hash alike. */
uint32 bitmap_hash(const void *key, Size keysize)
{
    Assert(keysize == sizeof(Bitmapset *));
    (void)keysize;
    const Bitmapset *set;
    memcpy(&set, key, sizeof(set));
    return bms_hash_value(set);
}

int bitmap_match(const void *key1, const void *key2, Size keysize)
{
    Assert(keysize == sizeof(Bitmapset *));
    (void)keysize;
    const Bitmapset *set1;
    const Bitmapset *set2;
    memcpy(&set1, key1, sizeof(set1));
    memcpy(&set2, key2, sizeof(set2));
    return bms_equal(set1, set2) ? 0 : 1;
}

/* Lets go of what a failed hash_create made in this process: a local
 * table's private context, or a shared table's handle in TopMemoryContext
 * (the shared parts stay where the caller's allocator put them). */
static void discard_unfinished(MemoryContext cxt, bool shared, DynaHashTable *hashp)
{
    if (!shared)
        MemoryContextDelete(cxt);
    else if (hashp != nullptr)
        pfree(hashp);
}

DynaHashTable *hash_create(const char *tabname, int32 nelem, DynaHashParams *info, int flags)
{
    bool shared = (flags & HASHFLAG_SHARED_MEM) != 0;

    if (shared) {
        CurrentDynaHashCxt = TopMemoryContext;
    } else {
        MemoryContext parent = (flags & HASHFLAG_CONTEXT) ? info->hcxt : TopMemoryContext;
        CurrentDynaHashCxt =
            AllocSetContextCreate(parent, tabname, ALLOCSET_DEFAULT_MINSIZE,
                                  ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
    }
    MemoryContext cxt = CurrentDynaHashCxt;

    DynaHashTable *hashp = nullptr;
    /* An error while setting up a local table must not leave its context
     * behind under TopMemoryContext. */
    ZQ_TRY();
    {
        Size namelen = strlen(tabname);
        hashp =
            MemoryContextAllocZero_sized<DynaHashTable>(cxt, sizeof(DynaHashTable) + namelen + 1);
        hashp->tabname = reinterpret_cast<char *>(hashp + 1);
        memcpy(hashp->tabname, tabname, namelen + 1);

        hashp->hash = (flags & HASHFLAG_FUNCTION) ? info->hash : string_hash;
        if (flags & HASHFLAG_COMPARE)
            hashp->match = info->match;
        else if (hashp->hash == string_hash)
            hashp->match = string_compare;
        else
            hashp->match = memcmp;
        if (flags & HASHFLAG_KEYCOPY)
            hashp->keycopy = info->keycopy;
        else if (hashp->hash == string_hash)
            hashp->keycopy = string_keycopy;
        else
            hashp->keycopy = memcpy;
        hashp->alloc = (flags & HASHFLAG_ALLOC) ? info->alloc : DynaHashAlloc;

        if (shared) {
            hashp->hctl = info->hctl;
            hashp->dir = info->dir;
            hashp->hcxt = nullptr;
            hashp->isshared = true;
        } else {
            hashp->hctl = nullptr;
            hashp->dir = nullptr;
            hashp->hcxt = cxt;
            hashp->isshared = false;
        }
    }
    ZQ_CATCH();
    {
        discard_unfinished(cxt, shared, hashp);
        ZQ_RE_THROW();
    }
    ZQ_END_TRY();

    /* Another process set the shared parts up: touch nothing shared. */
    if (shared && (flags & HASHFLAG_ATTACH))
        return hashp;

    bool ok = false;
    ZQ_TRY();
    {
        if (hashp->hctl == nullptr) {
            use_table_context(hashp);
            hashp->hctl = static_cast<DynaHashHeader *>(hashp->alloc(sizeof(DynaHashHeader)));
            if (hashp->hctl == nullptr)
                ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
        }

        hdefault(hashp);
        DynaHashHeader *hctl = hashp->hctl;
        if (flags & HASHFLAG_SEGMENT) {
            hctl->ssize = info->ssize;
            hctl->sshift = my_log2(info->ssize);
        }
        if (flags & HASHFLAG_FFACTOR)
            hctl->ffactor = info->ffactor;
        if (flags & HASHFLAG_DIRSIZE) {
            hctl->max_dsize = info->max_dsize;
            hctl->dsize = info->dsize;
        }
        /* A shared directory can never be reallocated. */
        if (shared && hctl->max_dsize == NO_MAX_DSIZE)
            hctl->max_dsize = hctl->dsize;
        if (flags & HASHFLAG_ELEM) {
            if (info->keysize > Size(INT32_MAX) || info->entrysize > Size(INT32_MAX / 2)) {
                hctl->keysize = 0; /* rejected by init_htab */
            } else {
                hctl->keysize = int32(info->keysize);
                hctl->entrysize = int32(info->entrysize);
            }
        }

        ok = init_htab(hashp, nelem);
    }
    ZQ_CATCH();
    {
        discard_unfinished(cxt, shared, hashp);
        ZQ_RE_THROW();
    }
    ZQ_END_TRY();

    if (!ok) {
        discard_unfinished(cxt, shared, hashp);
        elog(ERROR, "failed to initialize hash table");
    }

    /* A shared table gets its expected entries now: later there may be no
     * shared memory left to grow into. */
    if (shared && !element_alloc(hashp, nelem < 1 ? 1 : nelem)) {
        discard_unfinished(cxt, shared, hashp);
        ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
    }

    return hashp;
}

void hash_destroy(DynaHashTable *hashp)
{
    if (hashp == nullptr)
        return;
    /* Shared tables live as long as shared memory. */
    Assert(!hashp->isshared);
    if (hashp->isshared)
        return;
    hash_stats("destroy", hashp);
    MemoryContextDelete(hashp->hcxt);
}

void hash_stats(const char *where, DynaHashTable *hashp)
{
    (void)where;
    (void)hashp;
}

void *hash_search(DynaHashTable *hashp, const void *keyPtr, DynaHashAction action, bool *foundPtr)
{
    return hash_search_with_hash_value(
        hashp, keyPtr, hashp->hash(keyPtr, Size(hashp->hctl->keysize)), action, foundPtr);
}

void *hash_search_with_hash_value(DynaHashTable *hashp, const void *keyPtr, uint32 hashvalue,
                                  DynaHashAction action, bool *foundPtr)
{
    DynaHashHeader *hctl = hashp->hctl;
    Size keysize = Size(hctl->keysize);

    uint32 bucket = calc_bucket(hctl, hashvalue);
    uint32 segment_num = bucket >> hctl->sshift;
    uint32 segment_ndx = bucket & uint32(hctl->ssize - 1);

    HashSegment segp = hashp->dir[segment_num];
    if (segp == nullptr)
        hash_corrupted(hashp);

    HashBucket *prevBucketPtr = &segp[segment_ndx];
    HashBucket currBucket = *prevBucketPtr;
    while (currBucket != nullptr) {
        if (currBucket->hashvalue == hashvalue &&
            hashp->match(element_key(currBucket), keyPtr, keysize) == 0)
            break;
        prevBucketPtr = &currBucket->link;
        currBucket = *prevBucketPtr;
    }

    if (foundPtr != nullptr)
        *foundPtr = currBucket != nullptr;

    switch (action) {
    case HASHACTION_FIND:
        return currBucket != nullptr ? element_key(currBucket) : nullptr;

    case HASHACTION_REMOVE:
        if (currBucket == nullptr)
            return nullptr;
        Assert(hctl->nentries > 0);
        hctl->nentries--;
        *prevBucketPtr = currBucket->link;
        currBucket->link = hctl->freeList;
        hctl->freeList = currBucket;
        /* The entry's memory stays valid until the element is reused. */
        return element_key(currBucket);

    case HASHACTION_ENTER:
    case HASHACTION_ENTER_NULL: {
        if (currBucket != nullptr)
            return element_key(currBucket);

        if (hctl->freeList == nullptr && !element_alloc(hashp, hctl->nelem_alloc)) {
            if (action == HASHACTION_ENTER_NULL)
                return nullptr;
            if (hashp->isshared)
                ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of shared memory")));
            ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
        }
        currBucket = hctl->freeList;
        hctl->freeList = currBucket->link;

        /* Append at the end of the chain (prevBucketPtr is its last link). */
        *prevBucketPtr = currBucket;
        currBucket->link = nullptr;
        currBucket->hashvalue = hashvalue;
        hashp->keycopy(element_key(currBucket), keyPtr, keysize);
        hctl->nentries++;

        /* A failed expansion only makes the chains longer. */
        if (int64(hctl->nentries) / (int64(hctl->max_bucket) + 1) >= hctl->ffactor)
            (void)expand_table(hashp);

        return element_key(currBucket);
    }
    }

    elog(ERROR, "unrecognized hash action code: %d", int(action));
    return nullptr; /* not reached */
}

void hash_seq_init(DynaHashSeqStatus *status, DynaHashTable *hashp)
{
    status->hashp = hashp;
    status->curBucket = 0;
    status->curEntry = nullptr;
}

void *hash_seq_search(DynaHashSeqStatus *status)
{
    DynaHashElement *curElem = status->curEntry;
    if (curElem != nullptr) {
        /* Advance first, so that the caller may remove what we return. */
        status->curEntry = curElem->link;
        if (status->curEntry == nullptr)
            ++status->curBucket;
        return element_key(curElem);
    }

    DynaHashTable *hashp = status->hashp;
    DynaHashHeader *hctl = hashp->hctl;
    uint32 ssize = uint32(hctl->ssize);
    uint32 max_bucket = hctl->max_bucket;
    uint32 curBucket = status->curBucket;
    if (curBucket > max_bucket)
        return nullptr;

    uint32 segment_num = curBucket >> hctl->sshift;
    uint32 segment_ndx = curBucket & (ssize - 1);
    HashSegment segp = hashp->dir[segment_num];
    if (segp == nullptr)
        hash_corrupted(hashp);

    while ((curElem = segp[segment_ndx]) == nullptr) {
        if (++curBucket > max_bucket) {
            status->curBucket = curBucket;
            return nullptr;
        }
        if (++segment_ndx >= ssize) {
            segment_num++;
            segment_ndx = 0;
            segp = hashp->dir[segment_num];
            if (segp == nullptr)
                hash_corrupted(hashp);
        }
    }

    status->curEntry = curElem->link;
    if (status->curEntry == nullptr)
        ++curBucket;
    status->curBucket = curBucket;
    return element_key(curElem);
}

int32 hash_select_dirsize(int32 num_entries)
{
    int64 nBuckets = int64(1) << my_log2(num_entries);
    int64 nSegments = int64(1) << my_log2((nBuckets - 1) / DEF_SEGSIZE + 1);
    int64 nDirEntries = DEF_DIRSIZE;
    while (nDirEntries < nSegments)
        nDirEntries <<= 1;
    return int32(nDirEntries);
}

Size hash_estimate_size(int32 num_entries, Size entrysize)
{
    int64 nBuckets = int64(1) << my_log2(num_entries);
    int64 nSegments = int64(1) << my_log2((nBuckets - 1) / DEF_SEGSIZE + 1);
    int64 nDirEntries = hash_select_dirsize(num_entries);

    Size size = HASH_ENTRY_ALIGNED(sizeof(DynaHashHeader));
    size = add_size(size, mul_size(Size(nDirEntries), sizeof(HashSegment)));
    size = add_size(
        size, mul_size(Size(nSegments), mul_size(DEF_SEGSIZE, sizeof(HashBucket))));

    int64 elementAllocCnt = num_entries < 1 ? 1 : (num_entries > 32 ? 32 : num_entries);
    int64 nElementAllocs = (int64(num_entries) - 1) / elementAllocCnt + 1;
    if (nElementAllocs < 1)
        nElementAllocs = 1;
    Size elementSize = add_size(HASH_ELEMENT_HDRSIZE, HASH_ENTRY_ALIGNED(entrysize));
    size = add_size(size, mul_size(Size(nElementAllocs),
                                             mul_size(Size(elementAllocCnt), elementSize)));
    return size;
}

Size hash_get_shared_size(const DynaHashParams *info, int flags)
{
    int32 dsize = (flags & HASHFLAG_DIRSIZE) ? info->dsize : DEF_DIRSIZE;
    return add_size(HASH_ENTRY_ALIGNED(sizeof(DynaHashHeader)),
                         mul_size(Size(dsize < 1 ? 1 : dsize), sizeof(HashSegment)));
}
