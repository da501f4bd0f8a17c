/*
 * One table of byte strings and how many of their bytes, from the start,
 * form whole valid characters of an encoding.  Every reader of text that
 * steps over characters gives the same answer for them: the character
 * rules of port/zq_mbtext.h, the server's validation of text and of
 * string literals and its COPY line reader, zq_import's statement
 * splitter and COPY line finder, and zqsh's lexer (each reader's test
 * runs the rows it reads: the COPY readers those of encodings whose
 * characters may hold ASCII bytes, the validations those of database
 * encodings).
 *
 * The strings hold no CR, LF or backslash of their own outside the
 * part that is not valid, so a line reader's line is the whole string
 * where it is valid.
 */
#ifndef ZQ_TESTS_SUPPORT_MB_TEXT_CASES_H
#define ZQ_TESTS_SUPPORT_MB_TEXT_CASES_H

#include <cstddef>
#include <string>

#include "port/zq_encnames.h"

struct MbTextCase {
    int encoding;
    std::string bytes;
    size_t valid; /* bytes.size() when all of it is valid */
};

inline const MbTextCase kMbTextCases[] = {
    /* Later bytes that are ASCII, whole; lone lead bytes before a quote,
     * a semicolon, a blank, a tab or a line end; characters cut by the
     * end; a lead byte of no character. */
    {ZQ_SJIS, "a\x83\x5c'", 4},
    {ZQ_SJIS, "\xb1'\x81\x40", 4},
    {ZQ_SJIS, "x\x81';", 1},
    {ZQ_SJIS, "\x81\n", 0},
    {ZQ_SJIS, "\x81\t", 0},
    {ZQ_SJIS, "ab\x83", 2},
    {ZQ_SJIS, "\x80\x5c", 0},
    {ZQ_BIG5, "\xa3\x5c\xc7\x5c", 4},
    {ZQ_BIG5, "\xa3;", 0},
    {ZQ_GBK, "\xa9\x5c;", 3},
    {ZQ_GBK, "'\x81 ", 1},
    {ZQ_UHC, "\x81\x41\x81\x42", 4},
    {ZQ_UHC, "\x81\"", 0},
    {ZQ_GB18030, "\x81\x30\x81\x30\xa9\x5c", 6},
    {ZQ_GB18030, "\x81\x30\x81", 0},
    {ZQ_GB18030, "\x81\x30'x", 0},
    {ZQ_JOHAB, "\xdb\x5c\x88\x61", 4},
    {ZQ_JOHAB, "\xde'", 0},
    {ZQ_JOHAB, "A\x88", 1},
    {ZQ_UTF8, "\xe3\x82\xbd'", 4},
    {ZQ_UTF8, "\xe3';", 0},
    {ZQ_UTF8, "a\xc3", 1},
    {ZQ_UTF8, "\xc0\xaf", 0},
    {ZQ_UTF8, "\xed\xa0\x80", 0},
    {ZQ_UTF8, "x\x80", 1},
    {ZQ_EUC_JP, "\xa4\xa2\x8e\xa1\x8f\xa2\xaf", 7},
    {ZQ_EUC_JP, "\xa4'", 0},
    {ZQ_EUC_JP, "\x8f\xa2", 0},
    {ZQ_EUC_KR, "\xb0\xa1", 2},
    {ZQ_EUC_KR, "\xb0", 0},
    {ZQ_EUC_TW, "\x8e\xa2\xa1\xa1", 4},
    {ZQ_EUC_TW, "\x8e\xa2\xa1", 0},
    {ZQ_MULE_INTERNAL, "\x81\xe9", 2},
    {ZQ_MULE_INTERNAL,
     "\x81"
     "A",
     0},
    {ZQ_LATIN1, "\xe9'\xff", 3},
    {ZQ_SQL_ASCII, "\x83'", 2},
};

#endif
