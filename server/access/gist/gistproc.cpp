/*
 * The GiST operator classes of box, polygon and circle.  All three store
 * a box: a box column the box itself, a polygon its bounding box, a
 * circle the box around it.  They share the box procedures for union,
 * decompression, penalty, picksplit and equality; polygon and circle have
 * their own compress and consistent procedures.
 *
 * Consistency: a leaf box is tested with the strategy's box predicate; an
 * inner key (a box covering everything below it) with a predicate true
 * whenever some box inside it may pass the leaf test.  Polygon and circle
 * entries are tested like inner keys even on leaves, since their box is
 * not the value: their operators are marked for a recheck of the row.
 *
 * Keys lie 4-aligned in pages and entries, so every box is copied out
 * (geo_load) before it is read.
 */
#include "server/access/gist/gist.h"

#include <cmath>

#include "port/zq_sort.h"
#include "server/access/rtree/rtproc.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/memutils.h"
#include "server/types/geo_decls.h"

namespace
{

/* Strategy numbers of the classes. */
enum GeoStrategy : uint16 {
    kLeft = 1,
    kOverLeft = 2,
    kOverlap = 3,
    kOverRight = 4,
    kRight = 5,
    kSame = 6,
    kContains = 7,
    kContainedBy = 8,
    kOverBelow = 9,
    kBelow = 10,
    kAbove = 11,
    kOverAbove = 12,
};

bool pred(ZQFunction fn, const Box &a, const Box &b)
{
    return DatumGetBool(DirectFunctionCall2(fn, PointerGetDatum(&a), PointerGetDatum(&b)));
}

bool gist_box_leaf_consistent(const Box &key, const Box &query, uint16 strategy)
{
    switch (strategy) {
    case kLeft:
        return pred(box_left, key, query);
    case kOverLeft:
        return pred(box_overleft, key, query);
    case kOverlap:
        return pred(box_overlap, key, query);
    case kOverRight:
        return pred(box_overright, key, query);
    case kRight:
        return pred(box_right, key, query);
    case kSame:
        return pred(box_same, key, query);
    case kContains:
        return pred(box_contain, key, query);
    case kContainedBy:
        return pred(box_contained, key, query);
    case kOverBelow:
        return pred(box_overbelow, key, query);
    case kBelow:
        return pred(box_below, key, query);
    case kAbove:
        return pred(box_above, key, query);
    case kOverAbove:
        return pred(box_overabove, key, query);
    default:
        return false;
    }
}

bool rtree_internal_consistent(const Box &key, const Box &query, uint16 strategy)
{
    switch (strategy) {
    case kLeft:
        return !pred(box_overright, key, query);
    case kOverLeft:
        return !pred(box_right, key, query);
    case kOverlap:
        return pred(box_overlap, key, query);
    case kOverRight:
        return !pred(box_left, key, query);
    case kRight:
        return !pred(box_overleft, key, query);
    case kSame:
    case kContains:
        return pred(box_contain, key, query);
    case kContainedBy:
        return pred(box_overlap, key, query);
    case kOverBelow:
        return !pred(box_above, key, query);
    case kBelow:
        return !pred(box_overabove, key, query);
    case kAbove:
        return !pred(box_overbelow, key, query);
    case kOverAbove:
        return !pred(box_below, key, query);
    default:
        return false;
    }
}

Box key_box(const GistEntry *entry)
{
    return geo_load<Box>(DatumGetPointer(entry->key));
}

double size_box(const Box *box)
{
    if (box == nullptr || box->high.x <= box->low.x || box->high.y <= box->low.y)
        return 0.0;
    return (box->high.x - box->low.x) * (box->high.y - box->low.y);
}

/* The box around a circle. */
Box circle_box(const Circle &c)
{
    Box b;
    b.high.x = c.center.x + c.radius;
    b.low.x = c.center.x - c.radius;
    b.high.y = c.center.y + c.radius;
    b.low.y = c.center.y - c.radius;
    return b;
}

/* A leaf entry of a compressed key: its box. */
GistEntry *box_key_entry(const GistEntry *entry, const Box *box)
{
    auto *retval = palloc_object(GistEntry);
    if (box != nullptr)
        gistentryinit(*retval, geo_datum(*box), entry->rel, entry->page, entry->offset,
                      int(sizeof(Box)), false);
    else
        gistentryinit(*retval, (Datum)0, entry->rel, entry->page, entry->offset, 0, false);
    return retval;
}

bool same_bytes(const Box &a, const Box &b)
{
    return memcmp(&a, &b, sizeof(Box)) == 0;
}

/* Widens u to hold b.  A coordinate that is not a number gives way to one
 * that is: such a box matches no operator, and a key made of it would hide
 * every box beneath from scans. */
void widen(Box *u, const Box &b)
{
    u->high.x = std::fmax(u->high.x, b.high.x);
    u->low.x = std::fmin(u->low.x, b.low.x);
    u->high.y = std::fmax(u->high.y, b.high.y);
    u->low.y = std::fmin(u->low.y, b.low.y);
}

/* One side of a partition: its entry numbers and their union. */
struct Side {
    OffsetNumber *list;
    int n;
    Box *u;
    void add(OffsetNumber i, const Box &b)
    {
        if (n == 0)
            *u = b;
        else
            widen(u, b);
        list[n++] = i;
    }
};

Side new_side(int capacity)
{
    return Side{palloc_array(OffsetNumber, capacity), 0, palloc_object(Box)};
}

struct AreaItem {
    OffsetNumber pos;
    double area;
};

int compare_area(const void *a, const void *b)
{
    double sa = static_cast<const AreaItem *>(a)->area;
    double sb = static_cast<const AreaItem *>(b)->area;
    if (sa == sb)
        return 0;
    return sa > sb ? 1 : -1;
}

/* One side to the left of the split position, the other to the right. */
void take(GistSplitPlan *v, const Side &l, const Side &r)
{
    v->left = l.list;
    v->nleft = l.n;
    v->left_union = PointerGetDatum(l.u);
    v->right = r.list;
    v->nright = r.n;
    v->right_union = PointerGetDatum(r.u);
}

/* Entries 1 .. maxoff / 2 left, the rest right. */
void split_in_halves(GistEntryArray *entryvec, OffsetNumber maxoff, Side *l, Side *r)
{
    l->n = r->n = 0;
    for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++) {
        Box b = key_box(&entryvec->vector[i]);
        if (i <= maxoff / 2)
            l->add(i, b);
        else
            r->add(i, b);
    }
}

} // namespace

