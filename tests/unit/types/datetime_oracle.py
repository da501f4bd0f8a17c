#!/usr/bin/env python3
"""Reference answers for the date/time tests, from Python's datetime and
zoneinfo (which read the same zone files as the server's tests).

Usage: datetime_oracle.py OUTPUT.  Writes one case per line, its kind and
fields separated by tabs, generated from fixed seeds so every build checks
the same cases.  The build runs it once; the tests read the file.

  calendar       year month day julian-day weekday(0 = Sunday)
  input          text unix-microseconds            (timestamptz input)
  output         zone unix-microseconds text       (timestamptz output, ISO)
  local          zone local-text unix-seconds      (timestamp -> timestamptz)
  shift          zone unix-seconds interval unix-seconds  (timestamptz + interval)
  dateadd        date days date                    (date + integer)
  isoweek        year month day iso-week iso-year monday  (ISO 8601 weeks)

Where a local time is missing or repeated at a change of offset, the
standard-time reading is the expected one.
"""
import calendar
import functools
import random
import sys
from datetime import date, datetime, timedelta, timezone
from zoneinfo import ZoneInfo

ZONES = ['UTC', 'America/New_York', 'Europe/Berlin', 'Australia/Sydney', 'Asia/Kolkata',
         'America/St_Johns']
EPOCH = datetime(1970, 1, 1, tzinfo=timezone.utc)
JULIAN_OF_ORDINAL_0 = 1721425  # date(1, 1, 1).toordinal() == 1 is Julian day 1721426


def micros(dt):
    return (dt - EPOCH) // timedelta(microseconds=1)


def resolve(naive, zone):
    """The instant of a wall-clock time, standard time where it is ambiguous."""
    a = naive.replace(tzinfo=zone, fold=0)
    b = naive.replace(tzinfo=zone, fold=1)
    if a.utcoffset() == b.utcoffset():
        return a
    return a if a.dst() == timedelta(0) else b


def offset_text(off):
    secs = int(off.total_seconds())
    sign = '-' if secs < 0 else '+'
    secs = abs(secs)
    h, m = secs // 3600, secs // 60 % 60
    return '%s%02d:%02d' % (sign, h, m) if m else '%s%02d' % (sign, h)


def iso_text(dt):
    text = dt.strftime('%Y-%m-%d %H:%M:%S')
    if dt.microsecond:
        frac = '%06d' % dt.microsecond
        while len(frac) > 2 and frac.endswith('0'):
            frac = frac[:-1]
        text += '.' + frac
    return text


def random_local(rng, first=1971, last=2036):
    return datetime(rng.randint(first, last), rng.randint(1, 12), rng.randint(1, 28),
                    rng.randint(0, 23), rng.randint(0, 59), rng.randint(0, 59))


def calendar_cases(rng):
    for _ in range(2000):
        d = date.fromordinal(rng.randint(1, date.max.toordinal()))
        yield (d.year, d.month, d.day, d.toordinal() + JULIAN_OF_ORDINAL_0, d.isoweekday() % 7)


def input_cases(rng):
    for _ in range(1000):
        local = random_local(rng, 1900, 2100).replace(microsecond=rng.choice(
            [0, rng.randint(0, 999999)]))
        minutes = rng.choice([0, 30, 45]) + 60 * rng.randint(0, 12)
        off = timedelta(minutes=minutes) * rng.choice([1, -1])
        dt = local.replace(tzinfo=timezone(off))
        text = iso_text(local) + offset_text(off)
        yield (text, micros(dt))


def output_cases(rng):
    for _ in range(1500):
        zone = rng.choice(ZONES)
        us = rng.randint(micros(datetime(1971, 1, 1, tzinfo=timezone.utc)),
                         micros(datetime(2036, 12, 31, tzinfo=timezone.utc)))
        if rng.random() < 0.5:
            us -= us % 1000000
        local = (EPOCH + timedelta(microseconds=us)).astimezone(ZoneInfo(zone))
        yield (zone, us, iso_text(local) + offset_text(local.utcoffset()))


@functools.lru_cache(maxsize=None)
def transitions(zone, year):
    """(UTC instant, offset before) of each change of offset in a year:
    found day by day, then hour by hour."""
    tz = ZoneInfo(zone)
    found = []
    day = datetime(year, 1, 1, tzinfo=timezone.utc)
    prev = day.astimezone(tz).utcoffset()
    while day.year == year:
        nxt = day + timedelta(days=1)
        if nxt.astimezone(tz).utcoffset() != prev:
            t = day
            while t.astimezone(tz).utcoffset() == prev:
                t += timedelta(hours=1)
            found.append((t, prev))
            prev = t.astimezone(tz).utcoffset()
        day = nxt
    return found


