/*
 * COPY text data by characters (see zq_mbtext_copy.h).
 *
 * The line scanner keeps, between bytes, the character in progress and
 * what the last character did: an escaping backslash (escape_pending,
 * weak when it is the second of a byte-escaped later byte), and whether
 * the next backslash would be such a second byte (doubled).  Within the
 * run of backslashes after a character ending in 0x5C, byte-escaped data
 * pairs them from the character's own last byte on: a backslash at an
 * odd place of the run is the second of a pair, so it escapes no line end
 * or period; one before another backslash pairs with it, and the run goes
 * on.
 */
#include "port/zq_mbtext_copy.h"

#include <cassert>

#include "port/zq_encnames.h"

bool zq_mb_copy_by_characters(int client_encoding, int server_encoding)
{
    if (zq_mb_client_only(client_encoding))
        return true;
    int database = ZQ_VALID_BE_ENCODING(server_encoding) ? server_encoding : ZQ_SQL_ASCII;
    if (zq_mb_text_by_client_characters(database, client_encoding))
        return true;
    bool converted = ZQ_VALID_BE_ENCODING(server_encoding) && server_encoding != ZQ_SQL_ASCII &&
                     client_encoding != ZQ_SQL_ASCII && client_encoding != server_encoding;
    return converted && zq_mb_embeds_ascii(client_encoding);
}

bool zq_mb_copy_reads_byte_escaped(int client_encoding, int server_encoding)
{
    return zq_mb_copy_by_characters(client_encoding, server_encoding) &&
           !zq_mb_client_only(client_encoding);
}

void zq_copy_line_start(ZqCopyLineScan *scan, int client_encoding, int server_encoding)
{
    *scan = ZqCopyLineScan{};
    scan->encoding =
        zq_mb_copy_by_characters(client_encoding, server_encoding) ? client_encoding : ZQ_SQL_ASCII;
    scan->by_bytes = scan->encoding == ZQ_SQL_ASCII;
    scan->byte_escaped = zq_mb_copy_reads_byte_escaped(client_encoding, server_encoding);
}

namespace
{

/* A character has ended (its last byte c, multibyte or not); escaped: a
 * backslash escaped it, doubled_before: the scan's doubled when that
 * backslash came. */
void characterEnded(ZqCopyLineScan *scan, unsigned char c, bool multibyte, bool escaped,
                    bool doubled_before)
{
    bool later_backslash = multibyte && c == '\\';
    scan->doubled = scan->byte_escaped &&
                    (later_backslash || (escaped && doubled_before && !multibyte && c == '\\'));
}

/* c begins a character: what it is, and the scan after it. */
ZqCopyByte firstByte(ZqCopyLineScan *scan, unsigned char c)
{
    bool escaped = scan->escape_pending;
    bool doubled_before = scan->doubled;
    if (escaped && scan->weak_escape && (c == '.' || c == '\r' || c == '\n')) {
        /* The backslash before was data, as it was where it was written. */
        escaped = false;
        doubled_before = false;
    }
    scan->escape_pending = false;
    scan->weak_escape = false;

    /* A NUL is the reader's to refuse (it is no character of text). */
    ZqMbByte step = c == '\0' ? ZQ_MB_FIRST : zq_mb_step(&scan->character, scan->encoding, c);
    if (step == ZQ_MB_INVALID)
        return ZQ_COPY_INVALID;
    if (zq_mb_step_pending(&scan->character)) {
        scan->escaping = escaped;
        scan->doubled = doubled_before;
        return escaped ? ZQ_COPY_ESCAPED : ZQ_COPY_PLAIN;
    }
    if (!escaped && c == '\\') {
        scan->escape_pending = true;
        scan->weak_escape = scan->doubled;
        return ZQ_COPY_ESCAPE;
    }
    characterEnded(scan, c, false, escaped, doubled_before);
    return escaped ? ZQ_COPY_ESCAPED : ZQ_COPY_PLAIN;
}

} // namespace

ZqCopyByte zq_copy_line_step_character(ZqCopyLineScan *scan, unsigned char c)
{
    if (!zq_mb_step_pending(&scan->character))
        return firstByte(scan, c);
    if (zq_mb_step(&scan->character, scan->encoding, c) == ZQ_MB_INVALID)
        return ZQ_COPY_INVALID;
    if (!zq_mb_step_pending(&scan->character))
        characterEnded(scan, c, true, scan->escaping, scan->doubled);
    return ZQ_COPY_LATER;
}

bool zq_copy_line_pending(const ZqCopyLineScan *scan)
{
    return zq_mb_step_pending(&scan->character);
}

void zq_copy_line_message(const ZqCopyLineScan *scan, char *buf)
{
    zq_mb_step_message(&scan->character, scan->encoding, buf);
}