/* ---- Consistency ---- */

Datum gist_box_consistent(ZQ_FUNCTION_ARGS)
{
    auto *entry = (GistEntry *)ZQ_GETARG_POINTER(0);
    void *query = ZQ_GETARG_POINTER(1);
    auto strategy = uint16(ZQ_GETARG_UINT16(2));
    if (DatumGetPointer(entry->key) == nullptr || query == nullptr)
        ZQ_RETURN_BOOL(false);
    Box key = key_box(entry);
    Box q = geo_load<Box>(query);
    if (entry->page != nullptr && GistPageIsLeaf(entry->page))
        ZQ_RETURN_BOOL(gist_box_leaf_consistent(key, q, strategy));
    ZQ_RETURN_BOOL(rtree_internal_consistent(key, q, strategy));
}

Datum gist_poly_consistent(ZQ_FUNCTION_ARGS)
{
    auto *entry = (GistEntry *)ZQ_GETARG_POINTER(0);
    auto strategy = uint16(ZQ_GETARG_UINT16(2));
    if (DatumGetPointer(entry->key) == nullptr || DatumGetPointer(ZQ_GETARG_DATUM(1)) == nullptr)
        ZQ_RETURN_BOOL(false);
    Polygon *query = ZQ_GETARG_POLYGON_P(1);
    bool result = rtree_internal_consistent(key_box(entry), poly_bound_box(query), strategy);
    ZQ_FREE_IF_COPY(query, 1);
    ZQ_RETURN_BOOL(result);
}

