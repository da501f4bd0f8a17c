/*
 * Domains: CREATE DOMAIN, DROP DOMAIN, the ALTER DOMAIN subcommands and the
 * constraints the executor applies to a value of a domain.
 *
 * A domain is a zq_type row of kind 'd' that copies its base type's
 * storage and I/O functions and names the base in typbasetype, with the
 * base's modifier in typtypmod.  NOT NULL is typnotnull; each CHECK is a
 * zq_constraint row of type 'c' whose contypid is the domain (no relation).
 * A CHECK is analysed with VALUE standing for a CoerceToDomainValue of the
 * base type and modifier; the executor fills that placeholder from the
 * expression context's domain-value slot.
 *
 * Invariants:
 * - a domain's base type is a base type, never another domain, a composite
 *   or a pseudo-type (DefineDomain refuses them);
 * - adding NOT NULL or a CHECK first verifies every stored value of every
 *   table column of the domain, holding ShareLock on those tables to the
 *   end of the transaction, so no row changes between check and commit;
 * - GetDomainConstraints lists a single NOT NULL item first, so that
 *   nullness is tested before any CHECK.
 */
#include "server/commands/domaincmds.h"

#include <cstring>

#include "server/access/common/heaptuple.h"
#include "server/access/heap/heapam.h"
#include "server/access/index/genam.h"
#include "server/catalog/aclchk.h"
#include "server/catalog/catalog_ids.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/dependency.h"
#include "server/catalog/heap.h"
#include "server/catalog/indexing.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/namespace.h"
#include "server/catalog/syscache.h"
#include "server/catalog/zq_constraint.h"
#include "server/catalog/zq_type.h"
#include "server/commands/typecmds.h"
#include "server/executor/executor.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/miscadmin.h"
#include "server/nodes/execnodes.h"
#include "server/nodes/makefuncs.h"
#include "server/optimizer/clauses.h"
#include "server/optimizer/var.h"
#include "server/parser/parse_coerce.h"
#include "server/parser/parse_expr.h"
#include "server/parser/parse_node.h"
#include "server/parser/parse_type.h"
#include "server/transam/snapshot.h"
#include "server/transam/xact.h"
#include "server/types/ruleutils.h"

namespace
{

/* The table columns of one table whose type is the domain. */
struct DomainColumnSet {
    // The relation stays open when the set is handed out, so whoever receives the list has to
    // close it. for_each_domain_value does so and keeps the lock.
    Relation rel; /* opened with the requested lock */
    int natts;    /* entries used in atts */
    // Allocated with one entry per column of the table, which is enough because a column is
    // recorded at most once. Entries at natts and beyond are uninitialised.
    int *atts;    /* column numbers, ascending */
};

/* The text of a text column of a catalog-cache row, or null. */
char *cached_text(int cacheId, HeapTuple tup, int attnum)
{
    bool isNull;
    // The null flag has to be looked at before textout, since a null column has no datum to
    // convert. DefineDomain passes the null pointer on as "no default".
    Datum datum = SysCacheGetAttr(cacheId, tup, attnum, &isNull);
    return isNull ? nullptr : DatumGetCString(DirectFunctionCall1(textout, datum));
}

// The clause's name is put in front of a fixed text, so "unique" gives "unique constraints not
// possible for domains". An ereport at ERROR does not come back, which is why callers need no
// break or return after the call.
[[noreturn]] void refuse_constraint(const char *what)
{
    ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                    errmsg("%s constraints not possible for domains", what)));
}

/* The checks both CREATE DOMAIN and ADD CONSTRAINT make of a constraint
 * clause that is neither a CHECK nor a NULL/NOT NULL/DEFAULT clause. */
[[noreturn]] void refuse_constraint_kind(ConstrType contype)
{
    // Each arm ends in an ERROR, so no case runs into the next although there are no breaks.
    // AlterDomainAddConstraint sends everything but a CHECK here, so its NULL, NOT NULL and
    // DEFAULT clauses reach the default arm.
    switch (contype) {
    case CONSTR_UNIQUE:
        refuse_constraint("unique");
    case CONSTR_PRIMARY:
        refuse_constraint("primary key");
    case CONSTR_ATTR_DEFERRABLE:
    case CONSTR_ATTR_NOT_DEFERRABLE:
    case CONSTR_ATTR_DEFERRED:
    case CONSTR_ATTR_IMMEDIATE:
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("specifying constraint deferrability not supported for domains")));
    default:
        elog(ERROR, "unrecognized constraint subtype: %d", (int)contype);
    }
}

