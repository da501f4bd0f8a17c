/*
 * Least version of the ON COMMIT actions until table commands exist: no
 * temporary table has one, and registering one is refused.
 */
#include "server/commands/tablecmds.h"

#include "server/foundation/elog.h"

void PreCommit_on_commit_actions(void) {}

void AtEOXact_on_commit_actions(bool) {}

void AtEOSubXact_on_commit_actions(bool, SubTransactionId, SubTransactionId) {}

void register_on_commit_action(Oid, OnCommitAction)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("ON COMMIT actions are not available yet")));
}

void remove_on_commit_action(Oid) {}
