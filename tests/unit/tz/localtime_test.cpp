// Zone files, POSIX rule strings, conversion to local time and the next
// daylight-saving change.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "tests/unit/tz/tz_fixture.h"

namespace
{

// Written as a person reads a date: full year and month 1 to 12. expect_fields() adds the 1900 and
// the 1 that the broken-down form leaves out. yday counts from 0 and wday from Sunday = 0, as in
// struct tm.
struct Expected {
    int year, mon, mday, hour, min, sec, yday, wday;
};

void expect_fields(const BrokenDownTime *tm, const Expected &e, const std::string &what)
{
    // The fatal check returns from this helper before a null result is dereferenced; the calling
    // test goes on with its next case.
    ASSERT_NE(tm, nullptr) << what;
    EXPECT_EQ(tm->tm_year + 1900, e.year) << what;
    EXPECT_EQ(tm->tm_mon + 1, e.mon) << what;
    EXPECT_EQ(tm->tm_mday, e.mday) << what;
    EXPECT_EQ(tm->tm_hour, e.hour) << what;
    EXPECT_EQ(tm->tm_min, e.min) << what;
    EXPECT_EQ(tm->tm_sec, e.sec) << what;
    EXPECT_EQ(tm->tm_yday, e.yday) << what;
    EXPECT_EQ(tm->tm_wday, e.wday) << what;
}

// The offset, daylight flag and abbreviation in force at t.
struct InForce {
    // Seconds since the start of 1970 in UTC.
    zq_time_t t;
    // Seconds to add to UTC, positive to the east: -18000 is five hours west.
    long gmtoff;
    int isdst;
    const char *abbrev;
};

// Checks the offset, flag and abbreviation first, then that the clock fields really follow from
// that offset, by shifting t and breaking the result down as UTC.
void expect_in_force(const TimeZoneRecord *zone, const InForce &c)
{
    std::string what = std::string(zq_get_timezone_name(zone)) + " at " + std::to_string(c.t);
    BrokenDownTime *tm = zq_localtime(&c.t, zone);
    ASSERT_NE(tm, nullptr) << what;
    EXPECT_EQ(tm->tm_gmtoff, c.gmtoff) << what;
    EXPECT_EQ(tm->tm_isdst, c.isdst) << what;
    EXPECT_STREQ(tm->tm_zone, c.abbrev) << what;
    // The wall clock is UTC shifted by the offset.
    zq_time_t local = c.t + c.gmtoff;
    BrokenDownTime *g = zq_gmtime(&local);
    // The needed fields are copied out before zq_localtime() runs again, so the comparison holds
    // even if both functions hand out the same result storage.
    int hour = g->tm_hour, mday = g->tm_mday;
    tm = zq_localtime(&c.t, zone);
    EXPECT_EQ(tm->tm_hour, hour) << what;
    EXPECT_EQ(tm->tm_mday, mday) << what;
}

// The zone directory is a setting that outlives a single test. It is reset both before and after
// each one, so a test may point it at a scratch directory without affecting the next.
class TzDir : public ::testing::Test
{
  protected:
    void SetUp() override { zq_set_TZDIR(kSystemZoneDir); }
    void TearDown() override { zq_set_TZDIR(kSystemZoneDir); }
};

} // namespace

