/*
 * Templates of the formatting functions: the keyword tables of date/time and
 * number templates with their first-character indexes, the suffix table,
 * the picture parser, the number-template description built while parsing,
 * and the two per-process caches of parsed templates.
 *
 * Keyword lookup starts at the index entry of the first character and walks
 * the rows of that character; because a longer keyword comes before any of
 * its prefixes ("HH24" before "HH", "DDD" before "DD" before "D") the first
 * row that matches is the longest keyword.  The compile-time checks below
 * hold the tables to that order.
 *
 * Each cache keeps 17 templates (date/time ones of at most 128 bytes,
 * number ones of at most 64) in static storage for the life of the process;
 * a hit or a new entry takes the next age, and a full cache gives up its
 * oldest entry.  A number template is summarised while it is parsed and may
 * turn out invalid half way: its entry is emptied before the error leaves,
 * so the next call parses it again and raises the same error.
 */
#include "server/types/formatting_internal.h"

#include <cstring>

#include "port/zq_strcasecmp.h"
#include "server/foundation/elog.h"
#include "server/foundation/palloc.h"

namespace zq_formatting
{

namespace
{
void NUMDesc_prepare(NUMDesc *num, const TemplateNode *n);
} // namespace

/* ---- Keyword tables ---- */

using enum DCHAction;

constexpr FormatKeyword DCH_keywords[DCH_KEYWORD_COUNT + 1] = {
    {"A.D.", 4, dch_date, DCH_A_D, false}, /* A */
    {"A.M.", 4, dch_time, DCH_A_M, false},
    {"AD", 2, dch_date, DCH_AD, false},
    {"AM", 2, dch_time, DCH_AM, false},
    {"B.C.", 4, dch_date, DCH_B_C, false}, /* B */
    {"BC", 2, dch_date, DCH_BC, false},
    {"CC", 2, dch_date, DCH_CC, true},    /* C */
    {"DAY", 3, dch_date, DCH_DAY, false}, /* D */
    {"DDD", 3, dch_date, DCH_DDD, true},
    {"DD", 2, dch_date, DCH_DD, true},
    {"DY", 2, dch_date, DCH_DY, false},
    {"Day", 3, dch_date, DCH_Day, false},
    {"Dy", 2, dch_date, DCH_Dy, false},
    {"D", 1, dch_date, DCH_D, true},
    {"FX", 2, dch_global, DCH_FX, false},  /* F */
    {"HH24", 4, dch_time, DCH_HH24, true}, /* H */
    {"HH12", 4, dch_time, DCH_HH12, true},
    {"HH", 2, dch_time, DCH_HH, true},
    {"IW", 2, dch_date, DCH_IW, true}, /* I */
    {"IYYY", 4, dch_date, DCH_IYYY, true},
    {"IYY", 3, dch_date, DCH_IYY, true},
    {"IY", 2, dch_date, DCH_IY, true},
    {"I", 1, dch_date, DCH_I, true},
    {"J", 1, dch_date, DCH_J, true},   /* J */
    {"MI", 2, dch_time, DCH_MI, true}, /* M */
    {"MM", 2, dch_date, DCH_MM, true},
    {"MONTH", 5, dch_date, DCH_MONTH, false},
    {"MON", 3, dch_date, DCH_MON, false},
    {"MS", 2, dch_time, DCH_MS, true},
    {"Month", 5, dch_date, DCH_Month, false},
    {"Mon", 3, dch_date, DCH_Mon, false},
    {"P.M.", 4, dch_time, DCH_P_M, false}, /* P */
    {"PM", 2, dch_time, DCH_PM, false},
    {"Q", 1, dch_date, DCH_Q, true},       /* Q */
    {"RM", 2, dch_date, DCH_RM, false},    /* R */
    {"SSSS", 4, dch_time, DCH_SSSS, true}, /* S */
    {"SS", 2, dch_time, DCH_SS, true},
    {"TZ", 2, dch_time, DCH_TZ, false}, /* T */
    {"US", 2, dch_time, DCH_US, true},  /* U */
    {"WW", 2, dch_date, DCH_WW, true},  /* W */
    {"W", 1, dch_date, DCH_W, true},
    {"Y,YYY", 5, dch_date, DCH_Y_YYY, true}, /* Y */
    {"YYYY", 4, dch_date, DCH_YYYY, true},
    {"YYY", 3, dch_date, DCH_YYY, true},
    {"YY", 2, dch_date, DCH_YY, true},
    {"Y", 1, dch_date, DCH_Y, true},
    {"a.d.", 4, dch_date, DCH_a_d, false}, /* a */
    {"a.m.", 4, dch_time, DCH_a_m, false},
    {"ad", 2, dch_date, DCH_ad, false},
    {"am", 2, dch_time, DCH_am, false},
    {"b.c.", 4, dch_date, DCH_b_c, false}, /* b */
    {"bc", 2, dch_date, DCH_bc, false},
    {"cc", 2, dch_date, DCH_CC, true},    /* c */
    {"day", 3, dch_date, DCH_day, false}, /* d */
    {"ddd", 3, dch_date, DCH_DDD, true},
    {"dd", 2, dch_date, DCH_DD, true},
    {"dy", 2, dch_date, DCH_dy, false},
    {"d", 1, dch_date, DCH_D, true},
    {"fx", 2, dch_global, DCH_FX, false},  /* f */
    {"hh24", 4, dch_time, DCH_HH24, true}, /* h */
    {"hh12", 4, dch_time, DCH_HH12, true},
    {"hh", 2, dch_time, DCH_HH, true},
    {"iw", 2, dch_date, DCH_IW, true}, /* i */
    {"iyyy", 4, dch_date, DCH_IYYY, true},
    {"iyy", 3, dch_date, DCH_IYY, true},
    {"iy", 2, dch_date, DCH_IY, true},
    {"i", 1, dch_date, DCH_I, true},
    {"j", 1, dch_date, DCH_J, true},   /* j */
    {"mi", 2, dch_time, DCH_MI, true}, /* m */
    {"mm", 2, dch_date, DCH_MM, true},
    {"month", 5, dch_date, DCH_month, false},
    {"mon", 3, dch_date, DCH_mon, false},
    {"ms", 2, dch_time, DCH_MS, true},
    {"p.m.", 4, dch_time, DCH_p_m, false}, /* p */
    {"pm", 2, dch_time, DCH_pm, false},
    {"q", 1, dch_date, DCH_Q, true},       /* q */
    {"rm", 2, dch_date, DCH_rm, false},    /* r */
    {"ssss", 4, dch_time, DCH_SSSS, true}, /* s */
    {"ss", 2, dch_time, DCH_SS, true},
    {"tz", 2, dch_time, DCH_tz, false}, /* t */
    {"us", 2, dch_time, DCH_US, true},  /* u */
    {"ww", 2, dch_date, DCH_WW, true},  /* w */
    {"w", 1, dch_date, DCH_W, true},
    {"y,yyy", 5, dch_date, DCH_Y_YYY, true}, /* y */
    {"yyyy", 4, dch_date, DCH_YYYY, true},
    {"yyy", 3, dch_date, DCH_YYY, true},
    {"yy", 2, dch_date, DCH_YY, true},
    {"y", 1, dch_date, DCH_Y, true},
    {nullptr, 0, none, 0, false},
};

constexpr FormatKeyword NUM_keywords[NUM_KEYWORD_COUNT + 1] = {
    {",", 1, none, NUM_COMMA, false},                                 /* , */
    {".", 1, none, NUM_DEC, false},                                   /* . */
    {"0", 1, none, NUM_0, false},                                     /* 0 */
    {"9", 1, none, NUM_9, false},                                     /* 9 */
    {"B", 1, none, NUM_B, false},                                     /* B */
    {"C", 1, none, NUM_C, false},                                     /* C */
    {"D", 1, none, NUM_D, false},                                     /* D */
    {"E", 1, none, NUM_E, false},                                     /* E */
    {"FM", 2, none, NUM_FM, false},                                   /* F */
    {"G", 1, none, NUM_G, false},                                     /* G */
    {"L", 1, none, NUM_L, false},                                     /* L */
    {"MI", 2, none, NUM_MI, false},                                   /* M */
    {"PL", 2, none, NUM_PL, false},                                   /* P */
    {"PR", 2, none, NUM_PR, false},   {"RN", 2, none, NUM_RN, false}, /* R */
    {"SG", 2, none, NUM_SG, false},                                   /* S */
    {"SP", 2, none, NUM_SP, false},   {"S", 1, none, NUM_S, false},
    {"TH", 2, none, NUM_TH, false},                                   /* T */
    {"V", 1, none, NUM_V, false},                                     /* V */
    {"b", 1, none, NUM_B, false},                                     /* b */
    {"c", 1, none, NUM_C, false},                                     /* c */
    {"d", 1, none, NUM_D, false},                                     /* d */
    {"e", 1, none, NUM_E, false},                                     /* e */
    {"fm", 2, none, NUM_FM, false},                                   /* f */
    {"g", 1, none, NUM_G, false},                                     /* g */
    {"l", 1, none, NUM_L, false},                                     /* l */
    {"mi", 2, none, NUM_MI, false},                                   /* m */
    {"pl", 2, none, NUM_PL, false},                                   /* p */
    {"pr", 2, none, NUM_PR, false},   {"rn", 2, none, NUM_rn, false}, /* r */
    {"sg", 2, none, NUM_SG, false},                                   /* s */
    {"sp", 2, none, NUM_SP, false},   {"s", 1, none, NUM_S, false},
    {"th", 2, none, NUM_th, false}, /* t */
    {"v", 1, none, NUM_V, false},   /* v */
    {nullptr, 0, none, 0, false},
};

/* Row of the first keyword beginning with each character 32..125, or -1. */
constexpr int DCH_index[KEYWORD_INDEX_SIZE] = {
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, /* ' ' .. '/' */
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, /* '0' .. '?' */
    -1, 0,  4,  6,  7,  -1, 14, -1, 15, 18, 23, -1, -1, 24, -1, -1, /* '@' .. 'O' */
    31, 33, 34, 35, 37, 38, -1, 39, -1, 41, -1, -1, -1, -1, -1, -1, /* 'P' .. '_' */
    -1, 46, 50, 52, 53, -1, 58, -1, 59, 62, 67, -1, -1, 68, -1, -1, /* '`' .. 'o' */
    73, 75, 76, 77, 79, 80, -1, 81, -1, 83, -1, -1, -1, -1,         /* 'p' .. '}' */
};

constexpr int NUM_index[KEYWORD_INDEX_SIZE] = {
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0,  -1, 1,  -1, /* ' ' .. '/' */
    2,  -1, -1, -1, -1, -1, -1, -1, -1, 3,  -1, -1, -1, -1, -1, -1, /* '0' .. '?' */
    -1, -1, 4,  5,  6,  7,  8,  9,  -1, -1, -1, -1, 10, 11, -1, -1, /* '@' .. 'O' */
    12, -1, 14, 15, 18, -1, 19, -1, -1, -1, -1, -1, -1, -1, -1, -1, /* 'P' .. '_' */
    -1, -1, 20, 21, 22, 23, 24, 25, -1, -1, -1, -1, 26, 27, -1, -1, /* '`' .. 'o' */
    28, -1, 30, 31, 34, -1, 35, -1, -1, -1, -1, -1, -1, -1,         /* 'p' .. '}' */
};

constexpr KeySuffix DCH_suff[] = {
    {"FM", 2, DCH_S_FM, SUFFTYPE_PREFIX},  {"fm", 2, DCH_S_FM, SUFFTYPE_PREFIX},
    {"TH", 2, DCH_S_TH, SUFFTYPE_POSTFIX}, {"th", 2, DCH_S_th, SUFFTYPE_POSTFIX},
    {"SP", 2, DCH_S_SP, SUFFTYPE_POSTFIX}, {nullptr, 0, 0, 0},
};

/* ---- Compile-time checks of the order the lookups rely on ---- */

namespace
{

constexpr int const_strlen(const char *s)
{
    int n = 0;
    while (s[n] != '\0')
        n++;
    return n;
}

constexpr bool is_prefix_of(const char *prefix, const char *s)
{
    for (; *prefix != '\0'; prefix++, s++)
        if (*prefix != *s)
            return false;
    return true;
}

/* Rows end with the empty row; lengths are right; rows of one first
 * character are contiguous; no keyword is followed by a longer one that it
 * is a prefix of (which lookup would never reach). */
template <size_t N> constexpr bool table_is_ordered(const FormatKeyword (&kw)[N])
{
    if (kw[N - 1].name != nullptr)
        return false;
    for (size_t i = 0; i + 1 < N; i++) {
        if (kw[i].name == nullptr || kw[i].len != const_strlen(kw[i].name))
            return false;
        if (i > 0 && kw[i].name[0] != kw[i - 1].name[0])
            for (size_t j = 0; j < i; j++)
                if (kw[j].name[0] == kw[i].name[0])
                    return false;
        for (size_t j = i + 1; j + 1 < N; j++)
            if (kw[j].len > kw[i].len && is_prefix_of(kw[i].name, kw[j].name))
                return false;
    }
    return true;
}

/* Each index entry names the first row of its character. */
template <size_t N>
constexpr bool index_matches(const FormatKeyword (&kw)[N], const int (&index)[KEYWORD_INDEX_SIZE])
{
    for (int c = 32; c < 32 + KEYWORD_INDEX_SIZE; c++) {
        int first = -1;
        for (size_t i = 0; i + 1 < N && first < 0; i++)
            if (kw[i].name[0] == c)
                first = (int)i;
        if (index[c - 32] != first)
            return false;
    }
    return true;
}

/* Rows 0..45 of the date/time table carry their row numbers as ids. */
constexpr bool upper_ids_are_row_numbers()
{
    for (int i = 0; i <= DCH_Y; i++)
        if (DCH_keywords[i].id != i)
            return false;
    return true;
}

} // namespace

static_assert(table_is_ordered(DCH_keywords) && table_is_ordered(NUM_keywords));
static_assert(index_matches(DCH_keywords, DCH_index) && index_matches(NUM_keywords, NUM_index));
static_assert(upper_ids_are_row_numbers());
static_assert(DCH_keywords[DCH_day].id == DCH_day && DCH_keywords[DCH_tz].id == DCH_tz &&
              NUM_keywords[NUM_rn].id == NUM_rn && NUM_keywords[NUM_th].id == NUM_th);

/* ---- Lookups ---- */

const FormatKeyword *index_seq_search(const char *str, const FormatKeyword *kw, const int *index)
{
    unsigned char c = (unsigned char)*str;
    /* Blanks, '~', control and non-ASCII bytes never start a keyword. */
    if (c <= 32 || c >= 126)
        return nullptr;
    int poz = index[c - 32];
    if (poz < 0)
        return nullptr;
    for (const FormatKeyword *k = kw + poz; k->name != nullptr && k->name[0] == (char)c; k++)
        if (strncmp(str, k->name, k->len) == 0)
            return k;
    return nullptr;
}

namespace
{

/* The first suffix of the given type (SUFFTYPE_*) whose text starts at str. */
const KeySuffix *suff_search(const char *str, const KeySuffix *suf, int type)
{
    for (const KeySuffix *s = suf; s->name != nullptr; s++)
        if (s->type == type && strncmp(str, s->name, s->len) == 0)
            return s;
    return nullptr;
}

} // namespace

/* ---- Picture parser ---- */

static TemplateNode *add_char_node(TemplateNode *n, char c)
{
    n->type = NODE_TYPE_CHAR;
    n->key = nullptr;
    n->character = c;
    n->suffix = 0;
    return n + 1;
}

/*
 * A stretch between double quotes, str just after the opening one: every
 * character up to the closing quote is a literal; a backslash makes the
 * next character literal (a quote does not end the stretch then) unless the
 * previous character handled was a backslash, when it is itself literal.
 * Returns the position after the closing quote or at the end.
 */
static const char *parse_quoted(TemplateNode **np, const char *str)
{
    char prev = '\0';
    for (; *str != '\0'; str++) {
        if (*str == '"' && prev != '\\')
            return str + 1;
        if (*str == '\\' && prev != '\\') {
            prev = '\\';
            continue;
        }
        *np = add_char_node(*np, *str);
        prev = *str;
    }
    return str;
}

void parse_format(TemplateNode *node, const char *str, const FormatKeyword *kw,
                  const KeySuffix *suf, const int *index, int ver, NUMDesc *Num)
{
    TemplateNode *n = node;
    char last = '\0'; /* previous character handled outside quotes */

    while (*str != '\0') {
        int suffix = 0;
        if (ver == DCH_TYPE) {
            const KeySuffix *s = suff_search(str, suf, SUFFTYPE_PREFIX);
            if (s != nullptr) {
                suffix |= s->id;
                str += s->len;
            }
        }
        if (*str == '\0')
            break; /* a prefix at the end is dropped */

        const FormatKeyword *key = index_seq_search(str, kw, index);
        if (key != nullptr) {
            n->type = NODE_TYPE_ACTION;
            n->key = key;
            n->character = '\0';
            str += key->len;
            if (ver == NUM_TYPE)
                NUMDesc_prepare(Num, n);
            if (ver == DCH_TYPE && *str != '\0') {
                const KeySuffix *s = suff_search(str, suf, SUFFTYPE_POSTFIX);
                if (s != nullptr) {
                    suffix |= s->id;
                    str += s->len;
                }
            }
            n->suffix = suffix;
            n++;
            last = '\0';
        } else if (*str == '"' && last != '\\') {
            str = parse_quoted(&n, str + 1);
            last = '\0';
        } else if (*str == '\\' && last != '\\' && str[1] == '"') {
            /* Dropped; the quote that follows is literal. */
            last = *str++;
        } else {
            n = add_char_node(n, *str);
            last = *str++;
        }
    }
    n->type = NODE_TYPE_END;
    n->key = nullptr;
    n->character = '\0';
    n->suffix = 0;
}

/* ---- Number template description ---- */

[[noreturn]] static void template_error(const char *message)
{
    ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("%s", message)));
    __builtin_unreachable();
}

