/*
 * CREATE OPERATOR, DROP OPERATOR and the operator owner change.
 *
 * CREATE OPERATOR reads the older item list (names in any case, a
 * repeated item replacing the earlier one, unknown items only warned
 * about) and hands the names to OperatorCreate, which resolves them and
 * makes shells for a commutator or negator not defined yet.  Naming a
 * sort or comparison operator makes the operator merge-joinable, and a
 * merge-joinable operator gets "<" and ">" for the ones not named.
 *
 * Removal also clears the commutator and negator links that other
 * operators hold to the removed one, so that no operator is left
 * pointing at a row that no longer exists.
 */
#include "server/commands/defrem.h"

#include <strings.h>

#include "server/access/heap/heapam.h"
#include "server/catalog/aclchk.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/dependency.h"
#include "server/catalog/indexing.h"
#include "server/catalog/namespace.h"
#include "server/catalog/syscache.h"
#include "server/catalog/zq_operator.h"
#include "server/commands/define.h"
#include "server/commands/defrem_internal.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/nodes/value.h"
#include "server/parser/parse_oper.h"
#include "server/parser/parse_type.h"
#include "server/transam/snapshot.h"
#include "server/transam/xact.h"

namespace
{

/* What the item list of CREATE OPERATOR names. */
struct OperatorItems {
    TypeName *typeName1 = nullptr; /* left argument */
    TypeName *typeName2 = nullptr; /* right argument */
    List *functionName = NIL;
    List *commutatorName = NIL;
    List *negatorName = NIL;
    List *restrictionName = NIL;
    List *joinName = NIL;
    bool canHash = false;
    bool canMerge = false;
    List *leftSortName = NIL;
    List *rightSortName = NIL;
    List *ltCompareName = NIL;
    List *gtCompareName = NIL;
};

TypeName *operator_argument(DefElem *defel)
{
    TypeName *typeName = defGetTypeName(defel);
    if (typeName->setof)
        ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                        errmsg("setof type not allowed for operator argument")));
    return typeName;
}

OperatorItems read_operator_items(List *parameters)
{
    OperatorItems items;
    const struct {
        const char *name;
        List *OperatorItems::*slot;
    } nameItems[] = {
        {"procedure", &OperatorItems::functionName}, {"commutator", &OperatorItems::commutatorName},
        {"negator", &OperatorItems::negatorName},    {"restrict", &OperatorItems::restrictionName},
        {"join", &OperatorItems::joinName},          {"sort1", &OperatorItems::leftSortName},
        {"sort2", &OperatorItems::rightSortName},    {"ltcmp", &OperatorItems::ltCompareName},
        {"gtcmp", &OperatorItems::gtCompareName},
    };
    ListCell *pl;
    foreach (pl, parameters) {
        auto *defel = (DefElem *)lfirst(pl);
        if (strcasecmp(defel->defname, "leftarg") == 0) {
            items.typeName1 = operator_argument(defel);
            continue;
        }
        if (strcasecmp(defel->defname, "rightarg") == 0) {
            items.typeName2 = operator_argument(defel);
            continue;
        }
        if (strcasecmp(defel->defname, "hashes") == 0) {
            items.canHash = defGetBoolean(defel);
            continue;
        }
        if (strcasecmp(defel->defname, "merges") == 0) {
            items.canMerge = defGetBoolean(defel);
            continue;
        }
        bool known = false;
        for (const auto &item : nameItems) {
            if (strcasecmp(defel->defname, item.name) == 0) {
                items.*item.slot = defGetQualifiedName(defel);
                known = true;
                break;
            }
        }
        if (!known)
            ereport(WARNING, (errcode(ERRCODE_SYNTAX_ERROR),
                              errmsg("operator attribute \"%s\" not recognized", defel->defname)));
    }
    return items;
}

List *operator_name(const char *name)
{
    return list_make1(makeString(const_cast<char *>(name)));
}

/* Clears every commutator and negator link to operOid.  A link need not
 * be mutual (an operator filled in over a shell may name no partner), so
 * the whole catalog is searched; it is small and drops are rare. */
void clear_links_to(Relation rel, Oid operOid)
{
    HeapScanDescriptor scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
    HeapTuple tup;
    while (HeapTupleIsValid(tup = heap_getnext(scan, ForwardScanDirection))) {
        auto *form = (Form_zq_operator)GETSTRUCT(tup);
        if (form->oprcom != operOid && form->oprnegate != operOid)
            continue;
        HeapTuple copy = heap_copytuple(tup);
        auto *copyForm = (Form_zq_operator)GETSTRUCT(copy);
        if (copyForm->oprcom == operOid)
            copyForm->oprcom = InvalidOid;
        if (copyForm->oprnegate == operOid)
            copyForm->oprnegate = InvalidOid;
        simple_heap_update(rel, &copy->t_self, copy);
        CatalogUpdateIndexes(rel, copy);
        heap_freetuple(copy);
    }
    heap_endscan(scan);
}

} // namespace

