/*
 * Trigger definitions (CREATE, DROP, ALTER ... RENAME, ENABLE/DISABLE) and
 * the per-table trigger descriptor the relation cache keeps.
 *
 * Invariants:
 * - a table's zq_class.reltriggers equals the number of its zq_trigger
 *   rows; every change of it (or an explicit invalidation) makes the
 *   relation caches rebuild the descriptor;
 * - a descriptor's trigger array is in name order (it is built by a scan
 *   of the (table, name) index), and each event list holds indexes into it
 *   in array order, so triggers fire in name order;
 * - tgargs holds tgnargs strings, each ended by one NUL byte.
 */
#include "server/commands/trigger.h"

#include <cstdio>
#include <cstring>

#include "server/access/heap/heapam.h"
#include "server/access/index/genam.h"
#include "server/catalog/aclchk.h"
#include "server/catalog/catalog.h"
#include "server/catalog/catalog_ids.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/dependency.h"
#include "server/catalog/indexing.h"
#include "server/catalog/inval.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/namespace.h"
#include "server/catalog/syscache.h"
#include "server/commands/defrem.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc_typed.h"
#include "server/foundation/ps_status.h"
#include "server/foundation/stringinfo.h"
#include "server/nodes/makefuncs.h"
#include "server/parser/parse_func.h"
#include "server/storage/lmgr/lock.h"
#include "server/types/acl.h"
#include "server/types/name.h"
#include "server/types/oid.h"

namespace
{
// Declared ahead because make_trigger_desc calls it before its definition near the end.
void InsertTrigger(TriggerDesc *trigdesc, Trigger *trigger, int indx);
} // namespace

namespace
{

/* The B-tree equality strategy of catalog index scans. */
constexpr StrategyNumber kEqualStrategy = 3;

/* CreateTrigger's table checks, which dropping a trigger repeats. */
static void check_trigger_table(Relation rel)
{
    // Only ordinary tables pass; views, indexes and TOAST tables have other relkinds.
    if (rel->classRow->relkind != 'r')
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("\"%s\" is not a table", RelationGetRelationName(rel))));
    if (!allowSystemTableMods && IsSystemRelation(rel))
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("permission denied: \"%s\" is a system catalog",
                               RelationGetRelationName(rel))));
}

/* Begins a scan of a table's triggers through the (table, name) index;
 * with a name, only that trigger. */
static CatalogScanDescriptor begin_trigger_scan(Relation tgrel, Oid relid, const NameData *name)
{
    // With the table key alone the scan covers a prefix of the index, so rows come back in name
    // order, which RelationBuildTriggers relies on. The second key holds a pointer to name, so the
    // caller's NameData must live until the scan ends. The caller closes the scan with
    // systable_endscan.
    ScanKeyData keys[2];
    ScanKeyInit(&keys[0], Anum_zq_trigger_tgrelid, kEqualStrategy, F_OIDEQ,
                ObjectIdGetDatum(relid));
    if (name != nullptr)
        ScanKeyInit(&keys[1], Anum_zq_trigger_tgname, kEqualStrategy, F_NAMEEQ,
                    NameGetDatum(name));
    return systable_beginscan(tgrel, ZQ_TRIGGER_TGRELID_TGNAME_INDEX_ID, true, SnapshotNow,
                              name != nullptr ? 2 : 1, keys);
}

/* The trigger row (a copy) of relid named name, or null. */
static HeapTuple find_trigger(Relation tgrel, Oid relid, const char *name)
{
    // The C string is first put into a NameData, the fixed-size form the index compares, which
    // also cuts an overlong name the way stored names are cut.
    NameData tgname;
    namestrcpy(&tgname, name);
    CatalogScanDescriptor scan = begin_trigger_scan(tgrel, relid, &tgname);
    HeapTuple tuple = systable_getnext(scan);
    // Copied before the scan ends, because the scan's own tuple is not valid afterwards. The
    // caller frees the copy.
    if (HeapTupleIsValid(tuple))
        tuple = heap_copytuple(tuple);
    systable_endscan(scan);
    return tuple;
}

[[noreturn]] static void trigger_does_not_exist(const char *name, Oid relid)
{
    ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                    errmsg("trigger \"%s\" for table \"%s\" does not exist", name,
                           get_rel_name(relid))));
    // Not reached, since ereport at ERROR does not return; it lets the compiler see that the
    // noreturn promise holds.
    abort();
}

[[noreturn]] static void trigger_already_exists(const char *name, const char *relname)
{
    ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                    errmsg("trigger \"%s\" for relation \"%s\" already exists", name, relname)));
    abort();
}