TEST_F(TzDir, CalendarFieldsInUtc)
{
    // The instants sit on calendar edges. -1 must round down to the last second of 1969. Day 59 is
    // February 29 in 2000 but March 1 in 1900, which is no leap year, and 2100 likewise ends on
    // day 364. The two values at 2^31 lie at and just past the limits of a signed 32-bit time.
    struct {
        zq_time_t t;
        Expected e;
    } cases[] = {
        {-1, {1969, 12, 31, 23, 59, 59, 364, 3}},
        {0, {1970, 1, 1, 0, 0, 0, 0, 4}},
        {951782400, {2000, 2, 29, 0, 0, 0, 59, 2}},
        {951868800, {2000, 3, 1, 0, 0, 0, 60, 3}},
        {-2203891200, {1900, 3, 1, 0, 0, 0, 59, 4}},
        {4133980799, {2100, 12, 31, 23, 59, 59, 364, 5}},
        {-2147483648LL, {1901, 12, 13, 20, 45, 52, 346, 5}},
        {2147483648LL, {2038, 1, 19, 3, 14, 8, 18, 2}},
        {-11665802055LL, {1600, 4, 29, 3, 25, 45, 119, 6}},
    };
    auto utc_zone = load_zone("UTC");
    ASSERT_NE(utc_zone, nullptr);
    for (const auto &c : cases) {
        expect_fields(zq_localtime(&c.t, utc_zone.get()), c.e, "localtime " + std::to_string(c.t));
        EXPECT_EQ(zq_localtime(&c.t, utc_zone.get())->tm_isdst, 0);
        // The UTC zone file and zq_gmtime() must give the same fields; only the abbreviation "GMT"
        // is particular to the second.
        expect_fields(zq_gmtime(&c.t), c.e, "gmtime " + std::to_string(c.t));
        EXPECT_STREQ(zq_gmtime(&c.t)->tm_zone, "GMT");
        EXPECT_EQ(zq_gmtime(&c.t)->tm_gmtoff, 0);
    }
}

TEST_F(TzDir, TimesBeyondAnyYearAreRefused)
{
    auto utc_zone = load_zone("UTC");
    ASSERT_NE(utc_zone, nullptr);
    // The year would not fit an int: 2^60 seconds is roughly 36 billion years, while an int
    // reaches about 2.1 billion. Null is the expected answer, not a wrapped year.
    for (zq_time_t t : {INT64_MAX, INT64_MIN, (zq_time_t)1 << 60}) {
        EXPECT_EQ(zq_localtime(&t, utc_zone.get()), nullptr) << t;
        EXPECT_EQ(zq_gmtime(&t), nullptr) << t;
    }
}

TEST_F(TzDir, GmtWithoutZoneFilesIsParsedAtOffsetZero)
{
    ScratchDir empty;
    zq_set_TZDIR(empty.path().c_str());
    // One day and one hour after the start of 1970, hence the 2nd at 01:00.
    zq_time_t t = 86400 + 3600;
    BrokenDownTime *tm = zq_gmtime(&t);
    ASSERT_NE(tm, nullptr);
    EXPECT_STREQ(tm->tm_zone, "GMT");
    EXPECT_EQ(tm->tm_hour, 1);
    EXPECT_EQ(tm->tm_mday, 2);
}

// A hand-made zone: AAA (+1h) until 1e9, BBB (+2h, daylight) until 1.1e9,
// then CCC (-0:30).
static ZoneFileLayout three_period_zone()
{
    ZoneFileLayout s;
    // types[i] is the index of the period that starts at times[i]. Type 0 is named by no change
    // here, so it can only apply before the first one.
    s.times = {1000000000, 1100000000};
    s.types = {1, 2};
    // Each entry is offset, daylight flag and the byte position of its abbreviation in chars: 0 is
    // "AAA", 4 is "BBB" and 8 is "CCC".
    s.ttis = {{3600, 0, 0}, {7200, 1, 4}, {-1800, 0, 8}};
    // The explicit length of 11 keeps the embedded NULs; without it the string would end after
    // "AAA".
    s.chars = std::string("AAA\0BBB\0CCC", 11);
    return s;
}

