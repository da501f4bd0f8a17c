/*
 * COPY FROM: reading the text, CSV or binary stream and loading its rows.
 *
 * Input is read in blocks of up to RAW_BUF_SIZE bytes into the raw buffer
 * (always NUL-terminated after its data).  The line scanners look only at
 * the backslash, CR, LF and (CSV) the quote and escape bytes of the raw,
 * client-encoding text, and move complete stretches into the line buffer;
 * the line is converted to the server encoding as a whole afterwards.  The
 * first line ending fixes the style (LF, CR or CR LF) for the rest of the
 * input.  Field splitting then de-escapes the line into the attribute
 * buffer, one NUL-terminated value after the other, so the field pointers
 * stay valid until the next line.
 *
 * Where a character's later bytes may be ASCII, the scanners step over
 * whole characters of the client encoding as COPY TO writes them
 * (copy_by_characters), and the field splitters over whole characters of
 * the line's encoding (fields_by_characters): such a byte is never taken
 * for a backslash, a line end, a delimiter or a quote.
 *
 * Every error raised while loading carries a context naming the table and
 * the input line (and the column while one is being converted).  A byte 0
 * in text or CSV data is refused: the input functions take C strings, so
 * it would silently cut the value.
 */
#include <cctype>

#include "server/access/common/heaptuple.h"
#include "server/access/heap/heapam.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/rel.h"
#include "server/commands/copy_internal.h"
#include "server/commands/trigger.h"
#include "server/executor/executor.h"
#include "server/executor/tuptable.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/mbutils.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/nodes/execnodes.h"
#include "server/nodes/primnodes.h"
#include "server/parser/parse_coerce.h"
#include "server/rewrite/rewriteHandler.h"
#include "server/storage/buffer/buf.h"
#include "port/zq_mbtext_copy.h"
#include "port/zq_wchar.h"

namespace zq_copy
{

namespace
{

constexpr Oid OIDOID_TYPE = 26;

[[noreturn]] void bad_copy(const char *msg)
{
    ereport(ERROR, (errcode(ERRCODE_BAD_COPY_FILE_FORMAT), errmsg("%s", msg)));
    abort();
}

[[noreturn]] void bad_copy_hint(const char *msg, const char *hint)
{
    ereport(ERROR, (errcode(ERRCODE_BAD_COPY_FILE_FORMAT), errmsg("%s", msg), errhint("%s", hint)));
    abort();
}

[[noreturn]] void zero_byte(void)
{
    bad_copy("invalid byte value 0 in COPY data");
}

/* ---- Raw input ---- */

bool CopyLoadRawBuf(CopyState cstate)
{
    int nbytes = cstate->raw_buf_len - cstate->raw_buf_index;
    if (nbytes > 0 && cstate->raw_buf_index > 0)
        memmove(cstate->raw_buf, cstate->raw_buf + cstate->raw_buf_index, (size_t)nbytes);
    int inbytes = CopyGetData(cstate, cstate->raw_buf + nbytes, 1, RAW_BUF_SIZE - nbytes);
    nbytes += inbytes;
    cstate->raw_buf[nbytes] = '\0';
    cstate->raw_buf_index = 0;
    cstate->raw_buf_len = nbytes;
    return inbytes > 0;
}

/* The scanner's position in the raw buffer.  Bytes from raw_buf_index up
 * to ptr belong to the current line but are not in the line buffer yet. */
struct Scan {
    CopyState cstate;
    int ptr;
    bool hit_eof = false;

    explicit Scan(CopyState c) : cstate(c), ptr(c->raw_buf_index) {}

    void flush(int upto)
    {
        appendBinaryStringInfo(&cstate->line_buf, cstate->raw_buf + cstate->raw_buf_index,
                               upto - cstate->raw_buf_index);
        cstate->raw_buf_index = upto;
    }

    /* Makes the k bytes from ptr on present, refilling as needed; false
     * when the data ends first. */
    bool ensure(int k)
    {
        while (ptr + k > cstate->raw_buf_len && !hit_eof) {
            flush(ptr);
            if (!CopyLoadRawBuf(cstate))
                hit_eof = true;
            ptr = 0;
        }
        return ptr + k <= cstate->raw_buf_len;
    }

    /* An error about the line being read: its bytes so far go to the
     * line buffer first, so that the error context shows them. */
    [[noreturn]] void fail(const char *msg, const char *hint = nullptr)
    {
        flush(ptr);
        if (hint != nullptr)
            bad_copy_hint(msg, hint);
        bad_copy(msg);
    }

    /* The byte at ptr + k, or NUL past the end of the data. */
    char at(int k) { return ensure(k + 1) ? cstate->raw_buf[ptr + k] : '\0'; }

