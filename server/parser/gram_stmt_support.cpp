/*
 * Node constructors used by the grammar's statement rules.
 *
 * They only fill nodes: every name stays a name and nothing is looked up.
 * The few checks made here are those the grammar itself owes (constraint
 * attributes, the parts of a dotted name, time zone interval fields).
 */
#include "server/parser/gram_stmt_support.h"

#include <cstdio>
#include <cstring>

#include "server/foundation/elog.h"
#include "server/foundation/errcodes.h"
#include "server/foundation/palloc.h"
#include "server/nodes/list.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/value.h"
#include "server/parser/gramsupport.h"

// Builds the raw statement nodes: a constructor allocates its node, stores the caller's pointers
// in it as they are and returns it, so the tree shares those lists and strings with whoever passed
// them. Fields that have no parameter get a neutral start value, and the calling rule fills them
// in on the returned node. Some functions complete a node made earlier, such as setConstraintName
// and setTriggerEvents. Constraint attributes travel as an int: checkConstraintAttributes must
// combine and check the bits before makeForeignKey unpacks them, since the latter checks nothing.
char *joinNames(const char *a, const char *sep, const char *b)
{
    // The extra byte in the allocation is for the terminator: "a", "." and "bc" need 1 + 1 + 2 + 1
    // = 5 bytes.
    size_t la = strlen(a), ls = strlen(sep), lb = strlen(b);
    char *result = (char *)palloc(la + ls + lb + 1);

    memcpy(result, a, la);
    memcpy(result + la, sep, ls);
    // Copying lb + 1 bytes brings b's terminator along, which ends the whole result.
    memcpy(result + la + ls, b, lb + 1);
    return result;
}

char *intText(int value)
{
    // The longest 32-bit value, -2147483648, takes 11 characters and a terminator, so it fits.
    char buf[16];

    snprintf(buf, sizeof(buf), "%d", value);
    // The buffer is on the stack, so the text must be copied before returning.
    return pstrdup(buf);
}

ResTarget *makeStmtTarget(char *name, List *indirection, Node *val)
{
    ResTarget *t = makeNode(ResTarget);

    t->name = name;
    t->indirection = indirection;
    t->val = val;
    return t;
}

Node *makeDefElemInt(const char *name, int value)
{
    // The cast only satisfies the parameter type. makeDefElem keeps the name pointer itself, so
    // the name must live as long as the node; a string literal does.
    return (Node *)makeDefElem((char *)name, (Node *)makeInteger(value));
}

Node *makeDefElemStr(const char *name, const char *value)
{
    return (Node *)makeDefElem((char *)name, (Node *)makeString((char *)value));
}

// Only the kind is set. The rule adds the expression, keys or index space that the kind needs, and
// setConstraintName adds the name.
Node *makeConstraint(ConstrType kind)
{
    Constraint *n = makeNode(Constraint);

    n->contype = kind;
    n->name = NULL;
    n->raw_expr = NULL;
    n->cooked_expr = NULL;
    n->keys = NIL;
    n->indexspace = NULL;
    return (Node *)n;
}

void setConstraintName(Node *constraint, char *name)
{
    // The two structs keep the name in different fields, so the tag has to be tested before the
    // cast.
    switch (nodeTag(constraint)) {
    case T_Constraint:
        ((Constraint *)constraint)->name = name;
        break;
    case T_FkConstraint:
        ((FkConstraint *)constraint)->constr_name = name;
        break;
    default:
        elog(ERROR, "unrecognized constraint node type: %d", (int)nodeTag(constraint));
    }
}

FkConstraint *makeForeignKey(RangeVar *pktable, List *fk_attrs, List *pk_attrs, char matchtype,
                             int actions, int attributes)
{
    FkConstraint *n = makeNode(FkConstraint);

    n->constr_name = NULL;
    n->pktable = pktable;
    n->fk_attrs = fk_attrs;
    n->pk_attrs = pk_attrs;
    n->fk_matchtype = matchtype;
    // The masks separate the two packed actions: 0x6361 gives 0x63 for update and 0x61 for delete.
    n->fk_upd_action = (char)((actions >> 8) & 0xFF);
    n->fk_del_action = (char)(actions & 0xFF);
    // Attributes 3 sets both flags and 1 sets only deferrable. The combination 2 would be stored
    // as it is, so it must have been refused earlier.
    n->deferrable = (attributes & CONSTR_ATTR_BIT_DEFERRABLE) != 0;
    n->initdeferred = (attributes & CONSTR_ATTR_BIT_DEFERRED) != 0;
    n->skip_validation = false;
    return n;
}

