/*
 * Display width and UTF-8 cleaning for the table printer: columns are
 * aligned by screen columns, not bytes, and broken UTF-8 never reaches the
 * terminal.
 */
#ifndef ZQ_CLIENTS_MBPRINT_H
#define ZQ_CLIENTS_MBPRINT_H

#include <cstddef>

/* The encoding id of UTF-8 (client encodings use the server's ids). */
constexpr int ZQ_CLIENT_UTF8 = 6;

/* Screen width of `len` bytes of text in the encoding: by character for
 * UTF-8 (stopping before a character cut off by the length or without a
 * width), by byte for every other encoding. */
unsigned zq_wcswidth(const char *text, size_t len, int encoding);

/* Removes, in place, every byte of UTF-8 text that does not begin a valid
 * sequence (other encodings are left alone); returns the text. */
char *mbvalidate(char *text, int encoding);

/* Width of one code point: 0, 1 or 2, or -1 for control characters and
 * values beyond U+10FFFF. */
int ucs_wcwidth(unsigned int ucs);

#endif
