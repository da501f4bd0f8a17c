/* Tests of system schemas and reserved names. */
#include "server/catalog/catalog_ids.h"

#include "server/catalog/rel.h"

// The relation tests come down to comparing the row's relnamespace with fixed schema OIDs, so a
// relation's own name and OID play no part.
bool IsSystemNamespace(Oid namespaceId)
{
    return namespaceId == ZQ_CATALOG_NAMESPACE;
}

bool IsToastNamespace(Oid namespaceId)
{
    return namespaceId == ZQ_TOAST_NAMESPACE;
}

bool IsSystemClass(const FormData_zq_class *reltuple)
{
    Oid relnamespace = reltuple->relnamespace;
    return IsSystemNamespace(relnamespace) || IsToastNamespace(relnamespace);
}

bool IsToastClass(const FormData_zq_class *reltuple)
{
    return IsToastNamespace(reltuple->relnamespace);
}

// The && chain stops at the first mismatch, so a name shorter than three characters, even "", is
// not read past its terminator.
bool IsReservedName(const char *name)
{
    /* Compared byte for byte: "ZQ_" is not reserved. */
    return name[0] == 'z' && name[1] == 'q' && name[2] == '_';
}

bool IsSystemRelation(Relation relation)
{
    return IsSystemClass(relation->classRow);
}

bool IsToastRelation(Relation relation)
{
    return IsToastClass(relation->classRow);
}
