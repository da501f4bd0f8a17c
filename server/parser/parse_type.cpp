/*
 * Type names.
 *
 * A TypeName with an empty name list already carries its type.  Otherwise
 * the names are a column reference (%TYPE: the column's type, with a
 * NOTICE) or a possibly qualified type name, searched in the schema named
 * or along the search path; array notation searches the array type's name
 * ("_" + name) instead.  Lookups return 0 for a missing type; the
 * typename* entries turn that, and a shell type, into errors.
 */
#include "server/parser/parse_type.h"

#include <cstdio>
#include <cstring>

#include "server/catalog/catalog_ids.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/namespace.h"
#include "server/catalog/syscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/stringinfo.h"
#include "server/nodes/list.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/value.h"
#include "server/parser/parser.h"
#include "server/types/format_type.h"

/* The array type's name of an element type's name (makeArrayTypeName). */
static char *array_type_name(const char *typname)
{
    // The underscore, at most NAMEDATALEN - 2 bytes of the name and the terminator fill the buffer
    // exactly. Longer element names are cut, so two of them that differ only at the very end lead
    // to the same array name.
    char *arr = (char *)palloc(NAMEDATALEN);
    snprintf(arr, NAMEDATALEN, "_%.*s", NAMEDATALEN - 2, typname);
    return arr;
}

/* The type of the column a %TYPE reference names. */
static Oid lookup_pct_type(const TypeName *typename_)
{
    RangeVar *rel = makeRangeVar(nullptr, nullptr);
    const char *field = nullptr;
    // The last name is the column and those before it qualify the relation: t.c, s.t.c or
    // db.s.t.c. A single name cannot be split that way and is refused, as are more than four.
    switch (list_length(typename_->names)) {
    case 1:
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("improper %%TYPE reference (too few dotted names): %s",
                               NameListToString(typename_->names))));
        break;
    case 2:
        rel->relname = strVal(linitial(typename_->names));
        field = strVal(lsecond(typename_->names));
        break;
    case 3:
        rel->schemaname = strVal(linitial(typename_->names));
        rel->relname = strVal(lsecond(typename_->names));
        field = strVal(lthird(typename_->names));
        break;
    case 4:
        rel->catalogname = strVal(linitial(typename_->names));
        rel->schemaname = strVal(lsecond(typename_->names));
        rel->relname = strVal(lthird(typename_->names));
        field = strVal(lfourth(typename_->names));
        break;
    default:
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("improper %%TYPE reference (too many dotted names): %s",
                               NameListToString(typename_->names))));
    }
    Oid relid = RangeVarGetRelid(rel, false);
    // Only InvalidAttrNumber counts as missing. A system column has a negative number and passes,
    // so its type can be referenced too.
    AttrNumber attnum = get_attnum(relid, field);
    if (attnum == InvalidAttrNumber)
        ereport(ERROR,
                (errcode(ERRCODE_UNDEFINED_COLUMN),
                 errmsg("column \"%s\" of relation \"%s\" does not exist", field, rel->relname)));
    Oid restype = get_atttype(relid, attnum);
    // The notice tells the user that the type is resolved now: what is returned is the column's
    // present type, not a link to the column.
    ereport(NOTICE, (errmsg("type reference %s converted to %s", TypeNameToString(typename_),
                            format_type_be(restype))));
    return restype;
}

