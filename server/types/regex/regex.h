/*
 * The server's regular-expression engine: public interface.
 *
 * Patterns and subjects are arrays of zq_wchar (a pointer plus a length; a 0
 * character is ordinary).  A pattern is compiled with zq_regcomp into a
 * caller-owned zq_regex_t, run any number of times with zq_regexec, and released
 * with zq_regfree.  The engine allocates only with malloc/realloc/free, so a
 * compiled pattern outlives any memory context, and it reports failures only
 * through return codes: it never raises a server error and never throws.
 *
 * Module map (all in this folder):
 *   regguts.h       internal structures shared by the modules below
 *   regc_lex.cpp    lexer: the three syntaxes, directors, embedded options
 *   regc_parse.cpp  parser: builds the NFA and the subexpression tree
 *   regc_color.cpp  color map: partitions the character space into colors
 *   regc_nfa.cpp    NFA editing and the compact form
 *   regc_optimize.cpp  NFA optimisation: empty arcs, constraint loops,
 *                   constraints moved to the ends
 *   regc_cvec.cpp   character vectors, collating names, classes, case
 *   rege_dfa.cpp    lazy DFA over compact NFAs
 *   rege_exec.cpp   search and subexpression dissection, zq_regexec
 *   regcomp.cpp     compilation driver, zq_regcomp, zq_regfree
 *   regerror.cpp    zq_regerror
 */
#ifndef ZQ_TYPES_REGEX_REGEX_H
#define ZQ_TYPES_REGEX_REGEX_H

#include <cstddef>
#include <cstdint>

#include "port/zq_wchar.h"

/*
 * Every public name carries the zq_/ZQ_ prefix, so that this header and the
 * C library's <regex.h> can be included together; the engine's internals
 * live in namespace zq_regex.
 */
namespace zq_regex {
struct RegexProgram;
}

/* The compiled-pattern handle. */
typedef struct zq_regex_t {
    int32_t re_validity;   /* ZQ_REG_MAGIC while it holds a compiled pattern */
    uint32_t re_nsub;      /* number of capturing groups */
    int32_t re_features;   /* ZQ_REG_USES_BACKREF, ZQ_REG_NEVER_MATCHES, ... */
    int32_t re_charwidth;  /* always 4 */
    zq_regex::RegexProgram *re_program;
    void (*re_release)(struct zq_regex_t *);
} zq_regex_t;

/* One match position, in characters from the start of the subject. */
typedef struct zq_regmatch_t {
    int32_t rm_so;
    int32_t rm_eo;
} zq_regmatch_t;

constexpr int32_t ZQ_REG_MAGIC = 0xFED7;

/* compile flags */
constexpr int ZQ_REG_BASIC = 0x000;
constexpr int ZQ_REG_EXTENDED = 0x001;
constexpr int ZQ_REG_ADVANCED_FEATURES = 0x002;
constexpr int ZQ_REG_ADVANCED = 0x003;
constexpr int ZQ_REG_LITERAL = 0x004;
constexpr int ZQ_REG_ICASE = 0x008;
constexpr int ZQ_REG_NOSUB = 0x010;
constexpr int ZQ_REG_EXPANDED_SYNTAX = 0x020;
constexpr int ZQ_REG_NEWLINE_STOP = 0x040;
constexpr int ZQ_REG_NEWLINE_ANCHOR = 0x080;
constexpr int ZQ_REG_NEWLINE = 0x0C0;

/* execution flags */
constexpr int ZQ_REG_NOTBOL = 0x1;
constexpr int ZQ_REG_NOTEOL = 0x2;

/* re_features bits read by zq_regexec */
constexpr int ZQ_REG_USES_BACKREF = 0x0001;
constexpr int ZQ_REG_NEVER_MATCHES = 0x1000;

/* return codes */
constexpr int ZQ_REG_OKAY = 0;
constexpr int ZQ_REG_NOMATCH = 1;
constexpr int ZQ_REG_BADPAT = 2;
constexpr int ZQ_REG_ECOLLATE = 3;
constexpr int ZQ_REG_ECTYPE = 4;
constexpr int ZQ_REG_EESCAPE = 5;
constexpr int ZQ_REG_ESUBREG = 6;
constexpr int ZQ_REG_EBRACK = 7;
constexpr int ZQ_REG_EPAREN = 8;
constexpr int ZQ_REG_EBRACE = 9;
constexpr int ZQ_REG_BADBR = 10;
constexpr int ZQ_REG_ERANGE = 11;
constexpr int ZQ_REG_ESPACE = 12;
constexpr int ZQ_REG_BADRPT = 13;
constexpr int ZQ_REG_ASSERT = 15;
constexpr int ZQ_REG_INVARG = 16;
constexpr int ZQ_REG_MIXED = 17;
constexpr int ZQ_REG_BADOPT = 18;
constexpr int ZQ_REG_CANCEL = 19;  /* the cancel hook asked to stop */
constexpr int ZQ_REG_ETOOBIG = 20; /* the pattern needs more states or arcs than allowed */

/*
 * Cancel hook: when set, compilation and execution call it now and then
 * (every phase of compilation polls it as its work grows; execution for
 * every new DFA state, every candidate start, every dissection step) and
 * stop with ZQ_REG_CANCEL as soon as it returns true.  It must not throw; the
 * SQL layer sets a function that tests for a pending query cancel.
 */
extern bool (*zq_regex_cancel_hook)(void);

int zq_regcomp(zq_regex_t *re, const zq_wchar *pattern, size_t len, int flags);
int zq_regexec(zq_regex_t *re, const zq_wchar *subject, size_t len, size_t search_start,
               size_t nmatch, zq_regmatch_t pmatch[], int eflags);
size_t zq_regerror(int errcode, char *buf, size_t bufsize);
void zq_regfree(zq_regex_t *re);

/* Character classification and case mapping used by the engine: the C
 * library's answers under LC_CTYPE below 256, no class and no case above. */
bool zq_wc_isdigit(zq_wchar c);
bool zq_wc_isalpha(zq_wchar c);
bool zq_wc_isalnum(zq_wchar c);
bool zq_wc_isupper(zq_wchar c);
bool zq_wc_islower(zq_wchar c);
bool zq_wc_isgraph(zq_wchar c);
bool zq_wc_isprint(zq_wchar c);
bool zq_wc_ispunct(zq_wchar c);
bool zq_wc_isspace(zq_wchar c);
zq_wchar zq_wc_toupper(zq_wchar c);
zq_wchar zq_wc_tolower(zq_wchar c);

#endif
