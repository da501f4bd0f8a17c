/*
 * Text and binary forms of arrays: array_in, array_out, array_recv and
 * array_send, shared by every array type.  Each element goes through its
 * own type's conversion function, looked up once per call site and kept in
 * the call's cache slot (an ArrayElemTypeCache).
 *
 * Text form: an optional dimension prefix ("[lb:ub]..." then "="), then
 * nested braces whose depth is the number of dimensions, elements separated
 * by the element type's delimiter.  Double quotes protect delimiters, braces
 * and white space; a backslash makes the next character literal.  Input is
 * read twice: ArrayCount validates the structure and measures it (every
 * sub-structure at one depth must hold the same number of items, and every
 * element must sit at the innermost depth), then ReadArrayStr converts the
 * elements in place in a copy of the input.  The result is allocated once.
 * The text is read and written by characters of the session's text
 * (zq_text_encoding): a multibyte character is an element's whole, and
 * its later bytes are never quotes, braces or backslashes.
 *
 * Binary form (network byte order): ndim, flags, element type, (dim, lower
 * bound) per dimension, then each element as an int32 length and its type's
 * binary form.  Dimensions from either form are checked before anything is
 * allocated for them.
 */
#include <cctype>
#include <climits>
#include <cstdio>
#include <initializer_list>

#include "server/catalog/lsyscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/mbutils.h"
#include "server/foundation/palloc_typed.h"
#include "server/foundation/wzformat.h"
#include "server/types/array_internal.h"
#include "server/types/format_type.h"

using namespace zq_array;

/* ---- Element type cache ---- */

/*
 * The call's element cache, filled for element_type and the I/O function
 * which (what names it in the error when the type has none).  Without an
 * FmgrInfo (direct calls) a fresh record is made for this call only.
 */
static ArrayElemTypeCache *element_io_cache(FunctionCallInfo fcinfo, Oid element_type,
                                            IOFuncSelector which, const char *what)
{
    FmgrInfo *flinfo = fcinfo->flinfo;
    MemoryContext cxt = flinfo != nullptr ? flinfo->fn_mcxt : CurrentMemoryContext;
    ArrayElemTypeCache *cache =
        flinfo != nullptr ? (ArrayElemTypeCache *)flinfo->fn_extra : nullptr;
    if (cache == nullptr) {
        cache = MemoryContextAllocZero_object<ArrayElemTypeCache>(cxt);
        cache->element_type = ~element_type; /* so that the first call fills it */
        if (flinfo != nullptr)
            flinfo->fn_extra = cache;
    }
    if (cache->element_type != element_type) {
        get_type_io_data(element_type, which, &cache->typlen, &cache->typbyval, &cache->typalign,
                         &cache->typdelim, &cache->typioparam, &cache->typiofunc);
        if (!OidIsValid(cache->typiofunc))
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
                            errmsg("no %s function available for type %s", what,
                                   format_type_be(element_type))));
        fmgr_info_cxt(cache->typiofunc, &cache->proc, cxt);
        cache->element_type = element_type;
    }
    return cache;
}

/* ---- Text input ---- */

/* isspace under the server's locale; printable ASCII is never space in any
 * locale, which spares most characters the library call. */
static bool is_space(char c)
{
    unsigned char u = (unsigned char)c;
    if (u > ' ' && u < 0x80)
        return false;
    return isspace(u) != 0;
}

[[noreturn]] static void malformed_literal(const char *text)
{
    ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                    errmsg("malformed array literal: \"%s\"", text)));
}

[[noreturn]] static void unmatched_dimensions(void)
{
    ereport(
        ERROR,
        (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
         errmsg("multidimensional arrays must have array expressions with matching dimensions")));
}

/*
 * One bound of the dimension prefix: the run of digits and signs at *p, read
 * as a sign and digits (reading stops at any other character of the run,
 * so "1-2" is 1).  False when the run is empty; 54000 beyond int32.
 */
