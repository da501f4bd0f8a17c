/*
 * zq_export's options and session, and the session routines every catalog
 * reader and generator uses: running commands and queries with the fatal
 * error report, the search path that makes the server print names relative
 * to one schema, and column access by name.
 */
#include <cstdlib>
#include <cstring>

#include "clients/common/dumputils.h"
#include "clients/dump/zq_export.h"

ExportSession exportSession;

namespace
{

/* What the command line asked for (setExportOptions). */
ExportOptions options;

/* The schema last made first in the search path. */
char *curSchemaName = nullptr;

} // namespace

const ExportOptions &exportOptions = options;

void setExportOptions(const ExportOptions &parsed)
{
    options = parsed;
}

int remoteVersion(void)
{
    return exportSession.fout->serverVersion;
}

int dumpTextEncoding(void)
{
    return exportSession.fout->encoding;
}

const char *dumpedDatabaseName(void)
{
    /* The connection's name is the one the server stores, which is text of
     * the dump's encoding only where nothing is converted. */
    static char *name = nullptr;
    if (name == nullptr) {
        if (remoteVersion() < 70300)
            return WZdb(exportSession.conn);
        WZresult *res = executeOneRowQuery("SELECT current_database()");
        name = dumpStrdup(WZgetvalue(res, 0, 0));
        WZclear(res);
    }
    return name;
}

void exit_nicely(void)
{
    if (exportSession.conn != nullptr)
        WZfinish(exportSession.conn);
    exportSession.conn = nullptr;
    if (exportOptions.verbose)
        write_msg(nullptr, "*** aborted because of error\n");
    exit(1);
}

void check_sql_result(WZresult *res, WZconn *conn, const char *query, ExecStatusType expected)
{
    if (res != nullptr && WZresultStatus(res) == expected)
        return;
    write_msg(nullptr, "SQL command failed\n");
    write_msg(nullptr, "Error message from server: %s",
              res != nullptr ? WZresultErrorMessage(res) : WZerrorMessage(conn));
    write_msg(nullptr, "The command was: %s\n", query);
    /* The server's conversion of text that is not valid ends up here too:
     * name what it was about. */
    WZExpBuffer what = newBuffer();
    if (describeDumping(what))
        write_msg(nullptr, "The object being dumped: %s\n", bufText(what));
    destroyWZExpBuffer(what);
    exit_nicely();
}

void do_sql_command(WZconn *conn, const char *query)
{
    WZresult *res = WZexec(conn, query);
    check_sql_result(res, conn, query, WZRES_COMMAND_OK);
    WZclear(res);
}

WZresult *executeRowsQuery(const char *query)
{
    WZresult *res = WZexec(exportSession.conn, query);
    check_sql_result(res, exportSession.conn, query, WZRES_TUPLES_OK);
    return res;
}

WZresult *executeOneRowQuery(const char *query)
{
    WZresult *res = executeRowsQuery(query);
    if (WZntuples(res) != 1) {
        write_msg(nullptr, "Got %d rows instead of one from: %s", WZntuples(res), query);
        exit_nicely();
    }
    return res;
}

void selectSourceSchema(const char *schemaName)
{
    if (remoteVersion() < 70300)
        return;
    if (schemaName == nullptr || *schemaName == '\0' ||
        (curSchemaName != nullptr && strcmp(curSchemaName, schemaName) == 0))
        return;
    WZExpBuffer query = newBuffer();
    DumpingScope scope({"schema", nullptr, schemaName});
    appendWZExpBuffer(query, "SET search_path = %s", fmtId(schemaName));
    if (strcmp(schemaName, "zq_catalog") != 0)
        appendWZExpBufferStr(query, ", zq_catalog");
    do_sql_command(exportSession.conn, bufText(query));
    destroyWZExpBuffer(query);
    free(curSchemaName);
    curSchemaName = dumpStrdup(schemaName);
}

namespace
{

/* The one row of a query that must return exactly one, with the two
 * messages of the built-in OID lookups. */
Oid singleOid(const char *query, const char *column, const char *none, const char *several)
{
    WZresult *res = executeRowsQuery(query);
    if (WZntuples(res) == 0) {
        write_msg(nullptr, "%s", none);
        exit_nicely();
    }
    if (WZntuples(res) > 1) {
        write_msg(nullptr, "%s", several);
        exit_nicely();
    }
    Oid result = atooid(WZgetvalue(res, 0, getColumnNumber(res, column)));
    WZclear(res);
    return result;
}

} // namespace

Oid findLastBuiltinOid_V71(const char *dbname)
{
    WZExpBuffer query = newBuffer();
    appendWZExpBufferStr(query, "SELECT datlastsysoid from zq_database where datname = ");
    appendStringLiteral(query, dbname, false);
    Oid result =
        singleOid(bufText(query), "datlastsysoid", "missing zq_database entry for this database\n",
                  "found more than one zq_database entry for this database\n");
    destroyWZExpBuffer(query);
    return result;
}

Oid findLastBuiltinOid_V70(void)
{
    return singleOid("SELECT oid FROM zq_class WHERE relname = 'zq_indexes'", "oid",
                     "could not find entry for zq_indexes in zq_class\n",
                     "found more than one entry for zq_indexes in zq_class\n");
}

void registerObject(DumpableObject *dobj, DumpableObjectType kind, WZresult *res, int row,
                    int i_tableoid, int i_oid, int i_name)
{
    dobj->objType = kind;
    dobj->catId.tableoid = atooid(WZgetvalue(res, row, i_tableoid));
    dobj->catId.oid = atooid(WZgetvalue(res, row, i_oid));
    AssignDumpId(dobj);
    dobj->name = dumpStrdup(WZgetvalue(res, row, i_name));
}

bool isTrue(const char *value)
{
    return value[0] == 't';
}

int getColumnNumber(WZresult *res, const char *name)
{
    int n = WZfnumber(res, name);
    if (n < 0) {
        /* A query of this program names every column it reads. */
        write_msg(nullptr, "query result has no column \"%s\"\n", name);
        exit_nicely();
    }
    return n;
}

const char *getColumn(WZresult *res, int tup, const char *name)
{
    return WZgetvalue(res, tup, getColumnNumber(res, name));
}

Oid atooid(const char *text)
{
    return (Oid)strtoul(text, nullptr, 10);
}

WZExpBuffer newBuffer(void)
{
    WZExpBuffer buf = createWZExpBuffer();
    if (buf == nullptr)
        exit_horribly(nullptr, nullptr, "out of memory\n");
    return buf;
}

const char *bufText(WZExpBuffer buf)
{
    if (WZExpBufferBroken(buf))
        exit_horribly(nullptr, nullptr, "out of memory\n");
    return buf->data;
}
