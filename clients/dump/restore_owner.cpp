/*
 * Who makes each object of a restore under -X use-set-session-authorization
 * (sessionOwnership), and what the archive shows of the rights its owners
 * have on schemas.
 *
 * Under the option an object belongs to the role whose session makes it.
 * That session must be able to make it: in the schema it goes to, the role
 * needs USAGE (the search path passes over a schema it may not use, and
 * the object would land in the next one) and CREATE, and it needs USAGE on
 * the schemas of the objects the entry depends on (a column's type, a
 * view's tables).  Where the archive does not show the owner holding them,
 * the restoring user makes the object and gives it away with OWNER TO,
 * which ends in the same state: a superuser made such objects in the
 * source and gave them away just so.
 *
 * The rights are read from the archive as the restore sets them: a
 * schema's owner holds both unless the schema's privilege entry takes
 * them away; the entry's GRANT and REVOKE commands (zq_export writes them
 * from the schema's privilege list, REVOKE ALL first) give rights to the
 * owner, to PUBLIC and to other roles, whose rights the owner holds when
 * it is a member that inherits them (asked of the database restored into;
 * a script cannot know).  With -x no privileges are set, and only owning
 * the schema counts.  The answers are built at the first question of a
 * restore and released at its end (releaseOwnerRights).
 */
#include "clients/dump/archive_internal.h"

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "clients/common/dumputils.h"

namespace
{

constexpr unsigned RIGHT_USAGE = 1;
constexpr unsigned RIGHT_CREATE = 2;
constexpr unsigned RIGHTS_ALL = RIGHT_USAGE | RIGHT_CREATE;

bool kindIs(const TocEntry *te, const char *kind)
{
    return strcmp(te->kind, kind) == 0;
}

/* An identifier as fmtId writes it, back to its name. */
std::string unquoteIdentifier(const std::string &text)
{
    if (text.size() < 2 || text[0] != '"')
        return text;
    std::string name;
    for (size_t i = 1; i + 1 < text.size(); i++) {
        name += text[i];
        if (text[i] == '"')
            i++;
    }
    return name;
}

/* A grantee of a GRANT or REVOKE as buildACLCommands writes it: PUBLIC
 * (the empty name), GROUP name or the name. */
std::string granteeName(std::string text)
{
    if (text == "PUBLIC")
        return "";
    if (text.compare(0, 6, "GROUP ") == 0)
        text.erase(0, 6);
    return unquoteIdentifier(text);
}

/* The rights a GRANT's comma-separated privilege list names. */
unsigned rightsNamed(const std::string &privileges)
{
    if (privileges == "ALL")
        return RIGHTS_ALL;
    std::string list = "," + privileges + ",";
    unsigned rights = 0;
    if (list.find(",USAGE,") != std::string::npos)
        rights |= RIGHT_USAGE;
    if (list.find(",CREATE,") != std::string::npos)
        rights |= RIGHT_CREATE;
    return rights;
}

} // namespace

/* The rights on each schema of the archive, by role ("" for PUBLIC); the
 * owner's start as all of them. */
struct OwnerRights {
    struct Schema {
        std::map<std::string, unsigned> granted;
    };
    std::map<std::string, Schema> schemas;
    std::vector<const TocEntry *> byDumpId;
    std::map<std::pair<std::string, std::string>, bool> inherits; /* (role, of role) */
};

