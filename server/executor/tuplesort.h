/*
 * Tuple sorting: whether sorts log their progress (setting trace_sort).
 * Least version in tuplesort_stub.cpp until tuple sorting exists.
 */
#ifndef ZQ_EXECUTOR_TUPLESORT_H
#define ZQ_EXECUTOR_TUPLESORT_H

extern bool trace_sort;

#endif
