/*
 * Client-side copy: \copy, and the data transfer of COPY statements whose
 * data travel through the terminal (COPY ... TO STDOUT / FROM STDIN).
 */
#ifndef ZQ_ZQSH_COPY_H
#define ZQ_ZQSH_COPY_H

#include <cstdio>

#include "clients/libwz/libwz.h"

/* Runs \copy with the rest of the command line; true on success. */
bool do_copy(const char *args);
/* Moves COPY OUT data to the stream / COPY IN data from it; true when the
 * COPY command succeeded. */
bool handleCopyOut(WZconn *conn, FILE *copystream);
bool handleCopyIn(WZconn *conn, FILE *copystream);

#endif
