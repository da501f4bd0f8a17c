/*
 * Rule removal: DROP RULE, and the deletion of a rule row by the
 * dependency machinery.
 */
#ifndef ZQ_REWRITE_REWRITEREMOVE_H
#define ZQ_REWRITE_REWRITEREMOVE_H

#include "server/nodes/parsenodes.h"

/* DROP RULE. */
void RemoveRewriteRule(Oid owningRel, const char *ruleName, DropBehavior behavior);
/* Deletes the rule's row and updates its relation's rule status. */
void RemoveRewriteRuleById(Oid ruleOid);

#endif
