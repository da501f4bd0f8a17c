/*
 * The statements only embedded SQL has: connection targets, cursors (the
 * DECLARE text is kept and sent at OPEN, with the variables of both
 * statements), dynamic SQL, WHENEVER, and the Informix-mode rewriting of
 * cursor variables (they are registered at DECLARE and found again at
 * OPEN through the runtime library).
 */
#include <cstdlib>
#include <cstring>
#include <string>

#include "clients/zqpc/zqpc.h"

struct cursor *cur = nullptr;
int zqpc_informix_var = 0;
char *descriptor_index = nullptr;

namespace
{

std::string quoted(const std::string &text)
{
    char *lit = c_string_literal(text.c_str());
    std::string s = lit;
    free(lit);
    return s;
}

struct cursor *find_cursor(const char *name)
{
    for (cursor *c = cur; c; c = c->next)
        if (strcmp(c->name, name) == 0)
            return c;
    return nullptr;
}

void add_additional_variables(cursor *c, bool with_inputs)
{
    if (with_inputs)
        for (arguments *p = c->argsinsert; p; p = p->next)
            add_variable_to_tail(&argsinsert, p->variable, p->indicator);
    for (arguments *p = c->argsresult; p; p = p->next)
        add_variable_to_tail(&argsresult, p->variable, p->indicator);
}

/* The number of the next Informix cursor variable, as text. */
std::string next_informix_number()
{
    return std::to_string(zqpc_informix_var++);
}

/*
 * One cursor variable in Informix mode: a variable that the runtime library
 * keeps at DECLARE (the call text goes to calls) and that OPEN reaches
 * through ZQPC_informix_get_var.
 */
variable *informix_variable(variable *v, std::string &calls)
{
    ZQPCtype *t = v->type;
    std::string n = next_informix_number();
    std::string name, call;
    ZQPCtype *nt;
    bool array_like = (t->type == ZQPCt_array && atoi(t->size) > 1);
    bool string_like =
        ((t->type == ZQPCt_char || t->type == ZQPCt_unsigned_char) && atoi(t->size) >= 2);
    if (array_like && IS_SIMPLE_TYPE(t->element->type) && t->element->type != ZQPCt_varchar) {
        name = std::string("( ") + ZQPCtype_name(t->element->type) +
               "  *)(ZQPC_informix_get_var( " + n + "))";
        nt = ZQPCmake_array_type(ZQPCmake_simple_type(t->element->type, mm_strdup("1")),
                                 mm_strdup(t->size));
        call = "ZQPC_informix_set_var( " + n + ", ( " + v->name + " ), __LINE__);\n";
    } else if (string_like) {
        name =
            std::string("( ") + ZQPCtype_name(t->type) + "  *)(ZQPC_informix_get_var( " + n + "))";
        nt = ZQPCmake_simple_type(t->type, mm_strdup(t->size));
        call = "ZQPC_informix_set_var( " + n + ", ( " + v->name + " ), __LINE__);\n";
    } else if (IS_SIMPLE_TYPE(t->type) && t->type != ZQPCt_varchar) {
        name =
            std::string("*( ") + ZQPCtype_name(t->type) + "  *)(ZQPC_informix_get_var( " + n + "))";
        nt = ZQPCmake_simple_type(t->type, mm_strdup(t->size));
        call = "ZQPC_informix_set_var( " + n + ", &( " + v->name + " ), __LINE__);\n";
    } else {
        /* a pointer, a struct or a varchar has no C type to cast to here */
        mmerror(PARSE_ERROR, ET_ERROR,
                "variable %s of this type cannot be a cursor variable in Informix mode", v->name);
        return v;
    }
    calls += call;
    /* reached through the runtime library: it outlives the declaring block */
    return pseudo_variable(name.c_str(), nt);
}

std::string adjust_informix_list(arguments *list)
{
    std::string calls;
    for (arguments *p = list; p; p = p->next) {
        p->variable = informix_variable(p->variable, calls);
        if (p->indicator != &no_indicator && p->indicator->type->type != ZQPCt_NO_INDICATOR)
            p->indicator = informix_variable(p->indicator, calls);
    }
    return calls;
}

/* The calls for the input list come before those for the output list,
 * although the output list is handled first. */
std::string adjust_informix(cursor *c)
{
    std::string out_calls = adjust_informix_list(c->argsresult);
    std::string in_calls = adjust_informix_list(c->argsinsert);
    return in_calls + out_calls;
}

bool is_local_host(const char *server)
{
    return strcmp(server, "localhost") == 0 || strcmp(server, "127.0.0.1") == 0;
}

} // namespace

