// Zones by name, the choice of the default zone, and the "timezone"
// setting's hooks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "server/foundation/hsearch.h"
#include "tests/support/zq_test.h"
#include "zq_config.h"
#include "tests/unit/tz/tz_fixture.h"

namespace
{

std::vector<uint8_t> system_zone_bytes(const char *name)
{
    std::ifstream in(std::string(kSystemZoneDir) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A TZ setting and the zone name identify_system_timezone gives under it.
struct IdentifyCase {
    const char *tz;
    const char *identified;
};

// Sets TZ for the C library for one test, and the zone directory.  Zones
// loaded by a test stay in the process's cache of zones, which is meant to
// grow: the leak check allows what the cache gained and nothing more.
class TzEnv : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        const char *tz = getenv("TZ");
        had_tz_ = tz != nullptr;
        saved_tz_ = tz ? tz : "";
        zq_set_TZDIR(kSystemZoneDir);
        zq_process_lifetime([] { zq_tzset("UTC"); }); // the cache exists from here
        cache_growth_.emplace(timezone_cache->hcxt);
        saved_zone_ = global_timezone;
        saved_has_ctz_ = HasCTZSet;
        saved_ctz_ = CTimeZone;
    }
    void TearDown() override
    {
        if (had_tz_)
            setenv("TZ", saved_tz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        zq_set_TZDIR(kSystemZoneDir);
        global_timezone = saved_zone_;
        HasCTZSet = saved_has_ctz_;
        CTimeZone = saved_ctz_;
    }
    void set_tz(const char *tz)
    {
        setenv("TZ", tz, 1);
        tzset();
    }
    template <size_t N> void expect_identified(const IdentifyCase (&cases)[N])
    {
        for (const auto &c : cases) {
            set_tz(c.tz);
            const char *found = identify_system_timezone();
            ASSERT_NE(found, nullptr) << c.tz;
            EXPECT_STREQ(found, c.identified) << c.tz;
        }
    }

  private:
    std::optional<ZqCacheGrowthAllowed> cache_growth_;
    bool had_tz_;
    std::string saved_tz_;
    TimeZoneRecord *saved_zone_;
    bool saved_has_ctz_;
    int saved_ctz_;
};

} // namespace

TEST_F(TzEnv, ZonesAreLoadedOnceAndCachedByExactName)
{
    TimeZoneRecord *ny = zq_tzset("America/New_York");
    ASSERT_NE(ny, nullptr);
    EXPECT_EQ(zq_tzset("America/New_York"), ny);
    EXPECT_STREQ(zq_get_timezone_name(ny), "America/New_York");
    EXPECT_EQ(zq_get_timezone_name(nullptr), nullptr);

    // A leading ':' names the same file but is a different cache key.
    TimeZoneRecord *colon = zq_tzset(":America/New_York");
    ASSERT_NE(colon, nullptr);
    EXPECT_NE(colon, ny);
    EXPECT_STREQ(zq_get_timezone_name(colon), ":America/New_York");

    // Across a change of New York's zone: offsets and abbreviations.
    zq_time_t before = utc(2007, 3, 11, 6, 59, 59), after = utc(2007, 3, 11, 7);
    BrokenDownTime *tm = zq_localtime(&before, ny);
    EXPECT_EQ(tm->tm_hour, 1);
    EXPECT_STREQ(tm->tm_zone, "EST");
    EXPECT_EQ(tm->tm_gmtoff, -18000);
    tm = zq_localtime(&after, ny);
    EXPECT_EQ(tm->tm_hour, 3);
    EXPECT_STREQ(tm->tm_zone, "EDT");
    EXPECT_EQ(tm->tm_isdst, 1);

    // The session's zone is a pointer into the cache: it stays where it is
    // and unchanged while the cache grows far beyond its first size.
    for (int i = 0; i < 200; ++i) {
        std::string rule = "ZZZ" + std::to_string(i % 24) + "YYY,J" + std::to_string(i + 1) + ",J" +
                           std::to_string(i + 100);
        ASSERT_NE(zq_tzset(rule.c_str()), nullptr) << rule;
    }
    EXPECT_EQ(zq_tzset("America/New_York"), ny);
    EXPECT_STREQ(zq_get_timezone_name(ny), "America/New_York");
    EXPECT_EQ(zq_localtime(&after, ny)->tm_gmtoff, -14400);
}

TEST_F(TzEnv, UnknownAndPathLikeNamesAreRefused)
{
    std::string longest(255, 'A'), too_long(256, 'A');
    longest.replace(3, 1, "5"); // "AAA5AAA...": a valid rule string
    EXPECT_NE(zq_tzset(longest.c_str()), nullptr);
    const char *refused[] = {
        "/usr/share/zoneinfo/UTC",  // absolute path to a real zone file
        "../zoneinfo/UTC",          // leaves the zone directory
        "Etc/../UTC",               // ".." inside
        ":/usr/share/zoneinfo/UTC", // file-only form of a path
        ":../zoneinfo/UTC",
        "No/Such_Zone",
        "america/new_york", // names are case-sensitive
        ":EST5EDX",         // ':' asks for a file only, no rule string
        "ES5",
        "",
        too_long.c_str(),
    };
    for (const char *name : refused)
        EXPECT_EQ(zq_tzset(name), nullptr) << name;
}

TEST_F(TzEnv, FailedNamesLeaveNothingInTheCache)
{
    ScratchDir dir;
    zq_set_TZDIR(dir.path().c_str());
    ASSERT_NE(zq_tzset("UTC0"), nullptr); // the cache exists from now on
    ASSERT_NE(timezone_cache, nullptr);
    EXPECT_STREQ(timezone_cache->tabname, "Timezones");
    int32 entries = timezone_cache->hctl->nentries;
    for (const char *name : {"Late/Zone", ":Late/Zone", "ES5", "../Late/Zone"})
        EXPECT_EQ(zq_tzset(name), nullptr) << name;
    // SET TIME ZONE of such a name adds nothing either.
    EXPECT_EQ(timezone_assign("No/Zone", true, false), nullptr);
    EXPECT_EQ(timezone_cache->hctl->nentries, entries);

    // A name that failed is looked for again: nothing negative is kept.
    dir.write("Late/Zone", system_zone_bytes("Asia/Tokyo"));
    TimeZoneRecord *tz = zq_tzset("Late/Zone");
    ASSERT_NE(tz, nullptr);
    zq_time_t t = 0;
    EXPECT_EQ(zq_localtime(&t, tz)->tm_gmtoff, 9 * 3600);
    EXPECT_EQ(timezone_cache->hctl->nentries, entries + 1);

    // Without a rules file, a rule string gets the default dates.
    TimeZoneRecord *rule = zq_tzset("XST4XDT");
    ASSERT_NE(rule, nullptr);
    t = utc(2001, 7, 1);
    EXPECT_EQ(zq_localtime(&t, rule)->tm_gmtoff, -3 * 3600);
    EXPECT_STREQ(zq_localtime(&t, rule)->tm_zone, "XDT");
}

TEST_F(TzEnv, ZonesCountingLeapSecondsAreNotAcceptable)
{
    struct {
        const char *name;
        bool acceptable;
    } cases[] = {{"UTC", true},
                 {"Europe/Berlin", true},
                 {"right/UTC", false},
                 {"right/Europe/Berlin", false}};
    for (const auto &c : cases) {
        TimeZoneRecord *tz = zq_tzset(c.name);
        ASSERT_NE(tz, nullptr) << c.name;
        EXPECT_EQ(tz_acceptable(tz), c.acceptable) << c.name;
    }
}

TEST_F(TzEnv, DefaultZoneIsTzWhenItNamesAUsableZone)
{
    set_tz("Europe/Berlin");
    EXPECT_STREQ(select_default_timezone(), "Europe/Berlin");
    EXPECT_STREQ(zq_get_timezone_name(global_timezone), "Europe/Berlin");

    // A zone that counts leap seconds is passed over: the scan finds the
    // zone that behaves like it as far as it can (none does exactly).
    set_tz("right/UTC");
    const char *chosen = select_default_timezone();
    ASSERT_NE(chosen, nullptr);
    EXPECT_STRNE(chosen, "right/UTC");
    EXPECT_TRUE(tz_acceptable(global_timezone));
}

TEST_F(TzEnv, SystemZoneIsFoundAmongZoneFiles)
{
    ScratchDir dir;
    for (const char *name : {"Europe/Berlin", "Asia/Kolkata", "America/New_York"})
        dir.write(name, system_zone_bytes(name));
    // Copies of Berlin's rules under other names: the shortest name wins,
    // then the first in byte order; hidden files and leap-second zones are
    // never chosen.
    for (const char *name : {"B/Berlin", "A/Berlin", "Europe/Berlin_Copy", ".X", "d/.X"})
        dir.write(name, system_zone_bytes("Europe/Berlin"));
    dir.write("r/B", system_zone_bytes("right/Europe/Berlin"));
    // Links back up the tree: without a stop the walk would never end.
    std::filesystem::create_directory_symlink(".", dir.path() + "/loop");
    std::filesystem::create_directory_symlink("..", dir.path() + "/Europe/up");
    zq_set_TZDIR(dir.path().c_str());

    IdentifyCase cases[] = {
        {"Europe/Berlin", "A/Berlin"},
        {"Asia/Kolkata", "Asia/Kolkata"},
        {"America/New_York", "America/New_York"},
        {":Asia/Kolkata", "Asia/Kolkata"},
    };
    expect_identified(cases);
}

TEST_F(TzEnv, SystemZoneWithoutMatchingFileIsNamedFromAbbreviations)
{
    ScratchDir empty;
    zq_set_TZDIR(empty.path().c_str());
    IdentifyCase cases[] = {
        // Standard and daylight abbreviations with the hours west.
        {"EST5EDT,M3.2.0,M11.1.0", "EST5EDT"},
        // A fixed zone: the abbreviation with its hours, as a rule string.
        {"XYZ-1", "XYZ-1"},
        // Numeric abbreviations make no rule string: Etc/GMT with the
        // hours west, signed.
        {"<+01>-1", "Etc/GMT-1"},
        {"<-03>3", "Etc/GMT+3"},
    };
    expect_identified(cases);
    // Daylight time all year: no standard abbreviation to go by.
    set_tz("XST-1XDT,0/0,J365/25");
    EXPECT_EQ(identify_system_timezone(), nullptr);
}

TEST_F(TzEnv, ScoreCountsLeadingProbesThatAgree)
{
    set_tz("America/New_York");
    zq_time_t probes[] = {utc(2004, 1, 15, 5), utc(2004, 7, 15, 4), utc(2010, 3, 20),
                          utc(1950, 7, 1)};
    struct {
        const char *name;
        int score;
    } cases[] = {
        {"America/New_York", 4},
        {"EST5EDT,M4.1.0,M10.5.0", 2}, // differs on 2010-03-20 (not yet daylight time)
        {"America/Chicago", 0},
        {"EST5XDT,M3.2.0,M11.1.0", 1},  // abbreviation differs in July
        {"right/America/New_York", -1}, // leap seconds
        {"No/Such", -1},
        {"/usr/share/zoneinfo/America/New_York", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(score_timezone(c.name, probes, 4), c.score) << c.name;
}

TEST_F(TzEnv, AssignAndShowTimezone)
{
    TimeZoneRecord *berlin = zq_tzset("Europe/Berlin");
    ASSERT_NE(berlin, nullptr);
    global_timezone = berlin;
    HasCTZSet = false;

    struct {
        const char *value;
        const char *stored; // null: refused
        bool fixed;
        int ctimezone;
        const char *shown;
    } cases[] = {
        {"-7.5", "-7.50000", true, 27000, "-07:30:00"},
        {"interval '-08:00'", "-8.00000", true, 28800, "-08:00:00"},
        {"INTERVAL '-8 hours'", "-8.00000", true, 28800, "-08:00:00"},
        {"INTERVAL '+05:30'", "5.50000", true, -19800, "05:30:00"},
        {"0", "0.00000", true, 0, "00:00:00"},
        {"America/New_York", "America/New_York", false, 0, "America/New_York"},
        {"UNKNOWN", "America/New_York", false, 0, "America/New_York"},
        {"interval -08:00", nullptr, false, 0, nullptr}, // no quotes
        {"interval '-08:00'x", nullptr, false, 0, nullptr},
        {"inf", nullptr, false, 0, nullptr},
        {"nan", nullptr, false, 0, nullptr},
        {"1e10", nullptr, false, 0, nullptr},
        {"interval '596523:14:08'", nullptr, false, 0, nullptr}, // 2^31 seconds
    };
    for (const auto &c : cases) {
        // Checking alone changes nothing and returns the value itself.
        TimeZoneRecord *zone_before = global_timezone;
        bool fixed_before = HasCTZSet;
        const char *checked = timezone_assign(c.value, false, true);
        EXPECT_EQ(global_timezone, zone_before) << c.value;
        EXPECT_EQ(HasCTZSet, fixed_before) << c.value;
        if (c.stored == nullptr) {
            EXPECT_EQ(checked, nullptr) << c.value;
            EXPECT_EQ(timezone_assign(c.value, true, true), nullptr) << c.value;
            continue;
        }
        EXPECT_EQ(checked, c.value);

        const char *stored = timezone_assign(c.value, true, true);
        ASSERT_NE(stored, nullptr) << c.value;
        EXPECT_NE(stored, c.value) << "a fresh copy is returned";
        EXPECT_STREQ(stored, c.stored) << c.value;
        free(const_cast<char *>(stored));
        EXPECT_EQ(HasCTZSet, c.fixed) << c.value;
        if (c.fixed) {
            EXPECT_EQ(CTimeZone, c.ctimezone) << c.value;
        }
        EXPECT_STREQ(timezone_show(), c.shown) << c.value;
    }

    global_timezone = nullptr;
    HasCTZSet = false;
    EXPECT_STREQ(timezone_show(), "unknown");
}

TEST_F(TzEnv, AssignTimezoneRefusals)
{
    struct {
        const char *value;
        const char *message;
    } cases[] = {
        {"No/Such_Zone", "unrecognized time zone name: \"No/Such_Zone\""},
        {"/usr/share/zoneinfo/UTC", "unrecognized time zone name: \"/usr/share/zoneinfo/UTC\""},
        {"../../../etc/localtime", "unrecognized time zone name: \"../../../etc/localtime\""},
        {"right/UTC", "time zone \"right/UTC\" appears to use leap seconds"},
        {"interval '1 day'", "invalid interval value for time zone: day not allowed"},
        {"interval '2 mons -08:00'", "invalid interval value for time zone: month not allowed"},
    };
    global_timezone = zq_tzset("UTC");
    HasCTZSet = false;
    for (const auto &c : cases) {
        // Interactive: ERROR 22023. Other sources: refused without ERROR.
        ErrorData *e = zq_catch_error([&] { timezone_assign(c.value, true, true); });
        ASSERT_NE(e, nullptr) << c.value;
        EXPECT_STREQ(e->message, c.message);
        EXPECT_EQ(zq_sqlstate_text(e->sqlerrcode), "22023") << c.value;
        if (strstr(c.message, "leap seconds")) {
            EXPECT_STREQ(e->detail, "ZequantoDB does not support leap seconds.");
        }
        FreeErrorData(e);

        const char *r = "not called";
        e = zq_catch_error([&] { r = timezone_assign(c.value, true, false); });
        EXPECT_EQ(e, nullptr) << c.value;
        EXPECT_EQ(r, nullptr) << c.value;
        EXPECT_STREQ(zq_get_timezone_name(global_timezone), "UTC");
        EXPECT_FALSE(HasCTZSet);
    }
    EXPECT_ZQ_ERROR(timezone_assign("interval 'soon'", false, true),
                    ERRCODE_INVALID_DATETIME_FORMAT,
                    "invalid input syntax for type interval: \"soon\"");
}

// The installation's zone directory: found beside the installed programs,
// or under the configured prefix for programs run from elsewhere (as these
// tests are); the install step copies the system's zone files there.
TEST_F(TzEnv, InstalledZoneDirectory)
{
    zq_set_TZDIR(nullptr);
    std::string expected = std::string(ZQ_INSTALL_PREFIX) + "/" + ZQ_SHAREDIR + "/timezone";
    EXPECT_EQ(std::string(zq_TZDIR()), expected);
    if (!std::filesystem::exists(std::string(ZQ_INSTALL_PREFIX) + "/" + ZQ_BINDIR + "/zequanto"))
        GTEST_SKIP() << "nothing installed under " << ZQ_INSTALL_PREFIX;
    TimeZoneRules rules;
    for (const char *name : {"UTC", "GMT", "America/New_York", "posixrules", "right/UTC"})
        EXPECT_EQ(tzload(name, &rules), 0) << name;
    // The machine's own setting is not a zone of the database.
    EXPECT_FALSE(std::filesystem::exists(expected + "/localtime"));
}

// A copy of this program put into the bin directory of another tree reads
// the zone files of that tree: an installation can be moved as a whole.
TEST_F(TzEnv, ZoneDirectoryFollowsTheProgram)
{
    zq_set_TZDIR(nullptr);
    if (getenv("ZQ_TZ_TEST_COPY") != nullptr) {
        // The copy, run by the test below: report what it sees.
        TimeZoneRules rules;
        printf("zone directory [%s] loads %d\n", zq_TZDIR(), tzload("Only/Here", &rules));
        return;
    }
    ScratchDir dir;
    std::string root = std::filesystem::canonical(dir.path()).string();
    std::filesystem::create_directories(root + "/bin");
    std::filesystem::copy_file("/proc/self/exe", root + "/bin/prog");
    std::string zonedir = root + "/" + ZQ_SHAREDIR + "/timezone";
    dir.write(std::string(ZQ_SHAREDIR) + "/timezone/Only/Here", system_zone_bytes("UTC"));

    std::string cmd = "ZQ_TZ_TEST_COPY=1 " + root +
                      "/bin/prog --gtest_filter=TzEnv.ZoneDirectoryFollowsTheProgram 2>&1";
    FILE *out = popen(cmd.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string text;
    char buf[512];
    while (fgets(buf, sizeof(buf), out) != nullptr)
        text += buf;
    EXPECT_EQ(pclose(out), 0) << text;
    EXPECT_NE(text.find("zone directory [" + zonedir + "] loads 0\n"), std::string::npos) << text;
}
