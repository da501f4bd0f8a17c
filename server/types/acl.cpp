/*
 * Access-control lists and role membership.
 *
 * Every operation on a list returns a new list and leaves its input alone;
 * only aclupdate's own recursion frees lists, and only those it made.  The
 * returned lists keep the invariants of acl.h: one item per (grantee,
 * grantor) pair and no item with rights 0.  The owner of an object always
 * holds grant options for its rights, so they are implied (aclmask) and
 * never need to be stored.
 *
 * Role membership: roles_has_privs_of and roles_is_member_of walk
 * zq_auth_members breadth-first from a role; each keeps the answer for the
 * last role asked in TopMemoryContext until a membership row changes (an
 * invalidation of CACHE_AUTHMEM_BY_ROLE_MEMBER clears the cached role).
 */
#include "server/types/acl.h"

#include <cctype>
#include <cstring>

#include "port/zq_sort.h"
#include "port/zq_strcasecmp.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/catalog_structs.h"
#include "server/catalog/catcache.h"
#include "server/catalog/inval.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/syscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc_typed.h"
#include "server/foundation/ps_status.h"
#include "server/types/varlena.h"

/* ---- Text form ---- */

namespace
{

// A letter's offset here is its bit number: aclparse shifts 1 by the offset and aclitemout indexes
// by the bit, so 'r' at offset 1 is 1 << 1, ACL_SELECT. The order must follow the ACL_ bit
// definitions, or text and stored rights no longer agree.
const char *const kAclRightsLetters = ACL_ALL_RIGHTS_STR;

/* Skips white space and reads an identifier into n (at most NAMEDATALEN-1
 * bytes); a doubled double quote inside quotes is one quote, a single one
 * toggles quoting.  Returns the position after the trailing white space. */
const char *getid(const char *s, char *n)
{
    int len = 0;
    bool in_quotes = false;
    while (isspace((unsigned char)*s))
        s++;
    // Inside quotes every byte is taken, white space and '=' included; outside them the first byte
    // that is not a letter, digit, underscore or quote ends the name.
    for (; *s != '\0' && (isalnum((unsigned char)*s) || *s == '_' || *s == '"' || in_quotes);
         s++) {
        if (*s == '"') {
            // With the input "a""b" the inner pair yields one quote and the name is a"b; the outer
            // quotes only toggle the flag.
            if (in_quotes && s[1] == '"') {
                s++; /* the second quote of a pair is the character */
            } else {
                in_quotes = !in_quotes;
                continue;
            }
        }
        // Testing before the store keeps len at NAMEDATALEN - 1 or less, which leaves room for the
        // NUL in the caller's NAMEDATALEN-byte buffer.
        if (len >= NAMEDATALEN - 1)
            ereport(ERROR, (errcode(ERRCODE_NAME_TOO_LONG), errmsg("identifier too long"),
                            errdetail("Identifier must be less than %d characters.", NAMEDATALEN)));
        n[len++] = *s;
    }
    n[len] = '\0';
    while (isspace((unsigned char)*s))
        s++;
    return s;
}

/* Writes a name, double-quoted (quotes doubled) unless every character is
 * a letter, digit or underscore. */
char *putid(char *p, const char *s)
{
    // The unquoted set is the one getid accepts outside quotes, so a name written bare is read
    // back whole.
    bool safe = true;
    for (const char *src = s; *src; src++)
        if (!isalnum((unsigned char)*src) && *src != '_') {
            safe = false;
            break;
        }
    if (!safe)
        *p++ = '"';
    // Doubling needs no test of safe: a name that contains a quote has already been found unsafe
    // and is being written inside quotes.
    for (const char *src = s; *src; src++) {
        if (*src == '"')
            *p++ = '"';
        *p++ = *src;
    }
    if (!safe)
        *p++ = '"';
    *p = '\0';
    // Points at the NUL, so the next piece of text overwrites it and continues the string.
    return p;
}

/* A role's name for the text form: its number when the role is gone. */
char *putrole(char *p, Oid roleid)
{
    HeapTuple tuple = SearchSysCache(CACHE_ROLE_BY_OID, ObjectIdGetDatum(roleid), 0, 0, 0);
    if (HeapTupleIsValid(tuple)) {
        // The name lies inside the cached tuple, so it is copied out before the tuple is released.
        p = putid(p, NameStr(((Form_zq_authid)GETSTRUCT(tuple))->rolname));
        ReleaseSysCache(tuple);
    } else {
        p += sprintf(p, "%u", roleid);
    }
    return p;
}

void acl_syntax_error(const char *msg, const char *hint = nullptr)
{
    ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION), errmsg("%s", msg),
                    hint ? errhint("%s", hint) : 0));
}

