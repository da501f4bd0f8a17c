/*
 * Regular expressions: compiling and executing typical patterns, and
 * pathological patterns whose work is bounded by the cancel hook.
 *
 * The hook stops compilation or execution once a per-call deadline of
 * 100 ms has passed; the counter "cancelled" is the share of calls that hit
 * it.  A pathological case that never hits the deadline shows the engine
 * keeping its work polynomial for that input.
 *
 * The C library's POSIX engine runs the typical cases in the same program
 * as the reference (ref_regex.cpp).
 */
#include <benchmark/benchmark.h>
#include <chrono>
#include <string>
#include <vector>

#include "bench/regex_subject.h"
#include "server/types/regex/regex.h"

namespace
{

using WString = std::vector<zq_wchar>;

WString wide(const std::string &s)
{
    WString w(s.begin(), s.end());
    w.reserve(w.size() + 1); /* data() never null, even when empty */
    return w;
}

struct Case {
    const char *name;
    const char *pattern;
    int flags;
};

const Case kTypical[] = {
    {"literal", "needle", ZQ_REG_ADVANCED},
    {"email", "^[a-z0-9._%+-]+@[a-z0-9.-]+\\.[a-z]{2,}$", ZQ_REG_ADVANCED},
    {"alternation", "(foo|bar|baz|qux)[0-9]+", ZQ_REG_ADVANCED},
    {"icase_word", "\\mquick\\s+brown\\M", ZQ_REG_ADVANCED | ZQ_REG_ICASE},
    {"captures", "(\\d{4})-(\\d{2})-(\\d{2})", ZQ_REG_ADVANCED},
    {"backref", "(\\w+) \\1", ZQ_REG_ADVANCED},
};

std::chrono::steady_clock::time_point deadline;
bool past_deadline()
{
    return std::chrono::steady_clock::now() > deadline;
}

void arm_deadline()
{
    deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
}

void BM_RegexCompile(benchmark::State &state)
{
    const Case &c = kTypical[state.range(0)];
    WString p = wide(c.pattern);
    for (auto _ : state) {
        zq_regex_t re;
        if (zq_regcomp(&re, p.data(), p.size(), c.flags) != ZQ_REG_OKAY) {
            state.SkipWithError("compile failed");
            break;
        }
        zq_regfree(&re);
    }
    state.SetLabel(c.name);
}

void BM_RegexExec(benchmark::State &state)
{
    const Case &c = kTypical[state.range(0)];
    WString p = wide(c.pattern);
    WString s = wide(typical_subject());
    zq_regex_t re;
    if (zq_regcomp(&re, p.data(), p.size(), c.flags | ZQ_REG_NEWLINE) != ZQ_REG_OKAY) {
        state.SkipWithError("compile failed");
        return;
    }
    zq_regmatch_t m[4];
    int rc = ZQ_REG_OKAY;
    for (auto _ : state) {
        rc = zq_regexec(&re, s.data(), s.size(), 0, 4, m, 0);
        benchmark::DoNotOptimize(rc);
    }
    zq_regfree(&re);
    state.SetBytesProcessed(state.iterations() * (int64_t)s.size());
    state.SetLabel(std::string(c.name) + (rc == ZQ_REG_OKAY ? ", match" : ", no match"));
}

/* Pathological cases: the subject is built for n = range(1). */
struct Pathological {
    const char *name;
    const char *pattern;
    std::string (*subject)(size_t n);
};

std::string run_of_a(size_t n)
{
    return std::string(n, 'a');
}

std::string run_of_a_then_x(size_t n)
{
    return std::string(n, 'a') + "x";
}

/* a^n b a^(n-1) c: the back-reference can never repeat the whole group. */
std::string near_repeat(size_t n)
{
    return std::string(n, 'a') + "b" + std::string(n - 1, 'a') + "c";
}

const Pathological kPathological[] = {
    /* Nested stars and no match: a backtracking matcher is exponential. */
    {"nested_star", "(a*)*b", run_of_a},
    /* Many captures with overlapping ranges that must be dissected. */
    {"captures", "^(a*)(a*)(a*)(a*)(a*)x$", run_of_a_then_x},
    /* A back-reference the DFA cannot rule out: every start position is a
     * candidate and each one is checked against the text. */
    {"backref", "(a+)b\\1c", near_repeat},
};

void BM_RegexPathological(benchmark::State &state)
{
    const Pathological &c = kPathological[state.range(0)];
    WString p = wide(c.pattern);
    WString s = wide(c.subject((size_t)state.range(1)));
    zq_regex_t re;
    if (zq_regcomp(&re, p.data(), p.size(), ZQ_REG_ADVANCED) != ZQ_REG_OKAY) {
        state.SkipWithError("compile failed");
        return;
    }
    zq_regex_cancel_hook = past_deadline;
    int64_t cancelled = 0;
    zq_regmatch_t m[8];
    int rc = ZQ_REG_OKAY;
    for (auto _ : state) {
        arm_deadline();
        rc = zq_regexec(&re, s.data(), s.size(), 0, 8, m, 0);
        if (rc == ZQ_REG_CANCEL)
            cancelled++;
    }
    zq_regex_cancel_hook = nullptr;
    zq_regfree(&re);
    state.counters["cancelled"] =
        benchmark::Counter((double)cancelled, benchmark::Counter::kAvgIterations);
    state.SetLabel(std::string(c.name) + (rc == ZQ_REG_OKAY ? ", match" : rc == ZQ_REG_NOMATCH
                                                                           ? ", no match"
                                                                           : ", stopped"));
}

/* Compiling a pattern whose NFA multiplies out (nested bounded repeats). */
void BM_RegexCompileBlowup(benchmark::State &state)
{
    std::string pat = "((a{1," + std::to_string(state.range(0)) + "}){1," +
                      std::to_string(state.range(0)) + "})b";
    WString p = wide(pat);
    zq_regex_cancel_hook = past_deadline;
    int64_t cancelled = 0, failed = 0;
    for (auto _ : state) {
        arm_deadline();
        zq_regex_t re;
        int rc = zq_regcomp(&re, p.data(), p.size(), ZQ_REG_ADVANCED);
        if (rc == ZQ_REG_OKAY)
            zq_regfree(&re);
        else if (rc == ZQ_REG_CANCEL)
            cancelled++;
        else
            failed++;
    }
    zq_regex_cancel_hook = nullptr;
    state.counters["cancelled"] =
        benchmark::Counter((double)cancelled, benchmark::Counter::kAvgIterations);
    state.counters["failed"] = benchmark::Counter((double)failed, benchmark::Counter::kAvgIterations);
}

/*
 * Compiling patterns whose constraint handling once grew without bound: n
 * copies of "^$" under newline anchoring, and n word boundaries inside a
 * star.  Each size is read against the one half as big in the same run.
 */
void BM_RegexCompileConstraints(benchmark::State &state)
{
    std::string pat;
    int flags = ZQ_REG_ADVANCED;
    for (int i = 0; i < state.range(1); i++)
        pat += state.range(0) == 0 ? "^$" : "(\\m|a)*";
    if (state.range(0) == 0)
        flags |= ZQ_REG_NEWLINE_ANCHOR;
    WString p = wide(pat);
    for (auto _ : state) {
        zq_regex_t re;
        if (zq_regcomp(&re, p.data(), p.size(), flags) != ZQ_REG_OKAY) {
            state.SkipWithError("compile failed");
            break;
        }
        zq_regfree(&re);
    }
    state.SetLabel(state.range(0) == 0 ? "^$ x n, newline anchors" : "(\\m|a)* x n");
}

BENCHMARK(BM_RegexCompile)->DenseRange(0, (int)std::size(kTypical) - 1);
BENCHMARK(BM_RegexCompileConstraints)->ArgsProduct({{0, 1}, {8, 16, 32, 64}});
BENCHMARK(BM_RegexExec)->DenseRange(0, (int)std::size(kTypical) - 1);
BENCHMARK(BM_RegexPathological)
    ->ArgsProduct({benchmark::CreateDenseRange(0, (int)std::size(kPathological) - 1, 1),
                   {16, 256, 4096, 16384}});
BENCHMARK(BM_RegexCompileBlowup)->Arg(10)->Arg(50);

} // namespace
