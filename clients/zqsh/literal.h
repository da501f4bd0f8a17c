/*
 * Text from the user inside the SQL that backslash commands and completion
 * build: escaping for single-quoted literals, character by character in
 * the connection's encoding.
 *
 * A multibyte character is copied whole (so that a trailing byte equal to
 * a backslash, legal in some client encodings, is never doubled apart from
 * its character).  The first byte of a broken character (cut short by the
 * end of the text, or whose later bytes hold a quote, or a backslash where
 * the encoding never allows one) is left out, so no byte sequence can end
 * the literal early whatever the server makes of it.
 */
#ifndef ZQ_ZQSH_LITERAL_H
#define ZQ_ZQSH_LITERAL_H

#include "clients/libwz/wzexpbuffer.h"

/* Bytes of the character at s to copy as a whole: 1 for a single-byte
 * character, the length of a complete multibyte one, 0 for the first byte
 * of a broken one (skip that byte and go on).  s must not be at the end. */
int literal_char_length(const char *s, int encoding);

/* Appends text for the inside of a single-quoted literal: quotes and
 * backslashes doubled, broken characters left out. */
void appendLiteralText(WZExpBuffer buf, const char *text, int encoding);

/* The number of characters appendLiteralText keeps of text (what the
 * server's length and substring count). */
int literal_char_count(const char *text, int encoding);

#endif