/* Reads one item from s into *aip; returns the position after it. */
const char *aclparse(const char *s, AclItem *aip)
{
    char name[NAMEDATALEN];
    char name2[NAMEDATALEN];

    s = getid(s, name);
    // The first word is a key word only if something other than '=' follows it. "alice=r/bob"
    // stops at '=' with the grantee already in name, while "group staff=r/bob" goes on to read
    // staff over the key word. Which key word it was makes no difference to the item. A role
    // called user also works bare, as in "user=r/bob".
    if (*s != '=') {
        if (strcmp(name, "group") != 0 && strcmp(name, "user") != 0)
            ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                            errmsg("unrecognized key word: \"%s\"", name),
                            errhint("ACL key word must be \"group\" or \"user\".")));
        s = getid(s, name);
        if (name[0] == '\0')
            acl_syntax_error("missing name",
                             "A name must follow the \"group\" or \"user\" key word.");
    }
    if (*s != '=')
        acl_syntax_error("missing \"=\" sign");

    // read remembers the bit of the latest letter so that a following '*' can add its grant
    // option. For "r*w", r sets privs to 2, the star sets goption to 2 and w raises privs to 6,
    // giving 0x20006 in ai_privs. A star before the first letter adds nothing, as read is still 0.
    AclRights privs = ACL_NO_RIGHTS, goption = ACL_NO_RIGHTS, read = 0;
    for (++s; isalpha((unsigned char)*s) || *s == '*'; s++) {
        if (*s == '*') {
            goption |= read;
            continue;
        }
        // isalpha has already excluded the NUL, which strchr would otherwise find at the end of
        // the letters.
        const char *at = strchr(kAclRightsLetters, *s);
        if (at == nullptr)
            ereport(ERROR,
                    (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                     errmsg("invalid mode character: must be one of \"%s\"", ACL_ALL_RIGHTS_STR)));
        read = (AclRights)1 << (at - kAclRightsLetters);
        privs |= read;
    }

    // An empty name before '=' means PUBLIC, so "=r/bob" grants to everyone; aclitemout writes
    // PUBLIC the same way.
    aip->ai_grantee = name[0] == '\0' ? ACL_ID_PUBLIC : get_roleid_checked(name);

    while (isspace((unsigned char)*s))
        s++;
    if (*s == '/') {
        s = getid(s + 1, name2);
        if (name2[0] == '\0')
            acl_syntax_error("a name must follow the \"/\" sign");
        aip->ai_grantor = get_roleid_checked(name2);
    } else {
        // A missing grantor is not an error: the item is completed with the bootstrap superuser,
        // and the warning tells the user so.
        aip->ai_grantor = BOOTSTRAP_SUPERUSERID;
        ereport(WARNING, (errcode(ERRCODE_INVALID_GRANTOR),
                          errmsg("defaulting grantor to user ID %u", BOOTSTRAP_SUPERUSERID)));
    }
    aip->ai_privs = privs | ACL_GRANT_OPTION_FOR(goption);
    return s;
}

} // namespace

Datum aclitemin(ZQ_FUNCTION_ARGS)
{
    const char *s = ZQ_GETARG_CSTRING(0);
    AclItem *aip = palloc_object(AclItem);
    s = aclparse(s, aip);
    while (isspace((unsigned char)*s))
        s++;
    // The string must hold exactly one item; only white space may follow it.
    if (*s != '\0')
        acl_syntax_error("extra garbage at the end of the ACL specification");
    ZQ_RETURN_POINTER(aip);
}

Datum aclitemout(ZQ_FUNCTION_ARGS)
{
    const AclItem *aip = (const AclItem *)ZQ_GETARG_POINTER(0);
    /* The longest item: two quoted 63-byte names with every byte a doubled
     * quote, every letter with its star, "=", "/" and the NUL. */
    char *out = (char *)palloc(2 + 2 * N_ACL_RIGHTS + 2 * (2 * NAMEDATALEN + 2) + 1);
    char *p = out;
    *p = '\0';
    // PUBLIC has no name to print, so the text then starts with '='.
    if (aip->ai_grantee != ACL_ID_PUBLIC)
        p = putrole(p, aip->ai_grantee);
    *p++ = '=';
    // Bit i is looked up in both halves, and the star goes directly behind its letter because
    // aclparse applies a star to the letter before it. 0x20006 prints as r*w.
    for (int i = 0; i < N_ACL_RIGHTS; i++) {
        if (ACLITEM_GET_PRIVS(*aip) & (1u << i))
            *p++ = kAclRightsLetters[i];
        if (ACLITEM_GET_GOPTIONS(*aip) & (1u << i))
            *p++ = '*';
    }
    *p++ = '/';
    *p = '\0';
    putrole(p, aip->ai_grantor);
    ZQ_RETURN_CSTRING(out);
}

Datum aclitem_eq(ZQ_FUNCTION_ARGS)
{
    const AclItem *a = (const AclItem *)ZQ_GETARG_POINTER(0);
    const AclItem *b = (const AclItem *)ZQ_GETARG_POINTER(1);
    // Rights are compared with their grant options, so r and r* differ even for the same grantee
    // and grantor.
    ZQ_RETURN_BOOL(a->ai_privs == b->ai_privs && a->ai_grantee == b->ai_grantee &&
                   a->ai_grantor == b->ai_grantor);
}

Datum hash_aclitem(ZQ_FUNCTION_ARGS)
{
    const AclItem *a = (const AclItem *)ZQ_GETARG_POINTER(0);
    // Uses the same three fields as aclitem_eq, so equal items hash alike. The unsigned sum may
    // wrap, and items with grantee and grantor swapped collide, which a hash allows.
    uint32 sum = (uint32)a->ai_privs + (uint32)a->ai_grantee + (uint32)a->ai_grantor;
    ZQ_RETURN_UINT32(sum);
}

