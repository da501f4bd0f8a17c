/*
 * SQL descriptors: the names zqpc has seen allocated (to warn about
 * unknown ones; the runtime library decides at run time), and the item
 * assignments of one GET or SET DESCRIPTOR, written as runtime calls.
 *
 * A constant on the SET side is kept as its text behind a marker byte, so
 * that it cannot be taken for a variable name.
 */
#include <cstdlib>
#include <cstring>
#include <string>

#include "clients/zqpc/zqpc.h"

namespace
{

// Collects the items of a descriptor statement in one list and the allocated descriptor names in
// another, both newest first. The push functions fill the item list while a statement is read; the
// matching output function then walks it, writes one runtime call to yyout and empties it, so
// items must be pushed before that and do not carry over to the next statement. Constants travel
// in the same string field as variable names and are told apart when the value tuple is written.
// The name list feeds only warnings and does not change the code written.
const char CONST_MARK = '\001';

// Owns both strings, which drop_descriptor frees along with the entry; connection is null when the
// descriptor was added without one.
struct descriptor_entry {
    char *name;
    char *connection;
    descriptor_entry *next;
};

// The entry owns variable, a heap string that drop_assignments frees.
struct assignment {
    char *variable;
    ZQPCdtype item;
    assignment *next;
};

descriptor_entry *descriptors = nullptr;
assignment *assignments = nullptr;

bool same_connection(const char *a, const char *b)
{
    // Null matches only null, so a descriptor added without a connection is not found under a
    // named one; the test also keeps null away from strcmp.
    if (a == nullptr || b == nullptr)
        return a == b;
    return strcmp(a, b) == 0;
}

void lookup_descriptor(const char *name, const char *con)
{
    // Only a quoted literal can be compared here; any other name is a C expression whose value
    // exists only at run time.
    if (name[0] != '"')
        return;
    for (descriptor_entry *d = descriptors; d; d = d->next)
        if (strcmp(d->name, name) == 0 && same_connection(d->connection, con))
            return;
    mmerror(PARSE_ERROR, ET_WARNING, "unknown descriptor %s", name);
}

void drop_assignments(void)
{
    while (assignments) {
        assignment *next = assignments->next;
        free(assignments->variable);
        free(assignments);
        assignments = next;
    }
}

bool is_integer_type(ZQPCttype t)
{
    // Relies on the enumerators between these two being contiguous and all integer types; a type
    // inserted among them would be accepted too.
    return t >= ZQPCt_short && t <= ZQPCt_unsigned_long_long;
}

bool is_number(const char *text)
{
    if (*text == '-')
        text++;
    // Rejects an empty string and a lone minus sign, which the digit loop below would let through.
    if (!*text)
        return false;
    for (; *text; text++)
        if (*text < '0' || *text > '9')
            return false;
    return true;
}

/* A header assignment's variable, which must be of an integer type. */
void numeric_lvalue(const char *name)
{
    if (!is_number(name)) {
        variable *v = find_variable(name);
        if (!is_integer_type(v->type->type))
            mmerror(PARSE_ERROR, ET_ERROR, "variable %s: numeric type needed", name);
    }
    // The text lands inside the parentheses the caller opened: n gives &(n) in a GET header, and 5
    // gives (int)(5) in a SET header.
    fputs(name, yyout);
}

/* The tuple of one item's variable or constant, without an indicator. */
void dump_item_value(const char *value)
{
    if (value[0] == CONST_MARK) {
        const char *text = value + 1;
        // The size of a constant is its length without the marker: for the marker followed by 42,
        // text is 42 and the size string is "2".
        ZQPCtype *t =
            ZQPCmake_simple_type(ZQPCt_const, mm_strdup(std::to_string(strlen(text)).c_str()));
        ZQPCdump_a_type(text, t, nullptr, nullptr, nullptr, nullptr, "0", nullptr, nullptr);
        ZQPCfree_type(t);
        return;
    }
    variable *v = find_variable(value);
    ZQPCdump_a_type(v->name, v->type, nullptr, nullptr, nullptr, nullptr, "0", nullptr, nullptr);
}

} // namespace

void add_descriptor(const char *name, const char *con)
{
    if (name[0] != '"')
        return;
    auto *d = malloc_object<descriptor_entry>(mm_alloc);
    d->name = mm_strdup(name);
    d->connection = con ? mm_strdup(con) : nullptr;
    d->next = descriptors;
    descriptors = d;
}

void drop_descriptor(const char *name, const char *con)
{
    if (name[0] != '"')
        return;
    // pp addresses the link that leads to the entry, so unlinking the head needs no special case.
    // add_descriptor does not look for duplicates, so a name added twice takes two drops.
    for (descriptor_entry **pp = &descriptors; *pp; pp = &(*pp)->next) {
        descriptor_entry *d = *pp;
        if (strcmp(d->name, name) == 0 && same_connection(d->connection, con)) {
            *pp = d->next;
            free(d->name);
            free(d->connection);
            free(d);
            return;
        }
    }
    mmerror(PARSE_ERROR, ET_WARNING, "unknown descriptor %s", name);
}

