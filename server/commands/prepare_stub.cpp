/*
 * Least version of prepared statements: none exists.
 */
#include "server/commands/prepare.h"
#include "server/foundation/elog.h"

// Answers each lookup as not found: an error if throwError is set, otherwise null, which callers
// must handle. The two functions that take an entry just raise an error, since no entry comes from
// here.
PreparedStatement *FetchPreparedStatement(const char *stmt_name, bool throwError)
{
    if (throwError)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_PSTATEMENT),
                        errmsg("prepared statement \"%s\" does not exist", stmt_name)));
    return nullptr;
}

/* Never reached: FetchPreparedStatement finds nothing. */
TupleDesc FetchPreparedStatementResultDesc(PreparedStatement *)
{
    elog(ERROR, "prepared statements are not available yet");
}

List *FetchPreparedStatementTargetList(PreparedStatement *)
{
    elog(ERROR, "prepared statements are not available yet");
}
