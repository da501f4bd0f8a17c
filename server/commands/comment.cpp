/*
 * Comments (see comment.h).
 *
 * COMMENT ON finds the object of the named kind, checks that the current
 * role may comment on it (mostly: owns it), and sets its row of
 * zq_description through CreateComments.  An empty comment counts as
 * none and removes the row.  DeleteComments with sub-id 0 removes an
 * object's comment together with those of its sub-objects (a table's
 * columns); drops call it.
 */
#include "server/commands/comment.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "server/access/heap/heapam.h"
#include "server/access/index/genam.h"
#include "server/catalog/aclchk.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/catalog_structs.h"
#include "server/catalog/indexing.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/namespace.h"
#include "server/catalog/syscache.h"
#include "server/catalog/zq_largeobject.h"
#include "server/commands/dbcommands.h"
#include "server/commands/defrem.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/ps_status.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/value.h"
#include "server/parser/parse_func.h"
#include "server/parser/parse_oper.h"
#include "server/parser/parse_type.h"
#include "server/transam/snapshot.h"
#include "server/types/format_type.h"
#include "server/types/name.h"
#include "server/types/varlena.h"

namespace
{
// Carries out COMMENT ON by sending the statement, by object kind, to a function that resolves the
// parsed name to an OID and tests permissions. That function then stores the text under three
// keys: the object's OID, the OID of the catalog that holds it, and a sub-id, which is the
// attribute number for a column and 0 otherwise. Lookups that fail raise an error, except for
// databases, where a warning ends the command. Relations opened on the way are closed with NoLock,
// so their locks last to the end of the transaction. Setting and deleting comments share one scan
// builder.
void CreateComments(Oid oid, Oid classoid, int32 subid, const char *comment);
} // namespace

namespace
{

// Equality in the btree numbering of strategies, where 1 is less-than and 5 greater-than.
constexpr StrategyNumber kEqual = 3;

/* A scan of zq_description by object, catalog and sub-id; with
 * allSubids and sub-id 0, by object and catalog only. */
CatalogScanDescriptor begin_description_scan(Relation rel, Oid oid, Oid classoid, int32 subid,
                                             bool allSubids, ScanKeyData *keys)
{
    // The keys are filled in index column order, so leaving out the last one still gives a prefix
    // the index can search by.
    ScanKeyInit(&keys[0], Anum_zq_description_objoid, kEqual, F_OIDEQ, ObjectIdGetDatum(oid));
    ScanKeyInit(&keys[1], Anum_zq_description_classoid, kEqual, F_OIDEQ,
                ObjectIdGetDatum(classoid));
    ScanKeyInit(&keys[2], Anum_zq_description_objsubid, kEqual, F_INT4EQ, Int32GetDatum(subid));
    // With allSubids, object 5000 and sub-id 0 use two keys, so rows with sub-ids 0, 1 and 2 all
    // match. With sub-id 2 the third key counts too, and only that column's row matches.
    return systable_beginscan(rel, ZQ_DESCRIPTION_O_C_O_INDEX_ID, true, SnapshotNow,
                              allSubids && subid == 0 ? 2 : 3, keys);
}

// Callers run the ownership test for their own kind of object and pass in the result; false ends
// the command with the not-owner error.
void check_owner(bool owns, AclKind kind, const char *name)
{
    if (!owns)
        aclcheck_error(ACLCHECK_NOT_OWNER, kind, name);
}

/* Exactly one name, for kinds that cannot be qualified. */
const char *single_name(List *names, const char *what)
{
    // A dotted name such as a.b arrives as two list entries and is refused here.
    if (list_length(names) != 1)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("%s name may not be qualified", what)));
    return strVal(linitial(names));
}

