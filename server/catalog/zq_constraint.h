/*
 * Writing zq_constraint rows (zq_constraint.cpp): CHECK, PRIMARY KEY,
 * UNIQUE and FOREIGN KEY constraints of tables and CHECK constraints of
 * domains, their names, lookup and removal.
 */
#ifndef ZQ_CATALOG_ZQ_CONSTRAINT_H
#define ZQ_CATALOG_ZQ_CONSTRAINT_H

#include "server/foundation/c.h"
#include "server/nodes/nodestructs.h"

/* contype values. */
constexpr char CONSTRAINT_CHECK = 'c';
constexpr char CONSTRAINT_FOREIGN = 'f';
constexpr char CONSTRAINT_PRIMARY = 'p';
constexpr char CONSTRAINT_UNIQUE = 'u';

/* Whose constraint names are checked: a relation's or a domain's. */
enum ConstraintCategory { CONSTRAINT_RELATION, CONSTRAINT_DOMAIN };

Oid CreateConstraintEntry(const char *constraintName, Oid constraintNamespace,
                          char constraintType, bool isDeferrable, bool isDeferred, Oid relId,
                          const int16 *constraintKey, int constraintNKeys, Oid domainId,
                          Oid foreignRelId, const int16 *foreignKey, int foreignNKeys,
                          char foreignUpdateType, char foreignDeleteType, char foreignMatchType,
                          Oid indexRelId, Node *conExpr, const char *conBin, const char *conSrc);

bool ConstraintNameIsUsed(ConstraintCategory conCat, Oid objId, Oid objNamespace,
                          const char *conname);
/* A name from the parts and the label (with a counter appended to the
 * label when needed) that no constraint of the schema has and that is not
 * in others (a list of C strings). */
char *ChooseConstraintName(const char *name1, const char *name2, const char *label,
                           Oid namespaceId, List *others);

void RemoveConstraintById(Oid conId);
/* The name of the constraint a trigger implements, or null. */
char *GetConstraintNameForTrigger(Oid triggerId);
void AlterConstraintNamespaces(Oid ownerId, Oid oldNspId, Oid newNspId, bool isType);

#endif
