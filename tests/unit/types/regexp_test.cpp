/*
 * Regular expressions in SQL: the match operators, substring, replacement
 * with its options and escapes, similar_escape, the compiled-pattern cache
 * (order, eviction, failed compilations), the flavour setting, and cancels
 * during compilation and matching.
 */
#include "server/foundation/errcodes.h"
#include "server/foundation/miscadmin.h"
#include "server/types/name.h"
#include "server/types/regexp.h"
#include "tests/support/zq_test.h"
#include "tests/unit/types/text_call.h"
#include "tests/unit/types/text_test_util.h"

namespace
{

bool matches(Oid fn, const std::string &s, const std::string &p)
{
    return DatumGetBool(call(fn, vl(s), vl(p)));
}

/* A call with possibly null text arguments (nullptr is null); "NULL" for a
 * null result. */
std::string call_nullable(ZQFunction fn, std::initializer_list<const char *> args)
{
    FunctionCallInfoData fcinfo;
    InitFunctionCallInfoData(fcinfo, nullptr, (int16)args.size(), nullptr, nullptr);
    int i = 0;
    for (const char *a : args) {
        fcinfo.argnull[i] = a == nullptr;
        fcinfo.arg[i++] = a == nullptr ? (Datum)0 : vl(a);
    }
    Datum result = fn(&fcinfo);
    return fcinfo.isnull ? "NULL" : vl_bytes(result);
}

std::string replace(const std::string &s, const std::string &p, const std::string &r,
                    const char *opts = nullptr)
{
    Datum d = opts == nullptr ? call(F_TEXTREGEXREPLACE_NOOPT, vl(s), vl(p), vl(r))
                              : OidFunctionCall4(F_TEXTREGEXREPLACE, vl(s), vl(p), vl(r),
                                                 vl(opts));
    return vl_bytes(d);
}

/* The cache's patterns, most recently used first, with their flags. */
std::vector<std::string> cache_contents()
{
    std::vector<std::string> out;
    for (int i = 0; i < RE_cache_entries(); i++) {
        int flags;
        const text *t = RE_cache_entry(i, &flags);
        out.push_back(std::string(VARDATA((text *)t), VARSIZE(t) - VARHDRSZ) + "/" +
                      std::to_string(flags));
    }
    return out;
}

std::string key(const std::string &pattern, int flags = ZQ_REG_ADVANCED)
{
    return pattern + "/" + std::to_string(flags);
}

/* Sets the setting regex_flavor for the life of the object. */
struct Flavor {
    explicit Flavor(const char *name)
    {
        EXPECT_TRUE(set_config_option("regex_flavor", name, GUC_USER, GUC_S_SESSION, false, true));
    }
    ~Flavor() { set_config_option("regex_flavor", "advanced", GUC_USER, GUC_S_SESSION, false, true); }
};

} // namespace

TEST(Regexp, MatchOperators)
{
    struct {
        std::string s, p;
        bool eq, ieq;
    } cases[] = {
        {"foobar", "o+b", true, true},   {"foobar", "^b", false, false},
        {"FOOBAR", "foo", false, true},  {"abc", "", true, true},
        {"a.c", "a\\.c", true, true},    {"abc", "a\\.c", false, false},
        {"abab", "^(ab)\\1$", true, true},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.s + " ~ " + c.p);
        EXPECT_EQ(matches(F_TEXTREGEXEQ, c.s, c.p), c.eq);
        EXPECT_EQ(matches(F_TEXTREGEXNE, c.s, c.p), !c.eq);
        EXPECT_EQ(matches(F_TEXTICREGEXEQ, c.s, c.p), c.ieq);
        EXPECT_EQ(matches(F_TEXTICREGEXNE, c.s, c.p), !c.ieq);
    }

    NameData n;
    namestrcpy(&n, "zq_Class");
    EXPECT_TRUE(DatumGetBool(call(F_NAMEREGEXEQ, PointerGetDatum(&n), vl("^zq_C"))));
    EXPECT_FALSE(DatumGetBool(call(F_NAMEREGEXEQ, PointerGetDatum(&n), vl("s{3}"))));
    EXPECT_TRUE(DatumGetBool(call(F_NAMEREGEXNE, PointerGetDatum(&n), vl("class"))));
    EXPECT_TRUE(DatumGetBool(call(F_NAMEICREGEXEQ, PointerGetDatum(&n), vl("class$"))));
    EXPECT_FALSE(DatumGetBool(call(F_NAMEICREGEXNE, PointerGetDatum(&n), vl("CLASS"))));

    /* Characters of the database encoding, not bytes. */
    DatabaseEncoding utf8(ZQ_UTF8);
    EXPECT_TRUE(matches(F_TEXTREGEXEQ, "\xc3\xa9t\xc3\xa9", "^.t.$"));
}