    /* Length of the character at ptr for the scanner's purposes: a whole
     * valid character where the data goes by characters, else 1. */
    int char_len()
    {
        if (!cstate->copy_by_characters || !(cstate->raw_buf[ptr] & 0x80))
            return 1;
        ensure((int)ZQ_MB_LONGEST);
        const char *s = cstate->raw_buf + ptr;
        size_t left = (size_t)(cstate->raw_buf_len - ptr);
        int len = zq_mb_verify_char(cstate->client_encoding, s, left);
        if (len < 0)
            invalid(zq_mb_char_length(cstate->client_encoding, s, left));
        return len;
    }

    /* The character of len bytes at ptr is not valid in the client
     * encoding. */
    [[noreturn]] void invalid(int len)
    {
        char message[ZQ_MB_MESSAGE_SIZE];
        zq_mb_invalid_message(cstate->client_encoding, cstate->raw_buf + ptr, (size_t)len, message);
        fail_encoding(message);
    }

    [[noreturn]] void fail_encoding(const char *message)
    {
        flush(ptr);
        ereport(ERROR, (errcode(ERRCODE_CHARACTER_NOT_IN_REPERTOIRE), errmsg("%s", message)));
        abort();
    }
};

/* The messages of the two scanners for bad line endings. */
struct EolMessages {
    const char *cr_after_crnl, *cr_after_nl, *nl_after_cr;
    const char *cr_hint, *nl_hint;
};

const EolMessages text_eol = {"literal carriage return found in data",
                              "literal carriage return found in data",
                              "literal newline found in data",
                              "Use \"\\r\" to represent carriage return.",
                              "Use \"\\n\" to represent newline."};
const EolMessages csv_eol = {"unquoted carriage return found in data",
                             "unquoted carriage return found in CSV data",
                             "unquoted newline found in data",
                             "Use quoted CSV field to represent carriage return.",
                             "Use quoted CSV field to represent newline."};

/* A CR or LF at sc.ptr ends the line (consumed), or is an error. */
void end_of_line(Scan &sc, char c, const EolMessages &m)
{
    CopyState cstate = sc.cstate;
    if (c == '\r') {
        if (cstate->eol_type == EOL_UNKNOWN || cstate->eol_type == EOL_CRNL) {
            if (sc.at(1) == '\n') {
                cstate->eol_type = EOL_CRNL;
                sc.ptr += 2;
                return;
            }
            if (cstate->eol_type == EOL_CRNL)
                sc.fail(m.cr_after_crnl, m.cr_hint);
            cstate->eol_type = EOL_CR;
        } else if (cstate->eol_type == EOL_NL)
            sc.fail(m.cr_after_nl, m.cr_hint);
        sc.ptr += 1;
        return;
    }
    if (cstate->eol_type == EOL_CR || cstate->eol_type == EOL_CRNL)
        sc.fail(m.nl_after_cr, m.nl_hint);
    cstate->eol_type = EOL_NL;
    sc.ptr += 1;
}

/* The line ending byte after an end marker must match the style. */
void check_marker_eol(Scan &sc, char c)
{
    EolType eol = sc.cstate->eol_type;
    bool ok = eol == EOL_UNKNOWN || (c == '\n' && (eol == EOL_NL || eol == EOL_CRNL)) ||
              (c == '\r' && eol == EOL_CR);
    if (!ok)
        sc.fail("end-of-copy marker does not match previous newline style");
}

/* Text: at sc.ptr a backslash and a period.  Consumes the marker and its
 * line ending; the line keeps the bytes before the backslash. */
void text_end_marker(Scan &sc)
{
    CopyState cstate = sc.cstate;
    int k = 2;
    if (cstate->eol_type == EOL_CRNL) {
        char c = sc.at(2);
        if (c == '\n')
            sc.fail("end-of-copy marker does not match previous newline style");
        if (c != '\r')
            sc.fail("end-of-copy marker corrupt");
        k = 3;
    }
    char c = sc.at(k);
    if (c != '\r' && c != '\n')
        sc.fail("end-of-copy marker corrupt");
    check_marker_eol(sc, c);
    sc.flush(sc.ptr);
    sc.ptr += k + 1;
    cstate->raw_buf_index = sc.ptr;
}

/* The character the line scan found invalid, or cut by the end of the
 * data. */
[[noreturn]] void invalid_line_character(Scan &sc, const ZqCopyLineScan &line)
{
    char message[ZQ_MB_MESSAGE_SIZE];
    zq_copy_line_message(&line, message);
    sc.fail_encoding(message);
}

bool CopyReadLineText(CopyState cstate)
{
    Scan sc(cstate);
    /* Where the server cuts lines, the clients cut them too
     * (port/zq_mbtext_copy.h). */
    ZqCopyLineScan line;
    zq_copy_line_start(&line, cstate->client_encoding, GetDatabaseEncoding());
    int escape_at = -1;
    for (;;) {
        if (!sc.ensure(1)) {
            if (zq_copy_line_pending(&line))
                invalid_line_character(sc, line);
            sc.flush(sc.ptr);
            return true;
        }
        char c = cstate->raw_buf[sc.ptr];
        switch (zq_copy_line_step(&line, (unsigned char)c)) {
        case ZQ_COPY_PLAIN:
            if (c == '\r' || c == '\n') {
                end_of_line(sc, c, text_eol);
                sc.flush(sc.ptr);
                return false;
            }
            break;
        case ZQ_COPY_ESCAPE:
            /* The backslash and what follows it stay in the buffer
             * together, for an end marker. */
            sc.ensure(2);
            escape_at = sc.ptr;
            break;
        case ZQ_COPY_ESCAPED:
            if (c == '.') {
                sc.ptr = escape_at;
                text_end_marker(sc);
                return true;
            }
            break; /* the escaped character is data, even a line ending */
        case ZQ_COPY_LATER:
            break;
        case ZQ_COPY_INVALID:
            invalid_line_character(sc, line);
        }
        sc.ptr++;
    }
}

/* CSV: a backslash and a period opening the line, followed by the line
 * ending of the style, end the data (consumed); otherwise false. */
bool csv_end_marker(Scan &sc)
{
    CopyState cstate = sc.cstate;
    if (sc.at(1) != '.')
        return false;
    int k = 2;
    if (cstate->eol_type == EOL_CRNL) {
        if (sc.at(2) != '\r')
            return false;
        k = 3;
    }
    char c = sc.at(k);
    if (c != '\r' && c != '\n')
        return false;
    check_marker_eol(sc, c);
    sc.ptr += k + 1;
    cstate->raw_buf_index = sc.ptr;
    return true;
}

bool CopyReadLineCSV(CopyState cstate)
{
    Scan sc(cstate);
    char quotec = cstate->quote[0];
    /* An escape equal to the quote is no separate escape. */
    char escapec = cstate->escape[0] == quotec ? '\0' : cstate->escape[0];
    bool in_quote = false, last_was_esc = false;
    for (;;) {
        if (!sc.ensure(1)) {
            sc.flush(sc.ptr);
            return true;
        }
        char c = cstate->raw_buf[sc.ptr];
        bool at_line_start = cstate->line_buf.len == 0 && sc.ptr == cstate->raw_buf_index;
        if (c == '\\' && at_line_start && !in_quote && csv_end_marker(sc))
            return true;
        if (!in_quote && (c == '\r' || c == '\n')) {
            end_of_line(sc, c, csv_eol);
            break;
        }
        if (in_quote && ((c == '\n' && cstate->eol_type == EOL_NL) ||
                         (c == '\r' && cstate->eol_type != EOL_NL)))
            cstate->cur_lineno++;
        if (in_quote && c == escapec && c != '\0')
            last_was_esc = !last_was_esc;
        if (c == quotec && !last_was_esc)
            in_quote = !in_quote;
        if (c != escapec)
            last_was_esc = false;
        sc.ptr += sc.char_len();
    }
    sc.flush(sc.ptr);
    return false;
}

} // namespace

bool CopyReadLine(CopyState cstate)
{
    resetStringInfo(&cstate->line_buf);
    cstate->line_buf_converted = false;
    bool result = cstate->csv_mode ? CopyReadLineCSV(cstate) : CopyReadLineText(cstate);
    if (!result) {
        int cut = cstate->eol_type == EOL_CRNL ? 2 : 1;
        Assert(cstate->line_buf.len >= cut);
        cstate->line_buf.len -= cut;
        cstate->line_buf.data[cstate->line_buf.len] = '\0';
    } else if (cstate->copy_dest == COPY_NEW_FE) {
        /* Whatever follows the end marker is read and ignored. */
        while (!cstate->fe_eof) {
            cstate->raw_buf_index = cstate->raw_buf_len;
            if (!CopyLoadRawBuf(cstate))
                break;
        }
    }
    if (cstate->need_transcoding) {
        char *cvt = zq_client_to_server(cstate->line_buf.data, cstate->line_buf.len);
        if (cvt != cstate->line_buf.data) {
            resetStringInfo(&cstate->line_buf);
            appendBinaryStringInfo(&cstate->line_buf, cvt, (int)strlen(cvt));
            pfree(cvt);
        }
    }
    cstate->line_buf_converted = true;
    return result;
}

namespace
{

/* ---- Fields ---- */

int GetDecimalFromHex(char hex)
{
    if (isdigit((unsigned char)hex))
        return hex - '0';
    return tolower((unsigned char)hex) - 'a' + 10;
}

bool is_octal(char c)
{
    return c >= '0' && c <= '7';
}

/* The byte a backslash escape stands for; *cur is just past the letter. */
char text_escape(char c, const char **cur, const char *end)
{
    switch (c) {
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'v': return '\v';
    case 'x':
        if (*cur < end && isxdigit((unsigned char)**cur)) {
            int val = GetDecimalFromHex(*(*cur)++);
            if (*cur < end && isxdigit((unsigned char)**cur))
                val = (val << 4) + GetDecimalFromHex(*(*cur)++);
            if (val == 0)
                zero_byte();
            return (char)val;
        }
        return 'x';
    default:
        if (is_octal(c)) {
            int val = c - '0';
            for (int i = 0; i < 2 && *cur < end && is_octal(**cur); i++)
                val = (val << 3) + (*(*cur)++ - '0');
            if ((val & 0377) == 0)
                zero_byte();
            return (char)(val & 0377);
        }
        return c;
    }
}

void prepare_fields(CopyState cstate, int maxfields)
{
    if (maxfields <= 0 && cstate->line_buf.len != 0)
        bad_copy("extra data after last expected column");
    resetStringInfo(&cstate->attribute_buf);
    /* Values are never longer than the line; the pointers must stay put. */
    if (cstate->attribute_buf.maxlen <= cstate->line_buf.len)
        enlargeStringInfo(&cstate->attribute_buf, cstate->line_buf.len);
}

bool is_null_text(CopyState cstate, const char *start, const char *end)
{
    return end - start == cstate->null_print_len &&
           strncmp(start, cstate->null_print, (size_t)cstate->null_print_len) == 0;
}

/* De-escapes one field from *cur into *out and steps past its delimiter
 * (setting *hit_delim); returns whether the field may be NULL, that is,
 * whether its raw text is to be compared with the null string. */
typedef bool (*FieldReader)(CopyState cstate, const char **cur, const char *end, char **out,
                            bool *hit_delim);

/* Copies a multibyte character at *cur whole when the line's fields are
 * read by characters (its NUL bytes excepted, which stay to be refused);
 * false, copying nothing, for a character of one byte. */
bool copy_whole_character(CopyState cstate, const char **cur, const char *end, char **out)
{
    if (!cstate->fields_by_characters || !(**cur & 0x80))
        return false;
    int len = zq_encoding_mblen(cstate->line_encoding, *cur);
    int i = 1;
    while (i < len && *cur + i < end && (*cur)[i] != '\0')
        i++;
    if (i == 1)
        return false;
    memcpy(*out, *cur, (size_t)i);
    *out += i;
    *cur += i;
    return true;
}

bool read_text_field(CopyState cstate, const char **cur, const char *end, char **out,
                     bool *hit_delim)
{
    char delimc = cstate->delim[0];
    while (*cur < end) {
        if (copy_whole_character(cstate, cur, end, out))
            continue;
        char c = *(*cur)++;
        if (c == delimc) {
            *hit_delim = true;
            break;
        }
        if (c == '\0')
            zero_byte();
        if (c == '\\') {
            if (*cur >= end)
                break; /* dropped: it ends the field */
            /* An escaped multibyte character stands for itself. */
            if (copy_whole_character(cstate, cur, end, out))
                continue;
            c = *(*cur)++;
            c = text_escape(c, cur, end);
        }
        *(*out)++ = c;
    }
    return true;
}

/* Quoting may start and stop several times within one field; a quoted
 * field is never NULL. */
bool read_csv_field(CopyState cstate, const char **cur, const char *end, char **out,
                    bool *hit_delim)
{
    char delimc = cstate->delim[0];
    char quotec = cstate->quote[0];
    char escapec = cstate->escape[0];
    bool in_quote = false, saw_quote = false;
    while (*cur < end) {
        if (copy_whole_character(cstate, cur, end, out))
            continue;
        char c = *(*cur)++;
        if (c == '\0')
            zero_byte();
        if (!in_quote) {
            if (c == delimc) {
                *hit_delim = true;
                break;
            }
            if (c == quotec) {
                in_quote = saw_quote = true;
                continue;
            }
        } else {
            if (c == escapec && *cur < end && (**cur == escapec || **cur == quotec)) {
                *(*out)++ = *(*cur)++;
                continue;
            }
            if (c == quotec) {
                in_quote = false;
                continue;
            }
        }
        *(*out)++ = c;
    }
    if (in_quote)
        bad_copy("unterminated CSV quoted field");
    return !saw_quote;
}

/* Cuts the line buffer into at most maxfields fields with read_field;
 * the number of fields (a NULL field has a null pointer). */
int split_line(CopyState cstate, int maxfields, char **fieldvals, FieldReader read_field)
{
    prepare_fields(cstate, maxfields);
    if (maxfields <= 0)
        return 0;
    char *output_ptr = cstate->attribute_buf.data;
    const char *cur = cstate->line_buf.data;
    const char *line_end = cur + cstate->line_buf.len;
    int fieldno = 0;
    for (;;) {
        if (fieldno >= maxfields)
            bad_copy("extra data after last expected column");
        const char *start = cur;
        bool hit_delim = false;
        fieldvals[fieldno] = output_ptr;
        bool may_be_null = read_field(cstate, &cur, line_end, &output_ptr, &hit_delim);
        *output_ptr++ = '\0';
        if (may_be_null && is_null_text(cstate, start, hit_delim ? cur - 1 : cur))
            fieldvals[fieldno] = nullptr;
        fieldno++;
        if (!hit_delim)
            break;
    }
    cstate->attribute_buf.len = (int)(output_ptr - cstate->attribute_buf.data);
    return fieldno;
}

int CopyReadAttributesText(CopyState cstate, int maxfields, char **fieldvals)
{
    return split_line(cstate, maxfields, fieldvals, read_text_field);
}

int CopyReadAttributesCSV(CopyState cstate, int maxfields, char **fieldvals)
{
    return split_line(cstate, maxfields, fieldvals, read_csv_field);
}

Datum CopyReadBinaryAttribute(CopyState cstate, int column_no, FmgrInfo *flinfo, Oid typioparam,
                              int32 typmod, bool *isnull)
{
    (void)column_no;
    int32 fld_size;
    if (!CopyGetInt32(cstate, &fld_size))
        bad_copy("unexpected EOF in COPY data");
    if (fld_size == -1) {
        *isnull = true;
        return (Datum)0;
    }
    if (fld_size < 0 || !AllocSizeIsValid((Size)fld_size + 1))
        bad_copy("invalid field size");
    resetStringInfo(&cstate->attribute_buf);
    enlargeStringInfo(&cstate->attribute_buf, fld_size);
    if (CopyGetData(cstate, cstate->attribute_buf.data, fld_size, fld_size) != fld_size)
        bad_copy("unexpected EOF in COPY data");
    cstate->attribute_buf.len = fld_size;
    cstate->attribute_buf.data[fld_size] = '\0';
    Datum result = FunctionCall3(flinfo, PointerGetDatum(&cstate->attribute_buf),
                                 ObjectIdGetDatum(typioparam), Int32GetDatum(typmod));
    if (cstate->attribute_buf.cursor != cstate->attribute_buf.len)
        ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                        errmsg("incorrect binary data format")));
    *isnull = false;
    return result;
}

