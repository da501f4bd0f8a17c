/*
 * money: a currency amount held as a 32-bit count of the smallest currency
 * unit (hundredths when the monetary locale gives two fraction digits).
 * Though only 4 bytes, it travels by reference: functions read their money
 * arguments through pointers and return a new 4-byte copy.
 */
#ifndef ZQ_TYPES_CASH_H
#define ZQ_TYPES_CASH_H

#include "server/foundation/c.h"

typedef int32 Cash;

#define DatumGetCash(X) (*(const Cash *)DatumGetPointer(X))
#define ZQ_GETARG_CASH(n) DatumGetCash(ZQ_GETARG_DATUM(n))
/* A new 4-byte copy of the amount. */
Datum CashGetDatum(Cash value);
#define ZQ_RETURN_CASH(x) return CashGetDatum(x)

/*
 * The monetary conventions that input and output follow, taken from the
 * session's monetary locale with defaults for what it leaves empty (the "C"
 * locale gives "$", ".", ",", groups of 3 and two fraction digits).
 */
typedef struct MoneyFormat {
    int frac_digits;           /* 0..10 */
    char decimal_point;        /* first byte of mon_decimal_point */
    char group_separator;      /* first byte of mon_thousands_sep */
    int group_size;            /* 1..6 */
    const char *currency;      /* currency_symbol */
    char positive_sign;        /* first byte of positive_sign */
    const char *negative_sign; /* negative_sign */
    int negative_layout;       /* n_sign_posn: 0 parentheses, 2 sign after, else before */
} MoneyFormat;

/* The amount that the text s denotes under fmt; bad syntax is 22P02, an
 * amount outside the int32 range 22003. */
Cash money_parse(const char *s, const MoneyFormat *fmt);

/* New text of the amount under fmt. */
char *money_format(Cash value, const MoneyFormat *fmt);

#endif