/* The tgtype bits of the statement's timing, level and events. */
static int16 trigger_type(const CreateTrigStmt *stmt)
{
    // AFTER and statement level have no bits of their own here: they are the absence of BEFORE and
    // ROW. A BEFORE INSERT OR UPDATE row trigger thus gets the ROW, BEFORE, INSERT and UPDATE
    // bits.
    int16 tgtype = 0;
    if (stmt->forEachRow)
        tgtype |= TRIGGER_TYPE_ROW;
    if (stmt->isBefore)
        tgtype |= TRIGGER_TYPE_BEFORE;
    // The list ends at a NUL or when the array is full, so a full array needs no terminator.
    for (int i = 0; i < TRIGGER_MAX_EVENTS && stmt->events[i] != '\0'; i++) {
        int16 bit;
        const char *what;
        switch (stmt->events[i]) {
        case 'i':
            bit = TRIGGER_TYPE_INSERT;
            what = "INSERT";
            break;
        case 'd':
            bit = TRIGGER_TYPE_DELETE;
            what = "DELETE";
            break;
        case 'u':
            bit = TRIGGER_TYPE_UPDATE;
            what = "UPDATE";
            break;
        default:
            // ERROR leaves the function, so bit and what are set whenever the code below the
            // switch runs.
            elog(ERROR, "unrecognized trigger event: %d", (int)stmt->events[i]);
        }
        // A bit already set means the event was named twice: "iui" fails at its third letter with
        // "multiple INSERT events specified".
        if (tgtype & bit)
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                            errmsg("multiple %s events specified", what)));
        tgtype |= bit;
    }
    return tgtype;
}

/* The referenced table of a constraint trigger that names none: the
 * foreign-key functions carry its name among their arguments. */
static Oid derive_constraint_relation(const CreateTrigStmt *stmt)
{
    // Only the last part of a possibly qualified function name is compared. The longer prefix must
    // be tested first, because names starting with RI_FKey_check_ match RI_FKey_ too and would
    // then use the wrong argument. Positions count from 0: a check function's referenced table is
    // its third argument, and that of the other RI_FKey_ functions the second. Functions outside
    // this family yield InvalidOid without a notice.
    const char *funcname = strVal(llast(stmt->funcname));
    int argno;
    if (strncmp(funcname, "RI_FKey_check_", strlen("RI_FKey_check_")) == 0)
        argno = 2;
    else if (strncmp(funcname, "RI_FKey_", strlen("RI_FKey_")) == 0)
        argno = 1;
    else
        return InvalidOid;
    Oid relid = InvalidOid;
    // Too few arguments, or a name that finds no table (the lookup is told not to fail), leave
    // relid invalid and lead to the notice below.
    if (list_length(stmt->args) > argno) {
        char *relname = strVal(list_nth(stmt->args, argno));
        relid = RangeVarGetRelid(makeRangeVar(nullptr, relname), true);
    }
    // Only a NOTICE: the trigger is still created, with 0 as its referenced table.
    if (!OidIsValid(relid))
        ereport(NOTICE, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                         errmsg("could not determine referenced table for constraint \"%s\"",
                                stmt->name)));
    return relid;
}

// A constraint trigger needs REFERENCES on its own table and, when known, on the referenced one;
// an ordinary trigger needs TRIGGER on its table. Failures end in aclcheck_error.
static void check_trigger_privileges(Relation rel, const CreateTrigStmt *stmt, Oid constrrelid)
{
    AclMode mode = stmt->isconstraint ? ACL_REFERENCES : ACL_TRIGGER;
    AclResult aclresult = zq_class_aclcheck(RelationGetRelid(rel), GetUserId(), mode);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_CLASS, RelationGetRelationName(rel));
    if (stmt->isconstraint && OidIsValid(constrrelid)) {
        aclresult = zq_class_aclcheck(constrrelid, GetUserId(), ACL_REFERENCES);
        if (aclresult != ACLCHECK_OK)
            aclcheck_error(aclresult, ACL_KIND_CLASS, get_rel_name(constrrelid));
    }
}

/* The trigger function: it must return trigger.  An old "opaque" one is
 * repaired, but only by its owner or a superuser, since the change is to
 * someone else's object. */
