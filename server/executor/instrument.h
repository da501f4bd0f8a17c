/*
 * Per-node timing and row counts of EXPLAIN ANALYZE.
 *
 * A record accumulates one "loop" (from a node's first call after start
 * or rescan to the next rescan or end) in its per-loop fields; InstrEndLoop
 * folds the loop into the totals.  The start time is zero while the node
 * is not inside a call; inconsistent call sequences only log at DEBUG2.
 */
#ifndef ZQ_EXECUTOR_INSTRUMENT_H
#define ZQ_EXECUTOR_INSTRUMENT_H

#include "server/foundation/c.h"

typedef struct InstrTime {
    int32 tv_sec;
    int32 tv_usec;
} InstrTime;

typedef struct Instrumentation {
    bool running;      /* the first row of the current loop has come */
    InstrTime starttime; /* start of the current call; zero when none */
    InstrTime counter; /* accumulated time of the current loop */
    double firsttuple; /* seconds to the first row of the loop */
    double tuplecount; /* rows of the loop */
    double startup;    /* over all finished loops: seconds to first row */
    double total;      /* seconds */
    double ntuples;    /* rows */
    double nloops;     /* loops */
} Instrumentation;

Instrumentation *InstrAlloc(int n);
void InstrStartNode(Instrumentation *instr);
void InstrStopNode(Instrumentation *instr, bool returnedTuple);
void InstrStopNodeMulti(Instrumentation *instr, double nTuples);
void InstrEndLoop(Instrumentation *instr);

#endif
