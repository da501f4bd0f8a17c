/*
 * Function manager: lookup of functions by OID and the convenience calls.
 *
 * A lookup decides once how a function is reached and records the entry
 * point in the caller's FmgrInfo:
 *   - built-in: binary search of fmgr_builtins, no catalog access;
 *   - language internal: the built-in row named by prosrc;
 *   - language C: the symbol prosrc in the module probin (dfmgr.cpp), cached
 *     per process in CFuncHash and validated against the row version;
 *     version-0 functions go through the fmgr_oldstyle adapter;
 *   - language SQL: fmgr_sql; other languages: their call handler;
 *   - security definer: fmgr_security_definer wraps the real lookup.
 */
#include <cstdio>

#include "server/foundation/fmgr.h"

#include <cstdarg>

#include "server/access/heap/tuptoaster.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/lsyscache.h"
#include "server/executor/functions.h"
#include "server/foundation/elog.h"
#include "server/foundation/errcodes.h"
#include "server/foundation/fmgrtab.h"
#include "server/foundation/hsearch.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc_typed.h"
#include "server/nodes/list.h"
#include "server/nodes/primnodes.h"
#include "server/parser/parse_expr.h"

/* The old convention allows at most this many arguments. */
#define FUNC_MAX_ARGS_OLDSTYLE 16

/* Private data of an old-style function. */
typedef struct {
    // Stored under the version-1 type only for convenience: fmgr_oldstyle casts it to a signature
    // with the right number of words before calling it.
    ZQFunction func; /* the C function, called with plain words */
    // Filled by fmgr_info_C_lang, true where the argument type's storage is not 'p'. Entries past
    // the declared arguments stay false.
    bool arg_toastable[FUNC_MAX_ARGS];
} FmgrOldstyleExtra;

/* Private data of a security-definer function. */
typedef struct {
    FmgrInfo flinfo; /* the real function, looked up ignoring security */
    Oid userid;      /* its owner */
} FmgrSecdefCache;

/* One cached C function. */
typedef struct {
    // The hash key, kept as the first member; record_C_func passes it to hash_search and does not
    // assign it itself.
    Oid fn_oid;
    // Together with fn_cmin this identifies the row version the entry was made from; lookup_C_func
    // compares both.
    TransactionId fn_xmin;
    CommandId fn_cmin;
    ZQFunction user_fn;
    // Not a copy: it points at the record the info function returned, or at the static default in
    // fetch_finfo_record.
    const Zq_finfo_record *inforec;
} CFuncHashTabEntry;

/* Process-lifetime cache of C-function lookups, keyed by function OID;
 * created on first use and dropped whole when a module is reloaded. */
static DynaHashTable *CFuncHash = nullptr;

// With these null hooks built-ins still resolve, while lookups that need a catalog row or a
// language handler fail with an ordinary ERROR.
static const FmgrCatalogAccess no_catalog_access = {nullptr, nullptr, nullptr};
// Starts at the all-null table rather than at null, so users test only the members, not the
// pointer.
const FmgrCatalogAccess *fmgr_catalog_access = &no_catalog_access;

static Datum fmgr_oldstyle(ZQ_FUNCTION_ARGS);
static Datum fmgr_security_definer(ZQ_FUNCTION_ARGS);

/* ---- Built-in table ---- */

static const FmgrBuiltin *fmgr_isbuiltin(Oid id)
{
    // Needs fmgr_builtins sorted by ascending foid. With five rows the first probe is index 2; a
    // larger id moves low to 3 and the next probe is index 3. An empty table starts with high at
    // -1 and skips the loop.
    int low = 0;
    int high = fmgr_nbuiltins - 1;
    while (low <= high) {
        int i = (high + low) / 2;
        const FmgrBuiltin *ptr = &fmgr_builtins[i];
        if (id == ptr->foid)
            return ptr;
        if (id > ptr->foid)
            low = i + 1;
        else
            high = i - 1;
    }
    return nullptr;
}

