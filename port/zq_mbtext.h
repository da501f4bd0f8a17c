/*
 * Text of the client programs, character by character in a given
 * encoding: which bytes form whole, valid characters, and the escaping of
 * a text for the inside of a single-quoted SQL literal.
 *
 * The SQL text a client writes is read back by characters of the encoding
 * it is in (the server converts it before it scans it, and the terminal's
 * and the restore's statement splitters step over whole characters).  In
 * SJIS, BIG5, GBK, UHC, GB18030 and JOHAB a character's later bytes may be
 * ASCII, even a backslash: escaping byte by byte would double such a byte
 * apart from its character and leave a real backslash to escape the quote
 * that follows.  Everything here steps over whole characters by the length
 * rules of zq_wchar.h, and a text whose bytes do not form valid characters
 * is reported, never copied, since no one can say how its reader will cut
 * it.
 *
 * The encoding is an id of zq_encnames.h; an id out of range is taken as
 * SQL_ASCII.  Nothing here includes the encoding tables' headers, whose
 * names the client library (libwz.h) also exports as C functions, so both
 * headers can be used in one file.
 */
#ifndef ZQ_PORT_MBTEXT_H
#define ZQ_PORT_MBTEXT_H

#include <cstddef>

/* No length rule gives a character more bytes than this: scanning a
 * NUL-terminated text, strnlen(s, ZQ_MB_LONGEST) bytes left are as good as
 * the whole rest (and keep a scan of it linear). */
constexpr size_t ZQ_MB_LONGEST = 6;

/* The byte length of the character at s when it is whole and valid with
 * len bytes left (1 for a single-byte character), else -1.  A NUL byte is
 * never part of text. */
int zq_mb_verify_char(int encoding, const char *s, size_t len);

/* The byte length the encoding's rule gives the character at s, cut at
 * the end of the text (a NUL, or len bytes): at least 1, never past it.
 * For scanning text that may be broken. */
int zq_mb_char_length(int encoding, const char *s, size_t len);

/* How many of the len bytes at s, from the start, form valid characters
 * (len when all of them do). */
size_t zq_mb_valid_prefix(int encoding, const char *s, size_t len);

/* Whether a character's later bytes may be ASCII bytes (JOHAB and the
 * client-only encodings), so that text in it cannot be scanned for quotes
 * and backslashes byte by byte. */
bool zq_mb_embeds_ascii(int encoding);

/* Whether the encoding is one only clients may use (SJIS, BIG5, GBK,
 * UHC, GB18030). */
bool zq_mb_client_only(int encoding);

/* Whether COPY text and CSV data in client_encoding, for a database in
 * server_encoding, is read and written by whole characters of the client
 * encoding rather than by single bytes: by the server's COPY (its writer
 * escapes, its line scanners cut the data so) and by every client that
 * writes COPY data or cuts it into lines as the server will.  So it is
 * where the client encoding's characters may hold ASCII bytes and the
 * server has always read it so (the client-only encodings) or converts it
 * (JOHAB against another database encoding but SQL_ASCII): a converted
 * line's escapes are read in the database encoding, where such a byte is
 * part of its character, so a writer stepping byte by byte would double
 * it apart from its character.  Where nothing is converted (JOHAB on a
 * JOHAB or SQL_ASCII database) the escapes are read in the very bytes
 * written, and single bytes are the rule both ways.  A server_encoding
 * that is no database encoding (a server that did not say) counts as
 * SQL_ASCII. */
bool zq_mb_copy_by_characters(int client_encoding, int server_encoding);

/* Whether COPY text data read by characters (zq_mb_copy_by_characters)
 * may still be what servers wrote when they escaped it byte by byte:
 * JOHAB, where they doubled a character's 0x5C later byte.  Such data is
 * read as it was: within the run of backslashes that follows a character
 * ending in 0x5C, a backslash at an odd place (the second of a doubled
 * byte, as those servers read it) does not escape a line end or a period
 * after it, so the line ends there and no end marker starts.  Data
 * written by characters never holds such a backslash (its writer escapes
 * line ends, and a backslash it writes before a period is doubled). */
bool zq_mb_copy_reads_byte_escaped(int client_encoding, int server_encoding);

/* Room for the longest message of zq_mb_invalid_message. */
constexpr size_t ZQ_MB_MESSAGE_SIZE = 128;

/* Writes into buf (ZQ_MB_MESSAGE_SIZE bytes) the message for the broken
 * character at s (len bytes left): "invalid byte sequence for encoding
 * "SJIS": 0x83 0x27", naming the bytes the character's length rule takes
 * (at most the len left, up to and with a NUL).  Allocates nothing, so the
 * client library, which is built without exceptions, can use it. */
void zq_mb_invalid_message(int encoding, const char *s, size_t len, char *buf);

/* Copies the len bytes at from (stopping at a NUL) for the inside of a
 * single-quoted literal: whole characters, each single quote and
 * backslash doubled, NUL-terminated; to needs 2 * len + 1 bytes.  Returns
 * the length written, or -1 with *bad set to the offset of the first
 * character that is not valid (to then holds "").  The server reads
 * backslash escapes in every literal, so both kinds take this text. */
long zq_mb_escape_quotes(int encoding, char *to, const char *from, size_t len, size_t *bad);

#endif
