/*
 * zq_conversion rows.  A schema has at most one default conversion per
 * encoding pair; names are unique per schema (the name index).
 */
#include "server/catalog/zq_conversion.h"

#include <cstring>

#include "server/access/heap/heapam.h"
#include "server/catalog/aclchk.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/dependency.h"
#include "server/catalog/indexing.h"
#include "server/catalog/namespace.h"
#include "server/catalog/syscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc_typed.h"
#include "server/types/name.h"
#include "server/types/varlena.h"
#include "port/zq_encnames.h"

// Stores encoding conversions as catalog rows and applies them to text. Creation checks the name
// and the default slot before it inserts, then records that the new row needs its function and its
// owner. ConversionDrop checks ownership and hands over to the dependency code, while
// RemoveConversionById takes out just the row. The two finders answer with different things:
// FindDefaultConversion gives a function OID, FindConversion a conversion OID. zq_convert_using
// resolves a name to a row and runs that row's function on a copy of its input.
Oid ConversionCreate(const char *conname, Oid connamespace, Oid conowner, int32 conforencoding,
                     int32 contoencoding, Oid conproc, bool def)
{
    if (conname == nullptr)
        elog(ERROR, "no conversion name supplied");
    if (SearchSysCacheExists(CACHE_CONV_BY_NAME_NSP, CStringGetDatum(conname),
                             ObjectIdGetDatum(connamespace), 0, 0))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                        errmsg("conversion \"%s\" already exists", conname)));
    // With def false this check is skipped, so a schema may hold several conversions for the same
    // pair as long as one at most is the default. The OID found is that of the existing default's
    // function and serves here just as a yes or no.
    if (def && OidIsValid(FindDefaultConversion(connamespace, conforencoding, contoencoding)))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                        errmsg("default conversion for %s to %s already exists",
                               zq_encoding_to_char(conforencoding),
                               zq_encoding_to_char(contoencoding))));

    // values starts uninitialised and nulls starts all false, so a column added to the catalog
    // must be given a value or a null flag here.
    Datum values[Natts_zq_conversion];
    bool nulls[Natts_zq_conversion] = {};
    NameData cname;
    namestrcpy(&cname, conname);
    values[Anum_zq_conversion_conname - 1] = NameGetDatum(&cname);
    values[Anum_zq_conversion_connamespace - 1] = ObjectIdGetDatum(connamespace);
    values[Anum_zq_conversion_conowner - 1] = ObjectIdGetDatum(conowner);
    values[Anum_zq_conversion_conforencoding - 1] = Int32GetDatum(conforencoding);
    values[Anum_zq_conversion_contoencoding - 1] = Int32GetDatum(contoencoding);
    values[Anum_zq_conversion_conproc - 1] = ObjectIdGetDatum(conproc);
    values[Anum_zq_conversion_condefault - 1] = BoolGetDatum(def);

    Relation rel = heap_open(ZQ_CONVERSION_RELATION_ID, RowExclusiveLock);
    HeapTuple tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);
    Oid oid = simple_heap_insert(rel, tup);
    // Index entries point at the stored row, so they are made after the insert has given the tuple
    // its place.
    CatalogUpdateIndexes(rel, tup);

    ObjectAddress myself = {ZQ_CONVERSION_RELATION_ID, oid, 0};
    ObjectAddress referenced = {ZQ_PROC_RELATION_ID, conproc, 0};
    recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
    recordDependencyOnOwner(ZQ_CONVERSION_RELATION_ID, oid, conowner);

    heap_freetuple(tup);
    heap_close(rel, RowExclusiveLock);
    return oid;
}

