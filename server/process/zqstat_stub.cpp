/*
 * Least version of statistics reporting: its settings with their built-in
 * defaults; nothing is counted or sent, there are no statistics files to
 * reset, and no collector is started.
 */
#include "server/process/zqstat.h"

bool zqstat_collect_startcollector = true;
bool zqstat_collect_resetonpmstart = false;
bool zqstat_collect_querystring = false;
bool zqstat_collect_tuplelevel = false;
bool zqstat_collect_blocklevel = false;

void zqstat_initstats(TabStatEntry **stats, Relation)
{
    *stats = nullptr;
}

void zqstat_count_xact_commit(void) {}

void zqstat_count_xact_rollback(void) {}

void zqstat_reset_all(void) {}
void zqstat_drop_relation(Oid) {}

void zqstat_count_buffer_read(Relation) {}

void zqstat_count_buffer_hit(Relation) {}

void zqstat_init(void) {}

int zqstat_start(void)
{
    return 0;
}

void zqstat_beterm(int) {}

void zqstat_bestart(void) {}

void zqstat_report_activity(const char *) {}

void zqstat_report_tabstat(void) {}
void zqstat_vacuum_tabstat(void) {}
void zqstat_report_vacuum(Oid, bool, bool, double) {}
void zqstat_report_analyze(Oid, bool, double, double) {}