/* The clause as a Constraint; foreign keys and other nodes refused. */
Constraint *constraint_clause(Node *node)
{
    // A foreign key is a node type of its own and has to be caught before the Constraint test,
    // which would report it as an unrecognized node. Once this function returns, the caller may
    // read contype without another test.
    if (IsA(node, FkConstraint))
        refuse_constraint("foreign key");
    if (!IsA(node, Constraint))
        elog(ERROR, "unrecognized node type: %d", (int)nodeTag(node));
    return (Constraint *)node;
}

/*
 * Adds a CHECK constraint to the domain and returns its expression as
 * node text.  VALUE stands for a value of the base type (not of the
 * domain, which would check the domain's constraints recursively).
 */
char *domainAddConstraint(Oid domainOid, Oid domainNamespace, Oid baseTypeOid, int32 typMod,
                          Constraint *constr, const char *domainName)
{
    // A given name must be new among the constraints of this domain. Without one, a name is built
    // from the domain's name and "check" and written into the clause itself, so the parse node is
    // changed.
    if (constr->name != nullptr) {
        if (ConstraintNameIsUsed(CONSTRAINT_DOMAIN, domainOid, domainNamespace, constr->name))
            ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                            errmsg("constraint \"%s\" for domain \"%s\" already exists",
                                   constr->name, domainName)));
    } else {
        constr->name = ChooseConstraintName(domainName, nullptr, "check", domainNamespace, NIL);
    }

    ParseState *pstate = make_parsestate(nullptr);
    // The placeholder must be in place before transformExpr runs, because the expression is
    // resolved against its type: in a domain over integer, VALUE > 0 is analysed as a comparison
    // of two integers.
    CoerceToDomainValue *domVal = makeNode<CoerceToDomainValue>();
    domVal->typeId = baseTypeOid;
    domVal->typeMod = typMod;
    pstate->valueSubstitute = (Node *)domVal;

    Node *expr = transformExpr(pstate, constr->raw_expr);
    // The coerced tree is what the tests below look at and what gets stored. A condition that
    // cannot be read as a boolean fails here, before any constraint row is written.
    expr = coerce_to_boolean(pstate, expr, "CHECK");
    // A domain belongs to no table, so there is no row a column could be taken from; at run time
    // only the domain-value slot is filled. Both a range-table entry and a Var left in the tree
    // are therefore refused.
    if (pstate->rangeTable != NIL || contain_var_clause(expr))
        ereport(ERROR, (errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
                        errmsg("cannot use table references in domain check constraint")));
    // transformExpr notes sub-queries and aggregates in the parse state while it walks the
    // expression, so these two flags mean something only after it has run.
    if (pstate->hasSubLinks)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot use subquery in check constraint")));
    if (pstate->hasAggs)
        ereport(ERROR, (errcode(ERRCODE_GROUPING_ERROR),
                        errmsg("cannot use aggregate in check constraint")));

    // The constraint is stored in two forms: ccbin is the node tree as text, which stringToNode
    // turns back into an expression, and ccsrc is the readable SQL. The deparse context gets the
    // domain's name with no relation behind it.
    char *ccbin = nodeToString(expr);
    char *ccsrc =
        deparse_expression(expr, deparse_context_for(domainName, InvalidOid), false, false);
    // The row is tied to the domain through domainOid, while the relation is InvalidOid. The scans
    // on contypid in GetDomainConstraints and AlterDomainDropConstraint find it by that link. The
    // foreign-key arguments stay blank.
    CreateConstraintEntry(constr->name, domainNamespace, CONSTRAINT_CHECK, false, false, InvalidOid,
                          nullptr, 0, domainOid, InvalidOid, nullptr, 0, ' ', ' ', ' ', InvalidOid,
                          expr, ccbin, ccsrc);
    return ccbin;
}