static bool scan_bound(char **p, int *bound)
{
    char *s = *p;
    char *end = s;
    while (isdigit((unsigned char)*end) || *end == '+' || *end == '-')
        end++;
    if (end == s)
        return false;
    bool negative = *s == '-';
    if (*s == '-' || *s == '+')
        s++;
    int64 value = 0;
    for (; s < end && isdigit((unsigned char)*s); s++) {
        value = value * 10 + (*s - '0');
        if (value > (int64)INT_MAX + 1)
            array_size_error();
    }
    value = negative ? -value : value;
    if (value > INT_MAX)
        array_size_error();
    *bound = (int)value;
    *p = end;
    return true;
}

/* Reads the dimension prefix at *p; returns the number of items. */
static int read_dimension_prefix(char **p, int *dims, int *lbs)
{
    char *s = *p;
    int ndim = 0;
    for (;;) {
        while (is_space(*s))
            s++;
        if (*s != '[')
            break;
        if (ndim == MAXDIM)
            check_ndims(ndim + 1, 0, 0);
        s++;
        int ub;
        if (!scan_bound(&s, &ub))
            ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                            errmsg("missing dimension value")));
        int lb = 1;
        if (*s == ':') {
            s++;
            lb = ub;
            if (!scan_bound(&s, &ub))
                ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                                errmsg("missing dimension value")));
        }
        if (*s != ']')
            ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                            errmsg("missing \"]\" in array dimensions")));
        s++;
        if (ub < lb)
            ereport(ERROR, (errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR),
                            errmsg("upper bound cannot be less than lower bound")));
        int64 dim = (int64)ub - lb + 1;
        if (dim > INT_MAX)
            array_size_error();
        dims[ndim] = (int)dim;
        lbs[ndim] = lb;
        ndim++;
    }
    *p = s;
    return ndim;
}

/* States of the structure scan of ArrayCount. */
enum ArrayParseState {
    ARRAY_NO_LEVEL,
    ARRAY_LEVEL_STARTED,
    ARRAY_ELEM_STARTED,
    ARRAY_QUOTED_ELEM_STARTED,
    ARRAY_QUOTED_ELEM_COMPLETED,
    ARRAY_ELEM_DELIMITED,
    ARRAY_LEVEL_COMPLETED,
    ARRAY_LEVEL_DELIMITED
};

/* What ArrayCount knows while it scans. */
struct ArrayScan {
    const char *str; /* from the first left brace, for messages */
    ArrayParseState state;
    int depth;              /* open braces */
    int elem_depth;         /* depth of the elements; 0 until one is seen */
    int delims[MAXDIM + 1]; /* delimiters read in the open structure per depth */
    int items[MAXDIM + 1];  /* items of each depth's structures; -1 until known */
};

/* A set of states, one bit each. */
static constexpr unsigned states(std::initializer_list<ArrayParseState> list)
{
    unsigned mask = 0;
    for (ArrayParseState s : list)
        mask |= 1u << s;
    return mask;
}

static void require_state(const ArrayScan &scan, unsigned allowed)
{
    if ((allowed & (1u << scan.state)) == 0)
        malformed_literal(scan.str);
}

/* An element begins at the current depth. */
static void element_starts(ArrayScan &scan)
{
    if (scan.elem_depth == 0)
        scan.elem_depth = scan.depth;
    else if (scan.elem_depth != scan.depth)
        unmatched_dimensions();
}

static void open_level(ArrayScan &scan)
{
    require_state(scan, states({ARRAY_NO_LEVEL, ARRAY_LEVEL_STARTED, ARRAY_LEVEL_DELIMITED}));
    if (scan.depth == MAXDIM)
        check_ndims(scan.depth + 1, 0, 0);
    if (scan.elem_depth != 0 && scan.depth >= scan.elem_depth)
        unmatched_dimensions();
    scan.depth++;
    scan.delims[scan.depth] = 0;
    scan.state = ARRAY_LEVEL_STARTED;
}

