/*
 * Operator classes: CREATE and DROP OPERATOR CLASS, the rename and owner
 * change, and the removal the dependency machinery calls.
 *
 * A class tells an index access method which operators implement its
 * numbered strategies and which functions its numbered support
 * procedures, for one input type.  Its members are zq_amop and zq_amproc
 * rows keyed by (class, subtype, number); for B-tree the subtype is the
 * right-hand type when it differs from the input type (0 otherwise), so a
 * strategy number may appear once per subtype.  Other methods use subtype
 * 0 throughout.
 *
 * Only superusers create classes: a wrong class makes indexes return
 * wrong answers.  At most one class per (access method, input type) is
 * the default, across all schemas.
 */
#include "server/commands/defrem.h"

#include "server/access/btree/nbtree.h"
#include "server/access/heap/heapam.h"
#include "server/access/index/genam.h"
#include "server/catalog/aclchk.h"
#include "server/catalog/catalog_ids.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/dependency.h"
#include "server/catalog/indexing.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/namespace.h"
#include "server/catalog/syscache.h"
#include "server/commands/defrem_internal.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/ps_status.h"
#include "server/parser/parse_func.h"
#include "server/parser/parse_oper.h"
#include "server/parser/parse_type.h"
#include "server/transam/snapshot.h"
#include "server/types/name.h"

namespace
{

// Defining a class runs in two phases: DefineOpClass first resolves every name and turns the item
// list into checked OpClassMember lists, and only then writes the class row, whose new OID the
// member rows and dependency records need. The other commands resolve the access method first,
// then the class within it, because a class name means nothing without its method. DROP only
// checks rights and hands the class's address to performDeletion; the rows themselves go in
// RemoveOpClassById. Rename and owner change work on a private copy of the class row and keep
// their table lock to the end of the transaction.
constexpr Oid kGistAmOid = 783;

/* One operator or support function of a class being defined. */
struct OpClassMember {
    Oid object;  /* the operator's or function's OID */
    // Runs from 1 to the access method's own limit, checked when the item is read, before it is
    // narrowed to int16 for storage. Together with subtype it must be unique within its list.
    int number;  /* strategy or support number */
    Oid subtype; /* 0: the class's input type */
    bool recheck;
};

// Being noreturn, it lets the checks below simply call it and carry on as if the condition held.
[[noreturn]] void bad_opclass(const char *message)
{
    // The text goes through "%s" so that a percent sign in it could not be taken for a format
    // directive.
    ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION), errmsg("%s", message)));
    __builtin_unreachable();
}

/* The access method's OID; its strategy and support counts when asked. */
Oid access_method(const char *amname, int *maxOpNumber, int *maxProcNumber)
{
    // The row found belongs to the cache and is held until ReleaseSysCache, so the OID and the
    // counts are copied out before that.
    HeapTuple tup = SearchSysCache(CACHE_AM_BY_NAME, CStringGetDatum(amname), 0, 0, 0);
    if (!HeapTupleIsValid(tup))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("access method \"%s\" does not exist", amname)));
    Oid amoid = HeapTupleGetOid(tup);
    auto *form = (Form_zq_am)GETSTRUCT(tup);
    // Commands that only look up an existing class pass null for both counts; only DefineOpClass
    // needs them, to bound the item numbers.
    if (maxOpNumber != nullptr)
        *maxOpNumber = form->amnstrategies;
    if (maxProcNumber != nullptr)
        *maxProcNumber = form->amnsupport;
    ReleaseSysCache(tup);
    return amoid;
}

/* The class of that (possibly qualified) name and access method; 0 when
 * there is none. */
