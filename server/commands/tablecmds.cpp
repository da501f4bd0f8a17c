/*
 * Table creation, inheritance merge, DROP TABLE and TRUNCATE.
 *
 * DefineRelation is the one road to a new table, view or composite type:
 * MergeAttributes first folds the parents' columns, defaults and CHECK
 * constraints into the statement's own column list, then the catalog code
 * creates the relation and its row type; statement defaults and
 * constraints are stored last, once the relation can be opened.
 *
 * Invariants: the merged column list holds the parents' columns first (in
 * parent order, then column order) and the statement's new columns after
 * them, so a column's position in the list is its column number; every
 * relation this module opens keeps its lock to the end of the transaction.
 */
#include "server/commands/tablecmds.h"

#include <cstdio>
#include <cstring>

#include "server/access/heap/heapam.h"
#include "server/access/common/tupdesc.h"
#include "server/catalog/aclchk.h"
#include "server/catalog/catalog_ids.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/dependency.h"
#include "server/catalog/heap.h"
#include "server/catalog/index.h"
#include "server/catalog/indexing.h"
#include "server/catalog/inval.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/namespace.h"
#include "server/catalog/syscache.h"
#include "server/commands/tablecmds_internal.h"
#include "server/commands/tablespace.h"
#include "server/commands/trigger.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/nodes/list.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/nodeFuncs.h"
#include "server/nodes/value.h"
#include "server/parser/parse_clause.h"
#include "server/parser/parse_type.h"
#include "server/process/zequanto.h"
#include "server/transam/xact.h"
#include "server/types/format_type.h"
#include "server/types/name.h"

namespace
{
int findAttrByName(const char *attributeName, List *schema);
void change_varattnos_of_a_node(Node *node, const AttrNumber *newattno);
void setRelhassubclassInRelation(Oid relationId, bool relhassubclass);
} // namespace

