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
 * by their own names (in namespace zq_parser), not by the gram_yy ones. */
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

using zq_parser::yyerror;
using zq_parser::yylex;
#include "server/parser/gram_stmt_support.h"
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
/*
 * A column's DEFAULT expression ending in a postfix operator before the NULL
 * constraint ("DEFAULT a ! NULL") reads as a binary operator with NULL.
 */
%precedence	NULL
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

/*
 * The statements other than SELECT: data changes and COPY; table, index and
 * sequence definitions; other definitions, COMMENT, RENAME, SET SCHEMA and
 * OWNER TO; roles and privileges; transactions, cursors, prepared
 * statements and the other utility statements.
 */
%type <node>	InsertStmt UpdateStmt DeleteStmt CopyStmt TruncateStmt LockStmt
				insert_rest insert_target_el update_target_el insert_column_item
				opt_binary opt_oids copy_delimiter copy_opt_item
%type <list>	insert_target_list insert_column_list update_target_list
				using_clause copy_options copy_opt_list copy_opt_items
				qualified_name_list
%type <boolean>	copy_from
%type <str>		copy_file_name
%type <ival>	opt_lock lock_type

%type <node>	CreateStmt CreateAsStmt IndexStmt CreateSeqStmt AlterSeqStmt
				AlterTableStmt DropStmt TableElement TableConstraint
				ConstraintElem ColConstraint ColConstraintElem ConstraintAttr
				TableLikeClause alter_table_cmd alter_rel_cmd
				alter_column_default alter_using index_elem OptSeqElem
%type <coldef>	columnDef CreateAsElement
%type <list>	OptTableElementList TableElementList ColQualList OptInherit
				opt_column_list columnList OptCreateAs CreateAsList
				alter_table_cmds alter_rel_cmds index_params opt_class
				OptSeqList any_name_list
%type <ival>	OptWithOids WithOidsAs OnCommitOption key_actions key_update
				key_delete ConstraintAttributeSpec ConstraintDeferrabilitySpec
				ConstraintTimeSpec drop_type opt_drop_behavior
%type <chr>		key_match key_action
%type <boolean>	OptTemp like_including_defaults index_opt_unique
%type <str>		OptTableSpace OptConsTableSpace access_method_clause
				index_name access_method database_name RoleId
				ColId_or_Sconst columnElem
%type <value>	NumericOnly FloatOnly IntegerOnly
%type <ival>	SignedIconst

%type <node>	CreateFunctionStmt AlterFunctionStmt RemoveFuncStmt DefineStmt
				RemoveAggrStmt RemoveOperStmt CreateOpClassStmt DropOpClassStmt
				CreateCastStmt DropCastStmt CreateConversionStmt
				CreateDomainStmt AlterDomainStmt CreatePLangStmt DropPLangStmt
				CreateTableSpaceStmt DropTableSpaceStmt CreateTrigStmt
				DropTrigStmt CreateAssertStmt DropAssertStmt RuleStmt
				DropRuleStmt ViewStmt CreateSchemaStmt CreateDatabaseStmt
				AlterDatabaseStmt AlterDatabaseSetStmt DropDatabaseStmt CommentStmt
				RenameStmt AlterObjectSchemaStmt AlterOwnerStmt
				func_arg createfunc_opt_item common_func_opt_item def_elem
				def_arg opclass_item RuleActionStmt RuleActionStmtOrEmpty
				schema_stmt newbase_opt_item alter_database_opt_item
				function_with_argtypes
%type <typnam>	func_type func_return aggr_argtype
%type <list>	func_args func_args_list createfunc_opt_list
				alterfunc_opt_list opt_definition definition def_list func_as
				oper_argtypes opclass_item_list handler_name opt_validator
				TriggerFuncArgs opt_TriggerFuncArgs RuleActionList
				RuleActionMulti OptSchemaEltList newbase_opt_list
				alter_database_opt_list
%type <ival>	arg_class cast_context event
%type <boolean>	opt_or_replace opt_default opt_recheck opt_trusted
				TriggerActionTime TriggerForSpec TriggerForType opt_instead
%type <str>		param_name TriggerEvents TriggerOneEvent TriggerFuncArg
				OptTableSpaceOwner OptSchemaName comment_text
%type <range>	OptConstrFromTable
%type <ival>	comment_type

%type <node>	CreateRoleStmt AlterRoleStmt AlterRoleSetStmt AlterGroupStmt
				DropRoleStmt GrantStmt RevokeStmt GrantRoleStmt RevokeRoleStmt
				OptRoleElem grantee privilege_target
%type <list>	OptRoleList privileges privilege_list grantee_list
				function_with_argtypes_list
%type <str>		privilege opt_granted_by
%type <ival>	role_kind add_drop
%type <boolean>	opt_grant_grant_option opt_grant_admin_option

%type <node>	TransactionStmt VariableSetStmt VariableShowStmt
				VariableResetStmt ConstraintsSetStmt DeclareCursorStmt
				FetchStmt ClosePortalStmt PrepareStmt ExecuteStmt
				DeallocateStmt NotifyStmt ListenStmt
				UnlistenStmt LoadStmt VacuumStmt AnalyzeStmt ClusterStmt
				ReindexStmt CheckPointStmt ExplainStmt PreparableStmt
				ExplainableStmt set_rest transaction_mode_item var_value
				zone_value fetch_direction fetch_args
%type <list>	transaction_mode_list transaction_mode_list_or_empty
				var_list var_list_or_default prep_type_clause
				execute_param_clause constraints_set_list opt_name_list
%type <str>		var_name iso_level opt_boolean opt_encoding
%type <ival>	cursor_options opt_hold reindex_type
%type <boolean>	constraints_set_mode opt_full opt_freeze opt_verbose
				opt_analyze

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
stmt:		AlterDatabaseSetStmt
			| AlterDatabaseStmt
			| AlterDomainStmt
			| AlterFunctionStmt
			| AlterGroupStmt
			| AlterObjectSchemaStmt
			| AlterOwnerStmt
			| AlterRoleSetStmt
			| AlterRoleStmt
			| AlterSeqStmt
			| AlterTableStmt
			| AnalyzeStmt
			| CheckPointStmt
			| ClosePortalStmt
			| ClusterStmt
			| CommentStmt
			| ConstraintsSetStmt
			| CopyStmt
			| CreateAsStmt
			| CreateAssertStmt
			| CreateCastStmt
			| CreateConversionStmt
			| CreateDomainStmt
			| CreateFunctionStmt
			| CreateOpClassStmt
			| CreatePLangStmt
			| CreateRoleStmt
			| CreateSchemaStmt
			| CreateSeqStmt
			| CreateStmt
			| CreateTableSpaceStmt
			| CreateTrigStmt
			| CreateDatabaseStmt
			| DeallocateStmt
			| DeclareCursorStmt
			| DefineStmt
			| DeleteStmt
			| DropAssertStmt
			| DropCastStmt
			| DropOpClassStmt
			| DropPLangStmt
			| DropRoleStmt
			| DropRuleStmt
			| DropStmt
			| DropTableSpaceStmt
			| DropTrigStmt
			| DropDatabaseStmt
			| ExecuteStmt
			| ExplainStmt
			| FetchStmt
			| GrantRoleStmt
			| GrantStmt
			| IndexStmt
			| InsertStmt
			| ListenStmt
			| LoadStmt
			| LockStmt
			| NotifyStmt
			| PrepareStmt
			| ReindexStmt
			| RemoveAggrStmt
			| RemoveFuncStmt
			| RemoveOperStmt
			| RenameStmt
			| RevokeRoleStmt
			| RevokeStmt
			| RuleStmt
			| SelectStmt
			| TransactionStmt
			| TruncateStmt
			| UnlistenStmt
			| UpdateStmt
			| VacuumStmt
			| VariableResetStmt
			| VariableSetStmt
			| VariableShowStmt
			| ViewStmt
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
 * Data changes: INSERT, UPDATE, DELETE; COPY, TRUNCATE and LOCK
 *
 *****************************************************************************/

InsertStmt: INSERT INTO qualified_name insert_rest
				{
					((InsertStmt *) $4)->relation = $3;
					$$ = $4;
				}
		;

/* The column list and the source: VALUES, DEFAULT VALUES or a query. */
insert_rest:
			VALUES '(' insert_target_list ')'
				{
					InsertStmt *n = makeNode(InsertStmt);
					n->targetList = $3;
					$$ = (Node *) n;
				}
			| DEFAULT VALUES
				{ $$ = (Node *) makeNode(InsertStmt); }
			| SelectStmt
				{
					InsertStmt *n = makeNode(InsertStmt);
					n->selectStmt = $1;
					$$ = (Node *) n;
				}
			| '(' insert_column_list ')' VALUES '(' insert_target_list ')'
				{
					InsertStmt *n = makeNode(InsertStmt);
					n->columns = $2;
					n->targetList = $6;
					$$ = (Node *) n;
				}
			| '(' insert_column_list ')' SelectStmt
				{
					InsertStmt *n = makeNode(InsertStmt);
					n->columns = $2;
					n->selectStmt = $4;
					$$ = (Node *) n;
				}
		;

insert_column_list:
			insert_column_item					{ $$ = list_make1($1); }
			| insert_column_list ',' insert_column_item
				{ $$ = lappend($1, $3); }
		;

insert_column_item:
			ColId opt_indirection
				{ $$ = (Node *) makeStmtTarget($1, $2, NULL); }
		;

insert_target_list:
			insert_target_el					{ $$ = list_make1($1); }
			| insert_target_list ',' insert_target_el
				{ $$ = lappend($1, $3); }
		;

insert_target_el:
			a_expr								{ $$ = (Node *) makeStmtTarget(NULL, NIL, $1); }
			| DEFAULT
				{ $$ = (Node *) makeStmtTarget(NULL, NIL, (Node *) makeNode(SetToDefault)); }
		;

UpdateStmt: UPDATE relation_expr SET update_target_list from_clause where_clause
				{
					UpdateStmt *n = makeNode(UpdateStmt);
					n->relation = $2;
					n->targetList = $4;
					n->fromClause = $5;
					n->whereClause = $6;
					$$ = (Node *) n;
				}
		;

update_target_list:
			update_target_el					{ $$ = list_make1($1); }
			| update_target_list ',' update_target_el
				{ $$ = lappend($1, $3); }
		;

update_target_el:
			ColId opt_indirection '=' a_expr
				{ $$ = (Node *) makeStmtTarget($1, $2, $4); }
			| ColId opt_indirection '=' DEFAULT
				{ $$ = (Node *) makeStmtTarget($1, $2, (Node *) makeNode(SetToDefault)); }
		;

DeleteStmt: DELETE FROM relation_expr using_clause where_clause
				{
					DeleteStmt *n = makeNode(DeleteStmt);
					n->relation = $3;
					n->usingClause = $4;
					n->whereClause = $5;
					$$ = (Node *) n;
				}
		;

using_clause:
			USING from_list						{ $$ = $2; }
			| %empty							{ $$ = NIL; }
		;

/*
 * The options come in a fixed order: BINARY from the prefix, OIDS from
 * WITH OIDS before FROM/TO, then those after the file name as written.  The
 * old [USING] DELIMITERS clause comes before WITH or among the options.
 */
CopyStmt:	COPY opt_binary qualified_name opt_column_list opt_oids
			copy_from copy_file_name copy_options
				{
					CopyStmt *n = makeNode(CopyStmt);
					n->relation = $3;
					n->columns = $4;
					n->isFrom = $6;
					n->fileName = $7;
					n->options = NIL;
					if ($2)
						n->options = lappend(n->options, $2);
					if ($5)
						n->options = lappend(n->options, $5);
					n->options = list_concat(n->options, $8);
					$$ = (Node *) n;
				}
		;

copy_from:	FROM								{ $$ = true; }
			| TO								{ $$ = false; }
		;

/* STDIN and STDOUT are the client connection: no file. */
copy_file_name:
			Sconst								{ $$ = $1; }
			| STDIN								{ $$ = NULL; }
			| STDOUT							{ $$ = NULL; }
		;

/*
 * Written without the empty list first, so that a DELIMITERS clause can be
 * told apart as the one before WITH by the token after it.
 */
copy_options:
			copy_opt_items						{ $$ = $1; }
			| WITH copy_opt_list				{ $$ = $2; }
			| copy_delimiter WITH copy_opt_list	{ $$ = lcons($1, $3); }
			| %empty							{ $$ = NIL; }
		;

copy_opt_list:
			copy_opt_items						{ $$ = $1; }
			| %empty							{ $$ = NIL; }
		;

copy_opt_items:
			copy_opt_item						{ $$ = list_make1($1); }
			| copy_opt_items copy_opt_item		{ $$ = lappend($1, $2); }
		;

copy_opt_item:
			BINARY								{ $$ = makeDefElemInt("binary", 1); }
			| OIDS								{ $$ = makeDefElemInt("oids", 1); }
			| DELIMITER opt_as Sconst			{ $$ = makeDefElemStr("delimiter", $3); }
			| NULL opt_as Sconst				{ $$ = makeDefElemStr("null", $3); }
			| CSV								{ $$ = makeDefElemInt("csv", 1); }
			| HEADER							{ $$ = makeDefElemInt("header", 1); }
			| QUOTE opt_as Sconst				{ $$ = makeDefElemStr("quote", $3); }
			| ESCAPE opt_as Sconst				{ $$ = makeDefElemStr("escape", $3); }
			| FORCE QUOTE columnList
				{ $$ = (Node *) makeDefElem((char *) "force_quote", (Node *) $3); }
			| FORCE NOT NULL columnList
				{ $$ = (Node *) makeDefElem((char *) "force_notnull", (Node *) $4); }
			| copy_delimiter					{ $$ = $1; }
		;

