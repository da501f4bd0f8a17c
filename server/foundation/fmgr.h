/*
 * The function manager: one calling convention for every SQL-callable
 * function.
 *
 * A callee receives a FunctionCallInfo (arguments, their null flags, a slot
 * for the result's null flag) and returns one Datum.  Callers look a function
 * up once by OID into an FmgrInfo and reuse it for every call:
 *
 *     FmgrInfo finfo;
 *     fmgr_info(F_INT4PL, &finfo);
 *     Datum sum = FunctionCall2(&finfo, Int32GetDatum(1), Int32GetDatum(2));
 *
 * A built-in function is written as
 *
 *     Datum int4pl(ZQ_FUNCTION_ARGS)
 *     {
 *         int32 a = ZQ_GETARG_INT32(0);
 *         int32 b = ZQ_GETARG_INT32(1);
 *         ZQ_RETURN_INT32(a + b);
 *     }
 *
 * and gets a row in server/catalog/data/zq_proc.dat (language internal, the C
 * name in prosrc), from which fmgr_builtins is generated.  A C function in a
 * loadable module also declares ZQ_FUNCTION_INFO_V1(name) so that the server
 * finds its info function "zq_finfo_<name>"; without one it is called with
 * the old convention (plain word arguments, see fmgr_oldstyle).
 *
 * Strict functions are not called with null arguments by the executor; a
 * non-strict one tests ZQ_ARGISNULL(n) before fetching argument n.  A
 * function returns SQL null with ZQ_RETURN_NULL().
 */
#ifndef ZQ_FOUNDATION_FMGR_H
#define ZQ_FOUNDATION_FMGR_H

#include "server/foundation/c.h"
#include "server/foundation/palloc.h"

struct Node;

/* The most arguments any function may have. */
#define FUNC_MAX_ARGS 100

typedef struct FunctionCallInfoData *FunctionCallInfo;
typedef Datum (*ZQFunction)(FunctionCallInfo fcinfo);

/* A looked-up function.  Owned by the caller, often embedded in a longer
 * lived structure; fn_mcxt is where the callee keeps its cross-call cache. */
typedef struct FmgrInfo {
    ZQFunction fn_addr;    /* entry point to call with a FunctionCallInfo */
    Oid fn_oid;            /* 0 until the lookup completes */
    int16 fn_nargs;        /* number of input arguments */
    bool fn_strict;        /* null argument gives null result without a call */
    bool fn_retset;        /* returns a set */
    void *fn_extra;        /* callee's cache (null after lookup) */
    MemoryContext fn_mcxt; /* context of fn_extra: where the FmgrInfo lives */
    struct Node *fn_expr;  /* calling expression, for polymorphic functions */
} FmgrInfo;

/* One call. */
typedef struct FunctionCallInfoData {
    FmgrInfo *flinfo;        /* null for direct calls */
    struct Node *context;    /* trigger, aggregate or other call context */
    struct Node *resultinfo; /* set-returning calls: a SetResultInfo */
    bool isnull;             /* set by the callee for a null result */
    int16 nargs;
    Datum arg[FUNC_MAX_ARGS];
    bool argnull[FUNC_MAX_ARGS];
} FunctionCallInfoData;

/* ---- Lookup ---- */

void fmgr_info(Oid functionId, FmgrInfo *finfo);
void fmgr_info_cxt(Oid functionId, FmgrInfo *finfo, MemoryContext mcxt);
void fmgr_info_cxt_security(Oid functionId, FmgrInfo *finfo, MemoryContext mcxt,
                            bool ignore_security);
void fmgr_info_copy(FmgrInfo *dstinfo, FmgrInfo *srcinfo, MemoryContext destcxt);
/* OID of the built-in function with this C name, 0 when none. */
Oid fmgr_internal_function(const char *proname);
/* Whether a looked-up function is called straight at the entry point of
 * one of the built-in functions (language internal, no wrapper). */
bool fmgr_calls_builtin(const FmgrInfo *finfo);

/* Initialises a call record for a call through flinfo with nargs arguments
 * (argument values and null flags are left to the caller). */
#define InitFunctionCallInfoData(Fcinfo, Flinfo, Nargs, Context, Resultinfo)                       \
    do {                                                                                           \
        (Fcinfo).flinfo = (Flinfo);                                                                \
        (Fcinfo).context = (Context);                                                              \
        (Fcinfo).resultinfo = (Resultinfo);                                                        \
        (Fcinfo).isnull = false;                                                                   \
        (Fcinfo).nargs = (Nargs);                                                                  \
    } while (0)

