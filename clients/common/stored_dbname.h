/*
 * Database names as the server stores them.
 *
 * The server compares the database name of a connection's start with the
 * stored names byte for byte: it does not convert it from the client
 * encoding, which the same start sets.  A name outside ASCII, typed or
 * written in a script in a client encoding other than the one the server
 * keeps its names in, therefore reaches no database as it is.  Every
 * client program that connects to a database its user named looks such a
 * name up first, through a connection of the same client encoding, and
 * connects with the bytes the server keeps.  A name already taken from a
 * connection (WZdb) is stored bytes: it is never looked up again, since
 * read in the client encoding it could name another database.
 *
 * A connection to a SQL_ASCII database (the maintenance databases of a
 * cluster set up under the C locale) converts nothing, while a name's
 * stored bytes are those of the encoding its creator used, most often its
 * database's own.  Through such a connection the name is matched as its
 * bytes stand first; failing that it is converted by the server from the
 * client encoding into each database's own encoding, one query per
 * encoding (a conversion the server lacks drops only that encoding), and
 * reaches the database it names when it names exactly one.  Inside a
 * transaction block, which a failed conversion would end, it is not
 * converted.
 */
#ifndef ZQ_CLIENTS_STORED_DBNAME_H
#define ZQ_CLIENTS_STORED_DBNAME_H

#include "clients/libwz/libwz.h"

/* Whether the name holds a byte outside ASCII (only such a name can be
 * stored in other bytes than the client encoding gives it). */
bool nameOutsideAscii(const char *name);

/* The name of database `name` (text in conn's client encoding) as the
 * server stores it, malloc'd; the name as given when the client encoding
 * is SQL_ASCII or the connection's, or when no database has it (or, read
 * through a SQL_ASCII database, several have it in their encodings).
 * conn may be to any database of the server; its client encoding is what
 * it was before (the stored bytes are read unconverted, in SQL_ASCII), or
 * the program ends with a message naming progname. */
char *databaseNameAsStored(WZconn *conn, const char *name, const char *progname);

/* WZsetdbLogin to database `dbname`, given in the client encoding such a
 * connection gets, by the name the server stores: a name outside ASCII is
 * first looked up through the maintenance database (zequanto, else
 * template1) with the same parameters.  When neither can be reached (a
 * password not yet given, say) the name is used as given, and the
 * caller's own handling of the failed connection follows. */
WZconn *loginByStoredName(const char *host, const char *port, const char *dbname,
                          const char *user, const char *password, const char *progname);

#endif
