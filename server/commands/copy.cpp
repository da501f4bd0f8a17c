/*
 * COPY: the statement, the endpoint layer and the writing direction.
 *
 * DoCopy checks the options, opens the relation, checks rights and builds
 * the column list, opens the endpoint and runs CopyFrom (copyfrom.cpp) or
 * CopyTo.  One CopyStateData lives for one command.
 *
 * Endpoints: a file (also the stand-alone process's own stdin/stdout) is
 * read and written with stdio; an old-protocol client (1 and 2) gets raw
 * bytes while the wire layer is in copy-out mode, and sends raw bytes
 * ending with the "\." line; a protocol-3 client gets one CopyData message
 * per row (in binary, the header travels with the first row) and sends
 * CopyData messages of any size, then CopyDone or CopyFail.
 *
 * Formats: text escapes with backslashes and writes the null string for
 * NULL; CSV quotes a value when reading it back would otherwise change it;
 * binary writes the signature, flags, header extension, then per row the
 * field count and length-prefixed send-function bytes, then -1.  Every
 * row ends in LF alone, whatever the endpoint.
 *
 * Text and CSV are escaped in the client encoding, after conversion: by
 * whole characters where a character's later bytes may be ASCII and the
 * reader takes them whole (zq_mb_copy_by_characters), so such a byte is
 * never doubled or escaped apart from its character; by bytes otherwise.
 * COPY FROM (copyfrom.cpp) reads by the same rule.
 */
#include "server/commands/copy.h"

#include <cerrno>
#include <sys/stat.h>

#include "server/access/common/heaptuple.h"
#include "server/access/heap/heapam.h"
#include "server/catalog/aclchk.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/namespace.h"
#include "server/catalog/rel.h"
#include "server/commands/copy_internal.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/mbutils.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/ps_status.h"
#include "server/nodes/value.h"
#include "server/parser/parse_relation.h"
#include "server/process/libzq_be.h"
#include "server/process/wire.h"
#include "server/foundation/wzformat.h"
#include "server/storage/file/fd.h"
#include "server/transam/snapshot.h"
#include "server/transam/xact.h"
#include "server/types/acl.h"
#include "port/zq_mbtext_copy.h"
#include "port/zq_wchar.h"

namespace zq_copy
{

namespace
{
// Declared ahead because SendCopyEnd, which comes before their definitions, writes the trailer and
// the end line through them.
void CopySendData(CopyState cstate, const void *databuf, int datasize);
void CopySendEndOfRow(CopyState cstate);
} // namespace

// The array holds ten characters and the closing NUL. Writers must pass the length 11 explicitly,
// since strlen would stop short of the NUL.
const char BinarySignature[11] = "ZQCOPY\n\377\r\n"; /* the 11th byte is the NUL */

/* ---- Endpoints ---- */

namespace
{

int protocol_major(void)
{
    return ZQ_PROTOCOL_MAJOR(FrontendProtocol);
}

/* The start message of either direction: protocol 3 describes the format
 * of every column; the older protocols send the bare letter. */
void send_copy_start(CopyState cstate, char msgtype3, char msgtype2, char msgtype1)
{
    // The body is one format byte, a two-byte column count and a two-byte format for each column.
    // A text copy of three columns gives 1 + 2 + 3 * 2 = 9 bytes, with every format 0.
    if (protocol_major() >= 3) {
        int natts = list_length(cstate->attnumlist);
        int16 format = cstate->binary ? 1 : 0;
        StringInfoData buf;
        wz_beginmessage(&buf, msgtype3);
        wz_sendbyte(&buf, format);
        wz_sendint(&buf, natts, 2);
        for (int i = 0; i < natts; i++)
            wz_sendint(&buf, format, 2);
        wz_endmessage(&buf);
        // From here on CopySendData collects bytes in fe_msgbuf and CopyGetData takes them from
        // it, so the buffer has to exist before any data moves.
        cstate->copy_dest = COPY_NEW_FE;
        cstate->fe_msgbuf = makeStringInfo();
        return;
    }
    if (cstate->binary)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("COPY BINARY is not supported to stdout or from stdin")));
    // The old protocols have no room for a format description, so the letter alone tells the
    // client that the copy starts.
    wz_putemptymessage(protocol_major() == 2 ? msgtype2 : msgtype1);
    cstate->copy_dest = COPY_OLD_FE;
}

} // namespace

