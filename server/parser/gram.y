/*
 * The SQL grammar (LALR(1), no conflicts: %expect 0).
 *
 * The actions build raw parse trees: nothing here looks at a catalog.
 * Operators stay names, functions stay names, and the SQL-standard spellings
 * of special functions and types become calls and types of zq_catalog
 * (SystemFuncName, SystemTypeName) so that parse analysis treats them like
 * any other.
 *
 * Layout of this file:
 *   declarations: the semantic value, the types of the nonterminals (one
 *     block per statement family), the tokens and the precedence table;
 *   rules: the statement list, then one section per statement family
 *     (queries, expressions, type names, names and literals), and last the
 *     keyword category rules, which the build generates from keywords.txt.
 * A new statement family adds its nonterminal to `stmt`, its %type block
 * and its section of rules before the names section.
 *
 * The keyword tokens are declared by the build (scripts/gen/keywords.py
 * replaces the KEYWORD_TOKENS marker with one line of %token declarations
 * and the KEYWORD_CATEGORY_RULES marker, which must stay the last line of
 * this file, with the category rules).
 */

%define api.prefix {gram_yy}
%define api.token.prefix {TK_}
%expect 0

%code requires {
#include "server/nodes/parsenodes.h"
}

%{
/* The driver calls the lookahead filter and the scanner's error reporter
 * by their own names, not by the gram_yy ones. */
#undef yylex
#undef yyerror

#include <cstring>

#include "server/foundation/elog.h"
#include "server/foundation/errcodes.h"
#include "server/foundation/palloc.h"
#include "server/nodes/list.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/value.h"
#include "server/parser/gramparse.h"
#include "server/parser/gramsupport.h"
#include "server/parser/parser.h"

/*
 * The parser stack: 200 entries on the process stack, then grown by
 * doubling in palloc'd memory up to 10000 entries; past that the driver
 * reports "parser stack overflow".  Memory left behind by an ERROR goes with
 * the caller's memory context.
 */
#define YYINITDEPTH 200
#define YYMAXDEPTH 10000
#define YYMALLOC palloc
#define YYFREE pfree
#define YY_(msg) gram_message(msg)

static const char *gram_message(const char *msg)
{
	if (strcmp(msg, "memory exhausted") == 0)
		return "parser stack overflow";
	return msg;
}
%}

%union
{
	int ival;
	char chr;
	char *str;
	const char *keyword;
	bool boolean;
	List *list;
	Node *node;
	Value *value;
	TypeName *typnam;
	RangeVar *range;
	Alias *alias;
	ResTarget *target;
	SortBy *sortby;
	JoinExpr *jexpr;
	ColumnDef *coldef;
}

/* The statement list. */
%type <list>	stmtmulti
%type <node>	stmt

/* Queries: SELECT and set operations. */
%type <node>	SelectStmt select_no_parens select_with_parens select_clause
				simple_select select_limit_value select_offset_value
				table_ref func_table join_qual for_locking_clause
				opt_for_locking_clause where_clause having_clause
%type <list>	opt_distinct target_list from_clause from_list group_clause
				sort_clause opt_sort_clause sortby_list select_limit
				opt_select_limit locked_rels_list TableFuncElementList
%type <boolean>	opt_all opt_nowait
%type <target>	target_el
%type <sortby>	sortby
%type <range>	into_clause OptTempTableName qualified_name relation_expr
%type <alias>	alias_clause
%type <jexpr>	joined_table
%type <ival>	join_type
%type <coldef>	TableFuncElement

/* Expressions. */
%type <node>	a_expr b_expr c_expr AexprConst columnref func_expr in_expr
				case_expr case_arg case_default when_clause array_expr
				indirection_el substr_from substr_for overlay_placing
%type <list>	expr_list row indirection opt_indirection subquery_Op
				qual_Op qual_all_Op any_operator when_clause_list
				array_expr_list extract_list overlay_list position_list
				substr_list trim_list func_name
%type <str>		all_Op MathOp extract_arg
%type <ival>	sub_type
%type <boolean>	opt_asymmetric

/* Type names. */
%type <typnam>	Typename SimpleTypename GenericType Numeric opt_float Bit
				ConstBit BitWithLength BitWithoutLength Character
				ConstCharacter CharacterWithLength CharacterWithoutLength
				ConstDatetime ConstInterval ConstTypename
%type <list>	opt_array_bounds type_list
%type <str>		character opt_charset
%type <ival>	opt_numeric opt_decimal opt_interval
%type <boolean>	opt_varying opt_timezone

/* Names and literals. */
%type <str>		ColId ColLabel type_name function_name relation_name
				attr_name name Sconst
%type <list>	name_list any_name attrs
%type <ival>	Iconst
%type <keyword>	unreserved_keyword col_name_keyword type_func_name_keyword
				reserved_keyword

/* Tokens other than keywords; the codes are fixed. */
%token <keyword>	UNION_JOIN 592
%token <str>	IDENTIFIER 593 FLOAT_LIT 594 STRING_LIT 595 BITSTR_LIT 596
				HEXSTR_LIT 597 OP_SYMBOL 598
%token <ival>	INT_LIT 599 DOLLAR_PARAM 600
/* Never produced: they only carry precedence. */
%token			POSTFIX_OP 601 UNARY_MINUS 602
%token			DOUBLE_COLON 603

/* The keywords (generated). */
/*@KEYWORD_TOKENS@*/

/*
 * Precedence, from lowest to highest binding.  Levels whose associativity
 * never decides anything are declared with %precedence; OVERLAPS and the
 * subscript brackets need no level, since the grammar never has to choose
 * at them.
 */
%left		UNION EXCEPT
%left		INTERSECT
%left		OR
%left		AND
%right		NOT
%right		'='
%nonassoc	'<' '>'
%nonassoc	LIKE ILIKE SIMILAR
%precedence	ESCAPE
%precedence	BETWEEN IN
%precedence	POSTFIX_OP
%left		OP_SYMBOL OPERATOR
%nonassoc	IS ISNULL NOTNULL
%left		'+' '-'
%left		'*' '/' '%'
%left		'^'
%left		AT
%precedence	UNARY_MINUS
/*
 * A parenthesised query inside parentheses is read as the query's own
 * extra parentheses rather than as an expression: ')' binds tighter than the
 * %prec UNARY_MINUS of the rules that make a query an operand.
 */
%precedence	'(' ')'
%precedence	DOUBLE_COLON
%left		JOIN UNION_JOIN CROSS LEFT FULL RIGHT INNER NATURAL

%%

/*
 * The statement list: statements separated by ";", empty ones dropped.
 */
stmtblock:	stmtmulti
				{ parsetree = $1; }
		;

stmtmulti:	stmtmulti ';' stmt
				{
					if ($3 != NULL)
						$$ = lappend($1, $3);
					else
						$$ = $1;
				}
			| stmt
				{
					if ($1 != NULL)
						$$ = list_make1($1);
					else
						$$ = NIL;
				}
		;

/* Each statement family adds its top nonterminal here. */
stmt:		SelectStmt
			| %empty
				{ $$ = NULL; }
		;

/*****************************************************************************
 *
 * Queries: SELECT, set operations, FROM items and joins
 *
 *****************************************************************************/

/*
 * A query with or without outer parentheses.  The %prec settles the choice
 * between "( query )" as the query's parentheses and as an operand.
 */
SelectStmt: select_no_parens			%prec UNARY_MINUS
			| select_with_parens		%prec UNARY_MINUS
		;

select_with_parens:
			'(' select_no_parens ')'			{ $$ = $2; }
			| '(' select_with_parens ')'		{ $$ = $2; }
		;

/*
 * Trailing ORDER BY, LIMIT/OFFSET and locking clauses are stored into the
 * operand, which may already have its own inside parentheses.
 */
select_no_parens:
			simple_select						{ $$ = $1; }
			| select_clause sort_clause
				{
					insertSelectOptions((SelectStmt *) $1, $2, NULL, NULL, NULL);
					$$ = $1;
				}
			| select_clause opt_sort_clause for_locking_clause opt_select_limit
				{
					insertSelectOptions((SelectStmt *) $1, $2, $3,
										(Node *) list_nth($4, 0), (Node *) list_nth($4, 1));
					$$ = $1;
				}
			| select_clause opt_sort_clause select_limit opt_for_locking_clause
				{
					insertSelectOptions((SelectStmt *) $1, $2, $4,
										(Node *) list_nth($3, 0), (Node *) list_nth($3, 1));
					$$ = $1;
				}
		;

