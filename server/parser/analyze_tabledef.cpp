/*
 * Analysis of table definitions: CREATE TABLE, ALTER TABLE, CREATE INDEX
 * and CREATE SCHEMA.
 *
 * CREATE TABLE is rewritten into simpler pieces for the commands that run
 * it: a serial column becomes an integer column with a sequence (made
 * before the table) and a nextval default; column constraints are sorted
 * into the table's CHECK list, its NOT NULL and DEFAULT settings, index
 * statements for PRIMARY KEY and UNIQUE (after the table, the primary key
 * first, duplicates dropped) and one ALTER TABLE for the foreign keys.
 * ALTER TABLE gets the same treatment as a list of subcommands.
 */
#include <cstring>

#include "server/access/heap/heapam.h"
#include "server/catalog/aclchk.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/heap.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/namespace.h"
#include "server/commands/indexcmds.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/nodes/list.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/value.h"
#include "server/optimizer/clauses.h"
#include "server/parser/analyze_internal.h"
#include "server/parser/gramsupport.h"
#include "server/parser/parse_clause.h"
#include "server/parser/parse_expr.h"
#include "server/parser/parse_relation.h"
#include "server/parser/parse_type.h"
#include "server/storage/lmgr/lock.h"
#include "server/types/ruleutils.h"

namespace zq_analyze
{

/* The working record of one CREATE TABLE or ALTER TABLE. */
struct TableDefinitionState {
    // Command name as printed in the notice about an implicit sequence, since both commands share
    // the code that raises it.
    const char *stmtType;
    RangeVar *relation;
    // Filled only for CREATE TABLE. It stays empty for ALTER TABLE, so key_is_inherited_column
    // finds nothing there.
    List *inhRelations;
    bool hasOids;
    bool isAlter;
    // Columns in the order they were met, including those copied by LIKE. Key columns are looked
    // up here, so the list must be complete before the index constraints are turned into
    // statements.
    List *columns;
    List *ckConstraints;
    List *fkConstraints;
    List *ixConstraints;
    List *beforeList;
    // transformIndexConstraints expects this to be empty and fills it with index statements. For
    // CREATE TABLE, transformFKConstraints then adds its ALTER TABLE at the end; for ALTER TABLE
    // the list holds nothing but indexes and is emptied once they have become subcommands.
    List *afterList;
    // Points at the same statement that lands in afterList, not at a copy. A non-null value is
    // also how a second PRIMARY KEY is noticed.
    IndexStmt *primaryKey;
};

// The serial names are matched by spelling, and only when unqualified: serial matches, while
// myschema.serial has two name parts and goes on to the ordinary type lookup. A type given by OID
// has no name parts, so the length test also keeps linitial away from an empty list.
static bool is_serial_type(TypeName *t, const char *name1, const char *name2)
{
    if (list_length(t->names) != 1)
        return false;
    const char *typname = strVal(linitial(t->names));
    return strcmp(typname, name1) == 0 || strcmp(typname, name2) == 0;
}

/* The sequence, default and NOT NULL of a serial column. */
static void transform_serial_column(TableDefinitionState *cxt, ColumnDef *column)
{
    // The sequence lives in the schema where the table will be created, so its name has to be
    // chosen with that schema in mind, not the one at the front of the search path at some later
    // time.
    Oid snamespaceid = RangeVarGetCreationNamespace(cxt->relation);
    char *snamespace = get_namespace_name(snamespaceid);
    char *sname = ChooseRelationName(cxt->relation->relname, column->colname, "seq",
                                     snamespaceid);
    ereport(NOTICE, (errmsg("%s will create implicit sequence \"%s\" for serial column \"%s.%s\"",
                            cxt->stmtType, sname, cxt->relation->relname, column->colname)));

    CreateSeqStmt *seqstmt = makeNode(CreateSeqStmt);
    seqstmt->sequenceName = makeRangeVar(snamespace, sname);
    seqstmt->options = NIL;
    // Queued to run before the table is created or altered, because the default built below refers
    // to the sequence by name and needs it to exist.
    cxt->beforeList = lappend(cxt->beforeList, seqstmt);
    // A second RangeVar with the same two names, so the column and the sequence statement do not
    // share one node.
    column->support = makeRangeVar(snamespace, sname);

    /* nextval('schema.seq'::regclass), quoted as needed. */
    StringInfoData qstring;
    initStringInfo(&qstring);
    // With schema public and sequence t_id_seq the text is public.t_id_seq. The two parts are
    // quoted separately, so that a dot or capital letter inside a name is not misread when the
    // text is turned into a regclass.
    appendStringInfo(&qstring, "%s.%s", quote_identifier(snamespace), quote_identifier(sname));
    A_Const *snamenode = makeNode(A_Const);
    snamenode->val.type = T_String;
    // The constant takes over the buffer's memory, so the buffer must not be freed or reused here.
    snamenode->val.val.str = qstring.data;
    snamenode->typename_ = SystemTypeName("regclass");
    FuncCall *funccallnode = makeNode(FuncCall);
    funccallnode->funcname = SystemFuncName("nextval");
    funccallnode->args = list_make1(snamenode);

    // The generated DEFAULT and NOT NULL go to the end of the column's own constraint list and
    // pass through the same checks as written ones. So "serial DEFAULT 5" fails with multiple
    // default values and "serial NULL" with conflicting declarations, while "serial NOT NULL" is
    // accepted. Adding them at the end also leaves a written DEFERRABLE next to the foreign key it
    // belongs to.
    Constraint *constraint = makeNode(Constraint);
    constraint->contype = CONSTR_DEFAULT;
    constraint->raw_expr = (Node *)funccallnode;
    column->constraints = lappend(column->constraints, constraint);
    constraint = makeNode(Constraint);
    constraint->contype = CONSTR_NOTNULL;
    column->constraints = lappend(column->constraints, constraint);
}

// Marked noreturn so that callers may use the foreign key pointer right after their null check.
[[noreturn]] static void misplaced(const char *clause)
{
    ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("misplaced %s clause", clause)));
}

