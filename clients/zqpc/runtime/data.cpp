/*
 * Host values in and out.
 *
 * In: each value becomes an SQL literal that stands for exactly that value
 * and nothing else: texts are quoted as E'...' with every ' and \ doubled,
 * character by character in the connection's client encoding (never inside
 * a multibyte character; a text not valid in the encoding is an error);
 * numbers are printed from the C value; dates and times are typed literals
 * of the library's own text.
 *
 * Out: the server's text of a value converts into the variable's C type.
 * Element r of an array is at address + r * element size; a pointer
 * variable (array size 0) that is null gets memory for all rows.  A text
 * too long for its variable is cut: the indicator gets its full length and
 * sqlwarn[0] and [1] get 'W'.
 */
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "clients/zqpc/runtime/zqpc_runtime.h"
#include "port/typed_alloc.h"

namespace zq_libzqpc
{

namespace
{

// Turns host variables into SQL literal text and server text back into host variables, both driven
// by a Var that gives type, address, sizes and indicator. On the way in, input_literal walks the
// elements, value_text yields the plain text or a null, and element_literal dresses that text for
// its type. On the way out, store_value parses the text, checks integer ranges, stores, and then
// writes the indicator. Both ways find memory through element_address, which allocates only when
// given a row count above zero. Failures are raised with raise_error and returned as false, so
// callers just pass the false on.
bool is_text_type(int type)
{
    return type == ZQPCt_char || type == ZQPCt_unsigned_char;
}

/* A number as an SQL literal: a negative one in parentheses, so that no
 * "--" can form with an operator before it. */
std::string number_literal(const std::string &digits)
{
    // With -5, an expression such as "3 -" followed by the literal becomes "3 -(-5)"; without the
    // parentheses the two minus signs would start an SQL comment. Text that does not begin with a
    // minus, such as "true", passes unchanged.
    if (!digits.empty() && digits[0] == '-')
        return "(" + digits + ")";
    return digits;
}

// The precision is the count of significant digits; element_literal passes 9 for float and 17 for
// double, enough for the value to read back as the same binary number.
std::string float_literal(double d, int precision)
{
    // NaN and the infinities have no numeric spelling in SQL, so they go out as quoted strings.
    // They are caught before snprintf, which would print words like "nan" or "inf" without quotes.
    if (std::isnan(d))
        return "'NaN'";
    if (std::isinf(d))
        return d > 0 ? "'Infinity'" : "'-Infinity'";
    char buf[64];
    snprintf(buf, sizeof(buf), "%.*g", precision, d);
    return number_literal(buf);
}

// Recasts the indicator fields as a variable in their own right, so that element_address,
// read_integer and store_integer serve indicators and values alike.
Var indicator_of(const Var &v)
{
    Var ind;
    ind.type = v.ind_type;
    ind.pointer = v.ind_pointer;
    ind.varcharsize = v.ind_varcharsize;
    ind.arrsize = v.ind_arrsize;
    ind.offset = v.ind_offset;
    return ind;
}

// Both tests are needed: the type may be declared while the address is null, and then the variable
// counts as having no indicator.
bool has_indicator(const Var &v)
{
    return v.ind_type != ZQPCt_NO_INDICATOR && v.ind_pointer != nullptr;
}

/* The text a typed value converts to, or false for a null pointer. */
bool typed_text(const Var &v, const void *addr, std::string &out)
{
    char *text = nullptr;
    switch (v.type) {
    case ZQPCt_numeric:
        text = ZQPCnumeric_to_text(static_cast<const numeric *>(addr));
        break;
    case ZQPCt_decimal:
        text = ZQPCdecimal_to_text(static_cast<const decimal *>(addr));
        break;
    case ZQPCt_date:
        text = ZQPCdate_to_text(*static_cast<const date *>(addr));
        break;
    case ZQPCt_timestamp:
        text = ZQPCtimestamp_to_text(*static_cast<const timestamp *>(addr));
        break;
    case ZQPCt_interval:
        text = ZQPCinterval_to_text(static_cast<const interval *>(addr));
        break;
    default:
        return false;
    }
    // A converter that gives no text ends in the same false as an unknown type, so value_text
    // reports both in the same way.
    if (text == nullptr)
        return false;
    // The converters hand over malloc'ed memory: copy it into the string first, then free it here.
    out = text;
    free(text);
    return true;
}

// Returns false so that a caller can raise the error and fail in one return statement. The value
// is cut to 40 characters in the message.
bool format_error(int lineno, const char *value, const char *type)
{
    raise_error(lineno, ZQPC_DATA_FORMAT, "42804", "could not read \"%.40s\" as %s", value, type);
    return false;
}

// Has the same return convention as format_error and the same ZQPC code; only the SQLSTATE and the
// wording tell the two apart.
bool range_error(int lineno, const char *value)
{
    raise_error(lineno, ZQPC_DATA_FORMAT, "22003",
                "value \"%.40s\" is out of range for its variable", value);
    return false;
}

/* A text into a char variable or a varchar. */
void store_text(const Var &v, void *addr, const char *value, int length, long &indicator)
{
    // A varchar is an int length followed directly by the characters, so the array starts
    // sizeof(int) bytes into the variable.
    if (v.type == ZQPCt_varchar) {
        long n = v.varcharsize;
        int *len = static_cast<int *>(addr);
        char *arr = static_cast<char *>(addr) + sizeof(int);
        // The length is stored separately, so a text may fill the array completely. "hello" fits a
        // varchar of 5 without a terminator; a zero byte is added only when there is room left.
        if (length <= n) {
            memcpy(arr, value, length);
            if (length < n)
                arr[length] = '\0';
            *len = length;
        } else {
            // "hello" into a varchar of 4 stores "hell" with length 4 and sets the indicator to 5,
            // the length before the cut.
            memcpy(arr, value, n);
            *len = static_cast<int>(n);
            indicator = length;
            set_truncation_warning();
        }
        return;
    }
    if (v.varcharsize == 0) {
        /* a char pointer: memory of its own when null */
        char **slot = static_cast<char **>(addr);
        // One byte more than the text, for the terminator. The memory is left in the caller's
        // pointer and is not freed here.
        if (*slot == nullptr)
            *slot = static_cast<char *>(malloc(length + 1));
        if (*slot == nullptr)
            return;
        memcpy(*slot, value, length);
        (*slot)[length] = '\0';
        return;
    }
    char *s = static_cast<char *>(addr);
    long n = v.varcharsize;
    // Strictly less, since a char array needs a byte for the terminator: "hello" fits char[6] but
    // not char[5].
    if (length < n) {
        memcpy(s, value, length);
        s[length] = '\0';
    } else {
        // "hello" into char[4] stores "hel" and a terminator, with 5 in the indicator. The guard
        // keeps n - 1 from going below zero.
        if (n > 0) {
            memcpy(s, value, n - 1);
            s[n - 1] = '\0';
        }
        indicator = length;
        set_truncation_warning();
    }
}

} // namespace

// An arrsize of 0 marks a pointer to rows and counts as an array; an arrsize of 1 is a plain
// variable.
bool is_array(const Var &v)
{
    return v.arrsize > 1 || v.arrsize == 0;
}

// Finds the place of row r. When a pointer variable is still null and nrows is above zero, it
// allocates nrows elements and stores the block in the caller's pointer. That happens once, on the
// first call, so this call must already carry the full row count; later calls find the pointer
// set. Readers pass 0 and get a null address instead of new memory.
void *element_address(const Var &v, long r, long nrows)
{
    if (v.pointer == nullptr)
        return nullptr;
    // Here the element is itself a char pointer, so the result is the address of a slot, not of
    // characters. store_text then fills the slot and allocates for one that is null, which is why
    // new slots must start out null.
    if (is_text_type(v.type) && v.varcharsize == 0) {
        /* char pointers: a slot per element */
        if (v.arrsize == 0) {
            char ***array = static_cast<char ***>(v.pointer);
            if (*array == nullptr && nrows > 0)
                *array = calloc_array<char *>((size_t)nrows);
            return *array ? &(*array)[r] : nullptr;
        }
        return &static_cast<char **>(v.pointer)[r];
    }
    // The variable holds the address of the row block, so one more dereference is needed than for
    // a fixed array, whose elements lie at v.pointer itself.
    if (v.arrsize == 0) {
        void **array = static_cast<void **>(v.pointer);
        if (*array == nullptr && nrows > 0)
            *array = calloc(nrows, v.offset > 0 ? v.offset : 1);
        return *array ? static_cast<char *>(*array) + r * v.offset : nullptr;
    }
    return static_cast<char *>(v.pointer) + r * v.offset;
}

// Widens a C number to long long. Unsigned 64-bit values keep their bits but may come out
// negative: 18446744073709551615 is returned as -1, and a caller must cast back to unsigned, as
// value_text does. Floating-point values lose their fraction, and a type not listed reads as 0.
long long read_integer(int type, const void *p)
{
    switch (type) {
    case ZQPCt_char:
        return *static_cast<const signed char *>(p);
    case ZQPCt_unsigned_char:
    case ZQPCt_bool:
        return *static_cast<const unsigned char *>(p);
    case ZQPCt_short:
        return *static_cast<const short *>(p);
    case ZQPCt_unsigned_short:
        return *static_cast<const unsigned short *>(p);
    case ZQPCt_int:
        return *static_cast<const int *>(p);
    case ZQPCt_unsigned_int:
        return *static_cast<const unsigned int *>(p);
    case ZQPCt_long:
        return *static_cast<const long *>(p);
    case ZQPCt_unsigned_long:
        return static_cast<long long>(*static_cast<const unsigned long *>(p));
    case ZQPCt_long_long:
        return *static_cast<const long long *>(p);
    case ZQPCt_unsigned_long_long:
        return static_cast<long long>(*static_cast<const unsigned long long *>(p));
    case ZQPCt_float:
        return static_cast<long long>(*static_cast<const float *>(p));
    case ZQPCt_double:
        return static_cast<long long>(*static_cast<const double *>(p));
    default:
        return 0;
    }
}

// Makes E'...' from a text of len bytes; the text needs no terminator. out is written only on
// success, so a caller's preset value survives a failure.
bool quote_literal(int lineno, WZconn *conn, const char *text, size_t len, std::string &out)
{
    // Room for the worst case, each byte doubled, plus a terminator. For the three bytes a'b that
    // is 7; the call reports 4 written, and resize drops the rest before the quotes go on.
    std::string escaped(2 * len + 1, '\0');
    int error;
    escaped.resize(WZescapeStringConn(conn, escaped.data(), text, len, &error));
    if (error) {
        /* The library's message ends in a newline. */
        std::string msg = WZerrorMessage(conn);
        if (!msg.empty() && msg.back() == '\n')
            msg.pop_back();
        raise_error(lineno, ZQPC_DATA_FORMAT, "22021", "%s", msg.c_str());
        return false;
    }
    out = "E'" + escaped + "'";
    return true;
}

/* The plain text of element i of a host value; false without one. */
bool value_text(int lineno, const Var &v, long element, std::string &out, bool &isnull)
{
    isnull = false;
    // The indicator is read before the variable: a negative one makes the value null whatever the
    // variable holds, so the variable is not looked at.
    if (has_indicator(v)) {
        Var ind = indicator_of(v);
        // A row count of 0 keeps this lookup from allocating, since an input must not create
        // memory for a null pointer.
        void *ia = element_address(ind, element, 0);
        if (ia != nullptr && read_integer(ind.type, ia) < 0) {
            isnull = true;
            return true;
        }
    }
    // For these two types v.pointer is the text itself, not the address of an element, so
    // element_address must not be applied.
    if (v.type == ZQPCt_const || v.type == ZQPCt_char_variable) {
        out = v.pointer ? static_cast<const char *>(v.pointer) : "";
        return true;
    }
    void *addr = element_address(v, element, 0);
    if (addr == nullptr) {
        isnull = true;
        return true;
    }
    char buf[64];
    switch (v.type) {
    case ZQPCt_char:
    case ZQPCt_unsigned_char:
        if (v.varcharsize == 0) {
            const char *s = *static_cast<char **>(addr);
            if (s == nullptr)
                isnull = true;
            else
                out = s;
        } else {
            const char *s = static_cast<const char *>(addr);
            // A char array may be filled to its last byte without a terminator, so the search for
            // the end stops at the declared size.
            out.assign(s, strnlen(s, v.varcharsize));
        }
        return true;
    case ZQPCt_varchar: {
        int len = *static_cast<int *>(addr);
        // The length comes from the host program, so it is held between 0 and the declared size
        // before it is used to read the array.
        if (len < 0)
            len = 0;
        if (len > v.varcharsize)
            len = static_cast<int>(v.varcharsize);
        out.assign(static_cast<char *>(addr) + sizeof(int), len);
        return true;
    }
    case ZQPCt_bool:
        out = *static_cast<unsigned char *>(addr) ? "true" : "false";
        return true;
    case ZQPCt_short:
    case ZQPCt_int:
    case ZQPCt_long:
    case ZQPCt_long_long:
        snprintf(buf, sizeof(buf), "%lld", read_integer(v.type, addr));
        out = buf;
        return true;
    case ZQPCt_unsigned_short:
    case ZQPCt_unsigned_int:
    case ZQPCt_unsigned_long:
    case ZQPCt_unsigned_long_long:
        // The cast back to unsigned undoes the sign that read_integer may have given a large
        // value.
        snprintf(buf, sizeof(buf), "%llu",
                 static_cast<unsigned long long>(read_integer(v.type, addr)));
        out = buf;
        return true;
    case ZQPCt_float:
        snprintf(buf, sizeof(buf), "%.9g", static_cast<double>(*static_cast<float *>(addr)));
        out = buf;
        return true;
    case ZQPCt_double:
        snprintf(buf, sizeof(buf), "%.17g", *static_cast<double *>(addr));
        out = buf;
        return true;
    default:
        // The remaining types with a text form go through typed_text; a false from it ends in the
        // error below.
        if (typed_text(v, addr, out))
            return true;
        raise_error(lineno, ZQPC_UNSUPPORTED, "0A000", "variable of type %d cannot be used",
                    v.type);
        return false;
    }
}

namespace
{

/* One element as an SQL literal. */
bool element_literal(int lineno, WZconn *conn, const Var &v, long element, std::string &out)
{
    std::string text;
    bool isnull;
    if (!value_text(lineno, v, element, text, isnull))
        return false;
    // Null is decided before the type switch, so the cases below can rely on a text and a non-null
    // address.
    if (isnull) {
        out = "null";
        return true;
    }
    switch (v.type) {
    case ZQPCt_char:
    case ZQPCt_unsigned_char:
    case ZQPCt_varchar:
        return quote_literal(lineno, conn, text.data(), text.size(), out);
    case ZQPCt_float:
    case ZQPCt_double: {
        // Reads the number again instead of using the text, because float_literal has to see NaN
        // and infinity as values.
        void *addr = element_address(v, element, 0);
        double d =
            v.type == ZQPCt_float ? *static_cast<float *>(addr) : *static_cast<double *>(addr);
        out = float_literal(d, v.type == ZQPCt_float ? 9 : 17);
        return true;
    }
    case ZQPCt_numeric:
    case ZQPCt_decimal:
        // NaN needs quotes to be a literal; other numeric texts go out bare, in parentheses when
        // negative.
        out = text == "NaN" ? "'NaN'" : number_literal(text);
        return true;
    case ZQPCt_date:
        out = "date '" + text + "'";
        return true;
    case ZQPCt_timestamp:
        out = "timestamp '" + text + "'";
        return true;
    case ZQPCt_interval:
        out = "interval '" + text + "'";
        return true;
    // Integers and booleans end here; "true" and "false" do not start with a minus and stay bare
    // keywords.
    default:
        out = number_literal(text);
        return true;
    }
}

} // namespace

/* A variable as an SQL literal: an array as ARRAY[...]. */
bool input_literal(int lineno, WZconn *conn, const Var &v, long, std::string &out)
{
    // This text goes into the statement as it stands, without quoting, so it must already be valid
    // SQL.
    if (v.type == ZQPCt_const || v.type == ZQPCt_char_variable) {
        out = v.pointer ? static_cast<const char *>(v.pointer) : "";
        return true;
    }
    // Only fixed arrays become array[...]; short values 1, -2, 3 give array[1,(-2),3]. A pointer
    // variable, with arrsize 0, falls through and sends its first element.
    if (v.arrsize > 1) {
        out = "array[";
        for (long i = 0; i < v.arrsize; i++) {
            std::string lit;
            if (!element_literal(lineno, conn, v, i, lit))
                return false;
            out += (i ? "," : "") + lit;
        }
        out += "]";
        return true;
    }
    return element_literal(lineno, conn, v, 0, out);
}

// Stores a number by plain cast and makes no range check of its own; store_value checks before it
// calls. It also writes indicators, through the Var that indicator_of builds.
bool store_integer(int lineno, const Var &v, long r, long long value)
{
    // If the block is still null, r + 1 rows is all this call can ask for. store_value avoids that
    // by calling element_address with the full count first.
    void *addr = element_address(v, r, r + 1);
    if (addr == nullptr)
        return true;
    switch (v.type) {
    case ZQPCt_short:
        *static_cast<short *>(addr) = static_cast<short>(value);
        return true;
    case ZQPCt_unsigned_short:
        *static_cast<unsigned short *>(addr) = static_cast<unsigned short>(value);
        return true;
    case ZQPCt_int:
        *static_cast<int *>(addr) = static_cast<int>(value);
        return true;
    case ZQPCt_unsigned_int:
        *static_cast<unsigned int *>(addr) = static_cast<unsigned int>(value);
        return true;
    case ZQPCt_long:
        *static_cast<long *>(addr) = static_cast<long>(value);
        return true;
    case ZQPCt_unsigned_long:
        *static_cast<unsigned long *>(addr) = static_cast<unsigned long>(value);
        return true;
    case ZQPCt_long_long:
        *static_cast<long long *>(addr) = value;
        return true;
    case ZQPCt_unsigned_long_long:
        *static_cast<unsigned long long *>(addr) = static_cast<unsigned long long>(value);
        return true;
    case ZQPCt_float:
        *static_cast<float *>(addr) = static_cast<float>(value);
        return true;
    case ZQPCt_double:
        *static_cast<double *>(addr) = static_cast<double>(value);
        return true;
    default: {
        // Types without a case here take the number as text, so 1 into a boolean arrives as "1"
        // and 42 into a char array as "42". store_value calls back here only for integer types
        // handled above, so the two cannot loop.
        std::string text = std::to_string(value);
        return store_value(lineno, v, r, text.c_str(), static_cast<int>(text.size()), false, r + 1,
                           0);
    }
    }
}

// Stores one server text as row r. nrows is the number of rows to come and sizes any allocation;
// force_indicator turns a null without an indicator into an error instead of a quiet default.
bool store_value(int lineno, const Var &v, long r, const char *value, int length, bool isnull,
                 long nrows, int force_indicator)
{
    Var ind = indicator_of(v);
    // Resolving the indicator address here allocates its array for all nrows, before store_integer
    // can ask for only r + 1.
    void *ind_addr = has_indicator(v) ? element_address(ind, r, nrows) : nullptr;
    long indicator = 0;
    void *addr = element_address(v, r, nrows);

    if (isnull) {
        // With an indicator, a null writes -1 there and leaves the variable's value as it was.
        if (ind_addr != nullptr)
            return store_integer(lineno, ind, r, -1);
        if (force_indicator) {
            raise_error(lineno, ZQPC_MISSING_INDICATOR, "22002", "null value without indicator");
            return false;
        }
        // Without an indicator, a null becomes an empty string in text variables; variables of
        // other types keep their old value and the call succeeds.
        value = "";
        length = 0;
        if (addr == nullptr || !(is_text_type(v.type) || v.type == ZQPCt_varchar))
            return true;
    }
    if (addr == nullptr)
        return true;

    char *end;
    // The strto functions set errno on overflow but do not reset it, so an old ERANGE would look
    // like a failure of this value.
    errno = 0;
    switch (v.type) {
    case ZQPCt_char:
    case ZQPCt_unsigned_char:
    case ZQPCt_varchar:
        store_text(v, addr, value, length, indicator);
        break;
    case ZQPCt_bool:
        // Accepts "1" and "0" besides the words, because store_integer sends numbers here as
        // digits.
        if (strcmp(value, "t") == 0 || strcmp(value, "true") == 0 || strcmp(value, "1") == 0)
            *static_cast<unsigned char *>(addr) = 1;
        else if (strcmp(value, "f") == 0 || strcmp(value, "false") == 0 || strcmp(value, "0") == 0)
            *static_cast<unsigned char *>(addr) = 0;
        else
            return format_error(lineno, value, "a boolean");
        break;
    case ZQPCt_short:
    case ZQPCt_int:
    case ZQPCt_long:
    case ZQPCt_long_long: {
        long long n = strtoll(value, &end, 10);
        // The whole text must be a number: an empty one leaves end at value, and "12.5" stops at
        // the point.
        if (end == value || *end != '\0')
            return format_error(lineno, value, "an integer");
        long long lo = LLONG_MIN, hi = LLONG_MAX;
        if (v.type == ZQPCt_short)
            lo = SHRT_MIN, hi = SHRT_MAX;
        else if (v.type == ZQPCt_int)
            lo = INT_MIN, hi = INT_MAX;
        else if (v.type == ZQPCt_long)
            lo = LONG_MIN, hi = LONG_MAX;
        // errno catches what exceeds long long, the bounds what exceeds the narrower type: "40000"
        // parses but is above 32767 and fails for a short.
        if (errno == ERANGE || n < lo || n > hi)
            return range_error(lineno, value);
        store_integer(lineno, v, r, n);
        break;
    }
    case ZQPCt_unsigned_short:
    case ZQPCt_unsigned_int:
    case ZQPCt_unsigned_long:
    case ZQPCt_unsigned_long_long: {
        // strtoull accepts a minus sign and wraps, so "-1" would turn into the largest value; it
        // is refused before parsing.
        if (value[0] == '-')
            return range_error(lineno, value);
        unsigned long long n = strtoull(value, &end, 10);
        if (end == value || *end != '\0')
            return format_error(lineno, value, "an integer");
        unsigned long long hi = ULLONG_MAX;
        if (v.type == ZQPCt_unsigned_short)
            hi = USHRT_MAX;
        else if (v.type == ZQPCt_unsigned_int)
            hi = UINT_MAX;
        else if (v.type == ZQPCt_unsigned_long)
            hi = ULONG_MAX;
        if (errno == ERANGE || n > hi)
            return range_error(lineno, value);
        // The value passes through long long with its bits unchanged, and store_integer casts it
        // back to the unsigned type.
        store_integer(lineno, v, r, static_cast<long long>(n));
        break;
    }
    case ZQPCt_float:
    case ZQPCt_double: {
        double d = strtod(value, &end);
        if (end == value || *end != '\0')
            return format_error(lineno, value, "a floating-point number");
        if (v.type == ZQPCt_float)
            *static_cast<float *>(addr) = static_cast<float>(d);
        else
            *static_cast<double *>(addr) = d;
        break;
    }
    case ZQPCt_numeric:
        if (ZQPCnumeric_from_text(value, static_cast<numeric *>(addr)) != 0)
            return format_error(lineno, value, "a numeric");
        break;
    case ZQPCt_decimal:
        if (ZQPCdecimal_from_text(value, static_cast<decimal *>(addr)) != 0)
            return format_error(lineno, value, "a decimal");
        break;
    case ZQPCt_date:
        if (ZQPCdate_from_text(value, static_cast<date *>(addr)) != 0)
            return format_error(lineno, value, "a date");
        break;
    case ZQPCt_timestamp:
        if (ZQPCtimestamp_from_text(value, static_cast<timestamp *>(addr)) != 0)
            return format_error(lineno, value, "a timestamp");
        break;
    case ZQPCt_interval:
        if (ZQPCinterval_from_text(value, static_cast<interval *>(addr)) != 0)
            return format_error(lineno, value, "an interval");
        break;
    default:
        raise_error(lineno, ZQPC_UNSUPPORTED, "0A000", "variable of type %d cannot receive a value",
                    v.type);
        return false;
    }
    // Written last, once the value is stored: 0 for a value that fitted, or the full length that
    // store_text noted for one it cut. A failed conversion returns earlier and leaves the
    // indicator alone.
    if (ind_addr != nullptr)
        return store_integer(lineno, ind, r, indicator);
    return true;
}

} // namespace zq_libzqpc
