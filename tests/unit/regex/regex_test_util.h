/*
 * Helpers for the regular-expression engine tests.
 *
 * GoogleTest includes the C library's <regex.h>, whose regex_t, regmatch_t
 * and REG_* macros collide with the engine's own names.  So the test files
 * never include the engine's header: they go through these helpers (built in
 * regex_test_util.cpp, which includes it) and use the constants below, which
 * that file checks against the engine's.
 */
#ifndef ZQ_TESTS_UNIT_REGEX_UTIL_H
#define ZQ_TESTS_UNIT_REGEX_UTIL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rx {

/* compile flags */
constexpr int BASIC = 0x000;
constexpr int EXTENDED = 0x001;
constexpr int ADVANCED_FEATURES = 0x002;
constexpr int ADVANCED = 0x003;
constexpr int LITERAL = 0x004;
constexpr int ICASE = 0x008;
constexpr int NOSUB = 0x010;
constexpr int EXPANDED = 0x020;
constexpr int NEWLINE_STOP = 0x040;
constexpr int NEWLINE_ANCHOR = 0x080;
constexpr int NEWLINE = 0x0C0;
/* execution flags */
constexpr int NOTBOL = 0x1;
constexpr int NOTEOL = 0x2;
/* features */
constexpr int USES_BACKREF = 0x0001;
constexpr int NEVER_MATCHES = 0x1000;
/* return codes */
constexpr int OKAY = 0;
constexpr int NOMATCH = 1;
constexpr int BADPAT = 2;
constexpr int ECOLLATE = 3;
constexpr int ECTYPE = 4;
constexpr int EESCAPE = 5;
constexpr int ESUBREG = 6;
constexpr int EBRACK = 7;
constexpr int EPAREN = 8;
constexpr int EBRACE = 9;
constexpr int BADBR = 10;
constexpr int ERANGE_CODE = 11;
constexpr int ESPACE = 12;
constexpr int BADRPT = 13;
constexpr int ASSERT = 15;
constexpr int INVARG = 16;
constexpr int MIXED = 17;
constexpr int BADOPT = 18;
constexpr int CANCEL = 19;

typedef std::vector<uint32_t> WString;

/* Each byte of s becomes one character (a Latin-1 view of the test text). */
WString W(const std::string &s);

/*
 * Compile pattern, run it on subject and describe the outcome: "error N" for
 * a compile failure, "nomatch", "exec error N", or the positions
 * "(so,eo)(so,eo)..." of entries 0..nmatch-1 (nmatch < 0: groups + 1).
 * Entries the engine leaves alone show as (-7,-7).
 */
std::string run(const std::string &pattern, int flags, const std::string &subject, int nmatch = -1,
                size_t search_start = 0, int eflags = 0);
std::string runw(const WString &pattern, int flags, const WString &subject, int nmatch = -1);

/* The code zq_regcomp returns (the handle is released again). */
int compile_code(const std::string &pattern, int flags);
int compile_codew(const WString &pattern, int flags);

struct CompileInfo {
    int code;
    int validity;
    unsigned nsub;
    int features;
    int charwidth;
};
CompileInfo compile_info(const std::string &pattern, int flags);

/* zq_regerror into a buffer of bufsize bytes, pre-filled with 'X'. */
size_t error_text(int code, size_t bufsize, std::string *bufContents);

/*
 * The handle's life cycle, as return codes: compile a, exec, exec with a
 * wrong character width, exec with a null subject, free, exec after free,
 * free again; plus re_validity after the failed compile of "(a" and after
 * the free.
 */
std::vector<int> lifecycle_codes();

/* zq_regcomp with null arguments: {null handle, null pattern} */
std::vector<int> null_argument_codes();

/* One compiled handle run on several subjects: "so,eo" or "nomatch" each. */
std::vector<std::string> run_many(const std::string &pattern, int flags,
                                  const std::vector<std::string> &subjects);

/* Cancel hook: fires once it has been polled more than limit times. */
void set_cancel_after(long limit);
void clear_cancel_hook();
long cancel_polls();

} // namespace rx

#endif
