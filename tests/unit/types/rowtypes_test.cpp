// Composite (row) values in text and binary form, over the row types of the
// catalogs whose columns are compiled in, and the pseudo-type conversions.
#include <string>

#include "server/access/common/heaptuple.h"
#include "tests/unit/types/array_test_util.h"

namespace
{

const Oid ATTRIBUTE_ROW = ZQ_ATTRIBUTE_ROWTYPE_OID, PROC_ROW = ZQ_PROC_ROWTYPE_OID;
// The anonymous row type. It names no columns, so input functions have nothing to parse against
// and must refuse it.
const Oid RECORD = 2249;

// A zq_attribute row (17 columns: oid, name, oid, int4, int2, int2, int4,
// int4, int4, bool, char, char, bool x 4, int4).
const char *const ATT_ROW = "(1259,relname,19,-1,64,1,0,-1,-1,f,p,i,t,f,f,t,0)";

// The type oid selects the columns the text is parsed against; -1 means no type modifier. Errors
// raised while parsing pass through to the caller.
Datum record_of(const char *text, Oid type)
{
    return call_oid(F_RECORD_IN, {CStringGetDatum(text), ObjectIdGetDatum(type), Int32GetDatum(-1)})
        .value;
}

// Only the value is passed, so record_out has to find the row type in the tuple header that
// record_in filled.
std::string record_text(Datum rec)
{
    return DatumGetCString(call_oid(F_RECORD_OUT, {rec}).value);
}

TEST(RecordText, RoundTrips)
{
    const struct {
        Oid type;
        const char *in, *out;
    } cases[] = {
        {ATTRIBUTE_ROW, ATT_ROW, ATT_ROW},
        {ATTRIBUTE_ROW, "  ( 1259,\"relname\",19,-1,64,1,0,-1,-1,f,p,i,t,f,f,t,0)  ", ATT_ROW},
        // Empty columns are null; quotes protect blanks and commas, a doubled
        // quote or a backslash gives the character itself.
        {PROC_ROW, "(\"my fn\",11,10,12,f,f,t,f,i,2,23,\"23 25\",,,\"{a,\"\"b c\"\"}\",a\\\"b,,)",
         "(\"my fn\",11,10,12,f,f,t,f,i,2,23,\"23 25\",,,\"{a,\"\"b c\"\"}\",\"a\"\"b\",,)"},
        {PROC_ROW, "(f,11,10,12,f,f,t,f,i,0,23,\"\",,,,\"a\\\\b\",,)",
         "(f,11,10,12,f,f,t,f,i,0,23,\"\",,,,\"a\\\\b\",,)"},
        {PROC_ROW, "(f,11,10,12,f,f,t,f,i,0,23,\"\",,,,\"\",,)",
         "(f,11,10,12,f,f,t,f,i,0,23,\"\",,,,\"\",,)"},
    };
    // Output is normalised, so it can differ from the input: relname loses its needless quotes,
    // and a\"b, which holds a"b, comes back as "a""b". An empty string is printed as "" because an
    // empty field would read back as null.
    for (const auto &c : cases)
        EXPECT_EQ(record_text(record_of(c.in, c.type)), c.out) << c.in;

    // Looks at the header directly, since output depends on the type recorded there.
    HeapTupleHeader rec = (HeapTupleHeader)DatumGetPointer(record_of(ATT_ROW, ATTRIBUTE_ROW));
    EXPECT_EQ(HeapTupleHeaderGetTypeId(rec), ATTRIBUTE_ROW);
    EXPECT_EQ(HeapTupleHeaderGetTypMod(rec), -1);
    EXPECT_EQ(rec->t_natts, 17);
    EXPECT_EQ(rec->t_hoff, 28) << "no nulls: no bitmap";
}

TEST(RecordText, MalformedLiterals)
{
    const char *msg_prefix = "malformed record literal: ";
    // The first three inputs end in different states: in a plain column, inside quotes, and after
    // a backslash that has no character to escape. "(1)" closes with 16 columns still due, while
    // the sixth case has a comma after the 17th column, where the parenthesis must come. Blanks
    // may follow the closing parenthesis, but a z may not.
    const struct {
        const char *in, *detail;
    } cases[] = {
        {"(1,2", "Unexpected end of input."},
        {"(1,\"2", "Unexpected end of input."},
        {"(1,2\\", "Unexpected end of input."},
        {"1259,relname", "Missing left parenthesis."},
        {"(1)", "Too few columns."},
        {"(1259,relname,19,-1,64,1,0,-1,-1,f,p,i,t,f,f,t,0,9)", "Too many columns."},
        {"(1259,relname,19,-1,64,1,0,-1,-1,f,p,i,t,f,f,t,0)z", "Junk after right parenthesis."},
    };
    for (const auto &c : cases) {
        // The error is caught by hand because its detail is checked as well as its message and
        // code.
        ErrorData *e = zq_catch_error([&] { record_of(c.in, ATTRIBUTE_ROW); });
        ASSERT_NE(e, nullptr) << c.in;
        EXPECT_EQ(std::string(e->message), std::string(msg_prefix) + "\"" + c.in + "\"");
        EXPECT_STREQ(e->detail, c.detail);
        EXPECT_EQ(zq_sqlstate_text(e->sqlerrcode), "22P02");
        FreeErrorData(e);
    }
    // A well-formed row with a bad column value reports the error of that column's own input
    // function, not a malformed record.
    EXPECT_ZQ_ERROR(record_of("(x,relname,19,-1,64,1,0,-1,-1,f,p,i,t,f,f,t,0)", ATTRIBUTE_ROW),
                    ERRCODE_INVALID_TEXT_REPRESENTATION,
                    "invalid input syntax for type oid: \"x\"");
}

TEST(RecordText, AnonymousAndNonCompositeTypes)
{
    EXPECT_ZQ_ERROR(record_of("(1)", RECORD), ERRCODE_FEATURE_NOT_SUPPORTED,
                    "input of anonymous composite types is not implemented");
    EXPECT_ZQ_ERROR(record_of("(1)", InvalidOid), ERRCODE_FEATURE_NOT_SUPPORTED,
                    "input of anonymous composite types is not implemented");
    // A known type without columns gets a different error from an anonymous one. 23 is integer.
    EXPECT_ZQ_ERROR(record_of("(1)", 23), ERRCODE_WRONG_OBJECT_TYPE,
                    "type integer is not composite");
}

// Writes the value most significant byte first, as the binary format expects: 26 becomes 00 00 00
// 1a. The string is sized up front so that zero bytes are kept.
std::string be32(uint32 v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; i++)
        s[i] = (char)(v >> (24 - 8 * i));
    return s;
}