namespace
{

/* Applies the GRANT and REVOKE commands of a schema's privilege entry. */
void applySchemaPrivileges(OwnerRights::Schema &schema, const char *name, const char *commands)
{
    std::string object = std::string(" ON SCHEMA ") + fmtId(name);
    const std::string revoke = "REVOKE ALL" + object + " FROM ";
    const std::string grantTo = object + " TO ";
    const char *line = commands;
    while (*line != '\0') {
        const char *end = strchr(line, '\n');
        std::string text(line, end != nullptr ? (size_t)(end - line) : strlen(line));
        line = end != nullptr ? end + 1 : line + text.size();
        if (text.empty() || text.back() != ';')
            continue;
        text.pop_back();
        const char *withGrant = " WITH GRANT OPTION";
        if (text.size() > strlen(withGrant) &&
            text.compare(text.size() - strlen(withGrant), std::string::npos, withGrant) == 0)
            text.resize(text.size() - strlen(withGrant));
        if (text.compare(0, revoke.size(), revoke) == 0) {
            schema.granted[granteeName(text.substr(revoke.size()))] = 0;
            continue;
        }
        size_t at = text.find(grantTo);
        if (text.compare(0, 6, "GRANT ") == 0 && at != std::string::npos)
            schema.granted[granteeName(text.substr(at + grantTo.size()))] |=
                rightsNamed(text.substr(6, at - 6));
    }
}

/* Fills the answers of the archive (held by the handle meanwhile, so that
 * a failure on the way leaves nothing unreleased). */
void fillOwnerRights(ArchiveHandle *AH, OwnerRights *rights)
{
    RestoreOptions *ropt = AH->restoreOptions;
    rights->byDumpId.assign((size_t)AH->highestDumpId + 1, nullptr);
    std::map<DumpId, std::string> schemaOf;
    for (TocEntry *te = AH->toc->next; te != AH->toc; te = te->next) {
        if (te->dumpId >= 1 && te->dumpId <= AH->highestDumpId)
            rights->byDumpId[te->dumpId] = te;
        if (kindIs(te, "SCHEMA")) {
            rights->schemas[te->tag].granted[te->owner] = RIGHTS_ALL;
            schemaOf[te->dumpId] = te->tag;
        }
    }
    if (ropt->skipPrivileges)
        return;
    /* A schema's privilege entry has no schema and depends on the schema
     * alone. */
    for (TocEntry *te = AH->toc->next; te != AH->toc; te = te->next) {
        if (!kindIs(te, "ACL") || te->schema != nullptr || te->depCount != 1 ||
            !(_tocEntryRequired(te, ropt, true) & NEED_SCHEMA))
            continue;
        auto schema = schemaOf.find(te->deps[0]);
        if (schema != schemaOf.end())
            applySchemaPrivileges(rights->schemas[schema->second], schema->second.c_str(),
                                  te->createText);
    }
}

/* Whether `role` holds the rights of `other` (a member that inherits
 * them); only a restore into a database can tell. */
bool inheritsRightsOf(ArchiveHandle *AH, OwnerRights *rights, const std::string &role,
                      const std::string &other)
{
    if (!RestoringToDB(AH))
        return false;
    auto key = std::make_pair(role, other);
    auto known = rights->inherits.find(key);
    if (known != rights->inherits.end())
        return known->second;
    ScopedBuffer q;
    appendWZExpBufferStr(q, "SELECT zq_catalog.zq_has_role(");
    appendStringLiteral(q, role.c_str(), true);
    appendWZExpBufferStr(q, ", ");
    appendStringLiteral(q, other.c_str(), true);
    appendWZExpBufferStr(q, ", 'USAGE')");
    if (WZExpBufferBroken(q))
        die_horribly(AH, "archiver", "out of memory\n");
    /* A role the database does not know holds nothing. */
    WZresult *res = WZexec(AH->connection, q->data);
    bool holds = res != nullptr && WZresultStatus(res) == WZRES_TUPLES_OK && WZntuples(res) == 1 &&
                 strcmp(WZgetvalue(res, 0, 0), "t") == 0;
    WZclear(res);
    rights->inherits[key] = holds;
    return holds;
}

/* Whether the archive shows `role` holding all of `wanted` on the schema. */
bool holdsOnSchema(ArchiveHandle *AH, const char *role, const char *name, unsigned wanted)
{
    if (AH->ownerRights == nullptr) {
        AH->ownerRights = new OwnerRights;
        fillOwnerRights(AH, AH->ownerRights);
    }
    OwnerRights *rights = AH->ownerRights;
    auto schema = rights->schemas.find(name);
    if (schema == rights->schemas.end())
        return false;
    unsigned held = 0;
    for (const auto &[grantee, granted] : schema->second.granted) {
        if ((granted & wanted & ~held) == 0)
            continue;
        if (grantee == role || grantee.empty() || inheritsRightsOf(AH, rights, role, grantee))
            held |= granted;
    }
    return (held & wanted) == wanted;
}

/* Whether the entry's owner may make it: USAGE and CREATE on its schema,
 * USAGE on the schemas of the entries it depends on. */
bool ownerMayMake(ArchiveHandle *AH, const TocEntry *te)
{
    if (te->schema == nullptr || te->schema[0] == '\0')
        return true;
    if (!holdsOnSchema(AH, te->owner, te->schema, RIGHTS_ALL))
        return false;
    const std::vector<const TocEntry *> &byId = AH->ownerRights->byDumpId;
    for (int i = 0; i < te->depCount; i++) {
        if (te->deps[i] < 1 || (size_t)te->deps[i] >= byId.size() || byId[te->deps[i]] == nullptr)
            continue;
        const char *other = byId[te->deps[i]]->schema;
        if (other != nullptr && other[0] != '\0' && strcmp(other, te->schema) != 0 &&
            !holdsOnSchema(AH, te->owner, other, RIGHT_USAGE))
            return false;
    }
    return true;
}

/* Whether the function entry's language is one that only a superuser may
 * make functions in: the built-in c and internal, or a language of the
 * archive made without TRUSTED.  A language the archive does not hold is
 * taken as trusted. */
bool inUntrustedLanguage(ArchiveHandle *AH, const TocEntry *te)
{
    /* zq_export ends the definition with "\n    LANGUAGE name" and the
     * function's attributes: the last such line is past the body. */
    static const char marker[] = "\n    LANGUAGE ";
    const char *at = nullptr;
    for (const char *p = strstr(te->createText, marker); p != nullptr; p = strstr(p + 1, marker))
        at = p;
    if (at == nullptr)
        return false;
    at += strlen(marker);
    std::string name;
    if (*at == '"') {
        for (at++; *at != '\0' && !(at[0] == '"' && at[1] != '"'); at++) {
            name += *at;
            if (*at == '"')
                at++;
        }
    } else {
        name.assign(at, strcspn(at, " ;\n"));
    }
    if (name == "c" || name == "internal")
        return true;
    for (TocEntry *lang = AH->toc->next; lang != AH->toc; lang = lang->next)
        if (kindIs(lang, "PROCEDURAL LANGUAGE") && name == lang->tag)
            return strncmp(lang->createText, "CREATE TRUSTED ", 15) != 0;
    return false;
}

/* Whether the table entry inherits from a table of another owner, which
 * only that table's owner (or a superuser) may do. */
bool inheritsFromOthers(ArchiveHandle *AH, const TocEntry *te)
{
    if (strstr(te->createText, "\nINHERITS (") == nullptr)
        return false;
    for (int i = 0; i < te->depCount; i++) {
        const TocEntry *parent = getTocEntryByDumpId(AH, te->deps[i]);
        if (parent != nullptr && kindIs(parent, "TABLE") && strcmp(parent->owner, te->owner) != 0)
            return true;
    }
    return false;
}

} // namespace