// Both tests count. A catalog function of language internal shares its address with a built-in row
// but has its own OID, so it gives false; so does a built-in OID whose fn_addr was replaced.
bool fmgr_calls_builtin(const FmgrInfo *finfo)
{
    const FmgrBuiltin *builtin = fmgr_isbuiltin(finfo->fn_oid);
    return builtin != nullptr && finfo->fn_addr == builtin->func;
}

// A linear scan, because the table is ordered by OID and not by name. If several rows share a
// name, the first one, with the lowest OID, wins.
static const FmgrBuiltin *fmgr_lookupByName(const char *name)
{
    for (int i = 0; i < fmgr_nbuiltins; i++) {
        if (strcmp(name, fmgr_builtins[i].funcName) == 0)
            return &fmgr_builtins[i];
    }
    return nullptr;
}

// An unknown name gives InvalidOid, not an ERROR, so the caller decides how to report it.
Oid fmgr_internal_function(const char *proname)
{
    const FmgrBuiltin *fbp = fmgr_lookupByName(proname);
    return fbp ? fbp->foid : InvalidOid;
}

// Returns only when a row was found, so callers use the result without a check.
static void fetch_proc_row(Oid functionId, FmgrProcRow *row)
{
    // Cleared first so that any field the hook leaves alone reads as zero or null, which the null
    // tests on prosrc and probin rely on.
    memset(row, 0, sizeof(*row));
    if (fmgr_catalog_access->fetch_proc == nullptr ||
        !fmgr_catalog_access->fetch_proc(functionId, row))
        elog(ERROR, "cache lookup failed for function %u", functionId);
}

/* ---- C functions ---- */

const Zq_finfo_record *fetch_finfo_record(void *filehandle, const char *funcname)
{
    // Static because its address is handed out and kept in CFuncHash. Its version 0 is what makes
    // a function without an info function old-style.
    static const Zq_finfo_record default_inforec = {0};

    // Nine characters for the prefix and one for the terminator: for "add" that is 3 + 10 = 13
    // bytes, exactly what "zq_finfo_add" needs.
    size_t len = strlen(funcname) + 10;
    char *infofuncname = (char *)palloc(len);
    snprintf(infofuncname, len, "zq_finfo_%s", funcname);

    ZQFInfoFunction infofunc =
        (ZQFInfoFunction)(void *)lookup_external_function(filehandle, infofuncname);
    // A missing info function is not an error; it marks the version-0 convention.
    if (infofunc == nullptr) {
        pfree(infofuncname);
        return &default_inforec;
    }

    const Zq_finfo_record *inforec = (*infofunc)();
    if (inforec == nullptr)
        elog(ERROR, "null result from info function \"%s\"", infofuncname);
    // Only versions 0 and 1 get through, the same two that fmgr_info_C_lang can set up.
    switch (inforec->api_version) {
    case 0:
    case 1:
        break;
    default:
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("unrecognized API version %d reported by info function \"%s\"",
                               inforec->api_version, infofuncname)));
        break;
    }
    pfree(infofuncname);
    return inforec;
}

// Null covers three cases alike: no table yet, no entry, or an entry from another row version. The
// caller answers each by loading the function again.
static CFuncHashTabEntry *lookup_C_func(Oid fn_oid, const FmgrProcRow *row)
{
    if (CFuncHash == nullptr)
        return nullptr;
    CFuncHashTabEntry *entry =
        (CFuncHashTabEntry *)hash_search(CFuncHash, &fn_oid, HASHACTION_FIND, nullptr);
    if (entry == nullptr)
        return nullptr;
    /* A replaced definition (another row version) must be looked up again. */
    if (entry->fn_xmin == row->xmin && entry->fn_cmin == row->cmin)
        return entry;
    return nullptr;
}

