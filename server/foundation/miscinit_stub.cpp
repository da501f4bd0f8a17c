/*
 * Least version of session and role identity until the catalog caches let
 * a backend look roles up: the current user id is whatever was last set,
 * and superuser() answers from the is_superuser setting.  The flag that
 * makes catalog reads avoid system indexes is kept as it is set.
 */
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
