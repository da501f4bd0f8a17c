/*
 * Encodings of one backend and the string measures of the database
 * encoding.
 *
 * The database encoding is fixed when the backend attaches to its database;
 * the client encoding may change with SET, and carries the two looked-up
 * conversion procedures (client to server and back).  Before the backend has
 * attached, catalog lookups are impossible, so a requested client encoding is
 * only remembered (pending) and applied by InitializeClientEncoding.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "server/foundation/mbutils.h"

#include "server/foundation/elog.h"
#include "server/foundation/errcodes.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/mb_conversion.h"
#include "server/foundation/memutils.h"
#include "server/foundation/palloc_typed.h"
#include "server/foundation/stringinfo.h"
#include "port/zq_mbtext.h"

static const EncodingCatalogAccess no_encoding_catalog_access = {nullptr, nullptr, nullptr};
const EncodingCatalogAccess *encoding_catalog_access = &no_encoding_catalog_access;

/* Settings client_encoding and server_encoding (the variable table points
 * at these; the client_encoding hook calls SetClientEncoding). */
char *client_encoding_string = (char *)"SQL_ASCII";
char *server_encoding_string = (char *)"SQL_ASCII";

static const EncodingName *DatabaseEncoding = &zq_enc2name_tbl[ZQ_SQL_ASCII];
static const EncodingName *ClientEncoding = &zq_enc2name_tbl[ZQ_SQL_ASCII];

/* Conversion procedures between client and database encoding (null when
 * none is needed), allocated in TopMemoryContext. */
static FmgrInfo *ToServerConvProc = nullptr;
static FmgrInfo *ToClientConvProc = nullptr;

static int pending_client_encoding = ZQ_SQL_ASCII;
static bool backend_startup_complete = false;

static bool is_transaction_state(void)
{
    return encoding_catalog_access->is_transaction_state != nullptr &&
           encoding_catalog_access->is_transaction_state();
}

static Oid find_default_conversion_proc(int from, int to)
{
    if (encoding_catalog_access->find_default_conversion_proc == nullptr)
        return InvalidOid;
    return encoding_catalog_access->find_default_conversion_proc(from, to);
}

static void free_conv_proc(FmgrInfo *proc)
{
    if (proc == nullptr)
        return;
    if (proc->fn_extra)
        pfree(proc->fn_extra);
    pfree(proc);
}

/* ---- Names ---- */

const EncodingName *zq_char_to_encname_struct(const char *name)
{
    if (name == nullptr || *name == '\0')
        return nullptr;
    if (strlen(name) > ZQ_ENCNAME_MAXLEN)
        ereport(ERROR, (errcode(ERRCODE_NAME_TOO_LONG), errmsg("encoding name too long")));
    return zq_encname_lookup(name);
}

int zq_char_to_encoding(const char *name)
{
    if (name == nullptr)
        return -1;
    const EncodingName *p = zq_char_to_encname_struct(name);
    return p ? p->encoding : -1;
}

int zq_valid_client_encoding(const char *name)
{
    int enc = zq_char_to_encoding(name);
    if (enc < 0 || !ZQ_VALID_FE_ENCODING(enc))
        return -1;
    return enc;
}

int zq_valid_server_encoding(const char *name)
{
    int enc = zq_char_to_encoding(name);
    if (enc < 0 || !ZQ_VALID_BE_ENCODING(enc))
        return -1;
    return enc;
}

/* A name value (64 bytes, NUL padded) in the current context. */
static Name make_name(const char *s)
{
    Name result = (Name)palloc0(NAMEDATALEN);
    StrNCpy(NameStr(*result), s, NAMEDATALEN);
    return result;
}

Datum ZQ_char_to_encoding(ZQ_FUNCTION_ARGS)
{
    Name s = ZQ_GETARG_NAME(0);
    ZQ_RETURN_INT32(zq_char_to_encoding(NameStr(*s)));
}

