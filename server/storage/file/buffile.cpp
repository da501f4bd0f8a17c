/*
 * Buffered temporary files (see buffile.h).
 *
 * The logical position is (curFile, curOffset + pos): curOffset is where the
 * buffer starts within segment curFile, pos the position within the buffer,
 * nbytes the valid bytes in it.  offsets[] remembers each segment's kernel
 * position so that sequential I/O needs no seeks.  Every segment but the
 * last is exactly MAX_PHYSICAL_FILESIZE long; a buffer being written out may
 * straddle a boundary, its first part landing at the end of one segment and
 * the rest at the start of the next.
 *
 * The buffer is BLCKSZ long unless the creator asked for a larger one (a
 * file written once and read through, where each system call should move
 * more).  A larger buffer is filled whole only by reading on from where the
 * last fill ended; the first fill after a seek reads BLCKSZ, so a file read
 * backward, a record at a time, reads no more per seek than with BLCKSZ.
 */
#include "server/storage/file/buffile.h"

#include <cstdio>

#include "server/foundation/elog.h"
#include "server/foundation/palloc.h"
#include "server/foundation/palloc_typed.h"
#include "server/storage/file/fd.h"

struct BufFile {
    int numFiles;   /* segments; all but the last are full */
    File *files;    /* palloc'd array of numFiles */
    off_t *offsets; /* kernel position of each segment as last known */
    bool isTemp;    /* segments may be added */
    bool isInterXact;
    bool dirty; /* the buffer holds data not yet written */
    int curFile;
    off_t curOffset; /* where the buffer starts in segment curFile */
    int pos;         /* next read/write position in the buffer */
    int nbytes;      /* valid bytes in the buffer */
    int bufsize;     /* length of buffer: BLCKSZ or more */
    bool sequential; /* the next fill continues the last one */
    char *buffer;
};

namespace {

BufFile *makeBufFile(File firstfile, int bufsize)
{
    Assert(bufsize >= BLCKSZ);
    BufFile *file = palloc_object(BufFile);
    file->numFiles = 1;
    file->files = palloc_object(File);
    file->files[0] = firstfile;
    file->offsets = palloc_object(off_t);
    file->offsets[0] = 0;
    file->isTemp = false;
    file->isInterXact = false;
    file->dirty = false;
    file->curFile = 0;
    file->curOffset = 0;
    file->pos = 0;
    file->nbytes = 0;
    file->bufsize = bufsize;
    file->sequential = false;
    file->buffer = static_cast<char *>(palloc(size_t(bufsize)));
    return file;
}

void extendBufFile(BufFile *file)
{
    Assert(file->isTemp);
    File pfile = OpenTemporaryFile(file->isInterXact);
    Assert(pfile >= 0);
    file->files = repalloc_array(file->files, Size(file->numFiles + 1));
    file->offsets = repalloc_array(file->offsets, Size(file->numFiles + 1));
    file->files[file->numFiles] = pfile;
    file->offsets[file->numFiles] = 0;
    file->numFiles++;
}

/* Seeks the current segment to curOffset unless it is there already. */
bool position_segment(BufFile *file)
{
    if (file->curOffset != file->offsets[file->curFile]) {
        if (FileSeek(file->files[file->curFile], file->curOffset, SEEK_SET) != file->curOffset)
            return false;
        file->offsets[file->curFile] = file->curOffset;
    }
    return true;
}

/* Fills the (empty) buffer from the logical position; nbytes stays 0 at the
 * end of the data or on failure. */
void BufFileLoadBuffer(BufFile *file)
{
    if (file->curOffset >= MAX_PHYSICAL_FILESIZE && file->curFile + 1 < file->numFiles) {
        file->curFile++;
        file->curOffset = 0;
    }
    if (!position_segment(file))
        return;
    int want = file->sequential ? file->bufsize : BLCKSZ;
    file->nbytes = FileRead(file->files[file->curFile], file->buffer, want);
    if (file->nbytes < 0)
        file->nbytes = 0;
    file->offsets[file->curFile] += file->nbytes;
}

/* Writes the dirty buffer out; it stays dirty if that fails. */
void BufFileDumpBuffer(BufFile *file)
{
    int wpos = 0;
    while (wpos < file->nbytes) {
        /* At a segment's end, go on in the next one (made when needed). */
        if (file->curOffset >= MAX_PHYSICAL_FILESIZE && file->isTemp) {
            while (file->curFile + 1 >= file->numFiles)
                extendBufFile(file);
            file->curFile++;
            file->curOffset = 0;
        }
        int bytestowrite = file->nbytes - wpos;
        if (file->isTemp) {
            off_t availbytes = MAX_PHYSICAL_FILESIZE - file->curOffset;
            if (bytestowrite > availbytes)
                bytestowrite = int(availbytes);
        }
        if (!position_segment(file))
            return;
        bytestowrite = FileWrite(file->files[file->curFile], file->buffer + wpos, bytestowrite);
        if (bytestowrite <= 0)
            return;
        file->offsets[file->curFile] += bytestowrite;
        file->curOffset += bytestowrite;
        wpos += bytestowrite;
    }
    file->dirty = false;

    /* A backward seek within the dirty buffer may have left the logical
     * position before its end: step curOffset back to it. */
    file->curOffset -= (file->nbytes - file->pos);
    if (file->curOffset < 0) {
        file->curFile--;
        Assert(file->curFile >= 0);
        file->curOffset += MAX_PHYSICAL_FILESIZE;
    }
    file->pos = 0;
    file->nbytes = 0;
}

int BufFileFlush(BufFile *file)
{
    if (file->dirty) {
        BufFileDumpBuffer(file);
        if (file->dirty)
            return EOF;
    }
    return 0;
}

} // namespace

