/*
 * The privilege inquiry functions: whether a role holds a privilege on a
 * table, database, function, language, schema or tablespace, or is a
 * member of a role.  Each object kind is described once (its keywords and
 * bits, how a name is resolved, which check answers), and six SQL entries
 * per kind differ only in how the role and the object are given.
 *
 * The answer is a plain true or false; a missing role or object and an
 * unknown keyword are errors, never false.  Exactly one keyword is taken
 * per call, compared with the whole argument ignoring case.
 */
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "port/zq_strcasecmp.h"
#include "server/catalog/aclchk.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/namespace.h"
#include "server/catalog/syscache.h"
#include "server/commands/dbcommands.h"
#include "server/commands/tablespace.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/miscadmin.h"
#include "server/types/acl.h"
#include "server/types/name.h"
#include "server/types/varlena.h"

namespace
{

/* The bit that asks for a role's admin option. */
constexpr AclRights ACL_ADMIN_OPTION = 0x2000000;

struct PrivKeyword {
    const char *keyword;
    AclRights bit;
};

struct PrivKind {
    const PrivKeyword *keywords; /* ended by a null keyword */
    bool roleKind;               /* role membership: admin forms, name-typed object */
    Oid (*resolve)(const char *name);
    AclResult (*check)(Oid objectId, Oid roleid, AclRights mode);
};

char *text_arg(Datum d)
{
    return DatumGetCString(DirectFunctionCall1(textout, d));
}

/* The bit a privilege keyword asks for; ERROR 22023 for any other text. */
AclRights convert_priv_string(const PrivKind &kind, const char *priv)
{
    for (const PrivKeyword *k = kind.keywords; k->keyword; k++) {
        if (zq_strcasecmp(priv, k->keyword) == 0)
            return k->bit;
        char withOption[64];
        if (kind.roleKind) {
            for (const char *option : {" WITH GRANT OPTION", " WITH ADMIN OPTION"}) {
                snprintf(withOption, sizeof(withOption), "%s%s", k->keyword, option);
                if (zq_strcasecmp(priv, withOption) == 0)
                    return ACL_ADMIN_OPTION;
            }
        } else {
            snprintf(withOption, sizeof(withOption), "%s WITH GRANT OPTION", k->keyword);
            if (zq_strcasecmp(priv, withOption) == 0)
                return ACL_GRANT_OPTION_FOR(k->bit);
        }
    }
    ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("unrecognized privilege type: \"%s\"", priv)));
    return 0;
}

/* ---- Object names ---- */

Oid resolve_table(const char *name)
{
    /* Only tables take a qualified, possibly quoted name. */
    List *names = textToQualifiedNameList(text_from_bytes(name, (int)strlen(name)));
    return RangeVarGetRelid(makeRangeVarFromNameList(names), false);
}

Oid resolve_database(const char *name)
{
    Oid oid = get_database_oid(name);
    if (!OidIsValid(oid))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_DATABASE), errmsg("database \"%s\" does not exist", name)));
    return oid;
}

Oid resolve_function(const char *name)
{
    Oid oid = DatumGetObjectId(DirectFunctionCall1(regprocedurein, CStringGetDatum(name)));
    if (!OidIsValid(oid))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION), errmsg("function \"%s\" does not exist", name)));
    return oid;
}

Oid resolve_language(const char *name)
{
    Oid oid = GetSysCacheOid(CACHE_LANG_BY_NAME, CStringGetDatum(name), 0, 0, 0);
    if (!OidIsValid(oid))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("language \"%s\" does not exist", name)));
    return oid;
}

Oid resolve_schema(const char *name)
{
    Oid oid = GetSysCacheOid(CACHE_NSP_BY_NAME, CStringGetDatum(name), 0, 0, 0);
    if (!OidIsValid(oid))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_SCHEMA), errmsg("schema \"%s\" does not exist", name)));
    return oid;
}

Oid resolve_tablespace(const char *name)
{
    Oid oid = get_tablespace_oid(name);
    if (!OidIsValid(oid))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("tablespace \"%s\" does not exist", name)));
    return oid;
}

/* Admin option, then membership, then the privileges of the role, in that
 * order, each only when asked for. */
AclResult zq_role_aclcheck(Oid role_oid, Oid roleid, AclRights mode)
{
    if ((mode & ACL_ADMIN_OPTION) && is_admin_of_role(roleid, role_oid))
        return ACLCHECK_OK;
    if ((mode & ACL_CREATE) && is_member_of_role(roleid, role_oid))
        return ACLCHECK_OK;
    if ((mode & ACL_USAGE) && has_privs_of_role(roleid, role_oid))
        return ACLCHECK_OK;
    return ACLCHECK_NO_PRIV;
}

const PrivKeyword tableKeywords[] = {{"SELECT", ACL_SELECT},         {"INSERT", ACL_INSERT},
                                     {"UPDATE", ACL_UPDATE},         {"DELETE", ACL_DELETE},
                                     {"RULE", ACL_RULE},             {"REFERENCES", ACL_REFERENCES},
                                     {"TRIGGER", ACL_TRIGGER},       {nullptr, 0}};
const PrivKeyword databaseKeywords[] = {
    {"CREATE", ACL_CREATE}, {"TEMPORARY", ACL_CREATE_TEMP}, {"TEMP", ACL_CREATE_TEMP}, {nullptr, 0}};