Datum ZQ_encoding_to_char(ZQ_FUNCTION_ARGS)
{
    int32 encoding = ZQ_GETARG_INT32(0);
    ZQ_RETURN_NAME(make_name(zq_encoding_to_char(encoding)));
}

/* ---- Encoding state ---- */

void SetDatabaseEncoding(int encoding)
{
    if (!ZQ_VALID_BE_ENCODING(encoding))
        elog(ERROR, "invalid database encoding");
    DatabaseEncoding = &zq_enc2name_tbl[encoding];
}

void SetDefaultClientEncoding(void)
{
    ClientEncoding = DatabaseEncoding;
}

int GetDatabaseEncoding(void)
{
    return DatabaseEncoding->encoding;
}

const char *GetDatabaseEncodingName(void)
{
    return DatabaseEncoding->name;
}

int zq_get_client_encoding(void)
{
    return ClientEncoding->encoding;
}

const char *zq_get_client_encoding_name(void)
{
    return ClientEncoding->name;
}

Datum getdatabaseencoding(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    ZQ_RETURN_NAME(make_name(DatabaseEncoding->name));
}

Datum zq_client_encoding(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    ZQ_RETURN_NAME(make_name(ClientEncoding->name));
}

int SetClientEncoding(int encoding, bool doit)
{
    if (!ZQ_VALID_FE_ENCODING(encoding))
        return -1;

    /* Before the database is known the check happens later. */
    if (!backend_startup_complete) {
        if (doit)
            pending_client_encoding = encoding;
        return 0;
    }

    int current_server_encoding = GetDatabaseEncoding();
    if (current_server_encoding == encoding || current_server_encoding == ZQ_SQL_ASCII ||
        encoding == ZQ_SQL_ASCII) {
        if (doit) {
            ClientEncoding = &zq_enc2name_tbl[encoding];
            free_conv_proc(ToServerConvProc);
            free_conv_proc(ToClientConvProc);
            ToServerConvProc = nullptr;
            ToClientConvProc = nullptr;
        }
        return 0;
    }

    /* The conversion procedures are found in the catalogs. */
    if (!is_transaction_state())
        return -1;

    Oid to_server_proc = find_default_conversion_proc(encoding, current_server_encoding);
    if (!OidIsValid(to_server_proc))
        return -1;
    Oid to_client_proc = find_default_conversion_proc(current_server_encoding, encoding);
    if (!OidIsValid(to_client_proc))
        return -1;

    if (!doit)
        return 0;

    /* Look both up before changing anything, so a failure changes nothing. */
    FmgrInfo *to_server = MemoryContextAllocZero_object<FmgrInfo>(TopMemoryContext);
    FmgrInfo *to_client = MemoryContextAllocZero_object<FmgrInfo>(TopMemoryContext);
    fmgr_info_cxt(to_server_proc, to_server, TopMemoryContext);
    fmgr_info_cxt(to_client_proc, to_client, TopMemoryContext);

    ClientEncoding = &zq_enc2name_tbl[encoding];
    free_conv_proc(ToServerConvProc);
    free_conv_proc(ToClientConvProc);
    ToServerConvProc = to_server;
    ToClientConvProc = to_client;
    return 0;
}

void InitializeClientEncoding(void)
{
    backend_startup_complete = true;
    if (SetClientEncoding(pending_client_encoding, true) < 0)
        ereport(FATAL,
                (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                 errmsg("conversion between %s and %s is not supported",
                        zq_enc2name_tbl[pending_client_encoding].name, GetDatabaseEncodingName())));
}

/* ---- Conversion ---- */

/* The procedure converting text between the client and the database
 * encoding, in the direction asked for, and the two encodings; null when
 * no conversion is needed. */