namespace
{

/* ---- Endpoints (copy.cpp) ---- */
void SendCopyBegin(CopyState cstate)
{
    // This also sets copy_dest, which the next test depends on; the wire layer enters copy-out
    // mode for the old protocols alone.
    send_copy_start(cstate, 'H', 'H', 'B');
    if (cstate->copy_dest == COPY_OLD_FE)
        wz_startcopyout();
}

void ReceiveCopyBegin(CopyState cstate)
{
    send_copy_start(cstate, 'G', 'G', 'D');
    (void)wz_flush();
}

void SendCopyEnd(CopyState cstate)
{
    if (cstate->copy_dest == COPY_NEW_FE) {
        // In binary the end marker written by CopyTo is still waiting in fe_msgbuf, because no end
        // of row followed it. It has to go out before CopyDone. A table without rows thus sends
        // header and trailer in one message of 11 + 4 + 4 + 2 = 21 bytes.
        if (cstate->binary && cstate->fe_msgbuf->len > 0)
            CopySendEndOfRow(cstate); /* the trailer */
        wz_putemptymessage('c');
        return;
    }
    // An old client recognises the end of the data by this line, so it must be written while
    // copy-out mode is still on.
    CopySendData(cstate, "\\.\n", 3);
    wz_endcopyout(false);
}

// The single exit for output bytes of both formats. For a file or an old client the bytes go to
// the stream or wire layer at once; for protocol 3 they pile up in fe_msgbuf until
// CopySendEndOfRow sends them.
void CopySendData(CopyState cstate, const void *databuf, int datasize)
{
    switch (cstate->copy_dest) {
    case COPY_FILE:
        (void)fwrite(databuf, (size_t)datasize, 1, cstate->copy_file);
        // The stream's error flag is tested instead of fwrite's result, because fwrite returns 0
        // for a zero-length item, such as an empty binary value, without any error.
        if (ferror(cstate->copy_file))
            ereport(ERROR,
                    (errcode_for_file_access(), errmsg("could not write to COPY file: %m")));
        break;
    case COPY_OLD_FE:
        if (wz_putbytes(static_cast<const char *>(databuf), (size_t)datasize) != 0) {
            /* The client is gone: nothing more can be said to it. */
            ereport(FATAL, (errcode(ERRCODE_CONNECTION_FAILURE),
                            errmsg("connection lost during COPY to stdout")));
        }
        break;
    case COPY_NEW_FE:
        appendBinaryStringInfo(cstate->fe_msgbuf, static_cast<const char *>(databuf), datasize);
        break;
    }
}

void CopySendString(CopyState cstate, const char *str)
{
    CopySendData(cstate, str, (int)strlen(str));
}

void CopySendChar(CopyState cstate, char c)
{
    CopySendData(cstate, &c, 1);
}

// Ends a text or CSV row with its newline, which for protocol 3 is part of the same message as the
// row. Binary rows get no separator, as their lengths delimit them.
void CopySendEndOfRow(CopyState cstate)
{
    if (!cstate->binary)
        CopySendChar(cstate, '\n');
    if (cstate->copy_dest == COPY_NEW_FE) {
        StringInfo buf = cstate->fe_msgbuf;
        (void)wz_putmessage('d', buf->data, (size_t)buf->len);
        // Without the reset the next message would carry this row again.
        resetStringInfo(buf);
    }
}

void CopySendInt32(CopyState cstate, int32 val)
{
    // Shifting an unsigned value puts the high byte first whatever the machine's byte order. The
    // flag 1 << 16, for example, goes out as 00 01 00 00, and -1 as FF FF FF FF.
    uint32 n = (uint32)val;
    char buf[4] = {(char)(n >> 24), (char)(n >> 16), (char)(n >> 8), (char)n};
    CopySendData(cstate, buf, 4);
}

void CopySendInt16(CopyState cstate, int16 val)
{
    uint16 n = (uint16)val;
    char buf[2] = {(char)(n >> 8), (char)n};
    CopySendData(cstate, buf, 2);
}

[[noreturn]] void client_eof(void)
{
    ereport(ERROR, (errcode(ERRCODE_CONNECTION_FAILURE),
                    errmsg("unexpected EOF on client connection")));
    // Not reached, since ereport(ERROR) does not return; it lets the compiler see that the
    // [[noreturn]] promise holds.
    abort();
}

/* Reads the next protocol-3 message of the copy-in into fe_msgbuf; false
 * when it was CopyDone. */
bool next_copy_in_message(CopyState cstate)
{
    for (;;) {
        int mtype = wz_getbyte();
        if (mtype == EOF)
            client_eof();
        // The body replaces what fe_msgbuf held, so this function may be called only when the
        // previous message has been used up, which get_data_new_fe tests first.
        if (wz_getmessage(cstate->fe_msgbuf, 0) == EOF)
            client_eof();
        switch (mtype) {
        case 'd':
            return true;
        case 'c':
            // The flag stays set, so later reads return at once and do not swallow messages that
            // belong to the client's next command.
            cstate->fe_eof = true;
            return false;
        case 'f':
            ereport(ERROR, (errcode(ERRCODE_QUERY_CANCELED),
                            errmsg("COPY from stdin failed: %s",
                                   wz_getmsgstring(cstate->fe_msgbuf))));
            break;
        case 'H':
        case 'S':
            /* Flush and Sync mean nothing inside a copy-in. */
            break;
        default:
            ereport(ERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION),
                            errmsg("unexpected message type 0x%02X during COPY from stdin",
                                   mtype)));
        }
    }
}

// A short count means the end of the file; an error is told apart from it by ferror. The caller's
// minimum is not needed here, as fread itself goes on until maxread bytes or the end.
int get_data_file(CopyState cstate, void *databuf, int maxread)
{
    size_t n = fread(databuf, 1, (size_t)maxread, cstate->copy_file);
    if (ferror(cstate->copy_file))
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not read from COPY file: %m")));
    return (int)n;
}

