/*
 * Regular-expression character sets, names and classes.
 *
 * Bracket items and case-insensitive characters become character vectors
 * (single characters plus ranges) that the parser colors into arcs.  Every
 * collating element is one character, named either by itself or by an entry
 * of the name table; an equivalence class is its character (with its cases
 * under ZQ_REG_ICASE).  Classification and case mapping below 256 come from the
 * C library under the process's LC_CTYPE; characters from 256 up belong to
 * no class and have no case.
 */
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "server/types/regex/regguts.h"

namespace zq_regex {

namespace {

// Pairs a collating-element name with its character code. element() walks the table front to back
// and returns the code of the first matching name, so two entries may share a code but a repeated
// name would make the later entry unreachable. "BEL" and "alert" both give 7.
struct CharName {
    const char *name;
    zq_wchar code;
};

/* searched in order; a code may have several names */
const CharName cnames[] = {
    {"NUL", 0},
    {"SOH", 1},
    {"STX", 2},
    {"ETX", 3},
    {"EOT", 4},
    {"ENQ", 5},
    {"ACK", 6},
    {"BEL", 7},
    {"alert", 7},
    {"BS", 8},
    {"backspace", 8},
    {"HT", 9},
    {"tab", 9},
    {"LF", 10},
    {"newline", 10},
    {"VT", 11},
    {"vertical-tab", 11},
    {"FF", 12},
    {"form-feed", 12},
    {"CR", 13},
    {"carriage-return", 13},
    {"SO", 14},
    {"SI", 15},
    {"DLE", 16},
    {"DC1", 17},
    {"DC2", 18},
    {"DC3", 19},
    {"DC4", 20},
    {"NAK", 21},
    {"SYN", 22},
    {"ETB", 23},
    {"CAN", 24},
    {"EM", 25},
    {"SUB", 26},
    {"ESC", 27},
    {"IS4", 28},
    {"FS", 28},
    {"IS3", 29},
    {"GS", 29},
    {"IS2", 30},
    {"RS", 30},
    {"IS1", 31},
    {"US", 31},
    {"space", 32},
    {"exclamation-mark", 33},
    {"quotation-mark", 34},
    {"number-sign", 35},
    {"dollar-sign", 36},
    {"percent-sign", 37},
    {"ampersand", 38},
    {"apostrophe", 39},
    {"left-parenthesis", 40},
    {"right-parenthesis", 41},
    {"asterisk", 42},
    {"plus-sign", 43},
    {"comma", 44},
    {"hyphen", 45},
    {"hyphen-minus", 45},
    {"period", 46},
    {"full-stop", 46},
    {"slash", 47},
    {"solidus", 47},
    {"zero", 48},
    {"one", 49},
    {"two", 50},
    {"three", 51},
    {"four", 52},
    {"five", 53},
    {"six", 54},
    {"seven", 55},
    {"eight", 56},
    {"nine", 57},
    {"colon", 58},
    {"semicolon", 59},
    {"less-than-sign", 60},
    {"equals-sign", 61},
    {"greater-than-sign", 62},
    {"question-mark", 63},
    {"commercial-at", 64},
    {"left-square-bracket", 91},
    {"backslash", 92},
    {"reverse-solidus", 92},
    {"right-square-bracket", 93},
    {"circumflex", 94},
    {"circumflex-accent", 94},
    {"underscore", 95},
    {"low-line", 95},
    {"grave-accent", 96},
    {"left-brace", 123},
    {"left-curly-bracket", 123},
    {"vertical-line", 124},
    {"right-brace", 125},
    {"right-curly-bracket", 125},
    {"tilde", 126},
    {"DEL", 127},
};
// Catches an entry dropped or added by accident; a deliberate change to the table has to change
// this count too.
static_assert(sizeof(cnames) / sizeof(cnames[0]) == 95, "95 character names");

// The order is that of classNames, because cclass() uses the position of a matched name directly
// as one of these values. Insert or move an entry in both lists together.
enum ClassIndex {
    CC_ALNUM,
    CC_ALPHA,
    CC_ASCII,
    CC_BLANK,
    CC_CNTRL,
    CC_DIGIT,
    CC_GRAPH,
    CC_LOWER,
    CC_PRINT,
    CC_PUNCT,
    CC_SPACE,
    CC_UPPER,
    CC_XDIGIT,
};

const char *const classNames[] = {"alnum", "alpha", "ascii", "blank", "cntrl", "digit", "graph",
                                  "lower", "print", "punct", "space", "upper", "xdigit"};

/* name == the wide characters [startp, endp), each compared as an unsigned byte */
bool name_equals(const char *name, const zq_wchar *startp, const zq_wchar *endp)
{
    // The pattern text is not NUL-terminated, so its length comes from the two pointers. Comparing
    // lengths first keeps a prefix such as "al" from matching "alpha" and keeps name[i] within the
    // name.
    size_t len = (size_t)(endp - startp);
    if (strlen(name) != len)
        return false;
    for (size_t i = 0; i < len; i++)
        if ((zq_wchar)(unsigned char)name[i] != startp[i])
            return false;
    return true;
}

/* The compile state's reusable vector, cleared, with at least this much room. */
CharVector *getcvec(CompileState *v, int nchrs, int nranges)
{
    // Both capacities must suffice. Resetting the counts overwrites the previous result in place,
    // so a vector obtained earlier from the same compile state is no longer valid once another is
    // requested.
    if (v->cv != nullptr && nchrs <= v->cv->chrspace && nranges <= v->cv->rangespace) {
        v->cv->nchrs = 0;
        v->cv->nranges = 0;
        return v->cv;
    }
    if (v->cv != nullptr)
        freecvec(v->cv);
    // Stored even when null, so that v->cv does not keep pointing at the vector just freed.
    v->cv = newcvec(nchrs, nranges);
    if (v->cv == nullptr)
        reg_seterr(v, ZQ_REG_ESPACE);
    return v->cv;
}

} // namespace

// The header, the single characters and the range pairs share one malloc block, laid out in that
// order. With nchrs 2 and nranges 3 the block holds 2 + 3 * 2 = 8 characters after the header.
// Returns null, without recording an error, if the allocation fails.
CharVector *newcvec(int nchrs, int nranges)
{
    size_t n = sizeof(CharVector) + (size_t)nchrs * sizeof(zq_wchar) +
               (size_t)nranges * 2 * sizeof(zq_wchar);
    CharVector *cv = (CharVector *)malloc(n);

    if (cv == nullptr)
        return nullptr;
    cv->chrs = (zq_wchar *)(cv + 1);
    cv->chrspace = nchrs;
    cv->ranges = cv->chrs + nchrs;
    cv->rangespace = nranges;
    cv->nchrs = 0;
    cv->nranges = 0;
    return cv;
}

// One free releases everything, since chrs and ranges point into the same block; neither may be
// freed or reallocated separately.
void freecvec(CharVector *cv) { free(cv); }

namespace
{

// A full vector drops the character silently, so callers must request enough room from getcvec()
// beforehand.
void addchr(CharVector *cv, zq_wchar c)
{
    if (cv->nchrs < cv->chrspace)
        cv->chrs[cv->nchrs++] = c;
}

// Range i occupies ranges[2 * i] and ranges[2 * i + 1], both ends inclusive. Like addchr(), it
// drops what does not fit, and it does not check that from <= to.
void addrange(CharVector *cv, zq_wchar from, zq_wchar to)
{
    if (cv->nranges < cv->rangespace) {
        cv->ranges[2 * cv->nranges] = from;
        cv->ranges[2 * cv->nranges + 1] = to;
        cv->nranges++;
    }
}

} // namespace

// Linear search of the single characters, then of the ranges. Entries may overlap or repeat
// without changing the answer.
bool haschr(const CharVector *cv, zq_wchar c)
{
    for (int i = 0; i < cv->nchrs; i++)
        if (cv->chrs[i] == c)
            return true;
    for (int i = 0; i < cv->nranges; i++)
        if (cv->ranges[2 * i] <= c && c <= cv->ranges[2 * i + 1])
            return true;
    return false;
}

// Resolves a one-character element to itself before trying the names. An empty or unknown name
// sets ZQ_REG_ECOLLATE and returns 0; since "NUL" also yields 0, the error state and not the
// result tells failure.
zq_wchar element(CompileState *v, const zq_wchar *startp, const zq_wchar *endp)
{
    if (endp - startp == 1)
        return *startp;
    for (const CharName &cn : cnames)
        if (name_equals(cn.name, startp, endp))
            return cn.code;
    reg_seterr(v, ZQ_REG_ECOLLATE);
    return 0;
}

/*
 * The range [a, b].  Under case-insensitivity the range itself is kept as a
 * range and only its characters below 256 (the only ones with case) add
 * their other cases one by one, so a huge range costs no more than a small
 * one.
 */
CharVector *range(CompileState *v, zq_wchar a, zq_wchar b, bool cases)
{
    CharVector *cv;

    // Endpoints are ordered as signed 32-bit values, while equal ones are accepted as a
    // one-character range. Thus 5 to 0xFFFFFFFF is an error, because the upper end counts as -1.
    if (a != b && !((int32_t)a < (int32_t)b)) {
        reg_seterr(v, ZQ_REG_ERANGE);
        return nullptr;
    }

    if (!cases) {
        cv = getcvec(v, 0, 1);
        if (cv != nullptr && a <= b)
            addrange(cv, a, b);
        return cv;
    }

    // Each of the at most 256 characters visited below can add two others, its lower and its upper
    // case, hence 512 places.
    cv = getcvec(v, 2 * 256, 1);
    if (cv == nullptr)
        return nullptr;
    if (a > b) /* signed order only: nothing in unsigned terms */
        return cv;
    addrange(cv, a, b);
    // Clamping to 255 bounds the loop; a range starting at 256 or above does not enter it at all.
    zq_wchar last = b < 256 ? b : 255;
    for (zq_wchar c = a; c <= last && c < 256; c++) {
        zq_wchar lc = zq_wc_tolower(c);
        zq_wchar uc = zq_wc_toupper(c);
        // A case already inside [a, b] is covered by the range. In the C locale a-c adds A, B and
        // C, whereas A-z adds nothing.
        if (lc != c && !(lc >= a && lc <= b))
            addchr(cv, lc);
        // The comparison with lc avoids adding one character twice when both mappings give the
        // same result.
        if (uc != c && uc != lc && !(uc >= a && uc <= b))
            addchr(cv, uc);
    }
    return cv;
}

// Yields the lower and upper case of c, or a single entry when they coincide, as for a digit or a
// character from 256 up.
CharVector *allcases(CompileState *v, zq_wchar c)
{
    zq_wchar lc = zq_wc_tolower(c);
    zq_wchar uc = zq_wc_toupper(c);
    CharVector *cv = getcvec(v, 2, 0);

    if (cv == nullptr)
        return nullptr;
    addchr(cv, lc);
    if (lc != uc)
        addchr(cv, uc);
    return cv;
}

// Without case folding the class is c alone. The result lives in the shared vector and is null if
// memory runs out.
CharVector *eclass(CompileState *v, zq_wchar c, bool cases)
{
    if (cases)
        return allcases(v, c);
    CharVector *cv = getcvec(v, 1, 0);
    if (cv != nullptr)
        addchr(cv, c);
    return cv;
}

// Matches the name exactly, case included, then fills the vector in one of two ways: by testing
// the 256 low characters with a C library predicate, or from fixed ranges that do not depend on
// the locale. Null means an error has been recorded.
CharVector *cclass(CompileState *v, const zq_wchar *startp, const zq_wchar *endp, bool cases)
{
    int index = -1;
    CharVector *cv;

    for (int i = 0; i < (int)(sizeof(classNames) / sizeof(classNames[0])); i++) {
        if (name_equals(classNames[i], startp, endp)) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        reg_seterr(v, ZQ_REG_ECTYPE);
        return nullptr;
    }
    // When case is ignored, a letter of either case must match, so [:lower:] and [:upper:] both
    // widen to [:alpha:].
    if (cases && (index == CC_LOWER || index == CC_UPPER))
        index = CC_ALPHA;

    // Stays null for ascii, blank, cntrl, digit and xdigit, which are built from constants further
    // down.
    bool (*test)(zq_wchar) = nullptr;
    switch (index) {
    case CC_ALNUM:
        test = zq_wc_isalnum;
        break;
    case CC_ALPHA:
        test = zq_wc_isalpha;
        break;
    case CC_GRAPH:
        test = zq_wc_isgraph;
        break;
    case CC_LOWER:
        test = zq_wc_islower;
        break;
    case CC_PRINT:
        test = zq_wc_isprint;
        break;
    case CC_PUNCT:
        test = zq_wc_ispunct;
        break;
    case CC_SPACE:
        test = zq_wc_isspace;
        break;
    case CC_UPPER:
        test = zq_wc_isupper;
        break;
    default:
        break;
    }

    if (test != nullptr) {
        // Room for every tested character as a separate entry, even if the predicate accepts them
        // all.
        cv = getcvec(v, 256, 0);
        if (cv == nullptr)
            return nullptr;
        for (zq_wchar c = 0; c < 256; c++)
            if (test(c))
                addchr(cv, c);
        return cv;
    }

    // Sized for the largest users below: blank needs two characters and xdigit three ranges. A
    // class with more must raise these numbers or its surplus is dropped.
    cv = getcvec(v, 2, 3);
    if (cv == nullptr)
        return nullptr;
    switch (index) {
    case CC_ASCII:
        addrange(cv, 0, 127);
        break;
    case CC_BLANK:
        addchr(cv, '\t');
        addchr(cv, ' ');
        break;
    case CC_CNTRL:
        addrange(cv, 0, 31);
        addrange(cv, 127, 159);
        break;
    case CC_DIGIT:
        addrange(cv, '0', '9');
        break;
    case CC_XDIGIT:
        addrange(cv, '0', '9');
        addrange(cv, 'a', 'f');
        addrange(cv, 'A', 'F');
        break;
    // Reached if a class is added to the enum and the names but to neither switch.
    default:
        reg_seterr(v, ZQ_REG_ASSERT);
        return nullptr;
    }
    return cv;
}

// Compares len characters, not bytes. The result is 0 for equal and 1 for different and carries no
// ordering.
int reg_cmp(const zq_wchar *x, const zq_wchar *y, size_t len)
{
    return memcmp(x, y, len * sizeof(zq_wchar)) != 0;
}

// Same 0 or 1 result as reg_cmp(), with letters folded to lower case. Characters from 256 up map
// to themselves and so must be identical.
int reg_casecmp(const zq_wchar *x, const zq_wchar *y, size_t len)
{
    for (size_t i = 0; i < len; i++)
        if (x[i] != y[i] && zq_wc_tolower(x[i]) != zq_wc_tolower(y[i]))
            return 1;
    return 0;
}

} // namespace zq_regex

