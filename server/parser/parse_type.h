/*
 * Type names: TypeName nodes to type OIDs (through the search path or an
 * explicit schema, array notation, column %TYPE references), accessors of
 * zq_type cache entries, literals through a type's input function, and type
 * names held in strings.
 */
#ifndef ZQ_PARSER_PARSE_TYPE_H
#define ZQ_PARSER_PARSE_TYPE_H

#include "server/nodes/parsenodes.h"

/* A zq_type catalog-cache entry; the caller releases it (ReleaseSysCache). */
typedef struct HeapTupleData *Type;

/* The type's OID, or 0 when there is no such type. */
Oid LookupTypeName(const TypeName *typename_);
/* The type's OID; ERROR 42704 "type \"%s\" does not exist" or "type \"%s\"
 * is only a shell". */
Oid typenameTypeId(const TypeName *typename_);
/* The same as a cache entry. */
Type typenameType(const TypeName *typename_);
/* The name as written, for messages (new text). */
char *TypeNameToString(const TypeName *typename_);

Type typeidType(Oid id);
Oid typeTypeId(Type tp);
int16 typeLen(Type t);
bool typeByVal(Type t);
char typeTypType(Type t);
Oid typeTypeRelid(Type typ);
char *typeTypeName(Type t);
/* The row type's relation, 0 for a type that is not a row type. */
Oid typeidTypeRelid(Oid type_id);
/* The value the type's input function makes of the text. */
Datum stringTypeDatum(Type tp, char *string, int32 atttypmod);
/* Parses a type name given as text (anything "SELECT NULL::%s" accepts). */
void parseTypeString(const char *str, Oid *type_id, int32 *typmod);

#endif
