/*
 * Filling scan keys.  Lookup data of the procedure goes into the current
 * memory context, so a key lives as long as the scan that made it.
 */
#include "server/access/common/scankey.h"

#include "server/foundation/palloc.h"

// Fills the caller's ScanKeyData in two steps: the plain fields here, then sk_func, by looking up
// a procedure oid or by copying an FmgrInfo the caller already holds. ScanKeyInit is the lookup
// path with flags 0 and InvalidOid as subtype. The argument Datum is stored as it stands, so
// whatever a by-reference argument points to must outlive the key.
static void set_key_fields(ScanKey entry, int flags, AttrNumber attributeNumber,
                           StrategyNumber strategy, Oid subtype, Datum argument)
{
    entry->sk_flags = flags;
    entry->sk_attno = attributeNumber;
    entry->sk_strategy = strategy;
    entry->sk_subtype = subtype;
    entry->sk_argument = argument;
}

void ScanKeyEntryInitialize(ScanKey entry, int flags, AttrNumber attributeNumber,
                            StrategyNumber strategy, Oid subtype, RegProcedure procedure,
                            Datum argument)
{
    set_key_fields(entry, flags, attributeNumber, strategy, subtype, argument);
    fmgr_info((Oid)procedure, &entry->sk_func);
}

void ScanKeyInit(ScanKey entry, AttrNumber attributeNumber, StrategyNumber strategy,
                 RegProcedure procedure, Datum argument)
{
    ScanKeyEntryInitialize(entry, 0, attributeNumber, strategy, InvalidOid, procedure, argument);
}

void ScanKeyEntryInitializeWithInfo(ScanKey entry, int flags, AttrNumber attributeNumber,
                                    StrategyNumber strategy, Oid subtype, FmgrInfo *finfo,
                                    Datum argument)
{
    set_key_fields(entry, flags, attributeNumber, strategy, subtype, argument);
    // Spares a repeated lookup when many keys use one procedure, and leaves finfo itself with the
    // caller.
    fmgr_info_copy(&entry->sk_func, finfo, CurrentMemoryContext);
}
