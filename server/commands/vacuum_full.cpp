#include "server/commands/vacuum.h"
#include "server/foundation/elog.h"

void full_vacuum_rel(Relation, struct VacuumStmt *)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("VACUUM FULL is not available yet")));
}
