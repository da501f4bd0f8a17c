/*
 * Schemas and the search path.
 *
 * The effective path (namespaceSearchPath, in TopMemoryContext) is the
 * setting's schemas that exist and that the role may use, with the
 * implicit schemas in front of them: the special schema of a running
 * CREATE SCHEMA, the session's temporary schema, zq_catalog; an implicit
 * schema the setting names itself keeps its explicit place.  It is
 * recomputed lazily: namespaceSearchPathValid is cleared by the setting's
 * assignment, a schema cache invalidation, the temporary or special schema
 * coming or going, and the path is computed for one role (namespaceUser),
 * so a change of the current role recomputes it too.
 *
 * The temporary schema "zq_temp_<backend id>" is made on the first
 * temporary relation of the session.  While the transaction that made it
 * is open (myTempNamespaceSubID set) an abort forgets it again; after the
 * commit it stays for the session, emptied at exit.  It is searched first
 * for relations and types, but never for functions and operators unless
 * named: a temporary function must not capture calls in other roles' code.
 *
 * A process without catalog caches finds relations only among the relation
 * records it made itself, and types only among the built-in ones.
 */
#include "server/catalog/namespace.h"

#include <cstdio>
#include <cstring>

#include "server/access/heap/heapam.h"
#include "server/catalog/aclchk.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/catalog_structs.h"
#include "server/catalog/catalog_typetab.h"
#include "server/catalog/catcache.h"
#include "server/catalog/dependency.h"
#include "server/catalog/inval.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/relcache.h"
#include "server/catalog/syscache.h"
#include "server/catalog/zq_conversion.h"
#include "server/catalog/zq_namespace.h"
#include "server/commands/dbcommands.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/stringinfo.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/parsenodes.h"
#include "server/storage/ipc.h"
#include "server/storage/sinval.h"
#include "server/transam/xact.h"
#include "server/types/array.h"
#include "server/types/name.h"
#include "server/types/ruleutils.h"

// Resolves possibly qualified names to object oids, and answers the reverse question whether an
// object is found by its bare name. Unqualified lookups first bring the cached path up to date
// with recomputeNamespacePath, then either stop at the first schema that has the name
// (FirstAlongPath) or gather overloads from one cache list and rank them by path position
// (CollectCandidates). The variables below are shared by all of this. Code that changes an input
// of the path clears namespaceSearchPathValid and leaves the rebuild to the next lookup, so a
// reader of the path must recompute first.
char *namespace_search_path = nullptr;