/* db[@server][:port], as one C string. */
char *old_connection_target(char *db, char *server, char *port)
{
    if (db[0] == '"' && server[0] == '\0' && port[0] == '\0') {
        free(server);
        free(port);
        return db;
    }
    std::string target = std::string(db) + server + port;
    free(db);
    free(server);
    free(port);
    return mm_strdup(quoted(target).c_str());
}

/* tcp:zequantodb://server[:port]/db[?options], as one C string. */
char *new_connection_target(char *prefix, char *server, char *port, char *db, char *options)
{
    if (strncmp(server, "//", 2) != 0)
        mmerror(PARSE_ERROR, ET_ERROR, "Expected '://', found '%s'", server);
    else if (strncmp(prefix, "unix:", 5) == 0 && !is_local_host(server + 2))
        mmerror(PARSE_ERROR, ET_ERROR,
                "Unix-domain sockets only work on \"localhost\" but not on \"%.9s\"", server + 2);
    std::string target = std::string(prefix) + ":" + server + port + "/" + db + options;
    free(prefix);
    free(server);
    free(port);
    free(db);
    free(options);
    return mm_strdup(quoted(target).c_str());
}

char *connection_prefix(char *protocol, char *dbtype)
{
    if (strcmp(protocol, "tcp") != 0 && strcmp(protocol, "unix") != 0)
        mmerror(PARSE_ERROR, ET_ERROR, "Illegal connection type %s", protocol);
    if (strcmp(dbtype, "zequantodb") != 0 && strcmp(dbtype, "zequanto") != 0)
        mmerror(PARSE_ERROR, ET_ERROR, "Expected 'zequantodb', found '%s'", dbtype);
    char *res = mm_strdup((std::string(protocol) + ":" + dbtype).c_str());
    free(protocol);
    free(dbtype);
    return res;
}

/* A constant in OPEN ... USING: passed as its text. */
void add_const_input(char *text)
{
    if (text[0] != '\0' && text[1] == '?') {
        free(text);
        return;
    }
    variable *v = pseudo_variable(
        text, ZQPCmake_simple_type(ZQPCt_const, mm_strdup(std::to_string(strlen(text)).c_str())));
    add_variable_to_head(&argsinsert, v, &no_indicator);
    free(text);
}

/* EXECUTE IMMEDIATE: the statement text is the input. */
void add_char_variable_input(char *text)
{
    variable *v = pseudo_variable(text, ZQPCmake_simple_type(ZQPCt_char_variable, mm_strdup("1")));
    add_variable_to_head(&argsinsert, v, &no_indicator);
    free(text);
}

/* EXECUTE name: the prepared statement's text is the first input. */
void add_prepared_statement_input(char *name)
{
    std::string text = std::string("ZQPCprepared_statement(") + name + ")";
    free(name);
    add_char_variable_input(mm_strdup(text.c_str()));
}

void add_descriptor_argument(char *name, bool output)
{
    variable *v = pseudo_variable(name, ZQPCmake_simple_type(ZQPCt_descriptor, mm_strdup("1")));
    add_variable_to_head(output ? &argsresult : &argsinsert, v, &no_indicator);
    free(name);
}

namespace
{

/*
 * DECLARE name ... CURSOR ... FOR query (or FOR a prepared statement): the
 * cursor keeps the statement and its variables for OPEN and FETCH; the
 * written text is a comment.
 */
char *declare_cursor(char *name, char *options, char *hold, char *query, bool prepared)
{
    if (find_cursor(name) != nullptr)
        mmerror(PARSE_ERROR, ET_ERROR, "cursor %s already defined", name);
    if (hold[0] == '\0' && zqpc_options.compat == COMPAT_INFORMIX_SE && zqpc_options.autocommit) {
        free(hold);
        hold = mm_strdup("with hold");
    }
    auto *c = malloc_object<cursor>(mm_alloc);
    c->name = mm_strdup(name);
    c->connection = connection ? mm_strdup(connection) : nullptr;
    c->opened = false;
    c->argsinsert = nullptr;
    c->argsresult = nullptr;
    if (prepared) {
        std::string pname = std::string("ZQPCprepared_statement(") + query + ")";
        variable *v = pseudo_variable(pname.c_str(),
                                      ZQPCmake_simple_type(ZQPCt_char_variable, mm_strdup("1")));
        add_variable_to_head(&c->argsinsert, v, &no_indicator);
        free(query);
        query = mm_strdup("?");
    } else {
        c->argsinsert = argsinsert;
        c->argsresult = argsresult;
        argsinsert = nullptr;
        argsresult = nullptr;
    }
    c->command = cat_str(7, mm_strdup("declare"), name, options, mm_strdup("cursor"), hold,
                         mm_strdup("for"), query);
    c->next = cur;
    cur = c;
    std::string calls;
    if (INFORMIX_MODE && !prepared)
        calls = adjust_informix(c);
    char *comment =
        cat_str(3, mm_strdup("/*"), comment_safe(mm_strdup(c->command)), mm_strdup("*/"));
    return make2_str(mm_strdup(calls.c_str()), comment);
}

/* The parts of the DECLARE just read, for the statement that it may be. */
struct {
    bool pending = false;
    char *name, *options, *hold, *query;
    bool prepared;
} declaration;

} // namespace

