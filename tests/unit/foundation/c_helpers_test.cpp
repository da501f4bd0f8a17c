#include <gtest/gtest.h>

#include "server/foundation/c.h"

// A by-value Datum holds the value's own bytes, zero-extended: the stored
// form writes its low 4 bytes.
static_assert(Int32GetDatum(-1) == 0xFFFFFFFFu);
static_assert(Int16GetDatum((int16)-2) == 0xFFFEu);
static_assert(CharGetDatum('\xff') == 0xFFu);
static_assert(BoolGetDatum(7) == 1 && !DatumGetBool(0));
static_assert(DatumGetInt16(0x18000) == -32768);
static_assert(DatumGetInt32(Int32GetDatum(-5)) == -5);
static_assert(DatumGetObjectId(ObjectIdGetDatum(4000000000u)) == 4000000000u);

TEST(BasicHelpers, MinMaxReturnValuesNotReferences)
{
    int a = 3, b = 7;
    int lo = Min(a, b), hi = Max(a, b);
    EXPECT_EQ(lo, 3);
    EXPECT_EQ(hi, 7);
    static_assert(std::is_same_v<decltype(Min(a, b)), int>);
    static_assert(std::is_same_v<decltype(Max(a, 2u)), unsigned>);
}