// Copies bytes across message borders until minread is met, the room is used up or CopyDone has
// come. With minread 4, maxread 10 and messages of 3 and 20 bytes, the first pass takes 3, the
// second min(20, 7) = 7, and 10 is returned; the other 13 bytes wait behind the cursor for the
// next call.
int get_data_new_fe(CopyState cstate, char *databuf, int minread, int maxread)
{
    int bytesread = 0;
    StringInfo msg = cstate->fe_msgbuf;
    while (maxread > 0 && bytesread < minread && !cstate->fe_eof) {
        // An empty CopyData message leaves avail at 0, so the loop simply comes round and fetches
        // another one.
        if (msg->cursor >= msg->len && !next_copy_in_message(cstate))
            break;
        int avail = msg->len - msg->cursor;
        if (avail > maxread)
            avail = maxread;
        memcpy(databuf, msg->data + msg->cursor, (size_t)avail);
        msg->cursor += avail;
        databuf += avail;
        maxread -= avail;
        bytesread += avail;
    }
    return bytesread;
}

} // namespace

// The meaning of the sizes depends on the endpoint. A file ignores minread and fills up to
// maxread; an old client delivers exactly minread bytes; protocol 3 returns between the two. Fewer
// than minread bytes means the end of the data, except for an old client, where running dry is an
// error.
int CopyGetData(CopyState cstate, void *databuf, int minread, int maxread)
{
    switch (cstate->copy_dest) {
    case COPY_FILE:
        return get_data_file(cstate, databuf, maxread);
    case COPY_OLD_FE:
        // The old protocols carry no lengths, so reading beyond minread could block waiting for
        // bytes the client does not intend to send.
        if (wz_getbytes(static_cast<char *>(databuf), (size_t)minread) == EOF)
            client_eof();
        return minread;
    case COPY_NEW_FE:
        return get_data_new_fe(cstate, static_cast<char *>(databuf), minread, maxread);
    }
    return 0;
}

// Reads four bytes, high byte first, the reverse of CopySendInt32. If the data ends early, *val is
// 0 and the result false, so the caller must test the result and not the value.
bool CopyGetInt32(CopyState cstate, int32 *val)
{
    unsigned char buf[4];
    if (CopyGetData(cstate, buf, 4, 4) != 4) {
        *val = 0;
        return false;
    }
    *val = (int32)(((uint32)buf[0] << 24) | ((uint32)buf[1] << 16) | ((uint32)buf[2] << 8) |
                   (uint32)buf[3]);
    return true;
}

bool CopyGetInt16(CopyState cstate, int16 *val)
{
    // The bytes are unsigned so that one of 0x80 or more is not sign-extended and does not spoil
    // the other half: FF FE gives 0xFFFE, which is -2.
    unsigned char buf[2];
    if (CopyGetData(cstate, buf, 2, 2) != 2) {
        *val = 0;
        return false;
    }
    *val = (int16)(((uint16)buf[0] << 8) | (uint16)buf[1]);
    return true;
}

/* ---- COPY TO ---- */

