/*
 * The server's checked formatter of file paths into fixed buffers.  A path
 * cut short by the buffer names another file: handing it to open, unlink or
 * rmdir would act on the wrong file or directory, so a path that does not
 * fit raises ERROR instead.  (The client programs use port/path.h's
 * format_path, which this is built on, and report the failure themselves.)
 */
#ifndef ZQ_FOUNDATION_PATHFMT_H
#define ZQ_FOUNDATION_PATHFMT_H

#include <cstddef>

/* Formats into buf (size bytes, terminator included) like snprintf; raises
 * ERROR 54000 "path too long" when the whole path does not fit. */
void snprintf_path(char *buf, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

#endif
