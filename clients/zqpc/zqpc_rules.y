/*
 * zqpc's own part of its grammar.  scripts/gen/zqpc_grammar.py joins it
 * with the server's SQL grammar (server/parser/gram.y): the server's rules
 * keep their symbols and get actions that rebuild the statement's text;
 * this file adds
 *   - the declarations (the marker line below receives the server's tokens,
 *     precedence table and the types of its nonterminals);
 *   - the top level: C pieces written back as read, embedded statements
 *     (EXEC SQL ... ;) turned into calls of the runtime library;
 *   - the statements that only embedded SQL has (connections, cursors,
 *     dynamic SQL, descriptors, WHENEVER, TYPE and VAR);
 *   - the C declarations of host variables;
 *   - after the second "%%", the overrides of server rules: INTO host
 *     variables, host variables as values, and the checks zqpc reports.
 *
 * Every value is a malloc'd text unless its type says otherwise; the text
 * helpers (cat_str and friends) free the texts they are given.
 */
%define api.token.prefix {TK_}
%expect 0
%start prog

%code requires {
#include "clients/zqpc/zqpc.h"
}

%{
#include <cstdlib>
#include <cstring>

#include "clients/zqpc/zqpc.h"
#include "port/zq_strcasecmp.h"

/* The parser stack: 200 entries, doubled up to 10000. */
#define YYINITDEPTH 200
#define YYMAXDEPTH 10000
#define YY_(msg) zqpc_parser_message(msg)

namespace
{

const char *zqpc_parser_message(const char *msg)
{
    if (strcmp(msg, "memory exhausted") == 0)
        return "parser stack overflow";
    return msg;
}

/* The cursor named by the FETCH or CLOSE being read. */
char *current_cursor;
char *closed_cursor;

} // namespace
%}

%union
{
    char *str;
    int ival;
    struct when action;
    struct ZQPCindex index;
    struct ZQPCthis_type type;
    enum ZQPCttype type_enum;
    enum ZQPCdtype dtype_enum;
    struct ZQPCsu_symbol struct_union;
}

/*@SERVER_DECLARATIONS@*/

/* zqpc's own tokens. */
%token <str> SQL_START CVARIABLE CSTRING CPP_LINE IP S_ANYTHING
%token <str> S_ADD S_AND S_ANDAND S_DEC S_DIV S_DOTPOINT S_EQUAL S_INC S_LSHIFT
             S_MEMBER S_MEMPOINT S_MOD S_MUL S_NEQUAL S_OR S_RSHIFT S_SUB
/* SET CONNECTION and SET AUTOCOMMIT at the start of a statement (the token
 * filter makes them, so that the words stay usable as setting names). */
%token <str> SET_CONNECTION SET_AUTOCOMMIT

%type <str> statement_list_item embedded_start at connection_object char_variable
            EmbeddedDeclaration sql_startdeclare sql_enddeclare
            opt_variable_declarations variable_declarations var_declaration
            EmbeddedVarDeclaration storage_declaration storage_clause
            storage_modifier variable_list variable opt_pointer c_var_name
            opt_initializer initializer init_item init_list opt_init_list
            bound_text bound_item enum_type enum_definition symbol
            type_declaration opt_reference c_anything c_thing
            EmbeddedConnect connection_target db_prefix server opt_server
            server_name opt_port opt_options db_name
            opt_connection_name opt_user ora_user user_name
            EmbeddedDisconnect dis_name EmbeddedSetConnection opt_to_equal
            EmbeddedSetAutocommit on_off EmbeddedOpen opt_open_using using_list
            UsingValue UsingConst civar civarind cvariable indicator
            coutputvariable into_list prepared_name execstring EmbeddedPrepare
            EmbeddedExecute execute_rest embedded_using embedded_into using_descriptor
            into_descriptor EmbeddedDeallocate EmbeddedFree
            EmbeddedDescribe opt_output EmbeddedWhenever EmbeddedTypedef EmbeddedVar
            EmbeddedAllocateDescr EmbeddedDeallocateDescr quoted_ident_stringvar
            EmbeddedGetDescriptorHeader EmbeddedGetDescriptor EmbeddedSetDescriptorHeader
            EmbeddedSetDescriptor IntConstVar AllConstVar EmbeddedFetch
            EmbeddedDeclareStatement c_args c_arg_item c_arg_list
            EmbeddedGetDescHeaderItems EmbeddedGetDescHeaderItem EmbeddedGetDescItems
            EmbeddedGetDescItem EmbeddedSetDescHeaderItems EmbeddedSetDescHeaderItem
            EmbeddedSetDescItems EmbeddedSetDescItem embedded_interval
            cursor_prepared_name using_or_into_descriptor type_name_word opt_interval_word
%type <action> action
%type <index> opt_c_bounds
%type <type> var_type struct_union_type struct_union_type_with_symbol
%type <type_enum> simple_type unsigned_type signed_type
%type <dtype_enum> descriptor_item desc_header_item
%type <struct_union> s_struct_union_symbol s_struct_union
%type <ival> opt_signed

%%

prog:		%empty
			| prog statement_list_item
		;

/*
 * C pieces are written at once; white space and comments were copied by
 * the scanner.  "{" and "}" outside embedded statements track the C block
 * depth, so that variables and types end with their block.
 */
statement_list_item:
			embedded_start at stmt ';'
				{ free(connection); connection = NULL; $$ = NULL; }
			| embedded_start stmt ';'
				{ free(connection); connection = NULL; $$ = NULL; }
			| embedded_start EmbeddedVarDeclaration
				{
					fputs($2, yyout);
					free($2);
					output_line_number();
					$$ = NULL;
				}
			| EmbeddedDeclaration
				{ $$ = NULL; }
			| c_thing
				{ fputs($1, yyout); free($1); $$ = NULL; }
			| CPP_LINE
				{ fputs($1, yyout); free($1); $$ = NULL; }
			| '{'
				{ braces_open++; fputs("{", yyout); $$ = NULL; }
			| '}'
				{
					remove_typedefs(braces_open);
					remove_variables(braces_open);
					braces_open--;
					fputs("}", yyout);
					$$ = NULL;
				}
		;

