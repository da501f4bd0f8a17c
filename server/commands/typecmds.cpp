/*
 * Base and composite types: CREATE TYPE (a base type from its I/O
 * functions, or a composite type from a column list), DROP TYPE, ALTER
 * TYPE ... OWNER TO and SET SCHEMA, and the owner and schema changes that
 * ALTER TABLE applies to a relation's row type.
 *
 * A base type's I/O functions must be declared before the type is
 * complete, so CREATE TYPE first reserves the name with a shell row (or
 * finds the shell that CREATE FUNCTION made for an input function's result
 * type) and TypeCreate later fills that shell in place: the functions keep
 * referring to the type's OID.  Every base type gets an array type named
 * "_" and its name, which is why a base type's name may be one byte
 * shorter than any other name.
 *
 * Functions declared with the old placeholder type "opaque" are repaired
 * to cstring or the new type, with a warning, but only when the current
 * user may change them (owner or superuser): anyone else is told the
 * function does not fit, exactly as if no repair were possible, and the
 * other user's function stays unchanged.
 *
 * A composite type is a relation of kind 'c' with its row type; the type
 * owns the relation, so the relation follows every owner and schema change
 * of the type.  A table's row type belongs to its table instead and is
 * changed only through ALTER TABLE.  An array type follows its element
 * type's owner and schema changes.
 */
#include "server/commands/typecmds.h"

#include <cstring>
#include <strings.h>

#include "server/access/heap/heapam.h"
#include "server/catalog/aclchk.h"
#include "server/catalog/catalog_ids.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/dependency.h"
#include "server/catalog/indexing.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/namespace.h"
#include "server/catalog/syscache.h"
#include "server/catalog/zq_constraint.h"
#include "server/catalog/zq_type.h"
#include "server/commands/define.h"
#include "server/commands/defrem.h"
#include "server/commands/defrem_internal.h"
#include "server/commands/tablecmds.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/nodes/makefuncs.h"
#include "server/parser/parse_func.h"
#include "server/parser/parse_type.h"
#include "server/transam/xact.h"
#include "server/types/format_type.h"

namespace
{

/* The options of CREATE TYPE for a base type, with their defaults. */
struct BaseTypeOptions {
    int16 internalLength = -1;
    List *inputName = NIL;
    List *outputName = NIL;
    List *receiveName = NIL;
    List *sendName = NIL;
    List *analyzeName = NIL;
    char delimiter = ',';
    Oid elemType = InvalidOid;
    char *defaultValue = nullptr;
    bool byValue = false;
    char alignment = 'i';
    char storage = 'p';
};

bool option_is(const DefElem *defel, const char *name)
{
    return strcasecmp(defel->defname, name) == 0;
}

/* An option value and the catalog code it stands for. */
struct NamedCode {
    const char *name;
    char code;
};

constexpr NamedCode alignments[] = {
    {"double", 'd'},
    {"float8", 'd'},
    {"zq_catalog.float8", 'd'},
    {"int4", 'i'},
    {"zq_catalog.int4", 'i'},
    {"int2", 's'},
    {"zq_catalog.int2", 's'},
    {"char", 'c'},
    {"zq_catalog.bpchar", 'c'},
};

constexpr NamedCode storages[] = {
    {"plain", 'p'}, {"external", 'e'}, {"extended", 'x'}, {"main", 'm'}};

/* The code of the value (any case); 0 when the table has none. */
template <size_t N> char code_of(const char *value, const NamedCode (&table)[N])
{
    for (const NamedCode &entry : table)
        if (strcasecmp(value, entry.name) == 0)
            return entry.code;
    return '\0';
}

char alignment_code(const char *a)
{
    char code = code_of(a, alignments);
    if (code == '\0')
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("alignment \"%s\" not recognized", a)));
    return code;
}

char storage_code(const char *a)
{
    char code = code_of(a, storages);
    if (code == '\0')
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("storage \"%s\" not recognized", a)));
    return code;
}

