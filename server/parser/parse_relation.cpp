/*
 * The range table and the name spaces of a query level.
 *
 * Invariants: every entry has an eref whose colnames holds one name per
 * column (a relation's dropped columns as "", which no identifier equals;
 * a join's dropped columns are null constants among its alias
 * expressions).  An entry's range-table index is its 1-based position in
 * its level's rangeTable; a column found n levels out is a Var with
 * varlevelsup n.  A function entry's column definition list holds its
 * types as OIDs (resolved once, when the FROM item was analysed), never as
 * names.  Relations opened to build entries are closed before returning
 * with their locks kept to transaction end.
 */
#include "server/parser/parse_relation.h"

#include <cstring>

#include "server/access/common/tupdesc.h"
#include "server/access/heap/heapam.h"
#include "server/catalog/catalog_ids.h"
#include "server/catalog/heap.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/namespace.h"
#include "server/catalog/syscache.h"
#include "server/catalog/typcache.h"
#include "server/foundation/elog.h"
#include "server/nodes/list.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/value.h"
#include "server/parser/parse_expr.h"
#include "server/parser/parse_type.h"
#include "server/parser/parser.h"
#include "server/storage/lmgr/lock.h"
#include "server/types/format_type.h"

namespace
{

// The privilege bit set on a relation entry when it is built, and set again when one of its
// columns is referenced.
constexpr AclMode ACL_SELECT_BIT = 2;

/* The entry's column names, as a C string at a 1-based position, or null. */
const char *eref_colname(RangeTblEntry *rte, int attnum)
{
    // System columns (negative numbers), 0 and positions beyond the list all give null, which
    // callers use as the sign to fall back to another name or report an error. Position 1 is list
    // element 0.
    if (attnum < 1 || attnum > list_length(rte->eref->colnames))
        return nullptr;
    return strVal(list_nth(rte->eref->colnames, attnum - 1));
}

// Finds an entry of this level by the name visible in the query, which is the alias if there is
// one. The scan goes on after a match, because a second entry of the same name makes the reference
// ambiguous.
RangeTblEntry *scanNameSpaceForRefname(ParseState *pstate, const char *refname)
{
    RangeTblEntry *result = nullptr;
    ListCell *lc;
    foreach (lc, pstate->relNamespace) {
        RangeTblEntry *rte = (RangeTblEntry *)lfirst(lc);
        if (strcmp(rte->eref->aliasname, refname) != 0)
            continue;
        if (result != nullptr)
            ereport(ERROR, (errcode(ERRCODE_AMBIGUOUS_ALIAS),
                            errmsg("table reference \"%s\" is ambiguous", refname)));
        result = rte;
    }
    return result;
}

// Used for schema-qualified names. An entry with an alias is skipped even if it is the same table,
// since the alias hides the table's own name: after FROM s.emp e, the reference s.emp does not
// find it.
RangeTblEntry *scanNameSpaceForRelid(ParseState *pstate, Oid relid)
{
    RangeTblEntry *result = nullptr;
    ListCell *lc;
    foreach (lc, pstate->relNamespace) {
        RangeTblEntry *rte = (RangeTblEntry *)lfirst(lc);
        if (rte->rtekind != RTE_RELATION || rte->relid != relid || rte->alias != nullptr)
            continue;
        if (result != nullptr)
            ereport(ERROR, (errcode(ERRCODE_AMBIGUOUS_ALIAS),
                            errmsg("table reference %u is ambiguous", relid)));
        result = rte;
    }
    return result;
}

/* Rebuilds the user alias's column list and fills eref->colnames from the
 * row descriptor (dropped columns named ""). */
void buildRelationAliases(TupleDesc tupdesc, Alias *alias, Alias *eref)
{
    // The user's aliases count live columns only, while attribute numbers count dropped ones too,
    // so both lists are rebuilt by attribute position. For columns a, (dropped), c, d and aliases
    // (x, y), alias->colnames becomes (x, "", y) and eref->colnames becomes (x, "", y, d).
    ListCell *aliaslc = alias != nullptr ? list_head(alias->colnames) : nullptr;
    int numaliases = alias != nullptr ? list_length(alias->colnames) : 0;
    List *newaliases = NIL;
    int live = 0;
    for (int varattno = 0; varattno < tupdesc->natts; varattno++) {
        Form_zq_attribute attr = tupdesc->attrs[varattno];
        Value *attrname;
        if (attr->attisdropped) {
            attrname = makeString(pstrdup(""));
            // A placeholder goes into the alias list only while aliases remain to be placed; later
            // positions need none, because nothing after them is aliased.
            if (aliaslc != nullptr)
                newaliases = lappend(newaliases, attrname);
        } else {
            live++;
            if (aliaslc != nullptr) {
                attrname = (Value *)lfirst(aliaslc);
                aliaslc = lnext(aliaslc);
                newaliases = lappend(newaliases, attrname);
            } else {
                attrname = makeString(pstrdup(NameStr(attr->attname)));
            }
        }
        eref->colnames = lappend(eref->colnames, attrname);
    }
    // An alias left over means more were given than there are live columns. The message counts
    // live columns, as dropped ones are invisible to the user.
    if (aliaslc != nullptr)
        ereport(ERROR, (errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
                        errmsg("table \"%s\" has %d columns available but %d columns specified",
                               eref->aliasname, live, numaliases)));
    // The rebuilt list replaces the caller's, so the Alias passed in is changed and must not be
    // reused for another entry.
    if (alias != nullptr)
        alias->colnames = newaliases;
}

/* Sets the flags of an entry that is not a relation (no inheritance, no
 * privileges of its own to check) and appends it to the range table. */
RangeTblEntry *append_rte(ParseState *pstate, RangeTblEntry *rte, bool inFromCl)
{
    rte->inh = false;
    rte->inFromCl = inFromCl;
    rte->requiredPerms = 0;
    rte->checkAsUser = InvalidOid;
    // A null pstate builds a free-standing entry that belongs to no range table.
    if (pstate != nullptr)
        pstate->rangeTable = lappend(pstate->rangeTable, rte);
    return rte;
}

/* Fills the parts of a relation entry common to the two ways of adding one. */
RangeTblEntry *finish_relation_rte(ParseState *pstate, RangeTblEntry *rte, Relation rel,
                                   const char *refname, bool inh, bool inFromCl)
{
    rte->rtekind = RTE_RELATION;
    rte->relid = RelationGetRelid(rel);
    rte->eref = makeAlias(refname, NIL);
    // eref must exist before this call, which appends to its colnames and uses its aliasname in
    // the error text. rte->alias has to be set by the caller beforehand.
    buildRelationAliases(RelationGetDescr(rel), rte->alias, rte->eref);
    rte->inh = inh;
    rte->inFromCl = inFromCl;
    // Reading is assumed for each relation entry at the start; a caller that needs other rights
    // changes the field afterwards.
    rte->requiredPerms = ACL_SELECT_BIT;
    rte->checkAsUser = InvalidOid;
    if (pstate != nullptr)
        pstate->rangeTable = lappend(pstate->rangeTable, rte);
    return rte;
}

/* The report on a reference to a table that is not in FROM. */
void warnAutoRange(ParseState *pstate, RangeVar *relation)
{
    // A table that does not exist gives InvalidOid here instead of an error, and the search below
    // then compares names only.
    Oid relId = RangeVarGetRelid(relation, true);
    RangeTblEntry *rte = nullptr;
    // Searches the whole range table of each level, not the name spaces, to find an entry that
    // exists but cannot be referenced from here. The nearest level wins.
    for (ParseState *ps = pstate; ps != nullptr && rte == nullptr; ps = ps->parentState) {
        ListCell *lc;
        foreach (lc, ps->rangeTable) {
            RangeTblEntry *cand = (RangeTblEntry *)lfirst(lc);
            if ((cand->rtekind == RTE_RELATION && OidIsValid(relId) && cand->relid == relId) ||
                strcmp(cand->eref->aliasname, relation->relname) == 0) {
                rte = cand;
                break;
            }
        }
    }
    const char *badAlias = nullptr;
    // Covers FROM emp e with a reference to emp.x: the entry is found by its OID, its visible name
    // e differs from emp, and e is worth suggesting.
    if (rte != nullptr && rte->alias != nullptr &&
        strcmp(rte->eref->aliasname, relation->relname) != 0) {
        int sublevels_up;
        // The alias is suggested only if it leads back to this very entry from the current level;
        // otherwise the hint would name something that cannot be used. A non-null sublevels_up is
        // what makes the search include the outer levels.
        if (refnameRangeTblEntry(pstate, nullptr, rte->eref->aliasname, &sublevels_up) == rte)
            badAlias = rte->eref->aliasname;
    }
    bool inSubquery = pstate->parentState != nullptr;
    // Each path in this block raises ERROR, so callers go on to add an entry only when
    // add_missing_from is set.
    if (!add_missing_from) {
        if (rte != nullptr) {
            if (badAlias != nullptr)
                ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE),
                                errmsg("invalid reference to FROM-clause entry for table \"%s\"",
                                       relation->relname),
                                errhint("Perhaps you meant to reference the table alias \"%s\".",
                                        badAlias)));
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE),
                            errmsg("invalid reference to FROM-clause entry for table \"%s\"",
                                   relation->relname),
                            errhint("There is an entry for table \"%s\", but it cannot be "
                                    "referenced from this part of the query.",
                                    rte->eref->aliasname)));
        }
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE),
                        errmsg(inSubquery ? "missing FROM-clause entry in subquery for table \"%s\""
                                          : "missing FROM-clause entry for table \"%s\"",
                               relation->relname)));
    }
    // From here on the reports are notices and the function returns, after which addImplicitRTE
    // adds the missing entry.
    const char *fmt = inSubquery ? "adding missing FROM-clause entry in subquery for table \"%s\""
                                 : "adding missing FROM-clause entry for table \"%s\"";
    if (badAlias != nullptr)
        ereport(NOTICE,
                (errcode(ERRCODE_UNDEFINED_TABLE), errmsg(fmt, relation->relname),
                 errhint("Perhaps you meant to reference the table alias \"%s\".", badAlias)));
    else if (rte != nullptr)
        ereport(NOTICE, (errcode(ERRCODE_UNDEFINED_TABLE), errmsg(fmt, relation->relname),
                         errhint("There is an entry for table \"%s\", but it cannot be "
                                 "referenced from this part of the query.",
                                 rte->eref->aliasname)));
    else
        ereport(NOTICE, (errcode(ERRCODE_UNDEFINED_TABLE), errmsg(fmt, relation->relname)));
}