embedded_start:	SQL_START
				{
					reset_variables();
					forget_declaration();
					FoundInto = 0;
					free($1);
					$$ = NULL;
				}
		;

at:			AT connection_object
				{ connection = $2; $$ = NULL; }
		;

/* A connection as a C expression: a string, or a host variable holding one. */
connection_object:
			ColId					{ $$ = connection_name_string($1); }
			| DEFAULT				{ $$ = mm_strdup("\"DEFAULT\""); }
			| char_variable			{ $$ = $1; }
			| Sconst				{ $$ = c_string_of_sql_string($1); }
		;

/* A host variable of char or varchar type, written as a C expression. */
char_variable:
			cvariable				{ $$ = char_variable_expression($1); }
		;

/*****************************************************************************
 * C text
 *****************************************************************************/

c_thing:	c_anything				{ $$ = $1; }
			| '('					{ $$ = mm_strdup("("); }
			| ')'					{ $$ = mm_strdup(")"); }
			| ','					{ $$ = mm_strdup(","); }
			| ';'					{ $$ = mm_strdup(";"); }
		;

c_anything: IDENTIFIER				{ $$ = $1; }
			| CSTRING				{ $$ = make3_str(mm_strdup("\""), $1, mm_strdup("\"")); }
			| INT_LIT				{ $$ = $1; }
			| FLOAT_LIT				{ $$ = $1; }
			| STRING_LIT			{ $$ = $1; }
			| '*'					{ $$ = mm_strdup("*"); }
			| '+'					{ $$ = mm_strdup("+"); }
			| '-'					{ $$ = mm_strdup("-"); }
			| '/'					{ $$ = mm_strdup("/"); }
			| '%'					{ $$ = mm_strdup("%"); }
			| '='					{ $$ = mm_strdup("="); }
			| '['					{ $$ = mm_strdup("["); }
			| ']'					{ $$ = mm_strdup("]"); }
			| S_ADD | S_AND | S_ANDAND | S_DEC | S_DIV | S_DOTPOINT | S_EQUAL
			| S_INC | S_LSHIFT | S_MEMBER | S_MEMPOINT | S_MOD | S_MUL
			| S_NEQUAL | S_OR | S_RSHIFT | S_SUB | S_ANYTHING
			| VARCHAR | S_AUTO | SQL_BOOL | CHAR | S_CONST | SQL_ENUM | S_EXTERN
			| FLOAT | HOUR | INT | SQL_LONG | MINUTE | MONTH | S_REGISTER
			| SECOND | SQL_SHORT | SQL_SIGNED | S_STATIC | SQL_STRUCT | TO
			| S_TYPEDEF | UNION | SQL_UNSIGNED | S_VOLATILE | YEAR
		;

/*****************************************************************************
 * Declarations of host variables
 *****************************************************************************/

EmbeddedDeclaration:
			sql_startdeclare opt_variable_declarations sql_enddeclare
				{
					fputs($2, yyout);
					free($2);
					fputs("/* exec sql end declare section */", yyout);
					output_line_number();
					$$ = NULL;
				}
		;

sql_startdeclare:
			embedded_start BEGIN DECLARE SQL_SECTION ';'
				{
					fputs("/* exec sql begin declare section */", yyout);
					in_declare_section = 1;
					$$ = NULL;
				}
		;

sql_enddeclare:
			embedded_start END DECLARE SQL_SECTION ';'
				{ in_declare_section = 0; $$ = NULL; }
		;

opt_variable_declarations:
			%empty					{ $$ = mm_strdup(""); }
			| variable_declarations	{ $$ = $1; }
		;

variable_declarations:
			var_declaration			{ $$ = $1; }
			| variable_declarations var_declaration
				{ $$ = make2_str($1, $2); }
		;

/* A single declaration right after EXEC SQL. */
EmbeddedVarDeclaration:
			var_declaration			{ $$ = $1; }
		;

var_declaration:
			storage_declaration var_type
				{ declaration_begins(&$2); }
			variable_list ';'
				{
					$$ = cat_str(5, declaration_line(), $1, mm_strdup($2.type_str), $4,
								 mm_strdup(";\n"));
					declaration_ends(&$2);
				}
			| var_type
				{ declaration_begins(&$1); }
			variable_list ';'
				{
					$$ = cat_str(4, declaration_line(), mm_strdup($1.type_str), $3,
								 mm_strdup(";\n"));
					declaration_ends(&$1);
				}
			| struct_union_type_with_symbol ';'
				{
					$$ = cat_str(3, hashline_number(), mm_strdup($1.type_str), mm_strdup(";\n"));
					free_this_type(&$1);
				}
			| type_declaration		{ $$ = $1; }
			| CPP_LINE				{ $$ = make2_str($1, mm_strdup("\n")); }
		;

type_declaration:
			S_TYPEDEF var_type opt_pointer c_var_name opt_c_bounds ';'
				{ $$ = declare_typedef(&$2, $3, $4, &$5); }
		;

storage_declaration:
			storage_clause storage_modifier	{ $$ = cat2_str($1, $2); }
			| storage_clause				{ $$ = $1; }
			| storage_modifier				{ $$ = $1; }
		;

storage_clause:
			S_EXTERN				{ $$ = mm_strdup("extern"); }
			| S_STATIC				{ $$ = mm_strdup("static"); }
			| S_REGISTER			{ $$ = mm_strdup("register"); }
			| S_AUTO				{ $$ = mm_strdup("auto"); }
		;

storage_modifier:
			S_CONST					{ $$ = mm_strdup("const"); }
		;

