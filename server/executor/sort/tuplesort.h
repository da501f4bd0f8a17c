/*
 * Tuple sort: sorts an unbounded stream of heap tuples, index tuples or
 * single values within a memory budget (work memory in kilobytes).
 *
 * While the input fits in the budget it is sorted in memory; beyond that the
 * sort goes external: runs are built by replacement selection onto logical
 * tapes (logtape.h) in one temporary file and merged by a polyphase merge.
 * The result is read forward; with random access also backward, rewound,
 * marked and restored (an in-memory result allows all of these anyway).
 *
 * Order of calls: begin -> put* -> performsort -> get* (rescan, mark and
 * restore in between) -> end.  The state and every tuple copy live in the
 * memory context current at each call.  Comparison functions may raise an
 * error at any point; tuplesort_end (or the end of the transaction, for the
 * temporary file) cleans up.
 *
 * Setting trace_sort: each sort logs its progress at LOG.
 */
#ifndef ZQ_EXECUTOR_SORT_TUPLESORT_H
#define ZQ_EXECUTOR_SORT_TUPLESORT_H

#include "server/access/common/heaptuple.h"
#include "server/access/common/indextuple.h"
#include "server/catalog/rel.h"

extern bool trace_sort;

typedef struct TuplesortState TuplesortState;

/* How a sort function is applied. */
enum SortFunctionKind {
    SORTFUNC_LT = 0,    /* a less-than operator; nulls last */
    SORTFUNC_REVLT = 1, /* an operator named ">" used as less-than; nulls first */
    SORTFUNC_CMP = 2,   /* a three-way comparison function; nulls last */
    SORTFUNC_REVCMP = 3 /* a comparison function whose result is negated; nulls first */
};

/* A sort of heap rows by nkeys columns (attNums; system columns allowed),
 * each ordered by its sort operator.  The descriptor must outlive the
 * sort. */
TuplesortState *tuplesort_begin_heap(TupleDesc tupDesc, int nkeys, Oid *sortOperators,
                                     AttrNumber *attNums, int workMem, bool randomAccess);
/* A sort of index entries in the order of the index's B-tree keys, then of
 * their heap tids; with enforceUnique two entries with equal keys, none of
 * them null, are ERROR 23505 "could not create unique index". */
TuplesortState *tuplesort_begin_index(Relation indexRel, bool enforceUnique, int workMem,
                                      bool randomAccess);
/* A sort of single values of a type, ordered by a sort operator. */
TuplesortState *tuplesort_begin_datum(Oid datumType, Oid sortOperator, int workMem,
                                      bool randomAccess);
void tuplesort_putdatum(TuplesortState *state, Datum val, bool isNull);

/* A heap or index tuple: a copy goes into the sort.  (Value sorts take
 * tuplesort_putdatum.) */
void tuplesort_puttuple(TuplesortState *state, void *tuple);
/* The index entry index_form_tuple makes of these column values, for the
 * heap row at tid: as tuplesort_puttuple of that entry, without forming it
 * where the sort would keep only its key and tid. */
void tuplesort_putindexvalues(TuplesortState *state, const ItemPointerData *tid, Datum *values,
                              bool *isnull);

/* No more input: sort. */
void tuplesort_performsort(TuplesortState *state);

/* The next heap or index tuple in the direction, or null at the end;
 * *should_free tells whether it now belongs to the caller (it does when
 * read back from a tape).  One that does not stays as it is until the sort
 * ends, except an index tuple handed out while the last merge pass runs
 * with the reading: that one only until the next call. */
void *tuplesort_gettuple(TuplesortState *state, bool forward, bool *should_free);

inline HeapTuple tuplesort_getheaptuple(TuplesortState *state, bool forward, bool *should_free)
{
    return static_cast<HeapTuple>(tuplesort_gettuple(state, forward, should_free));
}

inline IndexTuple tuplesort_getindextuple(TuplesortState *state, bool forward, bool *should_free)
{
    return static_cast<IndexTuple>(tuplesort_gettuple(state, forward, should_free));
}

/* The next value in the direction; false at the end.  A by-reference value
 * is a fresh copy owned by the caller. */
bool tuplesort_getdatum(TuplesortState *state, bool forward, Datum *val, bool *isNull);

/* Back to the start; mark and restore a position.  Not available while the
 * last merge pass runs as the caller reads (a sort without random access
 * that made two or more runs). */
void tuplesort_rescan(TuplesortState *state);
void tuplesort_markpos(TuplesortState *state);
void tuplesort_restorepos(TuplesortState *state);

/* Empties the sort for a new set of items of the same kind, order and
 * budget, as if just begun: what it held is freed and its tapes closed,
 * while the set-up (sort functions, the entry array) is kept for reuse. */
void tuplesort_reset(TuplesortState *state);

/* Frees everything and closes the tapes. */
void tuplesort_end(TuplesortState *state);

/* The function that implements a sort operator and how to apply it: the
 * comparison procedure of a B-tree class the operator belongs to as "<"
 * (or, reversed, as ">"), else the operator's own function. */
void SelectSortFunction(Oid sortOperator, RegProcedure *sortFunction, SortFunctionKind *kind);
/* Negative, 0 or positive as value 1 sorts before, with or after value 2. */
int32 ApplySortFunction(FmgrInfo *sortFunction, SortFunctionKind kind, Datum datum1, bool isNull1,
                        Datum datum2, bool isNull2);
/* ApplySortFunction of two non-null values computed without calling the
 * function (the built-in comparisons of integers), or null for other
 * functions. */
typedef int (*SortDirectCompare)(Datum datum1, Datum datum2);
SortDirectCompare SortFunctionDirectCompare(const FmgrInfo *sortFunction, SortFunctionKind kind);

#endif
