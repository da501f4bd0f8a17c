/*
 * The host variables zqpc knows and the C declarations that make them.
 *
 * Variables and type definitions carry the C block depth of their
 * declaration and end with their block (remove_variables and
 * remove_typedefs at "}"); those of file level live to the end of the
 * input file.  A reference such as s.a or p->b[2] is resolved member by
 * member into a new variable of the member's type.
 *
 * Declarations are rebuilt as C text: each starts with a line directive,
 * and a varchar becomes a struct with a length and a character array.
 */
#include <cstdlib>
#include <cstring>
#include <string>

#include "clients/zqpc/zqpc.h"

// Keeps the tables of host variables and type definitions, fills them from C declarations and
// looks names up for the statements that use them. For a declaration, declaration_begins stores
// the type for the current struct level, then declare_variable merges it with the pointer and
// bounds in adjust_array, builds a ZQPCtype in declared_type and files it as a variable, or as a
// member when inside a struct. For a statement, find_variable resolves the reference and the add
// functions queue it with its indicator in argsinsert or argsresult. struct_level and braces_open
// are shared by these steps, so a struct's begin and end calls must pair up.
struct variable *allvariables = nullptr;
struct typedefs *types = nullptr;
struct arguments *argsinsert = nullptr, *argsresult = nullptr;
// The members read so far, one list per open struct. Slot 0 stays empty because
// struct_definition_begins raises the level first and declarations at level 0 become variables.
struct ZQPCstruct_member *struct_member_list[STRUCT_DEPTH];
int struct_level = 0;
// The current block depth, stamped on new variables and type definitions so that the remove
// functions can tell which ones end with a block.
int braces_open = 0;