select_clause:
			simple_select						{ $$ = $1; }
			| select_with_parens				{ $$ = $1; }
		;

simple_select:
			SELECT opt_distinct target_list
			into_clause from_clause where_clause
			group_clause having_clause
				{
					SelectStmt *n = makeNode(SelectStmt);
					n->distinctClause = $2;
					n->targetList = $3;
					n->into = $4;
					n->intoColNames = NIL;
					n->intoHasOids = DEFAULT_OIDS;
					n->fromClause = $5;
					n->whereClause = $6;
					n->groupClause = $7;
					n->havingClause = $8;
					$$ = (Node *) n;
				}
			| select_clause UNION opt_all select_clause
				{ $$ = makeSetOp(SETOP_UNION, $3, $1, $4); }
			| select_clause INTERSECT opt_all select_clause
				{ $$ = makeSetOp(SETOP_INTERSECT, $3, $1, $4); }
			| select_clause EXCEPT opt_all select_clause
				{ $$ = makeSetOp(SETOP_EXCEPT, $3, $1, $4); }
		;

into_clause:
			INTO OptTempTableName				{ $$ = $2; }
			| %empty						{ $$ = NULL; }
		;

OptTempTableName:
			TEMPORARY opt_table qualified_name
				{ $$ = $3; $$->istemp = true; }
			| TEMP opt_table qualified_name
				{ $$ = $3; $$->istemp = true; }
			| LOCAL TEMPORARY opt_table qualified_name
				{ $$ = $4; $$->istemp = true; }
			| LOCAL TEMP opt_table qualified_name
				{ $$ = $4; $$->istemp = true; }
			| GLOBAL TEMPORARY opt_table qualified_name
				{ $$ = $4; $$->istemp = true; }
			| GLOBAL TEMP opt_table qualified_name
				{ $$ = $4; $$->istemp = true; }
			| TABLE qualified_name
				{ $$ = $2; $$->istemp = false; }
			| qualified_name
				{ $$ = $1; $$->istemp = false; }
		;

opt_table:	TABLE
			| %empty
		;

opt_all:	ALL									{ $$ = true; }
			| DISTINCT							{ $$ = false; }
			| %empty						{ $$ = false; }
		;

/* A one-element List holding null stands for plain DISTINCT. */
opt_distinct:
			DISTINCT							{ $$ = list_make1(NIL); }
			| DISTINCT ON '(' expr_list ')'		{ $$ = $4; }
			| ALL								{ $$ = NIL; }
			| %empty						{ $$ = NIL; }
		;

opt_sort_clause:
			sort_clause							{ $$ = $1; }
			| %empty						{ $$ = NIL; }
		;

sort_clause:
			ORDER BY sortby_list				{ $$ = $3; }
		;

sortby_list:
			sortby								{ $$ = list_make1($1); }
			| sortby_list ',' sortby			{ $$ = lappend($1, $3); }
		;

sortby:		a_expr USING qual_all_Op
				{
					$$ = makeNode(SortBy);
					$$->expr = $1;
					$$->sortby_kind = SORTBY_USING;
					$$->operatorName = $3;
				}
			| a_expr ASC
				{
					$$ = makeNode(SortBy);
					$$->expr = $1;
					$$->sortby_kind = SORTBY_ASC;
				}
			| a_expr DESC
				{
					$$ = makeNode(SortBy);
					$$->expr = $1;
					$$->sortby_kind = SORTBY_DESC;
				}
			| a_expr
				{
					$$ = makeNode(SortBy);
					$$->expr = $1;
					$$->sortby_kind = SORTBY_ASC;
				}
		;

/* The value is the pair (offset, count). */
select_limit:
			LIMIT select_limit_value OFFSET select_offset_value
				{ $$ = list_make2($4, $2); }
			| OFFSET select_offset_value LIMIT select_limit_value
				{ $$ = list_make2($2, $4); }
			| LIMIT select_limit_value
				{ $$ = list_make2(NULL, $2); }
			| OFFSET select_offset_value
				{ $$ = list_make2($2, NULL); }
			| LIMIT select_limit_value ',' select_offset_value
				{
					ereport(ERROR,
							(errcode(ERRCODE_SYNTAX_ERROR),
							 errmsg("LIMIT #,# syntax is not supported"),
							 errhint("Use separate LIMIT and OFFSET clauses.")));
				}
		;

opt_select_limit:
			select_limit						{ $$ = $1; }
			| %empty						{ $$ = list_make2(NULL, NULL); }
		;

select_limit_value:
			a_expr								{ $$ = $1; }
			| ALL
				{
					/* LIMIT ALL is the same as no LIMIT */
					A_Const *n = makeNode(A_Const);
					n->val.type = T_Null;
					$$ = (Node *) n;
				}
		;

select_offset_value:
			a_expr								{ $$ = $1; }
		;

for_locking_clause:
			FOR UPDATE locked_rels_list opt_nowait
				{
					LockingClause *n = makeNode(LockingClause);
					n->lockedRels = $3;
					n->forUpdate = true;
					n->nowait = $4;
					$$ = (Node *) n;
				}
			| FOR SHARE locked_rels_list opt_nowait
				{
					LockingClause *n = makeNode(LockingClause);
					n->lockedRels = $3;
					n->forUpdate = false;
					n->nowait = $4;
					$$ = (Node *) n;
				}
			| FOR READ ONLY						{ $$ = NULL; }
		;

opt_for_locking_clause:
			for_locking_clause					{ $$ = $1; }
			| %empty						{ $$ = NULL; }
		;

locked_rels_list:
			OF name_list						{ $$ = $2; }
			| %empty						{ $$ = NIL; }
		;

opt_nowait:	NOWAIT								{ $$ = true; }
			| %empty						{ $$ = false; }
		;

target_list:
			target_el							{ $$ = list_make1($1); }
			| target_list ',' target_el			{ $$ = lappend($1, $3); }
		;

/* A label needs AS: without it the grammar could not tell labels from
 * the postfix operators. */
target_el:	a_expr AS ColLabel
				{
					$$ = makeNode(ResTarget);
					$$->name = $3;
					$$->indirection = NIL;
					$$->val = $1;
				}
			| a_expr
				{
					$$ = makeNode(ResTarget);
					$$->name = NULL;
					$$->indirection = NIL;
					$$->val = $1;
				}
			| '*'
				{
					ColumnRef *n = makeNode(ColumnRef);
					n->fields = list_make1(makeString(pstrdup("*")));
					$$ = makeNode(ResTarget);
					$$->name = NULL;
					$$->indirection = NIL;
					$$->val = (Node *) n;
				}
		;

from_clause:
			FROM from_list						{ $$ = $2; }
			| %empty						{ $$ = NIL; }
		;

from_list:
			table_ref							{ $$ = list_make1($1); }
			| from_list ',' table_ref			{ $$ = lappend($1, $3); }
		;

table_ref:	relation_expr
				{ $$ = (Node *) $1; }
			| relation_expr alias_clause
				{
					$1->alias = $2;
					$$ = (Node *) $1;
				}
			| func_table
				{
					RangeFunction *n = makeNode(RangeFunction);
					n->funcCall = $1;
					n->coldeflist = NIL;
					$$ = (Node *) n;
				}
			| func_table alias_clause
				{
					RangeFunction *n = makeNode(RangeFunction);
					n->funcCall = $1;
					n->alias = $2;
					n->coldeflist = NIL;
					$$ = (Node *) n;
				}
			| func_table AS '(' TableFuncElementList ')'
				{
					RangeFunction *n = makeNode(RangeFunction);
					n->funcCall = $1;
					n->coldeflist = $4;
					$$ = (Node *) n;
				}
			| func_table AS ColId '(' TableFuncElementList ')'
				{
					RangeFunction *n = makeNode(RangeFunction);
					Alias *a = makeNode(Alias);
					n->funcCall = $1;
					a->aliasname = $3;
					n->alias = a;
					n->coldeflist = $5;
					$$ = (Node *) n;
				}
			| func_table ColId '(' TableFuncElementList ')'
				{
					RangeFunction *n = makeNode(RangeFunction);
					Alias *a = makeNode(Alias);
					n->funcCall = $1;
					a->aliasname = $2;
					n->alias = a;
					n->coldeflist = $4;
					$$ = (Node *) n;
				}
			| select_with_parens
				{
					/* A sub-select needs a name to be referred to by. */
					ereport(ERROR,
							(errcode(ERRCODE_SYNTAX_ERROR),
							 errmsg("subquery in FROM must have an alias"),
							 errhint("For example, FROM (SELECT ...) [AS] foo.")));
					$$ = NULL;
				}
			| select_with_parens alias_clause
				{
					RangeSubselect *n = makeNode(RangeSubselect);
					n->subquery = $1;
					n->alias = $2;
					$$ = (Node *) n;
				}
			| joined_table
				{ $$ = (Node *) $1; }
			| '(' joined_table ')' alias_clause
				{
					$2->alias = $4;
					$$ = (Node *) $2;
				}
		;

