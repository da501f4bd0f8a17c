/*
 * The split plan of a full page: Guttman's quadratic split.
 *
 * The seeds are the pair of entries that would waste most room together
 * (the size of their union less the size of their intersection); each
 * seed starts a side.  The other entries, the new one among them, are
 * placed in the order of how strongly they prefer one side (the
 * difference of the growths the two sides' unions would take), each on
 * the side it prefers unless that side already holds more than half of
 * them, and never where the page could no longer take the new entry.
 *
 * Space is counted as on the page: an entry takes its size rounded up to
 * 4 and a line pointer, of 8168 usable bytes.
 */
#include <cmath>

#include "port/zq_sort.h"
#include "server/access/rtree/rtree_internal.h"
#include "server/foundation/elog.h"

namespace
{

int qsort_comp_splitcost(const void *a, const void *b)
{
    float ca = static_cast<const RTSplitCost *>(a)->cost;
    float cb = static_cast<const RTSplitCost *>(b)->cost;
    if (ca < cb)
        return 1;
    if (ca > cb)
        return -1;
    return 0;
}

} // namespace

void rtpicksplit(Relation, Page page, RTSplitPlan *v, IndexTuple itup, Rtstate *rtstate)
{
    OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
    Size newitemsz = RTEntrySpace(itup);
    if (newitemsz > RT_PAGE_SPACE)
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("index row size %lu exceeds rtree maximum, %lu",
                               (unsigned long)newitemsz, (unsigned long)RT_PAGE_SPACE),
                        errhint("Values larger than a buffer page cannot be indexed.")));
    /* A page splits only when the new entry does not fit, which on an
     * empty page only an entry refused above does. */
    Assert(maxoff >= FirstOffsetNumber);

    OffsetNumber newitemoff = OffsetNumber(maxoff + 1);
    int total = maxoff + 1;
    int max_after_split = total / 2;
    v->left = palloc_array(OffsetNumber, maxoff + 2);
    v->right = palloc_array(OffsetNumber, maxoff + 2);

    /* Keys and space of entries 1 .. m + 1. */
    Datum *keys = palloc_array(Datum, maxoff + 2);
    Size *space = palloc_array(Size, maxoff + 2);
    for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++) {
        IndexTuple item = RTPageGetItem(page, i);
        keys[i] = RTEntryKey(item);
        space[i] = RTEntrySpace(item);
    }
    keys[newitemoff] = RTEntryKey(itup);
    space[newitemoff] = newitemsz;

    /* The seeds: the pair of existing entries wasting most. */
    bool firsttime = true;
    float waste = 0;
    OffsetNumber seed_1 = FirstOffsetNumber, seed_2 = newitemoff;
    for (OffsetNumber i = FirstOffsetNumber; i < maxoff; i++) {
        for (OffsetNumber j = OffsetNumber(i + 1); j <= maxoff; j++) {
            if (newitemsz + space[i] > RT_PAGE_SPACE && newitemsz + space[j] > RT_PAGE_SPACE)
                continue;
            float d =
                rt_union_size(rtstate, keys[i], keys[j]) - rt_inter_size(rtstate, keys[i], keys[j]);
            if (firsttime || d > waste) {
                waste = d;
                seed_1 = i;
                seed_2 = j;
                firsttime = false;
            }
        }
    }

    Datum datum_l = rt_union(rtstate, keys[seed_1], keys[seed_1]);
    float size_l = rt_size(rtstate, datum_l);
    Size left_avail_space = RT_PAGE_SPACE - space[seed_1];
    if (seed_2 == newitemoff)
        newitemsz = 0;
    Datum datum_r = rt_union(rtstate, keys[seed_2], keys[seed_2]);
    float size_r = rt_size(rtstate, datum_r);
    Size right_avail_space = RT_PAGE_SPACE - space[seed_2];

    /* The others, most decided first. */
    int ncosts = total - 2;
    RTSplitCost *costs = palloc_array(RTSplitCost, ncosts > 0 ? ncosts : 1);
    int n = 0;
    for (OffsetNumber i = FirstOffsetNumber; i <= newitemoff; i++) {
        if (i == seed_1 || i == seed_2)
            continue;
        float growth_l = rt_union_size(rtstate, datum_l, keys[i]) - size_l;
        float growth_r = rt_union_size(rtstate, datum_r, keys[i]) - size_r;
        float diff = growth_l - growth_r;
        costs[n++] = RTSplitCost{i, std::fabs(diff), diff < 0};
    }
    Assert(n == ncosts);
    zq_qsort(costs, size_t(n), sizeof(RTSplitCost), qsort_comp_splitcost);

    v->nleft = v->nright = 0;
    v->left[v->nleft++] = seed_1;
    v->right[v->nright++] = seed_2;
    for (int k = 0; k < n; k++) {
        OffsetNumber i = costs[k].entry;
        Size item_sz = space[i];
        if (i == newitemoff)
            newitemsz = 0;
        bool left_feasible =
            left_avail_space >= item_sz &&
            (left_avail_space - item_sz >= newitemsz || right_avail_space >= newitemsz);
        bool right_feasible =
            right_avail_space >= item_sz &&
            (right_avail_space - item_sz >= newitemsz || left_avail_space >= newitemsz);
        bool choose_left;
        if (left_feasible && right_feasible) {
            if (v->nleft > max_after_split)
                choose_left = false;
            else if (v->nright > max_after_split)
                choose_left = true;
            else
                choose_left = costs[k].prefers_left;
        } else if (left_feasible) {
            choose_left = true;
        } else if (right_feasible) {
            choose_left = false;
        } else {
            elog(ERROR, "failed to find a workable rtree page split");
        }

        Datum *side_union = choose_left ? &datum_l : &datum_r;
        float *side_size = choose_left ? &size_l : &size_r;
        /* The old union is left to the insertion's memory: a class's union
         * may hand back one of its arguments. */
        *side_union = rt_union(rtstate, *side_union, keys[i]);
        *side_size = rt_size(rtstate, *side_union);
        if (choose_left) {
            left_avail_space -= item_sz;
            v->left[v->nleft++] = i;
        } else {
            right_avail_space -= item_sz;
            v->right[v->nright++] = i;
        }
    }
    v->left[v->nleft] = InvalidOffsetNumber;
    v->right[v->nright] = InvalidOffsetNumber;
    v->left_union = datum_l;
    v->right_union = datum_r;
    pfree(costs);
    pfree(keys);
    pfree(space);
}