/* The privilege bit of one keyword of makeaclitem. */
static AclRights convert_priv_string(const text *priv_type_text)
{
    // TEMP and TEMPORARY are two spellings of one bit. The whole argument must match one entry,
    // ignoring case, so a list such as "SELECT, INSERT" is refused.
    static const struct {
        const char *name;
        AclRights bit;
    } kPrivileges[] = {
        {"SELECT", ACL_SELECT},       {"INSERT", ACL_INSERT},
        {"UPDATE", ACL_UPDATE},       {"DELETE", ACL_DELETE},
        {"RULE", ACL_RULE},           {"REFERENCES", ACL_REFERENCES},
        {"TRIGGER", ACL_TRIGGER},     {"EXECUTE", ACL_EXECUTE},
        {"USAGE", ACL_USAGE},         {"CREATE", ACL_CREATE},
        {"TEMP", ACL_CREATE_TEMP},    {"TEMPORARY", ACL_CREATE_TEMP},
    };
    // The comparison needs a NUL-terminated string, which a text value is not.
    char *priv_type = DatumGetCString(DirectFunctionCall1(textout, PointerGetDatum(priv_type_text)));
    for (const auto &p : kPrivileges)
        if (zq_strcasecmp(priv_type, p.name) == 0)
            return p.bit;
    ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("unrecognized privilege type: \"%s\"", priv_type)));
    return ACL_NO_RIGHTS;
}

Datum makeaclitem(ZQ_FUNCTION_ARGS)
{
    Oid grantee = ZQ_GETARG_OID(0);
    Oid grantor = ZQ_GETARG_OID(1);
    AclRights priv = convert_priv_string(ZQ_GETARG_TEXT_P(2));
    bool goption = ZQ_GETARG_BOOL(3);
    AclItem *aip = palloc_object(AclItem);
    aip->ai_grantee = grantee;
    aip->ai_grantor = grantor;
    // The option is added to the privilege, not put in its place: SELECT with goption true gives 2
    // | 0x20000 = 0x20002.
    aip->ai_privs = priv | (goption ? ACL_GRANT_OPTION_FOR(priv) : 0);
    ZQ_RETURN_POINTER(aip);
}

Datum aclcontains(ZQ_FUNCTION_ARGS)
{
    Acl *acl = DatumGetAclP(ZQ_GETARG_DATUM(0));
    const AclItem *aip = (const AclItem *)ZQ_GETARG_POINTER(1);
    const AclItem *items = ACL_DAT(acl);
    // A zero-dimensional array has no first dimension for ACL_NUM to read, so the dimension count
    // is tested first.
    int n = ARR_NDIM(acl) == 0 ? 0 : ACL_NUM(acl);
    // One item must cover all the rights asked for, grant options included; rights spread over
    // several grantors are not added together. An item r*w contains r, but an item rw does not
    // contain r*.
    for (int i = 0; i < n; i++)
        if (aip->ai_grantee == items[i].ai_grantee && aip->ai_grantor == items[i].ai_grantor &&
            (ACLITEM_GET_RIGHTS(*aip) & ACLITEM_GET_RIGHTS(items[i])) == ACLITEM_GET_RIGHTS(*aip))
            ZQ_RETURN_BOOL(true);
    ZQ_RETURN_BOOL(false);
}

Datum aclinsert(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    // ERROR does not return to this function, so the return below only completes the signature.
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("aclinsert is no longer supported")));
    ZQ_RETURN_NULL();
}

Datum aclremove(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("aclremove is no longer supported")));
    ZQ_RETURN_NULL();
}

/* ---- Lists ---- */

/* The number of items of a list that may be missing or empty. */
static int acl_count(const Acl *acl)
{
    // An empty list comes in two shapes, an array without dimensions and the one-dimensional array
    // of length 0 that allocacl(0) makes; both count as 0, as does a null pointer.
    if (acl == nullptr || ARR_NDIM(acl) == 0)
        return 0;
    // A negative length becomes 0, which keeps it out of the copy sizes and loop bounds computed
    // from this count.
    return ACL_NUM(acl) < 0 ? 0 : ACL_NUM(acl);
}

namespace
{

/* A zero-filled list of n items; ERROR "invalid size: %d" when negative. */
Acl *allocacl(int n)
{
    if (n < 0)
        elog(ERROR, "invalid size: %d", n);
    // Header plus 12 bytes an item: with the 24-byte header, two items take 48 bytes.
    Size size = ACL_N_SIZE(n);
    Acl *acl = palloc0_sized<Acl>(size);
    SET_VARSIZE(acl, (int32)size);
    acl->ndim = 1;
    acl->flags = 0;
    acl->elemtype = ACLITEMOID;
    ARR_LBOUND(acl)[0] = 1;
    ARR_DIMS(acl)[0] = n;
    return acl;
}

} // namespace

/* A copy of the first n items of acl in a list of total length len. */
static Acl *acl_copy_items(const Acl *acl, int n, int len)
{
    // len must be at least n. Slots past n stay zero-filled, and aclupdate asks for one such slot
    // when it appends.
    Acl *copy = allocacl(len);
    // acl may be null when n is 0, so its data is not touched then.
    if (n > 0)
        memcpy(ACL_DAT(copy), ACL_DAT(acl), n * sizeof(AclItem));
    return copy;
}

