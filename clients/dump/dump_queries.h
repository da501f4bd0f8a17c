/*
 * The catalog queries of zq_export whose text depends on the server
 * version.  The catalogs changed between releases 7.0 and 8.1, so each
 * reader picks its text by the version number (major * 10000 + minor *
 * 100 + revision); a text chosen for one version serves up to the next
 * version that has its own.  Each function appends the whole query to q.
 *
 * `owner` is the owner lookup text (ownerSubquery), put in parentheses in
 * front of the owner column; `lastBuiltinOid` limits old servers' rows to
 * user objects.  Kept apart from the readers so that the text chosen for
 * every version can be checked without a server.
 */
#ifndef ZQ_CLIENTS_DUMP_DUMP_QUERIES_H
#define ZQ_CLIENTS_DUMP_DUMP_QUERIES_H

#include "clients/libwz/libwz.h"
#include "clients/libwz/wzexpbuffer.h"

/* The text that turns an owner id into a role name. */
const char *ownerSubquery(int version);

void namespacesQuery(WZExpBuffer q, int version, const char *owner);
void typesQuery(WZExpBuffer q, int version, const char *owner);
void domainConstraintsQuery(WZExpBuffer q, int version, Oid typeOid);
void funcsQuery(WZExpBuffer q, int version, const char *owner, Oid lastBuiltinOid);
void aggregatesQuery(WZExpBuffer q, int version, const char *owner, Oid lastBuiltinOid);
void operatorsQuery(WZExpBuffer q, int version, const char *owner);
void opclassesQuery(WZExpBuffer q, int version, const char *owner);
void conversionsQuery(WZExpBuffer q, int version, const char *owner);
void procLangsQuery(WZExpBuffer q, int version);
void castsQuery(WZExpBuffer q, int version);
void rulesQuery(WZExpBuffer q, int version);
void tablesQuery(WZExpBuffer q, int version, const char *owner);
void columnsQuery(WZExpBuffer q, int version, Oid tableOid);
void defaultsQuery(WZExpBuffer q, int version, Oid tableOid);
void checksQuery(WZExpBuffer q, int version, Oid tableOid);
void indexesQuery(WZExpBuffer q, int version, Oid tableOid);
void foreignKeysQuery(WZExpBuffer q, int version, Oid tableOid);
void triggersQuery(WZExpBuffer q, int version, Oid tableOid);
/* The table's foreign-key triggers (servers from 7.3, which dump them as
 * their constraints): each one's constraint and whether it is on. */
void foreignKeyTriggersQuery(WZExpBuffer q, int version, Oid tableOid);
void commentsQuery(WZExpBuffer q, int version);
/* dbLiteral: the database name as a string literal. */
void databaseQuery(WZExpBuffer q, int version, const char *owner, const char *dbLiteral);
void formatTypeQuery(WZExpBuffer q, int version, Oid typeOid);
void baseTypeQuery(WZExpBuffer q, int version, Oid typeOid);
/* viewLiteral: the view name as a fully escaped literal (old servers). */
void viewDefinitionQuery(WZExpBuffer q, int version, Oid viewOid, const char *viewLiteral);
/* ruleLiteral: the rule name as a string literal (old servers). */
void ruleDefinitionQuery(WZExpBuffer q, int version, Oid ruleOid, const char *ruleLiteral);
void funcDetailQuery(WZExpBuffer q, int version, Oid funcOid);
void operatorDetailQuery(WZExpBuffer q, int version, Oid oprOid);
void aggregateDetailQuery(WZExpBuffer q, int version, Oid aggOid);
void blobPresenceQuery(WZExpBuffer q, int version);
void blobCursorQuery(WZExpBuffer q, int version);
void blobCommentCursorQuery(WZExpBuffer q, int version);
/* qualifiedName: the table's quoted, schema-qualified name. */
void insertCursorQuery(WZExpBuffer q, int version, const char *qualifiedName);

#endif