Datum gist_circle_consistent(ZQ_FUNCTION_ARGS)
{
    auto *entry = (GistEntry *)ZQ_GETARG_POINTER(0);
    auto strategy = uint16(ZQ_GETARG_UINT16(2));
    if (DatumGetPointer(entry->key) == nullptr || DatumGetPointer(ZQ_GETARG_DATUM(1)) == nullptr)
        ZQ_RETURN_BOOL(false);
    ZQ_RETURN_BOOL(
        rtree_internal_consistent(key_box(entry), circle_box(ZQ_GETARG_CIRCLE(1)), strategy));
}

/* ---- Compression ---- */

Datum gist_box_compress(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_POINTER(ZQ_GETARG_POINTER(0));
}

Datum gist_box_decompress(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_POINTER(ZQ_GETARG_POINTER(0));
}

Datum gist_poly_compress(ZQ_FUNCTION_ARGS)
{
    auto *entry = (GistEntry *)ZQ_GETARG_POINTER(0);
    if (!entry->leafkey)
        ZQ_RETURN_POINTER(entry);
    if (DatumGetPointer(entry->key) == nullptr)
        ZQ_RETURN_POINTER(box_key_entry(entry, nullptr));
    auto *poly = (Polygon *)ZQ_DETOAST_DATUM(entry->key);
    Box box = poly_bound_box(poly);
    if ((void *)poly != DatumGetPointer(entry->key))
        pfree(poly);
    ZQ_RETURN_POINTER(box_key_entry(entry, &box));
}

Datum gist_circle_compress(ZQ_FUNCTION_ARGS)
{
    auto *entry = (GistEntry *)ZQ_GETARG_POINTER(0);
    if (!entry->leafkey)
        ZQ_RETURN_POINTER(entry);
    if (DatumGetPointer(entry->key) == nullptr)
        ZQ_RETURN_POINTER(box_key_entry(entry, nullptr));
    Box box = circle_box(geo_load<Circle>(DatumGetPointer(entry->key)));
    ZQ_RETURN_POINTER(box_key_entry(entry, &box));
}

/* ---- Union, penalty, equality ---- */

Datum gist_box_union(ZQ_FUNCTION_ARGS)
{
    auto *entryvec = (GistEntryArray *)ZQ_GETARG_POINTER(0);
    auto *sizep = (int *)ZQ_GETARG_POINTER(1);
    Box pageunion = key_box(&entryvec->vector[0]);
    for (int i = 1; i < entryvec->n; i++)
        widen(&pageunion, key_box(&entryvec->vector[i]));
    *sizep = int(sizeof(Box));
    ZQ_RETURN_GEO(pageunion);
}

Datum gist_box_penalty(ZQ_FUNCTION_ARGS)
{
    auto *origentry = (GistEntry *)ZQ_GETARG_POINTER(0);
    auto *newentry = (GistEntry *)ZQ_GETARG_POINTER(1);
    auto *result = (float *)ZQ_GETARG_POINTER(2);
    Box orig = key_box(origentry);
    Box ud = rt_box_union_of(orig, key_box(newentry));
    *result = float(size_box(&ud) - size_box(&orig));
    ZQ_RETURN_POINTER(result);
}

Datum gist_box_same(ZQ_FUNCTION_ARGS)
{
    void *b1 = ZQ_GETARG_POINTER(0);
    void *b2 = ZQ_GETARG_POINTER(1);
    auto *result = (bool *)ZQ_GETARG_POINTER(2);
    if (b1 != nullptr && b2 != nullptr)
        *result =
            DatumGetBool(DirectFunctionCall2(box_same, PointerGetDatum(b1), PointerGetDatum(b2)));
    else
        *result = b1 == nullptr && b2 == nullptr;
    ZQ_RETURN_POINTER(result);
}

/* ---- Picksplit ---- */