/* Shortens a list in place to n items. */
static void acl_set_count(Acl *acl, int n)
{
    // The dimension and the total size must change together, since each states the length of the
    // list. The memory itself is not shrunk; the items past n are just no longer part of the list.
    ARR_DIMS(acl)[0] = n;
    SET_VARSIZE(acl, (int32)ACL_N_SIZE(n));
}

Acl *acldefault(GrantObjectKind objtype, Oid ownerId)
{
    // world is what PUBLIC gets and owner what the owner gets. Neither carries grant option bits,
    // because aclmask supplies the owner's.
    AclRights world, owner;
    switch (objtype) {
    case ACL_OBJECT_RELATION:
        world = ACL_NO_RIGHTS;
        owner = ACL_ALL_RIGHTS_RELATION;
        break;
    case ACL_OBJECT_DATABASE:
        world = ACL_CREATE_TEMP;
        owner = ACL_ALL_RIGHTS_DATABASE;
        break;
    case ACL_OBJECT_FUNCTION:
        world = ACL_EXECUTE;
        owner = ACL_ALL_RIGHTS_FUNCTION;
        break;
    case ACL_OBJECT_LANGUAGE:
        world = ACL_USAGE;
        owner = ACL_ALL_RIGHTS_LANGUAGE;
        break;
    case ACL_OBJECT_NAMESPACE:
        world = ACL_NO_RIGHTS;
        owner = ACL_ALL_RIGHTS_NAMESPACE;
        break;
    case ACL_OBJECT_TABLESPACE:
        world = ACL_NO_RIGHTS;
        owner = ACL_ALL_RIGHTS_TABLESPACE;
        break;
    default:
        elog(ERROR, "unrecognized objtype: %d", (int)objtype);
        return nullptr;
    }
    // PUBLIC gets an item only when it has rights, which keeps out an item with rights 0. A
    // function owned by role 100 yields (0, 100, EXECUTE) and (100, 100, EXECUTE); a relation
    // yields the owner's item alone.
    Acl *acl = allocacl(world != ACL_NO_RIGHTS ? 2 : 1);
    AclItem *aip = ACL_DAT(acl);
    if (world != ACL_NO_RIGHTS) {
        aip->ai_grantee = ACL_ID_PUBLIC;
        aip->ai_grantor = ownerId;
        aip->ai_privs = world;
        aip++;
    }
    aip->ai_grantee = ownerId;
    aip->ai_grantor = ownerId;
    aip->ai_privs = owner;
    return acl;
}

/* aclmask counting only items whose grantee is exactly roleid, with the
 * owner shortcut only for the owner itself. */
static AclRights aclmask_direct(const Acl *acl, Oid roleid, Oid ownerId, AclRights mask,
                                AclMaskHow how)
{
    if (acl == nullptr)
        elog(ERROR, "null ACL");
    if (mask == 0)
        return 0;
    AclRights result = 0;
    // ACL_GRANT_OPTION_FOR(~0u) is 0xFFFF0000, the whole grant option half. Only option bits are
    // implied by ownership; plain privileges must still be found in the list.
    if ((mask & ACL_GRANT_OPTION_FOR(~0u)) && roleid == ownerId) {
        result = mask & ACL_GRANT_OPTION_FOR(~0u);
        if (how == ACLMASK_ALL ? result == mask : result != 0)
            return result;
    }
    const AclItem *items = ACL_DAT(acl);
    for (int i = 0; i < acl_count(acl); i++) {
        // Grants to PUBLIC and to roles that roleid belongs to are left out, so the result is what
        // can be attributed to roleid itself.
        if (items[i].ai_grantee == roleid) {
            result |= items[i].ai_privs & mask;
            if (how == ACLMASK_ALL ? result == mask : result != 0)
                return result;
        }
    }
    return result;
}

// The result is always a subset of mask. With ACLMASK_ALL the search goes on until every bit is
// found, and a partial result means the rest are not held. With ACLMASK_ANY it stops at the first
// hit, so only zero or nonzero is meaningful.
AclRights aclmask(const Acl *acl, Oid roleid, Oid ownerId, AclRights mask, AclMaskHow how)
{
    if (acl == nullptr)
        elog(ERROR, "null ACL");
    if (mask == 0)
        return 0;
    auto satisfied = [&](AclRights found) {
        return how == ACLMASK_ALL ? found == mask : found != 0;
    };

    AclRights result = 0;
    // A role that inherits the owner's privileges gets the implied grant options too, not just the
    // owner.
    if ((mask & ACL_GRANT_OPTION_FOR(~0u)) && has_privs_of_role(roleid, ownerId)) {
        result = mask & ACL_GRANT_OPTION_FOR(~0u);
        if (satisfied(result))
            return result;
    }

    const AclItem *items = ACL_DAT(acl);
    int n = acl_count(acl);
    /* Direct and PUBLIC grants first: they need no membership test. */
    for (int i = 0; i < n; i++) {
        if (items[i].ai_grantee == ACL_ID_PUBLIC || items[i].ai_grantee == roleid) {
            result |= items[i].ai_privs & mask;
            if (satisfied(result))
                return result;
        }
    }
    /* Then grants to roles whose privileges roleid has, testing membership
     * only for items that could still add something. */
    AclRights remaining = mask & ~result;
    for (int i = 0; i < n; i++) {
        const AclItem &item = items[i];
        if (item.ai_grantee == ACL_ID_PUBLIC || item.ai_grantee == roleid)
            continue;
        // The membership test may have to walk the catalogs, so items that bring nothing new are
        // passed over. With mask 6 and 2 already found, remaining is 4 and an item with only 2 is
        // skipped.
        if ((item.ai_privs & remaining) == 0)
            continue;
        if (has_privs_of_role(roleid, item.ai_grantee)) {
            result |= item.ai_privs & mask;
            if (satisfied(result))
                return result;
            remaining = mask & ~result;
        }
    }
    return result;
}

