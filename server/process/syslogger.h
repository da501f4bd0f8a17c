/*
 * The system logger process.
 */
#ifndef ZQ_PROCESS_SYSLOGGER_H
#define ZQ_PROCESS_SYSLOGGER_H

/* True in the system logger process itself. */
extern bool am_syslogger;

/* Writes log text directly to the logger's current log file. */
void write_syslogger_file(const char *buffer, int count);

#endif
