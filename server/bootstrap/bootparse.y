/*
 * The grammar of the catalog-loading language (LALR(1), no conflicts).
 *
 * Each statement runs in a transaction of its own; a create statement in
 * two: the columns are defined in the first, the relation is created in
 * the second.  Values of a row may be separated by commas, blanks or both.
 */
%define api.prefix {boot_yy}
%expect 0

%{
#include <cstring>
#include <unistd.h>

#include "server/bootstrap/bootstrap.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/heap.h"
#include "server/commands/indexcmds.h"
#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/nodes/list.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/parsenodes.h"
#include "server/nodes/value.h"
#include "server/transam/xact.h"

/*
 * The parser stack: 200 entries on the process stack, then grown by
 * doubling up to 10000 entries (in memory that outlives the statements'
 * transactions); past that the driver reports "parser stack overflow".
 */
#define YYINITDEPTH 200
#define YYMAXDEPTH 10000
#define YYMALLOC(n) MemoryContextAlloc(TopMemoryContext, (n))
#define YYFREE pfree
#define YY_(msg) boot_message(msg)

static const char *boot_message(const char *msg)
{
	if (strcmp(msg, "memory exhausted") == 0)
		return "parser stack overflow";
	return msg;
}

/* The reserved OID of the bootstrap superuser, owner of every catalog. */
static const Oid kBootstrapSuperuser = 10;

static int num_columns_read = 0;

static void do_start(void)
{
	StartTransactionCommand();
	elog(DEBUG4, "start transaction");
}

static void do_end(void)
{
	CommitTransactionCommand();
	elog(DEBUG4, "commit transaction");
	CHECK_FOR_INTERRUPTS();
	if (isatty(0)) {
		printf("bootstrap> ");
		fflush(stdout);
	}
}

/* The text of an oid value: an unsigned decimal number. */
static Oid oid_value(int strindex)
{
	return (Oid)strtoul(LexIDStr(strindex), nullptr, 10);
}

/* Defines an index through CREATE INDEX's entry, its build deferred. */
static void declare_index(int name, Oid indexOid, int table, int method, List *params,
                          bool unique)
{
	do_start();
	DefineIndex(makeRangeVar(nullptr, LexIDStr(table)), LexIDStr(name), indexOid,
	            LexIDStr(method), nullptr, params, nullptr, NIL, unique, false, false, false,
	            false, true, false);
	do_end();
}
%}

%union
{
	List *list;
	IndexElem *ielem;
	int ival;
	Oid oidval;
}

%type <list> boot_index_params
%type <ielem> boot_index_param
%type <ival> boot_const boot_ident
%type <ival> optbootstrap optsharedrelation optwithoutoids
%type <oidval> oidspec optoideq

%token <ival> CONST_P ID
%token OPEN XCLOSE XCREATE INSERT_TUPLE
%token XDECLARE INDEX ON USING XBUILD INDICES UNIQUE
%token COMMA EQUALS LPAREN RPAREN
%token OBJ_ID XBOOTSTRAP XSHARED_RELATION XWITHOUT_OIDS NULLVAL

%%

TopLevel:
		Boot_Queries
		| %empty
		;

Boot_Queries:
		Boot_Query
		| Boot_Queries Boot_Query
		;

Boot_Query:
		Boot_OpenStmt
		| Boot_CloseStmt
		| Boot_CreateStmt
		| Boot_InsertStmt
		| Boot_DeclareIndexStmt
		| Boot_DeclareUniqueIndexStmt
		| Boot_BuildIndsStmt
		;

Boot_OpenStmt:
		OPEN boot_ident
				{
					do_start();
					boot_openrel(LexIDStr($2));
					do_end();
				}
		;

Boot_CloseStmt:
		XCLOSE boot_ident
				{
					do_start();
					closerel(LexIDStr($2));
					do_end();
				}
		| XCLOSE
				{
					do_start();
					closerel(nullptr);
					do_end();
				}
		;