// Opens the relation by name whatever its kind, then compares its relkind with the kind the
// statement named. COMMENT ON TABLE given a view's name thus fails with "is not a table" and
// leaves the view's comment alone.
void comment_on_relation(CommentStmt *stmt)
{
    RangeVar *rv = makeRangeVarFromNameList(stmt->objectName);
    // The lock comes before the kind and owner tests, so the relation cannot be dropped between
    // them and the write of the comment.
    Relation rel = relation_openrv(rv, AccessShareLock);
    char want = 0;
    const char *noun = nullptr;
    switch (stmt->objectKind) {
    case OBJECT_INDEX:
        want = 'i', noun = "an index";
        break;
    case OBJECT_SEQUENCE:
        want = 'S', noun = "a sequence";
        break;
    case OBJECT_VIEW:
        want = 'v', noun = "a view";
        break;
    // CommentObject sends four kinds here and three have their own case, so this one stands for
    // OBJECT_TABLE.
    default:
        want = 'r', noun = "a table";
        break;
    }
    if (rel->classRow->relkind != want)
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("\"%s\" is not %s", RelationGetRelationName(rel), noun)));
    check_owner(zq_class_ownercheck(RelationGetRelid(rel), GetUserId()), ACL_KIND_CLASS,
                RelationGetRelationName(rel));
    // All four kinds live in the relation catalog and share its class OID; sub-id 0 means the
    // relation itself, not one of its columns.
    CreateComments(RelationGetRelid(rel), ZQ_CLASS_RELATION_ID, 0, stmt->text);
    relation_close(rel, NoLock);
}

/* The relation named by all names but the last (at least one), opened
 * under AccessShareLock (kept to commit); the last name in *last. */
Relation open_owning_relation(List *names, const char *what, const char **last)
{
    // For s.t.c the relation is s.t and *last is c. A single name leaves nothing to name the
    // relation, hence the minimum of two.
    int nnames = list_length(names);
    if (nnames < 2)
        elog(ERROR, "must specify relation and %s", what);
    // Truncation changes the list, so it works on a copy; the statement's own list must stay
    // whole, as its last entry is read next.
    List *relname = list_truncate(list_copy(names), nnames - 1);
    *last = strVal(llast(names));
    return relation_openrv(makeRangeVarFromNameList(relname), AccessShareLock);
}

void comment_on_column(CommentStmt *stmt)
{
    const char *attrname;
    Relation rel = open_owning_relation(stmt->objectName, "attribute", &attrname);
    check_owner(zq_class_ownercheck(RelationGetRelid(rel), GetUserId()), ACL_KIND_CLASS,
                RelationGetRelationName(rel));
    // An unknown column gives InvalidAttrNumber, which is 0. It must be stopped here, because
    // sub-id 0 would set the comment of the table itself.
    int16 attnum = get_attnum(RelationGetRelid(rel), attrname);
    if (attnum == InvalidAttrNumber)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                        errmsg("column \"%s\" of relation \"%s\" does not exist", attrname,
                               RelationGetRelationName(rel))));
    CreateComments(RelationGetRelid(rel), ZQ_CLASS_RELATION_ID, attnum, stmt->text);
    relation_close(rel, NoLock);
}

void comment_on_database(CommentStmt *stmt)
{
    const char *name = single_name(stmt->objectName, "database");
    Oid dbid = get_database_oid(name);
    if (!OidIsValid(dbid)) {
        // A warning does not leave the function as an error would, so the return is needed to keep
        // an invalid OID from the owner check.
        ereport(WARNING, (errcode(ERRCODE_UNDEFINED_DATABASE),
                          errmsg("database \"%s\" does not exist", name)));
        return;
    }
    /* The comment would live in this database's zq_description only. */
    if (dbid != MyDatabaseId) {
        // Here too the return does the stopping; without it the row would be written in the wrong
        // database's catalog after the warning.
        ereport(WARNING, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                          errmsg("database comments may only be applied to the current database")));
        return;
    }
    check_owner(zq_database_ownercheck(dbid, GetUserId()), ACL_KIND_DATABASE, name);
    CreateComments(dbid, ZQ_DATABASE_RELATION_ID, 0, stmt->text);
}

