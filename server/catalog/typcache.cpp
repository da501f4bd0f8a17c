/*
 * The type cache and the registry of anonymous record types (see
 * typcache.h).
 *
 * An entry's operators come from the type's default B-tree operator class
 * (equality strategy 3, less-than 1, greater-than 5, comparison support
 * procedure 1), or, for a type with only a default hash class, its
 * equality operator from that class (strategy 1).  Found operators and
 * functions stay for the life of the process; only the row descriptor of a
 * composite type is forgotten (flush_rowtype_cache) when the relation
 * cache replaces or frees it, since it is the relation cache's own.
 *
 * A process without catalog caches (CacheInitialized false) fills entries
 * from the compiled-in zq_type rows: the equality and comparison functions
 * listed beside them, no operators, and row descriptors only for the row
 * types of the catalogs compiled into the server.
 */
#include "server/catalog/typcache.h"

#include <cstring>

#include "server/access/heap/heapam.h"
#include "server/catalog/catalog_ids.h"
#include "server/catalog/catalog_schema.h"
#include "server/catalog/catalog_typetab.h"
#include "server/catalog/catcache.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/syscache.h"
#include "server/commands/indexcmds.h"
#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/foundation/palloc_typed.h"
#include "server/nodes/list.h"
#include "server/types/format_type.h"

namespace
{

/* Strategies of the B-tree and hash operator classes. */
constexpr int16 kBtreeLessStrategy = 1;
constexpr int16 kBtreeEqualStrategy = 3;
constexpr int16 kBtreeGreaterStrategy = 5;
constexpr int16 kHashEqualStrategy = 1;
// A support procedure number, not a strategy: it goes to get_opclass_proc, while the strategies
// above go to get_opclass_member.
constexpr int16 kBtreeOrderProc = 1;

/* Registry keys: the types of a descriptor's first 16 columns. */
constexpr int kRecordKeyTypes = 16;

// Type OID to TypeCacheEntry, created by the first lookup_type_cache. Entries are not removed, so
// callers may keep the returned pointer.
DynaHashTable *TypeCacheHash = nullptr;

// One bucket of registered record descriptors. Types beyond column 16 are not in the key, so two
// 20-column records that differ only in column 18 share an entry and are told apart by
// equalTupleDescs.
typedef struct RecordCacheEntry {
    Oid hashkey[kRecordKeyTypes]; /* key */
    List *tupdescs;               /* registered descriptors sharing the key */
} RecordCacheEntry;

DynaHashTable *RecordCacheHash = nullptr;
// Indexed by typmod; points to the same descriptors as the lists in RecordCacheHash, so one copy
// serves both ways of finding it.
TupleDesc *RecordCacheArray = nullptr;
int32 RecordCacheArrayLen = 0;
// The next typmod to give out and also the number of filled array slots. It only grows, so a
// typmod keeps its meaning for the life of the process.
int32 NextRecordTypmod = 0;

DynaHashTable *CreateOidTable(const char *name, Size entrysize)
{
    // Must come before the parameters are filled in, since hcxt takes the value of
    // CacheMemoryContext at that moment.
    CreateCacheMemoryContext();
    DynaHashParams ctl = {};
    ctl.keysize = sizeof(Oid);
    ctl.entrysize = entrysize;
    ctl.hash = oid_hash;
    ctl.hcxt = CacheMemoryContext;
    return hash_create(name, 64, &ctl, HASHFLAG_ELEM | HASHFLAG_FUNCTION | HASHFLAG_CONTEXT);
}

/* A new zeroed entry for the type with its zq_type properties; ERROR for a
 * missing or shell type. */
TypeCacheEntry *CreateEntry(Oid type_id)
{
    FormData_zq_type form;
    if (CacheInitialized) {
        HeapTuple tp = SearchSysCache(CACHE_TYPE_BY_OID, ObjectIdGetDatum(type_id), 0, 0, 0);
        if (!HeapTupleIsValid(tp))
            elog(ERROR, "cache lookup failed for type %u", type_id);
        // The fixed part is copied out so that the cache reference can be released before the
        // checks below, which may raise an error.
        memcpy(&form, GETSTRUCT(tp), sizeof(form));
        ReleaseSysCache(tp);
    } else {
        const BuiltinTypeRow *row = builtin_type_row(type_id);
        if (row == nullptr)
            elog(ERROR, "cache lookup failed for type %u", type_id);
        memset(&form, 0, sizeof(form));
        // The struct was zeroed and at most NAMEDATALEN - 1 bytes are copied, so the name stays
        // terminated even when it is cut short.
        strncpy(NameStr(form.typname), row->typname, NAMEDATALEN - 1);
        form.typisdefined = row->typisdefined;
        form.typlen = row->typlen;
        form.typbyval = row->typbyval;
        form.typalign = row->typalign;
        form.typtype = row->typtype;
        form.typrelid = row->typrelid;
    }
    if (!form.typisdefined)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("type \"%s\" is only a shell", NameStr(form.typname))));
    bool found;
    // The entry is made only after the type has been found and checked. Entering it earlier would
    // leave a half-filled entry behind an ERROR, and the next lookup would take it for a good one.
    auto *typentry =
        (TypeCacheEntry *)hash_search(TypeCacheHash, &type_id, HASHACTION_ENTER, &found);
    Assert(!found);
    // A new hash entry holds undefined bytes apart from its key, and the steps that fill it later
    // take zero to mean not looked up yet. The clearing wipes the key as well, so the type id is
    // written back next.
    memset(typentry, 0, sizeof(TypeCacheEntry));
    typentry->typeId = type_id;
    typentry->typlen = form.typlen;
    typentry->typbyval = form.typbyval;
    typentry->typalign = form.typalign;
    typentry->typtype = form.typtype;
    typentry->typrelid = form.typrelid;
    return typentry;
}

