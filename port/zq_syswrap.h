/*
 * Wrappers over C library calls whose plain forms return static storage
 * (strerror, getpwuid).  The processes of this system are single-threaded, so
 * the wrappers use the plain calls; callers still pass their own buffers so
 * that the call sites do not depend on that.
 */
#ifndef ZQ_PORT_SYSWRAP_H
#define ZQ_PORT_SYSWRAP_H

#include <cstddef>
#include <pwd.h>
#include <sys/types.h>

/* Copies the text of errnum into buf, cut to buflen - 1 bytes and
 * NUL-terminated (buf is left alone when buflen is 0); returns buf. */
char *wzStrerror(int errnum, char *buf, size_t buflen);

/* Looks uid up in the password database and stores the entry in *result (null
 * when there is none).  Returns 0 when found, -1 otherwise.  resultbuf, buffer
 * and buflen are not used on this platform. */
int wzGetpwuid(uid_t uid, struct passwd *resultbuf, char *buffer, size_t buflen,
               struct passwd **result);

#endif
