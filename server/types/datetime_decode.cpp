/*
 * The second stage of date/time input: the decoders that walk the fields of
 * ParseDateTime and fill a BrokenDownTime, the fraction of a second and a
 * zone offset.
 *
 * DecodeDateTime reads dates and timestamps (numeric dates in three field
 * orders, month and weekday names, run-together ISO forms, Julian days,
 * unit-prefixed forms such as 'y2001m02d04', zone words and offsets, AM/PM,
 * BC and the special words); DecodeTimeOnly reads times of day;
 * DecodeInterval reads interval text into signed counts.
 *
 * Invariant: fmask collects the field bits seen so far and a field whose
 * bits overlap it makes the text invalid, so every part is given once.  A
 * prefix unit (ptype) set by a unit word or the ISO "t" says how the next
 * field is read and is cleared once it has been.
 */
#include "server/types/datetime.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "server/foundation/elog.h"
#include "server/types/datetime_internal.h"
#include "server/types/timestamp.h"

using zq_datetime::strtofraction;
using zq_datetime::strtoint;

namespace
{

constexpr int ZONE_BIT = FIELD_BIT(CLASS_ZONE);

/* A run-together date or time field read by DecodeNumberField; its kind
 * becomes what was found. */
int decode_run_together(char *field, int *ftype, int fmask, int *tmask, BrokenDownTime *tm,
                        fsec_t *fsec, bool *is2digits)
{
    int dterr = DecodeNumberField((int)strlen(field), field, fmask, tmask, tm, fsec, is2digits);
    if (dterr < 0)
        return dterr;
    *ftype = dterr;
    return 0;
}

/* A number after a unit word or the ISO "t" ('y2001', 'j2451545.5',
 * 't040506'). */
int decode_prefixed_number(int ptype, char *field, int *ftype, int fmask, int *tmask,
                           BrokenDownTime *tm, fsec_t *fsec, int *tzp, bool *is2digits)
{
    char *cp;
    bool overflow;
    int val = strtoint(field, &cp, &overflow);
    if (overflow)
        return PARSE_FIELD_OVERFLOW;
    if (*cp == '.') {
        if (ptype != CODE_JULIAN && ptype != CODE_TIME && ptype != CODE_SECOND)
            return PARSE_BAD_FORMAT;
    } else if (*cp != '\0') {
        return PARSE_BAD_FORMAT;
    }

    switch (ptype) {
    case CODE_YEAR:
        tm->tm_year = val;
        *tmask = FIELD_BIT(CLASS_YEAR);
        break;
    case CODE_MONTH:
        /* after a month and an hour, "m" is the minute: 'y2001m02d04h05m06' */
        if ((fmask & FIELD_BIT(CLASS_MONTH)) && (fmask & FIELD_BIT(CLASS_HOUR))) {
            tm->tm_min = val;
            *tmask = FIELD_BIT(CLASS_MINUTE);
        } else {
            tm->tm_mon = val;
            *tmask = FIELD_BIT(CLASS_MONTH);
        }
        break;
    case CODE_DAY:
        tm->tm_mday = val;
        *tmask = FIELD_BIT(CLASS_DAY);
        break;
    case CODE_HOUR:
        tm->tm_hour = val;
        *tmask = FIELD_BIT(CLASS_HOUR);
        break;
    case CODE_MINUTE:
        tm->tm_min = val;
        *tmask = FIELD_BIT(CLASS_MINUTE);
        break;
    case CODE_SECOND:
        tm->tm_sec = val;
        *tmask = FIELD_BIT(CLASS_SECOND);
        if (*cp == '.') {
            *fsec = strtofraction(cp, &cp);
            if (*cp != '\0')
                return PARSE_BAD_FORMAT;
        }
        break;
    case CODE_ZONE: {
        if (tzp == nullptr)
            return PARSE_BAD_FORMAT;
        *tmask = ZONE_BIT;
        int dterr = DecodeTimezone(field, tzp);
        if (dterr)
            return dterr;
        break;
    }
    case CODE_JULIAN:
        *tmask = DATE_BITS;
        j2date(val, &tm->tm_year, &tm->tm_mon, &tm->tm_mday);
        if (*cp == '.') {
            /* a fraction of a day gives the time */
            double time = strtofraction(cp, &cp);
            if (*cp != '\0')
                return PARSE_BAD_FORMAT;
            *tmask |= TIME_BITS;
            dt2time(time * SECS_PER_DAY, &tm->tm_hour, &tm->tm_min, &tm->tm_sec, fsec);
        }
        break;
    case CODE_TIME: {
        int dterr =
            decode_run_together(field, ftype, fmask | DATE_BITS, tmask, tm, fsec, is2digits);
        if (dterr)
            return dterr;
        if (*tmask != TIME_BITS)
            return PARSE_BAD_FORMAT;
        break;
    }
    default:
        return PARSE_BAD_FORMAT;
    }
    return 0;
}

/* A signed numeric zone field.  After a zone word it moves that zone in the
 * POSIX sense ('EST +3' is three hours further west). */
int decode_zone_field(char **field, int *ftype, int i, int fmask, int *tmask, int *tzp)
{
    if (tzp == nullptr)
        return PARSE_BAD_FORMAT;
    int tz;
    int dterr = DecodeTimezone(field[i], &tz);
    if (dterr)
        return dterr;
    if (i > 0 && (fmask & ZONE_BIT) && ftype[i - 1] == CODE_ZONE &&
        zq_datetime::is_alpha(*field[i - 1])) {
        *tzp -= tz;
        *tmask = 0;
    } else {
        *tzp = tz;
        *tmask = ZONE_BIT;
    }
    return 0;
}

/* The zone words: a standard or daylight zone, or the "dst" modifier. */
int decode_zone_word(int type, int val, int *ftype, int *tmask, BrokenDownTime *tm, int *tzp)
{
    switch (type) {
    case CLASS_DST_MODIFIER:
        *tmask |= FIELD_BIT(CLASS_DST_ZONE);
        tm->tm_isdst = 1;
        if (tzp == nullptr)
            return PARSE_BAD_FORMAT;
        *tzp += val * SECS_PER_MINUTE;
        break;
    case CLASS_DST_ZONE:
        *tmask |= ZONE_BIT;
        tm->tm_isdst = 1;
        if (tzp == nullptr)
            return PARSE_BAD_FORMAT;
        *tzp = val * SECS_PER_MINUTE;
        *ftype = CODE_ZONE;
        break;
    case CLASS_ZONE:
        tm->tm_isdst = 0;
        if (tzp == nullptr)
            return PARSE_BAD_FORMAT;
        *tzp = val * SECS_PER_MINUTE;
        *ftype = CODE_ZONE;
        break;
    default:
        Assert(false);
    }
    return 0;
}

/* A run-together time with a trailing offset, '040506-08'. */
int decode_time_with_offset(char *field, int *ftype, int fmask, int *tmask, BrokenDownTime *tm,
                            fsec_t *fsec, int *tzp, bool *is2digits)
{
    if ((fmask & TIME_BITS) == TIME_BITS)
        return PARSE_BAD_FORMAT;
    char *cp = strchr(field, '-');
    if (cp == nullptr)
        return PARSE_BAD_FORMAT;
    int dterr = DecodeTimezone(cp, tzp);
    if (dterr)
        return dterr;
    *cp = '\0';
    dterr = decode_run_together(field, ftype, fmask, tmask, tm, fsec, is2digits);
    if (dterr)
        return dterr;
    *tmask |= ZONE_BIT;
    return 0;
}

/* The ISO "t" must be followed by a field that can hold a time. */
bool iso_time_follows(int *ftype, int i, int nf)
{
    return i < nf - 1 &&
           (ftype[i + 1] == CODE_NUMBER || ftype[i + 1] == CODE_TIME || ftype[i + 1] == CODE_DATE);
}

/* AM/PM applied to the hour; false when the hour does not allow it. */
bool apply_meridian(int mer, BrokenDownTime *tm)
{
    if (mer != HR24 && tm->tm_hour > 12)
        return false;
    if (mer == AM && tm->tm_hour == 12)
        tm->tm_hour = 0;
    else if (mer == PM && tm->tm_hour != 12)
        tm->tm_hour += 12;
    return true;
}

/* The current local date moved by delta days, at midnight. */
void set_relative_day(BrokenDownTime *tm, int delta)
{
    GetCurrentDateTime(tm);
    j2date(date2j(tm->tm_year, tm->tm_mon, tm->tm_mday) + delta, &tm->tm_year, &tm->tm_mon,
           &tm->tm_mday);
    tm->tm_hour = 0;
    tm->tm_min = 0;
    tm->tm_sec = 0;
}

/* What the field loops of DecodeDateTime and DecodeTimeOnly carry from one
 * field to the next besides fmask. */
struct DecodeWordState {
    bool time_only; /* DecodeTimeOnly: no dates, relative days or eras */
    int *dtype;
    int ptype = 0; /* the unit a prefix word or ISO "t" set for the next field */
    int mer = HR24;
    bool haveTextMonth = false;
    bool bc = false;
};

/* A word field (CODE_STRING or CODE_SPECIAL): a reserved word, a month,
 * zone or weekday name, AM/PM, an era or a unit prefix; its field bits in
 * *tmask (none for a word that is ignored). */
int decode_word_field(char **field, int *ftype, int i, int nf, int fmask, int *tmask,
                      BrokenDownTime *tm, fsec_t *fsec, int *tzp, DecodeWordState *st)
{
    int val;
    int type = DecodeSpecial(i, field[i], &val);
    if (type == CLASS_IGNORE) {
        *tmask = 0;
        return 0;
    }
    *tmask = FIELD_BIT(type);
    switch (type) {
    case CLASS_RESERVED:
        switch (val) {
        case CODE_CURRENT:
            zq_datetime::value_no_longer_supported("current");
        case CODE_NOW:
            if (st->time_only) {
                *tmask = TIME_BITS;
                *st->dtype = CODE_TIME;
                GetCurrentTimeUsec(tm, fsec, nullptr);
            } else {
                *tmask = DATE_BITS | TIME_BITS | ZONE_BIT;
                *st->dtype = CODE_DATE;
                GetCurrentTimeUsec(tm, fsec, tzp);
            }
            return 0;
        case CODE_YESTERDAY:
        case CODE_TODAY:
        case CODE_TOMORROW:
            if (st->time_only)
                return PARSE_BAD_FORMAT;
            *tmask = DATE_BITS;
            *st->dtype = CODE_DATE;
            set_relative_day(tm, val == CODE_YESTERDAY ? -1 : val == CODE_TODAY ? 0 : 1);
            return 0;
        case CODE_ZULU:
            *tmask = TIME_BITS | ZONE_BIT;
            *st->dtype = st->time_only ? CODE_TIME : CODE_DATE;
            tm->tm_hour = 0;
            tm->tm_min = 0;
            tm->tm_sec = 0;
            if (st->time_only)
                tm->tm_isdst = 0;
            else if (tzp != nullptr)
                *tzp = 0;
            return 0;
        default:
            if (st->time_only)
                return PARSE_BAD_FORMAT;
            *st->dtype = val;
            return 0;
        }
    case CLASS_MONTH:
        if (st->time_only)
            return PARSE_BAD_FORMAT;
        /* '12 jan 2001': a number taken as the month was the day */
        if ((fmask & FIELD_BIT(CLASS_MONTH)) && !st->haveTextMonth &&
            !(fmask & FIELD_BIT(CLASS_DAY)) && tm->tm_mon >= 1 && tm->tm_mon <= 31) {
            tm->tm_mday = tm->tm_mon;
            *tmask = FIELD_BIT(CLASS_DAY);
        }
        st->haveTextMonth = true;
        tm->tm_mon = val;
        return 0;
    case CLASS_DST_MODIFIER:
    case CLASS_DST_ZONE:
    case CLASS_ZONE:
        return decode_zone_word(type, val, &ftype[i], tmask, tm, tzp);
    case CLASS_AMPM:
        st->mer = val;
        return 0;
    case CLASS_ERA:
        if (st->time_only)
            return PARSE_BAD_FORMAT;
        st->bc = (val == BC);
        return 0;
    case CLASS_DOW:
        if (st->time_only)
            return PARSE_BAD_FORMAT;
        tm->tm_wday = val;
        return 0;
    case CLASS_UNITS:
        *tmask = 0;
        st->ptype = val;
        return 0;
    case CLASS_ISO_TIME:
        *tmask = 0;
        /* in a timestamp, the time follows a complete date */
        if ((!st->time_only && (fmask & DATE_BITS) != DATE_BITS) || !iso_time_follows(ftype, i, nf))
            return PARSE_BAD_FORMAT;
        st->ptype = val;
        return 0;
    default:
        return PARSE_BAD_FORMAT;
    }
}

} // namespace