/* ERROR unless the type row is a domain the current user owns. */
void domainOwnerCheck(HeapTuple tup, const TypeName *typeName)
{
    // The kind is tested before the ownership, so naming a plain type reports "is not a domain"
    // whoever owns it. RemoveDomain makes the same two tests in the opposite order.
    auto *typTup = (Form_zq_type)GETSTRUCT(tup);
    if (typTup->typtype != 'd')
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("\"%s\" is not a domain", TypeNameToString(typeName))));
    if (!zq_type_ownercheck(HeapTupleGetOid(tup), GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_TYPE, TypeNameToString(typeName));
}

// Wraps a bare name list in the node that LookupTypeName takes. The typmod of -1 means that no
// modifier was given.
TypeName *type_name_of(List *names)
{
    TypeName *typeName = makeNode<TypeName>();
    typeName->names = names;
    typeName->typmod = -1;
    return typeName;
}

/* The common start of the ALTER DOMAIN routines: the domain's OID and a
 * copy of its row, the caller's ownership checked.  zq_type is opened
 * with RowExclusiveLock; the caller closes it. */
HeapTuple domain_row_for_alter(List *names, Relation *typrel, TypeName **typeName)
{
    *typeName = type_name_of(names);
    // An unknown name comes back as an invalid OID and is the user's error. A valid OID whose row
    // then cannot be found is an internal one, hence the plain elog further down.
    Oid domainoid = LookupTypeName(*typeName);
    if (!OidIsValid(domainoid))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("type \"%s\" does not exist", TypeNameToString(*typeName))));
    *typrel = heap_open(ZQ_TYPE_RELATION_ID, RowExclusiveLock);
    // This is a private copy, because AlterDomainNotNull writes into the row in place and a shared
    // cache entry must not be changed. A copy also needs no ReleaseSysCache.
    HeapTuple tup = SearchSysCacheCopy(CACHE_TYPE_BY_OID, ObjectIdGetDatum(domainoid), 0, 0, 0);
    if (!HeapTupleIsValid(tup))
        elog(ERROR, "cache lookup failed for type %u", domainoid);
    domainOwnerCheck(tup, *typeName);
    return tup;
}

/*
 * The tables with columns of the domain, each opened with lockmode, with
 * the numbers of those columns.  Views and composite types are skipped:
 * they store no values.
 */
List *get_rels_with_domain(Oid domainOid, LockMode lockmode)
{
    // The tables are found through the dependency rows that point at the domain, which spares a
    // search through the columns of all tables.
    List *result = NIL;
    Relation depRel = heap_open(ZQ_DEPEND_RELATION_ID, AccessShareLock);
    CatalogScanDescriptor depScan = zq_depend::BeginDependScan(depRel, ZQ_DEPEND_REFERENCE_INDEX_ID,
                                                               ZQ_TYPE_RELATION_ID, domainOid);
    HeapTuple depTup;
    while (HeapTupleIsValid(depTup = systable_getnext(depScan))) {
        auto *depForm = (Form_zq_depend)GETSTRUCT(depTup);
        // Only the dependency of a user column counts: the dependent object must be in zq_class,
        // and objsubid is then the column number. Zero stands for the relation as a whole.
        if (depForm->classid != ZQ_CLASS_RELATION_ID || depForm->objsubid <= 0)
            continue;
        DomainColumnSet *rtc = nullptr;
        ListCell *lc;
        // A table with several columns of the domain turns up once for each of them, so the list
        // is searched first. Opening the table again would leave a second reference that nobody
        // closes.
        foreach (lc, result) {
            auto *candidate = (DomainColumnSet *)lfirst(lc);
            if (RelationGetRelid(candidate->rel) == depForm->objid) {
                rtc = candidate;
                break;
            }
        }
        if (rtc == nullptr) {
            Relation rel = relation_open(depForm->objid, lockmode);
            // The kind can be read only from the open relation, so the lock is taken before it is
            // known. Anything but a plain table gives the lock back at once.
            if (rel->classRow->relkind != 'r') {
                relation_close(rel, lockmode);
                continue;
            }
            rtc = palloc_object(DomainColumnSet);
            rtc->rel = rel;
            rtc->natts = 0;
            rtc->atts = palloc_array(int, RelationGetDescr(rel)->natts);
            result = lcons(rtc, result);
        }
        int attnum = depForm->objsubid;
        // A dependency row alone does not prove that the column holds the domain, so it is
        // compared with the table's present descriptor: the column must exist, not be dropped and
        // still have this type. Column numbers start at 1 and attrs at 0, hence attnum - 1.
        if (attnum > RelationGetDescr(rtc->rel)->natts)
            continue;
        Form_zq_attribute att = RelationGetDescr(rtc->rel)->attrs[attnum - 1];
        if (att->attisdropped || att->atttypid != domainOid)
            continue;
        /* Insert keeping the list ascending; a column is recorded once. */
        int ptr = rtc->natts;
        // With atts {2, 5} and attnum 3, ptr steps from 2 to 1 because 5 > 3. Slot 0 holds 2, so 3
        // is new; the 5 moves to slot 2 and the 3 goes into slot 1, giving {2, 3, 5}. A second 3
        // would stop behind the first and be skipped.
        while (ptr > 0 && rtc->atts[ptr - 1] > attnum)
            ptr--;
        if (ptr > 0 && rtc->atts[ptr - 1] == attnum)
            continue;
        memmove(&rtc->atts[ptr + 1], &rtc->atts[ptr], (rtc->natts - ptr) * sizeof(int));
        rtc->atts[ptr] = attnum;
        rtc->natts++;
    }
    systable_endscan(depScan);
    heap_close(depRel, AccessShareLock);
    return result;
}

