/*
 * Least version of the privilege checks the executor makes until access
 * lists exist (aclchk.cpp): no object has an access list yet and every
 * role holds every right; aclcheck_error gives the real messages.
 */
#include "server/catalog/aclchk.h"

#include "server/foundation/elog.h"

AclRights zq_class_aclmask(Oid, Oid, AclRights mask, AclMaskHow)
{
    return mask;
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
