/*
 * The custom format: one file holding the header, the table of contents
 * with each entry's data position, and the data blocks.
 *
 *   block:       type byte (1 table data, 3 large objects), DumpId
 *   table data:  chunks (integer length N > 0, N bytes) ended by 0; with
 *                compression the chunks together are one zlib stream
 *   large objs:  per object its OID and chunks as above; an OID 0 ends them
 *
 * Writing to a file that can be positioned, the table of contents is
 * written twice: before the data (positions unknown) and again over the
 * first copy once the positions are known; both have the same size since
 * offsets have a fixed width.  Reading picks blocks by position when it
 * can, else reads them in file order.
 *
 * Reading never allocates by a length taken from the file: chunks are read
 * in pieces of the fixed buffer's size.  A compressed stream that ends
 * early, or data after a stream's end, is an error, never a loop.
 */
#include "clients/dump/archive_internal.h"

#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace
{

constexpr const char *MODULE = "custom archiver";
constexpr size_t ZLIB_OUT_SIZE = 4096;
constexpr size_t ZLIB_IN_SIZE = 4096;
/* The most input handed to the compressor (or, uncompressed, written as
 * one chunk) at once: a chunk's length is written as an int. */
constexpr size_t MAX_WRITE_PIECE = size_t(1) << 30;
static_assert(MAX_WRITE_PIECE <= size_t(INT_MAX) && ZLIB_OUT_SIZE <= MAX_WRITE_PIECE);
constexpr int BLK_DATA = 1;
constexpr int BLK_BLOBS = 3;

struct CustomState {
    z_stream stream;
    unsigned char outBuffer[ZLIB_OUT_SIZE + 1];
    unsigned char inBuffer[ZLIB_IN_SIZE + 1];
    bool seekable;
    int64_t filePosition;
    int64_t dataStart;
    bool deflating; /* stream holds zlib state to end */
    bool inflating;
};

struct CustomEntryData {
    int dataState; /* DATA_POS_UNSET, DATA_POS_SET or DATA_NONE */
    int64_t dataPos;
};

CustomState *state(ArchiveHandle *AH)
{
    return (CustomState *)AH->formatState;
}

const char *zmsg(const z_stream *zp, int code)
{
    return zp->msg != nullptr ? zp->msg : zError(code);
}

int64_t getFilePos(ArchiveHandle *AH)
{
    CustomState *ctx = state(AH);
    if (!ctx->seekable)
        return ctx->filePosition;
    int64_t pos = ftello(AH->archiveFile);
    if (pos != ctx->filePosition)
        write_msg(MODULE, "WARNING: ftell mismatch with expected position -- ftell used\n");
    return pos;
}

/* ---- Byte operations (the program has one thread: no stream locking) ---- */

int customWriteByte(ArchiveHandle *AH, int byte)
{
    if (putc_unlocked(byte, AH->archiveFile) == EOF)
        die_horribly(AH, MODULE, "could not write to %s: %s\n", archiveLabel(AH).c_str(),
                     strerror(errno));
    state(AH)->filePosition++;
    return 1;
}

int customReadByte(ArchiveHandle *AH)
{
    return archiveFileReadByte(AH, &state(AH)->filePosition);
}

size_t customWriteBuf(ArchiveHandle *AH, const void *buf, size_t length)
{
    return archiveFileWriteBuf(AH, MODULE, &state(AH)->filePosition, buf, length);
}

size_t customReadBuf(ArchiveHandle *AH, void *buf, size_t length)
{
    return archiveFileReadBuf(AH, &state(AH)->filePosition, buf, length);
}

/* ---- Writing ---- */

void customArchiveEntry(ArchiveHandle *, TocEntry *te)
{
    CustomEntryData *ed = calloc_object<CustomEntryData>(ah_calloc);
    ed->dataState = te->dataDumper != nullptr ? DATA_POS_UNSET : DATA_NONE;
    te->formatEntryData = ed;
}

void customWriteExtraToc(ArchiveHandle *AH, TocEntry *te)
{
    CustomEntryData *ed = (CustomEntryData *)te->formatEntryData;
    WriteOffset(AH, ed->dataPos, ed->dataState);
}

void customReadExtraToc(ArchiveHandle *AH, TocEntry *te)
{
    CustomEntryData *ed = calloc_object<CustomEntryData>(ah_calloc);
    te->formatEntryData = ed;
    ed->dataState = ReadOffset(AH, &ed->dataPos);
    /* Before 1.7 a second integer followed the offset. */
    if (AH->version < K_VERS_1_7)
        (void)ReadInt(AH);
}

void customPrintExtraToc(ArchiveHandle *AH, TocEntry *te)
{
    CustomEntryData *ed = (CustomEntryData *)te->formatEntryData;
    if (AH->verbose)
        ahprintLine(AH, "-- ", "Data Pos: %lld", (long long)ed->dataPos);
}

/* Writes the output buffer's pending bytes as one chunk.  Its length is
 * written as an int, and a length of 0 would end the chunk sequence. */
void writeChunk(ArchiveHandle *AH, const void *data, size_t length, const char *failure)
{
    assert(length > 0 && length <= MAX_WRITE_PIECE);
    WriteInt(AH, (int)length);
    if (AH->ops.WriteBuf(AH, data, length) != length)
        die_horribly(AH, MODULE, "%s", failure);
}

/* Deflates the pending input (or, uncompressed, writes it as one chunk);
 * with Z_FINISH also everything the stream still holds. */
void doDeflate(ArchiveHandle *AH, int flush)
{
    CustomState *ctx = state(AH);
    z_stream *zp = &ctx->stream;
    if (AH->compression == 0) {
        if (zp->avail_in != 0) {
            writeChunk(AH, zp->next_in, zp->avail_in, "could not write uncompressed chunk\n");
            zp->next_in += zp->avail_in;
            zp->avail_in = 0;
        }
        return;
    }
    while (zp->avail_in != 0 || flush != Z_NO_FLUSH) {
        int res = deflate(zp, flush);
        if (res == Z_STREAM_ERROR)
            die_horribly(AH, MODULE, "could not compress data: %s\n", zmsg(zp, res));
        if ((flush != Z_NO_FLUSH && zp->avail_out < ZLIB_OUT_SIZE) || zp->avail_out == 0 ||
            zp->avail_in != 0) {
            if (zp->avail_out < ZLIB_OUT_SIZE)
                writeChunk(AH, ctx->outBuffer, ZLIB_OUT_SIZE - zp->avail_out,
                           "could not write compressed chunk\n");
            zp->next_out = ctx->outBuffer;
            zp->avail_out = ZLIB_OUT_SIZE;
        }
        if (res == Z_STREAM_END)
            break;
    }
}

void startDataCompressor(ArchiveHandle *AH)
{
    CustomState *ctx = state(AH);
    z_stream *zp = &ctx->stream;
    memset(zp, 0, sizeof *zp);
    int level = AH->compression;
    if (level < -1 || level > 9)
        level = Z_DEFAULT_COMPRESSION;
    if (AH->compression != 0) {
        int res = deflateInit(zp, level);
        if (res != Z_OK)
            die_horribly(AH, MODULE, "could not initialize compression library: %s\n",
                         zmsg(zp, res));
        ctx->deflating = true;
    }
    zp->next_out = ctx->outBuffer;
    zp->avail_out = ZLIB_OUT_SIZE;
}

void endDataCompressor(ArchiveHandle *AH)
{
    z_stream *zp = &state(AH)->stream;
    if (AH->compression != 0) {
        zp->next_in = nullptr;
        zp->avail_in = 0;
        doDeflate(AH, Z_FINISH);
        state(AH)->deflating = false;
        int res = deflateEnd(zp);
        if (res != Z_OK)
            die_horribly(AH, MODULE, "could not close compression stream: %s\n", zmsg(zp, res));
    }
    WriteInt(AH, 0);
}

void startBlock(ArchiveHandle *AH, TocEntry *te, int type)
{
    CustomEntryData *ed = (CustomEntryData *)te->formatEntryData;
    ed->dataPos = getFilePos(AH);
    ed->dataState = DATA_POS_SET;
    AH->ops.WriteByte(AH, type);
    WriteInt(AH, te->dumpId);
}

void customStartData(ArchiveHandle *AH, TocEntry *te)
{
    startBlock(AH, te, BLK_DATA);
    startDataCompressor(AH);
}

size_t customWriteData(ArchiveHandle *AH, const void *data, size_t length)
{
    z_stream *zp = &state(AH)->stream;
    const unsigned char *p = (const unsigned char *)data;
    size_t left = length;
    while (left > 0) {
        uInt piece = uInt(left > MAX_WRITE_PIECE ? MAX_WRITE_PIECE : left);
        zp->next_in = const_cast<unsigned char *>(p);
        zp->avail_in = piece;
        doDeflate(AH, Z_NO_FLUSH);
        p += piece;
        left -= piece;
    }
    return length;
}

void customEndData(ArchiveHandle *AH, TocEntry *)
{
    endDataCompressor(AH);
}

void customStartBlobs(ArchiveHandle *AH, TocEntry *te)
{
    startBlock(AH, te, BLK_BLOBS);
}

void customStartBlob(ArchiveHandle *AH, TocEntry *, Oid oid)
{
    if (oid == 0)
        die_horribly(AH, MODULE, "invalid OID for large object\n");
    WriteInt(AH, (int)oid);
    startDataCompressor(AH);
}

void customEndBlob(ArchiveHandle *AH, TocEntry *, Oid)
{
    endDataCompressor(AH);
}

void customEndBlobs(ArchiveHandle *AH, TocEntry *)
{
    WriteInt(AH, 0);
}

/* ---- Reading ---- */

/* The next chunk length; 0 ends a chunk sequence. */
int readChunkLength(ArchiveHandle *AH)
{
    int len = ReadInt(AH);
    if (len < 0)
        die_horribly(AH, MODULE, "invalid length (%d) in %s\n", len, archiveLabel(AH).c_str());
    return len;
}

/* Reads one chunk of len bytes in pieces, handing each piece to fn. */
template <typename Fn> void readChunk(ArchiveHandle *AH, int len, Fn fn)
{
    CustomState *ctx = state(AH);
    size_t want = (size_t)len;
    size_t got = 0;
    while (got < want) {
        size_t piece = want - got < ZLIB_IN_SIZE ? want - got : ZLIB_IN_SIZE;
        size_t n = AH->ops.ReadBuf(AH, ctx->inBuffer, piece);
        got += n;
        if (n != piece)
            die_horribly(AH, MODULE, "could not read data block of %s -- expected %lu, got %lu\n",
                         archiveLabel(AH).c_str(), (unsigned long)want, (unsigned long)got);
        fn(ctx->inBuffer, n);
    }
}

/* Inflates whatever input the stream holds, writing the output; with no
 * input, until the stream ends.  Errors (and a stream that cannot go on)
 * are fatal. */
void inflateAvailable(ArchiveHandle *AH, bool finish, bool &ended)
{
    CustomState *ctx = state(AH);
    z_stream *zp = &ctx->stream;
    while (finish ? !ended : zp->avail_in > 0) {
        if (ended)
            die_horribly(AH, MODULE, "could not uncompress data of %s: %s\n",
                         archiveLabel(AH).c_str(), "data after the end of the compressed stream");
        zp->next_out = ctx->outBuffer;
        zp->avail_out = ZLIB_OUT_SIZE;
        int res = inflate(zp, Z_NO_FLUSH);
        if (res != Z_OK && res != Z_STREAM_END)
            die_horribly(AH, MODULE, "could not uncompress data of %s: %s\n",
                         archiveLabel(AH).c_str(), zmsg(zp, res));
        size_t out = ZLIB_OUT_SIZE - zp->avail_out;
        if (out > 0)
            ahwrite(ctx->outBuffer, 1, out, AH);
        if (res == Z_STREAM_END)
            ended = true;
    }
}

/* Prints one chunk sequence (table data, or one large object). */
void printData(ArchiveHandle *AH)
{
    CustomState *ctx = state(AH);
    z_stream *zp = &ctx->stream;
    bool compressed = AH->compression != 0;
    bool ended = false;
    if (compressed) {
        memset(zp, 0, sizeof *zp);
        int res = inflateInit(zp);
        if (res != Z_OK)
            die_horribly(AH, MODULE, "could not initialize compression library: %s\n",
                         zmsg(zp, res));
        ctx->inflating = true;
    }
    for (int len = readChunkLength(AH); len != 0; len = readChunkLength(AH)) {
        readChunk(AH, len, [&](unsigned char *data, size_t n) {
            if (!compressed) {
                ahwrite(data, 1, n, AH);
                return;
            }
            zp->next_in = data;
            zp->avail_in = (uInt)n;
            inflateAvailable(AH, false, ended);
        });
    }
    if (compressed) {
        zp->next_in = nullptr;
        zp->avail_in = 0;
        inflateAvailable(AH, true, ended);
        ctx->inflating = false;
        int res = inflateEnd(zp);
        if (res != Z_OK)
            die_horribly(AH, MODULE, "could not close compression library: %s\n", zmsg(zp, res));
    }
}

void skipData(ArchiveHandle *AH)
{
    for (int len = readChunkLength(AH); len != 0; len = readChunkLength(AH))
        readChunk(AH, len, [](unsigned char *, size_t) {});
}

void skipBlobs(ArchiveHandle *AH)
{
    while (ReadInt(AH) != 0)
        skipData(AH);
}

void loadBlobs(ArchiveHandle *AH)
{
    StartRestoreBlobs(AH);
    for (Oid oid = (Oid)ReadInt(AH); oid != 0; oid = (Oid)ReadInt(AH)) {
        StartRestoreBlob(AH, oid);
        printData(AH);
        EndRestoreBlob(AH, oid);
    }
    EndRestoreBlobs(AH);
}

void readBlockHeader(ArchiveHandle *AH, int *type, int *id)
{
    *type = AH->version < K_VERS_1_3 ? BLK_DATA : ReadByteChecked(AH);
    *id = ReadInt(AH);
}

void customPrintTocData(ArchiveHandle *AH, TocEntry *te, RestoreOptions *ropt)
{
    CustomEntryData *ed = (CustomEntryData *)te->formatEntryData;
    if (ed->dataState == DATA_NONE)
        return;

    int type, id;
    if (!state(AH)->seekable || ed->dataState == DATA_POS_UNSET) {
        readBlockHeader(AH, &type, &id);
        while (id != te->dumpId) {
            if (TocIDRequired(AH, id, ropt) & NEED_DATA)
                die_horribly(AH, MODULE,
                             "Dumping a specific TOC data block out of order is not supported "
                             "without ID on this input stream (fseek required)\n");
            if (type == BLK_DATA)
                skipData(AH);
            else if (type == BLK_BLOBS)
                skipBlobs(AH);
            else
                die_horribly(AH, MODULE, "unrecognized data block type (%d) while searching %s\n",
                             type, archiveLabel(AH).c_str());
            readBlockHeader(AH, &type, &id);
        }
    } else {
        if (fseeko(AH->archiveFile, ed->dataPos, SEEK_SET) != 0)
            die_horribly(AH, MODULE, "error during file seek in %s: %s\n", archiveLabel(AH).c_str(),
                         strerror(errno));
        state(AH)->filePosition = ed->dataPos;
        readBlockHeader(AH, &type, &id);
    }

    if (id != te->dumpId)
        die_horribly(AH, MODULE,
                     "found unexpected block ID (%d) when reading data of %s -- expected %d\n", id,
                     archiveLabel(AH).c_str(), te->dumpId);
    if (type == BLK_DATA)
        printData(AH);
    else if (type == BLK_BLOBS)
        loadBlobs(AH);
    else
        die_horribly(AH, MODULE, "unrecognized data block type %d while restoring %s\n", type,
                     archiveLabel(AH).c_str());
}

void closeArchiveFile(ArchiveHandle *AH)
{
    int res;
    if (AH->archiveFile == stdout)
        res = (fflush(stdout) == 0 && !ferror(stdout)) ? 0 : EOF;
    else if (AH->archiveFile == stdin)
        res = 0;
    else
        res = fclose(AH->archiveFile);
    /* Closed even when that failed. */
    AH->archiveFile = nullptr;
    if (res != 0)
        die_horribly(AH, MODULE, "could not close %s: %s\n", archiveLabel(AH).c_str(),
                     strerror(errno));
}

void customClose(ArchiveHandle *AH)
{
    CustomState *ctx = state(AH);
    if (AH->mode == ACCESS_WRITE) {
        WriteHead(AH);
        int64_t tocPos = getFilePos(AH);
        WriteToc(AH);
        ctx->dataStart = getFilePos(AH);
        WriteDataChunks(AH);
        /* Now the data positions are known: write the table of contents
         * again over its first copy, which has exactly the same size. */
        if (ctx->seekable) {
            if (fseeko(AH->archiveFile, tocPos, SEEK_SET) != 0)
                die_horribly(AH, MODULE, "error during file seek in %s: %s\n",
                             archiveLabel(AH).c_str(), strerror(errno));
            ctx->filePosition = tocPos;
            WriteToc(AH);
        }
    }
    closeArchiveFile(AH);
}

void customRelease(ArchiveHandle *AH)
{
    CustomState *ctx = state(AH);
    if (ctx == nullptr)
        return;
    if (ctx->deflating)
        deflateEnd(&ctx->stream);
    if (ctx->inflating)
        inflateEnd(&ctx->stream);
    ctx->deflating = ctx->inflating = false;
}

} // namespace

