/*
 * Least version of the index path helpers until index path search exists:
 * the executable conditions of an index path are its clauses as given
 * (no special index operators are expanded).
 */
#include "server/optimizer/paths.h"

List *expand_indexqual_conditions(IndexOptInfo *, List *clausegroups)
{
    List *resultquals = NIL;
    ListCell *l;
    foreach (l, clausegroups)
        resultquals = list_concat(resultquals, list_copy((List *)lfirst(l)));
    return resultquals;
}