/* Attaches deferrability clauses to the foreign key before them. */
static void transformConstraintAttrs(List *constraintList)
{
    // The constraint list is flat: "REFERENCES p DEFERRABLE" arrives as two neighbouring nodes.
    // This remembers the last node that was not a deferrability clause, and the two flags record
    // which clauses that node has already had.
    Node *lastprimarynode = nullptr;
    bool saw_deferrability = false;
    bool saw_initially = false;
    ListCell *clist;
    foreach (clist, constraintList) {
        Node *node = (Node *)lfirst(clist);
        // Column lists mix Constraint nodes with FkConstraint nodes. Anything that is not a
        // Constraint starts a new target, so the flags are reset and the same clause may appear
        // once for each foreign key of the column.
        if (!IsA(node, Constraint)) {
            lastprimarynode = node;
            saw_deferrability = saw_initially = false;
            continue;
        }
        Constraint *con = (Constraint *)node;
        // Null when no constraint came before, or when the last one was of another kind.
        // "REFERENCES p CHECK (a > 0) DEFERRABLE" is therefore refused, because the CHECK is now
        // the last constraint.
        FkConstraint *fk = lastprimarynode != nullptr && IsA(lastprimarynode, FkConstraint)
                               ? (FkConstraint *)lastprimarynode
                               : nullptr;
        switch (con->contype) {
        case CONSTR_ATTR_DEFERRABLE:
        case CONSTR_ATTR_NOT_DEFERRABLE: {
            bool deferrable = con->contype == CONSTR_ATTR_DEFERRABLE;
            if (fk == nullptr)
                misplaced(deferrable ? "DEFERRABLE" : "NOT DEFERRABLE");
            if (saw_deferrability)
                ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                                errmsg("multiple DEFERRABLE/NOT DEFERRABLE clauses not allowed")));
            saw_deferrability = true;
            fk->deferrable = deferrable;
            // Catches the contradiction when the clauses come in this order. In "INITIALLY
            // DEFERRED NOT DEFERRABLE" the first clause sets both flags of the key, the second
            // clears deferrable while initdeferred is still true, and the test fires. "INITIALLY
            // IMMEDIATE NOT DEFERRABLE" passes, since initdeferred is false.
            if (!deferrable && saw_initially && fk->initdeferred)
                ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                                errmsg("constraint declared INITIALLY DEFERRED must be "
                                       "DEFERRABLE")));
            break;
        }
        case CONSTR_ATTR_DEFERRED:
            if (fk == nullptr)
                misplaced("INITIALLY DEFERRED");
            if (saw_initially)
                ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                                errmsg("multiple INITIALLY IMMEDIATE/DEFERRED clauses not "
                                       "allowed")));
            saw_initially = true;
            // Set before deferrability is looked at. With "NOT DEFERRABLE INITIALLY DEFERRED" the
            // earlier clause has left deferrable false, so the last branch below raises the error;
            // with no earlier clause the key becomes deferrable.
            fk->initdeferred = true;
            /* INITIALLY DEFERRED implies DEFERRABLE unless said otherwise. */
            if (!saw_deferrability)
                fk->deferrable = true;
            else if (!fk->deferrable)
                ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                                errmsg("constraint declared INITIALLY DEFERRED must be "
                                       "DEFERRABLE")));
            break;
        case CONSTR_ATTR_IMMEDIATE:
            if (fk == nullptr)
                misplaced("INITIALLY IMMEDIATE");
            if (saw_initially)
                ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                                errmsg("multiple INITIALLY IMMEDIATE/DEFERRED clauses not "
                                       "allowed")));
            saw_initially = true;
            fk->initdeferred = false;
            break;
        default:
            // Another kind of constraint, such as CHECK or NOT NULL, becomes the last one seen,
            // and any deferrability clause directly after it is misplaced.
            lastprimarynode = node;
            saw_deferrability = saw_initially = false;
            break;
        }
    }
}

