/*
 * The text form of node trees: nodeToString and the item writers.
 *
 * A node is "{LABEL :field value ...}", a node list "(a b)", an integer list
 * "(i 1 2)", an OID list "(o 1 2)", a bitmap set "(b 1 2)", a null pointer
 * "<>".  The form is stored in the catalogs, so it is exact.  The writers of
 * the individual node kinds are generated (outfuncs.cpp).
 */
#include "server/nodes/nodefuncs_int.h"

#include "server/types/datum.h"

char *nodeToString(const void *obj)
{
    StringInfoData str;
    initStringInfo(&str);
    _outNode(&str, obj);
    return str.data;
}

/*
 * Writes a string so that the tokenizer reads it back as one token that is
 * never a number, a quoted string, the null marker or punctuation.
 */
void _outToken(StringInfo str, const char *s)
{
    if (s == NULL || *s == '\0') {
        appendStringInfoString(str, "<>");
        return;
    }
    if (*s == '<' || *s == '"' || isdigit((unsigned char)*s) ||
        ((*s == '+' || *s == '-') && (isdigit((unsigned char)s[1]) || s[1] == '.')))
        appendStringInfoChar(str, '\\');
    for (; *s; s++) {
        char c = *s;
        if (c == ' ' || c == '\n' || c == '\t' || c == '(' || c == ')' || c == '{' || c == '}' ||
            c == '\\')
            appendStringInfoChar(str, '\\');
        appendStringInfoChar(str, c);
    }
}

static void _outList(StringInfo str, const List *list)
{
    appendStringInfoChar(str, '(');
    if (IsA(list, IntList))
        appendStringInfoChar(str, 'i');
    else if (IsA(list, OidList))
        appendStringInfoChar(str, 'o');
    for (ListCell *c = list->head; c; c = c->next) {
        switch (list->type) {
        case T_List:
            _outNode(str, lfirst(c));
            if (c->next)
                appendStringInfoChar(str, ' ');
            break;
        case T_IntList:
            appendStringInfo(str, " %d", lfirst_int(c));
            break;
        case T_OidList:
            appendStringInfo(str, " %u", lfirst_oid(c));
            break;
        default:
            elog(ERROR, "unrecognized list node type: %d", (int)list->type);
        }
    }
    appendStringInfoChar(str, ')');
}

void _outBitmapset(StringInfo str, const Bitmapset *bms)
{
    appendStringInfoString(str, "(b");
    Bitmapset *tmp = bms_copy(bms);
    int x;
    while ((x = bms_first_member(tmp)) >= 0)
        appendStringInfo(str, " %d", x);
    bms_free(tmp);
    appendStringInfoChar(str, ')');
}

/*
 * A by-value Datum is written as exactly four bytes in memory order (the
 * value word of a 4-byte type), whatever the type's length; a by-reference
 * one as its bytes.  Bytes are signed decimals.
 */
void _outDatum(StringInfo str, Datum value, int typlen, bool typbyval)
{
    Size length = datumGetSize(value, typbyval, typlen);
    if (typbyval) {
        const signed char *s = (const signed char *)&value;
        appendStringInfo(str, "%u [ ", (unsigned int)length);
        for (int i = 0; i < 4; i++)
            appendStringInfo(str, "%d ", (int)s[i]);
        appendStringInfoChar(str, ']');
        return;
    }
    const signed char *s = (const signed char *)DatumGetPointer(value);
    if (s == NULL) {
        appendStringInfoString(str, "0 [ ]");
        return;
    }
    appendStringInfo(str, "%u [ ", (unsigned int)length);
    for (Size i = 0; i < length; i++)
        appendStringInfo(str, "%d ", (int)s[i]);
    appendStringInfoChar(str, ']');
}

void _outValue(StringInfo str, const Value *value)
{
    switch (value->type) {
    case T_Integer:
        appendStringInfo(str, "%ld", value->val.ival);
        break;
    case T_Float:
    case T_BitString:
        /* The stored text as it is (a bit string keeps its leading letter). */
        appendStringInfoString(str, value->val.str ? value->val.str : "<>");
        break;
    case T_String:
        appendStringInfoChar(str, '"');
        _outToken(str, value->val.str);
        appendStringInfoChar(str, '"');
        break;
    default:
        elog(ERROR, "unrecognized node type: %d", (int)value->type);
    }
}

void _outNode(StringInfo str, const void *obj)
{
    if (obj == NULL) {
        appendStringInfoString(str, "<>");
        return;
    }
    check_stack_depth(); /* trees may be arbitrarily deep */
    switch (nodeTag(obj)) {
    case T_List:
    case T_IntList:
    case T_OidList:
        _outList(str, (const List *)obj);
        return;
    case T_Integer:
    case T_Float:
    case T_String:
    case T_BitString:
        _outValue(str, (const Value *)obj);
        return;
    default:
        break;
    }
    appendStringInfoChar(str, '{');
    if (!_outNodeFields(str, obj))
        elog(WARNING, "could not dump unrecognized node type: %d", (int)nodeTag(obj));
    appendStringInfoChar(str, '}');
}
