/*
 * Text as the body of a single-quoted literal (see quote_text.h).
 */
#include "server/types/quote_text.h"

#include "server/foundation/mbutils.h"

// Both functions step through the text by character with the same backslash and control-byte
// tests, so a caller must pass both the same controls: the doubled backslashes and octal escapes
// of the body read back correctly only under the prefix reported here.
bool literal_needs_escape_prefix(const char *s, size_t len, bool controls)
{
    int encoding = zq_text_encoding();
    for (size_t i = 0; i < len;) {
        int l = zq_text_char_len(encoding, s + i, len - i);
        if (l == 1 && (s[i] == '\\' || (controls && (unsigned char)s[i] < ' ')))
            return true;
        i += (size_t)l;
    }
    return false;
}

void append_literal_body(StringInfo buf, const char *s, size_t len, bool controls)
{
    int encoding = zq_text_encoding();
    for (size_t i = 0; i < len;) {
        int l = zq_text_char_len(encoding, s + i, len - i);
        unsigned char ch = (unsigned char)s[i];
        // Padding to three digits keeps a following digit separate: a newline and then "7" become
        // \0127.
        if (l == 1 && controls && ch < ' ')
            appendStringInfo(buf, "\\%03o", ch);
        else {
            if (l == 1 && (ch == '\'' || ch == '\\'))
                appendStringInfoChar(buf, (char)ch);
            appendBinaryStringInfo(buf, s + i, l);
        }
        i += (size_t)l;
    }
}