// Used for columns of CREATE TABLE and of ADD COLUMN. It settles the type first, then lets a
// serial column add its constraints, then resolves deferrability, and only then sorts the
// constraints. The order matters: the sorting loop must see the generated constraints, and it
// skips the deferrability nodes on the assumption that they were already applied.
static void transformColumnDefinition(TableDefinitionState *cxt, ColumnDef *column)
{
    cxt->columns = lappend(cxt->columns, column);

    bool is_serial = false;
    if (is_serial_type(column->typename_, "serial", "serial4")) {
        is_serial = true;
        // With the names removed, the type is identified by its OID alone: serial and serial4
        // become the four-byte integer, bigserial and serial8 the eight-byte one.
        column->typename_->names = NIL;
        column->typename_->typeid_ = INT4OID;
    } else if (is_serial_type(column->typename_, "bigserial", "serial8")) {
        is_serial = true;
        column->typename_->names = NIL;
        column->typename_->typeid_ = INT8OID;
    }
    (void)typenameTypeId(column->typename_); /* the type must exist */
    if (is_serial)
        transform_serial_column(cxt, column);

    transformConstraintAttrs(column->constraints);

    // Tells an explicit NULL or NOT NULL from the initial value of is_not_null. The first
    // declaration is accepted whatever it says, a repeated equal one is harmless, and a differing
    // one is an error.
    bool saw_nullable = false;
    ListCell *clist;
    foreach (clist, column->constraints) {
        Node *node = (Node *)lfirst(clist);
        if (IsA(node, FkConstraint)) {
            FkConstraint *fkconstraint = (FkConstraint *)node;
            // A foreign key written on a column does not name its own side, so the column is
            // filled in here. From then on it looks like a table-level foreign key on one column.
            fkconstraint->fk_attrs = list_make1(makeString(column->colname));
            cxt->fkConstraints = lappend(cxt->fkConstraints, fkconstraint);
            continue;
        }
        Assert(IsA(node, Constraint));
        Constraint *constraint = (Constraint *)node;
        switch (constraint->contype) {
        case CONSTR_NULL:
        case CONSTR_NOTNULL: {
            bool notnull = constraint->contype == CONSTR_NOTNULL;
            if (saw_nullable && column->is_not_null != notnull)
                ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                                errmsg("conflicting NULL/NOT NULL declarations for column "
                                       "\"%s\" of table \"%s\"",
                                       column->colname, cxt->relation->relname)));
            column->is_not_null = notnull;
            saw_nullable = true;
            break;
        }
        case CONSTR_DEFAULT:
            // The raw expression doubles as the marker that a default was already given.
            if (column->raw_default != nullptr)
                ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                                errmsg("multiple default values specified for column \"%s\" of "
                                       "table \"%s\"",
                                       column->colname, cxt->relation->relname)));
            column->raw_default = constraint->raw_expr;
            Assert(constraint->cooked_expr == nullptr);
            break;
        case CONSTR_CHECK:
            cxt->ckConstraints = lappend(cxt->ckConstraints, constraint);
            break;
        case CONSTR_PRIMARY:
        case CONSTR_UNIQUE:
            // "a int PRIMARY KEY" carries no key list, so it becomes PRIMARY KEY (a) and the index
            // code can treat column and table constraints alike.
            if (constraint->keys == NIL)
                constraint->keys = list_make1(makeString(column->colname));
            cxt->ixConstraints = lappend(cxt->ixConstraints, constraint);
            break;
        // Already applied to their foreign key by transformConstraintAttrs, so nothing is left to
        // do.
        case CONSTR_ATTR_DEFERRABLE:
        case CONSTR_ATTR_NOT_DEFERRABLE:
        case CONSTR_ATTR_DEFERRED:
        case CONSTR_ATTR_IMMEDIATE:
            break;
        default:
            elog(ERROR, "unrecognized constraint type: %d", (int)constraint->contype);
        }
    }
}

