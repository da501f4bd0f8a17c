/*
 * WAL positions, timelines and the geometry of the log.
 *
 * A position (XLogRecPtr) is two unsigned 32-bit words: the log id and the
 * byte offset within that logical log file.  Each logical file is 255
 * segments of 16 MB (0xFF000000 bytes), so the offset never reaches
 * 0xFF000000: the byte after offset 0xFEFFFFFF is offset 0 of the next log
 * id.  Positions are stored in pages, records and the control file as the
 * two words (log id first), never as one 64-bit number; they compare as the
 * pair.  The log is written in 8192-byte pages.
 */
#ifndef ZQ_TRANSAM_XLOGDEFS_H
#define ZQ_TRANSAM_XLOGDEFS_H

#include "server/foundation/c.h"

typedef struct XLogRecPtr {
    uint32 xlogid;  /* log id */
    uint32 xrecoff; /* byte offset within the log id */
} XLogRecPtr;

static_assert(sizeof(XLogRecPtr) == 8 && alignof(XLogRecPtr) == 4);

/* Timeline id of pages, checkpoints and segment file names. */
typedef uint32 TimeLineID;

/* Resource manager ids (the rmid byte of a WAL record; see rmgr.h). */
typedef uint8 RmgrId;

constexpr uint32 XLOG_BLCKSZ = 8192;
constexpr uint32 XLogSegSize = 16 * 1024 * 1024;
constexpr uint32 XLogSegsPerFile = 255;
constexpr uint32 XLogFileSize = XLogSegsPerFile * XLogSegSize; /* 0xFF000000 */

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

/* Segment (0..254) and page of a position within its log id. */
static inline uint32 XLogSegmentOf(XLogRecPtr p) { return p.xrecoff / XLogSegSize; }
static inline uint32 XLogOffsetInPage(XLogRecPtr p) { return p.xrecoff % XLOG_BLCKSZ; }
static inline uint32 XLogOffsetInSegment(XLogRecPtr p) { return p.xrecoff % XLogSegSize; }

/* The position n bytes further on, stepping into the next log id past the
 * end of one. */
static inline XLogRecPtr XLogRecPtrAdvance(XLogRecPtr p, uint32 n)
{
    if (p.xrecoff >= XLogFileSize - n) {
        p.xlogid++;
        p.xrecoff = p.xrecoff + n - XLogFileSize;
    } else
        p.xrecoff += n;
    return p;
}

/* The segment holding the byte before p (where a write that ends at p ends). */
static inline void XLogPrevSegment(XLogRecPtr p, uint32 *log, uint32 *seg)
{
    Assert(p.xrecoff != 0 || p.xlogid != 0);
    if (p.xrecoff == 0) {
        *log = p.xlogid - 1;
        *seg = XLogSegsPerFile - 1;
    } else {
        *log = p.xlogid;
        *seg = (p.xrecoff - 1) / XLogSegSize;
    }
}

/* The segment after (log, seg): segment 254 is followed by (log + 1, 0). */
static inline void NextLogSeg(uint32 *log, uint32 *seg)
{
    if (*seg >= XLogSegsPerFile - 1) {
        (*log)++;
        *seg = 0;
    } else
        (*seg)++;
}

/* The segment before (log, seg): (log, 0) is preceded by (log - 1, 254). */
static inline void PrevLogSeg(uint32 *log, uint32 *seg)
{
    if (*seg == 0) {
        (*log)--;
        *seg = XLogSegsPerFile - 1;
    } else
        (*seg)--;
}

#endif