/* Closes the structure at the current depth; true when it was the outermost. */
static bool close_level(ArrayScan &scan)
{
    bool empty = scan.state == ARRAY_LEVEL_STARTED;
    if (empty && scan.depth != 1)
        malformed_literal(scan.str);
    require_state(scan, states({ARRAY_ELEM_STARTED, ARRAY_QUOTED_ELEM_COMPLETED,
                                ARRAY_LEVEL_COMPLETED, ARRAY_LEVEL_STARTED}));
    if (scan.depth == 0)
        malformed_literal(scan.str);
    int n = empty ? 0 : scan.delims[scan.depth] + 1;
    if (scan.items[scan.depth] < 0)
        scan.items[scan.depth] = n;
    else if (scan.items[scan.depth] != n)
        unmatched_dimensions();
    scan.depth--;
    scan.state = ARRAY_LEVEL_COMPLETED;
    return scan.depth == 0;
}

/*
 * Validates the brace structure at str (the first left brace) and measures
 * it: returns the number of dimensions (0 for an array of no elements) and
 * fills dims.
 */
static int ArrayCount(const char *str, int *dims, char typdelim)
{
    ArrayScan scan;
    scan.str = str;
    scan.state = ARRAY_NO_LEVEL;
    scan.depth = 0;
    scan.elem_depth = 0;
    for (int i = 0; i <= MAXDIM; i++) {
        scan.delims[i] = 0;
        scan.items[i] = -1;
    }
    bool in_quotes = false;
    bool complete = false;
    int encoding = zq_text_encoding();
    const char *p = str;
    /* A multibyte character's first byte is an element's character like
     * any other; its later bytes are stepped over. */
    for (; !complete; p += zq_text_cstr_char_len(encoding, p)) {
        char c = *p;
        if (c == '\0')
            malformed_literal(str);
        if (c == '\\') {
            require_state(scan, states({ARRAY_LEVEL_STARTED, ARRAY_ELEM_STARTED,
                                        ARRAY_QUOTED_ELEM_STARTED, ARRAY_ELEM_DELIMITED}));
            if (scan.state != ARRAY_QUOTED_ELEM_STARTED && scan.state != ARRAY_ELEM_STARTED) {
                element_starts(scan);
                scan.state = ARRAY_ELEM_STARTED;
            }
            if (*++p == '\0')
                malformed_literal(str);
        } else if (c == '"') {
            require_state(scan, states({ARRAY_LEVEL_STARTED, ARRAY_QUOTED_ELEM_STARTED,
                                        ARRAY_ELEM_DELIMITED}));
            if (!in_quotes)
                element_starts(scan);
            in_quotes = !in_quotes;
            scan.state = in_quotes ? ARRAY_QUOTED_ELEM_STARTED : ARRAY_QUOTED_ELEM_COMPLETED;
        } else if (in_quotes || is_space(c)) {
            /* ordinary inside quotes; white space changes nothing */
        } else if (c == '{') {
            open_level(scan);
        } else if (c == '}') {
            complete = close_level(scan);
        } else if (c == typdelim) {
            require_state(scan, states({ARRAY_ELEM_STARTED, ARRAY_QUOTED_ELEM_COMPLETED,
                                        ARRAY_LEVEL_COMPLETED}));
            scan.state =
                scan.state == ARRAY_LEVEL_COMPLETED ? ARRAY_LEVEL_DELIMITED : ARRAY_ELEM_DELIMITED;
            scan.delims[scan.depth]++;
        } else {
            require_state(scan,
                          states({ARRAY_LEVEL_STARTED, ARRAY_ELEM_STARTED, ARRAY_ELEM_DELIMITED}));
            if (scan.state != ARRAY_ELEM_STARTED)
                element_starts(scan);
            scan.state = ARRAY_ELEM_STARTED;
        }
    }
    for (; *p != '\0'; p++)
        if (!is_space(*p))
            malformed_literal(str);
    for (int i = 0; i < scan.elem_depth; i++)
        dims[i] = scan.items[i + 1];
    return scan.elem_depth;
}

/* What ReadArrayStr needs of the element type and the call. */
struct ElementInput {
    ArrayElemTypeCache *cache;
    int32 typmod;
};

