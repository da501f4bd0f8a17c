/* Error reporting and the server log. */
#ifndef ZQ_FOUNDATION_ELOG_H
#define ZQ_FOUNDATION_ELOG_H

/* Formats directly onto standard error, for use before (or without) the
 * error machinery. */
void write_stderr(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

#endif
