/*
 * What the definition commands of defrem.h share (defrem.cpp): the schema a
 * new object goes to with the CREATE right checked, and the one rule set of
 * owner changes.
 */
#ifndef ZQ_COMMANDS_DEFREM_INTERNAL_H
#define ZQ_COMMANDS_DEFREM_INTERNAL_H

#include "server/access/htup.h"
#include "server/catalog/aclchk.h"
#include "server/catalog/rel.h"
#include "server/nodes/list.h"

namespace zq_defrem
{

/* The schema the qualified name puts a new object in, after checking that
 * the current user may create in it; *objname gets the bare name. */
Oid CreationNamespaceChecked(List *names, char **objname);

/* ERROR through aclcheck_error unless roleid has CREATE on the schema. */
void CheckNamespaceCreate(Oid namespaceId, Oid roleid);

/* Where an owned object's owner (and access list, if it has one) sit in
 * its catalog row. */
struct OwnedRow {
    Oid classId;      /* the catalog */
    int ownerAttnum;  /* owner column */
    int aclAttnum;    /* access-list column, 0 when the catalog has none */
    AclKind kind;     /* for the must-be-owner error */
    const char *name; /* the object's name in that error */
    Oid namespaceId;  /* its schema, 0 when it has none */
};

/*
 * Gives the object in tuple (a copy, from rel) to newOwnerId.  Nothing
 * happens when oldOwnerId already is the owner.  Otherwise, unless the
 * current user is a superuser, that user must own the object, be a member
 * of the new owner role, and the new owner needs CREATE on the schema.
 * The access list is rewritten for the new owner and the owner dependency
 * repointed.
 */
void ChangeOwner(Relation rel, HeapTuple tuple, const OwnedRow &row, Oid oldOwnerId,
                 Oid newOwnerId);

/* Deletes the catalog row that the by-OID cache finds; a missing one is
 * the internal error missingFmt (with the OID). */
void DeleteRowByOid(Oid catalogId, int cacheId, Oid objectId, const char *missingFmt);

/* Replaces one name column of a catalog row (a copy) with newname. */
void ReplaceNameColumn(Relation rel, HeapTuple tuple, int attnum, const char *newname);

/* ---- zq_proc rows, shared by functions and aggregates
 * (functioncmds_alter.cpp) ---- */

/* A copy of the function's row; ERROR "cache lookup failed" when none. */
HeapTuple ProcRowCopy(Oid procOid);
/* Renames the function in tuple (a copy, from zq_proc): refuses a
 * function of the new name with the same argument types in its schema
 * (star: the message names it newname(*)), then needs ownership and
 * CREATE on the schema.  displayName names it in the ownership error. */
void RenameProcRow(Relation rel, HeapTuple tuple, const char *newname, const char *displayName,
                   bool star);
/* Gives the function in tuple (a copy, from zq_proc) to newOwnerId. */
void ChangeProcOwner(Relation rel, HeapTuple tuple, const char *displayName, Oid newOwnerId);

} // namespace zq_defrem

struct DefElem;

/* Files an item named "volatility", "strict" or "security" into its slot
 * (a filled slot: 42601 "conflicting or redundant options"); false for
 * any other item (functioncmds.cpp). */
bool compute_common_attribute(DefElem *defel, DefElem **volatility_item, DefElem **strict_item,
                              DefElem **security_item);
/* 'i', 's' or 'v' for "immutable", "stable" or "volatile". */
char interpret_func_volatility(DefElem *defel);

#endif