var_type:	simple_type
				{ $$ = simple_this_type($1); }
			| struct_union_type		{ $$ = $1; }
			| enum_type
				{
					$$ = simple_this_type(ZQPCt_int);
					free($$.type_str);
					$$.type_str = $1;
				}
			| VARCHAR
				{ $$ = named_this_type("varchar"); }
			| FLOAT
				{ $$ = simple_this_type(ZQPCt_float); }
			| type_name_word
				{ $$ = named_this_type($1); free($1); }
			| type_name_word '(' INT_LIT ')'
				{
					$$ = numeric_this_type($1);
					free($1);
					free($3);
				}
			| type_name_word '(' INT_LIT ',' INT_LIT ')'
				{
					$$ = numeric_this_type($1);
					free($1);
					free($3);
					free($5);
				}
			| type_name_word embedded_interval
				{
					$$ = interval_this_type($1);
					free($1);
					free($2);
				}
			| s_struct_union_symbol
				{ $$ = struct_reference_this_type(&$1); }
		;

/* Names of types: the built-in names zqpc knows, typedefs and EXEC SQL TYPE. */
type_name_word:
			IDENTIFIER				{ $$ = $1; }
			| DOUBLE				{ $$ = mm_strdup("double"); }
			| NUMERIC				{ $$ = mm_strdup("numeric"); }
			| DECIMAL				{ $$ = mm_strdup("decimal"); }
			| TIMESTAMP				{ $$ = mm_strdup("timestamp"); }
			| INTERVAL				{ $$ = mm_strdup("interval"); }
		;

/* The Informix range qualifiers; only datetime and interval take them. */
embedded_interval:
			opt_interval_word		{ $$ = $1; }
			| YEAR TO MONTH			{ $$ = mm_strdup("year to month"); }
			| DAY TO HOUR			{ $$ = mm_strdup("day to hour"); }
			| DAY TO MINUTE			{ $$ = mm_strdup("day to minute"); }
			| DAY TO SECOND			{ $$ = mm_strdup("day to second"); }
			| HOUR TO MINUTE		{ $$ = mm_strdup("hour to minute"); }
			| MINUTE TO SECOND		{ $$ = mm_strdup("minute to second"); }
			| HOUR TO SECOND		{ $$ = mm_strdup("hour to second"); }
			| YEAR TO MINUTE		{ $$ = mm_strdup("year to minute"); }
			| YEAR TO SECOND		{ $$ = mm_strdup("year to second"); }
			| DAY TO DAY			{ $$ = mm_strdup("day to day"); }
			| MONTH TO MONTH		{ $$ = mm_strdup("month to month"); }
		;

opt_interval_word:
			YEAR					{ $$ = mm_strdup("year"); }
			| MONTH					{ $$ = mm_strdup("month"); }
			| DAY					{ $$ = mm_strdup("day"); }
			| HOUR					{ $$ = mm_strdup("hour"); }
			| MINUTE				{ $$ = mm_strdup("minute"); }
			| SECOND				{ $$ = mm_strdup("second"); }
		;

simple_type:
			unsigned_type			{ $$ = $1; }
			| opt_signed signed_type	{ $$ = $2; }
		;

unsigned_type:
			SQL_UNSIGNED SQL_SHORT				{ $$ = ZQPCt_unsigned_short; }
			| SQL_UNSIGNED SQL_SHORT INT		{ $$ = ZQPCt_unsigned_short; }
			| SQL_UNSIGNED						{ $$ = ZQPCt_unsigned_int; }
			| SQL_UNSIGNED INT					{ $$ = ZQPCt_unsigned_int; }
			| SQL_UNSIGNED SQL_LONG				{ $$ = ZQPCt_unsigned_long; }
			| SQL_UNSIGNED SQL_LONG INT			{ $$ = ZQPCt_unsigned_long; }
			| SQL_UNSIGNED SQL_LONG SQL_LONG	{ $$ = ZQPCt_unsigned_long_long; }
			| SQL_UNSIGNED SQL_LONG SQL_LONG INT	{ $$ = ZQPCt_unsigned_long_long; }
			| SQL_UNSIGNED CHAR					{ $$ = ZQPCt_unsigned_char; }
		;

signed_type:
			SQL_SHORT							{ $$ = ZQPCt_short; }
			| SQL_SHORT INT						{ $$ = ZQPCt_short; }
			| INT								{ $$ = ZQPCt_int; }
			| SQL_LONG							{ $$ = ZQPCt_long; }
			| SQL_LONG INT						{ $$ = ZQPCt_long; }
			| SQL_LONG SQL_LONG					{ $$ = ZQPCt_long_long; }
			| SQL_LONG SQL_LONG INT				{ $$ = ZQPCt_long_long; }
			| SQL_BOOL							{ $$ = ZQPCt_bool; }
			| CHAR								{ $$ = ZQPCt_char; }
		;

opt_signed: SQL_SIGNED				{ $$ = 1; }
			| %empty				{ $$ = 0; }
		;

enum_type:	SQL_ENUM symbol enum_definition	{ $$ = cat_str(3, mm_strdup("enum"), $2, $3); }
			| SQL_ENUM enum_definition		{ $$ = cat2_str(mm_strdup("enum"), $2); }
			| SQL_ENUM symbol				{ $$ = cat2_str(mm_strdup("enum"), $2); }
		;

enum_definition:
			'{' opt_init_list '}'	{ $$ = cat_str(3, mm_strdup("{"), $2, mm_strdup("}")); }
		;

symbol:		IDENTIFIER				{ $$ = $1; }
		;

struct_union_type_with_symbol:
			s_struct_union_symbol
				{ struct_definition_begins(&$1); }
			'{' opt_variable_declarations '}'
				{ $$ = struct_definition_ends(&$1, $4); }
		;

struct_union_type:
			struct_union_type_with_symbol	{ $$ = $1; }
			| s_struct_union
				{ struct_definition_begins(&$1); }
			'{' opt_variable_declarations '}'
				{ $$ = struct_definition_ends(&$1, $4); }
		;

s_struct_union_symbol:
			SQL_STRUCT symbol
				{
					$$.su = mm_strdup("struct");
					$$.symbol = $2;
				}
			| UNION symbol
				{
					$$.su = mm_strdup("union");
					$$.symbol = $2;
				}
		;

s_struct_union:
			SQL_STRUCT
				{
					$$.su = mm_strdup("struct");
					$$.symbol = NULL;
				}
			| UNION
				{
					$$.su = mm_strdup("union");
					$$.symbol = NULL;
				}
		;