namespace
{

/* A date, timestamp or abstime text.  Returns 0, 1 (a time but no date) or
 * a PARSE_* code; tzp null refuses zones. */
int DecodeDateTime(char **field, int *ftype, int nf, int *dtype, BrokenDownTime *tm, fsec_t *fsec,
                   int *tzp)
{
    int fmask = 0;
    int tmask;
    bool is2digits = false;
    DecodeWordState st{false, dtype};
    int dterr;

    *dtype = CODE_DATE;
    tm->tm_hour = 0;
    tm->tm_min = 0;
    tm->tm_sec = 0;
    *fsec = 0;
    tm->tm_isdst = -1;
    if (tzp != nullptr)
        *tzp = 0;

    for (int i = 0; i < nf; i++) {
        switch (ftype[i]) {
        case CODE_DATE:
            if (st.ptype == CODE_JULIAN) {
                /* a Julian day with a trailing offset, 'j2451545-08' */
                if (tzp == nullptr)
                    return PARSE_BAD_FORMAT;
                char *cp;
                bool overflow;
                int val = strtoint(field[i], &cp, &overflow);
                if (overflow)
                    return PARSE_FIELD_OVERFLOW;
                j2date(val, &tm->tm_year, &tm->tm_mon, &tm->tm_mday);
                dterr = DecodeTimezone(cp, tzp);
                if (dterr)
                    return dterr;
                tmask = DATE_BITS | TIME_BITS | ZONE_BIT;
                st.ptype = 0;
            } else if (st.ptype != 0 || (fmask & DATE_BITS) == DATE_BITS) {
                /* after a complete date, a date-like field is a zone */
                if (tzp == nullptr)
                    return PARSE_BAD_FORMAT;
                if (zq_datetime::is_digit(*field[i]) || st.ptype != 0) {
                    if (st.ptype != 0) {
                        if (st.ptype != CODE_TIME)
                            return PARSE_BAD_FORMAT;
                        st.ptype = 0;
                    }
                    dterr = decode_time_with_offset(field[i], &ftype[i], fmask, &tmask, tm, fsec,
                                                    tzp, &is2digits);
                    if (dterr)
                        return dterr;
                } else {
                    dterr = DecodePosixTimezone(field[i], tzp);
                    if (dterr)
                        return dterr;
                    ftype[i] = CODE_ZONE;
                    tmask = ZONE_BIT;
                }
            } else {
                dterr = DecodeDate(field[i], fmask, &tmask, tm);
                if (dterr)
                    return dterr;
            }
            break;

        case CODE_TIME:
            dterr = DecodeTime(field[i], fmask, &tmask, tm, fsec);
            if (dterr)
                return dterr;
            if (tm->tm_hour > HOURS_PER_DAY ||
                (tm->tm_hour == HOURS_PER_DAY && (tm->tm_min > 0 || tm->tm_sec > 0)))
                return PARSE_FIELD_OVERFLOW;
            break;

        case CODE_ZONE:
            dterr = decode_zone_field(field, ftype, i, fmask, &tmask, tzp);
            if (dterr)
                return dterr;
            break;

        case CODE_NUMBER:
            if (st.ptype != 0) {
                dterr = decode_prefixed_number(st.ptype, field[i], &ftype[i], fmask, &tmask, tm,
                                               fsec, tzp, &is2digits);
                if (dterr)
                    return dterr;
                st.ptype = 0;
                *dtype = CODE_DATE;
            } else {
                int flen = (int)strlen(field[i]);
                char *cp = strchr(field[i], '.');
                if (cp != nullptr && !(fmask & DATE_BITS)) {
                    /* "2001.360": a year and a day of the year */
                    dterr = DecodeDate(field[i], fmask, &tmask, tm);
                    if (dterr)
                        return dterr;
                } else if ((cp != nullptr && cp - field[i] > 2) || flen > 4) {
                    dterr = decode_run_together(field[i], &ftype[i], fmask, &tmask, tm, fsec,
                                                &is2digits);
                    if (dterr)
                        return dterr;
                } else {
                    dterr = DecodeNumber(flen, field[i], st.haveTextMonth, fmask, &tmask, tm, fsec,
                                         &is2digits);
                    if (dterr)
                        return dterr;
                }
            }
            break;

        case CODE_STRING:
        case CODE_SPECIAL:
            dterr = decode_word_field(field, ftype, i, nf, fmask, &tmask, tm, fsec, tzp, &st);
            if (dterr)
                return dterr;
            break;

        default:
            return PARSE_BAD_FORMAT;
        }

        if (tmask & fmask)
            return PARSE_BAD_FORMAT;
        fmask |= tmask;
    }

    if (fmask & FIELD_BIT(CLASS_YEAR))
        zq_datetime::adjust_year(tm, st.bc, is2digits);

    if (fmask & FIELD_BIT(CLASS_DOY))
        j2date(date2j(tm->tm_year, 1, 1) + tm->tm_yday - 1, &tm->tm_year, &tm->tm_mon,
               &tm->tm_mday);

    if ((fmask & FIELD_BIT(CLASS_MONTH)) && (tm->tm_mon < 1 || tm->tm_mon > MONTHS_PER_YEAR))
        return PARSE_MD_FIELD_OVERFLOW;
    if ((fmask & FIELD_BIT(CLASS_DAY)) && (tm->tm_mday < 1 || tm->tm_mday > 31))
        return PARSE_MD_FIELD_OVERFLOW;

    if (!apply_meridian(st.mer, tm))
        return PARSE_FIELD_OVERFLOW;

    if (*dtype == CODE_DATE) {
        if ((fmask & DATE_BITS) != DATE_BITS)
            return ((fmask & TIME_BITS) == TIME_BITS) ? 1 : PARSE_BAD_FORMAT;
        if (tm->tm_mday > day_tab[isleap(tm->tm_year)][tm->tm_mon - 1])
            return PARSE_FIELD_OVERFLOW;
        /* Times read from run-together digits or unit prefixes ('2001-01-01
         * 9999', 'h99') are checked here like clock times. */
        if (tm->tm_hour < 0 || tm->tm_hour > HOURS_PER_DAY || tm->tm_min < 0 || tm->tm_min > 59 ||
            tm->tm_sec < 0 || tm->tm_sec > 60 ||
            (tm->tm_hour == HOURS_PER_DAY && (tm->tm_min > 0 || tm->tm_sec > 0)))
            return PARSE_FIELD_OVERFLOW;
        if (tzp != nullptr && !(fmask & ZONE_BIT)) {
            if (fmask & FIELD_BIT(CLASS_DST_MODIFIER))
                return PARSE_BAD_FORMAT; /* "dst" without a zone */
            *tzp = DetermineTimeZoneOffset(tm, global_timezone);
        }
    }
    return 0;
}

} // namespace