// The cases are tested in order of precedence: a type already known by OID, then a column
// reference, then a name. A missing type gives 0 rather than an error, so callers that need an
// existing type should use the typename* functions.
Oid LookupTypeName(const TypeName *typename_)
{
    if (typename_->names == NIL)
        return typename_->typeid_;
    if (typename_->pct_type)
        return lookup_pct_type(typename_);

    char *schemaname;
    char *typname;
    DeconstructQualifiedName(typename_->names, &schemaname, &typname);
    // Only the presence of bounds matters, not their number or sizes: t[], t[3] and t[][] all
    // search for "_t".
    if (typename_->arrayBounds != NIL)
        typname = array_type_name(typname);
    // Without a schema the search path decides which type is found. With one, only that schema is
    // searched and there is no fallback to the path.
    if (schemaname == nullptr)
        return TypenameGetTypid(typname);
    Oid namespaceId = LookupExplicitNamespace(schemaname);
    return GetSysCacheOid(CACHE_TYPE_BY_NAME_NSP, CStringGetDatum(typname),
                          ObjectIdGetDatum(namespaceId), 0, 0);
}

// Gives the names as they were written, joined with dots, and so works for types that do not
// exist; the error messages here rely on that. Several array bounds are shown as a single "[]".
char *TypeNameToString(const TypeName *typename_)
{
    StringInfoData string;
    initStringInfo(&string);
    if (typename_->names != NIL) {
        ListCell *lc;
        foreach (lc, typename_->names) {
            if (lc != list_head(typename_->names))
                appendStringInfoChar(&string, '.');
            appendStringInfoString(&string, strVal(lfirst(lc)));
        }
    } else {
        appendStringInfoString(&string, format_type_be(typename_->typeid_));
    }
    if (typename_->pct_type)
        appendStringInfoString(&string, "%TYPE");
    if (typename_->arrayBounds != NIL)
        appendStringInfoString(&string, "[]");
    return string.data;
}

/* The OID of the named type, refusing missing and shell types. */
static Oid defined_type_oid(const TypeName *typename_)
{
    Oid typoid = LookupTypeName(typename_);
    if (!OidIsValid(typoid))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("type \"%s\" does not exist", TypeNameToString(typename_))));
    // The validity check has to come first, as get_typisdefined needs the OID of an existing type.
    // A shell type has an OID but no definition yet, so a lookup alone does not show that it can
    // be used.
    if (!get_typisdefined(typoid))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("type \"%s\" is only a shell", TypeNameToString(typename_))));
    return typoid;
}

Oid typenameTypeId(const TypeName *typename_)
{
    return defined_type_oid(typename_);
}

// The result is a syscache tuple that the caller must hand back with ReleaseSysCache, as
// typeidTypeRelid does.
Type typenameType(const TypeName *typename_)
{
    return typeidType(defined_type_oid(typename_));
}

// A missing OID is an internal error here and not a user error: callers are expected to hold an
// OID that was already looked up.
Type typeidType(Oid id)
{
    HeapTuple tup = SearchSysCache(CACHE_TYPE_BY_OID, ObjectIdGetDatum(id), 0, 0, 0);
    if (!HeapTupleIsValid(tup))
        elog(ERROR, "cache lookup failed for type %u", id);
    return (Type)tup;
}

static Form_zq_type type_struct(Type t)
{
    return (Form_zq_type)GETSTRUCT(t);
}

Oid typeTypeId(Type tp)
{
    if (tp == nullptr)
        elog(ERROR, "typeTypeId() called with NULL type struct");
    return HeapTupleGetOid(tp);
}

int16 typeLen(Type t)
{
    return type_struct(t)->typlen;
}

bool typeByVal(Type t)
{
    return type_struct(t)->typbyval;
}

char typeTypType(Type t)
{
    return type_struct(t)->typtype;
}

Oid typeTypeRelid(Type typ)
{
    return type_struct(typ)->typrelid;
}

char *typeTypeName(Type t)
{
    // The name is copied because NameStr points into the cached tuple, which may go away once the
    // caller releases it.
    return pstrdup(NameStr(type_struct(t)->typname));
}

Oid typeidTypeRelid(Oid type_id)
{
    Type typ = typeidType(type_id);
    // The value is read before the tuple is released; after the release typ must not be used any
    // more.
    Oid result = typeTypeRelid(typ);
    ReleaseSysCache(typ);
    return result;
}