static Oid lookup_trigger_function(List *funcname)
{
    // The function is looked up with no parameters, because a trigger's arguments are not passed
    // as function arguments but stored in tgargs. A missing function raises an error here.
    Oid funcoid = LookupFuncName(funcname, 0, nullptr, false);
    Oid rettype = get_func_rettype(funcoid);
    if (rettype == TRIGGEROID)
        return funcoid;
    // An opaque function the user does not own falls through to the error below, like one with
    // another return type.
    if (rettype == OPAQUEOID && zq_proc_ownercheck(funcoid, GetUserId())) {
        ereport(WARNING, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                          errmsg("changing return type of function %s from \"opaque\" to "
                                 "\"trigger\"",
                                 NameListToString(funcname))));
        SetFunctionReturnType(funcoid, TRIGGEROID);
        return funcoid;
    }
    ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                    errmsg("function %s must return type \"trigger\"",
                           NameListToString(funcname))));
    // Not reached after the ERROR; it spares the end of the function a return value.
    abort();
}

/* tgargs: the bytes of each argument followed by a NUL byte. */
static Datum build_trigger_args(List *args)
{
    // Arguments "a" and "bc" become the five bytes a, NUL, b, c, NUL. An empty argument still adds
    // its NUL, so it keeps its place when split_trigger_args reads the value back. With no
    // arguments the result is an empty bytea, not a null.
    StringInfoData buf;
    initStringInfo(&buf);
    for (ListCell *lc = list_head(args); lc != nullptr; lc = lnext(lc)) {
        const char *arg = strVal(lfirst(lc));
        appendBinaryStringInfo(&buf, arg, (int)strlen(arg) + 1);
    }
    bytea *result = palloc_sized<bytea>((size_t)buf.len + VARHDRSZ);
    // The stored size counts the length header as well as the data.
    SET_VARSIZE(result, buf.len + VARHDRSZ);
    memcpy(VARDATA(result), buf.data, (size_t)buf.len);
    pfree(buf.data);
    return PointerGetDatum(result);
}

/* Counts a table's triggers, refusing a second one named name. */
static int count_triggers_refusing(Relation tgrel, Relation rel, const char *name)
{
    // Reads the table's rows instead of trusting reltriggers, so the duplicate check and the count
    // come from one scan. CreateTrigger derives the new reltriggers from the result.
    int found = 0;
    CatalogScanDescriptor scan = begin_trigger_scan(tgrel, RelationGetRelid(rel), nullptr);
    HeapTuple tuple;
    while (HeapTupleIsValid(tuple = systable_getnext(scan))) {
        auto *form = (Form_zq_trigger)GETSTRUCT(tuple);
        if (namestrcmp(&form->tgname, name) == 0)
            trigger_already_exists(name, RelationGetRelationName(rel));
        found++;
    }
    systable_endscan(scan);
    return found;
}

/* Sets the table's trigger count; the zq_class update invalidates the
 * relation caches' entries of the table. */
static void set_reltriggers(Relation rel, int delta)
{
    // The change is added to the count in the catalog row, not to the one in rel's cached copy.
    // The row is rewritten even for a delta of 0, so the invalidation happens regardless.
    Relation pgrel = heap_open(ZQ_CLASS_RELATION_ID, RowExclusiveLock);
    HeapTuple tuple =
        SearchSysCacheCopy(CACHE_REL_BY_OID, ObjectIdGetDatum(RelationGetRelid(rel)), 0, 0, 0);
    if (!HeapTupleIsValid(tuple))
        elog(ERROR, "cache lookup failed for relation %u", RelationGetRelid(rel));
    auto *classForm = (Form_zq_class)GETSTRUCT(tuple);
    // A removal from a count of 0 means zq_class and zq_trigger disagree; stopping here keeps the
    // count from going negative.
    if (delta < 0 && classForm->reltriggers == 0)
        elog(ERROR, "relation \"%s\" has reltriggers = 0", RelationGetRelationName(rel));
    classForm->reltriggers = (int16)(classForm->reltriggers + delta);
    simple_heap_update(pgrel, &tuple->t_self, tuple);
    CatalogUpdateIndexes(pgrel, tuple);
    heap_freetuple(tuple);
    heap_close(pgrel, RowExclusiveLock);
}

