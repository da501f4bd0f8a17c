/*
 * Helpers of the access method tests: descriptors made from type lists,
 * text values, and reading a row's columns back.
 */
#ifndef ZQ_TESTS_UNIT_ACCESS_ACCESS_TEST_UTIL_H
#define ZQ_TESTS_UNIT_ACCESS_ACCESS_TEST_UTIL_H

#include <string>
#include <vector>

#include "server/access/common/heaptuple.h"
#include "server/catalog/catalog_oids.h"
#include "server/types/varlena.h"
#include "tests/support/zq_test.h"

/* A descriptor with one column per type, named c1, c2, ... */
inline TupleDesc make_desc(const std::vector<Oid> &types, bool hasoid = false)
{
    TupleDesc desc = CreateTemplateTupleDesc((int)types.size(), hasoid);
    for (size_t i = 0; i < types.size(); i++)
        TupleDescInitEntry(desc, (AttrNumber)(i + 1), ("c" + std::to_string(i + 1)).c_str(),
                           types[i], -1, 0);
    return desc;
}

inline Datum text_datum(const std::string &s)
{
    return PointerGetDatum(text_from_bytes(s.data(), (int)s.size()));
}

inline std::string text_of(Datum d)
{
    const struct varlena *v = (const struct varlena *)DatumGetPointer(d);
    return std::string(VARDATA(v), VARSIZE(v) - VARHDRSZ);
}

/* A row of the values; an entry of isnull true makes that column null. */
inline HeapTuple form(TupleDesc desc, std::vector<Datum> values, std::vector<bool> isnull = {})
{
    isnull.resize(values.size(), false);
    std::unique_ptr<bool[]> nulls(new bool[values.size() + 1]);
    for (size_t i = 0; i < values.size(); i++)
        nulls[i] = isnull[i];
    return heap_form_tuple(desc, values.data(), nulls.get());
}

#endif
