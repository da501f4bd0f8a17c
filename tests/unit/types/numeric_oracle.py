#!/usr/bin/env python3
"""Expected numeric results from Python's decimal module.

Writes one case per line to the file named by the first argument (standard
output without one), tab-separated: operation, operands, expected text.
Operands are random decimals of up to 1000 digits (fixed seed, so every run
prints the same cases).  The expected text follows the numeric type's rules:
+, - and * are exact with the operands' places (max, max, sum); / rounds half
away from zero to the quotient scale the type chooses; % is the remainder of
truncated division; round(x, s) rounds half away from zero; sqrt rounds to the
scale the type chooses for it.
"""
import decimal
import random
import sys
from decimal import Decimal, ROUND_DOWN, ROUND_HALF_UP

CTX = decimal.Context(prec=12000, rounding=ROUND_HALF_UP, Emax=10**6, Emin=-10**6)
decimal.setcontext(CTX)

MIN_SIG_DIGITS = 16
MAX_DISPLAY_SCALE = 1000


def random_decimal(rng, max_digits):
    """A random value with 1..max_digits digits, some of them after the point."""
    ndigits = rng.choice([1, 2, 5, 10, 20, 40, 100, 300, rng.randint(1, max_digits), max_digits])
    ndigits = max(1, min(ndigits, max_digits))
    digits = ''.join(rng.choice('0123456789') for _ in range(ndigits))
    scale = rng.randint(0, ndigits)
    # Sometimes leading zeros after the point, so that tiny values occur.
    if rng.random() < 0.15:
        scale += rng.randint(1, 40)
    sign = '-' if rng.random() < 0.4 else ''
    if scale == 0:
        text = digits
    elif scale >= len(digits):
        text = '0.' + '0' * (scale - len(digits)) + digits
    else:
        text = digits[:-scale] + '.' + digits[-scale:]
    return sign + text


def places(text):
    return len(text.split('.')[1]) if '.' in text else 0


def base_weight_and_first(x):
    """Weight of the first base-10000 digit of |x| and that digit (0, 0 for zero)."""
    x = abs(x)
    if x == 0:
        return 0, 0
    w = x.adjusted() // 4  # floor division: right for negative exponents too
    first = int(x.scaleb(-4 * w).to_integral_value(rounding=ROUND_DOWN))
    return w, first


def select_div_scale(a, b, da, db):
    wa, fa = base_weight_and_first(a)
    wb, fb = base_weight_and_first(b)
    qweight = wa - wb
    if fa <= fb:
        qweight -= 1
    rs = MIN_SIG_DIGITS - qweight * 4
    rs = max(rs, da, db)
    return min(max(rs, 0), MAX_DISPLAY_SCALE)


def show(x, scale):
    q = x.quantize(Decimal(1).scaleb(-scale), rounding=ROUND_HALF_UP)
    if q == 0:
        q = abs(q)
    return format(q, 'f')


def quotient(a, b, scale):
    """a / b rounded half up at scale: truncate far beyond, then round."""
    with decimal.localcontext() as ctx:
        ctx.rounding = ROUND_DOWN
        digits = max(a.adjusted() - b.adjusted(), 0) + scale + 20
        ctx.prec = digits
        q = a / b
    return show(q, scale)


def sqrt_scale(x, dscale):
    w, _ = base_weight_and_first(x)
    rs = MIN_SIG_DIGITS - ((w + 1) * 4 // 2 - 1)
    return min(max(rs, dscale, 0), MAX_DISPLAY_SCALE)


def main():
    rng = random.Random(20261216)
    per_op = 40
    out = []
    for _ in range(per_op):
        ta, tb = random_decimal(rng, 1000), random_decimal(rng, 1000)
        a, b = Decimal(ta), Decimal(tb)
        da, db = places(ta), places(tb)
        out.append(('add', ta, tb, show(a + b, max(da, db))))
        out.append(('sub', ta, tb, show(a - b, max(da, db))))
        out.append(('mul', ta, tb, show(a * b, da + db)))
        if b != 0:
            out.append(('div', ta, tb, quotient(a, b, select_div_scale(a, b, da, db))))
            out.append(('mod', ta, tb, show(a % b, max(da, db))))
        s = rng.randint(-20, 60)
        out.append(('round', ta, str(s), show(a.quantize(Decimal(1).scaleb(-s), rounding=ROUND_HALF_UP), max(s, 0))))
        x = abs(a)
        rs = sqrt_scale(x, da)
        with decimal.localcontext() as ctx:
            ctx.prec = max(x.adjusted(), 0) // 2 + rs + 30
            root = x.sqrt()
        out.append(('sqrt', ta.lstrip('-'), '', show(root, rs)))
    # Quotients at or next to an integer, where a truncated quotient digit
    # estimate would show: multiples of long divisors, one unit off.
    for _ in range(per_op):
        tb = random_decimal(rng, 60).lstrip('-') or '1'
        b = Decimal(tb)
        if b == 0:
            continue
        k = Decimal(rng.randint(1, 10 ** rng.randint(1, 30)))
        unit = Decimal(1).scaleb(-places(tb))
        for a in (b * k, b * k - unit, b * k + unit, -(b * k)):
            ta = format(a, 'f')
            da, db = places(ta), places(tb)
            out.append(('div', ta, tb, quotient(a, b, select_div_scale(a, b, da, db))))
            out.append(('mod', ta, tb, show(a % b, max(da, db))))
    # Quotients ending in a 5 just beyond the shown places: rounding ties.
    for _ in range(per_op):
        tb = random_decimal(rng, 30).lstrip('-')
        b = Decimal(tb)
        if b == 0:
            continue
        q = Decimal('%d.%s5' % (rng.randint(0, 99), ''.join(rng.choice('0123456789') for _ in range(rng.randint(14, 22)))))
        a = b * q * rng.choice([1, -1])
        ta = format(a, 'f')
        da, db = places(ta), places(tb)
        out.append(('div', ta, tb, quotient(a, b, select_div_scale(a, b, da, db))))
    text = ''.join('%s\t%s\t%s\t%s\n' % case for case in out)
    if len(sys.argv) > 1:
        with open(sys.argv[1], 'w') as f:
            f.write(text)
    else:
        sys.stdout.write(text)


if __name__ == '__main__':
    main()
