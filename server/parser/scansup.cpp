/*
 * Identifier and string helpers of the SQL scanner, and the encoding
 * services the scanner needs.
 */
#include "server/parser/scansup.h"

#include <cctype>
#include <cstring>

#include "server/foundation/elog.h"
#include "server/foundation/errcodes.h"
#include "server/foundation/mbutils.h"
#include "server/foundation/palloc.h"
#include "server/parser/gramparse.h"
#include "port/zq_mbtext.h"

namespace
{

/* Whether the database encoding has one byte per character. */
bool scanner_single_byte_encoding(void)
{
    return zq_database_encoding_max_length() == 1;
}

} // namespace

char *downcase_truncate_identifier(const char *ident, int len, bool warn)
{
    /*
     * Bytes of 0x80 and above are folded only in a single-byte encoding: in a
     * multibyte one they are parts of characters, which a single-byte
     * locale's tolower would corrupt.  Where the text is read by characters
     * of the client encoding (a SQL_ASCII database), a multibyte character
     * is copied whole: its later bytes may be ASCII letters.
     */
    int text_encoding = zq_text_encoding();
    bool fold_high = scanner_single_byte_encoding() && text_encoding == ZQ_SQL_ASCII;
    char *result = (char *)palloc(len + 1);

    for (int i = 0; i < len; i++) {
        unsigned char ch = (unsigned char)ident[i];
        int chlen = zq_text_char_len(text_encoding, ident + i, (size_t)(len - i));
        if (chlen > 1) {
            memcpy(result + i, ident + i, (size_t)chlen);
            i += chlen - 1;
            continue;
        }

        if (ch >= 'A' && ch <= 'Z')
            ch += 'a' - 'A';
        else if (fold_high && ch >= 0x80 && isupper(ch))
            ch = (unsigned char)tolower(ch);
        result[i] = (char)ch;
    }
    result[len] = '\0';

    if (len >= NAMEDATALEN)
        truncate_identifier(result, len, warn);
    return result;
}

void truncate_identifier(char *ident, int len, bool warn)
{
    if (len < NAMEDATALEN)
        return;
    len = zq_text_cliplen(ident, len, NAMEDATALEN - 1);
    if (warn)
        ereport(NOTICE,
                (errcode(ERRCODE_NAME_TOO_LONG),
                 errmsg("identifier \"%s\" will be truncated to \"%.*s\"", ident, len, ident)));
    ident[len] = '\0';
}

unsigned char unescape_single_char(unsigned char c)
{
    switch (c) {
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    default:
        return c;
    }
}

char *scanstr(const char *s)
{
    if (s == nullptr || s[0] == '\0')
        return pstrdup("");

    int len = (int)strlen(s);
    char *newStr = (char *)palloc(len + 1); /* the result is never longer */
    int j = 0;

    for (int i = 0; i < len; i++) {
        if (s[i] == '\'') {
            /* A quote can only be the first of a doubled pair here. */
            i++;
            newStr[j] = s[i];
        } else if (s[i] == '\\') {
            i++;
            switch (s[i]) {
            case '0':
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7': {
                int k;
                long octVal = 0;

                for (k = 0; s[i + k] >= '0' && s[i + k] <= '7' && k < 3; k++)
                    octVal = (octVal << 3) + (s[i + k] - '0');
                i += k - 1;
                newStr[j] = (char)(octVal & 0xFF);
                break;
            }
            default:
                newStr[j] = (char)unescape_single_char((unsigned char)s[i]);
                break;
            }
        } else {
            newStr[j] = s[i];
        }
        j++;
    }
    newStr[j] = '\0';
    return newStr;
}

/* ---- Encoding services of the scanner ---- */

namespace zq_parser
{

int scanner_mbstrlen(const char *s, int len)
{
    return zq_text_strlen_with_len(s, len);
}

void scanner_check_literal(const char *s, int len, int cursorpos)
{
    /* What a character is, the clients' rule too (port/zq_mbtext.h); a
     * zero byte would cut the value short. */
    int encoding = GetDatabaseEncoding();
    size_t valid = zq_mb_valid_prefix(encoding, s, (size_t)len);
    if (valid == (size_t)len)
        return;
    char message[ZQ_MB_MESSAGE_SIZE];
    zq_mb_invalid_message(encoding, s + valid, (size_t)len - valid, message);
    ereport(ERROR, (errcode(ERRCODE_CHARACTER_NOT_IN_REPERTOIRE), errmsg("%s", message),
                    errposition(cursorpos)));
}

bool scanner_backslash_unsafe(void)
{
    /*
     * In these encodings the second byte of a two-byte character may be
     * 0x5C, the backslash: a client that escapes quotes as \' without
     * knowing the encoding could have its quote taken as the end of the
     * string.  The database's text is scanned by bytes, so the same holds
     * where the database itself is in such an encoding (a JOHAB database
     * an earlier build made): a character ending in 0x5C before a doubled
     * quote would escape the first quote.
     */
    return zq_mb_embeds_ascii(zq_get_client_encoding()) ||
           zq_mb_embeds_ascii(GetDatabaseEncoding());
}

} // namespace zq_parser