/*
 * Calls check(value, isNull, rel, attnum) for every stored value of every
 * table column of the domain, scanning with the current-state snapshot.
 * The tables stay locked with ShareLock to the end of the transaction.
 */
template <typename Check>
void for_each_domain_value(Oid domainOid, ExprContext *econtext, Check check)
{
    ListCell *lc;
    foreach (lc, get_rels_with_domain(domainOid, ShareLock)) {
        auto *rtc = (DomainColumnSet *)lfirst(lc);
        Relation rel = rtc->rel;
        TupleDesc tupdesc = RelationGetDescr(rel);
        HeapScanDescriptor scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
        HeapTuple tuple;
        while ((tuple = heap_getnext(scan, ForwardScanDirection)) != nullptr) {
            for (int i = 0; i < rtc->natts; i++) {
                int attnum = rtc->atts[i];
                bool isNull;
                Datum value = heap_getattr(tuple, attnum, tupdesc, &isNull);
                // The callback either returns, which means the value passes, or leaves through
                // ereport. In the second case the abort of the transaction cleans up the scan and
                // the open relation.
                check(value, isNull, rel, attnum);
            }
            // One reset per row, after all its domain columns were checked, frees what the
            // evaluation allocated; otherwise memory would grow with the table. The NOT NULL check
            // evaluates no expression and passes a null econtext.
            if (econtext != nullptr)
                ResetExprContext(econtext);
            CHECK_FOR_INTERRUPTS();
        }
        heap_endscan(scan);
        // NoLock closes the relation without touching the lock; naming ShareLock here would
        // release it right after the scan.
        relation_close(rel, NoLock);
    }
}

// Used for error messages. Column 1 is attrs[0], and the result points into the relation's
// descriptor, so it may be used only while rel is open.
const char *column_name(Relation rel, int attnum)
{
    return NameStr(RelationGetDescr(rel)->attrs[attnum - 1]->attname);
}

// Overwrites the row that t_self points at, so tup must carry the position of the row it was made
// from. The indexes have to be updated along with the heap, or lookups through them would miss the
// new version.
void update_type_row(Relation typrel, HeapTuple tup)
{
    simple_heap_update(typrel, &tup->t_self, tup);
    CatalogUpdateIndexes(typrel, tup);
}

} // namespace

/* ---- CREATE DOMAIN ---- */

