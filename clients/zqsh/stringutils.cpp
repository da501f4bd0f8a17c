/*
 * The quote-aware tokenizer (see stringutils.h).
 *
 * The working copy is twice the input's length plus one: a token that is
 * directly followed by another (a delimiter, a quote) needs a terminator
 * inserted, which moves the rest of the text one place on; each token adds
 * at most one byte, and there are at most as many tokens as input bytes.
 */
#include "clients/zqsh/stringutils.h"

#include <cstdlib>
#include <cstring>

#include "clients/libwz/libwz.h"
#include "clients/zqsh/settings.h"
#include "port/zq_mbtext.h"

namespace
{

char *storage = nullptr; /* the working copy of the current scan */
char *string = nullptr;  /* where the next scan starts; null when done */

/* The length of the character at p, never past the end of the text (a
 * character cut short by it ends there). */
int char_len(const char *p, int encoding)
{
    return zq_mb_char_length(encoding, p, strnlen(p, ZQ_MB_LONGEST));
}

/* Inserts a terminator before p (moving the rest on); returns where the
 * next scan starts. */
char *insert_terminator(char *p)
{
    memmove(p + 1, p, strlen(p) + 1);
    *p = '\0';
    return p + 1;
}

} // namespace

char *strtokx(const char *s, const char *whitespace, const char *delim, const char *quote,
              char escape, bool del_quotes, int encoding)
{
    if (s != nullptr) {
        free(storage);
        storage = (char *)zq_malloc(2 * strlen(s) + 1);
        strcpy(storage, s);
        string = storage;
    }
    if (storage == nullptr || string == nullptr)
        return nullptr;

    char *start = string + strspn(string, whitespace);
    if (*start == '\0') {
        free(storage);
        storage = nullptr;
        string = nullptr;
        return nullptr;
    }

    char *p;
    if (delim != nullptr && strchr(delim, *start) != nullptr) {
        /* a delimiter is a token of its own */
        p = start + 1;
    } else if (quote != nullptr && strchr(quote, *start) != nullptr) {
        char thisquote = *start;
        for (p = start + 1; *p != '\0'; p += char_len(p, encoding)) {
            if (*p == escape && p[1] != '\0') {
                p++;
            } else if (*p == thisquote && p[1] == thisquote) {
                p++;
            } else if (*p == thisquote) {
                p++;
                break;
            }
        }
    } else {
        p = start;
        while (*p != '\0' && strchr(whitespace, *p) == nullptr &&
               (delim == nullptr || strchr(delim, *p) == nullptr) &&
               (quote == nullptr || strchr(quote, *p) == nullptr))
            p += char_len(p, encoding);
    }

    if (*p == '\0') {
        string = p;
    } else if (strchr(whitespace, *p) != nullptr) {
        /* the white space after the token becomes its terminator */
        *p = '\0';
        string = p + 1;
    } else {
        string = insert_terminator(p);
    }

    if (del_quotes && quote != nullptr && strchr(quote, *start) != nullptr)
        strip_quotes(start, *start, escape, encoding);
    return start;
}

void strip_quotes(char *source, char quote, char escape, int encoding)
{
    char *src = source, *dst = source;
    if (*src != '\0' && *src == quote)
        src++; /* the leading quote */
    while (*src != '\0') {
        char c = *src;
        if (c == quote && src[1] == '\0') {
            break; /* the trailing quote */
        } else if (c == quote && src[1] == quote) {
            src++; /* a doubled quote gives one */
        } else if (c == escape && src[1] != '\0') {
            src++; /* drop the escape, keep what follows */
        }
        int len = char_len(src, encoding);
        while (len-- > 0 && *src != '\0')
            *dst++ = *src++;
    }
    *dst = '\0';
}
