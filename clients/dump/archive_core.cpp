/*
 * The format-independent archive layer: the handle and its table of
 * contents, the header and TOC encodings with their version gates, the
 * primitive encodings, the script text router and the messages of all
 * archive code.
 *
 * Invariants: the TOC is a ring through the sentinel AH->toc; entries read
 * from an archive always have non-null tag, kind, owner, createText and
 * dropText (a damaged archive's null strings become empty ones), so the
 * restore driver can compare them freely; every byte read through
 * ReadByteChecked/ReadBufChecked either arrived or ended the program.
 */
#include "clients/dump/archive_internal.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <unistd.h>

#include "clients/common/dumputils.h"
#include "clients/common/scriptlines.h"

// Carries an archive between memory and its file in both directions. CreateArchive and OpenArchive
// both build the handle in allocAH, which hands over to one format's init function; from then on
// all format-specific work goes through the function table AH->ops. Writers and readers come in
// pairs (WriteHead/ReadHead, WriteToc/ReadToc, WriteStr/ReadStr) whose field order must stay
// identical, with version gates on the reading side. SQL text goes through ahwrite, which picks
// the destination from the handle's state. Failures end in endProgram, and FreeArchive releases
// whatever the handle still holds.
const char *progname = nullptr;

// When set, it is called with the exit status before the program ends. It may leave in its own
// way; if it returns, exit follows regardless, so code after a fatal message never continues.
void (*archive_exit_hook)(int status) = nullptr;

// The handle allocAH made most recently, kept for callbacks such as quotingFailed that receive no
// handle. FreeArchive clears it when it frees that same handle, so it does not dangle.
ArchiveHandle *archive_last_handle = nullptr;