static void record_C_func(Oid fn_oid, const FmgrProcRow *row, ZQFunction user_fn,
                          const Zq_finfo_record *inforec)
{
    if (CFuncHash == nullptr) {
        DynaHashParams hash_ctl;
        // Clears the parameters not set below; the two flags passed to hash_create say which ones
        // are meant to be read.
        memset(&hash_ctl, 0, sizeof(hash_ctl));
        hash_ctl.keysize = sizeof(Oid);
        hash_ctl.entrysize = sizeof(CFuncHashTabEntry);
        hash_ctl.hash = oid_hash;
        CFuncHash = hash_create("CFuncHash", 100, &hash_ctl, HASHFLAG_ELEM | HASHFLAG_FUNCTION);
    }
    bool found;
    // Enters a new entry or finds the stale one for this OID. Either way all the other fields are
    // overwritten below, so found is not looked at and an OID never has two entries.
    CFuncHashTabEntry *entry =
        (CFuncHashTabEntry *)hash_search(CFuncHash, &fn_oid, HASHACTION_ENTER, &found);
    entry->fn_xmin = row->xmin;
    entry->fn_cmin = row->cmin;
    entry->user_fn = user_fn;
    entry->inforec = inforec;
}

// The entries do not record which module they came from, so the handle is ignored and functions of
// other modules are looked up again too. Only the cache is dropped: an FmgrInfo filled earlier
// keeps its address.
void clear_external_function_hash(void *filehandle)
{
    (void)filehandle;
    if (CFuncHash != nullptr)
        hash_destroy(CFuncHash);
    // Null means "no table" to lookup_C_func and makes record_C_func build a new one; otherwise
    // both would use the destroyed table.
    CFuncHash = nullptr;
}

static void fmgr_info_C_lang(Oid functionId, FmgrInfo *finfo, const FmgrProcRow *row)
{
    ZQFunction user_fn;
    const Zq_finfo_record *inforec;

    // A hit skips loading the module and looking up both symbols.
    CFuncHashTabEntry *hashentry = lookup_C_func(functionId, row);
    if (hashentry) {
        user_fn = hashentry->user_fn;
        inforec = hashentry->inforec;
    } else {
        if (row->prosrc == nullptr)
            elog(ERROR, "null prosrc for function %u", functionId);
        if (row->probin == nullptr)
            elog(ERROR, "null probin for function %u", functionId);
        void *libraryhandle;
        user_fn = load_external_function(row->probin, row->prosrc, true, &libraryhandle);
        // Uses the handle just obtained, so the info function is sought in the same module as the
        // function itself.
        inforec = fetch_finfo_record(libraryhandle, row->prosrc);
        // Recorded only after the load and the version check have passed, so an ERROR in either
        // leaves no entry behind.
        record_C_func(functionId, row, user_fn, inforec);
    }

    switch (inforec->api_version) {
    case 0: {
        // Calls go to the adapter, which finds the real function through fn_extra.
        finfo->fn_addr = fmgr_oldstyle;
        // Allocated in fn_mcxt so that it lasts as long as the FmgrInfo, and zeroed so that unused
        // arg_toastable entries are false.
        FmgrOldstyleExtra *fnextra =
            MemoryContextAllocZero_object<FmgrOldstyleExtra>(finfo->fn_mcxt);
        finfo->fn_extra = fnextra;
        fnextra->func = user_fn;
        // Bounded by the array size as well as by the row's count, so a large pronargs cannot
        // write past arg_toastable.
        for (int i = 0; i < row->pronargs && i < FUNC_MAX_ARGS; i++) {
            // Without the hook each type counts as plain, and the adapter then passes the
            // arguments on without detoasting.
            char storage = fmgr_catalog_access->get_typstorage
                               ? fmgr_catalog_access->get_typstorage(row->proargtypes[i])
                               : 'p';
            fnextra->arg_toastable[i] = storage != 'p';
        }
        break;
    }
    case 1:
        // A version-1 function takes the call record directly. fn_extra stays null, as the lookup
        // set it, and is free for the function's own use.
        finfo->fn_addr = user_fn;
        break;
    default:
        elog(ERROR, "unrecognized function API version: %d", inforec->api_version);
        break;
    }
}