Oid lookup_opclass(List *name, Oid amID)
{
    char *schemaname, *opcname;
    DeconstructQualifiedName(name, &schemaname, &opcname);
    // Without a schema, the choice among equally named classes is left to OpclassnameGetOpcid;
    // with one, exactly that schema is searched.
    if (schemaname == nullptr)
        return OpclassnameGetOpcid(amID, opcname);
    Oid namespaceId = LookupExplicitNamespace(schemaname);
    // The keys must come in the cache's order: method, name, schema. The same order is used for
    // the duplicate tests in DefineOpClass and RenameOpClass.
    return GetSysCacheOid(CACHE_OPCLASS_BY_AM_NAME_NSP, ObjectIdGetDatum(amID),
                          CStringGetDatum(opcname), ObjectIdGetDatum(namespaceId), 0);
}

/* The class, else ERROR naming it bare or, with dotted, as written. */
Oid find_opclass(List *name, Oid amID, const char *amname, bool dotted)
{
    Oid opcID = lookup_opclass(name, amID);
    if (!OidIsValid(opcID)) {
        char *schemaname, *opcname;
        // The name is split again only on this failure path, for the message. For s.c, dotted
        // reports "s.c" and otherwise just "c"; OpClassOidByName asks for the dotted form, rename
        // and owner change for the bare one.
        DeconstructQualifiedName(name, &schemaname, &opcname);
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("operator class \"%s\" does not exist for access method \"%s\"",
                               dotted ? NameListToString(name) : opcname, amname)));
    }
    return opcID;
}

// The result is a copy, so the caller may change it and has no cache reference to release. A
// missing row is an internal error here, since the OID has just been resolved from a name.
HeapTuple opclass_row_copy(Oid opcID)
{
    HeapTuple tup = SearchSysCacheCopy(CACHE_OPCLASS_BY_OID, ObjectIdGetDatum(opcID), 0, 0, 0);
    if (!HeapTupleIsValid(tup))
        elog(ERROR, "cache lookup failed for opclass %u", opcID);
    return tup;
}

// The right is tested for the current user. For an operator the caller passes the function that
// implements it, as EXECUTE is a right on functions.
void check_execute(Oid funcOid)
{
    AclResult aclresult = zq_proc_aclcheck(funcOid, GetUserId(), ACL_EXECUTE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_PROC, get_func_name(funcOid));
}

/* The subtype of a member operator: for B-tree its right-hand type when
 * that differs from the input type. */
Oid assignOperSubtype(Oid amoid, Oid typeoid, Oid operOid)
{
    // For other methods the operator is not even read: none of the shape checks below apply and
    // the subtype is 0.
    if (amoid != BTREE_AM_OID)
        return InvalidOid;
    HeapTuple optup = SearchSysCache(CACHE_OPER_BY_OID, ObjectIdGetDatum(operOid), 0, 0, 0);
    if (!HeapTupleIsValid(optup))
        elog(ERROR, "cache lookup failed for operator %u", operOid);
    auto *opform = (Form_zq_operator)GETSTRUCT(optup);
    // Tested first because the checks on the left and right types below only make sense when the
    // operator has both operands.
    if (opform->oprkind != 'b')
        bad_opclass("btree operators must be binary");
    if (opform->oprresult != BOOLOID)
        bad_opclass("btree operators must return boolean");
    if (opform->oprleft != typeoid)
        bad_opclass("btree operators must have index type as left input");
    // With input type int4, an operator (int4, int4) gives 0, while (int4, int8) gives the OID of
    // int8. Storing 0 for the plain case lets a lookup of same-type members do without the input
    // type.
    Oid subtype = opform->oprright == typeoid ? InvalidOid : opform->oprright;
    ReleaseSysCache(optup);
    return subtype;
}

/* The subtype of a support function: for B-tree its second argument's
 * type when that differs from the input type. */