namespace
{

const char *programName()
{
    // The fallback keeps a null pointer out of the "%s" of every message when an error is reported
    // before progname has been set.
    return progname != nullptr ? progname : "zq_import";
}

// Takes a va_list so that write_msg, ahlog and the fatal routes share one prefix format. It adds
// no line end: the newline belongs to the caller's format string.
void vwrite_msg(const char *module, const char *format, va_list args)
{
    if (module != nullptr)
        fprintf(stderr, "%s: [%s] ", programName(), module);
    else
        fprintf(stderr, "%s: ", programName());
    vfprintf(stderr, format, args);
}

[[noreturn]] void endProgram(int status)
{
    if (archive_exit_hook != nullptr)
        archive_exit_hook(status);
    exit(status);
}

// The common end of all fatal routes. The message is printed first, while everything it may refer
// to still exists, then the connection is closed and the program ended. AH may be null, as it is
// from the memory helpers, which have no handle; the abort notice and the connection are then
// skipped.
[[noreturn]] void vdie_horribly(ArchiveHandle *AH, const char *module, const char *format,
                                va_list args)
{
    vwrite_msg(module, format, args);
    if (AH != nullptr) {
        if (AH->verbose)
            write_msg(nullptr, "*** aborted because of error\n");
        if (AH->connection != nullptr) {
            WZfinish(AH->connection);
            // FreeArchive finishes a connection that is not null, so the pointer is cleared in
            // case the exit hook, or anything run after it, frees the handle.
            AH->connection = nullptr;
        }
    }
    endProgram(1);
}

/* Reads the fixed header fields that follow the magic (versions, sizes,
 * format code) through readByte, checking what a reader can check before
 * knowing the format; label names the file in messages. */
template <typename ReadFn>
void readFixedHeader(ArchiveHandle *AH, const std::string &label, ReadFn readByte)
{
    // The read order is the write order of WriteHead after the magic: major, minor, revision,
    // integer size, offset size. The format byte is left to the caller. Both callers differ only
    // in readByte: discoverArchiveFormat records each byte in the sniff buffer, ReadHead reads
    // through the format's own ReadByte.
    AH->versionMajor = readByte();
    AH->versionMinor = readByte();
    AH->versionRevision = 0;
    // Version 1.0 headers carry no revision byte. Reading one there would take the integer size
    // for the revision and shift every later field by one byte.
    if (AH->versionMajor > 1 || (AH->versionMajor == 1 && AH->versionMinor > 0))
        AH->versionRevision = readByte();
    AH->version =
        MAKE_ARCHIVE_VERSION(AH->versionMajor, AH->versionMinor, AH->versionRevision);
    // Checked before the remaining bytes are interpreted, because their meaning depends on the
    // version.
    if (AH->version < K_VERS_1_0 || AH->version > K_VERS_MAX)
        die_horribly(AH, "archiver", "unsupported version (%d.%d) in file header of %s\n",
                     AH->versionMajor, AH->versionMinor, label.c_str());
    AH->integerSize = (unsigned)readByte();
    // Sizes from 5 to 32 pass here although an int holds only 4 bytes: ReadInt accepts such
    // integers as long as their upper bytes are zero, and ReadHead prints a warning.
    if (AH->integerSize > 32)
        die_horribly(AH, "archiver", "sanity check on integer size (%lu) of %s failed\n",
                     (unsigned long)AH->integerSize, label.c_str());
    // Archives before 1.7 have no offset size byte. They store data positions as ordinary
    // integers, which is also how ReadOffset reads them.
    AH->offsetSize = AH->version >= K_VERS_1_7 ? (unsigned)readByte() : AH->integerSize;
}

/* A plain script (zq_export -Fp) is SQL text, which zqsh runs; it begins
 * with a comment line, or, compressed (-Z), with the gzip magic bytes.
 * Such a file is refused with that advice instead of as a damaged
 * archive. */
void refusePlainScript(ArchiveHandle *AH, size_t cnt, const std::string &input)
{
    const unsigned char *head = AH->sniffBuffer;
    bool script = cnt >= 2 && head[0] == '-' && head[1] == '-';
    bool gzip = cnt >= 2 && head[0] == 0x1f && head[1] == 0x8b;
    if (!script && !gzip)
        return;
    die_horribly(AH, "archiver",
                 "%s appears to be a plain SQL script%s, not an archive; plain dumps are "
                 "restored with zqsh -f\n",
                 input.c_str(), gzip ? " compressed by gzip" : "");
}

/* Finds the format of an archive being opened for reading from its first
 * bytes; on a stream that cannot be rewound the bytes read stay in the
 * sniff buffer (headerRead). */
void discoverArchiveFormat(ArchiveHandle *AH)
{
    AH->sniffBufferSize = 512;
    // The size is that of one tar header block. A custom header needs far less: 5 magic bytes, at
    // most 5 for the fixed fields and 1 for the format code.
    AH->sniffBuffer = malloc_array<unsigned char>(AH->sniffBufferSize, ah_malloc);
    AH->sniffLength = 0;
    AH->sniffPosition = 0;

    FILE *fh = stdin;
    std::string input = fileLabel("input file", AH->fileName, ACCESS_READ);
    if (AH->fileName != nullptr && AH->fileName[0] != '\0') {
        fh = fopen(AH->fileName, "r");
        if (fh == nullptr)
            die_horribly(AH, "archiver", "could not open %s: %s\n", input.c_str(), strerror(errno));
    }
    /* Held by the handle meanwhile, so that FreeArchive closes it. */
    AH->archiveFile = fh;
    // Five bytes are enough to tell the archive magic from everything else. The rest is read only
    // once the branch is known, so a short custom archive is not refused for lacking 512 bytes.
    size_t cnt = fread(AH->sniffBuffer, 1, 5, fh);
    if (cnt != 5 && ferror(fh))
        die_horribly(AH, "archiver", "could not read %s: %s\n", input.c_str(), strerror(errno));
    // Called ahead of the length check, so that even a script of two to four bytes gets the advice
    // about zqsh rather than "too short".
    refusePlainScript(AH, cnt, input);
    if (cnt != 5)
        die_horribly(AH, "archiver", "%s is too short (read %lu, expected 5)\n", input.c_str(),
                     (unsigned long)cnt);
    if (memcmp(AH->sniffBuffer, "DOVUZ", 5) == 0) {
        auto readByte = [&]() -> int {
            int b = fgetc(fh);
            if (b == EOF)
                die_horribly(AH, "archiver", "unexpected end of %s\n", input.c_str());
            // Each header byte is also kept in the sniff buffer behind the magic, so that
            // sniffLength covers exactly what has been taken from the stream.
            AH->sniffBuffer[cnt++] = (unsigned char)b;
            return b;
        };
        readFixedHeader(AH, input, readByte);
        int code = readByte();
        // archUnknown is 0 and lies below the accepted range, so a file cannot claim it and send
        // allocAH looking for a format again.
        if (code < archCustom || code > archNull)
            die_horribly(AH, "archiver", "unrecognized file format \"%d\" in %s\n", code,
                         input.c_str());
        AH->format = (ArchiveFormat)code;
    } else {
        // Without the magic the only remaining candidate is tar, whose header is a full 512-byte
        // block; the 5 bytes already read are its beginning.
        cnt += fread(AH->sniffBuffer + 5, 1, 512 - 5, fh);
        if (cnt < 512 && ferror(fh))
            die_horribly(AH, "archiver", "could not read %s: %s\n", input.c_str(), strerror(errno));
        if (cnt < 512)
            die_horribly(AH, "archiver", "%s does not appear to be a valid archive (too short?)\n",
                         input.c_str());
        if (!isValidTarHeader(AH->sniffBuffer))
            die_horribly(AH, "archiver", "%s does not appear to be a valid archive\n",
                         input.c_str());
        AH->format = archTar;
    }
    // Set to the count read, then put back to 0 below when the rewind succeeds, since the bytes
    // will then be delivered again by the file itself. Keeping both would feed the start of the
    // archive twice.
    AH->sniffLength = cnt;

    /* A pipe cannot be rewound: remember what was read.  (Asking lseek
     * first keeps stdio from dropping buffered input on a failed seek.) */
    if (lseek(fileno(fh), 0, SEEK_CUR) < 0 || fseeko(fh, 0, SEEK_SET) != 0)
        AH->headerRead = true;
    else
        AH->sniffLength = 0;

    // Cleared before fclose, because die_horribly below may lead to FreeArchive, which would close
    // the same stream a second time.
    AH->archiveFile = nullptr;
    if (fh != stdin && fclose(fh) != 0)
        die_horribly(AH, "archiver", "could not close %s after reading header: %s\n", input.c_str(),
                     strerror(errno));
}

/* What the restore writes is quoted in the archive's encoding; a text
 * that cannot be ends the program like any failure of the archive layer. */
void quotingFailed(const char *message)
{
    die_horribly(archive_last_handle, nullptr, "%s\n", message);
}

/* The encoding named by the archive's ENCODING entry ("SET client_encoding
 * = 'NAME';"); SQL_ASCII when there is none (dumps of servers before 7.3),
 * in which every byte is a character. */
int archiveEncoding(ArchiveHandle *AH)
{
    // The first ENCODING entry decides. From "SET client_encoding = 'LATIN1';" the two strchr
    // calls find the quotes and the name between them, LATIN1, is looked up. A name the lookup
    // does not know ends the program, since guessing would make later quoting split characters
    // wrongly.
    for (TocEntry *te = AH->toc->next; te != AH->toc; te = te->next) {
        if (strcmp(te->kind, "ENCODING") != 0)
            continue;
        const char *open = strchr(te->createText, '\'');
        const char *close = open != nullptr ? strchr(open + 1, '\'') : nullptr;
        std::string name = close != nullptr ? std::string(open + 1, close) : "";
        int encoding = zq_char_to_encoding(name.c_str());
        if (encoding < 0)
            die_horribly(AH, "archiver", "unrecognized encoding \"%s\" in %s\n", name.c_str(),
                         archiveLabel(AH).c_str());
        return encoding;
    }
    return 0;
}

// Builds a handle for either direction. The order matters: file name and mode are set before
// discoverArchiveFormat, which opens the file and labels its messages by them, and the format is
// settled before the switch picks the init function. Fields not set here start as zero through
// calloc.
ArchiveHandle *allocAH(const char *fileName, ArchiveFormat format, int compression,
                       ArchiveAccess mode)
{
    ArchiveHandle *AH = calloc_object<ArchiveHandle>(ah_calloc);
    // Registered before anything can fail, together with the quoting hook below, so that a quoting
    // failure closes this handle's connection.
    archive_last_handle = AH;
    quoting_failure_hook = quotingFailed;
    // These are the values for writing. When an archive is read, readFixedHeader replaces version
    // and sizes with those of the file.
    AH->versionMajor = K_VERS_MAJOR;
    AH->versionMinor = K_VERS_MINOR;
    AH->versionRevision = K_VERS_REV;
    AH->createdAt = time(nullptr);
    AH->integerSize = ARCHIVE_INTEGER_SIZE;
    AH->offsetSize = ARCHIVE_OFFSET_SIZE;
    AH->fileName = (fileName != nullptr && fileName[0] != '\0') ? ah_strdup(fileName) : nullptr;
    AH->currentUser = ah_strdup("");
    AH->currentSchema = ah_strdup("");
    AH->currentWithOids = -1;
    AH->largeObjectFd = -1;

    AH->toc = calloc_object<TocEntry>(ah_calloc);
    // An empty ring is the sentinel pointing to itself both ways. Insertion and the loops over the
    // entries therefore need no case for an empty list.
    AH->toc->next = AH->toc;
    AH->toc->prev = AH->toc;
    AH->mode = mode;
    AH->compression = compression;
    AH->copyLineBuffer = createWZExpBuffer();
    AH->statementBuffer = createWZExpBuffer();
    if (AH->copyLineBuffer == nullptr || AH->statementBuffer == nullptr)
        die_horribly(AH, "archiver", "out of memory\n");
    AH->output = stdout;
    AH->outputCompressed = false;
    AH->stopOnError = true;
    AH->errorCount = 0;

    AH->format = format;
    if (format == archUnknown)
        discoverArchiveFormat(AH);
    switch (AH->format) {
    case archCustom:
        InitArchiveFmt_Custom(AH);
        break;
    case archFiles:
        InitArchiveFmt_Files(AH);
        break;
    case archTar:
        InitArchiveFmt_Tar(AH);
        break;
    case archNull:
        InitArchiveFmt_Null(AH);
        break;
    default:
        die_horribly(AH, "archiver", "unrecognized file format \"%d\"\n", (int)AH->format);
    }
    // Set once more after the format's init function has had the handle, so that callers always
    // start with "stop on error" and a count of zero.
    AH->stopOnError = true;
    AH->errorCount = 0;
    return AH;
}

char *oidText(Oid oid)
{
    // An unsigned 32-bit number has at most 10 digits, so 16 bytes leave room for it and its end.
    // The caller frees the copy.
    char buf[16];
    snprintf(buf, sizeof buf, "%u", oid);
    return ah_strdup(buf);
}

/* An unsigned OID from an archive's decimal text (0 when unreadable). */
Oid readOidText(const char *text)
{
    if (text == nullptr)
        return 0;
    // strtoul rather than atoi, because OIDs run up to 4294967295 and the upper half does not fit
    // a signed int. Text without leading digits yields 0.
    unsigned long v = strtoul(text, nullptr, 10);
    return (Oid)v;
}

/* A new, empty entry at the end of the ring. */
TocEntry *newTocEntry(ArchiveHandle *AH)
{
    TocEntry *te = calloc_object<TocEntry>(ah_calloc);
    // Four links change. On an empty ring toc->prev is the sentinel itself, so the second
    // statement also sets toc->next to the new entry. entryCount must follow every insertion,
    // because WriteToc writes it as the number of entries that come after it.
    te->prev = AH->toc->prev;
    AH->toc->prev->next = te;
    AH->toc->prev = te;
    te->next = AH->toc;
    AH->entryCount++;
    return te;
}

// Takes over text and returns either it or a newly allocated empty string, never a literal,
// because FreeArchive passes every one of these fields to free.
char *emptyIfNull(char *text)
{
    return text != nullptr ? text : ah_strdup("");
}

} // namespace

