/*
 * The parser and printer shared by every date/time type.
 *
 * Input text goes through two stages: ParseDateTime splits it into at most
 * MAXDATEFIELDS fields (copied, lower-cased, into a work buffer of the
 * caller) and gives each a kind; a decoder (DecodeDateTime, DecodeTimeOnly,
 * DecodeInterval) then reads the fields into a BrokenDownTime, the fraction
 * of a second beside it and a zone offset.  Problems come back as the PARSE_*
 * codes, which the type input functions turn into messages with
 * DateTimeParseError.  Output goes the other way through the Encode*
 * routines, in the style of the "datestyle" setting.
 *
 * Conventions of the date/time family (the zone library's own differ, and
 * the two meet only in zq_datetime::tm_from_zone_library):
 *   - BrokenDownTime: month 1..12, the full year in astronomical numbering
 *     (1 BC is 0), tm_gmtoff seconds east as the zone library gave it.
 *     Intervals use the same record for signed counts.
 *   - fsec_t: the part of a second below tm_sec.
 *   - zone offsets handed between these routines are int seconds WEST of
 *     Greenwich (UTC+05:30 is -19800).
 *
 *   datetime_tokens.cpp    keyword tables, DecodeSpecial/DecodeUnits
 *   datetime_calendar.cpp  Julian days, month tables, errors, zone offsets
 *   datetime_parse.cpp     ParseDateTime and the field decoders
 *   datetime_decode.cpp    DecodeDateTime, DecodeTimeOnly, DecodeInterval
 *   datetime_encode.cpp    the Encode* routines
 */
#ifndef ZQ_TYPES_DATETIME_H
#define ZQ_TYPES_DATETIME_H

#include <cctype>
#include <climits>
#include <cstddef>

#include "server/foundation/c.h"
#include "server/foundation/guc.h"
#include "server/foundation/tz/zq_tz.h"

/* The fraction of a second that travels beside a BrokenDownTime. */
typedef double fsec_t;

/* ---- Token classes: the class of a keyword row, also the bit position of
 * that kind of field in the field masks. ---- */
constexpr int CLASS_RESERVED = 0;
constexpr int CLASS_MONTH = 1;
constexpr int CLASS_YEAR = 2;
constexpr int CLASS_DAY = 3;
constexpr int CLASS_ZONE = 5;
constexpr int CLASS_DST_ZONE = 6;
constexpr int CLASS_DST_MODIFIER = 7;
constexpr int CLASS_IGNORE = 8;
constexpr int CLASS_AMPM = 9;
constexpr int CLASS_HOUR = 10;
constexpr int CLASS_MINUTE = 11;
constexpr int CLASS_SECOND = 12;
constexpr int CLASS_DOY = 13;
constexpr int CLASS_DOW = 14;
constexpr int CLASS_UNITS = 15;
constexpr int CLASS_ERA = 16;
constexpr int CLASS_AGO = 17;
constexpr int CLASS_ISO_TIME = 21;
constexpr int CLASS_UNRECOGNIZED = 31;

/* Values of the am/pm and era rows; HR24 is the decoders' default. */
constexpr int AM = 0;
constexpr int PM = 1;
constexpr int HR24 = 2;
constexpr int AD = 0;
constexpr int BC = 1;

/* ---- Date/time codes: field kinds of the splitter, values of reserved and
 * unit words, prefix units and result kinds of the decoders. ---- */
constexpr int CODE_NUMBER = 0;
constexpr int CODE_STRING = 1;
constexpr int CODE_DATE = 2;
constexpr int CODE_TIME = 3;
constexpr int CODE_ZONE = 4;
constexpr int CODE_AGO = 5;
constexpr int CODE_SPECIAL = 6;
constexpr int CODE_INVALID = 7;
constexpr int CODE_CURRENT = 8;
constexpr int CODE_EARLY = 9;
constexpr int CODE_LATE = 10;
constexpr int CODE_EPOCH = 11;
constexpr int CODE_NOW = 12;
constexpr int CODE_YESTERDAY = 13;
constexpr int CODE_TODAY = 14;
constexpr int CODE_TOMORROW = 15;
constexpr int CODE_ZULU = 16;
constexpr int CODE_DELTA = 17;
constexpr int CODE_SECOND = 18;
constexpr int CODE_MINUTE = 19;
constexpr int CODE_HOUR = 20;
constexpr int CODE_DAY = 21;
constexpr int CODE_WEEK = 22;
constexpr int CODE_MONTH = 23;
constexpr int CODE_QUARTER = 24;
constexpr int CODE_YEAR = 25;
constexpr int CODE_DECADE = 26;
constexpr int CODE_CENTURY = 27;
constexpr int CODE_MILLENNIUM = 28;
constexpr int CODE_MILLISEC = 29;
constexpr int CODE_MICROSEC = 30;
constexpr int CODE_JULIAN = 31;
constexpr int CODE_DOW = 32;
constexpr int CODE_DOY = 33;
constexpr int CODE_TZ_HOUR = 34;
constexpr int CODE_TZ_MINUTE = 35;

