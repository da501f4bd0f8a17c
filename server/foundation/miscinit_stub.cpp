/*
 * Least version of session and role identity until the catalog caches let
 * a backend look roles up: the current user id is whatever was last set,
 * and superuser() answers from the is_superuser setting.  A stand-alone
 * process runs as the bootstrap superuser; a client's role is read from
 * zq_authid by a plain scan (its OID and superuser flag).  The flag that
 * makes catalog reads avoid system indexes is kept as it is set.
 */
#include "server/access/common/scankey.h"
#include "server/access/heap/heapam.h"
#include "server/access/index/genam.h"
#include "server/catalog/catalog.h"
#include "server/catalog/catalog_structs.h"
#include "server/catalog/syscache.h"
#include "server/storage/lmgr/lock.h"
#include "server/transam/snapshot.h"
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
    constexpr Oid kAuthIdRelation = 1260;
    constexpr Oid kAuthIdNameIndex = 2676;
    constexpr RegProcedure kNameEqual = 62;
    constexpr StrategyNumber kEqualStrategy = 3;

    Relation rel = heap_open(kAuthIdRelation, AccessShareLock);
    ScanKeyData key;
    ScanKeyInit(&key, 1, kEqualStrategy, kNameEqual, CStringGetDatum(rolename));
    CatalogScanDescriptor scan = systable_beginscan(rel, kAuthIdNameIndex, true, SnapshotNow, 1, &key);
    HeapTuple tup = systable_getnext(scan);
    if (!HeapTupleIsValid(tup))
        ereport(FATAL, (errcode(ERRCODE_INVALID_AUTHORIZATION_SPECIFICATION),
                        errmsg("role \"%s\" does not exist", rolename)));
    CurrentUserId = HeapTupleGetOid(tup);
    session_auth_is_superuser = reinterpret_cast<Form_zq_authid>(GETSTRUCT(tup))->rolsuper;
    systable_endscan(scan);
    heap_close(rel, AccessShareLock);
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