void comment_on_schema(CommentStmt *stmt)
{
    const char *name = single_name(stmt->objectName, "schema");
    // The lookup has one key, the schema name; the other key arguments are filled with 0.
    Oid oid = GetSysCacheOid(CACHE_NSP_BY_NAME, CStringGetDatum(name), 0, 0, 0);
    if (!OidIsValid(oid))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_SCHEMA),
                        errmsg("schema \"%s\" does not exist", name)));
    check_owner(zq_namespace_ownercheck(oid, GetUserId()), ACL_KIND_NAMESPACE, name);
    CreateComments(oid, ZQ_NAMESPACE_RELATION_ID, 0, stmt->text);
}

void comment_on_type(CommentStmt *stmt)
{
    // The name list is wrapped in a TypeName so that the ordinary type lookup can resolve it;
    // typmod -1 means no type modifier.
    TypeName *tname = makeNode(TypeName);
    tname->names = stmt->objectName;
    tname->typmod = -1;
    // The OID is used without a test, unlike the LookupTypeName results in comment_on_cast, so
    // this relies on typenameTypeId to raise the error for an unknown type.
    Oid oid = typenameTypeId(tname);
    check_owner(zq_type_ownercheck(oid, GetUserId()), ACL_KIND_TYPE, TypeNameToString(tname));
    CreateComments(oid, ZQ_TYPE_RELATION_ID, 0, stmt->text);
}

void comment_on_function(CommentStmt *stmt)
{
    Oid oid;
    // An aggregate is found by name and one input type; a null entry in place of the type is
    // looked up as ANYOID. A function is matched on its whole argument list. Both are rows of the
    // procedure catalog, so the owner check and the class OID below serve either.
    if (stmt->objectKind == OBJECT_AGGREGATE) {
        auto *basetype = static_cast<TypeName *>(linitial(stmt->objectArgs));
        oid = find_aggregate_func(stmt->objectName,
                                  basetype != nullptr ? typenameTypeId(basetype) : ANYOID, false);
    } else
        oid = LookupFuncNameTypeNames(stmt->objectName, stmt->objectArgs, false);
    check_owner(zq_proc_ownercheck(oid, GetUserId()), ACL_KIND_PROC,
                NameListToString(stmt->objectName));
    CreateComments(oid, ZQ_PROC_RELATION_ID, 0, stmt->text);
}

void comment_on_operator(CommentStmt *stmt)
{
    // The left operand type must come first in objectArgs and the right one second; swapped, the
    // lookup would find another operator or none.
    auto *left = static_cast<TypeName *>(linitial(stmt->objectArgs));
    auto *right = static_cast<TypeName *>(lsecond(stmt->objectArgs));
    Oid oid = LookupOperNameTypeNames(stmt->objectName, left, right, false);
    check_owner(zq_oper_ownercheck(oid, GetUserId()), ACL_KIND_OPER,
                NameListToString(stmt->objectName));
    CreateComments(oid, ZQ_OPERATOR_RELATION_ID, 0, stmt->text);
}

void comment_on_conversion(CommentStmt *stmt)
{
    Oid oid = FindConversionByName(stmt->objectName);
    // A missing conversion comes back as an invalid OID, so the error has to be raised before the
    // owner check uses it.
    if (!OidIsValid(oid))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("conversion \"%s\" does not exist",
                               NameListToString(stmt->objectName))));
    check_owner(zq_conversion_ownercheck(oid, GetUserId()), ACL_KIND_CONVERSION,
                NameListToString(stmt->objectName));
    CreateComments(oid, ZQ_CONVERSION_RELATION_ID, 0, stmt->text);
}

void comment_on_opclass(CommentStmt *stmt)
{
    // The same operator class name can exist for several access methods, so the method's name is
    // part of the lookup.
    const char *amname = strVal(linitial(stmt->objectArgs));
    Oid oid = OpClassOidByName(stmt->objectName, amname);
    check_owner(zq_opclass_ownercheck(oid, GetUserId()), ACL_KIND_OPCLASS,
                NameListToString(stmt->objectName));
    CreateComments(oid, ZQ_OPCLASS_RELATION_ID, 0, stmt->text);
}