/* How a function in FROM returns its rows. */
enum class FuncResult { Scalar, Composite, Record, Other };

// Decides from the result type alone how many columns a function in FROM yields and where their
// description lives: the row type, the single value, or the column definition list.
FuncResult classify_function_result(Oid type)
{
    // Tested before the type's kind so that "record" gets a class of its own, since its columns
    // are known only from the query.
    if (type == RECORDOID)
        return FuncResult::Record;
    switch (get_typtype(type)) {
    case 'c':
        return FuncResult::Composite;
    case 'b':
    case 'd':
        return FuncResult::Scalar;
    default:
        return FuncResult::Other;
    }
}

/* The type of a column of a function entry's column definition list,
 * taken as stored: the list was resolved when the entry was made. */
Oid coldef_type(const ColumnDef *colDef)
{
    // An entry whose definition list still held a type name would break the rule that types are
    // resolved once; the assertion catches that.
    Assert(colDef->typename_->names == NIL && OidIsValid(colDef->typename_->typeid_));
    return colDef->typename_->typeid_;
}

/* Columns of a row descriptor as names and Vars (relations and composite
 * function results). */
void expand_tupdesc(TupleDesc tupdesc, RangeTblEntry *rte, int rtindex, int sublevels_up,
                    bool include_dropped, List **colnames, List **colvars)
{
    // Names and variables are appended in step, so when both lists are wanted, element n of each
    // describes the same column. Either output may be null.
    for (int varattno = 0; varattno < tupdesc->natts; varattno++) {
        Form_zq_attribute attr = tupdesc->attrs[varattno];
        if (attr->attisdropped) {
            if (!include_dropped)
                continue;
            // With include_dropped the lists keep one element per attribute position; the empty
            // name and the null constant hold the place of the dropped column.
            if (colnames != nullptr)
                *colnames = lappend(*colnames, makeString(pstrdup("")));
            if (colvars != nullptr)
                *colvars = lappend(*colvars, makeNullConst(INT4OID));
            continue;
        }
        if (colnames != nullptr) {
            // The entry's own name comes first, so user aliases show up in the expansion. The name
            // from the row descriptor serves when the entry has none at that position.
            const char *label = eref_colname(rte, varattno + 1);
            *colnames = lappend(
                *colnames, makeString(pstrdup(label != nullptr ? label : NameStr(attr->attname))));
        }
        if (colvars != nullptr)
            *colvars = lappend(*colvars, makeVar(rtindex, attr->attnum, attr->atttypid,
                                                 attr->atttypmod, sublevels_up));
    }
}

