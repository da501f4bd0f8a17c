/*
 * Template formatting: to_char of timestamps, intervals and numbers by a
 * picture template ('YYYY-MM-DD HH24:MI:SS', '9G999D99S', 'RN'), and the
 * inverse readers to_date, to_timestamp and to_number.
 *
 * A template is parsed once into an array of TemplateNodes (a keyword with
 * its suffix bits, or a literal character; an end node closes the array)
 * and kept in one of two per-process caches of 17 templates each, the least
 * recently used going out first.  Date/time templates use DCH_keywords and
 * the suffix table DCH_suff; number templates use NUM_keywords, and while
 * parsing they summarise themselves in a NUMDesc (digit counts, flags),
 * which is where their template errors are raised.
 *
 * Invariants:
 *   - each keyword table is grouped by first character, a longer keyword
 *     before any keyword that is its prefix, and ends with an empty row; the
 *     index tables name the first row of each group (all checked at compile
 *     time in formatting_template.cpp);
 *   - a cache entry holds a complete parse or an empty template: a number
 *     template whose parse fails is emptied before the error leaves;
 *   - output goes into a StringInfo that grows as it is written, so no
 *     keyword text (a zone abbreviation, a locale symbol, a wide number) has
 *     a fixed budget; the readers never look past the end of their input.
 *
 *   formatting_template.cpp  keyword tables, picture parser, caches,
 *                            NUMDesc_prepare, ordinal suffixes
 *   formatting_dt_out.cpp    to_char of timestamp, timestamptz and interval
 *   formatting_dt_in.cpp     to_date and to_timestamp
 *   formatting_num_out.cpp   to_char of numeric, int4, int8, float4, float8;
 *                            locale symbols, Roman numerals
 *   formatting_num_in.cpp    to_number
 */
#ifndef ZQ_TYPES_FORMATTING_INTERNAL_H
#define ZQ_TYPES_FORMATTING_INTERNAL_H

#include "server/foundation/c.h"
#include "server/foundation/stringinfo.h"