bool ownedByAlter(const char *kind)
{
    static const char *const kinds[] = {"AGGREGATE", "CONVERSION", "DATABASE",       "DOMAIN",
                                        "FUNCTION",  "OPERATOR",   "OPERATOR CLASS", "SCHEMA",
                                        "TABLE",     "TYPE",       "VIEW",           "SEQUENCE"};
    for (const char *k : kinds)
        if (strcmp(kind, k) == 0)
            return true;
    return false;
}

SessionOwnership sessionOwnership(ArchiveHandle *AH, const TocEntry *te)
{
    /* Privileges are granted by the object's owner where it can find the
     * object; a superuser's grants are recorded as the owner's. */
    if (kindIs(te, "ACL"))
        return te->schema == nullptr || te->schema[0] == '\0' ||
                       holdsOnSchema(AH, te->owner, te->schema, RIGHT_USAGE)
                   ? SessionOwnership::OwnerSession
                   : SessionOwnership::RestoringUser;
    if (!ownedByAlter(te->kind))
        return SessionOwnership::RestoringUser;
    if (kindIs(te, "SCHEMA") || kindIs(te, "DATABASE") || kindIs(te, "OPERATOR CLASS") ||
        (kindIs(te, "FUNCTION") && inUntrustedLanguage(AH, te)) ||
        (kindIs(te, "TABLE") && ((te->tablespace != nullptr && te->tablespace[0] != '\0') ||
                                 inheritsFromOthers(AH, te))) ||
        !ownerMayMake(AH, te))
        return SessionOwnership::OwnerTo;
    return SessionOwnership::OwnerSession;
}

void releaseOwnerRights(ArchiveHandle *AH)
{
    delete AH->ownerRights;
    AH->ownerRights = nullptr;
}