namespace
{

/* Byte length of the character at s in the client text: whole multibyte
 * characters where COPY data is written by characters, single bytes
 * otherwise; never past the text's end. */
int char_len(CopyState cstate, const char *s)
{
    // A byte with the high bit clear at the start of a character is a whole ASCII character, so
    // the length lookup can be skipped.
    if (!cstate->copy_by_characters || (*s & 0x80) == 0)
        return 1;
    int len = zq_encoding_mblen(cstate->client_encoding, s);
    int i = 1;
    // The length comes from the first byte alone. If the text breaks off inside a character, say
    // one byte where three are announced, the NUL stops the count at 1 and the caller's loop still
    // finds the end of the string.
    while (i < len && s[i] != '\0')
        i++;
    return i;
}

// May return the very string it was given, so callers must not free the result; what is allocated
// while a row is written goes with CopyTo's per-row context.
char *to_client(CopyState cstate, char *string)
{
    if (!cstate->need_transcoding)
        return string;
    return zq_server_to_client(string, (int)strlen(string));
}

// Walks the converted text, keeping start at the first byte not yet sent. With delimiter | the
// value a|b sends the run "a", then a backslash and |, and after the loop the run "b".
void CopyAttributeOutText(CopyState cstate, char *server_string)
{
    char delimc = cstate->delim[0];
    const char *string = to_client(cstate, server_string);
    const char *start = string;
    const char *ptr = string;
    while (*ptr != '\0') {
        const char *escaped = nullptr;
        switch (*ptr) {
        case '\b': escaped = "\\b"; break;
        case '\f': escaped = "\\f"; break;
        case '\n': escaped = "\\n"; break;
        case '\r': escaped = "\\r"; break;
        case '\t': escaped = "\\t"; break;
        case '\v': escaped = "\\v"; break;
        case '\\': escaped = "\\\\"; break;
        default: break;
        }
        // The delimiter is compared just at the first byte of a character, since char_len then
        // steps over the rest.
        if (escaped == nullptr && *ptr != delimc) {
            ptr += char_len(cstate, ptr);
            continue;
        }
        /* Runs of plain bytes go out in one piece. */
        if (ptr > start)
            CopySendData(cstate, start, (int)(ptr - start));
        // Control characters get a letter in place of the byte, so no raw newline appears inside a
        // row. This test comes before the delimiter's, so a tab delimiter inside a value is
        // written as \t and not as a backslash with a raw tab.
        if (escaped != nullptr)
            CopySendData(cstate, escaped, 2);
        else {
            CopySendChar(cstate, '\\');
            CopySendChar(cstate, *ptr);
        }
        // One byte is enough here, as both the escaped characters and the delimiter are single
        // bytes.
        start = ++ptr;
    }
    if (ptr > start)
        CopySendData(cstate, start, (int)(ptr - start));
}

// Expects text already in the client encoding, because char_len measures characters in that
// encoding.
bool csv_needs_quotes(CopyState cstate, const char *string, bool single_attr)
{
    if (single_attr && strcmp(string, "\\.") == 0)
        return true; /* alone on a line it would read as the end marker */
    char delimc = cstate->delim[0];
    char quotec = cstate->quote[0];
    // Stepping by characters avoids false hits. Where data is copied by characters, a two-byte
    // character 83 7C is passed in one step, so its second byte is not taken for the delimiter |.
    for (const char *p = string; *p != '\0'; p += char_len(cstate, p)) {
        char c = *p;
        if (c == delimc || c == quotec || c == '\n' || c == '\r')
            return true;
    }
    return false;
}

// Writes one CSV field. With use_quote set by FORCE QUOTE the tests are skipped and the field is
// quoted. With the default empty null string, an empty value matches it and comes out as two quote
// characters, while a NULL comes out as nothing.
void CopyAttributeOutCSV(CopyState cstate, char *server_string, bool use_quote, bool single_attr)
{
    char quotec = cstate->quote[0];
    char escapec = cstate->escape[0];
    /* Unquoted, text equal to the null string would read back as NULL. */
    if (!use_quote && strcmp(server_string, cstate->null_print) == 0)
        use_quote = true;
    const char *string = to_client(cstate, server_string);
    if (!use_quote)
        use_quote = csv_needs_quotes(cstate, string, single_attr);
    if (!use_quote) {
        CopySendString(cstate, string);
        return;
    }
    CopySendChar(cstate, quotec);
    const char *start = string;
    const char *ptr = string;
    while (*ptr != '\0') {
        // The escape character has to be escaped as well, or the reader would take it together
        // with what follows. With quote and escape both ", the value say "hi" is written as "say
        // ""hi""": the run before the quote goes out, then the escape, and the quote itself opens
        // the next run.
        if (*ptr == quotec || *ptr == escapec) {
            CopySendData(cstate, start, (int)(ptr - start));
            CopySendChar(cstate, escapec);
            start = ptr; /* the character itself goes with the next run */
            ptr++;
            continue;
        }
        ptr += char_len(cstate, ptr);
    }
    CopySendData(cstate, start, (int)(ptr - start));
    CopySendChar(cstate, quotec);
}

/* Output or send function of each copied column, by column number - 1. */
struct CopyOutColumns {
    // Entries of columns that are not copied stay zeroed and must not be called; send_row walks
    // the same attnumlist that filled the array, so it does not meet them.
    FmgrInfo *out_functions;
    bool *force_quote;
};

CopyOutColumns prepare_out_columns(CopyState cstate, TupleDesc tupDesc)
{
    CopyOutColumns cols;
    // The extra element keeps the size above zero for a table without columns.
    cols.out_functions = palloc0_array<FmgrInfo>((Size)tupDesc->natts + 1);
    cols.force_quote = palloc0_array<bool>((Size)tupDesc->natts + 1);
    ListCell *cur;
    foreach (cur, cstate->attnumlist) {
        int attnum = lfirst_int(cur);
        Oid func;
        bool isvarlena;
        Oid type = tupDesc->attrs[attnum - 1]->atttypid;
        if (cstate->binary)
            getTypeBinaryOutputInfo(type, &func, &isvarlena);
        else
            getTypeOutputInfo(type, &func, &isvarlena);
        // The functions are looked up once per command here, so that writing a row costs calls but
        // no lookups.
        fmgr_info(func, &cols.out_functions[attnum - 1]);
        cols.force_quote[attnum - 1] = list_member_int(cstate->force_quote_atts, attnum);
    }
    return cols;
}

void send_header(CopyState cstate, TupleDesc tupDesc)
{
    if (cstate->binary) {
        // The header ends without CopySendEndOfRow, so for protocol 3 it stays in fe_msgbuf and
        // leaves with the first row, or with the trailer when there are no rows.
        CopySendData(cstate, BinarySignature, 11);
        CopySendInt32(cstate, cstate->oids ? (1 << 16) : 0);
        CopySendInt32(cstate, 0); /* no header extension */
        return;
    }
    if (cstate->need_transcoding)
        cstate->null_print = zq_server_to_client(cstate->null_print, cstate->null_print_len);
    if (!cstate->csv_mode || !cstate->header_line)
        return;
    bool first = true;
    ListCell *cur;
    foreach (cur, cstate->attnumlist) {
        if (!first)
            CopySendChar(cstate, cstate->delim[0]);
        first = false;
        char *colname = NameStr(tupDesc->attrs[lfirst_int(cur) - 1]->attname);
        // Names go through the CSV writer like values, so a column called a,b is quoted and still
        // reads back as one field.
        CopyAttributeOutCSV(cstate, colname, false, list_length(cstate->attnumlist) == 1);
    }
    CopySendEndOfRow(cstate);
}

void send_value_binary(CopyState cstate, FmgrInfo *fn, Datum value)
{
    bytea *outputbytes = reinterpret_cast<bytea *>(ZQ_DETOAST_DATUM(FunctionCall1(fn, value)));
    // VARSIZE counts the length word too, so VARHDRSZ is taken off. An empty value therefore sends
    // length 0, which differs from the -1 that stands for NULL.
    int len = (int)(VARSIZE(outputbytes) - VARHDRSZ);
    CopySendInt32(cstate, len);
    CopySendData(cstate, VARDATA(outputbytes), len);
}

// Writes one row from the deformed tuple. The values and nulls arrays belong to CopyTo, are
// overwritten for each row and are indexed by column number - 1, while the fields go out in
// attnumlist order.
void send_row(CopyState cstate, HeapTuple tuple, TupleDesc tupDesc, const CopyOutColumns &cols,
              Datum *values, bool *nulls)
{
    bool single_attr = list_length(cstate->attnumlist) == 1;
    heap_deform_tuple(tuple, tupDesc, values, nulls);
    bool need_delim = false;
    if (cstate->binary) {
        // The count covers the listed columns alone. The OID that may follow is sent with its own
        // length word but is not included in it.
        CopySendInt16(cstate, (int16)list_length(cstate->attnumlist));
        if (cstate->oids) {
            CopySendInt32(cstate, 4);
            CopySendInt32(cstate, (int32)HeapTupleGetOid(tuple));
        }
    } else if (cstate->oids) {
        char *oidtext = DatumGetCString(
            DirectFunctionCall1(oidout, ObjectIdGetDatum(HeapTupleGetOid(tuple))));
        CopySendString(cstate, oidtext);
        // The OID counts as a first field, so the first real column now needs a delimiter before
        // it.
        need_delim = true;
    }
    ListCell *cur;
    foreach (cur, cstate->attnumlist) {
        int attnum = lfirst_int(cur);
        if (!cstate->binary && need_delim)
            CopySendChar(cstate, cstate->delim[0]);
        need_delim = true;
        FmgrInfo *fn = &cols.out_functions[attnum - 1];
        // In text format a NULL goes out as the bare null string, by default \N, whereas a value
        // consisting of those two characters has its backslash doubled and is sent as \\N. That
        // keeps the two apart.
        if (nulls[attnum - 1]) {
            if (cstate->binary)
                CopySendInt32(cstate, -1);
            else
                CopySendString(cstate, cstate->null_print); /* unquoted, unescaped */
            continue;
        }
        Datum value = values[attnum - 1];
        if (cstate->binary) {
            send_value_binary(cstate, fn, value);
            continue;
        }
        char *string = DatumGetCString(FunctionCall1(fn, value));
        if (cstate->csv_mode)
            CopyAttributeOutCSV(cstate, string, cols.force_quote[attnum - 1], single_attr);
        else
            CopyAttributeOutText(cstate, string);
    }
    CopySendEndOfRow(cstate);
}

// Sends the header, the rows and, in binary, the end marker to whatever endpoint copy_dest names.
// The endpoint must be ready before the call; starting and ending the client's copy mode is
// DoCopyTo's part.
void CopyTo(CopyState cstate)
{
    TupleDesc tupDesc = RelationGetDescr(cstate->rel);
    CopyOutColumns cols = prepare_out_columns(cstate, tupDesc);
    MemoryContext mycontext =
        AllocSetContextCreate(CurrentMemoryContext, "COPY TO", ALLOCSET_DEFAULT_MINSIZE,
                              ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
    send_header(cstate, tupDesc);

    // Allocated outside the per-row context, because they are used again for the next row after
    // the reset.
    Datum *values = palloc_array<Datum>((Size)tupDesc->natts + 1);
    bool *nulls = palloc_array<bool>((Size)tupDesc->natts + 1);
    HeapScanDescriptor scandesc = heap_beginscan(cstate->rel, ActiveSnapshot, 0, nullptr);
    HeapTuple tuple;
    while ((tuple = heap_getnext(scandesc, ForwardScanDirection)) != nullptr) {
        CHECK_FOR_INTERRUPTS();
        // Output functions and encoding conversion allocate for every row. The reset at the top of
        // the loop keeps memory at about one row's worth, however large the table is.
        MemoryContextReset(mycontext);
        MemoryContext oldcontext = MemoryContextSwitchTo(mycontext);
        send_row(cstate, tuple, tupDesc, cols, values, nulls);
        MemoryContextSwitchTo(oldcontext);
    }
    heap_endscan(scandesc);

    // A field count is not negative, so -1 in its place tells the reader that no more rows follow.
    if (cstate->binary)
        CopySendInt16(cstate, -1);
    MemoryContextDelete(mycontext);
    pfree(values);
    pfree(nulls);
    pfree(cols.out_functions);
    pfree(cols.force_quote);
}

/* Runs CopyTo between the copy-out start and end; on an error, the wire
 * layer leaves copy-out mode first so the report reaches the client. */
void DoCopyTo(CopyState cstate)
{
    ZQ_TRY()
    {
        // The start is sent inside the protected block, so an error from this point on also goes
        // through the catch branch. For a server file or the process's own stdout fe_copy is false
        // and no copy messages are sent.
        if (cstate->fe_copy)
            SendCopyBegin(cstate);
        CopyTo(cstate);
        if (cstate->fe_copy)
            SendCopyEnd(cstate);
    }
    ZQ_CATCH()
    {
        // The true marks an aborted copy, in contrast to the false that SendCopyEnd passes after a
        // complete one.
        wz_endcopyout(true);
        ZQ_RE_THROW();
    }
    ZQ_END_TRY();
}

/* ---- The statement ---- */

/* The options of the statement, before they are checked together. */
struct CopyOptions {
    bool binary = false, oids = false, csv_mode = false, header_line = false;
    // A null pointer, or NIL for the lists, means the option was not given; check_options relies
    // on this to tell a given option from a default.
    char *delim = nullptr, *null_print = nullptr, *quote = nullptr, *escape = nullptr;
    List *force_quote = NIL, *force_notnull = NIL;
};

// Called before the value is stored, so giving an option twice is an error even when both values
// agree.
void set_option(bool *seen)
{
    if (*seen)
        ereport(ERROR,
                (errcode(ERRCODE_SYNTAX_ERROR), errmsg("conflicting or redundant options")));
    *seen = true;
}

CopyOptions read_options(List *options)
{
    CopyOptions o;
    bool seen[10] = {};
    // The position in this table is also the index into seen and the case number in the switch
    // below, so the three must be changed together.
    static const char *const names[10] = {"binary", "oids",   "delimiter",   "null",
                                          "csv",    "header", "quote",       "escape",
                                          "force_quote", "force_notnull"};
    ListCell *option;
    foreach (option, options) {
        DefElem *defel = static_cast<DefElem *>(lfirst(option));
        int k = 0;
        while (k < 10 && strcmp(defel->defname, names[k]) != 0)
            k++;
        if (k == 10)
            elog(ERROR, "option \"%s\" not recognized", defel->defname);
        set_option(&seen[k]);
        switch (k) {
        case 0: o.binary = intVal(defel->arg) != 0; break;
        case 1: o.oids = intVal(defel->arg) != 0; break;
        case 2: o.delim = strVal(defel->arg); break;
        case 3: o.null_print = strVal(defel->arg); break;
        case 4: o.csv_mode = intVal(defel->arg) != 0; break;
        case 5: o.header_line = intVal(defel->arg) != 0; break;
        case 6: o.quote = strVal(defel->arg); break;
        case 7: o.escape = strVal(defel->arg); break;
        case 8: o.force_quote = reinterpret_cast<List *>(defel->arg); break;
        case 9: o.force_notnull = reinterpret_cast<List *>(defel->arg); break;
        }
    }
    return o;
}

// Raises an error and so does not return to the caller. The message goes through "%s" so that a
// percent sign in it would not be read as a format.
void refuse(int sqlstate, const char *msg)
{
    ereport(ERROR, (errcode(sqlstate), errmsg("%s", msg)));
}

// Tests the options against each other and fills in defaults. On return delim and null_print are
// set in every mode, and quote and escape in CSV mode, which later code uses without testing.
void check_options(CopyOptions *o, bool is_from)
{
    // The binary conflicts have to be tested before the defaults are filled in; afterwards delim
    // and null_print are no longer null and every binary copy would be refused.
    if (o->binary && o->delim != nullptr)
        refuse(ERRCODE_SYNTAX_ERROR, "cannot specify DELIMITER in BINARY mode");
    if (o->binary && o->csv_mode)
        refuse(ERRCODE_SYNTAX_ERROR, "cannot specify CSV in BINARY mode");
    if (o->binary && o->null_print != nullptr)
        refuse(ERRCODE_SYNTAX_ERROR, "cannot specify NULL in BINARY mode");

    if (o->delim == nullptr)
        o->delim = pstrdup(o->csv_mode ? "," : "\t");
    if (o->null_print == nullptr)
        o->null_print = pstrdup(o->csv_mode ? "" : "\\N");
    if (o->csv_mode) {
        if (o->quote == nullptr)
            o->quote = pstrdup("\"");
        if (o->escape == nullptr)
            o->escape = o->quote;
    }

    const int fns = ERRCODE_FEATURE_NOT_SUPPORTED;
    // strlen counts bytes, so a multibyte character is refused too; the writers and
    // csv_needs_quotes compare a single byte.
    if (strlen(o->delim) != 1)
        refuse(fns, "COPY delimiter must be a single character");
    if (!o->csv_mode && o->header_line)
        refuse(fns, "COPY HEADER available only in CSV mode");
    if (!o->csv_mode && o->quote != nullptr)
        refuse(fns, "COPY quote available only in CSV mode");
    if (o->csv_mode && strlen(o->quote) != 1)
        refuse(fns, "COPY quote must be a single character");
    if (!o->csv_mode && o->escape != nullptr)
        refuse(fns, "COPY escape available only in CSV mode");
    if (o->csv_mode && strlen(o->escape) != 1)
        refuse(fns, "COPY escape must be a single character");
    if (!o->csv_mode && o->force_quote != NIL)
        refuse(fns, "COPY force quote available only in CSV mode");
    if (o->force_quote != NIL && is_from)
        refuse(fns, "COPY force quote only available using COPY TO");
    if (!o->csv_mode && o->force_notnull != NIL)
        refuse(fns, "COPY force not null available only in CSV mode");
    if (o->force_notnull != NIL && !is_from)
        refuse(fns, "COPY force not null only available using COPY FROM");
    // The null string is written without escaping, so a delimiter inside it would split the field.
    // The default \N counts as well: DELIMITER 'N' in text mode is refused unless another null
    // string is given.
    if (strchr(o->null_print, o->delim[0]) != nullptr)
        refuse(fns, "COPY delimiter must not appear in the NULL specification");
    if (o->csv_mode && strchr(o->null_print, o->quote[0]) != nullptr)
        refuse(fns, "CSV quote character must not appear in the NULL specification");
}

/* Column numbers of the names (all live columns when NIL), in order. */
List *CopyGetAttnums(Relation rel, List *attnamelist)
{
    List *attnums = NIL;
    TupleDesc tupDesc = RelationGetDescr(rel);
    if (attnamelist == NIL) {
        // Numbers start at 1 and keep their gaps: with the second of three columns dropped the
        // list is 1, 3.
        for (int i = 0; i < tupDesc->natts; i++)
            if (!tupDesc->attrs[i]->attisdropped)
                attnums = lappend_int(attnums, i + 1);
        return attnums;
    }
    ListCell *l;
    foreach (l, attnamelist) {
        char *name = strVal(lfirst(l));
        // The false excludes system columns, which are then reported as not existing.
        int attnum = attnameAttNum(rel, name, false);
        if (attnum == InvalidAttrNumber)
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                            errmsg("column \"%s\" of relation \"%s\" does not exist", name,
                                   RelationGetRelationName(rel))));
        if (list_member_int(attnums, attnum))
            ereport(ERROR, (errcode(ERRCODE_DUPLICATE_COLUMN),
                            errmsg("column \"%s\" specified more than once", name)));
        // The user's order is kept, and it becomes the order of the fields: naming the third
        // column before the first gives 3, 1.
        attnums = lappend_int(attnums, attnum);
    }
    return attnums;
}