void comment_on_language(CommentStmt *stmt)
{
    const char *name = single_name(stmt->objectName, "language");
    Oid oid = GetSysCacheOid(CACHE_LANG_BY_NAME, CStringGetDatum(name), 0, 0, 0);
    if (!OidIsValid(oid))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("language \"%s\" does not exist", name)));
    // Languages are tested for superuser instead of an owner. The test follows the lookup, so a
    // language that does not exist is reported as missing to everyone.
    if (!superuser())
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("must be superuser to comment on procedural language")));
    CreateComments(oid, ZQ_LANGUAGE_RELATION_ID, 0, stmt->text);
}

/* A rule is named alone (searched among all rules) or after its relation. */
void comment_on_rule(CommentStmt *stmt)
{
    Oid ruleoid;
    Oid relid;
    const char *rulename;
    if (list_length(stmt->objectName) == 1) {
        rulename = strVal(linitial(stmt->objectName));
        Relation rewrite = heap_open(ZQ_REWRITE_RELATION_ID, AccessShareLock);
        ScanKeyData key;
        NameData name;
        // Name columns are compared as fixed-size NameData, so the string is copied into one
        // before it becomes a scan key.
        namestrcpy(&name, rulename);
        ScanKeyInit(&key, Anum_zq_rewrite_rulename, kEqual, F_NAMEEQ, NameGetDatum(&name));
        // InvalidOid and false ask for a scan of the whole table without an index, since only the
        // rule's name is known and not its relation.
        CatalogScanDescriptor scan = systable_beginscan(rewrite, InvalidOid, false, SnapshotNow,
                                                        1, &key);
        HeapTuple tuple = systable_getnext(scan);
        if (!HeapTupleIsValid(tuple))
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                            errmsg("rule \"%s\" does not exist", rulename)));
        // Both values are taken out before the next fetch, after which this tuple may no longer be
        // used.
        ruleoid = HeapTupleGetOid(tuple);
        relid = ((Form_zq_rewrite)GETSTRUCT(tuple))->ev_class;
        // A rule name is unique only within its relation. If t1 and t2 both have a rule r, the
        // name alone is ambiguous and the command fails instead of picking one.
        if (HeapTupleIsValid(systable_getnext(scan)))
            ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                            errmsg("there are multiple rules named \"%s\"", rulename),
                            errhint("Specify a relation name as well as a rule name.")));
        systable_endscan(scan);
        heap_close(rewrite, AccessShareLock);
        // Opening and closing the relation serves only to take its lock, so that both branches go
        // on with relid locked until the transaction ends.
        relation_close(relation_open(relid, AccessShareLock), NoLock);
    } else {
        Relation rel = open_owning_relation(stmt->objectName, "rule", &rulename);
        relid = RelationGetRelid(rel);
        ruleoid = GetSysCacheOid(CACHE_RULE_BY_REL_NAME, ObjectIdGetDatum(relid),
                                 PointerGetDatum(rulename), 0, 0);
        if (!OidIsValid(ruleoid))
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                            errmsg("rule \"%s\" for relation \"%s\" does not exist", rulename,
                                   RelationGetRelationName(rel))));
        relation_close(rel, NoLock);
    }
    // Rules call for the ACL_RULE privilege on their relation and not for ownership. The test sits
    // after the branches because each finds relid in its own way.
    AclResult aclresult = zq_class_aclcheck(relid, GetUserId(), ACL_RULE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_CLASS, get_rel_name(relid));
    CreateComments(ruleoid, ZQ_REWRITE_RELATION_ID, 0, stmt->text);
}

