/*
 * The autovacuum process: whether it runs, how often, and the thresholds
 * and cost limits of its work.  Least versions in autovacuum_stub.cpp until
 * it exists (no process is ever started).
 */
#ifndef ZQ_PROCESS_AUTOVACUUM_H
#define ZQ_PROCESS_AUTOVACUUM_H

extern bool autovacuum_start_daemon;
extern int autovacuum_vac_cost_delay, autovacuum_vac_cost_limit, autovacuum_naptime,
    autovacuum_vac_thresh, autovacuum_anl_thresh;
extern double autovacuum_vac_scale, autovacuum_anl_scale;

/* The supervisor's side: whether autovacuum is on, its set-up, the start
 * of a run (the process id, 0 when none starts) and the note that a run
 * ended. */
bool AutoVacuumingActive(void);
void autovac_init(void);
int autovac_start(void);
void autovac_stopped(void);

#endif
