/*
 * The name type: exactly NAMEDATALEN (64) bytes, the string (at most 63
 * bytes) followed by zeros up to the end.  Every routine that builds a name
 * zero-fills it, since the pattern comparisons compare all 64 bytes.
 *
 * Also the identifier-list parsers used for settings (search path, date
 * style, library lists) and for object names given as text.
 */
#include "server/types/name.h"

#include "server/types/regproc.h"

#include <cctype>
#include <cstring>

#include "server/foundation/elog.h"
#include "server/foundation/errcodes.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/mbutils.h"
#include "server/foundation/palloc.h"
#include "server/foundation/wzformat.h"
#include "server/nodes/value.h"
#include "server/parser/scansup.h"
#include "server/types/varlena.h"

/* A name holding at most len bytes of s: a zero byte inside ends it, and
 * everything after the string is zero, as the 64-byte comparisons need. */
static Name make_name(const char *s, int len)
{
    Name result = (Name)palloc0(NAMEDATALEN);
    memcpy(NameStr(*result), s, strnlen(s, len));
    return result;
}

Datum namein(ZQ_FUNCTION_ARGS)
{
    char *s = ZQ_GETARG_CSTRING(0);
    int len = (int)strlen(s);
    zq_verifymbstr(s, len, false);
    /* Cut silently, never inside a character. */
    len = zq_mbcliplen(s, len, NAMEDATALEN - 1);
    ZQ_RETURN_NAME(make_name(s, len));
}

Datum nameout(ZQ_FUNCTION_ARGS)
{
    Name s = ZQ_GETARG_NAME(0);
    ZQ_RETURN_CSTRING(pnstrdup(NameStr(*s), NAMEDATALEN));
}

Datum namerecv(ZQ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo)ZQ_GETARG_POINTER(0);
    int nbytes;
    char *str = wz_getmsgtext(buf, buf->len - buf->cursor, &nbytes);
    if (nbytes >= NAMEDATALEN)
        ereport(ERROR, (errcode(ERRCODE_NAME_TOO_LONG), errmsg("identifier too long"),
                        errdetail("Identifier must be less than %d characters.", NAMEDATALEN)));
    Name result = make_name(str, nbytes);
    pfree(str);
    ZQ_RETURN_NAME(result);
}

Datum namesend(ZQ_FUNCTION_ARGS)
{
    Name s = ZQ_GETARG_NAME(0);
    StringInfoData buf;
    wz_begintypsend(&buf);
    wz_sendtext(&buf, NameStr(*s), (int)strnlen(NameStr(*s), NAMEDATALEN));
    ZQ_RETURN_BYTEA_P(wz_endtypsend(&buf));
}

/* The comparisons by cmpfn over a name's 64 bytes (strncmp stops at the
 * NUL). */
#define NAME_CMP_OP(fname, cmpfn, op)                                                              \
    Datum fname(ZQ_FUNCTION_ARGS)                                                                  \
    {                                                                                              \
        Name arg1 = ZQ_GETARG_NAME(0);                                                             \
        Name arg2 = ZQ_GETARG_NAME(1);                                                             \
        ZQ_RETURN_BOOL(cmpfn(NameStr(*arg1), NameStr(*arg2), NAMEDATALEN) op 0);                   \
    }

#define NAME_CMP_FAMILY(cmpfn, eq_fn, ne_fn, lt_fn, le_fn, gt_fn, ge_fn)                           \
    NAME_CMP_OP(eq_fn, cmpfn, ==)                                                                  \
    NAME_CMP_OP(ne_fn, cmpfn, !=)                                                                  \
    NAME_CMP_OP(lt_fn, cmpfn, <)                                                                   \
    NAME_CMP_OP(le_fn, cmpfn, <=)                                                                  \
    NAME_CMP_OP(gt_fn, cmpfn, >)                                                                   \
    NAME_CMP_OP(ge_fn, cmpfn, >=)

/* Byte order up to the NUL; no collation. */
NAME_CMP_FAMILY(strncmp, nameeq, namene, namelt, namele, namegt, namege)
/* All 64 bytes. */
NAME_CMP_FAMILY(memcmp, name_pattern_eq, name_pattern_ne, name_pattern_lt, name_pattern_le,
                name_pattern_gt, name_pattern_ge)

