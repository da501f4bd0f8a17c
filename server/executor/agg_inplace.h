/*
 * In-place transitions of the aggregate executor: the built-in transition
 * functions whose running value the Agg node keeps and steps itself,
 * without a function call per row, declared in one table
 * (agg_inplace.cpp).  The Agg node looks its transition function up once
 * (agg_inplace_for) and keeps the entry.
 *
 * An entry's running value takes every input that is not null while it is
 * not null itself (step, in the per-row memory); any other row goes through
 * the function call as before.  It is always a by-reference value in the
 * Agg node's memory.
 *   - Kept in stored form (unpacked false): the running value is the
 *     stored value the function returns (count's and the integer sums'
 *     int8), stepped in place as the function steps it when the aggregate
 *     executor calls it, with the same overflow errors.
 *   - Unpacked: the running value has a working form of its own, begun from
 *     a stored value (the initial value, or a strict function's first
 *     input), made at the end into the stored value the function would have
 *     returned after the same inputs (result) and freed with end.  The
 *     function never sees it, so such an entry applies only while the
 *     function is strict (a null never reaches a call).
 * A counting entry (countsRows, count) adds one for each input whatever its
 * value, so the rows of a whole input may be added at once
 * (agg_inplace_add_rows).
 */
#ifndef ZQ_EXECUTOR_AGG_INPLACE_H
#define ZQ_EXECUTOR_AGG_INPLACE_H

#include "server/foundation/fmgr.h"

struct AggInPlace {
    ZQFunction transfn; /* the function it stands for */
    /* The input and transition types it takes (InvalidOid: whatever the
     * function takes). */
    Oid inputType = InvalidOid;
    Oid transType = InvalidOid;
    bool countsRows = false;
    bool unpacked = false;
    /* Begins only from the aggregate's initial value, which must be one
     * begin takes (unpacked entries). */
    bool fromInitValue = false;
    void (*step)(Datum running, Datum input) = nullptr;
    /* Unpacked entries: a running value made from a stored one, in the
     * current memory context, or 0 when the stored value has a shape only
     * the function handles. */
    Datum (*begin)(Datum stored) = nullptr;
    Datum (*result)(Datum running) = nullptr; /* new, in the current memory context */
    void (*end)(Datum running) = nullptr;
};

/* The entry for a transition function, or null. */
const AggInPlace *agg_inplace_for(ZQFunction transfn);

/* Whether the entry applies to an aggregate of its function with this
 * input and transition type, strictness and initial value. */
bool agg_inplace_fits(const AggInPlace *entry, Oid inputType, Oid transType, bool strict,
                      Datum initValue, bool initValueIsNull);

/* Adds rows counted at once to a counting entry's running value. */
void agg_inplace_add_rows(const AggInPlace *entry, Datum running, int64 rows);

#endif