// Declared early because aclupdate and recursive_revoke call each other, one level for each step
// in a chain of grants.
static Acl *recursive_revoke(Acl *acl, Oid grantee, AclRights revoke_privs, Oid ownerId,
                             DropBehavior behavior);

/* Refuses a change that would let grantee E regain grant options only
 * through grantor G, when G's own options came from E. */
static void check_circularity(const Acl *old_acl, const AclItem *mod_aip, Oid ownerId)
{
    // The owner's grant options are implied and come from no other role, so a grant by the owner
    // cannot close a circle.
    if (mod_aip->ai_grantor == ownerId)
        return;
    // The revokes below are a trial run on a scratch copy; old_acl stays as it was.
    Acl *acl = acl_copy_items(old_acl, acl_count(old_acl), acl_count(old_acl));
    bool changed;
    // Takes away everything the grantee holds with grant options, and by cascade what depended on
    // it. Each deletion returns a new, shorter list, so the scan starts over; the loop ends
    // because every round removes at least one item.
    do {
        changed = false;
        const AclItem *items = ACL_DAT(acl);
        for (int i = 0; i < acl_count(acl); i++) {
            if (items[i].ai_grantee == mod_aip->ai_grantee && ACLITEM_GET_GOPTIONS(items[i]) != 0) {
                // The item passed lies inside acl itself. This works because aclupdate changes
                // only its own copy and acl is freed after the call. Deleting also skips the
                // circularity check, so this does not recurse into itself.
                Acl *new_acl = aclupdate(acl, &items[i], ACL_MODECHG_DEL, ownerId,
                                         DROP_CASCADE);
                pfree(acl);
                acl = new_acl;
                changed = true;
                break;
            }
        }
    } while (changed);

    // Asks what the grantor still holds without the grantee's help. If owner O gave A r*, A gave B
    // r*, and B now grants r* to A, removing A's item cascades to B's; B is left with nothing and
    // the grant is refused.
    AclRights own = aclmask(acl, mod_aip->ai_grantor, ownerId,
                            ACL_GRANT_OPTION_FOR(ACLITEM_GET_GOPTIONS(*mod_aip)), ACLMASK_ALL);
    own = ACL_OPTION_TO_PRIVS(own);
    if ((ACLITEM_GET_GOPTIONS(*mod_aip) & ~own) != 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_GRANT_OPERATION),
                        errmsg("grant options cannot be granted back to your own grantor")));
    pfree(acl);
}

Acl *aclupdate(const Acl *old_acl, const AclItem *mod_aip, int modechg, Oid ownerId,
               DropBehavior behavior)
{
    int num = acl_count(old_acl);
    // Without a change to apply, the caller still gets a list of its own.
    if (mod_aip == nullptr)
        return num == 0 && old_acl == nullptr ? allocacl(0) : acl_copy_items(old_acl, num, num);

    // Only handing out grant options can close a circle. Leaving out deletions is also what lets
    // check_circularity call this function.
    if (modechg != ACL_MODECHG_DEL && ACLITEM_GET_GOPTIONS(*mod_aip) != ACL_NO_RIGHTS)
        check_circularity(old_acl, mod_aip, ownerId);

    // At most one item has this pair, so the first match is the one to change.
    int dst = -1;
    for (int i = 0; i < num; i++)
        if (ACL_DAT(old_acl)[i].ai_grantee == mod_aip->ai_grantee &&
            ACL_DAT(old_acl)[i].ai_grantor == mod_aip->ai_grantor) {
            dst = i;
            break;
        }
    Acl *new_acl;
    if (dst >= 0) {
        new_acl = acl_copy_items(old_acl, num, num);
    } else {
        new_acl = acl_copy_items(old_acl, num, num + 1);
        // dst takes the old count, which is the index of the new slot, and num becomes the new
        // count. The slot starts with no rights, so deleting from a pair that was not there ends
        // with the slot being removed again below.
        dst = num++;
        ACL_DAT(new_acl)[dst].ai_grantee = mod_aip->ai_grantee;
        ACL_DAT(new_acl)[dst].ai_grantor = mod_aip->ai_grantor;
        ACL_DAT(new_acl)[dst].ai_privs = ACL_NO_RIGHTS;
    }
    AclItem *items = ACL_DAT(new_acl);

    // Taken before the change, because the difference from the new options decides whether a
    // cascade is needed.
    AclRights old_goptions = ACLITEM_GET_GOPTIONS(items[dst]);
    switch (modechg) {
    case ACL_MODECHG_ADD:
        items[dst].ai_privs |= ACLITEM_GET_RIGHTS(*mod_aip);
        break;
    case ACL_MODECHG_DEL:
        // Only the bits named go. From r*w, 0x20006, deleting 0x20000 leaves 6: both privileges
        // stay and only the grant option is lost.
        items[dst].ai_privs &= ~ACLITEM_GET_RIGHTS(*mod_aip);
        break;
    case ACL_MODECHG_EQL:
        items[dst].ai_privs = ACLITEM_GET_RIGHTS(*mod_aip);
        break;
    }
    AclRights new_goptions = ACLITEM_GET_GOPTIONS(items[dst]);

    if (items[dst].ai_privs == ACL_NO_RIGHTS) {
        // Closes the gap so the list stays without holes; with num 3 and dst 1, one item moves
        // down.
        memmove(items + dst, items + dst + 1, (num - dst - 1) * sizeof(AclItem));
        acl_set_count(new_acl, num - 1);
    }

    // Bits that were set and no longer are: old 3 and new 1 give 2. Adding rights never gets here.
    // The item is already updated, so recursive_revoke judges what the grantee holds after the
    // change.
    if ((old_goptions & ~new_goptions) != 0) {
        new_acl = recursive_revoke(new_acl, mod_aip->ai_grantee, old_goptions & ~new_goptions,
                                   ownerId, behavior);
    }
    return new_acl;
}