opt_binary: BINARY								{ $$ = makeDefElemInt("binary", 1); }
			| %empty							{ $$ = NULL; }
		;

opt_oids:	WITH OIDS							{ $$ = makeDefElemInt("oids", 1); }
			| %empty							{ $$ = NULL; }
		;

copy_delimiter:
			opt_using DELIMITERS Sconst			{ $$ = makeDefElemStr("delimiter", $3); }
		;

opt_using:	USING
			| %empty
		;

opt_with:	WITH
			| %empty
		;

opt_as:		AS
			| %empty
		;

TruncateStmt:
			TRUNCATE opt_table qualified_name_list
				{
					TruncateStmt *n = makeNode(TruncateStmt);
					n->relationList = $3;
					$$ = (Node *) n;
				}
		;

LockStmt:	LOCK opt_table qualified_name_list opt_lock opt_nowait
				{
					LockStmt *n = makeNode(LockStmt);
					n->relationList = $3;
					n->lockMode = $4;
					n->nowait = $5;
					$$ = (Node *) n;
				}
		;

opt_lock:	IN lock_type MODE					{ $$ = $2; }
			| %empty							{ $$ = 8; }
		;

lock_type:	ACCESS SHARE						{ $$ = 1; }
			| ROW SHARE							{ $$ = 2; }
			| ROW EXCLUSIVE						{ $$ = 3; }
			| SHARE UPDATE EXCLUSIVE			{ $$ = 4; }
			| SHARE								{ $$ = 5; }
			| SHARE ROW EXCLUSIVE				{ $$ = 6; }
			| EXCLUSIVE							{ $$ = 7; }
			| ACCESS EXCLUSIVE					{ $$ = 8; }
		;

qualified_name_list:
			qualified_name						{ $$ = list_make1($1); }
			| qualified_name_list ',' qualified_name
				{ $$ = lappend($1, $3); }
		;

/*****************************************************************************
 *
 * Tables, indexes and sequences: CREATE TABLE [AS], CREATE INDEX,
 * CREATE/ALTER SEQUENCE, ALTER TABLE/INDEX and the generic DROP
 *
 *****************************************************************************/

CreateStmt: CREATE OptTemp TABLE qualified_name '(' OptTableElementList ')'
			OptInherit OptWithOids OnCommitOption OptTableSpace
				{
					CreateStmt *n = makeNode(CreateStmt);
					$4->istemp = $2;
					n->relation = $4;
					n->tableElts = $6;
					n->inhRelations = $8;
					n->constraints = NIL;
					n->hasoids = (ContainsOids) $9;
					n->oncommit = (OnCommitAction) $10;
					n->tablespacename = $11;
					$$ = (Node *) n;
				}
			| CREATE OptTemp TABLE qualified_name OF qualified_name
			'(' OptTableElementList ')' OptWithOids OnCommitOption OptTableSpace
				{
					/* the second table plays the part of the parent */
					CreateStmt *n = makeNode(CreateStmt);
					$4->istemp = $2;
					n->relation = $4;
					n->tableElts = $8;
					n->inhRelations = list_make1($6);
					n->constraints = NIL;
					n->hasoids = (ContainsOids) $10;
					n->oncommit = (OnCommitAction) $11;
					n->tablespacename = $12;
					$$ = (Node *) n;
				}
		;

OptTemp:	TEMPORARY							{ $$ = true; }
			| TEMP								{ $$ = true; }
			| LOCAL TEMPORARY					{ $$ = true; }
			| LOCAL TEMP						{ $$ = true; }
			| GLOBAL TEMPORARY					{ $$ = true; }
			| GLOBAL TEMP						{ $$ = true; }
			| %empty							{ $$ = false; }
		;

OptTableElementList:
			TableElementList					{ $$ = $1; }
			| %empty							{ $$ = NIL; }
		;

TableElementList:
			TableElement						{ $$ = list_make1($1); }
			| TableElementList ',' TableElement	{ $$ = lappend($1, $3); }
		;

TableElement:
			columnDef							{ $$ = (Node *) $1; }
			| TableLikeClause					{ $$ = $1; }
			| TableConstraint					{ $$ = $1; }
		;

columnDef:	ColId Typename ColQualList
				{
					$$ = makeNode(ColumnDef);
					$$->colname = $1;
					$$->typename_ = $2;
					$$->constraints = $3;
					$$->is_local = true;
				}
		;

ColQualList:
			ColQualList ColConstraint			{ $$ = lappend($1, $2); }
			| %empty							{ $$ = NIL; }
		;

ColConstraint:
			CONSTRAINT name ColConstraintElem
				{
					setConstraintName($3, $2);
					$$ = $3;
				}
			| ColConstraintElem					{ $$ = $1; }
			| ConstraintAttr					{ $$ = $1; }
		;

/*
 * DEFAULT takes a restricted expression: a full one could not tell
 * "DEFAULT 1 NOT NULL" from a NOT applied to the default.
 */
ColConstraintElem:
			NOT NULL							{ $$ = makeConstraint(CONSTR_NOTNULL); }
			| NULL								{ $$ = makeConstraint(CONSTR_NULL); }
			| UNIQUE OptConsTableSpace
				{
					Constraint *n = (Constraint *) makeConstraint(CONSTR_UNIQUE);
					n->indexspace = $2;
					$$ = (Node *) n;
				}
			| PRIMARY KEY OptConsTableSpace
				{
					Constraint *n = (Constraint *) makeConstraint(CONSTR_PRIMARY);
					n->indexspace = $3;
					$$ = (Node *) n;
				}
			| CHECK '(' a_expr ')'
				{
					Constraint *n = (Constraint *) makeConstraint(CONSTR_CHECK);
					n->raw_expr = $3;
					$$ = (Node *) n;
				}
			| DEFAULT b_expr
				{
					/* an untyped NULL default is the same as none */
					Constraint *n = (Constraint *) makeConstraint(CONSTR_DEFAULT);
					n->raw_expr = exprIsNullConstant($2) ? NULL : $2;
					$$ = (Node *) n;
				}
			| REFERENCES qualified_name opt_column_list key_match key_actions
				{
					FkConstraint *n = makeForeignKey($2, NIL, $3, $4, $5, 0);
					$$ = (Node *) n;
				}
		;

/* Qualifiers of the constraint before them; parse analysis attaches them. */
ConstraintAttr:
			DEFERRABLE							{ $$ = makeConstraint(CONSTR_ATTR_DEFERRABLE); }
			| NOT DEFERRABLE					{ $$ = makeConstraint(CONSTR_ATTR_NOT_DEFERRABLE); }
			| INITIALLY DEFERRED				{ $$ = makeConstraint(CONSTR_ATTR_DEFERRED); }
			| INITIALLY IMMEDIATE				{ $$ = makeConstraint(CONSTR_ATTR_IMMEDIATE); }
		;

TableLikeClause:
			LIKE qualified_name like_including_defaults
				{
					InhRelation *n = makeNode(InhRelation);
					n->relation = $2;
					n->withDefaults = $3;
					$$ = (Node *) n;
				}
		;

like_including_defaults:
			INCLUDING DEFAULTS					{ $$ = true; }
			| EXCLUDING DEFAULTS				{ $$ = false; }
			| %empty							{ $$ = false; }
		;

TableConstraint:
			CONSTRAINT name ConstraintElem
				{
					setConstraintName($3, $2);
					$$ = $3;
				}
			| ConstraintElem					{ $$ = $1; }
		;

ConstraintElem:
			CHECK '(' a_expr ')'
				{
					Constraint *n = (Constraint *) makeConstraint(CONSTR_CHECK);
					n->raw_expr = $3;
					$$ = (Node *) n;
				}
			| UNIQUE '(' columnList ')' OptConsTableSpace
				{
					Constraint *n = (Constraint *) makeConstraint(CONSTR_UNIQUE);
					n->keys = $3;
					n->indexspace = $5;
					$$ = (Node *) n;
				}
			| PRIMARY KEY '(' columnList ')' OptConsTableSpace
				{
					Constraint *n = (Constraint *) makeConstraint(CONSTR_PRIMARY);
					n->keys = $4;
					n->indexspace = $6;
					$$ = (Node *) n;
				}
			| FOREIGN KEY '(' columnList ')' REFERENCES qualified_name
			opt_column_list key_match key_actions ConstraintAttributeSpec
				{ $$ = (Node *) makeForeignKey($7, $4, $8, $9, $10, $11); }
		;

OptConsTableSpace:
			USING INDEX TABLESPACE name			{ $$ = $4; }
			| %empty							{ $$ = NULL; }
		;

opt_column_list:
			'(' columnList ')'					{ $$ = $2; }
			| %empty							{ $$ = NIL; }
		;

columnList: columnElem							{ $$ = list_make1(makeString($1)); }
			| columnList ',' columnElem			{ $$ = lappend($1, makeString($3)); }
		;

columnElem: ColId								{ $$ = $1; }
		;

key_match:	MATCH FULL							{ $$ = FKCONSTR_MATCH_FULL; }
			| MATCH PARTIAL
				{
					ereport(ERROR,
							(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							 errmsg("MATCH PARTIAL not yet implemented")));
					$$ = FKCONSTR_MATCH_PARTIAL;
				}
			| MATCH SIMPLE						{ $$ = FKCONSTR_MATCH_UNSPECIFIED; }
			| %empty							{ $$ = FKCONSTR_MATCH_UNSPECIFIED; }
		;

/*
 * The two actions in one integer: the update action in the second byte,
 * the delete action in the first; either order, each at most once.
 */
key_actions:
			key_update
				{ $$ = ($1 << 8) | FKCONSTR_ACTION_NOACTION; }
			| key_delete
				{ $$ = (FKCONSTR_ACTION_NOACTION << 8) | $1; }
			| key_update key_delete
				{ $$ = ($1 << 8) | $2; }
			| key_delete key_update
				{ $$ = ($2 << 8) | $1; }
			| %empty
				{ $$ = (FKCONSTR_ACTION_NOACTION << 8) | FKCONSTR_ACTION_NOACTION; }
		;

key_update: ON UPDATE key_action				{ $$ = $3; }
		;

key_delete: ON DELETE key_action				{ $$ = $3; }
		;

key_action: NO ACTION							{ $$ = FKCONSTR_ACTION_NOACTION; }
			| RESTRICT							{ $$ = FKCONSTR_ACTION_RESTRICT; }
			| CASCADE							{ $$ = FKCONSTR_ACTION_CASCADE; }
			| SET NULL							{ $$ = FKCONSTR_ACTION_SETNULL; }
			| SET DEFAULT						{ $$ = FKCONSTR_ACTION_SETDEFAULT; }
		;

/*
 * [NOT] DEFERRABLE and INITIALLY DEFERRED/IMMEDIATE in either order, as the
 * bits CONSTR_ATTR_BIT_DEFERRABLE and CONSTR_ATTR_BIT_DEFERRED.
 */
ConstraintAttributeSpec:
			ConstraintDeferrabilitySpec			{ $$ = $1; }
			| ConstraintDeferrabilitySpec ConstraintTimeSpec
				{ $$ = checkConstraintAttributes($1, $2); }
			| ConstraintTimeSpec
				{
					/* INITIALLY DEFERRED alone implies DEFERRABLE */
					$$ = $1 != 0 ? (CONSTR_ATTR_BIT_DEFERRABLE | CONSTR_ATTR_BIT_DEFERRED) : 0;
				}
			| ConstraintTimeSpec ConstraintDeferrabilitySpec
				{ $$ = checkConstraintAttributes($2, $1); }
			| %empty							{ $$ = 0; }
		;

ConstraintDeferrabilitySpec:
			NOT DEFERRABLE						{ $$ = 0; }
			| DEFERRABLE						{ $$ = CONSTR_ATTR_BIT_DEFERRABLE; }
		;

ConstraintTimeSpec:
			INITIALLY IMMEDIATE					{ $$ = 0; }
			| INITIALLY DEFERRED				{ $$ = CONSTR_ATTR_BIT_DEFERRED; }
		;

OptInherit: INHERITS '(' qualified_name_list ')'	{ $$ = $3; }
			| %empty							{ $$ = NIL; }
		;

OptWithOids:
			WITH OIDS							{ $$ = MUST_HAVE_OIDS; }
			| WITHOUT OIDS						{ $$ = MUST_NOT_HAVE_OIDS; }
			| %empty							{ $$ = DEFAULT_OIDS; }
		;

OnCommitOption:
			ON COMMIT DROP						{ $$ = ONCOMMIT_DROP; }
			| ON COMMIT DELETE ROWS				{ $$ = ONCOMMIT_DELETE_ROWS; }
			| ON COMMIT PRESERVE ROWS			{ $$ = ONCOMMIT_PRESERVE_ROWS; }
			| %empty							{ $$ = ONCOMMIT_NOOP; }
		;

OptTableSpace:
			TABLESPACE name						{ $$ = $2; }
			| %empty							{ $$ = NULL; }
		;

/*
 * CREATE TABLE AS is a SELECT INTO: the query itself is the statement, with
 * the new table as its INTO target.  AS EXECUTE makes an EXECUTE with the
 * table as its target.
 */