TEST_F(TzDir, ZoneFileOffsetsAndAbbreviationsAcrossChanges)
{
    ScratchDir dir;
    dir.write("Test/Three", make_zone_file(three_period_zone()));
    ZoneFileLayout dst_first = three_period_zone();
    // The first two entries change places and the type indexes change with them, so the changes
    // stay the same and only the order in the file differs.
    dst_first.ttis = {{7200, 1, 4}, {3600, 0, 0}, {-1800, 0, 8}};
    dst_first.types = {0, 2};
    dir.write("DstFirst", make_zone_file(dst_first));
    zq_set_TZDIR(dir.path().c_str());

    auto zone = load_zone("Test/Three");
    ASSERT_NE(zone, nullptr);
    // The rows take the last second before each change and the change itself: a new period
    // includes its starting second.
    InForce cases[] = {
        {-2000000000, 3600, 0, "AAA"}, {999999999, 3600, 0, "AAA"},   {1000000000, 7200, 1, "BBB"},
        {1099999999, 7200, 1, "BBB"},  {1100000000, -1800, 0, "CCC"}, {2100000000, -1800, 0, "CCC"},
    };
    for (const auto &c : cases)
        expect_in_force(zone.get(), c);

    // Before the first change the first standard-time type applies, even
    // when a daylight type comes first in the file.
    auto dst = load_zone(":DstFirst");
    ASSERT_NE(dst, nullptr);
    // The name was loaded with a leading colon, yet the file is called DstFirst: the colon is not
    // part of the file name.
    expect_in_force(dst.get(), {0, 3600, 0, "AAA"});
    expect_in_force(dst.get(), {1000000000, 7200, 1, "BBB"});
}

// A version 2 file is read through its 64-bit block, whose times reach
// before 1901, and its footer rule, which holds after the last transition;
// the 32-bit block may be empty, as in slim files.
TEST_F(TzDir, Version2FilesUse64BitDataAndFooterRule)
{
    // The 32-bit block holds nothing but a zero offset named "UTC", so reading it in place of the
    // 64-bit block would fail the rows below.
    ZoneFileLayout empty32;
    empty32.ttis = {{0, 0, 0}};
    empty32.chars = "UTC";
    ZoneFileLayout data;
    // The first time is below -2147483648 and so cannot be stored in 32 bits.
    data.times = {-3000000000LL, 1000000000};
    data.types = {1, 2};
    data.ttis = {{-17762, 0, 0}, {-18000, 0, 4}, {-7200, 0, 8}};
    data.chars = std::string("LMT\0EST\0-02", 12);

    ScratchDir dir;
    dir.write("Slim", make_zone_file_v2(empty32, data, "<-02>2<-01>,M3.5.0/-1,M10.5.0/0"));
    // This rule has a start date but no end date, so it cannot be parsed.
    dir.write("BadFooter", make_zone_file_v2(empty32, data, "<-02>2<-01>,M3.5.0"));
    ZoneFileLayout too_many = data;
    // Sets the count in the header past the largest number accepted, 370, while the two times stay
    // as they are.
    too_many.timecnt = 371;
    dir.write("TooMany", make_zone_file_v2(empty32, too_many, "EST5"));
    std::vector<uint8_t> other_magic = make_zone_file_v2(three_period_zone(), data, "EST5");
    // Built only for its length: the two-block file starts with the same version 1 data, so
    // v1.size() is the offset at which the second header begins.
    std::vector<uint8_t> v1 = make_zone_file(three_period_zone());
    other_magic[v1.size()] = 'X'; // the second header is not one
    dir.write("OtherMagic", other_magic);
    zq_set_TZDIR(dir.path().c_str());

    auto zone = load_zone("Slim");
    ASSERT_NE(zone, nullptr);
    // In UTC the footer's changes both fall at 01:00: 23:00 on Saturday at -2 hours in spring, and
    // 0:00 on Sunday at -1 hour in autumn. The 2099 row shows that the rule is not limited to a
    // fixed span of years near the last stored change.
    InForce cases[] = {
        {-3000000001LL, -17762, 0, "LMT"},
        {-2500000000LL, -18000, 0, "EST"}, // 1890: only the 64-bit block has it
        {999999999, -18000, 0, "EST"},
        {1000000000, -7200, 0, "-02"},
        // The footer: daylight time from the last Sunday of March at -1:00
        // (the Saturday's 23:00) to the last Sunday of October at 0:00.
        {utc(2030, 3, 31, 0, 59, 59), -7200, 0, "-02"},
        {utc(2030, 3, 31, 1), -3600, 1, "-01"},
        {utc(2030, 10, 27, 0, 59, 59), -3600, 1, "-01"},
        {utc(2030, 10, 27, 1), -7200, 0, "-02"},
        {utc(2099, 7, 1), -3600, 1, "-01"},
    };
    for (const auto &c : cases)
        expect_in_force(zone.get(), c);
    long before, after;
    int bdst, adst;
    zq_time_t boundary, t = utc(2030, 3, 31, 1);
    // The result is 1 when a change was found, 0 when none follows and -1 on failure.
    ASSERT_EQ(zq_next_dst_boundary(&t, &before, &bdst, &boundary, &after, &adst, zone.get()), 1);
    EXPECT_EQ(boundary, t); // a change at the instant itself is the next one
    EXPECT_EQ(before, -7200);
    EXPECT_EQ(after, -3600);

    // A footer that does not parse is ignored: the last type stays.
    auto bad = load_zone("BadFooter");
    ASSERT_NE(bad, nullptr);
    expect_in_force(bad.get(), {utc(2030, 7, 1), -7200, 0, "-02"});
    t = utc(2030, 7, 1);
    // The last stored change is at 1000000000 and there is no usable rule after it, so no further
    // change exists.
    EXPECT_EQ(zq_next_dst_boundary(&t, &before, &bdst, &boundary, &after, &adst, bad.get()), 0);

    // The limits hold for the 64-bit block too.
    TimeZoneRules rules;
    EXPECT_EQ(tzload("TooMany", &rules), -1);
    // Without a second header the version 1 block is what there is.
    auto old = load_zone("OtherMagic");
    ASSERT_NE(old, nullptr);
    // "CCC" comes from the three-period layout in the first block. The 64-bit data would have
    // given "-02" at this time.
    expect_in_force(old.get(), {2100000000, -1800, 0, "CCC"});
}