// The function is reached through its language's handler: only fn_addr comes from the handler,
// while the caller sets fn_oid to the function itself, which tells the handler what to run.
static void fmgr_info_other_lang(Oid functionId, FmgrInfo *finfo, Oid language)
{
    Oid handler;
    (void)functionId;
    if (fmgr_catalog_access->fetch_language_handler == nullptr ||
        !fmgr_catalog_access->fetch_language_handler(language, &handler))
        elog(ERROR, "cache lookup failed for language %u", language);

    // A temporary lookup of the handler; nothing but its address is kept.
    FmgrInfo plfinfo;
    fmgr_info(handler, &plfinfo);
    finfo->fn_addr = plfinfo.fn_addr;
    // A version-0 handler would need its adapter data in fn_extra, but that field belongs to the
    // called function here, so such handlers are refused.
    if (plfinfo.fn_extra != nullptr)
        elog(ERROR, "language %u has old-style handler", language);
}

/* ---- Lookup ---- */

void fmgr_info(Oid functionId, FmgrInfo *finfo)
{
    // Data attached to the FmgrInfo goes into the current context, so the FmgrInfo must not be
    // used after that context is reset. Use fmgr_info_cxt for a longer life.
    fmgr_info_cxt(functionId, finfo, CurrentMemoryContext);
}

void fmgr_info_cxt(Oid functionId, FmgrInfo *finfo, MemoryContext mcxt)
{
    fmgr_info_cxt_security(functionId, finfo, mcxt, false);
}

void fmgr_info_cxt_security(Oid functionId, FmgrInfo *finfo, MemoryContext mcxt,
                            bool ignore_security)
{
    // Stays invalid until the lookup has succeeded; after an ERROR part way the FmgrInfo can be
    // told from a finished one.
    finfo->fn_oid = InvalidOid;
    finfo->fn_extra = nullptr;
    finfo->fn_mcxt = mcxt;
    // Callers that know the calling expression set this after the lookup; until then the call-site
    // type functions answer InvalidOid.
    finfo->fn_expr = nullptr;

    const FmgrBuiltin *fbp = fmgr_isbuiltin(functionId);
    if (fbp != nullptr) {
        /* Built-ins are never security definers; no catalog access. */
        finfo->fn_nargs = fbp->nargs;
        finfo->fn_strict = fbp->strict;
        finfo->fn_retset = fbp->retset;
        finfo->fn_addr = fbp->func;
        finfo->fn_oid = functionId;
        return;
    }

    FmgrProcRow row;
    fetch_proc_row(functionId, &row);
    finfo->fn_nargs = row.pronargs;
    finfo->fn_strict = row.proisstrict;
    finfo->fn_retset = row.proretset;

    // fmgr_security_definer passes ignore_security to reach the real function; without it the
    // lookup would give the wrapper back and the call would recurse without end.
    if (row.prosecdef && !ignore_security) {
        finfo->fn_addr = fmgr_security_definer;
        // The wrapper repeats the lookup from this OID at its first call, so problems such as a
        // missing module show up then and not here.
        finfo->fn_oid = functionId;
        return;
    }

    switch (row.prolang) {
    case INTERNALlanguageId: {
        if (row.prosrc == nullptr)
            elog(ERROR, "null prosrc");
        // Only the address comes from the built-in row; argument count, strictness and
        // set-returning flag stay those of the catalog row.
        fbp = fmgr_lookupByName(row.prosrc);
        if (fbp == nullptr)
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
                            errmsg("internal function \"%s\" is not in internal lookup table",
                                   row.prosrc)));
        finfo->fn_addr = fbp->func;
        break;
    }
    case ClanguageId:
        fmgr_info_C_lang(functionId, finfo, &row);
        break;
    case SQLlanguageId:
        finfo->fn_addr = fmgr_sql;
        break;
    default:
        fmgr_info_other_lang(functionId, finfo, row.prolang);
        break;
    }
    // Set last, once no step can fail any more.
    finfo->fn_oid = functionId;
}

void fmgr_info_copy(FmgrInfo *dstinfo, FmgrInfo *srcinfo, MemoryContext destcxt)
{
    // A shallow copy: fn_expr still points at the source's expression tree.
    memcpy(dstinfo, srcinfo, sizeof(FmgrInfo));
    dstinfo->fn_mcxt = destcxt;
    if (dstinfo->fn_addr == fmgr_oldstyle) {
        /* The adapter's data describes the function, so it must travel along. */
        FmgrOldstyleExtra *fnextra = MemoryContextAlloc_object<FmgrOldstyleExtra>(destcxt);
        // The struct holds only a function pointer and flags, so a byte copy is complete.
        memcpy(fnextra, srcinfo->fn_extra, sizeof(FmgrOldstyleExtra));
        dstinfo->fn_extra = fnextra;
    } else {
        // Whatever the source cached is of unknown form and lives in its own context, so it is not
        // shared; null makes the function build its cache again.
        dstinfo->fn_extra = nullptr;
    }
}