/* Operators and the comparison function from the default operator
 * classes. */
void FillOperators(TypeCacheEntry *typentry, int flags)
{
    constexpr int kOperatorFlags = TYPECACHE_WANT_EQ | TYPECACHE_WANT_LT | TYPECACHE_WANT_GT |
                                   TYPECACHE_WANT_CMP | TYPECACHE_WANT_EQ_INFO |
                                   TYPECACHE_WANT_CMP_INFO;
    // A B-tree class, once found, is not looked up again. While there is none, each call that
    // wants an operator asks again, so a default class that appears later is picked up.
    if ((flags & kOperatorFlags) && typentry->btreeOpclass == InvalidOid) {
        typentry->btreeOpclass = GetDefaultOpClass(typentry->typeId, BTREE_AM_OID);
        if (OidIsValid(typentry->btreeOpclass)) {
            /* An equality operator taken from a hash class gives way. */
            typentry->eqOperator = InvalidOid;
            // Clearing the function id as well makes the step below load the function of the new
            // operator; otherwise operator and function could come from different classes.
            typentry->eqOperatorInfo.fn_oid = InvalidOid;
        } else if (typentry->hashOpclass == InvalidOid) {
            // Tried only when there is no B-tree class, and it can supply equality alone. For such
            // a type the less-than and greater-than operators and the comparison function stay 0,
            // which callers must be ready for.
            typentry->hashOpclass = GetDefaultOpClass(typentry->typeId, HASH_AM_OID);
        }
    }
    // Asking for the function information also resolves the operator, because the function is
    // reached through it. The B-tree member is preferred, and the hash member is used only if that
    // gives nothing.
    if ((flags & (TYPECACHE_WANT_EQ | TYPECACHE_WANT_EQ_INFO)) &&
        typentry->eqOperator == InvalidOid) {
        if (OidIsValid(typentry->btreeOpclass))
            typentry->eqOperator =
                get_opclass_member(typentry->btreeOpclass, InvalidOid, kBtreeEqualStrategy);
        if (typentry->eqOperator == InvalidOid && OidIsValid(typentry->hashOpclass))
            typentry->eqOperator =
                get_opclass_member(typentry->hashOpclass, InvalidOid, kHashEqualStrategy);
    }
    if ((flags & TYPECACHE_WANT_LT) && typentry->ltOperator == InvalidOid &&
        OidIsValid(typentry->btreeOpclass))
        typentry->ltOperator =
            get_opclass_member(typentry->btreeOpclass, InvalidOid, kBtreeLessStrategy);
    if ((flags & TYPECACHE_WANT_GT) && typentry->gtOperator == InvalidOid &&
        OidIsValid(typentry->btreeOpclass))
        typentry->gtOperator =
            get_opclass_member(typentry->btreeOpclass, InvalidOid, kBtreeGreaterStrategy);
    // Only the procedure's OID is settled here; lookup_type_cache loads its call information
    // afterwards, in one step shared with the path without catalogs.
    if ((flags & (TYPECACHE_WANT_CMP | TYPECACHE_WANT_CMP_INFO)) &&
        typentry->cmpProc == InvalidOid && OidIsValid(typentry->btreeOpclass))
        typentry->cmpProc = get_opclass_proc(typentry->btreeOpclass, InvalidOid, kBtreeOrderProc);

    if ((flags & TYPECACHE_WANT_EQ_INFO) && typentry->eqOperatorInfo.fn_oid == InvalidOid &&
        OidIsValid(typentry->eqOperator)) {
        // An operator may have no function behind it; the information then stays unset and callers
        // see fn_oid 0.
        Oid eq_opr_func = (Oid)get_opcode(typentry->eqOperator);
        if (OidIsValid(eq_opr_func))
            fmgr_info_cxt(eq_opr_func, &typentry->eqOperatorInfo, CacheMemoryContext);
    }
}

