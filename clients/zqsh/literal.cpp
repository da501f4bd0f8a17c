/*
 * Escaping for single-quoted literals (see literal.h).
 */
#include "clients/zqsh/literal.h"

#include <cassert>
#include <cstring>

#include "clients/libwz/libwz.h"
#include "port/zq_encnames.h"

namespace
{

/* Whether a multibyte character may end in a backslash byte.  Only the
 * client-side encodings (and JOHAB) have trailing bytes in the ASCII
 * range; everywhere else such a byte means the character is broken. */
bool backslash_may_trail(int encoding)
{
    return !ZQ_VALID_BE_ENCODING(encoding) || encoding == ZQ_JOHAB;
}

} // namespace

int literal_char_length(const char *s, int encoding)
{
    assert(*s != '\0');
    int len = WZmblen((const unsigned char *)s, encoding);
    if (len <= 1)
        return 1;
    for (int i = 1; i < len; i++) {
        char c = s[i];
        if (c == '\0' || c == '\'' || (c == '\\' && !backslash_may_trail(encoding)))
            return 0;
    }
    return len;
}

void appendLiteralText(WZExpBuffer buf, const char *text, int encoding)
{
    const char *p = text;
    while (*p != '\0') {
        int len = literal_char_length(p, encoding);
        if (len == 0) {
            p++;
            continue;
        }
        if (*p == '\'' || *p == '\\')
            appendWZExpBufferChar(buf, *p);
        appendBinaryWZExpBuffer(buf, p, (size_t)len);
        p += len;
    }
}

int literal_char_count(const char *text, int encoding)
{
    int count = 0;
    const char *p = text;
    while (*p != '\0') {
        int len = literal_char_length(p, encoding);
        if (len > 0)
            count++;
        p += len > 0 ? len : 1;
    }
    return count;
}