/* The zq_attribute row of a column of a relation (caller releases). */
HeapTuple attribute_row(Oid relid, AttrNumber attnum)
{
    // Also serves system columns, which are looked up by their negative numbers. A missing row is
    // an internal error, so the result is never null.
    HeapTuple tp =
        SearchSysCache(CACHE_ATT_BY_NUM, ObjectIdGetDatum(relid), Int16GetDatum(attnum), 0, 0);
    if (!HeapTupleIsValid(tp))
        elog(ERROR, "cache lookup failed for attribute %d of relation %u", attnum, relid);
    return tp;
}

[[noreturn]] void unrecognized_rte(RangeTblEntry *rte)
{
    elog(ERROR, "unrecognized RTE kind: %d", (int)rte->rtekind);
    abort();
}

} // namespace

/* ---- positions ---- */

int RTERangeTablePosn(ParseState *pstate, RangeTblEntry *rte, int *sublevels_up)
{
    // Returns the 1-based position and, through sublevels_up, how many levels out the entry was
    // found. The third entry of the grandparent level gives 3 with *sublevels_up set to 2.
    if (sublevels_up != nullptr)
        *sublevels_up = 0;
    while (pstate != nullptr) {
        int index = 1;
        ListCell *lc;
        foreach (lc, pstate->rangeTable) {
            // Entries are compared by address, so the caller must pass the very node stored in the
            // range table; an equal copy is not found.
            if (lfirst(lc) == rte)
                return index;
            index++;
        }
        // A null sublevels_up restricts the search to the current level, as the distance could not
        // be reported.
        if (sublevels_up == nullptr)
            break;
        pstate = pstate->parentState;
        (*sublevels_up)++;
    }
    elog(ERROR, "RTE not found (internal error)");
    return 0;
}

// The inverse of RTERangeTablePosn. Both numbers must come from a variable that is valid at this
// level, because they are checked by assertions only.
RangeTblEntry *GetRTEByRangeTablePosn(ParseState *pstate, int varno, int sublevels_up)
{
    while (sublevels_up-- > 0) {
        pstate = pstate->parentState;
        Assert(pstate != nullptr);
    }
    Assert(varno > 0 && varno <= list_length(pstate->rangeTable));
    return (RangeTblEntry *)list_nth(pstate->rangeTable, varno - 1);
}

// The entry must already be in the range table of this level or an enclosing one, since the
// variable is built from its position. Type and modifier come from the entry, and a dropped column
// of a relation raises an error there.
Var *make_var(ParseState *pstate, RangeTblEntry *rte, int attrno)
{
    int sublevels_up;
    int vnum = RTERangeTablePosn(pstate, rte, &sublevels_up);
    Oid vartypeid;
    int32 type_mod;
    get_rte_attribute_type(rte, attrno, &vartypeid, &type_mod);
    return makeVar(vnum, attrno, vartypeid, type_mod, sublevels_up);
}

/* ---- names ---- */

RangeTblEntry *refnameRangeTblEntry(ParseState *pstate, const char *schemaname, const char *refname,
                                    int *sublevels_up)
{
    Oid relId = InvalidOid;
    // A schema name turns the search into one by OID. If the schema holds no such table the answer
    // is null at once, without trying refname as an alias.
    if (schemaname != nullptr) {
        Oid namespaceId = LookupExplicitNamespace(schemaname);
        relId = get_relname_relid(refname, namespaceId);
        if (!OidIsValid(relId))
            return nullptr;
    }
    if (sublevels_up != nullptr)
        *sublevels_up = 0;
    while (pstate != nullptr) {
        // Each level is searched completely before the next one out, so an inner table name hides
        // an outer one. Ambiguity is therefore an error only within a single level.
        RangeTblEntry *result = OidIsValid(relId) ? scanNameSpaceForRelid(pstate, relId)
                                                  : scanNameSpaceForRefname(pstate, refname);
        if (result != nullptr)
            return result;
        // Without a place to report the distance only the current level is searched.
        if (sublevels_up == nullptr)
            break;
        (*sublevels_up)++;
        pstate = pstate->parentState;
    }
    return nullptr;
}

