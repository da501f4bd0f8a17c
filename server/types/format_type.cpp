/*
 * Type names as SQL writes them.
 *
 * Arrays read as their element type followed by "[]" (fixed-length
 * array-like types and domains over arrays keep their own names); the
 * standard types have their SQL spellings, with the type modifier inside
 * when it is given and not negative; any other type is its name, quoted as
 * needed and qualified with its schema when the search path does not find
 * it.  Before the catalog caches exist (bootstrap) the compiled-in type rows
 * answer, unqualified; so do they in bootstrap mode.
 */
#include "server/types/format_type.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "server/catalog/catalog_ids.h"
#include "server/catalog/catalog_typetab.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/namespace.h"
#include "server/catalog/syscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/mbutils.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/stringinfo.h"
#include "server/types/array.h"
#include "server/types/ruleutils.h"
#include "server/types/varlena.h"

namespace
{

/* What formatting reads of a type's row. */
struct TypeFacts {
    char *typname;
    Oid typnamespace;
    Oid typelem;
    char typstorage;
    char typtype;
};

/* Whether type rows come from the catalog: not before the caches exist nor
 * while bootstrap is still loading the catalogs. */
bool catalogs_readable()
{
    return CacheInitialized && !IsBootstrapProcessingMode();
}

/* The type's facts; false when it has no row. */
bool fetch_type_facts(Oid type_oid, TypeFacts *facts)
{
    if (!catalogs_readable()) {
        const BuiltinTypeRow *row = builtin_type_row(type_oid);
        if (row == nullptr)
            return false;
        *facts = {pstrdup(row->typname), ZQ_CATALOG_NAMESPACE, row->typelem, row->typstorage,
                  row->typtype};
        return true;
    }
    HeapTuple tuple = SearchSysCache(CACHE_TYPE_BY_OID, ObjectIdGetDatum(type_oid), 0, 0, 0);
    if (!HeapTupleIsValid(tuple))
        return false;
    auto *typeform = (Form_zq_type)GETSTRUCT(tuple);
    *facts = {pstrdup(NameStr(typeform->typname)), typeform->typnamespace, typeform->typelem,
              typeform->typstorage, typeform->typtype};
    ReleaseSysCache(tuple);
    return true;
}

/* The fields suffix of an interval type modifier. */
const char *interval_fields_suffix(int fields)
{
    switch (fields) {
    case 2:
        return " month";
    case 4:
        return " year";
    case 6:
        return " year to month";
    case 8:
        return " day";
    case 1024:
        return " hour";
    case 1032:
        return " day to hour";
    case 2048:
        return " minute";
    case 3072:
        return " hour to minute";
    case 3080:
        return " day to minute";
    case 4096:
        return " second";
    case 6144:
        return " minute to second";
    case 7168:
        return " hour to second";
    case 7176:
        return " day to second";
    case 0x7FFF:
        return "";
    default:
        elog(ERROR, "invalid INTERVAL typmod: 0x%x", fields);
    }
    return "";
}

/* The SQL spelling of a standard type, or null for any other type.
 * with_typemod: a modifier was given and is not negative. */
char *standard_spelling(Oid type_oid, int32 typemod, bool typemod_given, bool with_typemod)
{
    switch (type_oid) {
    case BOOLOID:
        return pstrdup("boolean");
    case INT8OID:
        return pstrdup("bigint");
    case INT2OID:
        return pstrdup("smallint");
    case INT4OID:
        return pstrdup("integer");
    case FLOAT4OID:
        return pstrdup("real");
    case FLOAT8OID:
        return pstrdup("double precision");
    case BPCHAROID:
        if (with_typemod)
            return psnprintf(32, "character(%d)", (int)(typemod - VARHDRSZ));
        /* bpchar with modifier -1 is the internal type, not character(1) */
        return typemod_given ? nullptr : pstrdup("character");
    case VARCHAROID:
        if (with_typemod)
            return psnprintf(40, "character varying(%d)", (int)(typemod - VARHDRSZ));
        return pstrdup("character varying");
    case TIMEOID:
        if (with_typemod)
            return psnprintf(40, "time(%d) without time zone", typemod);
        return pstrdup("time without time zone");
    case TIMESTAMPOID:
        if (with_typemod)
            return psnprintf(48, "timestamp(%d) without time zone", typemod);
        return pstrdup("timestamp without time zone");
    case TIMESTAMPTZOID:
        if (with_typemod)
            return psnprintf(48, "timestamp(%d) with time zone", typemod);
        return pstrdup("timestamp with time zone");
    case INTERVALOID: {
        if (!with_typemod)
            return pstrdup("interval");
        int fields = (typemod >> 16) & 0x7FFF;
        int precision = typemod & 0xFFFF;
        const char *suffix = interval_fields_suffix(fields);
        if (precision == 0xFFFF)
            return psnprintf(64, "interval%s", suffix);
        return psnprintf(64, "interval(%d)%s", precision, suffix);
    }
    case TIMETZOID:
        if (with_typemod)
            return psnprintf(40, "time(%d) with time zone", typemod);
        return pstrdup("time with time zone");
    case BITOID:
        if (with_typemod)
            return psnprintf(32, "bit(%d)", typemod);
        return typemod_given ? nullptr : pstrdup("bit");
    case VARBITOID:
        if (with_typemod)
            return psnprintf(32, "bit varying(%d)", typemod);
        return pstrdup("bit varying");
    case NUMERICOID:
        if (with_typemod)
            return psnprintf(48, "numeric(%d,%d)", ((typemod - VARHDRSZ) >> 16) & 0xFFFF,
                             (typemod - VARHDRSZ) & 0xFFFF);
        return pstrdup("numeric");
    default:
        return nullptr;
    }
}

char *format_type_internal(Oid type_oid, int32 typemod, bool typemod_given, bool allow_invalid)
{
    if (type_oid == InvalidOid && allow_invalid)
        return pstrdup("-");
    TypeFacts facts;
    if (!fetch_type_facts(type_oid, &facts)) {
        if (allow_invalid)
            return pstrdup("???");
        elog(ERROR, "cache lookup failed for type %u", type_oid);
    }

    const char *array_suffix = "";
    if (OidIsValid(facts.typelem) && facts.typstorage != 'p' && facts.typtype != 'd') {
        Oid elem = facts.typelem;
        if (!fetch_type_facts(elem, &facts)) {
            if (allow_invalid)
                return pstrdup("???[]");
            elog(ERROR, "cache lookup failed for type %u", elem);
        }
        type_oid = elem;
        array_suffix = "[]";
    }

    bool with_typemod = typemod_given && typemod >= 0;
    char *buf = standard_spelling(type_oid, typemod, typemod_given, with_typemod);
    if (buf == nullptr) {
        if (catalogs_readable() && !TypeIsVisible(type_oid)) {
            const char *nspname = quote_identifier(get_namespace_name(facts.typnamespace));
            const char *typname = quote_identifier(facts.typname);
            buf = psnprintf(strlen(nspname) + strlen(typname) + 2, "%s.%s", nspname, typname);
        } else {
            buf = pstrdup(quote_identifier(facts.typname));
        }
    }
    if (*array_suffix != '\0')
        buf = psnprintf(strlen(buf) + 3, "%s[]", buf);
    return buf;
}

} // namespace