Oid assignProcSubtype(Oid amoid, Oid typeoid, Oid procOid)
{
    if (amoid != BTREE_AM_OID)
        return InvalidOid;
    HeapTuple proctup = SearchSysCache(CACHE_PROC_BY_OID, ObjectIdGetDatum(procOid), 0, 0, 0);
    if (!HeapTupleIsValid(proctup))
        elog(ERROR, "cache lookup failed for function %u", procOid);
    auto *procform = (Form_zq_proc)GETSTRUCT(proctup);
    // This must precede the reads of values[0] and values[1], which exist only if the function has
    // two arguments.
    if (procform->pronargs != 2)
        bad_opclass("btree procedures must have two arguments");
    // A B-tree support function is a three-way comparison whose sign gives the order, hence an
    // integer and not a boolean as for the operators.
    if (procform->prorettype != INT4OID)
        bad_opclass("btree procedures must return integer");
    if (procform->proargtypes.values[0] != typeoid)
        bad_opclass("btree procedures must have index type as first input");
    // Same rule as in assignOperSubtype, so a comparison function for (int4, int8) lands under the
    // same subtype as the operators on that pair.
    Oid subtype =
        procform->proargtypes.values[1] == typeoid ? InvalidOid : procform->proargtypes.values[1];
    ReleaseSysCache(proctup);
    return subtype;
}

/* Appends member unless one with the same number and subtype is there. */
void addClassMember(List **list, OpClassMember *member, bool isProc)
{
    // Strategy 1 with subtype 0 and strategy 1 with subtype int8 can stand together, but a second
    // strategy 1 with subtype 0 is refused. For methods other than B-tree every subtype is 0, so
    // there the number alone must be unique. Operators and procedures are kept in separate lists
    // and may share numbers.
    ListCell *l;
    foreach (l, *list) {
        auto *old = (OpClassMember *)lfirst(l);
        if (old->number == member->number && old->subtype == member->subtype)
            ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                            errmsg(isProc ? "procedure number %d appears more than once"
                                          : "operator number %d appears more than once",
                                   member->number)));
    }
    *list = lappend(*list, member);
}

// Writes one row per member. The list has already been checked for range and duplicates by
// read_opclass_items, so nothing is tested again here.
void storeOperators(Oid opclassoid, List *operators)
{
    Relation rel = heap_open(ZQ_AMOP_RELATION_ID, RowExclusiveLock);
    ListCell *l;
    foreach (l, operators) {
        auto *op = (OpClassMember *)lfirst(l);
        Datum values[Natts_zq_amop];
        bool nulls[Natts_zq_amop] = {};
        // The Anum constants count columns from 1 and the array from 0, hence the - 1 throughout.
        values[Anum_zq_amop_amopclaid - 1] = ObjectIdGetDatum(opclassoid);
        values[Anum_zq_amop_amopargtype - 1] = ObjectIdGetDatum(op->subtype);
        values[Anum_zq_amop_amopstrategy - 1] = Int16GetDatum((int16)op->number);
        values[Anum_zq_amop_amopreqcheck - 1] = BoolGetDatum(op->recheck);
        values[Anum_zq_amop_amopopr - 1] = ObjectIdGetDatum(op->object);
        HeapTuple tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);
        simple_heap_insert(rel, tup);
        // The heap insert does not touch the catalog's indexes. Without this call the row would be
        // missed by index scans, among them the one delete_members uses to remove it.
        CatalogUpdateIndexes(rel, tup);
        heap_freetuple(tup);
    }
    heap_close(rel, RowExclusiveLock);
}

// Works like storeOperators, but there is no recheck column: the flag is set to false for
// functions when they are read and is not stored.
void storeProcedures(Oid opclassoid, List *procedures)
{
    Relation rel = heap_open(ZQ_AMPROC_RELATION_ID, RowExclusiveLock);
    ListCell *l;
    foreach (l, procedures) {
        auto *proc = (OpClassMember *)lfirst(l);
        Datum values[Natts_zq_amproc];
        bool nulls[Natts_zq_amproc] = {};
        values[Anum_zq_amproc_amopclaid - 1] = ObjectIdGetDatum(opclassoid);
        values[Anum_zq_amproc_amprocargtype - 1] = ObjectIdGetDatum(proc->subtype);
        values[Anum_zq_amproc_amprocnum - 1] = Int16GetDatum((int16)proc->number);
        values[Anum_zq_amproc_amproc - 1] = ObjectIdGetDatum(proc->object);
        HeapTuple tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);
        simple_heap_insert(rel, tup);
        CatalogUpdateIndexes(rel, tup);
        heap_freetuple(tup);
    }
    heap_close(rel, RowExclusiveLock);
}

