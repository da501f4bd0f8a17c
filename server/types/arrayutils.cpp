/*
 * Subscript arithmetic of arrays: element counts, the element number of a
 * subscript tuple, and the odometer walk over a slice.
 *
 * Subscripts here are positions, not byte offsets; every routine takes the
 * number of dimensions n and int arrays of length n.  The size checks are
 * where dimensions from outside enter: a dimension is never negative, the
 * element count and every upper bound fit int32 (so later arithmetic on
 * subscripts cannot wrap).
 */
#include <climits>

#include "server/foundation/elog.h"
#include "server/types/array.h"

void array_size_error(void)
{
    ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                    errmsg("array size exceeds the maximum allowed (%d)", MaxArraySize)));
}

int ArrayGetNItems(int ndim, const int *dims)
{
    if (ndim <= 0)
        return 0;
    int64 count = 1;
    for (int i = 0; i < ndim; i++) {
        if (dims[i] < 0)
            array_size_error();
        count *= dims[i];
        if (count > MaxArraySize)
            array_size_error();
    }
    return (int)count;
}

void ArrayCheckBounds(int ndim, const int *dims, const int *lb)
{
    for (int i = 0; i < ndim; i++) {
        if (dims[i] < 0 || (int64)lb[i] + dims[i] - 1 > INT_MAX)
            array_size_error();
    }
}

int ArrayGetOffset(int n, const int *dim, const int *lb, const int *indx)
{
    int offset = 0;
    int scale = 1;
    for (int i = n - 1; i >= 0; i--) {
        offset += (indx[i] - lb[i]) * scale;
        scale *= dim[i];
    }
    return offset;
}

int ArrayGetOffset0(int n, const int *tup, const int *scale)
{
    int offset = 0;
    for (int i = 0; i < n; i++)
        offset += tup[i] * scale[i];
    return offset;
}

void mda_get_range(int n, int *span, const int *st, const int *endp)
{
    for (int i = 0; i < n; i++)
        span[i] = endp[i] - st[i] + 1;
}

void mda_get_prod(int n, const int *range, int *prod)
{
    prod[n - 1] = 1;
    for (int i = n - 2; i >= 0; i--)
        prod[i] = prod[i + 1] * range[i + 1];
}

void mda_get_offset_values(int n, int *dist, const int *prod, const int *span)
{
    dist[n - 1] = 0;
    for (int j = n - 2; j >= 0; j--) {
        dist[j] = prod[j] - 1;
        for (int i = j + 1; i < n; i++)
            dist[j] -= (span[i] - 1) * prod[i];
    }
}

int mda_next_tuple(int n, int *curr, const int *span)
{
    if (n <= 0)
        return -1;
    curr[n - 1] = (curr[n - 1] + 1) % span[n - 1];
    int i;
    for (i = n - 1; i > 0 && curr[i] == 0; i--)
        curr[i - 1] = (curr[i - 1] + 1) % span[i - 1];
    if (i > 0)
        return i;
    return curr[0] != 0 ? 0 : -1;
}
