/*
 * zq_operator rows.  An operator is defined exactly when its oprcode is
 * set; a shell (oprcode 0) reserves an operator that another one names as
 * commutator, negator or sort operator before it exists, and is filled in
 * place (keeping its OID) when it is defined.  Commutator and negator
 * links are made in both directions, but a link already set is never
 * overwritten.
 */
#include "server/catalog/zq_operator.h"

#include <cstring>

#include "server/access/heap/heapam.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/dependency.h"
#include "server/catalog/indexing.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/namespace.h"
#include "server/catalog/syscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/nodes/list.h"
#include "server/nodes/value.h"
#include "server/parser/parse_func.h"
#include "server/parser/parse_oper.h"
#include "server/transam/xact.h"
#include "server/types/name.h"

namespace
{
// Defines operators and ties them to the operators they name. OperatorCreate checks the request,
// looks for a shell with the same signature, resolves the functions and the other operators, and
// writes the row; dependencies and links back from the commutator and negator follow. Inserts and
// full replacements go through store_operator_row, while OperatorUpd edits single link fields.
// Cache lookups do not see what the current command wrote, so CommandCounterIncrement must stand
// between writing a row and fetching it again.
Oid OperatorLookup(struct List *operatorName, Oid leftObjectId, Oid rightObjectId,
                   bool *defined);
Oid OperatorShellMake(const char *operatorName, Oid operatorNamespace, Oid leftTypeId,
                      Oid rightTypeId);
} // namespace

