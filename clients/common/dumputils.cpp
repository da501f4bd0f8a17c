/*
 * Quoting and privilege helpers (see dumputils.h).  fmtId consults the
 * keyword table shared with the server's scanner, so every word the
 * grammar reserves in any way is quoted.  Texts are walked character by
 * character (port/zq_mbtext.h): a quote, backslash or control character
 * is special only as a character of its own, never as the later byte of a
 * multibyte one.
 */
#include "clients/common/dumputils.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "port/keywords.h"
#include "port/zq_encnames.h"
#include "port/typed_alloc.h"
#include "port/zq_mbtext.h"

namespace
{

int quotingEncodingId = 0; /* SQL_ASCII */

void defaultQuotingFailure(const char *message)
{
    fprintf(stderr, "%s\n", message);
    exit(EXIT_FAILURE);
}

/* The length of the valid character at p of a NUL-terminated text, else
 * -1.  The rule is shown no more than the longest character of the rest:
 * a scan that measured the whole rest at every character would read a
 * text of n bytes n times over. */
int verifiedCharLength(const char *p)
{
    return quoting_verify_char(quotingEncodingId, p, strnlen(p, ZQ_MB_LONGEST));
}

/* Refuses the whole text unless it is valid, before anything of it is
 * written. */
void checkText(const char *text)
{
    for (const char *p = text; *p != '\0'; p += checkedCharLength(p)) {
    }
}

bool isLowerIdentStart(char c)
{
    return (c >= 'a' && c <= 'z') || c == '_';
}

bool isLowerIdentChar(char c)
{
    return isLowerIdentStart(c) || (c >= '0' && c <= '9');
}

/* Whether c is a control character that the literal must escape. */
bool mustEscape(unsigned char c, bool escape_all)
{
    return c < 32 && (escape_all || c < 9 || c > 13);
}

/* Appends the character at input; returns the position after it. */
const char *copyChar(WZExpBuffer output, const char *input)
{
    int len = checkedCharLength(input);
    appendBinaryWZExpBuffer(output, input, (size_t)len);
    return input + len;
}

/* Copies a user name (maybe in double quotes, "" inside for one quote)
 * up to '=' or the end; returns where it stopped. */
const char *copyAclUserName(WZExpBuffer output, const char *input)
{
    resetWZExpBuffer(output);
    while (*input != '\0' && *input != '=') {
        if (*input != '"') {
            input = copyChar(output, input);
            continue;
        }
        input++;
        while (!(*input == '"' && input[1] != '"')) {
            if (*input == '\0')
                return input; /* unterminated quote: the caller sees no '=' */
            if (*input == '"' && input[1] == '"')
                input++;
            input = copyChar(output, input);
        }
        input++;
    }
    return input;
}

void addAcl(WZExpBuffer aclbuf, const char *keyword)
{
    if (aclbuf->len > 0)
        appendWZExpBufferChar(aclbuf, ',');
    appendWZExpBufferStr(aclbuf, keyword);
}

struct Privilege {
    char letter;
    const char *keyword;
};

void freeBuffers(WZExpBuffer *bufs, int n)
{
    for (int i = 0; i < n; i++)
        destroyWZExpBuffer(bufs[i]);
}

/* Appends "PUBLIC", "GROUP name" or the quoted name of a grantee. */
void appendGrantee(WZExpBuffer sql, const char *grantee)
{
    if (grantee[0] == '\0')
        appendWZExpBufferStr(sql, "PUBLIC");
    else if (strncmp(grantee, "group ", 6) == 0)
        appendWZExpBuffer(sql, "GROUP %s", fmtId(grantee + 6));
    else
        appendWZExpBufferStr(sql, fmtId(grantee));
}

/* Splits the elements of an array literal, from just after its '{', into
 * items, their texts copied one after another into strings; the number of
 * elements, or -1 when the text is no one-dimensional array literal. */
int splitArrayElements(const char *text, char **items, char *strings)
{
    int n = 0;
    while (*text != '}') {
        if (*text == '\0')
            return -1;
        items[n++] = strings;
        bool inquote = false;
        while (inquote || (*text != '}' && *text != ',')) {
            if (*text == '"') {
                inquote = !inquote;
                text++;
                continue;
            }
            if (inquote && *text == '\\')
                text++;
            /* A whole character (the end of the text is none): a later
             * byte of it is no quote, backslash or delimiter. */
            int len = verifiedCharLength(text);
            if (len < 0)
                return -1;
            memcpy(strings, text, (size_t)len);
            strings += len;
            text += len;
        }
        *strings++ = '\0';
        if (*text == ',')
            text++;
    }
    return text[1] == '\0' ? n : -1;
}

} // namespace

void (*quoting_failure_hook)(const char *message) = defaultQuotingFailure;

int (*quoting_verify_char)(int encoding, const char *s, size_t len) = zq_mb_verify_char;