/* ---- Messages ---- */

void write_msg(const char *module, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vwrite_msg(module, format, args);
    va_end(args);
}

// No va_end follows, because vdie_horribly does not return; the same holds for exit_horribly.
void die_horribly(ArchiveHandle *AH, const char *module, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vdie_horribly(AH, module, format, args);
}

void exit_horribly(Archive *archive, const char *module, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vdie_horribly(static_cast<ArchiveHandle *>(archive), module, format, args);
}

// Reports a failure that a restore may survive. The heading for the stage and the line naming the
// entry are printed only when they differ from those last reported, so ten failures in one entry
// give one heading and ten messages. With stopOnError the first failure ends the program;
// otherwise it is counted in errorCount.
void warn_or_die_horribly(ArchiveHandle *AH, const char *module, const char *format, ...)
{
    if (AH->stage != AH->reportedStage) {
        switch (AH->stage) {
        case STAGE_INIT:
            write_msg(module, "Error while INITIALIZING:\n");
            break;
        case STAGE_ENTRIES:
            write_msg(module, "Error while PROCESSING TOC:\n");
            break;
        case STAGE_FINISH:
            write_msg(module, "Error while FINALIZING:\n");
            break;
        case STAGE_NONE:
            break;
        }
    }
    TocEntry *te = AH->currentEntry;
    if (te != nullptr && te != AH->reportedEntry)
        write_msg(module, "Error from TOC entry %d; %u %u %s %s %s\n", te->dumpId,
                  te->catalogId.tableoid, te->catalogId.oid, te->kind, te->tag, te->owner);
    // Remembered before the message itself. A failure outside any entry stores null, so the next
    // failure inside an entry names that entry again.
    AH->reportedStage = AH->stage;
    AH->reportedEntry = te;

    va_list args;
    va_start(args, format);
    if (AH->stopOnError)
        vdie_horribly(AH, module, format, args);
    vwrite_msg(module, format, args);
    va_end(args);
    AH->errorCount++;
}

void ahlog(ArchiveHandle *AH, int level, const char *format, ...)
{
    // Shown when logLevel reaches the level, and for levels up to 1 also when verbose is set. The
    // level 3 message of ReadToc thus needs logLevel 3 or more; verbose alone does not bring it
    // out.
    if (AH->logLevel < level && !(AH->verbose && level <= 1))
        return;
    va_list args;
    va_start(args, format);
    vwrite_msg(nullptr, format, args);
    va_end(args);
}

/* ---- Memory ---- */

void *ah_malloc(size_t size)
{
    // malloc(0) may return null without being out of memory, which the check below would mistake
    // for a failure. Asking for one byte keeps null unambiguous; ah_calloc and ah_realloc do the
    // same.
    void *p = malloc(size == 0 ? 1 : size);
    if (p == nullptr)
        die_horribly(nullptr, "archiver", "out of memory\n");
    return p;
}

void *ah_calloc(size_t count, size_t size)
{
    void *p = calloc(count == 0 ? 1 : count, size == 0 ? 1 : size);
    if (p == nullptr)
        die_horribly(nullptr, "archiver", "out of memory\n");
    return p;
}

namespace
{

void *ah_realloc(void *ptr, size_t size)
{
    void *p = realloc(ptr, size == 0 ? 1 : size);
    if (p == nullptr)
        die_horribly(nullptr, "archiver", "out of memory\n");
    return p;
}

/* Closes the script output (standard output is flushed), failing when
 * the last of it could not be written; the output is standard output
 * again either way. */
void closeOutput(ArchiveHandle *AH)
{
    // Built first, because outputName is cleared before the message that needs the label.
    std::string label = fileLabel("output file", AH->outputName, ACCESS_WRITE);
    const char *reason = nullptr;
    if (AH->outputCompressed) {
        int res = gzclose((gzFile)AH->output);
        // Z_ERRNO means that the system call failed and errno has the reason; other codes are
        // explained by zlib's own text.
        if (res != Z_OK)
            reason = res == Z_ERRNO ? strerror(errno) : zError(res);
    } else if (AH->output == stdout) {
        // Standard output is only flushed, as the program may still write to it. ferror also
        // catches an earlier failed write that this flush no longer reports.
        if (fflush(stdout) != 0 || ferror(stdout))
            reason = strerror(errno);
    } else if (fclose((FILE *)AH->output) != 0) {
        reason = strerror(errno);
    }
    // The handle is put back to standard output before a failure is reported. The stream is closed
    // by now even if closing failed, and FreeArchive must not close it again.
    AH->output = stdout;
    AH->outputCompressed = false;
    AH->outputName = nullptr;
    if (reason != nullptr)
        die_horribly(AH, "archiver", "could not close %s: %s\n", label.c_str(), reason);
}

} // namespace

// Gives for example: output file "db.sql". A null or empty name stands for a standard stream, and
// access decides which one is named.
std::string fileLabel(const char *what, const char *name, ArchiveAccess access)
{
    if (name == nullptr || name[0] == '\0')
        return access == ACCESS_READ ? "standard input" : "standard output";
    return std::string(what) + " \"" + name + "\"";
}

std::string archiveLabel(const ArchiveHandle *AH)
{
    return fileLabel("archive file", AH->fileName, AH->mode);
}

// To be called right after the failed operation, since for Z_ERRNO the text is taken from errno,
// which later calls may change.
const char *gzReason(gzFile stream)
{
    int err;
    const char *msg = gzerror(stream, &err);
    return err == Z_ERRNO ? strerror(errno) : msg;
}

