/*
 * COPY: moving the rows of one table between the database and a byte
 * stream (a server file, the stand-alone backend's own standard input or
 * output, or the client through the COPY messages of the wire protocol),
 * in the text, CSV or binary format.
 */
#ifndef ZQ_COMMANDS_COPY_H
#define ZQ_COMMANDS_COPY_H

struct CopyStmt;

/* Runs one COPY statement; the dispatcher supplies the "COPY" tag. */
void DoCopy(const CopyStmt *stmt);

#endif
