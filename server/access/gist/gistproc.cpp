/*
 * The GiST operator classes of box, polygon and circle.  All three store
 * a box: a box column the box itself, a polygon its bounding box, a
 * circle the box around it.  They share the box procedures for union,
 * decompression, penalty, picksplit and equality; polygon and circle have
 * their own compress and consistent procedures.
 *
 * Consistency: a leaf box is tested with the strategy's box predicate; an
 * inner key (a box covering everything below it, see rtproc.h) with a
 * predicate true whenever some box within its ranges may pass the leaf
 * test.  Polygon and circle entries are tested like inner keys even on
 * leaves, since their box is not the value: their operators are marked
 * for a recheck of the row.  Each class's key test follows its own
 * operators: the positional operators of polygons compare bounding boxes
 * exactly, those of boxes and circles with the tolerance; the distances
 * the circle operators measure are rounded, so their key tests allow for
 * that.
 *
 * Unions cover both corners of each box and leave NaN coordinates out
 * (rt_box_union_of); equality of keys, which decides whether a parent key
 * must grow, is exact.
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

/* The comparisons of a class's positional operators. */
struct Order {
    bool (*lt)(double, double);
    bool (*le)(double, double);
    bool (*gt)(double, double);
    bool (*ge)(double, double);
};

constexpr Order kFuzzy = {fuzzy_lt, fuzzy_le, fuzzy_gt, fuzzy_ge};
constexpr Order kExact = {
    [](double a, double b) { return a < b; }, [](double a, double b) { return a <= b; },
    [](double a, double b) { return a > b; }, [](double a, double b) { return a >= b; }};

/* Whether some box within the ranges of the key k may stand in the
 * positional relation to q: the negation of the relation of k's near end
 * that rules every such box out (a box left of q has its right edge, and
 * so its left edge, left of q's left edge). */
bool position_may_hold(const Box &k, const Box &q, uint16 strategy, const Order &o)
{
    switch (strategy) {
    case kLeft:
        return !o.ge(k.low.x, q.low.x);
    case kOverLeft:
        return !o.gt(k.low.x, q.high.x);
    case kOverRight:
        return !o.lt(k.high.x, q.low.x);
    case kRight:
        return !o.le(k.high.x, q.high.x);
    case kOverBelow:
        return !o.gt(k.low.y, q.high.y);
    case kBelow:
        return !o.ge(k.low.y, q.low.y);
    case kAbove:
        return !o.le(k.high.y, q.high.y);
    case kOverAbove:
        return !o.lt(k.high.y, q.low.y);
    default:
        return false;
    }
}

/* The key test of the box and polygon classes: the positional tests
 * above, containment of the query, and the key form of overlap. */
bool rtree_internal_consistent(const Box &key, const Box &query, uint16 strategy, const Order &o)
{
    Box k = rt_box_union_of(key, key);
    switch (strategy) {
    case kOverlap:
    case kContainedBy:
        return rt_key_may_overlap(k, query);
    case kSame:
    case kContains:
        return box_contain_internal(k, query);
    default:
        return position_may_hold(k, query, strategy, o);
    }
}

/* Rounding the circle operators may make, as a share of the largest
 * magnitude involved: far above a few units in the last place. */
constexpr double kRoundingShare = 1e-9;

/* The key test of the circle class for overlap, sameness and containment,
 * which measure the distance of the centres: boxes of circles near enough
 * to q's box.  Any coordinate that is not finite admits the key: the row
 * is rechecked. */
bool circle_may_hold(const Box &k, const Circle &q, const Box &qb, uint16 strategy)
{
    const double values[] = {k.high.x, k.high.y, k.low.x,    k.low.y,    qb.high.x, qb.high.y,
                             qb.low.x, qb.low.y, q.center.x, q.center.y, q.radius};
    double largest = 0;
    for (double v : values) {
        if (!std::isfinite(v))
            return true;
        largest = std::fmax(largest, std::fabs(v));
    }
    double slack = largest * kRoundingShare;
    double tol = GEO_EPSILON + slack;
    switch (strategy) {
    case kOverlap:
    case kContainedBy:
        /* A circle within or touching q has an edge at most the tolerance
         * beyond each edge of q's box. */
        return k.low.x - qb.high.x <= tol && qb.low.x - k.high.x <= tol &&
               k.low.y - qb.high.y <= tol && qb.low.y - k.high.y <= tol;
    case kContains:
        return qb.high.x - k.high.x <= tol && k.low.x - qb.low.x <= tol &&
               qb.high.y - k.high.y <= tol && k.low.y - qb.low.y <= tol;
    case kSame: {
        /* Centre and radius each within the tolerance: each edge within
         * twice it. */
        double tol2 = 2 * GEO_EPSILON + slack;
        return k.low.x - qb.high.x <= tol2 && qb.high.x - k.high.x <= tol2 &&
               k.low.x - qb.low.x <= tol2 && qb.low.x - k.high.x <= tol2 &&
               k.low.y - qb.high.y <= tol2 && qb.high.y - k.high.y <= tol2 &&
               k.low.y - qb.low.y <= tol2 && qb.low.y - k.high.y <= tol2;
    }
    default:
        return false;
    }
}

