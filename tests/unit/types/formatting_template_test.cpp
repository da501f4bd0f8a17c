// Templates of the formatting functions: keyword lookup and the picture
// parser, the number-template description and its errors, and the two
// caches of parsed templates.
#include <string>
#include <vector>

#include "server/types/formatting_internal.h"
#include "tests/unit/types/formatting_test.h"

using namespace zq_formatting;

namespace
{

// The nodes as text: keywords in brackets with their suffix bits, literals
// as they are.
std::string describe(const TemplateNode *n)
{
    // The walk has no length to go by and relies on the end node, so the array must be terminated
    // even for an empty template.
    std::string s;
    for (; n->type != NODE_TYPE_END; n++) {
        if (n->type == NODE_TYPE_CHAR) {
            s += n->character;
            continue;
        }
        // A node that is neither the end nor a literal must have its key set, as it is read here
        // unchecked. The suffix is a sum of bits: FMDDth gives 5, which is 1 for FM plus 4 for th.
        s += "[" + std::string(n->key->name);
        if (n->suffix != 0)
            s += "/" + std::to_string(n->suffix);
        s += "]";
    }
    return s;
}

std::string parse_dch(const std::string &tmpl)
{
    // A template gives at most one node per byte, when it is all literals, plus the end node.
    std::vector<TemplateNode> nodes(tmpl.size() + 1);
    parse_format(nodes.data(), tmpl.c_str(), DCH_keywords, DCH_suff, DCH_index, DCH_TYPE, nullptr);
    return describe(nodes.data());
}

// The description is cleared first because tests reuse one NUMDesc, and flags or counts of the
// previous template would otherwise remain.
std::string parse_num(const std::string &tmpl, NUMDesc *num)
{
    std::vector<TemplateNode> nodes(tmpl.size() + 1);
    *num = NUMDesc{};
    // No suffix table is passed, so FM and th come out as keyword nodes of their own here, where a
    // date template folds them into the suffix bits.
    parse_format(nodes.data(), tmpl.c_str(), NUM_keywords, nullptr, NUM_index, NUM_TYPE, num);
    return describe(nodes.data());
}

// Goes through the whole function call, so the template passes through the number cache, which
// parse_num bypasses.
std::string int4_to_char_of(int32 value, const std::string &fmt)
{
    return format_with(int4_to_char, Int32GetDatum(value), fmt);
}

TEST(FormattingTemplate, DateTimeTemplatesParse)
{
    // Matching is greedy from the left and the rest is parsed again: DDDD is DDD and then D, and
    // Y,YYYY is Y,YYY and then Y.
    const struct {
        const char *tmpl;
        const char *nodes;
    } cases[] = {
        {"HH24MI", "[HH24][MI]"},
        {"HHMI", "[HH][MI]"},
        {"DDD", "[DDD]"},
        {"DDDD", "[DDD][D]"},
        {"Y,YYYY", "[Y,YYY][Y]"},
        {"Month MONTH month", "[Month] [MONTH] [month]"},
        {"mONTH", "mONTH"}, // keywords are case-sensitive
        {"yyyy-mm-dd", "[yyyy]-[mm]-[dd]"},
        {"~YYYY", "~[YYYY]"},
        {"\"YYYY\"", "YYYY"},
        {"\\\"YYYY", "\"[YYYY]"},     // an escaped quote is a literal
        {"\\YYYY", "\\[YYYY]"},       // a backslash before anything else stays
        {"\"abc", "abc"},             // an unclosed quote runs to the end
        {"\"a\\\"b\"YY", "a\"b[YY]"}, // an escaped quote inside quotes
        {"\"a\\\\b\"", "a\\b"},       // an escaped backslash inside quotes
        {"FMDDth", "[DD/5]"},
        {"fmMonth", "[Month/1]"},
        {"HH12TH", "[HH12/2]"},
        {"DDSPTH", "[DD/8]TH"}, // one postfix suffix per keyword
        {"FM-", "-"},           // a prefix without a keyword is dropped
        {"FM", ""},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parse_dch(c.tmpl), c.nodes) << c.tmpl;
}

TEST(FormattingTemplate, KeywordLookupTakesTheLongestKeyword)
{
    // The text need only begin with the keyword, so HH2 falls back to HH and Y,YY to Y. The byte
    // 0x80 lies outside ASCII and must give no match instead of indexing past the table.
    const struct {
        const char *text;
        const char *keyword; // null: none
    } cases[] = {
        {"HH24:", "HH24"},  {"HH2", "HH"},      {"MONTHS", "MONTH"},
        {"MONDAY", "MON"},  {"Y,YY", "Y"},      {"iyyy", "iyyy"},
        {"mOnth", nullptr}, {" YYYY", nullptr}, {"\x80YY", nullptr},
    };
    for (const auto &c : cases) {
        const FormatKeyword *k = index_seq_search(c.text, DCH_keywords, DCH_index);
        // A null result is handled apart because it has no name to read; the conditional below
        // keeps an unexpected miss a plain failure instead of a crash.
        if (c.keyword == nullptr)
            EXPECT_EQ(k, nullptr) << c.text;
        else
            EXPECT_STREQ(k ? k->name : "(none)", c.keyword) << c.text;
    }
    EXPECT_STREQ(index_seq_search("PR", NUM_keywords, NUM_index)->name, "PR");
    // SG must win over S, its own prefix, or the G would be parsed as a group separator.
    EXPECT_STREQ(index_seq_search("SGx", NUM_keywords, NUM_index)->name, "SG");
    EXPECT_STREQ(index_seq_search("S9", NUM_keywords, NUM_index)->name, "S");
}

TEST(FormattingTemplate, NumberTemplatesDescribeThemselves)
{
    NUMDesc num;
    // G and D are not digit positions, so pre is 1 + 3 and post is 2. D sets the locale decimal
    // flag besides the plain one.
    EXPECT_EQ(parse_num("9G999D99", &num), "[9][G][9][9][9][D][9][9]");
    EXPECT_EQ(num.pre, 4);
    EXPECT_EQ(num.post, 2);
    EXPECT_EQ(num.flag, NUM_F_DECIMAL | NUM_F_LDECIMAL);
    EXPECT_TRUE(num.need_locale);

    EXPECT_EQ(parse_num("FM0099.990th", &num), "[FM][0][0][9][9][.][9][9][0][th]");
    EXPECT_EQ(num.flag, NUM_F_FILLMODE | NUM_F_ZERO | NUM_F_DECIMAL);
    // Positions count digits from 1 across the decimal point and skip the point itself: the first
    // 0 is position 1 and the last is position 7, four before the point and three after.
    EXPECT_EQ(num.zero_start, 1);
    EXPECT_EQ(num.zero_end, 7);
    EXPECT_FALSE(num.need_locale);

    parse_num("99V999", &num);
    EXPECT_EQ(num.pre, 2);
    // Digits behind V are counted in multi, the power of ten to multiply by, and leave pre at 2.
    EXPECT_EQ(num.multi, 3);

    parse_num("99S", &num);
    // An S with no decimal point before it is anchored to the integer digits, here after 2 of
    // them; once a point has been seen, as in 9.9S below, it belongs after the fraction.
    EXPECT_EQ(num.lsign, NUM_LSIGN_PRE);
    EXPECT_EQ(num.pre_lsign_num, 2);
    parse_num("9.9S", &num);
    EXPECT_EQ(num.lsign, NUM_LSIGN_POST);
    EXPECT_EQ(parse_num("rn", &num), "[rn]");
    // The flag is the same for either case of RN, so lower case is known only from the keyword
    // node.
    EXPECT_EQ(num.flag, NUM_F_ROMAN);
}

TEST(FormattingTemplate, NumberTemplateErrors)
{
    const int SYNTAX = ERRCODE_SYNTAX_ERROR;
    // The keyword that comes second raises the error, so order picks the message: S9PL complains
    // at PL, PL9S at S.
    const struct {
        const char *tmpl;
        int sqlstate;
        const char *message;
    } cases[] = {
        {"9.9.9", SYNTAX, "multiple decimal points"},
        {"9D9.9", SYNTAX, "multiple decimal points"},
        {"9V9.9", SYNTAX, "cannot use \"V\" and decimal point together"},
        {"9.9V9", SYNTAX, "cannot use \"V\" and decimal point together"},
        {"9PR9", SYNTAX, "\"9\" must be ahead of \"PR\""},
        {"9PR0", SYNTAX, "\"0\" must be ahead of \"PR\""},
        {"9.99EEEE", ERRCODE_FEATURE_NOT_SUPPORTED, "\"E\" is not supported"},
        {"S9MI", SYNTAX, "cannot use \"S\" and \"MI\" together"},
        {"S9PL", SYNTAX, "cannot use \"S\" and \"PL\" together"},
        {"S9SG", SYNTAX, "cannot use \"S\" and \"SG\" together"},
        {"S9PR", SYNTAX, "cannot use \"PR\" and \"S\"/\"PL\"/\"MI\"/\"SG\" together"},
        {"MI9PR", SYNTAX, "cannot use \"PR\" and \"S\"/\"PL\"/\"MI\"/\"SG\" together"},
        {"S9S", SYNTAX, "not unique \"S\""},
        {"PL9S", SYNTAX, "cannot use \"S\" and \"PL\"/\"MI\"/\"SG\"/\"PR\" together"},
        {"9PRS", SYNTAX, "cannot use \"S\" and \"PL\"/\"MI\"/\"SG\"/\"PR\" together"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tmpl);
        // The value 1 plays no part, as the template is refused before any number is laid out.
        EXPECT_ZQ_ERROR(int4_to_char_of(1, c.tmpl), c.sqlstate, c.message);
        // Refused templates are never kept: the same error again.
        EXPECT_EQ(NUM_cache_search(c.tmpl), nullptr);
        EXPECT_ZQ_ERROR(int4_to_char_of(1, c.tmpl), c.sqlstate, c.message);
    }
    // The same errors from a template too long to be cached.
    std::string long_tmpl = std::string(70, '9') + ".9.9";
    // This template has 74 characters and is parsed outside the cache, a separate path that must
    // raise the same error.
    EXPECT_ZQ_ERROR(int4_to_char_of(1, long_tmpl), SYNTAX, "multiple decimal points");
}

// A template no other test uses, so that the cache tests start from
// templates the caches have not seen.
std::string fresh_template(const char *tag, int i, const char *keyword)
{
    // The quotes make the tag and number literal text, so templates differ in their cache key but
    // share one keyword. The tag must be unique to a test because the caches outlive it.
    return "\"" + std::string(tag) + "-" + std::to_string(i) + "\"" + keyword;
}

TEST(FormattingTemplate, DateTimeCacheDropsTheLeastRecentlyUsed)
{
    std::vector<std::string> t;
    // The two extra templates force two evictions. The indexes 17 and 18 below assume 17 cache
    // entries and must change along with DCH_CACHE_FIELDS.
    for (int i = 0; i < DCH_CACHE_FIELDS + 2; i++)
        t.push_back(fresh_template("dch-lru", i, "YYYY"));
    bool shouldFree;
    // Filling the whole cache pushes out what earlier tests left, so the order of ages is known
    // from here on.
    for (int i = 0; i < DCH_CACHE_FIELDS; i++)
        DCH_cache(t[i].c_str(), (int)t[i].size(), &shouldFree);
    for (int i = 0; i < DCH_CACHE_FIELDS; i++)
        EXPECT_NE(DCH_cache_search(t[i].c_str()), nullptr) << i; // ages now in order 0..16

    // The 18th drops the oldest; a hit makes an entry the youngest.
    DCH_cache(t[17].c_str(), (int)t[17].size(), &shouldFree);
    EXPECT_EQ(DCH_cache_search(t[0].c_str()), nullptr);
    // This check is also a step of the test: the hit makes t[1] younger than t[2], so the next
    // insertion drops t[2]. Removing it would change which entry goes.
    EXPECT_NE(DCH_cache_search(t[1].c_str()), nullptr);
    DCH_cache(t[18].c_str(), (int)t[18].size(), &shouldFree);
    EXPECT_NE(DCH_cache_search(t[1].c_str()), nullptr);
    EXPECT_EQ(DCH_cache_search(t[2].c_str()), nullptr);
    for (int i = 3; i < DCH_CACHE_FIELDS + 2; i++)
        EXPECT_NE(DCH_cache_search(t[i].c_str()), nullptr) << i;

    // A cached parse is the parse of the template.
    DCHCacheEntry *ent = DCH_cache_search(t[18].c_str());
    ASSERT_NE(ent, nullptr);
    // The entry belongs to the cache and is not freed. It is compared with a parse made without
    // the cache.
    EXPECT_EQ(describe(ent->format), parse_dch(t[18]));
    EXPECT_EQ(describe(ent->format), "dch-lru-18[YYYY]");
}

TEST(FormattingTemplate, CachesKeepTemplatesUpToTheirLimit)
{
    bool shouldFree;
    // The quoted tag takes 11 characters and YYYY takes 4, which is the 15 subtracted, so the
    // length is exactly the limit.
    std::string longest = "\"dch-limit\"" + std::string(DCH_CACHE_SIZE - 15, 'x') + "YYYY";
    ASSERT_EQ(longest.size(), (size_t)DCH_CACHE_SIZE);
    std::string too_long = longest + "x";
    DCH_cache(longest.c_str(), (int)longest.size(), &shouldFree);
    EXPECT_FALSE(shouldFree);
    EXPECT_NE(DCH_cache_search(longest.c_str()), nullptr);
    TemplateNode *nodes = DCH_cache(too_long.c_str(), (int)too_long.size(), &shouldFree);
    // A template over the limit comes back as an allocated array that the caller must pfree; at
    // the limit the array is the cache's own and must not be freed.
    EXPECT_TRUE(shouldFree);
    EXPECT_EQ(describe(nodes), parse_dch(too_long));
    pfree(nodes);
    EXPECT_EQ(DCH_cache_search(too_long.c_str()), nullptr);

    std::string num64 = "FM" + std::string(NUM_CACHE_SIZE - 2, '9');
    std::string num65 = num64 + "9";
    // FM removes the padding of the 62 positions, so the cached and the uncached template give the
    // same short text.
    EXPECT_EQ(int4_to_char_of(123, num64), "123");
    EXPECT_NE(NUM_cache_search(num64.c_str()), nullptr);
    EXPECT_EQ(int4_to_char_of(123, num65), "123");
    EXPECT_EQ(NUM_cache_search(num65.c_str()), nullptr);
}

TEST(FormattingTemplate, NumberCacheReusesAnEntryEmptiedByAnError)
{
    std::vector<std::string> t;
    for (int i = 0; i < NUM_CACHE_FIELDS; i++)
        t.push_back(fresh_template("num-err", i, "999"));
    // Using the templates in order makes t[0] the oldest. The two blanks before 12 are the sign
    // column and the unused third digit.
    for (int i = 0; i < NUM_CACHE_FIELDS; i++)
        EXPECT_EQ(int4_to_char_of(12, t[i]), "num-err-" + std::to_string(i) + "  12");
    // The refused template took the oldest entry and left it empty; the next
    // new template takes that entry instead of dropping another.
    EXPECT_ZQ_ERROR(int4_to_char_of(1, "\"num-err-bad\"9.9.9"), ERRCODE_SYNTAX_ERROR,
                    "multiple decimal points");
    EXPECT_EQ(NUM_cache_search(t[0].c_str()), nullptr);
    EXPECT_EQ(int4_to_char_of(5, "\"num-err-new\"9"), "num-err-new 5");
    // Had the emptied entry not been reused, the new template would have pushed out t[1], the
    // oldest one left.
    for (int i = 1; i < NUM_CACHE_FIELDS; i++)
        EXPECT_NE(NUM_cache_search(t[i].c_str()), nullptr) << i;
}

TEST(FormattingTemplate, AgesRestartBeforeTheCounterOverflows)
{
    std::string tmpl = fresh_template("dch-age", 0, "DD");
    bool shouldFree;
    DCH_cache(tmpl.c_str(), (int)tmpl.size(), &shouldFree);
    // Set by hand, since reaching the limit by real lookups would take far too many calls.
    DCHCounter = CACHE_COUNTER_LIMIT;
    DCHCacheEntry *ent = DCH_cache_search(tmpl.c_str());
    ASSERT_NE(ent, nullptr);
    // The restart numbers the entries from 1 to n_DCHCache, and the hit then takes the next
    // number. With 17 entries the counter ends at 18 and the entry found is the youngest.
    EXPECT_EQ(DCHCounter, n_DCHCache + 1);
    EXPECT_EQ(ent->age, DCHCounter);
    for (int i = 0; i < n_DCHCache; i++)
        if (&DCHCache[i] != ent) {
            // The other ages follow the slot, not the earlier order of use, so a restart gives up
            // the old recency among them.
            EXPECT_EQ(DCHCache[i].age, i + 1) << i;
        }
}

} // namespace