joined_table:
			'(' joined_table ')'
				{ $$ = $2; }
			| table_ref CROSS JOIN table_ref
				{
					/* CROSS JOIN is an inner join without a condition */
					JoinExpr *n = makeNode(JoinExpr);
					n->jointype = JOIN_INNER;
					n->isNatural = false;
					n->larg = $1;
					n->rarg = $4;
					n->using_ = NIL;
					n->quals = NULL;
					$$ = n;
				}
			| table_ref UNION_JOIN table_ref
				{
					JoinExpr *n = makeNode(JoinExpr);
					n->jointype = JOIN_UNION;
					n->isNatural = false;
					n->larg = $1;
					n->rarg = $3;
					n->using_ = NIL;
					n->quals = NULL;
					$$ = n;
				}
			| table_ref join_type JOIN table_ref join_qual
				{
					JoinExpr *n = makeNode(JoinExpr);
					n->jointype = (JoinType) $2;
					n->isNatural = false;
					n->larg = $1;
					n->rarg = $4;
					if ($5 != NULL && IsA($5, List))
						n->using_ = (List *) $5;	/* USING clause */
					else
						n->quals = $5;				/* ON clause */
					$$ = n;
				}
			| table_ref JOIN table_ref join_qual
				{
					JoinExpr *n = makeNode(JoinExpr);
					n->jointype = JOIN_INNER;
					n->isNatural = false;
					n->larg = $1;
					n->rarg = $3;
					if ($4 != NULL && IsA($4, List))
						n->using_ = (List *) $4;
					else
						n->quals = $4;
					$$ = n;
				}
			| table_ref NATURAL join_type JOIN table_ref
				{
					JoinExpr *n = makeNode(JoinExpr);
					n->jointype = (JoinType) $3;
					n->isNatural = true;
					n->larg = $1;
					n->rarg = $5;
					n->using_ = NIL;
					n->quals = NULL;
					$$ = n;
				}
			| table_ref NATURAL JOIN table_ref
				{
					JoinExpr *n = makeNode(JoinExpr);
					n->jointype = JOIN_INNER;
					n->isNatural = true;
					n->larg = $1;
					n->rarg = $4;
					n->using_ = NIL;
					n->quals = NULL;
					$$ = n;
				}
		;

alias_clause:
			AS ColId '(' name_list ')'
				{
					$$ = makeNode(Alias);
					$$->aliasname = $2;
					$$->colnames = $4;
				}
			| AS ColId
				{
					$$ = makeNode(Alias);
					$$->aliasname = $2;
				}
			| ColId '(' name_list ')'
				{
					$$ = makeNode(Alias);
					$$->aliasname = $1;
					$$->colnames = $3;
				}
			| ColId
				{
					$$ = makeNode(Alias);
					$$->aliasname = $1;
				}
		;

join_type:	FULL join_outer						{ $$ = JOIN_FULL; }
			| LEFT join_outer					{ $$ = JOIN_LEFT; }
			| RIGHT join_outer					{ $$ = JOIN_RIGHT; }
			| INNER								{ $$ = JOIN_INNER; }
		;

/* OUTER is just noise */
join_outer: OUTER
			| %empty
		;

/* USING gives a List of names, ON an expression (never a List). */
join_qual:	USING '(' name_list ')'				{ $$ = (Node *) $3; }
			| ON a_expr							{ $$ = $2; }
		;

relation_expr:
			qualified_name
				{
					$$ = $1;
					$$->inhOpt = INH_DEFAULT;
					$$->alias = NULL;
				}
			| qualified_name '*'
				{
					$$ = $1;
					$$->inhOpt = INH_YES;
					$$->alias = NULL;
				}
			| ONLY qualified_name
				{
					$$ = $2;
					$$->inhOpt = INH_NO;
					$$->alias = NULL;
				}
			| ONLY '(' qualified_name ')'
				{
					$$ = $3;
					$$->inhOpt = INH_NO;
					$$->alias = NULL;
				}
		;

func_table: func_expr							{ $$ = $1; }
		;

TableFuncElementList:
			TableFuncElement					{ $$ = list_make1($1); }
			| TableFuncElementList ',' TableFuncElement
				{ $$ = lappend($1, $3); }
		;

TableFuncElement:
			ColId Typename
				{
					$$ = makeNode(ColumnDef);
					$$->colname = $1;
					$$->typename_ = $2;
					$$->constraints = NIL;
					$$->is_local = true;
				}
		;

where_clause:
			WHERE a_expr						{ $$ = $2; }
			| %empty						{ $$ = NULL; }
		;

group_clause:
			GROUP BY expr_list					{ $$ = $3; }
			| %empty						{ $$ = NIL; }
		;

having_clause:
			HAVING a_expr						{ $$ = $2; }
			| %empty						{ $$ = NULL; }
		;

/*****************************************************************************
 *
 * Expressions
 *
 * a_expr is every expression.  b_expr is the restricted level without
 * AND, OR, NOT, LIKE, IN, IS NULL and the like, for places where those
 * would be ambiguous (BETWEEN bounds, POSITION, column defaults).
 * c_expr holds what both levels share.
 *
 *****************************************************************************/

