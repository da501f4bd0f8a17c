/*
 * The server's regular-expression engine: public interface.
 *
 * Patterns and subjects are arrays of zq_wchar (a pointer plus a length; a 0
 * character is ordinary).  A pattern is compiled with zq_regcomp into a
 * caller-owned regex_t, run any number of times with zq_regexec, and released
 * with zq_regfree.  The engine allocates only with malloc/realloc/free, so a
 * compiled pattern outlives any memory context, and it reports failures only
 * through return codes: it never raises a server error and never throws.
 *
 * Module map (all in this folder):
 *   regguts.h       internal structures shared by the modules below
 *   regc_lex.cpp    lexer: the three syntaxes, directors, embedded options
 *   regc_parse.cpp  parser: builds the NFA and the subexpression tree
 *   regc_color.cpp  color map: partitions the character space into colors
 *   regc_nfa.cpp    NFA editing, optimisation and the compact form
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

struct RegexProgram;

/* The compiled-pattern handle. */
typedef struct regex_t {
    int32_t re_validity;   /* REG_MAGIC while it holds a compiled pattern */
    uint32_t re_nsub;      /* number of capturing groups */
    int32_t re_features;   /* REG_USES_BACKREF, REG_NEVER_MATCHES, ... */
    int32_t re_charwidth;  /* always 4 */
    struct RegexProgram *re_program;
    void (*re_release)(struct regex_t *);
} regex_t;

/* One match position, in characters from the start of the subject. */
typedef struct regmatch_t {
    int32_t rm_so;
    int32_t rm_eo;
} regmatch_t;

constexpr int32_t REG_MAGIC = 0xFED7;

/* compile flags */
constexpr int REG_BASIC = 0x000;
constexpr int REG_EXTENDED = 0x001;
constexpr int REG_ADVANCED_FEATURES = 0x002;
constexpr int REG_ADVANCED = 0x003;
constexpr int REG_LITERAL = 0x004;
constexpr int REG_ICASE = 0x008;
constexpr int REG_NOSUB = 0x010;
constexpr int REG_EXPANDED_SYNTAX = 0x020;
constexpr int REG_NEWLINE_STOP = 0x040;
constexpr int REG_NEWLINE_ANCHOR = 0x080;
constexpr int REG_NEWLINE = 0x0C0;

/* execution flags */
constexpr int REG_NOTBOL = 0x1;
constexpr int REG_NOTEOL = 0x2;

/* re_features bits read by zq_regexec */
constexpr int REG_USES_BACKREF = 0x0001;
constexpr int REG_NEVER_MATCHES = 0x1000;

/* return codes */
constexpr int REG_OKAY = 0;
constexpr int REG_NOMATCH = 1;
constexpr int REG_BADPAT = 2;
constexpr int REG_ECOLLATE = 3;
constexpr int REG_ECTYPE = 4;
constexpr int REG_EESCAPE = 5;
constexpr int REG_ESUBREG = 6;
constexpr int REG_EBRACK = 7;
constexpr int REG_EPAREN = 8;
constexpr int REG_EBRACE = 9;
constexpr int REG_BADBR = 10;
constexpr int REG_ERANGE = 11;
constexpr int REG_ESPACE = 12;
constexpr int REG_BADRPT = 13;
constexpr int REG_ASSERT = 15;
constexpr int REG_INVARG = 16;
constexpr int REG_MIXED = 17;
constexpr int REG_BADOPT = 18;
constexpr int REG_CANCEL = 19; /* the cancel hook asked to stop */

/*
 * Limits that keep hostile patterns from exhausting the stack or memory.
 * Past either one, compilation fails with REG_ESPACE.
 */
constexpr int REG_MAX_NESTING = 1000;                   /* parser recursion depth */
constexpr size_t REG_MAX_NFA_BYTES = 256u * 1024 * 1024; /* live NFA states and arcs */

/*
 * Cancel hook: when set, compilation and execution call it now and then
 * (for every new DFA state, every candidate start, every dissection step) and
 * stop with REG_CANCEL as soon as it returns true.  It must not throw; the
 * SQL layer sets a function that tests for a pending query cancel.
 */
extern bool (*zq_regex_cancel_hook)(void);

int zq_regcomp(regex_t *re, const zq_wchar *pattern, size_t len, int flags);
int zq_regexec(regex_t *re, const zq_wchar *subject, size_t len, size_t search_start,
               size_t nmatch, regmatch_t pmatch[], int eflags);
size_t zq_regerror(int errcode, char *buf, size_t bufsize);
void zq_regfree(regex_t *re);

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
