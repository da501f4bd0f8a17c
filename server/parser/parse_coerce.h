/*
 * Type coercion: which conversion, if any, turns values of one type into
 * another, and which function applies a type modifier.
 */
#ifndef ZQ_PARSER_PARSE_COERCE_H
#define ZQ_PARSER_PARSE_COERCE_H

#include "server/nodes/nodestructs.h"

/* True when values of sourceTypeId can be converted to targetTypeId in
 * ccontext, with the function in *funcid (0 when they are
 * binary-compatible). */
bool find_coercion_pathway(Oid targetTypeId, Oid sourceTypeId, CoercionContext ccontext,
                           Oid *funcid);
/* The function that applies a type modifier to values of typeId, or 0. */
Oid find_typmod_coercion_function(Oid typeId);
/* The actual type of a polymorphic declared type (anyarray, anyelement),
 * given the actual and declared types of the argument it follows. */
Oid resolve_generic_type(Oid declared_type, Oid context_actual_type, Oid context_declared_type);

/* Whether values of srctype can be read as targettype without conversion. */
bool IsBinaryCoercible(Oid srctype, Oid targettype);

#endif