char *format_type_be(Oid type_oid)
{
    return format_type_internal(type_oid, -1, false, false);
}

char *format_type_with_typemod(Oid type_oid, int32 typemod)
{
    return format_type_internal(type_oid, typemod, true, false);
}

/* format_type(oid, int4): the name of the type with the modifier, if given. */
Datum format_type(ZQ_FUNCTION_ARGS)
{
    if (ZQ_ARGISNULL(0))
        ZQ_RETURN_NULL();
    Oid type_oid = ZQ_GETARG_OID(0);
    char *result = ZQ_ARGISNULL(1) ? format_type_internal(type_oid, -1, false, true)
                                   : format_type_internal(type_oid, ZQ_GETARG_INT32(1), true, true);
    ZQ_RETURN_TEXT_P(text_from_bytes(result, (int)strlen(result)));
}

/* oidvectortypes(oidvector): the type names of the vector, joined by ", ". */
Datum oidvectortypes(ZQ_FUNCTION_ARGS)
{
    auto *oidArray = (oidvector *)ZQ_GETARG_POINTER(0);
    StringInfoData buf;
    initStringInfo(&buf);
    for (int num = 0; num < oidArray->dim1; num++) {
        if (num > 0)
            appendStringInfoString(&buf, ", ");
        appendStringInfoString(&buf, format_type_internal(oidArray->values[num], -1, false, true));
    }
    ZQ_RETURN_TEXT_P(text_from_bytes(buf.data, buf.len));
}

int32 type_maximum_size(Oid type_oid, int32 typemod)
{
    if (typemod < 0)
        return -1;
    switch (type_oid) {
    case BPCHAROID:
    case VARCHAROID:
        /* typmod counts the length word; characters take up to the
         * encoding's longest character each. */
        return (typemod - VARHDRSZ) * zq_database_encoding_max_length() + VARHDRSZ;
    case NUMERICOID:
        if (typemod <= VARHDRSZ)
            return -1;
        return ((((typemod - VARHDRSZ) >> 16) & 0xFFFF) + 1) / 2 + 8;
    case BITOID:
    case VARBITOID:
        return (typemod + 7) / 8 + 8;
    default:
        return -1;
    }
}

char *psnprintf(size_t len, const char *fmt, ...)
{
    char *buf = (char *)palloc(len);
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, len, fmt, ap);
    va_end(ap);
    return buf;
}
