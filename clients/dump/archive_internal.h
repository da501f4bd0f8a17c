/*
 * The archive layer's own view of an archive: the handle, the table of
 * contents, the format operations and the routines the format modules,
 * the restore driver and the database side share.
 *
 * File format (every format but the plain script stores it):
 *   header:  "DOVUZ", major 1, minor 10, revision 0, integer size 4,
 *            offset size 8, format code, compression (integer), creation
 *            time (7 integers), database name, server version, dumper
 *            version (strings)
 *   TOC:     entry count, then per entry dumpId, hasData, catalog table
 *            OID, object OID, tag, kind, createText, dropText, copyText,
 *            schema, tablespace, owner, "true"/"false" for WITH OIDS, the
 *            dependencies as strings ended by a null string, and the
 *            format's own data
 *   integer: sign byte and integerSize bytes, least significant first
 *   string:  integer length (-1 for null) and the bytes
 *   offset:  flag byte and 8 bytes of position
 * Older archives (back to 1.0) are read with the version gates of
 * archive_core.cpp.
 *
 * Nothing read from an archive is trusted: the readers check every length
 * and count, never allocate more than the file has delivered, and report
 * an archive that ends early as "unexpected end of file".
 */
#ifndef ZQ_CLIENTS_DUMP_ARCHIVE_INTERNAL_H
#define ZQ_CLIENTS_DUMP_ARCHIVE_INTERNAL_H

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include <zlib.h>

#include "clients/dump/archive.h"
#include "port/typed_alloc.h"
#include "port/zq_mbtext_copy.h"

/* Archive format version written. */
constexpr int K_VERS_MAJOR = 1;
constexpr int K_VERS_MINOR = 10;
constexpr int K_VERS_REV = 0;

constexpr int MAKE_ARCHIVE_VERSION(int major, int minor, int rev)
{
    return (major * 256 + minor) * 256 * 256 + rev * 256;
}
constexpr int K_VERS_1_0 = MAKE_ARCHIVE_VERSION(1, 0, 0);
constexpr int K_VERS_1_2 = MAKE_ARCHIVE_VERSION(1, 2, 0);
constexpr int K_VERS_1_3 = MAKE_ARCHIVE_VERSION(1, 3, 0);
constexpr int K_VERS_1_4 = MAKE_ARCHIVE_VERSION(1, 4, 0);
constexpr int K_VERS_1_5 = MAKE_ARCHIVE_VERSION(1, 5, 0);
constexpr int K_VERS_1_6 = MAKE_ARCHIVE_VERSION(1, 6, 0);
constexpr int K_VERS_1_7 = MAKE_ARCHIVE_VERSION(1, 7, 0);
constexpr int K_VERS_1_8 = MAKE_ARCHIVE_VERSION(1, 8, 0);
constexpr int K_VERS_1_9 = MAKE_ARCHIVE_VERSION(1, 9, 0);
constexpr int K_VERS_1_10 = MAKE_ARCHIVE_VERSION(1, 10, 0);
constexpr int K_VERS_MAX = MAKE_ARCHIVE_VERSION(1, 10, 255);

/* Written integer and offset sizes (stored values, not the host's). */
constexpr unsigned ARCHIVE_INTEGER_SIZE = 4;
constexpr unsigned ARCHIVE_OFFSET_SIZE = 8;

/* The program version recorded in archives and checked against servers. */
constexpr const char *DUMPER_VERSION = "8.1.3";

/* Size of the large-object buffer each format allocates. */
constexpr size_t LOBBUFSIZE = 16384;

/* Mode of lo_open for writing restored large objects. */
constexpr int INV_WRITE_MODE = 131072;

enum ArchiveAccess { ACCESS_WRITE = 0, ACCESS_READ = 1 };

enum RestoreStage { STAGE_NONE = 0, STAGE_INIT = 1, STAGE_ENTRIES = 2, STAGE_FINISH = 3 };

/* Requirement bits of an entry in a restore. */
constexpr int NEED_SCHEMA = 1;
constexpr int NEED_DATA = 2;

/* Data-position flags of an offset. */
constexpr int DATA_POS_UNSET = 1;
constexpr int DATA_POS_SET = 2;
constexpr int DATA_NONE = 3;

struct ArchiveHandle;
struct TocEntry;
struct OwnerRights;

