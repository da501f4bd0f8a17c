// Array text and binary forms: array_in, array_out, array_recv and
// array_send through the function manager.
#include <string>

#include "tests/unit/types/array_test_util.h"

namespace
{

// This type stands in the binary tests for one that has neither a receive nor a send function.
const Oid TRIGGER = 2279;
const int LIMIT = ERRCODE_PROGRAM_LIMIT_EXCEEDED;
const int BINARY = ERRCODE_INVALID_BINARY_REPRESENTATION;

// Each text is parsed by array_of and printed again by array_text, so a row checks both directions
// at once. Explicit bounds are printed only when some lower bound differs from 1: "[1:2]={1,2}"
// comes back as "{1,2}", while "[0:2]={1,2,3}" keeps its prefix.
TEST(ArrayText, RoundTripsAndNormalForm)
{
    // Where in and out differ, out is the normal form. Blanks around braces, commas and unquoted
    // elements go away, the element type's own output decides the spelling (1e300 becomes 1e+300,
    // false becomes f), and quotes appear where an element is empty or holds a blank, comma,
    // brace, quote or backslash.
    const struct {
        Oid elemtype;
        const char *in, *out;
    } cases[] = {
        {INT4, "{1,2,3}", "{1,2,3}"},
        {INT4, "[0:2]={1,2,3}", "[0:2]={1,2,3}"},
        {INT4, " [0:2] = {1,2,3}", "[0:2]={1,2,3}"},
        {INT4, "[1:2]={1,2}", "{1,2}"},
        {INT4, "[-3:-2][5:5]={{7},{8}}", "[-3:-2][5:5]={{7},{8}}"},
        {INT4, "{{1,2},{3,4}}", "{{1,2},{3,4}}"},
        {INT4, " { 1 , 2 } ", "{1,2}"},
        {INT4, "{{{1,2}},{{3,4}}}", "{{{1,2}},{{3,4}}}"},
        {INT4, "{}", "{}"},
        {INT4, "{ }  ", "{}"},
        {INT2, "{-1,32767}", "{-1,32767}"},
        {BOOL, "{t,false}", "{t,f}"},
        {FLOAT8, "{1.5,-2,1e300}", "{1.5,-2,1e+300}"},
        {TEXT, "{ a b , \"c,d\", \\\"e}", "{\"a b\",\"c,d\",\"\\\"e\"}"},
        {TEXT, "{\"\",\"a\\\\b\",NULL,\"{}\"}", "{\"\",\"a\\\\b\",NULL,\"{}\"}"},
        {TEXT, "{\" x \"}", "{\" x \"}"},
        {TEXT, "{{a,b},{c,d}}", "{{a,b},{c,d}}"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(array_text(array_of(c.in, c.elemtype)), c.out) << c.in;
}

TEST(ArrayText, ElementsReachTheirInputFunction)
{
    Datum *elems;
    int n;
    // The arguments -1, false and 'i' describe text to deconstruct_array: variable length, passed
    // by pointer, int alignment. They must agree with the element type, because they decide how
    // the data area is walked.
    deconstruct_array(array_of("{ a b , \"c,d\", \\\"e}", TEXT), TEXT, -1, false, 'i', &elems, &n);
    ASSERT_EQ(n, 3);
    // Unquoted blanks are trimmed at both ends but kept inside, so " a b " arrives as "a b".
    // Quotes and backslashes are already gone when the element's input function sees the string.
    EXPECT_EQ(string_of_text(elems[0]), "a b");
    EXPECT_EQ(string_of_text(elems[1]), "c,d");
    EXPECT_EQ(string_of_text(elems[2]), "\"e");

    // The element typmod goes to every element: varchar(3) is typmod 7.
    EXPECT_ZQ_ERROR(array_of("{abc,abcd}", VARCHAR, 7), ERRCODE_STRING_DATA_RIGHT_TRUNCATION,
                    "value too long for type character varying(3)");
    // The message quotes just the element "x" and not the whole literal, since it is the integer
    // input function that raises it.
    EXPECT_ZQ_ERROR(array_of("{1,x}", INT4), SYNTAX, "invalid input syntax for integer: \"x\"");

    ArrayValue *empty = array_of("{}", TEXT);
    // An empty array has no dimensions and no data, so its size is that of the bare header, 16
    // bytes, whatever the element type. The element type is still recorded in it.
    EXPECT_EQ(ARR_SIZE(empty), 16);
    EXPECT_EQ(ARR_ELEMTYPE(empty), TEXT);
}

// The literals are all read as int4 arrays, yet "{"a"b}" expects a structure error and not a
// complaint about the integer "a". The structure therefore has to be checked before elements are
// converted.
TEST(ArrayText, RefusesBadStructure)
{
    const char *ragged = "multidimensional arrays must have array expressions with matching "
                         "dimensions";
    const char *seven = "number of array dimensions (7) exceeds the maximum allowed (6)";
    const char *size = "array size exceeds the maximum allowed (1073741823)";
    // The size rows probe the edges of 32-bit bounds: 2147483648 is one more than an int can hold,
    // and [-2147483648:2147483647] spans 2^32 positions, a count that would wrap to 0 in 32 bits.
    // Bounds must also agree with the braces, so "[1:3]={1,2}" fails with three positions for two
    // elements.
    const struct {
        const char *in;
        int sqlstate;
        const char *message;
    } cases[] = {
        {"[1:1]={}", SYNTAX, "array dimensions incompatible with array literal"},
        {"[1:3]={1,2}", SYNTAX, "array dimensions incompatible with array literal"},
        {"{{1},{2,3}}", SYNTAX, ragged},
        {"{{1,2},{3}}", SYNTAX, ragged},
        {"{{{1}},{2}}", SYNTAX, ragged},
        {"{{1},{{2}}}", SYNTAX, ragged},
        {"{{{{{{{1}}}}}}}", LIMIT, seven},
        {"[1:1][1:1][1:1][1:1][1:1][1:1][1:1]={{{{{{{1}}}}}}}", LIMIT, seven},
        {"[2147483647:2147483648]={1,2}", LIMIT, size},
        {"[-2147483648:2147483647]={1}", LIMIT, size},
        {"[99999999999]={1}", LIMIT, size},
        {"[2:1]={1}", ERRCODE_ARRAY_SUBSCRIPT_ERROR, "upper bound cannot be less than lower bound"},
        {"[]={1}", SYNTAX, "missing dimension value"},
        {"[1:]={1}", SYNTAX, "missing dimension value"},
        {"[1={1}", SYNTAX, "missing \"]\" in array dimensions"},
        {"[1:1]{1}", SYNTAX, "missing assignment operator"},
        {"1,2", SYNTAX, "array value must start with \"{\" or dimension information"},
        {"[1:2]=1", SYNTAX, "array value must start with \"{\" or dimension information"},
        {"{{}}", SYNTAX, "malformed array literal: \"{{}}\""},
        {"{,}", SYNTAX, "malformed array literal: \"{,}\""},
        {"{1,}", SYNTAX, "malformed array literal: \"{1,}\""},
        {"{1}x", SYNTAX, "malformed array literal: \"{1}x\""},
        {"{\"a\"b}", SYNTAX, "malformed array literal: \"{\"a\"b}\""},
        {"{a\"b\"}", SYNTAX, "malformed array literal: \"{a\"b\"}\""},
        {"{1", SYNTAX, "malformed array literal: \"{1\""},
        {"{1\\", SYNTAX, "malformed array literal: \"{1\\\""},
        {"{\"1}", SYNTAX, "malformed array literal: \"{\"1}\""},
        // The structure error quotes the text from the first brace on.
        {"[0:1]={1,2", SYNTAX, "malformed array literal: \"{1,2\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_ZQ_ERROR(array_of(c.in, INT4), c.sqlstate, c.message);
    }
}

TEST(ArrayText, CacheFollowsTheElementType)
{
    // One FmgrInfo serves all three calls, so whatever array_out remembers in it about the element
    // type survives from call to call. Going from int4 to text and back to int4 fails if
    // remembered details of the previous type are used for the next array.
    FmgrInfo out;
    fmgr_info(F_ARRAY_OUT, &out);
    EXPECT_EQ(DatumGetCString(call_info(&out, {PointerGetDatum(array_of("{1,2}", INT4))}).value),
              std::string("{1,2}"));
    EXPECT_EQ(DatumGetCString(call_info(&out, {PointerGetDatum(array_of("{a b}", TEXT))}).value),
              std::string("{\"a b\"}"));
    EXPECT_EQ(DatumGetCString(call_info(&out, {PointerGetDatum(array_of("{3}", INT4))}).value),
              std::string("{3}"));
}

// ---- Binary form ----

std::string be32(uint32 v)
{
    // The most significant byte comes first: the shift is 24 for i = 0 and 0 for i = 3, so be32(7)
    // gives the bytes 0, 0, 0, 7. The string is sized beforehand and may contain zero bytes, so
    // its length must come from size().
    std::string s(4, '\0');
    for (int i = 0; i < 4; i++)
        s[i] = (char)(v >> (24 - 8 * i));
    return s;
}

// The header of a binary array: ndim, flags, element type, (dim, lb) pairs.
std::string header(int ndim, int flags, Oid elemtype, std::initializer_list<int> dims_lbs)
{
    // Negative numbers pass through uint32, so an ndim of -1 is sent as four 0xFF bytes. Nothing
    // here compares ndim with the number of pairs, which lets a test build a header that
    // contradicts itself. Elements are not part of the header; callers append each one as a 4-byte
    // length followed by its bytes.
    std::string s = be32(ndim) + be32(flags) + be32(elemtype);
    for (int v : dims_lbs)
        s += be32((uint32)v);
    return s;
}

// The type passed here is what the caller expects, and it is checked against the type inside the
// message. The last argument, -1, means no element typmod.
Datum recv_array(const std::string &bytes, Oid elemtype)
{
    return call_oid(F_ARRAY_RECV, {PointerGetDatum(message_of(bytes)), ObjectIdGetDatum(elemtype),
                                   Int32GetDatum(-1)})
        .value;
}

// The result is unpacked by the same helper as text values. The bytes include zeros, so they are
// to be compared as a std::string and not as a C string.
std::string send_array(ArrayValue *a)
{
    return string_of_text(call_oid(F_ARRAY_SEND, {PointerGetDatum(a)}).value);
}

TEST(ArrayBinary, RoundTrips)
{
    const struct {
        Oid elemtype;
        const char *text;
    } cases[] = {
        {INT4, "[0:1][-1:1]={{1,2,3},{4,5,6}}"},
        {TEXT, "{\"a b\",\"\",c}"},
        {FLOAT8, "{1.5,-0.25}"},
        {INT4, "{}"},
    };
    for (const auto &c : cases) {
        // The bytes go back through array_recv and both sides are compared as text, which covers
        // bounds as well as elements. Such a comparison would miss an error made alike by send and
        // receive, hence the exact bytes checked after the loop.
        std::string bytes = send_array(array_of(c.text, c.elemtype));
        EXPECT_EQ(array_text(recv_array(bytes, c.elemtype)),
                  array_text(array_of(c.text, c.elemtype)))
            << c.text;
    }
    // The pair {1, 0} is dimension 1 with lower bound 0. That makes 28 bytes: 12 for ndim, flags
    // and type, 8 for the pair, 4 for the element length and 4 for the value 7.
    EXPECT_EQ(send_array(array_of("[0:0]={7}", INT4)),
              header(1, 0, INT4, {1, 0}) + be32(4) + be32(7));
}

TEST(ArrayBinary, RefusesBadInput)
{
    // Several rows aim at arithmetic: 65536 times 65536 is 2^32, which wraps to 0 in 32 bits, and
    // two elements from lower bound 2147483647 would need an upper bound beyond int. In the
    // element rows a length of 0xFFFFFFFF reads as -1, a length of 5 leaves one byte over once the
    // integer is read, and the last row announces 4 bytes where 2 remain.
    const struct {
        std::string bytes;
        int sqlstate;
        const char *message;
    } cases[] = {
        {header(1, 1, INT4, {1, 1}) + be32(4) + be32(7), BINARY, "invalid array flags"},
        {header(-1, 0, INT4, {}), BINARY, "invalid number of dimensions: -1"},
        {header(7, 0, INT4, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}), LIMIT,
         "number of array dimensions (7) exceeds the maximum allowed (6)"},
        {header(1, 0, TEXT, {1, 1}), ERRCODE_DATATYPE_MISMATCH, "wrong element type"},
        {header(1, 0, INT4, {-1, 1}), LIMIT, "array size exceeds the maximum allowed (1073741823)"},
        {header(2, 0, INT4, {65536, 1, 65536, 1}), LIMIT,
         "array size exceeds the maximum allowed (1073741823)"},
        {header(1, 0, INT4, {2, 2147483647}), LIMIT,
         "array size exceeds the maximum allowed (1073741823)"},
        // A count the message cannot hold is refused before any allocation.
        {header(1, 0, INT4, {100000000, 1}), BINARY, "insufficient data left in message"},
        {header(1, 0, INT4, {1, 1}) + be32(0xFFFFFFFF), BINARY,
         "insufficient data left in message"},
        {header(1, 0, INT4, {1, 1}) + be32(5) + be32(7) + "x", BINARY,
         "improper binary format in array element 1"},
        {header(1, 0, INT4, {2, 1}) + be32(4) + be32(7) + be32(4) + "ab", BINARY,
         "insufficient data left in message"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        // INT4 is requested for all rows, so the header that names TEXT fails on its type alone,
        // although no element follows it.
        EXPECT_ZQ_ERROR(recv_array(c.bytes, INT4), c.sqlstate, c.message);
    }

    // A dimension of size 0 gives the empty array, dims dropped.
    ArrayValue *empty = (ArrayValue *)DatumGetPointer(recv_array(header(1, 0, INT4, {0, 5}), INT4));
    // The lower bound 5 is lost with the dimension, leaving the same 16-byte header that the
    // literal "{}" produces.
    EXPECT_EQ(ARR_SIZE(empty), 16);
}

TEST(ArrayBinary, ElementTypesWithoutBinaryForms)
{
    // The header has no dimensions and names the requested type, so the lookup of the receive
    // function is all that can fail. It is needed even when there is no element to read.
    EXPECT_ZQ_ERROR(recv_array(header(0, 0, TRIGGER, {}), TRIGGER), ERRCODE_UNDEFINED_FUNCTION,
                    "no binary input function available for type \"trigger\"");
    Datum v = Int32GetDatum(0);
    // construct_array needs only the length, by-value flag and alignment, so an array of this type
    // can be built without any input function. The error then comes from array_send looking up the
    // element's send function.
    EXPECT_ZQ_ERROR(send_array(construct_array(&v, 1, TRIGGER, 4, true, 'i')),
                    ERRCODE_UNDEFINED_FUNCTION,
                    "no binary output function available for type \"trigger\"");
}

} // namespace