BufFile *BufFileCreateTemp(bool interXact)
{
    return BufFileCreateTempBuffered(interXact, BLCKSZ);
}

BufFile *BufFileCreateTempBuffered(bool interXact, int bufsize)
{
    File pfile = OpenTemporaryFile(interXact);
    Assert(pfile >= 0);
    BufFile *file = makeBufFile(pfile, bufsize);
    file->isTemp = true;
    file->isInterXact = interXact;
    return file;
}

void BufFileClose(BufFile *file)
{
    BufFileFlush(file);
    for (int i = 0; i < file->numFiles; i++)
        FileClose(file->files[i]);
    pfree(file->files);
    pfree(file->offsets);
    pfree(file->buffer);
    pfree(file);
}

size_t BufFileRead(BufFile *file, void *ptr, size_t size)
{
    if (file->dirty) {
        if (BufFileFlush(file) != 0)
            return 0;
        Assert(!file->dirty);
    }

    char *out = static_cast<char *>(ptr);
    size_t nread = 0;
    while (size > 0) {
        if (file->pos >= file->nbytes) {
            /* Reading on past a full fill: the next may be larger. */
            file->sequential = file->nbytes > 0 && file->pos == file->nbytes;
            file->curOffset += file->pos;
            file->pos = 0;
            file->nbytes = 0;
            BufFileLoadBuffer(file);
            if (file->nbytes <= 0)
                break; /* no more data */
        }
        size_t nthistime = Min(size_t(file->nbytes - file->pos), size);
        memcpy(out, file->buffer + file->pos, nthistime);
        file->pos += int(nthistime);
        out += nthistime;
        size -= nthistime;
        nread += nthistime;
    }
    return nread;
}

size_t BufFileWrite(BufFile *file, const void *ptr, size_t size)
{
    const char *in = static_cast<const char *>(ptr);
    size_t nwritten = 0;
    while (size > 0) {
        if (file->pos >= file->bufsize) {
            if (file->dirty) {
                BufFileDumpBuffer(file);
                if (file->dirty)
                    break; /* I/O error */
            } else {
                file->curOffset += file->pos;
                file->pos = 0;
                file->nbytes = 0;
            }
        }
        size_t nthistime = Min(size_t(file->bufsize - file->pos), size);
        memcpy(file->buffer + file->pos, in, nthistime);
        file->dirty = true;
        file->pos += int(nthistime);
        if (file->nbytes < file->pos)
            file->nbytes = file->pos;
        in += nthistime;
        size -= nthistime;
        nwritten += nthistime;
    }
    return nwritten;
}

int BufFileSeek(BufFile *file, int fileno, off_t offset, int whence)
{
    int newFile;
    off_t newOffset;
    switch (whence) {
    case SEEK_SET:
        if (fileno < 0)
            return EOF;
        newFile = fileno;
        newOffset = offset;
        break;
    case SEEK_CUR:
        newFile = file->curFile;
        newOffset = (file->curOffset + file->pos) + offset;
        break;
    default:
        elog(ERROR, "invalid whence: %d", whence);
        return EOF;
    }
    while (newOffset < 0) {
        if (--newFile < 0)
            return EOF;
        newOffset += MAX_PHYSICAL_FILESIZE;
    }

    /* Within the buffered range: only the position moves, no flush. */
    if (newFile == file->curFile && newOffset >= file->curOffset &&
        newOffset <= file->curOffset + file->nbytes) {
        file->pos = int(newOffset - file->curOffset);
        return 0;
    }

    if (BufFileFlush(file) != 0)
        return EOF;
    if (file->isTemp) {
        /* (numFiles, 0) is the end of the last segment. */
        if (newFile == file->numFiles && newOffset == 0) {
            newFile--;
            newOffset = MAX_PHYSICAL_FILESIZE;
        }
        while (newOffset > MAX_PHYSICAL_FILESIZE) {
            if (++newFile >= file->numFiles)
                return EOF;
            newOffset -= MAX_PHYSICAL_FILESIZE;
        }
    }
    if (newFile >= file->numFiles)
        return EOF;

    /* Seeking past the end is allowed; reading there returns nothing. */
    file->curFile = newFile;
    file->curOffset = newOffset;
    file->pos = 0;
    file->nbytes = 0;
    file->sequential = false;
    return 0;
}

void BufFileTell(BufFile *file, int *fileno, off_t *offset)
{
    *fileno = file->curFile;
    *offset = file->curOffset + file->pos;
}

int BufFileSeekBlock(BufFile *file, long blknum)
{
    return BufFileSeek(file, int(blknum / BUFFILE_SEG_SIZE), off_t(blknum % BUFFILE_SEG_SIZE) * BLCKSZ,
                       SEEK_SET);
}
