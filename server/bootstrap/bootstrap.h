/*
 * Bootstrap mode: the entry of the server program that builds a new
 * cluster's catalogs from the catalog-loading script on standard input
 * (process kind 1), tests that a configuration starts (kind 0) and runs
 * the supervisor's start-up process (kind 2).
 *
 * The loading language (bootparse.y, bootscanner.l) calls the support
 * routines below: they open relations, define columns, convert and insert
 * rows before the catalogs that normally describe types can be read, and
 * queue index builds until the end of the load.  Everything here is process
 * state that lives until the process exits; every ERROR is FATAL, since no
 * catch point is installed.
 */
#ifndef ZQ_BOOTSTRAP_BOOTSTRAP_H
#define ZQ_BOOTSTRAP_BOOTSTRAP_H

#include <cstdio>

#include "server/catalog/rel.h"
#include "server/nodes/execnodes.h"

/* Columns of a relation being created or loaded. */
#define MAXATTR 40
/* Slots of the string table. */
#define STRTABLESIZE 10000

/* The relation inserts go into, or null; its column records and count. */
extern Relation boot_reldesc;
extern Form_zq_attribute attrtypes[MAXATTR];
extern int numattr;

/* The process's main entry for "-boot"; exits the process. */
int BootstrapMain(int argc, char *argv[]);

/* Runs the loading language's parser over input; every statement in a
 * transaction of its own. */
void BootstrapLoad(FILE *input);

void boot_openrel(char *relname);
void closerel(char *name);
void DefineAttr(char *name, char *type, int attnum);
void InsertOneValue(char *value, int i);
void InsertOneNull(int i);
void InsertOneTuple(Oid objectid);
/* The type's OID, or before the type list exists an index into the
 * built-in type table. */
Oid gettype(char *type);
/* "_" and the name up to the first "[" (an array type's name). */
char *MapArrayTypeName(char *s);
/* The index of the string in the string table, entered if new. */
int EnterString(char *str);
char *LexIDStr(int ident_num);
/* Counts a warning and ends the load (the loading language's support
 * interface; the grammar has no caller). */
void err_out(void);

/* Index builds are queued until the end of the load. */
void index_register(Oid heap, Oid ind, IndexInfo *indexInfo);
void build_indices(void);

/* What the scanner and parser share. */
int boot_yylex(void);
void boot_yyerror(const char *message);
namespace zq_boot
{
extern int yyline;
void boot_scanner_init(FILE *input);
void boot_scanner_finish(void);
/* Clears the column records, the null flags and the string table. */
void boot_reset_tables(void);
} // namespace zq_boot

#endif