// Only files the constraint in the matching list. Keys are not looked up yet, since a table
// constraint may be written before the columns it names. The kinds that make sense only on a
// column raise an error, which does not return, hence no break after them.
static void transformTableConstraint(TableDefinitionState *cxt, Constraint *constraint)
{
    switch (constraint->contype) {
    case CONSTR_PRIMARY:
    case CONSTR_UNIQUE:
        cxt->ixConstraints = lappend(cxt->ixConstraints, constraint);
        break;
    case CONSTR_CHECK:
        cxt->ckConstraints = lappend(cxt->ckConstraints, constraint);
        break;
    case CONSTR_NULL:
    case CONSTR_NOTNULL:
    case CONSTR_DEFAULT:
    case CONSTR_ATTR_DEFERRABLE:
    case CONSTR_ATTR_NOT_DEFERRABLE:
    case CONSTR_ATTR_DEFERRED:
    case CONSTR_ATTR_IMMEDIATE:
        elog(ERROR, "invalid context for constraint type %d", (int)constraint->contype);
    default:
        elog(ERROR, "unrecognized constraint type: %d", (int)constraint->contype);
    }
}

/* Opens an INHERITS or LIKE parent, which must be an ordinary table. */
static Relation open_parent_table(RangeVar *inh)
{
    // The callers close the relation with NoLock, which keeps this lock until the transaction
    // ends. The parent therefore cannot be altered or dropped between reading its columns and
    // running the command.
    Relation rel = heap_openrv(inh, AccessShareLock);
    if (rel->classRow->relkind != 'r')
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("inherited relation \"%s\" is not a table", inh->relname)));
    return rel;
}

/* LIKE: the parent's live columns, with their defaults when asked. */
static void transformInhRelation(TableDefinitionState *cxt, InhRelation *inhRelation)
{
    Relation relation = open_parent_table(inhRelation->relation);
    // Copying a table's definition requires the right to read that table. The check comes before
    // any column is looked at.
    AclResult aclresult = zq_class_aclcheck(RelationGetRelid(relation), GetUserId(), ACL_SELECT);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_CLASS, RelationGetRelationName(relation));

    TupleDesc tupleDesc = RelationGetDescr(relation);
    TupleConstr *constr = tupleDesc->constr;
    // Attribute numbers count from 1 and the array from 0. Dropped columns keep their number, so
    // it must come from the parent and not from the count of copied columns. If b was dropped from
    // (a, b, c), then c is the second column copied, but its default is still filed under adnum 3.
    for (int parent_attno = 1; parent_attno <= tupleDesc->natts; parent_attno++) {
        Form_zq_attribute attribute = tupleDesc->attrs[parent_attno - 1];
        if (attribute->attisdropped)
            continue;
        ColumnDef *def = makeNode(ColumnDef);
        // Names and defaults are copied because the descriptor belongs to the relation, which is
        // closed at the end.
        def->colname = pstrdup(NameStr(attribute->attname));
        TypeName *typename_ = makeNode(TypeName);
        // The type is given by OID together with its modifier, so no name lookup is needed and a
        // length limit on the parent's column carries over.
        typename_->typeid_ = attribute->atttypid;
        typename_->typmod = attribute->atttypmod;
        def->typename_ = typename_;
        def->inhcount = 0;
        def->is_local = false;
        // NOT NULL is copied whether or not defaults were asked for; CHECK constraints and indexes
        // of the parent are not looked at here.
        def->is_not_null = attribute->attnotnull;
        // Copied columns take the place of the LIKE element among the other columns. As ordinary
        // members of this list, they can be named in a PRIMARY KEY and are then marked NOT NULL
        // like the rest.
        cxt->columns = lappend(cxt->columns, def);

        if (attribute->atthasdef && inhRelation->withDefaults && constr != nullptr) {
            for (int i = 0; i < constr->num_defval; i++)
                if (constr->defval[i].adnum == parent_attno) {
                    // The stored default has already been analysed, so it goes into
                    // cooked_default; raw_default is for expressions straight from the parser.
                    def->cooked_default = pstrdup(constr->defval[i].adbin);
                    break;
                }
        }
    }
    heap_close(relation, NoLock);
}

