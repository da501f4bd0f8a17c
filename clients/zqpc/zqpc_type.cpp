/*
 * Host-variable types and the argument tuples that pass them.
 *
 * A tuple is "type code, address, length, array size, element size"; a
 * variable writes its tuple and then its indicator's.  Structs write one
 * tuple per member (their addresses step by the struct's size in arrays).
 */
#include <cstdlib>
#include <cstring>
#include <string>

#include "clients/zqpc/zqpc.h"
#include "zq_config.h"

// Builds, copies and frees the heap-allocated type trees that describe host variables, and writes
// those variables to yyout as argument tuples. The make functions take over the size texts they
// are given and ZQPCfree_type releases them with the node, so a tree has one owner and a second
// owner needs ZQPCtype_copy. For output, dump_variables hands each argument to ZQPCdump_a_type,
// which sends simple values and arrays of them to dump_a_simple and structs to dump_a_struct; that
// calls ZQPCdump_a_type again for the members, with a longer name prefix. Sizes stay texts because
// they may be C expressions such as a macro name.
struct ZQPCtype *ZQPCmake_simple_type(enum ZQPCttype type, char *size)
{
    auto *ne = malloc_object<ZQPCtype>(mm_alloc);
    ne->type = type;
    ne->size = size;
    ne->struct_sizeof = nullptr;
    ne->element = nullptr;
    ne->members = nullptr;
    return ne;
}

// Takes over both element and size, so freeing the array frees its element too. Pointers use this
// form as well: adjust_array leaves "0" as the bound of a pointer, so int *p is an array of size
// "0" and int a[5] one of size "5".
struct ZQPCtype *ZQPCmake_array_type(struct ZQPCtype *element, char *size)
{
    ZQPCtype *ne = ZQPCmake_simple_type(ZQPCt_array, size);
    ne->element = element;
    return ne;
}

// The member list is duplicated and stays with the caller, while struct_sizeof is taken over and
// may be null for an unnamed struct. The size "1" is allocated because ZQPCfree_type frees it.
struct ZQPCtype *ZQPCmake_struct_type(struct ZQPCstruct_member *members, enum ZQPCttype type,
                                      char *struct_sizeof)
{
    ZQPCtype *ne = ZQPCmake_simple_type(type, mm_strdup("1"));
    ne->members = ZQPCstruct_member_dup(members);
    ne->struct_sizeof = struct_sizeof;
    return ne;
}

// The copy shares nothing with the original, so both can be freed. Struct members are copied by
// recursion: ZQPCmake_struct_type duplicates the list, which comes back here for each member's
// type. The size of an array or simple type must not be null, since mm_strdup passes it straight
// to strdup.
struct ZQPCtype *ZQPCtype_copy(const struct ZQPCtype *type)
{
    switch (type->type) {
    case ZQPCt_array:
        return ZQPCmake_array_type(ZQPCtype_copy(type->element), mm_strdup(type->size));
    case ZQPCt_struct:
    case ZQPCt_union:
        return ZQPCmake_struct_type(type->members, type->type,
                                    type->struct_sizeof ? mm_strdup(type->struct_sizeof) : nullptr);
    default:
        return ZQPCmake_simple_type(type->type, mm_strdup(type->size));
    }
}

// Appends the member, so the list keeps declaration order, which is also the order in which
// dump_a_struct writes the tuples. The name is copied and the type is taken over.
void ZQPCmake_struct_member(const char *name, struct ZQPCtype *type,
                            struct ZQPCstruct_member **list)
{
    auto *ne = malloc_object<ZQPCstruct_member>(mm_alloc);
    ne->name = mm_strdup(name);
    ne->type = type;
    ne->next = nullptr;
    // tail points at the link to fill, not at a node. With an empty list that link is the caller's
    // head pointer, so the first member needs no special case.
    ZQPCstruct_member **tail = list;
    while (*tail)
        tail = &(*tail)->next;
    *tail = ne;
}

struct ZQPCstruct_member *ZQPCstruct_member_dup(struct ZQPCstruct_member *list)
{
    ZQPCstruct_member *res = nullptr;
    // The type is copied because ZQPCmake_struct_member keeps the pointer; passing list->type
    // itself would give it two owners.
    for (; list; list = list->next)
        ZQPCmake_struct_member(list->name, ZQPCtype_copy(list->type), &res);
    return res;
}