static Oid insert_trigger_row(Relation tgrel, const CreateTrigStmt *stmt, Oid relid,
                              Oid trigoid, Oid funcoid, int16 tgtype, Oid constrrelid)
{
    NameData tgname;
    NameData constrname;
    char generated[NAMEDATALEN];
    // A constraint trigger's row gets a name made from its OID, such as
    // RI_ConstraintTrigger_17000, and the statement's name goes to tgconstrname. CreateTrigger
    // builds the same name for its duplicate check, so the two formats must change together.
    if (stmt->isconstraint) {
        snprintf(generated, sizeof(generated), "RI_ConstraintTrigger_%u", trigoid);
        namestrcpy(&tgname, generated);
        namestrcpy(&constrname, stmt->name);
    } else {
        namestrcpy(&tgname, stmt->name);
        namestrcpy(&constrname, "");
    }
    Datum values[Natts_zq_trigger];
    char nulls[Natts_zq_trigger];
    // In this array a blank marks a column as not null; no column of a new trigger is null.
    memset(nulls, ' ', sizeof(nulls));
    // Attribute numbers start at 1 and the arrays at 0, hence the subtraction. The name columns
    // are passed as pointers to the local NameData, which must stay in place until heap_formtuple
    // has copied them.
    values[Anum_zq_trigger_tgrelid - 1] = ObjectIdGetDatum(relid);
    values[Anum_zq_trigger_tgname - 1] = NameGetDatum(&tgname);
    values[Anum_zq_trigger_tgfoid - 1] = ObjectIdGetDatum(funcoid);
    values[Anum_zq_trigger_tgtype - 1] = Int16GetDatum(tgtype);
    values[Anum_zq_trigger_tgenabled - 1] = BoolGetDatum(true);
    values[Anum_zq_trigger_tgisconstraint - 1] = BoolGetDatum(stmt->isconstraint);
    values[Anum_zq_trigger_tgconstrname - 1] = NameGetDatum(&constrname);
    values[Anum_zq_trigger_tgconstrrelid - 1] = ObjectIdGetDatum(constrrelid);
    values[Anum_zq_trigger_tgdeferrable - 1] = BoolGetDatum(stmt->deferrable);
    values[Anum_zq_trigger_tginitdeferred - 1] = BoolGetDatum(stmt->initdeferred);
    values[Anum_zq_trigger_tgnargs - 1] = Int16GetDatum((int16)list_length(stmt->args));
    // A zero-length vector: a new trigger is tied to no particular columns, and fill_trigger later
    // reads this as tgnattr 0.
    values[Anum_zq_trigger_tgattr - 1] = PointerGetDatum(buildint2vector(nullptr, 0));
    values[Anum_zq_trigger_tgargs - 1] = build_trigger_args(stmt->args);

    HeapTuple tuple = heap_formtuple(RelationGetDescr(tgrel), values, nulls);
    // The OID is assigned before the insert because the caller already chose it and a generated
    // name may contain it.
    HeapTupleSetOid(tuple, trigoid);
    simple_heap_insert(tgrel, tuple);
    CatalogUpdateIndexes(tgrel, tuple);
    heap_freetuple(tuple);
    return trigoid;
}

static void record_trigger_dependencies(Oid trigoid, Oid funcoid, Oid relid, Oid constrrelid,
                                        bool forConstraint)
{
    // The normal dependency keeps the function from being dropped without CASCADE while the
    // trigger exists.
    ObjectAddress myself = {ZQ_TRIGGER_RELATION_ID, trigoid, 0};
    ObjectAddress referenced = {ZQ_PROC_RELATION_ID, funcoid, 0};
    recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
    // With forConstraint no dependency on either table is recorded here.
    if (forConstraint)
        return;
    // Automatic dependencies make the trigger go away with its own table or with the referenced
    // one.
    referenced = {ZQ_CLASS_RELATION_ID, relid, 0};
    recordDependencyOn(&myself, &referenced, DEPENDENCY_AUTO);
    if (OidIsValid(constrrelid)) {
        referenced = {ZQ_CLASS_RELATION_ID, constrrelid, 0};
        recordDependencyOn(&myself, &referenced, DEPENDENCY_AUTO);
    }
}

/* A trigger row's arguments, split at their NUL bytes. */
static char **split_trigger_args(HeapTuple tuple, TupleDesc tupdesc, int nargs,
                                 const char *relname)
{
    // tgargs has variable length and follows another variable-length column, so it is fetched with
    // heap_getattr and not through the row struct. Given the five bytes a, NUL, b, c, NUL and
    // nargs 2, the loop copies "a" from offset 0 and "bc" from offset 2 and stops at the end.
    bool isnull;
    Datum val = heap_getattr(tuple, Anum_zq_trigger_tgargs, tupdesc, &isnull);
    if (isnull)
        elog(ERROR, "tgargs is null in trigger for relation \"%s\"", relname);
    auto *args = (bytea *)ZQ_DETOAST_DATUM(val);
    const char *p = VARDATA(args);
    const char *end = p + (VARSIZE(args) - VARHDRSZ);
    char **result = palloc_array(char *, nargs);
    for (int i = 0; i < nargs; i++) {
        // Reaching the end early means tgnargs and tgargs disagree. For those five bytes, a count
        // of 3 fails here on the third argument.
        if (p >= end)
            elog(ERROR, "tgargs is too short in trigger for relation \"%s\"", relname);
        result[i] = pstrdup(p);
        p += strlen(p) + 1;
    }
    return result;
}