namespace
{

constexpr const char *kOperatorChars = "~!@#^&|`?+-*/%<>=";
/* A name ending in + or - must hold one of these (so that "a*-1" still
 * lexes as "a * -1"). */
constexpr const char *kNonPlusMinusChars = "~!@#^&|`?%";

// A missing left operand gives 'l', a missing right one 'r', and two operands 'b'. Both missing
// would also give 'l', so OperatorCreate refuses that case beforehand.
char operator_kind(Oid leftTypeId, Oid rightTypeId)
{
    if (!OidIsValid(leftTypeId))
        return 'l';
    return OidIsValid(rightTypeId) ? 'b' : 'r';
}

/* A row with the name, schema, owner, kind and operand types; the rest 0
 * (a shell). */
void init_operator_row(FormData_zq_operator *row, const char *operatorName,
                       Oid operatorNamespace, Oid leftTypeId, Oid rightTypeId)
{
    // Zero is what marks a field as unset: OperatorUpd, makeOperatorDependencies and the test for
    // a defined operator all rely on it.
    memset(row, 0, sizeof(*row));
    namestrcpy(&row->oprname, operatorName);
    row->oprnamespace = operatorNamespace;
    row->oprowner = GetUserId();
    row->oprkind = operator_kind(leftTypeId, rightTypeId);
    row->oprleft = leftTypeId;
    row->oprright = rightTypeId;
}

void check_name(const char *operatorName)
{
    if (!validOperatorName(operatorName))
        ereport(ERROR, (errcode(ERRCODE_INVALID_NAME),
                        errmsg("\"%s\" is not a valid operator name", operatorName)));
}

/* Inserts or replaces (keeping the OID of *replaceOid when valid) the row. */
Oid store_operator_row(const FormData_zq_operator *row, Oid replaceOid)
{
    Relation rel = heap_open(ZQ_OPERATOR_RELATION_ID, RowExclusiveLock);
    // The struct itself becomes the tuple's data, so its layout must match the catalog's columns.
    HeapTuple tup = heap_addheader(Natts_zq_operator, true, sizeof(FormData_zq_operator),
                                   (void *)row);
    if (OidIsValid(replaceOid)) {
        // The cached row supplies the t_self to replace. It must be the latest version, so a row
        // written earlier in the same command needs a CommandCounterIncrement before it can be
        // replaced.
        HeapTuple old = SearchSysCache(CACHE_OPER_BY_OID, ObjectIdGetDatum(replaceOid), 0, 0, 0);
        if (!HeapTupleIsValid(old))
            elog(ERROR, "cache lookup failed for operator %u", replaceOid);
        HeapTupleSetOid(tup, replaceOid);
        simple_heap_update(rel, &old->t_self, tup);
        ReleaseSysCache(old);
    } else {
        simple_heap_insert(rel, tup);
    }
    CatalogUpdateIndexes(rel, tup);
    // Works for both branches: the insert has put the new OID into the tuple, the update path set
    // it above.
    Oid oid = HeapTupleGetOid(tup);
    heap_freetuple(tup);
    heap_close(rel, RowExclusiveLock);
    return oid;
}

// Rebuilds the edges from nothing. A shell being filled in already has some, and recording does
// not merge duplicates, so the old ones go first. Commutator, negator and sort operators are not
// among the references, so two operators that name each other do not form a dependency cycle.
void makeOperatorDependencies(Oid oprOid, const FormData_zq_operator *oper)
{
    ObjectAddress myself = {ZQ_OPERATOR_RELATION_ID, oprOid, 0};
    deleteDependencyRecordsFor(ZQ_OPERATOR_RELATION_ID, oprOid);
    deleteSharedDependencyRecordsFor(ZQ_OPERATOR_RELATION_ID, oprOid);
    const struct {
        Oid classId, objectId;
    } refs[] = {{ZQ_NAMESPACE_RELATION_ID, oper->oprnamespace},
                {ZQ_TYPE_RELATION_ID, oper->oprleft},
                {ZQ_TYPE_RELATION_ID, oper->oprright},
                {ZQ_TYPE_RELATION_ID, oper->oprresult},
                {ZQ_PROC_RELATION_ID, oper->oprcode},
                {ZQ_PROC_RELATION_ID, oper->oprrest},
                {ZQ_PROC_RELATION_ID, oper->oprjoin}};
    for (const auto &r : refs) {
        // A shell has no result type or functions yet, and a unary operator lacks one operand
        // type.
        if (!OidIsValid(r.objectId))
            continue;
        ObjectAddress referenced = {r.classId, r.objectId, 0};
        recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
    }
    recordDependencyOnOwner(ZQ_OPERATOR_RELATION_ID, oprOid, oper->oprowner);
}

/* The operator another one names, made as a shell when it does not exist
 * yet; 0 for the operator itself named as its own commutator. */
Oid get_other_operator(List *otherOp, Oid otherLeftTypeId, Oid otherRightTypeId,
                       const char *operatorName, Oid operatorNamespace, Oid leftTypeId,
                       Oid rightTypeId, bool isCommutator)
{
    bool defined;
    Oid other = OperatorLookup(otherOp, otherLeftTypeId, otherRightTypeId, &defined);
    // An existing operator is taken whether it is defined or still a shell.
    if (OidIsValid(other))
        return other;
    char *otherName;
    Oid otherNamespace = QualifiedNameGetCreationNamespace(otherOp, &otherName);
    // Reached when the lookup found nothing, so a full match of name, schema and operands means
    // the operator being created. For = on (int4, int4) the swapped operands are the same pair, so
    // naming = as commutator is a self reference. For = on (int4, int8) the commutator is = on
    // (int8, int4), a different operator, and gets a shell.
    if (strcmp(otherName, operatorName) == 0 && otherNamespace == operatorNamespace &&
        otherLeftTypeId == leftTypeId && otherRightTypeId == rightTypeId) {
        if (!isCommutator)
            ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                            errmsg("operator cannot be its own negator or sort operator")));
        return InvalidOid;
    }
    /* The CREATE privilege on that schema comes with privileges. */
    return OperatorShellMake(otherName, otherNamespace, otherLeftTypeId, otherRightTypeId);
}

/* Sets the commutator's oprcom and the negator's oprnegate to the new
 * operator where they are still 0. */