/* Without catalogs: the functions listed beside the compiled-in rows. */
void FillBuiltinFunctions(TypeCacheEntry *typentry, int flags)
{
    // Not tested for null: without catalogs CreateEntry found this same row when it made the
    // entry, or raised an ERROR.
    const BuiltinTypeRow *row = builtin_type_row(typentry->typeId);
    // Only unset fields are filled, and the entry stays in use once the catalogs are available, so
    // a procedure found here is kept and not looked up again by FillOperators.
    if ((flags & (TYPECACHE_WANT_CMP | TYPECACHE_WANT_CMP_INFO)) && typentry->cmpProc == InvalidOid)
        typentry->cmpProc = row->cmpproc;
    if ((flags & TYPECACHE_WANT_EQ_INFO) && typentry->eqOperatorInfo.fn_oid == InvalidOid &&
        OidIsValid(row->eqproc))
        fmgr_info_cxt(row->eqproc, &typentry->eqOperatorInfo, CacheMemoryContext);
}

/* Without catalogs: a compiled-in catalog's row type descriptor, or null. */
TupleDesc CompiledRowDesc(Oid typrelid, Oid type_id)
{
    static const struct {
        Oid relid;
        const FormData_zq_attribute *columns;
        int natts;
    } catalogs[] = {
        {ZQ_TYPE_RELATION_ID, Desc_zq_type, Natts_zq_type},
        {ZQ_ATTRIBUTE_RELATION_ID, Desc_zq_attribute, Natts_zq_attribute},
        {ZQ_PROC_RELATION_ID, Desc_zq_proc, Natts_zq_proc},
        {ZQ_CLASS_RELATION_ID, Desc_zq_class, Natts_zq_class},
    };
    for (const auto &c : catalogs) {
        if (c.relid != typrelid)
            continue;
        // Only the allocation needs the long-lived context, since the entry keeps the pointer. The
        // columns are then copied by value into the space the template set aside.
        MemoryContext old = MemoryContextSwitchTo(CacheMemoryContext);
        TupleDesc desc = CreateTemplateTupleDesc(c.natts, false);
        MemoryContextSwitchTo(old);
        for (int i = 0; i < c.natts; i++)
            *desc->attrs[i] = c.columns[i];
        // The template does not know which row type it describes, so the type is stamped on it to
        // make it match the entry.
        desc->tdtypeid = type_id;
        return desc;
    }
    return nullptr;
}

