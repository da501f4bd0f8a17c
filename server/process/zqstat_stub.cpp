/*
 * Least version of statistics reporting: its settings with their built-in
 * defaults; nothing is counted or sent, there are no statistics files to
 * reset, and no collector is started, so the fetch functions find no
 * entries.
 */
#include "server/process/zqstat.h"

#include "server/foundation/elog.h"
#include "server/foundation/ps_status.h"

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

StatTabEntry *zqstat_fetch_stat_tabentry(Oid)
{
    return nullptr;
}

StatDBEntry *zqstat_fetch_stat_dbentry(Oid)
{
    return nullptr;
}

StatBeEntry *zqstat_fetch_stat_beentry(int)
{
    return nullptr;
}

int zqstat_fetch_stat_numbackends(void)
{
    return 0;
}

void zqstat_reset_counters(void)
{
    if (!superuser())
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("must be superuser to reset statistics counters")));
}
