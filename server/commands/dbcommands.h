/*
 * Database commands: what the WAL's resource manager table asks of it,
 * and the names of databases and tablespaces by OID (least versions in
 * dbcommands_stub.cpp).
 */
#ifndef ZQ_COMMANDS_DBCOMMANDS_H
#define ZQ_COMMANDS_DBCOMMANDS_H

#include "server/transam/xlog.h"

void dbase_redo(XLogRecPtr lsn, XLogRecordHeader *record);
void dbase_desc(struct StringInfoData *buf, uint8 xl_info, char *rec);
/* A new copy of the name, or null when there is no such database or
 * tablespace. */
char *get_database_name(Oid dbid);
char *get_tablespace_name(Oid spc_oid);
#endif