// Compares each entry of one list with each entry of the other, as needed when two name spaces are
// about to be merged. Duplicates inside one list are not looked for.
void checkNameSpaceConflicts(ParseState *, List *namespace1, List *namespace2)
{
    ListCell *l1;
    foreach (l1, namespace1) {
        RangeTblEntry *rte1 = (RangeTblEntry *)lfirst(l1);
        ListCell *l2;
        foreach (l2, namespace2) {
            RangeTblEntry *rte2 = (RangeTblEntry *)lfirst(l2);
            // The visible names are compared, so one table may appear twice as long as its aliases
            // differ.
            if (strcmp(rte2->eref->aliasname, rte1->eref->aliasname) != 0)
                continue;
            /* Two tables of one name in different schemas stay apart. */
            if (rte1->rtekind == RTE_RELATION && rte1->alias == nullptr &&
                rte2->rtekind == RTE_RELATION && rte2->alias == nullptr &&
                rte1->relid != rte2->relid)
                continue;
            ereport(ERROR,
                    (errcode(ERRCODE_DUPLICATE_ALIAS),
                     errmsg("table name \"%s\" specified more than once", rte1->eref->aliasname)));
        }
    }
}

// Looks for a column by name in one entry and returns a variable for it, or null. The scan does
// not stop at the first match, because a second column of that name, possible in a join or a
// subquery, must be reported as ambiguous.
Node *scanRTEForColumn(ParseState *pstate, RangeTblEntry *rte, char *colname)
{
    Node *result = nullptr;
    int attnum = 0;
    ListCell *lc;
    foreach (lc, rte->eref->colnames) {
        // Counts each name, including the empty ones of dropped columns, so that it stays equal to
        // the attribute number.
        attnum++;
        if (strcmp(strVal(lfirst(lc)), colname) != 0)
            continue;
        if (result != nullptr)
            ereport(ERROR, (errcode(ERRCODE_AMBIGUOUS_COLUMN),
                            errmsg("column reference \"%s\" is ambiguous", colname)));
        result = (Node *)make_var(pstate, rte, attnum);
        // Finding a column counts as reading it, so the entry asks for the SELECT right even if
        // its caller had cleared the bit.
        rte->requiredPerms |= ACL_SELECT_BIT;
    }
    // User columns and aliases take precedence over system columns, which only relations have.
    if (result != nullptr || rte->rtekind != RTE_RELATION)
        return result;

    /* A system column, when the relation has it. */
    attnum = specialAttNum(colname);
    // Knowing the name is not enough: the catalog must hold a row for this relation, so a system
    // column that this relation lacks counts as not found.
    if (attnum != InvalidAttrNumber &&
        SearchSysCacheExists(CACHE_ATT_BY_NUM, ObjectIdGetDatum(rte->relid), Int16GetDatum(attnum),
                             0, 0)) {
        result = (Node *)make_var(pstate, rte, attnum);
        rte->requiredPerms |= ACL_SELECT_BIT;
    }
    return result;
}

// Resolves an unqualified column name from the innermost level outward. The first level with a
// match ends the search, so an inner column hides an outer one, and two matches in one level are
// an error. With localonly the outer levels are left out.
Node *colNameToVar(ParseState *pstate, char *colname, bool localonly)
{
    ParseState *orig_pstate = pstate;
    for (; pstate != nullptr; pstate = pstate->parentState) {
        Node *result = nullptr;
        ListCell *lc;
        foreach (lc, pstate->varNamespace) {
            // orig_pstate is passed rather than the level being scanned, because the variable's
            // varlevelsup must count from where the reference stands. Passing pstate would give 0
            // for an outer column.
            Node *newresult = scanRTEForColumn(orig_pstate, (RangeTblEntry *)lfirst(lc), colname);
            if (newresult == nullptr)
                continue;
            if (result != nullptr)
                ereport(ERROR, (errcode(ERRCODE_AMBIGUOUS_COLUMN),
                                errmsg("column reference \"%s\" is ambiguous", colname)));
            result = newresult;
        }
        // With localonly the loop ends after the first level, returning null if nothing matched.
        if (result != nullptr || localonly)
            return result;
    }
    return nullptr;
}

Node *qualifiedNameToVar(ParseState *pstate, char *schemaname, char *refname, char *colname,
                         bool implicitRTEOK)
{
    int sublevels_up;
    // The distance itself is not used, since make_var works it out again, but passing a pointer is
    // what opens the outer levels to the search.
    RangeTblEntry *rte = refnameRangeTblEntry(pstate, schemaname, refname, &sublevels_up);
    if (rte == nullptr) {
        if (!implicitRTEOK)
            return nullptr;
        // Either raises an error or returns a new entry of the current level, so rte is not null
        // below. A null result from this function then means that the table was found but the
        // column was not.
        rte = addImplicitRTE(pstate, makeRangeVar(schemaname, refname));
    }
    return scanRTEForColumn(pstate, rte, colname);
}

/* ---- adding entries ---- */

bool isLockedRel(ParseState *pstate, char *refname)
{
    // Enclosing levels are looked at too, so a locking clause on an outer SELECT also affects the
    // relations of its subqueries. Levels without a clause are passed over.
    for (; pstate != nullptr; pstate = pstate->parentState) {
        LockingClause *lc = pstate->lockingClause;
        if (lc == nullptr)
            continue;
        if (lc->lockedRels == NIL)
            return true; /* it applies to every relation of the level */
        ListCell *l;
        foreach (l, lc->lockedRels) {
            Node *item = (Node *)lfirst(l);
            // An item of the list may be a RangeVar or a plain string; in both cases only the bare
            // name is compared.
            const char *name = IsA(item, RangeVar) ? ((RangeVar *)item)->relname : strVal(item);
            if (strcmp(refname, name) == 0)
                return true;
        }
    }
    return false;
}

