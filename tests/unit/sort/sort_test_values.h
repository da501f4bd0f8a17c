/*
 * Values of the sort and store tests: int4, float8 (by reference) and text
 * values kept as strings in the test, with the order the server's "<" gives
 * them (under LC_ALL=C), and the built-in operators looked up by name.
 */
#ifndef ZQ_TESTS_UNIT_SORT_SORT_TEST_VALUES_H
#define ZQ_TESTS_UNIT_SORT_SORT_TEST_VALUES_H

#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "server/catalog/catalog_oids.h"
#include "server/catalog/catalog_optab.h"
#include "server/foundation/fmgr.h"
#include "server/types/varlena.h"

/* A test value; nullopt is SQL null. */
using TestValue = std::optional<std::string>;

/* The built-in operator of that name and operand types. */
inline Oid test_operator(const char *name, Oid left, Oid right)
{
    for (int i = 0; i < builtin_operator_count; i++) {
        const BuiltinOperatorRow &r = builtin_operator_rows[i];
        if (strcmp(r.oprname, name) == 0 && r.oprleft == left && r.oprright == right)
            return r.oid;
    }
    ADD_FAILURE() << "no operator " << name;
    return InvalidOid;
}

inline Datum value_datum(Oid type, const std::string &v)
{
    switch (type) {
    case INT4OID:
        return Int32GetDatum(int32(std::stol(v)));
    case INT2OID:
        return Int16GetDatum(int16(std::stol(v)));
    case OIDOID:
        return ObjectIdGetDatum(Oid(std::stoul(v)));
    case FLOAT8OID:
        return Float8GetDatum(std::stod(v));
    default:
        return PointerGetDatum(text_from_bytes(v.data(), int(v.size())));
    }
}

inline std::string datum_value(Oid type, Datum d)
{
    switch (type) {
    case INT4OID:
        return std::to_string(DatumGetInt32(d));
    case INT2OID:
        return std::to_string(DatumGetInt16(d));
    case OIDOID:
        return std::to_string(DatumGetObjectId(d));
    case FLOAT8OID: {
        char buf[40];
        snprintf(buf, sizeof(buf), "%.17g", DatumGetFloat8(d));
        return buf;
    }
    default: {
        const struct varlena *t = reinterpret_cast<const struct varlena *>(DatumGetPointer(d));
        return std::string(VARDATA(t), size_t(VARDATA_LEN(t)));
    }
    }
}

/* Whether a sorts strictly before b under "<" of the type (non-null). */
inline bool value_less(Oid type, const std::string &a, const std::string &b)
{
    switch (type) {
    case INT4OID:
    case INT2OID:
        return std::stol(a) < std::stol(b);
    case OIDOID:
        return std::stoul(a) < std::stoul(b);
    case FLOAT8OID:
        return std::stod(a) < std::stod(b);
    default:
        return a < b; /* byte order, as in the C locale */
    }
}

/* The order of a sort by "<" (ascending, nulls last) or ">" (descending,
 * nulls first). */
struct ValueOrder {
    Oid type;
    bool descending;
    bool operator()(const TestValue &a, const TestValue &b) const
    {
        if (!a || !b)
            return descending ? (!a && b) : (a && !b);
        return descending ? value_less(type, *b, *a) : value_less(type, *a, *b);
    }
};

/* Input shapes. */
enum class Shape { Random, Ascending, Descending, FewDistinct };

/* n values of the type; every nullEvery-th is null (0: none).  Text values
 * have lengths up to maxTextLen. */
inline std::vector<TestValue> make_values(Oid type, int n, Shape shape, int nullEvery,
                                          unsigned seed, int maxTextLen = 40)
{
    std::mt19937 rng(seed);
    std::vector<TestValue> values;
    for (int i = 0; i < n; i++) {
        if (nullEvery > 0 && i % nullEvery == nullEvery - 1) {
            values.push_back(std::nullopt);
            continue;
        }
        long key;
        switch (shape) {
        case Shape::Ascending:
            key = i;
            break;
        case Shape::Descending:
            key = n - i;
            break;
        case Shape::FewDistinct:
            key = long(rng() % 5);
            break;
        default:
            key = long(rng() % 2000000) - 1000000;
        }
        switch (type) {
        case INT4OID:
            values.push_back(std::to_string(key));
            break;
        case INT2OID:
            values.push_back(std::to_string(key % 32768));
            break;
        case OIDOID:
            /* Both sides of 2^31, where a signed comparison would go wrong. */
            values.push_back(std::to_string(uint32(key + 999758) * 2148u));
            break;
        case FLOAT8OID:
            values.push_back(datum_value(FLOAT8OID, Float8GetDatum(double(key) / 7.0)));
            break;
        default: {
            /* Ordered by key for the sorted shapes, random text otherwise. */
            char prefix[16];
            snprintf(prefix, sizeof(prefix), "%09ld", key + 1000000);
            std::string s = shape == Shape::Random ? "" : prefix;
            size_t len = rng() % size_t(maxTextLen + 1);
            while (s.size() < len)
                s.push_back(char('a' + rng() % 26));
            values.push_back(s);
        }
        }
    }
    return values;
}

#endif