/* The format operations, in slot order; a null slot is skipped. */
struct ArchiveFormatOps {
    void (*ArchiveEntry)(ArchiveHandle *AH, TocEntry *te);
    void (*StartData)(ArchiveHandle *AH, TocEntry *te);
    size_t (*WriteData)(ArchiveHandle *AH, const void *data, size_t length);
    void (*EndData)(ArchiveHandle *AH, TocEntry *te);
    int (*WriteByte)(ArchiveHandle *AH, int byte);
    int (*ReadByte)(ArchiveHandle *AH); /* the byte, or EOF */
    size_t (*WriteBuf)(ArchiveHandle *AH, const void *buf, size_t length);
    size_t (*ReadBuf)(ArchiveHandle *AH, void *buf, size_t length);
    void (*Close)(ArchiveHandle *AH);
    void (*WriteExtraToc)(ArchiveHandle *AH, TocEntry *te);
    void (*ReadExtraToc)(ArchiveHandle *AH, TocEntry *te);
    void (*PrintExtraToc)(ArchiveHandle *AH, TocEntry *te);
    void (*PrintTocData)(ArchiveHandle *AH, TocEntry *te, RestoreOptions *ropt);
    void (*StartBlobs)(ArchiveHandle *AH, TocEntry *te);
    void (*EndBlobs)(ArchiveHandle *AH, TocEntry *te);
    void (*StartBlob)(ArchiveHandle *AH, TocEntry *te, Oid oid);
    void (*EndBlob)(ArchiveHandle *AH, TocEntry *te, Oid oid);
    /* Closes the format's files and compression streams and frees what
     * its per-entry data own (FreeArchive frees the records themselves). */
    void (*Release)(ArchiveHandle *AH);
};

/* The statement splitter of a restore into a database (restore_db.cpp). */
enum SplitState {
    SPLIT_NORMAL = 0,
    SPLIT_LINE_COMMENT = 1,
    SPLIT_BLOCK_COMMENT = 2,
    SPLIT_QUOTE = 3,
    SPLIT_E_QUOTE = 4,
    SPLIT_IDENT = 5,
    SPLIT_DOLLAR_TAG = 6,
    SPLIT_DOLLAR_BODY = 7
};

struct SplitterState {
    /* The multibyte character being passed over: its later bytes may
     * equal quotes or backslashes in some encodings and are never
     * examined; text may end inside a character and go on in the next
     * piece. */
    ZqMbStep character;
    SplitState scanState;
    char lastChar;          /* previous character; NUL at a statement's start */
    bool backslashPending;  /* in a literal, after an unpaired backslash */
    int parenDepth;
    WZExpBuffer dollarTag;  /* "$tag" being read or matched */
    size_t minTagEnd;       /* buffer length from which the closing tag can end */
};

/* One object, or one table's data. */
struct TocEntry {
    TocEntry *prev;
    TocEntry *next;
    CatalogId catalogId;
    DumpId dumpId;
    bool hasData;
    char *tag;
    char *schema;      /* null: none */
    char *tablespace;  /* null: none or unknown; "": the database default */
    char *owner;
    bool withOids;
    char *kind;
    char *createText;
    char *dropText;
    char *copyText;    /* null: none */
    DumpId *deps;
    int depCount;
    DataDumperPtr dataDumper;
    void *dataDumperArg;
    void *formatEntryData;
};

/* A routine that takes script text in place of the output stream. */
typedef size_t (*ScriptOutPtr)(const void *data, size_t length, ArchiveHandle *AH);

/* The whole state of an archive; its first part is the public Archive. */
struct ArchiveHandle : Archive {
    int versionMajor, versionMinor, versionRevision;
    int version; /* set when an archive is read */
    char *archiveServerVersion;
    char *archiveDumperVersion;
    int logLevel;
    unsigned integerSize;
    unsigned offsetSize;
    ArchiveFormat format;
    SplitterState splitter;
    WZExpBuffer statementBuffer;
    time_t createdAt;
    bool headerRead;           /* sniffing consumed the header's fixed fields */
    unsigned char *sniffBuffer;
    size_t sniffBufferSize;
    size_t sniffLength;
    int64_t sniffPosition;
    ArchiveFormatOps ops;
    ScriptOutPtr scriptOut;
    char *archiveDbName;
    bool passwordRequired;
    WZconn *connection;
    bool inCopyData;
    bool copyInProgress;
    WZExpBuffer copyLineBuffer; /* COPY lines not sent yet, then an incomplete one */
    size_t copyLineStart;       /* where the incomplete line starts in it */
    ZqCopyLineScan copyLine;    /* scanning the incomplete line */
    int largeObjectFd;
    bool writingLargeObject;
    bool largeObjectFailed;    /* its content is passed over (restoring into a database) */
    bool largeObjectSavepoint; /* it is made under a savepoint */
    int largeObjectCount;
    char *fileName;
    FILE *archiveFile;
    void *output;              /* FILE *, or gzFile when outputCompressed */
    bool outputCompressed;
    const char *outputName;    /* its file's name, for messages; null: standard output */
    TocEntry *toc;             /* sentinel of the ring */
    int entryCount;
    DumpId highestDumpId;
    TocEntry *currentDataEntry;
    int compression;
    ArchiveAccess mode;
    void *formatState;
    RestoreOptions *restoreOptions;
    char *currentUser;
    char *currentSchema;
    char *currentTablespace;
    signed char currentWithOids;
    unsigned char *largeObjectBuffer;
    size_t largeObjectUsed;
    size_t largeObjectBufferSize;
    bool omitEntryComments;
    bool dropsIssued;              /* -c has dropped something: no failure is fatal that the
                                    * rest of the restore could survive */
    bool inDropPass;               /* -c is dropping (foundNothingToDrop) */
    int dropsFoundNothing;         /* drops that found their object missing */
    WZExpBuffer triggersOffBefore; /* statements that turn off again, after a table's
                                    * data, the triggers that were off before it */
    WZExpBuffer tablesAddedTo;     /* tables whose restored rows went in beside rows they
                                    * held already, each name ended by a NUL */
    OwnerRights *ownerRights;      /* what the archive shows of owners' rights on schemas
                                    * (restore_owner.cpp); null until asked */
    RestoreStage stage, reportedStage;
    TocEntry *currentEntry, *reportedEntry;
    char *pendingRead; /* a string being read (ReadStr), until it is complete */
};