void comment_on_trigger(CommentStmt *stmt)
{
    const char *trigname;
    Relation rel = open_owning_relation(stmt->objectName, "trigger", &trigname);
    check_owner(zq_class_ownercheck(RelationGetRelid(rel), GetUserId()), ACL_KIND_CLASS,
                RelationGetRelationName(rel));
    Relation tgrel = heap_open(ZQ_TRIGGER_RELATION_ID, AccessShareLock);
    ScanKeyData keys[2];
    NameData name;
    namestrcpy(&name, trigname);
    // Relation and trigger name together identify one trigger, so a single fetch from the scan is
    // enough.
    ScanKeyInit(&keys[0], Anum_zq_trigger_tgrelid, kEqual, F_OIDEQ,
                ObjectIdGetDatum(RelationGetRelid(rel)));
    ScanKeyInit(&keys[1], Anum_zq_trigger_tgname, kEqual, F_NAMEEQ, NameGetDatum(&name));
    CatalogScanDescriptor scan = systable_beginscan(tgrel, ZQ_TRIGGER_TGRELID_TGNAME_INDEX_ID,
                                                    true, SnapshotNow, 2, keys);
    HeapTuple tuple = systable_getnext(scan);
    if (!HeapTupleIsValid(tuple))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("trigger \"%s\" for table \"%s\" does not exist", trigname,
                               RelationGetRelationName(rel))));
    // The OID must be read before systable_endscan, since the tuple belongs to the scan.
    Oid oid = HeapTupleGetOid(tuple);
    systable_endscan(scan);
    heap_close(tgrel, AccessShareLock);
    CreateComments(oid, ZQ_TRIGGER_RELATION_ID, 0, stmt->text);
    relation_close(rel, NoLock);
}

void comment_on_constraint(CommentStmt *stmt)
{
    const char *conname;
    Relation rel = open_owning_relation(stmt->objectName, "constraint", &conname);
    check_owner(zq_class_ownercheck(RelationGetRelid(rel), GetUserId()), ACL_KIND_CLASS,
                RelationGetRelationName(rel));
    Relation conrel = heap_open(ZQ_CONSTRAINT_RELATION_ID, AccessShareLock);
    ScanKeyData key;
    // The key holds only the relation, so the scan returns all of the table's constraints and the
    // loop compares the names itself.
    ScanKeyInit(&key, Anum_zq_constraint_conrelid, kEqual, F_OIDEQ,
                ObjectIdGetDatum(RelationGetRelid(rel)));
    CatalogScanDescriptor scan = systable_beginscan(conrel, ZQ_CONSTRAINT_CONRELID_INDEX_ID, true,
                                                    SnapshotNow, 1, &key);
    Oid oid = InvalidOid;
    HeapTuple tuple;
    while (HeapTupleIsValid(tuple = systable_getnext(scan))) {
        if (strcmp(NameStr(((Form_zq_constraint)GETSTRUCT(tuple))->conname), conname) != 0)
            continue;
        // The loop goes on after a match to look for a second constraint of that name; oid being
        // set already is the sign of a duplicate.
        if (OidIsValid(oid))
            ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                            errmsg("table \"%s\" has multiple constraints named \"%s\"",
                                   RelationGetRelationName(rel), conname)));
        oid = HeapTupleGetOid(tuple);
    }
    systable_endscan(scan);
    heap_close(conrel, AccessShareLock);
    if (!OidIsValid(oid))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("constraint \"%s\" for table \"%s\" does not exist", conname,
                               RelationGetRelationName(rel))));
    CreateComments(oid, ZQ_CONSTRAINT_RELATION_ID, 0, stmt->text);
    relation_close(rel, NoLock);
}

/* The OID comes as an integer literal, or as a numeric literal when it is
 * above the largest int32: read that one as unsigned so the object is
 * found. */
Oid large_object_oid(Node *arg)
{
    if (IsA(arg, Integer))
        return (Oid)intVal(arg);
    if (IsA(arg, Float)) {
        const char *text = strVal(arg);
        char *end;
        // strtoul leaves errno alone on success, so an old value must be cleared for the test
        // below to mean anything.
        errno = 0;
        unsigned long value = strtoul(text, &end, 10);
        // 4294967295 is accepted and 4294967296 refused, by the last test where long has 64 bits
        // and by errno where it has 32. In 3.5 the parse stops at the point, so *end is not the
        // terminator. The minus sign needs its own test because strtoul accepts it and wraps the
        // value around.
        if (errno != 0 || *end != '\0' || *text == '-' || value > 0xFFFFFFFFul)
            ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                            errmsg("large object OID %s is out of range", text)));
        return (Oid)value;
    }
    elog(ERROR, "unrecognized node type: %d", (int)nodeTag(arg));
    // Not reached, as elog at ERROR does not return.
    return InvalidOid;
}

