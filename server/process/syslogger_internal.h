/*
 * Internals of the system logger that its tests drive with a fixed clock:
 * file names, the time of the next time-based rotation, and the rotation
 * itself.
 */
#ifndef ZQ_PROCESS_SYSLOGGER_INTERNAL_H
#define ZQ_PROCESS_SYSLOGGER_INTERNAL_H

#include <cstdio>

#include "server/foundation/tz/zq_tz.h"

namespace zq_syslogger
{

/* The current log file (line-buffered); null before the logger has one. */
extern FILE *syslogFile;
/* The name opened by the last rotation; null before the first. */
extern char *last_file_name;
/* When the next time-based rotation is due. */
extern zq_time_t next_rotation_time;

/* The path of the log file for time t: log_directory, "/", then
 * log_filename expanded for t in the server's time zone when it holds a
 * "%", else log_filename, "." and t in seconds (palloc'd). */
char *logfile_getname(zq_time_t t);

/* Sets next_rotation_time to the first multiple of the rotation age,
 * counted in local time, after now; nothing when the age is not positive. */
void set_next_rotation_time(zq_time_t now);

/* Moves to a new log file, named for next_rotation_time when the rotation
 * is time-based and for now otherwise.  A time-based rotation to another
 * file than the last one truncates it when log_truncate_on_rotation is on;
 * every other rotation appends. */
void logfile_rotate(bool time_based_rotation, zq_time_t now);

} // namespace zq_syslogger

#endif