/* The FORCE QUOTE or FORCE NOT NULL columns, each one that is copied. */
List *forced_columns(CopyState cstate, List *names, const char *what)
{
    // Needed because CopyGetAttnums takes NIL to mean all live columns, which would turn a missing
    // option into one that forces every column.
    if (names == NIL)
        return NIL;
    List *attnums = CopyGetAttnums(cstate->rel, names);
    ListCell *cur;
    foreach (cur, attnums) {
        int attnum = lfirst_int(cur);
        if (!list_member_int(cstate->attnumlist, attnum))
            ereport(ERROR,
                    (errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
                     errmsg("%s column \"%s\" not referenced by COPY", what,
                            NameStr(RelationGetDescr(cstate->rel)->attrs[attnum - 1]->attname))));
    }
    return attnums;
}

void check_rights(const CopyStmt *stmt, Relation rel)
{
    // A temporary table may be filled even in a read-only transaction. COPY TO does not change the
    // table and is not tested.
    if (stmt->isFrom && XactReadOnly && !isTempNamespace(RelationGetNamespace(rel)))
        ereport(ERROR, (errcode(ERRCODE_READ_ONLY_SQL_TRANSACTION),
                        errmsg("transaction is read-only")));
    // The right is asked for the table as a whole, even when the statement names some of its
    // columns.
    AclResult aclresult = zq_class_aclcheck(RelationGetRelid(rel), GetUserId(),
                                            stmt->isFrom ? ACL_INSERT : ACL_SELECT);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_CLASS, RelationGetRelationName(rel));
    // A file is opened by the server process with its own rights on the system, so table rights
    // are not enough for it.
    if (stmt->fileName != nullptr && !superuser())
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("must be superuser to COPY to or from a file"),
                        errhint("Anyone can COPY to stdout or from stdin. "
                                "zqsh's \\copy command also works for anyone.")));
}