namespace
{

// Replaced as a whole by recomputeNamespacePath, which frees the old list. An invalidation just
// clears the flag, so a list being walked stays allocated until the next recompute.
List *namespaceSearchPath = NIL;
// The role the path was computed for. InvalidOid matches no real role, so the first lookup
// computes the path even though the flag below starts out true.
Oid namespaceUser = InvalidOid;
bool namespaceSearchPathValid = true;
// Where unqualified new objects go: the special schema if one is pushed, else the first usable
// schema of the setting. InvalidOid means there is none, which the creation lookups turn into an
// error.
Oid defaultCreationNamespace = InvalidOid;
// First usable schema of the setting itself, without the implicit ones; fetch_search_path cuts the
// list at this entry.
Oid firstExplicitNamespace = InvalidOid;
Oid myTempNamespace = InvalidOid;
// Subtransaction that set myTempNamespace, as long as its outcome is open. It moves up to the
// parent when a subtransaction commits and is cleared at the end of the transaction.
SubTransactionId myTempNamespaceSubID = InvalidSubTransactionId;
Oid mySpecialNamespace = InvalidOid;

// InitTempTableNamespace spells this prefix again in its format string; the two must stay equal or
// isAnyTempNamespace no longer recognizes the schemas made there.
constexpr const char kTempPrefix[] = "zq_temp_";

// Gives InvalidOid for an unknown schema and checks no privilege; callers do both the reporting
// and the checking.
Oid LookupNamespaceByName(const char *nspname)
{
    return GetSysCacheOid(CACHE_NSP_BY_NAME, CStringGetDatum(nspname), 0, 0, 0);
}

// Builds the new list completely before touching the cached one, so an error in a lookup or in the
// list syntax leaves the old path in place and the flag still asking for a recompute.
void recomputeNamespacePath()
{
    Oid roleid = GetUserId();
    if (namespaceSearchPathValid && namespaceUser == roleid)
        return;

    char *rawname = pstrdup(namespace_search_path ? namespace_search_path : "");
    List *namelist = NIL;
    if (!SplitIdentifierString(rawname, ',', &namelist))
        elog(ERROR, "invalid list syntax");

    List *oidlist = NIL;
    ListCell *l;
    foreach (l, namelist) {
        const char *curname = (const char *)lfirst(l);
        Oid namespaceId = InvalidOid;
        // "$user" stands for the schema named like the current role, which is why the result
        // depends on the role. A role without a row or without such a schema adds nothing.
        if (strcmp(curname, "$user") == 0) {
            HeapTuple tuple =
                SearchSysCache(CACHE_ROLE_BY_OID, ObjectIdGetDatum(roleid), 0, 0, 0);
            if (HeapTupleIsValid(tuple)) {
                // The role name lies in the cached row, so the schema lookup has to come before
                // the release.
                namespaceId =
                    LookupNamespaceByName(NameStr(((Form_zq_authid)GETSTRUCT(tuple))->rolname));
                ReleaseSysCache(tuple);
            }
        } else {
            namespaceId = LookupNamespaceByName(curname);
        }
        // Missing schemas, repeated ones and those without USAGE are dropped silently. A setting
        // "a, b, a" gives a, b: the first position counts, also when "$user" turns out to be a
        // schema that is listed by name as well.
        if (OidIsValid(namespaceId) && !list_member_oid(oidlist, namespaceId) &&
            zq_namespace_aclcheck(namespaceId, roleid, ACL_USAGE) == ACLCHECK_OK)
            oidlist = lappend_oid(oidlist, namespaceId);
    }

    // Taken before the implicit schemas are prepended; afterwards the head of the list would
    // usually be zq_catalog or the temporary schema.
    Oid firstNS = oidlist == NIL ? InvalidOid : linitial_oid(oidlist);
    /* Implicit schemas go in front, each unless named explicitly. */
    if (!list_member_oid(oidlist, ZQ_CATALOG_NAMESPACE))
        oidlist = lcons_oid(ZQ_CATALOG_NAMESPACE, oidlist);
    if (OidIsValid(myTempNamespace) && !list_member_oid(oidlist, myTempNamespace))
        oidlist = lcons_oid(myTempNamespace, oidlist);
    // Each prepend lands in front of the one before, so the order of these three steps makes the
    // order of the path. With the setting "public" and a temporary schema the result is temporary,
    // zq_catalog, public; with "public, zq_catalog" it is temporary, public, zq_catalog.
    if (OidIsValid(mySpecialNamespace) && !list_member_oid(oidlist, mySpecialNamespace))
        oidlist = lcons_oid(mySpecialNamespace, oidlist);

    // The path outlives the transaction, so the final copy belongs in TopMemoryContext. The
    // working lists stay in the caller's context, where an error leaves nothing behind for the
    // life of the process.
    MemoryContext old = MemoryContextSwitchTo(TopMemoryContext);
    List *newpath = list_copy(oidlist);
    MemoryContextSwitchTo(old);
    list_free(namespaceSearchPath);
    namespaceSearchPath = newpath;

    firstExplicitNamespace = firstNS;
    // The special schema wins here, so unqualified objects made while CREATE SCHEMA runs land in
    // the new schema.
    defaultCreationNamespace = OidIsValid(mySpecialNamespace) ? mySpecialNamespace : firstNS;
    namespaceUser = roleid;
    namespaceSearchPathValid = true;

    pfree(rawname);
    list_free(namelist);
    list_free(oidlist);
}

// Ignores which row changed: any schema event may alter which names of the setting exist or may be
// used. Nothing is looked up here; the next lookup does the work.
void NamespaceCallback(Datum, Oid)
{
    namespaceSearchPathValid = false;
}

/* The path as searched for functions and operators: without the
 * temporary schema. */
bool SearchedForRoutines(Oid namespaceId)
{
    // Excludes just this session's temporary schema. While there is none, myTempNamespace is
    // InvalidOid and every real schema passes.
    return namespaceId != myTempNamespace;
}

/* Position of the schema in the path as searched for routines; -1 when it
 * is not searched. */
int RoutinePathPosition(Oid namespaceId)
{
    // Reads the cached path as it is, so the caller must have run recomputeNamespacePath.
    if (!SearchedForRoutines(namespaceId))
        return -1;
    int pos = 0;
    ListCell *l;
    foreach (l, namespaceSearchPath) {
        Oid nsp = lfirst_oid(l);
        if (nsp == namespaceId)
            return pos;
        // The temporary schema takes up no position. With the path temporary, zq_catalog, public,
        // zq_catalog is 0, public is 1 and the temporary schema gives -1.
        if (SearchedForRoutines(nsp))
            pos++;
    }
    return -1;
}

/* Drops everything in the temporary schema, keeping the schema. */
void RemoveTempRelations(Oid tempNamespaceId)
{
    ObjectAddress object;
    // The objects in a schema depend on it, so deleting what depends on the schema empties it. The
    // sub-id 0 addresses the schema as a whole.
    object.classId = ZQ_NAMESPACE_RELATION_ID;
    object.objectId = tempNamespaceId;
    object.objectSubId = 0;
    deleteWhatDependsOn(&object, false);
}

// Registered by AtEOXact_Namespace once the temporary schema is committed. It reads
// myTempNamespace at exit, and its arguments are unused.
void RemoveTempRelationsCallback(int, Datum)
{
    if (!OidIsValid(myTempNamespace))
        return;
    /* An error here must not stop the exit; the next session with this
     * backend id empties the schema anyway. */
    ZQ_TRY();
    {
        // The session may be ending inside an open or failed transaction; that is closed first,
        // because the deletion needs a working transaction of its own.
        AbortOutOfAnyTransaction();
        StartTransactionCommand();
        RemoveTempRelations(myTempNamespace);
        CommitTransactionCommand();
    }
    ZQ_CATCH();
    {
        // Reports the error and clears the error state, then lets the exit go on.
        EmitErrorReport();
        FlushErrorState();
    }
    ZQ_END_TRY();
}

// Called when a temporary relation is wanted and myTempNamespace is not set. The right to do so is
// a privilege of the current role on the database, whereas the schema itself is owned by the
// bootstrap superuser.
void InitTempTableNamespace()
{
    if (zq_database_aclcheck(MyDatabaseId, GetUserId(), ACL_CREATE_TEMP) != ACLCHECK_OK)
        ereport(ERROR,
                (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                 errmsg("permission denied to create temporary tables in database \"%s\"",
                        get_database_name(MyDatabaseId))));

    char namespaceName[NAMEDATALEN];
    // Backend 7 gets "zq_temp_7". Backend ids are used again by later sessions, so the schema may
    // already exist.
    snprintf(namespaceName, sizeof(namespaceName), "zq_temp_%d", MyBackendId);
    Oid namespaceId = LookupNamespaceByName(namespaceName);
    if (!OidIsValid(namespaceId)) {
        namespaceId = NamespaceCreate(namespaceName, BOOTSTRAP_SUPERUSERID);
        // Makes the new schema row visible to the rest of this transaction, which is about to
        // create a relation in it.
        CommandCounterIncrement();
    } else {
        /* Left over by an earlier session with this backend id. */
        RemoveTempRelations(namespaceId);
    }
    // Set after the schema has been made or emptied, so an error above leaves the session without
    // a temporary schema and the next attempt starts over. The subtransaction id lets an abort
    // undo the assignment.
    myTempNamespace = namespaceId;
    myTempNamespaceSubID = GetCurrentSubTransactionId();
    namespaceSearchPathValid = false;
}

/* Relation lookup of a process without catalog caches: the records the
 * relation cache holds (relations made in the process), by name alone. */
Oid RelationRecordByName(const char *relname)
{
    // The table does not exist before the relation cache has been set up; then no relation is
    // known.
    if (RelationIdCache == nullptr)
        return InvalidOid;
    DynaHashSeqStatus status;
    hash_seq_init(&status, RelationIdCache);
    RelationIdCacheEnt *entry;
    Oid found = InvalidOid;
    // The scan runs to its end instead of stopping at a match, so it needs no early termination.
    // Should two records share a name, the one met last is returned.
    while ((entry = (RelationIdCacheEnt *)hash_seq_search(&status)) != nullptr) {
        if (strcmp(RelationGetRelationName(entry->reldesc), relname) == 0)
            found = RelationGetRelid(entry->reldesc);
    }
    return found;
}

// A catalog name is accepted when it is the current database; null means none was given. The
// message prints all three parts, so a caller with a catalog name should have a schema name too.
void CheckCatalogName(const char *catalogname, const char *schemaname, const char *relname)
{
    if (catalogname != nullptr && strcmp(catalogname, get_database_name(MyDatabaseId)) != 0)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cross-database references are not implemented: \"%s.%s.%s\"",
                               catalogname, schemaname, relname)));
}