def transition_locals(zone, rng):
    """Wall-clock times around this zone's changes of offset in some year."""
    for t, before in transitions(zone, rng.randint(1971, 2036)):
        base = (t + before).replace(tzinfo=None)
        for minutes in (-61, -30, 0, 30, 59, 61, 90):
            yield base + timedelta(minutes=minutes)


def local_cases(rng):
    for zone in ZONES:
        tz = ZoneInfo(zone)
        for _ in range(3):
            for local in transition_locals(zone, rng):
                yield (zone, iso_text(local), micros(resolve(local, tz)) // 1000000)
        for _ in range(60):
            local = random_local(rng)
            yield (zone, iso_text(local), micros(resolve(local, tz)) // 1000000)


def add_months(local, n):
    month0 = local.month - 1 + n
    year, month = local.year + month0 // 12, month0 % 12 + 1
    day = min(local.day, calendar.monthrange(year, month)[1])
    return local.replace(year=year, month=month, day=day)


SPANS = [  # interval text, months, days, seconds
    ('1 day', 0, 1, 0), ('-1 day', 0, -1, 0), ('24 hours', 0, 0, 86400), ('1 mon', 1, 0, 0),
    ('-13 mons', -13, 0, 0), ('1 mon 1 day 01:00:00', 1, 1, 3600), ('7 days -00:30:00', 0, 7, -1800),
    ('1 year 2 mons 3 days', 14, 3, 0),
]


def shift_cases(rng):
    for zone in ZONES:
        tz = ZoneInfo(zone)
        for _ in range(80):
            start = resolve(random_local(rng), tz)
            if rng.random() < 0.5:
                # start the day before a change, so that days cross it
                locals_ = list(transition_locals(zone, rng))
                if locals_:
                    start = resolve(locals_[0] - timedelta(days=1), tz)
            text, months, days, seconds = rng.choice(SPANS)
            local = start.astimezone(tz).replace(tzinfo=None)
            if months:
                local = resolve(add_months(local, months), tz).astimezone(tz).replace(tzinfo=None)
            if days:
                local = resolve(local + timedelta(days=days), tz).astimezone(tz).replace(
                    tzinfo=None)
            end = resolve(local, tz) + timedelta(seconds=seconds)
            yield (zone, micros(start) // 1000000, text, micros(end) // 1000000)


def dateadd_cases(rng):
    first, last = date(1, 1, 1).toordinal(), date.max.toordinal()
    for _ in range(2000):
        d = date.fromordinal(rng.randint(first, last))
        days = rng.choice([rng.randint(-400, 400), rng.randint(first, last) - d.toordinal()])
        yield (d.isoformat(), days, (d + timedelta(days=days)).isoformat())


def isoweek_cases(rng):
    def case(d):
        iso = d.isocalendar()
        monday = d - timedelta(days=d.isoweekday() - 1)
        return (d.year, d.month, d.day, iso[1], iso[0], monday.isoformat())
    for year in range(1900, 2101):
        # the turn of each year, where weeks change their year
        for offset in range(-7, 8):
            yield case(date(year, 1, 1) + timedelta(days=offset))
    first, last = date(1900, 1, 1).toordinal(), date(2100, 12, 31).toordinal()
    for _ in range(3000):
        yield case(date.fromordinal(rng.randint(first, last)))


KINDS = {'calendar': calendar_cases, 'input': input_cases, 'output': output_cases,
         'local': local_cases, 'shift': shift_cases, 'dateadd': dateadd_cases,
         'isoweek': isoweek_cases}
# Each kind's seed is its place here, so adding a kind changes no other's cases.
SEED_ORDER = ['calendar', 'input', 'local', 'output', 'shift', 'dateadd', 'isoweek']

if __name__ == '__main__':
    # All kinds, each line led by its kind, into the file named.
    with open(sys.argv[1], 'w') as out:
        for kind in sorted(KINDS):
            rng = random.Random(20011225 + SEED_ORDER.index(kind))
            for case in KINDS[kind](rng):
                out.write('\t'.join(str(x) for x in (kind,) + case) + '\n')
