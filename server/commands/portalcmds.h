/*
 * Cursor commands: the portal hooks they provide.  Least version in
 * portalcmds_stub.cpp until cursors exist.
 */
#ifndef ZQ_COMMANDS_PORTALCMDS_H
#define ZQ_COMMANDS_PORTALCMDS_H

#include "server/foundation/portal.h"

/* The cleanup hook of every portal: ends an executor still running for it. */
void PortalCleanup(Portal portal);
/* Runs the rest of a held cursor's query into its hold store. */
void PersistHoldablePortal(Portal portal);

#endif
