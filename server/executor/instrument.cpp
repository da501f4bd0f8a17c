/*
 * Per-node instrumentation of EXPLAIN ANALYZE (see instrument.h).
 */
#include "server/executor/instrument.h"

#include <sys/time.h>

#include "server/foundation/elog.h"
#include "server/foundation/palloc.h"

// The records are contiguous and start all zero, which the functions below read as no call open
// and no loop running.
Instrumentation *InstrAlloc(int n)
{
    return palloc0_array(Instrumentation, n);
}

static bool InstrTimeIsSet(const InstrTime &t)
{
    return t.tv_sec != 0 || t.tv_usec != 0;
}

void InstrStartNode(Instrumentation *instr)
{
    // A repeated start keeps the earlier start time, so the interval still counts from the first
    // one.
    if (InstrTimeIsSet(instr->starttime)) {
        elog(DEBUG2, "InstrStartNode called twice in a row");
        return;
    }
    struct timeval now;
    gettimeofday(&now, nullptr);
    instr->starttime.tv_sec = (int32)now.tv_sec;
    instr->starttime.tv_usec = (int32)now.tv_usec;
}

void InstrStopNode(Instrumentation *instr, bool returnedTuple)
{
    // Rows are added before the start check, so they count even when no time can be.
    if (returnedTuple)
        instr->tuplecount += 1;
    if (!InstrTimeIsSet(instr->starttime)) {
        elog(DEBUG2, "InstrStopNode called without start");
        return;
    }
    struct timeval now;
    gettimeofday(&now, nullptr);
    instr->counter.tv_sec += (int32)now.tv_sec - instr->starttime.tv_sec;
    // Seconds and microseconds are subtracted separately: 5 s 900000 to 6 s 100000 adds 1 s and
    // -800000, normalised below to 0 s 200000.
    instr->counter.tv_usec += (int32)now.tv_usec - instr->starttime.tv_usec;
    /* Normalise into 0..999999, carrying either way. */
    while (instr->counter.tv_usec < 0) {
        instr->counter.tv_usec += 1000000;
        instr->counter.tv_sec--;
    }
    while (instr->counter.tv_usec >= 1000000) {
        instr->counter.tv_usec -= 1000000;
        instr->counter.tv_sec++;
    }
    // Without this clearing, the next InstrStartNode would be taken for a repeat and ignored.
    instr->starttime.tv_sec = 0;
    instr->starttime.tv_usec = 0;
    // The loop's first timed stop sets firsttuple, whether or not it returned a row.
    if (!instr->running) {
        instr->running = true;
        instr->firsttuple = (double)instr->counter.tv_usec / 1000000.0 + instr->counter.tv_sec;
    }
}

void InstrStopNodeMulti(Instrumentation *instr, double nTuples)
{
    instr->tuplecount += nTuples;
    // Passing false keeps the batch, already added, from gaining an extra row.
    InstrStopNode(instr, false);
}

void InstrEndLoop(Instrumentation *instr)
{
    if (!instr->running)
        return;
    if (InstrTimeIsSet(instr->starttime))
        elog(DEBUG2, "InstrEndLoop called on running node");
    double totaltime = (double)instr->counter.tv_usec / 1000000.0 + instr->counter.tv_sec;
    // Totals are sums, not averages: loops of 3 and 5 rows give ntuples 8, nloops 2.
    instr->startup += instr->firsttuple;
    instr->total += totaltime;
    instr->ntuples += instr->tuplecount;
    instr->nloops += 1;
    instr->running = false;
    instr->starttime = {0, 0};
    instr->counter = {0, 0};
    instr->firsttuple = 0;
    instr->tuplecount = 0;
}