void zq_datetime::decode_input(const char *str, size_t worklen, bool time_only, int *dtype,
                            BrokenDownTime *tm, fsec_t *fsec, int *tzp, const char *typname)
{
    Assert(worklen <= (size_t)MAXDATEWORKLEN);
    char workbuf[MAXDATEWORKLEN];
    char *field[MAXDATEFIELDS];
    int ftype[MAXDATEFIELDS];
    int nf;
    int dterr = ParseDateTime(str, workbuf, worklen, field, ftype, MAXDATEFIELDS, &nf);
    if (dterr == 0)
        dterr = time_only ? DecodeTimeOnly(field, ftype, nf, dtype, tm, fsec, tzp)
                          : DecodeDateTime(field, ftype, nf, dtype, tm, fsec, tzp);
    if (dterr != 0)
        DateTimeParseError(dterr, str, typname);
}

int DecodeTimeOnly(char **field, int *ftype, int nf, int *dtype, BrokenDownTime *tm, fsec_t *fsec,
                   int *tzp)
{
    int fmask = 0;
    int tmask;
    bool is2digits = false;
    DecodeWordState st{true, dtype};
    int dterr;

    *dtype = CODE_TIME;
    tm->tm_hour = 0;
    tm->tm_min = 0;
    tm->tm_sec = 0;
    *fsec = 0;
    tm->tm_isdst = -1;
    /* Date parts given through unit prefixes start from nothing. */
    tm->tm_year = 0;
    tm->tm_mon = 0;
    tm->tm_mday = 0;
    if (tzp != nullptr)
        *tzp = 0;

    for (int i = 0; i < nf; i++) {
        switch (ftype[i]) {
        case CODE_DATE:
            if (tzp == nullptr)
                return PARSE_BAD_FORMAT;
            if (i == 0 && nf >= 2 && (ftype[nf - 1] == CODE_DATE || ftype[1] == CODE_TIME)) {
                /* a date before the time, which chooses the zone offset */
                dterr = DecodeDate(field[i], fmask, &tmask, tm);
                if (dterr)
                    return dterr;
            } else if (zq_datetime::is_digit(*field[i])) {
                dterr = decode_time_with_offset(field[i], &ftype[i], fmask | DATE_BITS, &tmask, tm,
                                                fsec, tzp, &is2digits);
                if (dterr)
                    return dterr;
            } else {
                dterr = DecodePosixTimezone(field[i], tzp);
                if (dterr)
                    return dterr;
                ftype[i] = CODE_ZONE;
                tmask = ZONE_BIT;
            }
            break;

        case CODE_TIME:
            dterr = DecodeTime(field[i], fmask | DATE_BITS, &tmask, tm, fsec);
            if (dterr)
                return dterr;
            break;

        case CODE_ZONE:
            dterr = decode_zone_field(field, ftype, i, fmask, &tmask, tzp);
            if (dterr)
                return dterr;
            break;

        case CODE_NUMBER:
            if (st.ptype != 0) {
                if ((st.ptype == CODE_JULIAN || st.ptype == CODE_YEAR || st.ptype == CODE_MONTH ||
                     st.ptype == CODE_DAY) &&
                    tzp == nullptr)
                    return PARSE_BAD_FORMAT;
                dterr = decode_prefixed_number(st.ptype, field[i], &ftype[i], fmask, &tmask, tm,
                                               fsec, tzp, &is2digits);
                if (dterr)
                    return dterr;
                st.ptype = 0;
                *dtype = CODE_DATE;
            } else {
                int flen = (int)strlen(field[i]);
                char *cp = strchr(field[i], '.');
                if (cp != nullptr) {
                    if (i == 0 && nf >= 2 && ftype[nf - 1] == CODE_DATE) {
                        dterr = DecodeDate(field[i], fmask, &tmask, tm);
                        if (dterr)
                            return dterr;
                    } else if (cp - field[i] > 2) {
                        dterr = decode_run_together(field[i], &ftype[i], fmask | DATE_BITS, &tmask,
                                                    tm, fsec, &is2digits);
                        if (dterr)
                            return dterr;
                    } else {
                        return PARSE_BAD_FORMAT;
                    }
                } else if (flen > 4) {
                    dterr = decode_run_together(field[i], &ftype[i], fmask | DATE_BITS, &tmask, tm,
                                                fsec, &is2digits);
                    if (dterr)
                        return dterr;
                } else {
                    /* a lone number is never a date part here */
                    dterr = DecodeNumber(flen, field[i], false, fmask | DATE_BITS, &tmask, tm, fsec,
                                         &is2digits);
                    if (dterr)
                        return dterr;
                }
            }
            break;

        case CODE_STRING:
        case CODE_SPECIAL:
            dterr = decode_word_field(field, ftype, i, nf, fmask, &tmask, tm, fsec, tzp, &st);
            if (dterr)
                return dterr;
            break;

        default:
            return PARSE_BAD_FORMAT;
        }

        if (tmask & fmask)
            return PARSE_BAD_FORMAT;
        fmask |= tmask;
    }

    if (!apply_meridian(st.mer, tm))
        return PARSE_FIELD_OVERFLOW;

    if (tm->tm_hour < 0 || tm->tm_min < 0 || tm->tm_min > 59 || tm->tm_sec < 0 || tm->tm_sec > 60 ||
        tm->tm_hour > HOURS_PER_DAY ||
        (tm->tm_hour == HOURS_PER_DAY && (tm->tm_min > 0 || tm->tm_sec > 0 || *fsec > 0)) ||
        *fsec < 0 || *fsec >= 1)
        return PARSE_FIELD_OVERFLOW;

    if ((fmask & TIME_BITS) != TIME_BITS)
        return PARSE_BAD_FORMAT;

    if (tzp != nullptr && !(fmask & ZONE_BIT)) {
        if (fmask & FIELD_BIT(CLASS_DST_MODIFIER))
            return PARSE_BAD_FORMAT;
        /* The offset the current zone has on the given date, or today. */
        BrokenDownTime tt;
        if ((fmask & DATE_BITS) == 0) {
            GetCurrentDateTime(&tt);
        } else {
            tt.tm_year = tm->tm_year;
            tt.tm_mon = tm->tm_mon;
            tt.tm_mday = tm->tm_mday;
        }
        tt.tm_hour = tm->tm_hour;
        tt.tm_min = tm->tm_min;
        tt.tm_sec = tm->tm_sec;
        *tzp = DetermineTimeZoneOffset(&tt, global_timezone);
        tm->tm_isdst = tt.tm_isdst;
    }
    return 0;
}

