/*
 * Least version of the privilege checks until access lists are read
 * (aclchk.cpp).  No GRANT can have run yet, so every object has its default
 * rights: on a relation a superuser and the owner hold every right and
 * nobody else holds any; every role may execute every function.
 * aclcheck_error gives the real messages.
 */
#include "server/catalog/aclchk.h"

#include "server/catalog/catalog_structs.h"
#include "server/catalog/syscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/ps_status.h"

AclRights zq_class_aclmask(Oid table_oid, Oid roleid, AclRights mask, AclMaskHow)
{
    if (superuser_arg(roleid))
        return mask;
    HeapTuple tuple = SearchSysCache(CACHE_REL_BY_OID, ObjectIdGetDatum(table_oid), 0, 0, 0);
    if (!HeapTupleIsValid(tuple))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE),
                        errmsg("relation with OID %u does not exist", table_oid)));
    Oid owner = ((Form_zq_class)GETSTRUCT(tuple))->relowner;
    ReleaseSysCache(tuple);
    return owner == roleid ? mask : 0;
}

AclResult zq_class_aclcheck(Oid table_oid, Oid roleid, AclRights mode)
{
    return zq_class_aclmask(table_oid, roleid, mode, ACLMASK_ANY) != 0 ? ACLCHECK_OK
                                                                       : ACLCHECK_NO_PRIV;
}

AclResult zq_proc_aclcheck(Oid, Oid, AclRights)
{
    return ACLCHECK_OK;
}

static const char *const kObjectWords[MAX_ACL_KIND] = {
    "relation", "database", "function", "operator", "type",
    "language", "schema", "operator class", "conversion", "tablespace"};

void aclcheck_error(AclResult aclerr, AclKind objectkind, const char *objectname)
{
    const char *word = kObjectWords[objectkind];
    switch (aclerr) {
    case ACLCHECK_OK: return;
    case ACLCHECK_NO_PRIV:
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("permission denied for %s %s", word, objectname)));
        break;
    case ACLCHECK_NOT_OWNER:
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("must be owner of %s %s", word, objectname)));
        break;
    }
}