namespace
{

// A static object whose size is a string literal, so it must never be passed to ZQPCfree_type.
ZQPCtype no_indicator_type = {ZQPCt_NO_INDICATOR, const_cast<char *>("0"), nullptr, nullptr,
                              nullptr};

/* The struct being defined (struct TAG), whose members may point to it. */
char *forward_name = nullptr;

/* The line directive of the declaration being read, per struct level. */
char *startline[STRUCT_DEPTH];
// One slot per struct level, so that member declarations inside a struct body do not overwrite the
// type of the declaration around it.
ZQPCthis_type actual[STRUCT_DEPTH];

// These are the types check_indicator accepts; char and bool are not among them.
bool is_integer_type(enum ZQPCttype t)
{
    switch (t) {
    case ZQPCt_short:
    case ZQPCt_unsigned_short:
    case ZQPCt_int:
    case ZQPCt_unsigned_int:
    case ZQPCt_long:
    case ZQPCt_unsigned_long:
    case ZQPCt_long_long:
    case ZQPCt_unsigned_long_long:
        return true;
    default:
        return false;
    }
}

bool is_char_type(enum ZQPCttype t)
{
    return t == ZQPCt_char || t == ZQPCt_unsigned_char;
}

/* The index in brackets starting at p (at "["): the position after "]". */
const char *skip_index(const char *p)
{
    // Depth counting lets an index contain another one: for [b[1]].c the result is at ".c", not at
    // the inner bracket. Without a closing bracket the end of the text is returned.
    int depth = 0;
    for (; *p; p++) {
        if (*p == '[')
            depth++;
        else if (*p == ']' && --depth == 0)
            return p + 1;
    }
    return p;
}

/* A member name at p: the position after it. */
const char *skip_name(const char *p)
{
    // A "-" ends the name even without a ">" after it; resolve_path then rejects the path.
    while (*p && *p != '.' && *p != '-' && *p != '[')
        p++;
    return p;
}

// The name is a stretch of a longer path without its own terminator, hence the length. Comparing
// lengths first keeps "ab" from matching a member "abc".
ZQPCstruct_member *find_member(ZQPCstruct_member *list, const char *name, size_t len)
{
    for (; list; list = list->next)
        if (strlen(list->name) == len && strncmp(list->name, name, len) == 0)
            return list;
    return nullptr;
}

/* The rest of a member path, from a type of the base. */
ZQPCtype *resolve_path(const char *full, const char *p, ZQPCtype *type)
{
    // Each round consumes one access step and moves type along with it. For p->b[2] with int b[4],
    // "->b" leads to the array type of b and "[2]" to int. The result still belongs to the base
    // variable's tree, so a caller that keeps it must copy it.
    while (*p) {
        if (p[0] == '-' && p[1] == '>') {
            // Pointers are stored as arrays, so "->" is accepted on a declared array of structs as
            // well as on a pointer.
            if (type->type != ZQPCt_array)
                mmfatal(PARSE_ERROR, "variable %s is not a pointer", full);
            if (type->element->type != ZQPCt_struct && type->element->type != ZQPCt_union)
                mmfatal(PARSE_ERROR, "variable %s is not a pointer to a structure or a union",
                        full);
            type = type->element;
            p += 2;
        } else if (*p == '.') {
            if (type->type != ZQPCt_struct && type->type != ZQPCt_union)
                mmfatal(PARSE_ERROR, "variable %s is neither a structure nor a union", full);
            p++;
        } else if (*p == '[') {
            if (type->type != ZQPCt_array)
                mmfatal(PARSE_ERROR, "incorrectly formed variable %s", full);
            type = type->element;
            p = skip_index(p);
            // No member name is read after an index, because the path may end here or go on with
            // "." or another step.
            continue;
        } else {
            mmfatal(PARSE_ERROR, "incorrectly formed variable %s", full);
        }
        const char *end = skip_name(p);
        ZQPCstruct_member *m = find_member(type->members, p, static_cast<size_t>(end - p));
        if (m == nullptr)
            mmfatal(PARSE_ERROR, "incorrectly formed variable %s", full);
        type = m->type;
        p = end;
    }
    return type;
}

struct variable *find_simple_variable(const char *name)
{
    // New entries go to the front of the list, so a variable of an inner block is found before one
    // of the same name outside it.
    for (variable *v = allvariables; v; v = v->next)
        if (strcmp(v->name, name) == 0)
            return v;
    return nullptr;
}

ZQPCthis_type copy_this_type(const ZQPCthis_type *t)
{
    // Copies every text and the member list, so the result can be freed on its own. The dimension
    // and index texts must not be null; a null type_str becomes an empty text.
    ZQPCthis_type c;
    c.type_enum = t->type_enum;
    c.type_str = mm_strdup(t->type_str ? t->type_str : "");
    c.type_dimension = mm_strdup(t->type_dimension);
    c.type_index = mm_strdup(t->type_index);
    c.type_sizeof = t->type_sizeof ? mm_strdup(t->type_sizeof) : nullptr;
    c.members = ZQPCstruct_member_dup(t->members);
    return c;
}

// "-1" for dimension and index means that the type brings no bounds of its own. They are allocated
// because free_this_type frees them.
ZQPCthis_type make_this_type(enum ZQPCttype code, const char *str)
{
    ZQPCthis_type t;
    t.type_enum = code;
    t.type_str = mm_strdup(str);
    t.type_dimension = mm_strdup("-1");
    t.type_index = mm_strdup("-1");
    t.type_sizeof = nullptr;
    t.members = nullptr;
    return t;
}

void add_typedef(const char *name, ZQPCthis_type *type)
{
    // The search covers all block depths, so an inner block cannot redefine an outer type name.
    // The first definition stays in force after the report.
    for (typedefs *t = types; t; t = t->next)
        if (strcmp(t->name, name) == 0) {
            mmerror(PARSE_ERROR, ET_ERROR, "Type %s already defined", name);
            return;
        }
    auto *ne = malloc_object<typedefs>(mm_alloc);
    ne->name = mm_strdup(name);
    // The table keeps its own deep copy, and the caller still has to free the type it passed.
    ne->type = malloc_object<ZQPCthis_type>(mm_alloc);
    *ne->type = copy_this_type(type);
    ne->brace_level = braces_open;
    ne->next = types;
    types = ne;
}

bool type_defined(const char *name)
{
    for (typedefs *t = types; t; t = t->next)
        if (strcmp(t->name, name) == 0)
            return true;
    return false;
}

/* The type a declarator with these bounds makes of a declared type. */
ZQPCtype *declared_type(const ZQPCthis_type *t, const char *dimension, const char *length)
{
    // A negative dimension gives the plain type and any other an array: "0" for a pointer, "5" for
    // five elements, and "N", which atoi reads as 0, for a macro bound that is kept as text.
    // Members are duplicated by ZQPCmake_struct_type, so t keeps its own.
    switch (t->type_enum) {
    case ZQPCt_struct:
    case ZQPCt_union: {
        ZQPCtype *st = ZQPCmake_struct_type(t->members, t->type_enum,
                                            t->type_sizeof ? mm_strdup(t->type_sizeof) : nullptr);
        if (atoi(dimension) < 0)
            return st;
        return ZQPCmake_array_type(st, mm_strdup(dimension));
    }
    case ZQPCt_varchar:
        if (atoi(dimension) < 0)
            return ZQPCmake_simple_type(t->type_enum, mm_strdup(length));
        return ZQPCmake_array_type(ZQPCmake_simple_type(t->type_enum, mm_strdup(length)),
                                   mm_strdup(dimension));
    case ZQPCt_char:
    case ZQPCt_unsigned_char:
        // For characters the element size is the string length: char names[5][20] becomes an array
        // of "5" whose element is a char of size "20".
        if (atoi(dimension) == -1)
            return ZQPCmake_simple_type(t->type_enum, mm_strdup(length));
        return ZQPCmake_array_type(ZQPCmake_simple_type(t->type_enum, mm_strdup(length)),
                                   mm_strdup(dimension));
    default:
        if (atoi(dimension) < 0)
            return ZQPCmake_simple_type(t->type_enum, mm_strdup("1"));
        return ZQPCmake_array_type(ZQPCmake_simple_type(t->type_enum, mm_strdup("1")),
                                   mm_strdup(dimension));
    }
}

/* A varchar declarator: a struct with the length and the characters. */
std::string varchar_declarator(const char *name, const char *dimension, const char *length,
                               const char *initializer)
{
    // varchar v[20] gives struct varchar_v { int len; char arr[20]; } v. The tag must match the
    // one dump_a_simple puts into its sizeof.
    std::string out = std::string(" struct varchar_") + name + " { int len; char arr[" + length;
    if (strcmp(dimension, "0") == 0)
        return out + "]; } *" + name + " " + initializer;
    out += std::string("]; } ") + name;
    int d = atoi(dimension);
    // A macro bound reads as 0 here and is written out as [N]; "1" and "-1" write no brackets, and
    // the exact text "0" was handled above as a pointer.
    if (d != 1 && d != -1)
        out += std::string("[") + dimension + "]";
    return out + " " + initializer;
}

} // namespace