char *ah_strdup(const char *text)
{
    // Null passes through, which lets ArchiveEntry copy its optional texts without testing each
    // one.
    if (text == nullptr)
        return nullptr;
    char *p = strdup(text);
    if (p == nullptr)
        die_horribly(nullptr, "archiver", "out of memory\n");
    return p;
}

// Formats into a stack buffer first and allocates the exact length from the result. A text of 1023
// bytes still fits with its end and is copied; one of 1024 bytes is formatted again into the 1025
// bytes allocated. The caller frees the result and still owes the va_end for args.
char *ah_vformat(const char *format, va_list args)
{
    char small[1024];
    va_list copy;
    // The first vsnprintf uses up the list it is given, so it works on a copy and args stays fresh
    // for a second pass.
    va_copy(copy, args);
    int n = vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0)
        die_horribly(nullptr, "archiver", "could not format message\n");
    char *result = (char *)ah_malloc((size_t)n + 1);
    if ((size_t)n < sizeof small)
        memcpy(result, small, (size_t)n + 1);
    else
        vsnprintf(result, (size_t)n + 1, format, args);
    return result;
}

/* ---- The programs' interface ---- */

Archive *CreateArchive(const char *fileName, ArchiveFormat format, int compression)
{
    return allocAH(fileName, format, compression, ACCESS_WRITE);
}

Archive *OpenArchive(const char *fileName, ArchiveFormat format)
{
    // The 0 is only a placeholder for compression: ReadHead replaces it with the value of the
    // file, or zlib's default for versions that store none.
    ArchiveHandle *AH = allocAH(fileName, format, 0, ACCESS_READ);
    // Possible only after allocAH, because the encoding is an entry of the table of contents. The
    // quoting encoding is set before the caller can restore anything, so names and literals are
    // split by the right characters.
    AH->encoding = archiveEncoding(AH);
    setQuotingEncoding(AH->encoding);
    return AH;
}

void CloseArchive(Archive *archive)
{
    ArchiveHandle *AH = static_cast<ArchiveHandle *>(archive);
    // The format finishes first, as its Close may still write; only then is the script output
    // closed and checked. The handle itself stays allocated until FreeArchive.
    if (AH->ops.Close != nullptr)
        AH->ops.Close(AH);

    /* A script that could not be written out completely is a failure, on
     * standard output as much as on a named file. */
    closeOutput(AH);
}

namespace
{

/* Text of an entry, in the archive's encoding: a restore reads it by its
 * characters, so a byte that forms none would be read with the quote or
 * line end after it.  Text that is not valid is refused like a literal
 * that cannot be quoted (the server wrote much of it: view definitions,
 * defaults, constraints). */
void checkEntryText(ArchiveHandle *AH, const char *text)
{
    if (text == nullptr)
        return;
    size_t len = strlen(text);
    // The length of the leading part made of complete, valid characters. If it is shorter than the
    // text, text + valid is the first offending byte, and the message is built from there.
    size_t valid = zq_mb_valid_prefix(AH->encoding, text, len);
    if (valid == len)
        return;
    char message[ZQ_MB_MESSAGE_SIZE];
    zq_mb_invalid_message(AH->encoding, text + valid, len - valid, message);
    quoting_failure_hook(message);
    exit(1); /* the hook does not return */
}

} // namespace

void ArchiveEntry(Archive *archive, CatalogId catalogId, DumpId dumpId, const char *tag,
                  const char *schema, const char *tablespace, const char *owner, bool withOids,
                  const char *kind, const char *createText, const char *dropText,
                  const char *copyText, const DumpId *deps, int depCount, DataDumperPtr dumper,
                  void *dumperArg)
{
    ArchiveHandle *AH = static_cast<ArchiveHandle *>(archive);
    // All eight texts are checked before the entry is linked, so a refused text leaves no
    // half-filled entry in the ring. Null texts pass.
    for (const char *text : {tag, schema, tablespace, owner, kind, createText, dropText, copyText})
        checkEntryText(AH, text);
    TocEntry *te = newTocEntry(AH);
    te->catalogId = catalogId;
    te->dumpId = dumpId;
    if (dumpId > AH->highestDumpId)
        AH->highestDumpId = dumpId;
    te->tag = ah_strdup(tag);
    te->schema = ah_strdup(schema);
    te->tablespace = ah_strdup(tablespace);
    te->owner = ah_strdup(owner);
    te->withOids = withOids;
    te->kind = ah_strdup(kind);
    te->createText = ah_strdup(createText);
    te->dropText = ah_strdup(dropText);
    te->copyText = ah_strdup(copyText);
    // Without dependencies deps stays null and depCount 0 from the zeroed allocation, which is the
    // same state readDependencies leaves for an empty list.
    if (depCount > 0) {
        te->deps = malloc_array<DumpId>((size_t)depCount, ah_malloc);
        memcpy(te->deps, deps, (size_t)depCount * sizeof(DumpId));
        te->depCount = depCount;
    }
    te->dataDumper = dumper;
    te->dataDumperArg = dumperArg;
    te->hasData = dumper != nullptr;

    // Called last, when every common field is filled in, so that the format can rely on them,
    // hasData included, while it adds its own data to the entry.
    if (AH->ops.ArchiveEntry != nullptr)
        AH->ops.ArchiveEntry(AH, te);
}

size_t WriteData(Archive *archive, const void *data, size_t length)
{
    ArchiveHandle *AH = static_cast<ArchiveHandle *>(archive);
    // WriteDataChunks sets currentDataEntry around each dumper call. Outside of that the bytes
    // would belong to no entry.
    if (AH->currentDataEntry == nullptr)
        die_horribly(AH, "archiver",
                     "internal error -- WriteData cannot be called outside the context of a "
                     "DataDumper routine\n");
    return AH->ops.WriteData(AH, data, length);
}

int archputs(const char *text, Archive *archive)
{
    return (int)WriteData(archive, text, strlen(text));
}

int archprintf(Archive *archive, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    char *text = ah_vformat(format, args);
    va_end(args);
    int n = (int)WriteData(archive, text, strlen(text));
    free(text);
    return n;
}

int StartBlob(Archive *archive, Oid oid)
{
    ArchiveHandle *AH = static_cast<ArchiveHandle *>(archive);
    // A format without StartBlob cannot hold large objects, which is fatal. A missing EndBlob only
    // means that the format has nothing to finish, so EndBlob passes over it.
    if (AH->ops.StartBlob == nullptr)
        die_horribly(AH, "archiver", "large-object output not supported in chosen format\n");
    AH->ops.StartBlob(AH, AH->currentDataEntry, oid);
    return 1;
}

int EndBlob(Archive *archive, Oid oid)
{
    ArchiveHandle *AH = static_cast<ArchiveHandle *>(archive);
    if (AH->ops.EndBlob != nullptr)
        AH->ops.EndBlob(AH, AH->currentDataEntry, oid);
    return 1;
}

/* ---- Primitive encodings ---- */

int ReadByteChecked(ArchiveHandle *AH)
{
    int b = AH->ops.ReadByte(AH);
    if (b == EOF)
        die_horribly(AH, "archiver", "unexpected end of %s\n", archiveLabel(AH).c_str());
    return b;
}