void push_assignment(char *var, enum ZQPCdtype item)
{
    auto *a = malloc_object<assignment>(mm_alloc);
    // The entry takes over var without copying it, so the caller must pass heap memory and not
    // free it. Pushing at the head reverses the order: items pushed as a, b are written as b, a.
    a->variable = var;
    a->item = item;
    a->next = assignments;
    assignments = a;
}

/* SET DESCRIPTOR: some items cannot be set, others are not there yet. */
void push_set_assignment(char *value, enum ZQPCdtype item)
{
    switch (item) {
    case ZQPCd_cardinality:
    case ZQPCd_di_code:
    case ZQPCd_di_precision:
    case ZQPCd_precision:
    case ZQPCd_scale:
        // No break follows, so this relies on mmfatal not returning.
        mmfatal(PARSE_ERROR, "descriptor item %s is not implemented", descriptor_item_name(item));
    case ZQPCd_key_member:
    case ZQPCd_name:
    case ZQPCd_nullable:
    case ZQPCd_octet:
    case ZQPCd_ret_length:
    case ZQPCd_ret_octet:
        mmfatal(PARSE_ERROR, "descriptor item %s cannot be set", descriptor_item_name(item));
    default:
        break;
    }
    push_assignment(value, item);
}

// Consumes text and returns a new heap string, which push_set_assignment can take over as it is.
char *const_pseudo_variable(char *text)
{
    std::string s(1, CONST_MARK);
    s += text;
    free(text);
    return mm_strdup(s.c_str());
}

void output_get_descr_header(char *name)
{
    lookup_descriptor(name, connection);
    fprintf(yyout, "{ ZQPCget_desc_header(__LINE__, %s, &(", name);
    for (assignment *a = assignments; a; a = a->next) {
        if (a->item == ZQPCd_count)
            numeric_lvalue(a->variable);
        else
            mmerror(PARSE_ERROR, ET_WARNING, "unknown descriptor header item '%d'", a->item);
    }
    drop_assignments();
    fputs("));\n", yyout);
    // Mode 3 asks for the NOT FOUND test and for the brace that closes the block opened with the
    // call.
    whenever_action(3);
    free(name);
}

void output_get_descr(char *name)
{
    lookup_descriptor(name, connection);
    // Looks up every variable before the call is begun, including those of items the next loop
    // skips.
    for (assignment *a = assignments; a; a = a->next)
        find_variable(a->variable);
    fprintf(yyout, "{ ZQPCget_desc(__LINE__, %s, %s,", name, descriptor_index);
    for (assignment *a = assignments; a; a = a->next) {
        if (a->item == ZQPCd_key_member)
            mmerror(PARSE_ERROR, ET_WARNING, "key_member is always 0");
        else if (a->item == ZQPCd_nullable)
            mmerror(PARSE_ERROR, ET_WARNING, "nullable is always 1");
        const char *dtype = get_dtype(a->item);
        // Item code and value tuple must appear together, so an item without a code writes
        // neither.
        if (dtype == nullptr)
            continue;
        fprintf(yyout, "%s,", dtype);
        dump_item_value(a->variable);
    }
    drop_assignments();
    fputs("ZQPCd_EODT);\n", yyout);
    whenever_action(3);
    free(name);
    free(descriptor_index);
    // The index belongs to this one statement; clearing the global keeps the freed pointer from
    // being used or freed again.
    descriptor_index = nullptr;
}

void output_set_descr_header(char *name)
{
    lookup_descriptor(name, connection);
    fprintf(yyout, "{ ZQPCset_desc_header(__LINE__, %s, (int)(", name);
    for (assignment *a = assignments; a; a = a->next)
        if (a->item == ZQPCd_count)
            numeric_lvalue(a->variable);
    drop_assignments();
    fputs("));\n", yyout);
    whenever_action(3);
    free(name);
}

void output_set_descr(char *name)
{
    lookup_descriptor(name, connection);
    fprintf(yyout, "{ ZQPCset_desc(__LINE__, %s, %s,", name, descriptor_index);
    for (assignment *a = assignments; a; a = a->next) {
        switch (a->item) {
        case ZQPCd_data:
        case ZQPCd_indicator:
        case ZQPCd_length:
        case ZQPCd_type:
            fprintf(yyout, "%s,", get_dtype(a->item));
            dump_item_value(a->variable);
            break;
        default:
            break;
        }
    }
    drop_assignments();
    fputs("ZQPCd_EODT);\n", yyout);
    whenever_action(3);
    free(name);
    free(descriptor_index);
    descriptor_index = nullptr;
}
