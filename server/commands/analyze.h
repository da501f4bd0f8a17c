/*
 * ANALYZE: the statistics target of columns that set none.  Least version
 * in analyze_stub.cpp until ANALYZE exists.
 */
#ifndef ZQ_COMMANDS_ANALYZE_H
#define ZQ_COMMANDS_ANALYZE_H

extern int default_statistics_target;

#endif