RangeTblEntry *addRangeTableEntry(ParseState *pstate, RangeVar *relation, Alias *alias, bool inh,
                                  bool inFromCl)
{
    RangeTblEntry *rte = makeNode(RangeTblEntry);
    // The alias, if given, is the name that a locking clause must use: FOR UPDATE OF emp does not
    // match emp e, but FOR UPDATE OF e does.
    char *refname = alias != nullptr ? alias->aliasname : relation->relname;
    rte->alias = alias;
    // The lock is chosen before the table is opened, so a table to be locked gets the stronger
    // mode at once. Taking the weaker one first and raising it later could deadlock with another
    // session doing the same.
    LockMode lockmode = isLockedRel(pstate, refname) ? RowShareLock : AccessShareLock;
    Relation rel = heap_openrv(relation, lockmode);
    finish_relation_rte(pstate, rte, rel, refname, inh, inFromCl);
    // NoLock closes the relation without giving up the lock, so the columns recorded in the entry
    // cannot be altered by others before the transaction ends.
    heap_close(rel, NoLock);
    return rte;
}

// For a relation the caller has already opened and locked. It takes no lock and does not close
// rel, which stays the caller's.
RangeTblEntry *addRangeTableEntryForRelation(ParseState *pstate, Relation rel, Alias *alias,
                                             bool inh, bool inFromCl)
{
    RangeTblEntry *rte = makeNode(RangeTblEntry);
    rte->alias = alias;
    const char *refname = alias != nullptr ? alias->aliasname : RelationGetRelationName(rel);
    return finish_relation_rte(pstate, rte, rel, refname, inh, inFromCl);
}

RangeTblEntry *addRangeTableEntryForSubquery(ParseState *pstate, Query *subquery, Alias *alias,
                                             bool inFromCl)
{
    Assert(alias != nullptr);
    RangeTblEntry *rte = makeNode(RangeTblEntry);
    rte->rtekind = RTE_SUBQUERY;
    rte->relid = InvalidOid;
    rte->subquery = subquery;
    rte->alias = alias;
    // eref is a copy so that filling in names does not alter the user's alias. For s(a) over a
    // select of x, y, z the alias keeps (a) and eref becomes (a, y, z).
    Alias *eref = copyObject(alias);
    int numaliases = list_length(eref->colnames);
    int varattno = 0;
    ListCell *lc;
    foreach (lc, subquery->targetList) {
        TargetEntry *te = (TargetEntry *)lfirst(lc);
        // Junk entries are not visible as columns, so they neither use up an alias nor count as
        // available.
        if (te->resjunk)
            continue;
        varattno++;
        if (varattno > numaliases)
            eref->colnames = lappend(eref->colnames, makeString(pstrdup(te->resname)));
    }
    // Fewer columns than aliases leaves some aliases without a column. This can be told only after
    // the loop, when varattno holds the number of visible columns.
    if (varattno < numaliases)
        ereport(ERROR, (errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
                        errmsg("table \"%s\" has %d columns available but %d columns specified",
                               eref->aliasname, varattno, numaliases)));
    rte->eref = eref;
    return append_rte(pstate, rte, inFromCl);
}

RangeTblEntry *addRangeTableEntryForFunction(ParseState *pstate, char *funcname, Node *funcexpr,
                                             RangeFunction *rangefunc, bool inFromCl)
{
    RangeTblEntry *rte = makeNode(RangeTblEntry);
    Alias *alias = rangefunc->alias;
    List *coldeflist = rangefunc->coldeflist;
    rte->rtekind = RTE_FUNCTION;
    rte->relid = InvalidOid;
    rte->funcexpr = funcexpr;
    rte->coldeflist = coldeflist;
    rte->alias = alias;
    // Without an alias the function's name becomes the table name through which its columns are
    // qualified.
    Alias *eref = makeAlias(alias != nullptr ? alias->aliasname : funcname, NIL);
    rte->eref = eref;

    // Needs an analysed expression, since the result type steers all that follows.
    Oid funcrettype = exprType(funcexpr);
    FuncResult kind = classify_function_result(funcrettype);
    // The two checks make the definition list present exactly when the result is "record", so the
    // Record branches here and in the expansion code can rely on it.
    if (coldeflist != NIL && kind != FuncResult::Record)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("a column definition list is only allowed for functions "
                               "returning \"record\"")));
    if (coldeflist == NIL && kind == FuncResult::Record)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("a column definition list is required for functions returning "
                               "\"record\"")));
    switch (kind) {
    case FuncResult::Composite:
        // Treated like a relation's row type, dropped columns included; a column list in the alias
        // is rebuilt by position as a side effect.
        buildRelationAliases(lookup_rowtype_tupdesc(funcrettype, -1), alias, eref);
        break;
    case FuncResult::Scalar:
        // A scalar function has one column. Called f without an alias it is named f, with AS x it
        // is x, and with AS x(y) it is y.
        if (alias != nullptr && alias->colnames != NIL) {
            if (list_length(alias->colnames) != 1)
                ereport(ERROR,
                        (errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
                         errmsg("too many column aliases specified for function %s", funcname)));
            eref->colnames = copyObject(alias->colnames);
        } else {
            eref->colnames = list_make1(makeString(pstrdup(eref->aliasname)));
        }
        break;
    case FuncResult::Record: {
        ListCell *lc;
        // Names come from the definition list; the loop reads no column aliases.
        foreach (lc, coldeflist)
            eref->colnames =
                lappend(eref->colnames, makeString(pstrdup(((ColumnDef *)lfirst(lc))->colname)));
        break;
    }
    case FuncResult::Other:
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("function \"%s\" in FROM has unsupported return type %s", funcname,
                               format_type_be(funcrettype))));
    }
    return append_rte(pstate, rte, inFromCl);
}