static FmgrInfo *default_conversion(bool is_client_to_server, int *src_encoding, int *dest_encoding)
{
    FmgrInfo *flinfo;
    if (is_client_to_server) {
        *src_encoding = ClientEncoding->encoding;
        *dest_encoding = DatabaseEncoding->encoding;
        flinfo = ToServerConvProc;
    } else {
        *src_encoding = DatabaseEncoding->encoding;
        *dest_encoding = ClientEncoding->encoding;
        flinfo = ToClientConvProc;
    }
    if (flinfo == nullptr || *src_encoding == *dest_encoding || *src_encoding == ZQ_SQL_ASCII ||
        *dest_encoding == ZQ_SQL_ASCII)
        return nullptr;
    return flinfo;
}

static void call_conversion(FmgrInfo *flinfo, int src_encoding, int dest_encoding, const char *src,
                            char *dest, int len)
{
    FunctionCall5(flinfo, Int32GetDatum(src_encoding), Int32GetDatum(dest_encoding),
                  CStringGetDatum(src), CStringGetDatum(dest), Int32GetDatum(len));
}

static char *perform_default_encoding_conversion(const char *src, int len, bool is_client_to_server)
{
    int src_encoding, dest_encoding;

    if (len <= 0)
        return (char *)src;
    FmgrInfo *flinfo = default_conversion(is_client_to_server, &src_encoding, &dest_encoding);
    if (flinfo == nullptr)
        return (char *)src;

    if ((Size)len >= (MaxAllocSize - 1) / 4)
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED), errmsg("out of memory"),
                        errdetail("String of %d bytes is too long for encoding conversion.", len)));
    char *result = (char *)palloc((Size)len * 4 + 1);
    call_conversion(flinfo, src_encoding, dest_encoding, src, result, len);
    return result;
}

char *zq_client_to_server(const char *s, int len)
{
    if (ClientEncoding->encoding == DatabaseEncoding->encoding)
        return (char *)s;
    return perform_default_encoding_conversion(s, len, true);
}

char *zq_server_to_client(const char *s, int len)
{
    if (ClientEncoding->encoding == DatabaseEncoding->encoding)
        return (char *)s;
    return perform_default_encoding_conversion(s, len, false);
}

/*
 * The escaping conversion.  While it runs, a conversion procedure that
 * meets a character it cannot convert (or bytes that are not a character)
 * ends at zq_on_conversion_failure, which throws ConversionRefused back to
 * it instead of raising the procedure's ERROR: raising one while a report
 * is being sent would interrupt that report and end the session.
 */
namespace
{

struct ConversionRefused {
};

bool conversion_escapes = false;

/* Sets conversion_escapes for one conversion, restoring it on every way out. */
class EscapingScope
{
  public:
    EscapingScope() : saved_(conversion_escapes) { conversion_escapes = true; }
    ~EscapingScope() { conversion_escapes = saved_; }
    EscapingScope(const EscapingScope &) = delete;
    EscapingScope &operator=(const EscapingScope &) = delete;

  private:
    bool saved_;
};

/* Converts len bytes of src into dest (room for len * 4 + 1 bytes); false
 * when the procedure refused some of them. */
bool try_conversion(FmgrInfo *flinfo, int src_encoding, int dest_encoding, const char *src,
                    char *dest, int len)
{
    EscapingScope scope;
    try {
        call_conversion(flinfo, src_encoding, dest_encoding, src, dest, len);
    } catch (const ConversionRefused &) {
        return false;
    }
    return true;
}

/* The n bytes at s as "\xhh" each: ASCII, which every client encoding
 * holds, and the form an escape string literal reads back as those bytes. */
void append_escaped_bytes(StringInfo buf, const unsigned char *s, int n)
{
    static const char hex[] = "0123456789abcdef";
    for (int i = 0; i < n; i++) {
        appendStringInfoCharMacro(buf, '\\');
        appendStringInfoCharMacro(buf, 'x');
        appendStringInfoCharMacro(buf, hex[s[i] >> 4]);
        appendStringInfoCharMacro(buf, hex[s[i] & 0xf]);
    }
}

/* Longest character converted on its own. */
constexpr int MAX_CHAR_BYTES = 8;

/* Converts s character by character: a character the procedure refuses is
 * escaped whole; a byte that does not start a valid character of the
 * database encoding is escaped alone, and conversion goes on after it. */
char *convert_by_characters(FmgrInfo *flinfo, int src_encoding, int dest_encoding,
                            const unsigned char *s, int len)
{
    StringInfoData buf;
    initStringInfo(&buf);
    while (len > 0 && *s) {
        int l = zq_mblen((const char *)s);
        if (l > len || l > MAX_CHAR_BYTES || !zq_verifymbstr((const char *)s, l, true)) {
            append_escaped_bytes(&buf, s, 1);
            s++;
            len--;
            continue;
        }
        char one[MAX_CHAR_BYTES + 1];
        char converted[MAX_CHAR_BYTES * 4 + 1];
        memcpy(one, s, l);
        one[l] = '\0';
        if (try_conversion(flinfo, src_encoding, dest_encoding, one, converted, l))
            appendStringInfoString(&buf, converted);
        else
            append_escaped_bytes(&buf, s, l);
        s += l;
        len -= l;
    }
    return buf.data;
}

} // namespace