void OperatorUpd(Oid baseId, Oid commId, Oid negId)
{
    // Makes the new operator and any shells created for it visible; without this the lookups below
    // would miss a new shell and silently leave it unlinked.
    CommandCounterIncrement();
    Relation rel = heap_open(ZQ_OPERATOR_RELATION_ID, RowExclusiveLock);
    auto link = [rel, baseId](Oid target, bool setCom, bool setNeg) {
        if (!OidIsValid(target))
            return;
        // A private copy, because the link fields are changed in it and cached tuples are shared.
        HeapTuple tup = SearchSysCacheCopy(CACHE_OPER_BY_OID, ObjectIdGetDatum(target), 0, 0, 0);
        if (!HeapTupleIsValid(tup))
            return;
        auto *form = (Form_zq_operator)GETSTRUCT(tup);
        bool changed = false;
        if (setCom && !OidIsValid(form->oprcom)) {
            form->oprcom = baseId;
            changed = true;
        }
        if (setNeg && !OidIsValid(form->oprnegate)) {
            form->oprnegate = baseId;
            changed = true;
        }
        // A row whose links were already set is not rewritten.
        if (changed) {
            simple_heap_update(rel, &tup->t_self, tup);
            CatalogUpdateIndexes(rel, tup);
        }
        heap_freetuple(tup);
    };
    // When one operator is both commutator and negator, both links go into a single update of its
    // row.
    if (OidIsValid(commId) && commId == negId) {
        link(commId, true, true);
    } else {
        link(commId, true, false);
        /* The commutator's row may have changed: see it before the next. */
        CommandCounterIncrement();
        link(negId, false, true);
    }
    heap_close(rel, RowExclusiveLock);
}

} // namespace

// Accepts names made of operator characters that cannot be read as a comment start. For a trailing
// + or -, "@-" passes because of the @, "*-" is refused, and a lone "+" passes because the rule
// needs more than one character. The name must be shorter than NAMEDATALEN to leave room for its
// terminator.
bool validOperatorName(const char *name)
{
    size_t len = strlen(name);
    if (len == 0 || len >= NAMEDATALEN)
        return false;
    if (strspn(name, kOperatorChars) != len)
        return false;
    if (strstr(name, "/*") != nullptr || strstr(name, "--") != nullptr)
        return false;
    if (len > 1 && (name[len - 1] == '+' || name[len - 1] == '-') &&
        strcspn(name, kNonPlusMinusChars) == len)
        return false;
    return strcmp(name, "!=") != 0;
}

// Exact lookup in one schema, with three outcomes: 0 with defined false when there is no row, an
// OID with defined false for a shell, and an OID with defined true for a complete operator.
Oid OperatorGet(const char *operatorName, Oid operatorNamespace, Oid leftObjectId,
                Oid rightObjectId, bool *defined)
{
    HeapTuple tup = SearchSysCache(CACHE_OPER_BY_NAME_ARGS_NSP, CStringGetDatum(operatorName),
                                   ObjectIdGetDatum(leftObjectId),
                                   ObjectIdGetDatum(rightObjectId),
                                   ObjectIdGetDatum(operatorNamespace));
    *defined = false;
    if (!HeapTupleIsValid(tup))
        return InvalidOid;
    *defined = OidIsValid(((Form_zq_operator)GETSTRUCT(tup))->oprcode);
    Oid oid = HeapTupleGetOid(tup);
    ReleaseSysCache(tup);
    return oid;
}

namespace
{

/* The same through the search path for a possibly qualified name. */
Oid OperatorLookup(List *operatorName, Oid leftObjectId, Oid rightObjectId, bool *defined)
{
    // defined is false both for no operator and for a shell, so callers tell the two apart by the
    // returned OID.
    Oid oid = LookupOperName(operatorName, leftObjectId, rightObjectId, true);
    *defined = OidIsValid(oid) && OidIsValid(get_opcode(oid));
    return oid;
}

/* A shell row reserving the operator; its OID. */
Oid OperatorShellMake(const char *operatorName, Oid operatorNamespace, Oid leftTypeId,
                      Oid rightTypeId)
{
    // This name comes from a commutator, negator or sort clause and has not passed the check
    // OperatorCreate makes on its own name.
    check_name(operatorName);
    FormData_zq_operator row;
    init_operator_row(&row, operatorName, operatorNamespace, leftTypeId, rightTypeId);
    Oid oid = store_operator_row(&row, InvalidOid);
    makeOperatorDependencies(oid, &row);
    return oid;
}

} // namespace