Boot_CreateStmt:
		XCREATE optbootstrap optsharedrelation optwithoutoids boot_ident oidspec LPAREN
				{
					do_start();
					numattr = 0;
					elog(DEBUG4, "creating%s%s relation %s %u", $2 ? " bootstrap" : "",
					     $3 ? " shared" : "", LexIDStr($5), $6);
				}
		boot_typelist
				{
					do_end();
				}
		RPAREN
				{
					do_start();
					TupleDesc tupdesc = CreateTupleDesc(numattr, !$4, attrtypes);
					Oid tablespace = $3 ? GLOBALTABLESPACE_OID : InvalidOid;
					if ($2) {
						if (boot_reldesc != nullptr) {
							elog(DEBUG4, "create bootstrap: warning, open relation exists, "
							             "closing first");
							closerel(nullptr);
						}
						boot_reldesc = heap_create(LexIDStr($5), ZQ_CATALOG_NAMESPACE,
						                           tablespace, $6, tupdesc, 'r', $3, true);
						elog(DEBUG4, "bootstrap relation created");
					} else {
						Oid id = heap_create_with_catalog(
						    LexIDStr($5), ZQ_CATALOG_NAMESPACE, tablespace, $6,
						    kBootstrapSuperuser, tupdesc, 'r', $3, true, 0, 0, true);
						elog(DEBUG4, "relation created with oid %u", id);
					}
					do_end();
				}
		;

Boot_InsertStmt:
		INSERT_TUPLE optoideq
				{
					do_start();
					if ($2)
						elog(DEBUG4, "inserting row with oid %u", $2);
					else
						elog(DEBUG4, "inserting row");
					num_columns_read = 0;
				}
		LPAREN boot_tuplelist RPAREN
				{
					if (num_columns_read != numattr)
						elog(ERROR, "incorrect number of columns in row (expected %d, got %d)",
						     numattr, num_columns_read);
					if (boot_reldesc == nullptr)
						elog(ERROR, "relation not open");
					InsertOneTuple($2);
					do_end();
				}
		;

Boot_DeclareIndexStmt:
		XDECLARE INDEX boot_ident oidspec ON boot_ident USING boot_ident
		LPAREN boot_index_params RPAREN
				{
					declare_index($3, $4, $6, $8, $10, false);
				}
		;

Boot_DeclareUniqueIndexStmt:
		XDECLARE UNIQUE INDEX boot_ident oidspec ON boot_ident USING boot_ident
		LPAREN boot_index_params RPAREN
				{
					declare_index($4, $5, $7, $9, $11, true);
				}
		;

Boot_BuildIndsStmt:
		XBUILD INDICES
				{
					do_start();
					build_indices();
					do_end();
				}
		;

boot_index_params:
		boot_index_params COMMA boot_index_param	{ $$ = lappend($1, $3); }
		| boot_index_param							{ $$ = list_make1($1); }
		;

boot_index_param:
		boot_ident boot_ident
				{
					IndexElem *n = makeNode(IndexElem);
					n->name = LexIDStr($1);
					n->expr = nullptr;
					n->opclass = list_make1(makeString(LexIDStr($2)));
					$$ = n;
				}
		;

optbootstrap:
		XBOOTSTRAP		{ $$ = 1; }
		| %empty	{ $$ = 0; }
		;

optsharedrelation:
		XSHARED_RELATION	{ $$ = 1; }
		| %empty		{ $$ = 0; }
		;

optwithoutoids:
		XWITHOUT_OIDS	{ $$ = 1; }
		| %empty	{ $$ = 0; }
		;

boot_typelist:
		boot_type_thing
		| boot_typelist COMMA boot_type_thing
		;

boot_type_thing:
		boot_ident EQUALS boot_ident
				{
					if (++numattr > MAXATTR)
						elog(FATAL, "too many columns");
					DefineAttr(LexIDStr($1), LexIDStr($3), numattr - 1);
				}
		;

oidspec:
		boot_ident		{ $$ = oid_value($1); }
		;

optoideq:
		OBJ_ID EQUALS oidspec	{ $$ = $3; }
		| %empty			{ $$ = InvalidOid; }
		;

boot_tuplelist:
		boot_tuple
		| boot_tuplelist boot_tuple
		| boot_tuplelist COMMA boot_tuple
		;

boot_tuple:
		boot_ident		{ InsertOneValue(LexIDStr($1), num_columns_read++); }
		| boot_const	{ InsertOneValue(LexIDStr($1), num_columns_read++); }
		| NULLVAL		{ InsertOneNull(num_columns_read++); }
		;

boot_const:
		CONST_P			{ $$ = $1; }
		;

boot_ident:
		ID				{ $$ = $1; }
		;

%%
