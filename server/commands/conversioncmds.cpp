/*
 * Encoding conversions: CREATE and DROP CONVERSION, the rename and the
 * owner change.  ConversionCreate writes the row and refuses a duplicate
 * name or a second default for the same pair of encodings; ConversionDrop
 * checks ownership.
 *
 * The conversion function takes (source encoding, destination encoding,
 * source text as cstring, destination buffer as internal, length); the
 * creator must be allowed to execute it, as every later use runs it.
 */
#include "server/commands/defrem.h"

#include "server/access/heap/heapam.h"
#include "server/catalog/aclchk.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/namespace.h"
#include "server/catalog/syscache.h"
#include "server/catalog/zq_conversion.h"
#include "server/commands/defrem_internal.h"
#include "server/foundation/elog.h"
#include "server/foundation/mbutils.h"
#include "server/foundation/miscadmin.h"
#include "server/catalog/lsyscache.h"
#include "server/parser/parse_func.h"

namespace
{

// Turns an encoding name into its number. The word in which ("source" or "destination") goes into
// the error text and has no effect on the lookup. A negative number means an unknown name; 0
// passes the test as a valid encoding.
int encoding_checked(const char *name, const char *which)
{
    int encoding = zq_char_to_encoding(name);
    if (encoding < 0)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("%s encoding \"%s\" does not exist", which, name)));
    return encoding;
}

/* A copy of the named conversion's row; ERROR when there is none. */
HeapTuple conversion_row_copy(List *name)
{
    Oid conversionOid = FindConversionByName(name);
    if (!OidIsValid(conversionOid))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("conversion \"%s\" does not exist", NameListToString(name))));
    // The row is fetched as a copy, so there is no cache reference to release and the callers can
    // pass the tuple on to the code that changes it.
    HeapTuple tup = SearchSysCacheCopy(CACHE_CONV_BY_OID, ObjectIdGetDatum(conversionOid), 0, 0, 0);
    // The name was resolved just above, so a miss here is an internal inconsistency rather than a
    // user's mistake, hence elog and the bare OID.
    if (!HeapTupleIsValid(tup))
        elog(ERROR, "cache lookup failed for conversion %u", conversionOid);
    return tup;
}

} // namespace

void CreateConversionCommand(CreateConversionStmt *stmt)
{
    char *conversion_name;
    Oid namespaceId = zq_defrem::CreationNamespaceChecked(stmt->convName, &conversion_name);
    int from_encoding = encoding_checked(stmt->fromEncoding, "source");
    int to_encoding = encoding_checked(stmt->toEncoding, "destination");

    static const Oid funcargs[] = {INT4OID, INT4OID, CSTRINGOID, INTERNALOID, INT4OID};
    // The lookup is by exact argument types, so an overload of the same name with another
    // signature is not picked up. The final false makes a missing function an error, which is why
    // funcoid is used without a test.
    Oid funcoid = LookupFuncName(stmt->funcname, 5, funcargs, false);
    AclResult aclresult = zq_proc_aclcheck(funcoid, GetUserId(), ACL_EXECUTE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_PROC, NameListToString(stmt->funcname));

    ConversionCreate(conversion_name, namespaceId, GetUserId(), from_encoding, to_encoding, funcoid,
                     stmt->isDefault);
}

void DropConversionCommand(List *name, DropBehavior behavior)
{
    Oid conversionOid = FindConversionByName(name);
    if (!OidIsValid(conversionOid))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("conversion \"%s\" does not exist", NameListToString(name))));
    ConversionDrop(conversionOid, behavior);
}

// Renames within the conversion's own schema. The duplicate test comes first, then ownership, then
// the right to create in that schema; the row is changed after all three have passed.
void RenameConversion(List *name, const char *newname)
{
    Relation rel = heap_open(ZQ_CONVERSION_RELATION_ID, RowExclusiveLock);
    HeapTuple tup = conversion_row_copy(name);
    Oid namespaceOid = ((Form_zq_conversion)GETSTRUCT(tup))->connamespace;
    // The key is name plus schema, so the same name in another schema is no conflict. Renaming a
    // conversion to the name it already has finds its own row and fails as a duplicate.
    if (SearchSysCacheExists(CACHE_CONV_BY_NAME_NSP, CStringGetDatum(newname),
                             ObjectIdGetDatum(namespaceOid), 0, 0))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                        errmsg("conversion \"%s\" already exists in schema \"%s\"", newname,
                               get_namespace_name(namespaceOid))));
    if (!zq_conversion_ownercheck(HeapTupleGetOid(tup), GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_CONVERSION, NameListToString(name));
    zq_defrem::CheckNamespaceCreate(namespaceOid, GetUserId());
    zq_defrem::ReplaceNameColumn(rel, tup, Anum_zq_conversion_conname, newname);
    // NoLock closes the relation but keeps the RowExclusiveLock taken above until the transaction
    // ends.
    heap_close(rel, NoLock);
}

void AlterConversionOwner(List *name, Oid newOwnerId)
{
    Relation rel = heap_open(ZQ_CONVERSION_RELATION_ID, RowExclusiveLock);
    HeapTuple tup = conversion_row_copy(name);
    // The form points into tup and is no copy, so it stays usable just as long as the tuple does.
    auto *form = (Form_zq_conversion)GETSTRUCT(tup);
    zq_defrem::OwnedRow row{
        ZQ_CONVERSION_RELATION_ID, Anum_zq_conversion_conowner, 0,
        ACL_KIND_CONVERSION,       NameListToString(name),      form->connamespace};
    // This function makes no permission test of its own; the row description gives ChangeOwner the
    // catalog, owner column, object kind, name and schema to work with.
    zq_defrem::ChangeOwner(rel, tup, row, form->conowner, newOwnerId);
    heap_close(rel, NoLock);
}
