/*
 * The system logger process (syslogger.cpp): with redirect_stderr on, the
 * supervisor's standard output and error, and so those of every process it
 * starts later, go into a pipe whose only reader is the logger, which
 * copies what arrives into rotated files under log_directory.
 */
#ifndef ZQ_PROCESS_SYSLOGGER_H
#define ZQ_PROCESS_SYSLOGGER_H

/* True in the system logger process itself. */
extern bool am_syslogger;

/* The logger pipe (read end, write end); -1 when closed.  The supervisor
 * keeps the read end for its whole life, so that a new logger can take
 * over the pipe; every other child closes it (CloseZequhubPorts). */
extern int syslogPipe[2];

/* True once the supervisor's standard output and error point into the
 * pipe. */
extern bool redirection_done;

/* Writes log text directly to the logger's current log file. */
void write_syslogger_file(const char *buffer, int count);

/* Settings: whether the logger captures standard error, where and under
 * which name pattern it writes, and when it moves to a new file (minutes,
 * kilobytes; 0 never). */
extern bool Redirect_stderr, Log_truncate_on_rotation;
extern int Log_RotationAge, Log_RotationSize;
extern char *Log_directory, *Log_filename;

/* Starts the logger process when redirect_stderr is on; its process id,
 * or 0 (off, or the fork failed). */
int SysLogger_Start(void);

/* The logger's main function. */
[[noreturn]] void SysLoggerMain(void);

#endif
