/*
 * Making nodes and literal values.
 */
#include "server/nodes/nodes.h"

#include "server/foundation/palloc.h"
#include "server/foundation/palloc_typed.h"
#include "server/nodes/value.h"

Node *newNodeMacroHolder;

Node *newNode(Size size, NodeTag tag)
{
    Assert(size >= sizeof(Node));
    /* Node records are multiples of 4 bytes, as the aligned zeroing needs. */
    newNodeMacroHolder =
        MemoryContextAllocZeroAligned_sized<Node>(CurrentMemoryContext, (size + 3) & ~(Size)3);
    newNodeMacroHolder->type = tag;
    return newNodeMacroHolder;
}

/* A value node is made with the transient tag T_Value and retagged at once. */
static Value *make_value(NodeTag tag)
{
    Value *v = makeNode(Value);
    v->type = tag;
    return v;
}

Value *makeInteger(long i)
{
    Value *v = make_value(T_Integer);
    v->val.ival = i;
    return v;
}

Value *makeFloat(char *numericStr)
{
    Value *v = make_value(T_Float);
    v->val.str = numericStr;
    return v;
}

Value *makeString(char *str)
{
    Value *v = make_value(T_String);
    v->val.str = str;
    return v;
}

Value *makeBitString(char *str)
{
    Value *v = make_value(T_BitString);
    v->val.str = str;
    return v;
}
