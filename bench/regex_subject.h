/* The subject the typical regular-expression cases run on, shared by
 * bench_regex.cpp and its reference ref_regex.cpp. */
#ifndef ZQ_BENCH_REGEX_SUBJECT_H
#define ZQ_BENCH_REGEX_SUBJECT_H

#include <string>

/* A 1 kB subject in which every typical pattern matches only near the end. */
inline std::string typical_subject()
{
    std::string s;
    while (s.size() < 1000)
        s += "the lazy dog sleeps under a tree; ";
    s += "foo42 The Quick  brown fox on 2024-05-17 said hello hello to a needle";
    return s;
}

#endif
