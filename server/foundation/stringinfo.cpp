/*
 * Growable string buffers.
 *
 * The buffer doubles whenever it is too small and stays in the memory context
 * it was first allocated in.  Formatting is attempted into the free space and
 * retried after enlarging when the result might not have fit.
 */
#include <cstdio>

#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/foundation/stringinfo.h"

StringInfo makeStringInfo(void)
{
    StringInfo res = (StringInfo)palloc(sizeof(StringInfoData));
    initStringInfo(res);
    return res;
}

void initStringInfo(StringInfo str)
{
    int size = 256;
    str->data = (char *)palloc(size);
    str->maxlen = size;
    resetStringInfo(str);
}

void resetStringInfo(StringInfo str)
{
    str->data[0] = '\0';
    str->len = 0;
    str->cursor = 0;
}

void appendStringInfo(StringInfo str, const char *fmt, ...)
{
    for (;;) {
        va_list args;
        va_start(args, fmt);
        bool success = appendStringInfoVA(str, fmt, args);
        va_end(args);
        if (success)
            break;
        /* Double the buffer and try again. */
        enlargeStringInfo(str, str->maxlen);
    }
}

bool appendStringInfoVA(StringInfo str, const char *fmt, va_list args)
{
    Assert(str != nullptr);

    /* Too little room to be worth an attempt. */
    int avail = str->maxlen - str->len - 1;
    if (avail < 16)
        return false;

    int nprinted = vsnprintf(str->data + str->len, (size_t)avail, fmt, args);

    /* A result that exactly fills the space may have been cut short. */
    if (nprinted >= 0 && nprinted < avail - 1) {
        str->len += nprinted;
        return true;
    }
    str->data[str->len] = '\0';
    return false;
}

void appendStringInfoString(StringInfo str, const char *s)
{
    appendBinaryStringInfo(str, s, (int)strlen(s));
}

void appendStringInfoChar(StringInfo str, char ch)
{
    if (str->len + 1 >= str->maxlen)
        enlargeStringInfo(str, 1);
    str->data[str->len] = ch;
    str->len++;
    str->data[str->len] = '\0';
}

void appendBinaryStringInfo(StringInfo str, const char *data, int datalen)
{
    Assert(str != nullptr);
    enlargeStringInfo(str, datalen);
    memcpy(str->data + str->len, data, (size_t)datalen);
    str->len += datalen;
    str->data[str->len] = '\0';
}

void enlargeStringInfo(StringInfo str, int needed)
{
    /* Also guards the size arithmetic below against overflow. */
    if (needed < 0 || ((Size)needed) >= (MaxAllocSize - (Size)str->len))
        elog(ERROR, "invalid string enlargement request size %d", needed);

    needed += str->len + 1; /* total space required now */
    if (needed <= str->maxlen)
        return;

    Size newlen = 2 * (Size)str->maxlen;
    while ((Size)needed > newlen)
        newlen = 2 * newlen;
    if (newlen > MaxAllocSize)
        newlen = MaxAllocSize;

    str->data = (char *)repalloc(str->data, newlen);
    str->maxlen = (int)newlen;
}
