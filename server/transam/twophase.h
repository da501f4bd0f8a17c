/*
 * Two-phase commit: how many transactions may be prepared at once.  Least
 * version in twophase_stub.cpp until two-phase commit exists.
 */
#ifndef ZQ_TRANSAM_TWOPHASE_H
#define ZQ_TRANSAM_TWOPHASE_H

extern int max_prepared_xacts;

#endif