RangeTblEntry *addRangeTableEntryForJoin(ParseState *pstate, List *colnames, JoinType jointype,
                                         List *aliasvars, Alias *alias, bool inFromCl)
{
    RangeTblEntry *rte = makeNode(RangeTblEntry);
    rte->rtekind = RTE_JOIN;
    rte->relid = InvalidOid;
    rte->jointype = jointype;
    // aliasvars must run parallel to colnames, because the expansion and type lookups find a join
    // column's expression by its position.
    rte->joinaliasvars = aliasvars;
    rte->alias = alias;
    // The made-up name goes into eref only. rte->alias stays null, which shows that the user gave
    // none.
    Alias *eref = alias != nullptr ? copyObject(alias) : makeAlias("unnamed_join", NIL);
    int numaliases = list_length(eref->colnames);
    // Aliases replace names from the left and the rest is filled in: colnames (id, a, b) with
    // alias j(k) gives (k, a, b). The tail is copied so that the caller's list is not linked into
    // eref.
    if (numaliases < list_length(colnames))
        eref->colnames = list_concat(eref->colnames, list_copy_tail(colnames, numaliases));
    rte->eref = eref;
    return append_rte(pstate, rte, inFromCl);
}

// Makes an entry already in this level's range table take part in the query. The three flags are
// independent: joining, being usable as a qualifier, and offering its columns to bare names.
void addRTEtoQuery(ParseState *pstate, RangeTblEntry *rte, bool addToJoinList,
                   bool addToRelNameSpace, bool addToVarNameSpace)
{
    if (addToJoinList) {
        RangeTblRef *rtr = makeNode(RangeTblRef);
        // A null third argument limits the search to this level, so adding an entry to the join
        // list before it is in this range table is an error.
        rtr->rtindex = RTERangeTablePosn(pstate, rte, nullptr);
        pstate->joinList = lappend(pstate->joinList, rtr);
    }
    if (addToRelNameSpace)
        pstate->relNamespace = lappend(pstate->relNamespace, rte);
    if (addToVarNameSpace)
        pstate->varNamespace = lappend(pstate->varNamespace, rte);
}

RangeTblEntry *addImplicitRTE(ParseState *pstate, RangeVar *relation)
{
    // Must come first: when missing entries are not allowed it raises the error, and nothing is
    // added.
    warnAutoRange(pstate, relation);
    RangeTblEntry *rte = addRangeTableEntry(pstate, relation, nullptr, false, true);
    // The new table is joined and may qualify names, but is kept out of varNamespace. Otherwise a
    // table mentioned once as t.x would start to capture unqualified names or make them ambiguous.
    addRTEtoQuery(pstate, rte, true, true, false);
    return rte;
}

/* ---- expansion ---- */

void expandRTE(RangeTblEntry *rte, int rtindex, int sublevels_up, bool include_dropped,
               List **colnames, List **colvars)
{
    // Requested outputs are emptied first, so anything the caller had in them is dropped, not
    // appended to. Passing null for one of them skips that work.
    if (colnames != nullptr)
        *colnames = NIL;
    if (colvars != nullptr)
        *colvars = NIL;

    switch (rte->rtekind) {
    case RTE_RELATION: {
        // The row descriptor is read afresh, so columns dropped since the entry was built are
        // recognised. The lock taken here is released again at the close.
        Relation rel = relation_open(rte->relid, AccessShareLock);
        expand_tupdesc(RelationGetDescr(rel), rte, rtindex, sublevels_up, include_dropped, colnames,
                       colvars);
        relation_close(rel, AccessShareLock);
        break;
    }
    case RTE_SUBQUERY: {
        int varattno = 0;
        ListCell *lc;
        // eref has one name per visible column while the target list may contain junk entries, so
        // the name pointer advances only past the junk test.
        ListCell *aliasp = list_head(rte->eref->colnames);
        foreach (lc, rte->subquery->targetList) {
            TargetEntry *te = (TargetEntry *)lfirst(lc);
            if (te->resjunk)
                continue;
            varattno++;
            Assert(aliasp != nullptr);
            if (colnames != nullptr)
                *colnames = lappend(*colnames, makeString(pstrdup(strVal(lfirst(aliasp)))));
            aliasp = lnext(aliasp);
            if (colvars != nullptr)
                *colvars = lappend(*colvars, makeVar(rtindex, varattno, exprType((Node *)te->expr),
                                                     exprTypmod((Node *)te->expr), sublevels_up));
        }
        break;
    }
    case RTE_FUNCTION: {
        Oid funcrettype = exprType(rte->funcexpr);
        switch (classify_function_result(funcrettype)) {
        case FuncResult::Composite:
            expand_tupdesc(lookup_rowtype_tupdesc(funcrettype, -1), rte, rtindex, sublevels_up,
                           include_dropped, colnames, colvars);
            break;
        case FuncResult::Scalar:
            // The single column is always number 1 and has no type modifier, hence -1.
            if (colnames != nullptr)
                *colnames = list_make1(copyObject(linitial(rte->eref->colnames)));
            if (colvars != nullptr)
                *colvars = list_make1(makeVar(rtindex, 1, funcrettype, -1, sublevels_up));
            break;
        case FuncResult::Record: {
            int attnum = 0;
            ListCell *lc;
            // Names and types both come from the definition list, whose order gives the attribute
            // numbers.
            foreach (lc, rte->coldeflist) {
                ColumnDef *colDef = (ColumnDef *)lfirst(lc);
                attnum++;
                if (colnames != nullptr)
                    *colnames = lappend(*colnames, makeString(pstrdup(colDef->colname)));
                if (colvars != nullptr)
                    *colvars = lappend(*colvars, makeVar(rtindex, attnum, coldef_type(colDef),
                                                         colDef->typename_->typmod, sublevels_up));
            }
            break;
        }
        case FuncResult::Other:
            elog(ERROR, "function in FROM has unsupported return type");
        }
        break;
    }
    case RTE_JOIN: {
        int varattno = 0;
        ListCell *colname;
        ListCell *aliasvar;
        forboth(colname, rte->eref->colnames, aliasvar, rte->joinaliasvars)
        {
            Node *avar = (Node *)lfirst(aliasvar);
            // Counted before the dropped-column test, so later columns keep their numbers: if the
            // second of three is dropped, the variables are 1 and 3.
            varattno++;
            if (IsA(avar, Const)) {
                /* a column dropped since the entry was stored */
                if (!include_dropped)
                    continue;
                if (colnames != nullptr)
                    *colnames = lappend(*colnames, makeString(pstrdup("")));
                // The stored null constant is copied, so that changing the returned list leaves
                // the entry's own expression untouched.
                if (colvars != nullptr)
                    *colvars = lappend(*colvars, copyObject(avar));
                continue;
            }
            if (colnames != nullptr)
                *colnames = lappend(*colnames, makeString(pstrdup(strVal(lfirst(colname)))));
            if (colvars != nullptr)
                *colvars = lappend(*colvars, makeVar(rtindex, varattno, exprType(avar),
                                                     exprTypmod(avar), sublevels_up));
        }
        break;
    }
    default:
        unrecognized_rte(rte);
    }
}

