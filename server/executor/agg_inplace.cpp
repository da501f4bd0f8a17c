/*
 * The table of the aggregate executor's in-place transitions (see
 * agg_inplace.h): count, the integer sums kept as their int8, and the
 * numeric sum and moments kept unpacked (NumericAccum, numeric.h).
 */
#include "server/executor/agg_inplace.h"

#include "server/catalog/catalog_oids.h"
#include "server/foundation/fmgrprotos.h"
#include "server/types/numeric.h"
#include "server/types/numutils.h"

namespace
{

// The input is ignored, since a row counts as one whatever its value.
void count_step(Datum running, Datum)
{
    int8inc_in_place(running);
}

// Differs from int4_sum_step only in the width read from the Datum; both add into the same int8.
void int2_sum_step(Datum running, Datum input)
{
    int_agg_add_in_place(running, DatumGetInt16(input));
}

void int4_sum_step(Datum running, Datum input)
{
    int_agg_add_in_place(running, DatumGetInt32(input));
}

// Valid only for a running value made by one of the begin functions below, never for a stored
// numeric.
NumericAccum *accum(Datum running)
{
    return (NumericAccum *)DatumGetPointer(running);
}

// Serves both the sum and the moments: which of them is kept was settled when the accumulator was
// begun.
void numeric_step(Datum running, Datum input)
{
    numeric_accum_add(accum(running), input);
}

Datum numeric_sum_begin(Datum stored)
{
    return PointerGetDatum(numeric_accum_begin(NUMERIC_ACCUM_SUM, stored));
}

Datum numeric_moments_begin(Datum stored)
{
    return PointerGetDatum(numeric_accum_begin(NUMERIC_ACCUM_MOMENTS, stored));
}

Datum numeric_result(Datum running)
{
    return numeric_accum_result(accum(running));
}

void numeric_end(Datum running)
{
    numeric_accum_end(accum(running));
}

// Fields left out take the defaults of AggInPlace, so the integer entries accept whatever types
// their function takes and have no begin, result or end. The moments start from the initial value
// because their state is a numeric array, which a first input, a plain numeric, cannot supply.
const AggInPlace kInPlace[] = {
    {.transfn = int8inc, .countsRows = true, .step = count_step},
    {.transfn = int2_sum, .step = int2_sum_step},
    {.transfn = int4_sum, .step = int4_sum_step},
    {.transfn = numeric_add,
     .inputType = NUMERICOID,
     .transType = NUMERICOID,
     .unpacked = true,
     .step = numeric_step,
     .begin = numeric_sum_begin,
     .result = numeric_result,
     .end = numeric_end},
    {.transfn = numeric_accum,
     .inputType = NUMERICOID,
     .transType = NUMERICARRAYOID,
     .unpacked = true,
     .fromInitValue = true,
     .step = numeric_step,
     .begin = numeric_moments_begin,
     .result = numeric_result,
     .end = numeric_end},
};

} // namespace

// Matches by function address. The entry returned lives in a static table, so the caller may keep
// it and must not free it.
const AggInPlace *agg_inplace_for(ZQFunction transfn)
{
    for (const AggInPlace &entry : kInPlace)
        if (entry.transfn == transfn)
            return &entry;
    return nullptr;
}

bool agg_inplace_fits(const AggInPlace *entry, Oid inputType, Oid transType, bool strict,
                      Datum initValue, bool initValueIsNull)
{
    if ((OidIsValid(entry->inputType) && inputType != entry->inputType) ||
        (OidIsValid(entry->transType) && transType != entry->transType))
        return false;
    // The stored form is what the function itself works on, so steps and calls can be mixed and
    // strictness does not matter.
    if (!entry->unpacked)
        return true;
    if (!strict)
        return false;
    // The numeric sum passes even with a null initial value, as it can begin from the first input.
    if (!entry->fromInitValue)
        return true;
    if (initValueIsNull)
        return false;
    // A trial run: only begin can tell whether it takes this value's shape. The result is freed at
    // once, and the caller begins its own later.
    Datum probe = entry->begin(initValue);
    if (probe == 0)
        return false;
    entry->end(probe);
    return true;
}

void agg_inplace_add_rows(const AggInPlace *entry, Datum running, int64 rows)
{
    // The addition below treats the running value as an int8, which an unpacked one is not. With 5
    // counted so far, 1000 rows give 1005 in one addition.
    Assert(entry->countsRows && !entry->unpacked);
    int_agg_add_in_place(running, rows);
}