/* The first object along the path whose oid lookup(namespace) finds. */
template <typename Lookup> Oid FirstAlongPath(Lookup lookup)
{
    // The order of the schemas decides: the walk stops at the first valid oid, and an object of
    // the same name further back is never reached. Unlike the search for routines, this walk
    // includes the temporary schema.
    recomputeNamespacePath();
    ListCell *l;
    foreach (l, namespaceSearchPath) {
        Oid found = lookup(lfirst_oid(l));
        if (OidIsValid(found))
            return found;
    }
    return InvalidOid;
}

/* Collects the candidates of a cache list of routines; argsOf gives a
 * row's schema, argument count and argument types (false: skip it). */
template <typename ArgsOf>
NameCandidateList CollectCandidates(CatCacheList *catlist, Oid namespaceId, int nargs,
                                    ArgsOf argsOf)
{
    // Candidates are put at the head, so the result is in reverse order of the cache list. With a
    // valid namespaceId it holds the rows of that schema; without one, it has a single entry for
    // each signature found along the path.
    NameCandidateList resultList = nullptr;
    for (int i = 0; i < catlist->memberCount; i++) {
        HeapTuple tuple = &catlist->members[i]->tuple;
        Oid rowNamespace;
        int rowNargs;
        const Oid *rowArgs;
        if (!argsOf(tuple, &rowNamespace, &rowNargs, &rowArgs))
            continue;
        // A negative nargs accepts any number of arguments.
        if (nargs >= 0 && rowNargs != nargs)
            continue;

        // Stays 0 for an explicit schema, where there is no path to rank by.
        int pathpos = 0;
        if (OidIsValid(namespaceId)) {
            if (rowNamespace != namespaceId)
                continue;
        } else {
            pathpos = RoutinePathPosition(rowNamespace);
            if (pathpos < 0)
                continue;
            /* The same signature in several schemas: the earliest wins. */
            NameCandidateList prev = nullptr;
            // For an ordered list, comparing with the head is enough: an equal signature can only
            // have been added just before. An unordered list has to be searched through. Counts
            // are compared first, so memcmp never reads past the shorter array.
            for (NameCandidateList c = resultList; c != nullptr; c = c->next) {
                if (c->nargs == rowNargs &&
                    memcmp(c->args, rowArgs, rowNargs * sizeof(Oid)) == 0) {
                    prev = c;
                    break;
                }
                /* Ordered lists keep equal signatures adjacent. */
                if (catlist->isOrdered)
                    break;
            }
            if (prev != nullptr) {
                // If f(int4) was kept from position 2 and the same signature turns up at position
                // 0, the entry takes over the new position and oid; its argument types are equal
                // already. If the new row is further back, it is hidden and skipped.
                if (pathpos < prev->pathpos) {
                    prev->pathpos = pathpos;
                    prev->oid = HeapTupleGetOid(tuple);
                }
                continue;
            }
        }
        // The argument types follow the struct in the same allocation, with room for at least one
        // even when the routine takes none.
        auto *c = (NameCandidateList)palloc(offsetof(NameCandidateData, args) +
                                            (rowNargs > 0 ? rowNargs : 1) * sizeof(Oid));
        c->pathpos = pathpos;
        c->oid = HeapTupleGetOid(tuple);
        c->nargs = rowNargs;
        // rowArgs points into the cached row, which the caller gives back after collecting, so the
        // types are copied.
        memcpy(c->args, rowArgs, rowNargs * sizeof(Oid));
        c->next = resultList;
        resultList = c;
    }
    return resultList;
}

