/*
 * Table commands: the ON COMMIT actions of temporary tables, which the
 * transaction manager runs.  Least version in tablecmds_stub.cpp until
 * table commands exist.
 */
#ifndef ZQ_COMMANDS_TABLECMDS_H
#define ZQ_COMMANDS_TABLECMDS_H

#include "server/foundation/c.h"
#include "server/nodes/nodestructs.h"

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