// The range test must come first in this and the following functions: the C library's ctype
// functions are defined for unsigned char values and EOF, and a larger argument is undefined
// behaviour.
bool zq_wc_isdigit(zq_wchar c) { return c < 256 && isdigit((int)c); }
bool zq_wc_isalpha(zq_wchar c) { return c < 256 && isalpha((int)c); }
bool zq_wc_isalnum(zq_wchar c) { return c < 256 && isalnum((int)c); }
bool zq_wc_isupper(zq_wchar c) { return c < 256 && isupper((int)c); }
bool zq_wc_islower(zq_wchar c) { return c < 256 && islower((int)c); }
bool zq_wc_isgraph(zq_wchar c) { return c < 256 && isgraph((int)c); }
bool zq_wc_isprint(zq_wchar c) { return c < 256 && isprint((int)c); }
bool zq_wc_ispunct(zq_wchar c) { return c < 256 && ispunct((int)c); }
bool zq_wc_isspace(zq_wchar c) { return c < 256 && isspace((int)c); }
// Characters from 256 up come back unchanged, which lets callers detect "no other case" by
// comparing the result with c.
zq_wchar zq_wc_toupper(zq_wchar c) { return c < 256 ? (zq_wchar)toupper((int)c) : c; }
zq_wchar zq_wc_tolower(zq_wchar c) { return c < 256 ? (zq_wchar)tolower((int)c) : c; }