void read_binary_header(CopyState cstate, bool *file_has_oids)
{
    char readSig[11];
    if (CopyGetData(cstate, readSig, 11, 11) != 11 || memcmp(readSig, BinarySignature, 11) != 0)
        bad_copy("COPY file signature not recognized");
    int32 tmp;
    if (!CopyGetInt32(cstate, &tmp))
        bad_copy("invalid COPY file header (missing flags)");
    *file_has_oids = (tmp & (1 << 16)) != 0;
    tmp &= ~(1 << 16);
    if ((tmp >> 16) != 0)
        bad_copy("unrecognized critical flags in COPY file header");
    if (!CopyGetInt32(cstate, &tmp) || tmp < 0)
        bad_copy("invalid COPY file header (missing length)");
    while (tmp-- > 0) {
        char c;
        if (CopyGetData(cstate, &c, 1, 1) != 1)
            bad_copy("invalid COPY file header (wrong length)");
    }
}

/* ---- Error context ---- */

/* A copy of text cut to 100 bytes on a character boundary, with "...". */
char *limit_printout_length(const char *str)
{
    constexpr int MAX_COPY_DATA_DISPLAY = 100;
    int slen = (int)strlen(str);
    if (slen <= MAX_COPY_DATA_DISPLAY)
        return pstrdup(str);
    int len = zq_mbcliplen(str, slen, MAX_COPY_DATA_DISPLAY);
    char *res = static_cast<char *>(palloc(len + 4));
    memcpy(res, str, (size_t)len);
    strcpy(res + len, "...");
    return res;
}