/* Fills one Trigger from its catalog row. */
static void fill_trigger(Trigger *build, HeapTuple tuple, TupleDesc tupdesc, const char *relname)
{
    // The tuple belongs to the caller's scan and is gone after the next fetch, so strings and
    // arrays are copied into the current memory context. Empty lists become null pointers, which
    // FreeTriggerDesc tests before freeing.
    auto *form = (Form_zq_trigger)GETSTRUCT(tuple);
    build->tgoid = HeapTupleGetOid(tuple);
    build->tgname = pstrdup(NameStr(form->tgname));
    build->tgfoid = form->tgfoid;
    build->tgtype = form->tgtype;
    build->tgenabled = form->tgenabled;
    build->tgisconstraint = form->tgisconstraint;
    build->tgconstrrelid = form->tgconstrrelid;
    build->tgdeferrable = form->tgdeferrable;
    build->tginitdeferred = form->tginitdeferred;
    build->tgnargs = form->tgnargs;
    build->tgnattr = (int16)form->tgattr.dim1;
    build->tgattr = nullptr;
    if (build->tgnattr > 0) {
        build->tgattr = palloc_array(int16, build->tgnattr);
        memcpy(build->tgattr, form->tgattr.values, build->tgnattr * sizeof(int16));
    }
    build->tgargs = nullptr;
    if (build->tgnargs > 0)
        build->tgargs = split_trigger_args(tuple, tupdesc, build->tgnargs, relname);
}

/* The group of a tgtype. */
static int trigger_group(int16 tgtype)
{
    bool row = (tgtype & TRIGGER_TYPE_ROW) != 0;
    if (tgtype & TRIGGER_TYPE_BEFORE)
        return row ? TRIGGER_GROUP_BEFORE_ROW : TRIGGER_GROUP_BEFORE_STATEMENT;
    return row ? TRIGGER_GROUP_AFTER_ROW : TRIGGER_GROUP_AFTER_STATEMENT;
}

/* A deep copy of one trigger in the current memory context. */
static void copy_trigger(Trigger *dst, const Trigger *src)
{
    *dst = *src;
    // The struct assignment has copied the source's pointers too. They are replaced one by one, so
    // that source and copy share no memory and can be freed separately. Where a count is 0 the
    // source's pointer is kept, which fill_trigger left null.
    dst->tgname = pstrdup(src->tgname);
    if (src->tgnattr > 0) {
        dst->tgattr = palloc_array(int16, src->tgnattr);
        memcpy(dst->tgattr, src->tgattr, src->tgnattr * sizeof(int16));
    }
    if (src->tgnargs > 0) {
        dst->tgargs = palloc_array(char *, src->tgnargs);
        for (int i = 0; i < src->tgnargs; i++)
            dst->tgargs[i] = pstrdup(src->tgargs[i]);
    }
}

/* A descriptor around a filled trigger array, its event lists built. */
static TriggerDesc *make_trigger_desc(Trigger *triggers, int ntrigs)
{
    // Zeroed memory matters: InsertTrigger takes a null list as not yet allocated and counts up
    // from 0. The descriptor takes over the array, and FreeTriggerDesc frees both.
    auto *trigdesc = palloc0_object(TriggerDesc);
    trigdesc->triggers = triggers;
    // Set before the loop, because InsertTrigger sizes its lists by it.
    trigdesc->numtriggers = ntrigs;
    for (int i = 0; i < ntrigs; i++)
        InsertTrigger(trigdesc, &triggers[i], i);
    return trigdesc;
}

} // namespace