/* "9" and "0": after the multiplier they count as multiplier digits ("9"
 * only), after the decimal point as fraction digits. */
static void prepare_digit(NUMDesc *num, int id)
{
    if (IS_BRACKET(*num))
        template_error(id == NUM_9 ? "\"9\" must be ahead of \"PR\""
                                   : "\"0\" must be ahead of \"PR\"");
    if (id == NUM_9 && IS_MULTI(*num)) {
        num->multi++;
        return;
    }
    if (id == NUM_0 && !IS_ZERO(*num) && !IS_DECIMAL(*num)) {
        num->flag |= NUM_F_ZERO;
        num->zero_start = num->pre + 1;
    }
    if (IS_DECIMAL(*num))
        num->post++;
    else
        num->pre++;
    if (id == NUM_0)
        num->zero_end = num->pre + num->post;
}

static void prepare_decimal_point(NUMDesc *num)
{
    if (IS_DECIMAL(*num))
        template_error("multiple decimal points");
    if (IS_MULTI(*num))
        template_error("cannot use \"V\" and decimal point together");
    num->flag |= NUM_F_DECIMAL;
}

static void prepare_locale_sign(NUMDesc *num)
{
    if (IS_LSIGN(*num))
        template_error("not unique \"S\"");
    if (IS_PLUS(*num) || IS_MINUS(*num) || IS_BRACKET(*num))
        template_error("cannot use \"S\" and \"PL\"/\"MI\"/\"SG\"/\"PR\" together");
    if (!IS_DECIMAL(*num)) {
        num->lsign = NUM_LSIGN_PRE;
        num->pre_lsign_num = num->pre;
    } else if (num->lsign == NUM_LSIGN_NONE) {
        num->lsign = NUM_LSIGN_POST;
    }
    num->need_locale = true;
    num->flag |= NUM_F_LSIGN;
}

