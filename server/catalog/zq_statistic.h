/*
 * Slots of a zq_statistic row: how many a row has, and the kinds of
 * statistic ANALYZE stores in them and the estimators read.
 */
#ifndef ZQ_CATALOG_ZQ_STATISTIC_H
#define ZQ_CATALOG_ZQ_STATISTIC_H

#include "server/foundation/c.h"

constexpr int STATISTIC_NUM_SLOTS = 4;

constexpr int16 STATISTIC_KIND_MCV = 1;         /* most common values and their frequencies */
constexpr int16 STATISTIC_KIND_HISTOGRAM = 2;   /* bounds of equal-population bins */
constexpr int16 STATISTIC_KIND_CORRELATION = 3; /* physical to logical order correlation */

#endif
