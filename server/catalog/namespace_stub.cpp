/*
 * Least version of the search path until schemas exist: the setting is
 * accepted as given, an unqualified relation, type, function or operator
 * name is looked for in zq_catalog only, a qualified one in the schema it
 * names (without a privilege check); only zq_catalog's objects are visible
 * by their bare names.  No session has a temporary schema, so a
 * transaction's end has none to deal with.  Default conversions and
 * operator classes are looked for in zq_catalog.  A process without catalog
 * caches finds only the relation records it made itself, by name.
 */
#include "server/catalog/namespace.h"

#include <cstring>

#include "server/access/common/heaptuple.h"
#include "server/catalog/catalog_ids.h"
#include "server/catalog/catalog_typetab.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/relcache.h"
#include "server/catalog/syscache.h"
#include "server/catalog/zq_conversion.h"
#include "server/foundation/elog.h"
#include "server/foundation/stringinfo.h"
#include "server/nodes/list.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/parsenodes.h"
#include "server/nodes/value.h"

// Null until something assigns it. The lookups below never read it, so changing the setting does
// not change which schema they search.
char *namespace_search_path = nullptr;

const char *assign_search_path(const char *newval, bool, GucSource)
{
    // The given text comes back as it is, whatever doit says: it is not split into names and no
    // schema is checked for existence.
    return newval;
}

/* A process without catalog caches: the relation records the cache holds
 * (relations created in the process), by name alone. */
static Oid RelationRecordByName(const char *relname)
{
    // The table is made on first need, so a null pointer means this process has no relation
    // records yet and the name cannot be found.
    if (RelationIdCache == nullptr)
        return InvalidOid;
    DynaHashSeqStatus status;
    hash_seq_init(&status, RelationIdCache);
    RelationIdCacheEnt *entry;
    Oid found = InvalidOid;
    // The loop has no early exit and runs until the scan returns null. Schemas are not compared,
    // so if two records carry the same name, the one met last is returned.
    while ((entry = (RelationIdCacheEnt *)hash_seq_search(&status)) != nullptr) {
        if (strcmp(RelationGetRelationName(entry->reldesc), relname) == 0)
            found = RelationGetRelid(entry->reldesc);
    }
    return found;
}

// Works in two modes: by relation records alone before the catalog caches are up, by system cache
// lookups afterwards.
Oid RangeVarGetRelid(const RangeVar *relation, bool failOK)
{
    // In this mode the schema name is ignored: "s.t" and "t" both find the record named t.
    if (!CacheInitialized) {
        Oid relId = RelationRecordByName(relation->relname);
        if (OidIsValid(relId) || failOK)
            return relId;
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE),
                        errmsg("relation \"%s\" does not exist", relation->relname)));
    }
    Oid namespaceId = ZQ_CATALOG_NAMESPACE;
    if (relation->schemaname != nullptr) {
        namespaceId =
            GetSysCacheOid(CACHE_NSP_BY_NAME, CStringGetDatum(relation->schemaname), 0, 0, 0);
        // failOK covers a missing relation only. A schema name that does not exist raises an error
        // here even when failOK is true.
        if (!OidIsValid(namespaceId))
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_SCHEMA),
                            errmsg("schema \"%s\" does not exist", relation->schemaname)));
    }
    Oid relId = get_relname_relid(relation->relname, namespaceId);
    if (OidIsValid(relId) || failOK)
        return relId;
    if (relation->schemaname != nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE),
                        errmsg("relation \"%s.%s\" does not exist", relation->schemaname,
                               relation->relname)));
    ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE),
                    errmsg("relation \"%s\" does not exist", relation->relname)));
    // Not reached, because ereport at ERROR level does not return; it gives the function a return
    // value on this path.
    return InvalidOid;
}

Oid FindDefaultConversionProc(int32 for_encoding, int32 to_encoding)
{
    return FindDefaultConversion(ZQ_CATALOG_NAMESPACE, for_encoding, to_encoding);
}

Oid OpclassnameGetOpcid(Oid amid, const char *opcname)
{
    // One operator class name can exist for several access methods and in several schemas, so the
    // lookup key needs the method, the name and the schema together.
    return GetSysCacheOid(CACHE_OPCLASS_BY_AM_NAME_NSP, ObjectIdGetDatum(amid),
                          CStringGetDatum(opcname), ObjectIdGetDatum(ZQ_CATALOG_NAMESPACE), 0);
}

// RelationBuildDesc and RelationBuildLocalRelation take a record's isTemp from this answer, so
// with a constant false those records are treated as permanent relations.
bool isTempNamespace(Oid)
{
    return false;
}

bool isOtherTempNamespace(Oid)
{
    return false;
}

void AtEOXact_Namespace(bool) {}

