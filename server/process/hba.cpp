/*
 * The access file, the ident map and the flat role and database files
 * (see hba.h).
 *
 * One tokenizer reads all four files.  A token is a run of characters up to
 * a blank (space, tab, carriage return) or comma outside double quotes; a
 * comma stays on its token, which tells the field reader that another token
 * of the same field follows; "#" outside quotes starts a comment; "" inside
 * quotes is one double quote.  An unquoted all, sameuser, samegroup or
 * samerole gets a newline appended (the keyword marker): no token can hold
 * a newline otherwise, so a quoted "all" stays a plain name.  A field is
 * one token or several joined by commas; "@file" in a field is replaced by
 * every token of that file (includes nest at most MAX_INCLUDE_DEPTH deep).
 *
 * Each file's parsed contents live in a memory context of their own under
 * TopMemoryContext: a reload parses into a new context and replaces the old
 * one only when the new contents are usable, so rules in force are never
 * half replaced.  The access rules are checked completely when they are
 * loaded (syntax, addresses, methods), so matching a connection cannot meet
 * an error.
 */
#include "server/process/hba.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "port/path.h"
#include "port/zq_sort.h"
#include "server/foundation/elog.h"
#include "server/init/flatfiles.h"
#include "server/foundation/guc.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc.h"
#include "server/foundation/stringinfo.h"
#include "server/nodes/list.h"
#include "server/process/ip.h"
#include "server/process/libzq_be.h"
#include "server/storage/file/fd.h"

