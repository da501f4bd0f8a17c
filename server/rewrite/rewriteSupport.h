/*
 * Small helpers of rule storage: whether a rule exists, and keeping the
 * relation's relhasrules flag (and relkind of a new view) current.
 */
#ifndef ZQ_REWRITE_REWRITESUPPORT_H
#define ZQ_REWRITE_REWRITESUPPORT_H

#include "server/foundation/c.h"

/* True when the relation has a rule of that name. */
bool IsDefinedRewriteRule(Oid owningRel, const char *ruleName);
/* Sets relhasrules (and relkind 'v' when becoming a view) and makes every
 * backend rebuild the relation's rule list. */
void SetRelationRuleStatus(Oid relationId, bool relHasRules, bool relIsBecomingView);

#endif