variable_list:
			variable				{ $$ = $1; }
			| variable_list ',' variable
				{ $$ = cat_str(3, $1, mm_strdup(","), $3); }
		;

variable:	opt_pointer c_var_name opt_c_bounds opt_initializer
				{ $$ = declare_variable($1, $2, &$3, $4); }
		;

/* C names of variables.  The words of the interval qualifiers (year, to
 * and the others) are C keywords; the token filter gives them as
 * identifiers in C text where no qualifier can stand. */
c_var_name:	IDENTIFIER				{ $$ = $1; }
		;

opt_initializer:
			%empty					{ $$ = mm_strdup(""); }
			| '=' initializer		{ $$ = cat2_str(mm_strdup("="), $2); }
		;

initializer:
			init_item				{ $$ = $1; }
			| initializer init_item	{ $$ = cat2_str($1, $2); }
		;

init_item:	c_anything				{ $$ = $1; }
			| NULL					{ $$ = mm_strdup("NULL"); }
			| '(' opt_init_list ')'	{ $$ = cat_str(3, mm_strdup("("), $2, mm_strdup(")")); }
			| '{' opt_init_list '}'	{ $$ = cat_str(3, mm_strdup("{"), $2, mm_strdup("}")); }
		;

opt_init_list:
			%empty					{ $$ = mm_strdup(""); }
			| init_list				{ $$ = $1; }
		;

init_list:	init_item				{ $$ = $1; }
			| ','					{ $$ = mm_strdup(","); }
			| init_list init_item	{ $$ = cat2_str($1, $2); }
			| init_list ','			{ $$ = cat2_str($1, mm_strdup(",")); }
		;

opt_pointer:
			%empty					{ $$ = mm_strdup(""); }
			| '*'					{ $$ = mm_strdup("*"); }
			| '*' '*'				{ $$ = mm_strdup("**"); }
		;

/* Array bounds, their text as written; the first one is the outer. */
opt_c_bounds:
			%empty
				{
					$$.index1 = mm_strdup("-1");
					$$.index2 = mm_strdup("-1");
					$$.str = mm_strdup("");
				}
			| '[' ']' opt_c_bounds
				{ $$ = add_array_bound(mm_strdup("0"), mm_strdup("[]"), &$3); }
			| '[' bound_text ']' opt_c_bounds
				{
					char *bound = mm_strdup($2);
					$$ = add_array_bound(bound, cat_str(3, mm_strdup("["), $2, mm_strdup("]")), &$4);
				}
		;

bound_text:	bound_item				{ $$ = $1; }
			| bound_text bound_item	{ $$ = cat2_str($1, $2); }
		;

bound_item: IDENTIFIER				{ $$ = $1; }
			| INT_LIT				{ $$ = $1; }
			| '+'					{ $$ = mm_strdup("+"); }
			| '-'					{ $$ = mm_strdup("-"); }
			| '*'					{ $$ = mm_strdup("*"); }
			| '/'					{ $$ = mm_strdup("/"); }
			| '%'					{ $$ = mm_strdup("%"); }
			| S_ANYTHING			{ $$ = $1; }
			| '(' bound_text ')'	{ $$ = cat_str(3, mm_strdup("("), $2, mm_strdup(")")); }
		;

opt_reference:
			SQL_REFERENCE			{ $$ = mm_strdup("reference"); }
			| %empty				{ $$ = mm_strdup(""); }
		;

/*****************************************************************************
 * EXEC SQL TYPE and EXEC SQL VAR
 *****************************************************************************/

EmbeddedTypedef:
			TYPE c_var_name IS var_type opt_c_bounds opt_reference
				{
					if (connection)
						mmerror(PARSE_ERROR, ET_ERROR, "no at option for typedef statement.\n");
					$$ = exec_sql_type($2, &$4, &$5, $6);
				}
		;

EmbeddedVar:	SQL_VAR c_var_name IS var_type opt_c_bounds opt_reference
				{
					if (connection)
						mmerror(PARSE_ERROR, ET_ERROR, "no at option for var statement.\n");
					$$ = exec_sql_var($2, &$4, &$5, $6);
				}
		;

/*****************************************************************************
 * Connections
 *****************************************************************************/

EmbeddedConnect:
			SQL_CONNECT TO connection_target opt_connection_name opt_user
				{ $$ = cat_str(5, $3, mm_strdup(","), $5, mm_strdup(","), $4); }
			| SQL_CONNECT TO DEFAULT
				{ $$ = mm_strdup("NULL,NULL,NULL,\"DEFAULT\""); }
			| SQL_CONNECT ora_user
				{ $$ = cat_str(3, mm_strdup("NULL,"), $2, mm_strdup(",NULL")); }
			| DATABASE connection_target
				{ $$ = cat2_str($2, mm_strdup(",NULL,NULL,NULL")); }
		;

connection_target:
			db_name opt_server opt_port
				{ $$ = old_connection_target($1, $2, $3); }
			| db_prefix ':' server opt_port '/' db_name opt_options
				{ $$ = new_connection_target($1, $3, $4, $6, $7); }
			| char_variable			{ $$ = $1; }
			| Sconst				{ $$ = c_string_of_target($1); }
		;

/* A C string in double quotes arrives here as a quoted identifier. */
db_name:
			ColId					{ $$ = $1; }
			| db_name '.' ColId
				{ $$ = make3_str($1, mm_strdup("."), $3); }
		;

db_prefix:	IDENTIFIER cvariable	{ $$ = connection_prefix($1, $2); }
		;

server:		OP_SYMBOL server_name
				{
					if (strcmp($1, "@") != 0 && strcmp($1, "//") != 0)
						mmerror(PARSE_ERROR, ET_ERROR, "Expected '@' or '://', found '%s'", $1);
					$$ = make2_str($1, $2);
				}
		;

opt_server: server
				{
					if ($1[0] != '@')
						mmerror(PARSE_ERROR, ET_ERROR, "Expected '@', found '%s'", $1);
					$$ = $1;
				}
			| %empty				{ $$ = mm_strdup(""); }
		;

