/*
 * Table data and large objects of zq_export.  They are not read while the
 * entries are made: the TABLE DATA, BLOBS and BLOB COMMENTS entries carry
 * a data dumper that the archive layer calls when it writes the entry's
 * data, inside the same serializable transaction as the catalog reads.
 * Memory stays bounded: COPY text streams in 8192-byte pieces, INSERT mode
 * fetches 100 rows at a time, large objects are read in 16384-byte pieces.
 */
#include <cstring>

#include "clients/common/dumputils.h"
#include "clients/dump/dump_queries.h"
#include "clients/dump/zq_export.h"

namespace
{

/* Type OIDs whose text is written bare in INSERT statements. */
constexpr Oid BOOLOID = 16, INT8OID = 20, INT2OID = 21, INT4OID = 23, OIDOID = 26, FLOAT4OID = 700,
              FLOAT8OID = 701, NUMERICOID = 1700, BITOID = 1560, VARBITOID = 1562;

/* -o and the table has OIDs. */
bool dumpsOids(const TableDataObject *td)
{
    // The COPY query, the COPY statement in the archive entry and the data check all ask this one
    // test, so the extra OID field is expected in all three or in none.
    return td->oids && td->tdtable->hasoids;
}

/* "(col, ...)" of the columns not dropped, or "" when every one is; the
 * text lives until the next call. */
const char *fmtCopyColumnList(const TableObject *ti)
{
    static WZExpBuffer q = nullptr;
    if (q == nullptr)
        q = newBuffer();
    resetWZExpBuffer(q);
    bool needComma = false;
    appendWZExpBufferChar(q, '(');
    for (int i = 0; i < ti->numatts; i++) {
        if (ti->attisdropped[i])
            continue;
        // The separator depends on what has been appended, not on i: with columns a, b, c and a
        // dropped, the result is "(b, c)", where a test on i > 0 would give a leading comma.
        if (needComma)
            appendWZExpBufferStr(q, ", ");
        appendWZExpBufferStr(q, fmtId(ti->attnames[i]));
        needComma = true;
    }
    // At this point the buffer holds a lone "(", so the empty string is returned instead of the
    // buffer.
    if (!needComma)
        return ""; /* every column dropped */
    appendWZExpBufferChar(q, ')');
    return bufText(q);
}

// Data dumper for COPY mode, registered by dumpTableData; dcontext is the TableDataObject given
// there. It writes only the rows and their end marker, since the COPY ... FROM stdin statement is
// already stored in the entry.
int dumpTableData_copy(Archive *fout, void *dcontext)
{
    TableDataObject *td = (TableDataObject *)dcontext;
    TableObject *t = td->tdtable;
    if (exportOptions.verbose)
        write_msg(nullptr, "dumping contents of table %s\n", t->dobj.name);
    selectSourceSchema(t->dobj.schema->dobj.name);

    /* Old servers take no column list. */
    WZExpBuffer q = newBuffer();
    // The column list and the qualified name used below live in two separate static buffers, so
    // both can go into one format call.
    const char *column_list = remoteVersion() >= 70300 ? fmtCopyColumnList(t) : "";
    appendWZExpBuffer(q, "COPY %s %s%s TO stdout;",
                      fmtQualifiedId(t->dobj.schema->dobj.name, t->dobj.name), column_list,
                      dumpsOids(td) ? " WITH OIDS" : "");
    WZresult *res = WZexec(exportSession.conn, bufText(q));
    check_sql_result(res, exportSession.conn, bufText(q), WZRES_COPY_OUT);
    // The result only reports that the copy has started; the rows themselves come from WZgetline.
    WZclear(res);

    /* The end marker "\." is a whole line: the tail of a long line read in
     * pieces may look the same ("...\\." cut between the backslashes) and
     * is data.  Every piece is checked in the dump's encoding before it is
     * written. */
    CopyDataCheck check;
    check.start(t, dumpsOids(td));
    char copybuf[8192];
    bool lineStart = true;
    for (;;) {
        int ret = WZgetline(exportSession.conn, copybuf, sizeof(copybuf));
        if ((lineStart || ret == -1) && strcmp(copybuf, "\\.") == 0)
            break;
        // The last argument is true when this piece ends its line. A line longer than the buffer
        // passes false for each piece but its last.
        check.piece(copybuf, strlen(copybuf), ret != 1);
        archputs(copybuf, fout);
        if (ret == 1) {
            /* The buffer filled: the line goes on. */
            lineStart = false;
            // No newline is written here, as it would split the row in two, and with lineStart
            // false the next piece is not taken for the end marker.
            continue;
        }
        archputs("\n", fout);
        lineStart = true;
        if (ret == -1)
            break;
    }
    // The loop stops at the server's end marker without writing it, so it is written here once for
    // the reader of COPY data.
    archprintf(fout, "\\.\n\n\n");

    // The copy has to be ended before the connection can take another command. The query text in q
    // is kept until after this call because the error report prints it.
    if (WZendcopy(exportSession.conn) != 0) {
        write_msg(nullptr,
                  "SQL command to dump the contents of table \"%s\" failed: WZendcopy() "
                  "failed.\n",
                  t->dobj.name);
        write_msg(nullptr, "Error message from server: %s", WZerrorMessage(exportSession.conn));
        write_msg(nullptr, "The command was: %s\n", bufText(q));
        exit_nicely();
    }
    destroyWZExpBuffer(q);
    return 1;
}

/* One value of an INSERT statement. */
void appendInsertValue(WZExpBuffer q, WZresult *res, int tup, int field)
{
    // NULL is written as a bare keyword; in quotes it would be loaded as a four-letter string.
    if (WZgetisnull(res, tup, field)) {
        appendWZExpBufferStr(q, "NULL");
        return;
    }
    const char *s = WZgetvalue(res, tup, field);
    switch (WZftype(res, field)) {
    case BOOLOID:
        appendWZExpBufferStr(q, strcmp(s, "t") == 0 ? "true" : "false");
        break;
    // A number goes out bare only if the span of allowed characters covers the whole text:
    // "1.5e+10" spans 7 of 7, while "-Infinity" spans 1 of 9 and is quoted.
    case INT2OID:
    case INT4OID:
    case INT8OID:
    case OIDOID:
    case FLOAT4OID:
    case FLOAT8OID:
    case NUMERICOID:
        /* NaN and Infinity need quotes; plain numbers do not. */
        if (strspn(s, "0123456789 +-eE.") == strlen(s))
            appendWZExpBufferStr(q, s);
        else
            appendWZExpBuffer(q, "'%s'", s);
        break;
    case BITOID:
    case VARBITOID:
        appendWZExpBuffer(q, "B'%s'", s);
        break;
    // Other types are written as string literals, which the server converts to the column's type
    // on load.
    default:
        appendStringLiteral(q, s, false);
        break;
    }
}

// Data dumper for --inserts style output, chosen by dumpTableData when dumpInserts is set. It
// reads the table through a cursor and writes one INSERT statement per row.
int dumpTableData_insert(Archive *fout, void *dcontext)
{
    TableDataObject *td = (TableDataObject *)dcontext;
    TableObject *t = td->tdtable;
    selectSourceSchema(t->dobj.schema->dobj.name);
    DumpingScope scope(dumpingObject(&td->dobj));

    WZExpBuffer q = newBuffer();
    insertCursorQuery(q, remoteVersion(), fmtQualifiedId(t->dobj.schema->dobj.name, t->dobj.name));
    // The cursor statement must be sent before the loop, which reuses q for each row.
    do_sql_command(exportSession.conn, bufText(q));

    // The name must match the cursor that insertCursorQuery declares and the CLOSE below.
    const char *fetch = "FETCH 100 FROM _zq_export_cursor";
    for (;;) {
        WZresult *res = executeRowsQuery(fetch);
        int ntups = WZntuples(res);
        int nfields = WZnfields(res);
        for (int tup = 0; tup < ntups; tup++) {
            resetWZExpBuffer(q);
            // The table name carries no schema, as in the COPY statement of dumpTableData; the
            // schema is handed to ArchiveEntry separately.
            appendWZExpBuffer(q, "INSERT INTO %s ", fmtId(t->dobj.name));
            // An empty VALUES list is not valid SQL, and DEFAULT VALUES still keeps the number of
            // rows.
            if (nfields == 0) {
                /* Every column dropped. */
                appendWZExpBufferStr(q, "DEFAULT VALUES;\n");
            } else {
                // Without the names, loading relies on the target table having its columns in the
                // same order.
                if (exportOptions.attrNames) {
                    appendWZExpBufferChar(q, '(');
                    for (int f = 0; f < nfields; f++) {
                        if (f > 0)
                            appendWZExpBufferStr(q, ", ");
                        appendWZExpBufferStr(q, fmtId(WZfname(res, f)));
                    }
                    appendWZExpBufferStr(q, ") ");
                }
                appendWZExpBufferStr(q, "VALUES (");
                for (int f = 0; f < nfields; f++) {
                    if (f > 0)
                        appendWZExpBufferStr(q, ", ");
                    setDumpingColumn(WZfname(res, f));
                    appendInsertValue(q, res, tup, f);
                }
                // The column is cleared once the row's values are done, so later work is not
                // reported under the last column.
                setDumpingColumn(nullptr);
                appendWZExpBufferStr(q, ");\n");
            }
            archputs(bufText(q), fout);
        }
        WZclear(res);
        // Only an empty batch ends the loop: 250 rows take fetches of 100, 100, 50 and 0.
        if (ntups == 0)
            break;
    }
    archputs("\n\n", fout);
    // The next table uses the same cursor name in the same transaction, so the cursor must be
    // closed first.
    do_sql_command(exportSession.conn, "CLOSE _zq_export_cursor");
    destroyWZExpBuffer(q);
    return 1;
}

} // namespace