/* Whether the candidates of a name hold this very object for its
 * argument types. */
bool CandidateIsObject(NameCandidateList clist, Oid oid, int nargs, const Oid *args)
{
    // The first entry with the signature settles the answer, because a path search keeps one entry
    // for each signature. A different oid there means another schema hides the object.
    for (; clist != nullptr; clist = clist->next)
        if (clist->nargs == nargs && memcmp(clist->args, args, nargs * sizeof(Oid)) == 0)
            return clist->oid == oid;
    return false;
}

} // namespace

/* ---- Resolution ---- */

Oid RangeVarGetRelid(const RangeVar *relation, bool failOK)
{
    // Without catalog caches the relation name alone counts; schema and catalog names are not
    // looked at.
    if (!CacheInitialized) {
        Oid relId = RelationRecordByName(relation->relname);
        if (OidIsValid(relId) || failOK)
            return relId;
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE),
                        errmsg("relation \"%s\" does not exist", relation->relname)));
    }
    CheckCatalogName(relation->catalogname, relation->schemaname, relation->relname);
    Oid relId;
    if (relation->schemaname != nullptr) {
        // failOK covers a missing relation only. An unknown schema, or one the role may not use,
        // is an ERROR here in either case.
        Oid namespaceId = LookupExplicitNamespace(relation->schemaname);
        relId = get_relname_relid(relation->relname, namespaceId);
    } else {
        relId = RelnameGetRelid(relation->relname);
    }
    if (!OidIsValid(relId) && !failOK) {
        if (relation->schemaname != nullptr)
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE),
                            errmsg("relation \"%s.%s\" does not exist", relation->schemaname,
                                   relation->relname)));
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE),
                        errmsg("relation \"%s\" does not exist", relation->relname)));
    }
    return relId;
}

// For a temporary relation this can change the catalogs, since the temporary schema is created on
// first use. For other relations it just finds the schema and does not test the CREATE privilege.
Oid RangeVarGetCreationNamespace(const RangeVar *newRelation)
{
    CheckCatalogName(newRelation->catalogname, newRelation->schemaname, newRelation->relname);
    if (newRelation->istemp) {
        if (newRelation->schemaname != nullptr)
            ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                            errmsg("temporary tables may not specify a schema name")));
        // Made once; later temporary relations of the session reuse it.
        if (!OidIsValid(myTempNamespace))
            InitTempTableNamespace();
        return myTempNamespace;
    }
    if (newRelation->schemaname != nullptr) {
        Oid namespaceId = LookupNamespaceByName(newRelation->schemaname);
        if (!OidIsValid(namespaceId))
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_SCHEMA),
                            errmsg("schema \"%s\" does not exist", newRelation->schemaname)));
        return namespaceId;
    }
    // defaultCreationNamespace is derived along with the path, so it is current only after this
    // call.
    recomputeNamespacePath();
    if (!OidIsValid(defaultCreationNamespace))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_SCHEMA),
                        errmsg("no schema has been selected to create in")));
    return defaultCreationNamespace;
}

Oid RelnameGetRelid(const char *relname)
{
    return FirstAlongPath([relname](Oid nsp) { return get_relname_relid(relname, nsp); });
}

// Gives InvalidOid for an unknown name instead of raising an error.
Oid TypenameGetTypid(const char *typname)
{
    if (!CacheInitialized) {
        /* A process without catalog caches knows the built-in types. */
        for (int i = 0; i < builtin_type_count; i++)
            if (strcmp(typname, builtin_type_rows[i].typname) == 0)
                return builtin_type_rows[i].oid;
        return InvalidOid;
    }
    return FirstAlongPath([typname](Oid nsp) {
        return GetSysCacheOid(CACHE_TYPE_BY_NAME_NSP, CStringGetDatum(typname),
                              ObjectIdGetDatum(nsp), 0, 0);
    });
}

// The access method is part of the key, so a class of the same name for another access method
// neither matches nor hides this one.
Oid OpclassnameGetOpcid(Oid amid, const char *opcname)
{
    return FirstAlongPath([amid, opcname](Oid nsp) {
        return GetSysCacheOid(CACHE_OPCLASS_BY_AM_NAME_NSP, ObjectIdGetDatum(amid),
                              CStringGetDatum(opcname), ObjectIdGetDatum(nsp), 0);
    });
}

// Goes by name alone. FindConversionByName, in contrast, passes over conversions whose function
// the role may not run.
Oid ConversionGetConid(const char *conname)
{
    return FirstAlongPath([conname](Oid nsp) {
        return GetSysCacheOid(CACHE_CONV_BY_NAME_NSP, CStringGetDatum(conname),
                              ObjectIdGetDatum(nsp), 0, 0);
    });
}

// Returns a new list in the current memory context, null when nothing fits. Choosing among the
// overloads is left to the caller; pathpos tells how early in the path each was found.
NameCandidateList FuncnameGetCandidates(List *names, int nargs)
{
    char *schemaname, *funcname;
    DeconstructQualifiedName(names, &schemaname, &funcname);
    Oid namespaceId = InvalidOid;
    if (schemaname != nullptr)
        namespaceId = LookupExplicitNamespace(schemaname);
    else
        recomputeNamespacePath();

    // Just the first key column is given, so the list holds every function of that name, whatever
    // its arguments and schema.
    CatCacheList *catlist =
        SearchSysCacheList(CACHE_PROC_BY_NAME_ARGS_NSP, 1, CStringGetDatum(funcname), 0, 0, 0);
    NameCandidateList result = CollectCandidates(
        catlist, namespaceId, nargs,
        [](HeapTuple tuple, Oid *nsp, int *rowNargs, const Oid **args) {
            auto *proc = (Form_zq_proc)GETSTRUCT(tuple);
            *nsp = proc->pronamespace;
            *rowNargs = proc->pronargs;
            *args = proc->proargtypes.values;
            return true;
        });
    // The collector has copied what it needs from the rows, so the list can go back now and not
    // earlier.
    ReleaseCatCacheList(catlist);
    return result;
}