server_name:
			ColId					{ $$ = $1; }
			| ColId '.' server_name	{ $$ = make3_str($1, mm_strdup("."), $3); }
			| IP					{ $$ = $1; }
		;

opt_port:	':' INT_LIT				{ $$ = make2_str(mm_strdup(":"), $2); }
			| %empty				{ $$ = mm_strdup(""); }
		;

opt_options:
			OP_SYMBOL ColId
				{
					if (strcmp($1, "?") != 0)
						mmerror(PARSE_ERROR, ET_ERROR, "unrecognised token '%s'", $1);
					$$ = make2_str($1, $2);
				}
			| %empty				{ $$ = mm_strdup(""); }
		;

opt_connection_name:
			AS connection_object	{ $$ = $2; }
			| %empty				{ $$ = mm_strdup("NULL"); }
		;

opt_user:	USER ora_user			{ $$ = $2; }
			| %empty				{ $$ = mm_strdup("NULL,NULL"); }
		;

ora_user:	user_name				{ $$ = cat2_str($1, mm_strdup(", NULL")); }
			| user_name '/' user_name
				{ $$ = cat_str(3, $1, mm_strdup(","), $3); }
			| user_name SQL_IDENTIFIED BY user_name
				{ $$ = cat_str(3, $1, mm_strdup(","), $4); }
			| user_name USING user_name
				{ $$ = cat_str(3, $1, mm_strdup(","), $3); }
		;

user_name:	IDENTIFIER				{ $$ = quoted_c_string($1); }
			| Sconst				{ $$ = c_string_of_target($1); }
			| CSTRING				{ $$ = make3_str(mm_strdup("\""), $1, mm_strdup("\"")); }
			| char_variable			{ $$ = $1; }
		;

EmbeddedDisconnect:
			SQL_DISCONNECT dis_name	{ $$ = $2; }
		;

/* CURRENT is a connection name too (connection_object). */
dis_name:	connection_object		{ $$ = $1; }
			| ALL					{ $$ = mm_strdup("\"ALL\""); }
			| %empty				{ $$ = mm_strdup("\"CURRENT\""); }
		;

EmbeddedSetConnection:
			SET_CONNECTION opt_to_equal connection_object
				{ free($1); free($2); $$ = $3; }
		;

EmbeddedSetAutocommit:
			SET_AUTOCOMMIT opt_to_equal on_off
				{ free($1); free($2); $$ = $3; }
		;

opt_to_equal:
			TO						{ $$ = NULL; }
			| '='					{ $$ = NULL; }
			| %empty				{ $$ = NULL; }
		;

on_off:		ON						{ $$ = mm_strdup("on"); }
			| OFF					{ $$ = mm_strdup("off"); }
		;

/*****************************************************************************
 * Host variables in statements
 *****************************************************************************/

cvariable:	CVARIABLE				{ $$ = check_host_variable_reference($1); }
		;

civar:		cvariable
				{
					add_input_variable($1, NULL);
					$$ = create_questionmarks($1, false);
					free($1);
				}
		;

civarind:	cvariable indicator
				{
					add_input_variable($1, $2);
					$$ = create_questionmarks($1, false);
					free($1);
					free($2);
				}
		;

indicator:	cvariable				{ $$ = $1; }
			| SQL_INDICATOR cvariable	{ $$ = $2; }
			| SQL_INDICATOR IDENTIFIER	{ $$ = $2; }
		;

coutputvariable:
			cvariable indicator
				{ add_output_variable($1, $2); $$ = NULL; }
			| cvariable
				{ add_output_variable($1, NULL); $$ = NULL; }
		;

into_list:	coutputvariable			{ $$ = NULL; }
			| into_list ',' coutputvariable	{ $$ = NULL; }
		;

/*****************************************************************************
 * Cursors
 *****************************************************************************/

EmbeddedOpen:	SQL_OPEN ColId opt_open_using
				{ $$ = open_cursor($2); }
		;

opt_open_using:
			%empty					{ $$ = NULL; }
			| USING using_list		{ $$ = NULL; }
			| using_descriptor		{ $$ = NULL; }
		;

using_list: UsingValue				{ $$ = NULL; }
			| using_list ',' UsingValue	{ $$ = NULL; }
		;

UsingValue: UsingConst
				{ add_const_input($1); $$ = NULL; }
			| civar					{ free($1); $$ = NULL; }
			| civarind				{ free($1); $$ = NULL; }
		;

UsingConst: INT_LIT					{ $$ = $1; }
			| FLOAT_LIT				{ $$ = $1; }
			| '-' INT_LIT			{ $$ = cat2_str(mm_strdup("-"), $2); }
			| '-' FLOAT_LIT			{ $$ = cat2_str(mm_strdup("-"), $2); }
			| Sconst				{ $$ = $1; }
		;

using_descriptor:
			USING SQL_SQL SQL_DESCRIPTOR quoted_ident_stringvar
				{ add_descriptor_argument($4, false); $$ = NULL; }
		;

into_descriptor:
			INTO SQL_SQL SQL_DESCRIPTOR quoted_ident_stringvar
				{ add_descriptor_argument($4, true); $$ = NULL; }
		;

EmbeddedFetch:	FetchStmt
				{ $$ = fetch_statement($1, current_cursor); current_cursor = NULL; }
			| FetchStmt INTO into_list
				{ $$ = fetch_statement($1, current_cursor); current_cursor = NULL; }
			| FetchStmt into_descriptor
				{ $$ = fetch_statement($1, current_cursor); current_cursor = NULL; }
		;

EmbeddedDeclareStatement:
			DECLARE STATEMENT IDENTIFIER
				{ $$ = cat_str(3, mm_strdup("/* declare statement"), $3, mm_strdup("*/")); }
		;

cursor_prepared_name:
			prepared_name			{ $$ = $1; }
		;

/*****************************************************************************
 * Dynamic SQL
 *****************************************************************************/

prepared_name:
			ColId					{ $$ = quoted_c_string($1); }
			| char_variable			{ $$ = $1; }
		;