Datum text_name(ZQ_FUNCTION_ARGS)
{
    text *s = ZQ_GETARG_TEXT_P(0);
    /* Cut to 63 bytes, never inside a character; a zero byte inside ends
     * the name. */
    int len = zq_mbcliplen(VARDATA(s), VARDATA_LEN(s), NAMEDATALEN - 1);
    ZQ_RETURN_NAME(make_name(VARDATA(s), len));
}

Datum name_text(ZQ_FUNCTION_ARGS)
{
    Name s = ZQ_GETARG_NAME(0);
    ZQ_RETURN_TEXT_P(text_from_bytes(NameStr(*s), (int)strnlen(NameStr(*s), NAMEDATALEN)));
}

/* ---- C-level routines ---- */

int namecpy(Name n1, const NameData *n2)
{
    if (n1 == nullptr || n2 == nullptr)
        return -1;
    strncpy(NameStr(*n1), n2->data, NAMEDATALEN);
    return 0;
}

int namestrcpy(Name name, const char *str)
{
    if (name == nullptr || str == nullptr)
        return -1;
    /* A longer string is cut to 63 bytes on a character boundary, as
     * namein cuts it. */
    int len = (int)strlen(str);
    if (len >= NAMEDATALEN)
        len = zq_mbcliplen(str, len, NAMEDATALEN - 1);
    memset(NameStr(*name), 0, NAMEDATALEN);
    memcpy(NameStr(*name), str, len);
    return 0;
}

int namestrcmp(const NameData *name, const char *str)
{
    if (name == nullptr && str == nullptr)
        return 0;
    if (name == nullptr)
        return -1;
    if (str == nullptr)
        return 1;
    return strncmp(name->data, str, NAMEDATALEN);
}

/* ---- Identifier lists ---- */

bool SplitIdentifierString(char *rawstring, char separator, List **namelist)
{
    char *nextp = rawstring;
    bool done = false;

    *namelist = NIL;

    while (isspace((unsigned char)*nextp))
        nextp++;
    if (*nextp == '\0')
        return true; /* the empty list */

    do {
        char *curname;
        char *endp;

        if (*nextp == '"') {
            /* Up to the next quote that is not doubled; a doubled quote is
             * reduced to one by moving the rest left. */
            curname = nextp + 1;
            for (;;) {
                endp = strchr(nextp + 1, '"');
                if (endp == nullptr)
                    return false; /* no closing quote */
                if (endp[1] != '"')
                    break;
                memmove(endp, endp + 1, strlen(endp));
                nextp = endp;
            }
            nextp = endp + 1;
        } else {
            curname = nextp;
            while (*nextp != '\0' && *nextp != separator && !isspace((unsigned char)*nextp))
                nextp++;
            endp = nextp;
            if (curname == nextp)
                return false; /* empty unquoted name */
            /* Folded exactly as the SQL scanner folds identifiers; the
             * folded form is never longer. */
            int len = (int)(nextp - curname);
            char *downname = downcase_truncate_identifier(curname, len, false);
            int downlen = (int)strlen(downname);
            memcpy(curname, downname, downlen);
            if (downlen < len)
                curname[downlen] = '\0';
            pfree(downname);
        }

        while (isspace((unsigned char)*nextp))
            nextp++;

        if (*nextp == separator) {
            nextp++;
            while (isspace((unsigned char)*nextp))
                nextp++;
        } else if (*nextp == '\0') {
            done = true;
        } else {
            return false; /* junk after the name */
        }

        *endp = '\0';
        truncate_identifier(curname, (int)strlen(curname), false);
        *namelist = lappend(*namelist, curname);
    } while (!done);

    return true;
}

List *textToQualifiedNameList(text *textval)
{
    char *rawname = DatumGetCString(DirectFunctionCall1(textout, PointerGetDatum(textval)));
    List *result = stringToQualifiedNameList(rawname, "textToQualifiedNameList");
    pfree(rawname);
    return result;
}