void ZQPCfree_struct_member(struct ZQPCstruct_member *list)
{
    while (list) {
        // The link must be read before the node that holds it is freed.
        ZQPCstruct_member *next = list->next;
        ZQPCfree_type(list->type);
        free(list->name);
        free(list);
        list = next;
    }
}

// Frees the whole tree, size texts included, so those texts must come from malloc and not be
// literals. Null is accepted.
void ZQPCfree_type(struct ZQPCtype *type)
{
    if (type == nullptr)
        return;
    if (type->type == ZQPCt_array) {
        if (type->element->type == ZQPCt_array)
            yyerror("internal error, found multidimensional array\n");
        ZQPCfree_type(type->element);
    } else if (type->type == ZQPCt_struct || type->type == ZQPCt_union) {
        ZQPCfree_struct_member(type->members);
    } else if (!IS_SIMPLE_TYPE(type->type) && type->type != ZQPCt_descriptor &&
               type->type != ZQPCt_char_variable && type->type != ZQPCt_const &&
               type->type != ZQPCt_NO_INDICATOR) {
        // With ET_ERROR, mmerror records the failure and returns, so a node of an unexpected type
        // is still freed below.
        mmerror(PARSE_ERROR, ET_ERROR, "illegal variable type %d\n", type->type);
    }
    free(type->size);
    free(type->struct_sizeof);
    free(type);
}

// The C spelling of a type, put inside sizeof(...) by dump_a_simple and used as declaration text
// by simple_this_type. Arrays, structs, unions, descriptors and ZQPCt_NO_INDICATOR have no
// spelling here and abort the program, so callers must sort them out first.
const char *ZQPCtype_name(enum ZQPCttype type)
{
    switch (type) {
    case ZQPCt_char:
    case ZQPCt_char_variable:
        return "char";
    case ZQPCt_unsigned_char:
        return "unsigned char";
    case ZQPCt_short:
        return "short";
    case ZQPCt_unsigned_short:
        return "unsigned short";
    case ZQPCt_int:
        return "int";
    case ZQPCt_unsigned_int:
        return "unsigned int";
    case ZQPCt_long:
        return "long";
    case ZQPCt_unsigned_long:
        return "unsigned long";
    case ZQPCt_long_long:
        return "long long";
    case ZQPCt_unsigned_long_long:
        return "unsigned long long";
    case ZQPCt_bool:
        return "bool";
    case ZQPCt_float:
        return "float";
    case ZQPCt_double:
        return "double";
    case ZQPCt_varchar:
        return "varchar";
    case ZQPCt_numeric:
        return "numeric";
    case ZQPCt_decimal:
        return "decimal";
    case ZQPCt_date:
        return "date";
    case ZQPCt_timestamp:
        return "timestamp";
    case ZQPCt_interval:
        return "interval";
    case ZQPCt_const:
        return "Const";
    default:
        abort();
    }
}

// Gives the enumerator's own name, because the generated C text passes it as the type code.
// Structs, unions and arrays have none, as they are split into members or elements earlier; one
// that gets here is reported and gives nullptr, which the caller must check.
const char *get_type(enum ZQPCttype type)
{
    switch (type) {
    case ZQPCt_char:
        return "ZQPCt_char";
    case ZQPCt_unsigned_char:
        return "ZQPCt_unsigned_char";
    case ZQPCt_short:
        return "ZQPCt_short";
    case ZQPCt_unsigned_short:
        return "ZQPCt_unsigned_short";
    case ZQPCt_int:
        return "ZQPCt_int";
    case ZQPCt_unsigned_int:
        return "ZQPCt_unsigned_int";
    case ZQPCt_long:
        return "ZQPCt_long";
    case ZQPCt_unsigned_long:
        return "ZQPCt_unsigned_long";
    case ZQPCt_long_long:
        return "ZQPCt_long_long";
    case ZQPCt_unsigned_long_long:
        return "ZQPCt_unsigned_long_long";
    case ZQPCt_bool:
        return "ZQPCt_bool";
    case ZQPCt_float:
        return "ZQPCt_float";
    case ZQPCt_double:
        return "ZQPCt_double";
    case ZQPCt_varchar:
        return "ZQPCt_varchar";
    case ZQPCt_numeric:
        return "ZQPCt_numeric";
    case ZQPCt_decimal:
        return "ZQPCt_decimal";
    case ZQPCt_date:
        return "ZQPCt_date";
    case ZQPCt_timestamp:
        return "ZQPCt_timestamp";
    case ZQPCt_interval:
        return "ZQPCt_interval";
    case ZQPCt_descriptor:
        return "ZQPCt_descriptor";
    case ZQPCt_char_variable:
        return "ZQPCt_char_variable";
    case ZQPCt_const:
        return "ZQPCt_const";
    case ZQPCt_NO_INDICATOR:
        return "ZQPCt_NO_INDICATOR";
    default:
        mmerror(PARSE_ERROR, ET_ERROR, "illegal variable type %d\n", type);
        return nullptr;
    }
}