a_expr:		c_expr								{ $$ = $1; }
			| a_expr DOUBLE_COLON Typename
				{ $$ = makeTypeCast($1, $3); }
			| a_expr AT TIME ZONE a_expr			%prec AT
				{
					FuncCall *n = makeNode(FuncCall);
					n->funcname = SystemFuncName("timezone");
					n->args = list_make2($5, $1);
					n->agg_star = false;
					n->agg_distinct = false;
					$$ = (Node *) n;
				}
			| '+' a_expr					%prec UNARY_MINUS
				{ $$ = (Node *) makeSimpleA_Expr(AEXPR_OP, "+", NULL, $2); }
			| '-' a_expr					%prec UNARY_MINUS
				{ $$ = doNegate($2); }
			| a_expr '+' a_expr
				{ $$ = (Node *) makeSimpleA_Expr(AEXPR_OP, "+", $1, $3); }
			| a_expr '-' a_expr
				{ $$ = (Node *) makeSimpleA_Expr(AEXPR_OP, "-", $1, $3); }
			| a_expr '*' a_expr
				{ $$ = (Node *) makeSimpleA_Expr(AEXPR_OP, "*", $1, $3); }
			| a_expr '/' a_expr
				{ $$ = (Node *) makeSimpleA_Expr(AEXPR_OP, "/", $1, $3); }
			| a_expr '%' a_expr
				{ $$ = (Node *) makeSimpleA_Expr(AEXPR_OP, "%", $1, $3); }
			| a_expr '^' a_expr
				{ $$ = (Node *) makeSimpleA_Expr(AEXPR_OP, "^", $1, $3); }
			| a_expr '<' a_expr
				{ $$ = (Node *) makeSimpleA_Expr(AEXPR_OP, "<", $1, $3); }
			| a_expr '>' a_expr
				{ $$ = (Node *) makeSimpleA_Expr(AEXPR_OP, ">", $1, $3); }
			| a_expr '=' a_expr
				{ $$ = (Node *) makeSimpleA_Expr(AEXPR_OP, "=", $1, $3); }

			| a_expr qual_Op a_expr				%prec OP_SYMBOL
				{ $$ = (Node *) makeA_Expr(AEXPR_OP, $2, $1, $3); }
			| qual_Op a_expr					%prec OP_SYMBOL
				{ $$ = (Node *) makeA_Expr(AEXPR_OP, $1, NULL, $2); }
			| a_expr qual_Op					%prec POSTFIX_OP
				{ $$ = (Node *) makeA_Expr(AEXPR_OP, $2, $1, NULL); }

			| a_expr AND a_expr
				{ $$ = (Node *) makeA_Expr(AEXPR_AND, NIL, $1, $3); }
			| a_expr OR a_expr
				{ $$ = (Node *) makeA_Expr(AEXPR_OR, NIL, $1, $3); }
			| NOT a_expr
				{ $$ = (Node *) makeA_Expr(AEXPR_NOT, NIL, NULL, $2); }

			| a_expr LIKE a_expr
				{ $$ = (Node *) makeSimpleA_Expr(AEXPR_OP, "~~", $1, $3); }
			| a_expr LIKE a_expr ESCAPE a_expr
				{
					Node *n = makeFuncCall(SystemFuncName("like_escape"), list_make2($3, $5));
					$$ = (Node *) makeSimpleA_Expr(AEXPR_OP, "~~", $1, n);
				}
			| a_expr NOT LIKE a_expr
				{ $$ = (Node *) makeSimpleA_Expr(AEXPR_OP, "!~~", $1, $4); }
			| a_expr NOT LIKE a_expr ESCAPE a_expr
				{
					Node *n = makeFuncCall(SystemFuncName("like_escape"), list_make2($4, $6));
					$$ = (Node *) makeSimpleA_Expr(AEXPR_OP, "!~~", $1, n);
				}
			| a_expr ILIKE a_expr
				{ $$ = (Node *) makeSimpleA_Expr(AEXPR_OP, "~~*", $1, $3); }
			| a_expr ILIKE a_expr ESCAPE a_expr
				{
					Node *n = makeFuncCall(SystemFuncName("like_escape"), list_make2($3, $5));
					$$ = (Node *) makeSimpleA_Expr(AEXPR_OP, "~~*", $1, n);
				}
			| a_expr NOT ILIKE a_expr
				{ $$ = (Node *) makeSimpleA_Expr(AEXPR_OP, "!~~*", $1, $4); }
			| a_expr NOT ILIKE a_expr ESCAPE a_expr
				{
					Node *n = makeFuncCall(SystemFuncName("like_escape"), list_make2($4, $6));
					$$ = (Node *) makeSimpleA_Expr(AEXPR_OP, "!~~*", $1, n);
				}

			| a_expr SIMILAR TO a_expr				%prec SIMILAR
				{
					Node *n = makeFuncCall(SystemFuncName("similar_escape"),
										   list_make2($4, makeNullAConst()));
					$$ = (Node *) makeSimpleA_Expr(AEXPR_OP, "~", $1, n);
				}
			| a_expr SIMILAR TO a_expr ESCAPE a_expr
				{
					Node *n = makeFuncCall(SystemFuncName("similar_escape"), list_make2($4, $6));
					$$ = (Node *) makeSimpleA_Expr(AEXPR_OP, "~", $1, n);
				}
			| a_expr NOT SIMILAR TO a_expr			%prec SIMILAR
				{
					Node *n = makeFuncCall(SystemFuncName("similar_escape"),
										   list_make2($5, makeNullAConst()));
					$$ = (Node *) makeSimpleA_Expr(AEXPR_OP, "!~", $1, n);
				}
			| a_expr NOT SIMILAR TO a_expr ESCAPE a_expr
				{
					Node *n = makeFuncCall(SystemFuncName("similar_escape"), list_make2($5, $7));
					$$ = (Node *) makeSimpleA_Expr(AEXPR_OP, "!~", $1, n);
				}

			/* NullTest; a row constructor is tested field by field. */
			| a_expr ISNULL
				{ $$ = makeNullTest($1, IS_NULL); }
			| a_expr IS NULL
				{ $$ = makeNullTest($1, IS_NULL); }
			| a_expr NOTNULL
				{ $$ = makeNullTest($1, IS_NOT_NULL); }
			| a_expr IS NOT NULL
				{ $$ = makeNullTest($1, IS_NOT_NULL); }
			| row OVERLAPS row
				{ $$ = makeOverlaps($1, $3); }
			| a_expr IS TRUE
				{ $$ = makeBooleanTest($1, IS_TRUE); }
			| a_expr IS NOT TRUE
				{ $$ = makeBooleanTest($1, IS_NOT_TRUE); }
			| a_expr IS FALSE
				{ $$ = makeBooleanTest($1, IS_FALSE); }
			| a_expr IS NOT FALSE
				{ $$ = makeBooleanTest($1, IS_NOT_FALSE); }
			| a_expr IS UNKNOWN
				{ $$ = makeBooleanTest($1, IS_UNKNOWN); }
			| a_expr IS NOT UNKNOWN
				{ $$ = makeBooleanTest($1, IS_NOT_UNKNOWN); }
			| a_expr IS DISTINCT FROM a_expr		%prec IS
				{ $$ = (Node *) makeSimpleA_Expr(AEXPR_DISTINCT, "=", $1, $5); }
			| a_expr IS OF '(' type_list ')'		%prec IS
				{ $$ = (Node *) makeSimpleA_Expr(AEXPR_OF, "=", $1, (Node *) $5); }
			| a_expr IS NOT OF '(' type_list ')'	%prec IS
				{ $$ = (Node *) makeSimpleA_Expr(AEXPR_OF, "!=", $1, (Node *) $6); }

			/* The comparisons share the left operand. */
			| a_expr BETWEEN opt_asymmetric b_expr AND b_expr		%prec BETWEEN
				{
					$$ = (Node *) makeA_Expr(AEXPR_AND, NIL,
						(Node *) makeSimpleA_Expr(AEXPR_OP, ">=", $1, $4),
						(Node *) makeSimpleA_Expr(AEXPR_OP, "<=", $1, $6));
				}
			| a_expr NOT BETWEEN opt_asymmetric b_expr AND b_expr	%prec BETWEEN
				{
					$$ = (Node *) makeA_Expr(AEXPR_OR, NIL,
						(Node *) makeSimpleA_Expr(AEXPR_OP, "<", $1, $5),
						(Node *) makeSimpleA_Expr(AEXPR_OP, ">", $1, $7));
				}
			| a_expr BETWEEN SYMMETRIC b_expr AND b_expr			%prec BETWEEN
				{
					$$ = (Node *) makeA_Expr(AEXPR_OR, NIL,
						(Node *) makeA_Expr(AEXPR_AND, NIL,
							(Node *) makeSimpleA_Expr(AEXPR_OP, ">=", $1, $4),
							(Node *) makeSimpleA_Expr(AEXPR_OP, "<=", $1, $6)),
						(Node *) makeA_Expr(AEXPR_AND, NIL,
							(Node *) makeSimpleA_Expr(AEXPR_OP, ">=", $1, $6),
							(Node *) makeSimpleA_Expr(AEXPR_OP, "<=", $1, $4)));
				}
			| a_expr NOT BETWEEN SYMMETRIC b_expr AND b_expr		%prec BETWEEN
				{
					$$ = (Node *) makeA_Expr(AEXPR_AND, NIL,
						(Node *) makeA_Expr(AEXPR_OR, NIL,
							(Node *) makeSimpleA_Expr(AEXPR_OP, "<", $1, $5),
							(Node *) makeSimpleA_Expr(AEXPR_OP, ">", $1, $7)),
						(Node *) makeA_Expr(AEXPR_OR, NIL,
							(Node *) makeSimpleA_Expr(AEXPR_OP, "<", $1, $7),
							(Node *) makeSimpleA_Expr(AEXPR_OP, ">", $1, $5)));
				}

			| a_expr IN in_expr
				{ $$ = makeInExpr($1, $3, false); }
			| a_expr NOT IN in_expr
				{ $$ = makeInExpr($1, $4, true); }
			| a_expr subquery_Op sub_type select_with_parens	%prec OP_SYMBOL
				{
					SubLink *n = makeNode(SubLink);
					n->subLinkType = (SubLinkType) $3;
					n->lefthand = sublinkLefthand($1);
					n->operName = $2;
					n->subselect = $4;
					$$ = (Node *) n;
				}
			| a_expr subquery_Op sub_type '(' a_expr ')'		%prec OP_SYMBOL
				{
					if ($3 == ANY_SUBLINK)
						$$ = (Node *) makeA_Expr(AEXPR_OP_ANY, $2, $1, $5);
					else
						$$ = (Node *) makeA_Expr(AEXPR_OP_ALL, $2, $1, $5);
				}
			| UNIQUE select_with_parens		%prec OP_SYMBOL
				{
					ereport(ERROR,
							(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							 errmsg("UNIQUE predicate is not yet implemented")));
					$$ = NULL;
				}
		;