CreateAsStmt:
			CREATE OptTemp TABLE qualified_name OptCreateAs WithOidsAs SelectStmt
				{
					SelectStmt *n = (SelectStmt *) findLeftmostSelect((SelectStmt *) $7);

					if (n->into != NULL)
						ereport(ERROR,
								(errcode(ERRCODE_SYNTAX_ERROR),
								 errmsg("CREATE TABLE AS may not specify INTO")));
					$4->istemp = $2;
					n->into = $4;
					n->intoColNames = $5;
					n->intoHasOids = (ContainsOids) $6;
					$$ = $7;
				}
			| CREATE OptTemp TABLE qualified_name OptCreateAs AS
			EXECUTE name execute_param_clause
				{
					ExecuteStmt *n = makeNode(ExecuteStmt);

					if ($5 != NIL)
						ereport(ERROR,
								(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
								 errmsg("column name list not allowed in CREATE TABLE / AS EXECUTE")));
					$4->istemp = $2;
					n->name = $8;
					n->into = $4;
					n->paramValues = $9;
					$$ = (Node *) n;
				}
		;

OptCreateAs:
			'(' CreateAsList ')'				{ $$ = $2; }
			| %empty							{ $$ = NIL; }
		;

CreateAsList:
			CreateAsElement						{ $$ = list_make1($1); }
			| CreateAsList ',' CreateAsElement	{ $$ = lappend($1, $3); }
		;

CreateAsElement:
			ColId
				{
					$$ = makeNode(ColumnDef);
					$$->colname = $1;
					$$->is_local = true;
				}
		;

WithOidsAs: WITH OIDS AS						{ $$ = MUST_HAVE_OIDS; }
			| WITHOUT OIDS AS					{ $$ = MUST_NOT_HAVE_OIDS; }
			| AS								{ $$ = DEFAULT_OIDS; }
		;

IndexStmt:	CREATE index_opt_unique INDEX index_name ON qualified_name
			access_method_clause '(' index_params ')' OptTableSpace where_clause
				{
					IndexStmt *n = makeNode(IndexStmt);
					n->unique = $2;
					n->idxname = $4;
					n->relation = $6;
					n->accessMethod = $7;
					n->indexParams = $9;
					n->tableSpace = $11;
					n->whereClause = $12;
					$$ = (Node *) n;
				}
		;

index_opt_unique:
			UNIQUE								{ $$ = true; }
			| %empty							{ $$ = false; }
		;

access_method_clause:
			USING access_method					{ $$ = $2; }
			| %empty							{ $$ = pstrdup(DEFAULT_INDEX_TYPE); }
		;

index_params:
			index_elem							{ $$ = list_make1($1); }
			| index_params ',' index_elem		{ $$ = lappend($1, $3); }
		;

/* A column, a function call or a parenthesised expression. */
index_elem: ColId opt_class
				{
					IndexElem *n = makeNode(IndexElem);
					n->name = $1;
					n->opclass = $2;
					$$ = (Node *) n;
				}
			| func_expr opt_class
				{
					IndexElem *n = makeNode(IndexElem);
					n->expr = $1;
					n->opclass = $2;
					$$ = (Node *) n;
				}
			| '(' a_expr ')' opt_class
				{
					IndexElem *n = makeNode(IndexElem);
					n->expr = $2;
					n->opclass = $4;
					$$ = (Node *) n;
				}
		;

opt_class:	any_name							{ $$ = $1; }
			| USING any_name					{ $$ = $2; }
			| %empty							{ $$ = NIL; }
		;

CreateSeqStmt:
			CREATE OptTemp SEQUENCE qualified_name OptSeqList
				{
					CreateSeqStmt *n = makeNode(CreateSeqStmt);
					$4->istemp = $2;
					n->sequenceName = $4;
					n->options = $5;
					$$ = (Node *) n;
				}
		;

AlterSeqStmt:
			ALTER SEQUENCE qualified_name OptSeqList
				{
					AlterSeqStmt *n = makeNode(AlterSeqStmt);
					n->sequenceName = $3;
					n->options = $4;
					$$ = (Node *) n;
				}
		;

OptSeqList: OptSeqList OptSeqElem				{ $$ = lappend($1, $2); }
			| %empty							{ $$ = NIL; }
		;

OptSeqElem: CACHE NumericOnly
				{ $$ = (Node *) makeDefElem((char *) "cache", (Node *) $2); }
			| CYCLE								{ $$ = makeDefElemInt("cycle", 1); }
			| NO CYCLE							{ $$ = makeDefElemInt("cycle", 0); }
			| INCREMENT opt_by NumericOnly
				{ $$ = (Node *) makeDefElem((char *) "increment", (Node *) $3); }
			| MAXVALUE NumericOnly
				{ $$ = (Node *) makeDefElem((char *) "maxvalue", (Node *) $2); }
			| MINVALUE NumericOnly
				{ $$ = (Node *) makeDefElem((char *) "minvalue", (Node *) $2); }
			| NO MAXVALUE
				{ $$ = (Node *) makeDefElem((char *) "maxvalue", NULL); }
			| NO MINVALUE
				{ $$ = (Node *) makeDefElem((char *) "minvalue", NULL); }
			| START opt_with NumericOnly
				{ $$ = (Node *) makeDefElem((char *) "start", (Node *) $3); }
			| RESTART opt_with NumericOnly
				{ $$ = (Node *) makeDefElem((char *) "restart", (Node *) $3); }
		;

opt_by:		BY
			| %empty
		;

/* Signed numbers: an Integer when integral, else a Float with its text. */
NumericOnly:
			FloatOnly							{ $$ = $1; }
			| IntegerOnly						{ $$ = $1; }
		;

FloatOnly:	FLOAT_LIT							{ $$ = makeFloat($1); }
			| '-' FLOAT_LIT
				{
					$$ = makeFloat($2);
					doNegateFloat($$);
				}
		;

IntegerOnly:
			SignedIconst						{ $$ = makeInteger($1); }
		;

SignedIconst:
			Iconst								{ $$ = $1; }
			| '-' Iconst						{ $$ = - $2; }
		;

/*
 * ALTER TABLE and ALTER INDEX: a comma list of subcommands; an index takes
 * only OWNER TO and SET TABLESPACE.
 */
AlterTableStmt:
			ALTER TABLE relation_expr alter_table_cmds
				{
					AlterTableStmt *n = makeNode(AlterTableStmt);
					n->relation = $3;
					n->commands = $4;
					n->objectKind = OBJECT_TABLE;
					$$ = (Node *) n;
				}
			| ALTER INDEX relation_expr alter_rel_cmds
				{
					AlterTableStmt *n = makeNode(AlterTableStmt);
					n->relation = $3;
					n->commands = $4;
					n->objectKind = OBJECT_INDEX;
					$$ = (Node *) n;
				}
		;

alter_table_cmds:
			alter_table_cmd						{ $$ = list_make1($1); }
			| alter_table_cmds ',' alter_table_cmd	{ $$ = lappend($1, $3); }
		;

alter_rel_cmds:
			alter_rel_cmd						{ $$ = list_make1($1); }
			| alter_rel_cmds ',' alter_rel_cmd	{ $$ = lappend($1, $3); }
		;

alter_table_cmd:
			ADD opt_column columnDef
				{ $$ = makeAlterTableCmd(AT_AddColumn, NULL, (Node *) $3); }
			| ALTER opt_column ColId alter_column_default
				{ $$ = makeAlterTableCmd(AT_ColumnDefault, $3, $4); }
			| ALTER opt_column ColId DROP NOT NULL
				{ $$ = makeAlterTableCmd(AT_DropNotNull, $3, NULL); }
			| ALTER opt_column ColId SET NOT NULL
				{ $$ = makeAlterTableCmd(AT_SetNotNull, $3, NULL); }
			| ALTER opt_column ColId SET STATISTICS IntegerOnly
				{ $$ = makeAlterTableCmd(AT_SetStatistics, $3, (Node *) $6); }
			| ALTER opt_column ColId SET STORAGE ColId
				{ $$ = makeAlterTableCmd(AT_SetStorage, $3, (Node *) makeString($6)); }
			| DROP opt_column ColId opt_drop_behavior
				{
					AlterTableCmd *n = (AlterTableCmd *) makeAlterTableCmd(AT_DropColumn, $3, NULL);
					n->dropBehavior = (DropBehavior) $4;
					$$ = (Node *) n;
				}
			| ALTER opt_column ColId TYPE Typename alter_using
				{
					AlterTableCmd *n = (AlterTableCmd *) makeAlterTableCmd(AT_AlterColumnType, $3,
																		 (Node *) $5);
					n->transformed = $6;
					$$ = (Node *) n;
				}
			| ADD TableConstraint
				{ $$ = makeAlterTableCmd(AT_AddConstraint, NULL, $2); }
			| DROP CONSTRAINT name opt_drop_behavior
				{
					AlterTableCmd *n = (AlterTableCmd *) makeAlterTableCmd(AT_DropConstraint, $3, NULL);
					n->dropBehavior = (DropBehavior) $4;
					$$ = (Node *) n;
				}
			| SET WITHOUT OIDS
				{ $$ = makeAlterTableCmd(AT_DropOids, NULL, NULL); }
			| CREATE TOAST TABLE
				{ $$ = makeAlterTableCmd(AT_ToastTable, NULL, NULL); }
			| CLUSTER ON name
				{ $$ = makeAlterTableCmd(AT_ClusterOn, $3, NULL); }
			| SET WITHOUT CLUSTER
				{ $$ = makeAlterTableCmd(AT_DropCluster, NULL, NULL); }
			| ENABLE TRIGGER name
				{ $$ = makeAlterTableCmd(AT_EnableTrig, $3, NULL); }
			| ENABLE TRIGGER ALL
				{ $$ = makeAlterTableCmd(AT_EnableTrigAll, NULL, NULL); }
			| ENABLE TRIGGER USER
				{ $$ = makeAlterTableCmd(AT_EnableTrigUser, NULL, NULL); }
			| DISABLE TRIGGER name
				{ $$ = makeAlterTableCmd(AT_DisableTrig, $3, NULL); }
			| DISABLE TRIGGER ALL
				{ $$ = makeAlterTableCmd(AT_DisableTrigAll, NULL, NULL); }
			| DISABLE TRIGGER USER
				{ $$ = makeAlterTableCmd(AT_DisableTrigUser, NULL, NULL); }
			| alter_rel_cmd						{ $$ = $1; }
		;

alter_rel_cmd:
			OWNER TO RoleId
				{ $$ = makeAlterTableCmd(AT_ChangeOwner, $3, NULL); }
			| SET TABLESPACE name
				{ $$ = makeAlterTableCmd(AT_SetTableSpace, $3, NULL); }
		;

/* An untyped NULL default is the same as dropping the default. */
alter_column_default:
			SET DEFAULT a_expr
				{ $$ = exprIsNullConstant($3) ? NULL : $3; }
			| DROP DEFAULT						{ $$ = NULL; }
		;

alter_using:
			USING a_expr						{ $$ = $2; }
			| %empty							{ $$ = NULL; }
		;

opt_column: COLUMN
			| %empty
		;

opt_drop_behavior:
			CASCADE								{ $$ = DROP_CASCADE; }
			| RESTRICT							{ $$ = DROP_RESTRICT; }
			| %empty							{ $$ = DROP_RESTRICT; }
		;

DropStmt:	DROP drop_type any_name_list opt_drop_behavior
				{
					DropStmt *n = makeNode(DropStmt);
					n->objectKind = (ObjectKind) $2;
					n->targets = $3;
					n->dropBehavior = (DropBehavior) $4;
					$$ = (Node *) n;
				}
		;

drop_type:	TABLE								{ $$ = OBJECT_TABLE; }
			| SEQUENCE							{ $$ = OBJECT_SEQUENCE; }
			| VIEW								{ $$ = OBJECT_VIEW; }
			| INDEX								{ $$ = OBJECT_INDEX; }
			| TYPE								{ $$ = OBJECT_TYPE; }
			| DOMAIN							{ $$ = OBJECT_DOMAIN; }
			| CONVERSION						{ $$ = OBJECT_CONVERSION; }
			| SCHEMA							{ $$ = OBJECT_SCHEMA; }
		;

any_name_list:
			any_name							{ $$ = list_make1($1); }
			| any_name_list ',' any_name		{ $$ = lappend($1, $3); }
		;

index_name: ColId								{ $$ = $1; }
		;

access_method:
			ColId								{ $$ = $1; }
		;

database_name:
			ColId								{ $$ = $1; }
		;

RoleId:		ColId								{ $$ = $1; }
		;

ColId_or_Sconst:
			ColId								{ $$ = $1; }
			| Sconst							{ $$ = $1; }
		;

/*****************************************************************************
 *
 * Other definitions: functions, aggregates, operators, types, operator
 * classes, casts, conversions, domains, languages, tablespaces, triggers,
 * assertions, rules, views, schemas and databases; COMMENT ON; the generic
 * RENAME, SET SCHEMA and OWNER TO
 *
 *****************************************************************************/

CreateFunctionStmt:
			CREATE opt_or_replace FUNCTION func_name func_args
			RETURNS func_return createfunc_opt_list opt_definition
				{
					CreateFunctionStmt *n = makeNode(CreateFunctionStmt);
					n->orReplace = $2;
					n->funcname = $4;
					n->paramList = $5;
					n->returnType = $7;
					n->options = $8;
					n->withOptions = $9;
					$$ = (Node *) n;
				}
			| CREATE opt_or_replace FUNCTION func_name func_args
			createfunc_opt_list opt_definition
				{
					CreateFunctionStmt *n = makeNode(CreateFunctionStmt);
					n->orReplace = $2;
					n->funcname = $4;
					n->paramList = $5;
					n->returnType = NULL;
					n->options = $6;
					n->withOptions = $7;
					$$ = (Node *) n;
				}
		;

