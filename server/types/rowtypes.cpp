/*
 * Text and binary forms of composite (row) values: record_in, record_out,
 * record_recv and record_send, shared by every row type.
 *
 * A composite value is a heap tuple header whose first 12 bytes hold the
 * value's length, its row typmod and its row type.  The column layout comes
 * from the row type's descriptor; every column goes through its own type's
 * conversion function, looked up once per call site and column and kept in
 * the call's cache slot (a RowIOCache).  Dropped columns take no place in
 * either form and read back as null.
 *
 * Text form: "(", the columns separated by commas, ")".  An empty column is
 * null; otherwise its text runs to the next comma or ")" outside double
 * quotes, where a doubled quote stands for one; a backslash makes the next
 * character literal anywhere.  Binary form (network byte order): the column
 * count, then per column its type, its length (-1 for null) and its type's
 * binary form.
 */
#include <cctype>

#include "server/access/common/heaptuple.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/typcache.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/mbutils.h"
#include "server/foundation/palloc_typed.h"
#include "server/foundation/wzformat.h"
#include "server/types/array.h"

static const Oid RECORD_TYPE = 2249;

/* The conversion function of one column. */
struct ColumnIOCache {
    Oid column_type; /* type the entry was filled for; 0 when stale */
    Oid typiofunc;
    Oid typioparam;
    FmgrInfo proc;
};

/* What a call site keeps between calls: one entry per column. */
struct RowIOCache {
    Oid record_type;
    int32 record_typmod;
    int ncolumns;
    ColumnIOCache columns[1]; /* ncolumns entries */
};

/* The call's row cache for tupdesc's columns (a fresh one per call when
 * there is no FmgrInfo). */
static RowIOCache *row_io_cache(FunctionCallInfo fcinfo, TupleDesc tupdesc, Oid type, int32 typmod)
{
    FmgrInfo *flinfo = fcinfo->flinfo;
    MemoryContext cxt = flinfo != nullptr ? flinfo->fn_mcxt : CurrentMemoryContext;
    RowIOCache *cache = flinfo != nullptr ? (RowIOCache *)flinfo->fn_extra : nullptr;
    int ncolumns = tupdesc->natts;
    Size size = offsetof(RowIOCache, columns) + (Size)(ncolumns + 1) * sizeof(ColumnIOCache);
    if (cache == nullptr || cache->ncolumns != ncolumns) {
        cache = MemoryContextAllocZero_sized<RowIOCache>(cxt, size);
        cache->record_type = InvalidOid;
        if (flinfo != nullptr)
            flinfo->fn_extra = cache;
    }
    if (cache->record_type != type || cache->record_typmod != typmod) {
        memset(cache, 0, size);
        cache->record_type = type;
        cache->record_typmod = typmod;
        cache->ncolumns = ncolumns;
    }
    return cache;
}

/* Looks up how the column converts (which: the I/O function wanted). */
static ColumnIOCache *column_io(FunctionCallInfo fcinfo, RowIOCache *cache, TupleDesc tupdesc,
                                int i, IOFuncSelector which)
{
    ColumnIOCache *column = &cache->columns[i];
    Oid type = tupdesc->attrs[i]->atttypid;
    if (column->column_type == type)
        return column;
    bool isvarlena;
    switch (which) {
    case IOFunc_input:
        getTypeInputInfo(type, &column->typiofunc, &column->typioparam);
        break;
    case IOFunc_output:
        getTypeOutputInfo(type, &column->typiofunc, &isvarlena);
        break;
    case IOFunc_receive:
        getTypeBinaryInputInfo(type, &column->typiofunc, &column->typioparam);
        break;
    case IOFunc_send:
        getTypeBinaryOutputInfo(type, &column->typiofunc, &isvarlena);
        break;
    }
    MemoryContext cxt = fcinfo->flinfo != nullptr ? fcinfo->flinfo->fn_mcxt : CurrentMemoryContext;
    fmgr_info_cxt(column->typiofunc, &column->proc, cxt);
    column->column_type = type;
    return column;
}

/* What one call works on: a copy of the row type's descriptor, the column
 * values and null flags ('n'/' '), and the call's conversion cache. */
struct RowWork {
    TupleDesc tupdesc;
    Datum *values;
    char *nulls;
    RowIOCache *cache;
};

static RowWork start_row(FunctionCallInfo fcinfo, TupleDesc cached, Oid type, int32 typmod)
{
    RowWork w;
    w.tupdesc = CreateTupleDescCopy(cached);
    w.values = palloc_array(Datum, w.tupdesc->natts + 1);
    w.nulls = palloc_array(char, w.tupdesc->natts + 1);
    w.cache = row_io_cache(fcinfo, w.tupdesc, type, typmod);
    return w;
}

/* Input: the row type must be a named composite type. */
static RowWork start_input(FunctionCallInfo fcinfo, Oid tupType)
{
    if (tupType == RECORD_TYPE || tupType == InvalidOid)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("input of anonymous composite types is not implemented")));
    RowWork w = start_row(fcinfo, lookup_rowtype_tupdesc(tupType, -1), tupType, -1);
    for (int i = 0; i < w.tupdesc->natts; i++) {
        w.values[i] = (Datum)0;
        w.nulls[i] = 'n';
    }
    return w;
}

