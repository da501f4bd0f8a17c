/*
 * The files format: the header and table of contents go to the archive
 * file, each table's data to a gzip file "N.dat[.gz]" and each large
 * object to "blob_OID.dat[.gz]" (listed in "blobs.toc"), all in the
 * current directory, where a restore must run too.
 *
 * The archive names the data files; a name read from it is used only when
 * it is a plain file name (no "/", not "." or ".."), so an archive cannot
 * make a restore read files elsewhere.
 */
#include "clients/dump/archive_internal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace
{

// Keeps only the header and table of contents in the archive file and reaches the data through
// separate files opened by name. When writing, filesArchiveEntry fixes each name beforehand, and
// filesClose writes the archive file, closes it and only then has the data written through the
// start, write and end callbacks. When reading, InitArchiveFmt_Files takes in the whole table of
// contents and closes the archive file at once; filesPrintTocData later opens what an entry needs.
// Open streams and lists are kept in FilesState or in the entry's FilesEntryData while in use, so
// that filesRelease can close what is left open.
constexpr const char *MODULE = "file archiver";

constexpr const char *BLOB_LIST = "blobs.toc";

// State for the whole archive, allocated zeroed, so a null pointer here means nothing is open.
struct FilesState {
    bool seekable;
    // Counts bytes moved through the archive file by the byte and buffer callbacks; data files do
    // not change it.
    int64_t filePosition;
    FILE *blobList;    /* BLOB_LIST, written or read */
    gzFile readStream; /* the data file being printed */
    char blobName[64]; /* the large object's file being written */
};

// One per table of contents entry, hung on formatEntryData and owning fileName.
struct FilesEntryData {
    // Open only between a start callback and its end callback. Table data and large objects share
    // this field, which lets filesWriteData serve both.
    gzFile stream;
    // Null means the entry has no data. It is stored in the archive as an empty string.
    char *fileName;
};

FilesState *state(ArchiveHandle *AH)
{
    return (FilesState *)AH->formatState;
}

/* A data file (or the large-object list) as messages name it. */
std::string dataFileLabel(const char *name)
{
    return fileLabel("file", name, ACCESS_WRITE);
}

/* Why gzclose failed. */
const char *gzCloseReason(int result)
{
    return result == Z_ERRNO ? strerror(errno) : zError(result);
}

/* gzopen's mode for writing at the archive's level (the default level is
 * asked for by giving none, since zlib takes every digit of the mode). */
void writeMode(ArchiveHandle *AH, char mode[8])
{
    // Level 6 gives "wb6" and level -1 gives "wb"; both fit easily in the 8 bytes.
    if (AH->compression >= 0 && AH->compression <= 9)
        snprintf(mode, 8, "wb%d", AH->compression);
    else
        snprintf(mode, 8, "wb");
}

// Dies on a name that could lead out of the current directory: "12.dat" passes, while "../12.dat"
// is refused for its slash. It runs on names from the table of contents and on those from the
// large-object list.
void checkFileName(ArchiveHandle *AH, const char *name)
{
    if (strchr(name, '/') != nullptr || strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
        die_horribly(AH, MODULE, "invalid file name \"%s\" in %s\n", name,
                     archiveLabel(AH).c_str());
}

int filesWriteByte(ArchiveHandle *AH, int byte)
{
    if (putc_unlocked(byte, AH->archiveFile) == EOF)
        die_horribly(AH, MODULE, "could not write to %s: %s\n", archiveLabel(AH).c_str(),
                     strerror(errno));
    state(AH)->filePosition++;
    return 1;
}

int filesReadByte(ArchiveHandle *AH)
{
    return archiveFileReadByte(AH, &state(AH)->filePosition);
}

size_t filesWriteBuf(ArchiveHandle *AH, const void *buf, size_t length)
{
    return archiveFileWriteBuf(AH, MODULE, &state(AH)->filePosition, buf, length);
}

size_t filesReadBuf(ArchiveHandle *AH, void *buf, size_t length)
{
    return archiveFileReadBuf(AH, &state(AH)->filePosition, buf, length);
}

// Chooses the data file's name before any data exists, which is what allows the table of contents
// to be written first. Dump id 17 gives "17.dat" at compression 0 and "17.dat.gz" at any other
// level. An entry without a dumper keeps a null name.
void filesArchiveEntry(ArchiveHandle *AH, TocEntry *te)
{
    FilesEntryData *ed = calloc_object<FilesEntryData>(ah_calloc);
    if (te->dataDumper != nullptr) {
        char name[32];
        snprintf(name, sizeof name, AH->compression == 0 ? "%d.dat" : "%d.dat.gz", te->dumpId);
        ed->fileName = ah_strdup(name);
    }
    te->formatEntryData = ed;
}

void filesWriteExtraToc(ArchiveHandle *AH, TocEntry *te)
{
    FilesEntryData *ed = (FilesEntryData *)te->formatEntryData;
    WriteStr(AH, ed->fileName != nullptr ? ed->fileName : "");
}

void filesReadExtraToc(ArchiveHandle *AH, TocEntry *te)
{
    FilesEntryData *ed = calloc_object<FilesEntryData>(ah_calloc);
    // Attached before the name is read and checked, so filesRelease can find and free it if either
    // step fails.
    te->formatEntryData = ed;
    ed->fileName = ReadStr(AH);
    // Turns the empty string written for an entry without data back into null, the form the other
    // methods test for.
    if (ed->fileName != nullptr && ed->fileName[0] == '\0') {
        free(ed->fileName);
        ed->fileName = nullptr;
    }
    if (ed->fileName != nullptr)
        checkFileName(AH, ed->fileName);
}

void filesPrintExtraToc(ArchiveHandle *AH, TocEntry *te)
{
    FilesEntryData *ed = (FilesEntryData *)te->formatEntryData;
    if (AH->verbose && ed->fileName != nullptr)
        ahprintLine(AH, "-- ", "File: %s", ed->fileName);
}

void filesStartData(ArchiveHandle *AH, TocEntry *te)
{
    FilesEntryData *ed = (FilesEntryData *)te->formatEntryData;
    char mode[8];
    writeMode(AH, mode);
    ed->stream = gzopen(ed->fileName, mode);
    if (ed->stream == nullptr)
        die_horribly(AH, MODULE, "could not open data %s for output: %s\n",
                     dataFileLabel(ed->fileName).c_str(), strerror(errno));
}

// Gets no entry as an argument, so it finds the open stream through currentDataEntry. That entry
// must be the one whose stream filesStartData or filesStartBlob opened.
size_t filesWriteData(ArchiveHandle *AH, const void *data, size_t length)
{
    FilesEntryData *ed = (FilesEntryData *)AH->currentDataEntry->formatEntryData;
    const char *p = (const char *)data;
    size_t left = length;
    while (left > 0) {
        // gzwrite takes an unsigned length but returns an int, so a piece must fit in an int for
        // the comparison to work. A length of 3 GiB goes out as three pieces of 1 GiB; a length of
        // 0 writes nothing.
        unsigned piece = left > (1u << 30) ? (1u << 30) : (unsigned)left;
        if (gzwrite(ed->stream, p, piece) != (int)piece)
            die_horribly(AH, MODULE, "could not write to data %s: %s\n",
                         dataFileLabel(ed->fileName).c_str(), gzReason(ed->stream));
        p += piece;
        left -= piece;
    }
    return length;
}

void filesEndData(ArchiveHandle *AH, TocEntry *te)
{
    FilesEntryData *ed = (FilesEntryData *)te->formatEntryData;
    int res = gzclose(ed->stream);
    // Cleared before the result is looked at, since gzclose releases the stream even on failure
    // and filesRelease would otherwise close it a second time.
    ed->stream = nullptr;
    // gzclose writes out what zlib still buffers, so a full disk may show up only here.
    if (res != Z_OK)
        die_horribly(AH, MODULE, "could not close data %s: %s\n",
                     dataFileLabel(ed->fileName).c_str(), gzCloseReason(res));
}

void filesStartBlobs(ArchiveHandle *AH, TocEntry *)
{
    state(AH)->blobList = fopen(BLOB_LIST, "w");
    if (state(AH)->blobList == nullptr)
        die_horribly(AH, MODULE, "could not open large object TOC %s for output: %s\n",
                     dataFileLabel(BLOB_LIST).c_str(), strerror(errno));
}

void filesStartBlob(ArchiveHandle *AH, TocEntry *te, Oid oid)
{
    // An OID of 0 would make loadBlobs stop reading the list at that line.
    if (oid == 0)
        die_horribly(AH, MODULE, "invalid OID for large object (%u)\n", oid);
    // Kept in the state because filesEndBlob needs the name for its message.
    char *name = state(AH)->blobName;
    snprintf(name, sizeof state(AH)->blobName,
             AH->compression == 0 ? "blob_%u.dat" : "blob_%u.dat.gz", oid);
    // One line per object, such as "16401 blob_16401.dat.gz"; loadBlobs splits it at the first
    // space.
    if (fprintf(state(AH)->blobList, "%u %s\n", oid, name) < 0)
        die_horribly(AH, MODULE, "could not write to large object TOC %s: %s\n",
                     dataFileLabel(BLOB_LIST).c_str(), strerror(errno));
    char mode[8];
    writeMode(AH, mode);
    // The stream goes into the entry of the large objects as a whole, one object at a time, so
    // each must be ended before the next starts.
    FilesEntryData *ed = (FilesEntryData *)te->formatEntryData;
    ed->stream = gzopen(name, mode);
    if (ed->stream == nullptr)
        die_horribly(AH, MODULE, "could not open large object %s: %s\n",
                     dataFileLabel(name).c_str(), strerror(errno));
}

void filesEndBlob(ArchiveHandle *AH, TocEntry *te, Oid)
{
    FilesEntryData *ed = (FilesEntryData *)te->formatEntryData;
    int res = gzclose(ed->stream);
    ed->stream = nullptr;
    if (res != Z_OK)
        die_horribly(AH, MODULE, "could not close large object %s: %s\n",
                     dataFileLabel(state(AH)->blobName).c_str(), gzCloseReason(res));
}

void filesEndBlobs(ArchiveHandle *AH, TocEntry *)
{
    int res = fclose(state(AH)->blobList);
    state(AH)->blobList = nullptr;
    // List lines may still sit in the stdio buffer until fclose, so its result tells whether they
    // were all written.
    if (res != 0)
        die_horribly(AH, MODULE, "could not close large object TOC %s: %s\n",
                     dataFileLabel(BLOB_LIST).c_str(), strerror(errno));
}

/* Prints a data file's content (compressed or not). */
void printFileData(ArchiveHandle *AH, const char *name)
{
    gzFile gz = gzopen(name, "rb");
    if (gz == nullptr)
        die_horribly(AH, MODULE, "could not open data %s for input: %s\n",
                     dataFileLabel(name).c_str(), strerror(errno));
    // Recorded so that filesRelease can close the file if reading or output fails midway.
    state(AH)->readStream = gz;
    char buf[4096];
    int cnt;
    // Reading at most 4095 bytes leaves room for the terminating zero in the 4096-byte buffer. The
    // loop ends on 0 at the end of the file or on a negative count for an error.
    while ((cnt = gzread(gz, buf, 4095)) > 0) {
        buf[cnt] = '\0';
        ahwrite(buf, 1, (size_t)cnt, AH);
    }
    /* A damaged file must not pass for a shorter one. */
    if (cnt < 0) {
        die_horribly(AH, MODULE, "could not read data %s: %s\n", dataFileLabel(name).c_str(),
                     gzReason(gz));
    }
    state(AH)->readStream = nullptr;
    int res = gzclose(gz);
    // A gzip file cut off in the middle can end the loop with a count of 0; gzclose then reports
    // Z_BUF_ERROR, so this check is what catches it.
    if (res != Z_OK)
        die_horribly(AH, MODULE, "could not close data %s after reading: %s\n",
                     dataFileLabel(name).c_str(), gzCloseReason(res));
}

// Restores the objects in the order of the list, each between its own start and end calls, all
// inside one StartRestoreBlobs and EndRestoreBlobs pair.
void loadBlobs(ArchiveHandle *AH)
{
    StartRestoreBlobs(AH);
    FILE *list = fopen(BLOB_LIST, "r");
    if (list == nullptr)
        die_horribly(AH, MODULE, "could not open large object TOC %s for input: %s\n",
                     dataFileLabel(BLOB_LIST).c_str(), strerror(errno));
    state(AH)->blobList = list;
    char line[1024];
    while (fgets(line, 1023, list) != nullptr) {
        // For "16401 blob_16401.dat.gz" strtoul stops at the space and gives 16401. A line that
        // does not start with a number gives 0 and ends the loop.
        Oid oid = (Oid)strtoul(line, nullptr, 10);
        if (oid == 0)
            break;
        char *name = strchr(line, ' ');
        name = name != nullptr ? name + 1 : line + strlen(line);
        size_t len = strlen(name);
        // fgets keeps the newline, which would otherwise become part of the file name; a last line
        // without one is left whole.
        if (len > 0 && name[len - 1] == '\n')
            name[len - 1] = '\0';
        checkFileName(AH, name);
        StartRestoreBlob(AH, oid);
        printFileData(AH, name);
        EndRestoreBlob(AH, oid);
    }
    state(AH)->blobList = nullptr;
    if (fclose(list) != 0)
        die_horribly(AH, MODULE, "could not close large object TOC %s: %s\n",
                     dataFileLabel(BLOB_LIST).c_str(), strerror(errno));
    EndRestoreBlobs(AH);
}

// Needs no search or fixed order, as every entry leads to its own file. For a BLOBS entry the
// stored name only shows that there is data; the objects are found through the list instead.
void filesPrintTocData(ArchiveHandle *AH, TocEntry *te, RestoreOptions *)
{
    FilesEntryData *ed = (FilesEntryData *)te->formatEntryData;
    if (ed->fileName == nullptr)
        return;
    if (strcmp(te->kind, "BLOBS") == 0)
        loadBlobs(AH);
    else
        printFileData(AH, ed->fileName);
}

void filesClose(ArchiveHandle *AH)
{
    if (AH->mode == ACCESS_WRITE) {
        // The header must come before the table of contents, the order in which
        // InitArchiveFmt_Files reads them back.
        WriteHead(AH);
        WriteToc(AH);
        // stdout is flushed and checked for earlier errors but left open, as it was not opened
        // here.
        int res = AH->archiveFile == stdout ? (fflush(stdout) == 0 && !ferror(stdout) ? 0 : EOF)
                                            : fclose(AH->archiveFile);
        /* Closed even when that failed. */
        AH->archiveFile = nullptr;
        if (res != 0)
            die_horribly(AH, MODULE, "could not close %s: %s\n", archiveLabel(AH).c_str(),
                         strerror(errno));
        /* The data files come after the archive file is complete. */
        WriteDataChunks(AH);
    }
    AH->archiveFile = nullptr;
}

// Closes and frees whatever is left, ignoring close results. Pointers are reset to null, so a
// repeated call finds nothing to release. The entry records themselves are not freed here.
void filesRelease(ArchiveHandle *AH)
{
    FilesState *ctx = state(AH);
    if (ctx != nullptr) {
        if (ctx->readStream != nullptr)
            gzclose(ctx->readStream);
        closeFileQuietly(ctx->blobList);
        ctx->readStream = nullptr;
        ctx->blobList = nullptr;
    }
    // The entries form a ring with AH->toc as its head, so the walk ends on coming back to it.
    for (TocEntry *te = AH->toc->next; te != AH->toc; te = te->next) {
        FilesEntryData *ed = (FilesEntryData *)te->formatEntryData;
        // An entry may not have been given its format data yet.
        if (ed == nullptr)
            continue;
        if (ed->stream != nullptr)
            gzclose(ed->stream);
        free(ed->fileName);
        ed->stream = nullptr;
        ed->fileName = nullptr;
    }
}

} // namespace

// Installs the callbacks and the state first, because the read path already reads the header and
// table of contents before returning, and the read callbacks use that state.
void InitArchiveFmt_Files(ArchiveHandle *AH)
{
    AH->ops.ArchiveEntry = filesArchiveEntry;
    AH->ops.StartData = filesStartData;
    AH->ops.WriteData = filesWriteData;
    AH->ops.EndData = filesEndData;
    AH->ops.WriteByte = filesWriteByte;
    AH->ops.ReadByte = filesReadByte;
    AH->ops.WriteBuf = filesWriteBuf;
    AH->ops.ReadBuf = filesReadBuf;
    AH->ops.Close = filesClose;
    AH->ops.WriteExtraToc = filesWriteExtraToc;
    AH->ops.ReadExtraToc = filesReadExtraToc;
    AH->ops.PrintExtraToc = filesPrintExtraToc;
    AH->ops.PrintTocData = filesPrintTocData;
    AH->ops.StartBlobs = filesStartBlobs;
    AH->ops.EndBlobs = filesEndBlobs;
    AH->ops.StartBlob = filesStartBlob;
    AH->ops.EndBlob = filesEndBlob;
    AH->ops.Release = filesRelease;

    FilesState *ctx = calloc_object<FilesState>(ah_calloc);
    AH->formatState = ctx;
    AH->largeObjectBufferSize = LOBBUFSIZE;
    AH->largeObjectBuffer = malloc_array<unsigned char>(LOBBUFSIZE, ah_malloc);

    if (AH->mode == ACCESS_WRITE) {
        write_msg(MODULE, "WARNING:\n"
                          "  This format is for demonstration purposes; it is not intended for\n"
                          "  normal use. Files will be written in the current working directory.\n");
        AH->archiveFile = AH->fileName != nullptr ? fopen(AH->fileName, "w") : stdout;
        if (AH->archiveFile == nullptr)
            die_horribly(nullptr, MODULE, "could not open %s: %s\n", archiveLabel(AH).c_str(),
                         strerror(errno));
        ctx->seekable = checkSeek(AH->archiveFile);
        // Any level outside 0 to 9 becomes -1, so 12 leads to files named ".dat.gz" written at
        // zlib's default level.
        if (AH->compression < 0 || AH->compression > 9)
            AH->compression = -1;
        return;
    }

    AH->archiveFile = AH->fileName != nullptr ? fopen(AH->fileName, "r") : stdin;
    if (AH->archiveFile == nullptr)
        die_horribly(nullptr, MODULE, "could not open %s: %s\n", archiveLabel(AH).c_str(),
                     strerror(errno));
    ctx->seekable = checkSeek(AH->archiveFile);
    // Bytes already taken to recognize the format count as read: with a sniffLength of 5 the
    // position starts at 5.
    if (AH->headerRead)
        ctx->filePosition = (int64_t)AH->sniffLength;
    ReadHead(AH);
    ReadToc(AH);
    FILE *toc = AH->archiveFile;
    /* Closed even when that fails. */
    AH->archiveFile = nullptr;
    // stdin was not opened here and stays open. The archive file is no longer needed, since the
    // entries now hold the data file names.
    if (toc != stdin && fclose(toc) != 0)
        die_horribly(AH, MODULE, "could not close %s: %s\n", archiveLabel(AH).c_str(),
                     strerror(errno));
}