// Deferrability 0 cannot tell an omitted clause from a written NOT DEFERRABLE, so a rule that lets
// INITIALLY DEFERRED imply DEFERRABLE must pass that bit itself. For example (1, 2) gives 3, (0,
// 0) gives 0 and (0, 2) is an error.
int checkConstraintAttributes(int deferrability, int timing)
{
    if (deferrability == 0 && timing != 0)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("constraint declared INITIALLY DEFERRED must be DEFERRABLE")));
    return deferrability | timing;
}

Node *makeAlterTableCmd(AlterTableKind kind, char *name, Node *definition)
{
    AlterTableCmd *n = makeNode(AlterTableCmd);

    n->cmdKind = kind;
    n->name = name;
    n->definition = definition;
    n->transformed = NULL;
    // There is no parameter for this, so a rule that accepts CASCADE has to overwrite it in the
    // returned node.
    n->dropBehavior = DROP_RESTRICT;
    return (Node *)n;
}

Node *makeAlterDomainStmt(char action, List *typeName, char *name, Node *definition,
                          DropBehavior behavior)
{
    AlterDomainStmt *n = makeNode(AlterDomainStmt);

    n->action = action;
    n->typeName = typeName;
    n->name = name;
    n->definition = definition;
    n->dropBehavior = behavior;
    return (Node *)n;
}

Node *makeFunctionParameter(char *name, TypeName *type, int mode)
{
    FunctionParameter *n = makeNode(FunctionParameter);

    n->name = name;
    n->argType = type;
    // The mode is stored as a char, so its values must fit in one; extractArgTypes later compares
    // it with FUNC_PARAM_OUT.
    n->paramMode = (char)mode;
    return (Node *)n;
}

FuncWithArgs *makeFuncWithArgs(List *funcname, List *argTypes)
{
    FuncWithArgs *n = makeNode(FuncWithArgs);

    n->funcname = funcname;
    n->argTypes = argTypes;
    return n;
}

Node *makeDefineStmt(ObjectKind kind, List *names, List *definition)
{
    DefineStmt *n = makeNode(DefineStmt);

    n->objectKind = kind;
    n->names = names;
    n->definition = definition;
    return (Node *)n;
}

RangeVar *makeRangeVarFromAnyName(List *names)
{
    // The list must not be empty. A single name is handled here because makeQualifiedName expects
    // one or two further names after the first.
    if (list_length(names) == 1)
        return makeRangeVar(NULL, strVal(linitial(names)));
    // For a.b.c the first name is a and the copied tail is (b, c), giving catalog a, schema b and
    // relation c. The caller's list stays unchanged.
    return makeQualifiedName(strVal(linitial(names)), list_copy_tail(names, 1));
}

void setTriggerEvents(CreateTrigStmt *stmt, const char *events)
{
    size_t len = strlen(events);

    // The length must stay below the array size so that at least one zero byte follows the
    // letters.
    Assert(len >= 1 && len < sizeof(stmt->events));
    // The copy below brings no terminator; this clearing supplies it.
    memset(stmt->events, 0, sizeof(stmt->events));
    memcpy(stmt->events, events, len);
}

Node *makeDropPropertyStmt(ObjectKind kind, char *name, RangeVar *relation, DropBehavior behavior)
{
    DropPropertyStmt *n = makeNode(DropPropertyStmt);

    n->relation = relation;
    n->name = name;
    n->objectKind = kind;
    n->dropBehavior = behavior;
    return (Node *)n;
}

Node *makeCommentStmt(ObjectKind kind, List *name, List *args, char *text)
{
    CommentStmt *n = makeNode(CommentStmt);

    n->objectKind = kind;
    n->objectName = name;
    n->objectArgs = args;
    n->text = text;
    return (Node *)n;
}

Node *makeRenameStmt(ObjectKind kind, RangeVar *relation, List *name, List *args, char *subname,
                     char *newname)
{
    RenameStmt *n = makeNode(RenameStmt);

    n->objectKind = kind;
    n->relation = relation;
    n->qualifiedName = name;
    n->argTypes = args;
    n->subobject = subname;
    n->newname = newname;
    return (Node *)n;
}

Node *makeAlterSchemaStmt(ObjectKind kind, RangeVar *relation, List *name, List *args,
                          char *newschema)
{
    AlterObjectSchemaStmt *n = makeNode(AlterObjectSchemaStmt);

    n->objectKind = kind;
    n->relation = relation;
    n->qualifiedName = name;
    n->argTypes = args;
    n->newschema = newschema;
    return (Node *)n;
}

