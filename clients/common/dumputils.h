/*
 * Text helpers of the dump, restore and wrapper programs: quoting
 * identifiers and string literals for SQL text, reading server version
 * strings and one-dimensional array literals, and turning an access
 * control list into REVOKE and GRANT commands.  Output goes into
 * WZExpBuffers.
 */
#ifndef ZQ_CLIENTS_DUMPUTILS_H
#define ZQ_CLIENTS_DUMPUTILS_H

#include "clients/libwz/wzexpbuffer.h"

/* The identifier as SQL text: unchanged when it is lower-case letters,
 * digits and "_" starting with a letter or "_" and is no keyword, else in
 * double quotes.  The result stays valid until the next call. */
const char *fmtId(const char *identifier);
/* Appends the identifier in double quotes, inner double quotes doubled. */
void appendQuotedIdentifier(WZExpBuffer buf, const char *identifier);

/* Appends the text as a quoted literal (E'...' when it holds a backslash
 * or, unless escape_all is off for bytes 9 to 13, a control character). */
void appendStringLiteral(WZExpBuffer buf, const char *str, bool escape_all);
/* Appends the text dollar-quoted with a delimiter it does not contain. */
void appendStringLiteralDQ(WZExpBuffer buf, const char *str, const char *dqprefix);
/* Dollar quoting when the text holds a quote or a backslash, else a plain
 * literal. */
void appendStringLiteralDQOpt(WZExpBuffer buf, const char *str, bool escape_all,
                              const char *dqprefix);

/* major * 10000 + minor * 100 + revision of "8.1.3", or -1. */
int parse_version(const char *versionString);

/* Splits a one-dimensional array literal; the items array and the texts
 * live in one malloc block (*itemarray, to be freed by the caller). */
bool parseZQArray(const char *atext, char ***itemarray, int *nitems);

/* Appends the commands that give an object exactly the privileges of its
 * ACL text; false when the text cannot be read.  name is used as given. */
bool buildACLCommands(const char *name, const char *type, const char *acls, const char *owner,
                      int remoteVersion, WZExpBuffer sql);

/* Reads one ACL item: grantee, grantor ("" when absent) and the privilege
 * keywords with and without grant option (comma-separated, or "ALL"). */
bool parseAclItem(const char *item, const char *type, const char *name, int remoteVersion,
                  WZExpBuffer grantee, WZExpBuffer grantor, WZExpBuffer privs,
                  WZExpBuffer privswgo);

#endif
