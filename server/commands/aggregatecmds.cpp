/*
 * Aggregates: CREATE AGGREGATE (the older item list: names in any case, a
 * repeated item replacing the earlier one, unknown items only warned
 * about), DROP AGGREGATE, the rename and the owner change.
 *
 * An aggregate is a zq_proc row with one input type plus its zq_aggregate
 * row; AggregateCreate writes both and checks the transition and final
 * functions.  The input type "any" makes an aggregate over rows, written
 * name(*).  A transition type may be polymorphic (anyarray, anyelement)
 * but no other pseudo-type: the state must be a storable value.
 */
#include "server/commands/defrem.h"

#include <strings.h>

#include "server/access/heap/heapam.h"
#include "server/catalog/aclchk.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/dependency.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/namespace.h"
#include "server/catalog/syscache.h"
#include "server/catalog/zq_aggregate.h"
#include "server/commands/define.h"
#include "server/commands/defrem_internal.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/parser/parse_func.h"
#include "server/parser/parse_type.h"
#include "server/types/format_type.h"

namespace
{

/* What the item list of CREATE AGGREGATE names. */
struct AggregateItems {
    List *transfuncName = NIL;
    List *finalfuncName = NIL;
    List *sortoperatorName = NIL;
    TypeName *baseType = nullptr;
    TypeName *transType = nullptr;
    char *initval = nullptr;
};

bool item_is(const DefElem *defel, const char *name, const char *oldName)
{
    return strcasecmp(defel->defname, name) == 0 ||
           (oldName != nullptr && strcasecmp(defel->defname, oldName) == 0);
}

AggregateItems read_aggregate_items(List *parameters)
{
    AggregateItems items;
    ListCell *pl;
    foreach (pl, parameters) {
        auto *defel = (DefElem *)lfirst(pl);
        if (item_is(defel, "sfunc", "sfunc1"))
            items.transfuncName = defGetQualifiedName(defel);
        else if (item_is(defel, "finalfunc", nullptr))
            items.finalfuncName = defGetQualifiedName(defel);
        else if (item_is(defel, "sortop", nullptr))
            items.sortoperatorName = defGetQualifiedName(defel);
        else if (item_is(defel, "basetype", nullptr))
            items.baseType = defGetTypeName(defel);
        else if (item_is(defel, "stype", "stype1"))
            items.transType = defGetTypeName(defel);
        else if (item_is(defel, "initcond", "initcond1"))
            items.initval = defGetString(defel);
        else
            ereport(WARNING, (errcode(ERRCODE_SYNTAX_ERROR),
                              errmsg("aggregate attribute \"%s\" not recognized", defel->defname)));
    }
    return items;
}

void require_item(bool given, const char *message)
{
    if (!given)
        ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION), errmsg("%s", message)));
}

/* The input type a DROP/ALTER AGGREGATE names; none means "any". */
Oid aggregate_basetype(const TypeName *basetype)
{
    return basetype != nullptr ? typenameTypeId(basetype) : ANYOID;
}

} // namespace

void DefineAggregate(List *names, List *parameters)
{
    char *aggName;
    Oid aggNamespace = zq_defrem::CreationNamespaceChecked(names, &aggName);
    AggregateItems items = read_aggregate_items(parameters);
    require_item(items.baseType != nullptr, "aggregate basetype must be specified");
    require_item(items.transType != nullptr, "aggregate stype must be specified");
    require_item(items.transfuncName != NIL, "aggregate sfunc must be specified");

    Oid baseTypeId;
    if (strcasecmp(TypeNameToString(items.baseType), "ANY") == 0)
        baseTypeId = ANYOID;
    else
        baseTypeId = typenameTypeId(items.baseType);

    Oid transTypeId = typenameTypeId(items.transType);
    if (get_typtype(transTypeId) == 'p' && transTypeId != ANYARRAYOID &&
        transTypeId != ANYELEMENTOID)
        ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                        errmsg("aggregate transition data type cannot be %s",
                               format_type_be(transTypeId))));

    AggregateCreate(aggName, aggNamespace, baseTypeId, items.transfuncName, items.finalfuncName,
                    items.sortoperatorName, transTypeId, items.initval);
}

void RemoveAggregate(RemoveAggrStmt *stmt)
{
    Oid procOid = find_aggregate_func(stmt->name, aggregate_basetype(stmt->argType), false);
    HeapTuple tup = zq_defrem::ProcRowCopy(procOid);
    Oid namespaceOid = ((Form_zq_proc)GETSTRUCT(tup))->pronamespace;
    if (!zq_proc_ownercheck(procOid, GetUserId()) &&
        !zq_namespace_ownercheck(namespaceOid, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_PROC, NameListToString(stmt->name));
    ObjectAddress object{ZQ_PROC_RELATION_ID, procOid, 0};
    performDeletion(&object, stmt->dropBehavior);
}

void RenameAggregate(List *name, TypeName *basetype, const char *newname)
{
    Oid basetypeOid = aggregate_basetype(basetype);
    Relation rel = heap_open(ZQ_PROC_RELATION_ID, RowExclusiveLock);
    Oid procOid = find_aggregate_func(name, basetypeOid, false);
    HeapTuple tup = zq_defrem::ProcRowCopy(procOid);
    zq_defrem::RenameProcRow(rel, tup, newname, NameListToString(name), basetypeOid == ANYOID);
    heap_close(rel, NoLock);
}

void AlterAggregateOwner(List *name, TypeName *basetype, Oid newOwnerId)
{
    Oid basetypeOid = aggregate_basetype(basetype);
    Relation rel = heap_open(ZQ_PROC_RELATION_ID, RowExclusiveLock);
    Oid procOid = find_aggregate_func(name, basetypeOid, false);
    HeapTuple tup = zq_defrem::ProcRowCopy(procOid);
    zq_defrem::ChangeProcOwner(rel, tup, NameListToString(name), newOwnerId);
    heap_close(rel, NoLock);
}
