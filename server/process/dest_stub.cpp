/*
 * Least version of the result receivers: the discarding receiver; every
 * other kind answers "not available yet".
 */
#include "server/process/dest.h"

#include "server/foundation/elog.h"

static void donothingReceive(struct TupleTableSlot *, DestReceiver *) {}
static void donothingStartup(DestReceiver *, int, TupleDesc) {}
static void donothingCleanup(DestReceiver *) {}

static DestReceiver donothingDR = {donothingReceive, donothingStartup, donothingCleanup,
                                   donothingCleanup, DestNone};

DestReceiver *None_Receiver = &donothingDR;

DestReceiver *CreateDestReceiver(DestKind dest, struct PortalData *)
{
    if (dest == DestNone)
        return None_Receiver;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("result destination %d is not available yet", (int)dest)));
    return nullptr;
}