void InitArchiveFmt_Custom(ArchiveHandle *AH)
{
    AH->ops.ArchiveEntry = customArchiveEntry;
    AH->ops.StartData = customStartData;
    AH->ops.WriteData = customWriteData;
    AH->ops.EndData = customEndData;
    AH->ops.WriteByte = customWriteByte;
    AH->ops.ReadByte = customReadByte;
    AH->ops.WriteBuf = customWriteBuf;
    AH->ops.ReadBuf = customReadBuf;
    AH->ops.Close = customClose;
    AH->ops.WriteExtraToc = customWriteExtraToc;
    AH->ops.ReadExtraToc = customReadExtraToc;
    AH->ops.PrintExtraToc = customPrintExtraToc;
    AH->ops.PrintTocData = customPrintTocData;
    AH->ops.StartBlobs = customStartBlobs;
    AH->ops.EndBlobs = customEndBlobs;
    AH->ops.StartBlob = customStartBlob;
    AH->ops.EndBlob = customEndBlob;
    AH->ops.Release = customRelease;

    CustomState *ctx = calloc_object<CustomState>(ah_calloc);
    AH->formatState = ctx;
    AH->largeObjectBufferSize = LOBBUFSIZE;
    AH->largeObjectBuffer = malloc_array<unsigned char>(LOBBUFSIZE, ah_malloc);

    if (AH->mode == ACCESS_WRITE) {
        AH->archiveFile = AH->fileName != nullptr ? fopen(AH->fileName, "w") : stdout;
    } else {
        AH->archiveFile = AH->fileName != nullptr ? fopen(AH->fileName, "r") : stdin;
    }
    if (AH->archiveFile == nullptr)
        die_horribly(AH, MODULE, "could not open archive file \"%s\": %s\n", AH->fileName,
                     strerror(errno));
    ctx->seekable = checkSeek(AH->archiveFile);

    if (AH->mode == ACCESS_READ) {
        /* Bytes the format sniffer took from a pipe count as read. */
        if (AH->headerRead)
            ctx->filePosition = (int64_t)AH->sniffLength;
        ReadHead(AH);
        ReadToc(AH);
        ctx->dataStart = getFilePos(AH);
    }
}
