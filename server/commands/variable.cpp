/*
 * The assign and show hooks of the settings whose values are more than a
 * stored text: DateStyle, transaction_isolation, client_encoding,
 * session_authorization and role.
 *
 * Hook protocol: an assign hook gets (value, doit, source) and returns
 * null to reject, or the value to store; with doit it also changes the
 * process state, and a result that differs from the input is a fresh
 * malloc block the settings machinery takes over.  Errors are raised only
 * for interactive sources (SET and later); other sources are refused
 * silently.
 *
 * session_authorization and role store a coded form, 64 'x', then 'T' or
 * 'F' for superuser, the role OID, a comma and the name, so that the value
 * can be re-applied after an error without catalog access.  The settings
 * machinery cuts every value that comes from a user (SET, options, ALTER
 * ROLE/DATABASE SET) to 63 bytes before the hook sees it, so the coded
 * form is honoured only when the machinery restores a value a hook made.
 * show_role and show_session_authorization read the hooks' own record of
 * the last value they applied.
 */
#include "server/commands/variable.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "server/catalog/catalog_structs.h"
#include "server/catalog/syscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/mbutils.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc.h"
#include "server/transam/snapshot.h"
#include "server/transam/xact.h"
#include "server/types/acl.h"
#include "server/types/datetime.h"
#include "server/types/name.h"

namespace
{

bool interactive(GucSource source)
{
    return source >= GUC_S_INTERACTIVE;
}

bool ascii_prefix_nocase(const char *word, const char *prefix)
{
    return strncasecmp(word, prefix, strlen(prefix)) == 0;
}

/* ---- DateStyle ---- */

struct DateStyleChoice {
    int style, order;
    bool have_style = false, have_order = false, conflict = false;

