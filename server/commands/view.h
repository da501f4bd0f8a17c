/*
 * Views (view.cpp): CREATE [OR REPLACE] VIEW makes a relation of kind 'v'
 * with the SELECT's columns and an ON SELECT rule "_RETURN" holding the
 * query; DROP VIEW removes it with its rule.
 */
#ifndef ZQ_COMMANDS_VIEW_H
#define ZQ_COMMANDS_VIEW_H

#include "server/access/common/tupdesc.h"
#include "server/nodes/parsenodes.h"

void DefineView(RangeVar *view, Query *viewParse, bool replace);
/* A copy of the query with "*OLD*" and "*NEW*" in front of its range
 * table and its variables shifted by 2. */
void RemoveView(const RangeVar *view, DropBehavior behavior);

#endif