/* The text of a statement: a C string or a char or varchar host variable. */
execstring: char_variable			{ $$ = $1; }
			| CSTRING				{ $$ = make3_str(mm_strdup("\""), $1, mm_strdup("\"")); }
		;

EmbeddedPrepare:
			PREPARE prepared_name FROM execstring
				{ $$ = cat_str(3, $2, mm_strdup(","), $4); }
		;

EmbeddedExecute:
			EXECUTE IMMEDIATE execstring
				{
					add_char_variable_input($3);
					$$ = mm_strdup("?");
				}
			| EXECUTE prepared_name
				{ add_prepared_statement_input($2); }
			execute_rest
				{ $$ = mm_strdup("?"); }
			| EXECUTE ColId '(' expr_list ')'
				{ $$ = cat_str(5, mm_strdup("execute"), $2, mm_strdup("("), $4, mm_strdup(")")); }
		;

execute_rest:
			%empty					{ $$ = NULL; }
			| embedded_using			{ $$ = NULL; }
			| embedded_into				{ $$ = NULL; }
			| embedded_using embedded_into	{ $$ = NULL; }
			| embedded_into embedded_using	{ $$ = NULL; }
		;

embedded_using: USING using_list		{ $$ = NULL; }
			| using_descriptor		{ $$ = NULL; }
		;

embedded_into:	INTO into_list			{ $$ = NULL; }
			| into_descriptor		{ $$ = NULL; }
		;

EmbeddedDeallocate:
			DEALLOCATE prepared_name			{ $$ = $2; }
			| DEALLOCATE PREPARE prepared_name	{ $$ = $3; }
		;

EmbeddedFree:	SQL_FREE IDENTIFIER		{ $$ = $2; }
		;

EmbeddedDescribe:
			SQL_DESCRIBE INPUT IDENTIFIER using_or_into_descriptor
				{ $$ = describe_arguments(true, $3); }
			| SQL_DESCRIBE opt_output IDENTIFIER using_or_into_descriptor
				{ $$ = describe_arguments(false, $3); }
		;

opt_output: SQL_OUTPUT				{ $$ = NULL; }
			| %empty				{ $$ = NULL; }
		;

using_or_into_descriptor:
			USING SQL_SQL SQL_DESCRIPTOR quoted_ident_stringvar
				{ add_descriptor_argument($4, true); $$ = NULL; }
			| into_descriptor		{ $$ = NULL; }
		;

/*****************************************************************************
 * WHENEVER
 *****************************************************************************/

EmbeddedWhenever:
			SQL_WHENEVER SQL_SQLERROR action
				{ $$ = set_whenever(&when_error, "/* exec sql whenever sqlerror ", &$3); }
			| SQL_WHENEVER NOT SQL_FOUND action
				{ $$ = set_whenever(&when_nf, "/* exec sql whenever not found ", &$4); }
			| SQL_WHENEVER SQL_SQLWARNING action
				{ $$ = set_whenever(&when_warn, "/* exec sql whenever sql_warning ", &$3); }
		;

action:		SQL_CONTINUE			{ $$ = make_when(W_NOTHING, NULL, "continue"); }
			| SQL_SQLPRINT			{ $$ = make_when(W_SQLPRINT, NULL, "sqlprint"); }
			| SQL_STOP				{ $$ = make_when(W_STOP, NULL, "stop"); }
			| SQL_GOTO IDENTIFIER	{ $$ = make_goto_when($2); }
			| SQL_GO TO IDENTIFIER	{ $$ = make_goto_when($3); }
			| DO SQL_BREAK			{ $$ = make_when(W_BREAK, NULL, "break"); }
			| SQL_CALL IDENTIFIER '(' c_args ')'
				{ $$ = make_call_when("call", $2, $4); }
			| DO IDENTIFIER '(' c_args ')'
				{ $$ = make_call_when("do", $2, $4); }
			| SQL_CALL IDENTIFIER
				{ $$ = make_call_when("call", $2, mm_strdup("")); }
		;

c_args:		%empty					{ $$ = mm_strdup(""); }
			| c_arg_list			{ $$ = $1; }
		;

c_arg_list: c_arg_item				{ $$ = $1; }
			| c_arg_list c_arg_item	{ $$ = cat2_str($1, $2); }
		;

c_arg_item: IDENTIFIER				{ $$ = $1; }
			| CSTRING				{ $$ = make3_str(mm_strdup("\""), $1, mm_strdup("\"")); }
			| INT_LIT				{ $$ = $1; }
			| FLOAT_LIT				{ $$ = $1; }
			| STRING_LIT			{ $$ = $1; }
			| OP_SYMBOL				{ $$ = $1; }
			| NULL					{ $$ = mm_strdup("NULL"); }
			| ','					{ $$ = mm_strdup(","); }
			| '.'					{ $$ = mm_strdup("."); }
			| '*'					{ $$ = mm_strdup("*"); }
			| '+'					{ $$ = mm_strdup("+"); }
			| '-'					{ $$ = mm_strdup("-"); }
			| '/'					{ $$ = mm_strdup("/"); }
			| '%'					{ $$ = mm_strdup("%"); }
			| '<'					{ $$ = mm_strdup("<"); }
			| '>'					{ $$ = mm_strdup(">"); }
			| '='					{ $$ = mm_strdup("="); }
			| '[' c_args ']'		{ $$ = cat_str(3, mm_strdup("["), $2, mm_strdup("]")); }
			| '(' c_args ')'		{ $$ = cat_str(3, mm_strdup("("), $2, mm_strdup(")")); }
		;

/*****************************************************************************
 * SQL descriptors
 *****************************************************************************/

quoted_ident_stringvar:
			IDENTIFIER				{ $$ = quoted_c_string($1); }
			| CSTRING				{ $$ = make3_str(mm_strdup("\""), $1, mm_strdup("\"")); }
			| char_variable			{ $$ = make3_str(mm_strdup("("), $1, mm_strdup(")")); }
		;

EmbeddedAllocateDescr:
			SQL_ALLOCATE SQL_DESCRIPTOR quoted_ident_stringvar
				{
					add_descriptor($3, connection);
					$$ = $3;
				}
		;

