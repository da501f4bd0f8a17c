/*
 * Value sorts: single values of one type, ordered by a sort operator.
 *
 * The entry's first key is the value itself (datum1, isnull1).  A non-null
 * by-reference value is copied into sort memory and datum1 points at the
 * copy, which is the entry's item; by-value and null entries have no item
 * at all.  On tape the body is the value: its bytes for a by-reference
 * value, the value word for a by-value one, and nothing for a null (no
 * value of any type is 0 bytes long).
 */
#include "server/catalog/lsyscache.h"
#include "server/executor/sort/tuplesort_internal.h"
#include "server/types/datum.h"

using namespace zq_tuplesort;

namespace
{

int comparetup_datum(TuplesortState *state, const SortTuple *a, const SortTuple *b)
{
    return compare_first_keys(state, &state->sortOpFn, state->sortFnKind, a, b);
}

/* tuplesort_putdatum fills entries itself. */
void copytup_datum(TuplesortState *, SortTuple *, void *)
{
    elog(ERROR, "copytup_datum() should not be called");
}

void writetup_datum(TuplesortState *state, int tapenum, SortTuple *stup)
{
    if (stup->isnull1)
        writerecord(state, tapenum, nullptr, 0);
    else if (state->datumTypeByVal)
        writerecord(state, tapenum, &stup->datum1, sizeof(Datum));
    else
        writerecord(state, tapenum, stup->tuple,
                    datumGetSize(stup->datum1, false, state->datumTypeLen));
    if (stup->tuple != nullptr) {
        free_item(state, stup->tuple);
        stup->tuple = nullptr;
    }
}

/* A copy of a non-null by-reference value in item memory; the entry's
 * value word points at it. */
void copy_value(TuplesortState *state, SortTuple *stup, Datum value)
{
    Size size = datumGetSize(value, false, state->datumTypeLen);
    stup->tuple = alloc_item(state, size);
    memcpy(stup->tuple, DatumGetPointer(value), size);
    stup->datum1 = PointerGetDatum(stup->tuple);
}

void movetup_datum(TuplesortState *state, SortTuple *stup)
{
    copy_value(state, stup, stup->datum1);
}

void readtup_datum(TuplesortState *state, SortTuple *stup, int tapenum, unsigned int len)
{
    size_t bodylen = len - sizeof(unsigned int);
    stup->tuple = nullptr;
    stup->isnull1 = bodylen == 0;
    stup->datum1 = 0;
    if (stup->isnull1)
        readbody(state, tapenum, nullptr, 0);
    else if (state->datumTypeByVal) {
        if (bodylen != sizeof(Datum))
            elog(ERROR, "unexpected end of data");
        readbody(state, tapenum, &stup->datum1, sizeof(Datum));
    } else {
        stup->tuple = alloc_item(state, bodylen);
        readbody(state, tapenum, stup->tuple, bodylen);
        stup->datum1 = PointerGetDatum(stup->tuple);
    }
}

} // namespace

TuplesortState *tuplesort_begin_datum(Oid datumType, Oid sortOperator, int workMem,
                                      bool randomAccess)
{
    TuplesortState *state = tuplesort_begin_common(workMem, randomAccess);
    if (trace_sort)
        elog(LOG, "begin datum sort: workMem = %d, randomAccess = %c", workMem,
             randomAccess ? 't' : 'f');
    state->comparetup = comparetup_datum;
    state->copytup = copytup_datum;
    state->writetup = writetup_datum;
    state->readtup = readtup_datum;
    state->movetup = movetup_datum;

    state->datumType = datumType;
    state->sortOperator = sortOperator;
    RegProcedure sortFunction;
    SelectSortFunction(sortOperator, &sortFunction, &state->sortFnKind);
    fmgr_info(Oid(sortFunction), &state->sortOpFn);
    state->direct1 = sort_direct_comparison(&state->sortOpFn, state->sortFnKind);
    state->firstKeyDecides = true;
    int16 typlen;
    bool typbyval;
    get_typlenbyval(datumType, &typlen, &typbyval);
    state->datumTypeLen = typlen;
    state->datumTypeByVal = typbyval;
    /* Integers: compared as the values themselves, equal ones the same. */
    state->sortedRuns = typbyval && state->direct1 != nullptr;
    return state;
}

void tuplesort_putdatum(TuplesortState *state, Datum val, bool isNull)
{
    SortTuple stup;
    stup.tuple = nullptr;
    stup.isnull1 = isNull;
    stup.datum1 = isNull ? Datum(0) : val;
    if (!isNull && !state->datumTypeByVal)
        copy_value(state, &stup, val);
    puttuple_common(state, &stup);
}

bool tuplesort_getdatum(TuplesortState *state, bool forward, Datum *val, bool *isNull)
{
    SortTuple stup;
    bool should_free;
    if (!tuplesort_gettuple_common(state, forward, &stup, &should_free))
        return false;
    *isNull = stup.isnull1;
    if (stup.isnull1 || state->datumTypeByVal)
        *val = stup.datum1;
    else if (should_free)
        *val = stup.datum1; /* read back from tape: already a fresh copy */
    else
        *val = datumCopy(stup.datum1, false, state->datumTypeLen);
    return true;
}
