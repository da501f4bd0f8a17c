/*
 * The calls of the embedded-SQL runtime library (libzqpc), as zqpc's
 * output makes them.  Every call resets sqlca and reports its outcome
 * there; the boolean results are true on success.
 *
 * Connections are named; the current one serves statements without AT.
 * With autocommit off (the default) a statement run outside a transaction
 * first opens one; COMMIT or ROLLBACK ends it.  Input values replace the
 * statement's placeholders ("?" outside quotes and comments) as SQL
 * literals: strings quoted in the connection's encoding, numbers printed
 * from their C value, NULL for a negative indicator; a statement text
 * passed as such (EXECUTE IMMEDIATE, a prepared statement) goes in as
 * written.  Output values convert into the host variables; an array takes
 * one row per element.  Prepared statements are kept per connection,
 * descriptors per process.
 */
#ifndef ZQPC_LIB_H
#define ZQPC_LIB_H

#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#include <sqlca.h>
#include <zqpcerrno.h>
#include <zqpctype.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Connections: target "db", "db@host", "db@host:port", "db:port",
 * "tcp:zequantodb://host[:port]/db[?options]" or
 * "unix:zequantodb://localhost[:port]/db[?options]"; null for the
 * defaults of the client library's environment. */
bool ZQPCconnect(int lineno, int compat, const char *target, const char *user, const char *password,
                 const char *connection_name, int autocommit);
bool ZQPCdisconnect(int lineno, const char *connection_name);
bool ZQPCsetconn(int lineno, const char *connection_name);
bool ZQPCsetcommit(int lineno, const char *mode, const char *connection_name);

/* A statement with its input tuples, ZQPCt_EOIT, its output tuples and
 * ZQPCt_EORT.  A tuple is: type, address, length, array size, element
 * size (the last three as long), followed by its indicator's tuple. */
bool ZQPCdo(int lineno, int compat, int force_indicator, const char *connection_name,
            const char *query, ...);
bool ZQPCtrans(int lineno, const char *connection_name, const char *transaction);

bool ZQPCprepare(int lineno, const char *name, const char *statement);
bool ZQPCdeallocate(int lineno, int compat, const char *name);
/* The text of a prepared statement of the current connection (or of
 * another when the current one has none of that name), or null. */
char *ZQPCprepared_statement(const char *name);
bool ZQPCdescribe(int lineno, bool input, const char *statement, ...);

bool ZQPCallocate_desc(int lineno, const char *name);
bool ZQPCdeallocate_desc(int lineno, const char *name);
/* The COUNT of a descriptor into an integer variable of any size. */
bool ZQPCget_desc_header_n(int lineno, const char *name, void *count, size_t count_size);
#define ZQPCget_desc_header(lineno, name, count)                                                   \
    ZQPCget_desc_header_n((lineno), (name), (count), sizeof(*(count)))
/* Items: an item code, then a tuple without indicator; ZQPCd_EODT ends. */
bool ZQPCget_desc(int lineno, const char *name, int index, ...);
bool ZQPCset_desc_header(int lineno, const char *name, int count);
bool ZQPCset_desc(int lineno, const char *name, int index, ...);

/* Writes "sql error: " and sqlca's message to standard error. */
void sqlprint(void);

#ifdef __cplusplus
}
#endif

#endif