void copy_in_error_callback(void *arg)
{
    CopyState cstate = static_cast<CopyState>(arg);
    if (cstate->binary) {
        if (cstate->cur_attname != nullptr)
            errcontext("COPY %s, line %d, column %s", cstate->cur_relname, cstate->cur_lineno,
                       cstate->cur_attname);
        else
            errcontext("COPY %s, line %d", cstate->cur_relname, cstate->cur_lineno);
        return;
    }
    if (cstate->cur_attname != nullptr && cstate->cur_attval != nullptr) {
        char *attval = limit_printout_length(cstate->cur_attval);
        errcontext("COPY %s, line %d, column %s: \"%s\"", cstate->cur_relname,
                   cstate->cur_lineno, cstate->cur_attname, attval);
        pfree(attval);
    } else if (cstate->line_buf_converted || !cstate->need_transcoding) {
        char *line = limit_printout_length(cstate->line_buf.data);
        errcontext("COPY %s, line %d: \"%s\"", cstate->cur_relname, cstate->cur_lineno, line);
        pfree(line);
    } else {
        errcontext("COPY %s, line %d", cstate->cur_relname, cstate->cur_lineno);
    }
}

/* ---- Loading ---- */

struct DefaultExpr {
    int attnum; /* column index, 0-based */
    ExprState *expr;
};