opt_or_replace:
			OR REPLACE							{ $$ = true; }
			| %empty							{ $$ = false; }
		;

func_args:	'(' func_args_list ')'				{ $$ = $2; }
			| '(' ')'							{ $$ = NIL; }
		;

func_args_list:
			func_arg							{ $$ = list_make1($1); }
			| func_args_list ',' func_arg		{ $$ = lappend($1, $3); }
		;

/* The mode may come before or after the name; IN when omitted. */
func_arg:	arg_class param_name func_type
				{ $$ = makeFunctionParameter($2, $3, $1); }
			| param_name arg_class func_type
				{ $$ = makeFunctionParameter($1, $3, $2); }
			| param_name func_type
				{ $$ = makeFunctionParameter($1, $2, FUNC_PARAM_IN); }
			| arg_class func_type
				{ $$ = makeFunctionParameter(NULL, $2, $1); }
			| func_type
				{ $$ = makeFunctionParameter(NULL, $1, FUNC_PARAM_IN); }
		;

arg_class:	IN									{ $$ = FUNC_PARAM_IN; }
			| OUT								{ $$ = FUNC_PARAM_OUT; }
			| INOUT								{ $$ = FUNC_PARAM_INOUT; }
			| IN OUT							{ $$ = FUNC_PARAM_INOUT; }
		;

param_name: function_name						{ $$ = $1; }
		;

func_return:
			func_type							{ $$ = $1; }
		;

/* A type, or the type of a column written name.column%TYPE. */
func_type:	Typename							{ $$ = $1; }
			| type_name attrs '%' TYPE
				{
					$$ = makeNode(TypeName);
					$$->names = lcons(makeString($1), $2);
					$$->pct_type = true;
					$$->typmod = -1;
				}
			| SETOF type_name attrs '%' TYPE
				{
					$$ = makeNode(TypeName);
					$$->names = lcons(makeString($2), $3);
					$$->pct_type = true;
					$$->typmod = -1;
					$$->setof = true;
				}
		;

createfunc_opt_list:
			createfunc_opt_item					{ $$ = list_make1($1); }
			| createfunc_opt_list createfunc_opt_item	{ $$ = lappend($1, $2); }
		;

createfunc_opt_item:
			AS func_as
				{ $$ = (Node *) makeDefElem((char *) "as", (Node *) $2); }
			| LANGUAGE ColId_or_Sconst			{ $$ = makeDefElemStr("language", $2); }
			| common_func_opt_item				{ $$ = $1; }
		;

/* The options that ALTER FUNCTION may change too. */
common_func_opt_item:
			CALLED ON NULL INPUT				{ $$ = makeDefElemInt("strict", 0); }
			| RETURNS NULL ON NULL INPUT		{ $$ = makeDefElemInt("strict", 1); }
			| STRICT							{ $$ = makeDefElemInt("strict", 1); }
			| IMMUTABLE							{ $$ = makeDefElemStr("volatility", "immutable"); }
			| STABLE							{ $$ = makeDefElemStr("volatility", "stable"); }
			| VOLATILE							{ $$ = makeDefElemStr("volatility", "volatile"); }
			| EXTERNAL SECURITY DEFINER			{ $$ = makeDefElemInt("security", 1); }
			| EXTERNAL SECURITY INVOKER			{ $$ = makeDefElemInt("security", 0); }
			| SECURITY DEFINER					{ $$ = makeDefElemInt("security", 1); }
			| SECURITY INVOKER					{ $$ = makeDefElemInt("security", 0); }
		;

/* The body, or the file and the link symbol of a C function. */
func_as:	Sconst								{ $$ = list_make1(makeString($1)); }
			| Sconst ',' Sconst					{ $$ = list_make2(makeString($1), makeString($3)); }
		;

opt_definition:
			WITH definition						{ $$ = $2; }
			| %empty							{ $$ = NIL; }
		;

AlterFunctionStmt:
			ALTER FUNCTION func_name func_args alterfunc_opt_list opt_restrict
				{
					AlterFunctionStmt *n = makeNode(AlterFunctionStmt);
					n->function = makeFuncWithArgs($3, extractArgTypes($4));
					n->alterOptions = $5;
					$$ = (Node *) n;
				}
		;

alterfunc_opt_list:
			common_func_opt_item				{ $$ = list_make1($1); }
			| alterfunc_opt_list common_func_opt_item	{ $$ = lappend($1, $2); }
		;

/* RESTRICT is accepted for the standard's sake and ignored. */
opt_restrict:
			RESTRICT
			| %empty
		;

RemoveFuncStmt:
			DROP FUNCTION func_name func_args opt_drop_behavior
				{
					RemoveFuncStmt *n = makeNode(RemoveFuncStmt);
					n->funcname = $3;
					n->argTypes = extractArgTypes($4);
					n->dropBehavior = (DropBehavior) $5;
					$$ = (Node *) n;
				}
		;

DefineStmt: CREATE AGGREGATE func_name definition
				{ $$ = makeDefineStmt(OBJECT_AGGREGATE, $3, $4); }
			| CREATE OPERATOR any_operator definition
				{ $$ = makeDefineStmt(OBJECT_OPERATOR, $3, $4); }
			| CREATE TYPE any_name definition
				{ $$ = makeDefineStmt(OBJECT_TYPE, $3, $4); }
			| CREATE TYPE any_name AS '(' TableFuncElementList ')'
				{
					CompositeTypeStmt *n = makeNode(CompositeTypeStmt);
					n->name = makeRangeVarFromAnyName($3);
					n->coldeflist = $6;
					$$ = (Node *) n;
				}
		;

definition: '(' def_list ')'					{ $$ = $2; }
		;

def_list:	def_elem							{ $$ = list_make1($1); }
			| def_list ',' def_elem				{ $$ = lappend($1, $3); }
		;

def_elem:	ColLabel '=' def_arg				{ $$ = (Node *) makeDefElem($1, $3); }
			| ColLabel							{ $$ = (Node *) makeDefElem($1, NULL); }
		;

/* A type, an operator, a signed number or a string. */
def_arg:	func_type							{ $$ = (Node *) $1; }
			| qual_all_Op						{ $$ = (Node *) $1; }
			| NumericOnly						{ $$ = (Node *) $1; }
			| Sconst							{ $$ = (Node *) makeString($1); }
		;

RemoveAggrStmt:
			DROP AGGREGATE func_name '(' aggr_argtype ')' opt_drop_behavior
				{
					RemoveAggrStmt *n = makeNode(RemoveAggrStmt);
					n->name = $3;
					n->argType = $5;
					n->dropBehavior = (DropBehavior) $7;
					$$ = (Node *) n;
				}
		;

/* "*" stands for an aggregate over rows (no input type). */
aggr_argtype:
			Typename							{ $$ = $1; }
			| '*'								{ $$ = NULL; }
		;

RemoveOperStmt:
			DROP OPERATOR any_operator '(' oper_argtypes ')' opt_drop_behavior
				{
					RemoveOperStmt *n = makeNode(RemoveOperStmt);
					n->name = $3;
					n->argTypes = $5;
					n->dropBehavior = (DropBehavior) $7;
					$$ = (Node *) n;
				}
		;

/* Left and right operand types; NONE (null) for the missing one. */
oper_argtypes:
			Typename
				{
					ereport(ERROR,
							(errcode(ERRCODE_SYNTAX_ERROR),
							 errmsg("missing argument"),
							 errhint("Use NONE to denote the missing argument of a unary operator.")));
					$$ = NIL;
				}
			| Typename ',' Typename				{ $$ = list_make2($1, $3); }
			| NONE ',' Typename					{ $$ = list_make2(NULL, $3); }
			| Typename ',' NONE					{ $$ = list_make2($1, NULL); }
		;

CreateOpClassStmt:
			CREATE OPERATOR CLASS any_name opt_default FOR TYPE Typename
			USING access_method AS opclass_item_list
				{
					CreateOpClassStmt *n = makeNode(CreateOpClassStmt);
					n->name = $4;
					n->isDefault = $5;
					n->dataType = $8;
					n->accessMethod = $10;
					n->itemList = $12;
					$$ = (Node *) n;
				}
		;

opclass_item_list:
			opclass_item						{ $$ = list_make1($1); }
			| opclass_item_list ',' opclass_item	{ $$ = lappend($1, $3); }
		;

opclass_item:
			OPERATOR Iconst any_operator opt_recheck
				{
					CreateOpClassItem *n = makeNode(CreateOpClassItem);
					n->itemKind = OPCLASS_ITEM_OPERATOR;
					n->name = $3;
					n->argTypes = NIL;
					n->number = $2;
					n->needsRecheck = $4;
					$$ = (Node *) n;
				}
			| OPERATOR Iconst any_operator '(' oper_argtypes ')' opt_recheck
				{
					CreateOpClassItem *n = makeNode(CreateOpClassItem);
					n->itemKind = OPCLASS_ITEM_OPERATOR;
					n->name = $3;
					n->argTypes = $5;
					n->number = $2;
					n->needsRecheck = $7;
					$$ = (Node *) n;
				}
			| FUNCTION Iconst func_name func_args
				{
					CreateOpClassItem *n = makeNode(CreateOpClassItem);
					n->itemKind = OPCLASS_ITEM_FUNCTION;
					n->name = $3;
					n->argTypes = extractArgTypes($4);
					n->number = $2;
					$$ = (Node *) n;
				}
			| STORAGE Typename
				{
					CreateOpClassItem *n = makeNode(CreateOpClassItem);
					n->itemKind = OPCLASS_ITEM_STORAGETYPE;
					n->storageType = $2;
					$$ = (Node *) n;
				}
		;

opt_default: DEFAULT							{ $$ = true; }
			| %empty							{ $$ = false; }
		;

opt_recheck: RECHECK							{ $$ = true; }
			| %empty							{ $$ = false; }
		;

DropOpClassStmt:
			DROP OPERATOR CLASS any_name USING access_method opt_drop_behavior
				{
					RemoveOpClassStmt *n = makeNode(RemoveOpClassStmt);
					n->name = $4;
					n->accessMethod = $6;
					n->dropBehavior = (DropBehavior) $7;
					$$ = (Node *) n;
				}
		;

CreateCastStmt:
			CREATE CAST '(' Typename AS Typename ')' WITH FUNCTION func_name func_args
			cast_context
				{
					CreateCastStmt *n = makeNode(CreateCastStmt);
					n->sourceType = $4;
					n->targetType = $6;
					n->function = makeFuncWithArgs($10, extractArgTypes($11));
					n->context = (CoercionContext) $12;
					$$ = (Node *) n;
				}
			| CREATE CAST '(' Typename AS Typename ')' WITHOUT FUNCTION cast_context
				{
					CreateCastStmt *n = makeNode(CreateCastStmt);
					n->sourceType = $4;
					n->targetType = $6;
					n->function = NULL;
					n->context = (CoercionContext) $10;
					$$ = (Node *) n;
				}
		;

cast_context:
			AS IMPLICIT							{ $$ = COERCION_IMPLICIT; }
			| AS ASSIGNMENT						{ $$ = COERCION_ASSIGNMENT; }
			| %empty							{ $$ = COERCION_EXPLICIT; }
		;

DropCastStmt:
			DROP CAST '(' Typename AS Typename ')' opt_drop_behavior
				{
					DropCastStmt *n = makeNode(DropCastStmt);
					n->sourceType = $4;
					n->targetType = $6;
					n->dropBehavior = (DropBehavior) $8;
					$$ = (Node *) n;
				}
		;

CreateConversionStmt:
			CREATE opt_default CONVERSION any_name FOR Sconst TO Sconst FROM any_name
				{
					CreateConversionStmt *n = makeNode(CreateConversionStmt);
					n->convName = $4;
					n->fromEncoding = $6;
					n->toEncoding = $8;
					n->funcname = $10;
					n->isDefault = $2;
					$$ = (Node *) n;
				}
		;

CreateDomainStmt:
			CREATE DOMAIN any_name opt_as Typename ColQualList
				{
					CreateDomainStmt *n = makeNode(CreateDomainStmt);
					n->name = $3;
					n->typename_ = $5;
					n->constraints = $6;
					$$ = (Node *) n;
				}
		;

/*
 * The subcommand letter: T default, N drop not null, O set not null,
 * C add constraint, X drop constraint.
 */
AlterDomainStmt:
			ALTER DOMAIN any_name alter_column_default
				{ $$ = makeAlterDomainStmt('T', $3, NULL, $4, DROP_RESTRICT); }
			| ALTER DOMAIN any_name DROP NOT NULL
				{ $$ = makeAlterDomainStmt('N', $3, NULL, NULL, DROP_RESTRICT); }
			| ALTER DOMAIN any_name SET NOT NULL
				{ $$ = makeAlterDomainStmt('O', $3, NULL, NULL, DROP_RESTRICT); }
			| ALTER DOMAIN any_name ADD TableConstraint
				{ $$ = makeAlterDomainStmt('C', $3, NULL, $5, DROP_RESTRICT); }
			| ALTER DOMAIN any_name DROP CONSTRAINT name opt_drop_behavior
				{ $$ = makeAlterDomainStmt('X', $3, $6, NULL, (DropBehavior) $7); }
		;

