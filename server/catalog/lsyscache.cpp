/*
 * Catalog lookups (see lsyscache.h).  Each function takes one catalog cache
 * reference and gives it back before returning.
 *
 * The type lookups go through TypeRow, which holds the zq_type row either
 * from the catalog cache or, in a process without catalog caches, made
 * from the compiled-in rows, so that the rules below are written once.
 * The operator and operator class lookups that sorting needs answer from
 * the compiled-in rows in such a process (BuiltinOperator and its
 * neighbours).
 */
#include "server/catalog/lsyscache.h"

#include <cstring>

#include "server/catalog/catalog_ids.h"
#include "server/catalog/catalog_optab.h"
#include "server/catalog/catalog_typetab.h"
#include "server/catalog/syscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/nodes.h"
#include "server/types/array.h"
#include "server/types/datum.h"
#include "server/types/format_type.h"
#include "server/types/name.h"

// Answers questions about types, operators, operator classes, columns, relations, functions and
// column statistics from catalog rows. Non-type lookups mostly go through FetchForm, which copies
// a row's fixed part and releases the cache entry before a field is read; type lookups use
// row.form between FetchTypeRow and ReleaseTypeRow. CacheInitialized chooses between compiled-in
// tables and the catalog cache in the type lookups and some operator and operator class ones; the
// others go straight to the cache. Depending on the function, a missing row gives a neutral value
// such as InvalidOid, null or 0, or raises an error. Returned names and arrays are palloc'd copies
// for the caller.
const BuiltinTypeRow *builtin_type_row(Oid typid)
{
    // Binary search, so builtin_type_rows must stay in ascending oid order; a row out of place
    // could be missed without any error. An empty table starts with hi at -1 and skips the loop.
    int lo = 0;
    int hi = builtin_type_count - 1;
    while (lo <= hi) {
        // With 5 rows and the match at index 3: mid is 2, which is too low, so lo becomes 3; then
        // mid is (3 + 4) / 2 = 3 and the row is found.
        int mid = (lo + hi) / 2;
        Oid here = builtin_type_rows[mid].oid;
        if (here == typid)
            return &builtin_type_rows[mid];
        if (here < typid)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

namespace
{

// The same search for tables whose rows have an oid member, again relying on ascending order. The
// result points into the table itself, so it must not be freed.
template <typename Row> const Row *BuiltinRowByOid(const Row *rows, int count, Oid oid)
{
    int lo = 0;
    int hi = count - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        if (rows[mid].oid == oid)
            return &rows[mid];
        if (rows[mid].oid < oid)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

const BuiltinOperatorRow *BuiltinOperator(Oid opno)
{
    return BuiltinRowByOid(builtin_operator_rows, builtin_operator_count, opno);
}

const BuiltinOpclassRow *BuiltinOpclass(Oid opclass)
{
    return BuiltinRowByOid(builtin_opclass_rows, builtin_opclass_count, opclass);
}

/* The compiled-in zq_amop rows of the operator (they are sorted by
 * operator), copied. */
FormData_zq_amop *BuiltinAmopRows(Oid opno, int *nrows)
{
    // first stops at the first row not below opno and last just past the final match, so the
    // operator's rows are [first, last). With operators 10, 20, 20, 30, opno 20 gives 1 and 3,
    // hence two rows; opno 25 gives 3 and 3, hence none.
    int first = 0;
    while (first < builtin_amop_count && builtin_amop_rows[first].amopopr < opno)
        first++;
    int last = first;
    while (last < builtin_amop_count && builtin_amop_rows[last].amopopr == opno)
        last++;
    *nrows = last - first;
    if (*nrows == 0)
        return nullptr;
    // palloc_array does not clear its memory, so a column added to FormData_zq_amop has to be set
    // in the loop below as well.
    auto *result = palloc_array(FormData_zq_amop, *nrows);
    for (int i = 0; i < *nrows; i++) {
        const BuiltinAmopRow &r = builtin_amop_rows[first + i];
        result[i].amopclaid = r.amopclaid;
        // The compiled-in row names this column amopsubtype, while the catalog struct calls it
        // amopargtype.
        result[i].amopargtype = r.amopsubtype;
        result[i].amopstrategy = r.amopstrategy;
        result[i].amopreqcheck = r.amopreqcheck;
        result[i].amopopr = r.amopopr;
    }
    return result;
}

// Scans from the start because the table is ordered by operator, not by the class, subtype and
// strategy searched here. The subtype must match exactly: InvalidOid finds just the rows that
// store InvalidOid and is no wildcard.
Oid BuiltinOpclassMember(Oid opclass, Oid subtype, int16 strategy)
{
    for (int i = 0; i < builtin_amop_count; i++) {
        const BuiltinAmopRow &r = builtin_amop_rows[i];
        if (r.amopclaid == opclass && r.amopsubtype == subtype && r.amopstrategy == strategy)
            return r.amopopr;
    }
    return InvalidOid;
}

// Exact match on all three keys, as for class members. A class without the support function gives
// InvalidOid, which the caller has to test before calling it.
RegProcedure BuiltinOpclassProc(Oid opclass, Oid subtype, int16 procnum)
{
    for (int i = 0; i < builtin_amproc_count; i++) {
        const BuiltinAmprocRow &r = builtin_amproc_rows[i];
        if (r.amopclaid == opclass && r.amprocsubtype == subtype && r.amprocnum == procnum)
            return (RegProcedure)r.amproc;
    }
    return (RegProcedure)InvalidOid;
}

/* The zq_type row of one type. */
struct TypeRow {
    // When this is set, form points into it; otherwise form is null or points at the builtin
    // member of this same struct. A TypeRow must therefore not be copied while in use, since the
    // copy's form would still refer to the original.
    HeapTuple tuple;          /* cache reference to give back, or null */
    FormData_zq_type builtin; /* the compiled-in row, when there is no cache */
    Form_zq_type form;        /* null when the type does not exist */
    // The oid that was asked for, kept because TypeIOParam falls back on it for types without an
    // element type.
    Oid oid;
};

void BuiltinForm(const BuiltinTypeRow *b, Form_zq_type form)
{
    // Columns that have no compiled-in value then read as zero instead of leftover stack contents.
    memset(form, 0, sizeof(*form));
    namestrcpy(&form->typname, b->typname);
    // Compiled-in rows carry no schema, so each one is placed in the catalog schema. That is why
    // get_array_type can match them by name alone.
    form->typnamespace = ZQ_CATALOG_NAMESPACE;
    form->typlen = b->typlen;
    form->typbyval = b->typbyval;
    form->typtype = b->typtype;
    form->typisdefined = b->typisdefined;
    form->typdelim = b->typdelim;
    form->typrelid = b->typrelid;
    form->typelem = b->typelem;
    form->typinput = (regproc)b->typinput;
    form->typoutput = (regproc)b->typoutput;
    form->typreceive = (regproc)b->typreceive;
    form->typsend = (regproc)b->typsend;
    form->typalign = b->typalign;
    form->typstorage = b->typstorage;
    form->typbasetype = b->typbasetype;
    // -1 means no type modifier; the zero left by memset would look like a real one.
    form->typtypmod = -1;
}

/* Looks the type up; row->form is null when it does not exist. */
void FetchTypeRow(Oid typid, TypeRow *row)
{
    // tuple and form are cleared before the lookup so that ReleaseTypeRow may be called whether or
    // not a row is found.
    row->oid = typid;
    row->tuple = nullptr;
    row->form = nullptr;
    // On this path tuple stays null even when the type exists. ReleaseTypeRow and get_typdefault
    // tell a compiled-in row from a cached one by that, so existence has to be tested through
    // form.
    if (!CacheInitialized) {
        const BuiltinTypeRow *b = builtin_type_row(typid);
        if (b != nullptr) {
            BuiltinForm(b, &row->builtin);
            row->form = &row->builtin;
        }
        return;
    }
    row->tuple = SearchSysCache(CACHE_TYPE_BY_OID, ObjectIdGetDatum(typid), 0, 0, 0);
    if (HeapTupleIsValid(row->tuple))
        row->form = (Form_zq_type)GETSTRUCT(row->tuple);
}

// After this call form must not be read, because for a cached row it still points into the entry
// just given back. Clearing tuple makes a second call do nothing.
void ReleaseTypeRow(TypeRow *row)
{
    if (row->tuple != nullptr)
        ReleaseSysCache(row->tuple);
    row->tuple = nullptr;
}

/* The same, ERROR when the type does not exist. */
void FetchTypeRowOrError(Oid typid, TypeRow *row)
{
    FetchTypeRow(typid, row);
    // Nothing needs releasing before the error, since a null form means that no cache reference
    // was taken.
    if (row->form == nullptr)
        elog(ERROR, "cache lookup failed for type %u", typid);
}

// The parameter passed to a type's I/O functions: the element type if there is one, else the type
// itself. A row with typelem 23 gives 23, and type 23 with typelem 0 gives 23 too. getTypeIOParam
// applies the same rule to a bare tuple, so the two must change together.
Oid TypeIOParam(const TypeRow &row)
{
    return OidIsValid(row.form->typelem) ? row.form->typelem : row.oid;
}

Oid TypeIOFunction(Form_zq_type form, IOFuncSelector which_func)
{
    switch (which_func) {
    case IOFunc_input:
        return form->typinput;
    case IOFunc_output:
        return form->typoutput;
    case IOFunc_receive:
        return form->typreceive;
    case IOFunc_send:
        return form->typsend;
    }
    // Reached just for a value outside the four selectors; callers then see it as a missing
    // function.
    return InvalidOid;
}

/* The row of a type whose I/O function which_func is wanted: ERROR when the
 * type is missing, a shell, or has no such function ("input", "output",
 * "binary input" or "binary output" in the message). */
void FetchIOTypeRow(Oid type, IOFuncSelector which_func, const char *what, TypeRow *row)
{
    // On success the row is still held when this returns, and the caller must release it after
    // reading its fields.
    FetchTypeRowOrError(type, row);
    if (!row->form->typisdefined) {
        // Released first because ereport at ERROR does not come back, and the caller would get no
        // chance to do it.
        ReleaseTypeRow(row);
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("type %s is only a shell", format_type_be(type))));
    }
    if (!OidIsValid(TypeIOFunction(row->form, which_func))) {
        ReleaseTypeRow(row);
        ereport(ERROR,
                (errcode(ERRCODE_UNDEFINED_FUNCTION),
                 errmsg("no %s function available for type %s", what, format_type_be(type))));
    }
}

/* Copies the fixed part of the row the cache finds into *form and gives
 * the reference back; false when there is no row. */
template <typename Form>
bool FetchForm(int cacheId, Form *form, Datum k1, Datum k2 = 0, Datum k3 = 0, Datum k4 = 0)
{
    // Form must be a struct that the row's fixed part covers in full, since sizeof(Form) bytes are
    // copied. Rows whose struct ends in variable-length data need another way, as in fetch_proc.
    // On false, *form is left unset.
    HeapTuple tuple = SearchSysCache(cacheId, k1, k2, k3, k4);
    if (!HeapTupleIsValid(tuple))
        return false;
    // The copy has to come before the release: the tuple belongs to the cache and may not be read
    // once the reference is gone.
    memcpy(form, GETSTRUCT(tuple), sizeof(Form));
    ReleaseSysCache(tuple);
    return true;
}

// The name usually sits in a local row copy that vanishes when the caller returns, so it is
// duplicated into palloc'd memory that the receiver owns.
char *NameCopy(const NameData *name)
{
    return pstrdup(NameStr(*name));
}

} // namespace

/* ---- Operators and operator classes ---- */

bool op_in_opclass(Oid opno, Oid opclass)
{
    // An existence test hands back no tuple, so there is no reference to release. The key order is
    // operator first, then class.
    return SearchSysCacheExists(CACHE_AMOP_BY_OPR_OPCLASS, ObjectIdGetDatum(opno),
                                ObjectIdGetDatum(opclass), 0, 0);
}

// Returns 0 when the operator is not in the class, so test for 0 before using the result as a
// strategy number.
int get_op_opclass_strategy(Oid opno, Oid opclass)
{
    FormData_zq_amop amop;
    if (!FetchForm(CACHE_AMOP_BY_OPR_OPCLASS, &amop, ObjectIdGetDatum(opno),
                   ObjectIdGetDatum(opclass)))
        return 0;
    return amop.amopstrategy;
}

// For callers that already know the operator belongs to the class: a missing row is an error here,
// where get_op_opclass_strategy answers 0.
void get_op_opclass_properties(Oid opno, Oid opclass, int *strategy, Oid *subtype, bool *recheck)
{
    FormData_zq_amop amop;
    if (!FetchForm(CACHE_AMOP_BY_OPR_OPCLASS, &amop, ObjectIdGetDatum(opno),
                   ObjectIdGetDatum(opclass)))
        elog(ERROR, "operator %u is not a member of opclass %u", opno, opclass);
    *strategy = amop.amopstrategy;
    *subtype = amop.amopargtype;
    *recheck = amop.amopreqcheck;
}

// Goes the opposite way from get_op_opclass_strategy, from class, subtype and strategy to the
// operator. InvalidOid means the class has no operator in that position.
Oid get_opclass_member(Oid opclass, Oid subtype, int16 strategy)
{
    if (!CacheInitialized)
        return BuiltinOpclassMember(opclass, subtype, strategy);
    FormData_zq_amop amop;
    if (!FetchForm(CACHE_AMOP_BY_STRATEGY, &amop, ObjectIdGetDatum(opclass),
                   ObjectIdGetDatum(subtype), Int16GetDatum(strategy)))
        return InvalidOid;
    return amop.amopopr;
}

// Finds the class's support function by number; the subtype is part of the key, and InvalidOid as
// the result means there is none.
RegProcedure get_opclass_proc(Oid opclass, Oid subtype, int16 procnum)
{
    if (!CacheInitialized)
        return BuiltinOpclassProc(opclass, subtype, procnum);
    FormData_zq_amproc amproc;
    if (!FetchForm(CACHE_AMPROC_BY_NUM, &amproc, ObjectIdGetDatum(opclass),
                   ObjectIdGetDatum(subtype), Int16GetDatum(procnum)))
        return (RegProcedure)InvalidOid;
    return amproc.amproc;
}

FormData_zq_amop *get_op_amop_rows(Oid opno, int *nrows)
{
    if (!CacheInitialized)
        return BuiltinAmopRows(opno, nrows);
    // Just the first of the cache's keys is given, so the list holds one member for each operator
    // class that contains the operator.
    CatCacheList *catlist =
        SearchSysCacheList(CACHE_AMOP_BY_OPR_OPCLASS, 1, ObjectIdGetDatum(opno), 0, 0, 0);
    *nrows = catlist->memberCount;
    // The members belong to the list released below, so they are copied into one array for the
    // caller. Without members the result is null with *nrows 0, the same answer BuiltinAmopRows
    // gives.
    FormData_zq_amop *result = nullptr;
    if (*nrows > 0) {
        result = palloc_array(FormData_zq_amop, *nrows);
        for (int i = 0; i < *nrows; i++)
            memcpy(&result[i], GETSTRUCT(&catlist->members[i]->tuple), sizeof(FormData_zq_amop));
    }
    ReleaseCatCacheList(catlist);
    return result;
}

RegProcedure get_op_hash_function(Oid opno)
{
    CatCacheList *catlist =
        SearchSysCacheList(CACHE_AMOP_BY_OPR_OPCLASS, 1, ObjectIdGetDatum(opno), 0, 0, 0);
    Oid opclass = InvalidOid;
    for (int i = 0; i < catlist->memberCount; i++) {
        auto *aform = (Form_zq_amop)GETSTRUCT(&catlist->members[i]->tuple);
        // Strategy 1 is the equality operator of a hash class. Testing it first saves the operator
        // class lookup for other rows, and the first hash class found wins.
        if (aform->amopstrategy == 1 && opclass_is_hash(aform->amopclaid)) {
            opclass = aform->amopclaid;
            break;
        }
    }
    // The class oid was copied out of the member, so the list can go before the next lookup.
    // get_opclass_proc then fetches support function 1, the hash function, for the default subtype
    // InvalidOid.
    ReleaseCatCacheList(catlist);
    return OidIsValid(opclass) ? get_opclass_proc(opclass, InvalidOid, 1)
                               : (RegProcedure)InvalidOid;
}

// An unknown class raises an error on both paths, so opclass_is_btree and opclass_is_hash answer
// false just for classes that exist and belong to another access method.
static Oid opclass_am(Oid opclass)
{
    if (!CacheInitialized) {
        const BuiltinOpclassRow *row = BuiltinOpclass(opclass);
        if (row == nullptr)
            elog(ERROR, "cache lookup failed for opclass %u", opclass);
        return row->opcamid;
    }
    FormData_zq_opclass opc;
    if (!FetchForm(CACHE_OPCLASS_BY_OID, &opc, ObjectIdGetDatum(opclass)))
        elog(ERROR, "cache lookup failed for opclass %u", opclass);
    return opc.opcamid;
}

bool opclass_is_btree(Oid opclass)
{
    return opclass_am(opclass) == BTREE_AM_OID;
}

bool opclass_is_hash(Oid opclass)
{
    return opclass_am(opclass) == HASH_AM_OID;
}

/* The operator's row into *optup; false when there is none. */
static bool fetch_operator(Oid opno, FormData_zq_operator *optup)
{
    return FetchForm(CACHE_OPER_BY_OID, optup, ObjectIdGetDatum(opno));
}

// When this returns, *optup is filled in, so callers read it without a check.
static void fetch_operator_or_error(Oid opno, FormData_zq_operator *optup)
{
    if (!fetch_operator(opno, optup))
        elog(ERROR, "cache lookup failed for operator %u", opno);
}

// A missing operator gives InvalidOid instead of an error; operator_function is the variant that
// insists on a function.
RegProcedure get_opcode(Oid opno)
{
    if (!CacheInitialized) {
        const BuiltinOperatorRow *row = BuiltinOperator(opno);
        return row != nullptr ? (RegProcedure)row->oprcode : (RegProcedure)InvalidOid;
    }
    FormData_zq_operator optup;
    return fetch_operator(opno, &optup) ? optup.oprcode : (RegProcedure)InvalidOid;
}

// The name is a palloc'd copy on both paths, so callers can treat it alike whichever source it
// came from; null means no such operator.
char *get_opname(Oid opno)
{
    if (!CacheInitialized) {
        const BuiltinOperatorRow *row = BuiltinOperator(opno);
        return row != nullptr ? pstrdup(row->oprname) : nullptr;
    }
    FormData_zq_operator optup;
    return fetch_operator(opno, &optup) ? NameCopy(&optup.oprname) : nullptr;
}

void op_input_types(Oid opno, Oid *lefttype, Oid *righttype)
{
    FormData_zq_operator optup;
    fetch_operator_or_error(opno, &optup);
    *lefttype = optup.oprleft;
    *righttype = optup.oprright;
}

bool op_mergejoinable(Oid opno, Oid *leftOp, Oid *rightOp)
{
    FormData_zq_operator optup;
    // Both sort operators are required: a row with just one of them counts as not mergejoinable.
    // On false the two outputs are left untouched, so the caller must not read them.
    if (!fetch_operator(opno, &optup) || !OidIsValid(optup.oprlsortop) ||
        !OidIsValid(optup.oprrsortop))
        return false;
    *leftOp = optup.oprlsortop;
    *rightOp = optup.oprrsortop;
    return true;
}

// ltproc and gtproc may be null when the caller wants just the operators, which saves a lookup for
// each. An unknown opno is an error, but a comparison operator without a row gives InvalidOid as
// its function.
void op_mergejoin_crossops(Oid opno, Oid *ltop, Oid *gtop, RegProcedure *ltproc,
                           RegProcedure *gtproc)
{
    FormData_zq_operator optup;
    fetch_operator_or_error(opno, &optup);
    *ltop = optup.oprltcmpop;
    *gtop = optup.oprgtcmpop;
    if (ltproc != nullptr)
        *ltproc = get_opcode(*ltop);
    if (gtproc != nullptr)
        *gtproc = get_opcode(*gtop);
}

// An operator that does not exist counts as not hashjoinable.
bool op_hashjoinable(Oid opno)
{
    FormData_zq_operator optup;
    return fetch_operator(opno, &optup) && optup.oprcanhash;
}

/* The operator's function, ERROR "operator %u does not exist" without. */
static Oid operator_function(Oid opno)
{
    // A missing operator and one whose row has no function both arrive here as InvalidOid and
    // raise the same error.
    RegProcedure funcid = get_opcode(opno);
    if (funcid == (RegProcedure)InvalidOid)
        elog(ERROR, "operator %u does not exist", opno);
    return (Oid)funcid;
}

// Strictness is a property of the underlying function, so this takes two lookups, operator to
// function and function to flag, and either one may raise an error.
bool op_strict(Oid opno)
{
    return func_strict(operator_function(opno));
}

char op_volatile(Oid opno)
{
    return func_volatile(operator_function(opno));
}

// InvalidOid can mean either that the operator has no commutator or that it does not exist; the
// caller cannot tell which. get_negator, get_oprrest and get_oprjoin share this.
Oid get_commutator(Oid opno)
{
    FormData_zq_operator optup;
    return fetch_operator(opno, &optup) ? optup.oprcom : InvalidOid;
}

Oid get_negator(Oid opno)
{
    FormData_zq_operator optup;
    return fetch_operator(opno, &optup) ? optup.oprnegate : InvalidOid;
}

RegProcedure get_oprrest(Oid opno)
{
    FormData_zq_operator optup;
    return fetch_operator(opno, &optup) ? optup.oprrest : (RegProcedure)InvalidOid;
}

RegProcedure get_oprjoin(Oid opno)
{
    FormData_zq_operator optup;
    return fetch_operator(opno, &optup) ? optup.oprjoin : (RegProcedure)InvalidOid;
}

/* ---- Columns, relations, schemas and roles ---- */

static bool fetch_attribute(Oid relid, int16 attnum, FormData_zq_attribute *att)
{
    return FetchForm(CACHE_ATT_BY_NUM, att, ObjectIdGetDatum(relid), Int16GetDatum(attnum));
}

char *get_attname(Oid relid, int16 attnum)
{
    FormData_zq_attribute att;
    return fetch_attribute(relid, attnum, &att) ? NameCopy(&att.attname) : nullptr;
}

// For columns that must exist: the null that get_attname returns becomes an error, so the result
// needs no check.
char *get_relid_attribute_name(Oid relid, int16 attnum)
{
    char *attname = get_attname(relid, attnum);
    if (attname == nullptr)
        elog(ERROR, "cache lookup failed for attribute %d of relation %u", attnum, relid);
    return attname;
}

int16 get_attnum(Oid relid, const char *attname)
{
    HeapTuple tp = SearchSysCacheAttName(relid, attname);
    if (!HeapTupleIsValid(tp))
        return InvalidAttrNumber;
    // The number is read out before the release, since tp may not be touched afterwards.
    int16 result = ((Form_zq_attribute)GETSTRUCT(tp))->attnum;
    ReleaseSysCache(tp);
    return result;
}

Oid get_atttype(Oid relid, int16 attnum)
{
    FormData_zq_attribute att;
    return fetch_attribute(relid, attnum, &att) ? att.atttypid : InvalidOid;
}

// -1 is both the answer for a missing column and the usual mark for no modifier; use
// get_atttypetypmod where a missing column has to be noticed.
int32 get_atttypmod(Oid relid, int16 attnum)
{
    FormData_zq_attribute att;
    return fetch_attribute(relid, attnum, &att) ? att.atttypmod : -1;
}

void get_atttypetypmod(Oid relid, int16 attnum, Oid *typid, int32 *typmod)
{
    FormData_zq_attribute att;
    if (!fetch_attribute(relid, attnum, &att))
        elog(ERROR, "cache lookup failed for attribute %d of relation %u", attnum, relid);
    *typid = att.atttypid;
    *typmod = att.atttypmod;
}

// 0 means the width is unknown, either because the column has no statistics row or because the
// stored width is not positive. A stored 4 gives 4, a stored -1 gives 0.
int32 get_attavgwidth(Oid relid, int16 attnum)
{
    FormData_zq_statistic stats;
    if (!FetchForm(CACHE_STAT_BY_REL_ATT, &stats, ObjectIdGetDatum(relid), Int16GetDatum(attnum)))
        return 0;
    return stats.stawidth > 0 ? stats.stawidth : 0;
}

// A relation name is looked up within one schema, so both keys are needed. Just the oid comes
// back, InvalidOid if there is none, and the caller has nothing to release.
Oid get_relname_relid(const char *relname, Oid relnamespace)
{
    return GetSysCacheOid(CACHE_REL_BY_NAME_NSP, CStringGetDatum(relname),
                          ObjectIdGetDatum(relnamespace), 0, 0);
}

static bool fetch_class(Oid relid, FormData_zq_class *classtup)
{
    return FetchForm(CACHE_REL_BY_OID, classtup, ObjectIdGetDatum(relid));
}

char *get_rel_name(Oid relid)
{
    FormData_zq_class classtup;
    return fetch_class(relid, &classtup) ? NameCopy(&classtup.relname) : nullptr;
}

Oid get_rel_namespace(Oid relid)
{
    FormData_zq_class classtup;
    return fetch_class(relid, &classtup) ? classtup.relnamespace : InvalidOid;
}

Oid get_rel_type_id(Oid relid)
{
    FormData_zq_class classtup;
    return fetch_class(relid, &classtup) ? classtup.reltype : InvalidOid;
}

// '\0' is returned for a relation that does not exist, so it must not be taken for a relkind.
char get_rel_relkind(Oid relid)
{
    FormData_zq_class classtup;
    return fetch_class(relid, &classtup) ? classtup.relkind : '\0';
}

char *get_namespace_name(Oid nspid)
{
    FormData_zq_namespace nsp;
    return FetchForm(CACHE_NSP_BY_OID, &nsp, ObjectIdGetDatum(nspid)) ? NameCopy(&nsp.nspname)
                                                                      : nullptr;
}

Oid get_roleid(const char *rolname)
{
    return GetSysCacheOid(CACHE_ROLE_BY_NAME, CStringGetDatum(rolname), 0, 0, 0);
}

// Raises an error with its own error code and the role's name, where get_roleid leaves InvalidOid
// for the caller to handle.
Oid get_roleid_checked(const char *rolname)
{
    Oid roleid = get_roleid(rolname);
    if (!OidIsValid(roleid))
        ereport(ERROR,
                (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("role \"%s\" does not exist", rolname)));
    return roleid;
}

/* ---- Functions ---- */

/* The fixed part of the function's row before its argument types. */
static bool fetch_proc(Oid funcid, FormData_zq_proc *proc)
{
    HeapTuple tp = SearchSysCache(CACHE_PROC_BY_OID, ObjectIdGetDatum(funcid), 0, 0, 0);
    if (!HeapTupleIsValid(tp))
        return false;
    // The copy stops at proargtypes, whose length varies from row to row. That field and what
    // follows it stay uninitialized in *proc and must not be read; get_func_signature goes to the
    // tuple for the argument types.
    memcpy(proc, GETSTRUCT(tp), offsetof(FormData_zq_proc, proargtypes));
    ReleaseSysCache(tp);
    return true;
}

static void fetch_proc_or_error(Oid funcid, FormData_zq_proc *proc)
{
    if (!fetch_proc(funcid, proc))
        elog(ERROR, "cache lookup failed for function %u", funcid);
}

char *get_func_name(Oid funcid)
{
    FormData_zq_proc proc;
    return fetch_proc(funcid, &proc) ? NameCopy(&proc.proname) : nullptr;
}

Oid get_func_rettype(Oid funcid)
{
    FormData_zq_proc proc;
    fetch_proc_or_error(funcid, &proc);
    return proc.prorettype;
}

int get_func_nargs(Oid funcid)
{
    FormData_zq_proc proc;
    fetch_proc_or_error(funcid, &proc);
    return proc.pronargs;
}

Oid get_func_signature(Oid funcid, Oid **argtypes, int *nargs)
{
    HeapTuple tp = SearchSysCache(CACHE_PROC_BY_OID, ObjectIdGetDatum(funcid), 0, 0, 0);
    if (!HeapTupleIsValid(tp))
        elog(ERROR, "cache lookup failed for function %u", funcid);
    // Works on the cached tuple itself because fetch_proc leaves out the argument types, so
    // everything needed must be copied before the release below.
    auto *procstruct = (Form_zq_proc)GETSTRUCT(tp);
    Oid result = procstruct->prorettype;
    *nargs = procstruct->pronargs;
    *argtypes = palloc_array(Oid, Max(*nargs, 1));
    // Without arguments, room for one Oid is still allocated and zero bytes are copied, so
    // *argtypes points at a block of its own in that case too.
    memcpy(*argtypes, procstruct->proargtypes.values, *nargs * sizeof(Oid));
    ReleaseSysCache(tp);
    return result;
}

bool get_func_retset(Oid funcid)
{
    FormData_zq_proc proc;
    fetch_proc_or_error(funcid, &proc);
    return proc.proretset;
}

// A missing function is an error, not false, so an unknown function is not mistaken for a
// non-strict one.
bool func_strict(Oid funcid)
{
    FormData_zq_proc proc;
    fetch_proc_or_error(funcid, &proc);
    return proc.proisstrict;
}

char func_volatile(Oid funcid)
{
    FormData_zq_proc proc;
    fetch_proc_or_error(funcid, &proc);
    return proc.provolatile;
}

/* ---- Types ---- */

bool get_typisdefined(Oid typid)
{
    TypeRow row;
    FetchTypeRow(typid, &row);
    // A shell type has a row but is not defined, so it gives false just as a missing type does. As
    // in the getters below, the field is saved in a local before the release because form may
    // point into the cache entry.
    bool result = row.form != nullptr && row.form->typisdefined;
    ReleaseTypeRow(&row);
    return result;
}

int16 get_typlen(Oid typid)
{
    TypeRow row;
    FetchTypeRow(typid, &row);
    // 0 marks a missing type. Negative lengths are real answers, -1 for variable-length values, so
    // a test for failure must compare with 0.
    int16 result = row.form != nullptr ? row.form->typlen : 0;
    ReleaseTypeRow(&row);
    return result;
}

bool get_typbyval(Oid typid)
{
    TypeRow row;
    FetchTypeRow(typid, &row);
    // A missing type also gives false; get_typlenbyval raises an error instead.
    bool result = row.form != nullptr && row.form->typbyval;
    ReleaseTypeRow(&row);
    return result;
}

void get_typlenbyval(Oid typid, int16 *typlen, bool *typbyval)
{
    TypeRow row;
    FetchTypeRowOrError(typid, &row);
    *typlen = row.form->typlen;
    *typbyval = row.form->typbyval;
    ReleaseTypeRow(&row);
}

void get_typlenbyvalalign(Oid typid, int16 *typlen, bool *typbyval, char *typalign)
{
    TypeRow row;
    FetchTypeRowOrError(typid, &row);
    *typlen = row.form->typlen;
    *typbyval = row.form->typbyval;
    *typalign = row.form->typalign;
    ReleaseTypeRow(&row);
}

// TypeIOParam's rule for callers that hold a zq_type tuple. The tuple is just read, and its
// reference stays with the caller.
Oid getTypeIOParam(HeapTuple typeTuple)
{
    auto *typeStruct = (Form_zq_type)GETSTRUCT(typeTuple);
    return OidIsValid(typeStruct->typelem) ? typeStruct->typelem : HeapTupleGetOid(typeTuple);
}

// A missing type is an error, but shell types and absent functions are let through, unlike in
// getTypeInputInfo and its siblings. *func may be InvalidOid, which the caller has to test.
void get_type_io_data(Oid typid, IOFuncSelector which_func, int16 *typlen, bool *typbyval,
                      char *typalign, char *typdelim, Oid *typioparam, Oid *func)
{
    TypeRow row;
    FetchTypeRowOrError(typid, &row);
    *typlen = row.form->typlen;
    *typbyval = row.form->typbyval;
    *typalign = row.form->typalign;
    *typdelim = row.form->typdelim;
    *typioparam = TypeIOParam(row);
    *func = TypeIOFunction(row.form, which_func);
    ReleaseTypeRow(&row);
}

char get_typstorage(Oid typid)
{
    TypeRow row;
    FetchTypeRow(typid, &row);
    // A missing type is answered with 'p', plain storage, so the result alone does not show that
    // the type exists.
    char result = row.form != nullptr ? row.form->typstorage : 'p';
    ReleaseTypeRow(&row);
    return result;
}

int32 get_typtypmod(Oid typid)
{
    TypeRow row;
    FetchTypeRow(typid, &row);
    int32 result = row.form != nullptr ? row.form->typtypmod : -1;
    ReleaseTypeRow(&row);
    return result;
}

char get_typtype(Oid typid)
{
    TypeRow row;
    FetchTypeRow(typid, &row);
    char result = row.form != nullptr ? row.form->typtype : '\0';
    ReleaseTypeRow(&row);
    return result;
}

Oid get_typ_typrelid(Oid typid)
{
    TypeRow row;
    FetchTypeRow(typid, &row);
    Oid result = row.form != nullptr ? row.form->typrelid : InvalidOid;
    ReleaseTypeRow(&row);
    return result;
}

Oid get_element_type(Oid typid)
{
    TypeRow row;
    FetchTypeRow(typid, &row);
    // An element type alone does not make a type a true array; its length must be variable too.
    // With typlen -1 and typelem 23 the answer is 23, with typlen 64 and typelem 18 it is
    // InvalidOid.
    Oid result = row.form != nullptr && row.form->typlen == -1 ? row.form->typelem : InvalidOid;
    ReleaseTypeRow(&row);
    return result;
}

Oid get_array_type(Oid typid)
{
    TypeRow row;
    FetchTypeRow(typid, &row);
    // With no row there is no cache reference, so returning without ReleaseTypeRow leaks nothing.
    if (row.form == nullptr)
        return InvalidOid;
    /* The array type's name: "_" and the name, cut to a name's length. */
    NameData arrayName;
    // Zeroing the whole name supplies the terminator for the cut copy below and leaves no stray
    // bytes after it in the lookup key.
    memset(&arrayName, 0, sizeof(arrayName));
    NameStr(arrayName)[0] = '_';
    const char *typname = NameStr(row.form->typname);
    // The limit leaves room for the underscore and the final zero byte. If NAMEDATALEN is 64, at
    // most 62 bytes go to positions 1 to 62 and position 63 stays zero; "int4" becomes "_int4".
    memcpy(NameStr(arrayName) + 1, typname, strnlen(typname, NAMEDATALEN - 2));
    // Saved now because form, and typname with it, may not be used after the release.
    Oid typnamespace = row.form->typnamespace;
    ReleaseTypeRow(&row);
    if (!CacheInitialized) {
        for (int i = 0; i < builtin_type_count; i++) {
            const BuiltinTypeRow &b = builtin_type_rows[i];
            // The first row with the name settles the answer: if it is not a variable-length array
            // of typid, the search ends with InvalidOid.
            if (strcmp(b.typname, NameStr(arrayName)) == 0)
                return b.typlen == -1 && b.typelem == typid ? b.oid : InvalidOid;
        }
        return InvalidOid;
    }
    HeapTuple tp = SearchSysCache(CACHE_TYPE_BY_NAME_NSP, PointerGetDatum(&arrayName),
                                  ObjectIdGetDatum(typnamespace), 0, 0);
    if (!HeapTupleIsValid(tp))
        return InvalidOid;
    auto *typtup = (Form_zq_type)GETSTRUCT(tp);
    // A matching name proves nothing, since an unrelated type may also start with an underscore.
    // The length and element type confirm that this really is the array of typid.
    Oid result =
        typtup->typlen == -1 && typtup->typelem == typid ? HeapTupleGetOid(tp) : InvalidOid;
    ReleaseSysCache(tp);
    return result;
}

Node *get_typdefault(Oid typid)
{
    TypeRow row;
    FetchTypeRowOrError(typid, &row);
    if (row.tuple == nullptr) {
        /* The compiled-in rows carry no defaults. */
        return nullptr;
    }
    Node *expr = nullptr;
    bool isNull;
    // The stored expression tree is preferred. The plain text default is consulted just when that
    // column is null, and if both are null the function returns null.
    Datum datum =
        SysCacheGetAttr(CACHE_TYPE_BY_OID, row.tuple, Anum_zq_type_typdefaultbin, &isNull);
    if (!isNull) {
        char *text = DatumGetCString(DirectFunctionCall1(textout, datum));
        expr = (Node *)stringToNode(text);
        pfree(text);
    } else {
        datum = SysCacheGetAttr(CACHE_TYPE_BY_OID, row.tuple, Anum_zq_type_typdefault, &isNull);
        if (!isNull) {
            char *strDefaultVal = DatumGetCString(DirectFunctionCall1(textout, datum));
            // The text is turned into a value by the type's own input function, with -1 for no
            // type modifier, and then wrapped as a non-null constant.
            Datum value =
                OidFunctionCall3(row.form->typinput, CStringGetDatum(strDefaultVal),
                                 ObjectIdGetDatum(getTypeIOParam(row.tuple)), Int32GetDatum(-1));
            expr = (Node *)makeConst(typid, row.form->typlen, value, false, row.form->typbyval);
            pfree(strDefaultVal);
        }
    }
    // The row is held until here because both attribute reads and the constant's length and
    // by-value flag come from it.
    ReleaseTypeRow(&row);
    return expr;
}

Oid getBaseType(Oid typid)
{
    // Climbs from domain to base type until typtype is no longer 'd'. For domain 50001 over domain
    // 50000 over type 23, it fetches three rows and returns 23. A missing type anywhere in the
    // chain is an error.
    for (;;) {
        TypeRow row;
        FetchTypeRowOrError(typid, &row);
        if (row.form->typtype != 'd') {
            ReleaseTypeRow(&row);
            return typid;
        }
        // The next type is read before the release, since form may point into the entry given
        // back.
        typid = row.form->typbasetype;
        ReleaseTypeRow(&row);
    }
}

int32 get_typavgwidth(Oid typid, int32 typmod)
{
    int typlen = get_typlen(typid);
    // Fixed-length types are exact. Variable-length types, and missing ones with their 0, go on to
    // the estimate.
    if (typlen > 0)
        return typlen;
    int32 maxwidth = type_maximum_size(typid, typmod);
    if (maxwidth <= 0)
        return 32; /* no limit: a typical guess */
    // Values of BPCHAROID are padded with blanks to their declared length, so the maximum is also
    // the expected width. Small limits are taken whole as well.
    if (typid == BPCHAROID || maxwidth <= 32)
        return maxwidth;
    // Assumes values fill about half of the room above 32: a maximum of 100 gives 32 + 34 = 66.
    if (maxwidth < 1000)
        return 32 + (maxwidth - 32) / 2;
    // From 1000 on the estimate stays at 32 + 484 = 516, so a very large declared limit does not
    // inflate it.
    return 32 + (1000 - 32) / 2;
}

void getTypeInputInfo(Oid type, Oid *typInput, Oid *typIOParam)
{
    TypeRow row;
    FetchIOTypeRow(type, IOFunc_input, "input", &row);
    *typInput = row.form->typinput;
    *typIOParam = TypeIOParam(row);
    ReleaseTypeRow(&row);
}

void getTypeOutputInfo(Oid type, Oid *typOutput, bool *typIsVarlena)
{
    TypeRow row;
    // Varlena means passed by reference with length -1; a type of length -2, a C string, is by
    // reference too but gives false.
    FetchIOTypeRow(type, IOFunc_output, "output", &row);
    *typOutput = row.form->typoutput;
    *typIsVarlena = !row.form->typbyval && row.form->typlen == -1;
    ReleaseTypeRow(&row);
}

void getTypeBinaryInputInfo(Oid type, Oid *typReceive, Oid *typIOParam)
{
    TypeRow row;
    // Fails with an undefined function error for a type that has no receive function, so on return
    // *typReceive is valid.
    FetchIOTypeRow(type, IOFunc_receive, "binary input", &row);
    *typReceive = row.form->typreceive;
    *typIOParam = TypeIOParam(row);
    ReleaseTypeRow(&row);
}

void getTypeBinaryOutputInfo(Oid type, Oid *typSend, bool *typIsVarlena)
{
    TypeRow row;
    FetchIOTypeRow(type, IOFunc_send, "binary output", &row);
    *typSend = row.form->typsend;
    *typIsVarlena = !row.form->typbyval && row.form->typlen == -1;
    ReleaseTypeRow(&row);
}

/* ---- Statistics slots ---- */

bool get_attstatsslot(HeapTuple statstuple, Oid atttype, int32, int reqkind, Oid reqop,
                      Datum **values, int *nvalues, float4 **numbers, int *nnumbers)
{
    // statstuple remains the caller's: it is read here but not released.
    auto *stats = (Form_zq_statistic)GETSTRUCT(statstuple);
    // The numbered columns are gathered into arrays so that one index picks the kind, the operator
    // and, further down, the attribute number of the same slot.
    const int16 kinds[4] = {stats->stakind1, stats->stakind2, stats->stakind3, stats->stakind4};
    const Oid ops[4] = {stats->staop1, stats->staop2, stats->staop3, stats->staop4};
    int i = 0;
    // Takes the first slot of the wanted kind; reqop InvalidOid accepts whatever operator is
    // stored. With kinds 1, 2, 3, 0 and reqkind 3, i stops at 2. If nothing matches, the outputs
    // are left untouched.
    while (i < 4 && !(kinds[i] == reqkind && (reqop == InvalidOid || ops[i] == reqop)))
        i++;
    if (i >= 4)
        return false;

    if (values != nullptr) {
        bool isnull;
        // Adding i relies on the stavalues columns being numbered consecutively: i = 2 reads the
        // third one.
        Datum val = SysCacheGetAttr(CACHE_STAT_BY_REL_ATT, statstuple,
                                    (AttrNumber)(Anum_zq_statistic_stavalues1 + i), &isnull);
        if (isnull)
            elog(ERROR, "stavalues is null");
        auto *statarray = (ArrayValue *)ZQ_DETOAST_DATUM(val);
        TypeRow row;
        FetchTypeRowOrError(atttype, &row);
        // Copied to locals so that the type row can be released before the array is taken apart.
        int16 typlen = row.form->typlen;
        bool typbyval = row.form->typbyval;
        char typalign = row.form->typalign;
        ReleaseTypeRow(&row);
        deconstruct_array(statarray, atttype, typlen, typbyval, typalign, values, nvalues);
        /* The values must outlive a detoasted copy of the array. */
        if (!typbyval) {
            // By-value elements already live in the Datum array. The others point into statarray,
            // so each gets its own allocation, which free_attstatsslot later frees one by one.
            for (int j = 0; j < *nvalues; j++)
                (*values)[j] = datumCopy((*values)[j], typbyval, typlen);
        }
        // Detoasting may return the stored pointer unchanged. That memory belongs to the tuple, so
        // just a separate copy is freed.
        if ((Pointer)statarray != DatumGetPointer(val))
            pfree(statarray);
    }

    if (numbers != nullptr) {
        bool isnull;
        Datum val = SysCacheGetAttr(CACHE_STAT_BY_REL_ATT, statstuple,
                                    (AttrNumber)(Anum_zq_statistic_stanumbers1 + i), &isnull);
        if (isnull)
            elog(ERROR, "stanumbers is null");
        auto *statarray = (ArrayValue *)ZQ_DETOAST_DATUM(val);
        int narrayelem = ARR_DIMS(statarray)[0];
        // The plain memcpy below depends on this check: one dimension, at least one element, and
        // float4 as the element type.
        if (ARR_NDIM(statarray) != 1 || narrayelem <= 0 || ARR_ELEMTYPE(statarray) != FLOAT4OID)
            elog(ERROR, "stanumbers is not a 1-D float4 array");
        *numbers = palloc_array(float4, narrayelem);
        // The numbers are copied out, so the result does not depend on the tuple or on the array
        // freed below.
        memcpy(*numbers, ARR_DATA_PTR(statarray), narrayelem * sizeof(float4));
        *nnumbers = narrayelem;
        if ((Pointer)statarray != DatumGetPointer(val))
            pfree(statarray);
    }
    return true;
}

// Undoes get_attstatsslot and must be given the same atttype and nvalues, because they decide
// whether and how many separately copied elements are freed. Either array may be null if it was
// not requested.
void free_attstatsslot(Oid atttype, Datum *values, int nvalues, float4 *numbers, int)
{
    if (values != nullptr) {
        // Elements go before the array that holds their pointers; by-value elements have no memory
        // of their own.
        if (!get_typbyval(atttype)) {
            for (int i = 0; i < nvalues; i++)
                pfree(DatumGetPointer(values[i]));
        }
        pfree(values);
    }
    if (numbers != nullptr)
        pfree(numbers);
}
