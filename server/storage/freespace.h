/*
 * The free space map: how many relations and pages it tracks.  Least
 * versions in freespace_stub.cpp until the free space map exists.
 */
#ifndef ZQ_STORAGE_FREESPACE_H
#define ZQ_STORAGE_FREESPACE_H

extern int MaxFSMRelations, MaxFSMPages;

#endif