/* The members and storage type the item list of CREATE OPERATOR CLASS
 * gives. */
struct OpClassItems {
    List *operators = NIL;
    List *procedures = NIL;
    // Stays 0 when no storage type is given; DefineOpClass also resets it to 0 when the type given
    // equals the input type.
    Oid storageoid = InvalidOid;
};

// Each member is allocated separately because the lists hold pointers, which must stay valid after
// the loop pass that made them.
OpClassMember *new_member(Oid object, int number, Oid subtype, bool recheck)
{
    auto *member = palloc0_object(OpClassMember);
    *member = {object, number, subtype, recheck};
    return member;
}

// Goes through the items in the order written and stops with an ERROR at the first bad one.
// Nothing is written to the catalogs here, so all items are known to be good before the class row
// is made.
OpClassItems read_opclass_items(List *itemList, Oid amoid, Oid typeoid, int maxOpNumber,
                                int maxProcNumber)
{
    OpClassItems items;
    ListCell *l;
    foreach (l, itemList) {
        auto *item = (CreateOpClassItem *)lfirst(l);
        switch (item->itemKind) {
        case OPCLASS_ITEM_OPERATOR: {
            // Strategies count from 1, so 0 is refused too. With a method of 5 strategies, 1 to 5
            // pass and 6 fails.
            if (item->number <= 0 || item->number > maxOpNumber)
                ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                                errmsg("invalid operator number %d, must be between 1 and %d",
                                       item->number, maxOpNumber)));
            Oid operOid;
            // An operator written without argument types is looked up with the input type on both
            // sides. A cross-type member must therefore spell out its two types, which is why
            // exactly two list elements are read.
            if (item->argTypes != NIL)
                operOid = LookupOperNameTypeNames(item->name, (TypeName *)linitial(item->argTypes),
                                                  (TypeName *)lsecond(item->argTypes), false);
            else
                operOid = LookupOperName(item->name, typeoid, typeoid, false);
            check_execute(get_opcode(operOid));
            // assignOperSubtype also validates the operator for B-tree, so an unsuitable one fails
            // before it reaches the list.
            addClassMember(&items.operators,
                           new_member(operOid, item->number,
                                      assignOperSubtype(amoid, typeoid, operOid),
                                      item->needsRecheck),
                           false);
            break;
        }
        case OPCLASS_ITEM_FUNCTION: {
            if (item->number <= 0 || item->number > maxProcNumber)
                ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                                errmsg("invalid procedure number %d, must be between 1 and %d",
                                       item->number, maxProcNumber)));
            // Unlike operators, functions get no default argument types: the list is passed on as
            // written.
            Oid funcOid = LookupFuncNameTypeNames(item->name, item->argTypes, false);
            check_execute(funcOid);
            addClassMember(&items.procedures,
                           new_member(funcOid, item->number,
                                      assignProcSubtype(amoid, typeoid, funcOid), false),
                           true);
            break;
        }
        case OPCLASS_ITEM_STORAGETYPE:
            // A valid OID here can only come from an earlier storage item, so naming even the same
            // type twice is an error.
            if (OidIsValid(items.storageoid))
                bad_opclass("storage type specified more than once");
            items.storageoid = typenameTypeId(item->storageType);
            break;
        default:
            elog(ERROR, "unrecognized item type: %d", item->itemKind);
        }
    }
    return items;
}