// Stands in wherever no indicator was given, so that argument lists always have one to read. It is
// static and not in allvariables, so remove_variables does not reach it.
struct variable no_indicator = {const_cast<char *>("no_indicator"), &no_indicator_type, 0, nullptr};

// Copies the name but takes over the type, which remove_variables frees later; a type that belongs
// to another variable must be copied first.
struct variable *new_variable(const char *name, struct ZQPCtype *type, int brace_level)
{
    auto *p = malloc_object<variable>(mm_alloc);
    p->name = mm_strdup(name);
    p->type = type;
    p->brace_level = brace_level;
    p->next = allvariables;
    allvariables = p;
    return p;
}

/* A variable that stands in a call only (a statement text, a constant, a
 * descriptor): never looked up, so not in the variable list. */
struct variable *pseudo_variable(const char *name, struct ZQPCtype *type)
{
    auto *p = malloc_object<variable>(mm_alloc);
    p->name = mm_strdup(name);
    p->type = type;
    p->brace_level = 0;
    p->next = nullptr;
    return p;
}

/*
 * A variable by name: a plain name, base[index] (an element), or a member
 * path.  Failures are fatal.
 */
struct variable *find_variable(const char *name)
{
    // The first of these characters ends the base name. The search for "-" also catches a lone
    // minus, which is rejected further down.
    const char *special = strpbrk(name, ".[-");
    if (special == nullptr) {
        variable *v = find_simple_variable(name);
        if (v == nullptr)
            mmfatal(PARSE_ERROR, "The variable %s is not declared", name);
        return v;
    }
    std::string base(name, static_cast<size_t>(special - name));
    variable *v = find_simple_variable(base.c_str());
    if (v == nullptr)
        mmfatal(PARSE_ERROR, "The variable %s is not declared", name);
    ZQPCtype *type;
    // When nothing follows the closing bracket, the whole reference is one element, so a[b[1]]
    // counts as this case too.
    if (*special == '[' && *skip_index(special) == '\0') {
        /* base[index]: an element */
        if (v->type->type != ZQPCt_array)
            mmfatal(PARSE_ERROR, "variable %s is not an array", base.c_str());
        ZQPCtype *el = v->type->element;
        switch (el->type) {
        case ZQPCt_array:
            type = ZQPCmake_array_type(
                ZQPCmake_simple_type(el->element->type, mm_strdup(el->element->size)),
                mm_strdup(el->size));
            break;
        case ZQPCt_struct:
        case ZQPCt_union:
            type = ZQPCmake_struct_type(el->members, el->type,
                                        el->struct_sizeof ? mm_strdup(el->struct_sizeof) : nullptr);
            break;
        // With char names[5][20], names[2] becomes a char of size "20", a whole string and not a
        // single character.
        default:
            type = ZQPCmake_simple_type(el->type, mm_strdup(el->size));
        }
        // The element gets the block depth of its base variable, not the current one, so both are
        // removed together. Lookups use base names alone, so a repeated reference makes a new
        // entry.
        return new_variable(name, type, v->brace_level);
    }
    if (*special == '[') {
        /* base[index] followed by a member: an array of structs */
        if (v->type->type != ZQPCt_array)
            mmfatal(PARSE_ERROR, "variable %s is not an array", base.c_str());
        if (v->type->element->type != ZQPCt_struct && v->type->element->type != ZQPCt_union)
            mmfatal(PARSE_ERROR, "variable %s is not a pointer to a structure or a union",
                    base.c_str());
    } else if (*special == '-') {
        if (special[1] != '>')
            mmfatal(PARSE_ERROR, "incorrectly formed variable %s", name);
        if (v->type->type != ZQPCt_array)
            mmfatal(PARSE_ERROR, "variable %s is not a pointer", base.c_str());
        if (v->type->element->type != ZQPCt_struct && v->type->element->type != ZQPCt_union)
            mmfatal(PARSE_ERROR, "variable %s is not a pointer to a structure or a union",
                    base.c_str());
    } else if (v->type->type != ZQPCt_struct && v->type->type != ZQPCt_union) {
        mmfatal(PARSE_ERROR, "variable %s is neither a structure nor a union", base.c_str());
    }
    // resolve_path returns a node inside the base variable's type. Without the copy that node
    // would have two owners and remove_variables would free it twice.
    type = ZQPCtype_copy(resolve_path(name, special, v->type));
    return new_variable(name, type, v->brace_level);
}

void remove_variables(int brace_level)
{
    // pp points at the link that leads to the current entry, so an entry can be unhooked without a
    // special case for the head. After a removal pp stays put, as the link already leads to the
    // next entry.
    variable **pp = &allvariables;
    while (*pp) {
        variable *v = *pp;
        if (v->brace_level >= brace_level) {
            *pp = v->next;
            // Has to come before the frees, while the variable, its name and its type can still be
            // read.
            remove_cursor_variables(v);
            ZQPCfree_type(v->type);
            free(v->name);
            free(v);
        } else {
            pp = &v->next;
        }
    }
}

