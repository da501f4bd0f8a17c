/* The server's wide character: one code point (or encoded character) in 32 bits. */
#ifndef ZQ_FOUNDATION_ZQ_WCHAR_H
#define ZQ_FOUNDATION_ZQ_WCHAR_H

#include <cstdint>

typedef uint32_t zq_wchar;

#endif