namespace
{

/* Adds the number keyword of node n to the description (ERROR 42601 or
 * 0A000 on a template error). */
void NUMDesc_prepare(NUMDesc *num, const TemplateNode *n)
{
    Assert(n->type == NODE_TYPE_ACTION);
    switch (n->key->id) {
    case NUM_9:
    case NUM_0:
        prepare_digit(num, n->key->id);
        break;
    case NUM_D:
        num->need_locale = true;
        num->flag |= NUM_F_LDECIMAL;
        prepare_decimal_point(num);
        break;
    case NUM_DEC:
        prepare_decimal_point(num);
        break;
    case NUM_E:
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("\"E\" is not supported")));
        break;
    case NUM_FM:
        num->flag |= NUM_F_FILLMODE;
        break;
    case NUM_G:
    case NUM_L:
        num->need_locale = true;
        break;
    case NUM_MI:
        if (IS_LSIGN(*num))
            template_error("cannot use \"S\" and \"MI\" together");
        num->flag |= NUM_F_MINUS;
        break;
    case NUM_PL:
        if (IS_LSIGN(*num))
            template_error("cannot use \"S\" and \"PL\" together");
        num->flag |= NUM_F_PLUS;
        break;
    case NUM_SG:
        if (IS_LSIGN(*num))
            template_error("cannot use \"S\" and \"SG\" together");
        num->flag |= NUM_F_MINUS | NUM_F_PLUS;
        break;
    case NUM_PR:
        if (IS_LSIGN(*num) || IS_PLUS(*num) || IS_MINUS(*num))
            template_error("cannot use \"PR\" and \"S\"/\"PL\"/\"MI\"/\"SG\" together");
        num->flag |= NUM_F_BRACKET;
        break;
    case NUM_RN:
    case NUM_rn:
        num->flag |= NUM_F_ROMAN;
        break;
    case NUM_S:
        prepare_locale_sign(num);
        break;
    case NUM_V:
        if (IS_DECIMAL(*num))
            template_error("cannot use \"V\" and decimal point together");
        num->flag |= NUM_F_MULTI;
        break;
    default: /* ",", "B", "C", "SP", "TH", "th" */
        break;
    }
}

} // namespace

