/* Matching: group positions, back references, the three syntaxes, classes
 * and brackets, anchors and constraints. */
#include <gtest/gtest.h>

#include "tests/unit/regex/regex_test_util.h"

namespace {

using namespace rx;

constexpr int I = ICASE;

struct Case {
    const char *pattern;
    int flags;
    const char *subject;
    const char *expect; /* run()'s text: positions of entries 0..groups */
};

void check(const Case *cases, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        const Case &c = cases[i];
        EXPECT_EQ(run(c.pattern, c.flags, c.subject), c.expect)
            << "pattern \"" << c.pattern << "\" flags " << c.flags << " subject \"" << c.subject
            << "\"";
    }
}

TEST(RegexMatch, GroupPositions)
{
    const Case cases[] = {
        /* a sequence gives each part, from the left, the longest span that works */
        {"x(a|ab)(c|bcd)y", A, "xabcdy", "(0,6)(1,2)(2,5)"},
        {"(a|ab)(c|bcd)(d*)", A, "abcd", "(0,4)(0,2)(2,3)(3,4)"},
        {"(a*)(a*)", A, "aaa", "(0,3)(0,3)(3,3)"},
        /* the first preference decides the whole match */
        {"(a*?)(a*)", A, "aaa", "(0,0)(0,0)(0,0)"},
        {"(a+?)(b*)", A, "aabb", "(0,1)(0,1)(1,1)"},
        {"(a|b)*c", A, "abac", "(0,4)(2,3)"},
        /* a quantified group reports its last repetition */
        {"(a)*", A, "aaa", "(0,3)(2,3)"},
        {"(a|b){2}", A, "ab", "(0,2)(1,2)"},
        /* a group that took no part reports -1 */
        {"(a)|(b)", A, "a", "(0,1)(0,1)(-1,-1)"},
        {"(a)|(b)", A, "b", "(0,1)(-1,-1)(0,1)"},
        {"(a)?b", A, "b", "(0,1)(-1,-1)"},
        /* leftmost, then longest */
        {"a|ab|abc", A, "xabcd", "(1,4)"},
        {"(wee|week)(knights|night)", A, "weeknights", "(0,10)(0,3)(3,10)"},
        /* only the last repetition captures: group 2 took no part in it */
        {"((a)|b)+", A, "ab", "(0,2)(1,2)(-1,-1)"},
        {"(?:a|(b))c", A, "bc", "(0,2)(0,1)"},
        {"a{0}", A, "xyz", "(0,0)"},
        {"", A, "abc", "(0,0)"},
        {"", A, "", "(0,0)"},
    };
    check(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(RegexMatch, BackReferences)
{
    const Case cases[] = {
        /* the candidate at 0 fails the comparison; the match moves on */
        {"(a|b)\\1", A, "abb", "(1,3)(1,2)"},
        {"(a)\\1*", A, "aaaa", "(0,4)(0,1)"},
        {"(a)\\1{2}", A, "aaaa", "(0,3)(0,1)"},
        {"(a+)b\\1", A, "aaba", "(1,4)(1,2)"},
        {"(.)\\1", A, "abcddx", "(3,5)(3,4)"},
        {"([a-c]*)x\\1", A, "abxab", "(0,5)(0,2)"},
        /* a reference to a group that took no part never matches */
        {"(a)|\\1", A, "b", "nomatch"},
        /* a deleted atom forgets its groups, but later groups keep their numbers */
        {"(?:(a)){0}(b)\\2", A, "abb", "(1,3)(-1,-1)(1,2)"},
        /* every candidate end of a start may fail: later starts are still tried */
        {"(a)?\\1", A, "xaa", "(1,3)(1,2)"},
        {"(a)?\\1", A, "xab", "nomatch"},
        {"(a*)\\1b", A, "aaab", "(1,4)(1,2)"},
        {"(a)\\1", A | I, "aA", "(0,2)(0,1)"},
        {"(a)\\1", A, "aA", "nomatch"},
        /* the basic syntax writes groups and references with backslashes */
        {"\\(a*\\)b\\1", B, "aabaa", "(0,5)(0,2)"},
        {"\\(.\\)\\1", B, "xyyz", "(1,3)(1,2)"},
        /* a reference to an unset group matches nothing, not even zero copies */
        {"(x)?\\1?y", A, "y", "nomatch"},
        {"(x)?\\1*y", A, "y", "nomatch"},
        {"(x)*\\1?y", A, "zy", "nomatch"},
        {"(x)?\\1?y", A, "xy", "(0,2)(0,1)"},
        {"(x)?\\1?y", A, "xxy", "(0,3)(0,1)"},
        {"(x)\\1{0,2}y", A, "xxxy", "(0,4)(0,1)"},
        /* around the reference, an optional group that may be skipped */
        {"(x)?(?:\\1)?y", A, "y", "(0,1)(-1,-1)"},
    };
    check(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(RegexMatch, QuantifiedGroups)
{
    const Case cases[] = {
        /* a minimum of 0: iterations from the left, each as long as it can be
         * while the rest still splits, none empty; the last one reports */
        {"(a*)*", A, "aaa", "(0,3)(0,3)"},
        {"(a+)*", A, "aaa", "(0,3)(0,3)"},
        {"(a?)*", A, "aa", "(0,2)(1,2)"},
        {"(ab|a|bc|c)*", A, "abc", "(0,3)(2,3)"},
        {"(a*)*b", A, "ab", "(0,2)(0,1)"},
        {"(a*){0,5}", A, "aaa", "(0,3)(0,3)"},
        {"x(a*)*y", A, "xaay", "(0,4)(1,3)"},
        /* an iteration preferring the shortest span takes the shortest */
        {"(b.+?){0,}", A, "b\nb\n", "(0,4)(2,4)"},
        /* an empty span is no iteration at all */
        {"(a*)*", A, "b", "(0,0)(-1,-1)"},
        {"(\\m)*", A, "ab", "(0,0)(-1,-1)"},
        {"(a*)?", A, "", "(0,0)(-1,-1)"},
        /* a minimum of 1 or more: the last repetition takes what the earlier
         * ones leave */
        {"(a*)+", A, "aaa", "(0,3)(3,3)"},
        {"(a+)+", A, "aaa", "(0,3)(2,3)"},
        {"(a*){2}", A, "aaa", "(0,3)(3,3)"},
        /* back references inside: every iteration is checked against the text */
        {"^((.)\\2)+$", A, "abcc", "nomatch"},
        {"^((.)\\2)+$", A, "aacc", "(0,4)(2,4)(2,3)"},
        {"^((.)\\2)*$", A, "aabb", "(0,4)(2,4)(2,3)"},
        {"^(?:(.)\\1){2}$", A, "abab", "nomatch"},
        {"^((a*)\\2){1,3}$", A, "", "(0,0)(0,0)(0,0)"},
        /* iterations beyond the groups that could be empty make up the minimum */
        {"^((a*)\\2){2}$", A, "aa", "(0,2)(2,2)(2,2)"},
    };
    check(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(RegexMatch, FlavourSyntax)
{
    const Case cases[] = {
        /* advanced: escapes, non-greedy quantifiers, options, non-capturing groups */
        {"a*?", A, "aaa", "(0,0)"},
        {"a+?b", A, "aab", "(0,3)"},
        {"\\d+", A, "ab123c", "(2,5)"},
        {"\\D\\s\\w", A, "1 _", "nomatch"},
        {"\\D\\s\\w", A, "x _", "(0,3)"},
        {"[\\d]x", A, "5x", "(0,2)"},
        {"\\x41\\u0042\\102", A, "ABB", "(0,3)"},
        {"\\12", A, "\n", "(0,1)"},  /* more than the groups opened: octal */
        {"\\18", A, "\0018", "(0,2)"},
        {"(?i)ABC", A, "xabc", "(1,4)"},
        {"(?x) a b c # comment", A, "abc", "(0,3)"},
        {"a(?#comment)b", A, "ab", "(0,2)"},
        {"a(?#unterminated", A, "a", "(0,1)"},
        {"***=a(b", A, "xa(b", "(1,4)"},
        {"***:a+", B, "aa", "(0,2)"},
        {"(?b)a\\{2\\}", A, "aa", "(0,2)"},
        {"(?q)a.b", A, "axb a.b", "(4,7)"},
        {"(?e)a+", A, "aa", "(0,2)"},
        {"\\e\\cA\\B\\t", A, "\x1b\x01\\\t", "(0,4)"},
        {"a{1,}?", A, "aaa", "(0,1)"},
        {"a{2}?", A, "aaa", "(0,2)"}, /* without a comma, "?" changes nothing */
        /* the expanded syntax skips white space and comments, but not in brackets */
        {"a b # c", A | EXPANDED, "ab", "(0,2)"},
        {"[ ]b", A | EXPANDED, " b", "(0,2)"},
        {"a#c\nb", A | EXPANDED, "ab", "(0,2)"},
        /* partial newline modes */
        {"(?p)a.b", A, "a\nb", "nomatch"},
        {"(?p)^b", A, "a\nb", "nomatch"},
        {"(?w)^b", A, "a\nb", "(2,3)"},
        {"(?w)a.b", A, "a\nb", "(0,3)"},
        {"(?s)^b", A | NEWLINE, "a\nb", "nomatch"},
        /* extended: plain operators, no escapes; an unmatched ")" is literal */
        {"a+", E, "baa", "(1,3)"},
        {"a)", E, "a)", "(0,2)"},
        {"a{", E, "a{", "(0,2)"},
        {"a{x", E, "a{x", "(0,3)"},
        {"\\d", E, "d", "(0,1)"},
        {"(a)(b)", E, "ab", "(0,2)(0,1)(1,2)"},
        /* basic: backslashed groups and bounds; +, ?, | and { are plain */
        {"a+?|", B, "a+?|", "(0,4)"},
        {"a\\{2,3\\}", B, "aaaa", "(0,3)"},
        {"a{2}", B, "a{2}", "(0,4)"},
        {"*a", B, "*a", "(0,2)"},   /* a leading star is literal */
        {"\\(*a\\)", B, "*a", "(0,2)(0,2)"},
        {"a^b", B, "a^b", "(0,3)"}, /* "^" in the middle is literal */
        {"a$b", B, "a$b", "(0,3)"}, /* "$" before the end is literal */
        {"^*a", B, "*a", "(0,2)"},
        {"a\\|b", B, "a|b", "(0,3)"},
    };
    check(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(RegexMatch, BracketsClassesAndNames)
{
    const Case cases[] = {
        {"[a-]", A, "-", "(0,1)"},
        {"[]a]", A, "]", "(0,1)"},
        {"[]a]", A, "a", "(0,1)"},
        {"[^a-c]+", A, "abxyc", "(2,4)"},
        {"[[.space.]]", A, "a b", "(1,2)"},
        {"[[.a.]]", A, "ba", "(1,2)"},
        {"[[.hyphen.]-z]", A, "-", "(0,1)"},
        {"[[.hyphen.]-z]", A, "z", "(0,1)"},
        {"[[.hyphen.]-z]", A, "{", "nomatch"},
        {"[[=a=]]", A, "A", "nomatch"},
        {"[[=a=]]", A | I, "A", "(0,1)"},
        {"[[:digit:]]+", A, "x42", "(1,3)"},
        {"[[:alpha:]]+", A, "12ab3", "(2,4)"},
        {"[[:upper:]]", A, "a", "nomatch"},
        {"[[:upper:]]+", A | I, "aB", "(0,2)"}, /* becomes alpha */
        {"[[:lower:]]+", A | I, "AbC", "(0,3)"},
        {"[a-c]+", A | I, "xAbCd", "(1,4)"},
        {"[[:space:]]", A, "a\tb", "(1,2)"},
        {"[[:blank:]]", A, "a\nb c", "(3,4)"},
        {"[[:xdigit:]]+", A, "xfF09g", "(1,5)"},
        {"[[:punct:]]", A, "ab!", "(2,3)"},
        {"[[:cntrl:]]", A, "a\x7f", "(1,2)"},
        {"abc", A | I, "xABC", "(1,4)"},
        {"[^x]", A | I, "X", "nomatch"},
    };
    check(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(RegexMatch, NulCharacterAndWideCharacters)
{
    const struct {
        WString pattern;
        int flags;
        WString subject;
        const char *expect;
    } cases[] = {
        /* a 0 character is ordinary */
        {W("[[.NUL.]]b"), A, {'a', 0, 'b'}, "(1,3)"},
        {{'a', 0}, A, {'a', 'a', 0}, "(1,3)"},
        /* characters from 256 up have no class and no case; ranges cover them */
        {W("[[:alpha:]]"), A, {0x3B1}, "nomatch"},
        {W("."), A, {0x10FFFF}, "(0,1)"},
        {W("[\\u0100-\\U00010400]+"), A, {'a', 0x100, 0x5000, 0x10400, 0x10401}, "(1,4)"},
        {W("[\\u0100-\\U00010400]+"), A | I, {'A', 0x100, 'a'}, "(1,2)"},
        {{0x3B1}, A | I, {0x391}, "nomatch"},
        {W("[^a]"), A, {0xFFFFFFFF}, "(0,1)"},
        /* a range across a block boundary, with a character split from it */
        {W("[\\u00f0-\\u0420]\\u0300"), A, {0x500, 0x300, 0x300}, "(1,3)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(runw(c.pattern, c.flags, c.subject, 1), c.expect);
}

TEST(RegexMatch, AnchorsNewlinesAndConstraints)
{
    const Case cases[] = {
        {"^a", A, "aab", "(0,1)"},
        {"a$", A, "aba", "(2,3)"},
        {"^$", A, "", "(0,0)"},
        {"a^b", A, "ab", "nomatch"},
        {"a$b", A, "ab", "nomatch"},
        {"^b", A, "a\nb", "nomatch"},
        {"^b", A | NEWLINE, "a\nb", "(2,3)"},
        {"a$", A | NEWLINE, "a\nb", "(0,1)"},
        {"a\\n^b", A | NEWLINE, "a\nb", "(0,3)"},
        {"a.b", A, "a\nb", "(0,3)"},
        {"a.b", A | NEWLINE, "a\nb", "nomatch"},
        {"a[^x]b", A | NEWLINE, "a\nb", "nomatch"},
        {"(?n)^b", A, "a\nb", "(2,3)"},
        /* the two halves of ZQ_REG_NEWLINE, given as flags */
        {"a.b", A | NEWLINE_STOP, "a\nb", "nomatch"},
        {"a\\Wb", A | NEWLINE_STOP, "a\nb", "nomatch"},
        {"a\\sb", A | NEWLINE_STOP, "a\nb", "(0,3)"},
        {"^b", A | NEWLINE_STOP, "a\nb", "nomatch"},
        {"^b", A | NEWLINE_ANCHOR, "a\nb", "(2,3)"},
        {"a$", A | NEWLINE_ANCHOR, "a\nb", "(0,1)"},
        {"a.b", A | NEWLINE_ANCHOR, "a\nb", "(0,3)"},
        {"\\Ab", A | NEWLINE, "a\nb", "nomatch"},
        {"a\\Z", A | NEWLINE, "a\nb", "nomatch"},
        {"\\mfoo\\M", A, "xfoo foo", "(5,8)"},
        {"\\yfoo\\y", A, "foobar foo", "(7,10)"},
        {"o\\Y ", A, "foo bob", "nomatch"},
        {"o\\Yb", A, "foo bob", "(5,7)"},
        {"o\\Yo", A, "foo", "(1,3)"},
        {"[[:<:]]b", A, "ab b", "(3,4)"},
        {"a[[:>:]]", E, "aa a", "(1,2)"},
        {"\\<a", B, "ba a", "(3,4)"},
        {"a(?=b)", A, "acab", "(2,3)"},
        {"a(?!b)", A, "abac", "(2,3)"},
        {"(?=(a))a", A, "ba", "(1,2)"}, /* parentheses in a constraint do not capture */
        {"a(?=b|$)", A, "acaba", "(2,3)"},
        {"x(?=a(?=b))", A, "xaxab", "(2,3)"},
    };
    check(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(RegexMatch, LazyDfaCacheEvictionKeepsResults)
{
    /*
     * "[ab]*a[ab]{8}c" needs 2^9 distinct state sets, far more than the
     * cache holds, so a long subject forces evictions all along the scan.
     */
    std::string s;
    unsigned x = 12345;
    for (int i = 0; i < 3000; i++) {
        x = x * 1103515245u + 12345u;
        s += ((x >> 16) & 1) ? 'a' : 'b';
    }
    std::string yes = s, no = s;
    yes[s.size() - 9] = 'a';
    no[s.size() - 9] = 'b';
    yes += 'c';
    no += 'c';
    std::string whole = "(0," + std::to_string(yes.size()) + ")";
    EXPECT_EQ(run("[ab]*a[ab]{8}c", A, yes), whole);
    EXPECT_EQ(run("[ab]*a[ab]{8}c", A, no), "nomatch");
    /* the shortest-preferring form scans the same sets */
    EXPECT_EQ(run("[ab]*?a[ab]{8}c", A, yes), whole);
}

} // namespace
