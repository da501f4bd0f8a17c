/* What the encoding tests share. */
#ifndef ZQ_TESTS_UNIT_ENCODING_ENCODING_TEST_UTIL_H
#define ZQ_TESTS_UNIT_ENCODING_ENCODING_TEST_UTIL_H

#include <initializer_list>
#include <string>

#include "server/foundation/mbutils.h"

/* The database encoding set for as long as the scope lasts. */
struct DatabaseEncodingScope {
    int saved;
    explicit DatabaseEncodingScope(int enc) : saved(GetDatabaseEncoding())
    {
        SetDatabaseEncoding(enc);
    }
    ~DatabaseEncodingScope() { SetDatabaseEncoding(saved); }
};

/* A string of the given byte values. */
inline std::string bytes(std::initializer_list<unsigned> b)
{
    std::string s;
    for (unsigned c : b)
        s.push_back((char)c);
    return s;
}

#endif
