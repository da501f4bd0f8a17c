/*
 * Node constructors and checks used by the grammar's actions (gram.y).
 * Everything is allocated in the current memory context.
 */
#ifndef ZQ_PARSER_GRAMSUPPORT_H
#define ZQ_PARSER_GRAMSUPPORT_H

#include "server/nodes/parsenodes.h"
#include "server/types/timestamp.h"

/* Largest length of a character type; bit types allow 8 bits per byte. */
#define MaxAttrSize (10 * 1024 * 1024)
#define BITS_PER_BYTE 8

/* Largest fractional-second precision of time and timetz (those of
 * timestamp and interval, and the interval type modifier INTERVAL_TYPMOD,
 * are in server/types/timestamp.h). */
#define MAX_TIME_PRECISION 10

/* Interval field masks: the field bits of the date/time decoders. */
#define INTERVAL_MASK_MONTH FIELD_BIT(CLASS_MONTH)
#define INTERVAL_MASK_YEAR FIELD_BIT(CLASS_YEAR)
#define INTERVAL_MASK_DAY FIELD_BIT(CLASS_DAY)
#define INTERVAL_MASK_HOUR FIELD_BIT(CLASS_HOUR)
#define INTERVAL_MASK_MINUTE FIELD_BIT(CLASS_MINUTE)
#define INTERVAL_MASK_SECOND FIELD_BIT(CLASS_SECOND)

/* A ColumnRef of name and the leading plain names of indirection; from the
 * first subscript on, the rest wraps it in an A_Indirection. */
Node *makeColumnRef(char *relname, List *indirection);
Node *makeTypeCast(Node *arg, TypeName *typname);
Node *makeStringConst(char *str, TypeName *typname);
Node *makeIntConst(int val);
Node *makeAConst(Value *v);
Node *makeBoolAConst(bool state);
Node *makeNullAConst(void);
DefElem *makeDefElem(char *name, Node *arg);
Node *makeFuncCall(List *funcname, List *args);
Node *makeSubLink(SubLinkType kind, Node *subselect);
Node *makeNullTest(Node *arg, NullTestType kind);
Node *makeBooleanTest(Node *arg, BoolTestType kind);
/* zq_catalog.overlaps of two rows of one (doubled) or two elements. */
Node *makeOverlaps(List *largs, List *rargs);
/* a [NOT] IN (sub-select or list) */
Node *makeInExpr(Node *lexpr, Node *in_expr, bool negated);
/* Left-hand side of a sub-select comparison: a row's fields or one value. */
List *sublinkLefthand(Node *lexpr);

List *check_func_name(List *names);
/* The RangeVar for relname followed by the dotted parts of indirection. */
RangeVar *makeQualifiedName(char *relname, List *indirection);
/* The dotted name in quoted form ("a"."B" where quoting is needed). */
char *quotedNameList(List *names);

List *extractArgTypes(List *parameters);
Node *findLeftmostSelect(SelectStmt *node);
void insertSelectOptions(SelectStmt *stmt, List *sortClause, Node *lockingClause, Node *limitOffset,
                         Node *limitCount);
Node *makeSetOp(SetOperation op, bool all, Node *larg, Node *rarg);

List *SystemFuncName(const char *name);
TypeName *SystemTypeName(const char *name);

bool exprIsNullConstant(Node *arg);
/* -node: a constant is negated in place, anything else becomes prefix "-". */
Node *doNegate(Node *n);
void doNegateFloat(Value *v);

/* Checks of lengths and precisions in type names and special functions. */
int numericTypmod(const char *typname, int precision, int scale);
const char *characterTypeName(const char *base, const char *charset);
int checkDatetimePrecision(const char *typname, bool with_tz, int precision, int max);
int checkIntervalPrecision(int precision);
int checkNowPrecision(const char *funcname, int precision, int max);
/* CAST('now'::text AS zq_catalog.typname) with the given modifier. */
Node *makeNowCast(const char *typname, int typmod);

#endif