// Returns text in a static buffer that the next call overwrites, so two results cannot be used in
// one expression. A null or empty schema, or a server before 7.3, gives the bare name.
const char *fmtQualifiedId(const char *schema, const char *id)
{
    static WZExpBuffer id_return = nullptr;
    if (id_return == nullptr)
        id_return = newBuffer();
    resetWZExpBuffer(id_return);
    if (remoteVersion() >= 70300 && schema != nullptr && schema[0] != '\0')
        appendWZExpBuffer(id_return, "%s.", fmtId(schema));
    appendWZExpBuffer(id_return, "%s", fmtId(id));
    return bufText(id_return);
}

// Reads no rows: it registers the entry and picks the dumper that will produce them later.
void dumpTableData(Archive *fout, TableDataObject *tdinfo)
{
    TableObject *t = tdinfo->tdtable;
    WZExpBuffer copyBuf = newBuffer();
    DataDumperPtr dumpFn;
    const char *copyStmt;
    if (!exportOptions.dumpInserts) {
        appendWZExpBuffer(copyBuf, "COPY %s ", fmtId(t->dobj.name));
        // With OIDs and columns a and b this gives "COPY t (a, b) WITH OIDS FROM stdin;".
        appendWZExpBuffer(copyBuf, "%s %sFROM stdin;\n", fmtCopyColumnList(t),
                          dumpsOids(tdinfo) ? "WITH OIDS " : "");
        copyStmt = bufText(copyBuf);
        dumpFn = dumpTableData_copy;
    } else {
        // INSERT output consists of complete statements, so the entry needs no COPY statement.
        copyStmt = nullptr;
        dumpFn = dumpTableData_insert;
    }
    // tdinfo comes back to the dumper as its context and must stay alive until the data is
    // written. copyStmt points into copyBuf, so the buffer is destroyed only after this call.
    ArchiveEntry(fout, tdinfo->dobj.catId, tdinfo->dobj.dumpId, t->dobj.name,
                 t->dobj.schema->dobj.name, nullptr, t->rolname, false, "TABLE DATA", "", "",
                 copyStmt, tdinfo->dobj.dependencies, tdinfo->dobj.nDeps, dumpFn, tdinfo);
    destroyWZExpBuffer(copyBuf);
}