TEST(Regexp, InvalidPatterns)
{
    struct {
        const char *pattern;
        int sqlstate;
        const char *message;
    } cases[] = {
        {"a(b", ERRCODE_INVALID_REGULAR_EXPRESSION,
         "invalid regular expression: parentheses () not balanced"},
        {"[a", ERRCODE_INVALID_REGULAR_EXPRESSION,
         "invalid regular expression: brackets [] not balanced"},
        {"*", ERRCODE_INVALID_REGULAR_EXPRESSION,
         "invalid regular expression: quantifier operand invalid"},
        /* past the engine's size limits: too complex rather than invalid */
        {"(((a{10}){10}){10}){101}", ERRCODE_STATEMENT_TOO_COMPLEX,
         "invalid regular expression: regular expression is too complex"},
    };
    for (auto &c : cases)
        EXPECT_ZQ_ERROR(matches(F_TEXTREGEXEQ, "a", c.pattern), c.sqlstate, c.message);
}

TEST(Regexp, Substring)
{
    struct {
        const char *s, *p, *want;
    } cases[] = {
        {"foobar", "o.b", "oob"},
        {"foobar", "o(b)", "b"},
        {"foobar", "x", "NULL"},
        {"foobar", "(x)?bar", "bar"}, /* the group took no part: the whole match */
        {"foobar", "", ""},
    };
    for (auto &c : cases)
        EXPECT_EQ(call_nullable(textregexsubstr, {c.s, c.p}), c.want) << c.s << " " << c.p;

    /* Positions count characters. */
    DatabaseEncoding utf8(ZQ_UTF8);
    EXPECT_EQ(call_nullable(textregexsubstr, {"\xc3\xa9x\xc3\xa8y", "x(.)"}), "\xc3\xa8");
}

TEST(Regexp, Replace)
{
    struct {
        const char *s, *p, *r, *opts, *want;
    } cases[] = {
        {"foobarbar", "b..", "X", nullptr, "fooXbar"},
        {"foobarbar", "b..", "X", "g", "fooXX"},
        {"fooBARbar", "b..", "X", "gi", "fooXX"},
        {"fooBARbar", "b..", "X", "i", "fooXbar"},
        {"fooBARbar", "b..", "X", "", "fooBARX"},
        {"abc", "x", "y", "g", "abc"},
        {"abc", "(b)", "[\\1\\1]", nullptr, "a[bb]c"},
        {"abc", "b", "<\\&>", nullptr, "a<b>c"},
        {"abc", "b", "\\\\", nullptr, "a\\c"},
        {"abc", "b", "x\\", nullptr, "ax\\c"},  /* a trailing backslash stays */
        {"abc", "b", "\\q", nullptr, "a\\qc"},  /* an unknown escape stays */
        {"abc", "(b)", "\\2", nullptr, "ac"},   /* a group that does not exist */
        {"abc", "", "-", "g", "-a-b-c-"},        /* empty matches: before each and at the end */
        {"abc", "x*", "-", nullptr, "-abc"},
    };
    for (auto &c : cases)
        EXPECT_EQ(replace(c.s, c.p, c.r, c.opts), c.want)
            << c.s << " " << c.p << " " << c.r << " " << (c.opts ? c.opts : "-");

    EXPECT_ZQ_ERROR(replace("abc", "b", "x", "gx"), ERRCODE_INVALID_PARAMETER_VALUE,
                    "invalid option of regexp_replace: x");

    DatabaseEncoding utf8(ZQ_UTF8);
    EXPECT_EQ(replace("\xc3\xa9x\xc3\xa9x", "x", "\xe2\x82\xac", "g"),
              "\xc3\xa9\xe2\x82\xac\xc3\xa9\xe2\x82\xac");
    EXPECT_EQ(replace("\xc3\xa9xy", "(x)(y)", "\\2\\1", nullptr), "\xc3\xa9yx");
}