namespace
{

/* Marks a column whose parents supply different defaults. */
char bogus_marker[] = "Bogus!";

// Runs twice in MergeAttributes, on the statement's own list and again on the merged one, because
// parents can push a list that fitted past the limit. A list of exactly MaxHeapAttributeNumber
// columns passes.
void check_column_count(List *schema)
{
    if (list_length(schema) > MaxHeapAttributeNumber)
        ereport(ERROR, (errcode(ERRCODE_TOO_MANY_COLUMNS),
                        errmsg("tables can have at most %d columns", MaxHeapAttributeNumber)));
}

// Guards both inheritance parents and TRUNCATE targets, and raises the error itself, so callers
// need no result to test.
void check_owner(Relation rel)
{
    if (!zq_class_ownercheck(RelationGetRelid(rel), GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_CLASS, RelationGetRelationName(rel));
}

/* The type OID and modifier a statement column names. */
void column_type(ColumnDef *def, Oid *typid, int32 *typmod)
{
    *typid = typenameTypeId(def->typename_);
    *typmod = def->typename_->typmod;
}

/* The stored default text of the parent's column attnum, or null. */
const char *parent_default(TupleDesc desc, AttrNumber attnum)
{
    // A descriptor need not have a constr at all, so it is tested before the defaults are read.
    if (desc->constr == nullptr)
        return nullptr;
    for (int i = 0; i < desc->constr->num_defval; i++)
        if (desc->constr->defval[i].adnum == attnum)
            return desc->constr->defval[i].adbin;
    // Null means the parent has no default for the column, which merge_parent treats as no opinion
    // rather than as a conflict.
    return nullptr;
}

// What merge_parent gathers, one call per parent in the order the statement names them. Columns
// are appended to inhSchema and never removed or moved, because a column's 1-based position there
// is already its number in the new table and the renumbered checks rely on it.
struct MergeState {
    List *inhSchema = NIL;      /* inherited columns so far */
    List *parentOids = NIL;
    List *constraints = NIL;    /* inherited CHECK constraints */
    // DefineRelation gives the new table OIDs when this is above 0, whatever the statement's own
    // option says.
    int parentsWithOids = 0;
    // Set instead of raising an error at once, since a default in the statement's own column
    // definition may still settle the conflict.
    bool haveBogusDefaults = false;
};

/* One parent's columns and checks into st. */
void merge_parent(MergeState &st, RangeVar *parentRv, bool istemp)
{
    // The lock outlives the heap_close below, which passes NoLock, so the columns copied here stay
    // protected until the transaction that creates the child ends.
    Relation relation = heap_openrv(parentRv, AccessShareLock);
    if (relation->classRow->relkind != 'r')
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("inherited relation \"%s\" is not a table", parentRv->relname)));
    // A temporary child may have a temporary parent, but a permanent one may not, as it would
    // outlast the table it inherits from.
    if (!istemp && isTempNamespace(RelationGetNamespace(relation)))
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("cannot inherit from temporary relation \"%s\"",
                               parentRv->relname)));
    check_owner(relation);
    Oid parentOid = RelationGetRelid(relation);
    // Compared by OID rather than by name, so a parent given once with its schema and once without
    // is still caught.
    if (list_member_oid(st.parentOids, parentOid))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_TABLE),
                        errmsg("inherited relation \"%s\" duplicated", parentRv->relname)));
    st.parentOids = lappend_oid(st.parentOids, parentOid);
    if (relation->classRow->relhasoids)
        st.parentsWithOids++;

    TupleDesc tupleDesc = RelationGetDescr(relation);
    // Maps the parent's column numbers to the new table's, each less one as index. Zero marks a
    // dropped column, which has no counterpart. For a first parent with columns a, (dropped), c
    // the map becomes {1, 0, 2}.
    auto *newattno = palloc0_array(AttrNumber, tupleDesc->natts);
    for (int parent_attno = 1; parent_attno <= tupleDesc->natts; parent_attno++) {
        Form_zq_attribute attribute = tupleDesc->attrs[parent_attno - 1];
        if (attribute->attisdropped)
            continue;
        const char *attributeName = NameStr(attribute->attname);
        ColumnDef *def;
        int exist_attno = findAttrByName(attributeName, st.inhSchema);
        // An earlier parent already supplied a column of this name, so both share one column at
        // the earlier position. Type and modifier must match exactly: the same type with a
        // different length modifier is a conflict too.
        if (exist_attno > 0) {
            ereport(NOTICE, (errmsg("merging multiple inherited definitions of column \"%s\"",
                                    attributeName)));
            def = (ColumnDef *)list_nth(st.inhSchema, exist_attno - 1);
            Oid deftype;
            int32 deftypmod;
            column_type(def, &deftype, &deftypmod);
            if (deftype != attribute->atttypid || deftypmod != attribute->atttypmod)
                ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                                errmsg("inherited column \"%s\" has a type conflict",
                                       attributeName),
                                errdetail("%s versus %s", TypeNameToString(def->typename_),
                                          format_type_be(attribute->atttypid))));
            // Counts the parents that supply the column, so a column found in two parents ends
            // with 2. NOT NULL in one parent is enough to make the merged column NOT NULL.
            def->inhcount++;
            def->is_not_null |= attribute->attnotnull;
            newattno[parent_attno - 1] = (AttrNumber)exist_attno;
        } else {
            def = makeNode(ColumnDef);
            def->colname = pstrdup(attributeName);
            // The type is given by OID and modifier, with no name to look up; column_type reads it
            // back the same way as a type from the statement.
            TypeName *typename_ = makeNode(TypeName);
            typename_->typeid_ = attribute->atttypid;
            typename_->typmod = attribute->atttypmod;
            def->typename_ = typename_;
            def->inhcount = 1;
            // Stays false unless merge_local_columns finds the same column in the statement.
            def->is_local = false;
            def->is_not_null = attribute->attnotnull;
            st.inhSchema = lappend(st.inhSchema, def);
            newattno[parent_attno - 1] = (AttrNumber)list_length(st.inhSchema);
        }
        // Defaults are compared as stored text. With parents defaulting to 1, nothing and 1 the
        // column keeps 1; with 1 and then 2 it gets the marker. A later parent's default differs
        // from the marker's text as well, so the conflict stays recorded.
        const char *adbin = parent_default(tupleDesc, (AttrNumber)parent_attno);
        if (adbin != nullptr) {
            if (def->cooked_default == nullptr)
                def->cooked_default = pstrdup(adbin);
            else if (strcmp(def->cooked_default, adbin) != 0) {
                // The address of this buffer is the mark: MergeAttributes compares pointers, so
                // the string must be assigned as it is and not copied.
                def->cooked_default = bogus_marker;
                st.haveBogusDefaults = true;
            }
        }
    }

    /* The parent's checks, renumbered to the new table's columns. */
    if (tupleDesc->constr != nullptr) {
        // Has to follow the column loop, since a check may name any of the parent's columns and
        // newattno is complete only now.
        for (int i = 0; i < tupleDesc->constr->num_check; i++) {
            ConstrCheck *check = &tupleDesc->constr->check[i];
            // Parsing the text yields a tree of our own, so the renumbering can change it in place
            // without touching the parent's descriptor.
            Node *expr = (Node *)stringToNode(check->ccbin);
            change_varattnos_of_a_node(expr, newattno);
            Constraint *cdef = makeNode(Constraint);
            cdef->contype = CONSTR_CHECK;
            cdef->name = pstrdup(check->ccname);
            // An inherited check carries only its cooked form; add_inherited_checks asserts
            // exactly this state.
            cdef->raw_expr = nullptr;
            cdef->cooked_expr = nodeToString(expr);
            st.constraints = lappend(st.constraints, cdef);
        }
    }
    pfree(newattno);
    heap_close(relation, NoLock);
}