void ConversionDrop(Oid conversionOid, DropBehavior behavior)
{
    HeapTuple tup = SearchSysCache(CACHE_CONV_BY_OID, ObjectIdGetDatum(conversionOid), 0, 0, 0);
    if (!HeapTupleIsValid(tup))
        elog(ERROR, "cache lookup failed for conversion %u", conversionOid);
    if (!zq_conversion_ownercheck(conversionOid, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_CONVERSION,
                       NameStr(((Form_zq_conversion)GETSTRUCT(tup))->conname));
    // The error above reads the name out of the cached tuple, so the release waits until the
    // ownership check is over. The deletion needs just the OID.
    ReleaseSysCache(tup);
    ObjectAddress object = {ZQ_CONVERSION_RELATION_ID, conversionOid, 0};
    performDeletion(&object, behavior);
}

// Finds the row by OID with a scan of the heap and deletes it, without an ownership check and
// without touching dependency rows; ConversionDrop is the entry that checks the role first.
void RemoveConversionById(Oid conversionOid)
{
    Relation rel = heap_open(ZQ_CONVERSION_RELATION_ID, RowExclusiveLock);
    ScanKeyData key;
    ScanKeyInit(&key, ObjectIdAttributeNumber, 3, F_OIDEQ, ObjectIdGetDatum(conversionOid));
    HeapScanDescriptor scan = heap_beginscan(rel, SnapshotNow, 1, &key);
    HeapTuple tup = heap_getnext(scan, ForwardScanDirection);
    if (!HeapTupleIsValid(tup))
        elog(ERROR, "could not find tuple for conversion %u", conversionOid);
    // tup belongs to the scan, so its t_self is used before heap_endscan.
    simple_heap_delete(rel, &tup->t_self);
    heap_endscan(scan);
    heap_close(rel, RowExclusiveLock);
}

Oid FindDefaultConversion(Oid connamespace, int32 for_encoding, int32 to_encoding)
{
    CatCacheList *catlist =
        SearchSysCacheList(CACHE_CONV_DEFAULT, 3, ObjectIdGetDatum(connamespace),
                           Int32GetDatum(for_encoding), Int32GetDatum(to_encoding), 0);
    Oid proc = InvalidOid;
    // The three keys may match several conversions, of which the default counts. With condefault
    // false, true, false the loop stops at i = 1 and returns that row's conproc; with no default,
    // proc stays 0.
    for (int i = 0; i < catlist->memberCount; i++) {
        auto *conv = (Form_zq_conversion)GETSTRUCT(&catlist->members[i]->tuple);
        if (conv->condefault) {
            proc = conv->conproc;
            break;
        }
    }
    ReleaseCatCacheList(catlist);
    return proc;
}

Oid FindConversion(const char *conname, Oid connamespace)
{
    HeapTuple tuple = SearchSysCache(CACHE_CONV_BY_NAME_NSP, CStringGetDatum(conname),
                                     ObjectIdGetDatum(connamespace), 0, 0);
    if (!HeapTupleIsValid(tuple))
        return InvalidOid;
    // Both OIDs are copied out before the release, because the tuple belongs to the cache and may
    // not be read afterwards.
    Oid conid = HeapTupleGetOid(tuple);
    Oid proc = ((Form_zq_conversion)GETSTRUCT(tuple))->conproc;
    ReleaseSysCache(tuple);
    /* A conversion whose function the role may not run is not there for
     * it. */
    if (zq_proc_aclcheck(proc, GetUserId(), ACL_EXECUTE) != ACLCHECK_OK)
        return InvalidOid;
    return conid;
}

Datum zq_convert_using(ZQ_FUNCTION_ARGS)
{
    text *string = ZQ_GETARG_TEXT_P(0);
    text *conv_name = ZQ_GETARG_TEXT_P(1);

    /* A NUL-terminated copy: conversion procedures stop at the first NUL. */
    int len = (int)VARSIZE(string) - VARHDRSZ;
    char *str = (char *)palloc(len + 1);
    memcpy(str, VARDATA(string), len);
    str[len] = '\0';

    List *parsed_name = textToQualifiedNameList(conv_name);
    Oid convoid = FindConversionByName(parsed_name);
    if (!OidIsValid(convoid)) {
        char *name = DatumGetCString(DirectFunctionCall1(textout, PointerGetDatum(conv_name)));
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("conversion \"%s\" does not exist", name)));
    }
    HeapTuple tuple = SearchSysCache(CACHE_CONV_BY_OID, ObjectIdGetDatum(convoid), 0, 0, 0);
    if (!HeapTupleIsValid(tuple))
        elog(ERROR, "cache lookup failed for conversion %u", convoid);
    auto *conv = (Form_zq_conversion)GETSTRUCT(tuple);
    /* At most four output bytes per input byte, and the terminator. */
    char *result = (char *)palloc((Size)len * 4 + 1);
    // For 10 input bytes the result buffer has 41. The size is computed in Size because an int
    // product would overflow from 536870912 input bytes on.
    OidFunctionCall5(conv->conproc, Int32GetDatum(conv->conforencoding),
                     Int32GetDatum(conv->contoencoding), CStringGetDatum(str),
                     CStringGetDatum(result), Int32GetDatum(len));
    ReleaseSysCache(tuple);

    // The output length is known just from its terminator, so the conversion procedure must write
    // one: palloc does not clear the buffer.
    int rlen = (int)strlen(result);
    text *retval = palloc_sized<text>(rlen + VARHDRSZ);
    // The stored size counts the header but no NUL: 5 result bytes give VARHDRSZ + 5.
    SET_VARSIZE(retval, rlen + VARHDRSZ);
    memcpy(VARDATA(retval), result, rlen);
    ZQ_RETURN_TEXT_P(retval);
}
