/*
 * SQL descriptors, kept by name for the whole process.
 *
 * A descriptor holds either the result of the last statement that wrote
 * INTO it (GET DESCRIPTOR reads its columns: values of the first row, or
 * of every row into an array) or the items SET DESCRIPTOR gave it (their
 * values, kept as text, are the inputs of USING SQL DESCRIPTOR).
 */
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "clients/zqpc/runtime/zqpc_runtime.h"

namespace zq_libzqpc
{

namespace
{

// Keeps a process-wide list of named descriptors and serves the GET, SET, allocate and deallocate
// calls on them. A descriptor must be allocated before the other calls can find it; an unknown
// name raises an error and returns false. While a descriptor holds a result, reads come from that
// result; otherwise they come from its items, and a successful SET drops the result. GET and SET
// first parse their variable arguments into pairs of item code and Var, then move values through
// store_value, store_integer and value_text. descriptor_literals turns the contents into statement
// inputs.
struct Item {
    // False for an item that was never given data and for one given a null; both are sent as null.
    bool has_data = false;
    std::string data;
    // A negative value makes the item null even when data is present.
    long long indicator = 0;
    // Reported only while the item has no data; with data, the size of the data is given instead.
    long long length = 0;
    long long type = 0;
};

struct Descriptor {
    std::string name;
    // Owned by the descriptor and released with WZclear when replaced or dropped. A non-null
    // result takes precedence over items.
    WZresult *result = nullptr;
    // Item 1 of the SQL side is element 0. Items survive the arrival of a result but are not read
    // while it is there.
    std::vector<Item> items;
};

// Owns its entries: they are created in ZQPCallocate_desc and deleted in ZQPCdeallocate_desc.
// Names stay unique because allocating a known name reuses its entry.
std::vector<Descriptor *> descriptors;

// Matches the name exactly. A null name matches nothing and is kept out of the string comparison.
// The error is raised here, so a caller that gets null only has to return false.
Descriptor *find_descriptor(int lineno, const char *name)
{
    for (Descriptor *d : descriptors)
        if (name != nullptr && d->name == name)
            return d;
    raise_error(lineno, ZQPC_UNKNOWN_DESCRIPTOR, "33000", "descriptor \"%s\" not found",
                name ? name : "");
    return nullptr;
}

/* Server type OIDs of the built-in types the items describe. */
enum {
    BOOLOID = 16,
    INT8OID = 20,
    INT2OID = 21,
    INT4OID = 23,
    TEXTOID = 25,
    FLOAT4OID = 700,
    FLOAT8OID = 701,
    BPCHAROID = 1042,
    VARCHAROID = 1043,
    DATEOID = 1082,
    TIMEOID = 1083,
    TIMESTAMPOID = 1114,
    TIMESTAMPTZOID = 1184,
    INTERVALOID = 1186,
    TIMETZOID = 1266,
    NUMERICOID = 1700
};

// Several server types share one code: the date, time and timestamp types all give
// ZQPC_SQL_DATE_TIME, and datetime_code tells them apart. Types not listed give ZQPC_SQL_OTHER.
long long sql_type(Oid type)
{
    switch (type) {
    case BOOLOID:
        return ZQPC_SQL_BOOLEAN;
    case INT2OID:
        return ZQPC_SQL_SMALLINT;
    case INT4OID:
        return ZQPC_SQL_INTEGER;
    case INT8OID:
        return ZQPC_SQL_BIGINT;
    case FLOAT4OID:
        return ZQPC_SQL_REAL;
    case FLOAT8OID:
        return ZQPC_SQL_DOUBLE_PRECISION;
    case NUMERICOID:
        return ZQPC_SQL_NUMERIC;
    case BPCHAROID:
        return ZQPC_SQL_CHARACTER;
    case VARCHAROID:
    case TEXTOID:
        return ZQPC_SQL_CHARACTER_VARYING;
    case DATEOID:
    case TIMEOID:
    case TIMESTAMPOID:
    case TIMESTAMPTZOID:
    case TIMETZOID:
        return ZQPC_SQL_DATE_TIME;
    case INTERVALOID:
        return ZQPC_SQL_INTERVAL;
    default:
        return ZQPC_SQL_OTHER;
    }
}

// The finer code behind ZQPC_SQL_DATE_TIME; 0 for other types, intervals included.
long long datetime_code(Oid type)
{
    switch (type) {
    case DATEOID:
        return ZQPC_DI_DATE;
    case TIMEOID:
        return ZQPC_DI_TIME;
    case TIMESTAMPOID:
        return ZQPC_DI_TIMESTAMP;
    case TIMETZOID:
        return ZQPC_DI_TIME_TZ;
    case TIMESTAMPTZOID:
        return ZQPC_DI_TIMESTAMP_TZ;
    default:
        return 0;
    }
}

// Stores one non-null text into the first element, as the single row of the transfer.
bool store_text_item(int lineno, const Var &v, const char *text)
{
    return store_value(lineno, v, 0, text, static_cast<int>(strlen(text)), false, 1, 0);
}

/* One GET item from a result. */
bool get_result_item(int lineno, Descriptor *d, int col, int item, const Var &v)
{
    WZresult *res = d->result;
    long nrows = WZntuples(res);
    int fmod = WZfmod(res, col);
    Oid type = WZftype(res, col);
    // A result of 25 rows fills 10 elements of an array of 10, while 3 rows fill only 3. A pointer
    // variable, with arrsize 0, takes the full row count, and a plain variable takes the first row
    // if there is one.
    long rows = is_array(v) ? (v.arrsize > 1 && v.arrsize < nrows ? v.arrsize : nrows)
                            : (nrows > 0 ? 1 : 0);
    switch (item) {
    case ZQPCd_data:
        // Passing rows along lets store_value allocate a null pointer variable for the whole
        // column on the first row. The last argument, 0, means that a null without an indicator is
        // no error here.
        for (long r = 0; r < rows; r++)
            if (!store_value(lineno, v, r, WZgetvalue(res, static_cast<int>(r), col),
                             WZgetlength(res, static_cast<int>(r), col),
                             WZgetisnull(res, static_cast<int>(r), col) != 0, rows, 0))
                return false;
        return true;
    case ZQPCd_indicator:
        for (long r = 0; r < rows; r++)
            if (!store_integer(lineno, v, r, WZgetisnull(res, static_cast<int>(r), col) ? -1 : 0))
                return false;
        return true;
    case ZQPCd_name:
        return store_text_item(lineno, v, WZfname(res, col));
    case ZQPCd_length:
        // For these types the modifier is the declared length plus 4: a varchar(20) has 24 and
        // yields 20. A modifier below 4 means no declared length, and the type's storage size is
        // given instead.
        if ((type == BPCHAROID || type == VARCHAROID) && fmod >= 4)
            return store_integer(lineno, v, 0, fmod - 4);
        return store_integer(lineno, v, 0, WZfsize(res, col));
    case ZQPCd_octet:
        return store_integer(lineno, v, 0, WZfsize(res, col));
    case ZQPCd_ret_length:
    case ZQPCd_ret_octet:
        for (long r = 0; r < rows; r++)
            if (!store_integer(lineno, v, r, WZgetlength(res, static_cast<int>(r), col)))
                return false;
        return true;
    case ZQPCd_type:
        return store_integer(lineno, v, 0, sql_type(type));
    case ZQPCd_precision:
        // The modifier less 4 holds precision in the upper 16 bits and scale in the lower 16. For
        // numeric(10,2) it is 655366; less 4 that is 655362, which gives 10 here and 2 for the
        // scale below. Without a modifier both are 0.
        return store_integer(lineno, v, 0,
                             type == NUMERICOID && fmod >= 4 ? ((fmod - 4) >> 16) & 0xffff : 0);
    case ZQPCd_scale:
        return store_integer(lineno, v, 0,
                             type == NUMERICOID && fmod >= 4 ? (fmod - 4) & 0xffff : 0);
    case ZQPCd_nullable:
        // A fixed answer that does not depend on the column, as are the 0 for key member and the 0
        // for datetime precision.
        return store_integer(lineno, v, 0, 1);
    case ZQPCd_key_member:
        return store_integer(lineno, v, 0, 0);
    case ZQPCd_cardinality:
        // The row count of the whole result, not the number of rows that fit the variable.
        return store_integer(lineno, v, 0, nrows);
    case ZQPCd_di_code:
        return store_integer(lineno, v, 0, datetime_code(type));
    case ZQPCd_di_precision:
        return store_integer(lineno, v, 0, 0);
    default:
        raise_error(lineno, ZQPC_UNKNOWN_DESCRIPTOR_ITEM, "YE000", "unknown descriptor item %d",
                    item);
        return false;
    }
}

/* One GET item from the items SET DESCRIPTOR gave. */
bool get_set_item(int lineno, const Item &it, int item, const Var &v)
{
    switch (item) {
    case ZQPCd_data:
        // The item is null without data or with a negative indicator, the same rule
        // descriptor_literals applies to inputs.
        return store_value(lineno, v, 0, it.data.c_str(), static_cast<int>(it.data.size()),
                           !it.has_data || it.indicator < 0, 1, 0);
    case ZQPCd_indicator:
        return store_integer(lineno, v, 0, it.indicator);
    case ZQPCd_length:
    case ZQPCd_octet:
    case ZQPCd_ret_length:
    case ZQPCd_ret_octet:
        // The four length codes share one answer: the byte size of the data, or the length given
        // by SET while there is no data.
        return store_integer(lineno, v, 0,
                             it.has_data ? static_cast<long long>(it.data.size()) : it.length);
    case ZQPCd_type:
        return store_integer(lineno, v, 0, it.type);
    case ZQPCd_nullable:
        return store_integer(lineno, v, 0, 1);
    case ZQPCd_name:
        return store_text_item(lineno, v, "");
    // The remaining codes have no counterpart in an item and read as 0. Codes outside the valid
    // range were already refused by read_items.
    default:
        return store_integer(lineno, v, 0, 0);
    }
}

// Indexes count from 1, and callers subtract 1 only after this check. With a count of 0 no index
// is valid.
bool check_index(int lineno, int index, int count)
{
    if (index < 1 || index > count) {
        raise_error(lineno, ZQPC_INVALID_DESCRIPTOR_INDEX, "07009", "invalid descriptor index");
        return false;
    }
    return true;
}

/* The items of a GET or SET call: an item code and a tuple, up to EODT. */
bool read_items(va_list *args, std::vector<std::pair<int, Var>> &items)
{
    // Takes the list through a pointer, so the caller's va_list itself advances and the caller
    // still ends it. Types and order must match what the calling program passes: int code, int
    // type, void pointer, then three longs.
    for (;;) {
        int item = va_arg(*args, int);
        if (item == ZQPCd_EODT)
            return true;
        // Relies on the item codes lying in one run from ZQPCd_count to ZQPCd_cardinality. Reading
        // stops at a bad code, because nothing after it can be taken for a well-formed tuple.
        if (item < ZQPCd_count || item > ZQPCd_cardinality)
            return false;
        Var v;
        v.type = va_arg(*args, int);
        v.pointer = va_arg(*args, void *);
        v.varcharsize = va_arg(*args, long);
        v.arrsize = va_arg(*args, long);
        v.offset = va_arg(*args, long);
        items.push_back({item, v});
    }
}

} // namespace

// Appends one literal per column or item to out. Values go out as quoted text whatever their type,
// so 42 becomes E'42'. If quoting fails, the literals already appended stay in out and the false
// tells the caller not to use them.
bool descriptor_literals(int lineno, WZconn *conn, const char *name, std::vector<std::string> &out)
{
    Descriptor *d = find_descriptor(lineno, name);
    if (d == nullptr)
        return false;
    if (d->result != nullptr) {
        int nfields = WZnfields(d->result);
        // A result without rows still gives one null per column, so the number of inputs stays the
        // same.
        bool has_row = WZntuples(d->result) > 0;
        for (int col = 0; col < nfields; col++) {
            std::string lit = "null";
            if (has_row && !WZgetisnull(d->result, 0, col) &&
                !quote_literal(lineno, conn, WZgetvalue(d->result, 0, col),
                               static_cast<size_t>(WZgetlength(d->result, 0, col)), lit))
                return false;
            out.push_back(lit);
        }
        return true;
    }
    for (const Item &it : d->items) {
        std::string lit = "null";
        // lit starts as null and is replaced only for an item that has data and no negative
        // indicator.
        if (it.has_data && it.indicator >= 0 &&
            !quote_literal(lineno, conn, it.data.data(), it.data.size(), lit))
            return false;
        out.push_back(lit);
    }
    return true;
}

// Takes over res whether it succeeds or not: it is stored on success and cleared when the name is
// unknown. The caller must not clear it afterwards.
bool descriptor_take_result(int lineno, const char *name, WZresult *res)
{
    Descriptor *d = find_descriptor(lineno, name);
    if (d == nullptr) {
        WZclear(res);
        return false;
    }
    // The result held until now is released before the pointer to it is overwritten.
    WZclear(d->result);
    d->result = res;
    return true;
}

} // namespace zq_libzqpc

