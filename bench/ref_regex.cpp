/*
 * Reference for bench_regex: the C library's POSIX regular expressions
 * (<regex.h>, extended syntax) compiling and executing the typical cases on
 * the same subject, as BM_RegexCompileRef and BM_RegexExecRef.  The cases
 * are the same as kTypical in bench_regex.cpp, in the same order, written in
 * the POSIX syntax.  Kept in its own file, apart from the code measured.
 */
#include <benchmark/benchmark.h>
#include <regex.h>
#include <string>

#include "bench/regex_subject.h"

namespace
{

struct PosixCase {
    const char *name;
    const char *pattern;
    int flags;
};

const PosixCase kPosixTypical[] = {
    {"literal", "needle", REG_EXTENDED},
    {"email", "^[a-z0-9._%+-]+@[a-z0-9.-]+\\.[a-z]{2,}$", REG_EXTENDED},
    {"alternation", "(foo|bar|baz|qux)[0-9]+", REG_EXTENDED},
    {"icase_word", "\\<quick[[:space:]]+brown\\>", REG_EXTENDED | REG_ICASE},
    {"captures", "([0-9]{4})-([0-9]{2})-([0-9]{2})", REG_EXTENDED},
    {"backref", "([[:alnum:]_]+) \\1", REG_EXTENDED},
};

void BM_RegexCompileRef(benchmark::State &state)
{
    const PosixCase &c = kPosixTypical[state.range(0)];
    for (auto _ : state) {
        regex_t re;
        if (regcomp(&re, c.pattern, c.flags) != 0) {
            state.SkipWithError("compile failed");
            break;
        }
        regfree(&re);
    }
    state.SetLabel(c.name);
}

void BM_RegexExecRef(benchmark::State &state)
{
    const PosixCase &c = kPosixTypical[state.range(0)];
    std::string s = typical_subject();
    regex_t re;
    if (regcomp(&re, c.pattern, c.flags | REG_NEWLINE) != 0) {
        state.SkipWithError("compile failed");
        return;
    }
    regmatch_t m[4];
    int rc = 0;
    for (auto _ : state) {
        rc = regexec(&re, s.c_str(), 4, m, 0);
        benchmark::DoNotOptimize(rc);
    }
    regfree(&re);
    state.SetBytesProcessed(state.iterations() * (int64_t)s.size());
    state.SetLabel(std::string(c.name) + (rc == 0 ? ", match" : ", no match"));
}

BENCHMARK(BM_RegexCompileRef)->DenseRange(0, (int)std::size(kPosixTypical) - 1);
BENCHMARK(BM_RegexExecRef)->DenseRange(0, (int)std::size(kPosixTypical) - 1);

} // namespace
