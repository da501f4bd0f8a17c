/*
 * What zq_export's modules share: the program's settings, the session
 * routines every catalog reader uses, the readers and the generators.
 *
 *   zq_export.cpp          options and the main line
 *   dump_session.cpp       the settings, the session routines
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
 *
 * Server versions are major * 10000 + minor * 100 + revision (8.1.3 =
 * 80103); the one connected to is g_fout->serverVersion.
 */
#ifndef ZQ_CLIENTS_DUMP_ZQ_EXPORT_H
#define ZQ_CLIENTS_DUMP_ZQ_EXPORT_H

#include "clients/dump/dumpobjects.h"
#include "clients/libwz/libwz.h"
#include "clients/libwz/wzexpbuffer.h"

/* ---- Settings (one dump per process) ---- */
extern Archive *g_fout;
extern WZconn *g_conn;
extern bool g_verbose;
extern bool dataOnly;
extern bool schemaOnly;
extern bool dumpInserts;
extern bool attrNames;
extern bool aclsSkip;
extern char *selectTableName;
extern char *selectSchemaName;
extern bool disable_dollar_quoting;
extern Oid g_last_builtin_oid;
extern const char *username_subquery;
extern const char *g_opaque_type;

/* The version of the server being dumped. */
int remoteVersion(void);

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
TableObject *getSchemaData(int *numTablesPtr, bool schemaOnly, bool dataOnly);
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