/*
 * Collects the text of the item starting at *p into the same buffer (in
 * place) and returns it; advances the subscript counters indx as braces and
 * the delimiter are passed, and stores the item's element number (from the
 * counters before they advance) in *elemno.  Sets *done at the final brace.
 */
static char *read_item(char **p, int ndim, int *indx, const int *prod, char typdelim,
                       int *nest_level, int *elemno, bool *done, const char *input)
{
    char *ptr = *p;
    char *start = ptr;
    char *dst = ptr;
    char *dst_end = ptr;
    bool in_quotes = false;
    int encoding = zq_text_encoding();
    /* Moves the character at ptr to dst (in place: dst never passes ptr). */
    auto take_character = [&] {
        int l = zq_text_cstr_char_len(encoding, ptr);
        memmove(dst, ptr, (size_t)l);
        dst += l;
        ptr += l;
        dst_end = dst;
    };
    *elemno = -1;
    for (bool itemdone = false; !itemdone;) {
        char c = *ptr;
        if (c == '\0') {
            malformed_literal(input);
        } else if (c == '\\') {
            if (*++ptr == '\0')
                malformed_literal(input);
            take_character();
        } else if (zq_text_cstr_char_len(encoding, ptr) > 1) {
            take_character();
        } else if (c == '"') {
            in_quotes = !in_quotes;
            dst_end = dst;
            ptr++;
        } else if (in_quotes) {
            take_character();
        } else if (c == '{') {
            if (*nest_level >= ndim)
                malformed_literal(input);
            indx[(*nest_level)++] = 0;
            ptr++;
        } else if (c == '}') {
            if (*nest_level == 0)
                malformed_literal(input);
            if (*elemno < 0)
                *elemno = ArrayGetOffset0(ndim, indx, prod);
            indx[--(*nest_level)] = 0;
            if (*nest_level == 0)
                *done = itemdone = true;
            else
                indx[*nest_level - 1]++;
            ptr++;
        } else if (c == typdelim) {
            if (*elemno < 0)
                *elemno = ArrayGetOffset0(ndim, indx, prod);
            indx[ndim - 1]++;
            itemdone = true;
            ptr++;
        } else if (is_space(c)) {
            /* kept only inside the element; trailing blanks are cut below */
            if (dst != start)
                *dst++ = c;
            ptr++;
        } else {
            take_character();
        }
    }
    *dst_end = '\0';
    *p = ptr;
    return start;
}

/*
 * Converts the elements of the structure at arrayStr (validated by
 * ArrayCount; modified in place) into values[nitems], in storage order.
 */
static void ReadArrayStr(char *arrayStr, const char *input, int nitems, int ndim, const int *dims,
                         const ElementInput &in, Datum *values)
{
    int prod[MAXDIM], indx[MAXDIM] = {0};
    mda_get_prod(ndim, dims, prod);
    int filled = 0;
    int nest_level = 0;
    char *p = arrayStr;
    for (bool done = false; !done;) {
        int elemno;
        char *item =
            read_item(&p, ndim, indx, prod, in.cache->typdelim, &nest_level, &elemno, &done, input);
        if (elemno < 0 || elemno >= nitems)
            malformed_literal(input);
        values[elemno] =
            FunctionCall3(&in.cache->proc, CStringGetDatum(item),
                          ObjectIdGetDatum(in.cache->typioparam), Int32GetDatum(in.typmod));
        filled++;
    }
    /* ArrayCount guarantees one item per position. */
    if (filled != nitems)
        malformed_literal(input);
}

/* A new array of the converted values, which are freed once copied. */
static ArrayValue *array_from_values(Datum *values, int nitems, int ndim, const int *dims,
                                     const int *lbs, Oid element_type,
                                     const ArrayElemTypeCache *cache)
{
    if (cache->typlen == -1)
        detoast_values(values, nitems);
    int nbytes =
        array_values_size(values, nitems, ndim, cache->typlen, cache->typbyval, cache->typalign);
    ArrayValue *result = array_alloc(ndim, dims, lbs, element_type, nbytes);
    CopyArrayEls(ARR_DATA_PTR(result), values, nitems, cache->typlen, cache->typbyval,
                 cache->typalign, true);
    return result;
}

