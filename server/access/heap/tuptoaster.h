/*
 * Long values: compressing them inline and expanding compressed and
 * out-of-line values again, and preparing rows so that they stay small.
 *
 * A varlena's length word says which form a value has: bit 30 compressed
 * (the body is a ZQLZ_Header and the compressed bytes), bit 31 stored out of
 * line (the value is a 20-byte pointer into the relation's TOAST table).
 * Rows whose length rounded up to 4 exceeds TOAST_TUPLE_THRESHOLD, or that
 * hold an out-of-line value, pass through toast_insert_or_update before they
 * are stored.
 *
 * Until out-of-line storage exists (tuptoaster_stub.cpp) no TOAST table is
 * written or read: rows are stored as they are, compressed inline values
 * are compressed and expanded, and an out-of-line value is refused with
 * "not supported yet".
 */
#ifndef ZQ_ACCESS_HEAP_TUPTOASTER_H
#define ZQ_ACCESS_HEAP_TUPTOASTER_H

#include "server/foundation/c.h"

struct HeapTupleData;
struct RelationData;

/* Rows longer than this (rounded up to 4) are made smaller before they are
 * stored: a quarter of the largest row. */
#define TOAST_TUPLE_THRESHOLD 2034

/* Index entries compress their values above this many bytes. */
#define TOAST_INDEX_TARGET 508

#define VARATT_IS_COMPRESSED(PTR) ((((const struct varlena *)(PTR))->vl_len & 0x40000000) != 0)
#define VARATT_IS_EXTERNAL(PTR) ((((const struct varlena *)(PTR))->vl_len & 0x80000000) != 0)

/* The tuple to store in place of newtup (newtup itself when nothing
 * changed); oldtup is the version it replaces, or null. */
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

#endif