/* ERROR when another class is already the default for the type. */
void check_single_default(Oid amoid, Oid typeoid, const char *opcname, const TypeName *dataType)
{
    // The input type is not part of the scan key, so the classes of this method are read one by
    // one and filtered below. The new class's own row is not inserted yet and cannot be mistaken
    // for a rival.
    Relation rel = heap_open(ZQ_OPCLASS_RELATION_ID, AccessShareLock);
    ScanKeyData key;
    ScanKeyInit(&key, Anum_zq_opclass_opcamid, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(amoid));
    CatalogScanDescriptor scan =
        systable_beginscan(rel, ZQ_OPCLASS_AM_NAME_NSP_INDEX_ID, true, SnapshotNow, 1, &key);
    HeapTuple tup;
    while (HeapTupleIsValid(tup = systable_getnext(scan))) {
        auto *opclass = (Form_zq_opclass)GETSTRUCT(tup);
        // Both conditions are needed: a type may have several classes for one method as long as no
        // more than one is marked default.
        if (opclass->opcintype == typeoid && opclass->opcdefault)
            ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                            errmsg("could not make operator class \"%s\" be default for type %s",
                                   opcname, TypeNameToString(dataType)),
                            errdetail("Operator class \"%s\" already is the default.",
                                      NameStr(opclass->opcname))));
    }
    systable_endscan(scan);
    heap_close(rel, AccessShareLock);
}

// The class is the dependent side in each record: a schema, type, operator or function it uses
// cannot be dropped without dealing with the class too. The member rows get no records of their
// own.
void record_opclass_dependencies(Oid opclassoid, Oid namespaceoid, Oid typeoid, Oid storageoid,
                                 const OpClassItems &items)
{
    ObjectAddress myself{ZQ_OPCLASS_RELATION_ID, opclassoid, 0};
    ObjectAddress referenced{ZQ_NAMESPACE_RELATION_ID, namespaceoid, 0};
    recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
    referenced = {ZQ_TYPE_RELATION_ID, typeoid, 0};
    recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
    // By now the storage type is set only if it differs from the input type, so the same type is
    // not recorded twice.
    if (OidIsValid(storageoid)) {
        referenced = {ZQ_TYPE_RELATION_ID, storageoid, 0};
        recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
    }
    ListCell *l;
    foreach (l, items.operators) {
        referenced = {ZQ_OPERATOR_RELATION_ID, ((OpClassMember *)lfirst(l))->object, 0};
        recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
    }
    foreach (l, items.procedures) {
        referenced = {ZQ_PROC_RELATION_ID, ((OpClassMember *)lfirst(l))->object, 0};
        recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
    }
    recordDependencyOnOwner(ZQ_OPCLASS_RELATION_ID, opclassoid, GetUserId());
}

/* Deletes every row of the catalog whose class column (through the index)
 * is opclassoid. */
void delete_members(Oid catalogId, Oid indexId, AttrNumber classColumn, Oid opclassoid)
{
    Relation rel = heap_open(catalogId, RowExclusiveLock);
    ScanKeyData key;
    ScanKeyInit(&key, classColumn, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(opclassoid));
    CatalogScanDescriptor scan = systable_beginscan(rel, indexId, true, SnapshotNow, 1, &key);
    HeapTuple tup;
    // Deleting during the scan is sound because a heap delete only marks the row version; the
    // scan's position stays valid. Finding no rows is not an error, as a class may lack operators
    // or functions.
    while (HeapTupleIsValid(tup = systable_getnext(scan)))
        simple_heap_delete(rel, &tup->t_self);
    systable_endscan(scan);
    heap_close(rel, RowExclusiveLock);
}

} // namespace