// Checks the table and the rights, inserts the row, then brings the count and the dependencies
// into line, and returns the new trigger's OID. The exclusive lock on the table, taken first and
// held to the end of the transaction, keeps other sessions from adding or dropping its triggers
// between the count and the update.
Oid CreateTrigger(CreateTrigStmt *stmt, bool forConstraint)
{
    Relation rel = heap_openrv(stmt->relation, AccessExclusiveLock);
    Oid constrrelid = InvalidOid;
    // A referenced table named in the statement must exist, or the lookup raises an error. One
    // that is only derived may stay unknown.
    if (stmt->constrRelation != nullptr)
        constrrelid = RangeVarGetRelid(stmt->constrRelation, false);
    else if (stmt->isconstraint)
        constrrelid = derive_constraint_relation(stmt);
    check_trigger_table(rel);
    check_trigger_privileges(rel, stmt, constrrelid);

    Relation tgrel = heap_open(ZQ_TRIGGER_RELATION_ID, RowExclusiveLock);
    // The OID is needed before the row exists, since a constraint trigger's name is made from it.
    Oid trigoid = GetNewOid(tgrel);
    int16 tgtype = trigger_type(stmt);
    /* A constraint trigger's name is generated, so only others can clash. */
    const char *visible = stmt->name;
    char generated[NAMEDATALEN];
    if (stmt->isconstraint) {
        snprintf(generated, sizeof(generated), "RI_ConstraintTrigger_%u", trigoid);
        visible = generated;
    }
    int found = count_triggers_refusing(tgrel, rel, visible);
    Oid funcoid = lookup_trigger_function(stmt->funcname);
    insert_trigger_row(tgrel, stmt, RelationGetRelid(rel), trigoid, funcoid, tgtype, constrrelid);
    heap_close(tgrel, RowExclusiveLock);

    // set_reltriggers takes a difference, so the cached count is subtracted from the wanted total.
    // With 2 triggers found and 2 cached the delta is 1, and the catalog count goes from 2 to 3.
    set_reltriggers(rel, found + 1 - rel->classRow->reltriggers);
    record_trigger_dependencies(trigoid, funcoid, RelationGetRelid(rel), constrrelid,
                                forConstraint);
    heap_close(rel, NoLock);
    return trigoid;
}

// Finds the trigger and checks that the user owns the table, then hands the work to
// performDeletion, which applies behavior to dependent objects. The zq_trigger row is not touched
// here; removing it and lowering the count is the work of RemoveTriggerById.
void DropTrigger(Oid relid, const char *trigname, DropBehavior behavior)
{
    Relation tgrel = heap_open(ZQ_TRIGGER_RELATION_ID, AccessShareLock);
    HeapTuple tuple = find_trigger(tgrel, relid, trigname);
    heap_close(tgrel, AccessShareLock);
    if (!HeapTupleIsValid(tuple))
        trigger_does_not_exist(trigname, relid);
    if (!zq_class_ownercheck(relid, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_CLASS, get_rel_name(relid));
    // The OID is taken out of the tuple before the tuple is freed.
    ObjectAddress object = {ZQ_TRIGGER_RELATION_ID, HeapTupleGetOid(tuple), 0};
    heap_freetuple(tuple);
    performDeletion(&object, behavior);
}

// Removes the row and lowers the table's count; it checks no ownership and does not look at
// dependencies, both of which DropTrigger deals with before deletion.
void RemoveTriggerById(Oid trigOid)
{
    Relation tgrel = heap_open(ZQ_TRIGGER_RELATION_ID, RowExclusiveLock);
    ScanKeyData skey[1];
    ScanKeyInit(&skey[0], ObjectIdAttributeNumber, kEqualStrategy, F_OIDEQ,
                ObjectIdGetDatum(trigOid));
    CatalogScanDescriptor scan =
        systable_beginscan(tgrel, ZQ_TRIGGER_OID_INDEX_ID, true, SnapshotNow, 1, skey);
    HeapTuple tuple = systable_getnext(scan);
    if (!HeapTupleIsValid(tuple))
        elog(ERROR, "could not find tuple for trigger %u", trigOid);
    // Only the row tells which table the trigger is on, so the table can be locked only after the
    // row is found.
    Oid relid = ((Form_zq_trigger)GETSTRUCT(tuple))->tgrelid;
    Relation rel = heap_open(relid, AccessExclusiveLock);
    check_trigger_table(rel);
    // Done while the scan is open, because tuple and its t_self belong to the scan.
    simple_heap_delete(tgrel, &tuple->t_self);
    systable_endscan(scan);
    heap_close(tgrel, RowExclusiveLock);
    // Besides lowering the count, this update makes the relation caches drop the trigger from
    // their descriptors.
    set_reltriggers(rel, -1);
    heap_close(rel, NoLock);
}

// The new name is looked up first, so any existing holder of it stops the rename, including the
// trigger itself when both names are equal. No rights are checked here.
void renametrig(Oid relid, const char *oldname, const char *newname)
{
    Relation targetrel = heap_open(relid, AccessExclusiveLock);
    Relation tgrel = heap_open(ZQ_TRIGGER_RELATION_ID, RowExclusiveLock);
    HeapTuple tuple = find_trigger(tgrel, relid, newname);
    if (HeapTupleIsValid(tuple))
        trigger_already_exists(newname, RelationGetRelationName(targetrel));
    tuple = find_trigger(tgrel, relid, oldname);
    if (!HeapTupleIsValid(tuple))
        trigger_does_not_exist(oldname, relid);
    // Changes the copy that find_trigger returned. The name is a key of the (table, name) index,
    // so the index update below is what lets the trigger be found, and sorted, under its new name.
    namestrcpy(&((Form_zq_trigger)GETSTRUCT(tuple))->tgname, newname);
    simple_heap_update(tgrel, &tuple->t_self, tuple);
    CatalogUpdateIndexes(tgrel, tuple);
    heap_freetuple(tuple);
    /* Other backends rebuild the table's descriptor. */
    CacheInvalidateRelcache(targetrel);
    heap_close(tgrel, RowExclusiveLock);
    heap_close(targetrel, NoLock);
}

// Sets the enabled flag of one trigger, or of all the table's triggers when tgname is null. It
// takes no lock on rel, which the caller passes in open.
void EnableDisableTrigger(Relation rel, const char *tgname, bool enable, bool skip_system)
{
    Relation tgrel = heap_open(ZQ_TRIGGER_RELATION_ID, RowExclusiveLock);
    NameData name;
    if (tgname != nullptr)
        namestrcpy(&name, tgname);
    CatalogScanDescriptor scan =
        begin_trigger_scan(tgrel, RelationGetRelid(rel), tgname != nullptr ? &name : nullptr);
    bool found = false;
    bool changed = false;
    HeapTuple tuple;
    while (HeapTupleIsValid(tuple = systable_getnext(scan))) {
        auto *form = (Form_zq_trigger)GETSTRUCT(tuple);
        // With skip_system, constraint triggers are passed over before found is set, so naming one
        // ends in the "does not exist" error. Without it, a user who is no superuser gets an error
        // at the first one, which undoes changes already made to earlier rows.
        if (form->tgisconstraint) {
            if (skip_system)
                continue;
            if (!superuser())
                ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                                errmsg("permission denied: \"%s\" is a system trigger",
                                       NameStr(form->tgname))));
        }
        // Set even if the trigger is already in the wanted state: enabling an enabled trigger is
        // no error and writes nothing.
        found = true;
        if (form->tgenabled != enable) {
            // The scan's tuple may lie in a shared buffer, so the flag is changed in a copy.
            HeapTuple newtup = heap_copytuple(tuple);
            ((Form_zq_trigger)GETSTRUCT(newtup))->tgenabled = enable;
            simple_heap_update(tgrel, &newtup->t_self, newtup);
            CatalogUpdateIndexes(tgrel, newtup);
            heap_freetuple(newtup);
            changed = true;
        }
    }
    systable_endscan(scan);
    heap_close(tgrel, RowExclusiveLock);
    if (tgname != nullptr && !found)
        trigger_does_not_exist(tgname, RelationGetRelid(rel));
    // The count in zq_class does not change here, so no update of that row would invalidate the
    // cached descriptors. When no flag changed, they are still right.
    if (changed)
        CacheInvalidateRelcache(rel);
}

