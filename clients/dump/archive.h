/*
 * The dump archive as the programs see it.
 *
 * zq_export builds an archive by adding entries (one object's SQL, or one
 * table's data through a data dumper that runs later) and closes it, which
 * writes the file; for a plain script it runs RestoreArchive over an
 * archive of the null format instead, which prints every entry as SQL.
 * zq_import opens an archive, lists it or restores it.  Everything behind
 * this header (the formats, the restore driver, the statement splitter) is
 * the archive layer's own (archive_internal.h).
 *
 * Failures of the archive layer print a message and end the program with
 * status 1; nothing here returns an error to the caller.
 */
#ifndef ZQ_CLIENTS_DUMP_ARCHIVE_H
#define ZQ_CLIENTS_DUMP_ARCHIVE_H

#include <cstddef>

#include "clients/libwz/libwz.h"

/* Number of one object or entry in a dump: positive, unique per archive,
 * given in creation order. */
typedef int DumpId;

/* A catalog row's identity: the catalog table's OID and the row's OID
 * (both 0 when unknown). */
struct CatalogId {
    Oid tableoid;
    Oid oid;
};

/* The archive's format; the values are stored in the archive header. */
enum ArchiveFormat {
    archUnknown = 0, /* reading: find it from the file */
    archCustom = 1,  /* one file, data compressed with zlib */
    archFiles = 2,   /* a main file and one file per table's data */
    archTar = 3,     /* a tar file with a restore script */
    archNull = 4     /* plain SQL script; written only */
};

/* The part of an archive that the programs use. */
struct Archive {
    int verbose;               /* progress messages on standard error */
    char *serverVersionText;   /* the connected server's version string */
    int serverVersion;         /* the same as major * 10000 + minor * 100 + rev */
    int minServerVersion;      /* accepted server versions */
    int maxServerVersion;
    bool stopOnError;          /* a failed command of a restore ends the program */
    int errorCount;            /* failed commands passed over */
    int encoding;              /* the encoding the archive's SQL text is in: the dump's
                                * client encoding (its ENCODING entry when read), made
                                * the quoting encoding where it is learnt, so that what
                                * the restore writes is quoted by its characters */
};

/* Writes an entry's data while the archive is written: table rows through
 * WriteData/archputs/archprintf, large objects between StartBlob and
 * EndBlob.  Returns 1. */
typedef int (*DataDumperPtr)(Archive *archive, void *arg);

/* What a restore does (zq_import's options; zq_export fills it for plain
 * output).  NewRestoreOptions returns it zeroed. */
struct RestoreOptions {
    int createDatabase;  /* run the DATABASE entry and connect to it (-C) */
    int noOwner;         /* no ownership commands (-O) */
    int disableTriggers; /* disable triggers around data in a data-only restore */
    int useSessionAuth;  /* ownership by SET SESSION AUTHORIZATION */
    char *superuser;     /* user for disabling triggers (-S); null: the session's */
    int dataOnly;        /* -a */
    int dropFirst;       /* -c */
    char *outputFile;    /* -f */
    int schemaOnly;      /* -s */
    int verbose;         /* -v */
    int skipPrivileges;  /* -x */
    int listOnly;        /* -l */
    char *listFile;      /* -L */
    ArchiveFormat format;
    char *formatName;    /* the -F argument */
    int selectByName;    /* any of -n, -t, -T, -P, -I */
    int selectIndexes;
    int selectFunctions;
    int selectTriggers;
    int selectTables;
    char *indexName;
    char *functionName;
    char *tableName;
    char *schemaName;
    char *triggerName;
    int toDatabase;      /* restore into a database (-d) */
    char *dbName;
    char *port;
    char *host;
    char *userName;
    int ignoreVersion;   /* -i */
    int promptPassword;  /* -W, -u */
    bool stopOnError;    /* -e */
    bool *wantedIds;     /* by DumpId - 1: entries named in the list file */
    bool listedOnly;     /* restore only the wanted entries */
    int compression;     /* compression of the script output */
    bool quietWarnings;  /* do not repeat the dump's WARNING entries */
};

/* The program's name, used as the prefix of every message; main sets it
 * before anything else. */
extern const char *progname;

/* A new archive for writing (null or empty file name: standard output).
 * compression: -1 the format's default, 0 none, 1 to 9. */
Archive *CreateArchive(const char *fileName, ArchiveFormat format, int compression);

/* An archive for reading (null or empty file name: standard input), its
 * header and table of contents loaded; archUnknown finds the format. */
Archive *OpenArchive(const char *fileName, ArchiveFormat format);

/* Finishes the archive (when writing, writes it out) and closes it. */
void CloseArchive(Archive *archive);

/* Appends an entry.  tag, owner, kind, createText and dropText must be
 * given; schema, tablespace and copyText may be null.  All texts and the
 * dependency array are copied.  dumper (with dumperArg) writes the entry's
 * data later; null for an entry without data. */
void ArchiveEntry(Archive *archive, CatalogId catalogId, DumpId dumpId, const char *tag,
                  const char *schema, const char *tablespace, const char *owner, bool withOids,
                  const char *kind, const char *createText, const char *dropText,
                  const char *copyText, const DumpId *deps, int depCount, DataDumperPtr dumper,
                  void *dumperArg);

/* Table or large-object data, only from inside a data dumper. */
size_t WriteData(Archive *archive, const void *data, size_t length);
/* WriteData of a text; return the length written. */
int archputs(const char *text, Archive *archive);
int archprintf(Archive *archive, const char *format, ...) __attribute__((format(printf, 2, 3)));

/* Around one large object's data inside the BLOBS entry's dumper. */
int StartBlob(Archive *archive, Oid oid);
int EndBlob(Archive *archive, Oid oid);

/* "progname: [module] message" on standard error ("progname: message"
 * with a null module). */
void write_msg(const char *module, const char *format, ...) __attribute__((format(printf, 2, 3)));

/* Prints the message like write_msg; with an archive also "*** aborted
 * because of error" when verbose, and closes its connection; exits 1. */
[[noreturn]] void exit_horribly(Archive *archive, const char *module, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

/* A zeroed RestoreOptions (malloc'd; lives for the program). */
RestoreOptions *NewRestoreOptions();

/* Prints the archive as SQL (to options->outputFile or standard output)
 * or, with toDatabase, runs it on a new connection. */
void RestoreArchive(Archive *archive, RestoreOptions *options);

/* zq_import -l: the table of contents as a list file. */
void PrintTOCSummary(Archive *archive, RestoreOptions *options);

/* zq_import -L: reorders the entries and selects those of options->listFile. */
void SortTocFromFile(Archive *archive, RestoreOptions *options);

/* True when the options select entries (by name or by a list file) and
 * no entry of the archive is selected. */
bool TocSelectionEmpty(Archive *archive, RestoreOptions *options);

/* Connects the archive (prompting for the password when asked or when the
 * server wants one), checks the server version against the archive's
 * accepted range unless ignoreVersion, and keeps the connection in the
 * archive.  Ends the program on failure. */
WZconn *ConnectDatabase(Archive *archive, const char *dbname, const char *host, const char *port,
                        const char *user, bool promptPassword, bool ignoreVersion);

#endif