namespace
{

/* Exactly length bytes; "unexpected end of" the archive when it ends. */
void ReadBufChecked(ArchiveHandle *AH, void *buf, size_t length)
{
    // The format's ReadBuf may return short at the end of the archive; here that is fatal. A
    // length of 0 does not reach the format at all.
    if (length > 0 && AH->ops.ReadBuf(AH, buf, length) != length)
        die_horribly(AH, "archiver", "unexpected end of %s\n", archiveLabel(AH).c_str());
}

} // namespace

// Writes a sign byte and then the magnitude, lowest byte first, in integerSize bytes. With a size
// of 4, 300 becomes 0, 44, 1, 0, 0 and -1 becomes 1, 1, 0, 0, 0. Returns the bytes written, 5 in
// both cases.
size_t WriteInt(ArchiveHandle *AH, int value)
{
    // Negated as unsigned, because -INT_MIN overflows an int. INT_MIN gives the magnitude
    // 2147483648, which ReadInt turns back the same way.
    uint32_t magnitude = value < 0 ? (uint32_t)0 - (uint32_t)value : (uint32_t)value;
    AH->ops.WriteByte(AH, value < 0 ? 1 : 0);
    for (unsigned b = 0; b < AH->integerSize; b++) {
        AH->ops.WriteByte(AH, b < 4 ? (int)(magnitude & 0xFF) : 0);
        if (b < 4)
            magnitude >>= 8;
    }
    return AH->integerSize + 1;
}

int ReadInt(ArchiveHandle *AH)
{
    int sign = 0;
    // Version 1.0 has no sign byte, so its integers consist of the magnitude alone.
    if (AH->version > K_VERS_1_0)
        sign = ReadByteChecked(AH);
    uint32_t value = 0;
    for (unsigned b = 0; b < AH->integerSize; b++) {
        int byte = ReadByteChecked(AH);
        // Only the low four bytes are shifted in; shifting a 32-bit value by 32 or more is
        // undefined. Higher bytes, from archives with larger integers, must be zero, or the value
        // would be cut silently.
        if (b < 4)
            value |= (uint32_t)byte << (8 * b);
        else if (byte != 0)
            die_horribly(AH, "archiver", "integer in %s does not fit in 32 bits\n",
                         archiveLabel(AH).c_str());
    }
    if (sign != 0)
        value = (uint32_t)0 - value;
    return (int)value;
}

// Stores the length and then the bytes, without a terminating zero. Null is stored as length -1
// and so stays distinct from the empty string, length 0; the dependency lists rely on this for
// their end mark. With 4-byte integers "abc" takes 5 + 3 = 8 bytes.
size_t WriteStr(ArchiveHandle *AH, const char *text)
{
    if (text == nullptr)
        return WriteInt(AH, -1);
    size_t len = strlen(text);
    // The length is stored as an int; a longer text would turn negative and could be taken for
    // null.
    if (len > (size_t)INT32_MAX)
        die_horribly(AH, "archiver", "text of %lu bytes is too long for an archive\n",
                     (unsigned long)len);
    size_t n = WriteInt(AH, (int)len);
    if (len > 0 && AH->ops.WriteBuf(AH, text, len) != len)
        die_horribly(AH, "archiver", "could not write to archive\n");
    return n + len;
}

// Returns a malloc'd string the caller frees, or null for length -1. Lengths below -1 are never
// written by WriteStr and mark a damaged archive.
char *ReadStr(ArchiveHandle *AH)
{
    int len = ReadInt(AH);
    if (len < -1)
        die_horribly(AH, "archiver", "invalid length (%d) in %s\n", len, archiveLabel(AH).c_str());
    if (len == -1)
        return nullptr;
    /* Read in pieces, so that a damaged length cannot make us allocate
     * more than the archive actually holds. */
    constexpr size_t PIECE = 65536;
    size_t want = (size_t)len;
    size_t have = 0;
    size_t alloc = (want < PIECE ? want : PIECE) + 1;
    char *buf = (char *)ah_malloc(alloc);
    // While the text is incomplete the handle owns the buffer, so FreeArchive can release it if a
    // read below ends in a failure. The pointer must be renewed after each realloc, and it is
    // cleared once the buffer goes to the caller.
    AH->pendingRead = buf;
    while (have < want) {
        size_t piece = want - have < PIECE ? want - have : PIECE;
        if (have + piece + 1 > alloc) {
            // Doubles the buffer, but to at least what this piece needs and at most the full text
            // plus its end. For 200000 bytes the sizes are 65537, 131074 and 200001; the last
            // piece of 3392 bytes then fits without growing.
            alloc = alloc * 2 > have + piece + 1 ? alloc * 2 : have + piece + 1;
            if (alloc > want + 1)
                alloc = want + 1;
            buf = (char *)ah_realloc(buf, alloc);
            AH->pendingRead = buf;
        }
        ReadBufChecked(AH, buf + have, piece);
        have += piece;
    }
    AH->pendingRead = nullptr;
    buf[have] = '\0';
    return buf;
}

// Writes the flag and then always eight bytes, lowest first, 9 in total. ReadOffset consumes
// offsetSize bytes, so the offset size written in the header has to agree with these eight.
size_t WriteOffset(ArchiveHandle *AH, int64_t position, int flag)
{
    AH->ops.WriteByte(AH, flag);
    uint64_t v = (uint64_t)position;
    for (int b = 0; b < 8; b++) {
        AH->ops.WriteByte(AH, (int)(v & 0xFF));
        v >>= 8;
    }
    return 9;
}

int ReadOffset(ArchiveHandle *AH, int64_t *position)
{
    *position = 0;
    // Before 1.7 flag and position share one integer: negative means unset, 0 means no data, and a
    // positive value is the position itself.
    if (AH->version < K_VERS_1_7) {
        int i = ReadInt(AH);
        if (i < 0)
            return DATA_POS_UNSET;
        if (i == 0)
            return DATA_NONE;
        *position = i;
        return DATA_POS_SET;
    }
    int flag = ReadByteChecked(AH);
    uint64_t v = 0;
    for (unsigned b = 0; b < AH->offsetSize; b++) {
        int byte = ReadByteChecked(AH);
        // As in ReadInt, bytes beyond the target's width must be zero, here beyond 64 bits.
        if (b < 8)
            v |= (uint64_t)byte << (8 * b);
        else if (byte != 0)
            die_horribly(AH, "archiver", "file offset in %s is too large\n",
                         archiveLabel(AH).c_str());
    }
    if (flag != DATA_POS_UNSET && flag != DATA_POS_SET && flag != DATA_NONE)
        die_horribly(AH, "archiver", "Unexpected data offset flag %d in %s\n", flag,
                     archiveLabel(AH).c_str());
    *position = (int64_t)v;
    return flag;
}

/* ---- Header and table of contents ---- */

