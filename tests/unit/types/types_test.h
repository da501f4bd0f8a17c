// Helpers shared by the type tests: calling built-ins with text in and out,
// binary forms as byte strings.
#ifndef ZQ_TESTS_UNIT_TYPES_TYPES_TEST_H
#define ZQ_TESTS_UNIT_TYPES_TYPES_TEST_H

#include <fstream>
#include <string>
#include <vector>

#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/palloc_typed.h"
#include "server/foundation/stringinfo.h"
#include "tests/support/zq_test.h"

/* The SQLSTATEs and the message most type tests check. */
const int SYNTAX = ERRCODE_INVALID_TEXT_REPRESENTATION;
const int RANGE = ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE;
const char *const DZ = "division by zero";

// The text form of v through an output function.
inline std::string text_of(ZQFunction outfn, Datum v)
{
    return std::string(DatumGetCString(DirectFunctionCall1(outfn, v)));
}

// The value an input function makes of s.
inline Datum value_of(ZQFunction infn, const char *s)
{
    return DirectFunctionCall1(infn, CStringGetDatum(s));
}

// A text value holding s.
inline Datum make_text(const std::string &s)
{
    text *t = palloc_sized<text>(VARHDRSZ + s.size());
    SET_VARSIZE(t, (int32)(VARHDRSZ + s.size()));
    memcpy(VARDATA(t), s.data(), s.size());
    return PointerGetDatum(t);
}

inline std::string string_of_text(Datum d)
{
    text *t = (text *)DatumGetPointer(d);
    return std::string(VARDATA(t), VARSIZE(t) - VARHDRSZ);
}

// The body of the bytea a send function makes of v.
inline std::string sent_bytes(ZQFunction sendfn, Datum v)
{
    return string_of_text(DirectFunctionCall1(sendfn, v));
}

// A message buffer holding exactly the given bytes, cursor at 0.
inline StringInfo message_of(const std::string &bytes)
{
    StringInfo buf = makeStringInfo();
    appendBinaryStringInfo(buf, bytes.data(), (int)bytes.size());
    return buf;
}

inline Datum received(ZQFunction recvfn, const std::string &bytes)
{
    return DirectFunctionCall1(recvfn, PointerGetDatum(message_of(bytes)));
}

// The lines of a file of reference answers that an oracle script wrote at
// build time, each split at its tabs (a missing or empty file fails the test).
inline std::vector<std::vector<std::string>> oracle_lines(const char *path)
{
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    std::vector<std::vector<std::string>> lines;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        size_t start = 0;
        for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(line.substr(start, tab - start));
        fields.push_back(line.substr(start));
        lines.push_back(fields);
    }
    EXPECT_FALSE(lines.empty()) << path;
    return lines;
}

#endif