/* The grantee lost the grant options of revoke_privs: what it granted of
 * them goes too (CASCADE) or the change is refused (RESTRICT).  acl is a
 * list this module made; it may be freed. */
static Acl *recursive_revoke(Acl *acl, Oid grantee, AclRights revoke_privs, Oid ownerId,
                             DropBehavior behavior)
{
    // The owner keeps its implied grant options whatever its item says, so nothing it granted
    // loses its basis.
    if (grantee == ownerId)
        return acl;
    /* Options still held through other grants keep what depends on them. */
    AclRights still_held = ACL_OPTION_TO_PRIVS(
        aclmask(acl, grantee, ownerId, ACL_GRANT_OPTION_FOR(revoke_privs), ACLMASK_ALL));
    // If options 6 were lost but another grantor still provides 2, only 4 is followed further.
    revoke_privs &= ~still_held;
    if (revoke_privs == 0)
        return acl;

    // Each update yields a new list and may have removed several items through deeper levels, so
    // the old index and pointer are useless and the scan restarts. It ends because the item just
    // handled no longer has any of revoke_privs.
    for (bool again = true; again;) {
        again = false;
        const AclItem *items = ACL_DAT(acl);
        for (int i = 0; i < acl_count(acl); i++) {
            if (items[i].ai_grantor != grantee || (ACLITEM_GET_PRIVS(items[i]) & revoke_privs) == 0)
                continue;
            // The first dependent item is enough to refuse. The caller's own list has not been
            // touched at this point.
            if (behavior == DROP_RESTRICT)
                ereport(ERROR, (errcode(ERRCODE_DEPENDENT_OBJECTS_STILL_EXIST),
                                errmsg("dependent privileges exist"),
                                errhint("Use CASCADE to revoke them too.")));
            AclItem mod;
            mod.ai_grantee = items[i].ai_grantee;
            mod.ai_grantor = grantee;
            // The privilege goes together with its grant option. Losing the option makes aclupdate
            // call back here for this item's grantee, and so the cascade follows the chain.
            mod.ai_privs = revoke_privs | ACL_GRANT_OPTION_FOR(revoke_privs);
            Acl *new_acl = aclupdate(acl, &mod, ACL_MODECHG_DEL, ownerId, behavior);
            // Freed only after aclupdate has copied from it; acl is a working list at every level,
            // never the caller's input.
            pfree(acl);
            acl = new_acl;
            again = true;
            break;
        }
    }
    return acl;
}

Acl *aclnewowner(const Acl *old_acl, Oid oldOwnerId, Oid newOwnerId)
{
    int num = acl_count(old_acl);
    Acl *new_acl = acl_copy_items(old_acl, num, num);
    AclItem *items = ACL_DAT(new_acl);
    // Duplicate pairs can arise only if the new owner already appears in the list. Otherwise the
    // renaming is one-to-one and distinct pairs stay distinct.
    bool newpresent = false;
    for (int i = 0; i < num; i++) {
        if (items[i].ai_grantee == oldOwnerId)
            items[i].ai_grantee = newOwnerId;
        else if (items[i].ai_grantee == newOwnerId)
            newpresent = true;
        if (items[i].ai_grantor == oldOwnerId)
            items[i].ai_grantor = newOwnerId;
        else if (items[i].ai_grantor == newOwnerId)
            newpresent = true;
    }
    if (!newpresent)
        return new_acl;

    /* Merge items that now share a (grantee, grantor) pair, keeping the
     * first one's place. */
    for (int i = 0; i < num; i++) {
        // Rights 0 marks an item already merged into an earlier one.
        if (items[i].ai_privs == ACL_NO_RIGHTS)
            continue;
        for (int j = i + 1; j < num; j++)
            if (items[j].ai_grantee == items[i].ai_grantee &&
                items[j].ai_grantor == items[i].ai_grantor) {
                // Changing owner 10 to 20 turns (10, 10, 6) and (20, 10, 1) both into (20, 20);
                // the first becomes 7 and the second is cleared for the pass below.
                items[i].ai_privs |= items[j].ai_privs;
                items[j].ai_privs = ACL_NO_RIGHTS;
            }
    }
    // Compacts in place and in order; kept never runs ahead of i, so no unread item is
    // overwritten.
    int kept = 0;
    for (int i = 0; i < num; i++)
        if (items[i].ai_privs != ACL_NO_RIGHTS)
            items[kept++] = items[i];
    acl_set_count(new_acl, kept);
    return new_acl;
}

