/*
 * Least version of statistics reporting until the collector exists: nothing
 * is counted or sent.
 */
#include "server/process/zqstat.h"

void zqstat_drop_relation(Oid) {}

void zqstat_count_buffer_read(Relation) {}

void zqstat_count_buffer_hit(Relation) {}
