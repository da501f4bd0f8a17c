/*
 * Literal values: Integer, Float, String, BitString and Null nodes.
 *
 * A Float keeps the literal's text, so no precision is lost before the
 * literal's type is known; a BitString keeps its text with the leading
 * letter.  A value node is made with the transient tag T_Value and retagged
 * at once.  The value constructors store the string they are given.
 */
#ifndef ZQ_NODES_VALUE_H
#define ZQ_NODES_VALUE_H

#include <cstdlib>

#include "server/nodes/nodes.h"

struct Value : Node {
    union ValUnion {
        long ival; /* Integer; kept within the 32-bit range */
        char *str; /* Float, String, BitString */
    } val;
};
template <> inline constexpr NodeTag node_tag_of<Value> = T_Value;

#define intVal(v) (((Value *)(v))->val.ival)
#define floatVal(v) atof(((Value *)(v))->val.str)
#define strVal(v) (((Value *)(v))->val.str)

Value *makeInteger(long i);
Value *makeFloat(char *numericStr);
Value *makeString(char *str);
Value *makeBitString(char *str);

#endif