void zq_on_conversion_failure(void)
{
    if (conversion_escapes)
        throw ConversionRefused();
}

char *zq_server_to_client_escaped(const char *s, int len)
{
    int src_encoding, dest_encoding;
    if (ClientEncoding->encoding == DatabaseEncoding->encoding || len <= 0)
        return (char *)s;
    FmgrInfo *flinfo = default_conversion(false, &src_encoding, &dest_encoding);
    if (flinfo == nullptr)
        return (char *)s;

    /* Text that converts as it is comes out exactly as zq_server_to_client
     * gives it. */
    if ((Size)len < (MaxAllocSize - 1) / 4 && zq_verifymbstr(s, len, true)) {
        char *result = (char *)palloc((Size)len * 4 + 1);
        if (try_conversion(flinfo, src_encoding, dest_encoding, s, result, len))
            return result;
        pfree(result);
    }
    return convert_by_characters(flinfo, src_encoding, dest_encoding, (const unsigned char *)s,
                                 len);
}

unsigned char *zq_do_encoding_conversion(unsigned char *src, int len, int src_encoding,
                                         int dest_encoding)
{
    if (!is_transaction_state())
        return src;
    if (src_encoding == dest_encoding)
        return src;
    if (src_encoding == ZQ_SQL_ASCII || dest_encoding == ZQ_SQL_ASCII)
        return src;
    if (len <= 0)
        return src;

    Oid proc = find_default_conversion_proc(src_encoding, dest_encoding);
    if (!OidIsValid(proc)) {
        ereport(LOG,
                (errcode(ERRCODE_UNDEFINED_FUNCTION),
                 errmsg("default conversion function for encoding \"%s\" to \"%s\" does not "
                        "exist",
                        zq_encoding_to_char(src_encoding), zq_encoding_to_char(dest_encoding))));
        return src;
    }
    /* Reported at LOG and passed through, so that a broken catalog cannot
     * cause an endless loop of errors while an error is being reported. */
    if (encoding_catalog_access->function_exists != nullptr &&
        !encoding_catalog_access->function_exists(proc)) {
        elog(LOG, "cache lookup failed for function %u", proc);
        return src;
    }

    if ((Size)len >= (MaxAllocSize - 1) / 4)
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED), errmsg("out of memory"),
                        errdetail("String of %d bytes is too long for encoding conversion.", len)));
    unsigned char *result = palloc_array(unsigned char, (Size)len * 4 + 1);
    OidFunctionCall5(proc, Int32GetDatum(src_encoding), Int32GetDatum(dest_encoding),
                     PointerGetDatum(src), PointerGetDatum(result), Int32GetDatum(len));
    return result;
}