EmbeddedDeallocateDescr:
			DEALLOCATE SQL_DESCRIPTOR quoted_ident_stringvar
				{
					if (connection)
						mmerror(PARSE_ERROR, ET_ERROR, "no at option for deallocate statement.\n");
					drop_descriptor($3, connection);
					$$ = $3;
				}
		;

EmbeddedGetDescriptorHeader:
			GET SQL_DESCRIPTOR quoted_ident_stringvar EmbeddedGetDescHeaderItems
				{ $$ = $3; }
		;

EmbeddedGetDescHeaderItems:
			EmbeddedGetDescHeaderItem	{ $$ = NULL; }
			| EmbeddedGetDescHeaderItems ',' EmbeddedGetDescHeaderItem	{ $$ = NULL; }
		;

EmbeddedGetDescHeaderItem:
			cvariable '=' desc_header_item
				{ push_assignment($1, $3); $$ = NULL; }
		;

desc_header_item:
			SQL_COUNT				{ $$ = ZQPCd_count; }
		;

EmbeddedGetDescriptor:
			GET SQL_DESCRIPTOR quoted_ident_stringvar SQL_VALUE IntConstVar EmbeddedGetDescItems
				{ $$ = $3; descriptor_index = $5; }
		;

EmbeddedGetDescItems:
			EmbeddedGetDescItem			{ $$ = NULL; }
			| EmbeddedGetDescItems ',' EmbeddedGetDescItem	{ $$ = NULL; }
		;

EmbeddedGetDescItem:
			cvariable '=' descriptor_item
				{ push_assignment($1, $3); $$ = NULL; }
		;

EmbeddedSetDescriptorHeader:
			SET SQL_DESCRIPTOR quoted_ident_stringvar EmbeddedSetDescHeaderItems
				{ $$ = $3; }
		;

EmbeddedSetDescHeaderItems:
			EmbeddedSetDescHeaderItem	{ $$ = NULL; }
			| EmbeddedSetDescHeaderItems ',' EmbeddedSetDescHeaderItem	{ $$ = NULL; }
		;

EmbeddedSetDescHeaderItem:
			desc_header_item '=' IntConstVar
				{ push_assignment($3, $1); $$ = NULL; }
		;

EmbeddedSetDescriptor:
			SET SQL_DESCRIPTOR quoted_ident_stringvar SQL_VALUE IntConstVar EmbeddedSetDescItems
				{ $$ = $3; descriptor_index = $5; }
		;

EmbeddedSetDescItems:
			EmbeddedSetDescItem			{ $$ = NULL; }
			| EmbeddedSetDescItems ',' EmbeddedSetDescItem	{ $$ = NULL; }
		;

EmbeddedSetDescItem:
			descriptor_item '=' AllConstVar
				{ push_set_assignment($3, $1); $$ = NULL; }
		;

IntConstVar:
			INT_LIT					{ $$ = $1; }
			| cvariable				{ $$ = $1; }
		;

AllConstVar:
			FLOAT_LIT				{ $$ = const_pseudo_variable($1); }
			| INT_LIT				{ $$ = const_pseudo_variable($1); }
			| '-' FLOAT_LIT			{ $$ = const_pseudo_variable(cat2_str(mm_strdup("-"), $2)); }
			| '-' INT_LIT			{ $$ = const_pseudo_variable(cat2_str(mm_strdup("-"), $2)); }
			| Sconst				{ $$ = const_pseudo_variable(sql_string_value($1)); }
			| cvariable				{ $$ = $1; }
		;

descriptor_item:
			SQL_CARDINALITY			{ $$ = ZQPCd_cardinality; }
			| SQL_DATA				{ $$ = ZQPCd_data; }
			| SQL_DATETIME_INTERVAL_CODE		{ $$ = ZQPCd_di_code; }
			| SQL_DATETIME_INTERVAL_PRECISION	{ $$ = ZQPCd_di_precision; }
			| SQL_INDICATOR			{ $$ = ZQPCd_indicator; }
			| SQL_KEY_MEMBER		{ $$ = ZQPCd_key_member; }
			| SQL_LENGTH			{ $$ = ZQPCd_length; }
			| SQL_NAME				{ $$ = ZQPCd_name; }
			| SQL_NULLABLE			{ $$ = ZQPCd_nullable; }
			| SQL_OCTET_LENGTH		{ $$ = ZQPCd_octet; }
			| PRECISION				{ $$ = ZQPCd_precision; }
			| SQL_RETURNED_LENGTH	{ $$ = ZQPCd_ret_length; }
			| SQL_RETURNED_OCTET_LENGTH	{ $$ = ZQPCd_ret_octet; }
			| SQL_SCALE				{ $$ = ZQPCd_scale; }
			| TYPE					{ $$ = ZQPCd_type; }
		;

%%

/*
 * Overrides of the server's rules.
 */

/* The statements and the calls they become. */
%stmt * { output_statement($1, 0, connection); }
%stmt %empty { }
%stmt SelectStmt { output_statement($1, 1, connection); }
%stmt InsertStmt { output_statement($1, 1, connection); }
%stmt UpdateStmt { output_statement($1, 1, connection); }
%stmt DeleteStmt { output_statement($1, 1, connection); }
%stmt TransactionStmt { output_transaction($1); }
%stmt DeclareCursorStmt { output_simple_statement(declare_cursor_statement($1)); }
%stmt ClosePortalStmt { output_close($1, closed_cursor); closed_cursor = NULL; }
%stmt FetchStmt -
%stmt ExecuteStmt -
%stmt DeallocateStmt -

