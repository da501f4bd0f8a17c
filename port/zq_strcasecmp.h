/*
 * Case-insensitive comparison and case folding of bytes.  ASCII letters fold
 * directly, whatever the locale; bytes with the high bit set fold through the
 * C library, so that single-byte locales (Latin-1 and the like) fold their
 * accented letters too.  Multi-byte characters are treated byte by byte.
 */
#ifndef ZQ_PORT_STRCASECMP_H
#define ZQ_PORT_STRCASECMP_H

#include <cstddef>

int zq_strcasecmp(const char *s1, const char *s2);
int zq_strncasecmp(const char *s1, const char *s2, size_t n);
unsigned char zq_toupper(unsigned char ch);
unsigned char zq_tolower(unsigned char ch);

#endif