/* Output: the value's own type and typmod (so a registered anonymous
 * record type can be written), its columns split. */
static RowWork start_output(FunctionCallInfo fcinfo, HeapTupleHeader rec)
{
    Oid type = HeapTupleHeaderGetTypeId(rec);
    int32 typmod = HeapTupleHeaderGetTypMod(rec);
    RowWork w = start_row(fcinfo, lookup_rowtype_tupdesc(type, typmod), type, typmod);
    HeapTupleData tuple;
    tuple.t_len = (uint32)HeapTupleHeaderGetDatumLength(rec);
    ItemPointerSetInvalid(&tuple.t_self);
    tuple.t_tableOid = InvalidOid;
    tuple.t_datamcxt = nullptr;
    tuple.t_data = rec;
    heap_deformtuple(&tuple, w.tupdesc, w.values, w.nulls);
    return w;
}

static void finish_row(RowWork &w)
{
    pfree(w.values);
    pfree(w.nulls);
    FreeTupleDesc(w.tupdesc);
}

/* Input's result: the row as one new allocation (its data, without the
 * tuple record). */
static Datum finish_input(RowWork &w)
{
    HeapTuple tuple = heap_formtuple(w.tupdesc, w.values, w.nulls);
    char *result = (char *)palloc(tuple->t_len);
    memcpy(result, tuple->t_data, tuple->t_len);
    heap_freetuple(tuple);
    finish_row(w);
    return PointerGetDatum(result);
}

/* ---- Text form ---- */

[[noreturn]] static void malformed_record(const char *string, const char *detail)
{
    ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                    errmsg("malformed record literal: \"%s\"", string), errdetail("%s", detail)));
}

/* Collects the text of the column at *p (up to "," or ")" outside quotes)
 * into buf, undoing quotes and backslashes.  By characters of the
 * session's text (zq_text_encoding): a multibyte character is taken whole,
 * so its later bytes are never quotes or backslashes. */
static void read_column_text(const char **p, StringInfo buf, const char *string)
{
    const char *ptr = *p;
    bool inquote = false;
    int encoding = zq_text_encoding();
    auto take_character = [&] {
        int l = zq_text_cstr_char_len(encoding, ptr);
        appendBinaryStringInfo(buf, ptr, l);
        ptr += l;
    };
    resetStringInfo(buf);
    while (inquote || !(*ptr == ',' || *ptr == ')')) {
        if (zq_text_cstr_char_len(encoding, ptr) > 1) {
            take_character();
            continue;
        }
        char ch = *ptr++;
        if (ch == '\0')
            malformed_record(string, "Unexpected end of input.");
        if (ch == '\\') {
            if (*ptr == '\0')
                malformed_record(string, "Unexpected end of input.");
            take_character();
        } else if (ch == '"') {
            if (!inquote)
                inquote = true;
            else if (*ptr == '"')
                appendStringInfoChar(buf, *ptr++);
            else
                inquote = false;
        } else {
            appendStringInfoChar(buf, ch);
        }
    }
    *p = ptr;
}

Datum record_in(ZQ_FUNCTION_ARGS)
{
    const char *string = ZQ_GETARG_CSTRING(0);
    RowWork w = start_input(fcinfo, ZQ_GETARG_OID(1));
    TupleDesc tupdesc = w.tupdesc;

    const char *ptr = string;
    while (isspace((unsigned char)*ptr))
        ptr++;
    if (*ptr++ != '(')
        malformed_record(string, "Missing left parenthesis.");
    StringInfoData buf;
    initStringInfo(&buf);
    bool needComma = false;
    for (int i = 0; i < tupdesc->natts; i++) {
        if (tupdesc->attrs[i]->attisdropped)
            continue;
        if (needComma) {
            if (*ptr != ',')
                malformed_record(string, "Too few columns.");
            ptr++;
        }
        needComma = true;
        if (*ptr == ',' || *ptr == ')')
            continue;
        read_column_text(&ptr, &buf, string);
        ColumnIOCache *column = column_io(fcinfo, w.cache, tupdesc, i, IOFunc_input);
        w.values[i] = FunctionCall3(&column->proc, CStringGetDatum(buf.data),
                                    ObjectIdGetDatum(column->typioparam),
                                    Int32GetDatum(tupdesc->attrs[i]->atttypmod));
        w.nulls[i] = ' ';
    }
    if (*ptr++ != ')')
        malformed_record(string, "Too many columns.");
    while (isspace((unsigned char)*ptr))
        ptr++;
    if (*ptr != '\0')
        malformed_record(string, "Junk after right parenthesis.");
    pfree(buf.data);
    return finish_input(w);
}

/* Whether a column's text must be written in double quotes (by
 * characters of the session's text, as read_column_text reads it). */