/* The statement's own columns into the inherited list. */
List *merge_local_columns(List *inhSchema, List *schema)
{
    ListCell *entry;
    // The search also covers columns appended by earlier rounds, but MergeAttributes has already
    // rejected duplicates within the statement, so a match here is an inherited column. Inherited
    // (a, b) with statement columns (b, c) gives (a, b, c): b keeps position 2 and c becomes 3.
    foreach (entry, schema) {
        auto *newdef = (ColumnDef *)lfirst(entry);
        int exist_attno = findAttrByName(newdef->colname, inhSchema);
        if (exist_attno <= 0) {
            inhSchema = lappend(inhSchema, newdef);
            continue;
        }
        ereport(NOTICE, (errmsg("merging column \"%s\" with inherited definition",
                                newdef->colname)));
        auto *def = (ColumnDef *)list_nth(inhSchema, exist_attno - 1);
        Oid deftype, newtype;
        int32 deftypmod, newtypmod;
        column_type(def, &deftype, &deftypmod);
        column_type(newdef, &newtype, &newtypmod);
        if (deftype != newtype || deftypmod != newtypmod)
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("column \"%s\" has a type conflict", newdef->colname),
                            errdetail("%s versus %s", TypeNameToString(def->typename_),
                                      TypeNameToString(newdef->typename_))));
        // The column is now both local and inherited; inhcount keeps the number of parents.
        def->is_local = true;
        def->is_not_null |= newdef->is_not_null;
        // Both forms are replaced together. A raw default in the statement thus also clears an
        // inherited cooked one, including the conflict marker, and that is how an explicit default
        // resolves conflicting parents.
        if (newdef->raw_default != nullptr || newdef->cooked_default != nullptr) {
            def->raw_default = newdef->raw_default;
            def->cooked_default = newdef->cooked_default;
        }
        if (newdef->support != nullptr)
            def->support = newdef->support;
    }
    return inhSchema;
}

/* The inherited checks of the new table, one per name (step 7 of
 * DefineRelation). */
