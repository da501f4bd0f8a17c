/*
 * Least version of parse analysis: the settings it reads, with their
 * built-in defaults, and the analysis of utility statements, which carry
 * their raw statement unchanged.  The statements that need real analysis
 * are refused.
 */
#include "server/foundation/elog.h"
#include "server/nodes/parsenodes.h"
#include "server/parser/analyze.h"
#include "server/parser/parser.h"

bool SQL_inheritance = true;
bool add_missing_from = false;
bool default_with_oids = false;
bool Transform_null_equals = false;

namespace
{

const char *needs_analysis(Node *parseTree)
{
    switch (nodeTag(parseTree)) {
    case T_SelectStmt:
        return "SELECT";
    case T_InsertStmt:
        return "INSERT";
    case T_UpdateStmt:
        return "UPDATE";
    case T_DeleteStmt:
        return "DELETE";
    default:
        return nullptr;
    }
}

} // namespace

List *parse_analyze(Node *parseTree, Oid *, int)
{
    const char *what = needs_analysis(parseTree);
    if (what != nullptr)
        ereport(ERROR,
                (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not available yet", what)));
    Query *query = makeNode(Query);
    query->commandType = CMD_UTILITY;
    query->utilityStmt = parseTree;
    query->canSetTag = true;
    return list_make1(query);
}

List *parse_analyze_varparams(Node *parseTree, Oid **paramTypes, int *numParams)
{
    return parse_analyze(parseTree, *paramTypes, *numParams);
}
