/*
 * Session and role identity: the four role levels of a backend.
 *
 *   AuthenticatedUserId  the role that logged in; never changes
 *   SessionUserId        SET SESSION AUTHORIZATION
 *   OuterUserId          SET ROLE, else the session role
 *   CurrentUserId        the role privilege checks use; differs from the
 *                        outer role only inside security-definer functions
 *
 * Invariants: outside a security-definer call CurrentUserId equals
 * OuterUserId (AtAbort_UserId restores this after an error); the setting
 * is_superuser always shows whether the outer role is a superuser.
 *
 * Also the flag that makes catalog reads avoid system indexes.
 */
#include "server/catalog/catalog_oids.h"
#include "server/catalog/catalog_structs.h"
#include "server/catalog/syscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/guc.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc.h"
#include "server/foundation/ps_status.h"
#include "server/storage/proc.h"
#include "server/storage/procarray.h"
#include "server/types/array.h"

bool session_auth_is_superuser = false;

static Oid AuthenticatedUserId = InvalidOid;
static bool AuthenticatedUserIsSuperuser = false;
static Oid SessionUserId = InvalidOid;
static bool SessionUserIsSuperuser = false;
static Oid OuterUserId = InvalidOid;
static Oid CurrentUserId = InvalidOid;
static bool SetRoleIsActive = false;

Oid GetUserId(void)
{
    return CurrentUserId;
}

void SetUserId(Oid userid)
{
    CurrentUserId = userid;
}

Oid GetOuterUserId(void)
{
    return OuterUserId;
}

static void SetOuterUserId(Oid userid)
{
    OuterUserId = userid;
    CurrentUserId = userid;
}

Oid GetSessionUserId(void)
{
    return SessionUserId;
}

static void SetSessionUserId(Oid userid, bool is_superuser)
{
    SetRoleIsActive = false;
    SessionUserId = userid;
    SessionUserIsSuperuser = is_superuser;
    SetOuterUserId(userid);
}

static void ShowIsSuperuser(bool is_superuser)
{
    SetConfigOption("is_superuser", is_superuser ? "on" : "off", GUC_INTERNAL, GUC_S_OVERRIDE);
}

void InitializeSessionUserId(const char *rolename)
{
    HeapTuple roleTup = SearchSysCache(CACHE_ROLE_BY_NAME, CStringGetDatum(rolename), 0, 0, 0);
    if (!HeapTupleIsValid(roleTup))
        ereport(FATAL, (errcode(ERRCODE_INVALID_AUTHORIZATION_SPECIFICATION),
                        errmsg("role \"%s\" does not exist", rolename)));
    auto *rform = (Form_zq_authid)GETSTRUCT(roleTup);
    Oid roleid = HeapTupleGetOid(roleTup);

    AuthenticatedUserId = roleid;
    AuthenticatedUserIsSuperuser = rform->rolsuper;
    SetSessionUserId(roleid, AuthenticatedUserIsSuperuser);
    /* Connections per role are counted from the process records. */
    if (MyProc != nullptr)
        MyProc->roleId = roleid;

    if (IsUnderZequhub) {
        if (!rform->rolcanlogin)
            ereport(FATAL, (errcode(ERRCODE_INVALID_AUTHORIZATION_SPECIFICATION),
                            errmsg("role \"%s\" is not permitted to log in", rolename)));
        /* This backend is already counted. */
        if (rform->rolconnlimit >= 0 && !AuthenticatedUserIsSuperuser &&
            CountUserBackends(roleid) > rform->rolconnlimit)
            ereport(FATAL, (errcode(ERRCODE_TOO_MANY_CONNECTIONS),
                            errmsg("too many connections for role \"%s\"", rolename)));
    }

    SetConfigOption("session_authorization", rolename, GUC_BACKEND, GUC_S_OVERRIDE);
    ShowIsSuperuser(AuthenticatedUserIsSuperuser);

    bool isnull;
    Datum config = SysCacheGetAttr(CACHE_ROLE_BY_NAME, roleTup, Anum_zq_authid_rolconfig, &isnull);
    if (!isnull)
        ProcessGUCArray(DatumGetArrayValueP(config), GUC_S_USER);
    ReleaseSysCache(roleTup);
}

void InitializeSessionUserIdStandalone(void)
{
    AuthenticatedUserId = BOOTSTRAP_SUPERUSERID;
    AuthenticatedUserIsSuperuser = true;
    SetSessionUserId(BOOTSTRAP_SUPERUSERID, true);
    if (MyProc != nullptr)
        MyProc->roleId = BOOTSTRAP_SUPERUSERID;
    ShowIsSuperuser(true);
}

void AtAbort_UserId(void)
{
    /* An error inside a security-definer function left its role current. */
    CurrentUserId = OuterUserId;
}

void SetSessionAuthorization(Oid userid, bool is_superuser)
{
    /* Only the authenticated role can be the target when it is not a
     * superuser; the check also runs when the setting is re-applied. */
    Assert(OidIsValid(AuthenticatedUserId));
    if (userid != AuthenticatedUserId && !AuthenticatedUserIsSuperuser)
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("permission denied to set session authorization")));
    SetSessionUserId(userid, is_superuser);
    ShowIsSuperuser(is_superuser);
}

Oid GetCurrentRoleId(void)
{
    return SetRoleIsActive ? OuterUserId : InvalidOid;
}

void SetCurrentRoleId(Oid roleid, bool is_superuser)
{
    if (!OidIsValid(roleid)) {
        /* RESET ROLE: back to the session role, once there is one. */
        if (!OidIsValid(SessionUserId))
            return;
        roleid = SessionUserId;
        is_superuser = SessionUserIsSuperuser;
        SetRoleIsActive = false;
    } else {
        SetRoleIsActive = true;
    }
    SetOuterUserId(roleid);
    ShowIsSuperuser(is_superuser);
}

char *GetUserNameFromId(Oid roleid)
{
    HeapTuple tuple = SearchSysCache(CACHE_ROLE_BY_OID, ObjectIdGetDatum(roleid), 0, 0, 0);
    if (!HeapTupleIsValid(tuple))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("invalid role OID: %u", roleid)));
    char *result = pstrdup(NameStr(((Form_zq_authid)GETSTRUCT(tuple))->rolname));
    ReleaseSysCache(tuple);
    return result;
}

bool superuser(void)
{
    return superuser_arg(GetUserId());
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

/* ---- SQL functions ---- */

static Datum RoleNameDatum(Oid roleid)
{
    return DirectFunctionCall1(namein, CStringGetDatum(GetUserNameFromId(roleid)));
}

Datum current_user(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    ZQ_RETURN_DATUM(RoleNameDatum(GetUserId()));
}

Datum session_user(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    ZQ_RETURN_DATUM(RoleNameDatum(GetSessionUserId()));
}