/* The element type of an array of the new type: any real type. */
Oid element_type(DefElem *defel)
{
    Oid elemType = typenameTypeId(defGetTypeName(defel));
    if (get_typtype(elemType) == 'p')
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("array element type cannot be %s", format_type_be(elemType))));
    return elemType;
}

/* Reads the options in list order: a later one of a name overrides an
 * earlier one; an unknown name only warns. */
BaseTypeOptions read_type_options(List *parameters)
{
    BaseTypeOptions o;
    ListCell *pl;
    foreach (pl, parameters) {
        auto *defel = (DefElem *)lfirst(pl);
        if (option_is(defel, "internallength"))
            o.internalLength = (int16)defGetTypeLength(defel);
        else if (option_is(defel, "externallength"))
            ; /* accepted for old scripts; the external length is not kept */
        else if (option_is(defel, "input"))
            o.inputName = defGetQualifiedName(defel);
        else if (option_is(defel, "output"))
            o.outputName = defGetQualifiedName(defel);
        else if (option_is(defel, "receive"))
            o.receiveName = defGetQualifiedName(defel);
        else if (option_is(defel, "send"))
            o.sendName = defGetQualifiedName(defel);
        else if (option_is(defel, "analyze") || option_is(defel, "analyse"))
            o.analyzeName = defGetQualifiedName(defel);
        else if (option_is(defel, "delimiter"))
            o.delimiter = defGetString(defel)[0];
        else if (option_is(defel, "element"))
            o.elemType = element_type(defel);
        else if (option_is(defel, "default"))
            o.defaultValue = defGetString(defel);
        else if (option_is(defel, "passedbyvalue"))
            o.byValue = defGetBoolean(defel);
        else if (option_is(defel, "alignment"))
            o.alignment = alignment_code(defGetString(defel));
        else if (option_is(defel, "storage"))
            o.storage = storage_code(defGetString(defel));
        else
            ereport(WARNING, (errcode(ERRCODE_SYNTAX_ERROR),
                              errmsg("type attribute \"%s\" not recognized", defel->defname)));
    }
    return o;
}

/* Whether the current user may repair a function declared with opaque:
 * only its owner or a superuser changes its declaration. */
bool may_repair(Oid procOid)
{
    return zq_proc_ownercheck(procOid, GetUserId());
}

/* The function of that name taking (argtypes[0]) or, failing that, all
 * three argtypes; 0 when neither exists. */
Oid lookup_one_or_three(List *procname, const Oid *argtypes)
{
    Oid procOid = LookupFuncName(procname, 1, argtypes, true);
    if (!OidIsValid(procOid))
        procOid = LookupFuncName(procname, 3, argtypes, true);
    return procOid;
}

[[noreturn]] void function_does_not_exist(List *procname, int nargs, const Oid *argtypes)
{
    ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
                    errmsg("function %s does not exist",
                           func_signature_string(procname, nargs, argtypes))));
    abort();
}

/* A function repaired to take or return the new type depends on it, as
 * one declared with the type from the start does: the type cannot be
 * dropped from under it. */
void record_repair_dependency(Oid procOid, Oid typeOid)
{
    ObjectAddress function = {ZQ_PROC_RELATION_ID, procOid, 0};
    ObjectAddress type = {ZQ_TYPE_RELATION_ID, typeOid, 0};
    recordDependencyOn(&function, &type, DEPENDENCY_NORMAL);
}

/* Checks the result type of an I/O function.  One returning opaque is
 * repaired to return expected when the user may change it, with
 * warningFmt; otherwise errorFmt.  Both take the function's name and
 * the expected type's name as shown. */
void check_io_result(List *procname, Oid procOid, Oid expected, const char *shownType,
                     const char *warningFmt, const char *errorFmt)
{
    Oid resultType = get_func_rettype(procOid);
    if (resultType == expected)
        return;
    if (resultType == OPAQUEOID && may_repair(procOid)) {
        ereport(WARNING, (errmsg(warningFmt, NameListToString(procname), shownType)));
        SetFunctionReturnType(procOid, expected);
        if (expected != CSTRINGOID)
            record_repair_dependency(procOid, expected);
        return;
    }
    ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                    errmsg(errorFmt, NameListToString(procname), shownType)));
}