/* ---- Old-style adapter ---- */

typedef Datum W; /* one plain word argument */

static Datum fmgr_oldstyle(ZQ_FUNCTION_ARGS)
{
    // The real function is known only through fn_extra, so the adapter cannot be called with a
    // null flinfo, as the DirectFunctionCall family does.
    if (fcinfo->flinfo == nullptr || fcinfo->flinfo->fn_extra == nullptr)
        elog(ERROR, "fmgr_oldstyle received NULL pointer");
    FmgrOldstyleExtra *fnextra = (FmgrOldstyleExtra *)fcinfo->flinfo->fn_extra;

    int n_arguments = fcinfo->nargs;
    bool isnull = false;
    // Null arguments are not detoasted, since their words hold no valid pointer. The others are
    // replaced in the call record itself, where the calls below read them.
    for (int i = 0; i < n_arguments; i++) {
        if (fcinfo->argnull[i])
            isnull = true;
        else if (fnextra->arg_toastable[i])
            fcinfo->arg[i] = PointerGetDatum(ZQ_DETOAST_DATUM(fcinfo->arg[i]));
    }
    // Plain words cannot carry nulls, so the result is preset to null if any argument is null. The
    // function is still called, and only the one-argument form can change the flag: with two
    // arguments (5, null) the result counts as null whatever is returned.
    fcinfo->isnull = isnull;

    // Each case casts this to a function type with exactly the number of words it passes.
    void *fp = (void *)fnextra->func;
    const Datum *a = fcinfo->arg;
    Datum returnValue;
    switch (n_arguments) {
    case 0:
        returnValue = ((W(*)(void))fp)();
        break;
    case 1:
        /* The one-argument form passes the shared null flag by reference. */
        returnValue = ((W(*)(W, bool *))fp)(a[0], &fcinfo->isnull);
        break;
    case 2:
        returnValue = ((W(*)(W, W))fp)(a[0], a[1]);
        break;
    case 3:
        returnValue = ((W(*)(W, W, W))fp)(a[0], a[1], a[2]);
        break;
    case 4:
        returnValue = ((W(*)(W, W, W, W))fp)(a[0], a[1], a[2], a[3]);
        break;
    case 5:
        returnValue = ((W(*)(W, W, W, W, W))fp)(a[0], a[1], a[2], a[3], a[4]);
        break;
    case 6:
        returnValue = ((W(*)(W, W, W, W, W, W))fp)(a[0], a[1], a[2], a[3], a[4], a[5]);
        break;
    case 7:
        returnValue = ((W(*)(W, W, W, W, W, W, W))fp)(a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
        break;
    case 8:
        returnValue =
            ((W(*)(W, W, W, W, W, W, W, W))fp)(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
        break;
    case 9:
        returnValue = ((W(*)(W, W, W, W, W, W, W, W, W))fp)(a[0], a[1], a[2], a[3], a[4], a[5],
                                                            a[6], a[7], a[8]);
        break;
    case 10:
        returnValue = ((W(*)(W, W, W, W, W, W, W, W, W, W))fp)(a[0], a[1], a[2], a[3], a[4], a[5],
                                                               a[6], a[7], a[8], a[9]);
        break;
    case 11:
        returnValue = ((W(*)(W, W, W, W, W, W, W, W, W, W, W))fp)(
            a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10]);
        break;
    case 12:
        returnValue = ((W(*)(W, W, W, W, W, W, W, W, W, W, W, W))fp)(
            a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11]);
        break;
    case 13:
        returnValue = ((W(*)(W, W, W, W, W, W, W, W, W, W, W, W, W))fp)(
            a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12]);
        break;
    case 14:
        returnValue = ((W(*)(W, W, W, W, W, W, W, W, W, W, W, W, W, W))fp)(
            a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13]);
        break;
    case 15:
        returnValue = ((W(*)(W, W, W, W, W, W, W, W, W, W, W, W, W, W, W))fp)(
            a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13],
            a[14]);
        break;
    case 16:
        returnValue = ((W(*)(W, W, W, W, W, W, W, W, W, W, W, W, W, W, W, W))fp)(
            a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13],
            a[14], a[15]);
        break;
    // Reached with 17 or more arguments, which the call record may hold but no case here can pass.
    default:
        ereport(ERROR, (errcode(ERRCODE_TOO_MANY_ARGUMENTS),
                        errmsg("function %u has too many arguments (%d, maximum is %d)",
                               fcinfo->flinfo->fn_oid, n_arguments, FUNC_MAX_ARGS_OLDSTYLE)));
        // Not reached, since ERROR throws; it gives returnValue a value on every path.
        returnValue = 0;
        break;
    }
    return returnValue;
}