/* ---- Field masks ---- */
constexpr int FIELD_BIT(int cls)
{
    return 1 << cls;
}
constexpr int DATE_BITS = FIELD_BIT(CLASS_YEAR) | FIELD_BIT(CLASS_MONTH) | FIELD_BIT(CLASS_DAY);
constexpr int TIME_BITS = FIELD_BIT(CLASS_HOUR) | FIELD_BIT(CLASS_MINUTE) | FIELD_BIT(CLASS_SECOND);
static_assert(DATE_BITS == 0x000E && TIME_BITS == 0x1C00);

/* ---- Parse error codes ---- */
constexpr int PARSE_BAD_FORMAT = -1;
constexpr int PARSE_FIELD_OVERFLOW = -2;
constexpr int PARSE_MD_FIELD_OVERFLOW = -3;
constexpr int PARSE_INTERVAL_OVERFLOW = -4;
constexpr int PARSE_TZDISP_OVERFLOW = -5;

/* ---- Sizes ---- */
/* Most fields in one text; keyword caches have one entry per position. */
constexpr int MAXDATEFIELDS = 25;
/* Longest date, time or timestamp text (output buffers hold one more). */
constexpr int MAXDATELEN = 51;
/* Work buffer of ParseDateTime for timestamp text. */
constexpr int MAXDATEWORKLEN = MAXDATELEN + MAXDATEFIELDS;
/* Work buffer for interval text. */
constexpr int MAXINTERVALWORKLEN = 256;
/* Output buffer for interval text: six parts of up to eleven-digit counts
 * with their words, "@ " and " ago" need about ninety characters. */
constexpr int MAXINTERVALLEN = 127;
/* Keyword rows compare at most this many characters; zone names are shown
 * cut to it. */
constexpr int TOKMAXLEN = 10;
constexpr int MAXTZLEN = 10;

/* ---- Calendar constants ---- */
constexpr int MONTHS_PER_YEAR = 12;
constexpr int DAYS_PER_MONTH = 30; /* where a month must become days */
constexpr int HOURS_PER_DAY = 24;
constexpr int MINS_PER_HOUR = 60;
constexpr int SECS_PER_MINUTE = 60;
constexpr int SECS_PER_HOUR = 3600;
constexpr int SECS_PER_DAY = 86400;
/* Julian days of 2000-01-01 (origin of stored dates and timestamps) and of
 * the Unix epoch 1970-01-01. */
constexpr int DATETIME_EPOCH_JDATE = 2451545;
constexpr int UNIX_EPOCH_JDATE = 2440588;
/* Seconds from 1970-01-01 to 2000-01-01. */
constexpr double UNIX_TO_DATETIME_EPOCH_SECS = 946684800.0;

/* Month lengths [leap][month - 1] and the English names. */
extern const int day_tab[2][13];
extern const char *const months[];
extern const char *const days[];

constexpr bool isleap(int y)
{
    return (y % 4) == 0 && ((y % 100) != 0 || (y % 400) == 0);
}

/* The supported date range: 4714-11-24 BC (Julian day 0) to 5874897-12-31. */
constexpr bool IS_VALID_JULIAN(int y, int m, int d)
{
    return (y > -4713 || (y == -4713 && (m > 11 || (m == 11 && d >= 24)))) && y < 5874898;
}

/* ---- Output style and field order (the "datestyle" setting) ---- */
constexpr int USE_ZEQUANTO_DATES = 0;
constexpr int USE_ISO_DATES = 1;
constexpr int USE_SQL_DATES = 2;
constexpr int USE_GERMAN_DATES = 3;
constexpr int DATEORDER_YMD = 0;
constexpr int DATEORDER_DMY = 1;
constexpr int DATEORDER_MDY = 2;
extern int DateStyle;
extern int DateOrder;