using namespace zq_libzqpc;

extern "C" bool ZQPCallocate_desc(int, const char *name)
{
    init_sqlca();
    for (Descriptor *d : descriptors)
        if (d->name == name) {
            // Allocating a name that exists empties that descriptor and succeeds, instead of
            // raising an error or adding a second entry.
            WZclear(d->result);
            d->result = nullptr;
            d->items.clear();
            return true;
        }
    auto *d = new Descriptor;
    d->name = name;
    descriptors.push_back(d);
    return true;
}

extern "C" bool ZQPCdeallocate_desc(int lineno, const char *name)
{
    init_sqlca();
    for (auto it = descriptors.begin(); it != descriptors.end(); ++it)
        if (name != nullptr && (*it)->name == name) {
            // Descriptor has no destructor that frees the result, so it must be cleared before the
            // delete.
            WZclear((*it)->result);
            delete *it;
            // Erasing invalidates the iterator, so the loop has to be left at once; with unique
            // names there is nothing more to find.
            descriptors.erase(it);
            return true;
        }
    raise_error(lineno, ZQPC_UNKNOWN_DESCRIPTOR, "33000", "descriptor \"%s\" not found",
                name ? name : "");
    return false;
}

// Gives the number of columns of the result or, without one, the number of items. count_size is
// the byte size of the caller's integer and picks the width of the write.
extern "C" bool ZQPCget_desc_header_n(int lineno, const char *name, void *count, size_t count_size)
{
    init_sqlca();
    Descriptor *d = find_descriptor(lineno, name);
    if (d == nullptr)
        return false;
    long long n = d->result ? WZnfields(d->result) : static_cast<long long>(d->items.size());
    switch (count_size) {
    case 1:
        *static_cast<signed char *>(count) = static_cast<signed char>(n);
        break;
    case 2:
        *static_cast<short *>(count) = static_cast<short>(n);
        break;
    case 4:
        *static_cast<int *>(count) = static_cast<int>(n);
        break;
    default:
        *static_cast<long long *>(count) = n;
        break;
    }
    return true;
}