// Turns the visible columns of an entry into target list items, as needed for a "*". Dropped
// columns are left out, so the two lists have equal length and can be walked together.
List *expandRelAttrs(ParseState *pstate, RangeTblEntry *rte, int rtindex, int sublevels_up)
{
    List *names;
    List *vars;
    expandRTE(rte, rtindex, sublevels_up, false, &names, &vars);
    List *te_list = NIL;
    ListCell *name;
    ListCell *var;
    forboth(name, names, var, vars)
    {
        // Numbering continues from the level's counter and advances it: with nextResno at 3, two
        // columns get 3 and 4 and the counter is left at 5. Calls must therefore follow the order
        // of the output columns.
        TargetEntry *te = makeTargetEntry((Expr *)lfirst(var), (AttrNumber)pstate->nextResno++,
                                          strVal(lfirst(name)), false);
        te_list = lappend(te_list, te);
    }
    return te_list;
}

/* ---- column facts ---- */

char *get_rte_attribute_name(RangeTblEntry *rte, AttrNumber attnum)
{
    // Attribute number 0 stands for the whole row.
    if (attnum == InvalidAttrNumber)
        return pstrdup("*");
    // Only aliases written by the user are taken here, so a relation without them goes on to the
    // catalog.
    if (rte->alias != nullptr && attnum > 0 && attnum <= list_length(rte->alias->colnames))
        return strVal(list_nth(rte->alias->colnames, attnum - 1));
    // The catalog gives the column's present name, whereas eref holds the one from when the entry
    // was built; after a rename the two differ. System columns are also named this way.
    if (rte->rtekind == RTE_RELATION)
        return get_relid_attribute_name(rte->relid, attnum);
    if (const char *name = eref_colname(rte, attnum); name != nullptr)
        return pstrdup(name);
    elog(ERROR, "invalid attnum %d for rangetable entry %s", attnum, rte->eref->aliasname);
    return nullptr;
}

// Fills both outputs or raises an error; neither pointer may be null. The meaning of attnum
// depends on the kind of entry: a catalog number, a target list number, or a position in a list.
void get_rte_attribute_type(RangeTblEntry *rte, AttrNumber attnum, Oid *vartype, int32 *vartypmod)
{
    switch (rte->rtekind) {
    case RTE_RELATION: {
        HeapTuple tp = attribute_row(rte->relid, attnum);
        auto *att = (Form_zq_attribute)GETSTRUCT(tp);
        if (att->attisdropped)
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                            errmsg("column \"%s\" of relation \"%s\" does not exist",
                                   NameStr(att->attname), get_rel_name(rte->relid))));
        *vartype = att->atttypid;
        *vartypmod = att->atttypmod;
        // The values have been copied out by now, so the entry may go.
        ReleaseSysCache(tp);
        return;
    }
    case RTE_SUBQUERY: {
        // Searched by resno instead of position. A junk item has a number too, but is not a column
        // of the subquery and is rejected.
        TargetEntry *te = get_tle_by_resno(rte->subquery->targetList, attnum);
        if (te == nullptr || te->resjunk)
            elog(ERROR, "subquery %s does not have attribute %d", rte->eref->aliasname, attnum);
        *vartype = exprType((Node *)te->expr);
        *vartypmod = exprTypmod((Node *)te->expr);
        return;
    }
    case RTE_FUNCTION: {
        Oid funcrettype = exprType(rte->funcexpr);
        switch (classify_function_result(funcrettype)) {
        case FuncResult::Composite: {
            TupleDesc tupdesc = lookup_rowtype_tupdesc(funcrettype, -1);
            if (attnum < 1 || attnum > tupdesc->natts)
                ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                                errmsg("column %d of relation \"%s\" does not exist", attnum,
                                       rte->eref->aliasname)));
            // Attribute numbers start at 1 and the array at 0; the range test above makes this
            // access valid.
            Form_zq_attribute att = tupdesc->attrs[attnum - 1];
            if (att->attisdropped)
                ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                                errmsg("column \"%s\" of relation \"%s\" does not exist",
                                       NameStr(att->attname), rte->eref->aliasname)));
            *vartype = att->atttypid;
            *vartypmod = att->atttypmod;
            return;
        }
        case FuncResult::Scalar:
            *vartype = funcrettype;
            *vartypmod = -1;
            return;
        case FuncResult::Record: {
            // Column n of the definition list is element n - 1, matching the numbers handed out by
            // expandRTE.
            ColumnDef *colDef = (ColumnDef *)list_nth(rte->coldeflist, attnum - 1);
            *vartype = coldef_type(colDef);
            *vartypmod = colDef->typename_->typmod;
            return;
        }
        case FuncResult::Other:
            elog(ERROR, "function in FROM has unsupported return type");
        }
        return;
    }
    case RTE_JOIN: {
        Assert(attnum > 0 && attnum <= list_length(rte->joinaliasvars));
        // A join column has the type of the expression behind it, which may be more than a plain
        // variable.
        Node *aliasvar = (Node *)list_nth(rte->joinaliasvars, attnum - 1);
        *vartype = exprType(aliasvar);
        *vartypmod = exprTypmod(aliasvar);
        return;
    }
    default:
        unrecognized_rte(rte);
    }
}