void AtEOSubXact_Namespace(bool, SubTransactionId, SubTransactionId) {}

// The outputs are written only after a list of one to three names has been split; on the error
// path they stay untouched. A bare name gives a null schema, which search_namespace turns into
// zq_catalog.
void DeconstructQualifiedName(List *names, char **nspname_p, char **objname_p)
{
    char *schemaname = nullptr;
    char *objname = nullptr;
    switch (list_length(names)) {
    case 1:
        objname = strVal(linitial(names));
        break;
    case 2:
        schemaname = strVal(linitial(names));
        objname = strVal(lsecond(names));
        break;
    case 3:
        // The first of three names is not used here: the list a, b, c gives schema b and object c.
        schemaname = strVal(lsecond(names));
        objname = strVal(lthird(names));
        break;
    // An empty list ends here too, as do four or more names.
    default:
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("improper qualified name (too many dotted names): %s",
                               NameListToString(names))));
    }
    *nspname_p = schemaname;
    *objname_p = objname;
}

// Raises an error instead of returning 0, so callers such as search_namespace use the result
// without testing it.
Oid LookupExplicitNamespace(const char *nspname)
{
    Oid namespaceId = GetSysCacheOid(CACHE_NSP_BY_NAME, CStringGetDatum(nspname), 0, 0, 0);
    if (!OidIsValid(namespaceId))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_SCHEMA),
                        errmsg("schema \"%s\" does not exist", nspname)));
    return namespaceId;
}

/* The schema a possibly qualified name is searched in. */
static Oid search_namespace(List *names, char **objname)
{
    char *schemaname;
    DeconstructQualifiedName(names, &schemaname, objname);
    return schemaname != nullptr ? LookupExplicitNamespace(schemaname) : ZQ_CATALOG_NAMESPACE;
}

Oid QualifiedNameGetCreationNamespace(List *names, char **objname_p)
{
    // Creation and lookup share one rule, so an object created under a bare name is found again
    // under that bare name.
    return search_namespace(names, objname_p);
}

Oid FindConversionByName(List *name)
{
    char *conname;
    // This call must come first, because it also fills conname, which the lookup below reads.
    Oid namespaceId = search_namespace(name, &conname);
    return FindConversion(conname, namespaceId);
}

Oid TypenameGetTypid(const char *typname)
{
    // Names are compared exactly, case included, and the first matching row wins. Types created
    // later are not known in this mode.
    if (!CacheInitialized) {
        /* a process without catalog caches knows the built-in types */
        for (int i = 0; i < builtin_type_count; i++)
            if (strcmp(typname, builtin_type_rows[i].typname) == 0)
                return builtin_type_rows[i].oid;
        return InvalidOid;
    }
    return GetSysCacheOid(CACHE_TYPE_BY_NAME_NSP, CStringGetDatum(typname),
                          ObjectIdGetDatum(ZQ_CATALOG_NAMESPACE), 0, 0);
}

/* A new candidate with nargs argument slots. */
static NameCandidateList make_candidate(Oid oid, int nargs, const Oid *args, NameCandidateList next)
{
    // The struct ends in a one-element array, so the size is the offset of args plus the slots
    // needed. Three arguments take three slots; zero arguments still take one, so that the
    // declared element exists.
    auto *cand = (NameCandidateList)palloc0(offsetof(NameCandidateData, args) +
                                            (Max(nargs, 1)) * sizeof(Oid));
    cand->next = next;
    // One schema is searched per call, so there is no path position to tell candidates apart.
    cand->pathpos = 0;
    cand->oid = oid;
    cand->nargs = nargs;
    // The types are copied because args points into a cached row or a caller's local array,
    // neither of which outlives the caller's loop.
    memcpy(cand->args, args, nargs * sizeof(Oid));
    return cand;
}

NameCandidateList FuncnameGetCandidates(List *names, int nargs)
{
    char *funcname;
    Oid namespaceId = search_namespace(names, &funcname);
    // Only the first key column is given, so the list holds the functions of this name in whatever
    // schema and with whatever arguments; the loop below does the filtering.
    CatCacheList *catlist =
        SearchSysCacheList(CACHE_PROC_BY_NAME_ARGS_NSP, 1, CStringGetDatum(funcname), 0, 0, 0);
    NameCandidateList result = nullptr;
    // Going backwards while pushing at the front keeps the order of the cache list: members A, B,
    // C are added as C, B, A and come out as A, B, C.
    for (int i = catlist->memberCount - 1; i >= 0; i--) {
        HeapTuple proctup = &catlist->members[i]->tuple;
        auto *proc = (Form_zq_proc)GETSTRUCT(proctup);
        // A negative nargs switches the argument count test off, while the schema test still
        // applies.
        if (proc->pronamespace != namespaceId || (nargs >= 0 && proc->pronargs != nargs))
            continue;
        result = make_candidate(HeapTupleGetOid(proctup), proc->pronargs, proc->proargtypes.values,
                                result);
    }
    // The list is released only now because proctup and proc point into its members; the
    // candidates hold copies.
    ReleaseCatCacheList(catlist);
    return result;
}