/* Without HANDLER the system supplies everything from its templates. */
CreatePLangStmt:
			CREATE opt_trusted opt_procedural LANGUAGE ColId_or_Sconst
				{
					CreatePLangStmt *n = makeNode(CreatePLangStmt);
					n->langname = $5;
					n->handler = NIL;
					n->validator = NIL;
					n->trusted = false;
					$$ = (Node *) n;
				}
			| CREATE opt_trusted opt_procedural LANGUAGE ColId_or_Sconst
			HANDLER handler_name opt_validator opt_lancompiler
				{
					CreatePLangStmt *n = makeNode(CreatePLangStmt);
					n->langname = $5;
					n->handler = $7;
					n->validator = $8;
					n->trusted = $2;
					$$ = (Node *) n;
				}
		;

opt_trusted:
			TRUSTED								{ $$ = true; }
			| %empty							{ $$ = false; }
		;

handler_name:
			name								{ $$ = list_make1(makeString($1)); }
			| name attrs						{ $$ = lcons(makeString($1), $2); }
		;

opt_validator:
			VALIDATOR handler_name				{ $$ = $2; }
			| %empty							{ $$ = NIL; }
		;

/* Accepted and not stored. */
opt_lancompiler:
			LANCOMPILER Sconst
			| %empty
		;

DropPLangStmt:
			DROP opt_procedural LANGUAGE ColId_or_Sconst opt_drop_behavior
				{
					DropPLangStmt *n = makeNode(DropPLangStmt);
					n->langname = $4;
					n->dropBehavior = (DropBehavior) $5;
					$$ = (Node *) n;
				}
		;

opt_procedural:
			PROCEDURAL
			| %empty
		;

CreateTableSpaceStmt:
			CREATE TABLESPACE name OptTableSpaceOwner LOCATION Sconst
				{
					CreateTableSpaceStmt *n = makeNode(CreateTableSpaceStmt);
					n->tablespacename = $3;
					n->owner = $4;
					n->directory = $6;
					$$ = (Node *) n;
				}
		;

OptTableSpaceOwner:
			OWNER name							{ $$ = $2; }
			| %empty							{ $$ = NULL; }
		;

DropTableSpaceStmt:
			DROP TABLESPACE name
				{
					DropTableSpaceStmt *n = makeNode(DropTableSpaceStmt);
					n->tablespacename = $3;
					$$ = (Node *) n;
				}
		;

CreateTrigStmt:
			CREATE TRIGGER name TriggerActionTime TriggerEvents ON qualified_name
			TriggerForSpec EXECUTE PROCEDURE func_name '(' opt_TriggerFuncArgs ')'
				{
					CreateTrigStmt *n = makeNode(CreateTrigStmt);
					n->name = $3;
					n->relation = $7;
					n->funcname = $11;
					n->args = $13;
					n->isBefore = $4;
					n->forEachRow = $8;
					setTriggerEvents(n, $5);
					n->isconstraint = false;
					n->deferrable = false;
					n->initdeferred = false;
					n->constrRelation = NULL;
					$$ = (Node *) n;
				}
			| CREATE CONSTRAINT TRIGGER name AFTER TriggerEvents ON qualified_name
			OptConstrFromTable ConstraintAttributeSpec FOR EACH ROW EXECUTE PROCEDURE
			func_name '(' opt_TriggerFuncArgs ')'
				{
					CreateTrigStmt *n = makeNode(CreateTrigStmt);
					n->name = $4;
					n->relation = $8;
					n->funcname = $16;
					n->args = $18;
					n->isBefore = false;
					n->forEachRow = true;
					setTriggerEvents(n, $6);
					n->isconstraint = true;
					n->deferrable = ($10 & CONSTR_ATTR_BIT_DEFERRABLE) != 0;
					n->initdeferred = ($10 & CONSTR_ATTR_BIT_DEFERRED) != 0;
					n->constrRelation = $9;
					$$ = (Node *) n;
				}
		;

TriggerActionTime:
			BEFORE								{ $$ = true; }
			| AFTER								{ $$ = false; }
		;

/* The event letters in the order written. */
TriggerEvents:
			TriggerOneEvent						{ $$ = $1; }
			| TriggerOneEvent OR TriggerOneEvent
				{ $$ = joinNames($1, "", $3); }
			| TriggerOneEvent OR TriggerOneEvent OR TriggerOneEvent
				{ $$ = joinNames(joinNames($1, "", $3), "", $5); }
		;

TriggerOneEvent:
			INSERT								{ $$ = (char *) "i"; }
			| DELETE							{ $$ = (char *) "d"; }
			| UPDATE							{ $$ = (char *) "u"; }
		;

/* Per statement when FOR is omitted. */
TriggerForSpec:
			FOR TriggerForOpt TriggerForType	{ $$ = $3; }
			| %empty							{ $$ = false; }
		;

TriggerForOpt:
			EACH
			| %empty
		;

TriggerForType:
			ROW									{ $$ = true; }
			| STATEMENT							{ $$ = false; }
		;

opt_TriggerFuncArgs:
			TriggerFuncArgs						{ $$ = $1; }
			| %empty							{ $$ = NIL; }
		;

TriggerFuncArgs:
			TriggerFuncArg						{ $$ = list_make1(makeString($1)); }
			| TriggerFuncArgs ',' TriggerFuncArg	{ $$ = lappend($1, makeString($3)); }
		;

/* Every argument is kept as text. */
TriggerFuncArg:
			Iconst								{ $$ = intText($1); }
			| FLOAT_LIT							{ $$ = $1; }
			| Sconst							{ $$ = $1; }
			| BITSTR_LIT						{ $$ = $1; }
			| HEXSTR_LIT						{ $$ = $1; }
			| ColId								{ $$ = $1; }
		;

OptConstrFromTable:
			FROM qualified_name					{ $$ = $2; }
			| %empty							{ $$ = NULL; }
		;

DropTrigStmt:
			DROP TRIGGER name ON qualified_name opt_drop_behavior
				{ $$ = makeDropPropertyStmt(OBJECT_TRIGGER, $3, $5, (DropBehavior) $6); }
		;

CreateAssertStmt:
			CREATE ASSERTION name CHECK '(' a_expr ')' ConstraintAttributeSpec
				{
					ereport(ERROR,
							(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							 errmsg("CREATE ASSERTION is not yet implemented")));
					$$ = NULL;
				}
		;

DropAssertStmt:
			DROP ASSERTION name opt_drop_behavior
				{
					ereport(ERROR,
							(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							 errmsg("DROP ASSERTION is not yet implemented")));
					$$ = NULL;
				}
		;

/*
 * OLD and NEW name the rule's pseudo-relations from AS to the end of the
 * statement.
 */
RuleStmt:	CREATE opt_or_replace RULE name AS
				{ QueryIsRule = true; }
			ON event TO qualified_name where_clause DO opt_instead RuleActionList
				{
					RuleStmt *n = makeNode(RuleStmt);
					n->orReplace = $2;
					n->name = $4;
					n->eventKind = (CmdType) $8;
					n->relation = $10;
					n->whereClause = $11;
					n->isInstead = $13;
					n->ruleActions = $14;
					$$ = (Node *) n;
					QueryIsRule = false;
				}
		;

event:		SELECT								{ $$ = CMD_SELECT; }
			| UPDATE							{ $$ = CMD_UPDATE; }
			| DELETE							{ $$ = CMD_DELETE; }
			| INSERT							{ $$ = CMD_INSERT; }
		;

opt_instead:
			INSTEAD								{ $$ = true; }
			| ALSO								{ $$ = false; }
			| %empty							{ $$ = false; }
		;

RuleActionList:
			NOTHING								{ $$ = NIL; }
			| RuleActionStmt					{ $$ = list_make1($1); }
			| '(' RuleActionMulti ')'			{ $$ = $2; }
		;

/* Empty actions between the semicolons are dropped. */
RuleActionMulti:
			RuleActionMulti ';' RuleActionStmtOrEmpty
				{ $$ = $3 != NULL ? lappend($1, $3) : $1; }
			| RuleActionStmtOrEmpty
				{ $$ = $1 != NULL ? list_make1($1) : NIL; }
		;

RuleActionStmt:
			SelectStmt							{ $$ = $1; }
			| InsertStmt						{ $$ = $1; }
			| UpdateStmt						{ $$ = $1; }
			| DeleteStmt						{ $$ = $1; }
			| NotifyStmt						{ $$ = $1; }
		;

RuleActionStmtOrEmpty:
			RuleActionStmt						{ $$ = $1; }
			| %empty							{ $$ = NULL; }
		;

DropRuleStmt:
			DROP RULE name ON qualified_name opt_drop_behavior
				{ $$ = makeDropPropertyStmt(OBJECT_RULE, $3, $5, (DropBehavior) $6); }
		;

ViewStmt:	CREATE OptTemp VIEW qualified_name opt_column_list AS SelectStmt
				{
					ViewStmt *n = makeNode(ViewStmt);
					$4->istemp = $2;
					n->relation = $4;
					n->colnames = $5;
					n->query = $7;
					n->orReplace = false;
					$$ = (Node *) n;
				}
			| CREATE OR REPLACE OptTemp VIEW qualified_name opt_column_list AS SelectStmt
				{
					ViewStmt *n = makeNode(ViewStmt);
					$6->istemp = $4;
					n->relation = $6;
					n->colnames = $7;
					n->query = $9;
					n->orReplace = true;
					$$ = (Node *) n;
				}
		;

/* Without a name the schema is named after its owner. */
CreateSchemaStmt:
			CREATE SCHEMA OptSchemaName AUTHORIZATION RoleId OptSchemaEltList
				{
					CreateSchemaStmt *n = makeNode(CreateSchemaStmt);
					n->schemaname = $3 != NULL ? $3 : $5;
					n->owner = $5;
					n->elements = $6;
					$$ = (Node *) n;
				}
			| CREATE SCHEMA ColId OptSchemaEltList
				{
					CreateSchemaStmt *n = makeNode(CreateSchemaStmt);
					n->schemaname = $3;
					n->owner = NULL;
					n->elements = $4;
					$$ = (Node *) n;
				}
		;

OptSchemaName:
			ColId								{ $$ = $1; }
			| %empty							{ $$ = NULL; }
		;

OptSchemaEltList:
			OptSchemaEltList schema_stmt		{ $$ = lappend($1, $2); }
			| %empty							{ $$ = NIL; }
		;

schema_stmt:
			CreateStmt							{ $$ = $1; }
			| IndexStmt							{ $$ = $1; }
			| CreateSeqStmt						{ $$ = $1; }
			| CreateTrigStmt					{ $$ = $1; }
			| GrantStmt							{ $$ = $1; }
			| ViewStmt							{ $$ = $1; }
		;

CreateDatabaseStmt:
			CREATE DATABASE database_name opt_with newbase_opt_list
				{
					NewbaseStmt *n = makeNode(NewbaseStmt);
					n->databaseName = $3;
					n->options = $5;
					$$ = (Node *) n;
				}
		;

newbase_opt_list:
			newbase_opt_list newbase_opt_item	{ $$ = lappend($1, $2); }
			| %empty							{ $$ = NIL; }
		;

/* DEFAULT gives the option without a value. */
newbase_opt_item:
			TABLESPACE opt_equal name			{ $$ = makeDefElemStr("tablespace", $3); }
			| TABLESPACE opt_equal DEFAULT
				{ $$ = (Node *) makeDefElem((char *) "tablespace", NULL); }
			| LOCATION opt_equal Sconst			{ $$ = makeDefElemStr("location", $3); }
			| LOCATION opt_equal DEFAULT
				{ $$ = (Node *) makeDefElem((char *) "location", NULL); }
			| TEMPLATE opt_equal name			{ $$ = makeDefElemStr("template", $3); }
			| TEMPLATE opt_equal DEFAULT
				{ $$ = (Node *) makeDefElem((char *) "template", NULL); }
			| ENCODING opt_equal Sconst			{ $$ = makeDefElemStr("encoding", $3); }
			| ENCODING opt_equal Iconst			{ $$ = makeDefElemInt("encoding", $3); }
			| ENCODING opt_equal DEFAULT
				{ $$ = (Node *) makeDefElem((char *) "encoding", NULL); }
			| CONNECTION LIMIT opt_equal SignedIconst
				{ $$ = makeDefElemInt("connectionlimit", $4); }
			| OWNER opt_equal name				{ $$ = makeDefElemStr("owner", $3); }
			| OWNER opt_equal DEFAULT
				{ $$ = (Node *) makeDefElem((char *) "owner", NULL); }
		;

opt_equal:	'='
			| %empty
		;

AlterDatabaseStmt:
			ALTER DATABASE database_name opt_with alter_database_opt_list
				{
					AlterDatabaseStmt *n = makeNode(AlterDatabaseStmt);
					n->databaseName = $3;
					n->options = $5;
					$$ = (Node *) n;
				}
		;

alter_database_opt_list:
			alter_database_opt_list alter_database_opt_item	{ $$ = lappend($1, $2); }
			| %empty							{ $$ = NIL; }
		;

alter_database_opt_item:
			CONNECTION LIMIT opt_equal SignedIconst
				{ $$ = makeDefElemInt("connectionlimit", $4); }
		;