void remove_typedefs(int brace_level)
{
    typedefs **pp = &types;
    while (*pp) {
        typedefs *t = *pp;
        if (t->brace_level >= brace_level) {
            *pp = t->next;
            // free_this_type releases what the type holds but not the ZQPCthis_type itself, which
            // add_typedef allocated separately.
            free_this_type(t->type);
            free(t->type);
            free(t->name);
            free(t);
        } else {
            pp = &t->next;
        }
    }
}

void reset_variables(void)
{
    // Drops the lists without freeing their entries; dump_variables does that when its mode is not
    // 0.
    argsinsert = nullptr;
    argsresult = nullptr;
}

// Putting new entries in front matches dump_variables, which writes from the end of the list, so
// arguments come out in the order they were added. The entry borrows both variables.
void add_variable_to_head(struct arguments **list, struct variable *var, struct variable *ind)
{
    auto *p = malloc_object<arguments>(mm_alloc);
    p->variable = var;
    p->indicator = ind;
    p->next = *list;
    *list = p;
}

void add_variable_to_tail(struct arguments **list, struct variable *var, struct variable *ind)
{
    auto *p = malloc_object<arguments>(mm_alloc);
    p->variable = var;
    p->indicator = ind;
    p->next = nullptr;
    // Keeps the order of the calls in the list itself, which means dump_variables would write the
    // last added entry first.
    arguments **tail = list;
    while (*tail)
        tail = &(*tail)->next;
    *tail = p;
}

// Goes down to the simple types, so every member of an indicator struct must be an integer. The
// report does not end the run, and a struct with two unfit members is reported twice.
void check_indicator(struct ZQPCtype *type)
{
    switch (type->type) {
    case ZQPCt_array:
        check_indicator(type->element);
        break;
    case ZQPCt_struct:
    case ZQPCt_union:
        for (ZQPCstruct_member *m = type->members; m; m = m->next)
            check_indicator(m->type);
        break;
    default:
        if (!is_integer_type(type->type))
            mmerror(PARSE_ERROR, ET_ERROR, "indicator variable must be integer type");
    }
}

struct typedefs *get_typedef(const char *name)
{
    for (typedefs *t = types; t; t = t->next)
        if (strcmp(t->name, name) == 0)
            return t;
    // mmfatal exits, so callers can use the result without a null check.
    mmfatal(PARSE_ERROR, "invalid datatype '%s'", name);
}

// Merges the declarator's own bounds with those of its type and with its pointer stars, leaving
// the element count in *dimension and the element length in *length. In both, "-1" means none and
// "0" a pointer, while a macro such as "N" also reads as 0 and so counts as a bound. Both texts
// must be allocated, as they may be freed and replaced.
void adjust_array(enum ZQPCttype type_enum, char **dimension, char **length,
                  const char *type_dimension, const char *type_index, int pointer_len,
                  bool type_definition)
{
    // Frees the old text before copying the new one, so value must not point into the slot being
    // replaced.
    auto set = [](char **slot, const char *value) {
        free(*slot);
        *slot = mm_strdup(value);
    };
    // A string type brings its length here. After typedef char name_t[20], the declaration name_t
    // names[5] starts with dimension "5" and length "-1" and takes length "20" from the type.
    if (atoi(type_index) >= 0) {
        if (atoi(*length) >= 0)
            mmfatal(PARSE_ERROR, "No multidimensional array support");
        set(length, type_index);
    }
    if (atoi(type_dimension) >= 0) {
        if (atoi(*dimension) >= 0 && atoi(*length) >= 0)
            mmfatal(PARSE_ERROR, "No multidimensional array support");
        // Both sides have a bound: the declarator's moves to length and the type's becomes the
        // dimension. With typedef int quad[4], quad x[3] ends as length "3" and dimension "4",
        // which the default case below refuses.
        if (atoi(*dimension) >= 0) {
            char *d = mm_strdup(*dimension);
            set(length, d);
            free(d);
        }
        set(dimension, type_dimension);
    }
    if (pointer_len > 2)
        mmfatal(PARSE_ERROR, "No multilevel (more than 2) pointer supported %d", pointer_len);
    // Two stars are meant for arrays of strings, so char types alone may have them.
    if (pointer_len == 2 && !is_char_type(type_enum))
        mmfatal(PARSE_ERROR, "No pointer to pointer supported for this type");
    if (pointer_len == 2 && (atoi(*length) >= 0 || atoi(*dimension) >= 0))
        mmfatal(PARSE_ERROR, "No multidimensional array support");
    if (atoi(*length) >= 0 && atoi(*dimension) >= 0 && pointer_len)
        mmfatal(PARSE_ERROR, "No multidimensional array support");

    switch (type_enum) {
    case ZQPCt_struct:
    case ZQPCt_union:
        // struct s *p turns dimension "-1" into length "-1" and dimension "0". With struct s *p[5]
        // the "5" lands in length and is refused just below.
        if (pointer_len) {
            char *d = mm_strdup(*dimension);
            set(length, d);
            free(d);
            set(dimension, "0");
        }
        if (atoi(*length) >= 0)
            mmfatal(PARSE_ERROR, "No multidimensional array support for structures");
        break;
    case ZQPCt_varchar:
        if (pointer_len)
            set(dimension, "0");
        // A single bound on a varchar is its length, not a count: varchar v[20] moves "20" to
        // length and leaves dimension "-1". varchar v[5][20] already has both and is left alone.
        if (atoi(*length) < 0) {
            char *d = mm_strdup(*dimension);
            set(length, d);
            free(d);
            set(dimension, "-1");
        }
        break;
    case ZQPCt_char:
    case ZQPCt_unsigned_char:
        // char **p becomes an array of "0" with strings of length "0". char *p[5] keeps dimension
        // "5" and gets length "0", and char *p keeps dimension "-1", so it is a simple char of
        // size "0".
        if (pointer_len == 2) {
            set(dimension, "0");
            set(length, "0");
        } else if (pointer_len == 1) {
            set(length, "0");
        }
        if (atoi(*length) < 0) {
            // A plain char c gets length "1". A type definition keeps "-1" instead, so that a
            // variable of that type can still bring its own bound; "1" would be taken as the
            // type's length. For char buf[20] the last branch makes "20" the length.
            if (atoi(*dimension) < 0 && !type_definition)
                set(length, "1");
            else if (strcmp(*dimension, "0") == 0)
                set(length, "-1");
            else {
                char *d = mm_strdup(*dimension);
                set(length, d);
                free(d);
            }
            set(dimension, "-1");
        }
        break;
    default:
        // int *p ends with dimension "0" and length "-1". int *p[5] would move "5" into length and
        // is refused below, as is any second bound.
        if (pointer_len) {
            char *d = mm_strdup(*dimension);
            set(length, d);
            free(d);
            set(dimension, "0");
        }
        if (atoi(*length) >= 0)
            mmfatal(PARSE_ERROR, "No multidimensional array support for simple data types");
        break;
    }
}