// An item without a case, ZQPCd_count among them, is reported and gives nullptr, so the result
// needs a check before it is printed.
const char *get_dtype(enum ZQPCdtype type)
{
    switch (type) {
    case ZQPCd_data:
        return "ZQPCd_data";
    case ZQPCd_di_code:
        return "ZQPCd_di_code";
    case ZQPCd_di_precision:
        return "ZQPCd_di_precision";
    case ZQPCd_indicator:
        return "ZQPCd_indicator";
    case ZQPCd_key_member:
        return "ZQPCd_key_member";
    case ZQPCd_length:
        return "ZQPCd_length";
    case ZQPCd_name:
        return "ZQPCd_name";
    case ZQPCd_nullable:
        return "ZQPCd_nullable";
    case ZQPCd_octet:
        return "ZQPCd_octet";
    case ZQPCd_precision:
        return "ZQPCd_precision";
    case ZQPCd_ret_length:
        return "ZQPCd_ret_length";
    case ZQPCd_ret_octet:
        return "ZQPCd_ret_octet";
    case ZQPCd_scale:
        return "ZQPCd_scale";
    case ZQPCd_type:
        return "ZQPCd_type";
    case ZQPCd_cardinality:
        return "ZQPCd_cardinality";
    default:
        mmerror(PARSE_ERROR, ET_ERROR, "illegal descriptor item %d\n", type);
        return nullptr;
    }
}

// Unlike get_dtype, an unknown item gives an empty text and no report, so the result is never
// null.
const char *descriptor_item_name(enum ZQPCdtype type)
{
    switch (type) {
    case ZQPCd_count:
        return "COUNT";
    case ZQPCd_data:
        return "DATA";
    case ZQPCd_di_code:
        return "DATETIME_INTERVAL_CODE";
    case ZQPCd_di_precision:
        return "DATETIME_INTERVAL_PRECISION";
    case ZQPCd_indicator:
        return "INDICATOR";
    case ZQPCd_key_member:
        return "KEY_MEMBER";
    case ZQPCd_length:
        return "LENGTH";
    case ZQPCd_name:
        return "NAME";
    case ZQPCd_nullable:
        return "NULLABLE";
    case ZQPCd_octet:
        return "OCTET_LENGTH";
    case ZQPCd_precision:
        return "PRECISION";
    case ZQPCd_ret_length:
        return "RETURNED_LENGTH";
    case ZQPCd_ret_octet:
        return "RETURNED_OCTET_LENGTH";
    case ZQPCd_scale:
        return "SCALE";
    case ZQPCd_type:
        return "TYPE";
    case ZQPCd_cardinality:
        return "CARDINALITY";
    default:
        return "";
    }
}