AlterDatabaseSetStmt:
			ALTER DATABASE database_name SET set_rest
				{
					AlterDatabaseSetStmt *n = makeNode(AlterDatabaseSetStmt);
					n->databaseName = $3;
					n->varName = ((VariableSetStmt *) $5)->name;
					n->varValue = ((VariableSetStmt *) $5)->args;
					$$ = (Node *) n;
				}
			| ALTER DATABASE database_name VariableResetStmt
				{
					AlterDatabaseSetStmt *n = makeNode(AlterDatabaseSetStmt);
					n->databaseName = $3;
					n->varName = ((VariableResetStmt *) $4)->name;
					n->varValue = NIL;
					$$ = (Node *) n;
				}
		;

DropDatabaseStmt: DROP DATABASE database_name
				{
					DelbaseStmt *n = makeNode(DelbaseStmt);
					n->databaseName = $3;
					$$ = (Node *) n;
				}
		;

CommentStmt:
			COMMENT ON comment_type any_name IS comment_text
				{ $$ = makeCommentStmt((ObjectKind) $3, $4, NIL, $6); }
			| COMMENT ON AGGREGATE func_name '(' aggr_argtype ')' IS comment_text
				{ $$ = makeCommentStmt(OBJECT_AGGREGATE, $4, list_make1($6), $9); }
			| COMMENT ON FUNCTION func_name func_args IS comment_text
				{ $$ = makeCommentStmt(OBJECT_FUNCTION, $4, extractArgTypes($5), $7); }
			| COMMENT ON OPERATOR any_operator '(' oper_argtypes ')' IS comment_text
				{ $$ = makeCommentStmt(OBJECT_OPERATOR, $4, $6, $9); }
			| COMMENT ON CONSTRAINT name ON any_name IS comment_text
				{ $$ = makeCommentStmt(OBJECT_CONSTRAINT, lappend($6, makeString($4)), NIL, $8); }
			| COMMENT ON RULE name ON any_name IS comment_text
				{ $$ = makeCommentStmt(OBJECT_RULE, lappend($6, makeString($4)), NIL, $8); }
			| COMMENT ON RULE name IS comment_text
				{ $$ = makeCommentStmt(OBJECT_RULE, list_make1(makeString($4)), NIL, $6); }
			| COMMENT ON TRIGGER name ON any_name IS comment_text
				{ $$ = makeCommentStmt(OBJECT_TRIGGER, lappend($6, makeString($4)), NIL, $8); }
			| COMMENT ON OPERATOR CLASS any_name USING access_method IS comment_text
				{
					$$ = makeCommentStmt(OBJECT_OPCLASS, $5, list_make1(makeString($7)), $9);
				}
			| COMMENT ON LARGE OBJECT NumericOnly IS comment_text
				{ $$ = makeCommentStmt(OBJECT_LARGEOBJECT, list_make1($5), NIL, $7); }
			| COMMENT ON CAST '(' Typename AS Typename ')' IS comment_text
				{ $$ = makeCommentStmt(OBJECT_CAST, list_make1($5), list_make1($7), $10); }
			| COMMENT ON opt_procedural LANGUAGE any_name IS comment_text
				{ $$ = makeCommentStmt(OBJECT_LANGUAGE, $5, NIL, $7); }
		;

/* A domain's comment is its type's. */
comment_type:
			COLUMN								{ $$ = OBJECT_COLUMN; }
			| DATABASE							{ $$ = OBJECT_DATABASE; }
			| SCHEMA							{ $$ = OBJECT_SCHEMA; }
			| INDEX								{ $$ = OBJECT_INDEX; }
			| SEQUENCE							{ $$ = OBJECT_SEQUENCE; }
			| TABLE								{ $$ = OBJECT_TABLE; }
			| DOMAIN							{ $$ = OBJECT_TYPE; }
			| TYPE								{ $$ = OBJECT_TYPE; }
			| VIEW								{ $$ = OBJECT_VIEW; }
			| CONVERSION						{ $$ = OBJECT_CONVERSION; }
		;

/* NULL removes the comment. */
comment_text:
			Sconst								{ $$ = $1; }
			| NULL								{ $$ = NULL; }
		;

/*
 * RENAME.  Objects named by one identifier (databases, roles, languages,
 * schemas, tablespaces) carry the old name as the sub-name.
 */
RenameStmt: ALTER AGGREGATE func_name '(' aggr_argtype ')' RENAME TO name
				{ $$ = makeRenameStmt(OBJECT_AGGREGATE, NULL, $3, list_make1($5), NULL, $9); }
			| ALTER CONVERSION any_name RENAME TO name
				{ $$ = makeRenameStmt(OBJECT_CONVERSION, NULL, $3, NIL, NULL, $6); }
			| ALTER DATABASE database_name RENAME TO database_name
				{ $$ = makeRenameStmt(OBJECT_DATABASE, NULL, NIL, NIL, $3, $6); }
			| ALTER FUNCTION func_name func_args RENAME TO name
				{ $$ = makeRenameStmt(OBJECT_FUNCTION, NULL, $3, extractArgTypes($4), NULL, $7); }
			| ALTER GROUP RoleId RENAME TO RoleId
				{ $$ = makeRenameStmt(OBJECT_ROLE, NULL, NIL, NIL, $3, $6); }
			| ALTER ROLE RoleId RENAME TO RoleId
				{ $$ = makeRenameStmt(OBJECT_ROLE, NULL, NIL, NIL, $3, $6); }
			| ALTER USER RoleId RENAME TO RoleId
				{ $$ = makeRenameStmt(OBJECT_ROLE, NULL, NIL, NIL, $3, $6); }
			| ALTER LANGUAGE name RENAME TO name
				{ $$ = makeRenameStmt(OBJECT_LANGUAGE, NULL, NIL, NIL, $3, $6); }
			| ALTER OPERATOR CLASS any_name USING access_method RENAME TO name
				{ $$ = makeRenameStmt(OBJECT_OPCLASS, NULL, $4, NIL, $6, $9); }
			| ALTER SCHEMA name RENAME TO name
				{ $$ = makeRenameStmt(OBJECT_SCHEMA, NULL, NIL, NIL, $3, $6); }
			| ALTER TABLE relation_expr RENAME TO name
				{ $$ = makeRenameStmt(OBJECT_TABLE, $3, NIL, NIL, NULL, $6); }
			| ALTER INDEX relation_expr RENAME TO name
				{ $$ = makeRenameStmt(OBJECT_INDEX, $3, NIL, NIL, NULL, $6); }
			| ALTER TABLE relation_expr RENAME opt_column name TO name
				{ $$ = makeRenameStmt(OBJECT_COLUMN, $3, NIL, NIL, $6, $8); }
			| ALTER TRIGGER name ON relation_expr RENAME TO name
				{ $$ = makeRenameStmt(OBJECT_TRIGGER, $5, NIL, NIL, $3, $8); }
			| ALTER TABLESPACE name RENAME TO name
				{ $$ = makeRenameStmt(OBJECT_TABLESPACE, NULL, NIL, NIL, $3, $6); }
		;

AlterObjectSchemaStmt:
			ALTER AGGREGATE func_name '(' aggr_argtype ')' SET SCHEMA name
				{ $$ = makeAlterSchemaStmt(OBJECT_AGGREGATE, NULL, $3, list_make1($5), $9); }
			| ALTER DOMAIN any_name SET SCHEMA name
				{ $$ = makeAlterSchemaStmt(OBJECT_DOMAIN, NULL, $3, NIL, $6); }
			| ALTER FUNCTION func_name func_args SET SCHEMA name
				{ $$ = makeAlterSchemaStmt(OBJECT_FUNCTION, NULL, $3, extractArgTypes($4), $7); }
			| ALTER SEQUENCE qualified_name SET SCHEMA name
				{ $$ = makeAlterSchemaStmt(OBJECT_SEQUENCE, $3, NIL, NIL, $6); }
			| ALTER TABLE relation_expr SET SCHEMA name
				{ $$ = makeAlterSchemaStmt(OBJECT_TABLE, $3, NIL, NIL, $6); }
			| ALTER TYPE any_name SET SCHEMA name
				{ $$ = makeAlterSchemaStmt(OBJECT_TYPE, NULL, $3, NIL, $6); }
		;

AlterOwnerStmt:
			ALTER AGGREGATE func_name '(' aggr_argtype ')' OWNER TO RoleId
				{ $$ = makeAlterOwnerStmt(OBJECT_AGGREGATE, $3, list_make1($5), NULL, $9); }
			| ALTER CONVERSION any_name OWNER TO RoleId
				{ $$ = makeAlterOwnerStmt(OBJECT_CONVERSION, $3, NIL, NULL, $6); }
			| ALTER DATABASE database_name OWNER TO RoleId
				{
					$$ = makeAlterOwnerStmt(OBJECT_DATABASE, list_make1(makeString($3)), NIL,
											NULL, $6);
				}
			| ALTER DOMAIN any_name OWNER TO RoleId
				{ $$ = makeAlterOwnerStmt(OBJECT_DOMAIN, $3, NIL, NULL, $6); }
			| ALTER FUNCTION func_name func_args OWNER TO RoleId
				{ $$ = makeAlterOwnerStmt(OBJECT_FUNCTION, $3, extractArgTypes($4), NULL, $7); }
			| ALTER OPERATOR any_operator '(' oper_argtypes ')' OWNER TO RoleId
				{ $$ = makeAlterOwnerStmt(OBJECT_OPERATOR, $3, $5, NULL, $9); }
			| ALTER OPERATOR CLASS any_name USING access_method OWNER TO RoleId
				{ $$ = makeAlterOwnerStmt(OBJECT_OPCLASS, $4, NIL, $6, $9); }
			| ALTER SCHEMA name OWNER TO RoleId
				{ $$ = makeAlterOwnerStmt(OBJECT_SCHEMA, list_make1(makeString($3)), NIL, NULL, $6); }
			| ALTER TYPE any_name OWNER TO RoleId
				{ $$ = makeAlterOwnerStmt(OBJECT_TYPE, $3, NIL, NULL, $6); }
			| ALTER TABLESPACE name OWNER TO RoleId
				{
					$$ = makeAlterOwnerStmt(OBJECT_TABLESPACE, list_make1(makeString($3)), NIL,
											NULL, $6);
				}
		;

/*****************************************************************************
 *
 * Roles (also spelled USER and GROUP), GRANT and REVOKE
 *
 *****************************************************************************/

CreateRoleStmt:
			CREATE role_kind RoleId opt_with OptRoleList
				{
					CreateRoleStmt *n = makeNode(CreateRoleStmt);
					n->stmtKind = $2;
					n->roleName = $3;
					n->options = $5;
					$$ = (Node *) n;
				}
		;

role_kind:	ROLE								{ $$ = ROLESTMT_ROLE; }
			| USER								{ $$ = ROLESTMT_USER; }
			| GROUP								{ $$ = ROLESTMT_GROUP; }
		;

OptRoleList:
			OptRoleList OptRoleElem				{ $$ = lappend($1, $2); }
			| %empty							{ $$ = NIL; }
		;

/* NEWROLE and NONEWROLE are the older spelling of SUPERUSER/NOSUPERUSER. */
OptRoleElem:
			PASSWORD Sconst						{ $$ = makeDefElemStr("password", $2); }
			| ENCRYPTED PASSWORD Sconst			{ $$ = makeDefElemStr("encryptedPassword", $3); }
			| UNENCRYPTED PASSWORD Sconst		{ $$ = makeDefElemStr("unencryptedPassword", $3); }
			| SUPERUSER							{ $$ = makeDefElemInt("superuser", 1); }
			| NOSUPERUSER						{ $$ = makeDefElemInt("superuser", 0); }
			| INHERIT							{ $$ = makeDefElemInt("inherit", 1); }
			| NOINHERIT							{ $$ = makeDefElemInt("inherit", 0); }
			| NEWBASE							{ $$ = makeDefElemInt("newbase", 1); }
			| NONEWBASE							{ $$ = makeDefElemInt("newbase", 0); }
			| CREATEROLE						{ $$ = makeDefElemInt("createrole", 1); }
			| NOCREATEROLE						{ $$ = makeDefElemInt("createrole", 0); }
			| NEWROLE							{ $$ = makeDefElemInt("superuser", 1); }
			| NONEWROLE							{ $$ = makeDefElemInt("superuser", 0); }
			| LOGIN								{ $$ = makeDefElemInt("canlogin", 1); }
			| NOLOGIN							{ $$ = makeDefElemInt("canlogin", 0); }
			| CONNECTION LIMIT SignedIconst		{ $$ = makeDefElemInt("connectionlimit", $3); }
			| VALID UNTIL Sconst				{ $$ = makeDefElemStr("validUntil", $3); }
			| USER name_list
				{ $$ = (Node *) makeDefElem((char *) "rolemembers", (Node *) $2); }
			| SYSID Iconst						{ $$ = makeDefElemInt("sysid", $2); }
			| ADMIN name_list
				{ $$ = (Node *) makeDefElem((char *) "adminmembers", (Node *) $2); }
			| ROLE name_list
				{ $$ = (Node *) makeDefElem((char *) "rolemembers", (Node *) $2); }
			| IN ROLE name_list
				{ $$ = (Node *) makeDefElem((char *) "addroleto", (Node *) $3); }
			| IN GROUP name_list
				{ $$ = (Node *) makeDefElem((char *) "addroleto", (Node *) $3); }
		;

AlterRoleStmt:
			ALTER ROLE RoleId opt_with OptRoleList
				{ $$ = makeAlterRoleStmt($3, $5, ROLE_MEMBERS_ADD); }
			| ALTER USER RoleId opt_with OptRoleList
				{ $$ = makeAlterRoleStmt($3, $5, ROLE_MEMBERS_ADD); }
		;

