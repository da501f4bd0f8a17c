// Mutated and random date/time texts: input either succeeds, with output
// that reads back as the same value, or fails with a data-exception or
// feature-not-supported error; it never crashes, reads out of bounds or
// raises an internal error.
#include <cmath>
#include <random>

#include "server/foundation/memutils.h"

#include "server/foundation/fmgrprotos.h"
#include "tests/unit/types/datetime_test.h"

namespace
{

using DateTimeFuzz = DateTimeTest;

const char *const kSeeds[] = {
    "2001-02-03 04:05:06.789+02",
    "Sat Feb 03 04:05:06.5 2001 EST",
    "12-jan-2001 4:05 pm MET DST",
    "20011225T040506-08",
    "y2001m02d04h05m06s07.5",
    "J2451545.5",
    "1 year 2 mons 3 days -04:05:06.5",
    "@ 1 day 2 hours ago",
    "1.5 weeks 500 ms 250 us",
    "-1 day +02:03",
    "epoch",
    "0001-01-01 BC",
    "2001.360 allballs",
};
const char kAlphabet[] = "0123456789-/.:+ ,TtZJjyaAbBcCeEsSmMdDhHwWpP@_'\x01\xe9";

std::string mutate(std::mt19937 &rng, std::string s)
{
    std::uniform_int_distribution<int> ops(0, 2), chars(0, (int)sizeof(kAlphabet) - 2);
    int n = 1 + (int)(rng() % 4);
    for (int i = 0; i < n; i++) {
        size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
        switch (ops(rng)) {
        case 0:
            s.insert(pos, 1, kAlphabet[chars(rng)]);
            break;
        case 1:
            if (pos < s.size())
                s.erase(pos, 1 + rng() % 3);
            break;
        default:
            if (pos < s.size())
                s[pos] = kAlphabet[chars(rng)];
            break;
        }
    }
    return s;
}

// Calls fn; true when it returned, else checks that the error is a data
// exception or "not supported", never an internal error.
template <typename Fn> bool succeeds(const std::string &text, Fn &&fn)
{
    ErrorData *e = zq_catch_error(fn);
    if (e == nullptr)
        return true;
    std::string state = zq_sqlstate_text(e->sqlerrcode);
    EXPECT_TRUE(state.rfind("22", 0) == 0 || state == "0A000")
        << "\"" << text << "\": " << state << " " << e->message;
    FreeErrorData(e);
    return false;
}

// Input, then output read back: the same value (to the second, since BC
// values lose their fraction in output and the verbose interval style
// shows two decimals).
void check_round_trip(ZQFunction infn, ZQFunction outfn, bool is_interval, const std::string &text)
{
    Datum v = 0, back = 0;
    std::string out;
    if (!succeeds(text, [&] { v = input(infn, text.c_str()); }) ||
        !succeeds(text, [&] { out = text_of(outfn, v); }))
        return;
    // The product style shows years past 9999 as a trailing number of five
    // or more digits, which its input does not read.
    if (!is_interval && DateStyle == USE_ZEQUANTO_DATES && fabs(DatumGetTimestamp(v)) > 2.5e11)
        return;
    ASSERT_TRUE(succeeds(out, [&] { back = input(infn, out.c_str()); })) << text << " -> " << out;
    if (is_interval) {
        Interval a = DatumGetInterval(v), b = DatumGetInterval(back);
        EXPECT_EQ(a.month, b.month) << text << " -> " << out;
        EXPECT_NEAR(a.time + a.day * 86400.0, b.time + b.day * 86400.0, 0.01)
            << text << " -> " << out;
    } else {
        double a = DatumGetTimestamp(v), b = DatumGetTimestamp(back);
        if (std::isinf(a))
            EXPECT_EQ(a, b) << text << " -> " << out;
        else
            EXPECT_NEAR(a, b, 1.0) << text << " -> " << out;
    }
}

TEST_F(DateTimeFuzz, MutatedTextsFailCleanlyOrRoundTrip)
{
    MemoryContext cxt = AllocSetContextCreate(TopMemoryContext, "fuzz", 0,
                                              ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
    MemoryContext old = MemoryContextSwitchTo(cxt);
    std::mt19937 rng(20011225);
    for (int i = 0; i < 5000; i++) {
        std::string text = mutate(rng, kSeeds[rng() % (sizeof(kSeeds) / sizeof(kSeeds[0]))]);
        DateStyle = (int)(rng() % 4);
        /* German text is day first */
        DateOrder = DateStyle == USE_GERMAN_DATES ? DATEORDER_DMY : DATEORDER_MDY;
        check_round_trip(timestamptz_in, timestamptz_out, false, text);
        check_round_trip(timestamp_in, timestamp_out, false, text);
        check_round_trip(interval_in, interval_out, true, text);
        if (HasFailure())
            break;
        MemoryContextReset(cxt);
    }
    MemoryContextSwitchTo(old);
    MemoryContextDelete(cxt);
}

} // namespace