/* The array type of a base type: "_" and its name, in the same schema,
 * over the generic array functions. */
void create_array_type(const char *typeName, Oid typeNamespace, Oid elemType, char alignment)
{
    char *arrayName = makeArrayTypeName(typeName);
    TypeCreate(arrayName, typeNamespace, InvalidOid, 0, -1, 'b', ',', F_ARRAY_IN, F_ARRAY_OUT,
               F_ARRAY_RECV, F_ARRAY_SEND, InvalidOid, elemType, InvalidOid, nullptr, nullptr,
               false, alignment == 'd' ? 'd' : 'i', 'x', -1, 0, false);
    pfree(arrayName);
}

/* A TypeName for a name list as DROP and ALTER write it. */
TypeName *type_name_of(List *names)
{
    TypeName *typename_ = makeNode(TypeName);
    typename_->names = names;
    typename_->typmod = -1;
    return typename_;
}

Oid lookup_type_or_error(TypeName *typename_)
{
    Oid typeOid = LookupTypeName(typename_);
    if (!OidIsValid(typeOid))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("type \"%s\" does not exist", TypeNameToString(typename_))));
    return typeOid;
}

HeapTuple type_row_copy(Oid typeOid)
{
    HeapTuple tup = SearchSysCacheCopy(CACHE_TYPE_BY_OID, ObjectIdGetDatum(typeOid), 0, 0, 0);
    if (!HeapTupleIsValid(tup))
        elog(ERROR, "cache lookup failed for type %u", typeOid);
    return tup;
}

/* Whether the type is some relation's row type other than a free-standing
 * composite type's: such a type changes only with its table. */
bool is_table_row_type(const FormData_zq_type *typform)
{
    return typform->typtype == 'c' && get_rel_relkind(typform->typrelid) != 'c';
}

/* The checks of a schema move (42710, 0A000). */
void check_type_move(const FormData_zq_type *typform, Oid typeOid, Oid nspOid)
{
    Oid oldNspOid = typform->typnamespace;
    if (oldNspOid == nspOid)
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                        errmsg("type %s is already in schema \"%s\"", format_type_be(typeOid),
                               get_namespace_name(nspOid))));
    if (isAnyTempNamespace(nspOid) || isAnyTempNamespace(oldNspOid))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot move objects into or out of temporary schemas")));
    if (nspOid == ZQ_TOAST_NAMESPACE || oldNspOid == ZQ_TOAST_NAMESPACE)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot move objects into or out of TOAST schema")));
    if (SearchSysCacheExists(CACHE_TYPE_BY_NAME_NSP, NameGetDatum(&typform->typname),
                             ObjectIdGetDatum(nspOid), 0, 0))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                        errmsg("type \"%s\" already exists in schema \"%s\"",
                               NameStr(typform->typname), get_namespace_name(nspOid))));
}

/* What moves along with a type: a free-standing composite type's relation
 * and its constraints; a domain's constraints; and the schema dependency
 * of every type that has one (a table's row type has none). */
void move_type_dependents(Oid typeOid, char typtype, Oid typrelid, bool tableRowType, Oid oldNspOid,
                          Oid nspOid)
{
    if (typtype == 'c' && !tableRowType) {
        Relation classRel = heap_open(ZQ_CLASS_RELATION_ID, RowExclusiveLock);
        AlterRelationNamespaceInternal(classRel, typrelid, oldNspOid, nspOid, true);
        heap_close(classRel, RowExclusiveLock);
        AlterConstraintNamespaces(typrelid, oldNspOid, nspOid, false);
        return;
    }
    if (typtype == 'd')
        AlterConstraintNamespaces(typeOid, oldNspOid, nspOid, true);
    if (!tableRowType && changeDependencyFor(ZQ_TYPE_RELATION_ID, typeOid, ZQ_NAMESPACE_RELATION_ID,
                                             oldNspOid, nspOid) != 1)
        elog(ERROR, "failed to change schema dependency for type %s", format_type_be(typeOid));
}

} // namespace