/* Everything the row loop needs, built once per command. */
struct CopyFromState {
    ExecutorState *estate;
    ResultRelInfo *resultRelInfo;
    TupleTableSlot *slot;
    TupleDesc tupDesc;
    int num_phys_attrs;
    FmgrInfo *in_functions;
    Oid *typioparams;
    bool *force_notnull;
    ExprState **constraintexprs; /* domain checks, or null per column */
    bool hasConstraints;
    DefaultExpr *defaults;
    int num_defaults;
    ExecParamValue *domain_param;
    Datum *values;
    char *nulls;
    char **field_strings;
    bool file_has_oids;
    FmgrInfo oid_in_function;
    Oid oid_typioparam;
    bool done; /* the text input has ended: never read past it */
};

ExprState *prepare_domain_check(CopyFromState &st, Form_zq_attribute att)
{
    Param *prm = makeNode(Param);
    prm->paramkind = PARAM_EXEC;
    prm->paramid = 0;
    prm->paramtype = getBaseType(att->atttypid);
    Node *node = coerce_to_domain((Node *)prm, prm->paramtype, att->atttypid,
                                  COERCE_IMPLICIT_CAST, false, false);
    return ExecPrepareExpr((Expr *)node, st.estate);
}

void prepare_columns(CopyState cstate, CopyFromState &st)
{
    int n = st.num_phys_attrs;
    st.in_functions = palloc0_array<FmgrInfo>((Size)n + 1);
    st.typioparams = palloc0_array<Oid>((Size)n + 1);
    st.force_notnull = palloc0_array<bool>((Size)n + 1);
    st.constraintexprs = palloc0_array<ExprState *>((Size)n + 1);
    st.defaults = palloc0_array<DefaultExpr>((Size)n + 1);
    for (int i = 0; i < n; i++) {
        Form_zq_attribute att = st.tupDesc->attrs[i];
        if (att->attisdropped)
            continue;
        Oid in_func_oid;
        if (cstate->binary)
            getTypeBinaryInputInfo(att->atttypid, &in_func_oid, &st.typioparams[i]);
        else
            getTypeInputInfo(att->atttypid, &in_func_oid, &st.typioparams[i]);
        fmgr_info(in_func_oid, &st.in_functions[i]);
        st.force_notnull[i] = list_member_int(cstate->force_notnull_atts, i + 1);
        if (!list_member_int(cstate->attnumlist, i + 1)) {
            Node *defexpr = build_column_default(cstate->rel, i + 1);
            if (defexpr != nullptr) {
                st.defaults[st.num_defaults].attnum = i;
                st.defaults[st.num_defaults].expr = ExecPrepareExpr((Expr *)defexpr, st.estate);
                st.num_defaults++;
            }
        }
        if (get_typtype(att->atttypid) == 'd') {
            st.constraintexprs[i] = prepare_domain_check(st, att);
            st.hasConstraints = true;
        }
    }
}

