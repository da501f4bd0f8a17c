/*
 * Definition options (define.cpp): the value of one DefElem of a CREATE
 * TYPE, AGGREGATE, OPERATOR, SEQUENCE or FUNCTION option list, read in the
 * form the command needs, and the language-name normaliser.  All errors
 * are 42601 naming the option.
 */
#ifndef ZQ_COMMANDS_DEFINE_H
#define ZQ_COMMANDS_DEFINE_H

#include "server/nodes/parsenodes.h"

char *defGetString(DefElem *def);
double defGetNumeric(DefElem *def);
bool defGetBoolean(DefElem *def);
int64 defGetInt64(DefElem *def);
List *defGetQualifiedName(DefElem *def);
TypeName *defGetTypeName(DefElem *def);
/* An integer length, or -1 for "variable". */
int defGetTypeLength(DefElem *def);
/* A lower-cased copy cut to the name length, as an unquoted identifier. */
char *case_translate_language_name(const char *input);

#endif
