/*
 * Result destinations and the replies that frame a command (see dest.h).
 *
 * The three static receivers (do-nothing, the stand-alone printer and the
 * SPI collector) are shared and never freed; the client's row sender and
 * the hold-store receiver are made per portal.
 */
#include "server/process/dest.h"

#include "server/executor/executor.h"
#include "server/executor/spi.h"
#include "server/foundation/elog.h"
#include "server/process/portal.h"
#include "server/process/libzq_be.h"
#include "server/process/printtup.h"
#include "server/process/wire.h"
#include "server/foundation/wzformat.h"
#include "server/transam/xact.h"

namespace
{

// These do nothing, so a table can name one wherever its receiver has no work at that step, and
// callers need no null checks.
void donothingReceive(TupleTableSlot *, DestReceiver *) {}
void donothingStartup(DestReceiver *, int, TupleDesc) {}
void donothingCleanup(DestReceiver *) {}

// The last two entries are shutdown and destroy. As destroy does nothing here, code such as
// exec_execute_message can call rDestroy on whatever receiver it got without harming a shared one.
DestReceiver donothingDR = {donothingReceive, donothingStartup, donothingCleanup, donothingCleanup,
                            DestNone};
DestReceiver debugtupDR = {debugtup, debugStartup, donothingCleanup, donothingCleanup, DestDebug};
DestReceiver spi_printtupDR = {spi_printtup, spi_dest_startup, donothingCleanup, donothingCleanup,
                               DestSPI};

bool is_client(DestKind dest)
{
    return dest == DestRemote || dest == DestRemoteExecute;
}

} // namespace

DestReceiver *None_Receiver = &donothingDR;

// A null portal will do for the debug, SPI and discarding kinds; the others raise an ERROR without
// one.
DestReceiver *CreateDestReceiver(DestKind dest, Portal portal)
{
    switch (dest) {
    case DestRemote:
    case DestRemoteExecute:
        if (portal == nullptr)
            elog(ERROR, "no portal specified for DestRemote receiver");
        return printtup_create_DR(dest, portal);
    case DestDebug:
        return &debugtupDR;
    case DestSPI:
        return &spi_printtupDR;
    case DestTuplestore:
        if (portal == nullptr)
            elog(ERROR, "no portal specified for DestTuplestore receiver");
        if (portal->holdStore == nullptr || portal->holdContext == nullptr)
            elog(ERROR, "portal has no holdStore");
        return CreateTuplestoreDestReceiver(portal->holdStore, portal->holdContext);
    case DestNone:
        break;
    }
    // Kinds without a case of their own end here too, so their rows are dropped without an error.
    return &donothingDR;
}

// Sends nothing for any destination; a command's reply comes from EndCommand or NullCommand.
void BeginCommand(const char *, DestKind) {}

void EndCommand(const char *commandTag, DestKind dest)
{
    if (is_client(dest))
        wz_puttextmessage('C', commandTag);
}

void NullCommand(DestKind dest)
{
    if (!is_client(dest))
        return;
    // Protocol 3 has a message without a body for this; older clients expect an empty string after
    // the type byte.
    if (ZQ_PROTOCOL_MAJOR(FrontendProtocol) >= 3)
        wz_putemptymessage('I');
    else
        wz_puttextmessage('I', "");
}

void ReadyForQuery(DestKind dest)
{
    if (!is_client(dest))
        return;
    // The status byte exists from protocol 3 on. Protocol 2 gets a bare 'Z' and protocol 1 no
    // message, yet the flush below still happens for both.
    if (ZQ_PROTOCOL_MAJOR(FrontendProtocol) >= 3) {
        StringInfoData buf;
        wz_beginmessage(&buf, 'Z');
        wz_sendbyte(&buf, TransactionBlockStatusCode());
        wz_endmessage(&buf);
    } else if (ZQ_PROTOCOL_MAJOR(FrontendProtocol) >= 2)
        wz_putemptymessage('Z');
    wz_flush();
}