// oprkind 0 accepts operators of every kind. Unary operators are reported with two argument slots
// as well, taken straight from oprleft and oprright, so callers must compare both.
NameCandidateList OpernameGetCandidates(List *names, char oprkind)
{
    char *schemaname, *opername;
    DeconstructQualifiedName(names, &schemaname, &opername);
    Oid namespaceId = InvalidOid;
    if (schemaname != nullptr)
        namespaceId = LookupExplicitNamespace(schemaname);
    else
        recomputeNamespacePath();

    CatCacheList *catlist =
        SearchSysCacheList(CACHE_OPER_BY_NAME_ARGS_NSP, 1, CStringGetDatum(opername), 0, 0, 0);
    NameCandidateList result = CollectCandidates(
        catlist, namespaceId, 2,
        [oprkind](HeapTuple tuple, Oid *nsp, int *rowNargs, const Oid **args) {
            auto *opr = (Form_zq_operator)GETSTRUCT(tuple);
            if (oprkind != 0 && opr->oprkind != oprkind)
                return false;
            *nsp = opr->oprnamespace;
            *rowNargs = 2;
            /* oprleft and oprright are adjacent in the row. */
            static_assert(offsetof(FormData_zq_operator, oprright) ==
                          offsetof(FormData_zq_operator, oprleft) + sizeof(Oid));
            *args = &opr->oprleft;
            return true;
        });
    ReleaseCatCacheList(catlist);
    return result;
}

// With an explicit schema there is no fallback to the path: a conversion not found there gives
// what FindConversion returns for that schema.
Oid FindConversionByName(List *name)
{
    char *schemaname, *conversion_name;
    DeconstructQualifiedName(name, &schemaname, &conversion_name);
    if (schemaname != nullptr)
        return FindConversion(conversion_name, LookupExplicitNamespace(schemaname));
    /* A conversion whose function the role may not run is passed over. */
    return FirstAlongPath(
        [conversion_name](Oid nsp) { return FindConversion(conversion_name, nsp); });
}

Oid FindDefaultConversionProc(int32 for_encoding, int32 to_encoding)
{
    return FirstAlongPath([for_encoding, to_encoding](Oid nsp) {
        // The keys fix the schema and both encodings, and several conversions may still match;
        // condefault picks one. Leaving the loop by break rather than return makes sure the list
        // is released.
        CatCacheList *catlist =
            SearchSysCacheList(CACHE_CONV_DEFAULT, 3, ObjectIdGetDatum(nsp),
                               Int32GetDatum(for_encoding), Int32GetDatum(to_encoding), 0);
        Oid proc = InvalidOid;
        for (int i = 0; i < catlist->memberCount; i++) {
            auto *conv = (Form_zq_conversion)GETSTRUCT(&catlist->members[i]->tuple);
            if (conv->condefault) {
                proc = (Oid)conv->conproc;
                break;
            }
        }
        ReleaseCatCacheList(catlist);
        // InvalidOid for a schema without a default conversion sends the walk on to the next
        // schema.
        return proc;
    });
}

// Takes "object", "schema.object" or "database.schema.object"; an empty list ends in the same
// error as too many names. *nspname_p becomes null for an unqualified name, which callers take as
// the sign to use the path. The results are the strings of the list nodes, not copies.
void DeconstructQualifiedName(List *names, char **nspname_p, char **objname_p)
{
    char *catalogname = nullptr, *schemaname = nullptr, *objname = nullptr;
    switch (list_length(names)) {
    case 1:
        objname = strVal(linitial(names));
        break;
    case 2:
        schemaname = strVal(linitial(names));
        objname = strVal(lsecond(names));
        break;
    case 3:
        catalogname = strVal(linitial(names));
        schemaname = strVal(lsecond(names));
        objname = strVal(lthird(names));
        // A database name adds nothing to the result; it is merely checked against the current
        // database and then dropped.
        if (strcmp(catalogname, get_database_name(MyDatabaseId)) != 0)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("cross-database references are not implemented: %s",
                                   NameListToString(names))));
        break;
    default:
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("improper qualified name (too many dotted names): %s",
                               NameListToString(names))));
    }
    *nspname_p = schemaname;
    *objname_p = objname;
}

// Never returns InvalidOid: a missing schema and missing USAGE both raise an error. The path plays
// no part, so a schema outside it can be named too.
Oid LookupExplicitNamespace(const char *nspname)
{
    Oid namespaceId = LookupNamespaceByName(nspname);
    if (!OidIsValid(namespaceId))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_SCHEMA),
                        errmsg("schema \"%s\" does not exist", nspname)));
    AclResult aclresult = zq_namespace_aclcheck(namespaceId, GetUserId(), ACL_USAGE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_NAMESPACE, nspname);
    return namespaceId;
}

// Like LookupExplicitNamespace, but asks for CREATE instead of USAGE.
Oid LookupCreationNamespace(const char *nspname)
{
    Oid namespaceId = LookupNamespaceByName(nspname);
    if (!OidIsValid(namespaceId))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_SCHEMA),
                        errmsg("schema \"%s\" does not exist", nspname)));
    AclResult aclresult = zq_namespace_aclcheck(namespaceId, GetUserId(), ACL_CREATE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_NAMESPACE, nspname);
    return namespaceId;
}