void OperatorCreate(const char *operatorName, Oid operatorNamespace, Oid leftTypeId,
                    Oid rightTypeId, List *procedureName, List *commutatorName,
                    List *negatorName, List *restrictionName, List *joinName, bool canHash,
                    List *leftSortName, List *rightSortName, List *ltCompareName,
                    List *gtCompareName)
{
    check_name(operatorName);
    if (!OidIsValid(leftTypeId) && !OidIsValid(rightTypeId))
        ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                        errmsg("at least one of leftarg or rightarg must be specified")));
    // The tests form one chain, so the first clause that does not fit a unary operator decides the
    // message. A negator and a restriction function remain allowed.
    if (!(OidIsValid(leftTypeId) && OidIsValid(rightTypeId))) {
        const char *refused = nullptr;
        if (commutatorName != NIL)
            refused = "only binary operators can have commutators";
        else if (joinName != NIL)
            refused = "only binary operators can have join selectivity";
        else if (canHash)
            refused = "only binary operators can hash";
        else if (leftSortName != NIL || rightSortName != NIL || ltCompareName != NIL ||
                 gtCompareName != NIL)
            refused = "only binary operators can merge join";
        if (refused != nullptr)
            ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION), errmsg("%s", refused)));
    }

    bool defined;
    // A shell leaves its OID here with defined false, and the store below then fills that row.
    // With no row the OID is 0 and the store inserts.
    Oid operatorObjectId =
        OperatorGet(operatorName, operatorNamespace, leftTypeId, rightTypeId, &defined);
    if (defined)
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_FUNCTION),
                        errmsg("operator %s already exists", operatorName)));

    // The operand types are packed from the front: with no left operand and int4 on the right,
    // typeId[0] is int4 and nargs is 1.
    Oid typeId[2];
    int nargs = 0;
    if (OidIsValid(leftTypeId))
        typeId[nargs++] = leftTypeId;
    if (OidIsValid(rightTypeId))
        typeId[nargs++] = rightTypeId;
    Oid procOid = LookupFuncName(procedureName, nargs, typeId, false);

    FormData_zq_operator row;
    init_operator_row(&row, operatorName, operatorNamespace, leftTypeId, rightTypeId);
    row.oprcanhash = canHash;
    // The result type is not given by the caller; it follows from the function.
    row.oprresult = get_func_rettype(procOid);
    row.oprcode = procOid;
    if (restrictionName != NIL) {
        const Oid restArgs[4] = {INTERNALOID, OIDOID, INTERNALOID, INT4OID};
        row.oprrest = LookupFuncName(restrictionName, 4, restArgs, false);
    }
    if (joinName != NIL) {
        const Oid joinArgs[4] = {INTERNALOID, OIDOID, INTERNALOID, INT2OID};
        row.oprjoin = LookupFuncName(joinName, 4, joinArgs, false);
    }

    bool selfCommutator = false;
    // Each entry pairs a named operator with the operand types it must have and the field that
    // receives its OID. The commutator takes the operands swapped; the sort operators compare one
    // side's type with itself.
    const struct {
        List *name;
        Oid left, right;
        Oid *field;
        bool isCommutator;
    } others[] = {
        {commutatorName, rightTypeId, leftTypeId, &row.oprcom, true},
        {negatorName, leftTypeId, rightTypeId, &row.oprnegate, false},
        {leftSortName, leftTypeId, leftTypeId, &row.oprlsortop, false},
        {rightSortName, rightTypeId, rightTypeId, &row.oprrsortop, false},
        {ltCompareName, leftTypeId, rightTypeId, &row.oprltcmpop, false},
        {gtCompareName, leftTypeId, rightTypeId, &row.oprgtcmpop, false},
    };
    for (const auto &o : others) {
        if (o.name == NIL)
            continue;
        *o.field = get_other_operator(o.name, o.left, o.right, operatorName, operatorNamespace,
                                      leftTypeId, rightTypeId, o.isCommutator);
        // Just the commutator entry can come back as 0, which means the operator named itself. Its
        // OID may not exist yet, so the link is set after the first store.
        selfCommutator |= o.isCommutator && !OidIsValid(*o.field);
    }

    operatorObjectId = store_operator_row(&row, operatorObjectId);
    if (selfCommutator) {
        /* Its own commutator: the row must exist to name itself. */
        CommandCounterIncrement();
        row.oprcom = operatorObjectId;
        store_operator_row(&row, operatorObjectId);
    }
    // Runs after the last store, and row then holds the final values. Edges left from a shell are
    // replaced.
    makeOperatorDependencies(operatorObjectId, &row);
    // Sort and comparison operators get no link back. For a self commutator 0 is passed, as its
    // oprcom has just been stored.
    if (OidIsValid(row.oprcom) || OidIsValid(row.oprnegate))
        OperatorUpd(operatorObjectId, selfCommutator ? InvalidOid : row.oprcom, row.oprnegate);
}
