/*
 * LOCK TABLE: each named relation is locked in the order given and keeps
 * its lock to the end of the transaction, also when a later one fails.
 * ACCESS SHARE needs SELECT; every stronger mode UPDATE or DELETE.  The
 * lock is taken before the kind test, so a refused view stays locked
 * until the transaction ends with the error.
 */
#include "server/commands/lockcmds.h"

#include "server/access/heap/heapam.h"
#include "server/catalog/aclchk.h"
#include "server/catalog/namespace.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/nodes/list.h"

void LockTableCommand(LockStmt *lockstmt)
{
    ListCell *p;
    foreach (p, lockstmt->relationList) {
        auto *relation = (RangeVar *)lfirst(p);
        Oid reloid = RangeVarGetRelid(relation, false);
        AclResult aclresult =
            lockstmt->lockMode == AccessShareLock
                ? zq_class_aclcheck(reloid, GetUserId(), ACL_SELECT)
                : zq_class_aclcheck(reloid, GetUserId(), ACL_UPDATE | ACL_DELETE);
        if (aclresult != ACLCHECK_OK)
            aclcheck_error(aclresult, ACL_KIND_CLASS, relation->relname);
        Relation rel =
            conditional_relation_open(reloid, (LockMode)lockstmt->lockMode, lockstmt->nowait);
        if (rel->classRow->relkind != 'r')
            ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                            errmsg("\"%s\" is not a table", relation->relname)));
        relation_close(rel, NoLock);
    }
}