%add stmt: EmbeddedConnect { output_connect($1); }
%add stmt: EmbeddedDisconnect { output_disconnect($1); }
%add stmt: EmbeddedSetConnection { output_set_connection($1); }
%add stmt: EmbeddedSetAutocommit { output_set_autocommit($1); }
%add stmt: EmbeddedOpen { }
%add stmt: EmbeddedFetch { output_statement($1, 1, connection); }
%add stmt: EmbeddedDeclareStatement { output_simple_statement($1); }
%add stmt: EmbeddedPrepare { output_prepare($1); }
%add stmt: EmbeddedExecute { output_statement($1, 0, connection); }
%add stmt: EmbeddedDeallocate { output_deallocate($1); }
%add stmt: EmbeddedFree { output_free($1); }
%add stmt: EmbeddedDescribe { output_describe($1); }
%add stmt: EmbeddedWhenever { output_whenever($1); }
%add stmt: EmbeddedTypedef { output_simple_statement($1); }
%add stmt: EmbeddedVar { output_simple_statement($1); }
%add stmt: EmbeddedAllocateDescr { output_allocate_descriptor($1); }
%add stmt: EmbeddedDeallocateDescr { output_deallocate_descriptor($1); }
%add stmt: EmbeddedGetDescriptorHeader { output_get_descr_header($1); }
%add stmt: EmbeddedGetDescriptor { output_get_descr($1); }
%add stmt: EmbeddedSetDescriptorHeader { output_set_descr_header($1); }
%add stmt: EmbeddedSetDescriptor { output_set_descr($1); }

/* END is rebuilt as commit. */
%replace TransactionStmt: END opt_transaction
	{ $$ = cat2_str(mm_strdup("commit"), $2); }

/* DECLARE as a statement of its own writes a comment and keeps the
 * statement for OPEN; inside EXPLAIN it is text like any other. */
%replace DeclareCursorStmt: DECLARE name cursor_options CURSOR opt_hold FOR SelectStmt
	{ remember_declaration($2, $3, $5, $7, false); $$ = @TEXT@; }
%add DeclareCursorStmt: DECLARE name cursor_options CURSOR opt_hold FOR cursor_prepared_name
	{ remember_declaration($2, $3, $5, $7, true); $$ = @TEXT@; }

/* FETCH and MOVE name their cursor last; CLOSE DATABASE is Informix's
 * disconnect. */
%replace fetch_args: name
	{ current_cursor = mm_strdup($1); $$ = @TEXT@; }
%replace fetch_args: from_in name
	{ current_cursor = mm_strdup($2); $$ = @TEXT@; }
%replace fetch_args: fetch_direction opt_from_in name
	{ current_cursor = mm_strdup($3); $$ = @TEXT@; }
%replace ClosePortalStmt: CLOSE name
	{ closed_cursor = mm_strdup($2); $$ = @TEXT@; }

/* SELECT INTO host variables or a descriptor: the clause goes from the
 * text; INTO a table stays and is remembered. */
%replace into_clause: INTO OptTempTableName
	{ FoundInto = 1; $$ = @TEXT@; }
%add into_clause: INTO into_list
	{ $$ = mm_strdup(""); }
%add into_clause: into_descriptor
	{ $$ = mm_strdup(""); }

/* Host variables as values. */
%add c_expr: civar
%add c_expr: civarind

/* A quoted identifier arrives as the token of C strings. */
%also IDENTIFIER CSTRING
%tokentext CSTRING make3_str(mm_strdup("\""), $$, mm_strdup("\""))

/* OLD and NEW belong to rules. */
%replace RuleStmt: CREATE opt_or_replace RULE name AS { QueryIsRule = 1; }
	ON event TO qualified_name where_clause DO opt_instead RuleActionList
	{ QueryIsRule = 0; $$ = @TEXT@; }
%replace relation_name: OLD
	{
		if (!QueryIsRule)
			mmerror(PARSE_ERROR, ET_ERROR, "OLD used in non-rule query");
		$$ = @TEXT@;
	}
%replace relation_name: NEW
	{
		if (!QueryIsRule)
			mmerror(PARSE_ERROR, ET_ERROR, "NEW used in non-rule query");
		$$ = @TEXT@;
	}

/* The checks. */
%replace key_match: MATCH PARTIAL
	{
		mmerror(PARSE_ERROR, ET_WARNING, "Currently unsupported FOREIGN KEY/MATCH PARTIAL will be passed to backend");
		$$ = @TEXT@;
	}
%replace opt_grant_grant_option: WITH GRANT OPTION
	{
		mmerror(PARSE_ERROR, ET_WARNING, "Currently unsupported GRANT/WITH GRANT OPTION will be passed to backend");
		$$ = @TEXT@;
	}
%replace select_limit: LIMIT select_limit_value ',' select_offset_value
	{
		mmerror(PARSE_ERROR, ET_WARNING, "No longer supported LIMIT #,# syntax passed to backend.");
		$$ = @TEXT@;
	}
%replace CreateAsStmt: CREATE OptTemp TABLE qualified_name OptCreateAs WithOidsAs SelectStmt
	{
		if (FoundInto == 1)
			mmerror(PARSE_ERROR, ET_ERROR, "CREATE TABLE / AS SELECT may not specify INTO");
		$$ = @TEXT@;
	}
%replace ConstraintAttributeSpec: ConstraintDeferrabilitySpec ConstraintTimeSpec
	{
		check_constraint_attributes($1, $2);
		$$ = @TEXT@;
	}
%replace ConstraintAttributeSpec: ConstraintTimeSpec ConstraintDeferrabilitySpec
	{
		check_constraint_attributes($2, $1);
		$$ = @TEXT@;
	}
%replace CreateAssertStmt: CREATE ASSERTION name CHECK '(' a_expr ')' ConstraintAttributeSpec
	{
		mmerror(PARSE_ERROR, ET_ERROR, "CREATE ASSERTION is not yet supported");
		$$ = @TEXT@;
	}
%replace DropAssertStmt: DROP ASSERTION name opt_drop_behavior
	{
		mmerror(PARSE_ERROR, ET_ERROR, "DROP ASSERTION is not yet supported");
		$$ = @TEXT@;
	}
%replace oper_argtypes: Typename
	{
		mmerror(PARSE_ERROR, ET_ERROR, "parser: argument type missing (use NONE for unary operators)");
		$$ = @TEXT@;
	}
%replace table_ref: select_with_parens
	{
		mmerror(PARSE_ERROR, ET_ERROR, "sub-SELECT in FROM must have an alias");
		$$ = @TEXT@;
	}