/* Calls the looked-up function with a prepared record. */
#define FunctionCallInvoke(fcinfo) ((*(fcinfo)->flinfo->fn_addr)(fcinfo))

/* ---- Writing a function ---- */

#define ZQ_FUNCTION_ARGS FunctionCallInfo fcinfo
#define ZQ_NARGS() (fcinfo->nargs)
#define ZQ_ARGISNULL(n) (fcinfo->argnull[n])

/* Variable-length arguments may be compressed or stored out of line; these
 * return a plain (possibly copied) value. */
struct varlena *zq_detoast_datum(struct varlena *datum);
struct varlena *zq_detoast_datum_copy(struct varlena *datum);
struct varlena *zq_detoast_datum_slice(struct varlena *datum, int32 first, int32 count);

#define ZQ_DETOAST_DATUM(datum) zq_detoast_datum((struct varlena *)DatumGetPointer(datum))
#define ZQ_DETOAST_DATUM_COPY(datum) zq_detoast_datum_copy((struct varlena *)DatumGetPointer(datum))
#define ZQ_DETOAST_DATUM_SLICE(datum, f, c)                                                        \
    zq_detoast_datum_slice((struct varlena *)DatumGetPointer(datum), (int32)(f), (int32)(c))
/* Frees the detoasted copy of argument n if one was made. */
#define ZQ_FREE_IF_COPY(ptr, n)                                                                    \
    do {                                                                                           \
        if ((Pointer)(ptr) != ZQ_GETARG_POINTER(n))                                                \
            pfree(ptr);                                                                            \
    } while (0)

#define ZQ_GETARG_DATUM(n) (fcinfo->arg[n])
#define ZQ_GETARG_INT32(n) DatumGetInt32(ZQ_GETARG_DATUM(n))
#define ZQ_GETARG_UINT32(n) DatumGetUInt32(ZQ_GETARG_DATUM(n))
#define ZQ_GETARG_INT16(n) DatumGetInt16(ZQ_GETARG_DATUM(n))
#define ZQ_GETARG_UINT16(n) DatumGetUInt16(ZQ_GETARG_DATUM(n))
#define ZQ_GETARG_CHAR(n) DatumGetChar(ZQ_GETARG_DATUM(n))
#define ZQ_GETARG_BOOL(n) DatumGetBool(ZQ_GETARG_DATUM(n))
#define ZQ_GETARG_OID(n) DatumGetObjectId(ZQ_GETARG_DATUM(n))
#define ZQ_GETARG_POINTER(n) DatumGetPointer(ZQ_GETARG_DATUM(n))
#define ZQ_GETARG_CSTRING(n) DatumGetCString(ZQ_GETARG_DATUM(n))
#define ZQ_GETARG_NAME(n) DatumGetName(ZQ_GETARG_DATUM(n))
#define ZQ_GETARG_FLOAT4(n) DatumGetFloat4(ZQ_GETARG_DATUM(n))
#define ZQ_GETARG_FLOAT8(n) DatumGetFloat8(ZQ_GETARG_DATUM(n))
#define ZQ_GETARG_INT64(n) DatumGetInt64(ZQ_GETARG_DATUM(n))
/* Plain (detoasted) variable-length arguments. */
#define ZQ_GETARG_VARLENA_P(n) ZQ_DETOAST_DATUM(ZQ_GETARG_DATUM(n))
#define ZQ_GETARG_TEXT_P(n) ((text *)ZQ_GETARG_VARLENA_P(n))
#define ZQ_GETARG_BYTEA_P(n) ((bytea *)ZQ_GETARG_VARLENA_P(n))
/* Copies that the function may scribble on. */
#define ZQ_GETARG_TEXT_P_COPY(n) ((text *)ZQ_DETOAST_DATUM_COPY(ZQ_GETARG_DATUM(n)))
#define ZQ_GETARG_BYTEA_P_COPY(n) ((bytea *)ZQ_DETOAST_DATUM_COPY(ZQ_GETARG_DATUM(n)))

#define ZQ_RETURN_NULL()                                                                           \
    do {                                                                                           \
        fcinfo->isnull = true;                                                                     \
        return (Datum)0;                                                                           \
    } while (0)