bool hasBlobs(Archive *fout)
{
    (void)fout;
    selectSourceSchema("zq_catalog");
    WZExpBuffer q = newBuffer();
    blobPresenceQuery(q, remoteVersion());
    WZresult *res = executeRowsQuery(bufText(q));
    // One row is enough to show that large objects exist; its contents are not looked at.
    bool result = WZntuples(res) > 0;
    WZclear(res);
    destroyWZExpBuffer(q);
    return result;
}

int dumpBlobs(Archive *fout, void *arg)
{
    (void)arg;
    if (exportOptions.verbose)
        write_msg(nullptr, "saving large objects\n");
    selectSourceSchema("zq_catalog");
    WZExpBuffer q = newBuffer();
    blobCursorQuery(q, remoteVersion());
    do_sql_command(exportSession.conn, bufText(q));
    destroyWZExpBuffer(q);

    const char *fetch = "FETCH 1000 IN bloboid";
    char buf[16384];
    for (;;) {
        WZresult *res = executeRowsQuery(fetch);
        int ntups = WZntuples(res);
        for (int i = 0; i < ntups; i++) {
            Oid blobOid = atooid(WZgetvalue(res, i, 0));
            int loFd = lo_open(exportSession.conn, blobOid, 0x40000);
            if (loFd == -1) {
                write_msg(nullptr, "dumpBlobs(): could not open large object: %s",
                          WZerrorMessage(exportSession.conn));
                exit_nicely();
            }
            // Started only after a successful open, so each object written has a matching EndBlob.
            StartBlob(fout, blobOid);
            int cnt;
            // The loop ends on a read of 0 bytes: 40000 bytes arrive as 16384, 16384, 7232 and 0.
            // An empty object still gets its StartBlob and EndBlob.
            do {
                cnt = lo_read(exportSession.conn, loFd, buf, sizeof(buf));
                if (cnt < 0) {
                    write_msg(nullptr, "dumpBlobs(): error reading large object: %s",
                              WZerrorMessage(exportSession.conn));
                    exit_nicely();
                }
                WriteData(fout, buf, cnt);
            } while (cnt > 0);
            lo_close(exportSession.conn, loFd);
            EndBlob(fout, blobOid);
        }
        WZclear(res);
        if (ntups == 0)
            break;
    }
    return 1;
}

