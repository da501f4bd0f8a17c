/*
 * Support functions of the R-tree operator classes: the union and the
 * intersection of boxes (support procedures 1 and 2 of the box class),
 * which the GiST box class uses too (its penalty and the axis choice of
 * its picksplit).  Maxima and minima are plain comparisons, without the
 * tolerance of the geometric operators.
 *
 * SQL-callable forms (declared in fmgrprotos.h):
 *   rt_box_union(box, box) -> box
 *   rt_box_inter(box, box) -> box, or a null pointer (and SQL NULL) when
 *     the boxes do not meet; boxes that share only an edge meet in a
 *     degenerate box.  A caller through the function manager must read
 *     the call's null flag: FunctionCall2 refuses a null result.
 */
#ifndef ZQ_ACCESS_RTREE_RTPROC_H
#define ZQ_ACCESS_RTREE_RTPROC_H

#include "server/types/geo_decls.h"

/* The smallest box holding both. */
Box rt_box_union_of(const Box &a, const Box &b);

/* Their intersection in *result; false when they do not meet. */
bool rt_box_inter_of(const Box &a, const Box &b, Box *result);

#endif