namespace
{

/* The I/O functions a base type names, by name and the type's OID.
 * Input and output functions declared with opaque are repaired (with a
 * warning) when the current user owns them or is a superuser. */
Oid findTypeInputFunction(List *procname, Oid typeOid)
{
    (void)typeOid; /* the result type is checked by the caller */
    Oid argList[3] = {CSTRINGOID, OIDOID, INT4OID};
    Oid procOid = lookup_one_or_three(procname, argList);
    if (OidIsValid(procOid))
        return procOid;

    argList[0] = OPAQUEOID;
    procOid = lookup_one_or_three(procname, argList);
    if (OidIsValid(procOid) && may_repair(procOid)) {
        ereport(WARNING, (errmsg("changing argument type of function %s from \"opaque\" to "
                                 "\"cstring\"",
                                 NameListToString(procname))));
        SetFunctionArgType(procOid, 0, CSTRINGOID);
        CommandCounterIncrement();
        return procOid;
    }
    argList[0] = CSTRINGOID;
    function_does_not_exist(procname, 1, argList);
}

Oid findTypeOutputFunction(List *procname, Oid typeOid)
{
    Oid procOid = LookupFuncName(procname, 1, &typeOid, true);
    if (OidIsValid(procOid))
        return procOid;

    Oid opaque = OPAQUEOID;
    procOid = LookupFuncName(procname, 1, &opaque, true);
    if (OidIsValid(procOid) && may_repair(procOid)) {
        ereport(WARNING, (errmsg("changing argument type of function %s from \"opaque\" to %s",
                                 NameListToString(procname), format_type_be(typeOid))));
        SetFunctionArgType(procOid, 0, typeOid);
        record_repair_dependency(procOid, typeOid);
        CommandCounterIncrement();
        return procOid;
    }
    function_does_not_exist(procname, 1, &typeOid);
}

Oid findTypeReceiveFunction(List *procname, Oid typeOid)
{
    (void)typeOid; /* the result type is checked by the caller */
    Oid argList[3] = {INTERNALOID, OIDOID, INT4OID};
    Oid procOid = lookup_one_or_three(procname, argList);
    if (!OidIsValid(procOid))
        function_does_not_exist(procname, 1, argList);
    return procOid;
}

Oid findTypeSendFunction(List *procname, Oid typeOid)
{
    Oid procOid = LookupFuncName(procname, 1, &typeOid, true);
    if (!OidIsValid(procOid))
        function_does_not_exist(procname, 1, &typeOid);
    return procOid;
}

Oid findTypeAnalyzeFunction(List *procname, Oid typeOid)
{
    (void)typeOid; /* an analyze function takes the statistics record */
    Oid argType = INTERNALOID;
    Oid procOid = LookupFuncName(procname, 1, &argType, true);
    if (!OidIsValid(procOid))
        function_does_not_exist(procname, 1, &argType);
    if (get_func_rettype(procOid) != BOOLOID)
        ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                        errmsg("type analyze function %s must return type \"boolean\"",
                               NameListToString(procname))));
    return procOid;
}

} // namespace