namespace
{

/* A size text read as a number; a symbolic size reads as 0. */
int size_value(const char *text)
{
    // atoi stops at the first character that is no digit: "12" reads as 12, "N" as 0 and "2*N" as
    // 2. A null text gives -1, the same as "-1", the mark for no bound.
    return text ? atoi(text) : -1;
}

/* Zero by value but not the text "0": a symbolic size. */
bool symbolic_zero(const char *text)
{
    // Separates an array bound given by a macro from a pointer: "N" and "0" both read as 0, but
    // "N" gives true and "0" gives false.
    return text && size_value(text) == 0 && strcmp(text, "0") != 0;
}

// varcharsize is the length of one element and arrsize the number of elements. siz is the step
// given for a member of a struct, and null otherwise. A plain int x comes out as
// ZQPCt_int,&(x),(long)1,(long)1,sizeof(int).
void dump_a_simple(const char *name, enum ZQPCttype type, const char *varcharsize,
                   const char *arrsize, const char *siz, const char *prefix)
{
    if (type == ZQPCt_NO_INDICATOR) {
        fputs("\n\tZQPCt_NO_INDICATOR, NULL , 0L, 0L, 0L, ", yyout);
        return;
    }
    // Must return before the switch: ZQPCdump_a_type passes a null varcharsize for descriptors,
    // and the code below would compare and print it.
    if (type == ZQPCt_descriptor) {
        fprintf(yyout, "\n\tZQPCt_descriptor, %s, 0L, 0L, 0L, ", name);
        return;
    }
    std::string full = std::string(prefix ? prefix : "") + name;
    std::string value = "(" + full + ")";
    std::string address = "&(" + full + ")";
    // An array outside a struct is written by its bare name, which C turns into the address of its
    // first element. Scalars, pointers (arrsize "0") and struct members need an explicit &(...).
    bool by_address_plain = (size_value(arrsize) > 0 || symbolic_zero(arrsize)) && siz == nullptr;
    std::string variable, offset;
    switch (type) {
    case ZQPCt_varchar:
        variable = by_address_plain ? value : address;
        // The struct tag is the one varchar_declarator builds from the variable's name, so the two
        // spellings must stay the same.
        offset = std::string("sizeof(struct varchar_") + name + ")";
        break;
    case ZQPCt_char:
    case ZQPCt_unsigned_char:
    case ZQPCt_char_variable:
        // char buf[20] has length "20" and is written as (buf), since the name is already an
        // address. A single char (length "1") and a char pointer (length "0") are written as
        // &(...).
        variable = ((size_value(varcharsize) > 1 || size_value(arrsize) > 0 ||
                     symbolic_zero(varcharsize) || symbolic_zero(arrsize)) &&
                    siz == nullptr)
                       ? value
                       : address;
        // Length "0" marks a char pointer and is measured as one character; a macro length N
        // becomes (N)*sizeof(char).
        offset = std::string("(") + (strcmp(varcharsize, "0") == 0 ? "1" : varcharsize) +
                 ")*sizeof(char)";
        break;
    case ZQPCt_numeric:
    case ZQPCt_decimal:
    case ZQPCt_date:
    case ZQPCt_timestamp:
    case ZQPCt_interval:
        // The address form also serves arrays, as &(a) and a start at the same address.
        variable = address;
        offset = std::string("sizeof(") + ZQPCtype_name(type) + ")";
        break;
    case ZQPCt_const: {
        // The name of a constant is its text. The quoted literal serves both as the value and
        // inside strlen, so the length is computed by the generated program.
        char *lit = c_string_literal(name);
        variable = lit;
        offset = std::string("strlen(") + lit + ")";
        free(lit);
        break;
    }
    default:
        variable = by_address_plain ? value : address;
        offset = std::string("sizeof(") + ZQPCtype_name(type) + ")";
        break;
    }
    // This must follow the switch. Turning "-1" into "1" earlier would make a single char look
    // like an array and write (c) in place of &(c).
    if (size_value(arrsize) < 0)
        arrsize = "1";
    const char *type_name = get_type(type);
    if (type_name == nullptr)
        return;
    // The struct's size is the step only when there are several structs. For member id of s[10]
    // the address is &(s->id), the count 10 and the step siz; for one struct the member's own size
    // is written.
    if (siz == nullptr || strcmp(arrsize, "0") == 0 || strcmp(arrsize, "1") == 0)
        fprintf(yyout, "\n\t%s,%s,(long)%s,(long)%s,%s, ", type_name, variable.c_str(), varcharsize,
                arrsize, offset.c_str());
    else
        fprintf(yyout, "\n\t%s,%s,(long)%s,(long)%s,%s, ", type_name, variable.c_str(), varcharsize,
                arrsize, siz);
}

void dump_a_struct(const char *name, const char *ind_name, const char *arrsize,
                   struct ZQPCtype *type, struct ZQPCtype *ind_type, const char *prefix,
                   const char *ind_prefix)
{
    // One struct is reached with "."; an array, a pointer ("0") or a macro bound uses "->", which
    // works on an array name too because it decays to a pointer. The prefix grows with nesting, as
    // in a.b. for struct b inside a.
    bool single = size_value(arrsize) == 1;
    std::string pbuf = std::string(prefix ? prefix : "") + name + (single ? "." : "->");
    std::string ind_pbuf = std::string(ind_prefix ? ind_prefix : "") + (ind_name ? ind_name : "") +
                           (single ? "." : "->");
    /* The step between elements: the struct's size; an unnamed struct has
     * no size expression of its own, so the first element measures it. */
    std::string siz;
    if (type->struct_sizeof)
        siz = type->struct_sizeof;
    else
        siz = std::string("sizeof(") + (prefix ? prefix : "") + name + (single ? "" : "[0]") + ")";
    std::string ind_siz;
    bool ind_struct = ind_type && ind_type->type != ZQPCt_NO_INDICATOR;
    if (ind_struct) {
        if (ind_type->struct_sizeof)
            ind_siz = ind_type->struct_sizeof;
        else
            ind_siz = std::string("sizeof(") + (ind_prefix ? ind_prefix : "") + ind_name +
                      (single ? "" : "[0]") + ")";
    }
    // Indicator members are paired with variable members by position; their names are not
    // compared.
    ZQPCstruct_member *ind_p = ind_struct ? ind_type->members : nullptr;
    for (ZQPCstruct_member *p = type->members; p; p = p->next) {
        if (ind_struct) {
            if (ind_p == nullptr) {
                ZQPCdump_a_type(p->name, p->type, nullptr, nullptr, pbuf.c_str(), nullptr, arrsize,
                                siz.c_str(), nullptr);
                continue;
            }
            ZQPCdump_a_type(p->name, p->type, ind_p->name, ind_p->type, pbuf.c_str(),
                            ind_pbuf.c_str(), arrsize, siz.c_str(), ind_siz.c_str());
            ind_p = ind_p->next;
        } else {
            // A ZQPCt_NO_INDICATOR type is passed on to the members, so each one writes its own
            // "no indicator" tuple. The name given here is not printed for that type.
            ZQPCdump_a_type(p->name, p->type, ind_type ? "no_indicator" : nullptr, ind_type,
                            pbuf.c_str(), nullptr, arrsize, siz.c_str(), nullptr);
        }
    }
}

// True when no enclosing array of structs applies: dump_variables passes "0" for a variable that
// stands on its own.
bool absent_or_zero(const char *arrsize)
{
    return arrsize == nullptr || strcmp(arrsize, "0") == 0;
}

} // namespace

