/*
 * The name type (fixed 64-byte catalog names) and the parsers of
 * identifier lists.
 */
#ifndef ZQ_TYPES_NAME_H
#define ZQ_TYPES_NAME_H

#include "server/foundation/c.h"
#include "server/nodes/list.h"

/* Copies a name (zero-filled); -1 when either is null, else 0. */
int namecpy(Name n1, const NameData *n2);
/* Copies a C string into a name, cut to 63 bytes on a character boundary,
 * zero-filled; -1 when either is null, else 0. */
int namestrcpy(Name name, const char *str);
/* strncmp of a name and a C string; nulls sort first. */
int namestrcmp(const NameData *name, const char *str);

/*
 * Splits rawstring in place at separator into identifiers: double-quoted
 * ones keep their case (a doubled quote stands for one), unquoted ones are
 * folded to lower case; all are cut to NAMEDATALEN-1 bytes on a character
 * boundary.  *namelist receives pointers into rawstring.  False on a syntax
 * error (the list then holds the identifiers accepted so far).
 */
bool SplitIdentifierString(char *rawstring, char separator, List **namelist);

/* A dotted name held in a text value, as a List of String nodes; ERROR
 * "invalid name syntax" when it is not one. */
List *textToQualifiedNameList(text *textval);

#endif