// Splits the name and picks the schema for a new object, without testing any privilege on it.
// *objname_p points into the list's own string.
Oid QualifiedNameGetCreationNamespace(List *names, char **objname_p)
{
    char *schemaname;
    DeconstructQualifiedName(names, &schemaname, objname_p);
    if (schemaname != nullptr) {
        Oid namespaceId = LookupNamespaceByName(schemaname);
        if (!OidIsValid(namespaceId))
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_SCHEMA),
                            errmsg("schema \"%s\" does not exist", schemaname)));
        return namespaceId;
    }
    recomputeNamespacePath();
    if (!OidIsValid(defaultCreationNamespace))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_SCHEMA),
                        errmsg("no schema has been selected to create in")));
    return defaultCreationNamespace;
}

// Only distributes the parts. Whether the catalog name is the current database is tested later,
// when the RangeVar is resolved.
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

// Unquoted output can be ambiguous: the parts "a.b" and "c" give a.b.c. It therefore suits
// messages, while the quoted form keeps the parts apart.
static char *JoinNameList(List *names, bool quote)
{
    StringInfoData string;
    initStringInfo(&string);
    ListCell *l;
    foreach (l, names) {
        if (l != list_head(names))
            appendStringInfoChar(&string, '.');
        const char *part = strVal(lfirst(l));
        appendStringInfoString(&string, quote ? quote_identifier(part) : part);
    }
    // The buffer is handed to the caller and lives in the memory context that was current on
    // entry.
    return string.data;
}

char *NameListToString(List *names)
{
    return JoinNameList(names, false);
}

char *NameListToQuotedString(List *names)
{
    return JoinNameList(names, true);
}

/* ---- Visibility ---- */

/* Whether an object of that name in objnamespace is the one the path
 * finds: its schema is searched and no earlier schema holds the name. */
static bool FirstOfItsNameInPath(Oid objnamespace, const char *name,
                                 bool (*nameIn)(const char *name, Oid nsp))
{
    // With the path temporary, zq_catalog, public, a table public.t is visible until the temporary
    // schema or zq_catalog has a t too. The early membership test saves the lookups for a schema
    // that is not searched at all.
    recomputeNamespacePath();
    if (!list_member_oid(namespaceSearchPath, objnamespace))
        return false;
    ListCell *l;
    foreach (l, namespaceSearchPath) {
        Oid nsp = lfirst_oid(l);
        // Tested before nameIn, since the object's own schema holds the name as well and must not
        // count as hiding it.
        if (nsp == objnamespace)
            return true;
        if (nameIn(name, nsp))
            return false;
    }
    return false;
}

static bool RelationNameIn(const char *relname, Oid nsp)
{
    return OidIsValid(get_relname_relid(relname, nsp));
}

static bool TypeNameIn(const char *typname, Oid nsp)
{
    return SearchSysCacheExists(CACHE_TYPE_BY_NAME_NSP, CStringGetDatum(typname),
                                ObjectIdGetDatum(nsp), 0, 0);
}

// An oid without a row is an ERROR, not false. The cached row is held until the comparison is
// over, because the name passed on points into it.
bool RelationIsVisible(Oid relid)
{
    HeapTuple reltup = SearchSysCache(CACHE_REL_BY_OID, ObjectIdGetDatum(relid), 0, 0, 0);
    if (!HeapTupleIsValid(reltup))
        elog(ERROR, "cache lookup failed for relation %u", relid);
    auto *relform = (Form_zq_class)GETSTRUCT(reltup);
    bool visible =
        FirstOfItsNameInPath(relform->relnamespace, NameStr(relform->relname), RelationNameIn);
    ReleaseSysCache(reltup);
    return visible;
}

bool TypeIsVisible(Oid typid)
{
    HeapTuple typtup = SearchSysCache(CACHE_TYPE_BY_OID, ObjectIdGetDatum(typid), 0, 0, 0);
    if (!HeapTupleIsValid(typtup))
        elog(ERROR, "cache lookup failed for type %u", typid);
    auto *typform = (Form_zq_type)GETSTRUCT(typtup);
    bool visible =
        FirstOfItsNameInPath(typform->typnamespace, NameStr(typform->typname), TypeNameIn);
    ReleaseSysCache(typtup);
    return visible;
}

// The name alone is not enough for functions: f(int4) in zq_catalog hides public.f(int4) but not
// public.f(text). The function is visible if the path search for its name and argument types ends
// at this very oid.
bool FunctionIsVisible(Oid funcid)
{
    HeapTuple proctup = SearchSysCache(CACHE_PROC_BY_OID, ObjectIdGetDatum(funcid), 0, 0, 0);
    if (!HeapTupleIsValid(proctup))
        elog(ERROR, "cache lookup failed for function %u", funcid);
    auto *procform = (Form_zq_proc)GETSTRUCT(proctup);
    recomputeNamespacePath();
    bool visible = false;
    // Rules out unsearched schemas without a candidate search; functions in the session's
    // temporary schema are never visible.
    if (list_member_oid(namespaceSearchPath, procform->pronamespace) &&
        SearchedForRoutines(procform->pronamespace)) {
        int nargs = procform->pronargs;
        // A list of one name means unqualified, which makes FuncnameGetCandidates search the path.
        List *names = list_make1(makeString(pstrdup(NameStr(procform->proname))));
        NameCandidateList clist = FuncnameGetCandidates(names, nargs);
        visible = CandidateIsObject(clist, funcid, nargs, procform->proargtypes.values);
    }
    ReleaseSysCache(proctup);
    return visible;
}

