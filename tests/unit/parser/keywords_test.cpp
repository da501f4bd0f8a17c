// The keyword table shared by the scanner and the client programs.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "port/keywords.h"

namespace
{

// Checks the keyword table as a whole and then the lookup that searches it. The first test walks
// the entries in order, verifying sorting, code range, categories and that each name finds its own
// entry; the second tries chosen words in mixed case, near misses and overlong input.
TEST(Keywords, TableIsSortedWithOneCodePerKeyword)
{
    ASSERT_EQ(ScanKeywordsCount, 334);
    std::set<int> codes;
    int per_category[4] = {0, 0, 0, 0};
    for (int i = 0; i < ScanKeywordsCount; i++) {
        const ScanKeyword &k = ScanKeywords[i];
        if (i > 0) {
            // Strictly less, so this rules out duplicate names as well as wrong order.
            EXPECT_LT(strcmp(ScanKeywords[i - 1].name, k.name), 0) << k.name;
        }
        // The range 258 to 591 holds exactly 334 values, so together with the check for 334
        // distinct codes below it proves that no code in the range is unused.
        EXPECT_GE(k.value, 258) << k.name;
        EXPECT_LE(k.value, 591) << k.name;
        codes.insert(k.value);
        // The category indexes per_category, so a value out of range must stop the test before the
        // increment.
        ASSERT_GE(k.category, 0);
        ASSERT_LE(k.category, 3);
        per_category[k.category]++;
        // Compares addresses: the lookup must return the table's own entry, not a copy or another
        // entry with equal contents.
        EXPECT_EQ(ScanKeywordLookup(k.name), &k);
    }
    EXPECT_EQ(codes.size(), 334u);
    EXPECT_EQ(per_category[UNRESERVED_KEYWORD], 204);
    EXPECT_EQ(per_category[COL_NAME_KEYWORD], 37);
    EXPECT_EQ(per_category[TYPE_FUNC_NAME_KEYWORD], 20);
    EXPECT_EQ(per_category[RESERVED_KEYWORD], 73);
}

TEST(Keywords, Lookup)
{
    // Words are matched whole and without regard to ASCII case: prepare and prepared are separate
    // entries, while selec and selectx find nothing. Bytes outside ASCII must not be folded or
    // skipped into a match. The category is ignored where found is null.
    static const struct {
        const char *word;
        const char *found; // null: not a keyword
        int category;
    } cases[] = {
        {"SELECT", "select", RESERVED_KEYWORD},
        {"select", "select", RESERVED_KEYWORD},
        {"SeLeCt", "select", RESERVED_KEYWORD},
        {"preserve", "preserve", UNRESERVED_KEYWORD},
        {"prepare", "prepare", UNRESERVED_KEYWORD},
        {"prepared", "prepared", UNRESERVED_KEYWORD},
        {"newbase", "newbase", UNRESERVED_KEYWORD},
        {"nonewbase", "nonewbase", UNRESERVED_KEYWORD},
        {"NEWROLE", "newrole", UNRESERVED_KEYWORD},
        {"nonewrole", "nonewrole", UNRESERVED_KEYWORD},
        {"chain", "chain", UNRESERVED_KEYWORD},
        {"collate", "collate", RESERVED_KEYWORD},
        {"abort", "abort", UNRESERVED_KEYWORD},
        {"zone", "zone", UNRESERVED_KEYWORD},
        {"between", "between", TYPE_FUNC_NAME_KEYWORD},
        {"varchar", "varchar", COL_NAME_KEYWORD},
        {"selec", nullptr, 0},
        {"selectx", nullptr, 0},
        {"", nullptr, 0},
        {"s\xC3\xA9lect", nullptr, 0},
        {"SELECT\xC0", nullptr, 0},
    };
    for (const auto &c : cases) {
        const ScanKeyword *k = ScanKeywordLookup(c.word);
        if (c.found == nullptr) {
            EXPECT_EQ(k, nullptr) << c.word;
        } else {
            // Ends the test on a null result, since the next checks dereference k.
            ASSERT_NE(k, nullptr) << c.word;
            EXPECT_STREQ(k->name, c.found);
            EXPECT_EQ(k->category, c.category) << c.word;
        }
    }

    // Long words are rejected before they are copied for folding.
    EXPECT_EQ(ScanKeywordLookup(std::string(64, 'a').c_str()), nullptr);
    EXPECT_EQ(ScanKeywordLookup(std::string(100000, 'S').c_str()), nullptr);
}

} // namespace
