/*
 * Text written as the body of a single-quoted SQL literal that the
 * scanner reads back as the very bytes: by quote_literal, the deparser's
 * constants and trigger arguments.
 *
 * Both are stepped over by characters of the session's text
 * (zq_text_encoding): where a SQL_ASCII database is read by characters of
 * the client encoding, a character's later byte 0x5C is that character's,
 * and the scanner reads it so, so it is neither doubled nor a reason for
 * the escape-string prefix.
 */
#ifndef ZQ_TYPES_QUOTE_TEXT_H
#define ZQ_TYPES_QUOTE_TEXT_H

#include "server/foundation/stringinfo.h"

/* Whether the literal of the len bytes at s needs the escape-string
 * prefix E: it holds a backslash of its own or, with controls, a byte
 * below 0x20. */
bool literal_needs_escape_prefix(const char *s, size_t len, bool controls);

/* Appends the literal's body for the len bytes at s: each quote and
 * backslash of its own doubled and, with controls, each byte below 0x20
 * written as an octal escape; every other byte as it is. */
void append_literal_body(StringInfo buf, const char *s, size_t len, bool controls);

#endif
