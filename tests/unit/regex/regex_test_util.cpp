/* Helpers for the regular-expression engine tests (see the header). */
#include "tests/unit/regex/regex_test_util.h"

#include <cstring>

#include "server/types/regex/regex.h"

namespace rx {

static_assert(BASIC == REG_BASIC && EXTENDED == REG_EXTENDED &&
              ADVANCED_FEATURES == REG_ADVANCED_FEATURES && ADVANCED == REG_ADVANCED &&
              LITERAL == REG_LITERAL && ICASE == REG_ICASE && NOSUB == REG_NOSUB &&
              EXPANDED == REG_EXPANDED_SYNTAX && NEWLINE_STOP == REG_NEWLINE_STOP &&
              NEWLINE_ANCHOR == REG_NEWLINE_ANCHOR && NEWLINE == REG_NEWLINE);
static_assert(NOTBOL == REG_NOTBOL && NOTEOL == REG_NOTEOL && USES_BACKREF == REG_USES_BACKREF &&
              NEVER_MATCHES == REG_NEVER_MATCHES);
static_assert(OKAY == REG_OKAY && NOMATCH == REG_NOMATCH && BADPAT == REG_BADPAT &&
              ECOLLATE == REG_ECOLLATE && ECTYPE == REG_ECTYPE && EESCAPE == REG_EESCAPE &&
              ESUBREG == REG_ESUBREG && EBRACK == REG_EBRACK && EPAREN == REG_EPAREN &&
              EBRACE == REG_EBRACE && BADBR == REG_BADBR && ERANGE_CODE == REG_ERANGE &&
              ESPACE == REG_ESPACE && BADRPT == REG_BADRPT && ASSERT == REG_ASSERT &&
              INVARG == REG_INVARG && MIXED == REG_MIXED && BADOPT == REG_BADOPT &&
              CANCEL == REG_CANCEL);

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
    regex_t re;
    p.reserve(p.size() + 1); /* data() is never null, even when empty */
    s.reserve(s.size() + 1);
    int rc = zq_regcomp(&re, p.data(), p.size(), flags);
    if (rc != REG_OKAY)
        return "error " + std::to_string(rc);
    size_t n = nmatch < 0 ? re.re_nsub + 1 : (size_t)nmatch;
    std::vector<regmatch_t> m(n + 1, regmatch_t{-7, -7});
    rc = zq_regexec(&re, s.data(), s.size(), search_start, n, m.data(), eflags);
    zq_regfree(&re);
    if (rc == REG_NOMATCH)
        return "nomatch";
    if (rc != REG_OKAY)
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
    regex_t re;
    WString p = pattern;
    p.reserve(p.size() + 1);
    int rc = zq_regcomp(&re, p.data(), p.size(), flags);
    if (rc == REG_OKAY)
        zq_regfree(&re);
    return rc;
}

int compile_code(const std::string &pattern, int flags) { return compile_codew(W(pattern), flags); }

CompileInfo compile_info(const std::string &pattern, int flags)
{
    regex_t re;
    WString p = W(pattern);
    CompileInfo info;
    info.code = zq_regcomp(&re, p.data(), p.size(), flags);
    info.validity = re.re_validity;
    info.nsub = re.re_nsub;
    info.features = re.re_features;
    info.charwidth = re.re_charwidth;
    if (info.code == REG_OKAY)
        zq_regfree(&re);
    return info;
}

size_t error_text(int code, size_t bufsize, std::string *bufContents)
{
    std::vector<char> buf(bufsize + 8, 'X');
    size_t r = zq_regerror(code, buf.data(), bufsize);
    bufContents->assign(buf.data(), bufsize + 8);
    return r;
}

std::vector<int> lifecycle_codes()
{
    std::vector<int> out;
    regex_t re;
    WString bad = W("(a"), p = W("a"), s = W("xa");
    regmatch_t m[1];

    out.push_back(zq_regcomp(&re, bad.data(), bad.size(), REG_ADVANCED));
    out.push_back(re.re_validity);
    out.push_back(zq_regcomp(&re, p.data(), p.size(), REG_ADVANCED));
    out.push_back(zq_regexec(&re, s.data(), s.size(), 0, 1, m, 0));
    re.re_charwidth = 2;
    out.push_back(zq_regexec(&re, s.data(), s.size(), 0, 1, m, 0));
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
    regex_t re;
    WString p = W("a");
    return {zq_regcomp(nullptr, p.data(), 1, REG_ADVANCED),
            zq_regcomp(&re, nullptr, 0, REG_ADVANCED)};
}

std::vector<std::string> run_many(const std::string &pattern, int flags,
                                  const std::vector<std::string> &subjects)
{
    std::vector<std::string> out;
    regex_t re;
    WString p = W(pattern);
    if (zq_regcomp(&re, p.data(), p.size(), flags) != REG_OKAY)
        return out;
    for (const std::string &subject : subjects) {
        WString s = W(subject);
        regmatch_t m[1];
        int rc = zq_regexec(&re, s.data(), s.size(), 0, 1, m, 0);
        out.push_back(rc == REG_OKAY ? std::to_string(m[0].rm_so) + "," + std::to_string(m[0].rm_eo)
                                     : "nomatch");
    }
    zq_regfree(&re);
    return out;
}

static long pollCount;
static long pollLimit;

static bool countingHook()
{
    return ++pollCount > pollLimit;
}

void set_cancel_after(long limit)
{
    pollCount = 0;
    pollLimit = limit;
    zq_regex_cancel_hook = countingHook;
}

void clear_cancel_hook() { zq_regex_cancel_hook = nullptr; }

long cancel_polls() { return pollCount; }

} // namespace rx
