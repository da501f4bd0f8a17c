/*
 * COMMENT ON and the comments catalog zq_description: at most one comment
 * per (object, catalog, sub-object), sub-object being a column number or 0.
 */
#ifndef ZQ_COMMANDS_COMMENT_H
#define ZQ_COMMANDS_COMMENT_H

#include "server/nodes/parsenodes.h"

void CommentObject(CommentStmt *stmt);

#endif
