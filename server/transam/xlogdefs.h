/*
 * WAL positions and timelines: the types that pages and other modules store
 * without needing the WAL module itself.
 *
 * A position is a log id and a byte offset within that logical log file,
 * each u32 (stored as two u32, so 4-byte aligned wherever it is stored), and
 * positions compare as that pair.
 */
#ifndef ZQ_TRANSAM_XLOGDEFS_H
#define ZQ_TRANSAM_XLOGDEFS_H

#include "server/foundation/c.h"

typedef struct XLogRecPtr {
    uint32 xlogid;  /* log file id */
    uint32 xrecoff; /* byte offset within the log file */
} XLogRecPtr;

static_assert(sizeof(XLogRecPtr) == 8 && alignof(XLogRecPtr) == 4);

typedef uint32 TimeLineID;

/* Resource manager ids (the rmid byte of a WAL record). */
typedef uint8 RmgrId;

static inline bool XLByteLT(XLogRecPtr a, XLogRecPtr b)
{
    return a.xlogid < b.xlogid || (a.xlogid == b.xlogid && a.xrecoff < b.xrecoff);
}

static inline bool XLByteLE(XLogRecPtr a, XLogRecPtr b)
{
    return a.xlogid < b.xlogid || (a.xlogid == b.xlogid && a.xrecoff <= b.xrecoff);
}

static inline bool XLByteEQ(XLogRecPtr a, XLogRecPtr b)
{
    return a.xlogid == b.xlogid && a.xrecoff == b.xrecoff;
}

#endif