Datum array_in(ZQ_FUNCTION_ARGS)
{
    const char *input = ZQ_GETARG_CSTRING(0);
    Oid element_type = ZQ_GETARG_OID(1);
    int32 typmod = ZQ_GETARG_INT32(2);
    ArrayElemTypeCache *cache = element_io_cache(fcinfo, element_type, IOFunc_input, "input");

    char *string = pstrdup(input);
    char *p = string;
    int dims[MAXDIM], lbs[MAXDIM];
    int ndim = read_dimension_prefix(&p, dims, lbs);
    if (ndim > 0) {
        if (*p != '=')
            ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                            errmsg("missing assignment operator")));
        p++;
        while (is_space(*p))
            p++;
    }
    if (*p != '{')
        ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                        errmsg("array value must start with \"{\" or dimension information")));

    int counted[MAXDIM];
    int ncounted = ArrayCount(p, counted, cache->typdelim);
    if (ndim == 0) {
        ndim = ncounted;
        for (int i = 0; i < ndim; i++) {
            dims[i] = counted[i];
            lbs[i] = 1;
        }
    } else if (ncounted != ndim || memcmp(counted, dims, ndim * sizeof(int)) != 0) {
        ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                        errmsg("array dimensions incompatible with array literal")));
    }
    ArrayCheckBounds(ndim, dims, lbs);
    int nitems = ArrayGetNItems(ndim, dims);
    if (nitems == 0) {
        pfree(string);
        ZQ_RETURN_ARRAYVALUE_P(construct_empty_array(element_type));
    }

    Datum *values = palloc0_array(Datum, nitems);
    ReadArrayStr(p, input, nitems, ndim, dims, ElementInput{cache, typmod}, values);
    ArrayValue *result = array_from_values(values, nitems, ndim, dims, lbs, element_type, cache);
    pfree(values);
    pfree(string);
    ZQ_RETURN_ARRAYVALUE_P(result);
}

/* ---- Text output ---- */

/* Whether the character at s (of an element's text) is a quote or a
 * backslash, by characters of the session's text. */
static bool is_quote_or_backslash(int encoding, const char *s, int *len)
{
    *len = zq_text_cstr_char_len(encoding, s);
    return *len == 1 && (*s == '"' || *s == '\\');
}

/* Whether an element's text must be written in double quotes. */
static bool needs_quotes(const char *s, char typdelim)
{
    if (*s == '\0')
        return true;
    int encoding = zq_text_encoding();
    for (int l; *s != '\0'; s += l)
        if (is_quote_or_backslash(encoding, s, &l) ||
            (l == 1 && (*s == '{' || *s == '}' || *s == typdelim || is_space(*s))))
            return true;
    return false;
}

/* Bytes the quoted form of s adds to its length. */
static int quoting_cost(const char *s)
{
    int encoding = zq_text_encoding();
    int extra = 2;
    for (int l; *s != '\0'; s += l)
        if (is_quote_or_backslash(encoding, s, &l))
            extra++;
    return extra;
}

static void append_element(StringInfo buf, const char *s, bool quote)
{
    if (!quote) {
        appendStringInfoString(buf, s);
        return;
    }
    int encoding = zq_text_encoding();
    appendStringInfoChar(buf, '"');
    for (int l; *s != '\0'; s += l) {
        if (is_quote_or_backslash(encoding, s, &l))
            appendStringInfoChar(buf, '\\');
        appendBinaryStringInfo(buf, s, l);
    }
    appendStringInfoChar(buf, '"');
}

/* Length of the dimension prefix, 0 when every lower bound is 1. */
static int prefix_length(int ndim, const int *dims, const int *lbs)
{
    bool needed = false;
    for (int i = 0; i < ndim; i++)
        needed |= lbs[i] != 1;
    if (!needed)
        return 0;
    char tmp[32];
    int len = 1; /* "=" */
    for (int i = 0; i < ndim; i++)
        len += snprintf(tmp, sizeof(tmp), "[%d:%d]", lbs[i], lbs[i] + dims[i] - 1);
    return len;
}