int checkedCharLength(const char *p)
{
    int len = verifiedCharLength(p);
    if (len < 0) {
        char msg[ZQ_MB_MESSAGE_SIZE];
        zq_mb_invalid_message(quotingEncodingId, p, strnlen(p, ZQ_MB_LONGEST), msg);
        quoting_failure_hook(msg);
        exit(EXIT_FAILURE); /* the hook must not return */
    }
    return len;
}

void setQuotingEncoding(int encoding)
{
    quotingEncodingId = encoding;
}

int quotingEncoding(void)
{
    return quotingEncodingId;
}

const char *fmtId(const char *rawid)
{
    static WZExpBuffer id_return = nullptr;
    /* Checked before anything is allocated: a refusal may unwind (the
     * failure hook of tests and fuzzing harnesses throws). */
    checkText(rawid);
    /* Built in a new buffer, so rawid may be the previous result. */
    WZExpBuffer result = createWZExpBuffer();
    if (result == nullptr) {
        fprintf(stderr, "out of memory\n");
        exit(EXIT_FAILURE);
    }
    bool need_quotes = !isLowerIdentStart(rawid[0]);
    for (const char *p = rawid; *p != '\0' && !need_quotes; p++)
        if (!isLowerIdentChar(*p))
            need_quotes = true;
    if (!need_quotes && ScanKeywordLookup(rawid) != nullptr)
        need_quotes = true;

    if (!need_quotes)
        appendWZExpBufferStr(result, rawid);
    else
        appendQuotedIdentifier(result, rawid);
    destroyWZExpBuffer(id_return);
    id_return = result;
    return id_return->data;
}

void appendQuotedIdentifier(WZExpBuffer buf, const char *identifier)
{
    checkText(identifier);
    appendWZExpBufferChar(buf, '"');
    for (const char *p = identifier; *p != '\0'; p++) {
        if (*p == '"')
            appendWZExpBufferChar(buf, '"');
        appendWZExpBufferChar(buf, *p);
    }
    appendWZExpBufferChar(buf, '"');
}

void appendStringLiteral(WZExpBuffer buf, const char *str, bool escape_all)
{
    checkText(str);
    for (const char *p = str; *p != '\0'; p += checkedCharLength(p))
        if (*p == '\\' || mustEscape((unsigned char)*p, escape_all)) {
            appendWZExpBufferChar(buf, 'E');
            break;
        }
    appendWZExpBufferChar(buf, '\'');
    for (const char *p = str; *p != '\0';) {
        int len = checkedCharLength(p);
        unsigned char c = (unsigned char)*p;
        if (len > 1) {
            appendBinaryWZExpBuffer(buf, p, (size_t)len);
        } else if (c == '\'' || c == '\\') {
            appendWZExpBufferChar(buf, (char)c);
            appendWZExpBufferChar(buf, (char)c);
        } else if (mustEscape(c, escape_all)) {
            appendWZExpBuffer(buf, "\\%03o", c);
        } else {
            appendWZExpBufferChar(buf, (char)c);
        }
        p += len;
    }
    appendWZExpBufferChar(buf, '\'');
}

void appendStringLiteralDQ(WZExpBuffer buf, const char *str, const char *dqprefix)
{
    static const char suffixes[] = "_XXXXXXX";
    /* The body is copied as it is; its reader steps over its characters
     * looking for the delimiter, so a broken one could swallow it. */
    checkText(str);
    WZExpBuffer delim = createWZExpBuffer();
    if (delim == nullptr) {
        fprintf(stderr, "out of memory\n");
        exit(EXIT_FAILURE);
    }
    appendWZExpBufferChar(delim, '$');
    if (dqprefix != nullptr)
        appendWZExpBufferStr(delim, dqprefix);
    int nextchar = 0;
    /* A byte-wise search finds every place a reader could see the
     * delimiter, and some more. */
    while (strstr(str, delim->data) != nullptr) {
        appendWZExpBufferChar(delim, suffixes[nextchar++]);
        nextchar %= (int)(sizeof suffixes - 1);
    }
    appendWZExpBufferChar(delim, '$');
    appendWZExpBufferStr(buf, delim->data);
    appendWZExpBufferStr(buf, str);
    appendWZExpBufferStr(buf, delim->data);
    destroyWZExpBuffer(delim);
}

void appendStringLiteralDQOpt(WZExpBuffer buf, const char *str, bool escape_all,
                              const char *dqprefix)
{
    bool special = false;
    for (const char *p = str; *p != '\0' && !special; p += checkedCharLength(p))
        special = *p == '\'' || *p == '\\';
    if (special)
        appendStringLiteralDQ(buf, str, dqprefix);
    else
        appendStringLiteral(buf, str, escape_all);
}