namespace zq_formatting
{

/* ---- Keyword tables ---- */

/* The routine group that formats or reads a date/time keyword; number
 * keywords have none (the number processor dispatches by id). */
enum class DCHAction : uint8 { none, dch_date, dch_time, dch_global };

struct FormatKeyword {
    const char *name; /* as written in templates (case matters); null ends a table */
    int len;
    DCHAction action;
    int id;        /* lower-case rows with the same output share the upper-case id */
    bool is_digit; /* reads and writes digits (the separator test of input) */
};

/* Identities of the date/time keywords: rows 0..45 carry their row numbers,
 * the lower-case rows whose output is lower case carry theirs. */
// clang-format off
enum DCH_id {
    DCH_A_D, DCH_A_M, DCH_AD, DCH_AM, DCH_B_C, DCH_BC, DCH_CC, DCH_DAY, DCH_DDD, DCH_DD,
    DCH_DY, DCH_Day, DCH_Dy, DCH_D, DCH_FX, DCH_HH24, DCH_HH12, DCH_HH, DCH_IW, DCH_IYYY,
    DCH_IYY, DCH_IY, DCH_I, DCH_J, DCH_MI, DCH_MM, DCH_MONTH, DCH_MON, DCH_MS, DCH_Month,
    DCH_Mon, DCH_P_M, DCH_PM, DCH_Q, DCH_RM, DCH_SSSS, DCH_SS, DCH_TZ, DCH_US, DCH_WW,
    DCH_W, DCH_Y_YYY, DCH_YYYY, DCH_YYY, DCH_YY, DCH_Y,
    DCH_a_d = 46, DCH_a_m = 47, DCH_ad = 48, DCH_am = 49, DCH_b_c = 50, DCH_bc = 51,
    DCH_day = 53, DCH_dy = 56, DCH_month = 70, DCH_mon = 71, DCH_p_m = 73, DCH_pm = 74,
    DCH_rm = 76, DCH_tz = 79,
};

/* Identities of the number keywords; "rn" and "th" differ from "RN" and
 * "TH" because their output is lower case. */
enum NUM_id {
    NUM_COMMA, NUM_DEC, NUM_0, NUM_9, NUM_B, NUM_C, NUM_D, NUM_E, NUM_FM, NUM_G,
    NUM_L, NUM_MI, NUM_PL, NUM_PR, NUM_RN, NUM_SG, NUM_SP, NUM_S, NUM_TH, NUM_V,
    NUM_rn = 30, NUM_th = 34,
};
// clang-format on

constexpr int DCH_KEYWORD_COUNT = 88;
constexpr int NUM_KEYWORD_COUNT = 36;
/* Index tables cover the characters 32..125. */
constexpr int KEYWORD_INDEX_SIZE = 94;

/* Each table has its rows and then the empty row. */
extern const FormatKeyword DCH_keywords[DCH_KEYWORD_COUNT + 1];
extern const FormatKeyword NUM_keywords[NUM_KEYWORD_COUNT + 1];
extern const int DCH_index[KEYWORD_INDEX_SIZE];
extern const int NUM_index[KEYWORD_INDEX_SIZE];

/* Suffixes of date/time keywords: bits of TemplateNode::suffix. */
constexpr int DCH_S_FM = 0x01; /* fill mode: no padding */
constexpr int DCH_S_TH = 0x02; /* upper-case ordinal */
constexpr int DCH_S_th = 0x04; /* lower-case ordinal */
constexpr int DCH_S_SP = 0x08; /* accepted, no effect */
constexpr int SUFFTYPE_PREFIX = 1;
constexpr int SUFFTYPE_POSTFIX = 2;

struct KeySuffix {
    const char *name; /* null ends the table */
    int len;
    int id; /* its bit */
    int type;
};
extern const KeySuffix DCH_suff[];

inline bool S_FM(int suffix)
{
    return (suffix & DCH_S_FM) != 0;
}
inline bool S_THth(int suffix)
{
    return (suffix & (DCH_S_TH | DCH_S_th)) != 0;
}

/* ---- Parsed templates ---- */

enum NodeType : uint8 { NODE_TYPE_END = 1, NODE_TYPE_ACTION = 2, NODE_TYPE_CHAR = 3 };

struct TemplateNode {
    NodeType type;
    const FormatKeyword *key; /* keyword nodes */
    char character;           /* literal nodes */
    int suffix;               /* DCH_S_* bits of a date/time keyword node */
};

/* Template kinds of parse_format. */
constexpr int DCH_TYPE = 1;
constexpr int NUM_TYPE = 2;

/* ---- Number template description ---- */

constexpr int NUM_F_DECIMAL = 1 << 1;
constexpr int NUM_F_LDECIMAL = 1 << 2;
constexpr int NUM_F_ZERO = 1 << 3;
constexpr int NUM_F_FILLMODE = 1 << 5;
constexpr int NUM_F_LSIGN = 1 << 6;
constexpr int NUM_F_BRACKET = 1 << 7;
constexpr int NUM_F_MINUS = 1 << 8;
constexpr int NUM_F_PLUS = 1 << 9;
constexpr int NUM_F_ROMAN = 1 << 10;
constexpr int NUM_F_MULTI = 1 << 11;

enum NUMLsign { NUM_LSIGN_NONE, NUM_LSIGN_PRE, NUM_LSIGN_POST };

struct NUMDesc {
    int pre;           /* "9"/"0" positions before the decimal point */
    int post;          /* ... after it */
    NUMLsign lsign;    /* where "S" puts the locale sign */
    int flag;          /* NUM_F_* */
    int pre_lsign_num; /* integer positions before "S" */
    int multi;         /* "9" positions after "V" */
    int zero_start;    /* 1-based position of the first integer "0" (0: none) */
    int zero_end;      /* positions counted at the last "0" */
    bool need_locale;  /* "D", "G", "L" or "S" */
};

inline bool IS_DECIMAL(const NUMDesc &n)
{
    return (n.flag & NUM_F_DECIMAL) != 0;
}
inline bool IS_LDECIMAL(const NUMDesc &n)
{
    return (n.flag & NUM_F_LDECIMAL) != 0;
}
inline bool IS_ZERO(const NUMDesc &n)
{
    return (n.flag & NUM_F_ZERO) != 0;
}
inline bool IS_FILLMODE(const NUMDesc &n)
{
    return (n.flag & NUM_F_FILLMODE) != 0;
}
inline bool IS_LSIGN(const NUMDesc &n)
{
    return (n.flag & NUM_F_LSIGN) != 0;
}
inline bool IS_BRACKET(const NUMDesc &n)
{
    return (n.flag & NUM_F_BRACKET) != 0;
}
inline bool IS_MINUS(const NUMDesc &n)
{
    return (n.flag & NUM_F_MINUS) != 0;
}
inline bool IS_PLUS(const NUMDesc &n)
{
    return (n.flag & NUM_F_PLUS) != 0;
}
inline bool IS_ROMAN(const NUMDesc &n)
{
    return (n.flag & NUM_F_ROMAN) != 0;
}
inline bool IS_MULTI(const NUMDesc &n)
{
    return (n.flag & NUM_F_MULTI) != 0;
}

/* ---- Parser (formatting_template.cpp) ---- */

/* The keyword starting at str (the longest one), or null. */
const FormatKeyword *index_seq_search(const char *str, const FormatKeyword *kw, const int *index);
/*
 * Parses the NUL-terminated template str into node, which has room for
 * strlen(str) + 1 nodes; the last node written is the end node.  For number
 * templates (ver NUM_TYPE) each keyword node goes through NUMDesc_prepare
 * into *Num as soon as it is made, so template errors are raised here.
 */
void parse_format(TemplateNode *node, const char *str, const FormatKeyword *kw,
                  const KeySuffix *suf, const int *index, int ver, NUMDesc *Num);

/* ---- Caches (formatting_template.cpp) ---- */

constexpr int DCH_CACHE_SIZE = 128; /* longest cached date/time template */
constexpr int NUM_CACHE_SIZE = 64;  /* longest cached number template */
constexpr int DCH_CACHE_FIELDS = 17;
constexpr int NUM_CACHE_FIELDS = 17;
/* The age counter restarts from the slot order when it reaches this. */
constexpr int CACHE_COUNTER_LIMIT = 2147483584;

struct DCHCacheEntry {
    TemplateNode format[DCH_CACHE_SIZE + 1];
    char str[DCH_CACHE_SIZE + 1];
    int32 age;
};

struct NUMCacheEntry {
    TemplateNode format[NUM_CACHE_SIZE + 1];
    char str[NUM_CACHE_SIZE + 1];
    int32 age;
    NUMDesc Num;
};

extern DCHCacheEntry DCHCache[DCH_CACHE_FIELDS];
extern int n_DCHCache;
extern int DCHCounter;
extern NUMCacheEntry NUMCache[NUM_CACHE_FIELDS];
extern int n_NUMCache;
extern int NUMCounter;
extern NUMCacheEntry *last_NUMCacheEntry;

DCHCacheEntry *DCH_cache_search(const char *str);
NUMCacheEntry *NUM_cache_search(const char *str);

/*
 * The nodes of a date/time template (NUL-terminated, len bytes): from the
 * cache when len <= DCH_CACHE_SIZE, else parsed into a palloc'd array, which
 * *shouldFree tells the caller to free after use.
 */
TemplateNode *DCH_cache(const char *str, int len, bool *shouldFree);
/*
 * The nodes of the number template of len bytes at fmt, and a copy of its
 * description in *Num (the caller may change the copy); from the cache when
 * len <= NUM_CACHE_SIZE, else parsed privately (*shouldFree set).
 */
TemplateNode *NUM_cache(int len, NUMDesc *Num, const char *fmt, bool *shouldFree);

/* ---- Locale symbols of number templates (formatting_num_out.cpp) ---- */

struct NUMLocale {
    const char *negative_sign;
    const char *positive_sign;
    const char *decimal_point;
    const char *thousands_sep;
    const char *currency_symbol;
};

/* The symbols a number template uses: from the session's lc_numeric and
 * lc_monetary when it has "D", "G", "L" or "S" (an empty one replaced by
 * "-", "+", ".", ",", " "), else those defaults; without "D" the decimal
 * point is "." whatever the locale. */
void NUM_prepare_locale(const NUMDesc &Num, NUMLocale *loc);

/* ---- Shared output helpers ---- */

/* Appends the ordinal suffix of the number text num (its last len bytes
 * written): "th" after a next-to-last "1", else "st", "nd", "rd" for a last
 * 1, 2, 3 and "th" otherwise; upper case when upper.  ERROR 22P02 when the
 * last character is not a digit. */
void append_ordinal(StringInfo out, const char *num, int len, bool upper);

/* The era or meridiem marker in the spelling of keyword id (one of the
 * "AD"/"BC" or "AM"/"PM" families: dotted or not, upper or lower case):
 * "BC" or "PM" when late, else "AD" or "AM". */
const char *marker_text(int id, bool late);

/* Appends the bytes of text t upper-cased (upper) or lower-cased. */
void append_case(StringInfo out, const char *t, int len, bool upper);

} // namespace zq_formatting

#endif