/* A linear split: each box goes to the side of the page union it lies
 * nearer to, along x and along y; the axis with the more even partition
 * wins, on a tie the one whose two sides overlap less. */
Datum gist_box_picksplit(ZQ_FUNCTION_ARGS)
{
    auto *entryvec = (GistEntryArray *)ZQ_GETARG_POINTER(0);
    auto *v = (GistSplitPlan *)ZQ_GETARG_POINTER(1);
    auto maxoff = OffsetNumber(entryvec->n - 1);

    Box pageunion = key_box(&entryvec->vector[FirstOffsetNumber]);
    bool allisequal = true;
    for (OffsetNumber i = FirstOffsetNumber + 1; i <= maxoff; i++) {
        Box cur = key_box(&entryvec->vector[i]);
        if (allisequal && !same_bytes(cur, pageunion))
            allisequal = false;
        widen(&pageunion, cur);
    }

    int capacity = maxoff + 2;
    Side l = new_side(capacity), r = new_side(capacity);
    if (allisequal && same_bytes(key_box(&entryvec->vector[FirstOffsetNumber + 1]), pageunion)) {
        split_in_halves(entryvec, maxoff, &l, &r);
        take(v, l, r);
        ZQ_RETURN_POINTER(v);
    }

    Side b = new_side(capacity), t = new_side(capacity);
    for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++) {
        Box cur = key_box(&entryvec->vector[i]);
        if (cur.low.x - pageunion.low.x < pageunion.high.x - cur.high.x)
            l.add(i, cur);
        else
            r.add(i, cur);
        if (cur.low.y - pageunion.low.y < pageunion.high.y - cur.high.y)
            b.add(i, cur);
        else
            t.add(i, cur);
    }

    if ((r.n == 0 || l.n == 0) && (t.n == 0 || b.n == 0)) {
        /* Again, smallest boxes first, with ties between the two
         * distances evening out the sides. */
        AreaItem *arr = palloc_array(AreaItem, maxoff);
        for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++) {
            Box cur = key_box(&entryvec->vector[i]);
            arr[i - 1] = AreaItem{i, size_box(&cur)};
        }
        zq_qsort(arr, maxoff, sizeof(AreaItem), compare_area);
        l.n = r.n = b.n = t.n = 0;
        for (int k = 0; k < maxoff; k++) {
            OffsetNumber i = arr[k].pos;
            Box cur = key_box(&entryvec->vector[i]);
            double dl = cur.low.x - pageunion.low.x, dr = pageunion.high.x - cur.high.x;
            if (dl < dr || (dl == dr && l.n <= r.n))
                l.add(i, cur);
            else
                r.add(i, cur);
            double db = cur.low.y - pageunion.low.y, dt = pageunion.high.y - cur.high.y;
            if (db < dt || (db == dt && b.n <= t.n))
                b.add(i, cur);
            else
                t.add(i, cur);
        }
        pfree(arr);
    }

    int maxlr = l.n > r.n ? l.n : r.n;
    int maxbt = b.n > t.n ? b.n : t.n;
    char direction;
    if (maxlr < maxbt) {
        direction = 'x';
    } else if (maxlr > maxbt) {
        direction = 'y';
    } else {
        Box interLR, interBT;
        double sizeLR =
            l.n > 0 && r.n > 0 && rt_box_inter_of(*l.u, *r.u, &interLR) ? size_box(&interLR) : 0.0;
        double sizeBT =
            b.n > 0 && t.n > 0 && rt_box_inter_of(*b.u, *t.u, &interBT) ? size_box(&interBT) : 0.0;
        direction = sizeLR < sizeBT ? 'x' : 'y';
    }
    Side &first = direction == 'x' ? l : b;
    Side &second = direction == 'x' ? r : t;
    /* Boxes no comparison can place (not-a-number coordinates) could leave
     * a side empty: halves then. */
    if (first.n == 0 || second.n == 0)
        split_in_halves(entryvec, maxoff, &first, &second);
    take(v, first, second);
    ZQ_RETURN_POINTER(v);
}