#define ZQ_RETURN_VOID() return (Datum)0
#define ZQ_RETURN_DATUM(x) return (x)
#define ZQ_RETURN_INT32(x) return Int32GetDatum(x)
#define ZQ_RETURN_UINT32(x) return UInt32GetDatum(x)
#define ZQ_RETURN_INT16(x) return Int16GetDatum(x)
#define ZQ_RETURN_CHAR(x) return CharGetDatum(x)
#define ZQ_RETURN_BOOL(x) return BoolGetDatum(x)
#define ZQ_RETURN_OID(x) return ObjectIdGetDatum(x)
#define ZQ_RETURN_POINTER(x) return PointerGetDatum(x)
#define ZQ_RETURN_CSTRING(x) return CStringGetDatum(x)
#define ZQ_RETURN_NAME(x) return NameGetDatum(x)
#define ZQ_RETURN_FLOAT4(x) return Float4GetDatum(x)
#define ZQ_RETURN_FLOAT8(x) return Float8GetDatum(x)
#define ZQ_RETURN_INT64(x) return Int64GetDatum(x)
#define ZQ_RETURN_TEXT_P(x) ZQ_RETURN_POINTER(x)
#define ZQ_RETURN_BYTEA_P(x) ZQ_RETURN_POINTER(x)

/* Variable-length value helpers.  The length word counts itself; its top
 * two bits flag an out-of-line or compressed value.  A value of a type
 * declared with char or short alignment sits at any byte offset in a row or
 * an array, so the word is read and written with memcpy (one load or store
 * on x86-64, varlena_header in c.h) and never through the struct's aligned
 * field. */
#define VARSIZE(PTR) (varlena_header(PTR) & 0x3FFFFFFF)
#define SET_VARSIZE(PTR, len) varlena_set_header((PTR), (uint32)(len))
#define VARDATA(PTR) ((char *)(PTR) + VARHDRSZ)
#define VARATT_IS_EXTENDED(PTR) ((varlena_header(PTR) & 0xC0000000) != 0)

/* ---- Loadable modules: info functions ---- */

/* What a module function's info function reports. */
typedef struct {
    int api_version; /* 0: old-style word arguments; 1: FunctionCallInfo */
} Zq_finfo_record;

typedef const Zq_finfo_record *(*ZQFInfoFunction)(void);

/* The info record of a loaded module's function (convention 0 when the
 * module declares none). */
const Zq_finfo_record *fetch_finfo_record(void *filehandle, const char *funcname);

/* Declares name's info function "zq_finfo_<name>" (convention 1) and the
 * function itself with C linkage, so that the server finds both by name. */
#define ZQ_FUNCTION_INFO_V1(funcname)                                                              \
    extern "C" const Zq_finfo_record *zq_finfo_##funcname(void);                                   \
    extern "C" Datum funcname(ZQ_FUNCTION_ARGS);                                                   \
    extern "C" const Zq_finfo_record *zq_finfo_##funcname(void)                                    \
    {                                                                                              \
        static const Zq_finfo_record my_finfo = {1};                                               \
        return &my_finfo;                                                                          \
    }

/* ---- Convenience calls (no null arguments, no null result) ---- */

Datum DirectFunctionCall1(ZQFunction func, Datum arg1);
Datum DirectFunctionCall2(ZQFunction func, Datum arg1, Datum arg2);
Datum DirectFunctionCall3(ZQFunction func, Datum arg1, Datum arg2, Datum arg3);
Datum DirectFunctionCall4(ZQFunction func, Datum arg1, Datum arg2, Datum arg3, Datum arg4);
Datum DirectFunctionCall5(ZQFunction func, Datum arg1, Datum arg2, Datum arg3, Datum arg4,
                          Datum arg5);
Datum DirectFunctionCall6(ZQFunction func, Datum arg1, Datum arg2, Datum arg3, Datum arg4,
                          Datum arg5, Datum arg6);
Datum DirectFunctionCall7(ZQFunction func, Datum arg1, Datum arg2, Datum arg3, Datum arg4,
                          Datum arg5, Datum arg6, Datum arg7);
Datum DirectFunctionCall8(ZQFunction func, Datum arg1, Datum arg2, Datum arg3, Datum arg4,
                          Datum arg5, Datum arg6, Datum arg7, Datum arg8);
Datum DirectFunctionCall9(ZQFunction func, Datum arg1, Datum arg2, Datum arg3, Datum arg4,
                          Datum arg5, Datum arg6, Datum arg7, Datum arg8, Datum arg9);

Datum FunctionCall1(FmgrInfo *flinfo, Datum arg1);
Datum FunctionCall2(FmgrInfo *flinfo, Datum arg1, Datum arg2);
Datum FunctionCall3(FmgrInfo *flinfo, Datum arg1, Datum arg2, Datum arg3);
Datum FunctionCall4(FmgrInfo *flinfo, Datum arg1, Datum arg2, Datum arg3, Datum arg4);
Datum FunctionCall5(FmgrInfo *flinfo, Datum arg1, Datum arg2, Datum arg3, Datum arg4, Datum arg5);
Datum FunctionCall6(FmgrInfo *flinfo, Datum arg1, Datum arg2, Datum arg3, Datum arg4, Datum arg5,
                    Datum arg6);
