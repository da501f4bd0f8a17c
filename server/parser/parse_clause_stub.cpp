/*
 * Least version of clause analysis until it exists: targetIsInSortList,
 * complete.
 */
#include "server/parser/parse_clause.h"

#include "server/nodes/list.h"

bool targetIsInSortList(TargetEntry *tle, List *sortList)
{
    Index ref = tle->ressortgroupref;
    if (ref == 0)
        return false;
    ListCell *lc;
    foreach (lc, sortList)
        if (((SortClause *)lfirst(lc))->tleSortGroupRef == ref)
            return true;
    return false;
}
