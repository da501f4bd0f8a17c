/*
 * Name patterns of the describe commands (see describe.h).
 *
 * A pattern becomes anchored regular expressions inside single-quoted
 * literals: "'^name$'" for the object and, when it has a dot, one for the
 * schema.  The user's text never leaves those literals: quotes and
 * backslashes are doubled and characters are copied whole in the
 * connection's encoding (literal.h), so a pattern can only ever select
 * objects.  Regular-expression characters the user means literally (inside
 * double quotes, or everywhere with force_escape) get a backslash of their
 * own, written doubled because the literal halves it.
 */
#include <cstring>

#include "clients/zqsh/describe.h"
#include "clients/zqsh/literal.h"
#include "clients/zqsh/settings.h"

namespace
{

const char REGEX_SPECIALS[] = "|*+?()[]{}.^$\\";

/* Appends the introducer of the next condition. */
void where_and(WZExpBuffer buf, bool *have_where)
{
    appendWZExpBufferStr(buf, *have_where ? "      AND " : "WHERE ");
    *have_where = true;
}

/* Ends a regular expression with "$" unless it ends in ".*" (which needs
 * no anchor); false when nothing is left to match. */
bool anchor_end(WZExpBuffer re)
{
    appendWZExpBufferChar(re, '$');
    if (re->len >= 3 && strcmp(re->data + re->len - 3, ".*$") == 0) {
        re->len -= 3;
        re->data[re->len] = '\0';
    }
    return re->len > 0;
}

/* Appends one character of the pattern taken literally; returns its
 * length in bytes (broken characters are skipped). */
size_t append_literal_char(WZExpBuffer re, const char *cp, bool escape_regex)
{
    int len = literal_char_length(cp, pset.encoding);
    if (len == 0)
        return 1;
    if (escape_regex && strchr(REGEX_SPECIALS, *cp) != nullptr)
        appendWZExpBufferStr(re, "\\\\");
    if (*cp == '\'' || *cp == '\\')
        appendWZExpBufferChar(re, *cp);
    appendBinaryWZExpBuffer(re, cp, (size_t)len);
    return (size_t)len;
}

/* Splits the pattern into the regular expressions of schema and name;
 * returns whether it had a dot. */
bool pattern_to_regexes(const char *pattern, bool force_escape, WZExpBuffer schemabuf,
                        WZExpBuffer namebuf)
{
    bool inquotes = false;
    bool have_dot = false;
    const char *cp = pattern;
    while (*cp != '\0') {
        char ch = *cp;
        if (ch == '"') {
            if (inquotes && cp[1] == '"') {
                appendWZExpBufferChar(namebuf, '"');
                cp++;
            } else {
                inquotes = !inquotes;
            }
            cp++;
        } else if (!inquotes && ch >= 'A' && ch <= 'Z') {
            appendWZExpBufferChar(namebuf, (char)(ch - 'A' + 'a'));
            cp++;
        } else if (!inquotes && ch == '*') {
            appendWZExpBufferStr(namebuf, ".*");
            cp++;
        } else if (!inquotes && ch == '?') {
            appendWZExpBufferChar(namebuf, '.');
            cp++;
        } else if (!inquotes && ch == '.') {
            resetWZExpBuffer(schemabuf);
            appendWZExpBufferStr(schemabuf, namebuf->data);
            resetWZExpBuffer(namebuf);
            have_dot = true;
            cp++;
        } else {
            cp += append_literal_char(namebuf, cp, inquotes || force_escape);
        }
    }
    return have_dot;
}

} // namespace

bool processNamePattern(WZExpBuffer buf, const char *pattern, bool have_where, bool force_escape,
                        const char *schemavar, const char *namevar, const char *altnamevar,
                        const char *visibilityrule)
{
    if (pattern == nullptr) {
        if (visibilityrule != nullptr) {
            where_and(buf, &have_where);
            appendWZExpBuffer(buf, "%s\n", visibilityrule);
        }
        return have_where;
    }

    WZExpBuffer schemabuf = createWZExpBuffer();
    WZExpBuffer namebuf = createWZExpBuffer();
    bool have_dot = pattern_to_regexes(pattern, force_escape, schemabuf, namebuf);

    if (namebuf->len > 0 && anchor_end(namebuf)) {
        where_and(buf, &have_where);
        if (altnamevar != nullptr)
            appendWZExpBuffer(buf, "(%s ~ '^%s'\n        OR %s ~ '^%s')\n", namevar, namebuf->data,
                              altnamevar, namebuf->data);
        else
            appendWZExpBuffer(buf, "%s ~ '^%s'\n", namevar, namebuf->data);
    }

    if (have_dot) {
        if (schemabuf->len > 0 && anchor_end(schemabuf) && schemavar != nullptr) {
            where_and(buf, &have_where);
            appendWZExpBuffer(buf, "%s ~ '^%s'\n", schemavar, schemabuf->data);
        }
    } else if (visibilityrule != nullptr) {
        where_and(buf, &have_where);
        appendWZExpBuffer(buf, "%s\n", visibilityrule);
    }

    destroyWZExpBuffer(schemabuf);
    destroyWZExpBuffer(namebuf);
    return have_where;
}
