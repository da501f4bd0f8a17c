// Fixture and helpers of the date/time tests: output style, field order,
// time zone and the Australian setting are saved before each test, set to
// ISO, MDY in UTC, and restored after it.
#ifndef ZQ_TESTS_UNIT_TYPES_DATETIME_TEST_H
#define ZQ_TESTS_UNIT_TYPES_DATETIME_TEST_H

#include <optional>
#include <string>

#include "server/foundation/hsearch.h"
#include "server/foundation/tz/tz_internal.h"
#include "server/types/datetime.h"
#include "server/types/timestamp.h"
#include "tests/unit/types/types_test.h"

class DateTimeTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        saved_style_ = DateStyle;
        saved_order_ = DateOrder;
        saved_zone_ = global_timezone;
        saved_has_ctz_ = HasCTZSet;
        saved_ctz_ = CTimeZone;
        saved_australian_ = Australian_timezones;
        zq_set_TZDIR("/usr/share/zoneinfo");
        /* Zones loaded stay in the process's cache of zones, which grows by
         * design: the leak check allows what it gains. */
        zq_process_lifetime([] { zq_tzset("UTC"); });
        tz_cache_growth_.emplace(timezone_cache->hcxt);
        DateStyle = USE_ISO_DATES;
        DateOrder = DATEORDER_MDY;
        set_australian(false);
        use_zone("UTC");
    }
    void TearDown() override
    {
        DateStyle = saved_style_;
        DateOrder = saved_order_;
        global_timezone = saved_zone_;
        HasCTZSet = saved_has_ctz_;
        CTimeZone = saved_ctz_;
        set_australian(saved_australian_);
        zq_set_TZDIR(nullptr);
    }

    // Makes the named zone current (no fixed offset).
    static void use_zone(const char *name)
    {
        TimeZoneRecord *tz = zq_tzset(name);
        ASSERT_NE(tz, nullptr) << name;
        global_timezone = tz;
        HasCTZSet = false;
    }
    // A fixed offset of the given seconds west, as SET TIME ZONE sets it.
    static void use_fixed_offset(int seconds_west)
    {
        HasCTZSet = true;
        CTimeZone = seconds_west;
    }
    // The setting as its assign hook applies it.
    static void set_australian(bool on)
    {
        ClearDateCache(on, true, GUC_S_SESSION);
        Australian_timezones = on;
    }

  private:
    std::optional<ZqCacheGrowthAllowed> tz_cache_growth_;
    int saved_style_, saved_order_;
    TimeZoneRecord *saved_zone_;
    bool saved_has_ctz_;
    int saved_ctz_;
    bool saved_australian_;
};

// A type's input function called as the executor calls it.
inline Datum input(ZQFunction infn, const char *text, int32 typmod = -1)
{
    return DirectFunctionCall3(infn, CStringGetDatum(text), ObjectIdGetDatum(InvalidOid),
                               Int32GetDatum(typmod));
}

// Text in, text out through the type's own functions.
inline std::string round_trip(ZQFunction infn, ZQFunction outfn, const char *text,
                              int32 typmod = -1)
{
    return text_of(outfn, input(infn, text, typmod));
}

// A broken-down record of a date and time (or of interval counts).
inline BrokenDownTime broken_down(int y, int mo, int d, int h = 0, int mi = 0, int s = 0,
                                  int isdst = 0)
{
    BrokenDownTime tm{};
    tm.tm_year = y;
    tm.tm_mon = mo;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = isdst;
    return tm;
}

inline Interval make_interval(int32 month, int32 day, double time)
{
    return Interval{time, day, month};
}

#endif