void add_inherited_checks(TupleDesc descriptor, List *old_constraints)
{
    int ncheck = 0;
    // The extra element keeps the array from having zero length when the list is empty.
    auto *check = palloc0_array(ConstrCheck, list_length(old_constraints) + 1);
    ListCell *lc;
    foreach (lc, old_constraints) {
        auto *cdef = (Constraint *)lfirst(lc);
        if (cdef->contype != CONSTR_CHECK)
            continue;
        Assert(cdef->name != nullptr && cdef->raw_expr == nullptr && cdef->cooked_expr != nullptr);
        bool dup = false;
        for (int i = 0; i < ncheck; i++) {
            if (strcmp(check[i].ccname, cdef->name) != 0)
                continue;
            // Parents that share an ancestor can bring the same check more than once. The same
            // name with the same text is kept once; the same name with different text is an error.
            // The texts were written after renumbering, so they speak of the new table's columns.
            if (strcmp(check[i].ccbin, cdef->cooked_expr) != 0)
                ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                                errmsg("duplicate check constraint name \"%s\"", cdef->name)));
            dup = true;
            break;
        }
        if (dup)
            continue;
        // The strings are shared with the Constraint nodes, not copied, so they must live as long
        // as the descriptor.
        check[ncheck].ccname = cdef->name;
        check[ncheck].ccbin = cdef->cooked_expr;
        ncheck++;
    }
    if (ncheck == 0)
        return;
    // BuildDescForRelation may already have made a constr; it is kept, and just the check fields
    // are set.
    if (descriptor->constr == nullptr)
        descriptor->constr = palloc0_object(TupleConstr);
    descriptor->constr->num_check = (uint16)ncheck;
    descriptor->constr->check = check;
}

// Follows the convention of expression_tree_walker: returning false goes on with the walk and true
// would end it. Nothing here returns true by itself, so the whole tree is visited.
bool change_varattnos_walker(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    if (IsA(node, Var)) {
        auto *var = (Var *)node;
        // Only ordinary columns of the table itself are renumbered. System columns have negative
        // numbers and a whole-row reference has 0; both mean the same in parent and child, and
        // neither may be used as an index into the map.
        if (var->varlevelsup == 0 && var->varno == 1 && var->varattno > 0) {
            auto *newattno = (const AttrNumber *)context;
            // A zero would mean that the check refers to a dropped column, which has no place in
            // the new table.
            Assert(newattno[var->varattno - 1] > 0);
            var->varattno = newattno[var->varattno - 1];
        }
        return false;
    }
    return expression_tree_walker(node, change_varattnos_walker, context);
}

/* Opens a TRUNCATE target and applies the checks of step 1. */
Relation open_truncate_target(RangeVar *rv)
{
    // Taken in the strongest mode because the table's storage will be replaced; ExecuteTruncate
    // closes with NoLock, so it holds to the end of the transaction.
    Relation rel = heap_openrv(rv, AccessExclusiveLock);
    if (rel->classRow->relkind != 'r')
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("\"%s\" is not a table", RelationGetRelationName(rel))));
    check_owner(rel);
    if (!allowSystemTableMods && IsSystemRelation(rel))
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("permission denied: \"%s\" is a system catalog",
                               RelationGetRelationName(rel))));
    // Unlike the test above, this one applies even when allowSystemTableMods is set.
    if (rel->classRow->relisshared || rel->isNailed)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot truncate system relation \"%s\"",
                               RelationGetRelationName(rel))));
    if (isOtherTempNamespace(RelationGetNamespace(rel)))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot truncate temporary tables of other sessions")));
    // Expects the one reference taken above. A table listed twice fails here: the first entry is
    // still open, so the second raises the count to 2 where 1 is expected.
    CheckTableNotInUse(rel, "TRUNCATE");
    return rel;
}

} // namespace

