/*
 * Expansion of compressed and out-of-line variable-length values, used by
 * the function manager's detoasting calls.  Least versions in
 * tuptoaster_stub.cpp until heap access exists.
 */
#ifndef ZQ_ACCESS_HEAP_TUPTOASTER_H
#define ZQ_ACCESS_HEAP_TUPTOASTER_H

#include "server/foundation/c.h"

/* A plain, inline, uncompressed copy of a compressed or out-of-line value. */
struct varlena *heap_tuple_untoast_attr(struct varlena *attr);
/* A new plain value holding slicelength bytes from sliceoffset (clamped to
 * the value; a negative length means up to the end). */
struct varlena *heap_tuple_untoast_attr_slice(struct varlena *attr, int32 sliceoffset,
                                              int32 slicelength);

#endif
