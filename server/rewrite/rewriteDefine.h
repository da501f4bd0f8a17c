/*
 * Rule definition: checking and storing rules in zq_rewrite, turning an
 * empty table into a view, and stamping rule owners into stored trees.
 */
#ifndef ZQ_REWRITE_REWRITEDEFINE_H
#define ZQ_REWRITE_REWRITEDEFINE_H

#include "server/nodes/parsenodes.h"

/* The name of a view's ON SELECT rule. */
#define ViewSelectRuleName "_RETURN"

/* Checks and stores a rule (CREATE RULE, and the rule of CREATE VIEW). */
void DefineQueryRewrite(RuleStmt *stmt);
/* Renames a rule of the relation. */
void RenameRewriteRule(Oid owningRel, const char *oldName, const char *newName);
/* Stamps userid into checkAsUser of every range-table entry inside. */
void setRuleCheckAsUser_Query(Query *qry, Oid userid);

#endif
