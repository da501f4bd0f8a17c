/*
 * Cursor commands: DECLARE, FETCH/MOVE, CLOSE, and the portal hooks they
 * provide.
 */
#ifndef ZQ_COMMANDS_PORTALCMDS_H
#define ZQ_COMMANDS_PORTALCMDS_H

#include "server/process/portal.h"
#include "server/nodes/parsenodes.h"
#include "server/process/dest.h"

void PerformCursorOpen(DeclareCursorStmt *stmt, ParamListInfo params);
/* FETCH and MOVE; completionTag (may be null) gets "FETCH n" or "MOVE n". */
void PerformPortalFetch(FetchStmt *stmt, DestReceiver *dest, char *completionTag);
void PerformPortalClose(const char *name);
/* The cleanup hook of every portal: ends an executor still running for it. */
void PortalCleanup(Portal portal);
/* Runs a held cursor's whole query into its hold store at commit. */
void PersistHoldablePortal(Portal portal);

#endif
