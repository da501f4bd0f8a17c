/*
 * Dynamic hash tables.
 *
 * One hash table kind serves every lookup table of a process and every table
 * in shared memory.  Keys and entries are fixed-size; an entry begins with its
 * key.  Tables grow by linear hashing: whenever the average chain length
 * reaches the fill factor, one bucket is split, by walking a single chain and
 * using the hash value stored in each element, so no insertion ever rehashes
 * the whole table.
 *
 * A local table lives in a private memory context (a child of
 * TopMemoryContext unless HASHFLAG_CONTEXT names another parent) and is freed
 * at once by hash_destroy.  A shared table has its header and directory placed
 * by the caller (the shared-memory index) and takes its entries from the
 * caller's allocator; it is created once, attached to by every other process
 * with HASHFLAG_ATTACH, sized from hash_estimate_size/hash_select_dirsize, and
 * never freed.  The table takes no locks; its users guard it.
 */
#ifndef ZQ_FOUNDATION_HSEARCH_H
#define ZQ_FOUNDATION_HSEARCH_H

#include "server/access/hash/hashfunc.h"
#include "server/foundation/palloc.h"

typedef uint32 (*HashValueFunc)(const void *key, Size keysize);
/* Returns 0 when the two keys are equal. */
typedef int (*HashCompareFunc)(const void *key1, const void *key2, Size keysize);
typedef void *(*HashCopyFunc)(void *dest, const void *src, Size keysize);
/* Returns null when no memory is left (shared allocators do). */
typedef void *(*HashAllocFunc)(Size request);

/*
 * Element header in front of each entry: the next element of the bucket chain
 * (or of the free list) and the key's full hash value, kept so that bucket
 * splits never call the hash function.  The entry follows, aligned for any
 * in-memory field (pointers, 8-byte integers).
 */
typedef struct DynaHashElement {
    struct DynaHashElement *link;
    uint32 hashvalue;
} DynaHashElement;

#define HASH_ENTRY_ALIGN 8
#define HASH_ENTRY_ALIGNED(LEN)                                                                    \
    (((Size)(LEN) + (HASH_ENTRY_ALIGN - 1)) & ~(Size)(HASH_ENTRY_ALIGN - 1))
#define HASH_ELEMENT_HDRSIZE HASH_ENTRY_ALIGNED(sizeof(DynaHashElement))

typedef DynaHashElement *HashBucket;
typedef HashBucket *HashSegment;

/* The part of a table that lives in shared memory for a shared table. */
typedef struct DynaHashHeader {
    int32 dsize;       /* directory size: number of segment pointers */
    int32 ssize;       /* buckets per segment, a power of two */
    int32 sshift;      /* log2(ssize) */
    uint32 max_bucket; /* highest bucket number in use */
    uint32 high_mask;  /* mask to the whole table */
    uint32 low_mask;   /* mask to the lower half */
    int32 ffactor;     /* target entries per bucket */
    int32 nentries;    /* entries in the table */
    int32 nsegs;       /* segments allocated */
    int32 keysize;     /* key length in bytes */
    int32 entrysize;   /* entry length in bytes, key included */
    int32 max_dsize;   /* largest directory size allowed, NO_MAX_DSIZE = none */
    int32 nelem_alloc; /* entries allocated per batch */
    DynaHashElement *freeList;
} DynaHashHeader;

#define NO_MAX_DSIZE (-1)
#define DEF_SEGSIZE 256
#define DEF_SEGSIZE_SHIFT 8
#define DEF_DIRSIZE 256
#define DEF_FFACTOR 1

/* The handle a process holds (for a shared table, each process has its own
 * handle pointing at the shared header and directory). */
typedef struct DynaHashTable {
    DynaHashHeader *hctl;
    HashSegment *dir;
    HashValueFunc hash;
    HashCompareFunc match;
    HashCopyFunc keycopy;
    HashAllocFunc alloc;
    MemoryContext hcxt; /* private context; null for a shared table */
    char *tabname;      /* stored right after the handle */
    bool isshared;
} DynaHashTable;

