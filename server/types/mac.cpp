/*
 * macaddr: text input in six spellings, output, binary form, conversions
 * to and from text, ordering, hashing, and the manufacturer part.
 *
 * The order is that of the six bytes read as one unsigned big-endian
 * number, compared as two 24-bit halves.
 */
#include "server/types/mac.h"

#include <cstdio>

#include "server/access/hash/hashfunc.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/palloc.h"
#include "server/foundation/wzformat.h"
#include "server/types/numutils.h"
#include "server/types/varlena.h"

/* The accepted spellings, tried in order.  A format matches when it
 * converts exactly six fields: the trailing "%1s" converts a seventh only
 * when text is left over.  Fields read as unsigned long, so that an
 * overlong field saturates and fails the octet check rather than wrapping
 * into range. */
static const char *const MACADDR_FORMATS[] = {
    "%lx:%lx:%lx:%lx:%lx:%lx%1s",   "%lx-%lx-%lx-%lx-%lx-%lx%1s",    "%2lx%2lx%2lx:%2lx%2lx%2lx%1s",
    "%2lx%2lx%2lx-%2lx%2lx%2lx%1s", "%2lx%2lx.%2lx%2lx.%2lx%2lx%1s", "%2lx%2lx%2lx%2lx%2lx%2lx%1s",
};

// Shared by macaddr_in and text_macaddr, so both accept the same spellings and raise the same
// errors. The result is freshly palloc'd.
static macaddr *macaddr_parse(const char *str)
{
    unsigned long field[6];
    // One character for "%1s" plus the terminating NUL that sscanf adds.
    char junk[2];
    bool matched = false;
    for (const char *format : MACADDR_FORMATS) {
        // A format that fails partway may leave some fields written, which is harmless because a
        // matching one overwrites all six. For "08002b:010203" the first format stops after two
        // fields and the second after one; the third yields 08, 00, 2b, 01, 02, 03.
        int count = sscanf(str, format, &field[0], &field[1], &field[2], &field[3], &field[4],
                           &field[5], junk);
        // Seven means something other than white space follows the address; fewer than six means
        // the spelling differs. Trailing blanks pass, since "%1s" skips white space before looking
        // for a character.
        if (count == 6) {
            matched = true;
            break;
        }
    }
    if (!matched)
        ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                        errmsg("invalid input syntax for type macaddr: \"%s\"", str)));
    // "100:0:0:0:0:0" matches the first spelling but gives 256 in the first field, so it is
    // refused here. This must precede the casts below, which would cut 256 to 0.
    for (unsigned long v : field)
        if (v > 255)
            ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                            errmsg("invalid octet value in \"macaddr\" value: \"%s\"", str)));

    macaddr *result = palloc_object(macaddr);
    result->a = (unsigned char)field[0];
    result->b = (unsigned char)field[1];
    result->c = (unsigned char)field[2];
    result->d = (unsigned char)field[3];
    result->e = (unsigned char)field[4];
    result->f = (unsigned char)field[5];
    return result;
}

Datum macaddr_in(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_POINTER(macaddr_parse(ZQ_GETARG_CSTRING(0)));
}

static char *macaddr_to_cstring(const macaddr *addr)
{
    // The text takes 17 characters and a NUL, so 32 bytes leave room to spare.
    char *result = (char *)palloc(32);
    snprintf(result, 32, "%02x:%02x:%02x:%02x:%02x:%02x", addr->a, addr->b, addr->c, addr->d,
             addr->e, addr->f);
    return result;
}

Datum macaddr_out(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_CSTRING(macaddr_to_cstring((const macaddr *)ZQ_GETARG_POINTER(0)));
}

Datum macaddr_recv(ZQ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo)ZQ_GETARG_POINTER(0);
    macaddr *addr = palloc_object(macaddr);
    // The struct is six single bytes without padding, so the message bytes are the value itself
    // and need no byte-order conversion.
    wz_copymsgbytes(buf, (char *)addr, sizeof(macaddr));
    ZQ_RETURN_POINTER(addr);
}