TEST(Regexp, SimilarEscape)
{
    struct {
        const char *pattern, *escape, *want;
    } cases[] = {
        {"a%b_c", nullptr, "^a.*b.c$"},
        {"a#\"b#\"c", "#", "^a(b)c$"},
        {"a.b", nullptr, "^a\\.b$"},
        {"a?{", nullptr, "^a\\?\\{$"},
        {"a|b*", nullptr, "^a|b*$"},
        {"\\%", nullptr, "^\\%$"},        /* escaped by backslash: literal */
        {"\\", "", "^\\\\$"},             /* no escape: the backslash is literal */
        {"a#", "#", "^a$"},               /* an escape at the end yields nothing */
        {"", nullptr, "^$"},
        {nullptr, nullptr, "NULL"},
        {nullptr, "#", "NULL"},
    };
    for (auto &c : cases)
        EXPECT_EQ(call_nullable(similar_escape, {c.pattern, c.escape}), c.want)
            << (c.pattern ? c.pattern : "NULL");

    ErrorData *e = zq_catch_error([] { call_nullable(similar_escape, {"a", "ab"}); });
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(zq_sqlstate_text(e->sqlerrcode), "22025");
    EXPECT_STREQ(e->message, "invalid escape string");
    EXPECT_STREQ(e->hint, "Escape string must be empty or one character.");
    FreeErrorData(e);

    /* SUBSTRING ... SIMILAR ... ESCAPE: the quoted group is returned. */
    std::string p = call_nullable(similar_escape, {"a#\"b#\"c", "#"});
    EXPECT_EQ(call_nullable(textregexsubstr, {"abc", p.c_str()}), "b");
    EXPECT_TRUE(matches(F_TEXTREGEXEQ, "abxxc", call_nullable(similar_escape, {"ab%c", nullptr})));
    EXPECT_FALSE(matches(F_TEXTREGEXEQ, "zabc", call_nullable(similar_escape, {"ab%c", nullptr})));
}

TEST(Regexp, CacheOrderAndEviction)
{
    std::vector<std::string> patterns;
    for (int i = 0; i < 33; i++)
        patterns.push_back("^cache" + std::to_string(i) + "$");
    for (int i = 0; i < 32; i++)
        RE_compile_and_cache((text *)DatumGetPointer(vl(patterns[i])), ZQ_REG_ADVANCED);
    std::vector<std::string> full = cache_contents();
    ASSERT_EQ(full.size(), 32u);
    EXPECT_EQ(full.front(), key(patterns[31]));
    EXPECT_EQ(full.back(), key(patterns[0]));

    /* A use moves the entry to the front. */
    RE_compile_and_cache((text *)DatumGetPointer(vl(patterns[5])), ZQ_REG_ADVANCED);
    EXPECT_EQ(cache_contents().front(), key(patterns[5]));
    EXPECT_EQ(cache_contents().size(), 32u);

    /* A failed compilation leaves the cache as it was. */
    std::vector<std::string> before = cache_contents();
    EXPECT_ZQ_ERROR(matches(F_TEXTREGEXEQ, "x", "(unbalanced"),
                    ERRCODE_INVALID_REGULAR_EXPRESSION,
                    "invalid regular expression: parentheses () not balanced");
    EXPECT_EQ(cache_contents(), before);

    /* The 33rd evicts the least recently used, which compiles afresh. */
    RE_compile_and_cache((text *)DatumGetPointer(vl(patterns[32])), ZQ_REG_ADVANCED);
    std::vector<std::string> after = cache_contents();
    EXPECT_EQ(after.front(), key(patterns[32]));
    EXPECT_EQ(std::count(after.begin(), after.end(), key(patterns[0])), 0);
    EXPECT_TRUE(matches(F_TEXTREGEXEQ, "cache0", patterns[0]));
    EXPECT_EQ(cache_contents().front(), key(patterns[0]));
    EXPECT_EQ(cache_contents().size(), 32u);

    /* Flags and trailing blanks make other keys. */
    EXPECT_TRUE(matches(F_TEXTICREGEXEQ, "CACHE0", patterns[0]));
    EXPECT_EQ(cache_contents()[0], key(patterns[0], ZQ_REG_ADVANCED | ZQ_REG_ICASE));
    EXPECT_EQ(cache_contents()[1], key(patterns[0]));
    EXPECT_FALSE(matches(F_TEXTREGEXEQ, "cache0", patterns[0] + " "));
    EXPECT_EQ(cache_contents()[0], key(patterns[0] + " "));
}

