/*
 * Logical tapes: several independent sequential files ("tapes") kept in one
 * temporary file, for external sorts.
 *
 * Each tape is written in BLCKSZ blocks taken from a pool of free block
 * numbers shared by all tapes of the set.  Reading a tape gives each block
 * back to the pool as soon as it has been read, so a merge pass writes its
 * output into the space its inputs release and the file holds little more
 * than the live data, whatever the number of passes.  A frozen tape keeps
 * its blocks: it can be read again, read backward, and positioned by
 * (block, offset).
 *
 * Usage: write a tape, then rewind it for reading (destructive) or freeze
 * it (non-destructive); rewinding for writing empties a tape for reuse.
 * Backspace, seek and tell work on frozen tapes only.
 */
#ifndef ZQ_EXECUTOR_SORT_LOGTAPE_H
#define ZQ_EXECUTOR_SORT_LOGTAPE_H

#include "server/foundation/c.h"

typedef struct LogicalTapeSet LogicalTapeSet;

/* A set of ntapes empty tapes in write mode, over a new temporary file that
 * does not outlive the transaction. */
LogicalTapeSet *LogicalTapeSetCreate(int ntapes);
/* Closes (deletes) the file and frees all memory of the set. */
void LogicalTapeSetClose(LogicalTapeSet *lts);

void LogicalTapeWrite(LogicalTapeSet *lts, int tapenum, const void *ptr, size_t size);
/* Bytes read into ptr: fewer than size only at the end of the tape. */
size_t LogicalTapeRead(LogicalTapeSet *lts, int tapenum, void *ptr, size_t size);

/* forWrite false: ends the write phase (or rewinds a frozen tape) and
 * positions at the start for reading.  forWrite true: empties the tape and
 * starts a new write phase. */
void LogicalTapeRewind(LogicalTapeSet *lts, int tapenum, bool forWrite);
/* Ends the write phase and positions at the start for non-destructive
 * reading. */
void LogicalTapeFreeze(LogicalTapeSet *lts, int tapenum);

/* Frozen tapes only.  Backspace returns false (and does not move) when the
 * position would be before the start; seek returns false when the position
 * lies outside the tape. */
bool LogicalTapeBackspace(LogicalTapeSet *lts, int tapenum, size_t size);
bool LogicalTapeSeek(LogicalTapeSet *lts, int tapenum, long blocknum, int offset);
void LogicalTapeTell(LogicalTapeSet *lts, int tapenum, long *blocknum, int *offset);

/* Blocks in the underlying file (for reports of disk use). */
long LogicalTapeSetBlocks(LogicalTapeSet *lts);

#endif