/* ---- Security definer ---- */

static Datum fmgr_security_definer(ZQ_FUNCTION_ARGS)
{
    // Null at the first call through this FmgrInfo; later calls reuse the cache and skip the
    // catalog.
    FmgrSecdefCache *fcache = (FmgrSecdefCache *)fcinfo->flinfo->fn_extra;
    if (fcache == nullptr) {
        // In fn_mcxt, because the cache has to outlive this call.
        fcache = MemoryContextAllocZero_object<FmgrSecdefCache>(fcinfo->flinfo->fn_mcxt);
        fmgr_info_cxt_security(fcinfo->flinfo->fn_oid, &fcache->flinfo, fcinfo->flinfo->fn_mcxt,
                               true);
        // Passed on so that the real function can still ask for its call-site argument and result
        // types.
        fcache->flinfo.fn_expr = fcinfo->flinfo->fn_expr;
        FmgrProcRow row;
        // Read again for the owner, which an FmgrInfo does not carry.
        fetch_proc_row(fcinfo->flinfo->fn_oid, &row);
        fcache->userid = row.proowner;
        // Stored only when complete: if a lookup above raises ERROR, fn_extra is still null and
        // the next call starts over.
        fcinfo->flinfo->fn_extra = fcache;
    }

    FmgrInfo *save_flinfo = fcinfo->flinfo;
    Oid save_userid = GetUserId();
    Datum result = 0;

    ZQ_TRY();
    {
        // The real function must see its own FmgrInfo, or it would take this wrapper's cache in
        // fn_extra for its own.
        fcinfo->flinfo = &fcache->flinfo;
        SetUserId(fcache->userid);
        result = FunctionCallInvoke(fcinfo);
    }
    ZQ_CATCH();
    {
        // The catch point restores only the exception and context stacks. The call record and the
        // user ID must be put back by hand, or the caller would go on with the inner FmgrInfo and
        // the owner's identity.
        fcinfo->flinfo = save_flinfo;
        SetUserId(save_userid);
        ZQ_RE_THROW();
    }
    ZQ_END_TRY();

    // The same restoring on the normal path; the caller may use the call record again.
    fcinfo->flinfo = save_flinfo;
    SetUserId(save_userid);
    return result;
}

/* ---- Convenience calls ---- */