/* An index directly after a closed index (a[1][2]) is not supported. */
char *check_host_variable_reference(char *name)
{
    // Looks at what follows each closing bracket, past blanks: a[1] [2] is refused, while
    // a[1].b[2] and a[b[1]] pass. The name is returned unchanged, so it can be checked in the
    // middle of an expression.
    for (const char *p = name; *p; p++) {
        if (*p != ']')
            continue;
        const char *q = p + 1;
        while (*q == ' ' || *q == '\t')
            q++;
        if (*q == '[')
            mmfatal(PARSE_ERROR, "No multidimensional array support for simple data types");
    }
    return name;
}

/* The placeholders of one input variable: one per struct member. */
char *create_questionmarks(const char *name, bool array)
{
    variable *v = find_variable(name);
    ZQPCstruct_member *members = nullptr;
    if (v->type->type == ZQPCt_struct || v->type->type == ZQPCt_union)
        members = v->type->members;
    else if (array && v->type->type == ZQPCt_array &&
             (v->type->element->type == ZQPCt_struct || v->type->element->type == ZQPCt_union))
        members = v->type->element->members;
    // Covers simple variables, arrays of simple values, arrays of structs when array is false, and
    // structs without members. It also ensures that text is not empty when its end is cut off
    // below.
    if (members == nullptr)
        return mm_strdup(" ?");
    std::string text;
    for (; members; members = members->next)
        text += " ? , ";
    // Cuts the last blank, comma and blank: two members give " ? ,  ?".
    text.resize(text.size() - 3);
    return mm_strdup(text.c_str());
}

// Borrows both names, unlike add_output_variable, which frees them. A null ind selects
// no_indicator, because dump_variables reads the indicator's name and type without a check.
void add_input_variable(const char *name, const char *ind)
{
    variable *v = find_variable(name);
    variable *iv = &no_indicator;
    if (ind != nullptr) {
        iv = find_variable(ind);
        check_indicator(iv->type);
        // The report sets the exit status but does not stop here, so the pair is still added and
        // later errors can be found in the same run.
        if (iv->type->type == ZQPCt_array)
            mmerror(PARSE_ERROR, ET_ERROR, "arrays of indicators are not allowed on input");
    }
    add_variable_to_head(&argsinsert, v, iv);
}

void add_output_variable(char *name, char *ind)
{
    variable *v = find_variable(name);
    variable *iv = &no_indicator;
    if (ind != nullptr) {
        iv = find_variable(ind);
        check_indicator(iv->type);
    }
    add_variable_to_head(&argsresult, v, iv);
    // The variables hold their own copies of the names. ind may be null, which free accepts.
    free(name);
    free(ind);
}

/* A host variable that holds a text (a connection, a statement, a name). */
char *char_variable_expression(char *name)
{
    variable *v = find_variable(name);
    ZQPCtype *t = v->type;
    // For an array the element decides, so an array of strings or a char pointer array is judged
    // by its character type.
    if (t->type == ZQPCt_array)
        t = t->element;
    switch (t->type) {
    case ZQPCt_char:
    case ZQPCt_unsigned_char:
        // A single char cannot hold a text; size "0" (a pointer) or a longer length can. The name
        // is returned even after the report.
        if (v->type->type != ZQPCt_array && strcmp(t->size, "1") == 0)
            mmerror(PARSE_ERROR, ET_ERROR, "invalid datatype");
        return name;
    case ZQPCt_varchar: {
        // The text of a varchar sits in the arr member of its struct. name is taken over, and the
        // caller gets a new text in its place.
        std::string s = std::string(name) + ".arr";
        free(name);
        return mm_strdup(s.c_str());
    }
    default:
        mmerror(PARSE_ERROR, ET_ERROR, "invalid datatype");
        return name;
    }
}

