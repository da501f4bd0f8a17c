/*
 * What the runtime foundation reads from the catalogs, served through the
 * catalog caches: function rows and language handlers for the function
 * manager, default conversions for the encoding code, the superuser flag of
 * roles.  The foundation cannot call up into the catalogs, so it asks
 * through tables of functions; InitCatalogCache installs these, and until
 * then a process answers without catalogs (built-in functions only, no
 * conversions, no superuser but the bootstrap one).
 */
#include "server/catalog/catalog_access.h"

#include <cstring>

#include "server/catalog/inval.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/namespace.h"
#include "server/catalog/syscache.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/mbutils.h"
#include "server/foundation/ps_status.h"
#include "server/transam/xact.h"

namespace
{

/* A text column of a zq_proc row as a new C string, or null. */
const char *ProcTextColumn(HeapTuple tuple, AttrNumber column)
{
    bool isnull;
    Datum value = SysCacheGetAttr(CACHE_PROC_BY_OID, tuple, column, &isnull);
    return isnull ? nullptr : DatumGetCString(DirectFunctionCall1(textout, value));
}

bool FetchProc(Oid functionId, FmgrProcRow *row)
{
    HeapTuple tuple = SearchSysCache(CACHE_PROC_BY_OID, ObjectIdGetDatum(functionId), 0, 0, 0);
    if (!HeapTupleIsValid(tuple))
        return false;
    auto *proc = (Form_zq_proc)GETSTRUCT(tuple);
    row->pronargs = proc->pronargs;
    row->proisstrict = proc->proisstrict;
    row->proretset = proc->proretset;
    row->prosecdef = proc->prosecdef;
    row->prolang = proc->prolang;
    row->proowner = proc->proowner;
    int nargs = Min((int)proc->pronargs, FUNC_MAX_ARGS);
    memcpy(row->proargtypes, proc->proargtypes.values, nargs * sizeof(Oid));
    row->prosrc = ProcTextColumn(tuple, Anum_zq_proc_prosrc);
    row->probin = ProcTextColumn(tuple, Anum_zq_proc_probin);
    row->xmin = HeapTupleHeaderGetXmin(tuple->t_data);
    row->cmin = HeapTupleHeaderGetCmin(tuple->t_data);
    ReleaseSysCache(tuple);
    return true;
}

bool FetchLanguageHandler(Oid languageId, Oid *handler)
{
    HeapTuple tuple = SearchSysCache(CACHE_LANG_BY_OID, ObjectIdGetDatum(languageId), 0, 0, 0);
    if (!HeapTupleIsValid(tuple))
        return false;
    *handler = ((Form_zq_language)GETSTRUCT(tuple))->lanplcallfoid;
    ReleaseSysCache(tuple);
    return true;
}

bool FunctionExists(Oid functionId)
{
    return SearchSysCacheExists(CACHE_PROC_BY_OID, ObjectIdGetDatum(functionId), 0, 0, 0);
}

bool FetchRolsuper(Oid roleid, bool *rolsuper)
{
    HeapTuple tuple = SearchSysCache(CACHE_ROLE_BY_OID, ObjectIdGetDatum(roleid), 0, 0, 0);
    if (!HeapTupleIsValid(tuple))
        return false;
    *rolsuper = ((Form_zq_authid)GETSTRUCT(tuple))->rolsuper;
    ReleaseSysCache(tuple);
    return true;
}

void RegisterRoleCallback(void (*cb)(Datum arg, Oid relid), Datum arg)
{
    CacheRegisterSyscacheCallback(CACHE_ROLE_BY_OID, cb, arg);
}

const FmgrCatalogAccess catcache_fmgr_access = {FetchProc, FetchLanguageHandler, get_typstorage};
const EncodingCatalogAccess catcache_encoding_access = {FindDefaultConversionProc,
                                                        IsTransactionState, FunctionExists};
const SuperuserCatalogAccess catcache_superuser_access = {FetchRolsuper, RegisterRoleCallback};

} // namespace

void InstallCatalogAccess(void)
{
    fmgr_catalog_access = &catcache_fmgr_access;
    encoding_catalog_access = &catcache_encoding_access;
    superuser_catalog_access = &catcache_superuser_access;
}
