/*
 * Values placed on a number line, so that a constant can be located inside
 * a histogram bin by linear interpolation between the bin's bounds.
 *
 * convert_to_scalar maps the value and both bounds with the converter of
 * the value's type group; the mapping need only be monotonic within one bin.
 * Strings are compared as the collation orders them (strxfrm unless the
 * collation is "C"), their common prefix removed and the rest read as a
 * fraction in a base that spans the characters the bounds use.
 */
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "server/catalog/catalog_oids.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/palloc.h"
#include "server/types/date.h"
#include "server/types/mac.h"
#include "server/types/nabstime.h"
#include "server/types/numeric.h"
#include "server/types/network.h"
#include "server/types/selfuncs.h"
#include "server/types/timestamp.h"
#include "server/types/zq_locale.h"

namespace
{

/* Each converter of a type group answers false for a type outside it. */
typedef bool (*ScalarConverter)(Datum value, Oid typid, double *result);

/* The converter's result for a type that must be in its group. */
double convert_or_fail(ScalarConverter convert, Datum value, Oid typid)
{
    double result;
    if (!convert(value, typid, &result))
        elog(ERROR, "unsupported type: %u", typid);
    return result;
}

bool convert_numeric_to_scalar(Datum value, Oid typid, double *result)
{
    switch (typid) {
    case BOOLOID:
        *result = DatumGetBool(value) ? 1.0 : 0.0;
        return true;
    case INT2OID:
        *result = DatumGetInt16(value);
        return true;
    case INT4OID:
        *result = DatumGetInt32(value);
        return true;
    case INT8OID:
        *result = (double)DatumGetInt64(value);
        return true;
    case FLOAT4OID:
        *result = DatumGetFloat4(value);
        return true;
    case FLOAT8OID:
        *result = DatumGetFloat8(value);
        return true;
    case NUMERICOID:
        *result = DatumGetFloat8(DirectFunctionCall1(numeric_float8_no_overflow, value));
        return true;
    case OIDOID:
    case REGPROCOID:
    case REGPROCEDUREOID:
    case REGOPEROID:
    case REGOPERATOROID:
    case REGCLASSOID:
    case REGTYPEOID:
        *result = DatumGetObjectId(value); /* unsigned */
        return true;
    }
    return false;
}

/* A NUL-terminated copy of a character value whose byte order is its
 * collation order. */
char *convert_string_datum(Datum value, Oid typid)
{
    char *val;
    switch (typid) {
    case CHAROID:
        val = (char *)palloc(2);
        val[0] = DatumGetChar(value);
        val[1] = '\0';
        break;
    case NAMEOID:
        val = pstrdup(NameStr(*DatumGetName(value)));
        break;
    case TEXTOID:
    case BPCHAROID:
    case VARCHAROID: {
        auto *t = (struct varlena *)ZQ_DETOAST_DATUM(value);
        int len = (int)VARSIZE(t) - VARHDRSZ;
        val = (char *)palloc(len + 1);
        memcpy(val, VARDATA(t), len);
        val[len] = '\0';
        break;
    }
    default:
        elog(ERROR, "unsupported type: %u", typid);
        return nullptr;
    }
    if (!lc_collate_is_c()) {
        size_t xfrmlen = strxfrm(nullptr, val, 0);
        char *xfrmstr = (char *)palloc(xfrmlen + 1);
        strxfrm(xfrmstr, val, xfrmlen + 1);
        pfree(val);
        val = xfrmstr;
    }
    return val;
}

double convert_one_string_to_scalar(const char *value, int rangelo, int rangehi)
{
    int slen = (int)strlen(value);
    if (slen <= 0)
        return 0.0;
    if (slen > 20)
        slen = 20; /* enough to tell bins apart; more would only add noise */
    double base = rangehi - rangelo + 1;
    double num = 0.0, denom = base;
    while (slen-- > 0) {
        int ch = (unsigned char)*value++;
        if (ch < rangelo)
            ch = rangelo - 1;
        else if (ch > rangehi)
            ch = rangehi + 1;
        num += ((double)(ch - rangelo)) / denom;
        denom *= base;
    }
    return num;
}

void convert_string_to_scalar(const char *value, double *scaledvalue, const char *lobound,
                              double *scaledlobound, const char *hibound, double *scaledhibound)
{
    /* the range of byte values the bounds use */
    int rangelo = (unsigned char)hibound[0], rangehi = rangelo;
    for (const char *s : {lobound, hibound})
        for (const unsigned char *p = (const unsigned char *)s; *p; p++) {
            if (*p < rangelo)
                rangelo = *p;
            if (*p > rangehi)
                rangehi = *p;
        }
    /* widened to whole letter and digit ranges, which values likely use */
    if (rangelo <= 'Z' && rangehi >= 'A') {
        rangelo = std::min(rangelo, (int)'A');
        rangehi = std::max(rangehi, (int)'Z');
    }
    if (rangelo <= 'z' && rangehi >= 'a') {
        rangelo = std::min(rangelo, (int)'a');
        rangehi = std::max(rangehi, (int)'z');
    }
    if (rangelo <= '9' && rangehi >= '0') {
        rangelo = std::min(rangelo, (int)'0');
        rangehi = std::max(rangehi, (int)'9');
    }
    if (rangehi - rangelo < 9) {
        rangelo = ' ';
        rangehi = 127;
    }
    /* the prefix all three share adds nothing */
    while (*lobound && *lobound == *hibound && *lobound == *value) {
        lobound++;
        hibound++;
        value++;
    }
    *scaledvalue = convert_one_string_to_scalar(value, rangelo, rangehi);
    *scaledlobound = convert_one_string_to_scalar(lobound, rangelo, rangehi);
    *scaledhibound = convert_one_string_to_scalar(hibound, rangelo, rangehi);
}

double convert_one_bytea_to_scalar(const unsigned char *value, int valuelen)
{
    if (valuelen <= 0)
        return 0.0;
    if (valuelen > 10)
        valuelen = 10;
    double num = 0.0, denom = 256.0;
    while (valuelen-- > 0) {
        num += *value++ / denom;
        denom *= 256.0;
    }
    return num;
}

void convert_bytea_to_scalar(Datum value, double *scaledvalue, Datum lobound,
                             double *scaledlobound, Datum hibound, double *scaledhibound)
{
    auto *v = (struct varlena *)ZQ_DETOAST_DATUM(value);
    auto *lo = (struct varlena *)ZQ_DETOAST_DATUM(lobound);
    auto *hi = (struct varlena *)ZQ_DETOAST_DATUM(hibound);
    int valuelen = (int)VARSIZE(v) - VARHDRSZ, loboundlen = (int)VARSIZE(lo) - VARHDRSZ,
        hiboundlen = (int)VARSIZE(hi) - VARHDRSZ;
    auto *valstr = (const unsigned char *)VARDATA(v), *lostr = (const unsigned char *)VARDATA(lo),
         *histr = (const unsigned char *)VARDATA(hi);
    int minlen = std::min(valuelen, std::min(loboundlen, hiboundlen));
    int i = 0;
    while (i < minlen && *lostr == *histr && *lostr == *valstr) {
        lostr++, histr++, valstr++;
        i++;
    }
    *scaledvalue = convert_one_bytea_to_scalar(valstr, valuelen - i);
    *scaledlobound = convert_one_bytea_to_scalar(lostr, loboundlen - i);
    *scaledhibound = convert_one_bytea_to_scalar(histr, hiboundlen - i);
}

/* Seconds, whatever the date/time type. */
bool convert_timevalue_to_scalar(Datum value, Oid typid, double *result)
{
    switch (typid) {
    case TIMESTAMPOID:
    case TIMESTAMPTZOID:
    case TIMEOID:
        *result = DatumGetFloat8(value);
        return true;
    case ABSTIMEOID:
        *result = DatumGetTimestamp(DirectFunctionCall1(abstime_timestamp, value));
        return true;
    case DATEOID:
        *result = DatumGetTimestamp(DirectFunctionCall1(date_timestamp, value));
        return true;
    case INTERVALOID: {
        Interval iv = DatumGetInterval(value);
        /* an average month: a quarter-leap year divided by twelve */
        *result = iv.time + iv.day * 86400.0 + iv.month * (365.25 / 12.0 * 86400.0);
        return true;
    }
    case RELTIMEOID:
        *result = DatumGetRelativeTime(value);
        return true;
    case TINTERVALOID: {
        TInterval ti = DatumGetTInterval(value);
        *result = ti.status != 0 ? (double)ti.end - (double)ti.start : 0.0;
        return true;
    }
    case TIMETZOID: {
        TimeTz tz = DatumGetTimeTz(value);
        *result = tz.time + tz.zone;
        return true;
    }
    }
    return false;
}

bool network_to_scalar(Datum value, Oid typid, double *result)
{
    switch (typid) {
    case INETOID:
    case CIDROID: {
        auto *ip = (inet *)ZQ_DETOAST_DATUM(value);
        const inet_struct &d = ip->inet_data;
        /* the leading bytes order addresses well enough within a bin */
        int len = d.family == ZQ_AF_INET ? 4 : 5;
        double res = d.family;
        for (int i = 0; i < len; i++)
            res = res * 256 + d.ipaddr[i];
        *result = res;
        return true;
    }
    case MACADDROID: {
        auto *mac = (const macaddr *)DatumGetPointer(value);
        double hi = ((mac->a << 16) | (mac->b << 8) | mac->c);
        double lo = ((mac->d << 16) | (mac->e << 8) | mac->f);
        *result = hi * 16777216.0 + lo;
        return true;
    }
    }
    return false;
}

} // namespace