/* ---- The declared type of a declaration ---- */

struct ZQPCthis_type simple_this_type(enum ZQPCttype type)
{
    // The type must be one that ZQPCtype_name can spell, as it aborts on the others.
    return make_this_type(type, ZQPCtype_name(type));
}

/* A type by name: the types zqpc knows, else a type definition. */
struct ZQPCthis_type named_this_type(const char *name)
{
    // varchar has an empty text because varchar_declarator writes the whole struct itself.
    // datetime shares the code and the C type of timestamp.
    static const struct {
        const char *name;
        ZQPCttype code;
        const char *text;
    } known[] = {
        {"varchar", ZQPCt_varchar, ""},
        {"double", ZQPCt_double, "double"},
        {"float", ZQPCt_float, "float"},
        {"numeric", ZQPCt_numeric, "numeric"},
        {"decimal", ZQPCt_decimal, "decimal"},
        {"date", ZQPCt_date, "date"},
        {"timestamp", ZQPCt_timestamp, "timestamp"},
        {"datetime", ZQPCt_timestamp, "timestamp"},
        {"interval", ZQPCt_interval, "interval"},
        {"bool", ZQPCt_bool, "bool"},
    };
    // A definition made by the program wins over a built-in name, so a typedef called date hides
    // the built-in one. A name found in neither place is fatal in get_typedef.
    for (const auto &k : known)
        if (strcmp(k.name, name) == 0 && !type_defined(name))
            return make_this_type(k.code, k.text);
    typedefs *def = get_typedef(name);
    ZQPCthis_type t = copy_this_type(def->type);
    free(t.type_str);
    // The copied text is that of the underlying type; the declaration has to repeat the name the
    // program used. varchar stays empty for the same reason as in the table.
    t.type_str = mm_strdup(t.type_enum == ZQPCt_varchar ? "" : name);
    return t;
}

struct ZQPCthis_type numeric_this_type(const char *name)
{
    if (strcmp(name, "numeric") != 0 && strcmp(name, "decimal") != 0) {
        mmerror(PARSE_ERROR, ET_ERROR, "Only numeric/decimal have precision/scale argument");
        // Goes on as numeric after the report, so that reading can continue with a usable type.
        return make_this_type(ZQPCt_numeric, "numeric");
    }
    return named_this_type(name);
}

struct ZQPCthis_type interval_this_type(const char *name)
{
    if (strcmp(name, "datetime") != 0 && strcmp(name, "interval") != 0)
        mmerror(PARSE_ERROR, ET_ERROR, "Interval specification not allowed here ");
    return named_this_type(name);
}

/* struct TAG without a body: the type defined under that name earlier. */
struct ZQPCthis_type struct_reference_this_type(struct ZQPCsu_symbol *su)
{
    // The key has the form "struct TAG", the same one struct_definition_ends registers, so tags
    // and plain type names do not collide.
    std::string name = std::string(su->su) + " " + su->symbol;
    free(su->su);
    free(su->symbol);
    ZQPCthis_type t;
    // In struct node { struct node *next; } the definition is not in the table until the closing
    // brace, so get_typedef would end the run on this reference.
    if (forward_name != nullptr && name == forward_name) {
        /* a pointer to the struct being defined: passed as a long */
        t = make_this_type(ZQPCt_long, name.c_str());
        return t;
    }
    typedefs *def = get_typedef(name.c_str());
    t = copy_this_type(def->type);
    free(t.type_str);
    t.type_str = mm_strdup(name.c_str());
    return t;
}

void struct_definition_begins(struct ZQPCsu_symbol *su)
{
    // Checked before the level is raised, so that the new level is still a valid index into the
    // per-level arrays.
    if (struct_level >= STRUCT_DEPTH - 1)
        mmfatal(PARSE_ERROR, "Too many levels in nested structure/union definition");
    struct_level++;
    struct_member_list[struct_level] = nullptr;
    if (su->symbol != nullptr) {
        // Frees an earlier name first, as a nested struct with a tag replaces the one being
        // defined.
        free(forward_name);
        forward_name = mm_strdup((std::string(su->su) + " " + su->symbol).c_str());
    }
}

struct ZQPCthis_type struct_definition_ends(struct ZQPCsu_symbol *su, char *body)
{
    ZQPCthis_type t;
    t.type_enum = strcmp(su->su, "struct") == 0 ? ZQPCt_struct : ZQPCt_union;
    // The list moves from the level's slot into the result, which owns it from here on. This must
    // come before the level is lowered, or the enclosing struct's members would be taken.
    t.members = struct_member_list[struct_level];
    struct_member_list[struct_level] = nullptr;
    struct_level--;
    t.type_dimension = mm_strdup("-1");
    t.type_index = mm_strdup("-1");
    if (su->symbol != nullptr) {
        std::string name = std::string(su->su) + " " + su->symbol;
        t.type_sizeof = mm_strdup(("sizeof( " + name + " )").c_str());
        t.type_str = cat_str(4, mm_strdup(name.c_str()), mm_strdup("{"), body, mm_strdup("}"));
        // def is a shallow copy that shares its members and texts with t. add_typedef makes its
        // own deep copy, so only the separate type_str is freed here. That text is the bare name
        // and not the full body, so later uses do not define the struct again.
        ZQPCthis_type def = t;
        def.type_str = mm_strdup(name.c_str());
        add_typedef(name.c_str(), &def);
        free(def.type_str);
        free(forward_name);
        forward_name = nullptr;
        free(su->symbol);
    } else {
        // Without a tag there is no type name to measure; dump_a_struct then applies sizeof to the
        // variable itself.
        t.type_sizeof = nullptr;
        t.type_str = cat_str(4, mm_strdup(su->su), mm_strdup("{"), body, mm_strdup("}"));
    }
    free(su->su);
    return t;
}

