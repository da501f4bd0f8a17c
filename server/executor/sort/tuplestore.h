/*
 * Tuple stores: a sequence of heap tuples written once (appending may go on
 * while it is being read) and read any number of times: forward, backward
 * when random access was asked for, from the start again, and from a marked
 * position.
 *
 * Tuples stay in memory until the budget (in kilobytes) is exceeded; then
 * all of them move to a temporary file and every later tuple is appended
 * there.  A tuple read from memory belongs to the store (*should_free
 * false); one read from the file belongs to the caller.
 *
 * A reader at the end stays at the end when a tuple is appended: the read
 * position moves over the new tuple, so the next forward read gives null
 * and a backward read gives the new tuple (the Material node returns the
 * appended row itself).
 */
#ifndef ZQ_EXECUTOR_SORT_TUPLESTORE_H
#define ZQ_EXECUTOR_SORT_TUPLESTORE_H

#include "server/access/common/heaptuple.h"

typedef struct TuplestoreState TuplestoreState;

/* interXact: the file may outlive the transaction (cursors held past
 * commit). */
TuplestoreState *tuplestore_begin_heap(bool randomAccess, bool interXact, int maxKBytes);
/* Appends a copy of the tuple. */
void tuplestore_puttuple(TuplestoreState *state, HeapTuple tuple);
/* The next tuple in the direction, or null.  Backward reading needs random
 * access. */
HeapTuple tuplestore_gettuple(TuplestoreState *state, bool forward, bool *should_free);
/* Whether the last read ran into the end. */
bool tuplestore_ateof(TuplestoreState *state);
void tuplestore_rescan(TuplestoreState *state);
void tuplestore_markpos(TuplestoreState *state);
void tuplestore_restorepos(TuplestoreState *state);
/* Closes the file and frees the tuples held in memory and the state. */
void tuplestore_end(TuplestoreState *state);

#endif
