/*
 * Large objects: byte strings of up to 2147483647 bytes, stored as rows of
 * zq_largeobject, one per 2048-byte page (inv_api.cpp).
 *
 * Byte o of an object lies in page o / 2048 at position o % 2048.  Pages
 * may be missing (holes) and a page may hold fewer than 2048 bytes; both
 * read as zero bytes up to the end of the object, which is the end of its
 * last page's data.  A new object has one row: page 0, empty.
 *
 * Because the pages are ordinary catalog rows, objects follow transactions,
 * the WAL and MVCC like any table.  A descriptor opened for writing reads
 * the latest committed state plus this transaction's changes; one opened
 * read-only keeps the snapshot of the statement that opened it for its
 * whole life.
 *
 * The SQL functions and the per-backend descriptor table are in
 * server/process/lofuncs.cpp.
 */
#ifndef ZQ_STORAGE_LARGE_OBJECT_INV_API_H
#define ZQ_STORAGE_LARGE_OBJECT_INV_API_H

#include "server/foundation/c.h"
#include "server/transam/snapshot.h"

/* Open modes: write (which allows reading too) and read only. */
constexpr int INV_WRITE = 0x00020000;
constexpr int INV_READ = 0x00040000;

/* Descriptor flags. */
constexpr int IFS_RDLOCK = 0x1;
constexpr int IFS_WRLOCK = 0x2;

/* Bytes per stored page of an object. */
constexpr int LOBLKSIZE = 2048;
/* The largest size of an object, and the largest offset of a descriptor. */
constexpr int64 MAX_LARGE_OBJECT_SIZE = 2147483647;

/* One open large object. */
typedef struct LargeObjectDescriptor {
    Oid id;                /* the object */
    Snapshot snapshot;     /* SnapshotNow when writable, else a private copy */
    SubTransactionId subid; /* the subtransaction that opened it */
    uint32 offset;         /* current byte position, at most MAX_LARGE_OBJECT_SIZE */
    int flags;             /* IFS_RDLOCK, IFS_WRLOCK */
} LargeObjectDescriptor;

/* A new empty object with that OID, or with a new one when 0; its OID. */
Oid inv_create(Oid lobjId);
/* A descriptor (in the current memory context) at offset 0.  ERROR 42704
 * when the object does not exist under the descriptor's snapshot. */
LargeObjectDescriptor *inv_open(Oid lobjId, int flags);
/* Frees the descriptor and its snapshot copy. */
void inv_close(LargeObjectDescriptor *obj_desc);
/* Deletes the object and its comment; 1. */
int inv_drop(Oid lobjId);
/* whence 0 from the start, 1 from the current offset, 2 from the end; the
 * new offset, which must lie in 0 .. MAX_LARGE_OBJECT_SIZE. */
int inv_seek(LargeObjectDescriptor *obj_desc, int offset, int whence);
int inv_tell(LargeObjectDescriptor *obj_desc);
/* Up to nbytes bytes from the offset, which advances; fewer at the end. */
int inv_read(LargeObjectDescriptor *obj_desc, char *buf, int nbytes);
/* nbytes bytes at the offset, which advances; never shortens the object.
 * ERROR 54000 before anything is written when the object would grow
 * beyond MAX_LARGE_OBJECT_SIZE. */
int inv_write(LargeObjectDescriptor *obj_desc, const char *buf, int nbytes);

/* End of transaction: the catalog opened for the transaction is closed on
 * commit, forgotten on abort (which releases it). */
void close_lo_relation(bool isCommit);

#endif