namespace
{

/* The 1-based position of the ColumnDef of that name, or 0. */
int findAttrByName(const char *attributeName, List *schema)
{
    int i = 0;
    ListCell *lc;
    foreach (lc, schema) {
        i++;
        if (strcmp(attributeName, ((ColumnDef *)lfirst(lc))->colname) == 0)
            return i;
    }
    return 0;
}

// Changes the tree in place. The map needs an entry for every column number the tree can hold; the
// cast drops const only to fit the walker's context, which reads the map and does not write it.
void change_varattnos_of_a_node(Node *node, const AttrNumber *newattno)
{
    (void)change_varattnos_walker(node, (void *)newattno);
}

/* The statement's columns merged with the parents' (RangeVar list):
 * parents' OIDs, inherited CHECK constraints and the number of parents
 * with OIDs come back through the pointers. */
List *MergeAttributes(List *schema, List *supers, bool istemp, List **supOids,
                      List **supconstr, int *supOidCount)
{
    // Comes before the duplicate search, whose cost grows with the square of the column count, so
    // that an oversized list is refused first.
    check_column_count(schema);
    ListCell *entry;
    foreach (entry, schema) {
        auto *coldef = (ColumnDef *)lfirst(entry);
        // Looking only at later columns compares each pair once and never a column with itself.
        for (ListCell *rest = lnext(entry); rest != nullptr; rest = lnext(rest))
            if (strcmp(coldef->colname, ((ColumnDef *)lfirst(rest))->colname) == 0)
                ereport(ERROR, (errcode(ERRCODE_DUPLICATE_COLUMN),
                                errmsg("column \"%s\" duplicated", coldef->colname)));
    }

    MergeState st;
    foreach (entry, supers)
        merge_parent(st, (RangeVar *)lfirst(entry), istemp);

    // Without inherited columns the statement's list is returned as it came, and the count checked
    // above still holds.
    if (st.inhSchema != NIL) {
        schema = merge_local_columns(st.inhSchema, schema);
        check_column_count(schema);
    }
    // Checked only after the statement's columns are merged, when a marker still present means
    // that no explicit default replaced it.
    if (st.haveBogusDefaults) {
        foreach (entry, schema) {
            auto *def = (ColumnDef *)lfirst(entry);
            if (def->cooked_default == bogus_marker)
                ereport(ERROR,
                        (errcode(ERRCODE_INVALID_COLUMN_DEFINITION),
                         errmsg("column \"%s\" inherits conflicting default values", def->colname),
                         errhint("To resolve the conflict, specify a default explicitly.")));
        }
    }
    *supOids = st.parentOids;
    *supconstr = st.constraints;
    *supOidCount = st.parentsWithOids;
    return schema;
}

// Records each parent in three ways: a zq_inherits row, a dependency, and the flag on the parent's
// zq_class row. The rows are numbered from 1 in the statement's order, so parents p and q give
// (child, p, 1) and (child, q, 2).
void StoreCatalogInheritance(Oid relationId, List *supers)
{
    Assert(OidIsValid(relationId));
    if (supers == NIL)
        return;
    Relation relation = heap_open(ZQ_INHERITS_RELATION_ID, RowExclusiveLock);
    TupleDesc desc = RelationGetDescr(relation);
    int16 seqNumber = 1;
    ListCell *lc;
    foreach (lc, supers) {
        Oid parentOid = lfirst_oid(lc);
        Datum values[Natts_zq_inherits];
        bool nulls[Natts_zq_inherits] = {};
        values[Anum_zq_inherits_inhrelid - 1] = ObjectIdGetDatum(relationId);
        values[Anum_zq_inherits_inhparent - 1] = ObjectIdGetDatum(parentOid);
        values[Anum_zq_inherits_inhseqno - 1] = Int32GetDatum(seqNumber);
        HeapTuple tuple = heap_form_tuple(desc, values, nulls);
        simple_heap_insert(relation, tuple);
        CatalogUpdateIndexes(relation, tuple);
        heap_freetuple(tuple);

        // The child is the dependent side, so deleting the parent finds the child through this
        // entry.
        ObjectAddress childobject{ZQ_CLASS_RELATION_ID, relationId, 0};
        ObjectAddress parentobject{ZQ_CLASS_RELATION_ID, parentOid, 0};
        recordDependencyOn(&childobject, &parentobject, DEPENDENCY_NORMAL);
        setRelhassubclassInRelation(parentOid, true);
        seqNumber++;
    }
    heap_close(relation, RowExclusiveLock);
}

// The flag lives in the parent's catalog row, so creating a child writes to the parent's zq_class
// entry as well as to the child's.
void setRelhassubclassInRelation(Oid relationId, bool relhassubclass)
{
    Relation relationRelation = heap_open(ZQ_CLASS_RELATION_ID, RowExclusiveLock);
    // A copy is needed because the row is modified in place below, and the cache's own tuple must
    // not change.
    HeapTuple tuple = SearchSysCacheCopy(CACHE_REL_BY_OID, ObjectIdGetDatum(relationId), 0, 0, 0);
    if (!HeapTupleIsValid(tuple))
        elog(ERROR, "cache lookup failed for relation %u", relationId);
    auto *classtuple = (Form_zq_class)GETSTRUCT(tuple);
    if (classtuple->relhassubclass != relhassubclass) {
        classtuple->relhassubclass = relhassubclass;
        simple_heap_update(relationRelation, &tuple->t_self, tuple);
        CatalogUpdateIndexes(relationRelation, tuple);
    } else {
        // With the flag already right no new row version is written, but the parent's cached entry
        // is still invalidated, so that it gets rebuilt after its set of children changed.
        CacheInvalidateRelcacheByTuple(tuple);
    }
    heap_freetuple(tuple);
    heap_close(relationRelation, RowExclusiveLock);
}

} // namespace

