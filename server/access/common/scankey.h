/*
 * Scan keys: one qualification "column op constant" handed to heap scans
 * and index scans, with the comparison procedure already looked up.
 *
 * The users compare, never this module: the column value is the first
 * argument of the procedure and the key's argument the second, and the
 * result is read as a boolean.  A key with SK_ISNULL matches nothing;
 * SK_NEGATE inverts the result where the user honours it (index key tests
 * do, heap scans do not).  A caller owns the array of keys.
 */
#ifndef ZQ_ACCESS_COMMON_SCANKEY_H
#define ZQ_ACCESS_COMMON_SCANKEY_H

#include "server/access/common/attnum.h"
#include "server/foundation/fmgr.h"

/* Strategy number of an operator within its index method's operator class. */
typedef uint16 StrategyNumber;

#define InvalidStrategy ((StrategyNumber)0)

typedef struct ScanKeyData {
    int sk_flags;               /* SK_ISNULL, SK_NEGATE */
    AttrNumber sk_attno;        /* table column (heap scans) or index column 1..n */
    StrategyNumber sk_strategy; /* ignored by heap scans */
    Oid sk_subtype;             /* right-hand type of a cross-type operator, or 0 */
    FmgrInfo sk_func;           /* called with (column value, sk_argument) */
    Datum sk_argument;          /* the constant */
} ScanKeyData;

typedef ScanKeyData *ScanKey;

#define SK_ISNULL 0x0001
#define SK_NEGATE 0x0004

/* Fills the key, looking the procedure up in the current memory context. */
void ScanKeyEntryInitialize(ScanKey entry, int flags, AttrNumber attributeNumber,
                            StrategyNumber strategy, Oid subtype, RegProcedure procedure,
                            Datum argument);
/* The same with no flags and no subtype. */
void ScanKeyInit(ScanKey entry, AttrNumber attributeNumber, StrategyNumber strategy,
                 RegProcedure procedure, Datum argument);
/* The same with a procedure already looked up, copied into the current
 * memory context. */
void ScanKeyEntryInitializeWithInfo(ScanKey entry, int flags, AttrNumber attributeNumber,
                                    StrategyNumber strategy, Oid subtype, FmgrInfo *finfo,
                                    Datum argument);

#endif
