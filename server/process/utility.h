/*
 * Utility dispatch: running the statements the planner does not handle,
 * the command tag of every statement, which utility statements return rows
 * (and their row descriptor) and the read-only check.
 *
 * Statements whose commands are not built yet answer ERROR 0A000
 * "<command tag> is not available yet".
 */
#ifndef ZQ_PROCESS_UTILITY_H
#define ZQ_PROCESS_UTILITY_H

#include "server/nodes/params.h"
#include "server/nodes/parsenodes.h"
#include "server/process/dest.h"

/* Runs one utility statement; completionTag (COMPLETION_TAG_BUFSIZE bytes,
 * or null) is cleared and filled by the commands that report counts. */
void ProcessUtility(Node *parsetree, ParamListInfo params, DestReceiver *dest, char *completionTag);

/* The user must own the relation (noCatalogs: and it must not be a system
 * catalog unless system table changes are allowed). */
void CheckRelationOwnership(RangeVar *rel, bool noCatalogs);

bool UtilityReturnsTuples(Node *parsetree);
TupleDesc UtilityTupleDescriptor(Node *parsetree);

const char *CreateCommandTag(Node *parsetree);
const char *CreateQueryTag(Query *parsetree);
bool QueryIsReadOnly(Query *parsetree);

#endif