void DefineDomain(CreateDomainStmt *stmt)
{
    char *domainName;
    Oid domainNamespace = QualifiedNameGetCreationNamespace(stmt->name, &domainName);
    AclResult aclresult = zq_namespace_aclcheck(domainNamespace, GetUserId(), ACL_CREATE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_NAMESPACE, get_namespace_name(domainNamespace));
    // NAMEDATALEN counts the closing zero byte too, so the longest name that fits has one byte
    // less.
    if (strlen(domainName) > NAMEDATALEN - 1)
        ereport(ERROR, (errcode(ERRCODE_NAME_TOO_LONG),
                        errmsg("domain names must be %d characters or less", NAMEDATALEN - 1)));

    // baseType points into the cache row that typenameType hands out, so the row is released only
    // after TypeCreate has read its last field.
    Type typeTup = typenameType(stmt->typename_);
    auto *baseType = (Form_zq_type)GETSTRUCT(typeTup);
    Oid basetypeoid = HeapTupleGetOid(typeTup);
    if (baseType->typtype != 'b')
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("\"%s\" is not a valid base type for a domain",
                               TypeNameToString(stmt->typename_))));
    int32 basetypeMod = stmt->typename_->typmod;
    // The domain starts out with the base type's own default in both forms, either of which may be
    // null. A DEFAULT clause below replaces the two together.
    char *defaultValue = cached_text(CACHE_TYPE_BY_OID, typeTup, Anum_zq_type_typdefault);
    char *defaultValueBin = cached_text(CACHE_TYPE_BY_OID, typeTup, Anum_zq_type_typdefaultbin);

    bool sawDefault = false;
    bool nullDefined = false;
    bool typNotNull = false;
    ListCell *lc;
    foreach (lc, stmt->constraints) {
        Constraint *constr = constraint_clause((Node *)lfirst(lc));
        switch (constr->contype) {
        case CONSTR_DEFAULT: {
            // A flag of its own is needed here: defaultValue may already be filled from the base
            // type, so testing it would mistake a first DEFAULT clause for a second.
            if (sawDefault)
                ereport(ERROR,
                        (errcode(ERRCODE_SYNTAX_ERROR), errmsg("multiple default expressions")));
            sawDefault = true;
            ParseState *pstate = make_parsestate(nullptr);
            // The expression is checked against the base type and its modifier, as the domain
            // itself does not exist yet.
            Node *defaultExpr =
                cookDefault(pstate, constr->raw_expr, basetypeoid, basetypeMod, domainName);
            defaultValue = deparse_expression(
                defaultExpr, deparse_context_for(domainName, InvalidOid), false, false);
            defaultValueBin = nodeToString(defaultExpr);
            break;
        }
        case CONSTR_NOTNULL:
        case CONSTR_NULL: {
            bool notNull = constr->contype == CONSTR_NOTNULL;
            // Repeating the same clause is accepted, a contradiction is not: after NOT NULL, a
            // NULL clause finds typNotNull true and notNull false. nullDefined is needed because
            // the initial false would otherwise look like an earlier NULL clause.
            if (nullDefined && typNotNull != notNull)
                ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                                errmsg("conflicting NULL/NOT NULL constraints")));
            typNotNull = notNull;
            nullDefined = true;
            break;
        }
        case CONSTR_CHECK:
            /* Added once the type exists. */
            break;
        default:
            refuse_constraint_kind(constr->contype);
        }
    }

    // By now the loop has refused each clause kind that a domain cannot have, so such a statement
    // writes no type row. DEFAULT and NOT NULL go into the row itself; only the CHECK clauses are
    // left for afterwards.
    Oid domainoid = TypeCreate(domainName, domainNamespace, InvalidOid, 0, baseType->typlen, 'd',
                               baseType->typdelim, baseType->typinput, baseType->typoutput,
                               baseType->typreceive, baseType->typsend, baseType->typanalyze,
                               baseType->typelem, basetypeoid, defaultValue, defaultValueBin,
                               baseType->typbyval, baseType->typalign, baseType->typstorage,
                               basetypeMod, list_length(stmt->typename_->arrayBounds), typNotNull);
    ReleaseSysCache(typeTup);
    // Makes the new type row visible to the rest of this command, which is about to add
    // constraints that refer to it.
    CommandCounterIncrement();

    foreach (lc, stmt->constraints) {
        // The cast needs no test, since the first loop has passed each of these nodes through
        // constraint_clause.
        auto *constr = (Constraint *)lfirst(lc);
        if (constr->contype == CONSTR_CHECK)
            domainAddConstraint(domainoid, domainNamespace, basetypeoid, basetypeMod, constr,
                                domainName);
        /* A later CHECK of the same name must see this one. */
        CommandCounterIncrement();
    }
}