extern "C" bool ZQPCget_desc(int lineno, const char *name, int index, ...)
{
    init_sqlca();
    std::vector<std::pair<int, Var>> items;
    va_list args;
    va_start(args, index);
    // The arguments are read to the end before the descriptor is touched, so va_end runs on each
    // path and a bad code leaves the variables unwritten.
    bool ok = read_items(&args, items);
    va_end(args);
    if (!ok) {
        raise_error(lineno, ZQPC_UNKNOWN_DESCRIPTOR_ITEM, "YE000", "unknown descriptor item");
        return false;
    }
    Descriptor *d = find_descriptor(lineno, name);
    if (d == nullptr)
        return false;
    if (d->result != nullptr) {
        if (!check_index(lineno, index, WZnfields(d->result)))
            return false;
        // Items are stored in the order given, and a failure stops there; variables filled earlier
        // keep their new values.
        for (auto &[item, v] : items)
            if (!get_result_item(lineno, d, index - 1, item, v))
                return false;
        // Raised after the items are stored, because name, type and the like are known even
        // without rows. The call still returns true, so the condition is seen only through the
        // raised status.
        if (WZntuples(d->result) == 0)
            raise_error(lineno, ZQPC_NOT_FOUND, "02000", "no data found");
        return true;
    }
    if (!check_index(lineno, index, static_cast<int>(d->items.size())))
        return false;
    for (auto &[item, v] : items)
        if (!get_set_item(lineno, d->items[index - 1], item, v))
            return false;
    return true;
}