namespace
{

/* Interval counts are added up in 64 bits and must end within an int. */
bool add_count(int *count, int64 amount)
{
    int64 sum = (int64)*count + amount;
    if (sum < INT_MIN || sum > INT_MAX)
        return false;
    *count = (int)sum;
    return true;
}

/* Adds whole units and spreads the fraction fval of a unit of `seconds`
 * seconds into whole seconds and a fraction. */
bool add_with_fraction(int *count, int64 val, double fval, double seconds, BrokenDownTime *tm,
                       fsec_t *fsec)
{
    if (!add_count(count, val))
        return false;
    if (fval != 0) {
        fval *= seconds;
        int sec = (int)fval;
        if (!add_count(&tm->tm_sec, sec))
            return false;
        *fsec += fval - sec;
    }
    return true;
}

/* years += val * factor; a fraction of those years becomes months. */
bool add_years(BrokenDownTime *tm, int64 val, double fval, int factor)
{
    if (!add_count(&tm->tm_year, val * factor))
        return false;
    if (fval != 0) {
        double months = fval * MONTHS_PER_YEAR * factor + tm->tm_mon;
        if (months < INT_MIN || months > INT_MAX)
            return false;
        tm->tm_mon = (int)months;
    }
    return true;
}

/* One number of interval text with its pending unit; tmask gets the bits
 * it supplies. */
int decode_interval_amount(int unit, int val, double fval, int fmask, int *tmask,
                           BrokenDownTime *tm, fsec_t *fsec)
{
    bool ok = true;
    *tmask = 0;
    switch (unit) {
    case CODE_MICROSEC:
        *fsec += (val + fval) * 1e-6;
        break;
    case CODE_MILLISEC:
        *fsec += (val + fval) * 1e-3;
        break;
    case CODE_SECOND:
        ok = add_count(&tm->tm_sec, val);
        *fsec += fval;
        *tmask = FIELD_BIT(CLASS_SECOND);
        break;
    case CODE_MINUTE:
        ok = add_with_fraction(&tm->tm_min, val, fval, SECS_PER_MINUTE, tm, fsec);
        *tmask = FIELD_BIT(CLASS_MINUTE);
        break;
    case CODE_HOUR:
        ok = add_with_fraction(&tm->tm_hour, val, fval, SECS_PER_HOUR, tm, fsec);
        *tmask = FIELD_BIT(CLASS_HOUR);
        break;
    case CODE_DAY:
        ok = add_with_fraction(&tm->tm_mday, val, fval, SECS_PER_DAY, tm, fsec);
        *tmask = (fmask & FIELD_BIT(CLASS_DAY)) ? 0 : FIELD_BIT(CLASS_DAY);
        break;
    case CODE_WEEK:
        ok = add_with_fraction(&tm->tm_mday, (int64)val * 7, fval, 7.0 * SECS_PER_DAY, tm, fsec);
        *tmask = (fmask & FIELD_BIT(CLASS_DAY)) ? 0 : FIELD_BIT(CLASS_DAY);
        break;
    case CODE_MONTH:
        ok = add_with_fraction(&tm->tm_mon, val, fval, (double)DAYS_PER_MONTH * SECS_PER_DAY, tm,
                               fsec);
        *tmask = FIELD_BIT(CLASS_MONTH);
        break;
    case CODE_YEAR:
    case CODE_DECADE:
    case CODE_CENTURY:
    case CODE_MILLENNIUM: {
        int factor = unit == CODE_YEAR      ? 1
                     : unit == CODE_DECADE  ? 10
                     : unit == CODE_CENTURY ? 100
                                            : 1000;
        ok = add_years(tm, val, fval, factor);
        *tmask = (fmask & FIELD_BIT(CLASS_YEAR)) ? 0 : FIELD_BIT(CLASS_YEAR);
        break;
    }
    default:
        return PARSE_BAD_FORMAT;
    }
    return ok ? 0 : PARSE_FIELD_OVERFLOW;
}

/* Negates a count; false when it has no negative. */
bool negate_count(int *count)
{
    if (*count == INT_MIN)
        return false;
    *count = -*count;
    return true;
}

} // namespace

