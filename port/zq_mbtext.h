/*
 * Text character by character in a given encoding: which bytes form
 * whole, valid characters, the message for those that do not, the
 * escaping of a text for the inside of a single-quoted SQL literal, and
 * which encodings a database may have and a dump may be written in.
 *
 * This is the one rule of what a character is, for the server (its
 * validation of text and of string literals, its COPY reader) and for the
 * clients (quoting, the terminal's and the restore's statement splitters):
 * a reader that steps over a character must find it where every other
 * reader does.  In SJIS, BIG5, GBK, UHC, GB18030 and JOHAB a character's
 * later bytes may be ASCII, even a backslash or a quote: a reader stepping
 * byte by byte would take such a byte for itself, and one stepping by the
 * length rule alone would hide the ASCII byte after a lone lead byte.  So
 * a character is stepped over only when it is whole and valid, and text
 * whose bytes do not form valid characters is reported, never copied.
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
 * For measuring text that may be broken, never for finding quotes in it. */
int zq_mb_char_length(int encoding, const char *s, size_t len);

/* How many of the len bytes at s, from the start, form valid characters
 * (len when all of them do).  One pass. */
size_t zq_mb_valid_prefix(int encoding, const char *s, size_t len);

/* Text that arrives in pieces, stepped over one byte at a time: each
 * byte either begins a character (the caller examines it; a multibyte
 * character's later bytes follow), continues one (never to be examined),
 * or shows that the character it belongs to is not valid.  A character is
 * checked whole when its last byte arrives; zq_mb_step_pending tells
 * whether text that ends now ends inside one. */
enum ZqMbByte { ZQ_MB_FIRST, ZQ_MB_LATER, ZQ_MB_INVALID };
struct ZqMbStep {
    unsigned char bytes[ZQ_MB_LONGEST]; /* the character so far */
    int taken;                          /* 0: none in progress */
    int length;                         /* its length by the rule */
};
ZqMbByte zq_mb_step(ZqMbStep *step, int encoding, unsigned char c);
bool zq_mb_step_pending(const ZqMbStep *step);

/* Checks the next len bytes of text that arrives in pieces, step holding
 * a character an earlier piece began: the offset of the byte that showed
 * a character not valid (zq_mb_step_message names it), else len, with a
 * character cut by the piece's end left in step.  Linear, and ASCII runs
 * cost no rule. */
size_t zq_mb_check_piece(ZqMbStep *step, int encoding, const char *s, size_t len);

/* Room for the longest message of zq_mb_invalid_message. */
constexpr size_t ZQ_MB_MESSAGE_SIZE = 128;

/* Writes into buf (ZQ_MB_MESSAGE_SIZE bytes) the message for the broken
 * character at s (len bytes left): "invalid byte sequence for encoding
 * "SJIS": 0x8327", naming in hexadecimal the bytes the character's length
 * rule takes (at most the len left and 8 bytes, up to and with a NUL).
 * The server's reports use the same form.  Allocates nothing, so the
 * client library, which is built without exceptions, can use it. */
void zq_mb_invalid_message(int encoding, const char *s, size_t len, char *buf);
/* The message for the character a step found invalid. */
void zq_mb_step_message(const ZqMbStep *step, int encoding, char *buf);

/* Copies the len bytes at from (stopping at a NUL) for the inside of a
 * single-quoted literal: whole characters, each single quote and
 * backslash doubled, NUL-terminated; to needs 2 * len + 1 bytes.  Returns
 * the length written, or -1 with *bad set to the offset of the first
 * character that is not valid (to then holds "").  The server reads
 * backslash escapes in every literal, so both kinds take this text. */
long zq_mb_escape_quotes(int encoding, char *to, const char *from, size_t len, size_t *bad);

/* Whether a character's later bytes may be ASCII bytes (JOHAB and the
 * client-only encodings), so that text in it cannot be scanned for quotes
 * and backslashes byte by byte. */
bool zq_mb_embeds_ascii(int encoding);

/* Whether the encoding is one only clients may use (SJIS, BIG5, GBK,
 * UHC, GB18030). */
bool zq_mb_client_only(int encoding);

/* Whether a new database may have the encoding: a server encoding whose
 * characters' later bytes are never ASCII.  The server reads and writes a
 * database's SQL text (its scanner, its literals, the text of views and
 * arrays) byte by byte in the database encoding, which is sound only
 * there; JOHAB is therefore a client encoding, converted to and from the
 * database's like the client-only ones. */
bool zq_mb_database_encoding(int encoding);

/* Whether the server reads and writes SQL text and the text of values by
 * characters of the client encoding: in a SQL_ASCII database, which keeps
 * the client's bytes unconverted, when the client encoding's characters
 * may hold ASCII bytes (zq_mb_embeds_ascii).  Its scanner, its literal
 * and array writers and the input functions that read escapes then step
 * over such characters as the client wrote them, so that a later byte
 * 0x5C is never taken for a backslash.  Every other pairing converts the
 * text to the database encoding first, whose characters hold no ASCII
 * byte (zq_mb_database_encoding), and reads it byte by byte. */
bool zq_mb_text_by_client_characters(int database_encoding, int client_encoding);

/* The byte length of the character at s (len > 0 bytes left) to a reader
 * of text by characters of the encoding: that of a whole, valid
 * character, else 1, the byte alone, as a reader by bytes takes it (so a
 * lone lead byte never hides the quote or backslash after it). */
int zq_mb_text_step(int encoding, const char *s, size_t len);

/* Whether SQL text the server writes for a database in database_encoding,
 * sent to a client in text_encoding, reads back by characters of
 * text_encoding as the server wrote it.  It does wherever the server
 * converts whole characters of the database encoding, and where neither
 * side's characters hold ASCII bytes.  Where the server writes the
 * database's bytes as they are (SQL_ASCII) and text_encoding's characters
 * may hold ASCII bytes, a byte the server wrote as a quote or backslash
 * of its own may be read as part of a character, or the reverse; a JOHAB
 * database (made by an earlier build) is written byte by byte before any
 * conversion, so only its bytes as they are (SQL_ASCII) read back alike. */
bool zq_mb_text_reads_alike(int database_encoding, int text_encoding);

#endif