void DefineType(List *names, List *parameters)
{
    char *typeName;
    Oid typeNamespace = zq_defrem::CreationNamespaceChecked(names, &typeName);
    /* The array type's name needs one byte more. */
    if (strlen(typeName) > NAMEDATALEN - 2)
        ereport(ERROR, (errcode(ERRCODE_INVALID_NAME),
                        errmsg("type names must be %d characters or less", NAMEDATALEN - 2)));

    BaseTypeOptions o = read_type_options(parameters);
    if (o.inputName == NIL)
        ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                        errmsg("type input function must be specified")));
    if (o.outputName == NIL)
        ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                        errmsg("type output function must be specified")));

    /* A shell lets the I/O functions refer to the type's OID. */
    Oid typoid = GetSysCacheOid(CACHE_TYPE_BY_NAME_NSP, CStringGetDatum(typeName),
                                ObjectIdGetDatum(typeNamespace), 0, 0);
    if (!OidIsValid(typoid)) {
        typoid = TypeShellMake(typeName, typeNamespace);
        CommandCounterIncrement();
    }

    Oid inputOid = findTypeInputFunction(o.inputName, typoid);
    Oid outputOid = findTypeOutputFunction(o.outputName, typoid);
    Oid receiveOid =
        o.receiveName != NIL ? findTypeReceiveFunction(o.receiveName, typoid) : InvalidOid;
    Oid sendOid = o.sendName != NIL ? findTypeSendFunction(o.sendName, typoid) : InvalidOid;

    check_io_result(o.inputName, inputOid, typoid, typeName,
                    "changing return type of function %s from \"opaque\" to %s",
                    "type input function %s must return type %s");
    check_io_result(o.outputName, outputOid, CSTRINGOID, "\"cstring\"",
                    "changing return type of function %s from \"opaque\" to %s",
                    "type output function %s must return type %s");
    if (OidIsValid(receiveOid) && get_func_rettype(receiveOid) != typoid)
        ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                        errmsg("type receive function %s must return type %s",
                               NameListToString(o.receiveName), typeName)));
    if (OidIsValid(sendOid) && get_func_rettype(sendOid) != BYTEAOID)
        ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                        errmsg("type send function %s must return type \"bytea\"",
                               NameListToString(o.sendName))));
    Oid analyzeOid =
        o.analyzeName != NIL ? findTypeAnalyzeFunction(o.analyzeName, typoid) : InvalidOid;

    typoid =
        TypeCreate(typeName, typeNamespace, InvalidOid, 0, o.internalLength, 'b', o.delimiter,
                   inputOid, outputOid, receiveOid, sendOid, analyzeOid, o.elemType, InvalidOid,
                   o.defaultValue, nullptr, o.byValue, o.alignment, o.storage, -1, 0, false);
    create_array_type(typeName, typeNamespace, typoid, o.alignment);
}

Oid DefineCompositeType(const RangeVar *typevar, List *coldeflist)
{
    if (coldeflist == NIL)
        ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                        errmsg("composite type must have at least one attribute")));
    CreateStmt *createStmt = makeNode(CreateStmt);
    createStmt->relation = (RangeVar *)typevar;
    createStmt->tableElts = coldeflist;
    createStmt->inhRelations = NIL;
    createStmt->constraints = NIL;
    createStmt->hasoids = MUST_NOT_HAVE_OIDS;
    createStmt->oncommit = ONCOMMIT_NOOP;
    createStmt->tablespacename = nullptr;
    return DefineRelation(createStmt, 'c');
}