    void set_style(int s)
    {
        if (have_style && style != s)
            conflict = true;
        style = s;
        have_style = true;
    }
    void set_order(int o)
    {
        if (have_order && order != o)
            conflict = true;
        order = o;
        have_order = true;
    }
};

/* Takes the reset value's style and order for whichever was not given. */
bool apply_default_datestyle(DateStyleChoice *c)
{
    int saveDateStyle = DateStyle, saveDateOrder = DateOrder;
    const char *reset = GetConfigOptionResetString("datestyle");
    const char *subval = assign_datestyle(reset, true, GUC_S_OVERRIDE);
    bool ok = subval != nullptr;
    if (ok) {
        if (!c->have_style)
            c->style = DateStyle;
        if (!c->have_order)
            c->order = DateOrder;
    }
    DateStyle = saveDateStyle;
    DateOrder = saveDateOrder;
    if (subval != nullptr && subval != reset)
        free(const_cast<char *>(subval));
    return ok;
}

/* One word of the list; false when it is not known (the caller stops). */
bool datestyle_word(DateStyleChoice *c, const char *tok)
{
    if (strcasecmp(tok, "ISO") == 0)
        c->set_style(USE_ISO_DATES);
    else if (strcasecmp(tok, "SQL") == 0)
        c->set_style(USE_SQL_DATES);
    else if (ascii_prefix_nocase(tok, "ZEQUANTO"))
        c->set_style(USE_ZEQUANTO_DATES);
    else if (strcasecmp(tok, "GERMAN") == 0) {
        c->set_style(USE_GERMAN_DATES);
        if (!c->have_order)
            c->order = DATEORDER_DMY;
    } else if (strcasecmp(tok, "YMD") == 0)
        c->set_order(DATEORDER_YMD);
    else if (strcasecmp(tok, "DMY") == 0 || ascii_prefix_nocase(tok, "EURO"))
        c->set_order(DATEORDER_DMY);
    else if (strcasecmp(tok, "MDY") == 0 || strcasecmp(tok, "US") == 0 ||
             ascii_prefix_nocase(tok, "NONEURO"))
        c->set_order(DATEORDER_MDY);
    else if (strcasecmp(tok, "DEFAULT") == 0) {
        if (!apply_default_datestyle(c))
            c->conflict = true;
    } else
        return false;
    return true;
}

char *datestyle_text(int style, int order)
{
    char *result = static_cast<char *>(malloc(32));
    if (result == nullptr)
        return nullptr;
    const char *s = style == USE_ISO_DATES    ? "ISO"
                    : style == USE_SQL_DATES  ? "SQL"
                    : style == USE_GERMAN_DATES ? "German"
                                                : "Zequanto";
    const char *o = order == DATEORDER_YMD ? "YMD" : order == DATEORDER_DMY ? "DMY" : "MDY";
    snprintf(result, 32, "%s, %s", s, o);
    return result;
}

/* ---- Roles ---- */

constexpr int CODED_PREFIX = 64;

/* The last coded values the two hooks applied (malloc'd), for SHOW. */
char *applied_session_authorization = nullptr;
char *applied_role = nullptr;

/* Reads the coded form "x"*64 + T|F + OID + "," + name. */
bool parse_coded(const char *value, Oid *roleid, bool *is_superuser, const char **name)
{
    if (strspn(value, "x") != CODED_PREFIX)
        return false;
    char flag = value[CODED_PREFIX];
    if (flag != 'T' && flag != 'F')
        return false;
    const char *p = value + CODED_PREFIX + 1;
    char *end;
    unsigned long oid = strtoul(p, &end, 10);
    if (end == p || *end != ',')
        return false;
    *roleid = (Oid)oid;
    *is_superuser = flag == 'T';
    *name = end + 1;
    return true;
}

char *make_coded(Oid roleid, bool is_superuser, const char *name)
{
    size_t len = CODED_PREFIX + 32 + strlen(name);
    char *result = static_cast<char *>(malloc(len));
    if (result == nullptr)
        return nullptr;
    memset(result, 'x', CODED_PREFIX);
    snprintf(result + CODED_PREFIX, len - CODED_PREFIX, "%c%u,%s", is_superuser ? 'T' : 'F',
             roleid, name);
    return result;
}

void remember(char **slot, const char *value)
{
    free(*slot);
    *slot = value != nullptr ? strdup(value) : nullptr;
}

/* With doit, makes the role current through set and records the coded
 * value in *slot; returns the coded value (malloc'd) or null. */
char *apply_role_value(bool doit, void (*set)(Oid, bool), char **slot, Oid roleid,
                       bool is_superuser, const char *name)
{
    if (doit)
        set(roleid, is_superuser);
    char *result = make_coded(roleid, is_superuser, name);
    if (result != nullptr && doit)
        remember(slot, result);
    return result;
}

/* Looks a role up by name; false (after an ERROR for interactive sources)
 * when it does not exist or when no transaction allows catalog access. */
bool lookup_role(const char *name, GucSource source, Oid *roleid, bool *is_superuser)
{
    if (!IsTransactionState())
        return false;
    HeapTuple roleTup = SearchSysCache(CACHE_ROLE_BY_NAME, CStringGetDatum(name), 0, 0, 0);
    if (!HeapTupleIsValid(roleTup)) {
        if (interactive(source))
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                            errmsg("role \"%s\" does not exist", name)));
        return false;
    }
    *roleid = HeapTupleGetOid(roleTup);
    *is_superuser = reinterpret_cast<Form_zq_authid>(GETSTRUCT(roleTup))->rolsuper;
    ReleaseSysCache(roleTup);
    return true;
}

/* The name part of a coded value, or dflt. */
const char *coded_name(const char *value, const char *dflt)
{
    Oid roleid;
    bool is_superuser;
    const char *name;
    if (value == nullptr || !parse_coded(value, &roleid, &is_superuser, &name))
        return dflt;
    return name;
}

} // namespace

const char *assign_datestyle(const char *value, bool doit, GucSource source)
{
    char *rawstring = pstrdup(value);
    List *elemlist = NIL;
    if (!SplitIdentifierString(rawstring, ',', &elemlist)) {
        pfree(rawstring);
        if (interactive(source))
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                            errmsg("invalid list syntax for parameter \"datestyle\"")));
        return nullptr;
    }
    DateStyleChoice c;
    c.style = DateStyle;
    c.order = DateOrder;
    ListCell *l;
    foreach (l, elemlist) {
        const char *tok = static_cast<const char *>(lfirst(l));
        if (!datestyle_word(&c, tok)) {
            if (interactive(source))
                ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                                errmsg("unrecognized \"datestyle\" key word: \"%s\"", tok)));
            c.conflict = true;
        }
        if (c.conflict)
            break;
    }
    pfree(rawstring);
    list_free(elemlist);
    if (c.conflict) {
        if (interactive(source))
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                            errmsg("conflicting \"datestyle\" specifications")));
        return nullptr;
    }
    if (!doit)
        return value;
    char *result = datestyle_text(c.style, c.order);
    if (result == nullptr)
        return nullptr;
    DateStyle = c.style;
    DateOrder = c.order;
    return result;
}