Datum macaddr_send(ZQ_FUNCTION_ARGS)
{
    StringInfoData buf;
    wz_begintypsend(&buf);
    wz_sendbytes(&buf, (const char *)ZQ_GETARG_POINTER(0), sizeof(macaddr));
    ZQ_RETURN_BYTEA_P(wz_endtypsend(&buf));
}

Datum macaddr_text(ZQ_FUNCTION_ARGS)
{
    char *str = macaddr_to_cstring((const macaddr *)ZQ_GETARG_POINTER(0));
    ZQ_RETURN_TEXT_P(text_from_bytes(str, (int)strlen(str)));
}

Datum text_macaddr(ZQ_FUNCTION_ARGS)
{
    text *t = ZQ_GETARG_TEXT_P(0);
    // VARSIZE counts the header, hence the subtraction: 99 bytes of text pass, 100 are refused
    // before any copy is made.
    if (VARSIZE(t) - VARHDRSZ >= 100)
        ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                        errmsg("text too long to convert to MAC address")));
    ZQ_RETURN_POINTER(macaddr_parse(numtext_to_cstring(PointerGetDatum(t))));
}

static int macaddr_cmp_internal(const macaddr *a1, const macaddr *a2)
{
    // Each half fits in 24 bits of a uint32: 08:00:2b becomes 0x08002b. The last three bytes
    // matter only when these halves are equal.
    uint32 hi1 = (uint32)a1->a << 16 | (uint32)a1->b << 8 | a1->c;
    uint32 hi2 = (uint32)a2->a << 16 | (uint32)a2->b << 8 | a2->c;
    if (hi1 != hi2)
        return hi1 < hi2 ? -1 : 1;
    uint32 lo1 = (uint32)a1->d << 16 | (uint32)a1->e << 8 | a1->f;
    uint32 lo2 = (uint32)a2->d << 16 | (uint32)a2->e << 8 | a2->f;
    if (lo1 != lo2)
        return lo1 < lo2 ? -1 : 1;
    return 0;
}

Datum macaddr_cmp(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(macaddr_cmp_internal((const macaddr *)ZQ_GETARG_POINTER(0),
                                         (const macaddr *)ZQ_GETARG_POINTER(1)));
}

// Each operator tests the three-way result against zero, so all six agree with macaddr_cmp;
// macaddr_le, for instance, holds for -1 and 0.
#define MACADDR_CMP(name, op)                                                                      \
    Datum name(ZQ_FUNCTION_ARGS)                                                                   \
    {                                                                                              \
        ZQ_RETURN_BOOL(macaddr_cmp_internal((const macaddr *)ZQ_GETARG_POINTER(0),                 \
                                            (const macaddr *)ZQ_GETARG_POINTER(1)) op 0);          \
    }

MACADDR_CMP(macaddr_eq, ==)
MACADDR_CMP(macaddr_lt, <)
MACADDR_CMP(macaddr_le, <=)
MACADDR_CMP(macaddr_gt, >)
MACADDR_CMP(macaddr_ge, >=)
MACADDR_CMP(macaddr_ne, !=)

Datum hashmacaddr(ZQ_FUNCTION_ARGS)
{
    // Equality covers the same six bytes, so addresses equal under macaddr_eq hash alike.
    ZQ_RETURN_UINT32(hash_any((const unsigned char *)ZQ_GETARG_POINTER(0), sizeof(macaddr)));
}

/* The manufacturer part: the last three bytes cleared. */
Datum macaddr_trunc(ZQ_FUNCTION_ARGS)
{
    // The argument is passed by reference, so the bytes are cleared in a new copy and the caller's
    // value stays intact.
    macaddr *result = palloc_object(macaddr);
    *result = *(const macaddr *)ZQ_GETARG_POINTER(0);
    // 08:00:2b:01:02:03 becomes 08:00:2b:00:00:00.
    result->d = result->e = result->f = 0;
    ZQ_RETURN_POINTER(result);
}