/* Creation parameters; each group is read only when its flag is given. */
typedef struct DynaHashParams {
    int32 ssize;           /* HASHFLAG_SEGMENT */
    int32 dsize;           /* HASHFLAG_DIRSIZE */
    int32 max_dsize;       /* HASHFLAG_DIRSIZE */
    int32 ffactor;         /* HASHFLAG_FFACTOR */
    Size keysize;          /* HASHFLAG_ELEM */
    Size entrysize;        /* HASHFLAG_ELEM */
    HashValueFunc hash;    /* HASHFLAG_FUNCTION */
    HashCompareFunc match; /* HASHFLAG_COMPARE */
    HashCopyFunc keycopy;  /* HASHFLAG_KEYCOPY */
    HashAllocFunc alloc;   /* HASHFLAG_ALLOC */
    HashSegment *dir;      /* HASHFLAG_SHARED_MEM */
    DynaHashHeader *hctl;  /* HASHFLAG_SHARED_MEM */
    MemoryContext hcxt;    /* HASHFLAG_CONTEXT */
} DynaHashParams;

/* Creation flags. */
#define HASHFLAG_SEGMENT 0x002
#define HASHFLAG_DIRSIZE 0x004
#define HASHFLAG_FFACTOR 0x008
#define HASHFLAG_FUNCTION 0x010
#define HASHFLAG_ELEM 0x020
#define HASHFLAG_SHARED_MEM 0x040
#define HASHFLAG_ATTACH 0x080
#define HASHFLAG_ALLOC 0x100
#define HASHFLAG_CONTEXT 0x200
#define HASHFLAG_COMPARE 0x400
#define HASHFLAG_KEYCOPY 0x800

/* Actions of hash_search. */
typedef enum DynaHashAction {
    HASHACTION_FIND = 0,
    HASHACTION_ENTER = 1,
    HASHACTION_REMOVE = 2,
    HASHACTION_ENTER_NULL = 3
} DynaHashAction;

/* State of a sequential scan, owned by the caller. */
typedef struct DynaHashSeqStatus {
    DynaHashTable *hashp;
    uint32 curBucket;
    DynaHashElement *curEntry;
} DynaHashSeqStatus;

DynaHashTable *hash_create(const char *tabname, int32 nelem, DynaHashParams *info, int flags);
void hash_destroy(DynaHashTable *hashp);
void hash_stats(const char *where, DynaHashTable *hashp);

/*
 * Looks keyPtr up and acts.  Returns the entry or null; *foundPtr (when given)
 * tells whether the key was present before the call.  After entering a new
 * key only the key is filled in.  A removed entry's memory stays valid until
 * the next insertion into the table.
 */
void *hash_search(DynaHashTable *hashp, const void *keyPtr, DynaHashAction action, bool *foundPtr);
/* hash_search with the key's hash already computed by the caller (it must be
 * the table's own hash function's value for the key). */
void *hash_search_with_hash_value(DynaHashTable *hashp, const void *keyPtr, uint32 hashvalue,
                                  DynaHashAction action, bool *foundPtr);

/* Visits every entry once.  The entry just returned may be removed before the
 * next call; entries added during a scan may be missed, and a split caused by
 * such an insertion may return an entry twice. */
void hash_seq_init(DynaHashSeqStatus *status, DynaHashTable *hashp);
void *hash_seq_search(DynaHashSeqStatus *status);

/* Shared-memory sizing: the space a table of num_entries entries of entrysize
 * bytes needs (default segment size and fill factor), and the directory size
 * to request so that its directory never has to grow. */
Size hash_estimate_size(int32 num_entries, Size entrysize);
int32 hash_select_dirsize(int32 num_entries);

/* Space for the header and directory of a shared table created with these
 * parameters (the directory size of HASHFLAG_DIRSIZE, else the default). */
Size hash_get_shared_size(const DynaHashParams *info, int flags);

/* ceil(log2(num)): the smallest i with 2^i >= num (0 for num <= 1). */
int my_log2(int64 num);

/* Hash functions for callers. */
uint32 string_hash(const void *key, Size keysize); /* NUL-terminated key */
uint32 oid_hash(const void *key, Size keysize);    /* a 4-byte OID: the value itself */
/* Keys that are Bitmapset pointers, compared by set contents. */
uint32 bitmap_hash(const void *key, Size keysize);
int bitmap_match(const void *key1, const void *key2, Size keysize);

#endif