/* SQL convert(text, source name, target name). */
Datum zq_convert2(ZQ_FUNCTION_ARGS)
{
    text *string = ZQ_GETARG_TEXT_P(0);
    char *src_encoding_name = NameStr(*ZQ_GETARG_NAME(1));
    int src_encoding = zq_char_to_encoding(src_encoding_name);
    char *dest_encoding_name = NameStr(*ZQ_GETARG_NAME(2));
    int dest_encoding = zq_char_to_encoding(dest_encoding_name);

    if (src_encoding < 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("invalid source encoding name \"%s\"", src_encoding_name)));
    if (dest_encoding < 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("invalid destination encoding name \"%s\"", dest_encoding_name)));

    /* A NUL-terminated copy: conversion procedures stop at the first NUL. */
    int len = (int)VARSIZE(string) - VARHDRSZ;
    unsigned char *str = palloc_array(unsigned char, len + 1);
    memcpy(str, VARDATA(string), len);
    str[len] = '\0';

    unsigned char *result = zq_do_encoding_conversion(str, len, src_encoding, dest_encoding);
    if (result == nullptr)
        elog(ERROR, "encoding conversion failed");

    /* The result ends at its first NUL. */
    int rlen = (int)strlen((char *)result);
    text *retval = palloc_sized<text>(rlen + VARHDRSZ);
    SET_VARSIZE(retval, rlen + VARHDRSZ);
    memcpy(VARDATA(retval), result, rlen);

    if (result != str)
        pfree(result);
    pfree(str);
    ZQ_FREE_IF_COPY(string, 0);
    ZQ_RETURN_TEXT_P(retval);
}

/* SQL convert(text, target name): the source is the database encoding. */
Datum zq_convert(ZQ_FUNCTION_ARGS)
{
    Datum string = ZQ_GETARG_DATUM(0);
    Datum dest_encoding_name = ZQ_GETARG_DATUM(1);
    Name src_encoding_name = make_name(DatabaseEncoding->name);
    Datum result = DirectFunctionCall3(zq_convert2, string, NameGetDatum(src_encoding_name),
                                       dest_encoding_name);
    pfree(src_encoding_name);
    ZQ_RETURN_DATUM(result);
}

/* ---- Measures in the database encoding ---- */

int zq_mb2wchar(const char *from, zq_wchar *to)
{
    return zq_wchar_table[DatabaseEncoding->encoding].mb2wchar_with_len((const unsigned char *)from,
                                                                        to, (int)strlen(from));
}

int zq_mb2wchar_with_len(const char *from, zq_wchar *to, int len)
{
    return zq_wchar_table[DatabaseEncoding->encoding].mb2wchar_with_len((const unsigned char *)from,
                                                                        to, len);
}

int zq_mblen(const char *mbstr)
{
    return zq_wchar_table[DatabaseEncoding->encoding].mblen((const unsigned char *)mbstr);
}

int zq_dsplen(const char *mbstr)
{
    return zq_wchar_table[DatabaseEncoding->encoding].dsplen((const unsigned char *)mbstr);
}

int zq_database_encoding_max_length(void)
{
    return zq_wchar_table[DatabaseEncoding->encoding].maxmblen;
}

int zq_mbstrlen(const char *mbstr)
{
    if (zq_database_encoding_max_length() == 1)
        return (int)strlen(mbstr);
    int len = 0;
    while (*mbstr) {
        /* A character cut by the terminator counts once; never step past it. */
        int l = zq_mblen(mbstr);
        int k = 1;
        while (k < l && mbstr[k])
            k++;
        mbstr += k;
        len++;
    }
    return len;
}

int zq_mbstrlen_with_len(const char *mbstr, int limit)
{
    if (zq_database_encoding_max_length() == 1)
        return limit > 0 ? limit : 0;
    int len = 0;
    while (limit > 0 && *mbstr) {
        /* A character cut by the length or by a NUL counts once; the count
         * stops there. */
        int l = zq_mblen(mbstr);
        int k = 1;
        while (k < l && k < limit && mbstr[k])
            k++;
        len++;
        if (k < l && k < limit)
            break;
        limit -= k;
        mbstr += k;
    }
    return len;
}