int dumpBlobComments(Archive *fout, void *arg)
{
    (void)arg;
    if (exportOptions.verbose)
        write_msg(nullptr, "saving large object comments\n");
    selectSourceSchema("zq_catalog");
    WZExpBuffer q = newBuffer();
    blobCommentCursorQuery(q, remoteVersion());
    do_sql_command(exportSession.conn, bufText(q));

    const char *fetch = "FETCH 100 IN blobcmt";
    for (;;) {
        WZresult *res = executeRowsQuery(fetch);
        int ntups = WZntuples(res);
        for (int i = 0; i < ntups; i++) {
            // Objects without a comment are skipped here but still count in ntups, so a batch with
            // no comments at all does not end the loop.
            if (WZgetisnull(res, i, 1))
                continue;
            // The scope ends with each pass, before WZclear releases the result that its id text
            // comes from.
            DumpingScope scope({"comment on large object", nullptr, WZgetvalue(res, i, 0)});
            resetWZExpBuffer(q);
            appendWZExpBuffer(q, "COMMENT ON LARGE OBJECT %u IS ", atooid(WZgetvalue(res, i, 0)));
            appendStringLiteral(q, WZgetvalue(res, i, 1), false);
            appendWZExpBufferStr(q, ";\n");
            archputs(bufText(q), fout);
        }
        WZclear(res);
        if (ntups == 0)
            break;
    }
    archputs("\n", fout);
    destroyWZExpBuffer(q);
    return 1;
}