Datum array_out(ZQ_FUNCTION_ARGS)
{
    ArrayValue *v = ZQ_GETARG_ARRAYVALUE_P(0);
    Oid element_type = ARR_ELEMTYPE(v);
    ArrayElemTypeCache *cache = element_io_cache(fcinfo, element_type, IOFunc_output, "output");
    int ndim = ARR_NDIM(v);
    int *dims = ARR_DIMS(v);
    int *lbs = ARR_LBOUND(v);
    int nitems = ArrayGetNItems(ndim, dims);
    if (nitems == 0)
        ZQ_RETURN_CSTRING(pstrdup("{}"));

    /* Convert everything first, so the output is sized once. */
    char **texts = palloc_array(char *, nitems);
    bool *quote = palloc_array(bool, nitems);
    int64 length = 1 + prefix_length(ndim, dims, lbs);
    const char *p = ARR_DATA_PTR(v);
    for (int i = 0; i < nitems; i++) {
        Datum elem = ArrayCast(p, cache->typbyval, cache->typlen);
        texts[i] = DatumGetCString(FunctionCall1(&cache->proc, elem));
        p += align_to(elem_size(p, cache->typlen), cache->typalign);
        quote[i] = needs_quotes(texts[i], cache->typdelim);
        length += (int64)strlen(texts[i]) + 1 + (quote[i] ? quoting_cost(texts[i]) : 0);
    }
    for (int i = 0, structures = 1; i < ndim; i++) {
        structures *= dims[i];
        length += 2 * (int64)(structures / dims[i]);
    }
    if (length > MaxArraySize)
        array_size_error();

    StringInfoData buf;
    initStringInfo(&buf);
    enlargeStringInfo(&buf, (int)length);
    if (prefix_length(ndim, dims, lbs) > 0) {
        for (int i = 0; i < ndim; i++)
            appendStringInfo(&buf, "[%d:%d]", lbs[i], lbs[i] + dims[i] - 1);
        appendStringInfoChar(&buf, '=');
    }
    appendStringInfoChar(&buf, '{');
    int indx[MAXDIM] = {0};
    int advanced = 0; /* dimension whose counter last advanced without wrapping */
    for (int k = 0; advanced >= 0; k++) {
        for (int i = advanced; i < ndim - 1; i++)
            appendStringInfoChar(&buf, '{');
        append_element(&buf, texts[k], quote[k]);
        pfree(texts[k]);
        int i;
        for (i = ndim - 1; i >= 0; i--) {
            indx[i] = (indx[i] + 1) % dims[i];
            if (indx[i] != 0) {
                appendStringInfoChar(&buf, cache->typdelim);
                break;
            }
            appendStringInfoChar(&buf, '}');
        }
        advanced = i;
    }
    pfree(texts);
    pfree(quote);
    ZQ_RETURN_CSTRING(buf.data);
}

/* ---- Binary forms ---- */

[[noreturn]] static void insufficient_data(void)
{
    ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                    errmsg("insufficient data left in message")));
}

Datum receive_embedded_value(StringInfo buf, int itemlen, FmgrInfo *proc, Oid typioparam,
                             int32 typmod, bool *consumed)
{
    Assert(itemlen >= 0 && itemlen <= buf->len - buf->cursor);
    StringInfoData view;
    view.data = &buf->data[buf->cursor];
    view.maxlen = itemlen + 1;
    view.len = itemlen;
    view.cursor = 0;
    buf->cursor += itemlen;
    char saved = buf->data[buf->cursor];
    buf->data[buf->cursor] = '\0';
    Datum value = FunctionCall3(proc, PointerGetDatum(&view), ObjectIdGetDatum(typioparam),
                                Int32GetDatum(typmod));
    buf->data[buf->cursor] = saved;
    *consumed = view.cursor == itemlen;
    return value;
}

/*
 * Reads nitems elements from buf into values, each through the receive
 * function on a view of exactly its bytes, which it must consume whole.
 */