/* ---- Caches ---- */

DCHCacheEntry DCHCache[DCH_CACHE_FIELDS];
int n_DCHCache = 0;
int DCHCounter = 0;
NUMCacheEntry NUMCache[NUM_CACHE_FIELDS];
int n_NUMCache = 0;
int NUMCounter = 0;
NUMCacheEntry *last_NUMCacheEntry = nullptr;

/* Before the counter can overflow, the ages restart from the slot order. */
template <typename Entry> static void renumber_if_old(Entry *cache, int used, int *counter)
{
    if (*counter < CACHE_COUNTER_LIMIT)
        return;
    *counter = 0;
    for (int i = 0; i < used; i++)
        cache[i].age = ++(*counter);
}

template <typename Entry>
static Entry *cache_search(Entry *cache, int used, int *counter, const char *str)
{
    renumber_if_old(cache, used, counter);
    for (int i = 0; i < used; i++)
        if (strcmp(cache[i].str, str) == 0) {
            cache[i].age = ++(*counter);
            return &cache[i];
        }
    return nullptr;
}

/* The oldest entry, the first in slot order among equals. */
template <typename Entry> static Entry *oldest_entry(Entry *cache, int used)
{
    Entry *old = &cache[0];
    for (int i = 1; i < used; i++)
        if (cache[i].age < old->age)
            old = &cache[i];
    return old;
}