namespace
{

/*
 * Shared bodies of the call families: the arguments, none null, stored
 * straight into the call record.  (Going through an array of a run-time
 * length made the copy a string move, and through a fixed array a wide
 * reload of two narrow stores, either costing more than the rest of a
 * short call.)
 */
template <typename... Args>
void fill_args(FunctionCallInfoData *fcinfo, Args... args)
{
    // The comma fold runs left to right, so arguments land in order: for (7, 9), arg[0] is 7 and
    // arg[1] is 9, both marked not null.
    int i = 0;
    ((fcinfo->arg[i] = args, fcinfo->argnull[i] = false, i++), ...);
}

// Calls with a null flinfo, so it suits only functions that do without fn_extra, fn_mcxt and
// fn_expr. A null result becomes an ERROR because a bare Datum cannot express it.
template <typename... Args>
Datum call_direct(ZQFunction func, Args... args)
{
    FunctionCallInfoData fcinfo;
    InitFunctionCallInfoData(fcinfo, nullptr, (int16)sizeof...(Args), nullptr, nullptr);
    fill_args(&fcinfo, args...);
    Datum result = (*func)(&fcinfo);
    if (fcinfo.isnull)
        elog(ERROR, "function %p returned NULL", (void *)func);
    return result;
}

// The argument count is that of the call, not fn_nargs, and the two are not compared. fn_strict
// needs no test because no argument is null.
template <typename... Args>
Datum call_fmgr(FmgrInfo *flinfo, Args... args)
{
    FunctionCallInfoData fcinfo;
    InitFunctionCallInfoData(fcinfo, flinfo, (int16)sizeof...(Args), nullptr, nullptr);
    fill_args(&fcinfo, args...);
    Datum result = FunctionCallInvoke(&fcinfo);
    if (fcinfo.isnull)
        elog(ERROR, "function %u returned NULL", fcinfo.flinfo->fn_oid);
    return result;
}

// Repeats the whole lookup on each call; for repeated calls use fmgr_info once and then the
// FunctionCall family.
template <typename... Args>
Datum call_oid(Oid functionId, Args... args)
{
    FmgrInfo flinfo;
    fmgr_info(functionId, &flinfo);
    return call_fmgr(&flinfo, args...);
}

} // namespace

// Each list extends the one before: ARGS3 expands to "Datum arg1, Datum arg2, Datum arg3". The
// VALS lists must use the same names in the same order.
#define ARGS1 Datum arg1
#define ARGS2 ARGS1, Datum arg2
#define ARGS3 ARGS2, Datum arg3
#define ARGS4 ARGS3, Datum arg4
#define ARGS5 ARGS4, Datum arg5
#define ARGS6 ARGS5, Datum arg6
#define ARGS7 ARGS6, Datum arg7
#define ARGS8 ARGS7, Datum arg8
#define ARGS9 ARGS8, Datum arg9
#define VALS1 arg1
#define VALS2 VALS1, arg2
#define VALS3 VALS2, arg3
#define VALS4 VALS3, arg4
#define VALS5 VALS4, arg5
#define VALS6 VALS5, arg6
#define VALS7 VALS6, arg7
#define VALS8 VALS7, arg8
#define VALS9 VALS8, arg9

