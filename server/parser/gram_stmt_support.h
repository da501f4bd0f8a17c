/*
 * Node constructors used by the grammar's statement rules (gram.y): the
 * data-changing, definition, role, privilege, transaction and utility
 * statements.  The query and expression rules use gramsupport.h.
 * Everything is allocated in the current memory context.
 */
#ifndef ZQ_PARSER_GRAM_STMT_SUPPORT_H
#define ZQ_PARSER_GRAM_STMT_SUPPORT_H

#include "server/nodes/parsenodes.h"

/* The access method of CREATE INDEX without USING. */
#define DEFAULT_INDEX_TYPE "btree"

/* CreateRoleStmt.stmtKind: how the statement spelled the role. */
#define ROLESTMT_ROLE 0
#define ROLESTMT_USER 1
#define ROLESTMT_GROUP 2

/* The bits of a constraint-attribute clause. */
#define CONSTR_ATTR_BIT_DEFERRABLE 0x01
#define CONSTR_ATTR_BIT_DEFERRED 0x02

/* "a" followed by sep and "b", newly allocated. */
char *joinNames(const char *a, const char *sep, const char *b);
/* The decimal text of an integer, newly allocated. */
char *intText(int value);

/* A ResTarget of an INSERT column, an INSERT value or an UPDATE SET item. */
ResTarget *makeStmtTarget(char *name, List *indirection, Node *val);
/* DefElem options with an Integer or a String argument. */
Node *makeDefElemInt(const char *name, int value);
Node *makeDefElemStr(const char *name, const char *value);

Node *makeConstraint(ConstrType kind);
/* Names a Constraint or an FkConstraint (CONSTRAINT name ...). */
void setConstraintName(Node *constraint, char *name);
/* actions: the update action in bits 8-15, the delete action in bits 0-7;
 * attributes: CONSTR_ATTR_BIT_... */
FkConstraint *makeForeignKey(RangeVar *pktable, List *fk_attrs, List *pk_attrs, char matchtype,
                             int actions, int attributes);
/* Combines [NOT] DEFERRABLE with INITIALLY ...; refuses INITIALLY DEFERRED
 * with NOT DEFERRABLE. */
int checkConstraintAttributes(int deferrability, int timing);

Node *makeAlterTableCmd(AlterTableKind kind, char *name, Node *definition);
Node *makeAlterDomainStmt(char action, List *typeName, char *name, Node *definition,
                          DropBehavior behavior);

Node *makeFunctionParameter(char *name, TypeName *type, int mode);
FuncWithArgs *makeFuncWithArgs(List *funcname, List *argTypes);
Node *makeDefineStmt(ObjectKind kind, List *names, List *definition);
/* The RangeVar of a dotted name of one to three parts. */
RangeVar *makeRangeVarFromAnyName(List *names);

/* Copies the event letters ("i", "u", "d" in the order written). */
void setTriggerEvents(CreateTrigStmt *stmt, const char *events);
Node *makeDropPropertyStmt(ObjectKind kind, char *name, RangeVar *relation, DropBehavior behavior);

Node *makeCommentStmt(ObjectKind kind, List *name, List *args, char *text);
Node *makeRenameStmt(ObjectKind kind, RangeVar *relation, List *name, List *args, char *subname,
                     char *newname);
Node *makeAlterSchemaStmt(ObjectKind kind, RangeVar *relation, List *name, List *args,
                          char *newschema);
Node *makeAlterOwnerStmt(ObjectKind kind, List *name, List *args, char *accessMethod,
                         char *newowner);

Node *makeAlterRoleStmt(char *roleName, List *options, int action);
/* ALTER ROLE ... SET or RESET: keeps the variable's name and values. */
Node *makeAlterRoleSetStmt(char *roleName, Node *setOrReset);
Node *makePrivTarget(GrantObjectKind kind, List *objects);
/* A grantee; the name "public" stands for everyone (a null name). */
Node *makePrivGrantee(char *roleName);

Node *makeTransactionStmt(TransactionStmtKind kind, List *options, char *gid);
/* The option List of a savepoint statement. */
List *savepointOption(char *name);
Node *makeVariableSetStmt(const char *name, List *args);
Node *makeVariableShowStmt(const char *name);
Node *makeVariableResetStmt(const char *name);
/* A time zone given as an interval literal; precision -1 when not written.
 * Only HOUR and HOUR TO MINUTE are accepted as fields. */
Node *makeZoneInterval(TypeName *interval, char *text, int precision, int fields);
/* A FetchStmt carrying only a direction and a count. */
Node *makeFetchDirection(FetchDirection direction, long count);

#endif