AlterRoleSetStmt:
			ALTER ROLE RoleId SET set_rest
				{ $$ = makeAlterRoleSetStmt($3, $5); }
			| ALTER USER RoleId SET set_rest
				{ $$ = makeAlterRoleSetStmt($3, $5); }
			| ALTER ROLE RoleId VariableResetStmt
				{ $$ = makeAlterRoleSetStmt($3, $4); }
			| ALTER USER RoleId VariableResetStmt
				{ $$ = makeAlterRoleSetStmt($3, $4); }
		;

AlterGroupStmt:
			ALTER GROUP RoleId add_drop USER name_list
				{
					DefElem *members = makeDefElem((char *) "rolemembers", (Node *) $6);
					$$ = makeAlterRoleStmt($3, list_make1(members), $4);
				}
		;

add_drop:	ADD									{ $$ = ROLE_MEMBERS_ADD; }
			| DROP								{ $$ = ROLE_MEMBERS_REMOVE; }
		;

DropRoleStmt:
			DROP role_kind name_list
				{
					DropRoleStmt *n = makeNode(DropRoleStmt);
					n->roleNames = $3;
					$$ = (Node *) n;
				}
		;

GrantStmt:	GRANT privileges ON privilege_target TO grantee_list opt_grant_grant_option
				{
					GrantStmt *n = makeNode(GrantStmt);
					PrivTarget *target = (PrivTarget *) $4;
					n->isGrant = true;
					n->privilegeNames = $2;
					n->objtype = target->objtype;
					n->targets = target->objs;
					n->grantees = $6;
					n->withGrantOption = $7;
					n->dropBehavior = DROP_RESTRICT;
					$$ = (Node *) n;
				}
		;

RevokeStmt: REVOKE privileges ON privilege_target FROM grantee_list opt_drop_behavior
				{
					GrantStmt *n = makeNode(GrantStmt);
					PrivTarget *target = (PrivTarget *) $4;
					n->isGrant = false;
					n->withGrantOption = false;
					n->privilegeNames = $2;
					n->objtype = target->objtype;
					n->targets = target->objs;
					n->grantees = $6;
					n->dropBehavior = (DropBehavior) $7;
					$$ = (Node *) n;
				}
			| REVOKE GRANT OPTION FOR privileges ON privilege_target FROM grantee_list
			opt_drop_behavior
				{
					GrantStmt *n = makeNode(GrantStmt);
					PrivTarget *target = (PrivTarget *) $7;
					n->isGrant = false;
					n->withGrantOption = true;
					n->privilegeNames = $5;
					n->objtype = target->objtype;
					n->targets = target->objs;
					n->grantees = $9;
					n->dropBehavior = (DropBehavior) $10;
					$$ = (Node *) n;
				}
		;

/* ALL is the null List. */
privileges: privilege_list						{ $$ = $1; }
			| ALL								{ $$ = NIL; }
			| ALL PRIVILEGES					{ $$ = NIL; }
		;

privilege_list:
			privilege							{ $$ = list_make1(makeString($1)); }
			| privilege_list ',' privilege		{ $$ = lappend($1, makeString($3)); }
		;

/* The reserved words among the privileges; the rest are plain names. */
privilege:	SELECT								{ $$ = pstrdup("select"); }
			| REFERENCES						{ $$ = pstrdup("references"); }
			| CREATE							{ $$ = pstrdup("create"); }
			| ColId								{ $$ = $1; }
		;

privilege_target:
			qualified_name_list					{ $$ = makePrivTarget(ACL_OBJECT_RELATION, $1); }
			| TABLE qualified_name_list			{ $$ = makePrivTarget(ACL_OBJECT_RELATION, $2); }
			| FUNCTION function_with_argtypes_list
				{ $$ = makePrivTarget(ACL_OBJECT_FUNCTION, $2); }
			| DATABASE name_list				{ $$ = makePrivTarget(ACL_OBJECT_DATABASE, $2); }
			| LANGUAGE name_list				{ $$ = makePrivTarget(ACL_OBJECT_LANGUAGE, $2); }
			| SCHEMA name_list					{ $$ = makePrivTarget(ACL_OBJECT_NAMESPACE, $2); }
			| TABLESPACE name_list				{ $$ = makePrivTarget(ACL_OBJECT_TABLESPACE, $2); }
		;

grantee_list:
			grantee								{ $$ = list_make1($1); }
			| grantee_list ',' grantee			{ $$ = lappend($1, $3); }
		;

grantee:	RoleId								{ $$ = makePrivGrantee($1); }
			| GROUP RoleId						{ $$ = makePrivGrantee($2); }
		;

opt_grant_grant_option:
			WITH GRANT OPTION					{ $$ = true; }
			| %empty							{ $$ = false; }
		;

function_with_argtypes_list:
			function_with_argtypes				{ $$ = list_make1($1); }
			| function_with_argtypes_list ',' function_with_argtypes
				{ $$ = lappend($1, $3); }
		;

function_with_argtypes:
			func_name func_args
				{ $$ = (Node *) makeFuncWithArgs($1, extractArgTypes($2)); }
		;

/* Role membership: no ON clause. */
GrantRoleStmt:
			GRANT privilege_list TO name_list opt_grant_admin_option opt_granted_by
				{
					GrantRoleStmt *n = makeNode(GrantRoleStmt);
					n->isGrant = true;
					n->grantedRoles = $2;
					n->granteeRoles = $4;
					n->withAdmin = $5;
					n->grantedBy = $6;
					n->dropBehavior = DROP_RESTRICT;
					$$ = (Node *) n;
				}
		;

RevokeRoleStmt:
			REVOKE privilege_list FROM name_list opt_granted_by opt_drop_behavior
				{
					GrantRoleStmt *n = makeNode(GrantRoleStmt);
					n->isGrant = false;
					n->withAdmin = false;
					n->grantedRoles = $2;
					n->granteeRoles = $4;
					n->grantedBy = $5;
					n->dropBehavior = (DropBehavior) $6;
					$$ = (Node *) n;
				}
			| REVOKE ADMIN OPTION FOR privilege_list FROM name_list opt_granted_by
			opt_drop_behavior
				{
					GrantRoleStmt *n = makeNode(GrantRoleStmt);
					n->isGrant = false;
					n->withAdmin = true;
					n->grantedRoles = $5;
					n->granteeRoles = $7;
					n->grantedBy = $8;
					n->dropBehavior = (DropBehavior) $9;
					$$ = (Node *) n;
				}
		;

opt_grant_admin_option:
			WITH ADMIN OPTION					{ $$ = true; }
			| %empty							{ $$ = false; }
		;

opt_granted_by:
			GRANTED BY RoleId					{ $$ = $3; }
			| %empty							{ $$ = NULL; }
		;

/*****************************************************************************
 *
 * Transactions, configuration, cursors, prepared statements,
 * notifications, LOAD, maintenance and EXPLAIN
 *
 *****************************************************************************/

TransactionStmt:
			ABORT opt_transaction
				{ $$ = makeTransactionStmt(TRANS_STMT_ROLLBACK, NIL, NULL); }
			| BEGIN opt_transaction transaction_mode_list_or_empty
				{ $$ = makeTransactionStmt(TRANS_STMT_BEGIN, $3, NULL); }
			| START TRANSACTION transaction_mode_list_or_empty
				{ $$ = makeTransactionStmt(TRANS_STMT_START, $3, NULL); }
			| COMMIT opt_transaction
				{ $$ = makeTransactionStmt(TRANS_STMT_COMMIT, NIL, NULL); }
			| END opt_transaction
				{ $$ = makeTransactionStmt(TRANS_STMT_COMMIT, NIL, NULL); }
			| ROLLBACK opt_transaction
				{ $$ = makeTransactionStmt(TRANS_STMT_ROLLBACK, NIL, NULL); }
			| SAVEPOINT ColId
				{ $$ = makeTransactionStmt(TRANS_STMT_SAVEPOINT, savepointOption($2), NULL); }
			| RELEASE SAVEPOINT ColId
				{ $$ = makeTransactionStmt(TRANS_STMT_RELEASE, savepointOption($3), NULL); }
			| RELEASE ColId
				{ $$ = makeTransactionStmt(TRANS_STMT_RELEASE, savepointOption($2), NULL); }
			| ROLLBACK opt_transaction TO SAVEPOINT ColId
				{ $$ = makeTransactionStmt(TRANS_STMT_ROLLBACK_TO, savepointOption($5), NULL); }
			| ROLLBACK opt_transaction TO ColId
				{ $$ = makeTransactionStmt(TRANS_STMT_ROLLBACK_TO, savepointOption($4), NULL); }
			| PREPARE TRANSACTION Sconst
				{ $$ = makeTransactionStmt(TRANS_STMT_PREPARE, NIL, $3); }
			| COMMIT PREPARED Sconst
				{ $$ = makeTransactionStmt(TRANS_STMT_COMMIT_PREPARED, NIL, $3); }
			| ROLLBACK PREPARED Sconst
				{ $$ = makeTransactionStmt(TRANS_STMT_ROLLBACK_PREPARED, NIL, $3); }
		;

opt_transaction:
			WORK
			| TRANSACTION
			| %empty
		;

/* Modes are separated by commas or by nothing. */
transaction_mode_list:
			transaction_mode_item				{ $$ = list_make1($1); }
			| transaction_mode_list ',' transaction_mode_item
				{ $$ = lappend($1, $3); }
			| transaction_mode_list transaction_mode_item
				{ $$ = lappend($1, $2); }
		;

transaction_mode_list_or_empty:
			transaction_mode_list				{ $$ = $1; }
			| %empty							{ $$ = NIL; }
		;

transaction_mode_item:
			ISOLATION LEVEL iso_level
				{
					$$ = (Node *) makeDefElem((char *) "transaction_isolation",
											  makeStringConst($3, NULL));
				}
			| READ ONLY
				{ $$ = (Node *) makeDefElem((char *) "transaction_read_only", makeIntConst(1)); }
			| READ WRITE
				{ $$ = (Node *) makeDefElem((char *) "transaction_read_only", makeIntConst(0)); }
		;

iso_level:	READ UNCOMMITTED					{ $$ = pstrdup("read uncommitted"); }
			| READ COMMITTED					{ $$ = pstrdup("read committed"); }
			| REPEATABLE READ					{ $$ = pstrdup("repeatable read"); }
			| SERIALIZABLE						{ $$ = pstrdup("serializable"); }
		;

VariableSetStmt:
			SET set_rest
				{
					((VariableSetStmt *) $2)->isLocal = false;
					$$ = $2;
				}
			| SET LOCAL set_rest
				{
					((VariableSetStmt *) $3)->isLocal = true;
					$$ = $3;
				}
			| SET SESSION set_rest
				{
					((VariableSetStmt *) $3)->isLocal = false;
					$$ = $3;
				}
		;

set_rest:	var_name TO var_list_or_default
				{ $$ = makeVariableSetStmt($1, $3); }
			| var_name '=' var_list_or_default
				{ $$ = makeVariableSetStmt($1, $3); }
			| TIME ZONE zone_value
				{ $$ = makeVariableSetStmt("timezone", $3 != NULL ? list_make1($3) : NIL); }
			| TRANSACTION transaction_mode_list
				{ $$ = makeVariableSetStmt("TRANSACTION", $2); }
			| SESSION CHARACTERISTICS AS TRANSACTION transaction_mode_list
				{ $$ = makeVariableSetStmt("SESSION CHARACTERISTICS", $5); }
			| NAMES opt_encoding
				{
					$$ = makeVariableSetStmt("client_encoding",
											 $2 != NULL ? list_make1(makeStringConst($2, NULL)) : NIL);
				}
			| ROLE ColId_or_Sconst
				{ $$ = makeVariableSetStmt("role", list_make1(makeStringConst($2, NULL))); }
			| SESSION AUTHORIZATION ColId_or_Sconst
				{
					$$ = makeVariableSetStmt("session_authorization",
											 list_make1(makeStringConst($3, NULL)));
				}
			| SESSION AUTHORIZATION DEFAULT
				{ $$ = makeVariableSetStmt("session_authorization", NIL); }
		;

/* A dotted variable name is one string. */
var_name:	ColId								{ $$ = $1; }
			| var_name '.' ColId				{ $$ = joinNames($1, ".", $3); }
		;

var_list_or_default:
			var_list							{ $$ = $1; }
			| DEFAULT							{ $$ = NIL; }
		;

var_list:	var_value							{ $$ = list_make1($1); }
			| var_list ',' var_value			{ $$ = lappend($1, $3); }
		;

var_value:	opt_boolean							{ $$ = makeStringConst($1, NULL); }
			| ColId_or_Sconst					{ $$ = makeStringConst($1, NULL); }
			| NumericOnly						{ $$ = makeAConst($1); }
		;

opt_boolean:
			TRUE								{ $$ = pstrdup("true"); }
			| FALSE								{ $$ = pstrdup("false"); }
			| ON								{ $$ = pstrdup("on"); }
			| OFF								{ $$ = pstrdup("off"); }
		;

/*
 * A time zone: a name, a number of hours, or an interval of hours and
 * minutes; DEFAULT and LOCAL give none.
 */
