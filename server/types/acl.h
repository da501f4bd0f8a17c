/*
 * Access-control lists: the aclitem type, the Acl arrays stored in the ACL
 * columns of grantable objects, the list operations GRANT, REVOKE and owner
 * changes apply, the held-rights computation of privilege checks, and role
 * membership with its per-backend caches (acl.cpp).
 *
 * An AclItem is (grantee, grantor, rights): grantee 0 is PUBLIC; the low 16
 * bits of rights are privileges, the high 16 their grant options (a
 * privilege's bit shifted left by 16).  An Acl is a one-dimensional array
 * of aclitem (lower bound 1, no gaps, 24-byte header).  Invariants of every
 * list returned here: at most one item per (grantee, grantor) pair, no item
 * with rights 0.  A null ACL column means acldefault of its kind and owner.
 */
#ifndef ZQ_TYPES_ACL_H
#define ZQ_TYPES_ACL_H

#include "server/foundation/c.h"
#include "server/nodes/list.h"
#include "server/nodes/nodestructs.h"
#include "server/types/array.h"

typedef uint32 AclRights;

typedef struct AclItem {
    Oid ai_grantee; /* 0: PUBLIC */
    Oid ai_grantor; /* never 0 */
    AclRights ai_privs;
} AclItem;

static_assert(sizeof(AclItem) == 12);

#define ACL_ID_PUBLIC 0

#define ACL_INSERT (1 << 0)
#define ACL_SELECT (1 << 1)
#define ACL_UPDATE (1 << 2)
#define ACL_DELETE (1 << 3)
#define ACL_RULE (1 << 4)
#define ACL_REFERENCES (1 << 5)
#define ACL_TRIGGER (1 << 6)
#define ACL_EXECUTE (1 << 7)
#define ACL_USAGE (1 << 8)
#define ACL_CREATE (1 << 9)
#define ACL_CREATE_TEMP (1 << 10)
#define N_ACL_RIGHTS 11
#define ACL_NO_RIGHTS 0

/* The letters of the text form, in bit order. */
#define ACL_ALL_RIGHTS_STR "arwdRxtXUCT"

#define ACL_GRANT_OPTION_FOR(privs) (((AclRights)(privs) & 0xFFFF) << 16)
#define ACL_OPTION_TO_PRIVS(privs) (((AclRights)(privs) >> 16) & 0xFFFF)
#define ACLITEM_GET_PRIVS(item) ((item).ai_privs & 0xFFFF)
#define ACLITEM_GET_GOPTIONS(item) (((item).ai_privs >> 16) & 0xFFFF)
#define ACLITEM_GET_RIGHTS(item) ((item).ai_privs)

/* All rights of each kind of object: what ALL means and the only rights
 * accepted. */
#define ACL_ALL_RIGHTS_RELATION                                                              \
    (ACL_INSERT | ACL_SELECT | ACL_UPDATE | ACL_DELETE | ACL_RULE | ACL_REFERENCES |        \
     ACL_TRIGGER)
#define ACL_ALL_RIGHTS_DATABASE (ACL_CREATE | ACL_CREATE_TEMP)
#define ACL_ALL_RIGHTS_FUNCTION (ACL_EXECUTE)
#define ACL_ALL_RIGHTS_LANGUAGE (ACL_USAGE)
#define ACL_ALL_RIGHTS_NAMESPACE (ACL_USAGE | ACL_CREATE)
#define ACL_ALL_RIGHTS_TABLESPACE (ACL_CREATE)

typedef ArrayValue Acl;

#define ACL_NUM(acl) (ARR_DIMS(acl)[0])
#define ACL_DAT(acl) ((AclItem *)ARR_DATA_PTR(acl))
#define ACL_N_SIZE(n) (ARR_OVERHEAD(1) + (n) * sizeof(AclItem))
#define ACL_SIZE(acl) ARR_SIZE(acl)

#define DatumGetAclItemP(X) ((AclItem *)DatumGetPointer(X))
#define DatumGetAclP(X) ((Acl *)ZQ_DETOAST_DATUM(X))
#define DatumGetAclPCopy(X) ((Acl *)ZQ_DETOAST_DATUM_COPY(X))

/* The change aclupdate applies. */
enum { ACL_MODECHG_ADD = 1, ACL_MODECHG_DEL = 2, ACL_MODECHG_EQL = 3 };

typedef enum AclMaskHow { ACLMASK_ALL = 0, ACLMASK_ANY = 1 } AclMaskHow;

/* ---- Lists ---- */

/* The default list of a new object of the kind owned by ownerId. */
Acl *acldefault(GrantObjectKind objtype, Oid ownerId);
/* A new list with one change applied (see acl.cpp); old_acl is not
 * changed. */
Acl *aclupdate(const Acl *old_acl, const AclItem *mod_aip, int modechg, Oid ownerId,
               DropBehavior behavior);
/* A new list with oldOwnerId replaced by newOwnerId everywhere. */
Acl *aclnewowner(const Acl *old_acl, Oid oldOwnerId, Oid newOwnerId);
/* The subset of mask that roleid holds. */
AclRights aclmask(const Acl *acl, Oid roleid, Oid ownerId, AclRights mask, AclMaskHow how);
/* The distinct role ids named in the list, sorted, in a new array
 * (null and 0 for an empty list). */
int aclmembers(const Acl *acl, Oid **roleids);
/* Who is recorded as grantor when roleId grants privileges. */
void select_best_grantor(Oid roleId, AclRights privileges, const Acl *acl, Oid ownerId,
                         Oid *grantorId, AclRights *grantOptions);

/* ---- Role membership ---- */

bool has_privs_of_role(Oid member, Oid role);
bool is_member_of_role(Oid member, Oid role);
bool is_member_of_role_nosuper(Oid member, Oid role);
bool is_admin_of_role(Oid member, Oid role);
/* ERROR 42501 "must be member of role \"%s\"" unless is_member_of_role. */
void check_is_member_of_role(Oid member, Oid role);
/* Registers the membership caches' invalidation; once at backend start. */
void initialize_acl(void);

#endif