// Lets ordinary tables through and names the kind of anything else. The wording follows the
// relation's side: COPY FROM writes into it, so the message then says "cannot copy to".
void check_relkind(Relation rel, bool is_from)
{
    char relkind = rel->classRow->relkind;
    if (relkind == 'r')
        return;
    const char *fmt;
    if (relkind == 'v')
        fmt = is_from ? "cannot copy to view \"%s\"" : "cannot copy from view \"%s\"";
    else if (relkind == 'S')
        fmt = is_from ? "cannot copy to sequence \"%s\"" : "cannot copy from sequence \"%s\"";
    else
        fmt = is_from ? "cannot copy to non-table relation \"%s\""
                      : "cannot copy from non-table relation \"%s\"";
    ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                    errmsg(fmt, RelationGetRelationName(rel))));
}

void refuse_directory(CopyState cstate, const char *filename)
{
    struct stat st;
    // On some systems a directory can be opened for reading, and the failure would show up later
    // as an obscure read error. Asking the open stream, not the path, makes sure the object tested
    // is the one that was opened.
    if (fstat(fileno(cstate->copy_file), &st) == 0 && S_ISDIR(st.st_mode)) {
        // Closed before the error is raised, and the pointer cleared, so that no stale stream is
        // left in cstate.
        FreeFile(cstate->copy_file);
        cstate->copy_file = nullptr;
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("\"%s\" is a directory", filename)));
    }
}