/* Whether key names a live column of one of the INHERITS parents. */
static bool key_is_inherited_column(TableDefinitionState *cxt, const char *key)
{
    ListCell *inher;
    foreach (inher, cxt->inhRelations) {
        // A match proves only that the column will exist. There is no ColumnDef for it in this
        // statement, so nothing is marked NOT NULL here.
        Relation rel = open_parent_table((RangeVar *)lfirst(inher));
        bool found = false;
        for (int count = 0; count < rel->tupleDesc->natts; count++) {
            Form_zq_attribute inhattr = rel->tupleDesc->attrs[count];
            if (!inhattr->attisdropped && strcmp(key, NameStr(inhattr->attname)) == 0) {
                found = true;
                break;
            }
        }
        heap_close(rel, NoLock);
        if (found)
            return true;
    }
    return false;
}

/* The index statement of one PRIMARY KEY or UNIQUE constraint. */
static IndexStmt *transform_index_constraint(TableDefinitionState *cxt, Constraint *constraint)
{
    // Builds one statement without comparing it to others; transformIndexConstraints removes
    // duplicates afterwards. As a side effect, the columns of a primary key that are defined in
    // this statement become NOT NULL.
    IndexStmt *index = makeNode(IndexStmt);
    index->unique = true;
    index->primary = constraint->contype == CONSTR_PRIMARY;
    if (index->primary) {
        if (cxt->primaryKey != nullptr)
            ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                            errmsg("multiple primary keys for table \"%s\" are not allowed",
                                   cxt->relation->relname)));
        cxt->primaryKey = index;
    }
    index->isconstraint = true;
    // A null name means that none was given. The index may still receive the name of a duplicate
    // constraint that is dropped.
    index->idxname = constraint->name != nullptr ? pstrdup(constraint->name) : nullptr;
    index->relation = cxt->relation;
    index->accessMethod = (char *)"btree";
    index->tableSpace = constraint->indexspace;
    index->indexParams = NIL;
    index->whereClause = nullptr;

    ListCell *keys;
    foreach (keys, constraint->keys) {
        char *key = strVal(lfirst(keys));
        bool found = false;
        ListCell *columns;
        // The statement's own columns come first because they are the ones that can be marked NOT
        // NULL. System columns and inherited columns are tried only when this search fails, which
        // also avoids opening the parents needlessly.
        foreach (columns, cxt->columns) {
            auto *column = (ColumnDef *)lfirst(columns);
            if (strcmp(column->colname, key) == 0) {
                found = true;
                if (index->primary)
                    column->is_not_null = true;
                break;
            }
        }
        if (!found)
            found = SystemAttributeByName(key, cxt->hasOids) != nullptr ||
                    key_is_inherited_column(cxt, key);
        /* ALTER TABLE leaves the check to the index command. */
        if (!found && !cxt->isAlter)
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                            errmsg("column \"%s\" named in key does not exist", key)));

        ListCell *columns2;
        // Compares the key with those accepted so far. For PRIMARY KEY (a, b, a) the list holds a
        // and b when the third key arrives, and the match on a raises the error.
        foreach (columns2, index->indexParams) {
            auto *indparm = (IndexElem *)lfirst(columns2);
            if (indparm->name != nullptr && strcmp(indparm->name, key) == 0)
                ereport(ERROR, (errcode(ERRCODE_DUPLICATE_COLUMN),
                                errmsg(index->primary
                                           ? "column \"%s\" appears twice in primary key constraint"
                                           : "column \"%s\" appears twice in unique constraint",
                                       key)));
        }
        IndexElem *iparam = makeNode(IndexElem);
        iparam->name = pstrdup(key);
        index->indexParams = lappend(index->indexParams, iparam);
    }
    return index;
}