namespace zq_hba
{

namespace
{

/* Deepest nesting of "@" includes. */
constexpr int MAX_INCLUDE_DEPTH = 10;
// Longest user name kept, not counting the terminating NUL; buffers that receive one are declared
// one byte longer.
constexpr int IDENT_USERNAME_MAX = 512;
// Kept as text because it is passed as the service argument of zq_getaddrinfo_all and printed with
// %s. It is the well-known port of the ident protocol.
constexpr const char *IDENT_PORT = "113";

/* Connection kinds of an access rule. */
enum class ConnType { Local, Host, HostSSL, HostNoSSL };

/* One parsed line of the access file. */
struct HbaRule {
    // Kept so that syntax errors found while parsing can name the line.
    int linenum;
    ConnType conntype;
    char *database; /* the field: comma-separated items */
    char *role;
    // Both addresses stay zeroed in a Local rule, which has no address field; rule_matches does
    // not look at them for that kind.
    struct sockaddr_storage addr; /* host rules */
    struct sockaddr_storage mask;
    AuthMethod method;
    // The one optional field after the method. For ident it is the map name that authident hands
    // to check_ident_usermap.
    char *auth_argument; /* or null */
};

/* The rules in force (null until loaded). */
MemoryContext hba_context = nullptr;
// Array in file order, allocated inside hba_context together with the strings its rules point to.
// Deleting that context frees all of it, so the pointer and the count must be replaced along with
// the context.
HbaRule *hba_rules = nullptr;
int hba_nrules = 0;

// The two lists run in parallel: the nth number is the line on which the nth entry stands. Both
// live in ident_context.
MemoryContext ident_context = nullptr;
List *ident_lines = nullptr;
List *ident_line_nums = nullptr;

// role_sorted holds the same line pointers as role_lines, ordered by role name for the binary
// search in get_role_line. A role_length of 0 goes with a null role_sorted, so the length has to
// be tested before the array is used.
MemoryContext role_context = nullptr;
List *role_lines = nullptr;
List **role_sorted = nullptr;
int role_length = 0;

// Newline is left out because it ends a line and must be seen by the tokenizer. Counting carriage
// return as a blank makes files with CR LF line ends read like those with plain LF.
bool is_blank(int c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

/* An unquoted keyword gets the marker (see the top of the file). */
void mark_keyword(char *buf)
{
    // The marker is appended in place, so the buffer needs one byte beyond the text and its NUL;
    // next_token reserves it.
    static const char *const keywords[] = {"all", "sameuser", "samegroup", "samerole"};
    for (const char *kw : keywords) {
        if (strcmp(buf, kw) == 0) {
            strcat(buf, "\n");
            return;
        }
    }
}

/* Whether a field item is a marked keyword. */
bool is_keyword(const char *item, const char *kw)
{
    size_t len = strlen(kw);
    // The tests run in this order to stay inside the string: item[len] is read only after the
    // first len characters matched, and item[len + 1] only after a newline was found. "all\n"
    // passes for all; "all" and "allow" do not.
    return strncmp(item, kw, len) == 0 && item[len] == '\n' && item[len + 1] == '\0';
}

} // namespace

namespace
{

/* One token of a file (see hba.cpp); false at the end of a line. */
bool next_token(FILE *fp, char *buf, int bufsz)
{
    Assert(bufsz >= 4);
    int c;
    char *start = buf;
    char *end = buf + (bufsz - 2); /* room for the keyword marker and the NUL */
    bool in_quote = false;
    bool was_quote = false;
    bool saw_quote = false;

    // Commas are skipped here along with blanks, so a comma joins two tokens only when it directly
    // follows the first. "a,b" and "a, b" are one field, while "a ,b" is two.
    while ((c = getc(fp)) != EOF && (is_blank(c) || c == ','))
        ;
    // The newline is consumed here and not pushed back, so a line end is reported exactly once and
    // the next call starts on the following line.
    if (c == EOF || c == '\n') {
        *buf = '\0';
        return false;
    }

    // A blank inside quotes belongs to the token, but a newline ends it even there. That is what
    // keeps newlines out of token text and lets one serve as the keyword marker.
    while (c != EOF && c != '\n' && (!is_blank(c) || in_quote)) {
        if (c == '#' && !in_quote) {
            while ((c = getc(fp)) != EOF && c != '\n')
                ;
            /* A comment alone ends the line here (its newline consumed). */
            if (buf == start && !saw_quote) {
                *buf = '\0';
                return false;
            }
            // A token came before the comment, so that token is returned first. c now holds the
            // newline, which is pushed back below and makes the next call report the end of the
            // line.
            break;
        }
        if (buf >= end) {
            *buf = '\0';
            ereport(LOG, (errcode(ERRCODE_CONFIG_FILE_ERROR),
                          errmsg("authentication file token too long, skipping: \"%s\"", start)));
            /* The rest of the line goes; its newline ends the line. */
            while ((c = getc(fp)) != EOF && c != '\n')
                ;
            break;
        }
        // A quote is dropped unless was_quote says the character before it was a quote that closed
        // a quoted part. For "a""b" the second quote closes and sets was_quote, the third is
        // therefore stored and reopens, and the token is a"b. The test must come before the flags
        // are updated below.
        if (c != '"' || was_quote)
            *buf++ = (char)c;
        /* A comma outside quotes ends the token and stays on it. */
        if (!in_quote && c == ',') {
            // Reads one character ahead so that the push-back below returns the character after
            // the comma, not the comma itself.
            c = getc(fp);
            break;
        }
        if (in_quote && c == '"')
            was_quote = !was_quote;
        else
            was_quote = false;
        if (c == '"') {
            in_quote = !in_quote;
            saw_quote = true;
        }
        c = getc(fp);
    }
    // Gives back the character that ended the token. When it is a newline, the next call finds it
    // first and returns false, which is how the caller learns that the line is over.
    if (c != EOF)
        ungetc(c, fp);
    *buf = '\0';
    // Quotes around any part of the token turn the keyword meaning off.
    if (!saw_quote)
        mark_keyword(start);
    // A quoted empty string is a real token although the buffer is empty, so an empty buffer alone
    // does not mean the end of the line.
    return saw_quote || buf != start;
}

// Declared ahead because it and next_token_expand call each other: a field may include a file,
// whose fields may include further files.
List *tokenize_inc_file(const char *outer_filename, const char *inc_filename, int depth);

/* One field of the line (see the top of the file), newly allocated; null at
 * the end of the line. */
char *next_token_expand(const char *filename, FILE *file, int depth)
{
    // MAX_TOKEN bounds a single token only. The field grows in a StringInfo, so a long list or a
    // large include may exceed it.
    char buf[MAX_TOKEN];
    StringInfoData field;
    bool have_field = false;

    for (;;) {
        if (!next_token(file, buf, sizeof(buf)))
            break;
        size_t len = strlen(buf);
        // The comma left on the token by next_token means that the field goes on. It is cut off
        // here, and the separator is written again before the next token.
        bool trailing_comma = len > 0 && buf[len - 1] == ',';
        if (trailing_comma)
            buf[len - 1] = '\0';

        if (!have_field) {
            initStringInfo(&field);
            have_field = true;
        } else
            appendStringInfoChar(&field, ',');

        if (buf[0] == '@') {
            // The current file name goes along so that a relative include name is resolved against
            // the directory of the file that contains it.
            List *inc = tokenize_inc_file(filename, buf + 1, depth + 1);
            bool first = true;
            ListCell *lc;
            foreach (lc, inc) {
                if (!first)
                    appendStringInfoChar(&field, ',');
                appendStringInfoString(&field, static_cast<char *>(lfirst(lc)));
                first = false;
            }
            // The tokens were copied into the field, so the list and its strings can go.
            list_free_deep(inc);
        } else
            appendStringInfoString(&field, buf);

        if (!trailing_comma)
            break;
    }
    // The caller owns the string. It is allocated in the current memory context, which the load
    // functions set to the new file's context.
    return have_field ? field.data : nullptr;
}

/* The tokens of a whole file, in order (an unreadable or empty one: a
 * single blank token, which matches nothing). */
List *tokenize_inc_file(const char *outer_filename, const char *inc_filename, int depth)
{
    char *inc_fullname;
    if (inc_filename[0] == '/')
        inc_fullname = pstrdup(inc_filename);
    else {
        // Relative names are taken from the directory of the including file: "@admins" in
        // /etc/zq/access.conf opens /etc/zq/admins. The two extra bytes hold a separator and the
        // NUL.
        inc_fullname =
            static_cast<char *>(palloc(strlen(outer_filename) + strlen(inc_filename) + 2));
        strcpy(inc_fullname, outer_filename);
        get_parent_directory(inc_fullname);
        join_path_components(inc_fullname, inc_fullname, inc_filename);
        canonicalize_path(inc_fullname);
    }

    List *tokens = nullptr;
    // The top file has depth 0 and each include adds one, so depths 1 to 10 are read and 11 is
    // refused. This also stops a file that includes itself.
    if (depth > MAX_INCLUDE_DEPTH) {
        ereport(LOG, (errcode(ERRCODE_CONFIG_FILE_ERROR),
                      errmsg("could not open secondary authentication file \"@%s\" as \"%s\": "
                             "includes nested more than %d deep",
                             inc_filename, inc_fullname, MAX_INCLUDE_DEPTH)));
    } else {
        FILE *inc_file = AllocateFile(inc_fullname, "r");
        if (inc_file == nullptr)
            ereport(LOG, (errcode_for_file_access(),
                          errmsg("could not open secondary authentication file \"@%s\" as \"%s\": "
                                 "%m",
                                 inc_filename, inc_fullname)));
        else {
            while (!feof(inc_file)) {
                char *field = next_token_expand(inc_fullname, inc_file, depth);
                // Null means the end of a line, not of the file. Line breaks carry no meaning in
                // an included file, so reading goes on until end of file.
                if (field == nullptr) {
                    if (feof(inc_file))
                        break;
                    continue;
                }
                tokens = lappend(tokens, field);
            }
            FreeFile(inc_file);
        }
    }
    pfree(inc_fullname);
    // Never returns an empty list, so the including field gets a blank item where the file's
    // tokens would have been and the fields after it keep their positions.
    if (tokens == nullptr)
        tokens = lappend(tokens, pstrdup(" "));
    return tokens;
}

// Groups fields into lines. Each entry of *lines is a list of field strings, and *line_nums gets
// one number per entry. Blank and comment-only lines add no entry but still advance the count, and
// no entry is ever an empty list.
void tokenize_file_at(const char *filename, FILE *file, List **lines, List **line_nums, int depth)
{
    *lines = *line_nums = nullptr;
    int line_number = 1;
    List *current_line = nullptr;
    while (!feof(file)) {
        char *field = next_token_expand(filename, file, depth);
        if (field == nullptr) {
            /* End of a line. */
            if (current_line != nullptr) {
                *lines = lappend(*lines, current_line);
                *line_nums = lappend_int(*line_nums, line_number);
                current_line = nullptr;
            }
            line_number++;
            continue;
        }
        current_line = lappend(current_line, field);
    }
    // A last line without a newline reaches end of file while its final token is read, so the loop
    // stops before seeing a line end; its fields are stored here.
    if (current_line != nullptr) {
        *lines = lappend(*lines, current_line);
        *line_nums = lappend_int(*line_nums, line_number);
    }
}

} // namespace

// The caller opens and closes the file. The lists and strings are allocated in the current memory
// context, so the caller must switch to the one that should own them first.
void tokenize_file(const char *filename, FILE *file, List **lines, List **line_nums)
{
    tokenize_file_at(filename, file, lines, line_nums, 0);
}

namespace
{

/* ---- Roles ---- */

int role_line_cmp(const void *a, const void *b)
{
    // zq_qsort passes pointers to the array elements, which are themselves List pointers, hence
    // the double indirection. The order is that of strcmp on the first field, the same comparison
    // get_role_line searches with.
    const List *la = *static_cast<List *const *>(a);
    const List *lb = *static_cast<List *const *>(b);
    return strcmp(static_cast<const char *>(linitial(la)), static_cast<const char *>(linitial(lb)));
}

// Reads only the line of the role itself and does not follow the groups to their own lines. A role
// counts as a member of itself, but only if it has a line: an unknown role is a member of nothing.
bool is_member(const char *role, const char *group)
{
    List *line = get_role_line(role);
    if (line == nullptr)
        return false;
    if (strcmp(role, group) == 0)
        return true;
    /* Fields 4 on name the roles it is a member of. */
    int fieldno = 0;
    ListCell *lc;
    foreach (lc, line) {
        // The count is raised before the test, so the first field is number 1. In a line "joe x y
        // staff dev", staff and dev are compared with the group, while x and y are not.
        if (++fieldno >= 4 && strcmp(static_cast<const char *>(lfirst(lc)), group) == 0)
            return true;
    }
    return false;
}

/* ---- Matching ---- */

/* Calls fn on each comma-separated item of a field until it answers true. */
template <typename Fn> bool any_item(const char *field, Fn fn)
{
    // strtok writes into its argument, so it works on a copy and the rule stays intact. It also
    // keeps hidden state between calls, so fn must not use strtok itself, and the item it receives
    // is valid only during the call. Empty items are skipped.
    char *copy = pstrdup(field);
    bool found = false;
    for (char *tok = strtok(copy, ","); tok != nullptr && !found; tok = strtok(nullptr, ","))
        found = fn(tok);
    pfree(copy);
    return found;
}

// The same-group keywords take the database name as a group name: with samerole, joe may enter
// database sales if he is a member of sales. sameuser needs the database and role names to be
// equal. Items without the marker are compared as plain names.
bool check_db(const char *dbname, const char *role, const char *field)
{
    return any_item(field, [&](const char *item) {
        if (is_keyword(item, "all"))
            return true;
        if (is_keyword(item, "sameuser"))
            return strcmp(dbname, role) == 0;
        if (is_keyword(item, "samegroup") || is_keyword(item, "samerole"))
            return is_member(role, dbname);
        return strcmp(item, dbname) == 0;
    });
}

// An item such as +staff accepts the members of staff, staff itself included when it has a role
// line; other items name one role or are the marked all.
bool check_role(const char *role, const char *field)
{
    return any_item(field, [&](const char *item) {
        if (item[0] == '+')
            return is_member(role, item + 1);
        return strcmp(item, role) == 0 || is_keyword(item, "all");
    });
}

/* ---- Parsing the access file ---- */

/* Reports a syntax error at the field (or at the end of the line). */
void hba_syntax_error(const char *token, int line_num)
{
    if (token != nullptr)
        ereport(LOG, (errcode(ERRCODE_CONFIG_FILE_ERROR),
                      errmsg("invalid entry in file \"%s\" at line %d, token \"%s\"", HbaFileName,
                             line_num, token)));
    else
        ereport(LOG,
                (errcode(ERRCODE_CONFIG_FILE_ERROR),
                 errmsg("missing field in file \"%s\" at end of line %d", HbaFileName, line_num)));
}

/* Walks the fields of one line. */
struct FieldCursor {
    // The next cell to hand out. It stays null once the line is used up, so calling next again
    // after the end is harmless and keeps returning null.
    ListCell *cell;
    const char *next()
    {
        if (cell == nullptr)
            return nullptr;
        const char *field = static_cast<const char *>(lfirst(cell));
        cell = lnext(cell);
        return field;
    }
};

/* The method field and its optional argument; false after a syntax error
 * (reported). */
bool parse_hba_auth(FieldCursor &fields, HbaRule *rule)
{
    static const struct {
        const char *name;
        AuthMethod method;
    } methods[] = {{"trust", uaTrust}, {"ident", uaIdent},   {"password", uaPassword},
                   {"krb5", uaKrb5},   {"reject", uaReject}, {"md5", uaMD5},
                   {"crypt", uaCrypt}};
    const char *token = fields.next();
    if (token == nullptr) {
        // A null token selects the "missing field" message instead of the one that quotes a token.
        hba_syntax_error(nullptr, rule->linenum);
        return false;
    }
    bool known = false;
    for (const auto &m : methods) {
        if (strcmp(token, m.name) == 0) {
            rule->method = m.method;
            known = true;
        }
    }
    if (!known) {
        hba_syntax_error(token, rule->linenum);
        return false;
    }
    // At most one argument may follow the method. A second one makes the whole line an error
    // instead of being ignored.
    const char *arg = fields.next();
    rule->auth_argument = arg != nullptr ? pstrdup(arg) : nullptr;
    const char *extra = fields.next();
    if (extra != nullptr) {
        hba_syntax_error(extra, rule->linenum);
        return false;
    }
    return true;
}

/* One address of the file (IPv4); false after a LOG report. */
bool parse_hba_address(const char *text, struct sockaddr_storage *out, int line_num, bool isMask)
{
    struct addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    // Only IPv4 is asked for, so host rules carry AF_INET addresses, and a client of another
    // family fails the family test in rule_matches.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo *res = nullptr;
    int ret = zq_getaddrinfo_all(text, nullptr, &hints, &res);
    if (ret != 0 || res == nullptr) {
        ereport(LOG, (errcode(ERRCODE_CONFIG_FILE_ERROR),
                      errmsg(isMask ? "invalid IP mask \"%s\" in file \"%s\" line %d: %s"
                                    : "invalid IP address \"%s\" in file \"%s\" line %d: %s",
                             text, HbaFileName, line_num, gai_strerror(ret))));
        if (res != nullptr)
            zq_freeaddrinfo_all(hints.ai_family, res);
        return false;
    }
    // The storage is larger than an IPv4 address; clearing it first leaves the bytes after the
    // copied part zero.
    memset(out, 0, sizeof(*out));
    memcpy(out, res->ai_addr, res->ai_addrlen);
    zq_freeaddrinfo_all(hints.ai_family, res);
    return true;
}

/* The address (and mask) of a host rule; false after a report. */
bool parse_hba_host_address(FieldCursor &fields, HbaRule *rule)
{
    const char *field = fields.next();
    if (field == nullptr) {
        hba_syntax_error(nullptr, rule->linenum);
        return false;
    }
    // The slash is overwritten in a copy, because the field belongs to the token list and is still
    // quoted whole in the error report below.
    char *addr_text = pstrdup(field);
    char *slash = strchr(addr_text, '/');
    if (slash != nullptr)
        *slash = '\0';
    bool ok = parse_hba_address(addr_text, &rule->addr, rule->linenum, false);
    if (ok && slash != nullptr) {
        if (zq_sockaddr_cidr_mask(&rule->mask, slash + 1, rule->addr.ss_family) < 0) {
            hba_syntax_error(field, rule->linenum);
            ok = false;
        }
    } else if (ok) {
        const char *mask_text = fields.next();
        if (mask_text == nullptr) {
            hba_syntax_error(nullptr, rule->linenum);
            ok = false;
        } else if (!parse_hba_address(mask_text, &rule->mask, rule->linenum, true))
            ok = false;
        else if (rule->mask.ss_family != rule->addr.ss_family) {
            ereport(LOG, (errcode(ERRCODE_CONFIG_FILE_ERROR),
                          errmsg("IP address and mask do not match in file \"%s\" line %d",
                                 HbaFileName, rule->linenum)));
            ok = false;
        }
    }
    pfree(addr_text);
    return ok;
}

/* Parses one line into a rule; false after a syntax error (reported). */
bool parse_hba_line(List *line, int line_num, HbaRule *rule)
{
    // load_hba reuses the slot of a line that failed, so whatever an earlier attempt left must be
    // cleared.
    memset(rule, 0, sizeof(*rule));
    rule->linenum = line_num;
    FieldCursor fields{list_head(line)};
    // Cannot be null for a line from tokenize_file, which stores a line only once it has a field;
    // strcmp below relies on that.
    const char *kind = fields.next();
    if (strcmp(kind, "local") == 0)
        rule->conntype = ConnType::Local;
    else if (strcmp(kind, "host") == 0)
        rule->conntype = ConnType::Host;
    else if (strcmp(kind, "hostssl") == 0)
        rule->conntype = ConnType::HostSSL;
    else if (strcmp(kind, "hostnossl") == 0)
        rule->conntype = ConnType::HostNoSSL;
    else {
        hba_syntax_error(kind, line_num);
        return false;
    }

    const char *db = fields.next();
    // With the database missing, role becomes null too, so the single test below covers both
    // fields.
    const char *role = db != nullptr ? fields.next() : nullptr;
    if (role == nullptr) {
        hba_syntax_error(nullptr, line_num);
        return false;
    }
    rule->database = pstrdup(db);
    rule->role = pstrdup(role);

    // The fields are read strictly in file order through one cursor, so the address has to be
    // taken before the method. Local lines have no address and go straight to the method.
    if (rule->conntype != ConnType::Local && !parse_hba_host_address(fields, rule))
        return false;
    if (!parse_hba_auth(fields, rule))
        return false;
    /* Kerberos has no meaning on a local socket: the line is refused at
     * its end, the method and its option having been read. */
    if (rule->conntype == ConnType::Local && rule->method == uaKrb5) {
        hba_syntax_error(nullptr, line_num);
        return false;
    }
    return true;
}

// True when connection kind, address, database and role all fit. A Host rule takes connections
// with or without SSL, while HostSSL and HostNoSSL each take one sort. The role and ident files
// are not needed for the address part, but group items in the last two tests look into the loaded
// role file.
bool rule_matches(const HbaRule *rule, const Port *port)
{
    bool is_local = port->remote_addr.addr.ss_family == AF_UNIX;
    if (rule->conntype == ConnType::Local) {
        if (!is_local)
            return false;
    } else {
        if (is_local)
            return false;
        bool ssl = port->ssl_connection != nullptr;
        if ((rule->conntype == ConnType::HostSSL && !ssl) ||
            (rule->conntype == ConnType::HostNoSSL && ssl))
            return false;
        // The families are compared first, so zq_range_sockaddr is given two addresses of the same
        // kind.
        if (port->remote_addr.addr.ss_family != rule->addr.ss_family ||
            !zq_range_sockaddr(&port->remote_addr.addr, &rule->addr, &rule->mask))
            return false;
    }
    return check_db(port->database_name, port->user_name, rule->database) &&
           check_role(port->user_name, rule->role);
}

/* ---- Ident ---- */

bool parse_ident_usermap(List *line, int line_number, const char *usermap_name, const char *zq_role,
                         const char *ident_user, bool *found_p, bool *error_p)
{
    *found_p = *error_p = false;
    // The three fields read are map name, ident user and role, in that order. A shorter line sets
    // *error_p, which makes check_ident_usermap stop.
    if (list_length(line) < 3) {
        ereport(LOG, (errcode(ERRCODE_CONFIG_FILE_ERROR),
                      errmsg("missing entry in file \"%s\" at end of line %d", IdentFileName,
                             line_number)));
        *error_p = true;
        return false;
    }
    const char *map = static_cast<const char *>(linitial(line));
    const char *file_ident_user = static_cast<const char *>(lsecond(line));
    const char *file_role = static_cast<const char *>(list_nth(line, 2));
    *found_p = strcmp(map, usermap_name) == 0 && strcmp(file_role, zq_role) == 0 &&
               strcmp(file_ident_user, ident_user) == 0;
    return *found_p;
}

/* Skips blanks (spaces and tabs). */
const char *skip_blanks(const char *p)
{
    while (*p == ' ' || *p == '\t')
        p++;
    return p;
}

} // namespace

// Extracts the user name from a reply such as "40000, 5432 : USERID : UNIX : joe\r\n", giving
// "joe". Any reply type other than USERID returns false. ident_user must have room for
// IDENT_USERNAME_MAX + 1 bytes; a longer name is cut to fit.
bool interpret_ident_response(const char *ident_response, char *ident_user)
{
    size_t len = strlen(ident_response);
    // The carriage return just before the last character serves as a stop mark: every scan below
    // halts there at the latest, so none of them needs to test for the NUL.
    if (len < 2 || ident_response[len - 2] != '\r')
        return false;

    const char *cursor = ident_response;
    /* The port pair, up to the first colon. */
    while (*cursor != ':' && *cursor != '\r')
        cursor++;
    if (*cursor++ != ':')
        return false;
    cursor = skip_blanks(cursor);

    char response_type[80];
    int i = 0;
    // One byte is kept for the NUL. An overlong type is cut at 79 characters and then fails the
    // comparison with USERID.
    while (*cursor != ':' && *cursor != '\r' && *cursor != ' ' && *cursor != '\t' &&
           i < (int)sizeof(response_type) - 1)
        response_type[i++] = *cursor++;
    response_type[i] = '\0';
    cursor = skip_blanks(cursor);
    if (strcmp(response_type, "USERID") != 0 || *cursor++ != ':')
        return false;

    /* The operating system field, up to the next colon. */
    while (*cursor != ':' && *cursor != '\r')
        cursor++;
    if (*cursor++ != ':')
        return false;
    cursor = skip_blanks(cursor);

    i = 0;
    while (*cursor != '\r' && i < IDENT_USERNAME_MAX)
        ident_user[i++] = *cursor++;
    ident_user[i] = '\0';
    return true;
}

namespace
{

/* Asks the client host's ident server (RFC 1413) who owns the connection;
 * false on any failure (logged where the Part says). */
bool ident_inet(const SockAddr &remote_addr, const SockAddr &local_addr, char *ident_user)
{
    char remote_addr_s[NI_MAXHOST], remote_port[NI_MAXSERV];
    char local_addr_s[NI_MAXHOST], local_port[NI_MAXSERV];
    // Numeric output avoids name lookups. The address texts are resolved again below for the ident
    // connection, and the port texts go into the query.
    zq_getnameinfo_all(&remote_addr.addr, (int)remote_addr.salen, remote_addr_s,
                       sizeof(remote_addr_s), remote_port, sizeof(remote_port),
                       NI_NUMERICHOST | NI_NUMERICSERV);
    zq_getnameinfo_all(&local_addr.addr, (int)local_addr.salen, local_addr_s, sizeof(local_addr_s),
                       local_port, sizeof(local_port), NI_NUMERICHOST | NI_NUMERICSERV);

    struct addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_family = remote_addr.addr.ss_family;
    struct addrinfo *ident_serv = nullptr, *la = nullptr;
    int rc = zq_getaddrinfo_all(remote_addr_s, IDENT_PORT, &hints, &ident_serv);
    if (rc != 0 || ident_serv == nullptr) {
        if (ident_serv != nullptr)
            zq_freeaddrinfo_all(hints.ai_family, ident_serv);
        return false;
    }
    hints.ai_family = local_addr.addr.ss_family;
    rc = zq_getaddrinfo_all(local_addr_s, nullptr, &hints, &la);
    if (rc != 0 || la == nullptr) {
        // hints.ai_family already holds the local family here, so the family used for ident_serv
        // has to be passed explicitly.
        zq_freeaddrinfo_all(remote_addr.addr.ss_family, ident_serv);
        if (la != nullptr)
            zq_freeaddrinfo_all(hints.ai_family, la);
        return false;
    }

    bool ident_return = false;
    int sock_fd = socket(ident_serv->ai_family, ident_serv->ai_socktype, ident_serv->ai_protocol);
    if (sock_fd < 0) {
        // Each failure in this chain is only logged, and control falls through to the common
        // cleanup below. The reports come before close, so %m still shows the error of the failed
        // call.
        ereport(LOG, (errcode_for_socket_access(),
                      errmsg("could not create socket for Ident connection: %m")));
    } else if (bind(sock_fd, la->ai_addr, la->ai_addrlen) != 0) {
        ereport(LOG, (errcode_for_socket_access(),
                      errmsg("could not bind to local address \"%s\": %m", local_addr_s)));
    } else if (connect(sock_fd, ident_serv->ai_addr, ident_serv->ai_addrlen) != 0) {
        ereport(LOG, (errcode_for_socket_access(),
                      errmsg("could not connect to Ident server at address \"%s\", port %s: %m",
                             remote_addr_s, IDENT_PORT)));
    } else {
        char ident_query[80];
        // The client's port comes first, because the ident server sees that one as its own side. A
        // client on port 40000 connected to port 5432 here gives "40000,5432".
        snprintf(ident_query, sizeof(ident_query), "%s,%s\r\n", remote_port, local_port);
        ssize_t rc2;
        do {
            rc2 = send(sock_fd, ident_query, strlen(ident_query), 0);
        } while (rc2 < 0 && errno == EINTR);
        if (rc2 < 0) {
            ereport(LOG, (errcode_for_socket_access(),
                          errmsg("could not send query to Ident server at address \"%s\", port "
                                 "%s: %m",
                                 remote_addr_s, IDENT_PORT)));
        } else {
            char ident_response[80 + IDENT_USERNAME_MAX];
            do {
                rc2 = recv(sock_fd, ident_response, sizeof(ident_response) - 1, 0);
            } while (rc2 < 0 && errno == EINTR);
            if (rc2 < 0) {
                ereport(LOG, (errcode_for_socket_access(),
                              errmsg("could not receive response from Ident server at address "
                                     "\"%s\", port %s: %m",
                                     remote_addr_s, IDENT_PORT)));
            } else {
                // recv was given one byte less than the buffer, so the NUL fits. A peer that
                // closes without answering gives rc2 of 0 and an empty string, which the parser
                // turns down.
                ident_response[rc2] = '\0';
                ident_return = interpret_ident_response(ident_response, ident_user);
                if (!ident_return)
                    ereport(LOG, (errmsg("invalidly formatted response from Ident server: \"%s\"",
                                         ident_response)));
            }
        }
    }
    if (sock_fd >= 0)
        close(sock_fd);
    zq_freeaddrinfo_all(remote_addr.addr.ss_family, ident_serv);
    zq_freeaddrinfo_all(local_addr.addr.ss_family, la);
    return ident_return;
}

/* The operating-system user at the other end of a Unix-domain socket. */
bool ident_unix(int sock, char *ident_user)
{
    struct ucred peercred;
    socklen_t so_len = sizeof(peercred);
    // The kernel supplies these credentials, so unlike the ident protocol nothing is asked of the
    // client.
    if (getsockopt(sock, SOL_SOCKET, SO_PEERCRED, &peercred, &so_len) != 0 ||
        so_len != sizeof(peercred)) {
        ereport(LOG, (errcode_for_socket_access(), errmsg("could not get peer credentials: %m")));
        return false;
    }
    struct passwd pwbuf, *pw = nullptr;
    char buf[4096];
    // getpwuid_r returns 0 with a null pw when the user ID has no entry, so both results have to
    // be checked.
    if (getpwuid_r(peercred.uid, &pwbuf, buf, sizeof(buf), &pw) != 0 || pw == nullptr) {
        ereport(LOG, (errmsg("local user with ID %d does not exist", (int)peercred.uid)));
        return false;
    }
    StrNCpy(ident_user, pw->pw_name, IDENT_USERNAME_MAX + 1);
    return true;
}

/* ---- Loading ---- */

MemoryContext new_file_context(const char *name)
{
    // As a child of TopMemoryContext it lasts until it is deleted explicitly, so each load must
    // either install it with replace_context or delete it.
    return AllocSetContextCreate(TopMemoryContext, name, ALLOCSET_SMALL_MINSIZE,
                                 ALLOCSET_SMALL_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
}

/* Replaces *current by fresh (deleting the old context). */
void replace_context(MemoryContext *current, MemoryContext fresh)
{
    // Everything allocated in the old context is gone after this, so callers must reset the
    // globals that point into it before the next lookup.
    if (*current != nullptr)
        MemoryContextDelete(*current);
    *current = fresh;
}

} // namespace

} // namespace zq_hba

using namespace zq_hba;

// Returns true once the new rules are in force. At startup a failure is reported as FATAL and ends
// the process; on a reload it is logged, the function returns false, and hba_context, hba_rules
// and hba_nrules are left untouched.
bool load_hba(bool reload)
{
    int elevel = reload ? LOG : FATAL;
    MemoryContext fresh = new_file_context("access rules");
    MemoryContext oldcxt = MemoryContextSwitchTo(fresh);

    FILE *file = AllocateFile(HbaFileName, "r");
    if (file == nullptr) {
        // Switching and deleting contexts may change errno, which the %m in the report reads, so
        // it is saved across them.
        int saved_errno = errno;
        MemoryContextSwitchTo(oldcxt);
        MemoryContextDelete(fresh);
        errno = saved_errno;
        ereport(elevel, (errcode_for_file_access(),
                         errmsg("could not open configuration file \"%s\": %m", HbaFileName)));
        ereport(LOG, (errmsg("the previous access rules stay in force")));
        return false;
    }
    List *lines, *line_nums;
    tokenize_file(HbaFileName, file, &lines, &line_nums);
    FreeFile(file);

    // The extra element keeps the request above zero for a file without entries. Such a file loads
    // successfully with no rules, and hba_getauthmethod then answers reject for each connection.
    HbaRule *rules = palloc0_array<HbaRule>((Size)list_length(lines) + 1);
    int nrules = 0;
    bool ok = true;
    ListCell *line, *num;
    for (line = list_head(lines), num = list_head(line_nums); line != nullptr;
         line = lnext(line), num = lnext(num)) {
        // nrules moves on only after a good line, but the loop runs on after a bad one, so a
        // single load reports the errors of all lines.
        if (parse_hba_line(static_cast<List *>(lfirst(line)), lfirst_int(num), &rules[nrules]))
            nrules++;
        else
            ok = false;
    }
    // The new context must not be the current one when it is deleted below.
    MemoryContextSwitchTo(oldcxt);

    if (!ok) {
        MemoryContextDelete(fresh);
        ereport(elevel, (errcode(ERRCODE_CONFIG_FILE_ERROR),
                         errmsg("missing or erroneous zq_hba.conf file"),
                         errhint("See server log for details.")));
        ereport(LOG, (errmsg("the previous access rules stay in force")));
        return false;
    }
    replace_context(&hba_context, fresh);
    hba_rules = rules;
    hba_nrules = nrules;
    return true;
}

// Unlike load_hba, a file that cannot be opened still replaces the old map, by an empty one. Named
// maps then match nobody, while sameuser keeps working because it needs no entries.
void load_ident(void)
{
    MemoryContext fresh = new_file_context("ident map");
    MemoryContext oldcxt = MemoryContextSwitchTo(fresh);
    List *lines = nullptr, *line_nums = nullptr;
    FILE *file = AllocateFile(IdentFileName, "r");
    if (file == nullptr)
        ereport(LOG, (errcode_for_file_access(),
                      errmsg("could not open Ident usermap file \"%s\": %m", IdentFileName)));
    else {
        tokenize_file(IdentFileName, file, &lines, &line_nums);
        FreeFile(file);
    }
    MemoryContextSwitchTo(oldcxt);
    replace_context(&ident_context, fresh);
    ident_lines = lines;
    ident_line_nums = line_nums;
}

// Like load_ident, installs an empty set when the file cannot be opened; get_role_line then finds
// nobody and group items match no one.
void load_role(void)
{
    MemoryContext fresh = new_file_context("role file");
    MemoryContext oldcxt = MemoryContextSwitchTo(fresh);
    char *filename = auth_getflatfilename();
    List *lines = nullptr, *line_nums = nullptr;
    FILE *file = AllocateFile(filename, "r");
    if (file == nullptr) {
        // A file that does not exist is passed over in silence; other errors are logged.
        if (errno != ENOENT)
            ereport(LOG, (errcode_for_file_access(),
                          errmsg("could not open file \"%s\": %m", filename)));
    } else {
        tokenize_file(filename, file, &lines, &line_nums);
        FreeFile(file);
    }
    List **sorted = nullptr;
    int length = list_length(lines);
    if (length > 0) {
        sorted = palloc_array<List *>((Size)length);
        int i = 0;
        ListCell *lc;
        foreach (lc, lines)
            sorted[i++] = static_cast<List *>(lfirst(lc));
        /* The file is written sorted; sorting again costs little and keeps
         * the binary search right for a file edited by hand. */
        zq_qsort(sorted, (size_t)length, sizeof(List *), role_line_cmp);
    }
    MemoryContextSwitchTo(oldcxt);
    replace_context(&role_context, fresh);
    role_lines = lines;
    role_sorted = sorted;
    role_length = length;
}

// Returns the line whose first field is the role name, or null. The list belongs to role_context,
// so it must not be freed and is gone after the next load_role. With the names amy, bob and joe, a
// search for joe tries index 1, moves lo to 2 and finds it there.
List *get_role_line(const char *role)
{
    if (role_length == 0)
        return nullptr;
    int lo = 0, hi = role_length - 1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        int cmp = strcmp(role, static_cast<const char *>(linitial(role_sorted[mid])));
        if (cmp == 0)
            return role_sorted[mid];
        if (cmp < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return nullptr;
}

// The first matching rule decides, so order in the file matters: a reject line for one address
// works only above a wider line that also covers it. Returns -1 if no rules were ever loaded. No
// match is still a return of 0, with the method set to reject.
int hba_getauthmethod(Port *port)
{
    if (hba_context == nullptr)
        return -1;
    for (int i = 0; i < hba_nrules; i++) {
        if (rule_matches(&hba_rules[i], port)) {
            port->auth_method = hba_rules[i].method;
            // Points into hba_context and is not a copy, so it is valid only until a later
            // load_hba replaces the rules.
            port->auth_argument = hba_rules[i].auth_argument;
            return 0;
        }
    }
    port->auth_method = uaReject;
    port->auth_argument = nullptr;
    return 0;
}

// Decides whether the operating-system user may act as the role. A missing or empty map name is
// logged and refused; the marked sameuser and samerole need equal names and skip the map file.
bool check_ident_usermap(const char *usermap_name, const char *zq_role, const char *ident_user)
{
    if (usermap_name == nullptr || usermap_name[0] == '\0') {
        ereport(LOG, (errcode(ERRCODE_CONFIG_FILE_ERROR),
                      errmsg("cannot use Ident authentication without usermap field")));
        return false;
    }
    if (is_keyword(usermap_name, "sameuser") || is_keyword(usermap_name, "samerole"))
        return strcmp(ident_user, zq_role) == 0;

    ListCell *line, *num;
    for (line = list_head(ident_lines), num = list_head(ident_line_nums); line != nullptr;
         line = lnext(line), num = lnext(num)) {
        bool found, error;
        parse_ident_usermap(static_cast<List *>(lfirst(line)), lfirst_int(num), usermap_name,
                            zq_role, ident_user, &found, &error);
        // A hit ends the search. So does a line with too few fields, for which found is false, and
        // entries below it are not tried.
        if (found || error)
            return found;
    }
    return false;
}

// Returns 0 when the user is accepted and -1 otherwise. hba_getauthmethod has to run first,
// because it puts the map name into port->auth_argument. Families other than Unix-domain and IPv4
// are refused.
int authident(Port *port)
{
    char ident_user[IDENT_USERNAME_MAX + 1];
    bool ok;
    switch (port->remote_addr.addr.ss_family) {
    case AF_UNIX:
        ok = ident_unix(port->sock, ident_user);
        break;
    case AF_INET:
        ok = ident_inet(port->remote_addr, port->local_addr, ident_user);
        break;
    default:
        return -1;
    }
    if (!ok)
        return -1;
    ereport(DEBUG2, (errmsg("Ident protocol identifies remote user as \"%s\"", ident_user)));
    return check_ident_usermap(port->auth_argument, port->user_name, ident_user) ? 0 : -1;
}

// Reads one line: a name and four numbers, as in "sales 16384 1663 500 500". dbname must have room
// for 64 bytes. False means end of file or a line without tokens; a malformed line is FATAL.
bool read_zq_database_line(FILE *fp, char *dbname, Oid *dboid, Oid *dbtablespace,
                           TransactionId *dbfrozenxid, TransactionId *dbvacuumxid)
{
    char buf[MAX_TOKEN];
    if (feof(fp) || !next_token(fp, buf, sizeof(buf)))
        return false;
    if (strlen(buf) >= 64)
        elog(FATAL, "bad data in flat zq_database file");
    strcpy(dbname, buf);

    // Filled in the order in which the numbers stand on the line.
    uint32 *const numbers[] = {dboid, dbtablespace, dbfrozenxid, dbvacuumxid};
    for (uint32 *number : numbers) {
        // The result may be ignored: at the end of the line next_token leaves an empty buffer,
        // whose first character is no digit, so a missing number is caught by the next test.
        next_token(fp, buf, sizeof(buf));
        if (!isdigit((unsigned char)buf[0]))
            elog(FATAL, "bad data in flat zq_database file");
        *number = (uint32)strtoul(buf, nullptr, 10);
    }
    /* Expect the end of the line. */
    if (next_token(fp, buf, sizeof(buf)))
        elog(FATAL, "bad data in flat zq_database file");
    return true;
}
