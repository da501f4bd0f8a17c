/*
 * Multibyte helpers of the database encoding.
 */
#ifndef ZQ_FOUNDATION_MBUTILS_H
#define ZQ_FOUNDATION_MBUTILS_H

/* Number of bytes of mbstr (len bytes long) that fit in limit bytes without
 * splitting a character. */
int zq_mbcliplen(const char *mbstr, int len, int limit);

#endif
