/*
 * WZExpBuffer: see wzexpbuffer.h.  Invariant: data[len] == '\0' and
 * len < maxlen while the buffer is sound; a broken buffer points at a
 * static empty string with len == maxlen == 0 and never frees it.
 */
#include "clients/libwz/wzexpbuffer.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

char oom_buffer[1] = "";

/* The largest text a buffer may hold: keeps size arithmetic far from
 * overflow and matches what the protocol can carry. */
constexpr size_t MAX_WZEXPBUFFER = 0x3FFFFFFF;

/* A broken buffer is one whose data were given up. */
void markBroken(WZExpBuffer str)
{
    termWZExpBuffer(str);
}

/* Appends printf output; false when the buffer needs to grow first. */
bool appendVA(WZExpBuffer str, const char *fmt, va_list args)
{
    size_t avail = str->maxlen - str->len;
    int n = vsnprintf(str->data + str->len, avail, fmt, args);
    if (n < 0) {
        str->data[str->len] = '\0';
        markBroken(str);
        return true;
    }
    if ((size_t)n < avail) {
        str->len += (size_t)n;
        return true;
    }
    str->data[str->len] = '\0';
    enlargeWZExpBuffer(str, (size_t)n);
    return WZExpBufferBroken(str);
}

/* Appends printf output, growing the buffer until it fits. */
void appendFormatted(WZExpBuffer str, const char *fmt, va_list args)
{
    while (!WZExpBufferBroken(str)) {
        va_list copy;
        va_copy(copy, args);
        bool done = appendVA(str, fmt, copy);
        va_end(copy);
        if (done)
            break;
    }
}

} // namespace

extern "C" {

WZExpBuffer createWZExpBuffer(void)
{
    WZExpBuffer res = (WZExpBuffer)malloc(sizeof(WZExpBufferData));
    if (res != nullptr)
        initWZExpBuffer(res);
    return res;
}

void initWZExpBuffer(WZExpBuffer str)
{
    str->data = (char *)malloc(INITIAL_WZEXPBUFFER_SIZE);
    if (str->data == nullptr) {
        str->data = oom_buffer;
        str->maxlen = 0;
    } else {
        str->maxlen = INITIAL_WZEXPBUFFER_SIZE;
        str->data[0] = '\0';
    }
    str->len = 0;
}

void destroyWZExpBuffer(WZExpBuffer str)
{
    if (str == nullptr)
        return;
    termWZExpBuffer(str);
    free(str);
}

void termWZExpBuffer(WZExpBuffer str)
{
    if (str->data != oom_buffer)
        free(str->data);
    str->data = oom_buffer;
    str->len = 0;
    str->maxlen = 0;
}

void resetWZExpBuffer(WZExpBuffer str)
{
    if (str == nullptr)
        return;
    if (str->data == oom_buffer) {
        initWZExpBuffer(str);
        return;
    }
    str->len = 0;
    str->data[0] = '\0';
}

int enlargeWZExpBuffer(WZExpBuffer str, size_t needed)
{
    if (WZExpBufferBroken(str))
        return 0;
    if (needed >= MAX_WZEXPBUFFER - str->len) {
        markBroken(str);
        return 0;
    }
    needed += str->len + 1; /* total space required now */
    if (needed <= str->maxlen)
        return 1;
    size_t newlen = str->maxlen > 0 ? 2 * str->maxlen : 64;
    while (needed > newlen)
        newlen = 2 * newlen;
    if (newlen > MAX_WZEXPBUFFER)
        newlen = MAX_WZEXPBUFFER;
    char *newdata = (char *)realloc(str->data, newlen);
    if (newdata == nullptr) {
        markBroken(str);
        return 0;
    }
    str->data = newdata;
    str->maxlen = newlen;
    return 1;
}

void printfWZExpBuffer(WZExpBuffer str, const char *fmt, ...)
{
    resetWZExpBuffer(str);
    va_list args;
    va_start(args, fmt);
    appendFormatted(str, fmt, args);
    va_end(args);
}

void appendWZExpBuffer(WZExpBuffer str, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    appendFormatted(str, fmt, args);
    va_end(args);
}

void appendWZExpBufferStr(WZExpBuffer str, const char *data)
{
    appendBinaryWZExpBuffer(str, data, strlen(data));
}

void appendWZExpBufferChar(WZExpBuffer str, char ch)
{
    if (!enlargeWZExpBuffer(str, 1))
        return;
    str->data[str->len++] = ch;
    str->data[str->len] = '\0';
}

void appendBinaryWZExpBuffer(WZExpBuffer str, const char *data, size_t datalen)
{
    if (!enlargeWZExpBuffer(str, datalen))
        return;
    memcpy(str->data + str->len, data, datalen);
    str->len += datalen;
    str->data[str->len] = '\0';
}

} // extern "C"