// Frees what the type holds, not the struct itself. The fields are cleared so that a second call
// finds nulls and does nothing.
void free_this_type(struct ZQPCthis_type *type)
{
    free(type->type_str);
    free(type->type_dimension);
    free(type->type_index);
    free(type->type_sizeof);
    ZQPCfree_struct_member(type->members);
    type->type_str = type->type_dimension = type->type_index = type->type_sizeof = nullptr;
    type->members = nullptr;
}

void declaration_begins(struct ZQPCthis_type *type)
{
    // A shallow copy: its texts and members are still those of *type, so they must stay allocated
    // until the last declarator has been read and declaration_ends is called.
    actual[struct_level] = *type;
    startline[struct_level] = hashline_number();
}

char *declaration_line(void)
{
    char *line = startline[struct_level];
    // The line is handed to the caller once; a second call for the same declaration gives an empty
    // text.
    startline[struct_level] = nullptr;
    return line ? line : mm_strdup("");
}

// Leaves type_str alone, so that text remains the caller's to use or free. The level's entry in
// actual shares the freed texts and is not valid until the next declaration_begins.
void declaration_ends(struct ZQPCthis_type *type)
{
    free(type->type_dimension);
    free(type->type_index);
    free(type->type_sizeof);
    ZQPCfree_struct_member(type->members);
}

// Bounds are added from right to left. For [5][20] the first call gives index1 "20" and index2
// "-1", the second index1 "5" and index2 "20"; a third bound finds index2 in use and is fatal. All
// texts passed in are taken over.
struct ZQPCindex add_array_bound(char *bound, char *text, struct ZQPCindex *inner)
{
    ZQPCindex res;
    if (atoi(inner->index2) >= 0 || strcmp(inner->index2, "-1") != 0)
        mmfatal(PARSE_ERROR, "No multidimensional array support");
    res.index1 = bound;
    if (strcmp(inner->index1, "-1") == 0) {
        res.index2 = mm_strdup("-1");
        free(inner->index1);
    } else {
        res.index2 = inner->index1;
    }
    free(inner->index2);
    res.str = make2_str(text, inner->str);
    return res;
}

/* One declarator of the declaration being read. */
char *declare_variable(char *pointer, char *name, struct ZQPCindex *bounds, char *initializer)
{
    const ZQPCthis_type *t = &actual[struct_level];
    char *dimension = bounds->index1;
    char *length = bounds->index2;
    // pointer holds the stars of the declarator, so its length is the pointer depth. adjust_array
    // may replace both bounds, so from here on the local pointers own them and the fields of
    // bounds are out of date.
    adjust_array(t->type_enum, &dimension, &length, t->type_dimension, t->type_index,
                 static_cast<int>(strlen(pointer)), false);
    if (t->type_enum == ZQPCt_varchar && (strcmp(length, "0") == 0 || atoi(length) < 0))
        mmerror(PARSE_ERROR, ET_ERROR, "pointer to varchar are not implemented");
    ZQPCtype *type = declared_type(t, dimension, length);
    char *text;
    if (t->type_enum == ZQPCt_varchar) {
        text = mm_strdup(varchar_declarator(name, dimension, length, initializer).c_str());
        // The varchar text already contains the length, the count and any star, so the written
        // forms are not needed.
        free(pointer);
        free(bounds->str);
        free(initializer);
    } else {
        // cat_str frees what it joins. The name is duplicated because it is still needed to
        // register the variable below.
        text = cat_str(4, pointer, mm_strdup(name), bounds->str, initializer);
    }
    // Inside a struct body the declarator is a member of the struct being read, not a variable.
    // Both calls copy the name and take over the type.
    if (struct_level == 0)
        new_variable(name, type, braces_open);
    else
        ZQPCmake_struct_member(name, type, &struct_member_list[struct_level]);
    free(name);
    free(dimension);
    free(length);
    return text;
}