// Calls the type's input function with the text, the type's I/O parameter and the typmod, so
// malformed text raises whatever error that function reports.
Datum stringTypeDatum(Type tp, char *string, int32 atttypmod)
{
    Oid typinput = type_struct(tp)->typinput;
    Oid typioparam = getTypeIOParam(tp);
    return OidFunctionCall3(typinput, CStringGetDatum(string), ObjectIdGetDatum(typioparam),
                            Int32GetDatum(atttypmod));
}

/* Error context of parseTypeString: syntax errors name the string and
 * carry no cursor position (it would point into the made-up query). */
static void parse_type_string_context(void *arg)
{
    errcontext("invalid type name \"%s\"", (const char *)arg);
    errposition(0);
}

[[noreturn]] static void invalid_type_name(const char *str)
{
    ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("invalid type name \"%s\"", str)));
    abort();
}

/* The TypeName of "SELECT NULL::<str>" when the statement has no other
 * part, else null. */
static TypeName *type_of_null_cast(List *raw)
{
    // The string is pasted into a query, so it could hold more than a type. Each test catches a
    // way of leaving the cast: "t FROM x" sets fromClause, "t, 1" makes two targets, "t AS y" sets
    // a name, and "t; SELECT 1" gives two statements.
    if (list_length(raw) != 1 || !IsA(linitial(raw), SelectStmt))
        return nullptr;
    SelectStmt *stmt = (SelectStmt *)linitial(raw);
    if (stmt->distinctClause != NIL || stmt->into != nullptr || stmt->fromClause != NIL ||
        stmt->whereClause != nullptr || stmt->groupClause != NIL || stmt->havingClause != nullptr ||
        stmt->sortClause != NIL || stmt->limitOffset != nullptr || stmt->limitCount != nullptr ||
        stmt->lockingClause != nullptr || stmt->op != SETOP_NONE ||
        list_length(stmt->targetList) != 1)
        return nullptr;
    ResTarget *restarget = (ResTarget *)linitial(stmt->targetList);
    if (!IsA(restarget, ResTarget) || restarget->name != nullptr || restarget->indirection != NIL)
        return nullptr;
    // The outermost cast must sit directly on the constant. "a::b" turns the query into a cast of
    // a cast, whose argument is a TypeCast and not an A_Const, so it is refused.
    TypeCast *typecast = (TypeCast *)restarget->val;
    if (typecast == nullptr || !IsA(typecast, TypeCast) || typecast->arg == nullptr ||
        !IsA(typecast->arg, A_Const))
        return nullptr;
    TypeName *typename_ = typecast->typename_;
    if (typename_ == nullptr || !IsA(typename_, TypeName) || typename_->setof)
        return nullptr;
    return typename_;
}

void parseTypeString(const char *str, Oid *type_id, int32 *typmod)
{
    // True for a string of whitespace only and for one of length zero, where both counts are 0.
    // Refusing them here gives the plain message instead of a syntax error about the made-up
    // query.
    if (strspn(str, " \t\n\r\f") == strlen(str))
        invalid_type_name(str);

    StringInfoData buf;
    initStringInfo(&buf);
    appendStringInfo(&buf, "SELECT NULL::%s", str);

    ErrorContextFrame callback;
    callback.callback = parse_type_string_context;
    callback.arg = (void *)str;
    callback.previous = error_context_stack;
    error_context_stack = &callback;
    List *raw = raw_parser(buf.data);
    // The frame lives on this function's stack and must be unlinked before the return. Doing it
    // right after parsing also keeps the "invalid type name" context off later errors, such as the
    // one for a type that does not exist.
    error_context_stack = callback.previous;

    TypeName *typename_ = type_of_null_cast(raw);
    if (typename_ == nullptr)
        invalid_type_name(str);
    *type_id = typenameTypeId(typename_);
    *typmod = typename_->typmod;
    pfree(buf.data);
}
