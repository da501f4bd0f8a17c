/*
 * The types of embedded SQL: the codes by which zqpc's output passes host
 * variables to the runtime library and the descriptor item codes (from
 * zqpc_typecodes.h, which the preprocessor includes too), the SQL type
 * codes GET DESCRIPTOR gives, and the C types of numeric, decimal, date,
 * timestamp and interval values with their text conversions.
 */
#ifndef ZQPC_TYPE_H
#define ZQPC_TYPE_H

#include <zqpc_typecodes.h>

#ifdef __cplusplus
extern "C" {
#endif

/* SQL type codes (the TYPE item), and the DATETIME_INTERVAL_CODE values. */
enum ZQPCsqltype {
    ZQPC_SQL_CHARACTER = 1,
    ZQPC_SQL_NUMERIC = 2,
    ZQPC_SQL_DECIMAL = 3,
    ZQPC_SQL_INTEGER = 4,
    ZQPC_SQL_SMALLINT = 5,
    ZQPC_SQL_FLOAT = 6,
    ZQPC_SQL_REAL = 7,
    ZQPC_SQL_DOUBLE_PRECISION = 8,
    ZQPC_SQL_DATE_TIME = 9,
    ZQPC_SQL_INTERVAL = 10,
    ZQPC_SQL_CHARACTER_VARYING = 12,
    ZQPC_SQL_BOOLEAN = 16,
    ZQPC_SQL_BIGINT = 25,
    ZQPC_SQL_OTHER = 1111
};
enum ZQPCdatetimecode {
    ZQPC_DI_DATE = 1,
    ZQPC_DI_TIME = 2,
    ZQPC_DI_TIMESTAMP = 3,
    ZQPC_DI_TIME_TZ = 4,
    ZQPC_DI_TIMESTAMP_TZ = 5
};

/*
 * numeric and decimal: decimal digits, most significant first; the value
 * is sign * sum(digits[i] * 10^(weight - i)), shown with dscale digits
 * after the point.  numeric holds as many digits as the server's numeric
 * type, decimal fewer.
 */
#define ZQPC_NUMERIC_DIGITS 1000
#define ZQPC_DECIMAL_DIGITS 30
#define ZQPC_NUMERIC_POS 0
#define ZQPC_NUMERIC_NEG 1
#define ZQPC_NUMERIC_NAN 2

typedef struct {
    int ndigits;
    int weight;
    int dscale;
    int sign;
    unsigned char digits[ZQPC_NUMERIC_DIGITS];
} numeric;

typedef struct {
    int ndigits;
    int weight;
    int dscale;
    int sign;
    unsigned char digits[ZQPC_DECIMAL_DIGITS];
} decimal;

/* Days since 2000-01-01. */
typedef int date;
/* Microseconds since 2000-01-01 00:00:00. */
typedef long long timestamp;
/* A span: months, and microseconds besides (a day counts 24 hours). */
typedef struct {
    long long time;
    long month;
} interval;

/*
 * Text conversions.  The from_text functions return 0, or -1 for text they
 * cannot read (the value is then unchanged); the to_text functions return
 * a malloc'd text (free it with free()), or a null pointer without memory.
 * Dates and timestamps are read and written as YYYY-MM-DD [HH:MM:SS[.F]]
 * (" BC" after the year 1 BC and before); a time zone after a timestamp is
 * ignored.  Intervals are read in the server's ISO form ("1 year 2 mons
 * 3 days 04:05:06.5") and its verbose one ("@ 1 day 2 hours ago").
 */
int ZQPCnumeric_from_text(const char *text, numeric *value);
char *ZQPCnumeric_to_text(const numeric *value);
int ZQPCnumeric_to_double(const numeric *value, double *result);
int ZQPCdecimal_from_text(const char *text, decimal *value);
char *ZQPCdecimal_to_text(const decimal *value);
int ZQPCdate_from_text(const char *text, date *value);
char *ZQPCdate_to_text(date value);
int ZQPCtimestamp_from_text(const char *text, timestamp *value);
char *ZQPCtimestamp_to_text(timestamp value);
int ZQPCinterval_from_text(const char *text, interval *value);
char *ZQPCinterval_to_text(const interval *value);

#ifdef __cplusplus
}
#endif

#endif
