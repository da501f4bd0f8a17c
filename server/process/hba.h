/*
 * The host-based access file (zq_hba.conf), the ident map (zq_ident.conf)
 * and the flat role and database files, all read by one tokenizer.
 *
 * The supervisor loads the access file and the ident map at start and on
 * SIGHUP, and the role file after recovery and whenever it changes; the
 * backends it forks inherit what it loaded and only match against it.
 * The first access rule that matches a connection's kind, database, role
 * and client address decides its authentication method.
 */
#ifndef ZQ_PROCESS_HBA_H
#define ZQ_PROCESS_HBA_H

#include <cstdio>

#include "server/foundation/c.h"

struct Port;
struct List;

/* Longest token of the files, and the buffer that holds one. */
#define MAX_TOKEN 256

/*
 * (Re)reads the access file.  At start (reload false) a missing file or a
 * rule in error is FATAL; on reload it is logged and the rules in force
 * stay.  Returns whether the new rules took effect.
 */
bool load_hba(bool reload);
/* (Re)reads the ident map; a missing file leaves it empty (logged). */
void load_ident(void);
/* (Re)reads the flat role file; a missing file leaves it empty. */
void load_role(void);

/* Sets the port's method and its argument from the first matching rule;
 * 0, or -1 when no rules are loaded. */
int hba_getauthmethod(struct Port *port);
/* Whether the ident map allows the operating-system user to connect as the
 * role. */
bool check_ident_usermap(const char *usermap_name, const char *zq_role, const char *ident_user);
/* Ident authentication of the port's client; 0 or -1. */
int authident(struct Port *port);

/* The flat role file line of a role (a List of its field texts), or null. */
struct List *get_role_line(const char *role);

/* Reads one line of the flat database file; false at end of file. */
bool read_zq_database_line(FILE *fp, char *dbname, Oid *dboid, Oid *dbtablespace,
                           TransactionId *dbfrozenxid, TransactionId *dbvacuumxid);

/* ---- Internals, exposed for tests ---- */
namespace zq_hba
{

/* All lines of a file: a List of Lists of field texts, and their line
 * numbers. */
void tokenize_file(const char *filename, FILE *file, struct List **lines, struct List **line_nums);
/* The user name of an ident server's reply; false when malformed. */
bool interpret_ident_response(const char *ident_response, char *ident_user);

} // namespace zq_hba

#endif
