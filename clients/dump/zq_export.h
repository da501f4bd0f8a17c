/*
 * What zq_export's modules share: the program's options and session, the
 * session routines every catalog reader uses, the readers and the
 * generators.
 *
 *   zq_export.cpp          parsing the options and the main line
 *   dump_session.cpp       the options and session, the session routines
 *   dump_registry.cpp      object registry, schema loading, dependencies
 *   dump_sort.cpp          the dependency sort
 *   dump_queries.cpp       the catalog queries for every server version
 *   dump_read_global.cpp   readers of schemas, types, functions, ...
 *   dump_read_table.cpp    readers of tables and their parts, comments
 *   dump_gen_type.cpp      SQL of schemas, types, languages; comments,
 *                          privileges, the ENCODING and DATABASE entries
 *   dump_gen_table.cpp     SQL of tables, views, sequences and their parts
 *   dump_gen_func.cpp      SQL of functions, casts, operators, aggregates
 *   dump_data.cpp          table data and large objects
 *   dump_text.cpp          the dump's text checked in its encoding
 *
 * Server versions are major * 10000 + minor * 100 + revision (8.1.3 =
 * 80103); the one connected to is exportSession.fout->serverVersion.
 */
#ifndef ZQ_CLIENTS_DUMP_ZQ_EXPORT_H
#define ZQ_CLIENTS_DUMP_ZQ_EXPORT_H

#include "clients/dump/dumpobjects.h"
#include "clients/libwz/libwz.h"
#include "clients/libwz/wzexpbuffer.h"
#include "port/zq_mbtext.h"

/* ---- Options and session (one dump per process) ---- */

/* What the command line asks for.  zq_export's parse and validate steps
 * fill it before anything connects; from then on it is only read, through
 * exportOptions. */
struct ExportOptions {
    /* Output */
    const char *filename = nullptr; /* -f; null: standard output */
    const char *format = "p";       /* -F: c, f, p or t (any case) */
    int compressLevel = -1;         /* -Z; -1: the format's default */
    bool verbose = false;           /* -v */
    /* Connection */
    const char *dbname = nullptr;
    const char *host = nullptr;     /* -h */
    const char *port = nullptr;     /* -p */
    const char *username = nullptr; /* -U, -u */
    bool forcePassword = false;     /* -W, -u */
    bool ignoreVersion = false;     /* -i */
    const char *encoding = nullptr; /* -E */
    /* What is dumped */
    bool dataOnly = false;                  /* -a */
    bool schemaOnly = false;                /* -s */
    const char *selectTableName = nullptr;  /* -t */
    const char *selectSchemaName = nullptr; /* -n */
    bool outputBlobs = true;                /* large objects: not with -s, -t or -n */
    bool oids = false;                      /* -o */
    bool aclsSkip = false;                  /* -x */
    /* How table data and functions are written */
    bool dumpInserts = false;          /* -d, -D */
    bool attrNames = false;            /* -D */
    bool disableDollarQuoting = false; /* -X disable-dollar-quoting */
    /* The plain script's restore options */
    bool outputClean = false;              /* -c */
    bool outputCreate = false;             /* -C */
    bool outputNoOwner = false;            /* -O */
    const char *outputSuperuser = nullptr; /* -S */
    bool disableTriggers = false;          /* -X disable-triggers */
    bool useSessionAuth = false;           /* -X use-set-session-authorization */
};
extern const ExportOptions &exportOptions;
void setExportOptions(const ExportOptions &options);

/* The dump in progress. */
struct ExportSession {
    Archive *fout = nullptr;
    WZconn *conn = nullptr;
    /* Servers before 7.3: the OIDs above it are the user's objects. */
    Oid lastBuiltinOid = 0;
    /* The subquery that names an owner's role, for the server's version. */
    const char *ownerSubquery = "";
    /* The dump's encoding as the session names it (SHOW client_encoding),
     * for the ENCODING entry. */
    const char *encodingName = nullptr;
};
extern ExportSession exportSession;

/* The version of the server being dumped. */
int remoteVersion(void);
/* The encoding of the dump's text: the client encoding of the dump's
 * connection (-E, or what the session chose), in which every literal and
 * name of the dump is quoted (the quoting encoding of dumputils.h). */
int dumpTextEncoding(void);
/* The name of the database being dumped, as text of the dump's encoding. */
const char *dumpedDatabaseName(void);

/* ---- The dump's text (dump_text.cpp) ----
 *
 * Every text the dump writes must be valid in its encoding; what is not
 * ends the dump with a message naming what was being dumped: a kind
 * ("table", "view", "data of table"), its schema and name, and the
 * column of a table's data or default. */
struct DumpingWhat {
    const char *kind = nullptr; /* null: nothing is named */
    const char *schema = nullptr;
    const char *name = nullptr;
    const char *column = nullptr;
};
/* What is being dumped, for as long as the scope lasts. */
class DumpingScope
{
  public:
    explicit DumpingScope(const DumpingWhat &what);
    ~DumpingScope();
    DumpingScope(const DumpingScope &) = delete;
    DumpingScope &operator=(const DumpingScope &) = delete;

  private:
    DumpingWhat saved_;
};
DumpingWhat dumpingObject(const DumpableObject *dobj);
const char *dumpObjectKind(const DumpableObject *dobj);
/* The column of the table data being dumped (INSERT values). */
void setDumpingColumn(const char *column);
/* Appends what is being dumped ("view \"public.v\""); false when nothing
 * is named. */