void DefineOperator(List *names, List *parameters)
{
    char *oprName;
    Oid oprNamespace = zq_defrem::CreationNamespaceChecked(names, &oprName);
    OperatorItems items = read_operator_items(parameters);
    if (items.functionName == NIL)
        ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                        errmsg("operator procedure must be specified")));

    Oid typeId1 = items.typeName1 != nullptr ? typenameTypeId(items.typeName1) : InvalidOid;
    Oid typeId2 = items.typeName2 != nullptr ? typenameTypeId(items.typeName2) : InvalidOid;

    if (items.leftSortName != NIL || items.rightSortName != NIL || items.ltCompareName != NIL ||
        items.gtCompareName != NIL)
        items.canMerge = true;
    if (items.canMerge) {
        if (items.leftSortName == NIL)
            items.leftSortName = operator_name("<");
        if (items.rightSortName == NIL)
            items.rightSortName = operator_name("<");
        if (items.ltCompareName == NIL)
            items.ltCompareName = operator_name("<");
        if (items.gtCompareName == NIL)
            items.gtCompareName = operator_name(">");
    }

    OperatorCreate(oprName, oprNamespace, typeId1, typeId2, items.functionName,
                   items.commutatorName, items.negatorName, items.restrictionName, items.joinName,
                   items.canHash, items.leftSortName, items.rightSortName, items.ltCompareName,
                   items.gtCompareName);
}

void RemoveOperator(RemoveOperStmt *stmt)
{
    Assert(list_length(stmt->argTypes) == 2);
    auto *typeName1 = (TypeName *)linitial(stmt->argTypes);
    auto *typeName2 = (TypeName *)lsecond(stmt->argTypes);
    Oid operOid = LookupOperNameTypeNames(stmt->name, typeName1, typeName2, false);
    HeapTuple tup = SearchSysCache(CACHE_OPER_BY_OID, ObjectIdGetDatum(operOid), 0, 0, 0);
    if (!HeapTupleIsValid(tup))
        elog(ERROR, "cache lookup failed for operator %u", operOid);
    Oid namespaceOid = ((Form_zq_operator)GETSTRUCT(tup))->oprnamespace;
    ReleaseSysCache(tup);
    if (!zq_oper_ownercheck(operOid, GetUserId()) &&
        !zq_namespace_ownercheck(namespaceOid, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_OPER, NameListToString(stmt->name));
    ObjectAddress object{ZQ_OPERATOR_RELATION_ID, operOid, 0};
    performDeletion(&object, stmt->dropBehavior);
}

void RemoveOperatorById(Oid operOid)
{
    Relation rel = heap_open(ZQ_OPERATOR_RELATION_ID, RowExclusiveLock);
    HeapTuple tup = SearchSysCache(CACHE_OPER_BY_OID, ObjectIdGetDatum(operOid), 0, 0, 0);
    if (!HeapTupleIsValid(tup))
        elog(ERROR, "cache lookup failed for operator %u", operOid);
    simple_heap_delete(rel, &tup->t_self);
    ReleaseSysCache(tup);
    /* An operator that is its own commutator must see its row gone. */
    CommandCounterIncrement();
    clear_links_to(rel, operOid);
    heap_close(rel, RowExclusiveLock);
}

void AlterOperatorOwner(List *name, TypeName *typeName1, TypeName *typeName2, Oid newOwnerId)
{
    Relation rel = heap_open(ZQ_OPERATOR_RELATION_ID, RowExclusiveLock);
    Oid operOid = LookupOperNameTypeNames(name, typeName1, typeName2, false);
    HeapTuple tup = SearchSysCacheCopy(CACHE_OPER_BY_OID, ObjectIdGetDatum(operOid), 0, 0, 0);
    if (!HeapTupleIsValid(tup))
        elog(ERROR, "cache lookup failed for operator %u", operOid);
    auto *form = (Form_zq_operator)GETSTRUCT(tup);
    zq_defrem::OwnedRow row{ZQ_OPERATOR_RELATION_ID, Anum_zq_operator_oprowner, 0,
                         ACL_KIND_OPER,           NameListToString(name),    form->oprnamespace};
    zq_defrem::ChangeOwner(rel, tup, row, form->oprowner, newOwnerId);
    heap_close(rel, NoLock);
}
