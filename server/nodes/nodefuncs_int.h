/*
 * Private interface between the generated node functions (copyfuncs.cpp,
 * equalfuncs.cpp, outfuncs.cpp, readfuncs.cpp, made by scripts/gen/nodes.py)
 * and the hand-written support and hook code of this folder.
 */
#ifndef ZQ_NODES_NODEFUNCS_INT_H
#define ZQ_NODES_NODEFUNCS_INT_H

#include <cctype>
#include <cstdlib>

#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc.h"
#include "server/foundation/stringinfo.h"
#include "server/nodes/nodestructs.h"
#include "server/nodes/readfuncs.h"

/* copy and equal of a Value held inside a record (A_Const.val) */
void copyValueInto(Value *dst, const Value *src);
bool equalValue(const Value *a, const Value *b);

/* Both null, or both non-null with the same characters. */
static inline bool equalstr(const char *a, const char *b)
{
    if (a == NULL || b == NULL)
        return a == b;
    return strcmp(a, b) == 0;
}

/* Writers of the items of the text form. */
void _outNode(StringInfo str, const void *obj);
void _outToken(StringInfo str, const char *s);
void _outBitmapset(StringInfo str, const Bitmapset *bms);
void _outDatum(StringInfo str, Datum value, int typlen, bool typbyval);
void _outValue(StringInfo str, const Value *value);
/* Generated: label and fields of a braced node; false when it has no writer. */
bool _outNodeFields(StringInfo str, const void *obj);

/* Field readers: each skips the field's label token, then reads its value. */
int nodeReadInt(void);
/* An enumeration field: ERROR unless the value is one of values[0..count). */
int nodeReadEnum(const char *type, const int *values, int count);
uint32 nodeReadUInt(void);
bool nodeReadBool(void);
char *nodeReadString(void);
void *nodeReadField(void);
/* Skips one token (a label or a null marker). */
void nodeSkipToken(void);

/* Generated: reads the label after "{" and the node's fields. */
Node *parseNodeString(void);

#endif
