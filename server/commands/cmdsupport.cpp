/*
 * What the definition commands share (see cmdsupport.h).
 */
#include "server/commands/cmdsupport.h"

#include <cstring>

#include "server/access/heap/heapam.h"
#include "server/catalog/indexing.h"
#include "server/foundation/guc.h"

#include "server/foundation/elog.h"
#include "server/nodes/value.h"

// Helpers for commands that turn parsed options into catalog changes. A command first stores each
// option in a slot, where a second option for the same slot raises an error, and later reads that
// slot's value as an integer or a string. Catalog rows are changed by building a new tuple,
// storing it and then updating the indexes.
void take_option_once(DefElem **slot, DefElem *item)
{
    if (*slot != nullptr)
        ereport(ERROR,
                (errcode(ERRCODE_SYNTAX_ERROR), errmsg("conflicting or redundant options")));
    *slot = item;
}

void unrecognized_option(const DefElem *item)
{
    elog(ERROR, "option \"%s\" not recognized", item->defname);
    __builtin_unreachable();
}

int option_int(const DefElem *item)
{
    Assert(item->arg != nullptr && IsA(item->arg, Integer));
    return (int)intVal(item->arg);
}

const char *option_string(const DefElem *item)
{
    Assert(item->arg != nullptr && IsA(item->arg, String));
    return strVal(item->arg);
}

ArrayValue *ChangedSettingsArray(ArrayValue *current, const char *varName, const char *value)
{
    // RESET ALL alone takes this path; with a value, "all" is passed to GUCArrayAdd like other
    // names.
    if (strcmp(varName, "all") == 0 && value == nullptr)
        return nullptr;
    return value != nullptr ? GUCArrayAdd(current, varName, value)
                            : GUCArrayDelete(current, varName);
}

void UpdateCatalogRow(Relation rel, HeapTuple tuple, Datum *values, bool *nulls, bool *replace)
{
    HeapTuple newtuple = heap_modify_tuple(tuple, RelationGetDescr(rel), values, nulls, replace);
    simple_heap_update(rel, &tuple->t_self, newtuple);
    CatalogUpdateIndexes(rel, newtuple);
    heap_freetuple(newtuple);
}
