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
 */
#ifndef ZQ_CLIENTS_STORED_DBNAME_H
#define ZQ_CLIENTS_STORED_DBNAME_H

#include "clients/libwz/libwz.h"

/* Whether the name holds a byte outside ASCII (only such a name can be
 * stored in other bytes than the client encoding gives it). */
bool nameOutsideAscii(const char *name);

/* The name of database `name` (text in conn's client encoding) as the
 * server stores it, malloc'd; the name as given when nothing is converted
 * or no database has it.  conn may be to any database of the server; its
 * client encoding is what it was before (the stored bytes are read
 * unconverted, in SQL_ASCII), or the program ends with a message naming
 * progname. */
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