/* typedef inside a declare section. */
char *declare_typedef(struct ZQPCthis_type *type, char *pointer, char *name,
                      struct ZQPCindex *bounds)
{
    char *dimension = bounds->index1;
    char *length = bounds->index2;
    // The last argument marks a type definition, which lets a plain char keep an open length.
    adjust_array(type->type_enum, &dimension, &length, type->type_dimension, type->type_index,
                 static_cast<int>(strlen(pointer)), true);
    if (type->type_enum != ZQPCt_char && type->type_enum != ZQPCt_unsigned_char &&
        type->type_enum != ZQPCt_varchar && type->type_enum != ZQPCt_struct &&
        type->type_enum != ZQPCt_union && atoi(length) >= 0)
        mmerror(PARSE_ERROR, ET_ERROR, "No multidimensional array support for simple data types");
    // The definition carries the merged bounds, so adjust_array can apply them later to variables
    // of this type. The copy is shallow and add_typedef copies it again, so dimension and length
    // are still freed here.
    ZQPCthis_type def = *type;
    def.type_dimension = dimension;
    def.type_index = length;
    if (!type_defined(name))
        add_typedef(name, &def);
    else
        mmerror(PARSE_ERROR, ET_ERROR, "Type %s already defined", name);
    char *text;
    if (type->type_enum == ZQPCt_varchar) {
        std::string s = std::string("typedef struct varchar_") + name + " { int len; char arr[" +
                        length + "]; } " + name + ";\n";
        text = make2_str(hashline_number(), mm_strdup(s.c_str()));
        free(pointer);
        free(name);
        free(bounds->str);
    } else {
        // name goes to cat_str, which frees it, so the registration above has to come first. The
        // bounds follow the name because C writes array bounds there.
        text = make2_str(hashline_number(),
                         cat_str(5, mm_strdup("typedef"), mm_strdup(type->type_str), pointer, name,
                                 make2_str(bounds->str, mm_strdup(";\n"))));
    }
    free(dimension);
    free(length);
    free_this_type(type);
    return text;
}

/* EXEC SQL TYPE name IS type [bounds] [REFERENCE] */
char *exec_sql_type(char *name, struct ZQPCthis_type *type, struct ZQPCindex *bounds,
                    char *reference)
{
    char *dimension = bounds->index1;
    char *length = bounds->index2;
    // reference is an empty text unless the clause was given, and a given clause counts as one
    // pointer star.
    int pointer_len = reference[0] ? 1 : 0;
    adjust_array(type->type_enum, &dimension, &length, type->type_dimension, type->type_index,
                 pointer_len, true);
    if (type->type_enum != ZQPCt_char && type->type_enum != ZQPCt_unsigned_char &&
        type->type_enum != ZQPCt_varchar && type->type_enum != ZQPCt_struct &&
        type->type_enum != ZQPCt_union && atoi(length) >= 0)
        mmerror(PARSE_ERROR, ET_ERROR, "No multidimensional array support for simple data types");
    ZQPCthis_type def = *type;
    def.type_dimension = dimension;
    def.type_index = length;
    if (type_defined(name))
        mmerror(PARSE_ERROR, ET_ERROR, "Type %s already defined", name);
    else
        add_typedef(name, &def);
    char *text;
    // With this option the definition becomes a real C typedef; otherwise the type is known to
    // zqpc alone and the output keeps the statement as a comment.
    if (zqpc_options.auto_create_c) {
        if (type->type_enum == ZQPCt_varchar) {
            std::string s = std::string("typedef struct varchar_") + name +
                            " { int len; char arr[" + length + "]; } " + (pointer_len ? "*" : "") +
                            name + ";";
            text = mm_strdup(s.c_str());
            free(name);
            free(bounds->str);
        } else {
            text = cat_str(5, mm_strdup("typedef"), mm_strdup(type->type_str),
                           mm_strdup(pointer_len ? "*" : ""), name,
                           make2_str(bounds->str, mm_strdup(";")));
        }
        free(reference);
    } else {
        // The type text can be a whole struct body. comment_safe splits comment marks in it, which
        // would otherwise end this comment early.
        text = cat_str(7, mm_strdup("/* exec sql type"), name, mm_strdup("is"),
                       comment_safe(mm_strdup(type->type_str)), bounds->str, reference,
                       mm_strdup("*/"));
    }
    free(dimension);
    free(length);
    free_this_type(type);
    return text;
}

/* EXEC SQL VAR name IS type [bounds] [REFERENCE] */
char *exec_sql_var(char *name, struct ZQPCthis_type *type, struct ZQPCindex *bounds,
                   char *reference)
{
    variable *v = find_variable(name);
    char *dimension = bounds->index1;
    char *length = bounds->index2;
    adjust_array(type->type_enum, &dimension, &length, type->type_dimension, type->type_index,
                 reference[0] ? 1 : 0, false);
    if (type->type_enum != ZQPCt_char && type->type_enum != ZQPCt_unsigned_char &&
        type->type_enum != ZQPCt_varchar && type->type_enum != ZQPCt_struct &&
        type->type_enum != ZQPCt_union && atoi(length) >= 0)
        mmerror(PARSE_ERROR, ET_ERROR, "No multidimensional array support for simple data types");
    ZQPCtype *nt = declared_type(type, dimension, length);
    // The variable is changed in place, so argument lists and later lookups that point to it see
    // the new type. The old tree is freed after the new one is complete, and the output is a
    // comment because the C declaration itself stays as it was.
    ZQPCfree_type(v->type);
    v->type = nt;
    char *text =
        cat_str(7, mm_strdup("/* exec sql var"), name, mm_strdup("is"),
                comment_safe(mm_strdup(type->type_str)), bounds->str, reference, mm_strdup("*/"));
    free(dimension);
    free(length);
    free_this_type(type);
    return text;
}

/* Per input file: no types, no struct levels; file-level variables stay. */
void reset_declarations(void)
{
    // Block depths start at 0, so this removes the definitions of every level.
    remove_typedefs(0);
    // The slots are cleared so that a struct left open in one file does not pass its members to
    // the next.
    for (int i = 0; i < STRUCT_DEPTH; i++)
        struct_member_list[i] = nullptr;
    struct_level = 0;
    braces_open = 0;
    free(forward_name);
    forward_name = nullptr;
}