// The order of the steps matters. Columns are merged before the descriptor is built, inherited
// checks join the descriptor before the relation is created, and the command counter moves on
// before the relation is opened to take raw defaults and constraints.
Oid DefineRelation(CreateStmt *stmt, char relkind)
{
    char relname[NAMEDATALEN];
    // An overlong name is silently cut to NAMEDATALEN - 1 bytes plus the terminator.
    snprintf(relname, sizeof(relname), "%s", stmt->relation->relname);

    if (stmt->oncommit != ONCOMMIT_NOOP && !stmt->relation->istemp)
        ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                        errmsg("ON COMMIT can only be used on temporary tables")));

    Oid namespaceId = RangeVarGetCreationNamespace(stmt->relation);
    // Bootstrap mode skips the permission check on the schema.
    if (!IsBootstrapProcessingMode()) {
        AclResult aclresult = zq_namespace_aclcheck(namespaceId, GetUserId(), ACL_CREATE);
        if (aclresult != ACLCHECK_OK)
            aclcheck_error(aclresult, ACL_KIND_NAMESPACE, get_namespace_name(namespaceId));
    }

    Oid tablespaceId = GetCreationTablespace(stmt->tablespacename);

    List *inheritOids;
    List *old_constraints;
    int parentOidCount;
    List *schema = MergeAttributes(stmt->tableElts, stmt->inhRelations, stmt->relation->istemp,
                                   &inheritOids, &old_constraints, &parentOidCount);

    TupleDesc descriptor = BuildDescForRelation(schema);
    bool localHasOids = interpretOidsOption(stmt->hasoids);
    // A parent with OIDs forces them on the child: WITHOUT OIDS and one such parent still gives
    // true. The local choice and the parent count go separately to heap_create_with_catalog.
    descriptor->tdhasoid = localHasOids || parentOidCount > 0;
    add_inherited_checks(descriptor, old_constraints);

    Oid relationId = heap_create_with_catalog(relname, namespaceId, tablespaceId, InvalidOid,
                                              GetUserId(), descriptor, relkind, false,
                                              localHasOids, parentOidCount, stmt->oncommit,
                                              allowSystemTableMods);
    StoreCatalogInheritance(relationId, inheritOids);
    // Makes the catalog rows just written visible to this same command; without it the
    // relation_open below would not find the new relation.
    CommandCounterIncrement();

    Relation rel = relation_open(relationId, AccessExclusiveLock);
    List *rawDefaults = NIL;
    AttrNumber attnum = 0;
    ListCell *lc;
    foreach (lc, schema) {
        auto *colDef = (ColumnDef *)lfirst(lc);
        // Advanced for every column, with or without a default, to stay equal to the column's
        // position. For (a, b DEFAULT 5) the single entry gets attnum 2.
        attnum++;
        if (colDef->raw_default != nullptr) {
            auto *rawEnt = palloc_object(RawColumnDefault);
            rawEnt->attnum = attnum;
            rawEnt->raw_default = colDef->raw_default;
            rawDefaults = lappend(rawDefaults, rawEnt);
        }
        if (colDef->support != nullptr)
            add_column_support_dependency(relationId, attnum, colDef->support);
    }
    if (rawDefaults != NIL || stmt->constraints != NIL)
        AddRelationRawConstraints(rel, rawDefaults, stmt->constraints);
    relation_close(rel, NoLock);
    return relationId;
}

