/*
 * The regular-expression engine: the first byte chooses the compile flags,
 * the bytes up to the first NUL are the pattern and the rest the subject,
 * each byte one character.  A pattern that compiles is run on the subject.
 * The engine reports failures by code only, so nothing is caught here.
 */
#include <vector>

#include "server/types/regex/regex.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static const int syntaxes[] = {ZQ_REG_ADVANCED, ZQ_REG_EXTENDED, ZQ_REG_BASIC, ZQ_REG_LITERAL};
    int flags = syntaxes[data[0] & 3];
    if (data[0] & 4)
        flags |= ZQ_REG_ICASE;
    if (data[0] & 8)
        flags |= ZQ_REG_NEWLINE_STOP;
    if (data[0] & 64)
        flags |= ZQ_REG_NEWLINE_ANCHOR;
    if (data[0] & 16)
        flags |= ZQ_REG_EXPANDED_SYNTAX;
    if (data[0] & 32)
        flags |= ZQ_REG_NOSUB;

    std::vector<zq_wchar> pattern, subject;
    size_t i = 1;
    for (; i < size && data[i] != 0; i++)
        pattern.push_back(data[i]);
    for (i++; i < size; i++)
        subject.push_back(data[i]);

    zq_regex_t re;
    if (zq_regcomp(&re, pattern.data(), pattern.size(), flags) != ZQ_REG_OKAY)
        return 0;
    zq_regmatch_t matches[10];
    size_t nmatch = re.re_nsub + 1 < 10 ? re.re_nsub + 1 : 10;
    int rc = zq_regexec(&re, subject.data(), subject.size(), 0, nmatch, matches, 0);
    if (rc == ZQ_REG_OKAY && !(flags & ZQ_REG_NOSUB)) {
        for (size_t m = 0; m < nmatch; m++)
            if (matches[m].rm_so > matches[m].rm_eo || matches[m].rm_eo > (int)subject.size())
                fuzz_fail("match outside the subject", "");
    }
    zq_regfree(&re);
    return 0;
}