/* ---- DROP DOMAIN ---- */

void RemoveDomain(List *names, DropBehavior behavior)
{
    TypeName *typeName = type_name_of(names);
    Oid typeoid = LookupTypeName(typeName);
    if (!OidIsValid(typeoid))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("type \"%s\" does not exist", TypeNameToString(typeName))));
    HeapTuple tup = SearchSysCache(CACHE_TYPE_BY_OID, ObjectIdGetDatum(typeoid), 0, 0, 0);
    if (!HeapTupleIsValid(tup))
        elog(ERROR, "cache lookup failed for type %u", typeoid);
    auto *typTup = (Form_zq_type)GETSTRUCT(tup);
    // The owner of the schema may drop the domain as well. That is wider than for ALTER DOMAIN,
    // where domainOwnerCheck asks for ownership of the type itself.
    if (!zq_type_ownercheck(typeoid, GetUserId()) &&
        !zq_namespace_ownercheck(typTup->typnamespace, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_TYPE, TypeNameToString(typeName));
    // Copied out because typTup points into the cache row and must not be read after the release.
    char typtype = typTup->typtype;
    ReleaseSysCache(tup);
    if (typtype != 'd')
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("\"%s\" is not a domain", TypeNameToString(typeName))));
    ObjectAddress object = {ZQ_TYPE_RELATION_ID, typeoid, 0};
    // The deletion goes through the dependency code, so behavior decides what happens to objects
    // that depend on the domain, such as table columns.
    performDeletion(&object, behavior);
}

/* ---- ALTER DOMAIN ---- */

void AlterDomainDefault(List *names, Node *defaultRaw)
{
    Relation typrel;
    TypeName *typeName;
    HeapTuple tup = domain_row_for_alter(names, &typrel, &typeName);
    auto *typTup = (Form_zq_type)GETSTRUCT(tup);
    Oid domainoid = HeapTupleGetOid(tup);

    Datum values[Natts_zq_type] = {};
    bool nulls[Natts_zq_type] = {};
    bool replace[Natts_zq_type] = {};
    // heap_modify_tuple takes only the columns marked here from values and nulls and keeps the
    // others. Both forms of the default change together, so that the readable text cannot disagree
    // with the stored expression.
    replace[Anum_zq_type_typdefaultbin - 1] = true;
    replace[Anum_zq_type_typdefault - 1] = true;
    Node *defaultExpr = nullptr;
    if (defaultRaw != nullptr) {
        ParseState *pstate = make_parsestate(nullptr);
        defaultExpr = cookDefault(pstate, defaultRaw, typTup->typbasetype, typTup->typtypmod,
                                  NameStr(typTup->typname));
        char *defaultValue = deparse_expression(
            defaultExpr, deparse_context_for(NameStr(typTup->typname), InvalidOid), false, false);
        values[Anum_zq_type_typdefaultbin - 1] =
            DirectFunctionCall1(textin, CStringGetDatum(nodeToString(defaultExpr)));
        values[Anum_zq_type_typdefault - 1] =
            DirectFunctionCall1(textin, CStringGetDatum(defaultValue));
    } else {
        // DROP DEFAULT stores nulls in both columns. The base type's default, which DefineDomain
        // copied at creation, is not brought back.
        nulls[Anum_zq_type_typdefaultbin - 1] = true;
        nulls[Anum_zq_type_typdefault - 1] = true;
    }
    HeapTuple newtuple = heap_modify_tuple(tup, RelationGetDescr(typrel), values, nulls, replace);
    update_type_row(typrel, newtuple);

    // Rebuilds the recorded dependencies, so that objects used by the old default are let go and
    // those of the new one are held; defaultExpr is null after DROP DEFAULT. typTup still shows
    // the old copy, which serves here because only the default columns have changed.
    GenerateTypeDependencies(typTup->typnamespace, domainoid, InvalidOid, 0, typTup->typowner,
                             typTup->typinput, typTup->typoutput, typTup->typreceive,
                             typTup->typsend, typTup->typanalyze, typTup->typelem,
                             typTup->typbasetype, defaultExpr, true);
    heap_close(typrel, RowExclusiveLock);
}