template <typename Entry> static void fill_entry(Entry *ent, const char *str, int *counter)
{
    size_t len = strlen(str);
    Assert(len < sizeof(ent->str));
    memcpy(ent->str, str, len + 1);
    ent->age = ++(*counter);
}

DCHCacheEntry *DCH_cache_search(const char *str)
{
    return cache_search(DCHCache, n_DCHCache, &DCHCounter, str);
}

namespace
{

DCHCacheEntry *DCH_cache_getnew(const char *str)
{
    renumber_if_old(DCHCache, n_DCHCache, &DCHCounter);
    DCHCacheEntry *ent = n_DCHCache < DCH_CACHE_FIELDS ? &DCHCache[n_DCHCache++]
                                                       : oldest_entry(DCHCache, n_DCHCache);
    fill_entry(ent, str, &DCHCounter);
    return ent;
}

} // namespace

NUMCacheEntry *NUM_cache_search(const char *str)
{
    NUMCacheEntry *ent = cache_search(NUMCache, n_NUMCache, &NUMCounter, str);
    if (ent != nullptr)
        last_NUMCacheEntry = ent;
    return ent;
}

namespace
{

NUMCacheEntry *NUM_cache_getnew(const char *str)
{
    renumber_if_old(NUMCache, n_NUMCache, &NUMCounter);
    NUMCacheEntry *ent = nullptr;
    if (n_NUMCache < NUM_CACHE_FIELDS) {
        ent = &NUMCache[n_NUMCache++];
    } else {
        /* An entry emptied after an error is taken first. */
        for (int i = 0; i < n_NUMCache && ent == nullptr; i++)
            if (NUMCache[i].str[0] == '\0')
                ent = &NUMCache[i];
        if (ent == nullptr)
            ent = oldest_entry(NUMCache, n_NUMCache);
    }
    fill_entry(ent, str, &NUMCounter);
    ent->Num = NUMDesc{};
    last_NUMCacheEntry = ent;
    return ent;
}

void NUM_cache_remove(NUMCacheEntry *ent)
{
    ent->str[0] = '\0';
    ent->age = 0;
}

} // namespace

