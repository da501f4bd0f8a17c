/*
 * Text from the user inside the SQL that backslash commands and completion
 * build: escaping for single-quoted literals, character by character in
 * the connection's encoding.
 *
 * A multibyte character is copied whole (so that a later byte equal to a
 * quote or a backslash, legal in some client encodings, is never doubled
 * apart from its character).  A text whose bytes do not form valid
 * characters of the encoding is refused, never copied: no one can say
 * where the server would cut it.  The character rules and the escaping
 * are those of the client library's WZescapeStringConn (port/zq_mbtext.h),
 * in the connection's client encoding, which the terminal keeps in
 * pset.encoding.
 */
#ifndef ZQ_ZQSH_LITERAL_H
#define ZQ_ZQSH_LITERAL_H

#include "clients/libwz/wzexpbuffer.h"

/* Whether the text is valid in the encoding; if not, reports which bytes
 * are not, after the backslash command's name ("lo_import"). */
bool checkLiteralText(const char *command, const char *text, int encoding);

/* Bytes of the character at s to copy as a whole: 1 for a single-byte
 * character, the length of a valid multibyte one, 0 for a broken one.  s
 * must not be at the end. */
int literal_char_length(const char *s, int encoding);

/* Appends text for the inside of a single-quoted literal: quotes and
 * backslashes doubled.  False, with nothing appended, when the text is
 * not valid in the encoding. */
bool appendLiteralText(WZExpBuffer buf, const char *text, int encoding);

/* The number of characters of a valid text (what the server's length and
 * substring count). */
int literal_char_count(const char *text, int encoding);

#endif
