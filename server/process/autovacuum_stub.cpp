/*
 * Least version of autovacuum: its settings with their built-in defaults;
 * the supervisor's calls start nothing.
 */
#include "server/process/autovacuum.h"

bool autovacuum_start_daemon = false;
int autovacuum_vac_cost_delay = -1;
int autovacuum_vac_cost_limit = -1;
int autovacuum_naptime = 60;
int autovacuum_vac_thresh = 1000;
int autovacuum_anl_thresh = 500;
double autovacuum_vac_scale = 0.4;
double autovacuum_anl_scale = 0.2;

bool AutoVacuumingActive(void)
{
    return false;
}

void autovac_init(void) {}

int autovac_start(void)
{
    return 0;
}

void autovac_stopped(void) {}
