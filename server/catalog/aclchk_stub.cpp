/*
 * Least version of the privilege checks until privileges exist: a
 * superuser and the relation's owner hold every privilege on it, nobody
 * else holds any (no grants are read yet).  Every role may execute every
 * function, as a function's default privileges allow (no REVOKE can be
 * stored yet).
 */
#include "server/catalog/aclchk.h"

#include "server/catalog/lsyscache.h"
#include "server/catalog/syscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/ps_status.h"

AclResult zq_class_aclcheck(Oid table_oid, Oid roleid, AclMode mode)
{
    (void)mode;
    if (superuser_arg(roleid))
        return ACLCHECK_OK;
    HeapTuple tuple = SearchSysCache(CACHE_REL_BY_OID, ObjectIdGetDatum(table_oid), 0, 0, 0);
    if (!HeapTupleIsValid(tuple))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE),
                        errmsg("relation with OID %u does not exist", table_oid)));
    Oid owner = ((Form_zq_class)GETSTRUCT(tuple))->relowner;
    ReleaseSysCache(tuple);
    return owner == roleid ? ACLCHECK_OK : ACLCHECK_NO_PRIV;
}

AclResult zq_proc_aclcheck(Oid, Oid, AclMode)
{
    return ACLCHECK_OK;
}

void aclcheck_error(AclResult aclerr, AclObjectKind objectkind, const char *objectname)
{
    (void)objectkind;
    switch (aclerr) {
    case ACLCHECK_OK:
        break;
    case ACLCHECK_NO_PRIV:
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("permission denied for relation %s", objectname)));
    case ACLCHECK_NOT_OWNER:
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("must be owner of relation %s", objectname)));
    }
}
