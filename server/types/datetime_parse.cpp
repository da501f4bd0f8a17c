/*
 * The first stage of date/time input: the field splitter, and the readers
 * of single fields that the decoders call.
 *
 * ParseDateTime copies each field into the caller's work buffer (lower-case
 * where it has letters) and gives it a kind (CODE_NUMBER, CODE_STRING,
 * CODE_DATE, CODE_TIME, CODE_ZONE, CODE_SPECIAL).  The field readers may cut
 * that copy with NUL bytes.  Nothing here raises an error except
 * DecodeDate's "inconsistent use of year" report: problems come back as
 * PARSE_* codes and leave the record partly filled, for the caller to
 * discard.
 *
 * Numbers are read as 32-bit values (zq_datetime::strtoint); a number that
 * does not fit is a field overflow, never a wrapped value.
 */
#include "server/types/datetime.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "port/zq_strcasecmp.h"
#include "server/foundation/elog.h"
#include "server/types/datetime_internal.h"

using zq_datetime::is_alnum;
using zq_datetime::is_alpha;
using zq_datetime::is_digit;
using zq_datetime::is_space;
using zq_datetime::strtofraction;
using zq_datetime::strtoint;

namespace
{

bool is_delimiter(char c)
{
    return c == '-' || c == '/' || c == '.';
}

/* The work buffer of the splitter: every character appended must leave a
 * byte free for the field's terminator. */
struct FieldWriter {
    char *pos;
    char *end; /* last byte of the buffer */

    bool put(char c)
    {
        if (pos >= end)
            return false;
        *pos++ = c;
        return true;
    }
    bool put_lower(char c) { return put((char)zq_tolower((unsigned char)c)); }
};

} // namespace

int ParseDateTime(const char *timestr, char *workbuf, size_t buflen, char **field, int *ftype,
                  int maxfields, int *numfields)
{
    Assert(buflen > 0);
    const char *cp = timestr;
    FieldWriter out{workbuf, workbuf + buflen - 1};
    int nf = 0;

#define PUT(expr)                                                                                  \
    do {                                                                                           \
        if (!(expr))                                                                               \
            return PARSE_BAD_FORMAT;                                                               \
    } while (0)

    while (*cp != '\0') {
        if (is_space(*cp)) {
            cp++;
            continue;
        }
        if (nf >= maxfields)
            return PARSE_BAD_FORMAT;
        field[nf] = out.pos;

        if (is_digit(*cp)) {
            while (is_digit(*cp))
                PUT(out.put(*cp++));
            if (*cp == ':') {
                /* a clock time */
                ftype[nf] = CODE_TIME;
                PUT(out.put(*cp++));
                while (is_digit(*cp) || *cp == ':' || *cp == '.')
                    PUT(out.put(*cp++));
            } else if (is_delimiter(*cp)) {
                char delim = *cp;
                PUT(out.put(*cp++));
                if (is_digit(*cp)) {
                    /* "2001.360" is a number with a fraction, not a date */
                    ftype[nf] = (delim == '.') ? CODE_NUMBER : CODE_DATE;
                    while (is_digit(*cp))
                        PUT(out.put(*cp++));
                    if (*cp == delim) {
                        ftype[nf] = CODE_DATE;
                        PUT(out.put(*cp++));
                        while (is_digit(*cp) || *cp == delim)
                            PUT(out.put(*cp++));
                    }
                } else {
                    /* a date with a named month, "5-jan-2001" */
                    ftype[nf] = CODE_DATE;
                    while (is_alnum(*cp) || *cp == delim)
                        PUT(out.put_lower(*cp++));
                }
            } else {
                ftype[nf] = CODE_NUMBER;
            }
        } else if (*cp == '.') {
            /* a bare fraction */
            PUT(out.put(*cp++));
            while (is_digit(*cp))
                PUT(out.put(*cp++));
            ftype[nf] = CODE_NUMBER;
        } else if (is_alpha(*cp)) {
            ftype[nf] = CODE_STRING;
            while (is_alpha(*cp))
                PUT(out.put_lower(*cp++));
            /* "jan-01-2001"; letters after the delimiter end the field */
            if (is_delimiter(*cp)) {
                char delim = *cp;
                ftype[nf] = CODE_DATE;
                PUT(out.put(*cp++));
                while (is_digit(*cp) || *cp == delim)
                    PUT(out.put(*cp++));
            }
        } else if (*cp == '+' || *cp == '-') {
            PUT(out.put(*cp++));
            while (is_space(*cp))
                cp++;
            if (is_digit(*cp)) {
                /* a numeric zone or signed number */
                ftype[nf] = CODE_ZONE;
                while (is_digit(*cp) || *cp == ':' || *cp == '.')
                    PUT(out.put(*cp++));
            } else if (is_alpha(*cp)) {
                /* a signed word, "-infinity" */
                ftype[nf] = CODE_SPECIAL;
                while (is_alpha(*cp))
                    PUT(out.put_lower(*cp++));
            } else {
                return PARSE_BAD_FORMAT;
            }
        } else if (ispunct((unsigned char)*cp)) {
            /* other punctuation only separates fields */
            cp++;
            continue;
        } else {
            return PARSE_BAD_FORMAT;
        }
        /* put() always left room for the terminator */
        *out.pos++ = '\0';
        nf++;
    }
#undef PUT
    *numfields = nf;
    return 0;
}

