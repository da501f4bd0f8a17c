/*
 * Date/time text: timestamptz input and output of one million generated
 * values, in UTC and in a zone with daylight-saving time
 * (America/New_York), against Python's datetime.fromisoformat and
 * isoformat on the same values in the same run.
 *
 * The server's rates are per call (one value per iteration, cycling over
 * the million); Python's benchmark runs its loop over all of them once and
 * reports the loop's own time (interpreter start and file reading are not
 * counted).  Compare items_per_second of the two.
 */
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/bench_util.h"
#include "server/foundation/fmgrprotos.h"
#include "server/types/timestamp.h"

namespace
{

constexpr int kValues = 1000000;
const char *const kZones[] = {"UTC", "America/New_York"};

struct Values {
    std::vector<std::string> text;    /* with "+00" for UTC, local for the zone */
    std::vector<std::string> local;   /* the same wall-clock times without offset */
    std::vector<double> unix_seconds; /* instants for output */
    std::string text_file;            /* the texts and instants for Python */
};

/* Seconds since 1970 of a UTC calendar time. */
int64 unix_of(int y, int m, int d, int hh, int mm, int ss)
{
    return ((int64)(date2j(y, m, d) - UNIX_EPOCH_JDATE) * 86400) + hh * 3600 + mm * 60 + ss;
}

Values generated;

void remove_text_file()
{
    unlink(generated.text_file.c_str());
}

const Values &values()
{
    Values &v = generated;
    if (!v.text.empty())
        return v;
    std::mt19937_64 rng(20011225);
    auto pick = [&](int lo, int hi) { return (int)(lo + rng() % (uint64)(hi - lo + 1)); };
    char path[] = "/tmp/zq_bench_datetime_XXXXXX";
    int fd = mkstemp(path);
    FILE *out = fdopen(fd, "w");
    v.text_file = path;
    atexit(remove_text_file);
    for (int i = 0; i < kValues; i++) {
        int y = pick(1971, 2036), mo = pick(1, 12), d = pick(1, 28);
        int hh = pick(0, 23), mi = pick(0, 59), ss = pick(0, 59), us = pick(0, 999999);
        char buf[64];
        snprintf(buf, sizeof(buf), "%04d-%02d-%02d %02d:%02d:%02d.%06d", y, mo, d, hh, mi, ss, us);
        v.local.emplace_back(buf);
        v.text.emplace_back(std::string(buf) + "+00");
        double t = (double)unix_of(y, mo, d, hh, mi, ss) + us / 1e6;
        v.unix_seconds.push_back(t);
        fprintf(out, "%s\t%.6f\n", buf, t);
    }
    fclose(out);
    return v;
}

void use_zone(int index)
{
    zq_set_TZDIR("/usr/share/zoneinfo");
    global_timezone = zq_tzset(kZones[index]);
    HasCTZSet = false;
}

void BM_TimestamptzIn(benchmark::State &state)
{
    const Values &v = values();
    use_zone((int)state.range(0));
    /* UTC texts carry their offset; zone texts are read in the zone. */
    const std::vector<std::string> &texts = state.range(0) == 0 ? v.text : v.local;
    BenchContext cxt("bench datetime", 64 * 1024);
    size_t i = 0;
    for (auto _ : state) {
        Datum d = DirectFunctionCall3(timestamptz_in, CStringGetDatum(texts[i].c_str()),
                                      ObjectIdGetDatum(0), Int32GetDatum(-1));
        benchmark::DoNotOptimize(d);
        if (++i == texts.size())
            i = 0;
        if (i % 1000 == 0)
            cxt.reset();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(kZones[state.range(0)]);
}

void BM_TimestamptzOut(benchmark::State &state)
{
    const Values &v = values();
    use_zone((int)state.range(0));
    BenchContext cxt("bench datetime", 64 * 1024);
    std::vector<TimestampTz> stored;
    for (double t : v.unix_seconds)
        stored.push_back(t - UNIX_TO_DATETIME_EPOCH_SECS);
    size_t i = 0;
    for (auto _ : state) {
        Datum d = DirectFunctionCall1(timestamptz_out, TimestampTzGetDatum(stored[i]));
        benchmark::DoNotOptimize(d);
        if (++i == stored.size())
            i = 0;
        if (i % 1000 == 0)
            cxt.reset();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(kZones[state.range(0)]);
}

/* Python's loop over all values, timed by Python itself. */
const char *const kPythonScript = R"(
import sys, time
from datetime import datetime, timezone
from zoneinfo import ZoneInfo
mode, zone, path = sys.argv[1], sys.argv[2], sys.argv[3]
tz = timezone.utc if zone == 'UTC' else ZoneInfo(zone)
texts, instants = [], []
with open(path) as f:
    for line in f:
        text, t = line.rstrip('\n').split('\t')
        texts.append(text + ('+00' if zone == 'UTC' else ''))
        instants.append(float(t))
start = time.perf_counter()
if mode == 'in' and zone == 'UTC':
    for s in texts:
        datetime.fromisoformat(s)
elif mode == 'in':
    for s in texts:
        datetime.fromisoformat(s).replace(tzinfo=tz).timestamp()
else:
    for t in instants:
        datetime.fromtimestamp(t, tz).isoformat(' ')
print(time.perf_counter() - start)
)";

void python_loop(benchmark::State &state, const char *mode)
{
    const Values &v = values();
    const char *zone = kZones[state.range(0)];
    char script[] = "/tmp/zq_bench_datetime_py_XXXXXX";
    int fd = mkstemp(script);
    if (write(fd, kPythonScript, strlen(kPythonScript)) < 0)
        state.SkipWithError("cannot write the Python script");
    close(fd);
    std::string command =
        std::string("python3 ") + script + " " + mode + " " + zone + " " + v.text_file;
    for (auto _ : state) {
        FILE *p = popen(command.c_str(), "r");
        double seconds = 0;
        if (p == nullptr || fscanf(p, "%lf", &seconds) != 1 || pclose(p) != 0) {
            state.SkipWithError("python3 failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
    unlink(script);
    state.SetItemsProcessed(state.iterations() * kValues);
    state.SetLabel(zone);
}

void BM_PythonFromIsoformat(benchmark::State &state)
{
    python_loop(state, "in");
}

void BM_PythonIsoformat(benchmark::State &state)
{
    python_loop(state, "out");
}

BENCHMARK(BM_TimestamptzIn)->Arg(0)->Arg(1);
BENCHMARK(BM_PythonFromIsoformat)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1);
BENCHMARK(BM_TimestamptzOut)->Arg(0)->Arg(1);
BENCHMARK(BM_PythonIsoformat)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1);

} // namespace
