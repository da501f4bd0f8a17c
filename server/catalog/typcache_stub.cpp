/*
 * Least version of the type cache, until operator classes and the catalog
 * caches exist: entries come from the compiled-in zq_type rows, and the
 * equality and comparison functions from the table of built-in ones
 * compiled beside them (catalog_typetab.h).  Operator OIDs and operator
 * classes stay 0: only the two function lookups (flags 0x10 and 0x20) are
 * answered.  Row descriptors (flag 0x40) exist for the row types of the
 * catalogs whose columns are compiled in (catalog_schema.h), without the oid
 * slot; no anonymous record type is ever registered.  Entries are made once
 * per type in CacheMemoryContext and kept for the life of the process, like
 * the real ones.
 */
#include "server/catalog/typcache.h"

#include "server/catalog/catalog_oids.h"
#include "server/catalog/catalog_schema.h"
#include "server/catalog/catalog_typetab.h"
#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/types/format_type.h"

static const Oid RECORD_TYPE = 2249;

/* One slot per compiled-in row, in the table's order. */
static TypeCacheEntry **type_cache_slots = nullptr;

static void ensure_cache_memory(void)
{
    if (CacheMemoryContext == nullptr)
        CacheMemoryContext =
            AllocSetContextCreate(TopMemoryContext, "CacheMemoryContext", ALLOCSET_DEFAULT_MINSIZE,
                                  ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
}

static TypeCacheEntry *make_entry(const BuiltinTypeRow *row)
{
    if (!row->typisdefined)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("type \"%s\" is only a shell", row->typname)));
    TypeCacheEntry *entry =
        (TypeCacheEntry *)MemoryContextAllocZero(CacheMemoryContext, sizeof(TypeCacheEntry));
    entry->typeId = row->oid;
    entry->typlen = row->typlen;
    entry->typbyval = row->typbyval;
    entry->typalign = row->typalign;
    entry->typtype = row->typtype;
    entry->typrelid = row->typrelid;
    return entry;
}

/* The compiled-in descriptor of a catalog's row type, or null. */
static TupleDesc compiled_row_desc(Oid typrelid, Oid type_id)
{
    static const struct {
        Oid relid;
        const FormData_zq_attribute *columns;
        int natts;
    } catalogs[] = {
        {ZQ_TYPE_RELATION_ID, Schema_zq_type, Natts_zq_type},
        {ZQ_ATTRIBUTE_RELATION_ID, Schema_zq_attribute, Natts_zq_attribute},
        {ZQ_PROC_RELATION_ID, Schema_zq_proc, Natts_zq_proc},
        {ZQ_CLASS_RELATION_ID, Schema_zq_class, Natts_zq_class},
    };
    for (const auto &c : catalogs) {
        if (c.relid != typrelid)
            continue;
        MemoryContext old = MemoryContextSwitchTo(CacheMemoryContext);
        TupleDesc desc = CreateTemplateTupleDesc(c.natts, false);
        MemoryContextSwitchTo(old);
        for (int i = 0; i < c.natts; i++)
            *desc->attrs[i] = c.columns[i];
        desc->tdtypeid = type_id;
        return desc;
    }
    return nullptr;
}

TypeCacheEntry *lookup_type_cache(Oid type_id, int flags)
{
    const BuiltinTypeRow *row = builtin_type_row(type_id);
    if (row == nullptr)
        elog(ERROR, "cache lookup failed for type %u", type_id);
    ensure_cache_memory();
    if (type_cache_slots == nullptr)
        type_cache_slots = (TypeCacheEntry **)MemoryContextAllocZero(
            CacheMemoryContext, sizeof(TypeCacheEntry *) * builtin_type_count);
    TypeCacheEntry *&slot = type_cache_slots[row - builtin_type_rows];
    if (slot == nullptr)
        slot = make_entry(row);
    TypeCacheEntry *entry = slot;

    if ((flags & (TYPECACHE_WANT_CMP | TYPECACHE_WANT_CMP_INFO)) && entry->cmpProc == InvalidOid)
        entry->cmpProc = row->cmpproc;
    if ((flags & TYPECACHE_WANT_EQ_INFO) && entry->eqOperatorInfo.fn_oid == InvalidOid &&
        OidIsValid(row->eqproc))
        fmgr_info_cxt(row->eqproc, &entry->eqOperatorInfo, CacheMemoryContext);
    if ((flags & TYPECACHE_WANT_CMP_INFO) && entry->cmpProcInfo.fn_oid == InvalidOid &&
        OidIsValid(entry->cmpProc))
        fmgr_info_cxt(entry->cmpProc, &entry->cmpProcInfo, CacheMemoryContext);
    if ((flags & TYPECACHE_WANT_ROWDESC) && entry->tupleDesc == nullptr && entry->typtype == 'c') {
        if (!OidIsValid(entry->typrelid))
            elog(ERROR, "invalid typrelid for composite type %u", type_id);
        entry->tupleDesc = compiled_row_desc(entry->typrelid, type_id);
    }
    return entry;
}

TupleDesc lookup_rowtype_tupdesc(Oid type_id, int32 typmod)
{
    return lookup_rowtype_tupdesc_noerror(type_id, typmod, false);
}

TupleDesc lookup_rowtype_tupdesc_noerror(Oid type_id, int32 typmod, bool noError)
{
    if (type_id == RECORD_TYPE) {
        (void)typmod;
        if (noError)
            return nullptr;
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("record type has not been registered")));
    }
    TypeCacheEntry *entry = lookup_type_cache(type_id, TYPECACHE_WANT_ROWDESC);
    if (entry->tupleDesc == nullptr && !noError)
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("type %s is not composite", format_type_be(type_id))));
    return entry->tupleDesc;
}
