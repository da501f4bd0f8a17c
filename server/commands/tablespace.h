/*
 * Tablespaces: the default tablespace of new objects (setting
 * default_tablespace), the database directories relation files need, and
 * CREATE and DROP TABLESPACE, name lookups, and the replay of tablespace
 * records for the WAL's resource manager table (tablespace.cpp).
 */
#ifndef ZQ_COMMANDS_TABLESPACE_H
#define ZQ_COMMANDS_TABLESPACE_H

#include "server/foundation/c.h"
#include "server/foundation/guc.h"
#include "server/transam/xlog.h"

extern char *default_tablespace;
const char *assign_default_tablespace(const char *newval, bool doit, GucSource source);

struct CreateTableSpaceStmt;
struct DropTableSpaceStmt;

/* CREATE TABLESPACE and DROP TABLESPACE; neither inside a transaction
 * block. */
void CreateTableSpace(struct CreateTableSpaceStmt *stmt);
void DropTableSpace(struct DropTableSpaceStmt *stmt);
/* ALTER TABLESPACE RENAME TO and OWNER TO: the zq_tablespace row only
 * (its link and directories are named by OID). */
void RenameTableSpace(const char *oldname, const char *newname);
void AlterTableSpaceOwner(const char *name, Oid newOwnerId);

/* The tablespace of new relations when none is named: 0 for the
 * database's default. */
Oid GetDefaultTablespace(void);
/* The tablespace a new relation goes to: the named one (ERROR 42704 when
 * missing) or the default; the user needs CREATE on it.  0 for the
 * database's default. */
Oid GetCreationTablespace(const char *tablespacename);
/* The tablespace's OID, or 0; its name (new), or null. */
Oid get_tablespace_oid(const char *tablespacename);
char *get_tablespace_name(Oid spc_oid);

/* Makes sure the database's directory exists in the tablespace before a
 * relation file is created there; nothing for the global tablespace. */
void TablespaceNewbasespace(Oid spcNode, Oid dbNode, bool isRedo);

/* The tablespace's OID, 0 when there is none. */
Oid get_tablespace_oid(const char *tablespacename);
/* A new copy of the tablespace's name, or null when there is none. */
char *get_tablespace_name(Oid spc_oid);

void tblspc_redo(XLogRecPtr lsn, XLogRecordHeader *record);
void tblspc_desc(struct StringInfoData *buf, uint8 xl_info, char *rec);

#endif