bool OperatorIsVisible(Oid oprid)
{
    HeapTuple oprtup = SearchSysCache(CACHE_OPER_BY_OID, ObjectIdGetDatum(oprid), 0, 0, 0);
    if (!HeapTupleIsValid(oprtup))
        elog(ERROR, "cache lookup failed for operator %u", oprid);
    auto *oprform = (Form_zq_operator)GETSTRUCT(oprtup);
    recomputeNamespacePath();
    bool visible = false;
    if (list_member_oid(namespaceSearchPath, oprform->oprnamespace) &&
        SearchedForRoutines(oprform->oprnamespace)) {
        List *names = list_make1(makeString(pstrdup(NameStr(oprform->oprname))));
        // Passing the operator's own kind keeps, for example, a prefix operator from being
        // compared with binary ones of the same name.
        NameCandidateList clist = OpernameGetCandidates(names, oprform->oprkind);
        Oid args[2] = {oprform->oprleft, oprform->oprright};
        visible = CandidateIsObject(clist, oprid, 2, args);
    }
    ReleaseSysCache(oprtup);
    return visible;
}

bool OpclassIsVisible(Oid opcid)
{
    HeapTuple opctup = SearchSysCache(CACHE_OPCLASS_BY_OID, ObjectIdGetDatum(opcid), 0, 0, 0);
    if (!HeapTupleIsValid(opctup))
        elog(ERROR, "cache lookup failed for opclass %u", opcid);
    auto *opcform = (Form_zq_opclass)GETSTRUCT(opctup);
    recomputeNamespacePath();
    // The path lookup must lead back to the same oid; another one means a class of that name for
    // the same access method comes earlier.
    bool visible = list_member_oid(namespaceSearchPath, opcform->opcnamespace) &&
                   OpclassnameGetOpcid(opcform->opcamid, NameStr(opcform->opcname)) == opcid;
    ReleaseSysCache(opctup);
    return visible;
}

bool ConversionIsVisible(Oid conid)
{
    HeapTuple contup = SearchSysCache(CACHE_CONV_BY_OID, ObjectIdGetDatum(conid), 0, 0, 0);
    if (!HeapTupleIsValid(contup))
        elog(ERROR, "cache lookup failed for conversion %u", conid);
    auto *conform = (Form_zq_conversion)GETSTRUCT(contup);
    recomputeNamespacePath();
    // Uses ConversionGetConid, so visibility does not depend on the right to run the conversion's
    // function.
    bool visible = list_member_oid(namespaceSearchPath, conform->connamespace) &&
                   ConversionGetConid(NameStr(conform->conname)) == conid;
    ReleaseSysCache(contup);
    return visible;
}

// These SQL wrappers pass on the behaviour of the functions above, including the ERROR for an oid
// that has no row.
Datum zq_table_is_visible(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(RelationIsVisible(ZQ_GETARG_OID(0)));
}

Datum zq_type_is_visible(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(TypeIsVisible(ZQ_GETARG_OID(0)));
}

Datum zq_function_is_visible(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(FunctionIsVisible(ZQ_GETARG_OID(0)));
}

Datum zq_operator_is_visible(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(OperatorIsVisible(ZQ_GETARG_OID(0)));
}

Datum zq_opclass_is_visible(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(OpclassIsVisible(ZQ_GETARG_OID(0)));
}

Datum zq_conversion_is_visible(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(ConversionIsVisible(ZQ_GETARG_OID(0)));
}

/* ---- Temporary and special schemas ---- */

bool isTempNamespace(Oid namespaceId)
{
    // Without the first test, InvalidOid would count as the temporary schema in a session that has
    // none.
    return OidIsValid(myTempNamespace) && myTempNamespace == namespaceId;
}

// Decides by the name's prefix, so the temporary schemas of all backends match, this session's
// included. A schema that no longer exists gives false.
bool isAnyTempNamespace(Oid namespaceId)
{
    char *nspname = get_namespace_name(namespaceId);
    if (nspname == nullptr)
        return false;
    bool result = strncmp(nspname, kTempPrefix, strlen(kTempPrefix)) == 0;
    pfree(nspname);
    return result;
}

bool isOtherTempNamespace(Oid namespaceId)
{
    if (isTempNamespace(namespaceId))
        return false;
    return isAnyTempNamespace(namespaceId);
}

// Holds a single schema; pushes do not nest. Each push is paired with PopSpecialNamespace, and
// after an error AtEOXact_Namespace does the clearing.
void PushSpecialNamespace(Oid namespaceId)
{
    Assert(!OidIsValid(mySpecialNamespace));
    mySpecialNamespace = namespaceId;
    namespaceSearchPathValid = false;
}

// The argument serves just to assert that the matching schema is popped; the cast keeps builds
// without assertions free of an unused-parameter warning.
void PopSpecialNamespace(Oid namespaceId)
{
    Assert(mySpecialNamespace == namespaceId);
    (void)namespaceId;
    mySpecialNamespace = InvalidOid;
    namespaceSearchPathValid = false;
}

/* ---- Life cycle ---- */

void InitializeSearchPath(void)
{
    // Bootstrap gets a fixed path of zq_catalog alone, marked valid for the current role, so
    // recomputeNamespacePath returns at once and reads no catalogs.
    if (IsBootstrapProcessingMode()) {
        MemoryContext old = MemoryContextSwitchTo(TopMemoryContext);
        namespaceSearchPath = list_make1_oid(ZQ_CATALOG_NAMESPACE);
        MemoryContextSwitchTo(old);
        defaultCreationNamespace = ZQ_CATALOG_NAMESPACE;
        firstExplicitNamespace = ZQ_CATALOG_NAMESPACE;
        namespaceSearchPathValid = true;
        namespaceUser = GetUserId();
        return;
    }
    CacheRegisterSyscacheCallback(CACHE_NSP_BY_OID, NamespaceCallback, (Datum)0);
    // The path is not computed here; the first lookup that needs it does so.
    namespaceSearchPathValid = false;
}