int zq_text_encoding(void)
{
    int client = zq_get_client_encoding();
    return zq_mb_text_by_client_characters(GetDatabaseEncoding(), client) ? client : ZQ_SQL_ASCII;
}

int zq_text_strlen_with_len(const char *s, int len)
{
    int encoding = zq_text_encoding();
    if (encoding == ZQ_SQL_ASCII)
        return zq_mbstrlen_with_len(s, len);
    int n = 0;
    for (int i = 0; i < len && s[i] != '\0'; n++)
        i += zq_text_char_len(encoding, s + i, (size_t)(len - i));
    return n;
}

int zq_text_cliplen(const char *s, int len, int limit)
{
    int encoding = zq_text_encoding();
    if (encoding == ZQ_SQL_ASCII)
        return zq_mbcliplen(s, len, limit);
    int clen = 0;
    while (clen < len && s[clen] != '\0') {
        int l = zq_text_char_len(encoding, s + clen, (size_t)(len - clen));
        if (clen + l > limit)
            break;
        clen += l;
    }
    return clen;
}

/* Single-byte encodings: the smallest of limit, len and the string's
 * length up to its NUL. */
static int cliplen(const char *str, int len, int limit)
{
    int l = 0;
    if (limit < len)
        len = limit;
    while (l < len && str[l])
        l++;
    return l;
}

int zq_mbcliplen(const char *mbstr, int len, int limit)
{
    if (zq_database_encoding_max_length() == 1)
        return cliplen(mbstr, len, limit);
    int clen = 0;
    while (len > 0 && *mbstr) {
        int l = zq_mblen(mbstr);
        if ((clen + l) > limit || l > len)
            break;
        clen += l;
        if (clen == limit)
            break;
        len -= l;
        mbstr += l;
    }
    return clen;
}

int zq_mbcharcliplen(const char *mbstr, int len, int limit)
{
    if (zq_database_encoding_max_length() == 1)
        return cliplen(mbstr, len, limit);
    int clen = 0;
    int nch = 0;
    while (len > 0 && *mbstr) {
        int l = zq_mblen(mbstr);
        if (nch >= limit || l > len)
            break;
        nch++;
        clen += l;
        len -= l;
        mbstr += l;
    }
    return clen;
}

bool zq_verifymbstr(const char *mbstr, int len, bool noError)
{
    if (len <= 0)
        return true;
    /* A NUL byte is never part of text, in any encoding: everything that
     * treats the value as a string would end it there, and what follows
     * would escape this check. */
    const unsigned char *nul = (const unsigned char *)memchr(mbstr, '\0', (size_t)len);
    if (nul != nullptr) {
        if (noError)
            return false;
        ereport(ERROR, (errcode(ERRCODE_CHARACTER_NOT_IN_REPERTOIRE),
                        errmsg("invalid byte sequence for encoding \"%s\": 0x00",
                               GetDatabaseEncodingName())));
    }
    if (zq_database_encoding_max_length() <= 1)
        return true;

    /* What a character is, the clients' rule too (port/zq_mbtext.h). */
    int encoding = GetDatabaseEncoding();
    size_t valid = zq_mb_valid_prefix(encoding, mbstr, (size_t)len);
    if (valid == (size_t)len)
        return true;
    if (noError)
        return false;
    report_invalid_encoding(encoding, mbstr + valid, (size_t)len - valid);
}

void report_invalid_encoding(int encoding, const char *bytes, size_t len)
{
    char message[ZQ_MB_MESSAGE_SIZE];
    zq_mb_invalid_message(encoding, bytes, len, message);
    zq_on_conversion_failure();
    ereport(ERROR, (errcode(ERRCODE_CHARACTER_NOT_IN_REPERTOIRE), errmsg("%s", message)));
    abort(); /* not reached */
}
