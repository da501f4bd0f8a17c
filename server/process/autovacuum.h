/*
 * The autovacuum process: whether it runs, how often, and the thresholds
 * and cost limits of its work.  Least versions in autovacuum_stub.cpp until
 * it exists.
 */
#ifndef ZQ_PROCESS_AUTOVACUUM_H
#define ZQ_PROCESS_AUTOVACUUM_H

extern bool autovacuum_start_daemon;
extern int autovacuum_vac_cost_delay, autovacuum_vac_cost_limit, autovacuum_naptime,
    autovacuum_vac_thresh, autovacuum_anl_thresh;
extern double autovacuum_vac_scale, autovacuum_anl_scale;

#endif