// Loads the table's triggers into relation->triggers. The cached reltriggers sizes the array and
// must match the rows found exactly; a difference either way is an error. With a count of 0 and no
// rows, CopyTriggerDesc returns null and relation->triggers becomes null.
void RelationBuildTriggers(Relation relation)
{
    int ntrigs = relation->classRow->reltriggers;
    const char *relname = RelationGetRelationName(relation);
    auto *triggers = palloc0_array(Trigger, ntrigs);
    int found = 0;
    Relation tgrel = heap_open(ZQ_TRIGGER_RELATION_ID, AccessShareLock);
    CatalogScanDescriptor scan = begin_trigger_scan(tgrel, RelationGetRelid(relation), nullptr);
    HeapTuple tuple;
    while (HeapTupleIsValid(tuple = systable_getnext(scan))) {
        // Tested before filling, so a surplus row cannot write past the end of the array.
        if (found == ntrigs)
            elog(ERROR, "too many trigger records found for relation \"%s\"", relname);
        fill_trigger(&triggers[found], tuple, RelationGetDescr(tgrel), relname);
        found++;
    }
    systable_endscan(scan);
    heap_close(tgrel, AccessShareLock);
    if (found != ntrigs)
        elog(ERROR, "%d trigger record(s) not found for relation \"%s\"", ntrigs - found,
             relname);

    // The descriptor is built in the current context and copied to the cache's long-lived one only
    // when complete. An error during the scan therefore leaves nothing behind in cache memory and
    // does not touch relation->triggers.
    TriggerDesc *trigdesc = make_trigger_desc(triggers, ntrigs);
    MemoryContext oldcxt = MemoryContextSwitchTo(CacheMemoryContext);
    relation->triggers = CopyTriggerDesc(trigdesc);
    MemoryContextSwitchTo(oldcxt);
    // Frees the working copy together with the triggers array, which now belongs to it.
    FreeTriggerDesc(trigdesc);
}

