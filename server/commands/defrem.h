/*
 * The commands that define programmable objects, and their removal
 * routines as drops call them:
 *   functions and casts (functioncmds.cpp),
 *   operators (operatorcmds.cpp), operator classes (opclasscmds.cpp),
 *   procedural languages (proclang.cpp), conversions (conversioncmds.cpp),
 *   aggregates (aggregatecmds.cpp);
 * the rules they share (schema rights, owner changes) live in defrem.cpp.
 * DeleteComments belongs to comment.cpp.
 */
#ifndef ZQ_COMMANDS_DEFREM_H
#define ZQ_COMMANDS_DEFREM_H

#include "server/nodes/parsenodes.h"

/* ---- Functions and casts (functioncmds.cpp) ---- */

void CreateFunction(CreateFunctionStmt *stmt);
void RemoveFunction(RemoveFuncStmt *stmt);
void RemoveFunctionById(Oid funcOid);
void AlterFunction(AlterFunctionStmt *stmt);
void RenameFunction(List *name, List *argtypes, const char *newname);
void AlterFunctionOwner(List *name, List *argtypes, Oid newOwnerId);
/* Functions and aggregates alike. */
void AlterFunctionNamespace(List *name, List *argtypes, const char *newschema);
/* The repairs of old declarations that used "opaque": the result type, or
 * argument argIndex (from 0), must be opaque and becomes newType. */
void SetFunctionReturnType(Oid funcOid, Oid newRetType);
void SetFunctionArgType(Oid funcOid, int argIndex, Oid newArgType);
void CreateCast(CreateCastStmt *stmt);
void DropCast(DropCastStmt *stmt);
void DropCastById(Oid castOid);

/* ---- Operators (operatorcmds.cpp) ---- */

void DefineOperator(List *names, List *parameters);
void RemoveOperator(RemoveOperStmt *stmt);
void RemoveOperatorById(Oid operOid);
void AlterOperatorOwner(List *name, TypeName *typeName1, TypeName *typeName2, Oid newOwnerId);

/* ---- Operator classes (opclasscmds.cpp) ---- */

void DefineOpClass(CreateOpClassStmt *stmt);
void RemoveOpClass(RemoveOpClassStmt *stmt);
void RemoveOpClassById(Oid opclassOid);
/* The class of that (possibly qualified) name for the access method, as
 * DROP OPERATOR CLASS finds it; ERROR when either does not exist. */
Oid OpClassOidByName(List *name, const char *access_method);
void RenameOpClass(List *name, const char *access_method, const char *newname);
void AlterOpClassOwner(List *name, const char *access_method, Oid newOwnerId);

/* ---- Procedural languages (proclang.cpp) ---- */

void CreateProceduralLanguage(CreatePLangStmt *stmt);
void DropProceduralLanguage(DropPLangStmt *stmt);
void DropProceduralLanguageById(Oid langOid);
void RenameLanguage(const char *oldname, const char *newname);
/* Whether zq_pltemplate holds a usable template of that name. */
bool PLTemplateExists(const char *languageName);

/* ---- Conversions (conversioncmds.cpp) ---- */

void CreateConversionCommand(CreateConversionStmt *stmt);
void DropConversionCommand(List *conversion_name, DropBehavior behavior);
void RenameConversion(List *name, const char *newname);
void AlterConversionOwner(List *name, Oid newOwnerId);

/* ---- Aggregates (aggregatecmds.cpp) ---- */

void DefineAggregate(List *names, List *parameters);
/* basetype null: the aggregate over "any", written name(*). */
void RemoveAggregate(RemoveAggrStmt *stmt);
void RenameAggregate(List *name, TypeName *basetype, const char *newname);
void AlterAggregateOwner(List *name, TypeName *basetype, Oid newOwnerId);

/* ---- Owned elsewhere ---- */

/* Removes the comments of the object (all columns when subid is 0). */
void DeleteComments(Oid oid, Oid classoid, int32 subid);

#endif
