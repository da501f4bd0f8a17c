/*
 * The mechanics of tab completion (see tab_complete.h): finding the words
 * before the cursor, the generators the line editor calls for candidates,
 * and the catalog queries they run.  The rules live in
 * tab_complete_rules.cpp.
 *
 * The line editor calls a generator with state 0 first and then with
 * growing states until it returns null; what a generator needs between
 * those calls (its list, constant, query, the result of its query) is
 * module state set up by complete_line for one request.  Every candidate
 * is malloc'd: the line editor frees them.
 */
#include "clients/zqsh/tab_complete.h"

#include <cstdlib>
#include <cstring>

#include <readline/readline.h>

#include "clients/libwz/wzexpbuffer.h"
#include "clients/zqsh/literal.h"
#include "clients/zqsh/settings.h"
#include "port/zq_strcasecmp.h"

namespace zq_complete
{

int completion_max_records = 1000;

namespace
{

/* What the generators of the current request work from. */
const char *completion_charp = nullptr;         /* constant, template or addition */
const char *const *completion_charpp = nullptr; /* keyword list */
const char *completion_info_charp = nullptr;    /* the word a template needs */
const SchemaQuery *completion_squery = nullptr;

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

/* The query's rows, or null: without a good connection, while a
 * transaction has failed (a query would only add an error to it), and
 * when the query does not return rows.  Errors are not shown. */
WZresult *exec_query(const char *query)
{
    if (pset.conn == nullptr || WZstatus(pset.conn) != CONNECTION_OK)
        return nullptr;
    WZTransactionStatusType status = WZtransactionStatus(pset.conn);
    if (status != WZTRANS_IDLE && status != WZTRANS_INTRANS)
        return nullptr;
    WZresult *result = WZexec(pset.conn, query);
    if (result != nullptr && WZresultStatus(result) != WZRES_TUPLES_OK) {
        WZclear(result);
        result = nullptr;
    }
    return result;
}

/* Appends text escaped for a literal in the connection's encoding; false
 * when it is not text of that encoding (nothing is then looked up). */
bool append_escaped(WZExpBuffer buf, const char *text)
{
    return appendLiteralText(buf, text != nullptr ? text : "", pset.encoding);
}

/* The schema-aware query for the typed text; false (no query) when the
 * text is not valid in the connection's encoding. */
bool build_schema_query(WZExpBuffer query, const SchemaQuery *sq, const char *text,
                        const char *addition)
{
    const char *qualresult = sq->qualresult != nullptr ? sq->qualresult : sq->result;
    WZExpBuffer e_text = createWZExpBuffer();
    if (!append_escaped(e_text, text)) {
        destroyWZExpBuffer(e_text);
        return false;
    }
    int length = literal_char_count(text, pset.encoding);
    const char *t = e_text->data;

    appendWZExpBuffer(query, "SELECT %s FROM %s WHERE ", sq->result, sq->catname);
    if (sq->selcondition != nullptr)
        appendWZExpBuffer(query, "%s AND ", sq->selcondition);
    appendWZExpBuffer(query, "substring(%s,1,%d)='%s'", sq->result, length, t);
    appendWZExpBuffer(query, " AND %s", sq->viscondition);
    /* System relations are offered only once "zq_" is typed. */
    if (strcmp(sq->catname, "zq_catalog.zq_class c") == 0 && strncmp(text, "zq_", 3) != 0)
        appendWZExpBufferStr(query,
                             " AND c.relnamespace <> (SELECT oid FROM zq_catalog.zq_namespace"
                             " WHERE nspname = 'zq_catalog')");

    /* Schema names while the text fits more than one schema. */
    appendWZExpBuffer(query,
                      "\nUNION\n"
                      "SELECT zq_catalog.quote_ident(n.nspname) || '.' "
                      "FROM zq_catalog.zq_namespace n "
                      "WHERE substring(zq_catalog.quote_ident(n.nspname) || '.',1,%d)='%s'",
                      length, t);
    appendWZExpBuffer(
        query,
        " AND (SELECT zq_catalog.count(*)"
        " FROM zq_catalog.zq_namespace"
        " WHERE substring(zq_catalog.quote_ident(nspname) || '.',1,%d) ="
        " substring('%s',1,zq_catalog.length(zq_catalog.quote_ident(nspname))+1)) > 1",
        length, t);

    /* Qualified names once the text has chosen exactly one schema. */
    appendWZExpBuffer(query,
                      "\nUNION\n"
                      "SELECT zq_catalog.quote_ident(n.nspname) || '.' || %s "
                      "FROM %s, zq_catalog.zq_namespace n "
                      "WHERE %s = n.oid AND ",
                      qualresult, sq->catname, sq->namespace_);
    if (sq->selcondition != nullptr)
        appendWZExpBuffer(query, "%s AND ", sq->selcondition);
    appendWZExpBuffer(query, "substring(zq_catalog.quote_ident(n.nspname) || '.' || %s,1,%d)='%s'",
                      qualresult, length, t);
    appendWZExpBuffer(query,
                      " AND substring(zq_catalog.quote_ident(n.nspname) || '.',1,%d) ="
                      " substring('%s',1,zq_catalog.length(zq_catalog.quote_ident(n.nspname))+1)",
                      length, t);
    appendWZExpBuffer(
        query,
        " AND (SELECT zq_catalog.count(*)"
        " FROM zq_catalog.zq_namespace"
        " WHERE substring(zq_catalog.quote_ident(nspname) || '.',1,%d) ="
        " substring('%s',1,zq_catalog.length(zq_catalog.quote_ident(nspname))+1)) = 1",
        length, t);

    if (addition != nullptr)
        appendWZExpBuffer(query, "\n%s", addition);
    appendWZExpBuffer(query, "\nLIMIT %d", completion_max_records);
    destroyWZExpBuffer(e_text);
    return true;
}

/* A template query for the typed text and the info word; false as for
 * build_schema_query. */
bool build_template_query(WZExpBuffer query, const char *query_template, const char *text,
                          const char *info)
{
    WZExpBuffer e_text = createWZExpBuffer();
    WZExpBuffer e_info = createWZExpBuffer();
    bool ok = append_escaped(e_text, text) && append_escaped(e_info, info);
    if (ok) {
        appendWZExpBuffer(query, query_template, literal_char_count(text, pset.encoding),
                          e_text->data, e_info->data);
        appendWZExpBuffer(query, "\nLIMIT %d", completion_max_records);
    }
    destroyWZExpBuffer(e_text);
    destroyWZExpBuffer(e_info);
    return ok;
}

/* ---- generators ---- */

char *complete_from_list(const char *text, int state)
{
    static int list_index, matches;
    static bool casesensitive;
    static size_t string_length;
    if (state == 0) {
        list_index = 0;
        string_length = strlen(text);
        casesensitive = true;
        matches = 0;
    }
    for (;;) {
        const char *item = completion_charpp[list_index];
        if (item == nullptr) {
            /* nothing matched exactly: try again ignoring case */
            if (!casesensitive || matches > 0)
                return nullptr;
            casesensitive = false;
            list_index = 0;
            continue;
        }
        list_index++;
        bool hit = casesensitive ? strncmp(text, item, string_length) == 0
                                 : zq_strncasecmp(text, item, string_length) == 0;
        if (hit) {
            matches++;
            return zq_strdup(item);
        }
    }
}

char *complete_from_const(const char *, int state)
{
    return state == 0 ? zq_strdup(completion_charp) : nullptr;
}

/* Returns the rows of the query result that start with text, ignoring
 * case; frees the result at the end. */
char *next_query_match(const char *text, int state, WZresult **result)
{
    static int row;
    static size_t string_length;
    if (state == 0) {
        row = 0;
        string_length = strlen(text);
    }
    if (*result == nullptr)
        return nullptr;
    while (row < WZntuples(*result)) {
        const char *item = WZgetvalue(*result, row++, 0);
        if (zq_strncasecmp(text, item, string_length) == 0)
            return zq_strdup(item);
    }
    WZclear(*result);
    *result = nullptr;
    return nullptr;
}

WZresult *query_result = nullptr;

char *complete_from_query(const char *text, int state)
{
    if (state == 0) {
        WZclear(query_result);
        WZExpBuffer query = createWZExpBuffer();
        query_result = build_template_query(query, completion_charp, text, completion_info_charp)
                           ? exec_query(query->data)
                           : nullptr;
        destroyWZExpBuffer(query);
    }
    return next_query_match(text, state, &query_result);
}

char *complete_from_schema_query(const char *text, int state)
{
    if (state == 0) {
        WZclear(query_result);
        WZExpBuffer query = createWZExpBuffer();
        query_result = build_schema_query(query, completion_squery, text, completion_charp)
                           ? exec_query(query->data)
                           : nullptr;
        destroyWZExpBuffer(query);
    }
    return next_query_match(text, state, &query_result);
}

char *create_command_generator(const char *text, int state)
{
    static int list_index;
    static size_t string_length;
    if (state == 0) {
        list_index = 0;
        string_length = strlen(text);
    }
    const char *name;
    while ((name = words_after_create[list_index++].name) != nullptr) {
        if (zq_strncasecmp(name, text, string_length) == 0)
            return zq_strdup(name);
    }
    return nullptr;
}

/* Sets up the module state for the completion; its generator, or null
 * when it offers nothing. */
rl_compentry_func_t *prepare(const Completion &completion, const Request &request)
{
    switch (completion.source) {
    case Source::LIST:
        completion_charpp = completion.list;
        return complete_from_list;
    case Source::CONST:
        completion_charp = completion.text;
        return complete_from_const;
    case Source::QUERY:
        completion_charp = completion.text;
        completion_info_charp =
            completion.info_word > 0 ? request.words[completion.info_word - 1] : nullptr;
        return complete_from_query;
    case Source::SCHEMA_QUERY:
        completion_squery = completion.squery;
        completion_charp = completion.text;
        return complete_from_schema_query;
    case Source::FILES:
        return rl_filename_completion_function;
    case Source::CREATE:
        return create_command_generator;
    case Source::NOTHING:
        break;
    }
    return nullptr;
}

} // namespace

char *previous_word(const char *line, int point, int skip)
{
    int i = point - 1;
    /* the rest of the word being completed */
    while (i >= 0 && !is_blank(line[i]))
        i--;
    int start = -1, end = -1;
    for (int n = 0; n <= skip; n++) {
        while (i >= 0 && is_blank(line[i]))
            i--;
        if (i < 0)
            break;
        end = i;
        bool inquotes = false;
        while (i >= 0) {
            if (line[i] == '"')
                inquotes = !inquotes;
            else if (!inquotes && is_blank(line[i]))
                break;
            i--;
        }
        start = i + 1;
    }
    if (end < 0)
        return nullptr;
    char *word = (char *)zq_malloc((size_t)(end - start + 2));
    memcpy(word, line + start, (size_t)(end - start + 1));
    word[end - start + 1] = '\0';
    return word;
}

char *completion_query(const Completion &completion, const Request &request)
{
    WZExpBuffer query = createWZExpBuffer();
    bool built;
    if (completion.source == Source::SCHEMA_QUERY) {
        built = build_schema_query(query, completion.squery, request.text, completion.text);
    } else {
        const char *info =
            completion.info_word > 0 ? request.words[completion.info_word - 1] : nullptr;
        built = build_template_query(query, completion.text, request.text, info);
    }
    char *text = built ? zq_strdup(query->data) : nullptr;
    destroyWZExpBuffer(query);
    return text;
}

char **complete_line(const char *line, const char *text, int start, int)
{
    rl_completion_append_character = ' ';
    completion_charp = nullptr;
    completion_charpp = nullptr;
    completion_info_charp = nullptr;
    completion_squery = nullptr;

    Request request;
    request.text = text;
    for (int i = 0; i < 5; i++)
        request.words[i] = previous_word(line, start, i);
    request.before = start > 0 ? line[start - 1] : '\0';

    const Completion *completion = find_completion(request);
    rl_compentry_func_t *generator =
        completion != nullptr ? prepare(*completion, request) : nullptr;
    char **matches = nullptr;
    if (generator != nullptr)
        matches = rl_completion_matches(text, generator);
    if (matches == nullptr) {
        /* Offer nothing, and keep the line editor from offering file
         * names or adding a blank. */
        completion_charp = "";
        matches = rl_completion_matches(text, complete_from_const);
        rl_completion_append_character = '\0';
    }
    for (const char *word : request.words)
        free(const_cast<char *>(word));
    return matches;
}

} // namespace zq_complete

char **zqsh_completion(const char *text, int start, int end)
{
    return zq_complete::complete_line(rl_line_buffer, text, start, end);
}

void initialize_readline(void)
{
    rl_readline_name = pset.progname;
    rl_attempted_completion_function = zqsh_completion;
    rl_basic_word_break_characters = "\t\n@$><=;|&{( ";
    zq_complete::completion_max_records = 1000;
}