// Same scheme as FuncnameGetCandidates: fetch by name alone, filter by schema and kind, and keep
// the order of the cache list.
NameCandidateList OpernameGetCandidates(List *names, char oprkind)
{
    char *opername;
    Oid namespaceId = search_namespace(names, &opername);
    CatCacheList *catlist =
        SearchSysCacheList(CACHE_OPER_BY_NAME_ARGS_NSP, 1, CStringGetDatum(opername), 0, 0, 0);
    NameCandidateList result = nullptr;
    for (int i = catlist->memberCount - 1; i >= 0; i--) {
        HeapTuple opertup = &catlist->members[i]->tuple;
        auto *oper = (Form_zq_operator)GETSTRUCT(opertup);
        if (oper->oprnamespace != namespaceId || (oprkind != 0 && oper->oprkind != oprkind))
            continue;
        // Both sides are passed on even for a unary operator, so nargs is 2 for each candidate and
        // a caller reads the missing side as type 0.
        Oid args[2] = {oper->oprleft, oper->oprright};
        result = make_candidate(HeapTupleGetOid(opertup), 2, args, result);
    }
    ReleaseCatCacheList(catlist);
    return result;
}

bool RelationIsVisible(Oid relid)
{
    return get_rel_namespace(relid) == ZQ_CATALOG_NAMESPACE;
}

/* The schema of a catalog row fetched by oid from cacheId; 0 without one. */
static Oid row_namespace(int cacheId, Oid oid, size_t nspOffset)
{
    // The caller passes the offset of the schema column, which lets one function serve rows of
    // different catalogs. A missing row gives 0, which the visibility tests then treat as not
    // visible.
    HeapTuple tup = SearchSysCache(cacheId, ObjectIdGetDatum(oid), 0, 0, 0);
    if (!HeapTupleIsValid(tup))
        return InvalidOid;
    Oid nsp;
    // The value must be copied out before the release below, after which the cached row may no
    // longer be used.
    memcpy(&nsp, GETSTRUCT(tup) + nspOffset, sizeof(Oid));
    ReleaseSysCache(tup);
    return nsp;
}

bool TypeIsVisible(Oid typid)
{
    return row_namespace(CACHE_TYPE_BY_OID, typid, offsetof(FormData_zq_type, typnamespace)) ==
           ZQ_CATALOG_NAMESPACE;
}

bool FunctionIsVisible(Oid funcid)
{
    return row_namespace(CACHE_PROC_BY_OID, funcid, offsetof(FormData_zq_proc, pronamespace)) ==
           ZQ_CATALOG_NAMESPACE;
}

bool OperatorIsVisible(Oid oprid)
{
    return row_namespace(CACHE_OPER_BY_OID, oprid, offsetof(FormData_zq_operator, oprnamespace)) ==
           ZQ_CATALOG_NAMESPACE;
}

RangeVar *makeRangeVarFromNameList(List *names)
{
    RangeVar *rel = makeRangeVar(nullptr, nullptr);
    switch (list_length(names)) {
    case 1:
        rel->relname = strVal(linitial(names));
        break;
    case 2:
        rel->schemaname = strVal(linitial(names));
        rel->relname = strVal(lsecond(names));
        break;
    case 3:
        // Unlike DeconstructQualifiedName, this keeps the first of three names, so a, b, c fills
        // catalogname, schemaname and relname.
        rel->catalogname = strVal(linitial(names));
        rel->schemaname = strVal(lsecond(names));
        rel->relname = strVal(lthird(names));
        break;
    default:
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("improper relation name (too many dotted names): %s",
                               NameListToString(names))));
    }
    return rel;
}

char *NameListToString(List *names)
{
    StringInfoData string;
    initStringInfo(&string);
    ListCell *lc;
    foreach (lc, names) {
        // The dot goes before each name but the first, so a and b give a.b and an empty list gives
        // an empty string. Names are not quoted, so a dot inside a name looks like a separator.
        if (lc != list_head(names))
            appendStringInfoChar(&string, '.');
        appendStringInfoString(&string, strVal(lfirst(lc)));
    }
    return string.data;
}

/* A new relation goes to the schema it names, else to zq_catalog (the only
 * schema of the path so far). */
Oid RangeVarGetCreationNamespace(const RangeVar *newRelation)
{
    if (newRelation->schemaname == nullptr)
        return ZQ_CATALOG_NAMESPACE;
    return LookupExplicitNamespace(newRelation->schemaname);
}