zone_value: Sconst								{ $$ = makeStringConst($1, NULL); }
			| IDENTIFIER						{ $$ = makeStringConst($1, NULL); }
			| ConstInterval Sconst opt_interval
				{ $$ = makeZoneInterval($1, $2, -1, $3); }
			| ConstInterval '(' Iconst ')' Sconst opt_interval
				{ $$ = makeZoneInterval($1, $5, checkIntervalPrecision($3), $6); }
			| NumericOnly						{ $$ = makeAConst($1); }
			| DEFAULT							{ $$ = NULL; }
			| LOCAL								{ $$ = NULL; }
		;

opt_encoding:
			Sconst								{ $$ = $1; }
			| DEFAULT							{ $$ = NULL; }
			| %empty							{ $$ = NULL; }
		;

VariableShowStmt:
			SHOW var_name						{ $$ = makeVariableShowStmt($2); }
			| SHOW TIME ZONE					{ $$ = makeVariableShowStmt("timezone"); }
			| SHOW TRANSACTION ISOLATION LEVEL	{ $$ = makeVariableShowStmt("transaction_isolation"); }
			| SHOW SESSION AUTHORIZATION		{ $$ = makeVariableShowStmt("session_authorization"); }
			| SHOW ALL							{ $$ = makeVariableShowStmt("all"); }
		;

VariableResetStmt:
			RESET var_name						{ $$ = makeVariableResetStmt($2); }
			| RESET TIME ZONE					{ $$ = makeVariableResetStmt("timezone"); }
			| RESET TRANSACTION ISOLATION LEVEL	{ $$ = makeVariableResetStmt("transaction_isolation"); }
			| RESET SESSION AUTHORIZATION		{ $$ = makeVariableResetStmt("session_authorization"); }
			| RESET ALL							{ $$ = makeVariableResetStmt("all"); }
		;

ConstraintsSetStmt:
			SET CONSTRAINTS constraints_set_list constraints_set_mode
				{
					ConstraintsSetStmt *n = makeNode(ConstraintsSetStmt);
					n->constraints = $3;
					n->setDeferred = $4;
					$$ = (Node *) n;
				}
		;

/* ALL is the null List. */
constraints_set_list:
			ALL									{ $$ = NIL; }
			| name_list							{ $$ = $1; }
		;

constraints_set_mode:
			DEFERRED							{ $$ = true; }
			| IMMEDIATE							{ $$ = false; }
		;

DeclareCursorStmt:
			DECLARE name cursor_options CURSOR opt_hold FOR SelectStmt
				{
					DeclareCursorStmt *n = makeNode(DeclareCursorStmt);
					n->portalname = $2;
					n->options = $3 | $5;
					n->query = $7;
					$$ = (Node *) n;
				}
		;

cursor_options:
			%empty								{ $$ = 0; }
			| cursor_options NO SCROLL			{ $$ = $1 | CURSOR_OPT_NO_SCROLL; }
			| cursor_options SCROLL				{ $$ = $1 | CURSOR_OPT_SCROLL; }
			| cursor_options BINARY				{ $$ = $1 | CURSOR_OPT_BINARY; }
			| cursor_options INSENSITIVE		{ $$ = $1 | CURSOR_OPT_INSENSITIVE; }
		;

opt_hold:	%empty								{ $$ = 0; }
			| WITH HOLD							{ $$ = CURSOR_OPT_HOLD; }
			| WITHOUT HOLD						{ $$ = 0; }
		;

/*
 * FETCH [direction] [FROM | IN] name.  A direction word alone ("FETCH next")
 * names the cursor: the token after it tells the two apart.
 */
FetchStmt:	FETCH fetch_args
				{
					FetchStmt *n = (FetchStmt *) $2;
					n->isMove = false;
					$$ = (Node *) n;
				}
			| MOVE fetch_args
				{
					FetchStmt *n = (FetchStmt *) $2;
					n->isMove = true;
					$$ = (Node *) n;
				}
		;

fetch_args:	name
				{
					FetchStmt *n = (FetchStmt *) makeFetchDirection(FETCH_FORWARD, 1);
					n->portalname = $1;
					$$ = (Node *) n;
				}
			| from_in name
				{
					FetchStmt *n = (FetchStmt *) makeFetchDirection(FETCH_FORWARD, 1);
					n->portalname = $2;
					$$ = (Node *) n;
				}
			| fetch_direction opt_from_in name
				{
					FetchStmt *n = (FetchStmt *) $1;
					n->portalname = $3;
					$$ = (Node *) n;
				}
		;

/* The direction and count, carried in a FetchStmt without a cursor name. */
fetch_direction:
			NEXT								{ $$ = makeFetchDirection(FETCH_FORWARD, 1); }
			| PRIOR								{ $$ = makeFetchDirection(FETCH_BACKWARD, 1); }
			| FIRST								{ $$ = makeFetchDirection(FETCH_ABSOLUTE, 1); }
			| LAST								{ $$ = makeFetchDirection(FETCH_ABSOLUTE, -1); }
			| ABSOLUTE SignedIconst				{ $$ = makeFetchDirection(FETCH_ABSOLUTE, $2); }
			| RELATIVE SignedIconst				{ $$ = makeFetchDirection(FETCH_RELATIVE, $2); }
			| SignedIconst						{ $$ = makeFetchDirection(FETCH_FORWARD, $1); }
			| ALL								{ $$ = makeFetchDirection(FETCH_FORWARD, FETCH_ALL); }
			| FORWARD							{ $$ = makeFetchDirection(FETCH_FORWARD, 1); }
			| FORWARD SignedIconst				{ $$ = makeFetchDirection(FETCH_FORWARD, $2); }
			| FORWARD ALL						{ $$ = makeFetchDirection(FETCH_FORWARD, FETCH_ALL); }
			| BACKWARD							{ $$ = makeFetchDirection(FETCH_BACKWARD, 1); }
			| BACKWARD SignedIconst				{ $$ = makeFetchDirection(FETCH_BACKWARD, $2); }
			| BACKWARD ALL						{ $$ = makeFetchDirection(FETCH_BACKWARD, FETCH_ALL); }
		;

opt_from_in:
			from_in
			| %empty
		;

from_in:	FROM
			| IN
		;

ClosePortalStmt:
			CLOSE name
				{
					ClosePortalStmt *n = makeNode(ClosePortalStmt);
					n->portalname = $2;
					$$ = (Node *) n;
				}
		;

PrepareStmt: PREPARE name prep_type_clause AS PreparableStmt
				{
					PrepareStmt *n = makeNode(PrepareStmt);
					n->name = $2;
					n->argTypes = $3;
					n->query = $5;
					$$ = (Node *) n;
				}
		;

prep_type_clause:
			'(' type_list ')'					{ $$ = $2; }
			| %empty							{ $$ = NIL; }
		;

PreparableStmt:
			SelectStmt							{ $$ = $1; }
			| InsertStmt						{ $$ = $1; }
			| UpdateStmt						{ $$ = $1; }
			| DeleteStmt						{ $$ = $1; }
		;

/* CREATE TABLE ... AS EXECUTE is with CREATE TABLE AS. */
ExecuteStmt: EXECUTE name execute_param_clause
				{
					ExecuteStmt *n = makeNode(ExecuteStmt);
					n->name = $2;
					n->into = NULL;
					n->paramValues = $3;
					$$ = (Node *) n;
				}
		;

execute_param_clause:
			'(' expr_list ')'					{ $$ = $2; }
			| %empty							{ $$ = NIL; }
		;

DeallocateStmt:
			DEALLOCATE name
				{
					DeallocateStmt *n = makeNode(DeallocateStmt);
					n->name = $2;
					$$ = (Node *) n;
				}
			| DEALLOCATE PREPARE name
				{
					DeallocateStmt *n = makeNode(DeallocateStmt);
					n->name = $3;
					$$ = (Node *) n;
				}
		;

NotifyStmt: NOTIFY qualified_name
				{
					NotifyStmt *n = makeNode(NotifyStmt);
					n->relation = $2;
					$$ = (Node *) n;
				}
		;

ListenStmt: LISTEN qualified_name
				{
					ListenStmt *n = makeNode(ListenStmt);
					n->relation = $2;
					$$ = (Node *) n;
				}
		;

/* UNLISTEN * stops listening to everything. */
UnlistenStmt:
			UNLISTEN qualified_name
				{
					UnlistenStmt *n = makeNode(UnlistenStmt);
					n->relation = $2;
					$$ = (Node *) n;
				}
			| UNLISTEN '*'
				{
					UnlistenStmt *n = makeNode(UnlistenStmt);
					n->relation = makeRangeVar(NULL, pstrdup("*"));
					$$ = (Node *) n;
				}
		;

LoadStmt:	LOAD Sconst
				{
					LoadStmt *n = makeNode(LoadStmt);
					n->fileName = $2;
					$$ = (Node *) n;
				}
		;

VacuumStmt: VACUUM opt_full opt_freeze opt_verbose
				{
					VacuumStmt *n = makeNode(VacuumStmt);
					n->doVacuum = true;
					n->doAnalyze = false;
					n->isFull = $2;
					n->isFreeze = $3;
					n->isVerbose = $4;
					n->relation = NULL;
					n->columns = NIL;
					$$ = (Node *) n;
				}
			| VACUUM opt_full opt_freeze opt_verbose qualified_name
				{
					VacuumStmt *n = makeNode(VacuumStmt);
					n->doVacuum = true;
					n->doAnalyze = false;
					n->isFull = $2;
					n->isFreeze = $3;
					n->isVerbose = $4;
					n->relation = $5;
					n->columns = NIL;
					$$ = (Node *) n;
				}
			| VACUUM opt_full opt_freeze opt_verbose AnalyzeStmt
				{
					VacuumStmt *n = (VacuumStmt *) $5;
					n->doVacuum = true;
					n->isFull = $2;
					n->isFreeze = $3;
					n->isVerbose |= $4;
					$$ = (Node *) n;
				}
		;

AnalyzeStmt:
			analyze_keyword opt_verbose
				{
					VacuumStmt *n = makeNode(VacuumStmt);
					n->doVacuum = false;
					n->doAnalyze = true;
					n->isVerbose = $2;
					n->relation = NULL;
					n->columns = NIL;
					$$ = (Node *) n;
				}
			| analyze_keyword opt_verbose qualified_name opt_name_list
				{
					VacuumStmt *n = makeNode(VacuumStmt);
					n->doVacuum = false;
					n->doAnalyze = true;
					n->isVerbose = $2;
					n->relation = $3;
					n->columns = $4;
					$$ = (Node *) n;
				}
		;

analyze_keyword:
			ANALYZE
			| ANALYSE
		;

opt_verbose:
			VERBOSE								{ $$ = true; }
			| %empty							{ $$ = false; }
		;

opt_full:	FULL								{ $$ = true; }
			| %empty							{ $$ = false; }
		;

opt_freeze: FREEZE								{ $$ = true; }
			| %empty							{ $$ = false; }
		;

opt_name_list:
			'(' name_list ')'					{ $$ = $2; }
			| %empty							{ $$ = NIL; }
		;

ClusterStmt:
			CLUSTER index_name ON qualified_name
				{
					ClusterStmt *n = makeNode(ClusterStmt);
					n->relation = $4;
					n->indexName = $2;
					$$ = (Node *) n;
				}
			| CLUSTER qualified_name
				{
					ClusterStmt *n = makeNode(ClusterStmt);
					n->relation = $2;
					n->indexName = NULL;
					$$ = (Node *) n;
				}
			| CLUSTER
				{
					ClusterStmt *n = makeNode(ClusterStmt);
					n->relation = NULL;
					n->indexName = NULL;
					$$ = (Node *) n;
				}
		;

/* FORCE is accepted and not stored. */
ReindexStmt:
			REINDEX reindex_type qualified_name opt_force
				{
					ReindexStmt *n = makeNode(ReindexStmt);
					n->objectKind = (ObjectKind) $2;
					n->relation = $3;
					n->name = NULL;
					$$ = (Node *) n;
				}
			| REINDEX SYSTEM name opt_force
				{
					ReindexStmt *n = makeNode(ReindexStmt);
					n->objectKind = OBJECT_DATABASE;
					n->name = $3;
					n->relation = NULL;
					n->includeSystem = true;
					n->includeUser = false;
					$$ = (Node *) n;
				}
			| REINDEX DATABASE name opt_force
				{
					ReindexStmt *n = makeNode(ReindexStmt);
					n->objectKind = OBJECT_DATABASE;
					n->name = $3;
					n->relation = NULL;
					n->includeSystem = true;
					n->includeUser = true;
					$$ = (Node *) n;
				}
		;

reindex_type:
			INDEX								{ $$ = OBJECT_INDEX; }
			| TABLE								{ $$ = OBJECT_TABLE; }
		;

opt_force:	FORCE
			| %empty
		;

CheckPointStmt:
			CHECKPOINT							{ $$ = (Node *) makeNode(CheckPointStmt); }
		;

ExplainStmt:
			EXPLAIN opt_analyze opt_verbose ExplainableStmt
				{
					ExplainStmt *n = makeNode(ExplainStmt);
					n->doAnalyze = $2;
					n->isVerbose = $3;
					n->query = $4;
					$$ = (Node *) n;
				}
		;

ExplainableStmt:
			SelectStmt							{ $$ = $1; }
			| InsertStmt						{ $$ = $1; }
			| UpdateStmt						{ $$ = $1; }
			| DeleteStmt						{ $$ = $1; }
			| DeclareCursorStmt					{ $$ = $1; }
			| ExecuteStmt						{ $$ = $1; }
		;

opt_analyze:
			analyze_keyword						{ $$ = true; }
			| %empty							{ $$ = false; }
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
