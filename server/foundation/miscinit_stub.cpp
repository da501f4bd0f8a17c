/*
 * Least version of session and role identity until the catalog caches let
 * a backend look roles up: the current user id is whatever was last set,
 * and superuser() answers from the is_superuser setting.  A stand-alone
 * process runs as the bootstrap superuser; a client's role is looked up in
 * zq_authid (its OID and superuser flag).  The flag that
 * makes catalog reads avoid system indexes is kept as it is set.
 */
#include "server/catalog/catalog_structs.h"
#include "server/catalog/syscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/ps_status.h"

bool session_auth_is_superuser = false;

static Oid CurrentUserId = InvalidOid;

Oid GetUserId(void)
{
    return CurrentUserId;
}

void SetUserId(Oid userid)
{
    CurrentUserId = userid;
}

/* The role every cluster is created with. */
static constexpr Oid kBootstrapSuperuserId = 10;

void InitializeSessionUserIdStandalone(void)
{
    CurrentUserId = kBootstrapSuperuserId;
    session_auth_is_superuser = true;
}

/* Inside the start-up transaction. */
void InitializeSessionUserId(const char *rolename)
{
    HeapTuple roleTup = SearchSysCache(CACHE_ROLE_BY_NAME, PointerGetDatum(rolename), 0, 0, 0);
    if (!HeapTupleIsValid(roleTup))
        ereport(FATAL, (errcode(ERRCODE_INVALID_AUTHORIZATION_SPECIFICATION),
                        errmsg("role \"%s\" does not exist", rolename)));
    CurrentUserId = HeapTupleGetOid(roleTup);
    session_auth_is_superuser = reinterpret_cast<Form_zq_authid>(GETSTRUCT(roleTup))->rolsuper;
    ReleaseSysCache(roleTup);
}

/* There is no session role apart from the current one yet. */
void AtAbort_UserId(void) {}

bool superuser(void)
{
    return session_auth_is_superuser;
}

static bool isIgnoringSystemIndexes = false;

void IgnoreSystemIndexes(bool mode)
{
    isIgnoringSystemIndexes = mode;
}

bool IsIgnoringSystemIndexes(void)
{
    return isIgnoringSystemIndexes;
}
