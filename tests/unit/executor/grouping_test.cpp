/*
 * Grouping comparisons and tuple hash tables: nulls group together, the
 * "provably different" test skips nulls, new entries are zeroed beyond the
 * row pointer, and a key type without a hash function is refused.
 */
#include "server/catalog/catalog_oids.h"
#include "server/catalog/syscache.h"
#include "server/parser/parse_oper.h"
#include "tests/support/zq_test.h"
#include "tests/unit/executor/exec_test_util.h"

using namespace exec_test;

namespace
{

/* A virtual (int4, int4) row; INT32_MIN stands for null. */
constexpr int32 N = INT32_MIN;

TupleTableSlot *Row(TupleDesc desc, int32 a, int32 b)
{
    TupleTableSlot *slot = MakeSingleTupleTableSlot(desc);
    int32 v[2] = {a, b};
    for (int i = 0; i < 2; i++) {
        slot->values[i] = Int32GetDatum(v[i]);
        slot->isnull[i] = v[i] == N;
    }
    return ExecStoreVirtualTuple(slot);
}

TupleDesc PairDesc(Oid type = INT4OID)
{
    TupleDesc desc = CreateTemplateTupleDesc(2, false);
    TupleDescInitEntry(desc, 1, "a", type, -1, 0);
    TupleDescInitEntry(desc, 2, "b", type, -1, 0);
    return desc;
}

struct GroupEntry {
    TupleHashEntryData head;
    int count;
};

} // namespace

TEST_F(ExecutorTest, GroupingComparisonsWithNulls)
{
    InBackend([] {
        TupleDesc desc = PairDesc();
        AttrNumber cols[2] = {1, 2};
        FmgrInfo *eq = execTuplesMatchPrepare(desc, 2, cols);
        MemoryContext tmp = AllocSetContextCreate(CurrentMemoryContext, "test", 0, 1024, 8192);
        struct {
            int32 a1, b1, a2, b2;
            bool match, unequal;
        } cases[] = {
            {1, N, 1, N, true, false},  /* nulls in the same column group together */
            {1, N, 2, N, false, true},  /* provably different in column a */
            {1, N, 1, 5, false, false}, /* differ only where one side is null */
            {1, 2, 1, 2, true, false},
        };
        for (auto &c : cases) {
            TupleTableSlot *s1 = Row(desc, c.a1, c.b1), *s2 = Row(desc, c.a2, c.b2);
            EXPECT_EQ(execTuplesMatch(s1, s2, 2, cols, eq, tmp), c.match) << c.a1 << "," << c.b2;
            EXPECT_EQ(execTuplesUnequal(s1, s2, 2, cols, eq, tmp), c.unequal) << c.a1 << "," << c.b2;
        }
        MemoryContextDelete(tmp);
    });
}

TEST_F(ExecutorTest, TupleHashTableGroupsRows)
{
    InBackend([] {
        TupleDesc desc = PairDesc();
        AttrNumber cols[2] = {1, 2};
        FmgrInfo *eq, *hash;
        execTuplesHashPrepare(desc, 2, cols, &eq, &hash);
        MemoryContext tablecxt = AllocSetContextCreate(CurrentMemoryContext, "table", 0, 1024, 8192);
        MemoryContext tmp = AllocSetContextCreate(CurrentMemoryContext, "tmp", 0, 1024, 8192);
        TupleHashTable table =
            BuildTupleHashTable(2, cols, eq, hash, 16, sizeof(GroupEntry), tablecxt, tmp);
        int32 rows[][2] = {{1, N}, {2, 3}, {1, N}, {N, N}, {2, 3}, {N, N}, {1, 5}};
        int groups = 0;
        for (auto &r : rows) {
            bool isnew;
            GroupEntry *e = (GroupEntry *)LookupTupleHashEntry(table, Row(desc, r[0], r[1]), &isnew);
            if (isnew) {
                EXPECT_EQ(e->count, 0); /* the per-group area starts zeroed */
                groups++;
            }
            e->count++;
        }
        EXPECT_EQ(groups, 4);
        /* Find mode does not create. */
        EXPECT_EQ(LookupTupleHashEntry(table, Row(desc, 9, 9), nullptr), nullptr);
        GroupEntry *e = (GroupEntry *)LookupTupleHashEntry(table, Row(desc, N, N), nullptr);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->count, 2);

        /* numeric has an equality operator but no hash function. */
        TupleDesc numericDesc = PairDesc(NUMERICOID);
        Operator op = equality_oper(NUMERICOID, false);
        Oid numericEq = oprid(op);
        ReleaseSysCache(op);
        EXPECT_ZQ_ERROR(execTuplesHashPrepare(numericDesc, 2, cols, &eq, &hash),
                        ERRCODE_INTERNAL_ERROR,
                        ("could not find hash function for hash operator " + std::to_string(numericEq)).c_str());
        MemoryContextDelete(tablecxt);
        MemoryContextDelete(tmp);
    });
}