static int oid_cmp(const void *a, const void *b)
{
    Oid x = *(const Oid *)a, y = *(const Oid *)b;
    // Compares rather than subtracts because Oid is unsigned: 3000000000 minus 1 does not fit an
    // int and would come out negative.
    return x < y ? -1 : x > y ? 1 : 0;
}

int aclmembers(const Acl *acl, Oid **roleids)
{
    int num = acl_count(acl);
    if (num == 0) {
        *roleids = nullptr;
        return 0;
    }
    // Sized for the worst case, two roles from every item.
    Oid *list = palloc_array<Oid>(num * 2);
    int j = 0;
    for (int i = 0; i < num; i++) {
        const AclItem &item = ACL_DAT(acl)[i];
        if (item.ai_grantee != ACL_ID_PUBLIC)
            list[j++] = item.ai_grantee;
        /* The grantor is never PUBLIC, but do not count on it. */
        if (item.ai_grantor != ACL_ID_PUBLIC)
            list[j++] = item.ai_grantor;
    }
    // Sorting puts equal ids side by side, so comparing with the last one kept removes all
    // duplicates: 7, 9, 7 becomes 7, 7, 9 and then 7, 9, with 2 returned.
    zq_qsort(list, j, sizeof(Oid), oid_cmp);
    int k = 0;
    for (int i = 0; i < j; i++)
        if (k == 0 || list[k - 1] != list[i])
            list[k++] = list[i];
    *roleids = list;
    return k;
}

static List *roles_has_privs_of(Oid roleid);

static int count_one_bits(AclRights mask)
{
    return __builtin_popcount(mask);
}

void select_best_grantor(Oid roleId, AclRights privileges, const Acl *acl, Oid ownerId,
                         Oid *grantorId, AclRights *grantOptions)
{
    // The test is for the right to pass privileges on, so it works on the option half;
    // grantOptions is returned in that shifted form as well.
    AclRights needed = ACL_GRANT_OPTION_FOR(privileges);
    // Owner and superuser both grant in the owner's name, with every option asked for.
    if (roleId == ownerId || superuser_arg(roleId)) {
        *grantorId = ownerId;
        *grantOptions = needed;
        return;
    }
    *grantorId = roleId;
    *grantOptions = ACL_NO_RIGHTS;
    int nrights = 0;
    ListCell *l;
    // The walk lists roleId first and nearer roles before farther ones, so the closest role that
    // holds everything wins. The list belongs to the cache and is not freed here; aclmask_direct
    // does no membership lookup that could replace it during the loop.
    foreach (l, roles_has_privs_of(roleId)) {
        Oid otherrole = lfirst_oid(l);
        AclRights held = aclmask_direct(acl, otherrole, ownerId, needed, ACLMASK_ALL);
        if (held == needed) {
            *grantorId = otherrole;
            *grantOptions = held;
            return;
        }
        // Short of a full match, the role with the most options is kept, and the strict comparison
        // leaves a tie with the earlier one. If no role holds any, the result stays roleId with no
        // options.
        if (held != ACL_NO_RIGHTS && count_one_bits(held) > nrights) {
            *grantorId = otherrole;
            *grantOptions = held;
            nrights = count_one_bits(held);
        }
    }
}

/* ---- Role membership ---- */