// Called only for composite types (typtype 'c'), which must name the relation holding their
// columns; a zero typrelid is therefore an error, not a missing result.
void FillRowDesc(TypeCacheEntry *typentry)
{
    if (!OidIsValid(typentry->typrelid))
        elog(ERROR, "invalid typrelid for composite type %u", typentry->typeId);
    if (!CacheInitialized) {
        // May leave the descriptor null for a relation outside the compiled-in four.
        // lookup_rowtype_tupdesc_noerror then decides whether that is an error.
        typentry->tupleDesc = CompiledRowDesc(typentry->typrelid, typentry->typeId);
        return;
    }
    /* The relation cache's own descriptor, not a copy. */
    Relation rel = relation_open(typentry->typrelid, AccessShareLock);
    // The reference is given back right after this, so the entry does not keep the descriptor
    // alive. Whoever replaces or frees it must call flush_rowtype_cache for the type.
    typentry->tupleDesc = RelationGetDescr(rel);
    relation_close(rel, AccessShareLock);
}

} // namespace

// Finds or creates the entry, then adds whatever the flags ask for and is still unset. Results
// build up over calls: a first call with TYPECACHE_WANT_EQ and a later one with TYPECACHE_WANT_LT
// leave both operators in the same entry. A wanted field can still be 0 or null on return when the
// type has no such thing.
TypeCacheEntry *lookup_type_cache(Oid type_id, int flags)
{
    if (TypeCacheHash == nullptr)
        TypeCacheHash = CreateOidTable("Type information cache", sizeof(TypeCacheEntry));
    auto *typentry =
        (TypeCacheEntry *)hash_search(TypeCacheHash, &type_id, HASHACTION_FIND, nullptr);
    if (typentry == nullptr)
        typentry = CreateEntry(type_id);

    if (CacheInitialized)
        FillOperators(typentry, flags);
    else
        FillBuiltinFunctions(typentry, flags);
    // Has to follow the fill step, which sets cmpProc for this flag as well. A type without a
    // comparison procedure leaves fn_oid at 0.
    if ((flags & TYPECACHE_WANT_CMP_INFO) && typentry->cmpProcInfo.fn_oid == InvalidOid &&
        OidIsValid(typentry->cmpProc))
        fmgr_info_cxt(typentry->cmpProc, &typentry->cmpProcInfo, CacheMemoryContext);
    // Types that are not composite are passed over silently and keep a null descriptor, which the
    // row type lookups below turn into null or an error.
    if ((flags & TYPECACHE_WANT_ROWDESC) && typentry->tupleDesc == nullptr &&
        typentry->typtype == 'c')
        FillRowDesc(typentry);
    return typentry;
}

// For RECORDOID the typmod picks the registered descriptor; for other types it is ignored. noError
// covers only an unregistered record and a type without a row descriptor: a missing or shell type
// still raises an ERROR. The result is the cache's own descriptor, not a copy, so callers must not
// change or free it.
TupleDesc lookup_rowtype_tupdesc_noerror(Oid type_id, int32 typmod, bool noError)
{
    if (type_id == RECORDOID) {
        // Before anything is registered NextRecordTypmod is 0, so no typmod passes and the null
        // array is not read. The usual typmod of -1 fails the first test.
        if (typmod >= 0 && typmod < NextRecordTypmod)
            return RecordCacheArray[typmod];
        if (noError)
            return nullptr;
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("record type has not been registered")));
    }
    TypeCacheEntry *typentry = lookup_type_cache(type_id, TYPECACHE_WANT_ROWDESC);
    if (typentry->tupleDesc == nullptr && !noError)
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("type %s is not composite", format_type_be(type_id))));
    return typentry->tupleDesc;
}