// Works from this session's reference count: the caller's own open accounts for one, and anything
// beyond it, such as a running query or an open cursor, makes the count differ.
void CheckTableNotInUse(Relation rel, const char *stmt)
{
    /* A nailed relation keeps one reference of its own. */
    int expected_refcnt = rel->isNailed ? 2 : 1;
    if (rel->refCount != expected_refcnt)
        ereport(ERROR, (errcode(ERRCODE_OBJECT_IN_USE),
                        errmsg("cannot %s \"%s\" because it is being used by active queries in "
                               "this session",
                               stmt, RelationGetRelationName(rel))));
    // Trigger events wait on tables, so an index is not asked about them.
    if (rel->classRow->relkind != 'i' && AfterTriggerPendingOnRel(RelationGetRelid(rel)))
        ereport(ERROR, (errcode(ERRCODE_OBJECT_IN_USE),
                        errmsg("cannot %s \"%s\" because it has pending trigger events", stmt,
                               RelationGetRelationName(rel))));
}

void CheckRelationNotInUse(Oid relid, LockMode lockmode, const char *stmt)
{
    Relation rel = relation_open(relid, lockmode);
    CheckTableNotInUse(rel, stmt);
    // Gives back the reference but keeps the lock, so the caller's command goes on under it.
    relation_close(rel, NoLock);
}

void RemoveRelation(const RangeVar *relation, DropBehavior behavior)
{
    Oid relOid = RangeVarGetRelid(relation, false);
    // Comes before performDeletion, so a relation in use is refused before anything is removed. It
    // covers the named relation, not the objects that depend on it.
    CheckRelationNotInUse(relOid, AccessExclusiveLock,
                          get_rel_relkind(relOid) == 'S' ? "DROP SEQUENCE" : "DROP TABLE");
    ObjectAddress object{ZQ_CLASS_RELATION_ID, relOid, 0};
    performDeletion(&object, behavior);
}

// Works in two passes: all tables are opened, locked and checked before the first one gets new
// storage.
void ExecuteTruncate(List *relations)
{
    List *rels = NIL;
    ListCell *cell;
    foreach (cell, relations)
        rels = lappend(rels, open_truncate_target((RangeVar *)lfirst(cell)));

    // Gets the whole list at once, because tables tied by foreign keys can be truncated when they
    // are named together.
    heap_truncate_check_FKs(rels, false);

    foreach (cell, rels) {
        auto *rel = (Relation)lfirst(cell);
        // Both OIDs are read before rel is closed, as the rest of the loop body works from them
        // and must not touch rel again.
        Oid heap_relid = RelationGetRelid(rel);
        Oid toast_relid = rel->classRow->reltoastrelid;
        setNewRelfilenode(rel);
        heap_close(rel, NoLock);
        if (OidIsValid(toast_relid)) {
            Relation toast = relation_open(toast_relid, AccessExclusiveLock);
            setNewRelfilenode(toast);
            heap_close(toast, NoLock);
        }
        /* The indexes of both, rebuilt empty. */
        reindex_relation(heap_relid, true);
    }
}