double convert_network_to_scalar(Datum value, Oid typid)
{
    return convert_or_fail(network_to_scalar, value, typid);
}

bool convert_to_scalar(Datum value, Oid valuetypid, double *scaledvalue, Datum lobound,
                       Datum hibound, Oid boundstypid, double *scaledlobound, double *scaledhibound)
{
    /* numbers, dates and times, network addresses: one converter each */
    for (ScalarConverter convert :
         {convert_numeric_to_scalar, convert_timevalue_to_scalar, network_to_scalar}) {
        if (convert(value, valuetypid, scaledvalue)) {
            *scaledlobound = convert_or_fail(convert, lobound, boundstypid);
            *scaledhibound = convert_or_fail(convert, hibound, boundstypid);
            return true;
        }
    }
    switch (valuetypid) {
    case CHAROID:
    case NAMEOID:
    case TEXTOID:
    case BPCHAROID:
    case VARCHAROID: {
        char *valstr = convert_string_datum(value, valuetypid);
        char *lostr = convert_string_datum(lobound, boundstypid);
        char *histr = convert_string_datum(hibound, boundstypid);
        convert_string_to_scalar(valstr, scaledvalue, lostr, scaledlobound, histr, scaledhibound);
        pfree(valstr);
        pfree(lostr);
        pfree(histr);
        return true;
    }
    case BYTEAOID:
        convert_bytea_to_scalar(value, scaledvalue, lobound, scaledlobound, hibound,
                                scaledhibound);
        return true;
    }
    *scaledvalue = *scaledlobound = *scaledhibound = 0;
    return false;
}