b_expr:		c_expr								{ $$ = $1; }
			| b_expr DOUBLE_COLON Typename
				{ $$ = makeTypeCast($1, $3); }
			| '+' b_expr					%prec UNARY_MINUS
				{ $$ = (Node *) makeSimpleA_Expr(AEXPR_OP, "+", NULL, $2); }
			| '-' b_expr					%prec UNARY_MINUS
				{ $$ = doNegate($2); }
			| b_expr '+' b_expr
				{ $$ = (Node *) makeSimpleA_Expr(AEXPR_OP, "+", $1, $3); }
			| b_expr '-' b_expr
				{ $$ = (Node *) makeSimpleA_Expr(AEXPR_OP, "-", $1, $3); }
			| b_expr '*' b_expr
				{ $$ = (Node *) makeSimpleA_Expr(AEXPR_OP, "*", $1, $3); }
			| b_expr '/' b_expr
				{ $$ = (Node *) makeSimpleA_Expr(AEXPR_OP, "/", $1, $3); }
			| b_expr '%' b_expr
				{ $$ = (Node *) makeSimpleA_Expr(AEXPR_OP, "%", $1, $3); }
			| b_expr '^' b_expr
				{ $$ = (Node *) makeSimpleA_Expr(AEXPR_OP, "^", $1, $3); }
			| b_expr '<' b_expr
				{ $$ = (Node *) makeSimpleA_Expr(AEXPR_OP, "<", $1, $3); }
			| b_expr '>' b_expr
				{ $$ = (Node *) makeSimpleA_Expr(AEXPR_OP, ">", $1, $3); }
			| b_expr '=' b_expr
				{ $$ = (Node *) makeSimpleA_Expr(AEXPR_OP, "=", $1, $3); }
			| b_expr qual_Op b_expr				%prec OP_SYMBOL
				{ $$ = (Node *) makeA_Expr(AEXPR_OP, $2, $1, $3); }
			| qual_Op b_expr					%prec OP_SYMBOL
				{ $$ = (Node *) makeA_Expr(AEXPR_OP, $1, NULL, $2); }
			| b_expr qual_Op					%prec POSTFIX_OP
				{ $$ = (Node *) makeA_Expr(AEXPR_OP, $2, $1, NULL); }
			| b_expr IS DISTINCT FROM b_expr	%prec IS
				{ $$ = (Node *) makeSimpleA_Expr(AEXPR_DISTINCT, "=", $1, $5); }
			| b_expr IS OF '(' type_list ')'	%prec IS
				{ $$ = (Node *) makeSimpleA_Expr(AEXPR_OF, "=", $1, (Node *) $5); }
			| b_expr IS NOT OF '(' type_list ')'	%prec IS
				{ $$ = (Node *) makeSimpleA_Expr(AEXPR_OF, "!=", $1, (Node *) $6); }
		;

c_expr:		columnref							{ $$ = $1; }
			| AexprConst						{ $$ = $1; }
			| DOLLAR_PARAM opt_indirection
				{
					ParamRef *p = makeNode(ParamRef);
					p->number = $1;
					if ($2 != NIL) {
						A_Indirection *n = makeNode(A_Indirection);
						n->arg = (Node *) p;
						n->indirection = $2;
						$$ = (Node *) n;
					} else {
						$$ = (Node *) p;
					}
				}
			| '(' a_expr ')' opt_indirection
				{
					if ($4 != NIL) {
						A_Indirection *n = makeNode(A_Indirection);
						n->arg = $2;
						n->indirection = $4;
						$$ = (Node *) n;
					} else {
						$$ = $2;
					}
				}
			| case_expr							{ $$ = $1; }
			| func_expr							{ $$ = $1; }
			| select_with_parens			%prec UNARY_MINUS
				{ $$ = makeSubLink(EXPR_SUBLINK, $1); }
			| EXISTS select_with_parens
				{ $$ = makeSubLink(EXISTS_SUBLINK, $2); }
			| ARRAY select_with_parens
				{ $$ = makeSubLink(ARRAY_SUBLINK, $2); }
			| ARRAY array_expr					{ $$ = $2; }
			| row
				{
					RowExpr *r = makeNode(RowExpr);
					r->args = $1;
					r->row_typeid = InvalidOid;	/* not analyzed yet */
					$$ = (Node *) r;
				}
		;

/*
 * Function calls, including the SQL-standard special forms, which become
 * calls of zq_catalog functions or casts.
 */
func_expr:	func_name '(' ')'
				{ $$ = makeFuncCall($1, NIL); }
			| func_name '(' expr_list ')'
				{ $$ = makeFuncCall($1, $3); }
			| func_name '(' ALL expr_list ')'
				{
					/* ALL is the default: noise */
					$$ = makeFuncCall($1, $4);
				}
			| func_name '(' DISTINCT expr_list ')'
				{
					FuncCall *n = (FuncCall *) makeFuncCall($1, $4);
					n->agg_distinct = true;
					$$ = (Node *) n;
				}
			| func_name '(' '*' ')'
				{
					/* name(*) counts rows: its argument is the constant 1 */
					A_Const *star = makeNode(A_Const);
					star->val.type = T_Integer;
					star->val.val.ival = 1;
					FuncCall *n = (FuncCall *) makeFuncCall($1, list_make1(star));
					n->agg_star = true;
					$$ = (Node *) n;
				}
			| CAST '(' a_expr AS Typename ')'
				{ $$ = makeTypeCast($3, $5); }
			| CURRENT_DATE
				{ $$ = makeNowCast("date", -1); }
			| CURRENT_TIME
				{ $$ = makeNowCast("timetz", -1); }
			| CURRENT_TIME '(' Iconst ')'
				{ $$ = makeNowCast("timetz", checkNowPrecision("CURRENT_TIME", $3, MAX_TIME_PRECISION)); }
			| CURRENT_TIMESTAMP
				{ $$ = makeFuncCall(SystemFuncName("now"), NIL); }
			| CURRENT_TIMESTAMP '(' Iconst ')'
				{
					$$ = makeNowCast("timestamptz",
									 checkNowPrecision("CURRENT_TIMESTAMP", $3, MAX_TIMESTAMP_PRECISION));
				}
			| LOCALTIME
				{ $$ = makeNowCast("time", -1); }
			| LOCALTIME '(' Iconst ')'
				{ $$ = makeNowCast("time", checkNowPrecision("LOCALTIME", $3, MAX_TIME_PRECISION)); }
			| LOCALTIMESTAMP
				{ $$ = makeNowCast("timestamp", -1); }
			| LOCALTIMESTAMP '(' Iconst ')'
				{
					$$ = makeNowCast("timestamp",
									 checkNowPrecision("LOCALTIMESTAMP", $3, MAX_TIMESTAMP_PRECISION));
				}
			| CURRENT_ROLE
				{ $$ = makeFuncCall(SystemFuncName("current_user"), NIL); }
			| CURRENT_USER
				{ $$ = makeFuncCall(SystemFuncName("current_user"), NIL); }
			| USER
				{ $$ = makeFuncCall(SystemFuncName("current_user"), NIL); }
			| SESSION_USER
				{ $$ = makeFuncCall(SystemFuncName("session_user"), NIL); }
			| EXTRACT '(' extract_list ')'
				{ $$ = makeFuncCall(SystemFuncName("date_part"), $3); }
			| OVERLAY '(' overlay_list ')'
				{ $$ = makeFuncCall(SystemFuncName("overlay"), $3); }
			| POSITION '(' position_list ')'
				{ $$ = makeFuncCall(SystemFuncName("position"), $3); }
			| SUBSTRING '(' substr_list ')'
				{ $$ = makeFuncCall(SystemFuncName("substring"), $3); }
			| TREAT '(' a_expr AS Typename ')'
				{
					/* a call of the function named like the type */
					$$ = makeFuncCall(SystemFuncName(strVal(llast($5->names))), list_make1($3));
				}
			| TRIM '(' BOTH trim_list ')'
				{ $$ = makeFuncCall(SystemFuncName("btrim"), $4); }
			| TRIM '(' LEADING trim_list ')'
				{ $$ = makeFuncCall(SystemFuncName("ltrim"), $4); }
			| TRIM '(' TRAILING trim_list ')'
				{ $$ = makeFuncCall(SystemFuncName("rtrim"), $4); }
			| TRIM '(' trim_list ')'
				{ $$ = makeFuncCall(SystemFuncName("btrim"), $3); }
			| CONVERT '(' a_expr USING any_name ')'
				{
					Node *name = makeStringConst(quotedNameList($5), NULL);
					$$ = makeFuncCall(SystemFuncName("convert_using"), list_make2($3, name));
				}
			| CONVERT '(' expr_list ')'
				{ $$ = makeFuncCall(SystemFuncName("convert"), $3); }
			| NULLIF '(' a_expr ',' a_expr ')'
				{ $$ = (Node *) makeSimpleA_Expr(AEXPR_NULLIF, "=", $3, $5); }
			| COALESCE '(' expr_list ')'
				{
					CoalesceExpr *c = makeNode(CoalesceExpr);
					c->args = $3;
					$$ = (Node *) c;
				}
			| GREATEST '(' expr_list ')'
				{
					MinMaxExpr *v = makeNode(MinMaxExpr);
					v->args = $3;
					v->op = IS_GREATEST;
					$$ = (Node *) v;
				}
			| LEAST '(' expr_list ')'
				{
					MinMaxExpr *v = makeNode(MinMaxExpr);
					v->args = $3;
					v->op = IS_LEAST;
					$$ = (Node *) v;
				}
		;