// arrsize and the two sizeof texts come from an enclosing struct and describe its array; at the
// top level they are "0" and null. The prefixes are the access path so far, such as s-> or null.
void ZQPCdump_a_type(const char *name, struct ZQPCtype *type, const char *ind_name,
                     struct ZQPCtype *ind_type, const char *prefix, const char *ind_prefix,
                     const char *arrsize, const char *type_sizeof, const char *ind_type_sizeof)
{
    switch (type->type) {
    case ZQPCt_array:
        // The mismatch has to end the run, because the code below reads ind_type->element, which a
        // type other than an array lacks.
        if (ind_type != nullptr && ind_type->type != ZQPCt_NO_INDICATOR &&
            ind_type->type != ZQPCt_array)
            mmfatal(INDICATOR_NOT_ARRAY, "Indicator for array/pointer has to be array/pointer.\n");
        switch (type->element->type) {
        case ZQPCt_array:
            mmerror(PARSE_ERROR, ET_ERROR, "No nested arrays allowed (except strings)");
            break;
        case ZQPCt_struct:
        case ZQPCt_union:
            // The "no indicator" type has no element, so it is passed as it is; a real indicator
            // array is unwrapped in step with the variable.
            dump_a_struct(name, ind_name, type->size, type->element,
                          (ind_type == nullptr || ind_type->type == ZQPCt_NO_INDICATOR)
                              ? ind_type
                              : ind_type->element,
                          prefix, ind_prefix);
            break;
        default:
            if (!IS_SIMPLE_TYPE(type->element->type)) {
                std::string msg =
                    std::string("Internal error: unknown datatype, please inform ") + ZQ_BUGREPORT;
                yyerror(msg.c_str());
                break;
            }
            // int a[5] gives ZQPCt_int,(a),(long)1,(long)5,sizeof(int): the null siz selects both
            // the bare name and the element's own size as the step.
            dump_a_simple(name, type->element->type, type->element->size, type->size, nullptr,
                          prefix);
            if (ind_type != nullptr) {
                if (ind_type->type == ZQPCt_NO_INDICATOR)
                    dump_a_simple(ind_name, ZQPCt_NO_INDICATOR, "-1", "-1", nullptr, ind_prefix);
                else
                    dump_a_simple(ind_name, ind_type->element->type, ind_type->element->size,
                                  ind_type->size, nullptr, ind_prefix);
            }
        }
        break;
    case ZQPCt_struct:
        if (ind_type != nullptr && ind_type->type != ZQPCt_NO_INDICATOR &&
            ind_type->type != ZQPCt_struct)
            mmfatal(INDICATOR_NOT_STRUCT, "Indicator for struct has to be struct.\n");
        // The count "1" makes dump_a_struct join member names with "." and lets the members step
        // by their own size.
        dump_a_struct(name, ind_name, "1", type, ind_type, prefix, ind_prefix);
        break;
    case ZQPCt_union:
        yyerror("Type of union has to be specified");
        break;
    case ZQPCt_char_variable:
        if (ind_type != nullptr &&
            (ind_type->type == ZQPCt_struct || ind_type->type == ZQPCt_array))
            mmfatal(INDICATOR_NOT_SIMPLE, "Indicator for simple datatype has to be simple.\n");
        // The count is "1" and not "-1" so that dump_a_simple writes the bare name: the expression
        // already stands for the address of the text.
        dump_a_simple(name, type->type, "1", absent_or_zero(arrsize) ? "1" : arrsize, type_sizeof,
                      prefix);
        if (ind_type != nullptr)
            dump_a_simple(ind_name, ind_type->type, ind_type->size,
                          absent_or_zero(arrsize) ? "-1" : arrsize, ind_type_sizeof, ind_prefix);
        break;
    case ZQPCt_descriptor:
        if (ind_type != nullptr &&
            (ind_type->type == ZQPCt_struct || ind_type->type == ZQPCt_array))
            mmfatal(INDICATOR_NOT_SIMPLE, "Indicator for simple datatype has to be simple.\n");
        dump_a_simple(name, type->type, nullptr, "-1", nullptr, prefix);
        if (ind_type != nullptr)
            dump_a_simple(ind_name, ind_type->type, ind_type->size, "-1", nullptr, ind_prefix);
        break;
    default:
        if (ind_type != nullptr &&
            (ind_type->type == ZQPCt_struct || ind_type->type == ZQPCt_array))
            mmfatal(INDICATOR_NOT_SIMPLE, "Indicator for simple datatype has to be simple.\n");
        // "-1" marks a scalar, which makes dump_a_simple write its address; it then prints the
        // count as 1.
        dump_a_simple(name, type->type, type->size, absent_or_zero(arrsize) ? "-1" : arrsize,
                      type_sizeof, prefix);
        if (ind_type != nullptr)
            dump_a_simple(ind_name, ind_type->type, ind_type->size,
                          absent_or_zero(arrsize) ? "-1" : arrsize, ind_type_sizeof, ind_prefix);
        break;
    }
}

/* A list from its last entry to its first; mode 1 frees the entries. */
void dump_variables(struct arguments *list, int mode)
{
    if (list == nullptr)
        return;
    // add_variable_to_head leaves the newest entry first, so recursing before writing restores the
    // order of the calls: adding a and then b stores b, a and writes a, b.
    dump_variables(list->next, mode);
    ZQPCdump_a_type(list->variable->name, list->variable->type, list->indicator->name,
                    list->indicator->type, nullptr, nullptr, "0", nullptr, nullptr);
    // Frees the list entry but not its variables, which the entry only points to. The caller's
    // list head is stale afterwards and must be reset, as reset_variables does for the two global
    // lists.
    if (mode != 0)
        free(list);
}