Node *makeAlterOwnerStmt(ObjectKind kind, List *name, List *args, char *accessMethod,
                         char *newowner)
{
    AlterOwnerStmt *n = makeNode(AlterOwnerStmt);

    n->objectKind = kind;
    // This constructor takes no relation, so the object is identified by the name list alone.
    n->relation = NULL;
    n->qualifiedName = name;
    n->argTypes = args;
    n->accessMethod = accessMethod;
    n->newowner = newowner;
    return (Node *)n;
}

Node *makeAlterRoleStmt(char *roleName, List *options, int action)
{
    AlterRoleStmt *n = makeNode(AlterRoleStmt);

    n->roleName = roleName;
    n->options = options;
    n->memberAction = action;
    return (Node *)n;
}

Node *makeAlterRoleSetStmt(char *roleName, Node *setOrReset)
{
    AlterRoleSetStmt *n = makeNode(AlterRoleSetStmt);

    n->roleName = roleName;
    // Any node that is not a VariableSetStmt is read as a VariableResetStmt, so callers may pass
    // only these two.
    if (IsA(setOrReset, VariableSetStmt)) {
        n->varName = ((VariableSetStmt *)setOrReset)->name;
        n->varValue = ((VariableSetStmt *)setOrReset)->args;
    } else {
        n->varName = ((VariableResetStmt *)setOrReset)->name;
        // A reset has no values, and so looks the same as a set whose args list is NIL.
        n->varValue = NIL;
    }
    return (Node *)n;
}

Node *makePrivTarget(GrantObjectKind kind, List *objects)
{
    PrivTarget *n = makeNode(PrivTarget);

    n->objtype = kind;
    n->objs = objects;
    return (Node *)n;
}

Node *makePrivGrantee(char *roleName)
{
    PrivGrantee *n = makeNode(PrivGrantee);

    // The comparison is exact, so the name must already be folded to lower case to match, and a
    // quoted "public" matches as well. The role name itself must not be null.
    n->roleName = strcmp(roleName, "public") == 0 ? NULL : roleName;
    return (Node *)n;
}

Node *makeTransactionStmt(TransactionStmtKind kind, List *options, char *gid)
{
    TransactionStmt *n = makeNode(TransactionStmt);

    n->kind = kind;
    n->options = options;
    n->globalId = gid;
    return (Node *)n;
}

List *savepointOption(char *name)
{
    // Code that reads the options finds the name under this key.
    return list_make1(makeDefElemStr("savepoint_name", name));
}

Node *makeVariableSetStmt(const char *name, List *args)
{
    VariableSetStmt *n = makeNode(VariableSetStmt);

    n->name = (char *)name;
    n->args = args;
    // A LOCAL form has to set this on the returned node.
    n->isLocal = false;
    return (Node *)n;
}

Node *makeVariableShowStmt(const char *name)
{
    VariableShowStmt *n = makeNode(VariableShowStmt);

    n->name = (char *)name;
    return (Node *)n;
}

Node *makeVariableResetStmt(const char *name)
{
    VariableResetStmt *n = makeNode(VariableResetStmt);

    n->name = (char *)name;
    return (Node *)n;
}

Node *makeZoneInterval(TypeName *interval, char *text, int precision, int fields)
{
    // The constant keeps the interval pointer, so the typmod stored in the type below is seen
    // through this node too.
    A_Const *n = (A_Const *)makeStringConst(text, interval);

    if (fields != INTERVAL_FULL_RANGE &&
        (fields & ~(INTERVAL_MASK_HOUR | INTERVAL_MASK_MINUTE)) != 0)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("time zone interval must be HOUR or HOUR TO MINUTE")));
    // A written precision is packed together with the fields. Fields without a precision get full
    // precision, and with neither the typmod stays as the caller set it.
    if (precision >= 0)
        interval->typmod = INTERVAL_TYPMOD(precision, fields);
    else if (fields != INTERVAL_FULL_RANGE)
        interval->typmod = INTERVAL_TYPMOD(INTERVAL_FULL_PRECISION, fields);
    return (Node *)n;
}

Node *makeFetchDirection(FetchDirection direction, long count)
{
    FetchStmt *n = makeNode(FetchStmt);

    n->fetchDirection = direction;
    n->count = count;
    // The rule adds the cursor name afterwards, and sets isMove for a MOVE.
    n->portalname = NULL;
    n->isMove = false;
    return (Node *)n;
}