bool describeDumping(WZExpBuffer buf);
/* Makes every refusal of the quoting helpers name what is being dumped. */
void installDumpTextCheck(void);
/* Ends the dump when its encoding would not read back the database's
 * text as the server writes it (zq_mb_text_reads_alike). */
void refuseDumpEncoding(int databaseEncoding, int encoding);
/* The COPY data of one table, checked as it streams in: pieces of a line
 * (lineEnds: the line ends after this one) in one pass. */
class CopyDataCheck
{
  public:
    void start(const TableObject *table, bool oids);
    void piece(const char *text, size_t len, bool lineEnds);

  private:
    void countFields(const char *text, size_t len);
    const TableObject *table_ = nullptr;
    bool oids_ = false;
    int field_ = 0;
    ZqMbStep character_{};
};

/* ---- Session routines ---- */
[[noreturn]] void exit_nicely(void);
void check_sql_result(WZresult *res, WZconn *conn, const char *query, ExecStatusType expected);
void do_sql_command(WZconn *conn, const char *query);
/* Runs a query that must return rows; the result is the caller's. */
WZresult *executeRowsQuery(const char *query);
/* Runs a detail query that must return exactly one row ("Got %d rows
 * instead of one from: %s" otherwise). */
WZresult *executeOneRowQuery(const char *query);
void selectSourceSchema(const char *schemaName);
Oid findLastBuiltinOid_V71(const char *dbname);
Oid findLastBuiltinOid_V70(void);
/* Registers a new object of this kind read from row `row`: its catalog
 * identity (columns i_tableoid and i_oid), a DumpId and a copy of the
 * name (column i_name); the caller sets its schema. */
void registerObject(DumpableObject *dobj, DumpableObjectType kind, WZresult *res, int row,
                    int i_tableoid, int i_oid, int i_name);
/* A boolean column's text: true when it begins with "t". */
bool isTrue(const char *value);
/* A value of column name of row tup; a null reads as "". */
const char *getColumn(WZresult *res, int tup, const char *name);
int getColumnNumber(WZresult *res, const char *name);
Oid atooid(const char *text);
/* A new buffer; "out of memory" ends the program. */
WZExpBuffer newBuffer(void);
/* The buffer's text; a buffer that ran out of memory ends the program. */
const char *bufText(WZExpBuffer buf);

/* ---- Schema loading ---- */
TableObject *getSchemaData(int *numTablesPtr);
void getTableData(TableObject *tblinfo, int numTables, bool oids);
void getDependencies(void);
bool selectDumpableNamespace(const char *nspname);
bool selectDumpableTable(TableObject *tbinfo);

/* ---- Readers (dump_read_global.cpp, dump_read_table.cpp) ---- */
SchemaObject *getNamespaces(int *numNamespaces);
TypeObject *getTypes(int *numTypes);
FunctionObject *getFuncs(int *numFuncs);
AggregateObject *getAggregates(int *numAggregates);
OperatorObject *getOperators(int *numOperators);
OpclassObject *getOpclasses(int *numOpclasses);
ConversionObject *getConversions(int *numConversions);
LanguageObject *getProcLangs(int *numProcLangs);
CastObject *getCasts(int *numCasts);
RuleObject *getRules(int *numRules);
TableObject *getTables(int *numTables);
InheritanceLink *getInherits(int *numInherits);
void getTableAttrs(TableObject *tblinfo, int numTables);
void getIndexes(TableObject *tblinfo, int numTables);
void getConstraints(TableObject *tblinfo, int numTables);
void getTriggers(TableObject *tblinfo, int numTables);
int findComments(Archive *fout, Oid classoid, Oid objoid, CommentRecord **items);

/* ---- Generators ---- */
void dumpDumpableObject(Archive *fout, DumpableObject *dobj);
/* The ENCODING entry: the SET client_encoding the restore reads the rest
 * in, from the name the session gave the dump's encoding. */
void dumpEncoding(Archive *fout);
void dumpDatabase(Archive *fout);
void dumpComment(Archive *fout, const char *target, const char *namespace_, const char *owner,
                 CatalogId catalogId, int subid, DumpId dumpId);
void dumpACL(Archive *fout, CatalogId objCatId, DumpId objDumpId, const char *type,
             const char *name, const char *tag, const char *nspname, const char *owner,
             const char *acls);
/* Zero handling of getFormattedTypeName for type OID 0. */
enum OidOptions { zeroAsOpaque = 1, zeroAsAny = 2, zeroAsStar = 4, zeroAsNone = 8 };
char *getFormattedTypeName(Oid oid, OidOptions opts);

void dumpNamespace(Archive *fout, SchemaObject *nspinfo);
void dumpType(Archive *fout, TypeObject *tinfo);
void dumpProcLang(Archive *fout, LanguageObject *plang);
void dumpFunc(Archive *fout, FunctionObject *finfo);
void dumpAgg(Archive *fout, AggregateObject *agginfo);
void dumpOpr(Archive *fout, OperatorObject *oprinfo);
void dumpOpclass(Archive *fout, OpclassObject *opcinfo);
void dumpConversion(Archive *fout, ConversionObject *convinfo);
void dumpCast(Archive *fout, CastObject *cast);
void dumpTableData(Archive *fout, TableDataObject *tdinfo);
bool hasBlobs(Archive *fout);
int dumpBlobs(Archive *fout, void *arg);
int dumpBlobComments(Archive *fout, void *arg);

/* Schema-qualified quoted name; the text lives until the next call. */
const char *fmtQualifiedId(const char *schema, const char *id);

#endif