void remember_declaration(const char *name, const char *options, const char *hold,
                          const char *query, bool prepared)
{
    forget_declaration();
    declaration.pending = true;
    declaration.name = mm_strdup(name);
    declaration.options = mm_strdup(options);
    declaration.hold = mm_strdup(hold);
    declaration.query = mm_strdup(query);
    declaration.prepared = prepared;
}

void forget_declaration(void)
{
    if (!declaration.pending)
        return;
    free(declaration.name);
    free(declaration.options);
    free(declaration.hold);
    free(declaration.query);
    declaration.pending = false;
}

/* DECLARE as a statement: the cursor is kept; its text is a comment. */
char *declare_cursor_statement(char *text)
{
    free(text);
    declaration.pending = false;
    return declare_cursor(declaration.name, declaration.options, declaration.hold,
                          declaration.query, declaration.prepared);
}

char *open_cursor(char *name)
{
    cursor *c = find_cursor(name);
    if (c == nullptr) {
        mmerror(PARSE_ERROR, ET_ERROR, "trying to access an undeclared cursor %s\n", name);
        free(name);
        return nullptr;
    }
    add_additional_variables(c, true);
    output_statement(mm_strdup(c->command), 0, c->connection);
    c->opened = true;
    free(name);
    return nullptr;
}

/* FETCH passes the cursor's output variables before its own. */
char *fetch_statement(char *text, char *cursor_name)
{
    if (cursor_name != nullptr && strncmp(text, "fetch", 5) == 0) {
        cursor *c = find_cursor(cursor_name);
        if (c == nullptr)
            mmerror(PARSE_ERROR, ET_ERROR, "trying to access an undeclared cursor %s\n",
                    cursor_name);
        else
            add_additional_variables(c, false);
    }
    free(cursor_name);
    return text;
}

char *describe_arguments(bool input, char *name)
{
    std::string s =
        std::string(input ? "1" : "0") + ", ZQPCprepared_statement(" + quoted(name) + ")";
    free(name);
    return mm_strdup(s.c_str());
}

struct when make_when(int code, char *command, const char *str)
{
    struct when w;
    w.code = code;
    w.command = command;
    w.str = mm_strdup(str);
    return w;
}

struct when make_goto_when(char *label)
{
    struct when w = make_when(W_GOTO, label, "");
    free(w.str);
    w.str = mm_strdup((std::string("goto ") + label).c_str());
    return w;
}

struct when make_call_when(const char *kind, char *name, char *args)
{
    std::string command = std::string(name) + "(" + args + ")";
    free(name);
    free(args);
    struct when w = make_when(W_DO, mm_strdup(command.c_str()), "");
    free(w.str);
    w.str = mm_strdup((std::string(kind) + " " + command).c_str());
    return w;
}

char *set_whenever(struct when *target, const char *prefix, struct when *action)
{
    free(target->command);
    free(target->str);
    *target = *action;
    return cat_str(3, mm_strdup(prefix), comment_safe(mm_strdup(action->str)), mm_strdup("; */\n"));
}

void check_constraint_attributes(const char *deferrability, const char *time)
{
    if (strcmp(deferrability, "not deferrable") == 0 && strcmp(time, "initially deferred") == 0)
        mmerror(PARSE_ERROR, ET_ERROR, "INITIALLY DEFERRED constraint must be DEFERRABLE");
}

/* A variable that ends with its block leaves the cursors' lists. */
void remove_cursor_variables(struct variable *var)
{
    for (cursor *c = cur; c; c = c->next) {
        for (arguments **lists : {&c->argsinsert, &c->argsresult}) {
            arguments **pp = lists;
            while (*pp) {
                if ((*pp)->variable == var || (*pp)->indicator == var) {
                    arguments *gone = *pp;
                    *pp = gone->next;
                    free(gone);
                } else {
                    pp = &(*pp)->next;
                }
            }
        }
    }
}

/* Per input file: the cursors go, after the check for unopened ones. */
void reset_cursors(void)
{
    for (cursor *c = cur; c; c = c->next)
        if (!c->opened)
            mmerror(PARSE_ERROR, ET_WARNING, "cursor \"%s\" has been declared but not opened\n",
                    c->name);
    cur = nullptr;
    zqpc_informix_var = 0;
}