/*
 * Row constructors: ROW(...) with any number of fields, or a parenthesised
 * list of at least two.
 */
row:		ROW '(' expr_list ')'				{ $$ = $3; }
			| ROW '(' ')'						{ $$ = NIL; }
			| '(' expr_list ',' a_expr ')'		{ $$ = lappend($2, $4); }
		;

opt_asymmetric:
			ASYMMETRIC							{ $$ = true; }
			| %empty						{ $$ = false; }
		;

sub_type:	ANY									{ $$ = ANY_SUBLINK; }
			| SOME								{ $$ = ANY_SUBLINK; }
			| ALL								{ $$ = ALL_SUBLINK; }
		;

all_Op:		OP_SYMBOL							{ $$ = $1; }
			| MathOp							{ $$ = $1; }
		;

MathOp:		 '+'								{ $$ = (char *) "+"; }
			| '-'								{ $$ = (char *) "-"; }
			| '*'								{ $$ = (char *) "*"; }
			| '/'								{ $$ = (char *) "/"; }
			| '%'								{ $$ = (char *) "%"; }
			| '^'								{ $$ = (char *) "^"; }
			| '<'								{ $$ = (char *) "<"; }
			| '>'								{ $$ = (char *) ">"; }
			| '='								{ $$ = (char *) "="; }
		;

qual_Op:	OP_SYMBOL
				{ $$ = list_make1(makeString($1)); }
			| OPERATOR '(' any_operator ')'
				{ $$ = $3; }
		;

qual_all_Op:
			all_Op
				{ $$ = list_make1(makeString($1)); }
			| OPERATOR '(' any_operator ')'
				{ $$ = $3; }
		;

subquery_Op:
			all_Op
				{ $$ = list_make1(makeString($1)); }
			| OPERATOR '(' any_operator ')'
				{ $$ = $3; }
			| LIKE
				{ $$ = list_make1(makeString((char *) "~~")); }
			| NOT LIKE
				{ $$ = list_make1(makeString((char *) "!~~")); }
			| ILIKE
				{ $$ = list_make1(makeString((char *) "~~*")); }
			| NOT ILIKE
				{ $$ = list_make1(makeString((char *) "!~~*")); }
		;

/* An operator name, optionally qualified: schema first. */
any_operator:
			all_Op
				{ $$ = list_make1(makeString($1)); }
			| ColId '.' any_operator
				{ $$ = lcons(makeString($1), $3); }
		;

expr_list:	a_expr								{ $$ = list_make1($1); }
			| expr_list ',' a_expr				{ $$ = lappend($1, $3); }
		;

extract_list:
			extract_arg FROM a_expr
				{ $$ = list_make2(makeStringConst($1, NULL), $3); }
			| %empty						{ $$ = NIL; }
		;

/* The field names that are keywords are listed; others come as identifiers. */
extract_arg:
			IDENTIFIER							{ $$ = $1; }
			| YEAR								{ $$ = (char *) "year"; }
			| MONTH								{ $$ = (char *) "month"; }
			| DAY								{ $$ = (char *) "day"; }
			| HOUR								{ $$ = (char *) "hour"; }
			| MINUTE							{ $$ = (char *) "minute"; }
			| SECOND							{ $$ = (char *) "second"; }
			| Sconst							{ $$ = $1; }
		;

/* OVERLAY(a PLACING b FROM c [FOR d]) is overlay(a, b, c [, d]) */
overlay_list:
			a_expr overlay_placing substr_from substr_for
				{ $$ = list_make4($1, $2, $3, $4); }
			| a_expr overlay_placing substr_from
				{ $$ = list_make3($1, $2, $3); }
		;

overlay_placing:
			PLACING a_expr						{ $$ = $2; }
		;

/* POSITION(b IN a) is position(a, b) */
position_list:
			b_expr IN b_expr					{ $$ = list_make2($3, $1); }
			| %empty						{ $$ = NIL; }
		;

/*
 * SUBSTRING(a FROM b FOR c) in either order of FROM and FOR is
 * substring(a, b, c); FOR alone starts at 1, with the length cast to int4
 * so that the three-argument function is chosen.
 */
substr_list:
			a_expr substr_from substr_for
				{ $$ = list_make3($1, $2, $3); }
			| a_expr substr_for substr_from
				{ $$ = list_make3($1, $3, $2); }
			| a_expr substr_from
				{ $$ = list_make2($1, $2); }
			| a_expr substr_for
				{
					A_Const *n = makeNode(A_Const);
					n->val.type = T_Integer;
					n->val.val.ival = 1;
					$$ = list_make3($1, (Node *) n, makeTypeCast($2, SystemTypeName("int4")));
				}
			| expr_list							{ $$ = $1; }
			| %empty						{ $$ = NIL; }
		;

substr_from:
			FROM a_expr							{ $$ = $2; }
		;

substr_for: FOR a_expr							{ $$ = $2; }
		;

/* The characters to trim go last. */
trim_list:	a_expr FROM expr_list				{ $$ = lappend($3, $1); }
			| FROM expr_list					{ $$ = $2; }
			| expr_list							{ $$ = $1; }
		;

in_expr:	select_with_parens
				{ $$ = makeSubLink(ANY_SUBLINK, $1); }
			| '(' expr_list ')'
				{ $$ = (Node *) $2; }
		;

case_expr:	CASE case_arg when_clause_list case_default END
				{
					CaseExpr *c = makeNode(CaseExpr);
					c->casetype = InvalidOid;	/* not analyzed yet */
					c->arg = (Expr *) $2;
					c->args = $3;
					c->defresult = (Expr *) $4;
					$$ = (Node *) c;
				}
		;

when_clause_list:
			when_clause							{ $$ = list_make1($1); }
			| when_clause_list when_clause		{ $$ = lappend($1, $2); }
		;

when_clause:
			WHEN a_expr THEN a_expr
				{
					CaseWhen *w = makeNode(CaseWhen);
					w->expr = (Expr *) $2;
					w->result = (Expr *) $4;
					$$ = (Node *) w;
				}
		;

case_default:
			ELSE a_expr							{ $$ = $2; }
			| %empty						{ $$ = NULL; }
		;

case_arg:	a_expr								{ $$ = $1; }
			| %empty						{ $$ = NULL; }
		;

columnref:	relation_name
				{ $$ = makeColumnRef($1, NIL); }
			| relation_name indirection
				{ $$ = makeColumnRef($1, $2); }
		;

indirection_el:
			'.' attr_name
				{ $$ = (Node *) makeString($2); }
			| '.' '*'
				{ $$ = (Node *) makeString(pstrdup("*")); }
			| '[' a_expr ']'
				{
					A_Indices *ai = makeNode(A_Indices);
					ai->lidx = NULL;
					ai->uidx = $2;
					$$ = (Node *) ai;
				}
			| '[' a_expr ':' a_expr ']'
				{
					A_Indices *ai = makeNode(A_Indices);
					ai->lidx = $2;
					ai->uidx = $4;
					$$ = (Node *) ai;
				}
		;