const char *assign_XactIsoLevel(const char *value, bool doit, GucSource source)
{
    const char *complaint = nullptr;
    if (SerializableSnapshot != nullptr)
        complaint = "SET TRANSACTION ISOLATION LEVEL must be called before any query";
    else if (IsSubTransaction())
        complaint = "SET TRANSACTION ISOLATION LEVEL must not be called in a subtransaction";
    if (complaint != nullptr) {
        if (interactive(source))
            ereport(ERROR, (errcode(ERRCODE_ACTIVE_SQL_TRANSACTION), errmsg("%s", complaint)));
        else if (source != GUC_S_OVERRIDE)
            return nullptr;
    }
    int level;
    if (strcmp(value, "serializable") == 0)
        level = XACT_SERIALIZABLE;
    else if (strcmp(value, "repeatable read") == 0)
        level = XACT_REPEATABLE_READ;
    else if (strcmp(value, "read committed") == 0)
        level = XACT_READ_COMMITTED;
    else if (strcmp(value, "read uncommitted") == 0)
        level = XACT_READ_UNCOMMITTED;
    else if (strcmp(value, "default") == 0)
        level = DefaultXactIsoLevel;
    else
        return nullptr;
    if (doit)
        XactIsoLevel = level;
    return value;
}

const char *show_XactIsoLevel(void)
{
    switch (XactIsoLevel) {
    case XACT_READ_UNCOMMITTED: return "read uncommitted";
    case XACT_READ_COMMITTED: return "read committed";
    case XACT_REPEATABLE_READ: return "repeatable read";
    case XACT_SERIALIZABLE: return "serializable";
    default: return "bogus";
    }
}

const char *assign_client_encoding(const char *value, bool doit, GucSource source)
{
    int encoding = zq_valid_client_encoding(value);
    if (encoding < 0)
        return nullptr;
    if (SetClientEncoding(encoding, doit) < 0) {
        if (interactive(source))
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("conversion between %s and %s is not supported", value,
                                   GetDatabaseEncodingName())));
        return nullptr;
    }
    return value;
}

const char *assign_session_authorization(const char *value, bool doit, GucSource source)
{
    Oid roleid;
    bool is_superuser;
    const char *name;
    if (!parse_coded(value, &roleid, &is_superuser, &name)) {
        if (!lookup_role(value, source, &roleid, &is_superuser))
            return nullptr;
        name = value;
    }
    return apply_role_value(doit, SetSessionAuthorization, &applied_session_authorization, roleid,
                            is_superuser, name);
}

const char *show_session_authorization(void)
{
    return coded_name(applied_session_authorization, "");
}

const char *assign_role(const char *value, bool doit, GucSource source)
{
    Oid roleid;
    bool is_superuser;
    const char *name;
    if (!parse_coded(value, &roleid, &is_superuser, &name)) {
        name = value;
        if (strcmp(value, "none") == 0) {
            roleid = InvalidOid;
            is_superuser = false;
        } else {
            if (!lookup_role(value, source, &roleid, &is_superuser))
                return nullptr;
            if (!is_member_of_role(GetSessionUserId(), roleid)) {
                if (interactive(source))
                    ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                                    errmsg("permission denied to set role \"%s\"", value)));
                return nullptr;
            }
        }
    }
    return apply_role_value(doit, SetCurrentRoleId, &applied_role, roleid, is_superuser, name);
}

const char *show_role(void)
{
    Oid roleid;
    bool is_superuser;
    const char *name;
    if (applied_role == nullptr || !parse_coded(applied_role, &roleid, &is_superuser, &name))
        return "none";
    /* SET SESSION AUTHORIZATION ends any SET ROLE. */
    if (roleid != GetCurrentRoleId())
        return "none";
    return name;
}