// N is pasted into names, so it must be a literal digit: a macro given here would be pasted
// unexpanded.
#define DEFINE_CALLS(N)                                                                            \
    Datum DirectFunctionCall##N(ZQFunction func, ARGS##N)                                          \
    {                                                                                              \
        return call_direct(func, VALS##N);                                                         \
    }                                                                                              \
    Datum FunctionCall##N(FmgrInfo *flinfo, ARGS##N)                                               \
    {                                                                                              \
        return call_fmgr(flinfo, VALS##N);                                                         \
    }                                                                                              \
    Datum OidFunctionCall##N(Oid functionId, ARGS##N)                                              \
    {                                                                                              \
        return call_oid(functionId, VALS##N);                                                      \
    }

// This line defines DirectFunctionCall1, FunctionCall1 and OidFunctionCall1.
DEFINE_CALLS(1)
DEFINE_CALLS(2)
DEFINE_CALLS(3)
DEFINE_CALLS(4)
DEFINE_CALLS(5)
DEFINE_CALLS(6)
DEFINE_CALLS(7)
DEFINE_CALLS(8)
DEFINE_CALLS(9)

char *fmgr(Oid procedureId, ...)
{
    FmgrInfo flinfo;
    FunctionCallInfoData fcinfo;

    fmgr_info(procedureId, &flinfo);
    // The number of arguments read comes from the function's definition, so the caller must pass
    // at least that many.
    int n_arguments = flinfo.fn_nargs;
    // Checked before the loop because arg and argnull are fixed arrays.
    if (n_arguments > FUNC_MAX_ARGS)
        ereport(ERROR, (errcode(ERRCODE_TOO_MANY_ARGUMENTS),
                        errmsg("function %u has too many arguments (%d, maximum is %d)",
                               flinfo.fn_oid, n_arguments, FUNC_MAX_ARGS)));
    InitFunctionCallInfoData(fcinfo, &flinfo, (int16)n_arguments, nullptr, nullptr);

    va_list pvar;
    va_start(pvar, procedureId);
    for (int i = 0; i < n_arguments; i++) {
        // Each argument is read as a pointer, so callers must pass pointer-sized values; a plain
        // int would be read with the wrong type.
        fcinfo.arg[i] = (Datum)va_arg(pvar, char *);
        fcinfo.argnull[i] = false;
    }
    va_end(pvar);

    Datum result = FunctionCallInvoke(&fcinfo);
    if (fcinfo.isnull)
        elog(ERROR, "function %u returned NULL", flinfo.fn_oid);
    // The result word is returned as a pointer even for a by-value type; the caller converts it
    // back.
    return (char *)result;
}

/* ---- Variable-length arguments ---- */

struct varlena *zq_detoast_datum(struct varlena *datum)
{
    // A plain value comes back as the same pointer, not a copy. Callers must not modify the
    // result, and can compare pointers to learn whether there is something new to free.
    if (VARATT_IS_EXTENDED(datum))
        return heap_tuple_untoast_attr(datum);
    return datum;
}

// For callers that want to change the value: a plain one is copied, and an extended one is
// returned as the detoaster built it, without a second copy.
struct varlena *zq_detoast_datum_copy(struct varlena *datum)
{
    if (VARATT_IS_EXTENDED(datum))
        return heap_tuple_untoast_attr(datum);
    // The size includes the length header, so the copy below is a complete value.
    Size len = VARSIZE(datum);
    struct varlena *result = palloc_sized<struct varlena>(len);
    memcpy(result, datum, len);
    return result;
}

struct varlena *zq_detoast_datum_slice(struct varlena *datum, int32 first, int32 count)
{
    // Plain values are not sorted out first; the slice function gets either kind.
    return heap_tuple_untoast_attr_slice(datum, first, count);
}

/* ---- Call-site type information ----
 *
 * The answer comes from the calling expression's node tree; 0 when it
 * cannot be told, which callers treat as "unknown".
 */

Oid get_call_expr_argtype(struct Node *expr, int argnum)
{
    if (expr == nullptr || argnum < 0)
        return InvalidOid;
    List *args;
    // IS DISTINCT FROM and NULLIF nodes are read as OpExpr, which relies on the three sharing one
    // layout.
    switch (nodeTag(expr)) {
    case T_FuncExpr: args = ((FuncExpr *)expr)->args; break;
    case T_OpExpr:
    case T_DistinctExpr:
    case T_NullIfExpr: args = ((OpExpr *)expr)->args; break;
    case T_ScalarArrayOpExpr: args = ((ScalarArrayOpExpr *)expr)->args; break;
    default: return InvalidOid;
    }
    // argnum counts from 0, so with two arguments 0 and 1 are valid and 2 is already out of range.
    if (argnum >= list_length(args))
        return InvalidOid;
    // For int4 = ANY (int4[]) argument 1 first gives int4[], and the step below turns that into
    // int4, the type the operator really receives.
    Oid argtype = exprType((Node *)list_nth(args, argnum));
    /* The array operand of op ANY/ALL stands for its elements. */
    if (IsA(expr, ScalarArrayOpExpr) && argnum == 1)
        argtype = get_element_type(argtype);
    return argtype;
}

Oid get_fn_expr_rettype(FmgrInfo *flinfo)
{
    // flinfo is null under the DirectFunctionCall family, and fn_expr is null unless someone set
    // it after the lookup.
    if (flinfo == nullptr || flinfo->fn_expr == nullptr)
        return InvalidOid;
    return exprType(flinfo->fn_expr);
}

Oid get_fn_expr_argtype(FmgrInfo *flinfo, int argnum)
{
    if (flinfo == nullptr || flinfo->fn_expr == nullptr)
        return InvalidOid;
    // Out-of-range argument numbers and other node types are handled there, also by InvalidOid.
    return get_call_expr_argtype(flinfo->fn_expr, argnum);
}