void setup_executor(CopyState cstate, CopyFromState &st)
{
    st.tupDesc = RelationGetDescr(cstate->rel);
    st.num_phys_attrs = st.tupDesc->natts;
    st.estate = CreateExecutorState();
    ResultRelInfo *rri = makeNode(ResultRelInfo);
    rri->ri_RangeTableIndex = 1;
    rri->ri_RelationDesc = cstate->rel;
    rri->ri_TrigDesc = CopyTriggerDesc(cstate->rel->triggers);
    if (cstate->rel->classRow->relhasindex)
        ExecOpenIndices(rri);
    st.resultRelInfo = rri;
    st.estate->es_result_relations = rri;
    st.estate->es_num_result_relations = 1;
    st.estate->es_result_relation_info = rri;
    st.slot = MakeSingleTupleTableSlot(st.tupDesc);
    prepare_columns(cstate, st);
    st.values = palloc_array<Datum>((Size)st.num_phys_attrs + 1);
    st.nulls = palloc_array<char>((Size)st.num_phys_attrs + 1);
    st.field_strings = palloc_array<char *>((Size)list_length(cstate->attnumlist) + 1);
    if (st.hasConstraints) {
        st.domain_param = palloc0_array<ExecParamValue>(1);
        GetPerTupleExprContext(st.estate)->ecxt_param_exec_vals = st.domain_param;
    }
}