int DecodeInterval(char **field, int *ftype, int nf, int *dtype, BrokenDownTime *tm, fsec_t *fsec)
{
    bool is_before = false;
    bool gave_amount = false; /* milli- and microseconds set no field bit */
    int fmask = 0;
    int tmask;
    /* The unit of the next number to the left; CLASS_IGNORE means none. */
    int unit = CLASS_IGNORE;

    *dtype = CODE_DELTA;
    tm->tm_year = 0;
    tm->tm_mon = 0;
    tm->tm_mday = 0;
    tm->tm_hour = 0;
    tm->tm_min = 0;
    tm->tm_sec = 0;
    *fsec = 0;

    /* From the last field to the first, so a unit word comes before its
     * number. */
    for (int i = nf - 1; i >= 0; i--) {
        switch (ftype[i]) {
        case CODE_TIME: {
            int dterr = DecodeTime(field[i], fmask, &tmask, tm, fsec);
            if (dterr)
                return dterr;
            unit = CODE_DAY;
            break;
        }

        case CODE_ZONE:
        case CODE_DATE:
        case CODE_NUMBER: {
            if (ftype[i] == CODE_ZONE) {
                /* a signed clock time, or a signed number */
                Assert(*field[i] == '-' || *field[i] == '+');
                char *cp = field[i] + 1;
                while (*cp != '\0' && *cp != ':' && *cp != '.')
                    cp++;
                if (*cp == ':' && DecodeTime(field[i] + 1, fmask, &tmask, tm, fsec) == 0) {
                    if (*field[i] == '-') {
                        tm->tm_hour = -tm->tm_hour;
                        tm->tm_min = -tm->tm_min;
                        tm->tm_sec = -tm->tm_sec;
                        *fsec = -*fsec;
                    }
                    unit = CODE_DAY;
                    tmask = ZONE_BIT;
                    break;
                }
                if (unit == CLASS_IGNORE) {
                    /* a signed integer alone is hours, with a point seconds */
                    if (*cp == '.')
                        unit = CODE_SECOND;
                    else if (*cp == '\0')
                        unit = CODE_HOUR;
                }
            }
            char *cp;
            bool overflow;
            int val = strtoint(field[i], &cp, &overflow);
            if (overflow)
                return PARSE_FIELD_OVERFLOW;
            if (unit == CLASS_IGNORE)
                unit = CODE_SECOND;
            double fval;
            if (*cp == '.') {
                fval = strtofraction(cp, &cp);
                if (*cp != '\0')
                    return PARSE_BAD_FORMAT;
                if (*field[i] == '-')
                    fval = -fval;
            } else if (*cp == '\0') {
                fval = 0;
            } else {
                return PARSE_BAD_FORMAT;
            }
            int dterr = decode_interval_amount(unit, val, fval, fmask, &tmask, tm, fsec);
            if (dterr)
                return dterr;
            gave_amount = true;
            break;
        }

        case CODE_STRING:
        case CODE_SPECIAL: {
            int val;
            int type = DecodeUnits(i, field[i], &val);
            if (type == CLASS_IGNORE) {
                unit = CLASS_IGNORE;
                continue;
            }
            tmask = 0;
            switch (type) {
            case CLASS_UNITS:
                unit = val;
                break;
            case CLASS_AGO:
                /* "ago" leaves a unit no number takes: a unit word must
                 * stand between a number and it */
                is_before = true;
                unit = val;
                break;
            case CLASS_RESERVED:
                tmask = FIELD_BIT(CLASS_RESERVED);
                *dtype = val;
                break;
            default:
                return PARSE_BAD_FORMAT;
            }
            break;
        }

        default:
            return PARSE_BAD_FORMAT;
        }

        if (tmask & fmask)
            return PARSE_BAD_FORMAT;
        fmask |= tmask;
    }

    /* Whole seconds of the fraction move into the seconds count. */
    if (*fsec != 0) {
        double whole = *fsec < 0 ? ceil(*fsec) : floor(*fsec);
        if (whole < INT_MIN || whole > INT_MAX || !add_count(&tm->tm_sec, (int64)whole))
            return PARSE_FIELD_OVERFLOW;
        *fsec -= whole;
    }

    if (is_before) {
        *fsec = -*fsec;
        if (!negate_count(&tm->tm_sec) || !negate_count(&tm->tm_min) ||
            !negate_count(&tm->tm_hour) || !negate_count(&tm->tm_mday) ||
            !negate_count(&tm->tm_mon) || !negate_count(&tm->tm_year))
            return PARSE_FIELD_OVERFLOW;
    }

    if (fmask == 0 && !gave_amount)
        return PARSE_BAD_FORMAT;
    return 0;
}
