/*
 * Least version of the type-name spelling, until type-name resolution
 * exists: built-in types only (from the compiled-in zq_type rows), with the
 * SQL spellings of the common types, "[]" after an array's element type,
 * and the quoted catalog name otherwise.  No schema qualification.  The
 * maximum stored size is known for character(n) and varchar(n) only.
 */
#include "server/types/format_type.h"

#include "server/catalog/catalog_typetab.h"
#include "server/foundation/elog.h"
#include "server/foundation/mbutils.h"
#include "server/foundation/stringinfo.h"
#include "server/types/ruleutils.h"

static const struct {
    Oid oid;
    const char *name;
} sql_spellings[] = {
    {16, "boolean"},
    {20, "bigint"},
    {21, "smallint"},
    {23, "integer"},
    {700, "real"},
    {701, "double precision"},
    {1042, "character"},
    {1043, "character varying"},
    {1083, "time without time zone"},
    {1114, "timestamp without time zone"},
    {1184, "timestamp with time zone"},
    {1186, "interval"},
    {1266, "time with time zone"},
    {1560, "bit"},
    {1562, "bit varying"},
    {1700, "numeric"},
};

static const BuiltinTypeRow *row_or_error(Oid type_oid)
{
    const BuiltinTypeRow *row = builtin_type_row(type_oid);
    if (row == nullptr)
        elog(ERROR, "cache lookup failed for type %u", type_oid);
    return row;
}

char *format_type_be(Oid type_oid)
{
    const BuiltinTypeRow *row = row_or_error(type_oid);
    const char *suffix = "";
    /* Arrays read as their element type followed by "[]"; fixed-length
     * array-like types and domains keep their own names. */
    if (OidIsValid(row->typelem) && row->typstorage != 'p' && row->typtype != 'd') {
        row = row_or_error(row->typelem);
        suffix = "[]";
    }
    const char *name = nullptr;
    for (const auto &s : sql_spellings)
        if (s.oid == row->oid)
            name = s.name;
    if (name == nullptr)
        name = quote_identifier(row->typname);
    StringInfoData buf;
    initStringInfo(&buf);
    appendStringInfo(&buf, "%s%s", name, suffix);
    return buf.data;
}

int32 type_maximum_size(Oid type_oid, int32 typemod)
{
    if (typemod < 0)
        return -1;
    switch (type_oid) {
    case 1042: /* bpchar */
    case 1043: /* varchar */
        /* typmod counts the length word; characters take up to the
         * encoding's longest character each. */
        return (typemod - VARHDRSZ) * zq_database_encoding_max_length() + VARHDRSZ;
    default:
        return -1;
    }
}
