/* The engine's entry points: error codes and texts, argument checks, the
 * handle's life cycle, execution options, and hostile patterns. */
#include <gtest/gtest.h>

#include <cstring>

#include "tests/unit/regex/regex_test_util.h"

namespace {

using namespace rx;


TEST(RegexError, TextsOfEveryCode)
{
    const struct {
        int code;
        const char *text;
    } cases[] = {
        {OKAY, "no errors detected"},
        {NOMATCH, "failed to match"},
        {BADPAT, "invalid regexp (reg version 0.8)"},
        {ECOLLATE, "invalid collating element"},
        {ECTYPE, "invalid character class"},
        {EESCAPE, "invalid escape \\ sequence"},
        {ESUBREG, "invalid backreference number"},
        {EBRACK, "brackets [] not balanced"},
        {EPAREN, "parentheses () not balanced"},
        {EBRACE, "braces {} not balanced"},
        {BADBR, "invalid repetition count(s)"},
        {ERANGE_CODE, "invalid character range"},
        {ESPACE, "out of memory"},
        {BADRPT, "quantifier operand invalid"},
        {ASSERT, "\"can't happen\" -- you found a bug"},
        {INVARG, "invalid argument to regex function"},
        {MIXED, "character widths of regex and string differ"},
        {BADOPT, "invalid embedded option"},
        {CANCEL, "operation cancelled"},
        {ETOOBIG, "regular expression is too complex"},
        {14, "*** unknown regex error code 0xe ***"},
        {0x2a, "*** unknown regex error code 0x2a ***"},
    };
    for (const auto &c : cases) {
        std::string buf;
        EXPECT_EQ(error_text(c.code, 100, &buf), strlen(c.text) + 1) << c.code;
        EXPECT_STREQ(buf.c_str(), c.text) << c.code;
    }
}

TEST(RegexError, TruncationAndEmptyBuffer)
{
    std::string buf;
    EXPECT_EQ(error_text(NOMATCH, 10, &buf), 16u);
    EXPECT_EQ(buf, std::string("failed to\0XXXXXXXX", 18)); /* nothing past the buffer */
    EXPECT_EQ(error_text(NOMATCH, 0, &buf), 16u);
    EXPECT_EQ(buf, "XXXXXXXX");
    EXPECT_EQ(error_text(NOMATCH, 1, &buf), 16u);
    EXPECT_EQ(buf, std::string("\0XXXXXXXX", 9));
}

TEST(RegexCompile, ErrorCodesOfMalformedPatterns)
{
    const struct {
        const char *pattern;
        int flags;
        int code;
    } cases[] = {
        {"***?", A, BADPAT},
        {"***x", A, BADRPT},
        {"[[.foo.]]", A, ECOLLATE},
        {"[[.Space.]]", A, ECOLLATE},
        {"[[..]]", A, ECOLLATE},
        {"[[=ab=]]", A, ECOLLATE},
        {"[[:foo:]]", A, ECTYPE},
        {"[[:Alpha:]]", A, ECTYPE},
        {"a\\", A, EESCAPE},
        {"a\\", B, EESCAPE},
        {"\\q", A, EESCAPE},
        {"\\u12", A, EESCAPE},
        {"\\c", A, EESCAPE},
        {"[\\D]", A, EESCAPE},
        {"[\\1]", A, EESCAPE},
        {"(a)\\2", A, ESUBREG},
        {"\\1(a)", A, ESUBREG},
        {"(a\\1)", A, ESUBREG},
        {"(a){0}\\1", A, ESUBREG},
        {"(?:(a)){0}\\1", A, ESUBREG}, /* groups inside a deleted atom are forgotten too */
        {"((a)b){0}\\2", A, ESUBREG},
        {"\\(\\(a\\)\\)\\{0\\}\\2", B, ESUBREG},
        {"(?=a\\1)", A, ESUBREG},
        {"\\(a\\)\\2", B, ESUBREG},
        {"[abc", A, EBRACK},
        {"[[:alpha:", A, EBRACK},
        {"[a[", A, EBRACK},
        {"(a", A, EPAREN},
        {"a)", A, EPAREN},
        {"\\(a", B, EPAREN},
        {"a\\)", B, EPAREN},
        {"(?:a", A, EPAREN},
        {"a{1", A, EBRACE},
        {"a\\{1", B, EBRACE},
        {"x{256}", A, BADBR},
        {"x{3,2}", A, BADBR},
        {"x{1x}", A, BADBR},
        {"a\\{1}", B, BADBR},
        {"[z-a]", A, ERANGE_CODE},
        {"[a-[:alpha:]]", A, ERANGE_CODE},
        {"[a-b-c]", A, ERANGE_CODE},
        {"*a", A, BADRPT},
        {"^*", A, BADRPT},
        {"a**", A, BADRPT},
        {"a*?", E, BADRPT},
        {"(?", A, BADRPT},
        {"(?<a)", A, BADRPT},
        {"a(?i)b", A, BADRPT},
        {"\\A*", A, BADRPT},
        {"(?z)a", A, BADOPT},
        {"(?i", A, BADOPT},
    };
    for (const auto &c : cases)
        EXPECT_EQ(compile_code(c.pattern, c.flags), c.code)
            << "pattern \"" << c.pattern << "\" flags " << c.flags;

    /* edge cases that are valid */
    const struct {
        const char *pattern;
        int flags;
    } valid[] = {
        {"x{255}", A}, {"[a-]", A}, {"[]]", A}, {"(a)|\\1", A}, {"", A}, {"", B},
        {"a{,", E},    {"a\\{,2\\}", B}, {"[[.hyphen.]-z]", A}, {"(?i)(?#c)a", A}, {"[--a]", A},
    };
    for (const auto &c : valid)
        EXPECT_EQ(compile_code(c.pattern, c.flags), OKAY) << "pattern \"" << c.pattern << "\"";
}

TEST(RegexCompile, InvalidArgumentsAndHandleLifeCycle)
{
    EXPECT_EQ(compile_code("a", LITERAL | NEWLINE), INVARG);
    EXPECT_EQ(compile_code("a", LITERAL | EXTENDED), INVARG);
    EXPECT_EQ(compile_code("a", LITERAL | EXPANDED), INVARG);
    EXPECT_EQ(compile_code("a", ADVANCED_FEATURES), INVARG);
    EXPECT_EQ(null_argument_codes(), (std::vector<int>{INVARG, INVARG}));

    /* failed compile: empty handle; then compile, exec, wrong width, null
     * subject, free, exec after free, free again */
    EXPECT_EQ(lifecycle_codes(),
              (std::vector<int>{EPAREN, 0, OKAY, OKAY, MIXED, INVARG, 0, INVARG, 0}));

    CompileInfo info = compile_info("a", A);
    EXPECT_EQ(info.validity, 0xFED7);
    EXPECT_EQ(info.charwidth, 4);

    /* literal patterns take every character as itself */
    EXPECT_EQ(run("a.(b", LITERAL, "xa.(b"), "(1,5)");
    EXPECT_EQ(run("a.(b", LITERAL | ICASE, "A.(B"), "(0,4)");
}

TEST(RegexExec, EntriesFlagsAndSearchStart)
{
    /* entries beyond the groups are -1; NOSUB reports no positions */
    EXPECT_EQ(run("(a)(b)", A, "ab", 10),
              "(0,2)(0,1)(1,2)(-1,-1)(-1,-1)(-1,-1)(-1,-1)(-1,-1)(-1,-1)(-1,-1)");
    EXPECT_EQ(run("(a)\\1", A, "aa", 4), "(0,2)(0,1)(-1,-1)(-1,-1)");
    EXPECT_EQ(run("(a)(b)", A | NOSUB, "ab", 3), "(-7,-7)(-7,-7)(-7,-7)");
    EXPECT_EQ(run("(a)(b)", A | NOSUB, "xy", 3), "nomatch");
    EXPECT_EQ(run("(a)(b)", A, "ab", 0), "");

    /* earlier characters are context, but matches start at the search start */
    EXPECT_EQ(run("^a", A, "aab", 1, 1), "nomatch");
    EXPECT_EQ(run("a", A, "aab", 1, 1), "(1,2)");
    EXPECT_EQ(run("\\ya", A, "ba a", 1, 1), "(3,4)");
    EXPECT_EQ(run("b$", A, "ab", 1, 2), "nomatch");
    EXPECT_EQ(run("$", A, "ab", 1, 2), "(2,2)");
    EXPECT_EQ(run("(b)\\1", A, "bbxbb", 2, 1), "(3,5)(3,4)");

    /* NOTBOL / NOTEOL: "^" and "$" no longer match there, \A and \Z do */
    EXPECT_EQ(run("^a", A, "a", 1, 0, NOTBOL), "nomatch");
    EXPECT_EQ(run("\\Aa", A, "a", 1, 0, NOTBOL), "(0,1)");
    EXPECT_EQ(run("a$", A, "a", 1, 0, NOTEOL), "nomatch");
    EXPECT_EQ(run("a\\Z", A, "a", 1, 0, NOTEOL), "(0,1)");

    /* one handle serves any number of executions */
    EXPECT_EQ(run_many("b+", A, {"bb", "abb", "aabb", "x"}),
              (std::vector<std::string>{"0,2", "1,3", "2,4", "nomatch"}));
}

TEST(RegexCompile, GroupCountAndFeatures)
{
    const struct {
        const char *pattern;
        int flags;
        unsigned nsub;
        int features; /* USES_BACKREF | NEVER_MATCHES bits expected */
    } cases[] = {
        {"(a)(b)", A, 2, 0},
        {"(?=(a))b", A, 0, 0},
        {"(?:a)(b)", A, 1, 0},
        {"(a)(b)", A | NOSUB, 0, 0},
        {"\\(a\\)\\1", B, 1, USES_BACKREF},
        {"a^b", A, 0, NEVER_MATCHES},
        {"a$b", A, 0, NEVER_MATCHES},
    };
    for (const auto &c : cases) {
        CompileInfo info = compile_info(c.pattern, c.flags);
        ASSERT_EQ(info.code, OKAY) << c.pattern;
        EXPECT_EQ(info.nsub, c.nsub) << c.pattern;
        EXPECT_EQ(info.features & (USES_BACKREF | NEVER_MATCHES), c.features) << c.pattern;
    }
}

/* ---------- hostile patterns ---------- */

TEST(RegexHostile, DeepNestingFailsCleanly)
{
    EXPECT_EQ(compile_code(std::string(100000, '('), A), ESPACE);
    EXPECT_EQ(compile_code(std::string(100000, '(') + "a" + std::string(100000, ')'), A),
              ESPACE);
    std::string bre;
    for (int i = 0; i < 50000; i++)
        bre += "\\(";
    EXPECT_EQ(compile_code(bre, B), ESPACE);
    std::string lookaheads;
    for (int i = 0; i < 50000; i++)
        lookaheads += "(?=";
    EXPECT_EQ(compile_code(lookaheads, A), ESPACE);
    std::string groups;
    for (int i = 0; i < 20000; i++)
        groups += "(a)";
    EXPECT_EQ(compile_code(groups, A), ESPACE);

    /* moderate nesting still works */
    EXPECT_EQ(run(std::string(200, '(') + "a" + std::string(200, ')'), A | NOSUB, "xa", 1),
              "(-7,-7)");
    std::string seq;
    for (int i = 0; i < 100; i++)
        seq += "(a)";
    EXPECT_EQ(run(seq, A, std::string(100, 'a'), 2), "(0,100)(0,1)");
}

TEST(RegexHostile, LongSequencesNeedNoRecursion)
{
    std::string comments;
    for (int i = 0; i < 100000; i++)
        comments += "(?#x)";
    EXPECT_EQ(run(comments + "a", A, "ba"), "(1,2)");

    std::string alts;
    for (int i = 0; i < 1000; i++)
        alts += (i ? "|(" : "(") + std::to_string(i) + ")";
    EXPECT_EQ(run(alts, A, "x999", 2), "(1,4)(-1,-1)");
}

TEST(RegexHostile, TooManyColorsIsOutOfMemory)
{
    WString p;
    for (int i = 0; i < 33000; i++)
        p.push_back(0x1000 + i);
    EXPECT_EQ(compile_codew(p, A), ESPACE);
    p.resize(1000);
    EXPECT_EQ(compile_codew(p, A), OKAY);
}

TEST(RegexHostile, HugeNfaIsTooComplex)
{
    /* past the state cap */
    EXPECT_EQ(compile_code("((((a{255}){255}){255}){255})", A), ETOOBIG);
    /* past the arc cap: 255 copies of a bracket of 5000 characters, which
     * the sequence after it gives a color each */
    WString p = {'['}, seq;
    for (int i = 0; i < 5000; i++) {
        p.push_back(0x1000 + i);
        seq.push_back(0x1000 + i);
    }
    for (char c : std::string("]{255}"))
        p.push_back((unsigned char)c);
    p.insert(p.end(), seq.begin(), seq.end());
    EXPECT_EQ(compile_codew(p, A), ETOOBIG);

    EXPECT_EQ(compile_code("[\\u0000-\\U7fffffff]x", A | ICASE), OKAY);
    EXPECT_EQ(compile_code("[\\UFFFFFFF0-\\UFFFFFFFF]", A), OKAY);
}

/*
 * Patterns whose compilation once looped for ever (constraints moved round
 * and round a loop of constraints), ran out of memory or took minutes.  Each
 * must finish within a budget of cancel-hook polls (compilation polls as its
 * work grows, so the count measures the work) and give the same answers as
 * an independent engine on a few subjects.
 */
TEST(RegexHostile, ConstraintLoopsAndNestedStarsStayCheap)
{
    const std::vector<std::string> subjects = {"ab b", "", "a", " a", "x\n\ny", "ab\n\nc"};
    const std::string anchors10 = [] {
        std::string p;
        for (int i = 0; i < 10; i++)
            p += "^$";
        return p;
    }();
    const struct {
        std::string pattern;
        int flags;
        std::vector<std::string> expect; /* one per subject */
    } cases[] = {
        {"($)*\\m", A,
         {"(0,0)(-1,-1)", "nomatch", "(0,0)(-1,-1)", "(1,1)(-1,-1)", "(0,0)(-1,-1)",
          "(0,0)(-1,-1)"}},
        {"(?:$)*\\M", A, {"(2,2)", "nomatch", "(1,1)", "(2,2)", "(1,1)", "(2,2)"}},
        {"($)+\\m", A, {"nomatch", "nomatch", "nomatch", "nomatch", "nomatch", "nomatch"}},
        {"(?:$$)*\\m", A, {"(0,0)", "nomatch", "(0,0)", "(1,1)", "(0,0)", "(0,0)"}},
        {"(?:$)*\\A", A, {"(0,0)", "(0,0)", "(0,0)", "(0,0)", "(0,0)", "(0,0)"}},
        {"($)*[[:<:]]", E,
         {"(0,0)(-1,-1)", "nomatch", "(0,0)(-1,-1)", "(1,1)(-1,-1)", "(0,0)(-1,-1)",
          "(0,0)(-1,-1)"}},
        {"(^)*[[:>:]]", E,
         {"(2,2)(-1,-1)", "nomatch", "(1,1)(-1,-1)", "(2,2)(-1,-1)", "(1,1)(-1,-1)",
          "(2,2)(-1,-1)"}},
        {"(\\m)*", A,
         {"(0,0)(-1,-1)", "(0,0)(-1,-1)", "(0,0)(-1,-1)", "(0,0)(-1,-1)", "(0,0)(-1,-1)",
          "(0,0)(-1,-1)"}},
        {"(\\y)*", A,
         {"(0,0)(-1,-1)", "(0,0)(-1,-1)", "(0,0)(-1,-1)", "(0,0)(-1,-1)", "(0,0)(-1,-1)",
          "(0,0)(-1,-1)"}},
        {"(\\m|a)*", A,
         {"(0,1)(0,1)", "(0,0)(-1,-1)", "(0,1)(0,1)", "(0,0)(-1,-1)", "(0,0)(-1,-1)",
          "(0,1)(0,1)"}},
        {"b{1,2}($^){1,}b", A,
         {"nomatch", "nomatch", "nomatch", "nomatch", "nomatch", "nomatch"}},
        {anchors10, A | NEWLINE_ANCHOR,
         {"nomatch", "(0,0)", "nomatch", "nomatch", "(2,2)", "(3,3)"}},
        {"(((((a*)*)*)*)*)*b", A,
         {"(0,2)(0,1)(0,1)(0,1)(0,1)(0,1)", "nomatch", "nomatch", "nomatch", "nomatch",
          "(0,2)(0,1)(0,1)(0,1)(0,1)(0,1)"}},
    };
    for (const auto &c : cases) {
        for (size_t i = 0; i < subjects.size(); i++) {
            set_cancel_after(5000);
            EXPECT_EQ(run(c.pattern, c.flags, subjects[i]), c.expect[i])
                << "pattern \"" << c.pattern << "\" subject \"" << subjects[i] << "\"";
        }
    }
    clear_cancel_hook();

    /* and the work grows polynomially with the pattern: doubling the
     * anchors at most quadruples it (give or take), where it once doubled
     * with every pair */
    std::string anchors = "^$";
    long before = 0;
    for (int n = 1; n <= 64; n *= 2) {
        set_cancel_after(1L << 40);
        EXPECT_EQ(compile_code(anchors, A | NEWLINE_ANCHOR), OKAY);
        if (n >= 4) {
            EXPECT_LT(cancel_polls(), 5 * before) << n << " pairs";
        }
        before = cancel_polls();
        anchors += anchors;
    }
    clear_cancel_hook();
}

/* The hook may stop a compilation at any of its polls, whatever phase is
 * running, and what was built so far is released. */
TEST(RegexHostile, CancelAtAnyPointOfCompilation)
{
    const struct {
        const char *pattern;
        int flags;
    } cases[] = {
        {"(((a*)*)*)*b", A},          /* mostly empty arcs */
        {"(\\m|a)*x", A},            /* a loop of constraints */
        {"^$^$^$^$", A | NEWLINE},    /* constraints moved both ways */
        {"(x)?\\1?y(?=a)", A},       /* a back reference and a lookahead */
        {"[[:alpha:]]+@[a-z]{2,4}", A}, /* colors and repetition */
    };
    for (const auto &c : cases) {
        set_cancel_after(1L << 40);
        ASSERT_EQ(compile_code(c.pattern, c.flags), OKAY) << c.pattern;
        long total = cancel_polls();
        for (long k = 0; k < total; k++) {
            set_cancel_after(k);
            EXPECT_EQ(compile_code(c.pattern, c.flags), CANCEL) << c.pattern << " after " << k;
        }
    }
    clear_cancel_hook();
}

TEST(RegexHostile, CancelHookStopsWork)
{
    /* a long backtracking search: every split of the a's is tried */
    const std::string subject = "x" + std::string(501, 'a') + "b";
    EXPECT_EQ(run("x(a*)\\1b", A, subject), "nomatch");
    set_cancel_after(1000);
    EXPECT_EQ(run("x(a*)\\1b", A, subject), "exec error 19");
    EXPECT_GT(cancel_polls(), 1000);

    /* compilation of a large repetition */
    set_cancel_after(3);
    EXPECT_EQ(compile_code("((a{255}){255}){20}", A), CANCEL);

    /* a hook that never fires changes nothing */
    set_cancel_after(1L << 40);
    EXPECT_EQ(run("(a|b)\\1", A, "abb"), "(1,3)(1,2)");
    clear_cancel_hook();
}

} // namespace