void zq_datetime::adjust_year(BrokenDownTime *tm, bool bc, bool is2digits)
{
    if (bc) {
        if (tm->tm_year > 0)
            tm->tm_year = -(tm->tm_year - 1);
        else
            ereport(ERROR, (errcode(ERRCODE_INVALID_DATETIME_FORMAT),
                            errmsg("inconsistent use of year %04d and \"BC\"", tm->tm_year)));
    } else if (is2digits) {
        if (tm->tm_year < 70)
            tm->tm_year += 2000;
        else if (tm->tm_year < 100)
            tm->tm_year += 1900;
    }
}

int DecodeDate(char *str, int fmask, int *tmask, BrokenDownTime *tm)
{
    char *field[MAXDATEFIELDS];
    int flen[MAXDATEFIELDS];
    int nf = 0;
    bool haveTextMonth = false;
    bool bc = false;
    bool is2digits = false;
    fsec_t fsec;

    /* Cut the text into runs of digits and runs of letters. */
    while (*str != '\0' && nf < MAXDATEFIELDS) {
        while (*str != '\0' && !is_alnum(*str))
            str++;
        field[nf] = str;
        if (is_digit(*str)) {
            while (is_digit(*str))
                str++;
        } else if (is_alpha(*str)) {
            while (is_alpha(*str))
                str++;
        }
        flen[nf] = (int)(str - field[nf]);
        if (*str != '\0')
            *str++ = '\0';
        nf++;
    }

    *tmask = 0;

    /* Words first: a month name settles which number is the month. */
    for (int i = 0; i < nf; i++) {
        if (!is_alpha(*field[i]))
            continue;
        int val;
        int type = DecodeSpecial(i, field[i], &val);
        if (type == CLASS_IGNORE)
            continue;
        int dmask = FIELD_BIT(type);
        switch (type) {
        case CLASS_MONTH:
            tm->tm_mon = val;
            haveTextMonth = true;
            break;
        case CLASS_ERA:
            bc = (val == BC);
            break;
        default:
            return PARSE_BAD_FORMAT;
        }
        if (fmask & dmask)
            return PARSE_BAD_FORMAT;
        fmask |= dmask;
        *tmask |= dmask;
        field[i] = nullptr;
    }

    for (int i = 0; i < nf; i++) {
        if (field[i] == nullptr)
            continue;
        if (flen[i] <= 0)
            return PARSE_BAD_FORMAT;
        int dmask;
        int dterr =
            DecodeNumber(flen[i], field[i], haveTextMonth, fmask, &dmask, tm, &fsec, &is2digits);
        if (dterr)
            return dterr;
        if (fmask & dmask)
            return PARSE_BAD_FORMAT;
        fmask |= dmask;
        *tmask |= dmask;
    }

    /* The date must be complete.  Other parts seen before it (a weekday,
     * a time) do not matter here. */
    if ((fmask & DATE_BITS) != DATE_BITS)
        return PARSE_BAD_FORMAT;

    zq_datetime::adjust_year(tm, bc, is2digits);

    if (fmask & FIELD_BIT(CLASS_DOY))
        j2date(date2j(tm->tm_year, 1, 1) + tm->tm_yday - 1, &tm->tm_year, &tm->tm_mon,
               &tm->tm_mday);

    if (tm->tm_mon < 1 || tm->tm_mon > MONTHS_PER_YEAR || tm->tm_mday < 1 || tm->tm_mday > 31)
        return PARSE_MD_FIELD_OVERFLOW;
    if (tm->tm_mday > day_tab[isleap(tm->tm_year)][tm->tm_mon - 1])
        return PARSE_FIELD_OVERFLOW;
    return 0;
}

