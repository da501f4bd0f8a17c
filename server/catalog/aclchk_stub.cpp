/*
 * Least version of the privilege checks until privileges exist: a
 * superuser and the relation's owner hold every privilege on it, nobody
 * else holds any (no grants are read yet).  Every role may execute every
 * function, as a function's default privileges allow (no REVOKE can be
 * stored yet).  Schemas, databases and tablespaces: a superuser holds
 * every privilege, and a schema's owner every privilege on it; everyone
 * every privilege on public.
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

AclResult zq_namespace_aclcheck(Oid nsp_oid, Oid roleid, AclRights)
{
    /* public grants everything to everyone by default. */
    if (nsp_oid == 2200)
        return ACLCHECK_OK;
    return zq_namespace_ownercheck(nsp_oid, roleid) ? ACLCHECK_OK : ACLCHECK_NO_PRIV;
}

AclResult zq_database_aclcheck(Oid, Oid roleid, AclRights)
{
    return superuser_arg(roleid) ? ACLCHECK_OK : ACLCHECK_NO_PRIV;
}

AclResult zq_tablespace_aclcheck(Oid spc_oid, Oid roleid, AclRights)
{
    /* Nobody creates in the global tablespace. */
    if (spc_oid == 1664)
        return ACLCHECK_NO_PRIV;
    return superuser_arg(roleid) ? ACLCHECK_OK : ACLCHECK_NO_PRIV;
}

bool zq_class_ownercheck(Oid class_oid, Oid roleid)
{
    if (superuser_arg(roleid))
        return true;
    HeapTuple tuple = SearchSysCache(CACHE_REL_BY_OID, ObjectIdGetDatum(class_oid), 0, 0, 0);
    if (!HeapTupleIsValid(tuple))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE),
                        errmsg("relation with OID %u does not exist", class_oid)));
    Oid owner = ((Form_zq_class)GETSTRUCT(tuple))->relowner;
    ReleaseSysCache(tuple);
    return owner == roleid;
}

bool zq_namespace_ownercheck(Oid nsp_oid, Oid roleid)
{
    if (superuser_arg(roleid))
        return true;
    HeapTuple tuple = SearchSysCache(CACHE_NSP_BY_OID, ObjectIdGetDatum(nsp_oid), 0, 0, 0);
    if (!HeapTupleIsValid(tuple))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_SCHEMA),
                        errmsg("schema with OID %u does not exist", nsp_oid)));
    Oid owner = ((Form_zq_namespace)GETSTRUCT(tuple))->nspowner;
    ReleaseSysCache(tuple);
    return owner == roleid;
}

bool zq_tablespace_ownercheck(Oid, Oid roleid)
{
    return superuser_arg(roleid);
}

bool zq_database_ownercheck(Oid, Oid roleid)
{
    return superuser_arg(roleid);
}

AclResult zq_proc_aclcheck(Oid, Oid, AclMode)
{
    return ACLCHECK_OK;
}

void aclcheck_error(AclResult aclerr, AclObjectKind objectkind, const char *objectname)
{
    const char *kind = objectkind == ACL_KIND_NAMESPACE    ? "schema"
                       : objectkind == ACL_KIND_DATABASE   ? "database"
                       : objectkind == ACL_KIND_TABLESPACE ? "tablespace"
                                                           : "relation";
    switch (aclerr) {
    case ACLCHECK_OK:
        break;
    case ACLCHECK_NO_PRIV:
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("permission denied for %s %s", kind, objectname)));
    case ACLCHECK_NOT_OWNER:
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("must be owner of %s %s", kind, objectname)));
    }
}
