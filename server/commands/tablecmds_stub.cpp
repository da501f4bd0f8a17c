/*
 * Least version of the ON COMMIT actions until table commands exist: no
 * temporary table has one.
 */
#include "server/commands/tablecmds.h"

void PreCommit_on_commit_actions(void) {}

void AtEOXact_on_commit_actions(bool) {}

void AtEOSubXact_on_commit_actions(bool, SubTransactionId, SubTransactionId) {}
