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

/*
 * Every text is quoted by whole characters of the encoding the SQL text is
 * read in: the dump's encoding for what a dump writes, the connection's
 * client encoding for what a program sends.  In SJIS, BIG5, GBK, UHC,
 * GB18030 and JOHAB the later bytes of a character may equal a quote or a
 * backslash; such a byte stays with its character.  A text whose bytes do
 * not form valid characters of the encoding cannot be quoted safely (no
 * one can say where its reader cuts it): it is refused through
 * quoting_failure_hook, never written.
 *
 * That encoding is one per program: all its SQL text goes to one reader
 * (the server of its connection, or the script it writes).  So it is set
 * once, where the program learns it (setQuotingEncoding), and every
 * function below reads it, rather than each call naming it: a call cannot
 * quote by another encoding than the one its text is read in.
 */

/* The encoding every function here quotes and scans text by; each program
 * sets it as soon as it knows the encoding of the text it writes
 * (SQL_ASCII, where every byte is a character, until then). */
void setQuotingEncoding(int encoding);
int quotingEncoding(void);

/* Gets the message ("invalid byte sequence for encoding ...", without a
 * newline) when a text cannot be quoted; must not return.  The default
 * prints it on standard error and exits with status 1; the programs put
 * their own program name and exit routine in its place. */
extern void (*quoting_failure_hook)(const char *message);

/* The byte length of the character at p of a NUL-terminated text; a
 * character that is not valid ends the program through
 * quoting_failure_hook.  For programs that scan text they quote. */
int checkedCharLength(const char *p);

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

/* The lines (each "<progname>: ..." and a newline) saying that database
 * dbname, in databaseEncoding, cannot be dumped in encoding (see
 * zq_mb_text_reads_alike), and how to dump it (how: the option or
 * setting that dumps it in SQL_ASCII). */
void appendDumpEncodingRefusal(WZExpBuffer buf, const char *progname, const char *dbname,
                               int databaseEncoding, int encoding, const char *how);

/* major * 10000 + minor * 100 + revision of "8.1.3", or -1. */
int parse_version(const char *versionString);

/* Splits a one-dimensional array literal; the items array and the texts
 * live in one malloc block (*itemarray, to be freed by the caller).  False
 * when the text is no such literal, or holds a character that is not
 * valid.  One pass: each byte is looked at a bounded number of times. */
bool parseZQArray(const char *atext, char ***itemarray, int *nitems);

/* The character rule every scan here asks: zq_mb_verify_char, shown at
 * most ZQ_MB_LONGEST bytes of the rest of the text.  A test puts a
 * counting rule in its place to see how much of a text a scan reads. */
extern int (*quoting_verify_char)(int encoding, const char *s, size_t len);

/* Appends the commands that give an object exactly the privileges of its
 * ACL text; false when the text cannot be read.
 * name is used as given. */
bool buildACLCommands(const char *name, const char *type, const char *acls, const char *owner,
                      int remoteVersion, WZExpBuffer sql);

/* Reads one ACL item: grantee, grantor ("" when absent) and the privilege
 * keywords with and without grant option (comma-separated, or "ALL"). */
bool parseAclItem(const char *item, const char *type, const char *name, int remoteVersion,
                  WZExpBuffer grantee, WZExpBuffer grantor, WZExpBuffer privs,
                  WZExpBuffer privswgo);

#endif