namespace
{

/* An entry's dependencies: DumpIds as strings, ended by the null string.
 * The list grows by doubling a size_t capacity with the checked helpers,
 * so that no count in a damaged archive can wrap the size asked for. */
void readDependencies(ArchiveHandle *AH, TocEntry *te)
{
    size_t alloc = 0;
    char *tmp;
    while ((tmp = ReadStr(AH)) != nullptr) {
        // depCount is an int, so the count is stopped before it could overflow. tmp is freed
        // first, because ReadStr has already handed it over and FreeArchive can no longer reach
        // it.
        if (te->depCount == INT_MAX) {
            free(tmp);
            die_horribly(AH, "archiver", "too many dependencies in TOC entry %d of %s\n",
                         te->dumpId, archiveLabel(AH).c_str());
        }
        if ((size_t)te->depCount >= alloc) {
            // The capacity runs 100, 200, 400 and so on, and is cut to the exact count once the
            // end mark has been read.
            alloc = alloc == 0 ? 100 : zq_size_mul(alloc, 2);
            te->deps = realloc_array(te->deps, alloc, ah_realloc);
        }
        te->deps[te->depCount++] = atoi(tmp);
        free(tmp);
    }
    if (te->depCount > 0)
        te->deps = realloc_array(te->deps, (size_t)te->depCount, ah_realloc);
    else {
        // No dependencies: deps is null, not an empty allocation.
        free(te->deps);
        te->deps = nullptr;
    }
}

} // namespace

// The magic and six single bytes come first, because a reader must understand them before it knows
// the integer size. Everything after them uses WriteInt and WriteStr. Any change in order or
// number needs a new version and a matching gate in ReadHead.
void WriteHead(ArchiveHandle *AH)
{
    if (AH->ops.WriteBuf(AH, "DOVUZ", 5) != 5)
        die_horribly(AH, "archiver", "could not write to archive\n");
    AH->ops.WriteByte(AH, AH->versionMajor);
    AH->ops.WriteByte(AH, AH->versionMinor);
    AH->ops.WriteByte(AH, AH->versionRevision);
    AH->ops.WriteByte(AH, (int)AH->integerSize);
    AH->ops.WriteByte(AH, (int)AH->offsetSize);
    AH->ops.WriteByte(AH, (int)AH->format);
    WriteInt(AH, AH->compression);
    struct tm tm;
    localtime_r(&AH->createdAt, &tm);
    // The creation time is stored as local time fields, not as a number of seconds; ReadHead
    // rebuilds it with mktime in the reader's time zone.
    WriteInt(AH, tm.tm_sec);
    WriteInt(AH, tm.tm_min);
    WriteInt(AH, tm.tm_hour);
    WriteInt(AH, tm.tm_mday);
    WriteInt(AH, tm.tm_mon);
    WriteInt(AH, tm.tm_year);
    WriteInt(AH, tm.tm_isdst);
    // A live connection names the database; without one, the name already in the handle is
    // written.
    WriteStr(AH, AH->connection != nullptr ? WZdb(AH->connection) : AH->archiveDbName);
    WriteStr(AH, AH->serverVersionText);
    WriteStr(AH, DUMPER_VERSION);
}

void ReadHead(ArchiveHandle *AH)
{
    // With headerRead set, discoverArchiveFormat has already taken magic, fixed fields and format
    // code from a stream that cannot go back. Reading then continues with the compression field.
    if (!AH->headerRead) {
        char magic[5];
        ReadBufChecked(AH, magic, 5);
        if (memcmp(magic, "DOVUZ", 5) != 0)
            die_horribly(AH, "archiver", "did not find magic string in file header of %s\n",
                         archiveLabel(AH).c_str());
        readFixedHeader(AH, archiveLabel(AH), [AH]() { return ReadByteChecked(AH); });
        int fmt = ReadByteChecked(AH);
        // The format was chosen before this point, by the caller or by discovery, and its
        // functions are already installed, so a differing code cannot be followed any more.
        if (fmt != (int)AH->format)
            die_horribly(AH, "archiver",
                         "expected format (%d) differs from format found in %s (%d)\n",
                         (int)AH->format, archiveLabel(AH).c_str(), fmt);
    }
    if (AH->integerSize > 4)
        write_msg("archiver", "WARNING: archive was made on a machine with larger integers, "
                              "some operations may fail\n");

    // Stored as an integer since 1.4 and as a single byte in 1.2 and 1.3; older archives do not
    // store it.
    if (AH->version >= K_VERS_1_4)
        AH->compression = ReadInt(AH);
    else if (AH->version >= K_VERS_1_2)
        AH->compression = ReadByteChecked(AH);
    else
        AH->compression = Z_DEFAULT_COMPRESSION;

    if (AH->version >= K_VERS_1_4) {
        struct tm tm;
        memset(&tm, 0, sizeof tm);
        tm.tm_sec = ReadInt(AH);
        tm.tm_min = ReadInt(AH);
        tm.tm_hour = ReadInt(AH);
        tm.tm_mday = ReadInt(AH);
        tm.tm_mon = ReadInt(AH);
        tm.tm_year = ReadInt(AH);
        tm.tm_isdst = ReadInt(AH);
        AH->createdAt = mktime(&tm);
        // An invalid date is only worth a warning, as createdAt serves for information. Reading
        // continues with the database name.
        if (AH->createdAt == (time_t)-1)
            write_msg("archiver", "WARNING: invalid creation date in header\n");
        AH->archiveDbName = ReadStr(AH);
    }
    if (AH->version >= K_VERS_1_10) {
        AH->archiveServerVersion = ReadStr(AH);
        AH->archiveDumperVersion = ReadStr(AH);
    }
}

// Writes the count, then the entries in ring order. ReadToc reads the fields in the same sequence.
// OIDs and the withOids flag are stored as text, and the format's own fields come last in each
// entry.
void WriteToc(ArchiveHandle *AH)
{
    WriteInt(AH, AH->entryCount);
    for (TocEntry *te = AH->toc->next; te != AH->toc; te = te->next) {
        WriteInt(AH, te->dumpId);
        WriteInt(AH, te->hasData ? 1 : 0);
        char *tableoid = oidText(te->catalogId.tableoid);
        char *oid = oidText(te->catalogId.oid);
        WriteStr(AH, tableoid);
        WriteStr(AH, oid);
        free(tableoid);
        free(oid);
        WriteStr(AH, te->tag);
        WriteStr(AH, te->kind);
        WriteStr(AH, te->createText);
        WriteStr(AH, te->dropText);
        WriteStr(AH, te->copyText);
        WriteStr(AH, te->schema);
        WriteStr(AH, te->tablespace);
        WriteStr(AH, te->owner);
        WriteStr(AH, te->withOids ? "true" : "false");
        for (int i = 0; i < te->depCount; i++) {
            char buf[16];
            snprintf(buf, sizeof buf, "%d", te->deps[i]);
            WriteStr(AH, buf);
        }
        // The null string ends the dependency list; it is written for an empty list too, since no
        // count is stored.
        WriteStr(AH, nullptr);
        if (AH->ops.WriteExtraToc != nullptr)
            AH->ops.WriteExtraToc(AH, te);
    }
}

