/*
 * Tuple stores: rows kept in memory, spilling to a temporary file.  Least
 * version in tuplestore_stub.cpp until tuple stores exist.
 */
#ifndef ZQ_EXECUTOR_TUPLESTORE_H
#define ZQ_EXECUTOR_TUPLESTORE_H

typedef struct Tuplestorestate Tuplestorestate;

/* A new store in the current memory context; maxKBytes before it spills. */
Tuplestorestate *tuplestore_begin_heap(bool randomAccess, bool interXact, int maxKBytes);
void tuplestore_end(Tuplestorestate *state);

#endif