/* Converts one text field of column attnum (1-based). */
void convert_text_field(CopyState cstate, CopyFromState &st, int attnum, char *string)
{
    int m = attnum - 1;
    Form_zq_attribute att = st.tupDesc->attrs[m];
    if (cstate->csv_mode && string == nullptr && st.force_notnull[m])
        string = cstate->null_print; /* the input function gets it as text */
    if (string == nullptr)
        return;
    cstate->cur_attname = NameStr(att->attname);
    cstate->cur_attval = string;
    st.values[m] = FunctionCall3(&st.in_functions[m], CStringGetDatum(string),
                                 ObjectIdGetDatum(st.typioparams[m]),
                                 Int32GetDatum(att->atttypmod));
    st.nulls[m] = ' ';
    cstate->cur_attname = nullptr;
    cstate->cur_attval = nullptr;
}

Oid read_text_oid(CopyState cstate, int fldct, char *string)
{
    if (fldct < 1)
        bad_copy("missing data for OID column");
    if (string == nullptr)
        bad_copy("null OID in COPY data");
    cstate->cur_attname = "oid";
    cstate->cur_attval = string;
    Oid loaded_oid = DatumGetObjectId(DirectFunctionCall1(oidin, CStringGetDatum(string)));
    if (loaded_oid == InvalidOid)
        bad_copy("invalid OID in COPY data");
    cstate->cur_attname = nullptr;
    cstate->cur_attval = nullptr;
    return loaded_oid;
}

/* One text or CSV row into values/nulls; false at end of data. */
bool read_text_row(CopyState cstate, CopyFromState &st, Oid *loaded_oid)
{
    if (st.done)
        return false;
    st.done = CopyReadLine(cstate);
    if (st.done && cstate->line_buf.len == 0)
        return false;
    int nfields = list_length(cstate->attnumlist) + (st.file_has_oids ? 1 : 0);
    int fldct = cstate->csv_mode ? CopyReadAttributesCSV(cstate, nfields, st.field_strings)
                                 : CopyReadAttributesText(cstate, nfields, st.field_strings);
    int fieldno = 0;
    if (st.file_has_oids)
        *loaded_oid = read_text_oid(cstate, fldct, st.field_strings[fieldno++]);
    ListCell *cur;
    foreach (cur, cstate->attnumlist) {
        int attnum = lfirst_int(cur);
        if (fieldno >= fldct)
            ereport(ERROR, (errcode(ERRCODE_BAD_COPY_FILE_FORMAT),
                            errmsg("missing data for column \"%s\"",
                                   NameStr(st.tupDesc->attrs[attnum - 1]->attname))));
        convert_text_field(cstate, st, attnum, st.field_strings[fieldno++]);
    }
    Assert(fieldno == nfields);
    return true;
}

/* One binary tuple into values/nulls; false at the trailer or the end. */
bool read_binary_row(CopyState cstate, CopyFromState &st, Oid *loaded_oid)
{
    int16 fld_count;
    if (!CopyGetInt16(cstate, &fld_count) || fld_count == -1)
        return false;
    int attr_count = list_length(cstate->attnumlist);
    if (fld_count != attr_count)
        ereport(ERROR, (errcode(ERRCODE_BAD_COPY_FILE_FORMAT),
                        errmsg("row field count is %d, expected %d", (int)fld_count, attr_count)));
    if (st.file_has_oids) {
        cstate->cur_attname = "oid";
        bool isnull;
        *loaded_oid = DatumGetObjectId(CopyReadBinaryAttribute(
            cstate, 0, &st.oid_in_function, st.oid_typioparam, -1, &isnull));
        if (isnull || *loaded_oid == InvalidOid)
            bad_copy("invalid OID in COPY data");
        cstate->cur_attname = nullptr;
    }
    int i = 0;
    ListCell *cur;
    foreach (cur, cstate->attnumlist) {
        int attnum = lfirst_int(cur);
        int m = attnum - 1;
        Form_zq_attribute att = st.tupDesc->attrs[m];
        cstate->cur_attname = NameStr(att->attname);
        bool isnull;
        st.values[m] = CopyReadBinaryAttribute(cstate, ++i, &st.in_functions[m],
                                               st.typioparams[m], att->atttypmod, &isnull);
        st.nulls[m] = isnull ? 'n' : ' ';
        cstate->cur_attname = nullptr;
    }
    return true;
}