int parse_version(const char *versionString)
{
    int vmaj, vmin, vrev;
    int cnt = sscanf(versionString, "%d.%d.%d", &vmaj, &vmin, &vrev);
    if (cnt < 2)
        return -1;
    if (cnt == 2)
        vrev = 0;
    return (100 * vmaj + vmin) * 100 + vrev;
}

bool parseZQArray(const char *atext, char ***itemarray, int *nitems)
{
    *itemarray = nullptr;
    *nitems = 0;
    size_t inputlen = strlen(atext);
    if (inputlen < 2 || atext[0] != '{' || atext[inputlen - 1] != '}')
        return false;
    /* At most one element per input character; texts are no longer than
     * the input. */
    char **items = malloc_sized<char *>(zq_size_mul(inputlen, sizeof(char *) + sizeof(char)));
    if (items == nullptr)
        return false;
    int n = splitArrayElements(atext + 1, items, (char *)(items + inputlen));
    if (n < 0) {
        free(items);
        return false;
    }
    *itemarray = items;
    *nitems = n;
    return true;
}

void appendDumpEncodingRefusal(WZExpBuffer buf, const char *progname, const char *dbname,
                               int databaseEncoding, int encoding, const char *how)
{
    /* The side whose characters may hold ASCII bytes. */
    int holder = zq_mb_embeds_ascii(databaseEncoding) ? databaseEncoding : encoding;
    appendWZExpBuffer(buf,
                      "%s: database \"%s\" in %s cannot be dumped in %s: its text is checked "
                      "against no encoding, and %s characters may hold bytes that a restore would "
                      "read as quotes and backslashes\n",
                      progname, dbname, zq_encoding_to_char(databaseEncoding),
                      zq_encoding_to_char(encoding), zq_encoding_to_char(holder));
    appendWZExpBuffer(buf,
                      "%s: dump it in SQL_ASCII (%s), or convert the database to an encoding such "
                      "as UTF8 first\n",
                      progname, how);
}

bool parseAclItem(const char *item, const char *type, const char *name, int remoteVersion,
                  WZExpBuffer grantee, WZExpBuffer grantor, WZExpBuffer privs, WZExpBuffer privswgo)
{
    (void)name;
    static const Privilege tablePrivs[] = {{'a', "INSERT"}, {'r', "SELECT"}, {'R', "RULE"},
                                           {'w', "UPDATE"}, {'d', "DELETE"}, {'x', "REFERENCES"},
                                           {'t', "TRIGGER"}};
    static const Privilege oldTablePrivs[] = {
        {'a', "INSERT"}, {'r', "SELECT"}, {'R', "RULE"}, {'w', "UPDATE,DELETE"}};
    static const Privilege functionPrivs[] = {{'X', "EXECUTE"}};
    static const Privilege languagePrivs[] = {{'U', "USAGE"}};
    static const Privilege schemaPrivs[] = {{'C', "CREATE"}, {'U', "USAGE"}};
    static const Privilege databasePrivs[] = {{'C', "CREATE"}, {'T', "TEMPORARY"}};
    static const Privilege tablespacePrivs[] = {{'C', "CREATE"}};

    const Privilege *list;
    size_t count;
#define USE_LIST(l) (list = (l), count = sizeof(l) / sizeof((l)[0]))
    if (strcmp(type, "TABLE") == 0) {
        if (remoteVersion >= 70200)
            USE_LIST(tablePrivs);
        else
            USE_LIST(oldTablePrivs);
    } else if (strcmp(type, "FUNCTION") == 0)
        USE_LIST(functionPrivs);
    else if (strcmp(type, "LANGUAGE") == 0)
        USE_LIST(languagePrivs);
    else if (strcmp(type, "SCHEMA") == 0)
        USE_LIST(schemaPrivs);
    else if (strcmp(type, "DATABASE") == 0)
        USE_LIST(databasePrivs);
    else if (strcmp(type, "TABLESPACE") == 0)
        USE_LIST(tablespacePrivs);
    else
        abort(); /* callers pass only the six types above */
#undef USE_LIST

    char *buf = strdup(item);
    if (buf == nullptr)
        return false;
    /* The grantee runs up to '='. */
    char *eqpos = const_cast<char *>(copyAclUserName(grantee, buf));
    if (*eqpos != '=') {
        free(buf);
        return false;
    }
    /* The grantor, when present, follows '/' and ends the item. */
    char *slpos = strchr(eqpos + 1, '/');
    if (slpos != nullptr) {
        *slpos++ = '\0';
        const char *end = copyAclUserName(grantor, slpos);
        if (*end != '\0') {
            free(buf);
            return false;
        }
    } else {
        resetWZExpBuffer(grantor);
    }

    resetWZExpBuffer(privs);
    resetWZExpBuffer(privswgo);
    bool all_with_go = true, all_without_go = true;
    for (size_t i = 0; i < count; i++) {
        const char *pos = strchr(eqpos + 1, list[i].letter);
        if (pos == nullptr) {
            all_with_go = all_without_go = false;
        } else if (pos[1] == '*') {
            addAcl(privswgo, list[i].keyword);
            all_without_go = false;
        } else {
            addAcl(privs, list[i].keyword);
            all_with_go = false;
        }
    }
    if (all_with_go) {
        resetWZExpBuffer(privs);
        printfWZExpBuffer(privswgo, "ALL");
    } else if (all_without_go) {
        resetWZExpBuffer(privswgo);
        printfWZExpBuffer(privs, "ALL");
    }
    free(buf);
    return true;
}

