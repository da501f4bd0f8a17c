/*
 * The extended query protocol: Parse, Bind, Execute and Describe, called
 * by the main loop (which handles Close, Flush and Sync itself).
 */
#ifndef ZQ_PROCESS_EXTENDED_QUERY_H
#define ZQ_PROCESS_EXTENDED_QUERY_H

#include "server/foundation/c.h"
#include "server/foundation/stringinfo.h"

void exec_parse_message(const char *query_string, const char *stmt_name, Oid *paramTypes,
                        int numParams);
/* Reads the Bind message itself. */
void exec_bind_message(StringInfo input_message);
/* max_rows <= 0 runs the portal to its end. */
void exec_execute_message(const char *portal_name, int32 max_rows);
void exec_describe_statement_message(const char *stmt_name);
void exec_describe_portal_message(const char *portal_name);

/* An int16 count and that many int16 format codes (null when none). */
int16 *ReadFormatCodes(StringInfo msg, int *count);
/* The format of value i: its own code when there are several, the only
 * code when there is one, text when there is none. */
int16 FormatCodeOf(int i, int count, const int16 *codes);
/* A value of the type from a message: format 0 text in the client
 * encoding (input function), 1 binary (receive function, which must use
 * every byte, else 22P03 "incorrect binary data format in <what> <number>"),
 * any other code 22023. */
Datum ReadProtocolValue(Oid type, const char *data, int len, int16 format, const char *what,
                        int number);

#endif
