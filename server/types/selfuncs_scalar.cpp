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

double convert_numeric_to_scalar(Datum value, Oid typid)
{
    switch (typid) {
    case BOOLOID:
        return DatumGetBool(value) ? 1.0 : 0.0;
    case INT2OID:
        return (double)DatumGetInt16(value);
    case INT4OID:
        return (double)DatumGetInt32(value);
    case INT8OID:
        return (double)DatumGetInt64(value);
    case FLOAT4OID:
        return (double)DatumGetFloat4(value);
    case FLOAT8OID:
        return DatumGetFloat8(value);
    case NUMERICOID:
        return DatumGetFloat8(DirectFunctionCall1(numeric_float8_no_overflow, value));
    case OIDOID:
    case REGPROCOID:
    case REGPROCEDUREOID:
    case REGOPEROID:
    case REGOPERATOROID:
    case REGCLASSOID:
    case REGTYPEOID:
        return (double)DatumGetObjectId(value);
    }
    elog(ERROR, "unsupported type: %u", typid);
    return 0;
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
double convert_timevalue_to_scalar(Datum value, Oid typid)
{
    switch (typid) {
    case TIMESTAMPOID:
    case TIMESTAMPTZOID:
    case TIMEOID:
        return DatumGetFloat8(value);
    case ABSTIMEOID:
        return DatumGetTimestamp(DirectFunctionCall1(abstime_timestamp, value));
    case DATEOID:
        return DatumGetTimestamp(DirectFunctionCall1(date_timestamp, value));
    case INTERVALOID: {
        Interval iv = DatumGetInterval(value);
        /* an average month: a quarter-leap year divided by twelve */
        return iv.time + iv.day * 86400.0 + iv.month * (365.25 / 12.0 * 86400.0);
    }
    case RELTIMEOID:
        return (double)DatumGetRelativeTime(value);
    case TINTERVALOID: {
        TInterval ti = DatumGetTInterval(value);
        return ti.status != 0 ? (double)ti.end - (double)ti.start : 0.0;
    }
    case TIMETZOID: {
        TimeTz tz = DatumGetTimeTz(value);
        return tz.time + tz.zone;
    }
    }
    elog(ERROR, "unsupported type: %u", typid);
    return 0;
}

} // namespace

double convert_network_to_scalar(Datum value, Oid typid)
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
        return res;
    }
    case MACADDROID: {
        auto *mac = (const macaddr *)DatumGetPointer(value);
        double hi = ((mac->a << 16) | (mac->b << 8) | mac->c);
        double lo = ((mac->d << 16) | (mac->e << 8) | mac->f);
        return hi * 16777216.0 + lo;
    }
    }
    elog(ERROR, "unsupported type: %u", typid);
    return 0;
}

bool convert_to_scalar(Datum value, Oid valuetypid, double *scaledvalue, Datum lobound,
                       Datum hibound, Oid boundstypid, double *scaledlobound, double *scaledhibound)
{
    switch (valuetypid) {
    case BOOLOID:
    case INT2OID:
    case INT4OID:
    case INT8OID:
    case FLOAT4OID:
    case FLOAT8OID:
    case NUMERICOID:
    case OIDOID:
    case REGPROCOID:
    case REGPROCEDUREOID:
    case REGOPEROID:
    case REGOPERATOROID:
    case REGCLASSOID:
    case REGTYPEOID:
        *scaledvalue = convert_numeric_to_scalar(value, valuetypid);
        *scaledlobound = convert_numeric_to_scalar(lobound, boundstypid);
        *scaledhibound = convert_numeric_to_scalar(hibound, boundstypid);
        return true;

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

    case ABSTIMEOID:
    case RELTIMEOID:
    case TINTERVALOID:
    case DATEOID:
    case TIMEOID:
    case TIMESTAMPOID:
    case TIMESTAMPTZOID:
    case INTERVALOID:
    case TIMETZOID:
        *scaledvalue = convert_timevalue_to_scalar(value, valuetypid);
        *scaledlobound = convert_timevalue_to_scalar(lobound, boundstypid);
        *scaledhibound = convert_timevalue_to_scalar(hibound, boundstypid);
        return true;

    case CIDROID:
    case MACADDROID:
    case INETOID:
        *scaledvalue = convert_network_to_scalar(value, valuetypid);
        *scaledlobound = convert_network_to_scalar(lobound, boundstypid);
        *scaledhibound = convert_network_to_scalar(hibound, boundstypid);
        return true;
    }
    *scaledvalue = *scaledlobound = *scaledhibound = 0;
    return false;
}
