/*
 * Helpers for the string types' tests: calling built-in functions through
 * the function manager by OID, building and reading text-like values, and
 * switching the database encoding for one test.
 */
#ifndef ZQ_TESTS_UNIT_TYPES_TEXT_TEST_UTIL_H
#define ZQ_TESTS_UNIT_TYPES_TEXT_TEST_UTIL_H

#include <string>

#include "server/catalog/catalog_oids.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/mbutils.h"
#include "server/foundation/palloc.h"
#include "server/foundation/palloc_typed.h"
#include "port/zq_encnames.h"

/* A varlena holding exactly the bytes of s (zero bytes included). */
inline Datum vl(const std::string &s)
{
    struct varlena *v = palloc_sized<struct varlena>(s.size() + VARHDRSZ);
    SET_VARSIZE(v, (int32)(s.size() + VARHDRSZ));
    memcpy(VARDATA(v), s.data(), s.size());
    return PointerGetDatum(v);
}

/* The bytes of a varlena result. */
inline std::string vl_bytes(Datum d)
{
    struct varlena *v = (struct varlena *)DatumGetPointer(d);
    return std::string(VARDATA(v), VARSIZE(v) - VARHDRSZ);
}

inline Datum cstr(const char *s)
{
    return CStringGetDatum(const_cast<char *>(s));
}

/* Calls by OID through the function manager. */
inline Datum call(Oid fn, Datum a)
{
    return OidFunctionCall1(fn, a);
}
inline Datum call(Oid fn, Datum a, Datum b)
{
    return OidFunctionCall2(fn, a, b);
}
inline Datum call(Oid fn, Datum a, Datum b, Datum c)
{
    return OidFunctionCall3(fn, a, b, c);
}

/* Sets the database encoding for the life of the object. */
struct DatabaseEncoding {
    int saved;
    explicit DatabaseEncoding(int enc) : saved(GetDatabaseEncoding()) { SetDatabaseEncoding(enc); }
    ~DatabaseEncoding() { SetDatabaseEncoding(saved); }
};

#endif