/* Where script output went before SetOutput, for ResetOutput. */
struct OutputContext {
    void *output;
    bool compressed;
    const char *name;
};

/* Ends the program with the status (1 for every failure).  Tests and the
 * fuzzing harness install a routine that does not return to the caller
 * (it throws); by default the process exits. */
extern void (*archive_exit_hook)(int status);

/* Releases everything an archive holds, its open files and compression
 * streams and all its memory, also when a failure left it half built.
 * The fuzzing harness frees each archive it reads with it; the programs
 * never need it, since they end with their archive. */
void FreeArchive(ArchiveHandle *AH);
/* The handle made last (after a failure, the way to reach it). */
extern ArchiveHandle *archive_last_handle;
/* Closes a file unless it is standard input or output, ignoring errors. */
void closeFileQuietly(FILE *file);

/* A buffer of one scope, freed when the scope ends, also when a failure
 * unwinds it: the exit routine that tests and the fuzzing harness install
 * throws through the code that was building a text.  Stands for the
 * WZExpBuffer it holds (null when memory ran out, which WZExpBufferBroken
 * tells). */
class ScopedBuffer
{
  public:
    ScopedBuffer() : buf_(createWZExpBuffer()) {}
    ~ScopedBuffer() { destroyWZExpBuffer(buf_); }
    ScopedBuffer(const ScopedBuffer &) = delete;
    ScopedBuffer &operator=(const ScopedBuffer &) = delete;
    operator WZExpBuffer() const { return buf_; }
    WZExpBuffer operator->() const { return buf_; }

  private:
    WZExpBuffer buf_;
};