void comment_on_large_object(CommentStmt *stmt)
{
    // For this kind objectName holds a number node and not name strings, so strVal must not be
    // applied to it blindly.
    Oid loid = large_object_oid(static_cast<Node *>(linitial(stmt->objectName)));
    if (!LargeObjectExists(loid))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("large object %u does not exist", loid)));
    CreateComments(loid, ZQ_LARGEOBJECT_RELATION_ID, 0, stmt->text);
}

void comment_on_cast(CommentStmt *stmt)
{
    // The source type travels in objectName and the target type in objectArgs, one entry each.
    auto *source = static_cast<TypeName *>(linitial(stmt->objectName));
    auto *target = static_cast<TypeName *>(linitial(stmt->objectArgs));
    // LookupTypeName hands back an invalid OID for an unknown type, which lets the message say
    // whether source or target is missing.
    Oid sourcetype = LookupTypeName(source);
    if (!OidIsValid(sourcetype))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("source data type %s does not exist", TypeNameToString(source))));
    Oid targettype = LookupTypeName(target);
    if (!OidIsValid(targettype))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("target data type %s does not exist", TypeNameToString(target))));
    // Direction matters: the cast from integer to text and the one from text to integer are
    // separate rows.
    Oid castoid = GetSysCacheOid(CACHE_CAST_BY_SOURCE_TARGET, ObjectIdGetDatum(sourcetype),
                                 ObjectIdGetDatum(targettype), 0, 0);
    if (!OidIsValid(castoid))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("cast from type %s to type %s does not exist",
                               format_type_be(sourcetype), format_type_be(targettype))));
    // Owning either of the two types is enough; the error needs both tests to fail.
    if (!zq_type_ownercheck(sourcetype, GetUserId()) &&
        !zq_type_ownercheck(targettype, GetUserId()))
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("must be owner of type %s or type %s", format_type_be(sourcetype),
                               format_type_be(targettype))));
    CreateComments(castoid, ZQ_CAST_RELATION_ID, 0, stmt->text);
}

} // namespace

// Some kinds share a function: tables, indexes, sequences and views go to one, aggregates and
// functions to another. Those functions look at objectKind again, so a kind added to such a group
// here must be handled there as well.
void CommentObject(CommentStmt *stmt)
{
    switch (stmt->objectKind) {
    case OBJECT_TABLE:
    case OBJECT_INDEX:
    case OBJECT_SEQUENCE:
    case OBJECT_VIEW:
        comment_on_relation(stmt);
        break;
    case OBJECT_COLUMN:
        comment_on_column(stmt);
        break;
    case OBJECT_DATABASE:
        comment_on_database(stmt);
        break;
    case OBJECT_SCHEMA:
        comment_on_schema(stmt);
        break;
    case OBJECT_TYPE:
        comment_on_type(stmt);
        break;
    case OBJECT_AGGREGATE:
    case OBJECT_FUNCTION:
        comment_on_function(stmt);
        break;
    case OBJECT_OPERATOR:
        comment_on_operator(stmt);
        break;
    case OBJECT_CONVERSION:
        comment_on_conversion(stmt);
        break;
    case OBJECT_LANGUAGE:
        comment_on_language(stmt);
        break;
    case OBJECT_LARGEOBJECT:
        comment_on_large_object(stmt);
        break;
    case OBJECT_CAST:
        comment_on_cast(stmt);
        break;
    case OBJECT_OPCLASS:
        comment_on_opclass(stmt);
        break;
    case OBJECT_RULE:
        comment_on_rule(stmt);
        break;
    case OBJECT_TRIGGER:
        comment_on_trigger(stmt);
        break;
    case OBJECT_CONSTRAINT:
        comment_on_constraint(stmt);
        break;
    default:
        elog(ERROR, "unrecognized object type: %d", (int)stmt->objectKind);
    }
}

