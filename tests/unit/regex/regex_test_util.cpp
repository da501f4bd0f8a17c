/* Helpers for the regular-expression engine tests (see the header). */
#include "tests/unit/regex/regex_test_util.h"

#include <cstring>

#include "server/types/regex/regex.h"

namespace rx {

// The unsigned char loop variable keeps bytes above 127 positive: byte 0xE9 becomes character 233,
// where a signed char would sign-extend to 0xFFFFFFE9.
WString W(const std::string &s)
{
    WString w;
    w.reserve(s.size() + 1); /* data() is never null, even when empty */
    for (unsigned char c : s)
        w.push_back(c);
    return w;
}

/* Compile p, run it on s from search_start and describe the outcome (see run()). */
static std::string compile_and_run(WString p, int flags, WString s, int nmatch,
                                   size_t search_start, int eflags)
{
    zq_regex_t re;
    // Copying a vector need not copy its capacity, so the room that W() reserved may be gone by
    // the time a pattern or subject from runw() arrives here.
    p.reserve(p.size() + 1); /* data() is never null, even when empty */
    s.reserve(s.size() + 1);
    int rc = zq_regcomp(&re, p.data(), p.size(), flags);
    if (rc != ZQ_REG_OKAY)
        return "error " + std::to_string(rc);
    // re_nsub is filled by the compile, so this has to come after it: "(a)(b)" with nmatch -1
    // gives n = 3, the whole match and two groups.
    size_t n = nmatch < 0 ? re.re_nsub + 1 : (size_t)nmatch;
    // The engine is told about n entries only. The extra one keeps m.data() non-null when nmatch
    // is 0, and the -7 filling shows which entries were never written.
    std::vector<zq_regmatch_t> m(n + 1, zq_regmatch_t{-7, -7});
    rc = zq_regexec(&re, s.data(), s.size(), search_start, n, m.data(), eflags);
    zq_regfree(&re);
    if (rc == ZQ_REG_NOMATCH)
        return "nomatch";
    if (rc != ZQ_REG_OKAY)
        return "exec error " + std::to_string(rc);
    std::string out;
    for (size_t i = 0; i < n; i++)
        out += "(" + std::to_string(m[i].rm_so) + "," + std::to_string(m[i].rm_eo) + ")";
    return out;
}

std::string runw(const WString &pattern, int flags, const WString &subject, int nmatch)
{
    return compile_and_run(pattern, flags, subject, nmatch, 0, 0);
}

std::string run(const std::string &pattern, int flags, const std::string &subject, int nmatch,
                size_t search_start, int eflags)
{
    return compile_and_run(W(pattern), flags, W(subject), nmatch, search_start, eflags);
}

int compile_codew(const WString &pattern, int flags)
{
    zq_regex_t re;
    WString p = pattern;
    // p is a fresh copy of the caller's vector, so the reserve is repeated to give an empty
    // pattern a non-null data().
    p.reserve(p.size() + 1);
    int rc = zq_regcomp(&re, p.data(), p.size(), flags);
    if (rc == ZQ_REG_OKAY)
        zq_regfree(&re);
    return rc;
}

int compile_code(const std::string &pattern, int flags) { return compile_codew(W(pattern), flags); }

CompileInfo compile_info(const std::string &pattern, int flags)
{
    zq_regex_t re;
    WString p = W(pattern);
    CompileInfo info;
    info.code = zq_regcomp(&re, p.data(), p.size(), flags);
    // The fields are copied before zq_regfree, which may change the handle, and also when the
    // compile failed, so callers can look at what a failure leaves behind.
    info.validity = re.re_validity;
    info.nsub = re.re_nsub;
    info.features = re.re_features;
    info.charwidth = re.re_charwidth;
    if (info.code == ZQ_REG_OKAY)
        zq_regfree(&re);
    return info;
}

size_t error_text(int code, size_t bufsize, std::string *bufContents)
{
    // The 8 bytes past bufsize are a guard: with bufsize 4 the result has 12 characters, and the
    // last 8 stay 'X' unless zq_regerror writes past its limit. They also keep data() non-null for
    // bufsize 0.
    std::vector<char> buf(bufsize + 8, 'X');
    size_t r = zq_regerror(code, buf.data(), bufsize);
    // The explicit length keeps NUL bytes and what follows them, which assigning a C string would
    // cut off.
    bufContents->assign(buf.data(), bufsize + 8);
    return r;
}

// Returns nine entries whose meaning is their position, so a new step in the middle shifts all
// later ones. One handle goes through all steps, each starting from the state the previous one
// left.
std::vector<int> lifecycle_codes()
{
    std::vector<int> out;
    zq_regex_t re;
    WString bad = W("(a"), p = W("a"), s = W("xa");
    zq_regmatch_t m[1];

    out.push_back(zq_regcomp(&re, bad.data(), bad.size(), ZQ_REG_ADVANCED));
    out.push_back(re.re_validity);
    out.push_back(zq_regcomp(&re, p.data(), p.size(), ZQ_REG_ADVANCED));
    out.push_back(zq_regexec(&re, s.data(), s.size(), 0, 1, m, 0));
    re.re_charwidth = 2;
    out.push_back(zq_regexec(&re, s.data(), s.size(), 0, 1, m, 0));
    // Back to the 4 bytes of a WString element, so the next call is tested for its null subject
    // and not for the width.
    re.re_charwidth = 4;
    out.push_back(zq_regexec(&re, nullptr, 0, 0, 1, m, 0));
    zq_regfree(&re);
    out.push_back(re.re_validity);
    out.push_back(zq_regexec(&re, s.data(), s.size(), 0, 1, m, 0));
    zq_regfree(&re);
    zq_regfree(nullptr);
    out.push_back(re.re_validity);
    return out;
}

std::vector<int> null_argument_codes()
{
    zq_regex_t re;
    WString p = W("a");
    return {zq_regcomp(nullptr, p.data(), 1, ZQ_REG_ADVANCED),
            zq_regcomp(&re, nullptr, 0, ZQ_REG_ADVANCED)};
}

// A failed compile gives an empty vector; otherwise there is one entry per subject, in order. Any
// exec code but OKAY reads "nomatch", errors included.
std::vector<std::string> run_many(const std::string &pattern, int flags,
                                  const std::vector<std::string> &subjects)
{
    std::vector<std::string> out;
    zq_regex_t re;
    WString p = W(pattern);
    if (zq_regcomp(&re, p.data(), p.size(), flags) != ZQ_REG_OKAY)
        return out;
    for (const std::string &subject : subjects) {
        WString s = W(subject);
        zq_regmatch_t m[1];
        int rc = zq_regexec(&re, s.data(), s.size(), 0, 1, m, 0);
        out.push_back(rc == ZQ_REG_OKAY ? std::to_string(m[0].rm_so) + "," + std::to_string(m[0].rm_eo)
                                     : "nomatch");
    }
    zq_regfree(&re);
    return out;
}

static long pollCount;
static long pollLimit;

static bool countingHook()
{
    // The count goes up before the comparison: with limit 2 the first two polls return false and
    // the third true, as does each later one. Limit 0 cancels at the first poll.
    return ++pollCount > pollLimit;
}

void set_cancel_after(long limit)
{
    pollCount = 0;
    pollLimit = limit;
    zq_regex_cancel_hook = countingHook;
}

// Leaves pollCount alone, so cancel_polls() can still be read after the hook is removed.
void clear_cancel_hook() { zq_regex_cancel_hook = nullptr; }

long cancel_polls() { return pollCount; }

} // namespace rx
