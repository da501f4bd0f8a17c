/*
 * Identifier and string helpers of the SQL scanner, shared with the rest of
 * the server (catalog-loading language, configuration, date/time input).
 */
#ifndef ZQ_PARSER_SCANSUP_H
#define ZQ_PARSER_SCANSUP_H

#include "server/foundation/c.h"

/* A new copy of the first len bytes of ident, folded to lower case (ASCII
 * letters always; other bytes only in a single-byte database encoding, by
 * the locale) and cut to NAMEDATALEN - 1 bytes on a character boundary. */
char *downcase_truncate_identifier(const char *ident, int len, bool warn);

/* Cuts ident (len bytes) in place to at most NAMEDATALEN - 1 bytes on a
 * character boundary; with warn, raises a NOTICE first. */
void truncate_identifier(char *ident, int len, bool warn);

/* A new de-escaped copy of a quoted-string body (doubled quotes, backslash
 * escapes); null or empty input gives an empty string. */
char *scanstr(const char *s);

/* The character that a backslash followed by c stands for. */
unsigned char unescape_single_char(unsigned char c);

#endif