extern "C" bool ZQPCset_desc_header(int lineno, const char *name, int count)
{
    init_sqlca();
    Descriptor *d = find_descriptor(lineno, name);
    if (d == nullptr)
        return false;
    // Checked before anything is dropped, so a bad count leaves the descriptor as it was.
    if (count < 0) {
        raise_error(lineno, ZQPC_INVALID_DESCRIPTOR_INDEX, "07009", "invalid descriptor index");
        return false;
    }
    WZclear(d->result);
    d->result = nullptr;
    // Shrinking drops items from the end and growing adds empty ones; those within the new count
    // keep their contents. Going from 2 to 4 keeps both and adds two that read as null.
    d->items.resize(static_cast<size_t>(count));
    return true;
}

extern "C" bool ZQPCset_desc(int lineno, const char *name, int index, ...)
{
    init_sqlca();
    std::vector<std::pair<int, Var>> items;
    va_list args;
    va_start(args, index);
    bool ok = read_items(&args, items);
    va_end(args);
    if (!ok) {
        raise_error(lineno, ZQPC_UNKNOWN_DESCRIPTOR_ITEM, "YE000", "unknown descriptor item");
        return false;
    }
    Descriptor *d = find_descriptor(lineno, name);
    if (d == nullptr)
        return false;
    // Only the lower bound is checked, since a larger index makes the list grow.
    if (index < 1) {
        raise_error(lineno, ZQPC_INVALID_DESCRIPTOR_INDEX, "07009", "invalid descriptor index");
        return false;
    }
    // Setting an item turns the descriptor from a result holder into an input holder; items from
    // an earlier SET become visible again.
    if (d->result != nullptr) {
        WZclear(d->result);
        d->result = nullptr;
    }
    // Setting item 3 of an empty descriptor creates items 1 and 2 as well, and these stay null
    // until they are set.
    if (static_cast<size_t>(index) > d->items.size())
        d->items.resize(static_cast<size_t>(index));
    // The reference is taken after the resize, which could otherwise move the items and leave it
    // dangling.
    Item &it = d->items[index - 1];
    for (auto &[item, v] : items) {
        switch (item) {
        case ZQPCd_data: {
            bool isnull;
            std::string text;
            if (!value_text(lineno, v, 0, text, isnull))
                return false;
            // A null clears has_data and leaves the text empty. The indicator is not touched, so a
            // negative one set earlier keeps the item null even after new data arrives.
            it.has_data = !isnull;
            it.data = text;
            break;
        }
        case ZQPCd_indicator:
        case ZQPCd_length:
        case ZQPCd_type: {
            long long value;
            // A constant arrives as its text, so "-1" is parsed here; a variable is read from its
            // address, and a null address counts as 0.
            if (v.type == ZQPCt_const) {
                value = atoll(static_cast<const char *>(v.pointer));
            } else {
                void *addr = element_address(v, 0, 0);
                value = addr ? read_integer(v.type, addr) : 0;
            }
            if (item == ZQPCd_indicator)
                it.indicator = value;
            else if (item == ZQPCd_length)
                it.length = value;
            else
                it.type = value;
            break;
        }
        // The other codes that read_items lets through can only be read. Items handled before this
        // one in the same call stay set.
        default:
            raise_error(lineno, ZQPC_UNKNOWN_DESCRIPTOR_ITEM, "YE000",
                        "descriptor item %d cannot be set", item);
            return false;
        }
    }
    return true;
}