// Tells whether a column has been dropped since the entry was made. Where the columns come from a
// relation's row type, the catalog is asked; for a join the stored expressions carry the answer.
bool get_rte_attribute_is_dropped(RangeTblEntry *rte, AttrNumber attnum)
{
    switch (rte->rtekind) {
    case RTE_RELATION: {
        HeapTuple tp = attribute_row(rte->relid, attnum);
        bool dropped = ((Form_zq_attribute)GETSTRUCT(tp))->attisdropped;
        ReleaseSysCache(tp);
        return dropped;
    }
    case RTE_SUBQUERY:
        // A subquery's columns are fixed by its own target list, so none can disappear.
        return false;
    case RTE_JOIN: {
        if (attnum <= 0 || attnum > list_length(rte->joinaliasvars))
            elog(ERROR, "invalid varattno %d", attnum);
        Node *aliasvar = (Node *)list_nth(rte->joinaliasvars, attnum - 1);
        // A constant among a join's alias expressions is the mark of a dropped column, the same
        // test that expandRTE applies.
        return IsA(aliasvar, Const);
    }
    case RTE_FUNCTION: {
        // Only a composite result type has a relation behind it, whose columns can be dropped.
        // Without one the function's columns cannot change.
        Oid relid = typeidTypeRelid(exprType(rte->funcexpr));
        if (!OidIsValid(relid))
            return false;
        HeapTuple tp = attribute_row(relid, attnum);
        bool dropped = ((Form_zq_attribute)GETSTRUCT(tp))->attisdropped;
        ReleaseSysCache(tp);
        return dropped;
    }
    default:
        unrecognized_rte(rte);
    }
}

// Compares the stored number, so the list need not be in resno order. Returns null if no item has
// that number, and junk items are returned too, leaving that test to the caller.
TargetEntry *get_tle_by_resno(List *tlist, AttrNumber resno)
{
    ListCell *lc;
    foreach (lc, tlist) {
        TargetEntry *tle = (TargetEntry *)lfirst(lc);
        if (tle->resno == resno)
            return tle;
    }
    return nullptr;
}

// Finds a column number by name in an open relation. System columns are considered only with
// sysColOK, and a name that is not found is always an error, so callers get a usable number.
int attnameAttNum(Relation rd, const char *attname, bool sysColOK)
{
    TupleDesc tupdesc = RelationGetDescr(rd);
    for (int i = 0; i < rd->classRow->relnatts; i++) {
        Form_zq_attribute att = tupdesc->attrs[i];
        // Dropped columns keep their place in the descriptor and must be skipped explicitly; the
        // number returned still counts them.
        if (!att->attisdropped && strcmp(NameStr(att->attname), attname) == 0)
            return i + 1;
    }
    if (sysColOK) {
        int i = specialAttNum(attname);
        // specialAttNum recognises the object ID column for any relation, so the class row has to
        // confirm that this relation really has one.
        if (i != InvalidAttrNumber && (i != ObjectIdAttributeNumber || rd->classRow->relhasoids))
            return i;
    }
    ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                    errmsg("column \"%s\" of relation \"%s\" does not exist", attname,
                           RelationGetRelationName(rd))));
    return InvalidAttrNumber;
}

// Works on the name alone, with object IDs assumed present. Whether a given relation has the
// column is for the caller to check, as scanRTEForColumn and attnameAttNum do.
int specialAttNum(const char *attname)
{
    Form_zq_attribute sysatt = SystemAttributeByName(attname, true);
    return sysatt != nullptr ? sysatt->attnum : InvalidAttrNumber;
}

const char *attnumAttName(Relation rd, int attid)
{
    // User columns are numbered from 1; anything lower is handed to the system attribute lookup,
    // together with whether the relation has object IDs.
    if (attid <= 0)
        return NameStr(SystemAttributeDefinition(attid, rd->classRow->relhasoids)->attname);
    if (attid > RelationGetDescr(rd)->natts)
        elog(ERROR, "invalid attribute number %d", attid);
    // The name belongs to the relation's descriptor and is not copied, so it must not be used
    // after the relation goes away.
    return NameStr(RelationGetDescr(rd)->attrs[attid - 1]->attname);
}

// Follows the same split as attnumAttName. The type of a dropped column is not screened out here,
// so attid should denote a live column.
Oid attnumTypeId(Relation rd, int attid)
{
    if (attid <= 0)
        return SystemAttributeDefinition(attid, rd->classRow->relhasoids)->atttypid;
    if (attid > RelationGetDescr(rd)->natts)
        elog(ERROR, "invalid attribute number %d", attid);
    return RelationGetDescr(rd)->attrs[attid - 1]->atttypid;
}