/* "australian_timezones": read ACST, CST, EAST, EST and SAT as Australian
 * zones. */
extern bool Australian_timezones;

/* ---- Keyword tables ---- */

/* One keyword.  Zone rows hold their offset east of UTC in 15-minute units;
 * the lookups return it as minutes west. */
struct DateToken {
    char token[TOKMAXLEN + 1]; /* lower case; compared over TOKMAXLEN bytes */
    int8 type;                 /* CLASS_* */
    int8 value;
};

extern const DateToken datetktbl[];
extern const int szdatetktbl;
extern const DateToken australian_datetktbl[];
extern const int australian_szdatetktbl;
extern const DateToken deltatktbl[];
extern const int szdeltatktbl;

/* Class of the lower-case word lowtoken in the date/time tables (through
 * the cache of field position 0..MAXDATEFIELDS-1), its value in *val. */
int DecodeSpecial(int field, const char *lowtoken, int *val);
/* The same over the interval table. */
int DecodeUnits(int field, const char *lowtoken, int *val);
/* Assign hook of "australian_timezones": forgets the cached rows. */
bool ClearDateCache(bool newval, bool doit, GucSource source);
/* True when all three tables are sorted; each disorder is logged. */
bool CheckDateTokenTables(void);
/* One table's order check, logging each pair out of order. */
bool CheckDateTokenTable(const char *tablename, const DateToken *base, int nel);

/* ---- Calendar ---- */

int date2j(int year, int month, int day);
void j2date(int jd, int *year, int *month, int *day);
int j2day(int jd);

/* Raises the error of a PARSE_* code (anything else: bad syntax) for the
 * input text str of the type called datatype. */
[[noreturn]] void DateTimeParseError(int dterr, const char *str, const char *datatype);

/* Offset (seconds west) of the local date and time in tm in zone tzp; sets
 * tm->tm_isdst.  Dates the zone cannot place are taken as UTC. */
int DetermineTimeZoneOffset(BrokenDownTime *tm, const TimeZoneRecord *tzp);

/* ---- Splitter and field decoders ---- */

int ParseDateTime(const char *timestr, char *workbuf, size_t buflen, char **field, int *ftype,
                  int maxfields, int *numfields);
int DecodeDate(char *str, int fmask, int *tmask, BrokenDownTime *tm);
int DecodeTime(char *str, int fmask, int *tmask, BrokenDownTime *tm, fsec_t *fsec);
int DecodeNumber(int flen, char *str, bool haveTextMonth, int fmask, int *tmask, BrokenDownTime *tm,
                 fsec_t *fsec, bool *is2digits);
int DecodeNumberField(int len, char *str, int fmask, int *tmask, BrokenDownTime *tm, fsec_t *fsec,
                      bool *is2digits);
int DecodeTimezone(char *str, int *tzp);
int DecodePosixTimezone(char *str, int *tzp);

/* ---- Decoders ---- */

/* A time-of-day text, with a zone when tzp is given. */
int DecodeTimeOnly(char **field, int *ftype, int nf, int *dtype, BrokenDownTime *tm, fsec_t *fsec,
                   int *tzp);
/* An interval text into signed counts (not normalised). */
int DecodeInterval(char **field, int *ftype, int nf, int *dtype, BrokenDownTime *tm, fsec_t *fsec);

/* ---- Encoders: each writes a NUL-terminated text of at most size - 1
 * characters into str; sizes of MAXDATELEN + 1 (MAXINTERVALLEN + 1 for
 * intervals) always suffice. ---- */

int EncodeDateOnly(BrokenDownTime *tm, int style, char *str, size_t size);
int EncodeTimeOnly(BrokenDownTime *tm, fsec_t fsec, int *tzp, int style, char *str, size_t size);
int EncodeDateTime(BrokenDownTime *tm, fsec_t fsec, int *tzp, const char **tzn, int style,
                   char *str, size_t size);
int EncodeInterval(BrokenDownTime *tm, fsec_t fsec, int style, char *str, size_t size);
/* Drops trailing zeros of a fraction while two decimals remain. */
void TrimTrailingZeros(char *str);

#endif
