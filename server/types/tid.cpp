/*
 * tid, the position of a row version: a block number and a 1-based line
 * pointer offset, written "(block,offset)".  An offset of 0 marks an
 * invalid tid, which prints as "()".
 *
 * The block number is stored as two 16-bit halves, high half first, so a
 * tid is 6 bytes aligned to 2 wherever it sits.
 */
#include "server/types/tid.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/palloc.h"
#include "server/process/wzformat.h"

/* The tid of the row this backend inserted last. */
static ItemPointerData last_inserted_tid = {{0xFFFF, 0xFFFF}, InvalidOffsetNumber};

void setLastTid(const ItemPointerData *tid)
{
    last_inserted_tid = *tid;
}

static ItemPointerData *tid_make(uint32 block, uint16 offset)
{
    ItemPointerData *tid = palloc_object(ItemPointerData);
    ItemPointerSet(tid, block, offset);
    return tid;
}

[[noreturn]] static void tid_syntax_error(const char *str)
{
    ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                    errmsg("invalid input syntax for type tid: \"%s\"", str)));
}

Datum tidin(ZQ_FUNCTION_ARGS)
{
    const char *str = ZQ_GETARG_CSTRING(0);

    /* A coordinate starts after a "," or after the first "(". */
    const char *coord[2];
    int ncoords = 0;
    for (const char *p = str; *p && *p != ')' && ncoords < 2; p++)
        if (*p == ',' || (*p == '(' && ncoords == 0))
            coord[ncoords++] = p + 1;
    if (ncoords < 2)
        tid_syntax_error(str);

    /* The block number fits 32 bits and has no sign. */
    const char *s = coord[0];
    while (isspace((unsigned char)*s))
        s++;
    if (*s == '-')
        tid_syntax_error(str);
    char *end;
    errno = 0;
    unsigned long block = strtoul(s, &end, 10);
    if (errno == ERANGE || block > UINT32_MAX || *end != ',')
        tid_syntax_error(str);

    errno = 0;
    long offset = strtol(coord[1], &end, 10);
    if (errno == ERANGE || *end != ')' || offset < 0 || offset > USHRT_MAX)
        tid_syntax_error(str);

    ZQ_RETURN_POINTER(tid_make((uint32)block, (uint16)offset));
}

Datum tidout(ZQ_FUNCTION_ARGS)
{
    const ItemPointerData *tid = (const ItemPointerData *)ZQ_GETARG_POINTER(0);
    if (!ItemPointerIsValid(tid))
        ZQ_RETURN_CSTRING(pstrdup("()"));
    char buf[32];
    snprintf(buf, sizeof(buf), "(%u,%u)", ItemPointerGetBlockNumber(tid),
             (unsigned int)ItemPointerGetOffsetNumber(tid));
    ZQ_RETURN_CSTRING(pstrdup(buf));
}

Datum tidrecv(ZQ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo)ZQ_GETARG_POINTER(0);
    uint32 block = wz_getmsgint(buf, sizeof(uint32));
    uint16 offset = (uint16)wz_getmsgint(buf, sizeof(uint16));
    ZQ_RETURN_POINTER(tid_make(block, offset));
}

Datum tidsend(ZQ_FUNCTION_ARGS)
{
    const ItemPointerData *tid = (const ItemPointerData *)ZQ_GETARG_POINTER(0);
    StringInfoData buf;
    wz_begintypsend(&buf);
    wz_sendint(&buf, (int)ItemPointerGetBlockNumber(tid), sizeof(uint32));
    wz_sendint(&buf, ItemPointerGetOffsetNumber(tid), sizeof(uint16));
    ZQ_RETURN_BYTEA_P(wz_endtypsend(&buf));
}

Datum tideq(ZQ_FUNCTION_ARGS)
{
    const ItemPointerData *a = (const ItemPointerData *)ZQ_GETARG_POINTER(0);
    const ItemPointerData *b = (const ItemPointerData *)ZQ_GETARG_POINTER(1);
    ZQ_RETURN_BOOL(ItemPointerEquals(a, b));
}
