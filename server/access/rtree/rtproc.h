/*
 * Support functions of the R-tree operator classes for box and polygon:
 * union, intersection and size (support procedures 1, 2 and 3).  The box
 * union and intersection serve the GiST box class too (its penalty and the
 * axis choice of its picksplit).  Maxima and minima are plain comparisons,
 * without the tolerance of the geometric operators.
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

/* The smallest box holding both. */
Box rt_box_union_of(const Box &a, const Box &b);

/* Their intersection in *result; false when they do not meet. */
bool rt_box_inter_of(const Box &a, const Box &b, Box *result);

/* The area, 0 when the box has no width or no height. */
double rt_box_area(const Box &b);

/* Bytes of a polygon key made by rt_poly_union and rt_poly_inter. */
constexpr int32 RT_POLY_KEY_SIZE = POLYGON_POINTS + (int32)sizeof(Point);

#endif