void apply_defaults_and_domains(CopyFromState &st, ExprContext *econtext)
{
    for (int i = 0; i < st.num_defaults; i++) {
        bool isnull;
        Datum v = ExecEvalExpr(st.defaults[i].expr, econtext, &isnull, nullptr);
        if (!isnull) {
            st.values[st.defaults[i].attnum] = v;
            st.nulls[st.defaults[i].attnum] = ' ';
        }
    }
    if (!st.hasConstraints)
        return;
    for (int i = 0; i < st.num_phys_attrs; i++) {
        if (st.constraintexprs[i] == nullptr)
            continue;
        /* The check raises the domain's error itself. */
        st.domain_param->value = st.values[i];
        st.domain_param->isnull = st.nulls[i] == 'n';
        bool isnull;
        st.values[i] = ExecEvalExpr(st.constraintexprs[i], econtext, &isnull, nullptr);
        st.nulls[i] = isnull ? 'n' : ' ';
    }
}

void store_row(CopyState cstate, CopyFromState &st, HeapTuple tuple)
{
    ResultRelInfo *rri = st.resultRelInfo;
    if (rri->ri_TrigDesc != nullptr) {
        HeapTuple newtuple = ExecBRInsertTriggers(st.estate, rri, tuple);
        if (newtuple == nullptr)
            return; /* skipped by a trigger */
        if (newtuple != tuple) {
            heap_freetuple(tuple);
            tuple = newtuple;
        }
    }
    ExecStoreTuple(tuple, st.slot, InvalidBuffer, false);
    if (cstate->rel->tupleDesc->constr)
        ExecConstraints(rri, st.slot, st.estate);
    simple_heap_insert(cstate->rel, tuple);
    if (rri->ri_NumIndices > 0)
        ExecInsertIndexTuples(st.slot, &tuple->t_self, st.estate, false);
    ExecARInsertTriggers(st.estate, rri, tuple);
}

void load_rows(CopyState cstate, CopyFromState &st)
{
    ExprContext *econtext = GetPerTupleExprContext(st.estate);
    MemoryContext oldcontext = CurrentMemoryContext;
    for (;;) {
        CHECK_FOR_INTERRUPTS();
        cstate->cur_lineno++;
        ResetPerTupleExprContext(st.estate);
        MemoryContextSwitchTo(econtext->ecxt_per_tuple_memory);
        memset(st.values, 0, (size_t)st.num_phys_attrs * sizeof(Datum));
        memset(st.nulls, 'n', (size_t)st.num_phys_attrs);
        Oid loaded_oid = InvalidOid;
        bool got = cstate->binary ? read_binary_row(cstate, st, &loaded_oid)
                                  : read_text_row(cstate, st, &loaded_oid);
        if (!got) {
            MemoryContextSwitchTo(oldcontext);
            break;
        }
        apply_defaults_and_domains(st, econtext);
        HeapTuple tuple = heap_formtuple(st.tupDesc, st.values, st.nulls);
        if (cstate->oids && st.file_has_oids)
            HeapTupleSetOid(tuple, loaded_oid);
        MemoryContextSwitchTo(oldcontext);
        store_row(cstate, st, tuple);
    }
}

} // namespace

void CopyFrom(CopyState cstate)
{
    CopyFromState st = {};
    setup_executor(cstate, st);
    AfterTriggerBeginQuery();
    ExecBSInsertTriggers(st.estate, st.resultRelInfo);

    if (cstate->binary)
        read_binary_header(cstate, &st.file_has_oids);
    else
        st.file_has_oids = cstate->oids;
    if (cstate->binary && st.file_has_oids) {
        Oid in_func_oid;
        getTypeBinaryInputInfo(OIDOID_TYPE, &in_func_oid, &st.oid_typioparam);
        fmgr_info(in_func_oid, &st.oid_in_function);
    }

    cstate->fe_eof = false;
    cstate->eol_type = EOL_UNKNOWN;
    cstate->cur_relname = RelationGetRelationName(cstate->rel);
    cstate->cur_lineno = 0;
    cstate->cur_attname = nullptr;
    cstate->cur_attval = nullptr;

    ErrorContextFrame errcontext_frame;
    errcontext_frame.callback = copy_in_error_callback;
    errcontext_frame.arg = cstate;
    errcontext_frame.previous = error_context_stack;
    error_context_stack = &errcontext_frame;

    if (cstate->header_line) {
        cstate->cur_lineno++;
        st.done = CopyReadLine(cstate); /* the column names are not checked */
    }
    load_rows(cstate, st);

    error_context_stack = errcontext_frame.previous;
    ExecASInsertTriggers(st.estate, st.resultRelInfo);
    AfterTriggerEndQuery(st.estate);
    ExecDropSingleTupleTableSlot(st.slot);
    if (st.resultRelInfo->ri_NumIndices > 0)
        ExecCloseIndices(st.resultRelInfo);
    FreeExecutorState(st.estate);
}

} // namespace zq_copy
