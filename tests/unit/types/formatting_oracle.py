#!/usr/bin/env python3
"""Expected to_char results from Python's decimal module.

Writes one case per line to the file named by the first argument (standard
output without one), tab-separated: type (numeric or int8), value, template,
expected text.  Values are random decimals and integers (fixed seed, so every
run prints the same cases); templates are integer positions of '9' or '0'
(zero fill), grouped by 'G' every three digits or not, and optionally 'D'
with fraction positions.

Python rounds the value half away from zero to the template's fraction
positions and groups its digits (format's ',' option, which is what 'G' gives
in the "C" locale); the layout puts one sign position before the first digit
shown, blanks (or zeros) in the unused integer positions, shows a lone zero
integer part of a fraction as a blank, and fills every position with '#' when
the integer part is wider than the template.
"""
import random
import sys
from decimal import Decimal, ROUND_HALF_UP


def random_value(rng, integral):
    int_digits = rng.randint(1, 15 if not integral else 18)
    digits = str(rng.randint(0, 10 ** int_digits - 1))
    if rng.random() < 0.15:
        digits = '9' * int_digits  # rounding may carry into a new digit
    text = digits
    if not integral:
        frac = rng.randint(0, 8)
        if frac:
            tail = ''.join(rng.choice('0123456789') for _ in range(frac))
            if rng.random() < 0.2:
                tail = tail[:-1] + '5'  # a tie
            text += '.' + tail
        if rng.random() < 0.2:
            text = '0.' + (text.replace('.', '') or '0')  # a pure fraction
    if rng.random() < 0.4:
        text = '-' + text
    return text


def random_template(rng):
    positions = rng.randint(1, 13)
    grouped = rng.random() < 0.5
    zero = rng.random() < 0.3
    digit = '0' if zero else '9'
    out = ''
    for k in range(positions):
        left = positions - k  # positions from here to the decimal point
        out += digit
        if grouped and left > 1 and (left - 1) % 3 == 0:
            out += 'G'
    fraction = rng.choice([0, 0, 1, 2, 3, 6])
    if fraction:
        out += 'D' + rng.choice('90') * fraction
    return out, positions, zero, fraction


def layout(value, template, positions, zero, fraction):
    v = Decimal(value)
    r = abs(v).quantize(Decimal(1).scaleb(-fraction), rounding=ROUND_HALF_UP)
    negative = v < 0 and r != 0  # a value rounded to zero has no sign
    shown = format(r, 'f')
    int_part, _, frac_part = shown.partition('.')
    predec = False
    if len(int_part) > positions:
        tokens = ['#'] * positions
        frac_part = '#' * fraction
    elif zero:
        tokens = list(int_part.zfill(positions))
    else:
        tokens = [' '] * (positions - len(int_part)) + list(int_part)
        if int_part == '0' and fraction:
            tokens[-1] = ' '
            predec = True

    sign = '-' if negative else ' '
    out = []
    placed = False
    k = 0
    for c in template:
        if c in '90' and k < positions:
            if not placed and tokens[k] != ' ':
                out.append(sign)
                placed = True
            out.append(tokens[k])
            k += 1
        elif c == 'G':
            out.append(',' if tokens[k - 1] != ' ' else ' ')
        elif c == 'D':
            if not placed:
                out.append(sign)
                placed = True
            out.append('.')
            out.append(frac_part)
            break
    result = ''.join(out)

    # The visible text must be Python's own formatting of the rounded value.
    if tokens[0] != '#' and not zero:
        grouped = 'G' in template
        expected = ('-' if negative else '') + format(r, ',f' if grouped else 'f')
        if predec:
            expected = expected.replace('0.', '.', 1)
        assert result.replace(' ', '') == expected, (value, template, result, expected)
    return result


def main():
    rng = random.Random(20261216)
    lines = []
    for _ in range(800):
        integral = rng.random() < 0.3
        value = random_value(rng, integral)
        template, positions, zero, fraction = random_template(rng)
        expected = layout(value, template, positions, zero, fraction)
        kind = 'int8' if integral else 'numeric'
        lines.append('\t'.join([kind, value, template, expected]))
    out = open(sys.argv[1], 'w') if len(sys.argv) > 1 else sys.stdout
    out.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
