/*
 * Buffered temporary files of unlimited length.
 *
 * A BufFile is read and written through one buffer (BLCKSZ, or larger when
 * made by BufFileCreateTempBuffered) and is made of temporary files
 * ("segments") of at most 1 GB each, so no single file exceeds the
 * platform's size limit.  Positions are (segment, offset)
 * pairs.  Read and write failures are not raised here: they shorten the
 * counts returned, and the callers report them.  A transaction-bound
 * BufFile's segments are deleted at the end of the creating transaction, so
 * it must not outlive it.
 */
#ifndef ZQ_STORAGE_FILE_BUFFILE_H
#define ZQ_STORAGE_FILE_BUFFILE_H

#include <sys/types.h>

#include "server/foundation/c.h"

typedef struct BufFile BufFile;

/* Length of every segment but the last; also the blocks of one segment. */
#define MAX_PHYSICAL_FILESIZE 0x40000000
#define BUFFILE_SEG_SIZE (MAX_PHYSICAL_FILESIZE / BLCKSZ)

BufFile *BufFileCreateTemp(bool interXact);
/* The same with a buffer of bufsize bytes (at least BLCKSZ): for a file
 * mostly written and read straight through, fewer and larger system calls
 * for bufsize - BLCKSZ more memory. */
BufFile *BufFileCreateTempBuffered(bool interXact, int bufsize);
void BufFileClose(BufFile *file);
size_t BufFileRead(BufFile *file, void *ptr, size_t size);
size_t BufFileWrite(BufFile *file, const void *ptr, size_t size);
/* 0, or EOF (-1) for a position that does not exist or a failed flush. */
int BufFileSeek(BufFile *file, int fileno, off_t offset, int whence);
void BufFileTell(BufFile *file, int *fileno, off_t *offset);
int BufFileSeekBlock(BufFile *file, long blknum);

#endif