namespace
{

/* Files trigger number `indx` of the descriptor into its event lists. */
void InsertTrigger(TriggerDesc *trigdesc, Trigger *trigger, int indx)
{
    // A BEFORE ROW trigger for INSERT and UPDATE at array position 3 puts a 3 in two lists of the
    // BEFORE_ROW group, those of event classes 0 and 2. The order of eventBits fixes these class
    // numbers, so code that reads tg_index must use the same order.
    Assert(indx >= 0 && indx < trigdesc->numtriggers);
    int group = trigger_group(trigger->tgtype);
    const int16 eventBits[TRIGGER_NUM_EVENT_CLASSES] = {TRIGGER_TYPE_INSERT, TRIGGER_TYPE_DELETE,
                                                        TRIGGER_TYPE_UPDATE};
    for (int ev = 0; ev < TRIGGER_NUM_EVENT_CLASSES; ev++) {
        if (!(trigger->tgtype & eventBits[ev]))
            continue;
        // A reference to the descriptor's own pointer, so the allocation below is stored there.
        int *&list = trigdesc->tg_index[group][ev];
        // Room for numtriggers entries is enough, as make_trigger_desc files a trigger once and it
        // enters a given list at most once. Lists for unused events stay null.
        if (list == nullptr)
            list = palloc_array(int, trigdesc->numtriggers);
        list[trigdesc->n_trig[group][ev]++] = indx;
    }
}

} // namespace

// Makes a deep copy in the current memory context, so the caller picks its lifetime by switching
// contexts first. Null or a descriptor without triggers gives null.
TriggerDesc *CopyTriggerDesc(TriggerDesc *trigdesc)
{
    if (trigdesc == nullptr || trigdesc->numtriggers <= 0)
        return nullptr;
    int ntrigs = trigdesc->numtriggers;
    auto *triggers = palloc_array(Trigger, ntrigs);
    for (int i = 0; i < ntrigs; i++)
        copy_trigger(&triggers[i], &trigdesc->triggers[i]);
    // Zeroed, so that lists the source lacks are null in the copy.
    auto *copy = palloc0_object(TriggerDesc);
    copy->triggers = triggers;
    copy->numtriggers = ntrigs;
    for (int g = 0; g < TRIGGER_NUM_GROUPS; g++)
        for (int ev = 0; ev < TRIGGER_NUM_EVENT_CLASSES; ev++) {
            copy->n_trig[g][ev] = trigdesc->n_trig[g][ev];
            if (trigdesc->tg_index[g][ev] == nullptr)
                continue;
            // The lists hold array positions, not pointers, so their entries can be copied
            // unchanged and refer to the copy's own array. Only the n_trig entries in use are
            // copied; the rest of the new list is not initialized.
            copy->tg_index[g][ev] = palloc_array(int, ntrigs);
            memcpy(copy->tg_index[g][ev], trigdesc->tg_index[g][ev],
                   trigdesc->n_trig[g][ev] * sizeof(int));
        }
    return copy;
}

// Accepts null. It works from the inside out, since the lists, strings and arrays are reachable
// only through the blocks that are freed after them. The descriptor must own all of these, as
// those from make_trigger_desc and CopyTriggerDesc do.
void FreeTriggerDesc(TriggerDesc *trigdesc)
{
    if (trigdesc == nullptr)
        return;
    for (int g = 0; g < TRIGGER_NUM_GROUPS; g++)
        for (int ev = 0; ev < TRIGGER_NUM_EVENT_CLASSES; ev++)
            if (trigdesc->tg_index[g][ev] != nullptr)
                pfree(trigdesc->tg_index[g][ev]);
    for (int i = 0; i < trigdesc->numtriggers; i++) {
        Trigger *trigger = &trigdesc->triggers[i];
        pfree(trigger->tgname);
        if (trigger->tgattr != nullptr)
            pfree(trigger->tgattr);
        // Runs before tgargs itself is freed; with tgnargs 0 it does not touch the null tgargs.
        for (int a = 0; a < trigger->tgnargs; a++)
            pfree(trigger->tgargs[a]);
        if (trigger->tgargs != nullptr)
            pfree(trigger->tgargs);
    }
    if (trigdesc->triggers != nullptr)
        pfree(trigdesc->triggers);
    pfree(trigdesc);
}