void open_for_reading(CopyState cstate, const char *filename)
{
    if (filename == nullptr) {
        // The client is told to start sending here, and copy_dest changes with it. In the
        // stand-alone case copy_dest stays COPY_FILE and stdin is read like a file.
        if (whereToSendOutput == DestRemote)
            ReceiveCopyBegin(cstate);
        else
            cstate->copy_file = stdin;
        return;
    }
    cstate->copy_file = AllocateFile(filename, "r");
    if (cstate->copy_file == nullptr)
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not open file \"%s\" for reading: %m", filename)));
    refuse_directory(cstate, filename);
}

void open_for_writing(CopyState cstate, const char *filename)
{
    if (filename == nullptr) {
        // Just a note for DoCopyTo, which sends the start message itself so that it falls inside
        // its error handling.
        if (whereToSendOutput == DestRemote)
            cstate->fe_copy = true;
        else
            cstate->copy_file = stdout;
        return;
    }
    if (filename[0] != '/')
        ereport(ERROR, (errcode(ERRCODE_INVALID_NAME),
                        errmsg("relative path not allowed for COPY to file")));
    // With this mask a file requested with mode 0666 is created as 0644, which other users can
    // read. The old mask is put back straight after the open so that other files are not affected.
    mode_t oumask = umask((mode_t)022);
    cstate->copy_file = AllocateFile(filename, "w");
    umask(oumask);
    if (cstate->copy_file == nullptr)
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not open file \"%s\" for writing: %m", filename)));
    refuse_directory(cstate, filename);
}

