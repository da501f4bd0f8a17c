/*
 * Entry point of every benchmark program: sets up what a server process has
 * before other code runs (memory contexts, process id, C locale, UTC), then
 * runs the program's benchmarks under a catch point so that an ERROR is
 * reported instead of ending the program as FATAL.
 */
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <unistd.h>

#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"

int main(int argc, char **argv)
{
    setenv("LC_ALL", "C", 1);
    setenv("TZ", "UTC", 1);
    MyProcPid = (int)getpid();
    MemoryContextInit();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    int result = 0;
    ZQ_TRY();
    {
        benchmark::RunSpecifiedBenchmarks();
    }
    ZQ_CATCH();
    {
        EmitErrorReport();
        result = 1;
    }
    ZQ_END_TRY();
    benchmark::Shutdown();
    return result;
}
