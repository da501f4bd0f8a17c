/*
 * Writing zq_type rows (zq_type.cpp): shell types, complete types over a
 * new row or their shell, renames, and the dependencies of a type.
 */
#ifndef ZQ_CATALOG_ZQ_TYPE_H
#define ZQ_CATALOG_ZQ_TYPE_H

#include "server/foundation/c.h"
#include "server/nodes/nodestructs.h"

/* A shell row reserving the name; its OID. */
Oid TypeShellMake(const char *typeName, Oid typeNamespace);

/* A complete type, over its shell when one exists (the shell's OID is
 * kept); its OID.  Function and type arguments are OIDs, 0 for none. */
Oid TypeCreate(const char *typeName, Oid typeNamespace, Oid relationOid, char relationKind,
               int16 internalSize, char typeType, char typDelim, Oid inputProcedure,
               Oid outputProcedure, Oid receiveProcedure, Oid sendProcedure,
               Oid analyzeProcedure, Oid elementType, Oid baseType, const char *defaultTypeValue,
               const char *defaultTypeBin, bool passedByValue, char alignment, char storage,
               int32 typeMod, int32 typNDims, bool typeNotNull);

void GenerateTypeDependencies(Oid typeNamespace, Oid typeObjectId, Oid relationOid,
                              char relationKind, Oid owner, Oid inputProcedure,
                              Oid outputProcedure, Oid receiveProcedure, Oid sendProcedure,
                              Oid analyzeProcedure, Oid elementType, Oid baseType,
                              Node *defaultExpr, bool rebuild);

void TypeRename(const char *oldTypeName, Oid typeNamespace, const char *newTypeName);

/* "_" and at most 62 characters of the name, new; null for no name. */
char *makeArrayTypeName(const char *typeName);

#endif