indirection:
			indirection_el						{ $$ = list_make1($1); }
			| indirection indirection_el		{ $$ = lappend($1, $2); }
		;

opt_indirection:
			%empty							{ $$ = NIL; }
			| opt_indirection indirection_el	{ $$ = lappend($1, $2); }
		;

/* ARRAY[...]: nested brackets make an array of arrays. */
array_expr: '[' expr_list ']'
				{
					ArrayExpr *n = makeNode(ArrayExpr);
					n->elements = $2;
					$$ = (Node *) n;
				}
			| '[' array_expr_list ']'
				{
					ArrayExpr *n = makeNode(ArrayExpr);
					n->elements = $2;
					$$ = (Node *) n;
				}
		;

array_expr_list:
			array_expr							{ $$ = list_make1($1); }
			| array_expr_list ',' array_expr	{ $$ = lappend($1, $3); }
		;

/*
 * Constants.  A string after a type name is a literal of that type.
 */
AexprConst: Iconst
				{
					A_Const *n = makeNode(A_Const);
					n->val.type = T_Integer;
					n->val.val.ival = $1;
					$$ = (Node *) n;
				}
			| FLOAT_LIT
				{
					A_Const *n = makeNode(A_Const);
					n->val.type = T_Float;
					n->val.val.str = $1;
					$$ = (Node *) n;
				}
			| Sconst
				{ $$ = makeStringConst($1, NULL); }
			| BITSTR_LIT
				{
					A_Const *n = makeNode(A_Const);
					n->val.type = T_BitString;
					n->val.val.str = $1;
					$$ = (Node *) n;
				}
			| HEXSTR_LIT
				{
					/* kept with its letter x: the bit type's input reads it */
					A_Const *n = makeNode(A_Const);
					n->val.type = T_BitString;
					n->val.val.str = $1;
					$$ = (Node *) n;
				}
			| ConstTypename Sconst
				{ $$ = makeStringConst($2, $1); }
			| ConstInterval Sconst opt_interval
				{
					if ($3 != INTERVAL_FULL_RANGE)
						$1->typmod = INTERVAL_TYPMOD(INTERVAL_FULL_PRECISION, $3);
					$$ = makeStringConst($2, $1);
				}
			| ConstInterval '(' Iconst ')' Sconst opt_interval
				{
					$1->typmod = INTERVAL_TYPMOD(checkIntervalPrecision($3), $6);
					$$ = makeStringConst($5, $1);
				}
			| TRUE
				{ $$ = makeBoolAConst(true); }
			| FALSE
				{ $$ = makeBoolAConst(false); }
			| NULL
				{ $$ = makeNullAConst(); }
		;

Iconst:		INT_LIT								{ $$ = $1; }
		;

Sconst:		STRING_LIT							{ $$ = $1; }
		;

/*****************************************************************************
 *
 * Type names
 *
 * SQL-standard spellings become the built-in names of zq_catalog with
 * their lengths and precisions checked and encoded in the type modifier.
 *
 *****************************************************************************/

Typename:	SimpleTypename opt_array_bounds
				{
					$$ = $1;
					$$->arrayBounds = $2;
				}
			| SETOF SimpleTypename opt_array_bounds
				{
					$$ = $2;
					$$->arrayBounds = $3;
					$$->setof = true;
				}
			| SimpleTypename ARRAY '[' Iconst ']'
				{
					$$ = $1;
					$$->arrayBounds = list_make1(makeInteger($4));
				}
			| SETOF SimpleTypename ARRAY '[' Iconst ']'
				{
					$$ = $2;
					$$->arrayBounds = list_make1(makeInteger($5));
					$$->setof = true;
				}
		;

opt_array_bounds:
			opt_array_bounds '[' ']'
				{ $$ = lappend($1, makeInteger(-1)); }
			| opt_array_bounds '[' Iconst ']'
				{ $$ = lappend($1, makeInteger($3)); }
			| %empty
				{ $$ = NIL; }
		;

SimpleTypename:
			GenericType							{ $$ = $1; }
			| Numeric							{ $$ = $1; }
			| Bit								{ $$ = $1; }
			| Character							{ $$ = $1; }
			| ConstDatetime						{ $$ = $1; }
			| ConstInterval opt_interval
				{
					$$ = $1;
					if ($2 != INTERVAL_FULL_RANGE)
						$$->typmod = INTERVAL_TYPMOD(INTERVAL_FULL_PRECISION, $2);
				}
			| ConstInterval '(' Iconst ')' opt_interval
				{
					$$ = $1;
					$$->typmod = INTERVAL_TYPMOD(checkIntervalPrecision($3), $5);
				}
			| type_name attrs
				{
					$$ = makeNode(TypeName);
					$$->names = lcons(makeString($1), $2);
					$$->typmod = -1;
				}
		;

/*
 * The types that may stand before a string to make a typed literal.  The
 * lengths of bit and character types are left open there (-1): the
 * literal's own length decides.
 */
ConstTypename:
			GenericType							{ $$ = $1; }
			| Numeric							{ $$ = $1; }
			| ConstBit							{ $$ = $1; }
			| ConstCharacter					{ $$ = $1; }
			| ConstDatetime						{ $$ = $1; }
		;

GenericType:
			type_name							{ $$ = makeTypeName($1); }
		;

Numeric:	INT									{ $$ = SystemTypeName("int4"); }
			| INTEGER							{ $$ = SystemTypeName("int4"); }
			| SMALLINT							{ $$ = SystemTypeName("int2"); }
			| BIGINT							{ $$ = SystemTypeName("int8"); }
			| REAL								{ $$ = SystemTypeName("float4"); }
			| FLOAT opt_float					{ $$ = $2; }
			| DOUBLE PRECISION					{ $$ = SystemTypeName("float8"); }
			| DECIMAL opt_decimal
				{
					$$ = SystemTypeName("numeric");
					$$->typmod = $2;
				}
			| DEC opt_decimal
				{
					$$ = SystemTypeName("numeric");
					$$->typmod = $2;
				}
			| NUMERIC opt_numeric
				{
					$$ = SystemTypeName("numeric");
					$$->typmod = $2;
				}
			| BOOLEAN							{ $$ = SystemTypeName("bool"); }
		;

opt_float:	'(' Iconst ')'
				{
					if ($2 < 1)
						ereport(ERROR,
								(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
								 errmsg("precision for type float must be at least 1 bit")));
					else if ($2 <= 24)
						$$ = SystemTypeName("float4");
					else if ($2 <= 53)
						$$ = SystemTypeName("float8");
					else
						ereport(ERROR,
								(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
								 errmsg("precision for type float must be less than 54 bits")));
				}
			| %empty
				{ $$ = SystemTypeName("float8"); }
		;

opt_numeric:
			'(' Iconst ',' Iconst ')'			{ $$ = numericTypmod("NUMERIC", $2, $4); }
			| '(' Iconst ')'					{ $$ = numericTypmod("NUMERIC", $2, 0); }
			| %empty						{ $$ = -1; }
		;

opt_decimal:
			'(' Iconst ',' Iconst ')'			{ $$ = numericTypmod("DECIMAL", $2, $4); }
			| '(' Iconst ')'					{ $$ = numericTypmod("DECIMAL", $2, 0); }
			| %empty						{ $$ = -1; }
		;

Bit:		BitWithLength						{ $$ = $1; }
			| BitWithoutLength					{ $$ = $1; }
		;

ConstBit:	BitWithLength						{ $$ = $1; }
			| BitWithoutLength
				{
					$$ = $1;
					$$->typmod = -1;
				}
		;

BitWithLength:
			BIT opt_varying '(' Iconst ')'
				{
					const char *typname = $2 ? "varbit" : "bit";

					$$ = SystemTypeName(typname);
					if ($4 < 1)
						ereport(ERROR,
								(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
								 errmsg("length for type %s must be at least 1", typname)));
					else if ($4 > (MaxAttrSize * BITS_PER_BYTE))
						ereport(ERROR,
								(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
								 errmsg("length for type %s cannot exceed %d", typname,
										MaxAttrSize * BITS_PER_BYTE)));
					$$->typmod = $4;
				}
		;

BitWithoutLength:
			BIT opt_varying
				{
					/* bit defaults to bit(1), varbit to no limit */
					if ($2) {
						$$ = SystemTypeName("varbit");
						$$->typmod = -1;
					} else {
						$$ = SystemTypeName("bit");
						$$->typmod = 1;
					}
				}
		;