TemplateNode *DCH_cache(const char *str, int len, bool *shouldFree)
{
    if (len > DCH_CACHE_SIZE) {
        TemplateNode *nodes = palloc_array(TemplateNode, (Size)len + 1);
        parse_format(nodes, str, DCH_keywords, DCH_suff, DCH_index, DCH_TYPE, nullptr);
        *shouldFree = true;
        return nodes;
    }
    *shouldFree = false;
    DCHCacheEntry *ent = DCH_cache_search(str);
    if (ent == nullptr) {
        ent = DCH_cache_getnew(str);
        parse_format(ent->format, str, DCH_keywords, DCH_suff, DCH_index, DCH_TYPE, nullptr);
    }
    return ent->format;
}

/* Parses a number template into a new cache entry; an entry whose template
 * is refused is emptied before the error goes on. */
static NUMCacheEntry *NUM_cache_parse(const char *str)
{
    NUMCacheEntry *ent = NUM_cache_getnew(str);
    ZQ_TRY();
    {
        parse_format(ent->format, str, NUM_keywords, nullptr, NUM_index, NUM_TYPE, &ent->Num);
    }
    ZQ_CATCH();
    {
        NUM_cache_remove(ent);
        ZQ_RE_THROW();
    }
    ZQ_END_TRY();
    return ent;
}