static bool column_needs_quotes(const char *s, int encoding)
{
    if (*s == '\0')
        return true;
    for (int l; *s != '\0'; s += l) {
        l = zq_text_cstr_char_len(encoding, s);
        if (l == 1 && (*s == '"' || *s == '\\' || *s == '(' || *s == ')' || *s == ',' ||
                       isspace((unsigned char)*s)))
            return true;
    }
    return false;
}

static void append_column_text(StringInfo buf, const char *s)
{
    int encoding = zq_text_encoding();
    bool quote = column_needs_quotes(s, encoding);
    if (quote)
        appendStringInfoChar(buf, '"');
    for (int l; *s != '\0'; s += l) {
        l = zq_text_cstr_char_len(encoding, s);
        if (l == 1 && (*s == '"' || *s == '\\'))
            appendStringInfoChar(buf, *s);
        appendBinaryStringInfo(buf, s, l);
    }
    if (quote)
        appendStringInfoChar(buf, '"');
}

Datum record_out(ZQ_FUNCTION_ARGS)
{
    RowWork w = start_output(fcinfo, (HeapTupleHeader)ZQ_GETARG_VARLENA_P(0));
    StringInfoData buf;
    initStringInfo(&buf);
    appendStringInfoChar(&buf, '(');
    bool needComma = false;
    for (int i = 0; i < w.tupdesc->natts; i++) {
        if (w.tupdesc->attrs[i]->attisdropped)
            continue;
        if (needComma)
            appendStringInfoChar(&buf, ',');
        needComma = true;
        if (w.nulls[i] == 'n')
            continue;
        ColumnIOCache *column = column_io(fcinfo, w.cache, w.tupdesc, i, IOFunc_output);
        char *text = DatumGetCString(FunctionCall1(&column->proc, w.values[i]));
        append_column_text(&buf, text);
        pfree(text);
    }
    appendStringInfoChar(&buf, ')');
    finish_row(w);
    ZQ_RETURN_CSTRING(buf.data);
}

/* ---- Binary form ---- */

static int live_columns(TupleDesc tupdesc)
{
    int n = 0;
    for (int i = 0; i < tupdesc->natts; i++)
        n += tupdesc->attrs[i]->attisdropped ? 0 : 1;
    return n;
}

Datum record_recv(ZQ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo)ZQ_GETARG_POINTER(0);
    RowWork w = start_input(fcinfo, ZQ_GETARG_OID(1));
    TupleDesc tupdesc = w.tupdesc;

    int usercols = (int32)wz_getmsgint(buf, 4);
    int validcols = live_columns(tupdesc);
    if (usercols != validcols)
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("wrong number of columns: %d, expected %d", usercols, validcols)));
    for (int i = 0; i < tupdesc->natts; i++) {
        if (tupdesc->attrs[i]->attisdropped)
            continue;
        Oid coltype = wz_getmsgint(buf, 4);
        if (coltype != tupdesc->attrs[i]->atttypid)
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("wrong data type: %u, expected %u", coltype,
                                   tupdesc->attrs[i]->atttypid)));
        int32 itemlen = (int32)wz_getmsgint(buf, 4);
        if (itemlen < -1 || itemlen > buf->len - buf->cursor)
            ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                            errmsg("insufficient data left in message")));
        if (itemlen == -1)
            continue;
        ColumnIOCache *column = column_io(fcinfo, w.cache, tupdesc, i, IOFunc_receive);
        bool consumed;
        w.values[i] = receive_embedded_value(buf, itemlen, &column->proc, column->typioparam,
                                             tupdesc->attrs[i]->atttypmod, &consumed);
        if (!consumed)
            ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                            errmsg("improper binary format in record column %d", i + 1)));
        w.nulls[i] = ' ';
    }
    return finish_input(w);
}

Datum record_send(ZQ_FUNCTION_ARGS)
{
    RowWork w = start_output(fcinfo, (HeapTupleHeader)ZQ_GETARG_VARLENA_P(0));
    StringInfoData buf;
    wz_begintypsend(&buf);
    wz_sendint(&buf, live_columns(w.tupdesc), 4);
    for (int i = 0; i < w.tupdesc->natts; i++) {
        if (w.tupdesc->attrs[i]->attisdropped)
            continue;
        wz_sendint(&buf, (int)w.tupdesc->attrs[i]->atttypid, 4);
        if (w.nulls[i] == 'n') {
            wz_sendint(&buf, -1, 4);
            continue;
        }
        ColumnIOCache *column = column_io(fcinfo, w.cache, w.tupdesc, i, IOFunc_send);
        bytea *sent = (bytea *)ZQ_DETOAST_DATUM(FunctionCall1(&column->proc, w.values[i]));
        wz_sendint(&buf, (int)VARSIZE(sent) - VARHDRSZ, 4);
        wz_sendbytes(&buf, VARDATA(sent), (int)VARSIZE(sent) - VARHDRSZ);
        pfree(sent);
    }
    finish_row(w);
    ZQ_RETURN_BYTEA_P(wz_endtypsend(&buf));
}
