/*
 * Database commands: CREATE, DROP and ALTER DATABASE, the database lookups
 * the server uses, and the WAL resource manager "Database" (4).
 */
#ifndef ZQ_COMMANDS_DBCOMMANDS_H
#define ZQ_COMMANDS_DBCOMMANDS_H

#include "server/commands/tablespace.h" /* get_tablespace_name, which callers pair with ours */
#include "server/nodes/parsenodes.h"
#include "server/transam/xlog.h"

/* Record kinds in the info byte's high nibble. */
#define XLOG_DBASE_CREATE 0x00
#define XLOG_DBASE_DROP 0x10

/* One database directory copied from the template's. */
typedef struct DatabaseCreateRecord {
    uint32 db_id;
    uint32 tablespace_id;
    uint32 src_db_id;
    uint32 src_tablespace_id;
} DatabaseCreateRecord;
static_assert(sizeof(DatabaseCreateRecord) == 16);
static_assert(offsetof(DatabaseCreateRecord, src_tablespace_id) == 12);

/* One database directory removed. */
typedef struct DatabaseDropRecord {
    uint32 db_id;
    uint32 tablespace_id;
} DatabaseDropRecord;
static_assert(sizeof(DatabaseDropRecord) == 8);
static_assert(offsetof(DatabaseDropRecord, tablespace_id) == 4);

void newbase(const NewbaseStmt *stmt);
void delbase(const char *dbname);
void RenameDatabase(const char *oldname, const char *newname);
void AlterDatabase(AlterDatabaseStmt *stmt);
void AlterDatabaseSet(AlterDatabaseSetStmt *stmt);
void AlterDatabaseOwner(const char *dbname, Oid newOwnerId);

/* The database's OID, 0 when there is none. */
Oid get_database_oid(const char *dbname);
/* The name of the database with that OID (palloc'd), or null. */
char *get_database_name(Oid dbid);

/* At start-up, after recovery: removes the directories (in every
 * tablespace) whose names are database OIDs of none of the databases
 * given, left by a crash in the middle of CREATE or DROP DATABASE. */
void RemoveStrayDatabaseDirectories(const Oid *databases, int ndatabases);

void dbase_redo(XLogRecPtr lsn, XLogRecordHeader *record);
void dbase_desc(struct StringInfoData *buf, uint8 xl_info, char *rec);

#endif