bool buildACLCommands(const char *name, const char *type, const char *acls, const char *owner,
                      int remoteVersion, WZExpBuffer sql)
{
    if (acls[0] == '\0')
        return true;
    char **aclitems;
    int naclitems;
    if (!parseZQArray(acls, &aclitems, &naclitems))
        return false;

    /* fmtId below reuses its buffer: keep copies of what may live there. */
    char *objname = strdup(name);
    char *ownername = owner != nullptr ? strdup(owner) : nullptr;
    WZExpBuffer bufs[6];
    for (auto &b : bufs)
        b = createWZExpBuffer();
    WZExpBuffer grantee = bufs[0], grantor = bufs[1], privs = bufs[2], privswgo = bufs[3];
    WZExpBuffer firstsql = bufs[4], secondsql = bufs[5];
    bool ok = objname != nullptr && (owner == nullptr || ownername != nullptr);
    owner = ownername;
    for (auto &b : bufs)
        ok = ok && b != nullptr;

    bool found_owner_privs = false;
    if (ok)
        appendWZExpBuffer(firstsql, "REVOKE ALL ON %s %s FROM PUBLIC;\n", type, objname);
    for (int i = 0; ok && i < naclitems; i++) {
        if (!parseAclItem(aclitems[i], type, objname, remoteVersion, grantee, grantor, privs,
                          privswgo)) {
            ok = false;
            break;
        }
        if (grantor->len == 0 && owner != nullptr)
            printfWZExpBuffer(grantor, "%s", owner);
        if (privs->len == 0 && privswgo->len == 0)
            continue;
        if (owner != nullptr && strcmp(grantee->data, owner) == 0 &&
            strcmp(grantor->data, owner) == 0) {
            found_owner_privs = true;
            /* The owner's default is ALL with grant option (ALL alone on
             * servers before 7.4); anything else is spelled out. */
            const char *dflt = remoteVersion >= 70400 ? privswgo->data : privs->data;
            if (strcmp(dflt, "ALL") != 0) {
                appendWZExpBuffer(firstsql, "REVOKE ALL ON %s %s FROM %s;\n", type, objname,
                                  fmtId(grantee->data));
                if (privs->len > 0)
                    appendWZExpBuffer(firstsql, "GRANT %s ON %s %s TO %s;\n", privs->data, type,
                                      objname, fmtId(grantee->data));
                if (privswgo->len > 0)
                    appendWZExpBuffer(firstsql, "GRANT %s ON %s %s TO %s WITH GRANT OPTION;\n",
                                      privswgo->data, type, objname, fmtId(grantee->data));
            }
            continue;
        }
        /* Anyone else starts from no privileges; grants made by another
         * role are made as that role. */
        bool otherGrantor =
            grantor->len > 0 && (owner == nullptr || strcmp(owner, grantor->data) != 0);
        if (otherGrantor)
            appendWZExpBuffer(secondsql, "SET SESSION AUTHORIZATION %s;\n", fmtId(grantor->data));
        if (privs->len > 0) {
            appendWZExpBuffer(secondsql, "GRANT %s ON %s %s TO ", privs->data, type, objname);
            appendGrantee(secondsql, grantee->data);
            appendWZExpBufferStr(secondsql, ";\n");
        }
        if (privswgo->len > 0) {
            appendWZExpBuffer(secondsql, "GRANT %s ON %s %s TO ", privswgo->data, type, objname);
            appendGrantee(secondsql, grantee->data);
            appendWZExpBufferStr(secondsql, " WITH GRANT OPTION;\n");
        }
        if (otherGrantor)
            appendWZExpBufferStr(secondsql, "RESET SESSION AUTHORIZATION;\n");
    }
    if (ok && owner != nullptr && !found_owner_privs)
        appendWZExpBuffer(firstsql, "REVOKE ALL ON %s %s FROM %s;\n", type, objname, fmtId(owner));
    if (ok) {
        appendWZExpBufferStr(sql, firstsql->data);
        appendWZExpBufferStr(sql, secondsql->data);
    }
    freeBuffers(bufs, 6);
    free(objname);
    free(ownername);
    free(aclitems);
    return ok;
}