int DecodeTime(char *str, int, int *tmask, BrokenDownTime *tm, fsec_t *fsec)
{
    char *cp;

    *tmask = TIME_BITS;

    bool overflow;
    tm->tm_hour = strtoint(str, &cp, &overflow);
    if (overflow)
        return PARSE_FIELD_OVERFLOW;
    if (*cp != ':')
        return PARSE_BAD_FORMAT;
    str = cp + 1;
    tm->tm_min = strtoint(str, &cp, &overflow);
    if (overflow)
        return PARSE_FIELD_OVERFLOW;
    if (*cp == '\0') {
        tm->tm_sec = 0;
        *fsec = 0;
    } else if (*cp != ':') {
        return PARSE_BAD_FORMAT;
    } else {
        str = cp + 1;
        tm->tm_sec = strtoint(str, &cp, &overflow);
        if (overflow)
            return PARSE_FIELD_OVERFLOW;
        if (*cp == '\0') {
            *fsec = 0;
        } else if (*cp == '.') {
            *fsec = strtofraction(cp, &cp);
            if (*cp != '\0')
                return PARSE_BAD_FORMAT;
        } else {
            return PARSE_BAD_FORMAT;
        }
    }

    /* The caller limits the hour from above (24:00:00 is allowed). */
    if (tm->tm_hour < 0 || tm->tm_min < 0 || tm->tm_min > 59 || tm->tm_sec < 0 || tm->tm_sec > 60 ||
        *fsec < 0 || *fsec >= 1)
        return PARSE_FIELD_OVERFLOW;
    return 0;
}

int DecodeNumber(int flen, char *str, bool haveTextMonth, int fmask, int *tmask, BrokenDownTime *tm,
                 fsec_t *fsec, bool *is2digits)
{
    char *cp;

    *tmask = 0;

    bool overflow;
    int val = strtoint(str, &cp, &overflow);
    if (overflow)
        return PARSE_FIELD_OVERFLOW;
    if (cp == str)
        return PARSE_BAD_FORMAT;

    if (*cp == '.') {
        /* More than two digits before the point: a run-together time. */
        if (cp - str > 2) {
            int dterr = DecodeNumberField(flen, str, fmask | DATE_BITS, tmask, tm, fsec, is2digits);
            return dterr < 0 ? dterr : 0;
        }
        *fsec = strtofraction(cp, &cp);
        if (*cp != '\0')
            return PARSE_BAD_FORMAT;
    } else if (*cp != '\0') {
        return PARSE_BAD_FORMAT;
    }

    /* Three digits after a lone year: the day of the year. */
    if (flen == 3 && (fmask & DATE_BITS) == FIELD_BIT(CLASS_YEAR) && val >= 1 && val <= 366) {
        *tmask = FIELD_BIT(CLASS_DOY) | FIELD_BIT(CLASS_MONTH) | FIELD_BIT(CLASS_DAY);
        tm->tm_yday = val;
        return 0;
    }

    switch (fmask & DATE_BITS) {
    case 0:
        /* The first number: a long one is the year, otherwise the field
         * order decides. */
        if (flen >= 3 || DateOrder == DATEORDER_YMD) {
            *tmask = FIELD_BIT(CLASS_YEAR);
            tm->tm_year = val;
        } else if (DateOrder == DATEORDER_DMY) {
            *tmask = FIELD_BIT(CLASS_DAY);
            tm->tm_mday = val;
        } else {
            *tmask = FIELD_BIT(CLASS_MONTH);
            tm->tm_mon = val;
        }
        break;
    case FIELD_BIT(CLASS_YEAR):
    case FIELD_BIT(CLASS_DAY):
        /* second field of YY-MM-DD or DD-MM-YY */
        *tmask = FIELD_BIT(CLASS_MONTH);
        tm->tm_mon = val;
        break;
    case FIELD_BIT(CLASS_MONTH):
        if (haveTextMonth && (flen >= 3 || DateOrder == DATEORDER_YMD)) {
            *tmask = FIELD_BIT(CLASS_YEAR);
            tm->tm_year = val;
        } else {
            *tmask = FIELD_BIT(CLASS_DAY);
            tm->tm_mday = val;
        }
        break;
    case FIELD_BIT(CLASS_YEAR) | FIELD_BIT(CLASS_MONTH):
        if (haveTextMonth && flen >= 3 && *is2digits) {
            /* DD-MON-YYYY: the short number taken as the year was the day */
            *tmask = FIELD_BIT(CLASS_DAY);
            tm->tm_mday = tm->tm_year;
            tm->tm_year = val;
            *is2digits = false;
        } else {
            *tmask = FIELD_BIT(CLASS_DAY);
            tm->tm_mday = val;
        }
        break;
    case FIELD_BIT(CLASS_MONTH) | FIELD_BIT(CLASS_DAY):
        *tmask = FIELD_BIT(CLASS_YEAR);
        tm->tm_year = val;
        break;
    case DATE_BITS: {
        /* The date is complete, so this is a time. */
        int dterr = DecodeNumberField(flen, str, fmask, tmask, tm, fsec, is2digits);
        return dterr < 0 ? dterr : 0;
    }
    default:
        /* a year and a day without a month */
        return PARSE_BAD_FORMAT;
    }

    if (*tmask == FIELD_BIT(CLASS_YEAR))
        *is2digits = (flen <= 2);
    return 0;
}