static void transformIndexConstraints(TableDefinitionState *cxt)
{
    // All statements are built before any is placed, because the primary key may be the last
    // constraint written and still has to come first in the result.
    List *indexlist = NIL;
    ListCell *listptr;
    foreach (listptr, cxt->ixConstraints)
        indexlist = lappend(indexlist, transform_index_constraint(cxt, (Constraint *)lfirst(listptr)));

    /* The primary key first; an index over the same columns as one kept is
     * dropped, giving its name to the kept one. */
    Assert(cxt->afterList == NIL);
    if (cxt->primaryKey != nullptr)
        cxt->afterList = list_make1(cxt->primaryKey);
    foreach (listptr, indexlist) {
        auto *index = (IndexStmt *)lfirst(listptr);
        // Already placed at the head of the list. Without this test it would be compared with
        // itself and dropped as a duplicate, which would work only by luck of the order.
        if (index == cxt->primaryKey)
            continue;
        bool keep = true;
        ListCell *k;
        foreach (k, cxt->afterList) {
            auto *priorindex = (IndexStmt *)lfirst(k);
            // The columns must agree in order too: UNIQUE (a, b) and UNIQUE (b, a) are both kept.
            // For "a int PRIMARY KEY, CONSTRAINT u UNIQUE (a)" the unique index is dropped and the
            // unnamed primary key takes the name u. If the kept index already has a name, the
            // other name is lost.
            if (equal(index->indexParams, priorindex->indexParams)) {
                if (priorindex->idxname == nullptr)
                    priorindex->idxname = index->idxname;
                keep = false;
                break;
            }
        }
        if (keep)
            cxt->afterList = lappend(cxt->afterList, index);
    }
}

static void transformFKConstraints(TableDefinitionState *cxt, bool skipValidation,
                                   bool isAddConstraint)
{
    if (cxt->fkConstraints == NIL)
        return;
    // The flag is only ever switched on here, and for all collected foreign keys at once. CREATE
    // TABLE always asks for it, since a new table has no rows to check.
    if (skipValidation) {
        ListCell *fkclist;
        foreach (fkclist, cxt->fkConstraints)
            ((FkConstraint *)lfirst(fkclist))->skip_validation = true;
    }
    // ALTER TABLE adds the foreign keys to its own subcommand list, so no separate statement is
    // built.
    if (isAddConstraint)
        return;
    /* The foreign keys are added once the table exists. */
    AlterTableStmt *alterstmt = makeNode(AlterTableStmt);
    alterstmt->relation = cxt->relation;
    alterstmt->commands = NIL;
    alterstmt->objectKind = OBJECT_TABLE;
    ListCell *fkclist;
    foreach (fkclist, cxt->fkConstraints) {
        AlterTableCmd *altercmd = makeNode(AlterTableCmd);
        altercmd->cmdKind = AT_AddConstraint;
        altercmd->name = nullptr;
        altercmd->definition = (Node *)lfirst(fkclist);
        alterstmt->commands = lappend(alterstmt->commands, altercmd);
    }
    // Placed after the index statements, so a table whose foreign key refers to itself already has
    // the unique index that the key relies on.
    cxt->afterList = lappend(cxt->afterList, alterstmt);
}

// Sends one element of the CREATE TABLE list to the right collector. A table-level foreign key
// already names its columns and is stored as it is.
static void sort_table_element(TableDefinitionState *cxt, Node *element)
{
    switch (nodeTag(element)) {
    case T_ColumnDef:
        transformColumnDefinition(cxt, (ColumnDef *)element);
        break;
    case T_Constraint:
        transformTableConstraint(cxt, (Constraint *)element);
        break;
    case T_FkConstraint:
        cxt->fkConstraints = lappend(cxt->fkConstraints, element);
        break;
    case T_InhRelation:
        transformInhRelation(cxt, (InhRelation *)element);
        break;
    default:
        elog(ERROR, "unrecognized node type: %d", (int)nodeTag(element));
    }
}

/* A relation named in a CREATE SCHEMA element, put into that schema. */
static void setSchemaName(const char *context_schema, char **stmt_schema_name)
{
    // Writes through the pointer into the statement itself. While creating schema s, table t
    // becomes s.t, s.t is left alone, and x.t is an error.
    if (*stmt_schema_name == nullptr)
        *stmt_schema_name = pstrdup(context_schema);
    else if (strcmp(context_schema, *stmt_schema_name) != 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_SCHEMA_DEFINITION),
                        errmsg("CREATE specifies a schema (%s) different from the one being "
                               "created (%s)",
                               *stmt_schema_name, context_schema)));
}

