/*
 * Database commands: what the WAL's resource manager table asks of it.
 */
#ifndef ZQ_COMMANDS_DBCOMMANDS_H
#define ZQ_COMMANDS_DBCOMMANDS_H

#include "server/transam/xlog.h"

/* The name of the database with that OID (palloc'd), or null. */
char *get_database_name(Oid dbid);

void dbase_redo(XLogRecPtr lsn, XLogRecordHeader *record);
void dbase_desc(struct StringInfoData *buf, uint8 xl_info, char *rec);
#endif