namespace
{

/* The answer of each walk for the last role asked; role 0 when empty. */
struct MembershipCache {
    Oid role;
    // Stays allocated after an invalidation, until the next miss in cached_walk replaces it.
    List *roles;
};
// Two caches, because the walks differ: one stops at roles that do not inherit, the other follows
// every membership.
MembershipCache cached_privs = {InvalidOid, NIL};
MembershipCache cached_members = {InvalidOid, NIL};

void RoleMembershipCacheCallback(Datum, Oid)
{
    // Clears only the role and frees nothing, so a list a caller is still reading stays intact.
    cached_privs.role = InvalidOid;
    cached_members.role = InvalidOid;
}

bool has_rolinherit(Oid roleid)
{
    HeapTuple tuple = SearchSysCache(CACHE_ROLE_BY_OID, ObjectIdGetDatum(roleid), 0, 0, 0);
    // A role that no longer exists does not inherit, so the walk goes no further through it.
    if (!HeapTupleIsValid(tuple))
        return false;
    bool result = ((Form_zq_authid)GETSTRUCT(tuple))->rolinherit;
    ReleaseSysCache(tuple);
    return result;
}

/* The roles reachable from roleid through memberships, roleid first, in
 * breadth-first order; through inheriting roles only when inherit_only. */
List *membership_walk(Oid roleid, bool inherit_only)
{
    List *roles = list_make1_oid(roleid);
    ListCell *l;
    foreach (l, roles) {
        Oid memberid = lfirst_oid(l);
        // Such a role stays in the list, but its own memberships are not followed. If A is in B, B
        // is in C and B does not inherit, the walk from A gives A and B. The starting role is
        // tested as well.
        if (inherit_only && !has_rolinherit(memberid))
            continue;
        CatCacheList *memlist = SearchSysCacheList(CACHE_AUTHMEM_BY_MEMBER_ROLE, 1,
                                                   ObjectIdGetDatum(memberid), 0, 0, 0);
        for (int i = 0; i < memlist->memberCount; i++) {
            HeapTuple tup = &memlist->members[i]->tuple;
            // Copied out of the tuple before the list is released. The membership test below keeps
            // each role in the list once, which also ends the walk if memberships form a circle.
            Oid otherid = ((Form_zq_auth_members)GETSTRUCT(tup))->roleid;
            /* Appending while walking: the walk reaches the new cell too. */
            if (!list_member_oid(roles, otherid))
                roles = lappend_oid(roles, otherid);
        }
        ReleaseCatCacheList(memlist);
    }
    return roles;
}

List *cached_walk(MembershipCache *cache, Oid roleid, bool inherit_only)
{
    // The validity test keeps a request for role 0 from matching an empty cache.
    if (OidIsValid(cache->role) && cache->role == roleid)
        return cache->roles;
    // Runs before the cache is touched, so an error during the walk leaves the previous answer
    // usable.
    List *roles = membership_walk(roleid, inherit_only);
    // The walk's list lives in the current context, which may be reset before the next call; the
    // copy must outlast it.
    MemoryContext old = MemoryContextSwitchTo(TopMemoryContext);
    List *kept = list_copy(roles);
    MemoryContextSwitchTo(old);
    list_free(roles);
    /* Invalidate first, so an error below cannot leave a freed list
     * reachable. */
    cache->role = InvalidOid;
    list_free(cache->roles);
    cache->roles = kept;
    cache->role = roleid;
    // The cache still owns this list. The next miss on the same cache frees it, so callers must
    // neither free it nor hold on to it.
    return kept;
}

} // namespace

static List *roles_has_privs_of(Oid roleid)
{
    return cached_walk(&cached_privs, roleid, true);
}

static List *roles_is_member_of(Oid roleid)
{
    return cached_walk(&cached_members, roleid, false);
}

bool has_privs_of_role(Oid member, Oid role)
{
    if (member == role)
        return true;
    if (superuser_arg(member))
        return true;
    // Counts only roles reached through inheriting roles, which is why privilege checks use this
    // one and not is_member_of_role.
    return list_member_oid(roles_has_privs_of(member), role);
}

bool is_member_of_role(Oid member, Oid role)
{
    if (member == role)
        return true;
    if (superuser_arg(member))
        return true;
    // Also true for memberships beyond a role that does not inherit, where has_privs_of_role says
    // no.
    return list_member_oid(roles_is_member_of(member), role);
}

bool is_member_of_role_nosuper(Oid member, Oid role)
{
    if (member == role)
        return true;
    // A superuser passes here only through an actual membership.
    return list_member_oid(roles_is_member_of(member), role);
}

void check_is_member_of_role(Oid member, Oid role)
{
    if (!is_member_of_role(member, role))
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("must be member of role \"%s\"", GetUserNameFromId(role))));
}

bool is_admin_of_role(Oid member, Oid role)
{
    if (member == role)
        return true;
    if (superuser_arg(member))
        return true;
    // Walks by itself, because the cached lists keep role ids only and not the admin option of
    // each row. Every membership is followed, inheriting or not.
    List *roles = list_make1_oid(member);
    ListCell *l;
    foreach (l, roles) {
        CatCacheList *memlist = SearchSysCacheList(CACHE_AUTHMEM_BY_MEMBER_ROLE, 1,
                                                   ObjectIdGetDatum(lfirst_oid(l)), 0, 0, 0);
        for (int i = 0; i < memlist->memberCount; i++) {
            auto *row = (Form_zq_auth_members)GETSTRUCT(&memlist->members[i]->tuple);
            // Only the last step needs the admin option: if A is in B without it and B is in C
            // with it, A is an admin of C. Both the catalog list and the role list are released
            // before the early return.
            if (row->roleid == role && row->admin_option) {
                ReleaseCatCacheList(memlist);
                list_free(roles);
                return true;
            }
            if (!list_member_oid(roles, row->roleid))
                roles = lappend_oid(roles, row->roleid);
        }
        ReleaseCatCacheList(memlist);
    }
    list_free(roles);
    return false;
}

void initialize_acl(void)
{
    if (IsBootstrapProcessingMode())
        return;
    // The callback ignores its arguments, so a change to any membership row empties both caches.
    CacheRegisterSyscacheCallback(CACHE_AUTHMEM_BY_ROLE_MEMBER, RoleMembershipCacheCallback,
                                  (Datum)0);
}
