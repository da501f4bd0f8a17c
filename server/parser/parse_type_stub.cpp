/*
 * Least version of type-name resolution until the search path and the
 * catalog caches exist: a TypeName that carries its OID gives it; otherwise
 * the last of its names (the array type's name "_" + name when array bounds
 * are written) is looked up among the compiled-in zq_type rows.  Schema
 * qualification and %TYPE references are not understood yet.
 */
#include "server/parser/parse_type.h"

#include <string>

#include "server/catalog/catalog_typetab.h"
#include "server/foundation/elog.h"
#include "server/nodes/value.h"

static const BuiltinTypeRow *builtin_type_by_name(const std::string &name)
{
    for (int i = 0; i < builtin_type_count; i++)
        if (name == builtin_type_rows[i].typname)
            return &builtin_type_rows[i];
    return nullptr;
}

Oid typenameTypeId(const TypeName *typename_)
{
    if (typename_->names == nullptr)
        return typename_->typeid_;
    std::string name = strVal(llast(typename_->names));
    if (typename_->arrayBounds != nullptr)
        name = "_" + name;
    const BuiltinTypeRow *row = builtin_type_by_name(name);
    if (row == nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("type \"%s\" does not exist", name.c_str())));
    if (!row->typisdefined)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("type \"%s\" is only a shell", name.c_str())));
    return row->oid;
}
