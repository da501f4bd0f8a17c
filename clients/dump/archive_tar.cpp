/*
 * The tar format: a tar file that ordinary tar programs unpack, holding
 * "toc.dat" (header and table of contents), "N.dat" per table's data,
 * "blob_OID.dat" per large object followed by "blobs.toc", and last
 * "restore.sql", a script that loads the unpacked data files by path.
 *
 * Writing, each member goes to a temporary spool file first, because its
 * header needs its length; closing the member appends header, content and
 * padding to the tar file.  Reading is one forward pass: members are found
 * in file order, and a wanted member that was already passed cannot be
 * read again.  On a pipe the first 512 bytes come from the format
 * sniffer's buffer.
 *
 * Member lengths are read into 64 bits, like the writer writes them (up
 * to 11 octal digits); a header with a wrong checksum is fatal, except a
 * block of zeros (the end of the archive), which is passed over.
 */
#include "clients/dump/archive_internal.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "port/zq_strcasecmp.h"

namespace
{

// Fills the ArchiveFormatOps slots for tar archives and keeps their shared progress in a TarState
// hung on the handle. Writing goes through tarOpen, tarWrite and tarClose, and tarCloseArchive
// drives the whole output: the contents, then WriteDataChunks, then the script. Reading goes
// through tarOpen, tarRead and tarClose on top of tarReadRaw, which counts the bytes taken so that
// the next open can find the following header. InitArchiveFmt_Tar must run first, and when reading
// it loads the table of contents at once. Members being worked on stay reachable from the state or
// their entry, so tarRelease can free them after a failure.
constexpr const char *MODULE = "tar archiver";
constexpr int64_t MAX_MEMBER_LENGTH = 8589934591LL; /* 11 octal digits */

// One member being read or written. A written one owns its spool file until tarAddFile has copied
// it; a member opened for reading has none and takes its bytes from the shared tar file, which a
// member never closes.
struct TarMember {
    FILE *plainStream;
    FILE *tarFile;
    FILE *spoolFile;
    char *memberName;
    char accessMode;
    // Bytes of content read or written so far, not counting the header.
    int64_t position;
    // Content length from the header, set only when reading; tarAddFile measures the spool file
    // instead.
    int64_t length;
    ArchiveHandle *handle;
};

// Progress of the whole archive, allocated by InitArchiveFmt_Tar. The member pointers are null
// except while that member is open.
struct TarState {
    bool seekable;
    int64_t filePosition;
    TarMember *blobListMember;
    FILE *tarFile;
    // When reading, the bytes consumed so far, headers and padding included, whether they came
    // from the sniffer's buffer or from the file.
    int64_t tarPosition;
    // Where the header after the member opened last begins; it lets the next tarPositionTo pass
    // over content left unread.
    int64_t nextMemberPosition;
    // The member that the byte and buffer operations work on. It is set around the header and
    // table of contents only, so those operations must not run at any other time.
    TarMember *currentMember;
    // True while restore.sql is generated: tarPrintTocData then writes load statements instead of
    // reading data.
    bool scriptMode;
    TarMember *scriptMember;
    TarMember *readMember; /* the member open for reading (one at a time) */
};

// What the format keeps per table-of-contents entry, held in formatEntryData.
struct TarEntryData {
    // The spool member between StartData and EndData, or between StartBlob and EndBlob; null
    // otherwise.
    TarMember *member;
    // Null means the entry has no data, which tarPrintTocData tests before it looks for a member.
    char *memberName;
};

TarState *state(ArchiveHandle *AH)
{
    return (TarState *)AH->formatState;
}

/* The header's sum with the checksum field counted as blanks. */
int tarChecksum(const unsigned char *header)
{
    // The eight checksum bytes at 148 to 155 count as blanks whatever they hold, so the sum starts
    // at 8 * 32 = 256 and the loop leaves them out. The result is therefore never below 256.
    int sum = 8 * ' ';
    for (int i = 0; i < 512; i++)
        if (i < 148 || i >= 156)
            sum += header[i];
    return sum;
}

/* An octal number of at most `digits` digits after optional blanks; -1
 * when there is no digit. */
int64_t readOctal(const unsigned char *field, int digits)
{
    // The digit limit bounds both loops, since a tar field need not end in a NUL. "00000001750 "
    // with 12 digits allowed stops at the blank and gives 1000; a field of NULs has no digit and
    // gives -1.
    int i = 0;
    while (i < digits && field[i] == ' ')
        i++;
    int64_t value = 0;
    int n = 0;
    for (; i < digits && field[i] >= '0' && field[i] <= '7'; i++, n++)
        value = value * 8 + (field[i] - '0');
    return n > 0 ? value : -1;
}

// Turns a 64-bit position into text, so messages can print it with %s on any platform. Callers use
// c_str() of the temporary within the same call, as the text is gone after that.
std::string position(int64_t pos)
{
    return std::to_string((long long)pos);
}

/* Reads from the sniffer's leftover bytes first, then from the tar file;
 * advances the tar position. */
size_t tarReadRaw(ArchiveHandle *AH, void *buf, size_t length)
{
    // May return fewer bytes than asked when the input ends; only a read error is fatal here.
    // Callers decide whether a short count is the normal end or a truncated archive.
    TarState *ctx = state(AH);
    size_t used = 0;
    // Sniffed bytes must go first because a pipe cannot deliver them again. A request can straddle
    // both sources: with 100 bytes left in the buffer and 512 wanted, 100 are copied and 412 are
    // read from the file.
    if (AH->sniffBuffer != nullptr && (size_t)AH->sniffPosition < AH->sniffLength) {
        size_t avail = AH->sniffLength - (size_t)AH->sniffPosition;
        used = avail < length ? avail : length;
        memcpy(buf, AH->sniffBuffer + AH->sniffPosition, used);
        AH->sniffPosition += (int64_t)used;
    }
    if (used < length) {
        used += fread((char *)buf + used, 1, length - used, ctx->tarFile);
        if (used < length && ferror(ctx->tarFile))
            die_horribly(AH, MODULE, "could not read %s: %s\n", archiveLabel(AH).c_str(),
                         strerror(errno));
    }
    // Sniffed bytes count too, so the position stays relative to the start of the archive.
    ctx->tarPosition += (int64_t)used;
    return used;
}

/* Reads the next member header into th; false when the archive ends. */
bool tarGetHeader(ArchiveHandle *AH, TarMember *th)
{
    TarState *ctx = state(AH);
    unsigned char h[512];
    int sum, stored;
    for (;;) {
        // Kept for the error message, because reading the block moves the position on.
        int64_t at = ctx->tarPosition;
        size_t n = tarReadRaw(AH, h, 512);
        // Only an end exactly between blocks counts as the end of the archive; a partial block is
        // fatal.
        if (n == 0)
            return false;
        if (n != 512)
            die_horribly(AH, MODULE, "incomplete tar header found in %s (%lu bytes)\n",
                         archiveLabel(AH).c_str(), (unsigned long)n);
        sum = tarChecksum(h);
        // A field without digits gives -1, which never equals the computed sum, as that is at
        // least 256.
        stored = (int)readOctal(h + 148, 8);
        if (stored == sum)
            break;
        bool zeros = true;
        for (unsigned char c : h)
            zeros = zeros && c == 0;
        // A block of zeros arrives here with stored -1 and computed 256. It is passed over and the
        // next block is tried, so the end of the archive is reported only when the input itself
        // ends.
        if (zeros)
            continue;
        char name[100];
        memcpy(name, h, 99);
        name[99] = '\0';
        die_horribly(AH, MODULE,
                     "corrupt tar header found in %s of %s (expected %d, computed %d) file "
                     "position %s\n",
                     name, archiveLabel(AH).c_str(), stored, sum, position(at).c_str());
    }
    char name[100];
    memcpy(name, h, 99);
    name[99] = '\0';
    // Cuts the name at the first blank or control space, so names are compared without trailing
    // padding.
    name[strcspn(name, " \t\n\r\f\v")] = '\0';
    int64_t len = readOctal(h + 124, 12);
    if (len < 0)
        len = 0;
    // The same TarMember is reused while tarPositionTo skips members, so the previous name is
    // freed first.
    free(th->memberName);
    th->memberName = ah_strdup(name);
    th->length = len;
    ahlog(AH, 3, "TOC Entry %s at %s (length %lu, checksum %d)\n", name,
          position(ctx->tarPosition).c_str(), (unsigned long)len, sum);
    return true;
}

/* Skips n bytes of the tar file; false when it ends first. */
bool tarSkip(ArchiveHandle *AH, int64_t n)
{
    char buf[4096];
    // Reads and discards rather than seeking, which works on pipes too and keeps tarPosition
    // right. A count of zero or less does nothing.
    while (n > 0) {
        size_t piece = n < (int64_t)sizeof buf ? (size_t)n : sizeof buf;
        size_t got = tarReadRaw(AH, buf, piece);
        if (got == 0)
            return false;
        n -= (int64_t)got;
    }
    return true;
}

/* Finds the member `name` (or, with none, the next member) from the
 * current position on; null when no name was asked and the archive ends. */
TarMember *tarPositionTo(ArchiveHandle *AH, const char *name)
{
    TarState *ctx = state(AH);
    TarMember *th = calloc_object<TarMember>(ah_calloc);
    th->handle = AH;
    // Registered before anything can fail, so that tarRelease finds the member if the exit hook
    // throws.
    ctx->readMember = th;

    // At position 0 nothing has been opened yet and the first header comes next. Otherwise the
    // rest of the previous member and its padding are passed over: with the member end at 1536 and
    // 1512 bytes consumed, 24 are skipped.
    if (ctx->tarPosition != 0) {
        ahlog(AH, 4, "moving from position %s to next member at file position %s\n",
              position(ctx->tarPosition).c_str(), position(ctx->nextMemberPosition).c_str());
        if (ctx->tarPosition < ctx->nextMemberPosition)
            tarSkip(AH, ctx->nextMemberPosition - ctx->tarPosition);
        ahlog(AH, 4, "now at file position %s\n", position(ctx->tarPosition).c_str());
    }

    if (!tarGetHeader(AH, th)) {
        if (name != nullptr)
            die_horribly(AH, MODULE, "could not find header for file %s in %s\n", name,
                         archiveLabel(AH).c_str());
        // Unregistered before it is freed, or tarRelease would free it again.
        ctx->readMember = nullptr;
        free(th);
        return nullptr;
    }
    while (name != nullptr && strcmp(th->memberName, name) != 0) {
        ahlog(AH, 4, "skipping tar member %s\n", th->memberName);
        // Data members are named after their dump ID, so "17.dat" gives 17, while names such as
        // "toc.dat" or "blob_5.dat" give 0 and are skipped without a check.
        DumpId id = atoi(th->memberName);
        // A forward pass cannot come back to this member, so if the restore wants its data the
        // program stops here instead of losing it silently. Without restore options there is
        // nothing to check against.
        if (id > 0 && AH->restoreOptions != nullptr &&
            (TocIDRequired(AH, id, AH->restoreOptions) & NEED_DATA))
            die_horribly(AH, MODULE,
                         "dumping data out of order is not supported in this archive format: "
                         "%s is required, but comes before %s in the archive file.\n",
                         th->memberName, name);
        // Content fills whole blocks: a length of 1000 gives (1000 + 511) / 512 = 2 blocks, so
        // 1024 bytes are skipped; a length of 0 skips none.
        int64_t blocks = (th->length + 511) / 512;
        if (!tarSkip(AH, blocks * 512) || !tarGetHeader(AH, th))
            die_horribly(AH, MODULE, "could not find header for file %s in %s\n", name,
                         archiveLabel(AH).c_str());
    }
    // The position is now just behind the header. For a header at 0 and a length of 1000 the next
    // one lies at 512 + 1024 = 1536.
    ctx->nextMemberPosition = ctx->tarPosition + (th->length + 511) / 512 * 512;
    th->position = 0;
    return th;
}

// Opens a member for 'r' or 'w'. The caller owns the result and must pass it to tarClose. Only
// reading without a name can return null, when the archive ends; every other failure ends the
// program.
TarMember *tarOpen(ArchiveHandle *AH, const char *name, char mode)
{
    TarState *ctx = state(AH);
    TarMember *th;
    if (mode == 'r') {
        th = tarPositionTo(AH, name);
        if (th == nullptr) {
            if (name != nullptr)
                die_horribly(AH, MODULE, "could not find file %s in %s\n", name,
                             archiveLabel(AH).c_str());
            return nullptr;
        }
        th->plainStream = ctx->tarFile;
        if (AH->compression != 0)
            die_horribly(AH, MODULE, "compression support is disabled in this format (%s)\n",
                         archiveLabel(AH).c_str());
    } else {
        th = calloc_object<TarMember>(ah_calloc);
        th->handle = AH;
        // The content is spooled because the header, which comes first in the tar file, holds the
        // length. tmpfile removes the file by itself once it is closed. Each open member has its
        // own, so a large object and the list of large objects can be written side by side.
        th->spoolFile = tmpfile();
        if (th->spoolFile == nullptr)
            die_horribly(AH, MODULE, "could not generate temporary file name: %s\n",
                         strerror(errno));
        th->plainStream = th->spoolFile;
        th->memberName = ah_strdup(name);
    }
    th->accessMode = mode;
    th->tarFile = ctx->tarFile;
    return th;
}

// Reads from the member's content only, never into its padding or the next header. A return of 0
// means that the member is used up; an archive that ends inside the member is fatal, so callers
// need not test for short reads.
size_t tarRead(void *buf, size_t length, TarMember *th)
{
    int64_t left = th->length - th->position;
    // Limits the request to what is left: 4095 bytes asked of a member with 1000 left become 1000,
    // and the next call returns 0.
    if ((int64_t)length > left)
        length = left > 0 ? (size_t)left : 0;
    if (length == 0)
        return 0;
    size_t n = tarReadRaw(th->handle, buf, length);
    if (n != length)
        die_horribly(th->handle, MODULE, "unexpected end of %s\n",
                     archiveLabel(th->handle).c_str());
    th->position += (int64_t)n;
    return n;
}

// Adds to the spool file; nothing reaches the tar file before tarClose.
size_t tarWrite(const void *buf, size_t length, TarMember *th)
{
    size_t n = fwrite(buf, 1, length, th->spoolFile);
    if (n != length)
        die_horribly(th->handle, MODULE,
                     "could not write to the temporary file of tar member \"%s\": %s\n",
                     th->memberName, strerror(errno));
    th->position += (int64_t)n;
    return n;
}

int tarPrintf(ArchiveHandle *, TarMember *th, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
int tarPrintf(ArchiveHandle *, TarMember *th, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    char *text = ah_vformat(format, args);
    va_end(args);
    size_t len = strlen(text);
    tarWrite(text, len, th);
    free(text);
    return (int)len;
}

// Builds the 512-byte header in place. The block is zeroed first, so unset fields and the rest of
// the name are NULs, and names are cut at 99 bytes.
void tarWriteHeader(ArchiveHandle *AH, const char *name, int64_t length)
{
    unsigned char h[512];
    char field[16];
    memset(h, 0, sizeof h);
    size_t nlen = strlen(name);
    memcpy(h, name, nlen < 99 ? nlen : 99);
    memcpy(h + 100, "100600 ", 8);
    memcpy(h + 108, "004000 ", 8);
    memcpy(h + 116, "002000 ", 8);
    // Eleven octal digits and a blank fill the 12 bytes exactly, and the NUL is not copied: 1000
    // becomes "00000001750 ". The caller must have limited the length, as a twelfth digit would
    // push out the blank.
    snprintf(field, sizeof field, "%011llo ", (unsigned long long)length);
    memcpy(h + 124, field, 12);
    snprintf(field, sizeof field, "%011o ", (unsigned)time(nullptr));
    memcpy(h + 136, field, 12);
    h[156] = '0';
    memcpy(h + 257, "ustar00", 8);
    // Has to come after every other field is set, since the sum covers them all. Six digits, a
    // blank and the NUL make up the 8 bytes copied.
    snprintf(field, sizeof field, "%06o ", tarChecksum(h));
    memcpy(h + 148, field, 8);
    if (fwrite(h, 1, 512, state(AH)->tarFile) != 512)
        die_horribly(AH, MODULE, "could not write tar header to %s: %s\n", archiveLabel(AH).c_str(),
                     strerror(errno));
}

/* Appends a written member: header, the spooled content, padding. */
void tarAddFile(ArchiveHandle *AH, TarMember *th)
{
    TarState *ctx = state(AH);
    FILE *spool = th->spoolFile;
    int64_t len = -1;
    // The end position of the spool file is the member's length; the second seek rewinds it for
    // the copy. The length must be known before the header is written, because the output may be a
    // pipe.
    if (fseeko(spool, 0, SEEK_END) != 0 || (len = ftello(spool)) < 0 ||
        fseeko(spool, 0, SEEK_SET) != 0)
        die_horribly(AH, MODULE,
                     "error during file seek in the temporary file of tar member \"%s\": %s\n",
                     th->memberName, strerror(errno));
    // 8589934591 bytes still fit the header's length field; one more would need a twelfth octal
    // digit.
    if (len > MAX_MEMBER_LENGTH)
        die_horribly(AH, MODULE, "archive member too large for tar format\n");
    tarWriteHeader(AH, th->memberName, len);

    char buf[32767];
    int64_t copied = 0;
    size_t cnt;
    while ((cnt = fread(buf, 1, sizeof buf, spool)) > 0) {
        size_t w = fwrite(buf, 1, cnt, ctx->tarFile);
        if (w != cnt)
            die_horribly(AH, MODULE, "could not write to %s: %s\n", archiveLabel(AH).c_str(),
                         strerror(errno));
        copied += (int64_t)cnt;
    }
    // fread returns 0 at the end of the file and on an error alike, so the two are told apart
    // here.
    if (ferror(spool))
        die_horribly(AH, MODULE, "could not read the temporary file of tar member \"%s\": %s\n",
                     th->memberName, strerror(errno));
    /* Closed even when that fails. */
    th->spoolFile = nullptr;
    // The member's pointer was cleared beforehand, so freeMember does not close the stream a
    // second time if this call fails.
    if (fclose(spool) != 0)
        die_horribly(AH, MODULE, "could not close tar member \"%s\": %s\n", th->memberName,
                     strerror(errno));
    // The header already promises len bytes; any other amount would shift every later header.
    if (copied != len)
        die_horribly(AH, MODULE, "actual file length (%s) does not match expected (%s)\n",
                     position(copied).c_str(), position(len).c_str());
    // Fills the last block: length 1000 leaves 488 in it, so 24 zeros follow. The outer remainder
    // turns 512 into 0 for lengths that are already a multiple, such as 1024 or 0.
    int64_t pad = (512 - len % 512) % 512;
    static const char zeros[512] = {};
    if (pad > 0 && fwrite(zeros, 1, (size_t)pad, ctx->tarFile) != (size_t)pad)
        die_horribly(AH, MODULE, "could not output padding at end of tar member to %s: %s\n",
                     archiveLabel(AH).c_str(), strerror(errno));
    ctx->tarPosition += len + pad;
}

// Accepts null, so callers can pass whatever a slot holds. The shared tar file stays open.
void freeMember(TarMember *th)
{
    if (th == nullptr)
        return;
    closeFileQuietly(th->spoolFile);
    free(th->memberName);
    free(th);
}

// Closing a written member is what puts it in the tar file, so the order of the closes is the
// order of the members. For a member being read, unread content stays where it is and the next
// tarPositionTo skips it.
void tarClose(ArchiveHandle *AH, TarMember *th)
{
    if (th->accessMode == 'w')
        tarAddFile(AH, th);
    if (state(AH)->readMember == th)
        state(AH)->readMember = nullptr;
    // Freed only after tarAddFile has succeeded. If that fails, the caller's pointer still refers
    // to a live member, which tarRelease frees; after success the callers clear their pointer
    // themselves.
    freeMember(th);
}

/* ---- Format operations ---- */

void tarArchiveEntry(ArchiveHandle *, TocEntry *te)
{
    TarEntryData *ed = calloc_object<TarEntryData>(ah_calloc);
    // An entry with a data dumper gets a file name made from its dump ID, for example "17.dat" for
    // ID 17. The entry for large objects is named this way too, although its content goes to the
    // blob members; there the name only marks that data exists.
    if (te->dataDumper != nullptr) {
        char name[32];
        snprintf(name, sizeof name, "%d.dat", te->dumpId);
        ed->memberName = ah_strdup(name);
    }
    te->formatEntryData = ed;
}

void tarWriteExtraToc(ArchiveHandle *AH, TocEntry *te)
{
    TarEntryData *ed = (TarEntryData *)te->formatEntryData;
    WriteStr(AH, ed->memberName != nullptr ? ed->memberName : "");
}

void tarReadExtraToc(ArchiveHandle *AH, TocEntry *te)
{
    TarEntryData *ed = calloc_object<TarEntryData>(ah_calloc);
    te->formatEntryData = ed;
    ed->memberName = ReadStr(AH);
    // A name without characters stands for no data file and becomes null, so the other routines
    // have just one case to test.
    if (ed->memberName != nullptr && ed->memberName[0] == '\0') {
        free(ed->memberName);
        ed->memberName = nullptr;
    }
}

void tarPrintExtraToc(ArchiveHandle *AH, TocEntry *te)
{
    TarEntryData *ed = (TarEntryData *)te->formatEntryData;
    if (AH->verbose && ed->memberName != nullptr)
        ahprintLine(AH, "-- ", "File: %s", ed->memberName);
}

void tarStartData(ArchiveHandle *AH, TocEntry *te)
{
    TarEntryData *ed = (TarEntryData *)te->formatEntryData;
    ed->member = tarOpen(AH, ed->memberName, 'w');
}

size_t tarWriteData(ArchiveHandle *AH, const void *data, size_t length)
{
    // The driver must have set currentDataEntry. The same routine serves table data and large
    // objects, because StartData and StartBlob both leave the open member in the entry's data.
    TarEntryData *ed = (TarEntryData *)AH->currentDataEntry->formatEntryData;
    return tarWrite(data, length, ed->member);
}

void tarEndData(ArchiveHandle *AH, TocEntry *te)
{
    TarEntryData *ed = (TarEntryData *)te->formatEntryData;
    tarClose(AH, ed->member);
    ed->member = nullptr;
}

int tarWriteByte(ArchiveHandle *AH, int byte)
{
    char b = (char)byte;
    tarWrite(&b, 1, state(AH)->currentMember);
    state(AH)->filePosition++;
    return 1;
}

int tarReadByte(ArchiveHandle *AH)
{
    // Unsigned, so that byte 255 is returned as 255 and not taken for EOF. EOF here means the end
    // of the current member, not of the tar file.
    unsigned char b;
    if (tarRead(&b, 1, state(AH)->currentMember) != 1)
        return EOF;
    state(AH)->filePosition++;
    return b;
}

size_t tarWriteBuf(ArchiveHandle *AH, const void *buf, size_t length)
{
    size_t n = tarWrite(buf, length, state(AH)->currentMember);
    state(AH)->filePosition += (int64_t)n;
    return n;
}

size_t tarReadBuf(ArchiveHandle *AH, void *buf, size_t length)
{
    size_t n = tarRead(buf, length, state(AH)->currentMember);
    state(AH)->filePosition += (int64_t)n;
    return n;
}

void tarStartBlobs(ArchiveHandle *AH, TocEntry *)
{
    // The list stays open while the large objects are written and is closed by tarEndBlobs, after
    // all of them. It therefore follows them in the file, and loadBlobs relies on that to know
    // where to stop.
    state(AH)->blobListMember = tarOpen(AH, "blobs.toc", 'w');
}

void tarStartBlob(ArchiveHandle *AH, TocEntry *te, Oid oid)
{
    // OID 0 must not be written: loadBlobs uses 0 to mean that a member is not a large object.
    if (oid == 0)
        die_horribly(AH, MODULE, "invalid OID for large object (%u)\n", oid);
    char name[64];
    snprintf(name, sizeof name, "blob_%u.dat", oid);
    // One line per object, giving its OID and its file, such as "16400 blob_16400.dat".
    tarPrintf(AH, state(AH)->blobListMember, "%u %s\n", oid, name);
    TarEntryData *ed = (TarEntryData *)te->formatEntryData;
    ed->member = tarOpen(AH, name, 'w');
}

void tarEndBlob(ArchiveHandle *AH, TocEntry *te, Oid)
{
    TarEntryData *ed = (TarEntryData *)te->formatEntryData;
    tarClose(AH, ed->member);
    ed->member = nullptr;
}

void tarEndBlobs(ArchiveHandle *AH, TocEntry *)
{
    tarClose(AH, state(AH)->blobListMember);
    state(AH)->blobListMember = nullptr;
}

/* Passes a member's content to the script output in pieces. */
void printMemberContent(ArchiveHandle *AH, TarMember *th)
{
    char buf[4096];
    size_t cnt;
    // Asks for one byte less than the buffer holds, leaving room for the NUL set below. The loop
    // ends when tarRead returns 0 at the member's end.
    while ((cnt = tarRead(buf, 4095, th)) > 0) {
        buf[cnt] = '\0';
        ahwrite(buf, 1, cnt, AH);
    }
}

void loadBlobs(ArchiveHandle *AH)
{
    StartRestoreBlobs(AH);
    /* The blob members come one after another, followed by "blobs.toc",
     * which ends them (an archive that ends first was cut short). */
    for (;;) {
        // No name is given, so whatever member comes next is opened. The large objects are thus
        // restored in file order, without knowing their OIDs beforehand.
        TarMember *th = tarOpen(AH, nullptr, 'r');
        if (th == nullptr)
            die_horribly(AH, MODULE, "could not find header for file %s in %s\n", "blobs.toc",
                         archiveLabel(AH).c_str());
        bool last = strcmp(th->memberName, "blobs.toc") == 0;
        Oid oid = 0;
        // "blob_16400.dat" gives 16400, since strtoul stops at the dot. Members with other names
        // keep 0 and are passed over.
        if (strncmp(th->memberName, "blob_", 5) == 0)
            oid = (Oid)strtoul(th->memberName + 5, nullptr, 10);
        if (oid != 0) {
            ahlog(AH, 1, "restoring large object OID %u\n", oid);
            StartRestoreBlob(AH, oid);
            printMemberContent(AH, th);
            EndRestoreBlob(AH, oid);
        }
        // Needed for skipped members and the list itself too, as only one member may be open for
        // reading.
        tarClose(AH, th);
        if (last)
            break;
    }
    EndRestoreBlobs(AH);
}

/* Skips a double-quoted identifier ("" inside for one quote) or a plain
 * word at text[pos]; returns the position after it. */
size_t skipIdentifier(const char *text, size_t pos)
{
    if (text[pos] == '"') {
        pos++;
        while (text[pos] != '\0') {
            if (text[pos] == '"') {
                // A quote not followed by another one closes the identifier; a doubled one is
                // stepped over as a pair. For "a""b" starting at 0, the quotes at 2 and 3 are a
                // pair and the one at 5 closes it, so 6 is returned. Without a closing quote the
                // result is the end of the text.
                if (text[pos + 1] != '"')
                    return pos + 1;
                pos++;
            }
            pos++;
        }
        return pos;
    }
    while (text[pos] != '\0' && text[pos] != ' ' && text[pos] != '(' && text[pos] != '.' &&
           text[pos] != '\n')
        pos++;
    return pos;
}

// Compares without regard to the case of the text; the word itself must be given in lower case. It
// stops at the text's NUL, so it can be tried at any position up to the end.
bool matchesAt(const char *text, size_t pos, const char *word)
{
    for (size_t i = 0; word[i] != '\0'; i++)
        if (text[pos + i] == '\0' || zq_tolower((unsigned char)text[pos + i]) != word[i])
            return false;
    return true;
}

/* The line of restore.sql that loads an entry's data file: its COPY
 * statement with "from stdin" replaced by the file's path.  The table
 * name and column list keep their bytes; "from stdin" is searched for
 * outside quoted identifiers. */
void printScriptCopy(ArchiveHandle *AH, TocEntry *te, const char *member)
{
    const char *copy = te->copyText;
    if (!matchesAt(copy, 0, "copy "))
        die_horribly(AH, MODULE, "invalid COPY statement -- could not find \"copy\" in string \"%s\"\n",
                     copy);
    size_t pos = 5;
    while (copy[pos] == ' ')
        pos++;
    size_t start = pos;
    pos = skipIdentifier(copy, pos);
    // Passes each further part of a qualified name, so the search below starts behind the table
    // name.
    while (copy[pos] == '.')
        pos = skipIdentifier(copy, pos + 1);
    size_t at = pos;
    for (;;) {
        if (copy[at] == '\0')
            die_horribly(AH, MODULE,
                         "invalid COPY statement -- could not find \"from stdin\" in string "
                         "\"%s\" starting at position %lu\n",
                         copy, (unsigned long)start);
        // A column may be named "from stdin" in quotes; jumping over quoted names keeps such a
        // column from being taken for the clause.
        if (copy[at] == '"') {
            at = skipIdentifier(copy, at);
            continue;
        }
        if (matchesAt(copy, at, "from stdin"))
            break;
        at++;
    }
    // The 10 is the length of "from stdin". For COPY t (a) FROM stdin; and 17.dat the line keeps
    // everything before FROM, puts from '$$PATH$$/17.dat' in place of the clause and goes on with
    // the semicolon.
    ahprintf(AH, "%.*s from '$$PATH$$/%s' %s", (int)at, copy, member, copy + at + 10);
}

// Called by the restore driver for each entry's data in two situations: while restore.sql is
// generated, where no member is read, and in a real restore, where the member is found by reading
// forward.
void tarPrintTocData(ArchiveHandle *AH, TocEntry *te, RestoreOptions *)
{
    TarEntryData *ed = (TarEntryData *)te->formatEntryData;
    if (state(AH)->scriptMode) {
        if (ed->memberName == nullptr || te->copyText == nullptr || te->copyText[0] == '\0')
            return;
        /* The driver has just written the COPY ... FROM stdin: end it
         * empty, then load the file instead. */
        ahprintf(AH, "\\.\n");
        printScriptCopy(AH, te, ed->memberName);
        return;
    }
    if (ed->memberName == nullptr)
        return;
    if (strcmp(te->kind, "BLOBS") == 0) {
        loadBlobs(AH);
        return;
    }
    // Ends the program if the member lies before the current position, as the file is read only
    // once from front to back.
    TarMember *th = tarOpen(AH, ed->memberName, 'r');
    printMemberContent(AH, th);
    tarClose(AH, th);
}

// Stands in for the output stream while RestoreArchive runs inside tarCloseArchive, so the script
// text lands in the restore.sql member.
size_t scriptOut(const void *data, size_t length, ArchiveHandle *AH)
{
    return tarWrite(data, length, state(AH)->scriptMember);
}

void tarCloseArchive(ArchiveHandle *AH)
{
    TarState *ctx = state(AH);
    if (AH->mode == ACCESS_WRITE) {
        // Has to be the first member: InitArchiveFmt_Tar loads it before any data can be located.
        TarMember *toc = tarOpen(AH, "toc.dat", 'w');
        // WriteHead and WriteToc write through the byte and buffer operations, which need this to
        // be set.
        ctx->currentMember = toc;
        WriteHead(AH);
        WriteToc(AH);
        tarClose(AH, toc);
        ctx->currentMember = nullptr;

        WriteDataChunks(AH);

        ctx->scriptMember = tarOpen(AH, "restore.sql", 'w');
        tarPrintf(AH, ctx->scriptMember, "create temporary table zqexport_restore_path(p text);\n");
        tarPrintf(AH, ctx->scriptMember,
                  "--\n"
                  "-- NOTE:\n"
                  "--\n"
                  "-- File paths need to be edited. Search for $$PATH$$ and\n"
                  "-- replace it with the path to the directory containing\n"
                  "-- the extracted data files.\n"
                  "--\n"
                  "-- Edit the following to match the path where the\n"
                  "-- tar archive has been extracted.\n"
                  "--\n");
        tarPrintf(AH, ctx->scriptMember, "insert into zqexport_restore_path values('/tmp');\n\n");

        // Produces the script by running the ordinary restore driver over the entries in memory,
        // with options of its own.
        RestoreOptions *ropt = NewRestoreOptions();
        ropt->dropFirst = 1;
        ropt->compression = 0;
        ropt->superuser = nullptr;
        ropt->quietWarnings = true;
        int savedVerbose = AH->verbose;
        // Keeps verbose comments, such as the file lines of tarPrintExtraToc, out of the script;
        // the caller's setting is put back afterwards.
        AH->verbose = 0;
        AH->scriptOut = scriptOut;
        // Must be on before RestoreArchive runs, since otherwise tarPrintTocData would try to read
        // members from a file that is open for writing.
        ctx->scriptMode = true;
        RestoreArchive(AH, ropt);
        ctx->scriptMode = false;
        AH->scriptOut = nullptr;
        AH->verbose = savedVerbose;
        tarClose(AH, ctx->scriptMember);
        ctx->scriptMember = nullptr;

        static const char zeros[512] = {};
        if (fwrite(zeros, 1, 512, ctx->tarFile) != 512)
            die_horribly(AH, MODULE, "could not write null block at end of tar archive to %s: %s\n",
                         archiveLabel(AH).c_str(), strerror(errno));
        // Buffered output may fail only now, so the result is checked. Standard output is flushed
        // and tested but not closed, because the program does not own it.
        int res = ctx->tarFile == stdout ? (fflush(stdout) == 0 && !ferror(stdout) ? 0 : EOF)
                                         : fclose(ctx->tarFile);
        /* Closed even when that failed. */
        ctx->tarFile = nullptr;
        // This is the same stream as the state's tarFile. Both pointers are cleared before a
        // failure is reported, so that tarRelease does not close it again.
        AH->archiveFile = nullptr;
        if (res != 0)
            die_horribly(AH, MODULE, "could not close %s: %s\n", archiveLabel(AH).c_str(),
                         strerror(errno));
    } else if (ctx->tarFile != stdin) {
        fclose(ctx->tarFile);
    }
    ctx->tarFile = nullptr;
    AH->archiveFile = nullptr;
}

void tarRelease(ArchiveHandle *AH)
{
    TarState *ctx = state(AH);
    // The state is null if a failure came before InitArchiveFmt_Tar had allocated it.
    if (ctx != nullptr) {
        /* Members may be referenced twice (the current member is also the
         * one open for reading): free each once. */
        TarMember *members[] = {ctx->readMember, ctx->currentMember, ctx->scriptMember,
                                ctx->blobListMember};
        for (size_t i = 0; i < 4; i++) {
            bool seen = false;
            // While the table of contents is read, readMember and currentMember are the same
            // pointer: the first is freed at index 0, and at index 1 it is found among the earlier
            // ones and left alone.
            for (size_t j = 0; j < i; j++)
                seen = seen || members[j] == members[i];
            if (!seen)
                freeMember(members[i]);
        }
        ctx->readMember = ctx->currentMember = ctx->scriptMember = ctx->blobListMember = nullptr;
        closeFileQuietly(ctx->tarFile);
        ctx->tarFile = nullptr;
        AH->archiveFile = nullptr;
    }
    // Walks the ring until it is back at the sentinel. Only what the per-entry data own is freed
    // here, and the pointers are cleared; the records themselves are left to FreeArchive.
    for (TocEntry *te = AH->toc->next; te != AH->toc; te = te->next) {
        TarEntryData *ed = (TarEntryData *)te->formatEntryData;
        if (ed == nullptr)
            continue;
        freeMember(ed->member);
        free(ed->memberName);
        ed->member = nullptr;
        ed->memberName = nullptr;
    }
}

} // namespace

// The caller must supply a full 512-byte block. A block of zeros fails the first test, as its
// missing checksum reads as -1 while the computed sum is 256.
bool isValidTarHeader(const unsigned char *header)
{
    if (readOctal(header + 148, 8) != tarChecksum(header))
        return false;
    // Takes the magic that tarWriteHeader writes, or the one with two blanks that GNU tar uses.
    return memcmp(header + 257, "ustar00", 7) == 0 || memcmp(header + 257, "ustar  ", 7) == 0;
}

// Expects mode, fileName and compression to be set in the handle. The state is attached as soon as
// it is allocated, so Release can clean up after any later failure.
void InitArchiveFmt_Tar(ArchiveHandle *AH)
{
    AH->ops.ArchiveEntry = tarArchiveEntry;
    AH->ops.StartData = tarStartData;
    AH->ops.WriteData = tarWriteData;
    AH->ops.EndData = tarEndData;
    AH->ops.WriteByte = tarWriteByte;
    AH->ops.ReadByte = tarReadByte;
    AH->ops.WriteBuf = tarWriteBuf;
    AH->ops.ReadBuf = tarReadBuf;
    AH->ops.Close = tarCloseArchive;
    AH->ops.WriteExtraToc = tarWriteExtraToc;
    AH->ops.ReadExtraToc = tarReadExtraToc;
    AH->ops.PrintExtraToc = tarPrintExtraToc;
    AH->ops.PrintTocData = tarPrintTocData;
    AH->ops.StartBlobs = tarStartBlobs;
    AH->ops.EndBlobs = tarEndBlobs;
    AH->ops.StartBlob = tarStartBlob;
    AH->ops.EndBlob = tarEndBlob;
    AH->ops.Release = tarRelease;

    TarState *ctx = calloc_object<TarState>(ah_calloc);
    AH->formatState = ctx;
    AH->largeObjectBufferSize = LOBBUFSIZE;
    AH->largeObjectBuffer = malloc_array<unsigned char>(LOBBUFSIZE, ah_malloc);

    if (AH->mode == ACCESS_WRITE) {
        ctx->tarFile = AH->fileName != nullptr ? fopen(AH->fileName, "w") : stdout;
        if (ctx->tarFile == nullptr)
            die_horribly(nullptr, MODULE, "could not open %s for output: %s\n",
                         archiveLabel(AH).c_str(), strerror(errno));
        // Values outside 0 to 9 count as no compression, so -1 is accepted as 0, while 6 is
        // refused by the next test.
        if (AH->compression < 0 || AH->compression > 9)
            AH->compression = 0;
        if (AH->compression != 0)
            die_horribly(nullptr, MODULE, "compression not supported by tar output format\n");
    } else {
        ctx->tarFile = AH->fileName != nullptr ? fopen(AH->fileName, "r") : stdin;
        if (ctx->tarFile == nullptr)
            die_horribly(nullptr, MODULE, "could not open %s for input: %s\n",
                         archiveLabel(AH).c_str(), strerror(errno));
    }
    AH->archiveFile = ctx->tarFile;
    ctx->seekable = checkSeek(ctx->tarFile);
    ctx->tarPosition = 0;

    if (AH->mode == ACCESS_READ) {
        /* The header is read from "toc.dat"; bytes the sniffer took from a
         * pipe are handed on by tarReadRaw first. */
        AH->headerRead = false;
        // Searching by name passes over any members that come before the table of contents.
        TarMember *toc = tarOpen(AH, "toc.dat", 'r');
        // ReadHead and ReadToc fetch their bytes through tarReadByte and tarReadBuf, which read
        // from this member and stop at its end.
        ctx->currentMember = toc;
        ReadHead(AH);
        ReadToc(AH);
        tarClose(AH, toc);
        // tarClose has freed the member and cleared readMember; this second reference must go as
        // well, or tarRelease would free it again.
        ctx->currentMember = nullptr;
    }
}