void RemoveType(List *names, DropBehavior behavior)
{
    TypeName *typename_ = type_name_of(names);
    Oid typeOid = lookup_type_or_error(typename_);
    HeapTuple tup = SearchSysCache(CACHE_TYPE_BY_OID, ObjectIdGetDatum(typeOid), 0, 0, 0);
    if (!HeapTupleIsValid(tup))
        elog(ERROR, "cache lookup failed for type %u", typeOid);
    Oid typeNamespace = ((Form_zq_type)GETSTRUCT(tup))->typnamespace;
    ReleaseSysCache(tup);
    if (!zq_type_ownercheck(typeOid, GetUserId()) &&
        !zq_namespace_ownercheck(typeNamespace, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_TYPE, TypeNameToString(typename_));

    ObjectAddress object = {ZQ_TYPE_RELATION_ID, typeOid, 0};
    performDeletion(&object, behavior);
}

void RemoveTypeById(Oid typeOid)
{
    zq_defrem::DeleteRowByOid(ZQ_TYPE_RELATION_ID, CACHE_TYPE_BY_OID, typeOid,
                           "cache lookup failed for type %u");
}

void AlterTypeOwner(List *names, Oid newOwnerId)
{
    Relation rel = heap_open(ZQ_TYPE_RELATION_ID, RowExclusiveLock);
    TypeName *typename_ = type_name_of(names);
    Oid typeOid = lookup_type_or_error(typename_);
    HeapTuple tup = type_row_copy(typeOid);
    auto *typform = (Form_zq_type)GETSTRUCT(tup);
    if (is_table_row_type(typform))
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("\"%s\" is a table's row type", TypeNameToString(typename_))));

    Oid oldOwnerId = typform->typowner;
    Oid arrayOid = get_array_type(typeOid);
    zq_defrem::OwnedRow row = {ZQ_TYPE_RELATION_ID,         Anum_zq_type_typowner, 0, ACL_KIND_TYPE,
                            TypeNameToString(typename_), typform->typnamespace};
    zq_defrem::ChangeOwner(rel, tup, row, oldOwnerId, newOwnerId);
    heap_close(rel, RowExclusiveLock);
    if (oldOwnerId == newOwnerId)
        return;
    /* The array type and a composite type's relation go with the type (the
     * relation rewrites the type's owner once more, so it must see it). */
    if (OidIsValid(arrayOid))
        AlterTypeOwnerInternal(arrayOid, newOwnerId);
    if (typform->typtype == 'c') {
        CommandCounterIncrement();
        ATExecChangeOwner(typform->typrelid, newOwnerId, true);
    }
}

void AlterTypeOwnerInternal(Oid typeOid, Oid newOwnerId)
{
    Relation rel = heap_open(ZQ_TYPE_RELATION_ID, RowExclusiveLock);
    HeapTuple tup = type_row_copy(typeOid);
    ((Form_zq_type)GETSTRUCT(tup))->typowner = newOwnerId;
    simple_heap_update(rel, &tup->t_self, tup);
    CatalogUpdateIndexes(rel, tup);
    heap_freetuple(tup);
    changeDependencyOnOwner(ZQ_TYPE_RELATION_ID, typeOid, newOwnerId);
    heap_close(rel, RowExclusiveLock);
}

void AlterTypeNamespace(List *names, const char *newschema)
{
    TypeName *typename_ = type_name_of(names);
    Oid typeOid = lookup_type_or_error(typename_);
    if (!zq_type_ownercheck(typeOid, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_TYPE, format_type_be(typeOid));
    Oid nspOid = LookupCreationNamespace(newschema);
    AlterTypeNamespaceInternal(typeOid, nspOid, true);
}

void AlterTypeNamespaceInternal(Oid typeOid, Oid nspOid, bool errorOnTableType)
{
    Relation rel = heap_open(ZQ_TYPE_RELATION_ID, RowExclusiveLock);
    HeapTuple tup = type_row_copy(typeOid);
    auto *typform = (Form_zq_type)GETSTRUCT(tup);
    Oid oldNspOid = typform->typnamespace;
    check_type_move(typform, typeOid, nspOid);
    bool tableRowType = is_table_row_type(typform);
    if (tableRowType && errorOnTableType)
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("%s is a table's row type", format_type_be(typeOid)),
                        errhint("Use ALTER TABLE SET SCHEMA instead.")));
    /* Found before the move: the array type is looked up by schema. */
    Oid arrayOid = get_array_type(typeOid);

    typform->typnamespace = nspOid;
    simple_heap_update(rel, &tup->t_self, tup);
    CatalogUpdateIndexes(rel, tup);
    char typtype = typform->typtype;
    Oid typrelid = typform->typrelid;
    heap_freetuple(tup);
    heap_close(rel, RowExclusiveLock);

    move_type_dependents(typeOid, typtype, typrelid, tableRowType, oldNspOid, nspOid);
    if (OidIsValid(arrayOid))
        AlterTypeNamespaceInternal(arrayOid, nspOid, false);
}
