// Locale-independent time formatting.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <ctime>
#include <string>

#include "tests/unit/tz/tz_fixture.h"

// Returns a copy, so a test can hold several broken-down times at once and alter their fields
// whatever later calls do with the result of zq_gmtime().
static BrokenDownTime at_utc(zq_time_t t)
{
    BrokenDownTime tm = *zq_gmtime(&t);
    return tm;
}

// Builds the result from the returned length and not from the terminator. Output that did not fit
// would have length 0 and so appear as an empty string.
static std::string format(const char *fmt, const BrokenDownTime &tm)
{
    char buf[256];
    size_t n = zq_strftime(buf, sizeof(buf), fmt, &tm);
    return std::string(buf, n);
}

TEST(Strftime, Conversions)
{
    // Friday 2004-12-31 13:05:09 UTC, the last day of a leap year.
    BrokenDownTime fri = at_utc(utc(2004, 12, 31, 13, 5, 9));
    // Sunday 2006-01-01 00:00:07, in a zone 3:30 west of UTC.
    BrokenDownTime sun = at_utc(utc(2006, 1, 1, 0, 0, 7));
    // Only the zone fields are replaced; the clock fields stay as they were. -12600 seconds is 3
    // hours 30 minutes west, printed as -0330.
    sun.tm_gmtoff = -12600;
    sun.tm_zone = "NST";
    // A null format acts like "%c". Hours 13 and 0 become 1 PM and 12 AM. A Sunday on January 1
    // opens week 01 when weeks start on Sunday (%U) but is still in week 00 when they start on
    // Monday (%W). An unknown conversion such as %Q yields its letter, and a lone % at the end is
    // kept.
    struct {
        const char *fmt;
        const BrokenDownTime *tm;
        const char *out;
    } cases[] = {
        {"%A %a %B %b %h", &fri, "Friday Fri December Dec Dec"},
        {"%C %y %Y", &fri, "20 04 2004"},
        {"%c", &fri, "Fri Dec 31 13:05:09 2004"},
        {nullptr, &fri, "Fri Dec 31 13:05:09 2004"},
        {"%D|%x|%F|%v", &fri, "12/31/04|12/31/04|2004-12-31|31-Dec-2004"},
        {"%d|%e|%j", &sun, "01| 1|001"},
        {"%H %k %I %l %p", &fri, "13 13 01  1 PM"},
        {"%H %k %I %l %p", &sun, "00  0 12 12 AM"},
        {"%M %S %m", &fri, "05 09 12"},
        {"%R|%r|%T|%X", &fri, "13:05|01:05:09 PM|13:05:09|13:05:09"},
        {"%n%t", &fri, "\n\t"},
        {"%U %W %u %w", &fri, "52 52 5 5"},
        {"%U %W %u %w", &sun, "01 00 7 0"},
        {"%G %g %V", &fri, "2004 04 53"},
        {"%Z %z", &sun, "NST -0330"},
        {"%Z|%z", &fri, "GMT|+0000"},
        {"%+", &fri, "Fri Dec 31 13:05:09 GMT 2004"},
        {"%Ey %OH", &fri, "04 13"},
        {"%Q %% %s", &fri, "Q % s"},
        {"trailing %", &fri, "trailing %"},
        {"", &fri, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(format(c.fmt, *c.tm), c.out) << (c.fmt ? c.fmt : "(null)");

    BrokenDownTime no_zone = fri;
    no_zone.tm_zone = nullptr;
    no_zone.tm_isdst = -1;
    EXPECT_EQ(format("[%Z][%z]", no_zone), "[][]");
    // Month 12 and weekday -1 lie outside the name tables, so a question mark is expected in place
    // of a name.
    BrokenDownTime bad = fri;
    bad.tm_mon = 12;
    bad.tm_wday = -1;
    EXPECT_EQ(format("%b %B %a %A", bad), "? ? ? ?");
}

TEST(Strftime, IsoWeekAroundNewYear)
{
    // An ISO week belongs to the year that holds its Thursday, so %G can differ from the calendar
    // year either way: Saturday 2005-01-01 is in week 53 of 2004, and Monday 2008-12-29 is in week
    // 1 of 2009.
    struct {
        int y, m, d;
        const char *out; // "%G %g %V"
    } cases[] = {
        {2004, 12, 31, "2004 04 53"}, {2005, 1, 1, "2004 04 53"}, {2005, 1, 3, "2005 05 01"},
        {2008, 12, 29, "2009 09 01"}, {2010, 1, 3, "2009 09 53"}, {2010, 1, 4, "2010 10 01"},
        {2000, 1, 1, "1999 99 52"},   {2001, 1, 1, "2001 01 01"}, {2020, 12, 31, "2020 20 53"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(format("%G %g %V", at_utc(utc(c.y, c.m, c.d))), c.out)
            << c.y << "-" << c.m << "-" << c.d;
}

// Week numbers and other fields agree with the C library in the C locale
// for every day of several years around leap years.
TEST(Strftime, AgreesWithCLibraryEveryDay)
{
    const char *fmt = "%a %A %b %B %C %d %e %G %g %H %I %j %k %l %m %M %p %S %U %u %V %w %W %y %Y";
    // Copied because the next setlocale() call may overwrite the string returned here.
    std::string saved = setlocale(LC_TIME, nullptr);
    setlocale(LC_TIME, "C");
    // Each step is 25 hours, so the hour moves on by one every time and the 12-hour and AM/PM
    // fields are tested along with the dates.
    for (zq_time_t t = utc(1995, 12, 20, 7, 8, 9); t < utc(2013, 1, 10); t += 86400 + 3600) {
        BrokenDownTime ours = at_utc(t);
        time_t tt = (time_t)t;
        struct tm sys;
        gmtime_r(&tt, &sys);
        char expect[256];
        size_t n = strftime(expect, sizeof(expect), fmt, &sys);
        ASSERT_EQ(format(fmt, ours), std::string(expect, n)) << t;
    }
    setlocale(LC_TIME, saved.c_str());
}

TEST(Strftime, OutputThatDoesNotFitReturnsZero)
{
    BrokenDownTime fri = at_utc(utc(2004, 12, 31, 13, 5, 9));
    char buf[32];
    const char *fmt = "%Y-%m-%d"; // 10 bytes
    memset(buf, 'x', sizeof(buf));
    // The ten characters need an eleventh byte for the terminator, so a size of 10 fails and a
    // size of 11 succeeds. The filler shows whether anything was written past the given size.
    EXPECT_EQ(zq_strftime(buf, 10, fmt, &fri), 0u);
    for (size_t i = 10; i < sizeof(buf); ++i)
        ASSERT_EQ(buf[i], 'x') << "written beyond the buffer at " << i;
    EXPECT_EQ(zq_strftime(buf, 11, fmt, &fri), 10u);
    EXPECT_STREQ(buf, "2004-12-31");
    EXPECT_EQ(zq_strftime(buf, 0, fmt, &fri), 0u);
    // A composite conversion cut inside its expansion.
    memset(buf, 'x', sizeof(buf));
    EXPECT_EQ(zq_strftime(buf, 5, "%c", &fri), 0u);
    EXPECT_EQ(buf[5], 'x');
}