Query *transformCreateStmt(ParseState *pstate, CreateStmt *stmt, List **extras_before,
                           List **extras_after)
{
    (void)pstate;
    // The braces clear every field, so all lists start empty and no primary key is recorded.
    TableDefinitionState cxt{};
    cxt.stmtType = "CREATE TABLE";
    cxt.relation = stmt->relation;
    cxt.inhRelations = stmt->inhRelations;
    cxt.isAlter = false;
    cxt.hasOids = interpretOidsOption(stmt->hasoids);

    ListCell *elements;
    foreach (elements, stmt->tableElts)
        sort_table_element(&cxt, (Node *)lfirst(elements));

    // Must follow the loop, because "PRIMARY KEY (a), a int" names a column defined later. It must
    // also come before the foreign keys, since it expects an empty afterList and the indexes have
    // to be created first.
    transformIndexConstraints(&cxt);
    transformFKConstraints(&cxt, true, false);

    // The mixed element list is replaced by plain columns, with the CHECK constraints kept apart.
    // The indexes and foreign keys leave through extras_after, ahead of whatever was already
    // there.
    stmt->tableElts = cxt.columns;
    stmt->constraints = cxt.ckConstraints;
    *extras_before = list_concat(*extras_before, cxt.beforeList);
    *extras_after = list_concat(cxt.afterList, *extras_after);
    return utility_query((Node *)stmt);
}

Query *transformAlterTableStmt(ParseState *pstate, AlterTableStmt *stmt, List **extras_before,
                               List **extras_after)
{
    (void)pstate;
    (void)extras_after;
    TableDefinitionState cxt{};
    cxt.stmtType = "ALTER TABLE";
    cxt.relation = stmt->relation;
    cxt.isAlter = true;
    cxt.hasOids = false;
    // A column added without a default is null in every existing row, and a null key satisfies a
    // foreign key, so the check may be skipped. One flag serves the whole statement: a single
    // column with a default, or a single ADD CONSTRAINT foreign key, makes all its foreign keys be
    // checked. A serial column counts too, as it gets a nextval default.
    bool skipValidation = true;

    List *newcmds = NIL;
    ListCell *lcmd;
    foreach (lcmd, stmt->commands) {
        auto *cmd = (AlterTableCmd *)lfirst(lcmd);
        switch (cmd->cmdKind) {
        case AT_AddColumn: {
            ColumnDef *def = (ColumnDef *)cmd->definition;
            Assert(IsA(cmd->definition, ColumnDef));
            transformColumnDefinition(&cxt, def);
            /* Existing rows get the default: its foreign key is checked. */
            if (def->raw_default != nullptr)
                skipValidation = false;
            newcmds = lappend(newcmds, cmd);
            if (def->is_not_null) {
                /* Set after the column is added and filled. */
                def->is_not_null = false;
                // "ADD COLUMN a int DEFAULT 0 NOT NULL" thus becomes two subcommands, the second
                // directly after the first in the list.
                AlterTableCmd *notnull = makeNode(AlterTableCmd);
                notnull->cmdKind = AT_SetNotNull;
                notnull->name = pstrdup(def->colname);
                newcmds = lappend(newcmds, notnull);
            }
            // Everything in the list has been moved to the column's fields or to the collecting
            // lists, so it is cleared to keep the constraints from being handled twice.
            def->constraints = NIL;
            break;
        }
        case AT_AddConstraint:
            if (IsA(cmd->definition, Constraint))
                transformTableConstraint(&cxt, (Constraint *)cmd->definition);
            else if (IsA(cmd->definition, FkConstraint)) {
                cxt.fkConstraints = lappend(cxt.fkConstraints, cmd->definition);
                skipValidation = false;
            } else
                elog(ERROR, "unrecognized node type: %d", (int)nodeTag(cmd->definition));
            break;
        case AT_ProcessedConstraint:
            // This kind marks a constraint that needs no more analysis. It gets the ordinary kind
            // back and keeps its place, without going through the collecting lists.
            cmd->cmdKind = AT_AddConstraint;
            newcmds = lappend(newcmds, cmd);
            break;
        default:
            newcmds = lappend(newcmds, cmd);
            break;
        }
    }

    transformIndexConstraints(&cxt);
    transformFKConstraints(&cxt, skipValidation, true);

    /* Indexes, checks and foreign keys become subcommands, in that order. */
    auto append_cmds = [&](AlterTableKind kind, List *defs) {
        ListCell *l;
        foreach (l, defs) {
            AlterTableCmd *newcmd = makeNode(AlterTableCmd);
            newcmd->cmdKind = kind;
            newcmd->definition = (Node *)lfirst(l);
            newcmds = lappend(newcmds, newcmd);
        }
    };
    // Only index statements are in the list at this point, as transformFKConstraints returned
    // before adding its ALTER TABLE.
    append_cmds(AT_AddIndex, cxt.afterList);
    cxt.afterList = NIL;
    append_cmds(AT_AddConstraint, cxt.ckConstraints);
    append_cmds(AT_AddConstraint, cxt.fkConstraints);

    stmt->commands = newcmds;
    *extras_before = list_concat(*extras_before, cxt.beforeList);
    return utility_query((Node *)stmt);
}