TupleDesc lookup_rowtype_tupdesc(Oid type_id, int32 typmod)
{
    return lookup_rowtype_tupdesc_noerror(type_id, typmod, false);
}

// Gives the descriptor a typmod by which lookup_rowtype_tupdesc can find an equal one later. Equal
// descriptors get the same number: registering (int4, text) twice sets the same tdtypmod both
// times and stores one copy.
void assign_record_type_typmod(TupleDesc tupDesc)
{
    Assert(tupDesc->tdtypeid == RECORDOID);
    if (RecordCacheHash == nullptr) {
        CreateCacheMemoryContext();
        DynaHashParams ctl = {};
        ctl.keysize = kRecordKeyTypes * sizeof(Oid);
        ctl.entrysize = sizeof(RecordCacheEntry);
        ctl.hash = tag_hash;
        ctl.hcxt = CacheMemoryContext;
        RecordCacheHash = hash_create("Record information cache", 64, &ctl,
                                      HASHFLAG_ELEM | HASHFLAG_FUNCTION | HASHFLAG_CONTEXT);
    }
    Oid hashkey[kRecordKeyTypes];
    // Unused key places must be zero, because the whole key is hashed and compared as bytes. A
    // record of two columns has its types in places 0 and 1 and zeros in 2 to 15.
    memset(hashkey, 0, sizeof(hashkey));
    for (int i = 0; i < tupDesc->natts && i < kRecordKeyTypes; i++)
        hashkey[i] = tupDesc->attrs[i]->atttypid;
    bool found;
    auto *recentry =
        (RecordCacheEntry *)hash_search(RecordCacheHash, hashkey, HASHACTION_ENTER, &found);
    // Done before anything else can fail, so that an entry left behind by an error holds a valid
    // empty list.
    if (!found)
        recentry->tupdescs = NIL;
    ListCell *l;
    foreach (l, recentry->tupdescs) {
        auto *entDesc = (TupleDesc)lfirst(l);
        if (equalTupleDescs(tupDesc, entDesc)) {
            tupDesc->tdtypmod = entDesc->tdtypmod;
            return;
        }
    }

    // The array, the descriptor copy and the list cell are all kept for the life of the process,
    // so they must not land in the caller's context.
    MemoryContext oldcxt = MemoryContextSwitchTo(CacheMemoryContext);
    if (RecordCacheArray == nullptr) {
        RecordCacheArrayLen = 64;
        RecordCacheArray = palloc_array(TupleDesc, RecordCacheArrayLen);
    } else if (NextRecordTypmod >= RecordCacheArrayLen) {
        RecordCacheArrayLen *= 2;
        RecordCacheArray = repalloc_array(RecordCacheArray, RecordCacheArrayLen);
    }
    // The caller's descriptor may be short-lived or changed later, so the registry keeps a copy of
    // its own.
    TupleDesc entDesc = CreateTupleDescCopy(tupDesc);
    recentry->tupdescs = lcons(entDesc, recentry->tupdescs);
    MemoryContextSwitchTo(oldcxt);
    // The number is taken only after the allocations have succeeded, so an error there uses up no
    // typmod and every number below NextRecordTypmod has a descriptor in the array.
    int32 newtypmod = NextRecordTypmod++;
    entDesc->tdtypmod = newtypmod;
    RecordCacheArray[newtypmod] = entDesc;
    tupDesc->tdtypmod = newtypmod;
}

// Forgets only the row descriptor; operators and functions stay. The next lookup with
// TYPECACHE_WANT_ROWDESC finds it null and fetches the current one. A type that was never looked
// up needs nothing.
void flush_rowtype_cache(Oid type_id)
{
    if (TypeCacheHash == nullptr)
        return;
    auto *typentry =
        (TypeCacheEntry *)hash_search(TypeCacheHash, &type_id, HASHACTION_FIND, nullptr);
    if (typentry != nullptr)
        typentry->tupleDesc = nullptr;
}