static void ReadArrayBinary(StringInfo buf, int nitems, const ElementInput &in, Datum *values)
{
    for (int i = 0; i < nitems; i++) {
        int32 itemlen = (int32)wz_getmsgint(buf, 4);
        if (itemlen < 0 || itemlen > buf->len - buf->cursor)
            insufficient_data();
        bool consumed;
        values[i] = receive_embedded_value(buf, itemlen, &in.cache->proc, in.cache->typioparam,
                                           in.typmod, &consumed);
        if (!consumed)
            ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                            errmsg("improper binary format in array element %d", i + 1)));
    }
}

Datum array_recv(ZQ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo)ZQ_GETARG_POINTER(0);
    Oid spec_element_type = ZQ_GETARG_OID(1);
    int32 typmod = ZQ_GETARG_INT32(2);

    int ndim = (int32)wz_getmsgint(buf, 4);
    check_ndims(ndim, 0, ERRCODE_INVALID_BINARY_REPRESENTATION);
    int32 flags = (int32)wz_getmsgint(buf, 4);
    if (flags != 0)
        ereport(ERROR,
                (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION), errmsg("invalid array flags")));
    Oid element_type = wz_getmsgint(buf, 4);
    if (element_type != spec_element_type)
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH), errmsg("wrong element type")));
    int dims[MAXDIM], lbs[MAXDIM];
    for (int i = 0; i < ndim; i++) {
        dims[i] = (int32)wz_getmsgint(buf, 4);
        lbs[i] = (int32)wz_getmsgint(buf, 4);
    }
    ArrayCheckBounds(ndim, dims, lbs);
    int nitems = ArrayGetNItems(ndim, dims);

    ArrayElemTypeCache *cache =
        element_io_cache(fcinfo, element_type, IOFunc_receive, "binary input");
    if (nitems == 0)
        ZQ_RETURN_ARRAYVALUE_P(construct_empty_array(element_type));
    /* Every element takes at least its 4-byte length: refuse counts the
     * message cannot hold before allocating for them. */
    if (nitems > (buf->len - buf->cursor) / 4)
        insufficient_data();

    Datum *values = palloc0_array(Datum, nitems);
    ReadArrayBinary(buf, nitems, ElementInput{cache, typmod}, values);
    ArrayValue *result = array_from_values(values, nitems, ndim, dims, lbs, element_type, cache);
    pfree(values);
    ZQ_RETURN_ARRAYVALUE_P(result);
}

Datum array_send(ZQ_FUNCTION_ARGS)
{
    ArrayValue *v = ZQ_GETARG_ARRAYVALUE_P(0);
    Oid element_type = ARR_ELEMTYPE(v);
    ArrayElemTypeCache *cache =
        element_io_cache(fcinfo, element_type, IOFunc_send, "binary output");
    int ndim = ARR_NDIM(v);
    int nitems = ArrayGetNItems(ndim, ARR_DIMS(v));

    StringInfoData buf;
    wz_begintypsend(&buf);
    wz_sendint(&buf, ndim, 4);
    wz_sendint(&buf, v->flags, 4);
    wz_sendint(&buf, (int)element_type, 4);
    for (int i = 0; i < ndim; i++) {
        wz_sendint(&buf, ARR_DIMS(v)[i], 4);
        wz_sendint(&buf, ARR_LBOUND(v)[i], 4);
    }
    const char *p = ARR_DATA_PTR(v);
    for (int i = 0; i < nitems; i++) {
        Datum elem = ArrayCast(p, cache->typbyval, cache->typlen);
        p += align_to(elem_size(p, cache->typlen), cache->typalign);
        bytea *sent = (bytea *)ZQ_DETOAST_DATUM(FunctionCall1(&cache->proc, elem));
        wz_sendint(&buf, (int)VARSIZE(sent) - VARHDRSZ, 4);
        wz_sendbytes(&buf, VARDATA(sent), (int)VARSIZE(sent) - VARHDRSZ);
        pfree(sent);
    }
    ZQ_RETURN_BYTEA_P(wz_endtypsend(&buf));
}
