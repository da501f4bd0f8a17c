/*
 * Writing function catalog rows: whether CREATE FUNCTION checks the body
 * (setting check_function_bodies).  Least version in zq_proc_stub.cpp until
 * function creation exists.
 */
#ifndef ZQ_CATALOG_ZQ_PROC_H
#define ZQ_CATALOG_ZQ_PROC_H

extern bool check_function_bodies;

#endif