int DecodeNumberField(int len, char *str, int fmask, int *tmask, BrokenDownTime *tm, fsec_t *fsec,
                      bool *is2digits)
{
    char *cp = strchr(str, '.');
    if (cp != nullptr) {
        /* With a fraction the digits are always a time. */
        char *end;
        *fsec = strtofraction(cp, &end);
        *cp = '\0';
        len = (int)strlen(str);
    } else if ((fmask & DATE_BITS) != DATE_BITS) {
        if (len == 8) {
            /* yyyymmdd */
            *tmask = DATE_BITS;
            tm->tm_mday = atoi(str + 6);
            str[6] = '\0';
            tm->tm_mon = atoi(str + 4);
            str[4] = '\0';
            tm->tm_year = atoi(str);
            return CODE_DATE;
        }
        if (len == 6) {
            /* yymmdd */
            *tmask = DATE_BITS;
            tm->tm_mday = atoi(str + 4);
            str[4] = '\0';
            tm->tm_mon = atoi(str + 2);
            str[2] = '\0';
            tm->tm_year = atoi(str);
            *is2digits = true;
            return CODE_DATE;
        }
    }

    if ((fmask & TIME_BITS) != TIME_BITS) {
        if (len == 6) {
            /* hhmmss */
            *tmask = TIME_BITS;
            tm->tm_sec = atoi(str + 4);
            str[4] = '\0';
            tm->tm_min = atoi(str + 2);
            str[2] = '\0';
            tm->tm_hour = atoi(str);
            return CODE_TIME;
        }
        if (len == 4) {
            /* hhmm */
            *tmask = TIME_BITS;
            tm->tm_sec = 0;
            tm->tm_min = atoi(str + 2);
            str[2] = '\0';
            tm->tm_hour = atoi(str);
            return CODE_TIME;
        }
    }
    return PARSE_BAD_FORMAT;
}

int DecodeTimezone(char *str, int *tzp)
{
    char *cp;
    int min;

    if (*str != '+' && *str != '-')
        return PARSE_BAD_FORMAT;

    bool overflow;
    int hr = strtoint(str + 1, &cp, &overflow);
    if (overflow)
        return PARSE_TZDISP_OVERFLOW;
    if (cp == str + 1)
        return PARSE_BAD_FORMAT; /* a sign without digits */

    if (*cp == ':') {
        min = strtoint(cp + 1, &cp, &overflow);
        if (overflow)
            return PARSE_TZDISP_OVERFLOW;
    } else if (*cp == '\0' && strlen(str) > 3) {
        /* hours and minutes run together: "+0530", "+530" */
        min = hr % 100;
        hr = hr / 100;
    } else {
        min = 0;
    }

    if (hr < 0 || hr > 13 || min < 0 || min >= 60)
        return PARSE_TZDISP_OVERFLOW;

    int tz = (hr * MINS_PER_HOUR + min) * SECS_PER_MINUTE;
    if (*str == '-')
        tz = -tz;
    *tzp = -tz; /* seconds west */
    if (*cp != '\0')
        return PARSE_BAD_FORMAT;
    return 0;
}

int DecodePosixTimezone(char *str, int *tzp)
{
    char *cp = str;
    while (*cp != '\0' && is_alpha(*cp))
        cp++;

    int tz = 0;
    if (*cp != '\0') {
        int dterr = DecodeTimezone(cp, &tz);
        if (dterr)
            return dterr;
    }

    /* Look the name up alone. */
    char delim = *cp;
    *cp = '\0';
    int val;
    int type = DecodeSpecial(MAXDATEFIELDS - 1, str, &val);
    *cp = delim;

    if (type != CLASS_ZONE && type != CLASS_DST_ZONE)
        return PARSE_BAD_FORMAT;
    /* The offset after the name is read in the POSIX sense, positive west:
     * "est+3" is three hours further west than EST. */
    *tzp = val * SECS_PER_MINUTE - tz;
    return 0;
}
