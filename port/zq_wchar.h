/*
 * Per-encoding character routines: for each of the encodings of
 * zq_encnames.h, the byte length and display width of the character at an
 * address, the conversion of a string into wide characters, and the longest
 * character.  Shared by the server and the client programs (which use the
 * length and width rules); the database-encoding wrappers are in
 * server/foundation/mbutils.h.
 */
#ifndef ZQ_PORT_WCHAR_H
#define ZQ_PORT_WCHAR_H

#include <cstddef>
#include <cstdint>

#include "port/zq_encnames.h"

/* The server's wide character: one code point (or encoded character) in 32 bits. */
typedef uint32_t zq_wchar;

/* Converts at most len bytes (stopping at a NUL) into wide characters,
 * writes a terminating 0, returns the number of wide characters. */
typedef int (*mb2wchar_with_len_converter)(const unsigned char *from, zq_wchar *to, int len);
typedef int (*mblen_converter)(const unsigned char *mbstr);
typedef int (*mbdisplaylen_converter)(const unsigned char *mbstr);

struct EncodingRoutines {
    mb2wchar_with_len_converter mb2wchar_with_len; /* null for client-only encodings */
    mblen_converter mblen;
    mbdisplaylen_converter dsplen;
    int maxmblen;
};

extern const EncodingRoutines zq_wchar_table[];

/* Byte length / display width by the encoding's rule; an id outside 0..34
 * is treated as SQL_ASCII. */
int zq_encoding_mblen(int encoding, const char *mbstr);
int zq_encoding_dsplen(int encoding, const char *mbstr);
/* Longest character of a valid encoding id. */
int zq_encoding_max_length(int encoding);

/* Whether the length bytes at source form one well-formed UTF-8 character. */
bool zq_utf8_islegal(const unsigned char *source, int length);

/* Length rule of the internal multi-language encoding, used by the
 * conversion building blocks. */
int zq_mic_mblen(const unsigned char *mbstr);

/* The family routines, exported for tests and for the conversion code. */
int zq_utf_mblen(const unsigned char *s);

/* Wide-character string helpers for pattern matching. */
size_t zq_wchar_strlen(const zq_wchar *str);
int zq_wchar_strncmp(const zq_wchar *s1, const zq_wchar *s2, size_t n);
int zq_char_and_wchar_strncmp(const char *s1, const zq_wchar *s2, size_t n);
int zq_char_and_wchar_strcmp(const char *s1, const zq_wchar *s2);

#endif