// Writes nothing when the setting already is as asked. Turning it on scans the stored values and
// stops at the first null; turning it off needs no scan, because no stored value can break the
// looser rule.
void AlterDomainNotNull(List *names, bool notNull)
{
    Relation typrel;
    TypeName *typeName;
    HeapTuple tup = domain_row_for_alter(names, &typrel, &typeName);
    auto *typTup = (Form_zq_type)GETSTRUCT(tup);
    if (typTup->typnotnull == notNull) {
        heap_close(typrel, RowExclusiveLock);
        return;
    }
    if (notNull)
        for_each_domain_value(
            HeapTupleGetOid(tup), nullptr, [](Datum, bool isNull, Relation rel, int attnum) {
                if (isNull)
                    ereport(ERROR,
                            (errcode(ERRCODE_NOT_NULL_VIOLATION),
                             errmsg("column \"%s\" of table \"%s\" contains "
                                    "null values",
                                    column_name(rel, attnum), RelationGetRelationName(rel))));
            });
    // The flag can be set in place, as tup is a private copy and the field has a fixed place in
    // the row.
    typTup->typnotnull = notNull;
    update_type_row(typrel, tup);
    heap_close(typrel, RowExclusiveLock);
}

// Searches only rows whose contypid is this domain, so a constraint of the same name on a table or
// another domain is left alone. The index key covers the domain, and the name is compared row by
// row. The type row is fetched for its OID and the ownership check and is not changed.
void AlterDomainDropConstraint(List *names, const char *constrName, DropBehavior behavior)
{
    Relation typrel;
    TypeName *typeName;
    HeapTuple tup = domain_row_for_alter(names, &typrel, &typeName);
    Oid domainoid = HeapTupleGetOid(tup);

    Relation conrel = heap_open(ZQ_CONSTRAINT_RELATION_ID, RowExclusiveLock);
    ScanKeyData key;
    ScanKeyInit(&key, Anum_zq_constraint_contypid, 3, F_OIDEQ, ObjectIdGetDatum(domainoid));
    CatalogScanDescriptor conscan =
        systable_beginscan(conrel, ZQ_CONSTRAINT_CONTYPID_INDEX_ID, true, SnapshotNow, 1, &key);
    HeapTuple contup;
    while ((contup = systable_getnext(conscan)) != nullptr) {
        auto *con = (Form_zq_constraint)GETSTRUCT(contup);
        if (strcmp(NameStr(con->conname), constrName) != 0)
            continue;
        ObjectAddress conobj = {ZQ_CONSTRAINT_RELATION_ID, HeapTupleGetOid(contup), 0};
        performDeletion(&conobj, behavior);
    }
    systable_endscan(conscan);
    heap_close(conrel, RowExclusiveLock);
    heap_close(typrel, RowExclusiveLock);
}

// Stores the constraint first and tests the existing values afterwards. A value that fails raises
// ERROR, and the abort of the transaction takes the new constraint row away again.
void AlterDomainAddConstraint(List *names, Node *newConstraint)
{
    Relation typrel;
    TypeName *typeName;
    HeapTuple tup = domain_row_for_alter(names, &typrel, &typeName);
    auto *typTup = (Form_zq_type)GETSTRUCT(tup);
    Oid domainoid = HeapTupleGetOid(tup);

    Constraint *constr = constraint_clause(newConstraint);
    if (constr->contype != CONSTR_CHECK)
        refuse_constraint_kind(constr->contype);

    char *ccbin = domainAddConstraint(domainoid, typTup->typnamespace, typTup->typbasetype,
                                      typTup->typtypmod, constr, NameStr(typTup->typname));
    // The expression is read back from its node text, the same way GetDomainConstraints reads it
    // later, so the scan tests the form that was stored.
    Expr *expr = (Expr *)stringToNode(ccbin);
    ExecutorState *estate = CreateExecutorState();
    ExprState *exprstate = ExecPrepareExpr(expr, estate);
    ExprContext *econtext = GetPerTupleExprContext(estate);

    for_each_domain_value(
        domainoid, econtext, [&](Datum value, bool isNull, Relation rel, int attnum) {
            // Fills the slot that the VALUE placeholder reads. Both fields have to be set before
            // each evaluation, or the expression would still see the previous value.
            econtext->domainValue_datum = value;
            econtext->domainValue_isNull = isNull;
            bool resultNull;
            Datum result = ExecEvalExprSwitchContext(exprstate, econtext, &resultNull, nullptr);
            // A CHECK fails only on false, and a null result passes. For VALUE > 0, a stored -1
            // gives false and is refused, while a stored null gives null and is accepted.
            if (!resultNull && !DatumGetBool(result))
                ereport(ERROR, (errcode(ERRCODE_CHECK_VIOLATION),
                                errmsg("column \"%s\" of table \"%s\" contains "
                                       "values that violate the new constraint",
                                       column_name(rel, attnum), RelationGetRelationName(rel))));
        });
    // Freed only after the last check, since exprstate and econtext were made from this state.
    FreeExecutorState(estate);
    heap_close(typrel, RowExclusiveLock);
}

