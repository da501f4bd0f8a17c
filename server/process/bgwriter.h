/*
 * The background writer: its pause between rounds and how many buffers
 * each round writes.  Least versions in bgwriter_stub.cpp until it exists.
 */
#ifndef ZQ_PROCESS_BGWRITER_H
#define ZQ_PROCESS_BGWRITER_H

extern int BgWriterDelay, bgwriter_lru_maxpages, bgwriter_all_maxpages;
extern double bgwriter_lru_percent, bgwriter_all_percent;

#endif
