/*
 * Node constructors and checks used by the grammar's actions (gram.y).
 * Everything is allocated in the current memory context.
 */
#ifndef ZQ_PARSER_GRAMSUPPORT_H
#define ZQ_PARSER_GRAMSUPPORT_H

#include "server/nodes/parsenodes.h"

/* Largest length of a character type; bit types allow 8 bits per byte. */
#define MaxAttrSize (10 * 1024 * 1024)
#define BITS_PER_BYTE 8

/* Largest fractional-second precisions of the date/time types. */
#define MAX_TIME_PRECISION 10
#define MAX_TIMESTAMP_PRECISION 6
#define MAX_INTERVAL_PRECISION 6

/* Interval field masks, and the type modifier that packs fields and
 * precision: fields in the high 16 bits, precision in the low. */
#define INTERVAL_MASK_MONTH 0x0002
#define INTERVAL_MASK_YEAR 0x0004
#define INTERVAL_MASK_DAY 0x0008
#define INTERVAL_MASK_HOUR 0x0400
#define INTERVAL_MASK_MINUTE 0x0800
#define INTERVAL_MASK_SECOND 0x1000
#define INTERVAL_FULL_RANGE 0x7FFF
#define INTERVAL_FULL_PRECISION 0xFFFF
#define INTERVAL_TYPMOD(p, r) ((int)((((unsigned)(r)&0x7FFF) << 16) | ((unsigned)(p)&0xFFFF)))

/* A ColumnRef of name and the leading plain names of indirection; from the
 * first subscript on, the rest wraps it in an A_Indirection. */
Node *makeColumnRef(char *relname, List *indirection);
Node *makeTypeCast(Node *arg, TypeName *typname);
Node *makeStringConst(char *str, TypeName *typname);
Node *makeIntConst(int val);
Node *makeFloatConst(char *str);
Node *makeAConst(Value *v);
Node *makeBoolAConst(bool state);
Node *makeNullAConst(void);
DefElem *makeDefElem(char *name, Node *arg);
Node *makeFuncCall(List *funcname, List *args);
Node *makeSubLink(SubLinkType kind, Node *subselect);
Node *makeNullTest(Node *arg, NullTestType kind);
Node *makeBooleanTest(Node *arg, BoolTestType kind);
/* One NullTest per field of a row constructor, combined with AND (IS NULL)
 * or OR (IS NOT NULL); no fields give the constant answer. */
Node *makeRowNullTest(NullTestType test, RowExpr *row);
/* zq_catalog.overlaps of two rows of one (doubled) or two elements. */
Node *makeOverlaps(List *largs, List *rargs);
/* a [NOT] IN (sub-select or list) */
Node *makeInExpr(Node *lexpr, Node *in_expr, bool negated);
/* Left-hand side of a sub-select comparison: a row's fields or one value. */
List *sublinkLefthand(Node *lexpr);

void check_qualified_name(List *names);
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
