// Type lookups answered from the compiled-in zq_type rows: properties,
// I/O functions, element types, the type cache's functions and row
// descriptors, and type names for messages.
#include <gtest/gtest.h>

#include "server/catalog/catalog_oids.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/typcache.h"
#include "server/types/format_type.h"
#include "tests/support/zq_test.h"

namespace
{

// Checks type lookups by comparing what they return with literal OIDs, lengths and names, using
// plain tests that start no backend. The output variables are shared within a test and overwritten
// by the next call, so each group of expectations must stay directly below the call that filled
// them. Unknown types are probed too, because the lookups differ in whether they return a zero or
// raise an error.
TEST(TypeLookup, PropertiesAndElementTypes)
{
    int16 len;
    bool byval;
    char align, delim;
    Oid ioparam, func;
    get_type_io_data(1007, IOFunc_input, &len, &byval, &align, &delim, &ioparam, &func);
    EXPECT_EQ(len, -1);
    EXPECT_FALSE(byval);
    EXPECT_EQ(align, 'i');
    EXPECT_EQ(delim, ',');
    EXPECT_EQ(ioparam, 23u) << "an array's input is told its element type";
    EXPECT_EQ(func, (Oid)F_ARRAY_IN);
    get_typlenbyvalalign(701, &len, &byval, &align);
    EXPECT_EQ(len, 8);
    EXPECT_FALSE(byval);
    EXPECT_EQ(align, 'd');

    EXPECT_EQ(get_element_type(1007), 23u);
    EXPECT_EQ(get_element_type(30), 26u) << "oidvector is an oid array";
    EXPECT_EQ(get_element_type(19), 0u) << "name has an element type but a fixed length";
    EXPECT_EQ(get_element_type(23), 0u);
    // An unknown type gives length 0 here, while get_typlenbyval below raises an error for the
    // same OID, so callers of get_typlen must test for 0 themselves.
    EXPECT_EQ(get_typlen(99999), 0);
    EXPECT_EQ(getBaseType(25), 25u);
    EXPECT_ZQ_ERROR(get_typlenbyval(99999, &len, &byval), ERRCODE_INTERNAL_ERROR,
                    "cache lookup failed for type 99999");
}

TEST(TypeLookup, IoFunctionsOrTheirAbsence)
{
    Oid fn, ioparam;
    bool isvarlena;
    getTypeOutputInfo(25, &fn, &isvarlena);
    EXPECT_EQ(fn, (Oid)F_TEXTOUT);
    EXPECT_TRUE(isvarlena);
    getTypeInputInfo(19, &fn, &ioparam);
    EXPECT_EQ(fn, (Oid)F_NAMEIN);
    // Type 2279 exists, so the lookup gets past the row and fails on the absent binary function;
    // the message therefore names the type instead of giving its number.
    EXPECT_ZQ_ERROR(getTypeBinaryInputInfo(2279, &fn, &ioparam), ERRCODE_UNDEFINED_FUNCTION,
                    "no binary input function available for type \"trigger\"");
    EXPECT_ZQ_ERROR(getTypeBinaryOutputInfo(2279, &fn, &isvarlena), ERRCODE_UNDEFINED_FUNCTION,
                    "no binary output function available for type \"trigger\"");
}

TEST(TypeLookup, TypeCacheFunctionsAndRowDescriptors)
{
    TypeCacheEntry *text = lookup_type_cache(25, TYPECACHE_WANT_EQ_INFO | TYPECACHE_WANT_CMP_INFO);
    EXPECT_EQ(text->eqOperatorInfo.fn_oid, (Oid)F_TEXTEQ);
    EXPECT_EQ(text->cmpProcInfo.fn_oid, (Oid)F_BTTEXTCMP);
    // Asking with no flags must return the same pointer, so the functions filled in by the first
    // call stay reachable through it.
    EXPECT_EQ(lookup_type_cache(25, 0), text) << "one entry per type for the process";
    TypeCacheEntry *arr = lookup_type_cache(1009, TYPECACHE_WANT_CMP_INFO);
    EXPECT_EQ(arr->cmpProcInfo.fn_oid, (Oid)F_BTARRAYCMP);
    // A type without an equality function is no error: the field is left at 0, which callers have
    // to check before calling through it.
    EXPECT_EQ(lookup_type_cache(2278, TYPECACHE_WANT_EQ_INFO)->eqOperatorInfo.fn_oid, 0u);

    // A named row type is looked up with typmod -1. The attrs array counts from 0, so attrs[1] is
    // column number 2, "attname".
    TupleDesc att = lookup_rowtype_tupdesc(ZQ_ATTRIBUTE_ROWTYPE_OID, -1);
    EXPECT_EQ(att->natts, 17);
    EXPECT_EQ(att->tdtypeid, (Oid)ZQ_ATTRIBUTE_ROWTYPE_OID);
    EXPECT_STREQ(NameStr(att->attrs[1]->attname), "attname");
    // 2249 is the anonymous record type, whose typmod selects a registered descriptor; nothing was
    // registered, so even typmod 0 is refused.
    EXPECT_ZQ_ERROR(lookup_rowtype_tupdesc(2249, 0), ERRCODE_WRONG_OBJECT_TYPE,
                    "record type has not been registered");
    EXPECT_ZQ_ERROR(lookup_rowtype_tupdesc(1009, -1), ERRCODE_WRONG_OBJECT_TYPE,
                    "type text[] is not composite");
}

TEST(TypeLookup, NamesForMessages)
{
    const struct {
        Oid type;
        const char *name;
    } cases[] = {
        {23, "integer"}, {1007, "integer[]"},         {701, "double precision"}, {30, "oidvector"},
        {19, "name"},    {1043, "character varying"}, {2249, "record"},          {1009, "text[]"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(format_type_be(c.type), c.name);
    EXPECT_ZQ_ERROR(format_type_be(99999), ERRCODE_INTERNAL_ERROR,
                    "cache lookup failed for type 99999");
}

} // namespace