CopyState make_state(const CopyStmt *stmt, const CopyOptions &o)
{
    // The zeroed state matters: fe_copy and fe_eof start false and copy_file starts null, which
    // DoCopy tests at the end.
    CopyState cstate = palloc0_array<CopyStateData>(1);
    cstate->binary = o.binary;
    cstate->oids = o.oids;
    cstate->csv_mode = o.csv_mode;
    cstate->header_line = o.header_line;
    cstate->delim = o.delim;
    cstate->null_print = o.null_print;
    cstate->null_print_len = (int)strlen(o.null_print);
    cstate->quote = o.quote;
    cstate->escape = o.escape;
    // COPY FROM takes the lock of a writer, COPY TO that of a plain reader, which does not hold up
    // ordinary writes to the table.
    cstate->rel = heap_openrv(stmt->relation, stmt->isFrom ? RowExclusiveLock : AccessShareLock);
    return cstate;
}

void init_buffers(CopyState cstate)
{
    initStringInfo(&cstate->attribute_buf);
    initStringInfo(&cstate->line_buf);
    cstate->line_buf_converted = false;
    cstate->raw_buf = static_cast<char *>(palloc(RAW_BUF_SIZE + 1));
    cstate->raw_buf_index = cstate->raw_buf_len = 0;
    int client = zq_get_client_encoding();
    int database = GetDatabaseEncoding();
    cstate->client_encoding = client;
    cstate->need_transcoding = client != database;
    cstate->copy_by_characters = zq_mb_copy_by_characters(client, database);
    /* Text to or from SQL_ASCII is passed on unconverted. */
    bool converted = cstate->need_transcoding && client != ZQ_SQL_ASCII && database != ZQ_SQL_ASCII;
    // The encoding a line is in once any conversion is done. With client LATIN1 and database UTF8
    // it is UTF8. With client SQL_ASCII and database UTF8 need_transcoding is true but nothing is
    // converted, so it stays SQL_ASCII.
    cstate->line_encoding = converted ? database : client;
    cstate->fields_by_characters =
        zq_mb_embeds_ascii(cstate->line_encoding) && (converted || cstate->copy_by_characters);
    // The default, which send_copy_start replaces when a client is the endpoint. This function
    // must therefore run before the endpoint is opened.
    cstate->copy_dest = COPY_FILE;
}

} // namespace

} // namespace zq_copy

using namespace zq_copy;

// Runs the whole statement. Options are checked before the relation is opened, so a bad option
// takes no lock; rights, columns and relation kind are checked before the endpoint is opened, so a
// refused COPY neither truncates a file nor starts a copy with the client.
void DoCopy(const CopyStmt *stmt)
{
    CopyOptions o = read_options(stmt->options);
    check_options(&o, stmt->isFrom);

    CopyState cstate = make_state(stmt, o);
    Relation rel = cstate->rel;
    check_rights(stmt, rel);
    if (cstate->oids && !rel->classRow->relhasoids)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                        errmsg("table \"%s\" does not have OIDs", RelationGetRelationName(rel))));
    cstate->attnumlist = CopyGetAttnums(rel, stmt->columns);
    // The forced columns are tested against attnumlist, so that list has to be built first.
    cstate->force_quote_atts = forced_columns(cstate, o.force_quote, "FORCE QUOTE");
    cstate->force_notnull_atts = forced_columns(cstate, o.force_notnull, "FORCE NOT NULL");
    init_buffers(cstate);
    check_relkind(rel, stmt->isFrom);

    if (stmt->isFrom) {
        open_for_reading(cstate, stmt->fileName);
        CopyFrom(cstate);
    } else {
        open_for_writing(cstate, stmt->fileName);
        DoCopyTo(cstate);
    }

    // Output may still sit in the stream's buffer, so a full disk can show up as late as the
    // close; the result of FreeFile has to be tested for that reason.
    if (stmt->fileName != nullptr && FreeFile(cstate->copy_file) != 0)
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not write to file \"%s\": %m", stmt->fileName)));
    else if (stmt->fileName == nullptr && cstate->copy_file != nullptr)
        fflush(cstate->copy_file); /* the stand-alone backend's own stdout */

    /* FROM keeps its lock until the transaction ends. */
    heap_close(rel, stmt->isFrom ? NoLock : AccessShareLock);
    // These buffers come from init_buffers. On an error this point is not reached, and the memory
    // goes with its memory context.
    pfree(cstate->attribute_buf.data);
    pfree(cstate->line_buf.data);
    pfree(cstate->raw_buf);
    pfree(cstate);
}