/* ---- Messages (archive_core.cpp) ---- */
[[noreturn]] void die_horribly(ArchiveHandle *AH, const char *module, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
void warn_or_die_horribly(ArchiveHandle *AH, const char *module, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
void ahlog(ArchiveHandle *AH, int level, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

/* A file as messages name it: what it is and its name in quotes
 * ("input file \"a.dump\""), or "standard input" / "standard output"
 * when it has no name. */
std::string fileLabel(const char *what, const char *name, ArchiveAccess access);
/* The archive file as messages name it. */
std::string archiveLabel(const ArchiveHandle *AH);
/* The system's reason for the failure of a gzip stream (the C library's
 * when the stream failed on its file, else zlib's). */
const char *gzReason(gzFile stream);

/* ---- Memory: failures end the program with "out of memory" (a size that
 * overflows too); the allocators the typed helpers of port/typed_alloc.h
 * take ---- */
void *ah_malloc(size_t size);
void *ah_calloc(size_t count, size_t size);
char *ah_strdup(const char *text); /* null stays null */

/* ---- Primitive encodings ---- */
size_t WriteInt(ArchiveHandle *AH, int value);
int ReadInt(ArchiveHandle *AH);
size_t WriteStr(ArchiveHandle *AH, const char *text);
char *ReadStr(ArchiveHandle *AH); /* malloc'd; null for the null string */
size_t WriteOffset(ArchiveHandle *AH, int64_t position, int flag);
int ReadOffset(ArchiveHandle *AH, int64_t *position);
/* One byte of the archive; "unexpected end of file" at its end. */
int ReadByteChecked(ArchiveHandle *AH);

/* Byte operations on AH->archiveFile for the formats that keep the table
 * of contents in a plain file (custom, files), counting bytes moved in
 * *position.  The programs have one thread: the stream is not locked. */
int archiveFileReadByte(ArchiveHandle *AH, int64_t *position);
size_t archiveFileWriteBuf(ArchiveHandle *AH, const char *module, int64_t *position,
                           const void *buf, size_t length);
size_t archiveFileReadBuf(ArchiveHandle *AH, int64_t *position, void *buf, size_t length);

/* ---- Header and table of contents ---- */
void WriteHead(ArchiveHandle *AH);
void ReadHead(ArchiveHandle *AH);
void WriteToc(ArchiveHandle *AH);
void ReadToc(ArchiveHandle *AH);
void WriteDataChunks(ArchiveHandle *AH);
TocEntry *getTocEntryByDumpId(ArchiveHandle *AH, DumpId id);
int TocIDRequired(ArchiveHandle *AH, DumpId id, RestoreOptions *ropt);
/* True when the 512-byte block is a tar header this layer can read (its
 * checksum holds and it has a ustar magic). */
bool isValidTarHeader(const unsigned char *header);

/* ---- Script text ---- */
int ahprintf(ArchiveHandle *AH, const char *format, ...) __attribute__((format(printf, 2, 3)));
/* Writes prefix, the formatted text and a newline as one line: every CR and
 * LF in the text becomes a blank.  Every script comment line and listing
 * line that carries a name goes through here, so no name from the catalogs
 * (or from an archive) can start a line of its own. */
void ahprintLine(ArchiveHandle *AH, const char *prefix, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
size_t ahwrite(const void *data, size_t size, size_t count, ArchiveHandle *AH);
OutputContext SetOutput(ArchiveHandle *AH, const char *fileName, int compression);
void ResetOutput(ArchiveHandle *AH, OutputContext saved);
bool checkSeek(FILE *file);
void dumpTimestamp(ArchiveHandle *AH, const char *label, time_t when);
/* Formats like vsnprintf into a malloc'd text that fits. */
char *ah_vformat(const char *format, va_list args);

/* ---- Formats ---- */
void InitArchiveFmt_Custom(ArchiveHandle *AH);
void InitArchiveFmt_Files(ArchiveHandle *AH);
void InitArchiveFmt_Tar(ArchiveHandle *AH);
void InitArchiveFmt_Null(ArchiveHandle *AH);

/* ---- Restore driver (restore.cpp) ---- */
int _tocEntryRequired(TocEntry *te, RestoreOptions *ropt, bool includePrivileges);
bool RestoringToDB(ArchiveHandle *AH);
void StartRestoreBlobs(ArchiveHandle *AH);
void StartRestoreBlob(ArchiveHandle *AH, Oid oid);
void EndRestoreBlob(ArchiveHandle *AH, Oid oid);
void EndRestoreBlobs(ArchiveHandle *AH);
void dump_lo_buf(ArchiveHandle *AH);
/* Under -c, writes to the script the statement that unlinks the large
 * object with this OID if it is there, before it is made again. */
void printUnlinkIfCleaning(ArchiveHandle *AH, Oid oid);

/* Whether a failed command of -c's drop pass only found an object it
 * names missing (its SQLSTATE says that a table, schema, function, column
 * or other object does not exist): no error of the restore, since there
 * is nothing to drop. */
bool foundNothingToDrop(ArchiveHandle *AH, const WZresult *res);

/* ---- Who makes each object (restore_owner.cpp) ---- */
/* The kinds of entry whose objects have an owner that ALTER ... OWNER TO
 * sets. */
bool ownedByAlter(const char *kind);
/* Under -X use-set-session-authorization: an entry runs as the restoring
 * user (it makes nothing with an owner of its own), in its owner's session
 * (the archive shows the owner may make it), or as the restoring user
 * followed by ALTER ... OWNER TO. */
enum class SessionOwnership { RestoringUser, OwnerSession, OwnerTo };
SessionOwnership sessionOwnership(ArchiveHandle *AH, const TocEntry *te);
/* Forgets what sessionOwnership learnt of the archive (at the end of a
 * restore, whose options it depends on). */
void releaseOwnerRights(ArchiveHandle *AH);

/* ---- The database side (restore_db.cpp) ---- */
int ReconnectToServer(ArchiveHandle *AH, const char *dbname, const char *user);
/* Runs one statement; returns whether it succeeded (a failure is reported
 * and counted, or ends the program with -e). */
bool RunSqlCommand(ArchiveHandle *AH, const char *sql, const char *description);
int ExecuteSqlCommandBuf(ArchiveHandle *AH, const char *data, size_t length);
/* Sends the complete COPY lines still collected (at the end of a table's
 * data, whether or not it ended the COPY). */
void SendCopyData(ArchiveHandle *AH);
void StartTransaction(ArchiveHandle *AH);
void CommitTransaction(ArchiveHandle *AH);

#endif