namespace
{

/* Sets the comment of one object (a null or empty comment removes it). */
void CreateComments(Oid oid, Oid classoid, int32 subid, const char *comment)
{
    // Both forms of "no comment" become null here, so the steps below need to test only the
    // pointer.
    if (comment != nullptr && comment[0] == '\0')
        comment = nullptr;
    // The description entry stays unset when there is no comment. No tuple is built from the array
    // in that case, so it is not read.
    Datum values[Natts_zq_description];
    bool nulls[Natts_zq_description] = {};
    // Marking all four columns is harmless for the three keys, which get the values they were
    // found by; in effect only the text changes.
    bool replace[Natts_zq_description] = {true, true, true, true};
    // Attribute numbers start at 1 and the arrays at 0, hence the - 1.
    values[Anum_zq_description_objoid - 1] = ObjectIdGetDatum(oid);
    values[Anum_zq_description_classoid - 1] = ObjectIdGetDatum(classoid);
    values[Anum_zq_description_objsubid - 1] = Int32GetDatum(subid);
    if (comment != nullptr)
        values[Anum_zq_description_description - 1] =
            PointerGetDatum(text_from_bytes(comment, (int)strlen(comment)));

    Relation rel = heap_open(ZQ_DESCRIPTION_RELATION_ID, RowExclusiveLock);
    ScanKeyData keys[3];
    // allSubids must be false: with true and sub-id 0, the first row found could be a column's
    // comment, which would then be overwritten by the table's.
    CatalogScanDescriptor scan = begin_description_scan(rel, oid, classoid, subid, false, keys);
    HeapTuple oldtuple = systable_getnext(scan);
    HeapTuple newtuple = nullptr;
    // Four outcomes: an old row is deleted or updated, depending on whether there is new text;
    // without an old row, new text is inserted, and no text means nothing to do.
    if (HeapTupleIsValid(oldtuple)) {
        if (comment == nullptr)
            simple_heap_delete(rel, &oldtuple->t_self);
        else {
            newtuple = heap_modify_tuple(oldtuple, RelationGetDescr(rel), values, nulls, replace);
            simple_heap_update(rel, &oldtuple->t_self, newtuple);
        }
    } else if (comment != nullptr) {
        newtuple = heap_form_tuple(RelationGetDescr(rel), values, nulls);
        simple_heap_insert(rel, newtuple);
    }
    // The scan stays open until now because oldtuple, whose t_self the delete and update need,
    // belongs to it.
    systable_endscan(scan);
    // Only a newly stored row version needs index entries. After a delete, or when nothing was
    // there to remove, newtuple is still null.
    if (newtuple != nullptr) {
        CatalogUpdateIndexes(rel, newtuple);
        heap_freetuple(newtuple);
    }
    // The lock taken at the open is kept until the transaction ends.
    heap_close(rel, NoLock);
}

} // namespace

// Having no matching row is not an error, so a caller need not know whether the object has a
// comment. Index entries are left as they are; they lead to deleted rows, which later scans skip
// as no longer visible.
void DeleteComments(Oid oid, Oid classoid, int32 subid)
{
    Relation rel = heap_open(ZQ_DESCRIPTION_RELATION_ID, RowExclusiveLock);
    ScanKeyData keys[3];
    CatalogScanDescriptor scan = begin_description_scan(rel, oid, classoid, subid, true, keys);
    HeapTuple tuple;
    // For a table with comments on itself and on columns 1 and 3, sub-id 0 deletes three rows,
    // while sub-id 3 deletes just the last.
    while (HeapTupleIsValid(tuple = systable_getnext(scan)))
        simple_heap_delete(rel, &tuple->t_self);
    systable_endscan(scan);
    heap_close(rel, RowExclusiveLock);
}