// Everything that can be refused is tested before the first insert. The class row comes first
// since its OID keys the member rows and the dependency records.
void DefineOpClass(CreateOpClassStmt *stmt)
{
    char *opcname;
    Oid namespaceoid = zq_defrem::CreationNamespaceChecked(stmt->name, &opcname);
    int maxOpNumber, maxProcNumber;
    Oid amoid = access_method(stmt->accessMethod, &maxOpNumber, &maxProcNumber);
    // Tested before the item list is read, so other users get this error and not one about a type
    // or member.
    if (!superuser())
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("must be superuser to create an operator class")));
    Oid typeoid = typenameTypeId(stmt->dataType);

    // The limits fetched with the access method travel along so that each item number can be
    // checked against them.
    OpClassItems items =
        read_opclass_items(stmt->itemList, amoid, typeoid, maxOpNumber, maxProcNumber);
    // Naming the input type itself as storage is the same as naming none, so it is stored as 0 and
    // accepted for every method. A type that really differs passes only for the method kGistAmOid.
    if (OidIsValid(items.storageoid)) {
        if (items.storageoid == typeoid)
            items.storageoid = InvalidOid;
        else if (amoid != kGistAmOid)
            ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                            errmsg("storage type may not be different from data type for access "
                                   "method \"%s\"",
                                   stmt->accessMethod)));
    }

    Relation rel = heap_open(ZQ_OPCLASS_RELATION_ID, RowExclusiveLock);
    // The name must be free only for this method within this schema; the same name under another
    // method or in another schema does not clash.
    if (SearchSysCacheExists(CACHE_OPCLASS_BY_AM_NAME_NSP, ObjectIdGetDatum(amoid),
                             CStringGetDatum(opcname), ObjectIdGetDatum(namespaceoid), 0))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                        errmsg("operator class \"%s\" for access method \"%s\" already exists",
                               opcname, stmt->accessMethod)));
    // The default is sought across all schemas, so this can fail even when the name test above
    // passed.
    if (stmt->isDefault)
        check_single_default(amoid, typeoid, opcname, stmt->dataType);

    Datum values[Natts_zq_opclass];
    bool nulls[Natts_zq_opclass] = {};
    NameData opcName;
    // NameGetDatum passes a pointer to opcName, not its text, so the buffer must stay in place
    // until heap_form_tuple has copied it.
    namestrcpy(&opcName, opcname);
    values[Anum_zq_opclass_opcamid - 1] = ObjectIdGetDatum(amoid);
    values[Anum_zq_opclass_opcname - 1] = NameGetDatum(&opcName);
    values[Anum_zq_opclass_opcnamespace - 1] = ObjectIdGetDatum(namespaceoid);
    values[Anum_zq_opclass_opcowner - 1] = ObjectIdGetDatum(GetUserId());
    values[Anum_zq_opclass_opcintype - 1] = ObjectIdGetDatum(typeoid);
    values[Anum_zq_opclass_opcdefault - 1] = BoolGetDatum(stmt->isDefault);
    values[Anum_zq_opclass_opckeytype - 1] = ObjectIdGetDatum(items.storageoid);
    HeapTuple tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);
    // The insert returns the OID given to the new row, which everything stored below refers to.
    Oid opclassoid = simple_heap_insert(rel, tup);
    CatalogUpdateIndexes(rel, tup);
    heap_freetuple(tup);

    storeOperators(opclassoid, items.operators);
    storeProcedures(opclassoid, items.procedures);
    record_opclass_dependencies(opclassoid, namespaceoid, typeoid, items.storageoid, items);
    heap_close(rel, RowExclusiveLock);
}

// Shares the lookup and its error messages with RemoveOpClass; it makes no check of rights.
Oid OpClassOidByName(List *name, const char *access_method_name)
{
    Oid amID = access_method(access_method_name, nullptr, nullptr);
    return find_opclass(name, amID, access_method_name, true);
}

