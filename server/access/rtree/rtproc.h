/*
 * Support functions of the R-tree operator classes for box and polygon:
 * union, intersection and size (support procedures 1, 2 and 3).  The box
 * union and intersection serve the GiST box class too (its penalty and the
 * axis choice of its picksplit).  Maxima and minima are plain comparisons,
 * without the tolerance of the geometric operators; a union covers both
 * corners of each box and leaves NaN coordinates out (see below).
 *
 * Polygon keys are reduced to their bounding boxes: the polygon union and
 * intersection return a polygon without points (56 bytes, zero-filled,
 * point count 0) whose bounding box is the result.
 *
 * SQL-callable forms (declared in fmgrprotos.h):
 *   rt_box_union(box, box) -> box
 *   rt_box_inter(box, box) -> box, or a null pointer (and SQL NULL) when
 *     the boxes do not meet; boxes that share only an edge meet in a
 *     degenerate box.  A caller through the function manager must read
 *     the call's null flag: FunctionCall2 refuses a null result.
 *   rt_box_size(box or null pointer, float *) writes the area (0 for a null
 *     pointer or a degenerate box)
 *   rt_poly_union, rt_poly_inter (polygon, polygon) -> polygon, the second
 *     a null pointer (SQL NULL) when the bounding boxes do not meet
 *   rt_poly_size(polygon or null pointer, float *) writes the area of the
 *     bounding box
 */
#ifndef ZQ_ACCESS_RTREE_RTPROC_H
#define ZQ_ACCESS_RTREE_RTPROC_H

#include "server/types/geo_decls.h"

/* ---- Keys that cover boxes ----
 *
 * The inner keys of both methods are boxes (an R-tree polygon key is its
 * bounding box): the x range of a key, low.x .. high.x, holds every x
 * coordinate of the boxes beneath it, whichever corner holds it, and
 * likewise y.  A coordinate that is not a number is left out: every
 * comparison of the geometric operators with NaN is false, so such a
 * coordinate never makes a box match and needs no room in the key.  A
 * range is NaN only where every box beneath has NaN there.
 *
 * A search then tests a key with the relation that some box within its
 * ranges may stand in.  Each comparison an operator makes is monotone in
 * the coordinate it reads (Infinity included: Infinity - Infinity is NaN
 * and fails like a number out of reach), so a box beneath passes only if
 * the key's far end of that range passes too. */

/* The smallest box covering both (a union of one box with itself puts its
 * corners in order). */
Box rt_box_union_of(const Box &a, const Box &b);

/* Whether some box within key's ranges may overlap q (box_overlap).  The
 * operator itself does not serve on a key: a key reaching Infinity fails
 * it against a query reaching Infinity on the same side, where finite
 * boxes beneath pass. */
bool rt_key_may_overlap(const Box &key, const Box &q);

/* Their intersection in *result; false when they do not meet. */
bool rt_box_inter_of(const Box &a, const Box &b, Box *result);

/* The area; 0 unless the box has a positive width and height (so never
 * NaN). */
double rt_box_area(const Box &b);

/* The inner-key forms of box_overlap and poly_overlap (same arguments):
 * rt_key_may_overlap of the boxes, of the polygons' bounding boxes. */
Datum rt_box_key_overlap(FunctionCallInfo fcinfo);
Datum rt_poly_key_overlap(FunctionCallInfo fcinfo);

/* Bytes of a polygon key made by rt_poly_union and rt_poly_inter. */
constexpr int32 RT_POLY_KEY_SIZE = POLYGON_POINTS + (int32)sizeof(Point);

#endif
