/*
 * Definition option accessors.  A value arrives as an Integer, a Float (a
 * numeric literal, or an integer literal too long for int32), a String, a
 * list of names or a TypeName; each accessor accepts the kinds that make
 * sense for its result and reports the rest as a syntax error naming the
 * option.
 */
#include "server/commands/define.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "server/catalog/namespace.h"
#include "server/foundation/elog.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/value.h"
#include "server/parser/parse_type.h"
#include "server/parser/scansup.h"
#include "server/types/int8.h"

namespace
{

// The format must hold exactly one %s, which receives the option's name. Being noreturn lets the
// accessors call this where a value would otherwise be due; the abort() keeps that promise in the
// compiler's eyes, since ereport(ERROR) does not come back.
[[noreturn]] void option_error(const char *fmt, const DefElem *def)
{
    ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg(fmt, def->defname)));
    abort();
}

} // namespace

// Goes through the identifier helper so that a name given as "PLpgSQL" is looked up as "plpgsql".
char *case_translate_language_name(const char *input)
{
    return downcase_truncate_identifier(input, (int)strlen(input), false);
}

// Renders whatever kind of value was given as text. Only the Integer case formats into a buffer of
// its own; a Float or String hands back the node's own text, so a numeric literal keeps its
// spelling, "1.50" staying "1.50".
char *defGetString(DefElem *def)
{
    if (def->arg == nullptr)
        option_error("%s requires a parameter", def);
    switch (nodeTag(def->arg)) {
    case T_Integer: {
        char *str = (char *)palloc(32);
        snprintf(str, 32, "%lld", (long long)intVal(def->arg));
        return str;
    }
    case T_Float:
    case T_String:
        return strVal(def->arg);
    case T_TypeName:
        return TypeNameToString((TypeName *)def->arg);
    case T_List:
        return NameListToString((List *)def->arg);
    default:
        elog(ERROR, "unrecognized node type: %d", (int)nodeTag(def->arg));
    }
    return nullptr;
}

// Integers convert exactly, while a Float is still literal text at this point and is parsed here.
double defGetNumeric(DefElem *def)
{
    if (def->arg == nullptr)
        option_error("%s requires a numeric value", def);
    switch (nodeTag(def->arg)) {
    case T_Integer:
        return (double)intVal(def->arg);
    case T_Float:
        return atof(strVal(def->arg));
    default:
        option_error("%s requires a numeric value", def);
    }
}

// The option's mere presence means true, so any argument is an error and false is never returned;
// a caller must supply the false for an absent option itself.
bool defGetBoolean(DefElem *def)
{
    if (def->arg != nullptr)
        option_error("%s does not take a parameter", def);
    return true;
}

int64 defGetInt64(DefElem *def)
{
    if (def->arg == nullptr)
        option_error("%s requires a numeric value", def);
    switch (nodeTag(def->arg)) {
    case T_Integer:
        return (int64)intVal(def->arg);
    // Parsed straight from the text to int64, because a detour through double would lose digits
    // above 2^53: 9007199254740993 would become 9007199254740992.
    case T_Float: {
        /* An integer literal beyond int32 arrives as a Float. */
        int64 result;
        (void)scanint8(strVal(def->arg), false, &result);
        return result;
    }
    default:
        option_error("%s requires a numeric value", def);
    }
}

List *defGetQualifiedName(DefElem *def)
{
    if (def->arg == nullptr)
        option_error("%s requires a parameter", def);
    switch (nodeTag(def->arg)) {
    case T_TypeName:
        // Only the name list is taken; the rest of the TypeName is ignored.
        return ((TypeName *)def->arg)->names;
    case T_List:
        return (List *)def->arg;
    case T_String:
        return list_make1(def->arg);
    default:
        option_error("argument of %s must be a name", def);
    }
}

TypeName *defGetTypeName(DefElem *def)
{
    if (def->arg == nullptr)
        option_error("%s requires a parameter", def);
    switch (nodeTag(def->arg)) {
    case T_TypeName:
        return (TypeName *)def->arg;
    case T_String: {
        TypeName *n = makeNode(TypeName);
        n->names = list_make1(def->arg);
        // -1 means no type modifier, as a bare string cannot carry one.
        n->typmod = -1;
        return n;
    }
    default:
        option_error("argument of %s must be a type name", def);
    }
}

int defGetTypeLength(DefElem *def)
{
    if (def->arg == nullptr)
        option_error("%s requires a parameter", def);
    switch (nodeTag(def->arg)) {
    case T_Integer:
        return (int)intVal(def->arg);
    // No break is needed, since option_error does not return.
    case T_Float:
        option_error("%s requires an integer value", def);
    case T_String:
        if (strcasecmp(strVal(def->arg), "variable") == 0)
            return -1;
        break;
    case T_TypeName:
        if (strcasecmp(TypeNameToString((TypeName *)def->arg), "variable") == 0)
            return -1;
        break;
    case T_List:
        break;
    default:
        elog(ERROR, "unrecognized node type: %d", (int)nodeTag(def->arg));
    }
    // Reached by a String or TypeName other than "variable" and by every List. The argument is
    // non-null here and of a kind defGetString can render, so the message can quote it.
    ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                    errmsg("invalid argument for %s: \"%s\"", def->defname, defGetString(def))));
    return 0;
}