TEST(Regexp, FlavorSetting)
{
    build_guc_variables(); /* the settings by name; no value changes */
    EXPECT_ZQ_ERROR(set_config_option("regex_flavor", "perl", GUC_USER, GUC_S_SESSION, false, true),
                    ERRCODE_INVALID_PARAMETER_VALUE,
                    "invalid value for parameter \"regex_flavor\": \"perl\"");
    EXPECT_STREQ(assign_regex_flavor("ExTended", false, GUC_S_SESSION), "ExTended");
    EXPECT_EQ(regex_flavor, ZQ_REG_ADVANCED); /* only checked */

    EXPECT_TRUE(matches(F_TEXTREGEXEQ, "aaa", "^a+$"));
    EXPECT_TRUE(matches(F_TEXTREGEXEQ, "a1", "^a\\d$"));
    {
        Flavor basic("BASIC");
        EXPECT_EQ(regex_flavor, ZQ_REG_BASIC);
        /* + is literal in the basic syntax */
        EXPECT_FALSE(matches(F_TEXTREGEXEQ, "aaa", "^a+$"));
        EXPECT_TRUE(matches(F_TEXTREGEXEQ, "a+", "^a+$"));
    }
    {
        Flavor extended("extended");
        EXPECT_EQ(regex_flavor, ZQ_REG_EXTENDED);
        EXPECT_TRUE(matches(F_TEXTREGEXEQ, "aaa", "^a+$"));
        /* \d is an advanced escape: here the backslash makes a plain d */
        EXPECT_FALSE(matches(F_TEXTREGEXEQ, "a1", "^a\\d$"));
        EXPECT_TRUE(matches(F_TEXTREGEXEQ, "ad", "^a\\d$"));
    }
    EXPECT_EQ(regex_flavor, ZQ_REG_ADVANCED);
}

/* A cancel pending while a pattern compiles, or while a back-reference
 * match runs, ends it with the cancel error; the cache is unchanged. */
TEST(Regexp, CancelEndsCompilationAndMatching)
{
    const std::string pattern = "^(a*)*\\1b$";
    EXPECT_FALSE(matches(F_TEXTREGEXEQ, "aaaa", pattern)); /* compiled and cached */
    std::vector<std::string> before = cache_contents();

    InterruptPending = true;
    QueryCancelPending = true;
    EXPECT_ZQ_ERROR(matches(F_TEXTREGEXEQ, std::string(40, 'a'), pattern),
                    ERRCODE_QUERY_CANCELED, "canceling statement due to user request");
    EXPECT_FALSE(QueryCancelPending);

    InterruptPending = true;
    QueryCancelPending = true;
    EXPECT_ZQ_ERROR(matches(F_TEXTREGEXEQ, "x", "^(b+)\\1never-compiled$"),
                    ERRCODE_QUERY_CANCELED, "canceling statement due to user request");
    EXPECT_EQ(cache_contents(), before);

    /* Held interrupts are not serviced: the match runs to its end. */
    InterruptPending = true;
    QueryCancelPending = true;
    HOLD_INTERRUPTS();
    EXPECT_FALSE(matches(F_TEXTREGEXEQ, "aaaa", pattern));
    RESUME_INTERRUPTS();
    InterruptPending = false;
    QueryCancelPending = false;
}