TEST_F(TzDir, NextDaylightBoundary)
{
    ScratchDir dir;
    dir.write("Three", make_zone_file(three_period_zone()));
    zq_set_TZDIR(dir.path().c_str());
    auto zone = load_zone("Three");
    ASSERT_NE(zone, nullptr);

    // before describes the period that ends at the boundary and after the one that starts there.
    // At 1000000000 itself the change still counts as ahead, so before is AAA's 3600; one second
    // later the answer moves on to 1100000000.
    struct {
        zq_time_t t;
        int result;
        long before_off;
        int before_dst;
        zq_time_t boundary;
        long after_off;
        int after_dst;
    } cases[] = {
        {0, 1, 3600, 0, 1000000000, 7200, 1},
        {1000000000, 1, 3600, 0, 1000000000, 7200, 1}, // exactly at a change
        {1000000001, 1, 7200, 1, 1100000000, -1800, 0},
        {1100000000, 1, 7200, 1, 1100000000, -1800, 0},
        {1100000001, 0, -1800, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        // 99 is no expected offset or flag, so a value the call failed to set shows up.
        long before_off = 99, after_off = 99;
        int before_dst = 99, after_dst = 99;
        zq_time_t boundary = 0;
        int r = zq_next_dst_boundary(&c.t, &before_off, &before_dst, &boundary, &after_off,
                                     &after_dst, zone.get());
        EXPECT_EQ(r, c.result) << c.t;
        EXPECT_EQ(before_off, c.before_off) << c.t;
        EXPECT_EQ(before_dst, c.before_dst) << c.t;
        // Without a further change only the current offset and flag are checked, in before; the
        // boundary and after values are compared only when the result is 1.
        if (r == 1) {
            EXPECT_EQ(boundary, c.boundary) << c.t;
            EXPECT_EQ(after_off, c.after_off) << c.t;
            EXPECT_EQ(after_dst, c.after_dst) << c.t;
        }
    }

    zq_set_TZDIR(kSystemZoneDir);
    auto fixed = load_zone("UTC");
    ASSERT_NE(fixed, nullptr);
    long off = 99;
    int dst = 99;
    zq_time_t t = 0, boundary;
    // The same two variables serve for before and after, since no change follows in UTC and only
    // the current values, both zero, are of interest.
    EXPECT_EQ(zq_next_dst_boundary(&t, &off, &dst, &boundary, &off, &dst, fixed.get()), 0);
    EXPECT_EQ(off, 0);
    EXPECT_EQ(dst, 0);
    // A null zone is reported as a failure, distinct from the 0 for a zone without further
    // changes.
    EXPECT_EQ(zq_next_dst_boundary(&t, &off, &dst, &boundary, &off, &dst, nullptr), -1);
}

TEST_F(TzDir, MalformedZoneFilesAreRefused)
{
    // Every case starts from the valid three-period layout and applies one change to it, so a
    // refusal can be traced to that change.
    auto with = [](auto change) {
        ZoneFileLayout s = three_period_zone();
        change(s);
        return s;
    };
    // The times rise by 1000 and the types alternate between 0 and 1, both valid, so only the
    // number of changes decides.
    auto many_times = [](int n) {
        return [n](ZoneFileLayout &s) {
            s.times.clear();
            s.types.clear();
            for (int i = 0; i < n; ++i) {
                s.times.push_back(i * 1000);
                s.types.push_back(i % 2);
            }
        };
    };
    auto abbrevs = [](int bytes) {
        // bytes counts the final NUL
        return [bytes](ZoneFileLayout &s) {
            // One character fewer than bytes, leaving room for the final NUL that the count
            // includes.
            s.chars = std::string(bytes - 1, 'X');
            s.ttis[2].abbrind = 0;
        };
    };
    // Limits are tested in pairs where possible: 370 changes load and 371 do not, and 50
    // abbreviation bytes load and 51 do not. A type index of 3 is the first invalid one, as the
    // layout has types 0 to 2.
    struct {
        const char *what;
        ZoneFileLayout layout;
        bool loads;
    } cases[] = {
        {"370 transitions", with(many_times(370)), true},
        {"371 transitions", with(many_times(371)), false},
        {"50 abbreviation bytes", with(abbrevs(50)), true},
        {"51 abbreviation bytes", with(abbrevs(51)), false},
        {"type index beyond the types", with([](ZoneFileLayout &s) { s.types[1] = 3; }), false},
        {"daylight flag 2", with([](ZoneFileLayout &s) { s.ttis[1].isdst = 2; }), false},
        {"abbreviation index beyond the bytes",
         with([](ZoneFileLayout &s) { s.ttis[2].abbrind = 13; }), false},
        {"abbreviation index at the final NUL",
         with([](ZoneFileLayout &s) { s.ttis[2].abbrind = 12; }), true},
        {"no types", with([](ZoneFileLayout &s) { s.typecnt = 0; }), false},
        {"counts beyond the data", with([](ZoneFileLayout &s) { s.timecnt = 3; }), false},
        {"51 leap seconds", with([](ZoneFileLayout &s) {
             s.leaps.assign(51, {0, 1});
         }),
         false},
        {"without indicators", with([](ZoneFileLayout &s) { s.with_indicators = false; }), true},
    };
    ScratchDir dir;
    zq_set_TZDIR(dir.path().c_str());
    int n = 0;
    for (auto &c : cases) {
        // Each case gets a file name of its own, so no case can pick up the file of another.
        std::string name = "z" + std::to_string(n++);
        dir.write(name, make_zone_file(c.layout));
        TimeZoneRules rules;
        EXPECT_EQ(tzload(name.c_str(), &rules), c.loads ? 0 : -1) << c.what;
    }
    // The four magic bytes are right, but seven bytes are far short of the 44-byte header of a
    // TZif file.
    dir.write("short", {'T', 'Z', 'i', 'f', 0, 0, 0});
    TimeZoneRules rules;
    EXPECT_EQ(tzload("short", &rules), -1);
    EXPECT_EQ(tzload("missing", &rules), -1);
    EXPECT_EQ(tzload(".", &rules), -1); // a directory
}

TEST_F(TzDir, NamesThatArePathsAreNotLoaded)
{
    // A name counts as a path when it starts with a slash or has ".." as a whole component. Dots
    // inside a longer component, as in "..UTC", and a "." component do not count.
    struct {
        const char *name;
        bool is_path;
    } cases[] = {
        {"/usr/share/zoneinfo/UTC", true},
        {"../zoneinfo/UTC", true},
        {"Etc/../UTC", true},
        {"Etc/..", true},
        {"..", true},
        {"Etc/UTC", false},
        {"..UTC", false},
        {"UTC..", false},
        {"./UTC", false},
        {"Etc/./UTC", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tz_name_is_path(c.name), c.is_path) << c.name;

    // Readable files, reached by a path, are still refused.
    zq_set_TZDIR("/usr/share/zoneinfo/Etc");
    TimeZoneRules rules;
    // This load is the control: the directory is readable and the plain name works, so the
    // refusals that follow come from the form of the name.
    EXPECT_EQ(tzload("UTC", &rules), 0);
    EXPECT_EQ(tzload("../UTC", &rules), -1);
    EXPECT_EQ(tzload("../Etc/UTC", &rules), -1);
    EXPECT_EQ(tzload("/usr/share/zoneinfo/UTC", &rules), -1);
    // The colon does not hide the slash behind it from the check.
    EXPECT_EQ(tzload(":/usr/share/zoneinfo/UTC", &rules), -1);
    EXPECT_EQ(tzload("./UTC", &rules), 0);
}

TEST_F(TzDir, RuleStringWithoutRulesFileUsesUsDates)
{
    ScratchDir empty;
    zq_set_TZDIR(empty.path().c_str());
    auto zone = parse_zone("EST5EDT");
    ASSERT_NE(zone, nullptr);
    // Two changes a year for 68 years.
    EXPECT_EQ(zone->state.timecnt, 136); // 1970..2037

    // A rule without times changes at 2:00 local time. In spring that is 07:00 UTC, counted from
    // the standard offset of -5 hours; in autumn it is 06:00 UTC, counted from the daylight offset
    // of -4 hours.
    InForce cases[] = {
        // 1990: first Sunday of April is the 1st, last Sunday of October the 28th.
        {utc(1990, 4, 1, 6, 59, 59), -18000, 0, "EST"},
        {utc(1990, 4, 1, 7), -14400, 1, "EDT"},
        {utc(1990, 10, 28, 5, 59, 59), -14400, 1, "EDT"},
        {utc(1990, 10, 28, 6), -18000, 0, "EST"},
        // 2037: April 5 and October 25.
        {utc(2037, 4, 5, 6, 59, 59), -18000, 0, "EST"},
        {utc(2037, 4, 5, 7), -14400, 1, "EDT"},
        {utc(2037, 10, 25, 6), -18000, 0, "EST"},
        // Before 1970 and after 2037 standard time stays.
        {utc(1969, 7, 1), -18000, 0, "EST"},
        {utc(2040, 7, 1), -18000, 0, "EST"},
    };
    for (const auto &c : cases)
        expect_in_force(zone.get(), c);
}

TEST_F(TzDir, RuleStringsWithDates)
{
    ScratchDir empty;
    zq_set_TZDIR(empty.path().c_str());
    // The sign in a rule is the reverse of gmtoff: "JST-9" is 32400 and "XXX3" is -10800. Without
    // a daylight offset, daylight time is one hour ahead, so YYY is -7200; without a time the
    // change is at 2:00, which is 05:00 UTC for XXX. "NST+3:30:15" gives 10800 + 1800 + 15 = 12615
    // seconds west.
    struct {
        const char *rule;
        InForce in_force;
    } cases[] = {
        // Southern hemisphere: daylight time spans the new year.
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", {utc(2000, 1, 15), 39600, 1, "AEDT"}},
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", {utc(2000, 7, 15), 36000, 0, "AEST"}},
        // Explicit daylight offset and times: last Sundays of March and October.
        {"CET-1CEST-2,M3.5.0/2,M10.5.0/3", {utc(2005, 3, 27, 0, 59, 59), 3600, 0, "CET"}},
        {"CET-1CEST-2,M3.5.0/2,M10.5.0/3", {utc(2005, 3, 27, 1), 7200, 1, "CEST"}},
        {"CET-1CEST-2,M3.5.0/2,M10.5.0/3", {utc(2005, 10, 30, 0, 59, 59), 7200, 1, "CEST"}},
        {"CET-1CEST-2,M3.5.0/2,M10.5.0/3", {utc(2005, 10, 30, 1), 3600, 0, "CET"}},
        // Jn never counts February 29: J60 is March 1 in every year.
        {"XXX3YYY,J60,J300", {utc(2000, 3, 1, 4, 59, 59), -10800, 0, "XXX"}},
        {"XXX3YYY,J60,J300", {utc(2000, 3, 1, 5), -7200, 1, "YYY"}},
        // n counts it: day 59 is February 29 in 2000, March 1 in 2001.
        {"XXX3YYY,59,300", {utc(2000, 2, 29, 5), -7200, 1, "YYY"}},
        {"XXX3YYY,59,300", {utc(2001, 2, 28, 23), -10800, 0, "XXX"}},
        {"XXX3YYY,59,300", {utc(2001, 3, 1, 5), -7200, 1, "YYY"}},
        // Fixed offsets, with minutes.
        {"JST-9", {utc(2000, 7, 1), 32400, 0, "JST"}},
        {"IST-5:30", {utc(2000, 7, 1), 19800, 0, "IST"}},
        {"NST+3:30:15", {utc(2000, 7, 1), -12615, 0, "NST"}},
    };
    for (const auto &c : cases) {
        auto zone = parse_zone(c.rule);
        ASSERT_NE(zone, nullptr) << c.rule;
        expect_in_force(zone.get(), c.in_force);
    }
}

TEST_F(TzDir, MalformedRuleStringsAreRefused)
{
    ScratchDir empty;
    zq_set_TZDIR(empty.path().c_str());
    // Most entries break one part of an otherwise valid rule, just outside its range where it has
    // one: week 6, weekday 7, J0, minute 60. 168 hours is 7 times 24.
    const char *bad[] = {
        "ES5",                     // abbreviation of two letters
        "EST",                     // no offset
        "EST5ED",                  // daylight abbreviation of two letters
        "EST168",                  // hours beyond a week
        "EST5:60",                 // minutes out of range
        "EST5EDT,M4.1.0",          // no end date
        "EST5EDT,M4.1.0,M10.5.0x", // text after the end date
        "EST5EDT,M13.1.0,M10.5.0", // month 13
        "EST5EDT,M4.6.0,M10.5.0",  // week 6
        "EST5EDT,M4.1.7,M10.5.0",  // weekday 7
        "EST5EDT,J0,J100",         // Julian day 0
        "EST5EDT,366,100",         // day of year 366
        "EST5EDT4x",               // text after the daylight offset
        "",
    };
    for (const char *rule : bad)
        EXPECT_EQ(parse_zone(rule), nullptr) << rule;

    TimeZoneRules rules;
    // With the third argument true, text that is no rule at all is accepted: the whole string
    // becomes the abbreviation of a single type at offset zero.
    ASSERT_EQ(tzparse("Anything at all", &rules, true), 0); // last ditch
    EXPECT_EQ(rules.typecnt, 1);
    EXPECT_EQ(rules.ttis[0].tt_gmtoff, 0);
    EXPECT_STREQ(rules.chars, "Anything at all");
}

TEST_F(TzDir, RuleStringWithoutDatesReusesRulesFile)
{
    // posixrules is New York's zone: its changes move to the requested
    // standard offset, three hours west instead of five.
    auto zone = parse_zone("ABC3DEF");
    ASSERT_NE(zone, nullptr);
    // The changes stay at 2:00 by the local clock, so their UTC times move with the offset: 05:00
    // in March, counted from -3 hours, and 04:00 in November, counted from -2. New York's own
    // changes on these days are at 07:00 and 06:00 UTC.
    InForce cases[] = {
        {utc(2010, 3, 14, 4, 59, 59), -10800, 0, "ABC"},
        {utc(2010, 3, 14, 5), -7200, 1, "DEF"},
        {utc(2010, 11, 7, 3, 59, 59), -7200, 1, "DEF"},
        {utc(2010, 11, 7, 4), -10800, 0, "ABC"},
    };
    for (const auto &c : cases)
        expect_in_force(zone.get(), c);
}

TEST_F(TzDir, ZoneWithLeapSecondsShowsSecondSixty)
{
    // Zones under "right/" count leap seconds in their time values, so the instants are taken from
    // the loaded table and not computed with utc().
    auto zone = load_zone("right/UTC");
    ASSERT_NE(zone, nullptr);
    const TimeZoneRules &r = zone->state;
    ASSERT_GE(r.leapcnt, 27);
    // The expected dates hold only while the last entry in the table is the leap second at the end
    // of 2016; zone data with a later one needs other expectations.
    zq_time_t leap = r.lsis[r.leapcnt - 1].ls_trans; // end of 2016
    // The inserted second shows as 23:59:60 on December 31, and the new year starts one count
    // later. 2016 is a leap year, so its last day has yday 365.
    struct {
        zq_time_t t;
        Expected e;
    } cases[] = {
        {leap - 1, {2016, 12, 31, 23, 59, 59, 365, 6}},
        {leap, {2016, 12, 31, 23, 59, 60, 365, 6}},
        {leap + 1, {2017, 1, 1, 0, 0, 0, 0, 0}},
    };
    for (const auto &c : cases)
        expect_fields(zq_localtime(&c.t, zone.get()), c.e, std::to_string(c.t));
}

// The system's zone files agree with the C library's own reading of them
// at weekly-and-a-bit steps over the whole range of the files.
TEST_F(TzDir, SystemZonesAgreeWithCLibrary)
{
    const char *saved = getenv("TZ");
    // The value is copied because setenv() below may replace the storage getenv() returned. The
    // pointer itself is used afterwards only to tell an unset variable from a set one.
    std::string saved_tz = saved ? saved : "";
    for (const char *name : {"America/New_York", "Europe/Berlin", "Australia/Lord_Howe",
                             "Asia/Kolkata", "America/Sao_Paulo"}) {
        auto zone = load_zone(name);
        ASSERT_NE(zone, nullptr) << name;
        setenv("TZ", name, 1);
        // localtime_r() need not look at TZ by itself, so the C library is told to adopt the new
        // zone.
        tzset();
        int mismatches = 0;
        // The extra 3607 seconds shift the time of day at every step, so the roughly 7,000 samples
        // per zone do not all fall on the same hour. Stopping at five mismatches keeps a wrong
        // zone from flooding the output.
        for (zq_time_t t = -2100000000; t < 2140000000 && mismatches < 5; t += 7 * 86400 + 3607) {
            time_t tt = (time_t)t;
            struct tm sys;
            ASSERT_NE(localtime_r(&tt, &sys), nullptr);
            BrokenDownTime *ours = zq_localtime(&t, zone.get());
            ASSERT_NE(ours, nullptr);
            bool same = ours->tm_sec == sys.tm_sec && ours->tm_min == sys.tm_min &&
                        ours->tm_hour == sys.tm_hour && ours->tm_mday == sys.tm_mday &&
                        ours->tm_mon == sys.tm_mon && ours->tm_year == sys.tm_year &&
                        ours->tm_wday == sys.tm_wday && ours->tm_yday == sys.tm_yday &&
                        ours->tm_isdst == sys.tm_isdst && ours->tm_gmtoff == sys.tm_gmtoff &&
                        strcmp(ours->tm_zone, sys.tm_zone) == 0;
            if (!same) {
                ++mismatches;
                ADD_FAILURE() << name << " differs at " << t << ": " << ours->tm_zone << " "
                              << ours->tm_gmtoff << " versus " << sys.tm_zone << " "
                              << sys.tm_gmtoff;
            }
        }
    }
    // An unset variable is removed again and not set to an empty string, which the C library would
    // treat differently.
    if (saved)
        setenv("TZ", saved_tz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}