void ReadToc(ArchiveHandle *AH)
{
    int count = ReadInt(AH);
    if (count < 0)
        die_horribly(AH, "archiver", "invalid length (%d) in %s\n", count,
                     archiveLabel(AH).c_str());
    for (int i = 0; i < count; i++) {
        /* Linked at once, so that a failure part way leaves nothing that
         * FreeArchive cannot reach. */
        TocEntry *te = newTocEntry(AH);
        te->dumpId = ReadInt(AH);
        // Ids must be positive because wantedIds in RestoreOptions is indexed by DumpId - 1.
        if (te->dumpId <= 0)
            die_horribly(AH, "archiver",
                         "entry ID %d in %s out of range -- perhaps a corrupt TOC\n", te->dumpId,
                         archiveLabel(AH).c_str());
        if (te->dumpId > AH->highestDumpId)
            AH->highestDumpId = te->dumpId;
        te->hasData = ReadInt(AH) != 0;

        // Each gate skips a field that the archive's version does not have. Testing a wrong
        // version would misread everything that follows, as the fields carry no names or types.
        if (AH->version >= K_VERS_1_8) {
            char *tmp = ReadStr(AH);
            te->catalogId.tableoid = readOidText(tmp);
            free(tmp);
        }
        char *tmp = ReadStr(AH);
        te->catalogId.oid = readOidText(tmp);
        free(tmp);

        te->tag = emptyIfNull(ReadStr(AH));
        te->kind = emptyIfNull(ReadStr(AH));
        te->createText = emptyIfNull(ReadStr(AH));
        te->dropText = emptyIfNull(ReadStr(AH));
        // copyText, schema and tablespace may stay null, unlike tag, kind, owner and the two SQL
        // texts, which are made non-null.
        if (AH->version >= K_VERS_1_3)
            te->copyText = ReadStr(AH);
        if (AH->version >= K_VERS_1_6)
            te->schema = ReadStr(AH);
        if (AH->version >= K_VERS_1_10)
            te->tablespace = ReadStr(AH);
        te->owner = emptyIfNull(ReadStr(AH));
        if (AH->version >= K_VERS_1_9) {
            tmp = ReadStr(AH);
            te->withOids = tmp != nullptr && strcmp(tmp, "true") == 0;
            free(tmp);
        } else
            te->withOids = true;

        if (AH->version >= K_VERS_1_5)
            readDependencies(AH, te);

        if (AH->ops.ReadExtraToc != nullptr)
            AH->ops.ReadExtraToc(AH, te);

        ahlog(AH, 3, "read TOC entry %d (ID %d) for %s %s\n", i, te->dumpId, te->kind, te->tag);
    }
}

// Runs the data dumpers in ring order, each framed by the format's start and end functions; the
// BLOBS entry has a pair of its own. Entries without a dumper are skipped.
void WriteDataChunks(ArchiveHandle *AH)
{
    for (TocEntry *te = AH->toc->next; te != AH->toc; te = te->next) {
        if (te->dataDumper == nullptr)
            continue;
        // Set before start and cleared after end, so that data calls made anywhere in between find
        // their entry, and a call outside is refused by WriteData.
        AH->currentDataEntry = te;
        bool blobs = strcmp(te->kind, "BLOBS") == 0;
        auto start = blobs ? AH->ops.StartBlobs : AH->ops.StartData;
        auto end = blobs ? AH->ops.EndBlobs : AH->ops.EndData;
        if (start != nullptr)
            start(AH, te);
        te->dataDumper(AH, te->dataDumperArg);
        if (end != nullptr)
            end(AH, te);
        AH->currentDataEntry = nullptr;
    }
}

// A linear search through the ring; null when no entry has the id. Calling it for each entry of a
// large archive costs quadratic time.
TocEntry *getTocEntryByDumpId(ArchiveHandle *AH, DumpId id)
{
    for (TocEntry *te = AH->toc->next; te != AH->toc; te = te->next)
        if (te->dumpId == id)
            return te;
    return nullptr;
}

int TocIDRequired(ArchiveHandle *AH, DumpId id, RestoreOptions *ropt)
{
    TocEntry *te = getTocEntryByDumpId(AH, id);
    return te != nullptr ? _tocEntryRequired(te, ropt, true) : 0;
}

/* ---- Script text ---- */

int ahprintf(ArchiveHandle *AH, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    // Held by a unique_ptr, so the text is released however ahwrite leaves.
    std::unique_ptr<char, decltype(&free)> text(ah_vformat(format, args), free);
    va_end(args);
    size_t len = strlen(text.get());
    ahwrite(text.get(), 1, len, AH);
    return (int)len;
}

void ahprintLine(ArchiveHandle *AH, const char *prefix, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    char *text = ah_vformat(format, args);
    va_end(args);
    ScopedBuffer line;
    appendWZExpBufferStr(line, prefix);
    // The prefix, such as "-- ", covers a single line only. A line break inside the text would put
    // the rest of it outside the comment, where it would be run as SQL.
    appendSingleLine(line, text);
    appendWZExpBufferChar(line, '\n');
    free(text);
    // One test after all the appends is enough, as a buffer that ran out of memory stays marked as
    // broken.
    if (WZExpBufferBroken(line))
        die_horribly(AH, "archiver", "out of memory\n");
    ahwrite(line->data, 1, line->len, AH);
}

// Sends script text or data to one destination, tested in a fixed order: large object, compressed
// file, custom routine, database, plain file. The compressed case must precede the plain one,
// because output then holds a gzFile that fwrite cannot take. It returns the full length, since a
// short write is fatal.
size_t ahwrite(const void *data, size_t size, size_t count, ArchiveHandle *AH)
{
    size_t total = size * count;
    if (AH->writingLargeObject) {
        const unsigned char *p = (const unsigned char *)data;
        size_t left = total;
        // Fills the buffer and sends it until the rest fits. With a size of 10, 8 used and 5 more
        // bytes, 2 are copied, the buffer is sent and 3 remain. The loop relies on dump_lo_buf
        // resetting largeObjectUsed. An exactly full buffer waits for the next write.
        while (AH->largeObjectUsed + left > AH->largeObjectBufferSize) {
            size_t room = AH->largeObjectBufferSize - AH->largeObjectUsed;
            memcpy(AH->largeObjectBuffer + AH->largeObjectUsed, p, room);
            AH->largeObjectUsed += room;
            p += room;
            left -= room;
            dump_lo_buf(AH);
        }
        memcpy(AH->largeObjectBuffer + AH->largeObjectUsed, p, left);
        AH->largeObjectUsed += left;
        return total;
    }
    if (AH->outputCompressed) {
        size_t done = 0;
        while (done < total) {
            // gzwrite returns an int, so pieces are limited to 1 GiB to keep the result
            // comparable; 2.5 GiB go out in three calls.
            unsigned piece = total - done > (1u << 30) ? (1u << 30) : (unsigned)(total - done);
            int n = gzwrite((gzFile)AH->output, (const char *)data + done, piece);
            if (n != (int)piece)
                die_horribly(AH, "archiver", "could not write to %s: %s\n",
                             fileLabel("output file", AH->outputName, ACCESS_WRITE).c_str(),
                             gzReason((gzFile)AH->output));
            done += piece;
        }
        return total;
    }
    if (AH->scriptOut != nullptr) {
        if (AH->scriptOut(data, total, AH) != total)
            die_horribly(AH, "archiver", "could not write to custom output routine\n");
        return total;
    }
    if (RestoringToDB(AH)) {
        ExecuteSqlCommandBuf(AH, (const char *)data, total);
        return total;
    }
    size_t n = fwrite(data, 1, total, (FILE *)AH->output);
    if (n != total)
        die_horribly(AH, "archiver", "could not write to %s: %s\n",
                     fileLabel("output file", AH->outputName, ACCESS_WRITE).c_str(),
                     strerror(errno));
    return total;
}