Character:	CharacterWithLength					{ $$ = $1; }
			| CharacterWithoutLength			{ $$ = $1; }
		;

ConstCharacter:
			CharacterWithLength					{ $$ = $1; }
			| CharacterWithoutLength
				{
					$$ = $1;
					$$->typmod = -1;
				}
		;

CharacterWithLength:
			character '(' Iconst ')' opt_charset
				{
					const char *typname = characterTypeName($1, $5);

					$$ = SystemTypeName(typname);
					if ($3 < 1)
						ereport(ERROR,
								(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
								 errmsg("length for type %s must be at least 1", typname)));
					else if ($3 > MaxAttrSize)
						ereport(ERROR,
								(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
								 errmsg("length for type %s cannot exceed %d", typname,
										MaxAttrSize)));
					$$->typmod = VARHDRSZ + $3;
				}
		;

CharacterWithoutLength:
			character opt_charset
				{
					$$ = SystemTypeName(characterTypeName($1, $2));
					/* char defaults to char(1), varchar to no limit */
					if (strcmp($1, "bpchar") == 0)
						$$->typmod = VARHDRSZ + 1;
					else
						$$->typmod = -1;
				}
		;

character:	CHARACTER opt_varying
				{ $$ = (char *) ($2 ? "varchar" : "bpchar"); }
			| CHAR opt_varying
				{ $$ = (char *) ($2 ? "varchar" : "bpchar"); }
			| VARCHAR
				{ $$ = (char *) "varchar"; }
			| NATIONAL CHARACTER opt_varying
				{ $$ = (char *) ($3 ? "varchar" : "bpchar"); }
			| NATIONAL CHAR opt_varying
				{ $$ = (char *) ($3 ? "varchar" : "bpchar"); }
			| NCHAR opt_varying
				{ $$ = (char *) ($2 ? "varchar" : "bpchar"); }
		;

opt_varying:
			VARYING								{ $$ = true; }
			| %empty						{ $$ = false; }
		;

opt_charset:
			CHARACTER SET ColId					{ $$ = $3; }
			| %empty						{ $$ = NULL; }
		;

ConstDatetime:
			TIMESTAMP '(' Iconst ')' opt_timezone
				{
					$$ = SystemTypeName($5 ? "timestamptz" : "timestamp");
					/* WITH TIME ZONE is kept for the type's display */
					$$->timezone = $5;
					$$->typmod = checkDatetimePrecision("TIMESTAMP", $5, $3, MAX_TIMESTAMP_PRECISION);
				}
			| TIMESTAMP opt_timezone
				{
					$$ = SystemTypeName($2 ? "timestamptz" : "timestamp");
					$$->timezone = $2;
				}
			| TIME '(' Iconst ')' opt_timezone
				{
					$$ = SystemTypeName($5 ? "timetz" : "time");
					$$->typmod = checkDatetimePrecision("TIME", $5, $3, MAX_TIME_PRECISION);
				}
			| TIME opt_timezone
				{ $$ = SystemTypeName($2 ? "timetz" : "time"); }
		;

ConstInterval:
			INTERVAL							{ $$ = SystemTypeName("interval"); }
		;

opt_timezone:
			WITH TIME ZONE						{ $$ = true; }
			| WITHOUT TIME ZONE					{ $$ = false; }
			| %empty						{ $$ = false; }
		;

opt_interval:
			YEAR								{ $$ = INTERVAL_MASK_YEAR; }
			| MONTH								{ $$ = INTERVAL_MASK_MONTH; }
			| DAY								{ $$ = INTERVAL_MASK_DAY; }
			| HOUR								{ $$ = INTERVAL_MASK_HOUR; }
			| MINUTE							{ $$ = INTERVAL_MASK_MINUTE; }
			| SECOND							{ $$ = INTERVAL_MASK_SECOND; }
			| YEAR TO MONTH
				{ $$ = INTERVAL_MASK_YEAR | INTERVAL_MASK_MONTH; }
			| DAY TO HOUR
				{ $$ = INTERVAL_MASK_DAY | INTERVAL_MASK_HOUR; }
			| DAY TO MINUTE
				{ $$ = INTERVAL_MASK_DAY | INTERVAL_MASK_HOUR | INTERVAL_MASK_MINUTE; }
			| DAY TO SECOND
				{
					$$ = INTERVAL_MASK_DAY | INTERVAL_MASK_HOUR | INTERVAL_MASK_MINUTE
						| INTERVAL_MASK_SECOND;
				}
			| HOUR TO MINUTE
				{ $$ = INTERVAL_MASK_HOUR | INTERVAL_MASK_MINUTE; }
			| HOUR TO SECOND
				{ $$ = INTERVAL_MASK_HOUR | INTERVAL_MASK_MINUTE | INTERVAL_MASK_SECOND; }
			| MINUTE TO SECOND
				{ $$ = INTERVAL_MASK_MINUTE | INTERVAL_MASK_SECOND; }
			| %empty
				{ $$ = INTERVAL_FULL_RANGE; }
		;

type_list:	Typename							{ $$ = list_make1($1); }
			| type_list ',' Typename			{ $$ = lappend($1, $3); }
		;

/*****************************************************************************
 *
 * Names
 *
 * Which keywords may stand for a name depends on the place:
 *   ColId          IDENTIFIER, unreserved and column-name keywords
 *   type_name      IDENTIFIER, unreserved keywords
 *   function_name  IDENTIFIER, unreserved and type-and-function-name keywords
 *   ColLabel       IDENTIFIER and every keyword
 * A keyword used as a name is a new copy of its lower-case text.
 *
 *****************************************************************************/

ColId:		IDENTIFIER							{ $$ = $1; }
			| unreserved_keyword				{ $$ = pstrdup($1); }
			| col_name_keyword					{ $$ = pstrdup($1); }
		;

type_name:	IDENTIFIER							{ $$ = $1; }
			| unreserved_keyword				{ $$ = pstrdup($1); }
		;

function_name:
			IDENTIFIER							{ $$ = $1; }
			| unreserved_keyword				{ $$ = pstrdup($1); }
			| type_func_name_keyword			{ $$ = pstrdup($1); }
		;

ColLabel:	IDENTIFIER							{ $$ = $1; }
			| unreserved_keyword				{ $$ = pstrdup($1); }
			| col_name_keyword					{ $$ = pstrdup($1); }
			| type_func_name_keyword			{ $$ = pstrdup($1); }
			| reserved_keyword					{ $$ = pstrdup($1); }
		;

/* OLD and NEW name the rule's pseudo-relations inside CREATE RULE only. */
relation_name:
			ColId								{ $$ = $1; }
			| OLD
				{
					if (!QueryIsRule)
						ereport(ERROR,
								(errcode(ERRCODE_SYNTAX_ERROR),
								 errmsg("OLD used in query that is not in a rule")));
					$$ = pstrdup("*OLD*");
				}
			| NEW
				{
					if (!QueryIsRule)
						ereport(ERROR,
								(errcode(ERRCODE_SYNTAX_ERROR),
								 errmsg("NEW used in query that is not in a rule")));
					$$ = pstrdup("*NEW*");
				}
		;

/* [catalog.][schema.]relation */
qualified_name:
			relation_name
				{ $$ = makeRangeVar(NULL, $1); }
			| relation_name indirection
				{ $$ = makeQualifiedName($1, $2); }
		;

func_name:	function_name
				{ $$ = list_make1(makeString($1)); }
			| relation_name indirection
				{ $$ = check_func_name(lcons(makeString($1), $2)); }
		;

name_list:	name								{ $$ = list_make1(makeString($1)); }
			| name_list ',' name				{ $$ = lappend($1, makeString($3)); }
		;

name:		ColId								{ $$ = $1; }
		;

attr_name:	ColLabel							{ $$ = $1; }
		;

any_name:	ColId								{ $$ = list_make1(makeString($1)); }
			| ColId attrs						{ $$ = lcons(makeString($1), $2); }
		;

attrs:		'.' attr_name						{ $$ = list_make1(makeString($2)); }
			| attrs '.' attr_name				{ $$ = lappend($1, makeString($3)); }
		;

/*
 * The keyword categories (generated from keywords.txt).  This marker must
 * stay the last line of the file.
 */
/*@KEYWORD_CATEGORY_RULES@*/