void RemoveOpClass(RemoveOpClassStmt *stmt)
{
    Oid opcID = OpClassOidByName(stmt->name, stmt->accessMethod);
    HeapTuple tup = opclass_row_copy(opcID);
    Oid namespaceOid = ((Form_zq_opclass)GETSTRUCT(tup))->opcnamespace;
    // Owning either the class or its schema is enough to drop it; the error comes only when both
    // tests fail.
    if (!zq_opclass_ownercheck(opcID, GetUserId()) &&
        !zq_namespace_ownercheck(namespaceOid, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_OPCLASS, NameListToString(stmt->name));
    ObjectAddress object{ZQ_OPCLASS_RELATION_ID, opcID, 0};
    // The drop behavior of the statement decides what happens to objects that depend on the class,
    // such as indexes using it.
    performDeletion(&object, stmt->dropBehavior);
}

// Does not check rights or dependents; RemoveOpClass does the former and performDeletion the
// latter before the rows go.
void RemoveOpClassById(Oid opclassOid)
{
    zq_defrem::DeleteRowByOid(ZQ_OPCLASS_RELATION_ID, CACHE_OPCLASS_BY_OID, opclassOid,
                           "cache lookup failed for opclass %u");
    // The member rows are unknown to the dependency records, so they must be deleted here by hand.
    // Otherwise they would stay behind with the OID of a class that no longer exists.
    delete_members(ZQ_AMOP_RELATION_ID, ZQ_AMOP_OPC_STRAT_INDEX_ID, Anum_zq_amop_amopclaid,
                   opclassOid);
    delete_members(ZQ_AMPROC_RELATION_ID, ZQ_AMPROC_OPC_PROC_INDEX_ID, Anum_zq_amproc_amopclaid,
                   opclassOid);
}

void RenameOpClass(List *name, const char *access_method_name, const char *newname)
{
    Oid amOid = access_method(access_method_name, nullptr, nullptr);
    Relation rel = heap_open(ZQ_OPCLASS_RELATION_ID, RowExclusiveLock);
    Oid opcOid = find_opclass(name, amOid, access_method_name, false);
    HeapTuple tup = opclass_row_copy(opcOid);
    Oid namespaceOid = ((Form_zq_opclass)GETSTRUCT(tup))->opcnamespace;
    // The test uses the class's own schema, as a rename does not move it. Renaming a class to its
    // present name fails here as well, since it finds itself.
    if (SearchSysCacheExists(CACHE_OPCLASS_BY_AM_NAME_NSP, ObjectIdGetDatum(amOid),
                             CStringGetDatum(newname), ObjectIdGetDatum(namespaceOid), 0))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                        errmsg("operator class \"%s\" for access method \"%s\" already exists in "
                               "schema \"%s\"",
                               newname, access_method_name, get_namespace_name(namespaceOid))));
    // Stricter than dropping: owning the schema does not help here, and the owner must also pass
    // the schema's create check that follows.
    if (!zq_opclass_ownercheck(opcOid, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_OPCLASS, NameListToString(name));
    zq_defrem::CheckNamespaceCreate(namespaceOid, GetUserId());
    zq_defrem::ReplaceNameColumn(rel, tup, Anum_zq_opclass_opcname, newname);
    // NoLock closes the table but keeps the lock taken above until the transaction ends.
    heap_close(rel, NoLock);
}

void AlterOpClassOwner(List *name, const char *access_method_name, Oid newOwnerId)
{
    Oid amOid = access_method(access_method_name, nullptr, nullptr);
    Relation rel = heap_open(ZQ_OPCLASS_RELATION_ID, RowExclusiveLock);
    Oid opcOid = find_opclass(name, amOid, access_method_name, false);
    HeapTuple tup = opclass_row_copy(opcOid);
    // Points into the copied row, so the owner and schema read through it stay readable without
    // any cache reference.
    auto *form = (Form_zq_opclass)GETSTRUCT(tup);
    zq_defrem::OwnedRow row{ZQ_OPCLASS_RELATION_ID, Anum_zq_opclass_opcowner, 0,
                         ACL_KIND_OPCLASS,       NameListToString(name),   form->opcnamespace};
    // The present owner is passed beside the new one, and row says which catalog column to change
    // and how to name the object. No right is tested in this function itself.
    zq_defrem::ChangeOwner(rel, tup, row, form->opcowner, newOwnerId);
    heap_close(rel, NoLock);
}
