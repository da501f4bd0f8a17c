/*
 * Puts strerror and getpwuid behind signatures that take caller buffers.
 */
#include "port/zq_syswrap.h"

#include <cstring>

char *wzStrerror(int errnum, char *buf, size_t buflen)
{
    // With buflen 0, buflen - 1 below would wrap to a huge size.
    if (buflen == 0)
        return buf;
    const char *text = strerror(errnum);
    size_t len = strlen(text);
    if (len > buflen - 1)
        len = buflen - 1;
    memcpy(buf, text, len);
    buf[len] = '\0';
    return buf;
}

int wzGetpwuid(uid_t uid, struct passwd *resultbuf, char *buffer, size_t buflen,
               struct passwd **result)
{
    (void)resultbuf;
    (void)buffer;
    (void)buflen;
    *result = getpwuid(uid);
    // getpwuid gives null for an unknown uid and for a failed lookup alike.
    return *result == nullptr ? -1 : 0;
}