Datum FunctionCall7(FmgrInfo *flinfo, Datum arg1, Datum arg2, Datum arg3, Datum arg4, Datum arg5,
                    Datum arg6, Datum arg7);
Datum FunctionCall8(FmgrInfo *flinfo, Datum arg1, Datum arg2, Datum arg3, Datum arg4, Datum arg5,
                    Datum arg6, Datum arg7, Datum arg8);
Datum FunctionCall9(FmgrInfo *flinfo, Datum arg1, Datum arg2, Datum arg3, Datum arg4, Datum arg5,
                    Datum arg6, Datum arg7, Datum arg8, Datum arg9);

Datum OidFunctionCall1(Oid functionId, Datum arg1);
Datum OidFunctionCall2(Oid functionId, Datum arg1, Datum arg2);
Datum OidFunctionCall3(Oid functionId, Datum arg1, Datum arg2, Datum arg3);
Datum OidFunctionCall4(Oid functionId, Datum arg1, Datum arg2, Datum arg3, Datum arg4);
Datum OidFunctionCall5(Oid functionId, Datum arg1, Datum arg2, Datum arg3, Datum arg4, Datum arg5);
Datum OidFunctionCall6(Oid functionId, Datum arg1, Datum arg2, Datum arg3, Datum arg4, Datum arg5,
                       Datum arg6);
Datum OidFunctionCall7(Oid functionId, Datum arg1, Datum arg2, Datum arg3, Datum arg4, Datum arg5,
                       Datum arg6, Datum arg7);
Datum OidFunctionCall8(Oid functionId, Datum arg1, Datum arg2, Datum arg3, Datum arg4, Datum arg5,
                       Datum arg6, Datum arg7, Datum arg8);
Datum OidFunctionCall9(Oid functionId, Datum arg1, Datum arg2, Datum arg3, Datum arg4, Datum arg5,
                       Datum arg6, Datum arg7, Datum arg8, Datum arg9);

/* Calls a function with as many pointer-sized arguments as it takes (the
 * count comes from the catalog); for callers that cannot name the arity. */
char *fmgr(Oid procedureId, ...);

/* ---- Call-site type information (polymorphic functions) ---- */

Oid get_fn_expr_rettype(FmgrInfo *flinfo);
Oid get_fn_expr_argtype(FmgrInfo *flinfo, int argnum);
Oid get_call_expr_argtype(struct Node *expr, int argnum);

/* ---- Catalog access used by the lookup ----
 *
 * What the function manager needs of a function's catalog row.  The
 * catalog caches fill it (FmgrCatalogAccess); until they exist only
 * built-in functions can be looked up, and everything else fails with
 * "cache lookup failed for function %u".
 */
typedef struct FmgrProcRow {
    int16 pronargs;
    bool proisstrict;
    bool proretset;
    bool prosecdef;
    Oid prolang;
    Oid proowner;
    const char *prosrc; /* null when the column is null */
    const char *probin; /* null when the column is null */
    Oid proargtypes[FUNC_MAX_ARGS];
    TransactionId xmin; /* row version, to notice a replaced definition */
    CommandId cmin;
} FmgrProcRow;

typedef struct FmgrCatalogAccess {
    /* Fills row for the function; false when there is no such function. */
    bool (*fetch_proc)(Oid functionId, FmgrProcRow *row);
    /* The call handler of a language; false when there is no such language. */
    bool (*fetch_language_handler)(Oid languageId, Oid *handler);
    /* Storage letter of a type ('p' plain, 'x', 'e', 'm'). */
    char (*get_typstorage)(Oid typeId);
} FmgrCatalogAccess;

extern const FmgrCatalogAccess *fmgr_catalog_access;

/* ---- Loadable modules (dfmgr.cpp) ---- */

/* Setting dynamic_library_path and the installation's module directory. */
extern char *Dynamic_library_path;
extern char pkglib_path[];

ZQFunction load_external_function(const char *filename, const char *funcname, bool signalNotFound,
                                  void **filehandle);
ZQFunction lookup_external_function(void *filehandle, const char *funcname);
void load_file(const char *filename);

/* Forgets every cached C-function lookup (a module was reloaded). */
void clear_external_function_hash(void *filehandle);

#endif
