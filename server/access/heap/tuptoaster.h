/*
 * Long values (TOAST): compressing them inline, moving them out of line
 * into the relation's TOAST table, and expanding them again, whole or as a
 * byte slice that fetches only the chunks it covers.
 *
 * A varlena's length word says which form a value has: bit 30 compressed
 * (the body is a ZQLZ_Header and the compressed bytes), bit 31 stored out of
 * line (the value is a 20-byte ToastPointer into a TOAST table).  Rows whose
 * length rounded up to 4 exceeds TOAST_TUPLE_THRESHOLD, or that hold an
 * out-of-line value, pass through toast_insert_or_update before they are
 * stored; deleting a row deletes the values it points to.
 *
 * A TOAST table holds one row per chunk: chunk_id (oid, the value id),
 * chunk_seq (int4, from 0) and chunk_data (bytea, TOAST_MAX_CHUNK_SIZE bytes
 * but the last), with a unique B-tree index on (chunk_id, chunk_seq).  Its
 * own columns have storage 'p', so its rows are never toasted themselves.
 * Chunks are read under SnapshotToast, which ignores deletions: a reader
 * holding a pointer can always fetch the value.
 */
#ifndef ZQ_ACCESS_HEAP_TUPTOASTER_H
#define ZQ_ACCESS_HEAP_TUPTOASTER_H

#include "server/foundation/c.h"

struct HeapTupleData;
struct RelationData;

/* Rows longer than this (rounded up to 4) are made smaller before they are
 * stored: a quarter of the largest row.  The data of a row, header
 * included, should not exceed it after TOAST. */
#define TOAST_TUPLE_THRESHOLD 2034
#define TOAST_TUPLE_TARGET TOAST_TUPLE_THRESHOLD

/* Bytes per chunk: a chunk row (28-byte header, oid, int4, bytea length
 * word) is exactly TOAST_TUPLE_THRESHOLD long. */
#define TOAST_MAX_CHUNK_SIZE 1994

/* Index entries compress their values above this many bytes. */
#define TOAST_INDEX_TARGET 508

#define VARATT_IS_COMPRESSED(PTR) ((varlena_header(PTR) & 0x40000000) != 0)
#define VARATT_IS_EXTERNAL(PTR) ((varlena_header(PTR) & 0x80000000) != 0)

/* What an out-of-line value's row holds (20 bytes, machine byte order). */
typedef struct ToastPointer {
    uint32 va_header;  /* 0x80000014, or 0xC0000014 when the stored value is compressed */
    int32 va_rawsize;  /* compressed: raw data length; else the whole value's length */
    int32 va_extsize;  /* bytes stored in the TOAST table */
    Oid va_valueid;    /* unique within the TOAST table */
    Oid va_toastrelid; /* the TOAST table */
} ToastPointer;

static_assert(sizeof(ToastPointer) == 20);

#define TOAST_POINTER_SIZE ((int32)sizeof(ToastPointer))

/* The tuple to store in place of newtup (newtup itself when nothing
 * changed); oldtup is the version it replaces, or null.  Old out-of-line
 * values newtup no longer points to are deleted. */
struct HeapTupleData *toast_insert_or_update(struct RelationData *rel, struct HeapTupleData *newtup,
                                             struct HeapTupleData *oldtup);
/* Deletes the out-of-line values the row points to. */
void toast_delete(struct RelationData *rel, struct HeapTupleData *oldtup);
/* The value itself, or a copy of a composite value with every nested
 * compressed or out-of-line field expanded. */
Datum toast_flatten_tuple_attribute(Datum value, Oid typeId, int32 typeMod);
/* A compressed copy (bit 30 set), or 0 when compression does not make the
 * value smaller. */
Datum toast_compress_datum(Datum value);
/* An out-of-line value fetched into memory (possibly still compressed);
 * any other value itself. */
struct varlena *heap_tuple_fetch_attr(struct varlena *attr);
/* A plain, inline, uncompressed copy of a compressed or out-of-line value;
 * a plain value itself. */
struct varlena *heap_tuple_untoast_attr(struct varlena *attr);
/* A new plain value holding slicelength bytes from sliceoffset (clamped to
 * the value; a negative length means up to the end). */
struct varlena *heap_tuple_untoast_attr_slice(struct varlena *attr, int32 sliceoffset,
                                              int32 slicelength);
/* The length of the plain value, header included. */
Size toast_raw_datum_size(Datum value);
/* The bytes the value takes in storage: a pointer's external size, else
 * its length. */
Size toast_datum_size(Datum value);

#endif
