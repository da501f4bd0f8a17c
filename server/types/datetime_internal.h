/*
 * Internals shared by the date/time modules (datetime_*, timestamp*, date,
 * time, timetz, nabstime and the date/time half of formatting): the input
 * reading every type's input function goes through, character classes and
 * number reading of the parsers, and the helpers of the timestamp and
 * interval functions.
 */
#ifndef ZQ_TYPES_DATETIME_INTERNAL_H
#define ZQ_TYPES_DATETIME_INTERNAL_H

#include <cctype>
#include <climits>

#include "server/types/datetime.h"
#include "server/types/timestamp.h"

namespace zq_datetime
{
/* The reading of a date/time input function: str split in a work buffer of
 * worklen (at most MAXDATEWORKLEN) bytes and decoded by DecodeDateTime, or
 * by DecodeTimeOnly when time_only; a problem is raised as the syntax or
 * range error of the type named typname. */
void decode_input(const char *str, size_t worklen, bool time_only, int *dtype, BrokenDownTime *tm,
                  fsec_t *fsec, int *tzp, const char *typname);

/* The C library's character classes, with ASCII decided inline (it is
 * classified alike in every locale) because parsing asks for every byte. */
inline bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}
inline bool is_alpha(char c)
{
    unsigned char u = (unsigned char)c;
    if (u < 0x80)
        return (u | 0x20) >= 'a' && (u | 0x20) <= 'z';
    return isalpha(u) != 0;
}
inline bool is_alnum(char c)
{
    return is_digit(c) || is_alpha(c);
}
inline bool is_space(char c)
{
    unsigned char u = (unsigned char)c;
    if (u < 0x80)
        return u == ' ' || (u >= '\t' && u <= '\r');
    return isspace(u) != 0;
}

/*
 * strtol in base 10 limited to the int range: optional blanks and sign, then
 * digits.  *overflow tells a number outside the range (the result is then
 * INT_MIN or INT_MAX); without digits nothing is consumed and 0 returned.
 * Date/time text is read number by number, and the C library's strtol
 * (locale-aware, general, reporting through errno) dominated the cost of
 * parsing a timestamp.
 */
inline int strtoint(const char *nptr, char **endptr, bool *overflow)
{
    const char *p = nptr;
    while (is_space(*p))
        p++;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = (*p++ == '-');
    const char *digits = p;
    int64 value = 0;
    *overflow = false;
    for (; is_digit(*p); p++) {
        if (value <= (int64)INT_MAX + 1)
            value = value * 10 + (*p - '0');
        else
            *overflow = true;
    }
    if (p == digits) {
        *endptr = const_cast<char *>(nptr);
        return 0;
    }
    *endptr = const_cast<char *>(p);
    if (negative)
        value = -value;
    if (*overflow || value < INT_MIN || value > INT_MAX) {
        *overflow = true;
        return negative ? INT_MIN : INT_MAX;
    }
    return (int)value;
}
/* strtod of a fraction: str is at a point followed by digits (none: nothing
 * is consumed and the result is 0). */
double strtofraction(const char *str, char **endptr);
/* Year fix-up of the date decoders: with BC a year becomes astronomical (a
 * year <= 0 is an error), otherwise a two-digit year gets a century. */
void adjust_year(BrokenDownTime *tm, bool bc, bool is2digits);
/* ERROR 0A000 "date/time value \"%s\" is no longer supported". */
[[noreturn]] void value_no_longer_supported(const char *str);
/* Copies a record of the zone library (year - 1900, month 0..11) into the
 * date/time family's conventions. */
void tm_from_zone_library(const BrokenDownTime *zone_tm, BrokenDownTime *tm);

/* Whole units of `unit` seconds taken off *time toward zero. */
double take_units(double *time, double unit);
/* SQL OVERLAPS of the call's four arguments (start1, end1, start2, end2),
 * any of which may be null, ordered by the three-way comparison cmp. */
Datum overlaps(FunctionCallInfo fcinfo, int (*cmp)(Datum, Datum));
/* The characters of a text value lower-cased and cut as an identifier:
 * how unit and zone words are looked up. */
char *lowered_word(Datum textval);
/* The class of a field word of date_part: a unit of the interval table,
 * else a word of the date/time table (epoch, dow, doy, julian). */
int decode_field_word(const char *lowunits, int *val);
/* Zone names longer than this are cut before they are looked up. */
constexpr int MAX_ZONE_NAME_LEN = 255;
/*
 * The zone a text names: its characters (cut to MAX_ZONE_NAME_LEN) in
 * tzname, which holds MAX_ZONE_NAME_LEN + 1 bytes.  A zone of the zone
 * library is returned; else a zone abbreviation of the keyword tables gives
 * null and its fixed offset (seconds west) in *offset_west; anything else is
 * ERROR 22023 "time zone \"%s\" not recognized".
 */
const TimeZoneRecord *find_zone(Datum zone_text, char *tzname, int *offset_west);
/* The casts from text to a date/time type: input applied to the text's
 * characters; a text longer than MAXDATELEN bytes is the type's syntax
 * error. */
Datum input_from_text(ZQFunction input, Datum textval, const char *typname);
/* timestamp2tm of a value that must split (ERROR "timestamp out of range"
 * otherwise): without zone when tzp is null, else in zone (the session's
 * zone when null). */
void split_timestamp(Timestamp ts, int *tzp, BrokenDownTime *tm, fsec_t *fsec,
                     const TimeZoneRecord *zone = nullptr);
/* ERROR 22008 "timestamp out of range" / "interval out of range". */
[[noreturn]] void timestamp_out_of_range();
[[noreturn]] void interval_out_of_range();
} // namespace zq_datetime

#endif