Datum recv_record(const std::string &bytes, Oid type)
{
    return call_oid(F_RECORD_RECV,
                    {PointerGetDatum(message_of(bytes)), ObjectIdGetDatum(type), Int32GetDatum(-1)})
        .value;
}

TEST(RecordBinary, RoundTripsAndRefusals)
{
    // The row mixes a name containing a blank, an oidvector, a text array and four nulls, so the
    // nulls must survive the binary form too.
    const char *proc_row = "(\"my fn\",11,10,12,f,f,t,f,i,2,23,\"23 25\",,,\"{a,b}\",src,,)";
    std::string bytes =
        string_of_text(call_oid(F_RECORD_SEND, {record_of(proc_row, PROC_ROW)}).value);
    // The message opens with the column count, and each column then carries its type oid, its
    // length and its data. "my fn" is sent as 5 bytes, without the padding of a fixed-size name.
    EXPECT_EQ(bytes.substr(0, 4), be32(18));
    EXPECT_EQ(bytes.substr(4, 8), be32(19) + be32(5)) << "name column: type, length";
    EXPECT_EQ(record_text(recv_record(bytes, PROC_ROW)), proc_row);

    std::string att =
        string_of_text(call_oid(F_RECORD_SEND, {record_of(ATT_ROW, ATTRIBUTE_ROW)}).value);
    EXPECT_EQ(record_text(recv_record(att, ATTRIBUTE_ROW)), ATT_ROW);

    const int BINARY = ERRCODE_INVALID_BINARY_REPRESENTATION;
    // Each case gets one step further than the checks before it: the count, the first column's
    // type, then its length. A length of -1 would mean null, but -2 is invalid. The fourth case
    // promises 8 bytes and supplies 4. The last supplies all 5, but an oid reads only 4, and the
    // byte left over is an error.
    const struct {
        std::string bytes;
        int sqlstate;
        const char *message;
    } cases[] = {
        {be32(1), ERRCODE_DATATYPE_MISMATCH, "wrong number of columns: 1, expected 17"},
        {be32(17) + be32(25), ERRCODE_DATATYPE_MISMATCH, "wrong data type: 25, expected 26"},
        {be32(17) + be32(26) + be32((uint32)-2), BINARY, "insufficient data left in message"},
        {be32(17) + be32(26) + be32(8) + be32(1), BINARY, "insufficient data left in message"},
        {be32(17) + be32(26) + be32(5) + be32(1) + "x", BINARY,
         "improper binary format in record column 1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_ZQ_ERROR(recv_record(c.bytes, ATTRIBUTE_ROW), c.sqlstate, c.message);
    }
    EXPECT_ZQ_ERROR(recv_record(be32(0), RECORD), ERRCODE_FEATURE_NOT_SUPPORTED,
                    "input of anonymous composite types is not implemented");
}

TEST(PseudoTypes, RefuseOrConvert)
{
    const struct {
        Oid fn;
        const char *message;
    } refusals[] = {
        {F_ANY_IN, "cannot accept a value of type any"},
        {F_ANY_OUT, "cannot display a value of type any"},
        {F_ANYARRAY_IN, "cannot accept a value of type anyarray"},
        {F_ANYARRAY_RECV, "cannot accept a value of type anyarray"},
        {F_ANYELEMENT_IN, "cannot accept a value of type anyelement"},
        {F_ANYELEMENT_OUT, "cannot display a value of type anyelement"},
        {F_TRIGGER_IN, "cannot accept a value of type trigger"},
        {F_TRIGGER_OUT, "cannot display a value of type trigger"},
        {F_LANGUAGE_HANDLER_IN, "cannot accept a value of type language_handler"},
        {F_LANGUAGE_HANDLER_OUT, "cannot display a value of type language_handler"},
        {F_INTERNAL_IN, "cannot accept a value of type internal"},
        {F_INTERNAL_OUT, "cannot display a value of type internal"},
        {F_OPAQUE_IN, "cannot accept a value of type opaque"},
        {F_OPAQUE_OUT, "cannot display a value of type opaque"},
    };
    // The same C string goes to input, output and receive functions alike, whatever argument they
    // declare, so each must refuse without looking at it.
    for (const auto &c : refusals)
        EXPECT_ZQ_ERROR(call_oid(c.fn, {CStringGetDatum("x")}), ERRCODE_FEATURE_NOT_SUPPORTED,
                        c.message);

    EXPECT_STREQ(DatumGetCString(call_oid(F_CSTRING_IN, {CStringGetDatum("a b")}).value), "a b");
    EXPECT_STREQ(DatumGetCString(call_oid(F_CSTRING_OUT, {CStringGetDatum("a b")}).value), "a b");
    // The message carries no terminator or length of its own, so the receiver must take everything
    // that is left in it.
    std::string long_text(5000, 'q');
    EXPECT_EQ(
        DatumGetCString(call_oid(F_CSTRING_RECV, {PointerGetDatum(message_of(long_text))}).value),
        long_text);
    EXPECT_EQ(string_of_text(call_oid(F_CSTRING_SEND, {CStringGetDatum("abc")}).value), "abc");

    // Any text is accepted as void and ignored; the result is a zero datum, which prints as an
    // empty string.
    EXPECT_EQ(call_oid(F_VOID_IN, {CStringGetDatum("anything")}).value, (Datum)0);
    EXPECT_STREQ(DatumGetCString(call_oid(F_VOID_OUT, {(Datum)0}).value), "");

    // A lower bound of 0 is not the default, so the bounds must show in the output. Unlike its
    // input counterpart, anyarray output works, because an array value carries its own element
    // type.
    ArrayValue *a = array_of("[0:1]={1,2}", 23);
    EXPECT_STREQ(DatumGetCString(call_oid(F_ANYARRAY_OUT, {PointerGetDatum(a)}).value),
                 "[0:1]={1,2}");
    // Sending through anyarray must give the same bytes as the ordinary array function.
    EXPECT_EQ(string_of_text(call_oid(F_ANYARRAY_SEND, {PointerGetDatum(a)}).value),
              string_of_text(call_oid(F_ARRAY_SEND, {PointerGetDatum(a)}).value));
}

} // namespace
