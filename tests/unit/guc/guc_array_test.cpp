// Per-database and per-role settings kept as text arrays: applying them
// at connection start, adding and deleting an entry by canonical name.
#include <gtest/gtest.h>

#include <string>

#include "server/foundation/guc.h"
#include "server/foundation/memutils.h"
#include "server/types/array.h"
#include "server/types/varlena.h"
#include "tests/support/zq_test.h"
#include "tests/unit/guc/guc_test_util.h"

namespace
{

// Settings are held as a text array of "name=value" elements, and these tests run ProcessGUCArray,
// GUCArrayAdd and GUCArrayDelete over such arrays. The settings helper builds an array from
// literals and items flattens a result into one string, so order and content are compared
// together. Both pass this type with the same element layout (length -1, not by value, alignment
// 'i'), which must stay in step or the elements would be read wrongly.
const Oid TEXT = 25;

class GucArrayTest : public testing::Test
{
  protected:
    void SetUp() override { start_guc_test(true); }
    void TearDown() override { SetUserId(InvalidOid); }

    static ArrayValue *settings(std::initializer_list<const char *> items)
    {
        std::vector<Datum> d;
        for (const char *s : items)
            d.push_back(PointerGetDatum(text_from_bytes(s, (int)strlen(s))));
        return construct_array(d.data(), (int)d.size(), TEXT, -1, false, 'i');
    }

    // The elements, joined by "|".
    static std::string items(ArrayValue *a)
    {
        // Null gets its own text because deleting the last entry yields a null array, not an empty
        // one.
        if (a == nullptr)
            return "(null)";
        Datum *elems;
        int n;
        deconstruct_array(a, TEXT, -1, false, 'i', &elems, &n);
        std::string out;
        for (int i = 0; i < n; i++) {
            text *t = (text *)DatumGetPointer(elems[i]);
            // The length comes from the value itself, since a text value need not end in a zero
            // byte.
            out += (i ? "|" : "") + std::string(VARDATA(t), VARDATA_LEN(t));
        }
        return out;
    }

    static std::string get(const char *name) { return GetConfigOption(name); }
};

TEST_F(GucArrayTest, ProcessAppliesEveryParsableEntry)
{
    // "garbage" has no equals sign. It is passed over, and the entry behind it must still be
    // applied.
    ProcessGUCArray(settings({"work_mem=2048", "garbage", "enable_seqscan=off"}), GUC_S_USER);
    EXPECT_EQ(get("work_mem"), "2048");
    EXPECT_EQ(get("enable_seqscan"), "off");
}

TEST_F(GucArrayTest, AddReplacesByCanonicalName)
{
    ArrayValue *a = GUCArrayAdd(nullptr, "work_mem", "2048");
    EXPECT_EQ(items(a), "work_mem=2048");
    a = GUCArrayAdd(a, "enable_seqscan", "off");
    EXPECT_EQ(items(a), "work_mem=2048|enable_seqscan=off");
    // sort_mem is the old name of work_mem: the entry of work_mem is replaced.
    a = GUCArrayAdd(a, "sort_mem", "4096");
    EXPECT_EQ(items(a), "work_mem=4096|enable_seqscan=off");
    // A prefix of another name is not that name.
    a = GUCArrayAdd(settings({"work_memory=1"}), "work_mem", "64");
    EXPECT_EQ(items(a), "work_memory=1|work_mem=64");

    EXPECT_ZQ_ERROR(GUCArrayAdd(nullptr, "no_such_setting", "1"), ERRCODE_UNDEFINED_OBJECT,
                    "unrecognized configuration parameter \"no_such_setting\"");
    EXPECT_EQ(get("work_mem"), "1024") << "adding only checks the value";
}

TEST_F(GucArrayTest, DeleteRemovesEveryEntryOfTheName)
{
    ArrayValue *a = settings({"work_mem=2048", "enable_seqscan=off", "work_mem=8"});
    // The old name is resolved first, so both work_mem entries go, the first and the last,
    // although neither is spelled sort_mem.
    EXPECT_EQ(items(GUCArrayDelete(a, "sort_mem")), "enable_seqscan=off");
    EXPECT_EQ(items(GUCArrayDelete(settings({"work_mem=1"}), "work_mem")), "(null)");
    EXPECT_EQ(items(GUCArrayDelete(nullptr, "work_mem")), "(null)");
    EXPECT_ZQ_ERROR(GUCArrayDelete(a, "no_such_setting"), ERRCODE_UNDEFINED_OBJECT,
                    "unrecognized configuration parameter \"no_such_setting\"");
}

} // namespace