const PrivKeyword functionKeywords[] = {{"EXECUTE", ACL_EXECUTE}, {nullptr, 0}};
const PrivKeyword languageKeywords[] = {{"USAGE", ACL_USAGE}, {nullptr, 0}};
const PrivKeyword schemaKeywords[] = {{"CREATE", ACL_CREATE}, {"USAGE", ACL_USAGE}, {nullptr, 0}};
const PrivKeyword tablespaceKeywords[] = {{"CREATE", ACL_CREATE}, {nullptr, 0}};
/* MEMBER shares CREATE's bit. */
const PrivKeyword roleKeywords[] = {{"USAGE", ACL_USAGE}, {"MEMBER", ACL_CREATE}, {nullptr, 0}};

const PrivKind tableKind = {tableKeywords, false, resolve_table, zq_class_aclcheck};
const PrivKind databaseKind = {databaseKeywords, false, resolve_database, zq_database_aclcheck};
const PrivKind functionKind = {functionKeywords, false, resolve_function, zq_proc_aclcheck};
const PrivKind languageKind = {languageKeywords, false, resolve_language, zq_language_aclcheck};
const PrivKind schemaKind = {schemaKeywords, false, resolve_schema, zq_namespace_aclcheck};
const PrivKind tablespaceKind = {tablespaceKeywords, false, resolve_tablespace, zq_tablespace_aclcheck};
const PrivKind roleKind = {roleKeywords, true, get_roleid_checked, zq_role_aclcheck};

/* How the role and the object are given in one entry point. */
enum class ArgForm { NameName, Name, NameId, Id, IdName, IdId };

/* Resolves role, object and keyword in that order and runs the check. */
Datum has_privilege(FunctionCallInfo fcinfo, const PrivKind &kind, ArgForm form)
{
    bool hasRole = form != ArgForm::Name && form != ArgForm::Id;
    bool roleByName = form == ArgForm::NameName || form == ArgForm::NameId;
    bool objectByName = form == ArgForm::NameName || form == ArgForm::Name || form == ArgForm::IdName;
    int arg = 0;

    Oid roleid;
    if (!hasRole)
        roleid = GetUserId();
    else if (roleByName)
        roleid = get_roleid_checked(NameStr(*DatumGetName(fcinfo->arg[arg++])));
    else
        roleid = DatumGetObjectId(fcinfo->arg[arg++]);

    Oid objectId;
    Datum object = fcinfo->arg[arg++];
    if (!objectByName)
        objectId = DatumGetObjectId(object);
    else if (kind.roleKind)
        objectId = kind.resolve(NameStr(*DatumGetName(object)));
    else
        objectId = kind.resolve(text_arg(object));

    AclRights mode = convert_priv_string(kind, text_arg(fcinfo->arg[arg]));
    ZQ_RETURN_BOOL(kind.check(objectId, roleid, mode) == ACLCHECK_OK);
}

} // namespace

/* The six entry points of one object kind. */
#define PRIVILEGE_FUNCTIONS(kind, name_name, name, name_id, id, id_name, id_id)                    \
    Datum name_name(ZQ_FUNCTION_ARGS) { return has_privilege(fcinfo, kind, ArgForm::NameName); } \
    Datum name(ZQ_FUNCTION_ARGS) { return has_privilege(fcinfo, kind, ArgForm::Name); }          \
    Datum name_id(ZQ_FUNCTION_ARGS) { return has_privilege(fcinfo, kind, ArgForm::NameId); }     \
    Datum id(ZQ_FUNCTION_ARGS) { return has_privilege(fcinfo, kind, ArgForm::Id); }              \
    Datum id_name(ZQ_FUNCTION_ARGS) { return has_privilege(fcinfo, kind, ArgForm::IdName); }     \
    Datum id_id(ZQ_FUNCTION_ARGS) { return has_privilege(fcinfo, kind, ArgForm::IdId); }

PRIVILEGE_FUNCTIONS(tableKind, has_table_privilege_name_name, has_table_privilege_name,
                    has_table_privilege_name_id, has_table_privilege_id, has_table_privilege_id_name,
                    has_table_privilege_id_id)
PRIVILEGE_FUNCTIONS(databaseKind, has_database_privilege_name_name,
                    has_database_privilege_name, has_database_privilege_name_id,
                    has_database_privilege_id, has_database_privilege_id_name,
                    has_database_privilege_id_id)
PRIVILEGE_FUNCTIONS(functionKind, has_function_privilege_name_name,
                    has_function_privilege_name, has_function_privilege_name_id,
                    has_function_privilege_id, has_function_privilege_id_name,
                    has_function_privilege_id_id)
PRIVILEGE_FUNCTIONS(languageKind, has_language_privilege_name_name,
                    has_language_privilege_name, has_language_privilege_name_id,
                    has_language_privilege_id, has_language_privilege_id_name,
                    has_language_privilege_id_id)
PRIVILEGE_FUNCTIONS(schemaKind, has_schema_privilege_name_name, has_schema_privilege_name,
                    has_schema_privilege_name_id, has_schema_privilege_id, has_schema_privilege_id_name,
                    has_schema_privilege_id_id)
PRIVILEGE_FUNCTIONS(tablespaceKind, has_tablespace_privilege_name_name,
                    has_tablespace_privilege_name, has_tablespace_privilege_name_id,
                    has_tablespace_privilege_id, has_tablespace_privilege_id_name,
                    has_tablespace_privilege_id_id)
PRIVILEGE_FUNCTIONS(roleKind, zq_has_role_name_name, zq_has_role_name, zq_has_role_name_id,
                    zq_has_role_id, zq_has_role_id_name, zq_has_role_id_id)
