/*
 * Tablespaces: the default tablespace of new objects (setting
 * default_tablespace), and the replay of tablespace records for the WAL's
 * resource manager table.  Least versions in tablespace_stub.cpp until the
 * tablespace commands exist.
 */
#ifndef ZQ_COMMANDS_TABLESPACE_H
#define ZQ_COMMANDS_TABLESPACE_H

#include "server/foundation/guc.h"
#include "server/transam/xlog.h"

extern char *default_tablespace;
const char *assign_default_tablespace(const char *newval, bool doit, GucSource source);

void tblspc_redo(XLogRecPtr lsn, XLogRecordHeader *record);
void tblspc_desc(struct StringInfoData *buf, uint8 xl_info, char *rec);

#endif
