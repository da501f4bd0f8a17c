/*
 * Table commands: the ON COMMIT actions of temporary tables, which the
 * transaction manager runs.  Least version in tablecmds_stub.cpp until
 * table commands exist.
 */
#ifndef ZQ_COMMANDS_TABLECMDS_H
#define ZQ_COMMANDS_TABLECMDS_H

#include "server/foundation/c.h"

/* Before commit or prepare: truncates ON COMMIT DELETE ROWS tables and
 * drops ON COMMIT DROP ones. */
void PreCommit_on_commit_actions(void);
void AtEOXact_on_commit_actions(bool isCommit);
void AtEOSubXact_on_commit_actions(bool isCommit, SubTransactionId mySubid,
                                   SubTransactionId parentSubid);

#endif
