/*
 * Helpers for the regular-expression engine tests: compile-and-run in one
 * call with the outcome as a short string, so that cases read as tables,
 * and short names for the engine's flags and codes.
 */
#ifndef ZQ_TESTS_UNIT_REGEX_UTIL_H
#define ZQ_TESTS_UNIT_REGEX_UTIL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "server/types/regex/regex.h"

namespace rx {

/* compile flags */
constexpr int BASIC = ZQ_REG_BASIC;
constexpr int EXTENDED = ZQ_REG_EXTENDED;
constexpr int ADVANCED_FEATURES = ZQ_REG_ADVANCED_FEATURES;
constexpr int ADVANCED = ZQ_REG_ADVANCED;
constexpr int LITERAL = ZQ_REG_LITERAL;
constexpr int ICASE = ZQ_REG_ICASE;
constexpr int NOSUB = ZQ_REG_NOSUB;
constexpr int EXPANDED = ZQ_REG_EXPANDED_SYNTAX;
constexpr int NEWLINE_STOP = ZQ_REG_NEWLINE_STOP;
constexpr int NEWLINE_ANCHOR = ZQ_REG_NEWLINE_ANCHOR;
constexpr int NEWLINE = ZQ_REG_NEWLINE;
/* the three syntaxes, short, for tables of cases */
constexpr int A = ADVANCED;
constexpr int E = EXTENDED;
constexpr int B = BASIC;
/* execution flags */
constexpr int NOTBOL = ZQ_REG_NOTBOL;
constexpr int NOTEOL = ZQ_REG_NOTEOL;
/* features */
constexpr int USES_BACKREF = ZQ_REG_USES_BACKREF;
constexpr int NEVER_MATCHES = ZQ_REG_NEVER_MATCHES;
/* return codes */
constexpr int OKAY = ZQ_REG_OKAY;
constexpr int NOMATCH = ZQ_REG_NOMATCH;
constexpr int BADPAT = ZQ_REG_BADPAT;
constexpr int ECOLLATE = ZQ_REG_ECOLLATE;
constexpr int ECTYPE = ZQ_REG_ECTYPE;
constexpr int EESCAPE = ZQ_REG_EESCAPE;
constexpr int ESUBREG = ZQ_REG_ESUBREG;
constexpr int EBRACK = ZQ_REG_EBRACK;
constexpr int EPAREN = ZQ_REG_EPAREN;
constexpr int EBRACE = ZQ_REG_EBRACE;
constexpr int BADBR = ZQ_REG_BADBR;
constexpr int ERANGE_CODE = ZQ_REG_ERANGE;
constexpr int ESPACE = ZQ_REG_ESPACE;
constexpr int BADRPT = ZQ_REG_BADRPT;
constexpr int ASSERT = ZQ_REG_ASSERT;
constexpr int INVARG = ZQ_REG_INVARG;
constexpr int MIXED = ZQ_REG_MIXED;
constexpr int BADOPT = ZQ_REG_BADOPT;
constexpr int CANCEL = ZQ_REG_CANCEL;
constexpr int ETOOBIG = ZQ_REG_ETOOBIG;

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
