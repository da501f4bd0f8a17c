/*
 * Bit strings: bit(n) and bit varying(n) share one value layout.
 *
 *     int32 size      varlena length word: 8 + ceil(bit_len / 8)
 *     int32 bit_len   number of bits
 *     bits8 data[]    the bits, the first in the most significant bit of
 *                     the first byte
 *
 * Invariant of every value made here: the padding bits after the last bit
 * (the low 8 * bytes - bit_len bits of the last byte) are 0; comparison,
 * concatenation and the casts to integers rely on it.  The type modifier
 * of both types is the number of bits itself; a value <= 0 means none.
 *
 * varbit.cpp holds the forms, length coercions and comparisons;
 * varbit_ops.cpp the operators and other functions.
 */
#ifndef ZQ_TYPES_VARBIT_H
#define ZQ_TYPES_VARBIT_H

#include <climits>

#include "server/foundation/fmgr.h"

typedef struct BitStringValue {
    int32 vl_len;
    int32 bit_len;
    bits8 bit_dat[1]; /* really ceil(bit_len / 8) bytes */
} BitStringValue;

#define VARBITHDRSZ ((int)sizeof(int32))
#define VARBITLEN(PTR) (((BitStringValue *)(PTR))->bit_len)
#define VARBITS(PTR) (((BitStringValue *)(PTR))->bit_dat)
/* Number of data bytes of a value. */
#define VARBITBYTES(PTR) ((int)VARSIZE(PTR) - VARHDRSZ - VARBITHDRSZ)
#define VARBITEND(PTR) (((bits8 *)(PTR)) + VARSIZE(PTR))
/* Data bytes and total size of a value of bitlen bits (no overflow for any
 * int32 bitlen). */
#define VARBITBYTELEN(BITLEN) ((int)(((int64)(BITLEN) + BITS_PER_BYTE - 1) / BITS_PER_BYTE))
#define VARBITTOTALLEN(BITLEN) (VARBITBYTELEN(BITLEN) + VARHDRSZ + VARBITHDRSZ)
/* The longest bit string. */
#define VARBITMAXLEN (INT_MAX - BITS_PER_BYTE + 1)
#define BITS_PER_BYTE 8
#define BITMASK 0xFF

#define DatumGetVarBitP(X) ((BitStringValue *)ZQ_DETOAST_DATUM(X))
#define ZQ_GETARG_VARBIT_P(n) DatumGetVarBitP(ZQ_GETARG_DATUM(n))
#define ZQ_RETURN_VARBIT_P(x) ZQ_RETURN_POINTER(x)

/* A zeroed value of bitlen bits (ERROR 54000 beyond VARBITMAXLEN). */
BitStringValue *bit_alloc(int64 bitlen);
/* Clears the padding bits after the last bit. */
void bit_clear_padding(BitStringValue *v);

#endif
