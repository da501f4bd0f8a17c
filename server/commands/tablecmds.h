/*
 * Table commands: CREATE TABLE with the inheritance merge, DROP TABLE,
 * TRUNCATE (tablecmds.cpp); TOAST tables (toasting.cpp); the ON COMMIT
 * actions of temporary tables, which the transaction manager runs
 * (oncommit.cpp).
 */
#ifndef ZQ_COMMANDS_TABLECMDS_H
#define ZQ_COMMANDS_TABLECMDS_H

#include "server/foundation/c.h"
#include "server/catalog/rel.h"
#include "server/nodes/nodestructs.h"

/* A new table, view ('v') or composite type ('c') from the statement;
 * its OID. */
Oid DefineRelation(CreateStmt *stmt, char relkind);
/* DROP TABLE and DROP SEQUENCE of one relation, with what depends on it. */
void RemoveRelation(const RangeVar *relation, DropBehavior behavior);
/* TRUNCATE: new empty storage for each table, its TOAST table and
 * indexes; the old files go at commit. */
void ExecuteTruncate(List *relations);

/* ERROR 55006 when this session still uses the relation, which the caller
 * has open once: a query runs around the command, or a cursor or portal is
 * open on it, or trigger events wait for its rows.  Commands that change a
 * relation's rows, columns or storage check first, so none of those reads
 * it by a shape or a place it no longer has; stmt names the command
 * ("ALTER TABLE", "DROP TABLE", ...).  CheckRelationNotInUse opens the
 * relation for the check with the lock the command takes on it. */
void CheckTableNotInUse(Relation rel, const char *stmt);
void CheckRelationNotInUse(Oid relid, LockMode lockmode, const char *stmt);

/* ALTER TABLE (tablecmds_alter.cpp and its modules): the statement, and
 * a list of subcommands on a relation by OID (DefineIndex sets NOT NULL
 * on primary-key columns through it). */
void AlterTable(AlterTableStmt *stmt);
void AlterTableInternal(Oid relid, List *cmds, bool recurse);
/* OWNER TO of a table, view, sequence or (recursing) index or TOAST
 * table, with its row type, indexes, TOAST table and serial sequences. */
void ATExecChangeOwner(Oid relationOid, Oid newOwnerId, bool recursing);

/* Renames and SET SCHEMA (tablecmds_rename.cpp). */
void renameatt(Oid myrelid, const char *oldattname, const char *newattname, bool recurse,
               bool recursing);
void renamerel(Oid myrelid, const char *newrelname);
void update_ri_trigger_args(Oid relid, const char *oldname, const char *newname, bool fk_scan,
                            bool update_relname);
void AlterTableNamespace(RangeVar *relation, const char *newschema);
void AlterRelationNamespaceInternal(Relation classRel, Oid relOid, Oid oldNspOid, Oid newNspOid,
                                    bool hasDependEntry);

/* Gives the table a TOAST table when its rows may grow past the TOAST
 * threshold; silent: no error when it has or needs none. */
void AlterTableCreateToastTable(Oid relOid, bool silent);

/* Before commit or prepare: truncates ON COMMIT DELETE ROWS tables and
 * drops ON COMMIT DROP ones. */
void PreCommit_on_commit_actions(void);
void AtEOXact_on_commit_actions(bool isCommit);
void AtEOSubXact_on_commit_actions(bool isCommit, SubTransactionId mySubid,
                                   SubTransactionId parentSubid);

/* Records and forgets the ON COMMIT action of a temporary table. */
void register_on_commit_action(Oid relid, OnCommitAction action);
void remove_on_commit_action(Oid relid);

#endif