Box key_box(const GistEntry *entry)
{
    return geo_load<Box>(DatumGetPointer(entry->key));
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

/* Widens u to cover b. */
void widen(Box *u, const Box &b)
{
    *u = rt_box_union_of(*u, b);
}

/* The key covering b alone. */
Box cover(const Box &b)
{
    return rt_box_union_of(b, b);
}

/* One side of a partition: its entry numbers and their union. */
struct Side {
    OffsetNumber *list;
    int n;
    Box *u;
    void add(OffsetNumber i, const Box &b)
    {
        if (n == 0)
            *u = cover(b);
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
    ZQ_RETURN_BOOL(rtree_internal_consistent(key, q, strategy, kFuzzy));
}

Datum gist_poly_consistent(ZQ_FUNCTION_ARGS)
{
    auto *entry = (GistEntry *)ZQ_GETARG_POINTER(0);
    auto strategy = uint16(ZQ_GETARG_UINT16(2));
    if (DatumGetPointer(entry->key) == nullptr || DatumGetPointer(ZQ_GETARG_DATUM(1)) == nullptr)
        ZQ_RETURN_BOOL(false);
    Polygon *query = ZQ_GETARG_POLYGON_P(1);
    bool result =
        rtree_internal_consistent(key_box(entry), poly_bound_box(query), strategy, kExact);
    ZQ_FREE_IF_COPY(query, 1);
    ZQ_RETURN_BOOL(result);
}

Datum gist_circle_consistent(ZQ_FUNCTION_ARGS)
{
    auto *entry = (GistEntry *)ZQ_GETARG_POINTER(0);
    auto strategy = uint16(ZQ_GETARG_UINT16(2));
    if (DatumGetPointer(entry->key) == nullptr || DatumGetPointer(ZQ_GETARG_DATUM(1)) == nullptr)
        ZQ_RETURN_BOOL(false);
    Circle q = ZQ_GETARG_CIRCLE(1);
    Box k = cover(key_box(entry));
    Box qb = circle_box(q);
    switch (strategy) {
    case kOverlap:
    case kSame:
    case kContains:
    case kContainedBy:
        ZQ_RETURN_BOOL(circle_may_hold(k, q, qb, strategy));
    default:
        /* The box edges are the sums the positional operators compare. */
        ZQ_RETURN_BOOL(position_may_hold(k, qb, strategy, kFuzzy));
    }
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
    Box pageunion = cover(key_box(&entryvec->vector[0]));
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
    double growth = rt_box_area(ud) - rt_box_area(orig);
    /* An infinite key grown by an infinite amount: the most costly. */
    *result = std::isnan(growth) ? INFINITY : float(growth);
    ZQ_RETURN_POINTER(result);
}

Datum gist_box_same(ZQ_FUNCTION_ARGS)
{
    void *b1 = ZQ_GETARG_POINTER(0);
    void *b2 = ZQ_GETARG_POINTER(1);
    auto *result = (bool *)ZQ_GETARG_POINTER(2);
    /* Exact: a parent key left as it is because the new union is merely
     * within the tolerance of it would not cover the entry that widened it. */
    if (b1 != nullptr && b2 != nullptr)
        *result = same_bytes(geo_load<Box>(b1), geo_load<Box>(b2));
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

    Box pageunion = cover(key_box(&entryvec->vector[FirstOffsetNumber]));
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
            arr[i - 1] = AreaItem{i, rt_box_area(cur)};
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
            l.n > 0 && r.n > 0 && rt_box_inter_of(*l.u, *r.u, &interLR) ? rt_box_area(interLR) : 0.0;
        double sizeBT =
            b.n > 0 && t.n > 0 && rt_box_inter_of(*b.u, *t.u, &interBT) ? rt_box_area(interBT) : 0.0;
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