Query *transformIndexStmt(ParseState *pstate, IndexStmt *stmt)
{
    // The table is entered on first need and at most once, so the predicate and all expressions
    // refer to the same range-table position. An index on plain columns without a predicate never
    // enters it.
    RangeTblEntry *rte = nullptr;
    auto table_entry = [&]() {
        if (rte == nullptr) {
            rte = addRangeTableEntry(pstate, stmt->relation, nullptr, false, true);
            addRTEtoQuery(pstate, rte, false, true, true);
        }
    };
    if (stmt->whereClause != nullptr) {
        table_entry();
        stmt->whereClause = transformWhereClause(pstate, stmt->whereClause, "WHERE");
    }
    ListCell *l;
    foreach (l, stmt->indexParams) {
        auto *ielem = (IndexElem *)lfirst(l);
        if (ielem->expr == nullptr)
            continue;
        table_entry();
        ielem->expr = transformExpr(pstate, ielem->expr);
        // Tested after analysis, when function calls are resolved and it is known whether they
        // return sets. An index entry needs a single value for each row.
        if (expression_returns_set(ielem->expr))
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("index expression may not return a set")));
    }
    Query *qry = utility_query((Node *)stmt);
    qry->hasSubLinks = pstate->hasSubLinks;
    // The analysed expressions refer to the table by range-table position, so the table list has
    // to travel with the statement.
    stmt->rangetable = pstate->rangeTable;
    return qry;
}

} // namespace zq_analyze

using namespace zq_analyze;

List *analyzeCreateSchemaStmt(CreateSchemaStmt *stmt)
{
    // Only names and sorts the elements; each comes back still unanalysed, to be processed when
    // its turn comes.
    const char *schema = stmt->schemaname;
    List *sequences = NIL, *tables = NIL, *views = NIL, *indexes = NIL, *triggers = NIL,
         *grants = NIL;
    ListCell *elements;
    foreach (elements, stmt->elements) {
        Node *element = (Node *)lfirst(elements);
        switch (nodeTag(element)) {
        case T_CreateSeqStmt:
            setSchemaName(schema, &((CreateSeqStmt *)element)->sequenceName->schemaname);
            sequences = lappend(sequences, element);
            break;
        case T_CreateStmt:
            setSchemaName(schema, &((CreateStmt *)element)->relation->schemaname);
            tables = lappend(tables, element);
            break;
        case T_ViewStmt:
            setSchemaName(schema, &((ViewStmt *)element)->relation->schemaname);
            views = lappend(views, element);
            break;
        case T_IndexStmt:
            setSchemaName(schema, &((IndexStmt *)element)->relation->schemaname);
            indexes = lappend(indexes, element);
            break;
        case T_CreateTrigStmt:
            setSchemaName(schema, &((CreateTrigStmt *)element)->relation->schemaname);
            triggers = lappend(triggers, element);
            break;
        case T_GrantStmt:
            // Grants are taken as they are, with no schema filled in.
            grants = lappend(grants, element);
            break;
        default:
            elog(ERROR, "unrecognized node type: %d", (int)nodeTag(element));
        }
    }
    // The order lets later kinds use earlier ones: tables may take defaults from sequences, views
    // read tables, indexes and triggers need their table, and grants may name any of them. So a
    // view written before its table still comes after it. Within one kind the written order stays,
    // so a view that uses another view must follow it.
    List *result = sequences;
    result = list_concat(result, tables);
    result = list_concat(result, views);
    result = list_concat(result, indexes);
    result = list_concat(result, triggers);
    result = list_concat(result, grants);
    return result;
}
