/*
 * Single-value helpers used by node copying and comparison, sorting,
 * aggregates and arrays.
 */
#include "server/types/datum.h"

#include "server/foundation/elog.h"
#include "server/foundation/palloc.h"

// Measures, copies and compares values that are either the Datum word itself or memory it points
// to, as typByVal and typLen tell. datumGetSize settles the byte count, and datumCopy and
// datumIsEqual use it to know how far to read through a pointer. It raises an error on a null
// pointer for lengths -1 and -2 but returns a fixed length without looking at the pointer, so both
// callers have null tests of their own.
Size datumGetSize(Datum value, bool typByVal, int typLen)
{
    if (typByVal || typLen > 0)
        return (Size)typLen;
    if (typLen == -1) {
        const struct varlena *s = (const struct varlena *)DatumGetPointer(value);
        if (s == NULL)
            ereport(ERROR, (errcode(ERRCODE_DATA_EXCEPTION), errmsg("invalid Datum pointer")));
        int32 word;
        // Copying the word out works at any alignment of s; the mask then drops the two flag bits,
        // so 0x40000010 gives 16.
        memcpy(&word, s, sizeof(word));
        return (Size)(word & 0x3FFFFFFF);
    }
    if (typLen == -2) {
        const char *s = (const char *)DatumGetPointer(value);
        if (s == NULL)
            ereport(ERROR, (errcode(ERRCODE_DATA_EXCEPTION), errmsg("invalid Datum pointer")));
        return strlen(s) + 1;
    }
    elog(ERROR, "invalid typLen: %d", typLen);
    return 0;
}

Datum datumCopy(Datum value, bool typByVal, int typLen)
{
    if (typByVal)
        return value;
    // Must precede datumGetSize, which raises an error for a null varlena or C string and would
    // let a null fixed-length value reach memcpy.
    if (DatumGetPointer(value) == NULL)
        return PointerGetDatum(NULL);
    Size size = datumGetSize(value, typByVal, typLen);
    char *s = (char *)palloc(size);
    memcpy(s, DatumGetPointer(value), size);
    return PointerGetDatum(s);
}

bool datumIsEqual(Datum value1, Datum value2, bool typByVal, int typLen)
{
    if (typByVal)
        return value1 == value2;
    /* A fixed-length by-reference value may be a null pointer (read from the
     * text form as "0 [ ]"); compare those without touching memory. */
    if (typLen > 0 && (DatumGetPointer(value1) == NULL || DatumGetPointer(value2) == NULL))
        return DatumGetPointer(value1) == DatumGetPointer(value2);
    Size size1 = datumGetSize(value1, typByVal, typLen);
    Size size2 = datumGetSize(value2, typByVal, typLen);
    // memcmp below reads size1 bytes from both values, so the sizes have to agree first.
    if (size1 != size2)
        return false;
    return memcmp(DatumGetPointer(value1), DatumGetPointer(value2), size1) == 0;
}
