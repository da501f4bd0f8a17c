// Order procedures and hash functions of the basic types, called through
// the function manager by their catalog OIDs.
#include <limits>

#include "server/access/hash/hashfunc.h"
#include "server/types/name.h"
#include "server/types/oid.h"
#include "tests/unit/access/access_test_util.h"

namespace
{

Datum int8_datum(int64 v)
{
    return Int64GetDatum(v);
}

Datum name_datum(const char *s)
{
    // Zeroed memory leaves the bytes behind the terminator equal in two names of the same text;
    // the padding tests rely on this and then change one byte.
    NameData *n = palloc0_object(NameData);
    namestrcpy(n, s);
    return NameGetDatum(n);
}

// Takes the list by value because buildoidvector is given a pointer to its elements. An empty list
// makes a vector of length 0.
Datum oidvector_datum(std::vector<Oid> oids)
{
    return PointerGetDatum(buildoidvector(oids.data(), (int)oids.size()));
}

// Order procedures promise only the sign of their result, so differing magnitudes are reduced to
// -1, 0 or 1 before comparing.
int sign(int32 v)
{
    return (v > 0) - (v < 0);
}

TEST(OrderProcedures, SignOfEveryComparison)
{
    // Many pairs would come out wrong with a shortcut. INT32_MIN minus INT32_MAX overflows;
    // INT64_MIN cut to 32 bits is 0 and would sort above INT32_MIN; OID 4000000000 read as signed
    // is negative. An oidvector is ordered by length first, so {1, 2, 3} sorts after {5}.
    const struct {
        Oid fn;
        Datum a, b;
        int expected; // sign of the result
    } cases[] = {
        {F_BTBOOLCMP, BoolGetDatum(true), BoolGetDatum(false), 1},
        {F_BTBOOLCMP, BoolGetDatum(false), BoolGetDatum(false), 0},
        {F_BTINT2CMP, Int16GetDatum(-32768), Int16GetDatum(32767), -1},
        {F_BTINT4CMP, Int32GetDatum(INT32_MIN), Int32GetDatum(INT32_MAX), -1},
        {F_BTINT4CMP, Int32GetDatum(5), Int32GetDatum(5), 0},
        {F_BTINT8CMP, int8_datum(INT64_MAX), int8_datum(-1), 1},
        {F_BTINT48CMP, Int32GetDatum(-1), int8_datum(5000000000LL), -1},
        {F_BTINT84CMP, int8_datum(-1), Int32GetDatum(-1), 0},
        {F_BTINT84CMP, int8_datum(INT64_MIN), Int32GetDatum(INT32_MIN), -1},
        {F_BTINT24CMP, Int16GetDatum(-1), Int32GetDatum(-1), 0},
        {F_BTINT42CMP, Int32GetDatum(70000), Int16GetDatum(-1), 1},
        {F_BTINT28CMP, Int16GetDatum(3), int8_datum(-5000000000LL), 1},
        {F_BTINT82CMP, int8_datum(-2), Int16GetDatum(-1), -1},
        {F_BTOIDCMP, ObjectIdGetDatum(4000000000u), ObjectIdGetDatum(1), 1},
        {F_BTCHARCMP, CharGetDatum((char)0xC8), CharGetDatum('A'), 1},
        {F_BTNAMECMP, name_datum("abc"), name_datum("abd"), -1},
        {F_BTNAMECMP, name_datum("abc"), name_datum("abc"), 0},
        {F_BTNAME_PATTERN_CMP, name_datum("b"), name_datum("ab"), 1},
        {F_BTOIDVECTORCMP, oidvector_datum({1, 2, 3}), oidvector_datum({5}), 1},
        {F_BTOIDVECTORCMP, oidvector_datum({1, 4000000000u}), oidvector_datum({1, 2}), 1},
        {F_BTOIDVECTORCMP, oidvector_datum({}), oidvector_datum({}), 0},
    };
    for (const auto &c : cases) {
        int32 r = DatumGetInt32(OidFunctionCall2(c.fn, c.a, c.b));
        EXPECT_EQ(sign(r), c.expected) << "function " << c.fn;
    }
    // The exact results the callers may see.
    EXPECT_EQ(DatumGetInt32(OidFunctionCall2(F_BTOIDCMP, 4000000000u, 1)), 1);
    // Both bytes are taken as unsigned: 200 - 65 = 135. As a signed char 0xC8 would be -56 and
    // sort before 'A'.
    EXPECT_EQ(
        DatumGetInt32(OidFunctionCall2(F_BTCHARCMP, CharGetDatum((char)0xC8), CharGetDatum('A'))),
        0xC8 - 0x41);
    // The result is the difference of the lengths, 3 - 1; the elements are not reached.
    EXPECT_EQ(DatumGetInt32(OidFunctionCall2(F_BTOIDVECTORCMP, oidvector_datum({1, 2, 3}),
                                             oidvector_datum({5}))),
              2);
}

// The pattern order compares the whole 64-byte field, bytes after the
// terminator included; the plain order stops at the terminator.
TEST(OrderProcedures, NamePatternOrderSeesPadding)
{
    Datum a = name_datum("x");
    Datum b = name_datum("x");
    // Byte 10 lies behind the terminator of "x". In a it is still zero, so a sorts first once the
    // whole field is compared.
    NameStr(*DatumGetName(b))[10] = 'z';
    EXPECT_EQ(DatumGetInt32(OidFunctionCall2(F_BTNAMECMP, a, b)), 0);
    EXPECT_LT(DatumGetInt32(OidFunctionCall2(F_BTNAME_PATTERN_CMP, a, b)), 0);
}

uint32 hash_of(Oid fn, Datum v)
{
    Datum h = OidFunctionCall1(fn, v);
    // Checked on the full Datum, because narrowing it to 32 bits would hide a sign-extended result
    // such as that of ~5.
    EXPECT_EQ(h >> 32, 0u) << "hash results are masked to 32 bits";
    return DatumGetUInt32(h);
}

TEST(HashFunctions, EqualValuesHashEqually)
{
    // Zero and negative zero compare equal but differ in their sign bit, so hashing their bytes
    // would separate equal keys.
    float4 zero4 = 0.0f, negzero4 = -0.0f, one4 = 1.0f;
    float8 zero8 = 0.0, negzero8 = -0.0, one8 = 1.0;
    // The char is sign-extended before the complement: 0xC8 becomes 0xFFFFFFC8, whose complement
    // is 0x37. Taken as unsigned it would give 0xFFFFFF37.
    EXPECT_EQ(hash_of(F_HASHCHAR, CharGetDatum((char)0xC8)), 0x37u);
    EXPECT_EQ(hash_of(F_HASHINT4, Int32GetDatum(5)), ~5u);
    EXPECT_EQ(hash_of(F_HASHOID, ObjectIdGetDatum(4000000000u)), ~4000000000u);
    for (int32 v : {5, -5, 0, INT32_MIN, INT32_MAX}) {
        uint32 h4 = hash_of(F_HASHINT4, Int32GetDatum(v));
        // Equal numbers must hash alike across integer widths. The high half of -5 is all ones and
        // is complemented to zero before folding, so the low half alone decides, as it does for
        // int4.
        EXPECT_EQ(hash_of(F_HASHINT8, int8_datum(v)), h4) << v;
        // Outside this range the cast would change the number: INT32_MIN becomes 0 as an int16.
        if (v >= INT16_MIN && v <= INT16_MAX) {
            EXPECT_EQ(hash_of(F_HASHINT2, Int16GetDatum((int16)v)), h4) << v;
        }
    }
    // Beyond 32 bits the high half is folded in: lo 0xD5FA0E00, hi 0xFFFFFFFE.
    EXPECT_EQ(hash_of(F_HASHINT8, int8_datum(-5000000000LL)), ~(0xD5FA0E00u ^ ~0xFFFFFFFEu));
    EXPECT_EQ(hash_of(F_HASHFLOAT4, Float4GetDatum(zero4)), 0u);
    EXPECT_EQ(hash_of(F_HASHFLOAT4, Float4GetDatum(negzero4)), 0u);
    EXPECT_EQ(hash_of(F_HASHFLOAT4, Float4GetDatum(one4)),
              hash_any((const unsigned char *)&one4, 4));
    EXPECT_EQ(hash_of(F_HASHFLOAT8, Float8GetDatum(zero8)), 0u);
    EXPECT_EQ(hash_of(F_HASHFLOAT8, Float8GetDatum(negzero8)), 0u);
    EXPECT_EQ(hash_of(F_HASHFLOAT8, Float8GetDatum(one8)),
              hash_any((const unsigned char *)&one8, 8));
    /* All NaNs compare equal, so they hash alike whatever their bits. */
    float8 nan8 = std::numeric_limits<float8>::quiet_NaN(), negnan8 = -nan8;
    float4 nan4 = std::numeric_limits<float4>::quiet_NaN(), negnan4 = -nan4;
    EXPECT_EQ(hash_of(F_HASHFLOAT8, Float8GetDatum(negnan8)),
              hash_of(F_HASHFLOAT8, Float8GetDatum(nan8)));
    EXPECT_EQ(hash_of(F_HASHFLOAT4, Float4GetDatum(negnan4)),
              hash_of(F_HASHFLOAT4, Float4GetDatum(nan4)));

    Datum padded = name_datum("abc");
    // A byte behind the terminator must not count, since the plain name order ignores it too; just
    // the three characters are hashed.
    NameStr(*DatumGetName(padded))[20] = 'q';
    EXPECT_EQ(hash_of(F_HASHNAME, padded), hash_any((const unsigned char *)"abc", 3));
    EXPECT_EQ(hash_of(F_HASHTEXT, text_datum("abc")), hash_any((const unsigned char *)"abc", 3));
    EXPECT_EQ(hash_of(F_HASHVARLENA, text_datum("")), hash_any((const unsigned char *)"", 0));
    Oid oids[] = {1, 2, 3};
    // Only the elements are hashed, 12 bytes here, without the vector's header.
    EXPECT_EQ(hash_of(F_HASHOIDVECTOR, oidvector_datum({1, 2, 3})),
              hash_any((const unsigned char *)oids, sizeof(oids)));
    // The vector is made without source values, so both elements are set before it is hashed; they
    // take 2 * 2 = 4 bytes.
    int2vector *i2v = buildint2vector(nullptr, 2);
    i2v->values[0] = 7;
    i2v->values[1] = -1;
    EXPECT_EQ(hash_of(F_HASHINT2VECTOR, PointerGetDatum(i2v)),
              hash_any((const unsigned char *)i2v->values, 4));
}

// The values a hash index stores must not change: the empty string and
// inputs around the 12-byte block size, as computed independently of the
// server from the algorithm's definition.
TEST(HashFunctions, HashAnyIsFixed)
{
    // Lengths 11, 12 and 13 cover a tail without a full block, one block with an empty tail, and
    // one block followed by a single byte. The hashes are literals because values taken from
    // hash_any itself would follow any change to it.
    const struct {
        std::string key;
        uint32 hash;
    } cases[] = {
        {"", 0xcc88cd5eu},
        {"a", 0x205b07d3u},
        {"abcdefghijk", 0xe4605380u},
        {"abcdefghijkl", 0xdd496902u},
        {"abcdefghijklm", 0x2b455050u},
    };
    for (const auto &c : cases)
        EXPECT_EQ(hash_any((const unsigned char *)c.key.data(), (int)c.key.size()), c.hash)
            << "\"" << c.key << "\"";
}

} // namespace
