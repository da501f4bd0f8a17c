/*
 * Escaping for single-quoted literals (see literal.h), on the character
 * rules of port/zq_mbtext.h that the client library's escaping uses.
 */
#include "clients/zqsh/literal.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "clients/zqsh/common.h"
#include "port/zq_mbtext.h"

bool checkLiteralText(const char *command, const char *text, int encoding)
{
    size_t len = strlen(text);
    size_t valid = zq_mb_valid_prefix(encoding, text, len);
    if (valid == len)
        return true;
    char msg[ZQ_MB_MESSAGE_SIZE];
    zq_mb_invalid_message(encoding, text + valid, len - valid, msg);
    zqsh_error("\\%s: %s\n", command, msg);
    return false;
}

int literal_char_length(const char *s, int encoding)
{
    assert(*s != '\0');
    int len = zq_mb_verify_char(encoding, s, strnlen(s, ZQ_MB_LONGEST));
    return len > 0 ? len : 0;
}

bool appendLiteralText(WZExpBuffer buf, const char *text, int encoding)
{
    size_t len = strlen(text);
    /* Room for every byte doubled, written in place at the end. */
    if (!enlargeWZExpBuffer(buf, 2 * len + 1)) {
        zqsh_error("out of memory\n");
        exit(EXIT_FAILURE);
    }
    size_t bad;
    long n = zq_mb_escape_quotes(encoding, buf->data + buf->len, text, len, &bad);
    if (n < 0) {
        buf->data[buf->len] = '\0';
        return false;
    }
    buf->len += (size_t)n;
    return true;
}

int literal_char_count(const char *text, int encoding)
{
    int count = 0;
    const char *p = text;
    while (*p != '\0') {
        int len = literal_char_length(p, encoding);
        count++;
        p += len > 0 ? len : 1;
    }
    return count;
}
