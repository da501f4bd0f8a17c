/*
 * Value sorts: single values of one type, ordered by a sort operator.
 *
 * An entry is a DatumTuple (the value word and its null flag); a non-null
 * by-reference value is copied right behind it and the value word points at
 * that copy, so one allocation holds the whole entry.  On tape the body is
 * the DatumTuple followed by the value's bytes; the value word is fixed up
 * when the entry is read back.
 */
#include "server/catalog/lsyscache.h"
#include "server/executor/sort/tuplesort_internal.h"
#include "server/types/datum.h"

using namespace zq_tuplesort;

namespace {

struct DatumTuple {
    Datum val;
    bool isNull;
};

/* Where a by-reference value's bytes sit in its entry. */
inline char *datum_bytes(DatumTuple *tuple)
{
    return reinterpret_cast<char *>(tuple) + sizeof(DatumTuple);
}

bool holds_bytes(const TuplesortState *state, const DatumTuple *tuple)
{
    return !tuple->isNull && !state->datumTypeByVal;
}

int comparetup_datum(TuplesortState *state, const void *a, const void *b)
{
    const DatumTuple *ltup = static_cast<const DatumTuple *>(a);
    const DatumTuple *rtup = static_cast<const DatumTuple *>(b);
    return inlineApplySortFunction(&state->sortOpFn, state->sortFnKind, ltup->val, ltup->isNull,
                                   rtup->val, rtup->isNull);
}

/* tuplesort_putdatum packs entries itself. */
void *copytup_datum(TuplesortState *, void *)
{
    elog(ERROR, "copytup_datum() should not be called");
    return nullptr;
}

void writetup_datum(TuplesortState *state, int tapenum, void *tup)
{
    DatumTuple *tuple = static_cast<DatumTuple *>(tup);
    size_t datalen = 0;
    if (holds_bytes(state, tuple))
        datalen = datumGetSize(tuple->val, false, state->datumTypeLen);
    writerecord(state, tapenum, tuple, sizeof(DatumTuple), DatumGetPointer(tuple->val), datalen);
    FREEMEM(state, GetMemoryChunkSpace(tuple));
    pfree(tuple);
}

void *readtup_datum(TuplesortState *state, int tapenum, unsigned int len)
{
    size_t tuplen = len - sizeof(unsigned int);
    if (tuplen < sizeof(DatumTuple))
        elog(ERROR, "unexpected end of data");
    DatumTuple *tuple = static_cast<DatumTuple *>(palloc(tuplen));
    USEMEM(state, GetMemoryChunkSpace(tuple));
    readbody(state, tapenum, tuple, tuplen);
    if (holds_bytes(state, tuple))
        tuple->val = PointerGetDatum(datum_bytes(tuple));
    return tuple;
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

    state->datumType = datumType;
    state->sortOperator = sortOperator;
    RegProcedure sortFunction;
    SelectSortFunction(sortOperator, &sortFunction, &state->sortFnKind);
    fmgr_info(Oid(sortFunction), &state->sortOpFn);
    int16 typlen;
    bool typbyval;
    get_typlenbyval(datumType, &typlen, &typbyval);
    state->datumTypeLen = typlen;
    state->datumTypeByVal = typbyval;
    return state;
}

void tuplesort_putdatum(TuplesortState *state, Datum val, bool isNull)
{
    DatumTuple *tuple;
    if (isNull || state->datumTypeByVal) {
        tuple = static_cast<DatumTuple *>(palloc(sizeof(DatumTuple)));
        tuple->val = isNull ? Datum(0) : val;
    } else {
        Size datalen = datumGetSize(val, false, state->datumTypeLen);
        tuple = static_cast<DatumTuple *>(palloc(sizeof(DatumTuple) + datalen));
        memcpy(datum_bytes(tuple), DatumGetPointer(val), datalen);
        tuple->val = PointerGetDatum(datum_bytes(tuple));
    }
    tuple->isNull = isNull;
    USEMEM(state, GetMemoryChunkSpace(tuple));
    puttuple_common(state, tuple);
}

bool tuplesort_getdatum(TuplesortState *state, bool forward, Datum *val, bool *isNull)
{
    bool should_free;
    DatumTuple *tuple =
        static_cast<DatumTuple *>(tuplesort_gettuple_common(state, forward, &should_free));
    if (tuple == nullptr)
        return false;
    if (holds_bytes(state, tuple))
        *val = datumCopy(tuple->val, false, state->datumTypeLen);
    else
        *val = tuple->val;
    *isNull = tuple->isNull;
    if (should_free)
        pfree(tuple);
    return true;
}
