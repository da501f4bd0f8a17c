/*
 * Type names: turning a TypeName node into a type OID.
 *
 * Until type resolution exists (parse_type_stub.cpp) only what building a
 * table's row descriptor needs is here, and it knows the built-in types
 * only.
 */
#ifndef ZQ_PARSER_PARSE_TYPE_H
#define ZQ_PARSER_PARSE_TYPE_H

#include "server/nodes/parsenodes.h"

/* The type's OID; ERROR 42704 "type \"%s\" does not exist" or "type \"%s\"
 * is only a shell". */
Oid typenameTypeId(const TypeName *typename_);

#endif