void AtEOXact_Namespace(bool isCommit)
{
    if (myTempNamespaceSubID != InvalidSubTransactionId) {
        if (isCommit) {
            // Registered at commit, since an aborted transaction leaves no schema to empty. It
            // happens once in a session: the id is cleared below, and myTempNamespace stays set,
            // so the schema is not set up again.
            on_shmem_exit(RemoveTempRelationsCallback, 0);
        } else {
            // The abort has undone the creation of the schema, so its oid must not be used again;
            // the next temporary relation starts afresh.
            myTempNamespace = InvalidOid;
            namespaceSearchPathValid = false;
        }
        myTempNamespaceSubID = InvalidSubTransactionId;
    }
    /* An error inside CREATE SCHEMA left its schema pushed. */
    if (OidIsValid(mySpecialNamespace)) {
        mySpecialNamespace = InvalidOid;
        namespaceSearchPathValid = false;
    }
}

// Example: the schema is made in subtransaction 3 under parent 1. If 3 commits, the id becomes 1
// and the fate of the schema depends on 1; if 3 aborts, the schema is forgotten at once. The end
// of any other subtransaction changes nothing.
void AtEOSubXact_Namespace(bool isCommit, SubTransactionId mySubid, SubTransactionId parentSubid)
{
    if (myTempNamespaceSubID != mySubid)
        return;
    if (isCommit) {
        myTempNamespaceSubID = parentSubid;
    } else {
        myTempNamespaceSubID = InvalidSubTransactionId;
        myTempNamespace = InvalidOid;
        namespaceSearchPathValid = false;
    }
}

// Returns newval to accept the value and null to reject it for bad list syntax. The syntax is
// checked even when doit is false; the path is marked for recomputing just when the value really
// takes effect.
const char *assign_search_path(const char *newval, bool doit, GucSource source)
{
    char *rawname = pstrdup(newval);
    List *namelist = NIL;
    if (!SplitIdentifierString(rawname, ',', &namelist)) {
        pfree(rawname);
        list_free(namelist);
        return nullptr;
    }
    /* Interactive values must name existing schemas; values from files,
     * switches and stored settings are taken as they are (missing schemas
     * are skipped when the path is computed). */
    if (source >= GUC_S_INTERACTIVE && IsTransactionState()) {
        ListCell *l;
        foreach (l, namelist) {
            const char *curname = (const char *)lfirst(l);
            // Which schema this means depends on the role at the time of use, so it cannot be
            // checked now.
            if (strcmp(curname, "$user") == 0)
                continue;
            // When the value is merely being tested, a missing schema gives a NOTICE and the loop
            // goes on; otherwise the ERROR ends the assignment.
            if (!SearchSysCacheExists(CACHE_NSP_BY_NAME, CStringGetDatum(curname), 0, 0, 0))
                ereport(source == GUC_S_TEST ? NOTICE : ERROR,
                        (errcode(ERRCODE_UNDEFINED_SCHEMA),
                         errmsg("schema \"%s\" does not exist", curname)));
        }
    }
    pfree(rawname);
    list_free(namelist);
    if (doit)
        namespaceSearchPathValid = false;
    return newval;
}

// The caller gets its own copy and frees it; the cached path must not be changed by the trimming
// below.
List *fetch_search_path(bool includeImplicit)
{
    recomputeNamespacePath();
    List *result = list_copy(namespaceSearchPath);
    if (!includeImplicit) {
        // Drops entries from the front up to the first schema of the setting: temporary,
        // zq_catalog, public becomes public. If the setting gave no usable schema,
        // firstExplicitNamespace is InvalidOid, nothing matches and the list ends up empty.
        while (result != NIL && linitial_oid(result) != firstExplicitNamespace)
            result = list_delete_first(result);
    }
    return result;
}

/* ---- SQL functions of the current schemas ---- */

Datum current_schema(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    List *search_path = fetch_search_path(false);
    // No usable schema in the setting gives SQL null rather than an error.
    if (search_path == NIL)
        ZQ_RETURN_NULL();
    char *nspname = get_namespace_name(linitial_oid(search_path));
    list_free(search_path);
    if (nspname == nullptr)
        ZQ_RETURN_NULL(); /* dropped meanwhile */
    ZQ_RETURN_DATUM(DirectFunctionCall1(namein, CStringGetDatum(nspname)));
}

Datum current_schemas(ZQ_FUNCTION_ARGS)
{
    List *search_path = fetch_search_path(ZQ_GETARG_BOOL(0));
    // The extra element keeps the allocation from having size zero when the path is empty.
    Datum *names = palloc_array<Datum>(list_length(search_path) + 1);
    int i = 0;
    ListCell *l;
    foreach (l, search_path) {
        char *nspname = get_namespace_name(lfirst_oid(l));
        // The index advances for schemas that still have a name, so the array has no gaps and may
        // be shorter than the path.
        if (nspname != nullptr) /* dropped meanwhile */
            names[i++] = DirectFunctionCall1(namein, CStringGetDatum(nspname));
    }
    list_free(search_path);
    // The last arguments describe the element type name: fixed length NAMEDATALEN, passed by
    // reference, int alignment. They must agree with that type's catalog row.
    ArrayValue *array = construct_array(names, i, NAMEOID, NAMEDATALEN, false, 'i');
    ZQ_RETURN_POINTER(array);
}
