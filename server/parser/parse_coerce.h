/*
 * Type coercion: whether a value of one type may become a value of another
 * at a given level (implicit, assignment, explicit) and the expression that
 * does it; domains, records, typed literals, length coercion, polymorphic
 * types, type categories and the common type of UNION, CASE and the like.
 */
#ifndef ZQ_PARSER_PARSE_COERCE_H
#define ZQ_PARSER_PARSE_COERCE_H

#include "server/parser/parse_node.h"

/* Type categories of overload resolution. */
typedef enum CATEGORY {
    INVALID_TYPE,
    UNKNOWN_TYPE,
    GENERIC_TYPE,
    BOOLEAN_TYPE,
    STRING_TYPE,
    BITSTRING_TYPE,
    NUMERIC_TYPE,
    DATETIME_TYPE,
    TIMESPAN_TYPE,
    GEOMETRIC_TYPE,
    NETWORK_TYPE,
    USER_TYPE
} CATEGORY;

CATEGORY TypeCategory(Oid inType);
bool IsPreferredType(CATEGORY category, Oid type);
bool IsBinaryCoercible(Oid srctype, Oid targettype);

/* The converted expression, or null when the conversion is not allowed. */
Node *coerce_to_target_type(ParseState *pstate, Node *expr, Oid exprtype, Oid targettype,
                            int32 targettypmod, CoercionContext ccontext, CoercionForm cformat);
bool can_coerce_type(int nargs, const Oid *input_typeids, const Oid *target_typeids,
                     CoercionContext ccontext);
/* The conversion itself; the caller has checked can_coerce_type. */
Node *coerce_type(ParseState *pstate, Node *node, Oid inputTypeId, Oid targetTypeId,
                  int32 targetTypeMod, CoercionContext ccontext, CoercionForm cformat);
/* baseTypeId 0 means: look it up. */
Node *coerce_to_domain(Node *arg, Oid baseTypeId, Oid typeId, CoercionForm cformat,
                       bool hideInputCoercion, bool lengthCoercionDone);

Node *coerce_to_boolean(ParseState *pstate, Node *node, const char *constructName);
Node *coerce_to_integer(ParseState *pstate, Node *node, const char *constructName);

Oid select_common_type(List *typeids, const char *context);
Node *coerce_to_common_type(ParseState *pstate, Node *node, Oid targetTypeId, const char *context);

/* declared_arg_types of unknown inputs at polymorphic positions are
 * rewritten in place. */
Oid enforce_generic_type_consistency(const Oid *actual_arg_types, Oid *declared_arg_types,
                                     int nargs, Oid rettype);
/* The actual type of a polymorphic declared type (anyarray, anyelement),
 * given the actual and declared types of the argument it follows. */
Oid resolve_generic_type(Oid declared_type, Oid context_actual_type, Oid context_declared_type);

/* True when values of sourceTypeId can be converted to targetTypeId in
 * ccontext, with the function in *funcid (0 when they are
 * binary-compatible). */
bool find_coercion_pathway(Oid targetTypeId, Oid sourceTypeId, CoercionContext ccontext,
                           Oid *funcid);
/* The function that applies a type modifier to values of typeId, or 0. */
Oid find_typmod_coercion_function(Oid typeId);

#endif
