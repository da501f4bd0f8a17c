/*
 * The system logger process.
 */
#ifndef ZQ_PROCESS_SYSLOGGER_H
#define ZQ_PROCESS_SYSLOGGER_H

/* True in the system logger process itself. */
extern bool am_syslogger;

/* Writes log text directly to the logger's current log file. */
void write_syslogger_file(const char *buffer, int count);

/* Settings: whether the logger captures standard error, where and under
 * which name pattern it writes, and when it moves to a new file (minutes,
 * kilobytes; 0 never). */
extern bool Redirect_stderr, Log_truncate_on_rotation;
extern int Log_RotationAge, Log_RotationSize;
extern char *Log_directory, *Log_filename;

/* Starts the logger process when redirect_stderr is on; its process id,
 * or 0. */
int SysLogger_Start(void);

#endif