// Redirects the output and returns the previous state, which the caller hands to ResetOutput. The
// target is the given name, else the open archive file, else the archive's name, else standard
// output.
OutputContext SetOutput(ArchiveHandle *AH, const char *fileName, int compression)
{
    OutputContext saved = {AH->output, AH->outputCompressed, AH->outputName};
    int fd = -1;
    const char *name = nullptr;
    if (fileName != nullptr)
        name = fileName;
    else if (AH->archiveFile != nullptr)
        fd = dup(fileno(AH->archiveFile));
    else if (AH->fileName != nullptr)
        name = AH->fileName;
    else
        fd = dup(fileno(stdout));
    /* Written to a copy of the archive file's descriptor: its name. */
    const char *shownName = name != nullptr || AH->archiveFile == nullptr ? name : AH->fileName;
    std::string label = fileLabel("output file", shownName, ACCESS_WRITE);
    if (name == nullptr && fd < 0)
        die_horribly(AH, "archiver", "could not open %s: %s\n", label.c_str(), strerror(errno));

    if (compression != 0) {
        /* zlib reads every digit of the mode, so the default level is
         * asked for by giving none. */
        char mode[16];
        // Level 6 gives "wb6". Level 0 does not come here, and -1 gives plain "wb", since its
        // digit would be read as level 1.
        if (compression >= 0 && compression <= 9)
            snprintf(mode, sizeof mode, "wb%d", compression);
        else
            snprintf(mode, sizeof mode, "wb");
        gzFile gz = name != nullptr ? gzopen(name, mode) : gzdopen(fd, mode);
        if (gz == nullptr)
            die_horribly(AH, "archiver", "could not open %s: %s\n", label.c_str(), strerror(errno));
        AH->output = gz;
        AH->outputCompressed = true;
    } else {
        FILE *f = name != nullptr ? fopen(name, "w") : fdopen(fd, "w");
        if (f == nullptr)
            die_horribly(AH, "archiver", "could not open %s: %s\n", label.c_str(), strerror(errno));
        AH->output = f;
        AH->outputCompressed = false;
    }
    // Only the pointer is kept, so the name must stay valid until ResetOutput.
    AH->outputName = shownName;
    return saved;
}

void ResetOutput(ArchiveHandle *AH, OutputContext saved)
{
    // Closes the redirected output with its error check first; closeOutput leaves standard output
    // in place, which the saved state then replaces.
    closeOutput(AH);
    AH->output = saved.output;
    AH->outputCompressed = saved.compressed;
    AH->outputName = saved.name;
}

bool checkSeek(FILE *file)
{
    off_t pos = ftello(file);
    if (pos < 0)
        return false;
    // A position alone does not prove that the stream can seek, so a real seek to the current
    // place is tried, which leaves the position unchanged.
    return fseeko(file, pos, SEEK_SET) == 0;
}

void dumpTimestamp(ArchiveHandle *AH, const char *label, time_t when)
{
    char buf[256];
    struct tm tm;
    localtime_r(&when, &tm);
    // strftime returns 0 when the result does not fit, and the buffer is then undefined, so
    // nothing is printed.
    if (strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S %Z", &tm) != 0) {
        ahprintLine(AH, "-- ", "%s %s", label, buf);
        ahprintf(AH, "\n");
    }
}

/* ---- Byte operations on a plain archive file ---- */

namespace
{

/* A read of the archive file that stopped short: a failure of the file,
 * unless it only reached the end. */
void checkArchiveFileRead(ArchiveHandle *AH)
{
    if (ferror_unlocked(AH->archiveFile))
        die_horribly(AH, "archiver", "could not read %s: %s\n", archiveLabel(AH).c_str(),
                     strerror(errno));
}

} // namespace

int archiveFileReadByte(ArchiveHandle *AH, int64_t *position)
{
    // The unlocked calls skip stdio's locking, so the archive file must stay with one thread.
    // position counts only bytes delivered; at the end EOF goes to the caller, whereas a read
    // error is fatal.
    int b = getc_unlocked(AH->archiveFile);
    if (b != EOF)
        (*position)++;
    else
        checkArchiveFileRead(AH);
    return b;
}

size_t archiveFileWriteBuf(ArchiveHandle *AH, const char *module, int64_t *position,
                           const void *buf, size_t length)
{
    size_t n = fwrite_unlocked(buf, 1, length, AH->archiveFile);
    if (n != length)
        die_horribly(AH, module, "could not write to %s: %s\n", archiveLabel(AH).c_str(),
                     strerror(errno));
    *position += (int64_t)n;
    return n;
}

size_t archiveFileReadBuf(ArchiveHandle *AH, int64_t *position, void *buf, size_t length)
{
    // A short count at the end of the file is returned, not treated as fatal; the caller decides.
    // position advances by what really arrived.
    size_t n = fread_unlocked(buf, 1, length, AH->archiveFile);
    *position += (int64_t)n;
    if (n != length)
        checkArchiveFileRead(AH);
    return n;
}

/* ---- Releasing an archive ---- */

void closeFileQuietly(FILE *file)
{
    // Standard streams are left open, as they do not belong to the archive. The result of fclose
    // is ignored: this serves release, where nothing is left to report to.
    if (file != nullptr && file != stdin && file != stdout)
        fclose(file);
}

// Releases a handle in any state, including one abandoned during allocAH, hence the tests for
// null. No failures are reported. outputName and the dumper arguments are not freed, because the
// handle only borrows them.
void FreeArchive(ArchiveHandle *AH)
{
    if (AH == nullptr)
        return;
    // The format goes first, while its formatState, the entries and the archive file still exist.
    if (AH->ops.Release != nullptr)
        AH->ops.Release(AH);
    releaseOwnerRights(AH);
    closeFileQuietly(AH->archiveFile);
    if (AH->output != nullptr && AH->output != stdout) {
        if (AH->outputCompressed)
            gzclose((gzFile)AH->output);
        else
            fclose((FILE *)AH->output);
    }
    if (AH->connection != nullptr)
        WZfinish(AH->connection);
    if (AH->toc != nullptr) {
        TocEntry *te = AH->toc->next;
        while (te != nullptr && te != AH->toc) {
            // Saved before the entry is freed, as te->next cannot be read afterwards.
            TocEntry *next = te->next;
            for (char *text : {te->tag, te->schema, te->tablespace, te->owner, te->kind,
                               te->createText, te->dropText, te->copyText})
                free(text);
            free(te->deps);
            free(te->formatEntryData);
            free(te);
            te = next;
        }
        free(AH->toc);
    }
    for (char *text : {AH->serverVersionText, AH->archiveServerVersion, AH->archiveDumperVersion,
                       AH->archiveDbName, AH->fileName, AH->currentUser, AH->currentSchema,
                       AH->currentTablespace, AH->pendingRead})
        free(text);
    free(AH->sniffBuffer);
    free(AH->largeObjectBuffer);
    free(AH->formatState);
    destroyWZExpBuffer(AH->statementBuffer);
    destroyWZExpBuffer(AH->copyLineBuffer);
    destroyWZExpBuffer(AH->splitter.dollarTag);
    destroyWZExpBuffer(AH->triggersOffBefore);
    destroyWZExpBuffer(AH->tablesAddedTo);
    if (archive_last_handle == AH)
        archive_last_handle = nullptr;
    free(AH);
}