TemplateNode *NUM_cache(int len, NUMDesc *Num, const char *fmt, bool *shouldFree)
{
    char *str = pnstrdup(fmt, (Size)len);
    TemplateNode *nodes;
    if ((int)strlen(str) > NUM_CACHE_SIZE) {
        nodes = palloc_array(TemplateNode, strlen(str) + 1);
        *Num = NUMDesc{};
        parse_format(nodes, str, NUM_keywords, nullptr, NUM_index, NUM_TYPE, Num);
        *shouldFree = true;
    } else {
        NUMCacheEntry *ent = NUM_cache_search(str);
        if (ent == nullptr)
            ent = NUM_cache_parse(str);
        *Num = ent->Num;
        nodes = ent->format;
        *shouldFree = false;
    }
    pfree(str);
    return nodes;
}

/* ---- Output helpers ---- */

void append_ordinal(StringInfo out, const char *num, int len, bool upper)
{
    if (len <= 0 || num[len - 1] < '0' || num[len - 1] > '9')
        ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                        errmsg("\"%.*s\" is not a number", len, num)));
    const char *suffix;
    if (len > 1 && num[len - 2] == '1')
        suffix = "th";
    else
        switch (num[len - 1]) {
        case '1':
            suffix = "st";
            break;
        case '2':
            suffix = "nd";
            break;
        case '3':
            suffix = "rd";
            break;
        default:
            suffix = "th";
            break;
        }
    append_case(out, suffix, 2, upper);
}

const char *marker_text(int id, bool late)
{
    /* [era][late][dotted][upper] */
    static constexpr const char *texts[2][2][2][2] = {
        {{{"am", "AM"}, {"a.m.", "A.M."}}, {{"pm", "PM"}, {"p.m.", "P.M."}}},
        {{{"ad", "AD"}, {"a.d.", "A.D."}}, {{"bc", "BC"}, {"b.c.", "B.C."}}},
    };
    /* Every marker row carries its own row number as id, so the row tells
     * the spelling: "A.D.", "ad", "P.M.", ... */
    const FormatKeyword &k = DCH_keywords[id];
    Assert(k.id == id && (k.len == 2 || k.len == 4));
    bool era = k.action == dch_date;
    bool dotted = k.name[1] == '.';
    bool upper = k.name[0] >= 'A' && k.name[0] <= 'Z';
    return texts[era][late][dotted][upper];
}

void append_case(StringInfo out, const char *t, int len, bool upper)
{
    for (int i = 0; i < len; i++)
        appendStringInfoChar(
            out, (char)(upper ? zq_toupper((unsigned char)t[i]) : zq_tolower((unsigned char)t[i])));
}

} // namespace zq_formatting
