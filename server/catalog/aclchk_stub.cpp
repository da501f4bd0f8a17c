/*
 * Least version of the access-right checks: no object has an access list
 * yet, so every check grants.  aclcheck_error gives the real messages.
 */
#include "server/catalog/acl.h"

#include "server/foundation/elog.h"

AclResult zq_class_aclcheck(Oid, Oid, uint32)
{
    return ACLCHECK_OK;
}

AclResult zq_proc_aclcheck(Oid, Oid, uint32)
{
    return ACLCHECK_OK;
}

AclResult zq_namespace_aclcheck(Oid, Oid, uint32)
{
    return ACLCHECK_OK;
}

static const char *const kObjectWords[] = {
    "relation", "database", "function", "operator", "type",
    "language", "schema", "operator class", "conversion", "tablespace"};

void aclcheck_error(AclResult aclerr, AclObjectKind objectkind, const char *objectname)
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
