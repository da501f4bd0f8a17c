/*
 * Removal routines of the objects that commands define (functions, types,
 * casts, languages, operators, operator classes, schemas) and of
 * their comments, as drops call them.  Least versions in defrem_stub.cpp
 * until the commands exist.
 */
#ifndef ZQ_COMMANDS_DEFREM_H
#define ZQ_COMMANDS_DEFREM_H

#include "server/foundation/c.h"

void RemoveFunctionById(Oid funcOid);
void RemoveTypeById(Oid typeOid);
void DropCastById(Oid castOid);
void DropProceduralLanguageById(Oid langOid);
void RemoveOperatorById(Oid operOid);
void RemoveOpClassById(Oid opclassOid);
/* Removes the comments of the object (all columns when subid is 0). */
void DeleteComments(Oid oid, Oid classoid, int32 subid);

#endif