/* ---- The executor's view ---- */

List *GetDomainConstraints(Oid typeOid)
{
    List *result = NIL;
    bool notNull = false;
    Relation conRel = heap_open(ZQ_CONSTRAINT_RELATION_ID, AccessShareLock);
    // Follows typbasetype from the given type down to the first one that is not a domain and
    // collects the constraints of each level. A type that is no domain at all ends the loop at
    // once and yields an empty list.
    for (;;) {
        HeapTuple tup = SearchSysCache(CACHE_TYPE_BY_OID, ObjectIdGetDatum(typeOid), 0, 0, 0);
        if (!HeapTupleIsValid(tup))
            elog(ERROR, "cache lookup failed for type %u", typeOid);
        auto *typTup = (Form_zq_type)GETSTRUCT(tup);
        if (typTup->typtype != 'd') {
            ReleaseSysCache(tup);
            break;
        }
        // Only noted here, so that several levels with NOT NULL still give a single item.
        if (typTup->typnotnull)
            notNull = true;

        ScanKeyData key;
        ScanKeyInit(&key, Anum_zq_constraint_contypid, 3, F_OIDEQ, ObjectIdGetDatum(typeOid));
        CatalogScanDescriptor scan =
            systable_beginscan(conRel, ZQ_CONSTRAINT_CONTYPID_INDEX_ID, true, SnapshotNow, 1, &key);
        HeapTuple conTup;
        while (HeapTupleIsValid(conTup = systable_getnext(scan))) {
            auto *c = (Form_zq_constraint)GETSTRUCT(conTup);
            if (c->contype != CONSTRAINT_CHECK)
                continue;
            bool isNull;
            Datum val =
                heap_getattr(conTup, Anum_zq_constraint_conbin, RelationGetDescr(conRel), &isNull);
            if (isNull)
                elog(ERROR, "domain \"%s\" constraint \"%s\" has NULL conbin",
                     NameStr(typTup->typname), NameStr(c->conname));
            Expr *check_expr =
                (Expr *)stringToNode(DatumGetCString(DirectFunctionCall1(textout, val)));
            fix_opfuncids((Node *)check_expr);
            DomainConstraintState *r = makeNode<DomainConstraintState>();
            r->constrainttype = 1;
            r->name = pstrdup(NameStr(c->conname));
            r->check_expr = ExecInitExpr(check_expr, nullptr);
            // Each item is put in front, so the CHECKs come out in the reverse of the order they
            // were read in, those of a deeper level first.
            result = lcons(r, result);
        }
        systable_endscan(scan);
        // Has to be read before the release below, because typTup points into the cache row.
        typeOid = typTup->typbasetype;
        ReleaseSysCache(tup);
    }
    heap_close(conRel, AccessShareLock);

    if (notNull) {
        DomainConstraintState *r = makeNode<DomainConstraintState>();
        // This item has no expression, so a reader must look at constrainttype before using
        // check_expr. It is added after the loop because lcons then puts it ahead of the CHECKs.
        r->constrainttype = 0;
        r->name = pstrdup("NOT NULL");
        r->check_expr = nullptr;
        result = lcons(r, result);
    }
    return result;
}
