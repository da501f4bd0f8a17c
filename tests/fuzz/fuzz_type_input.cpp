/*
 * Input and receive functions of the built-in types: the first byte chooses
 * the type and the database encoding, the second a type modifier, the rest
 * is the text (up to a NUL) or the binary message.  A value that is accepted
 * must write text that reads back to a value writing the same text, and
 * binary that receives back to the same binary.
 */
#include <cstring>
#include <string>

#include "port/zq_encnames.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/mbutils.h"
#include "server/foundation/stringinfo.h"
#include "server/types/datum.h"
#include "tests/fuzz/fuzz_support.h"

namespace
{

struct TypeIo {
    const char *in, *out, *recv, *send;
    FmgrInfo fin, fout, frecv, fsend;
};

TypeIo types[] = {
    {"boolin", "boolout", "boolrecv", "boolsend", {}, {}, {}, {}},
    {"int2in", "int2out", "int2recv", "int2send", {}, {}, {}, {}},
    {"int4in", "int4out", "int4recv", "int4send", {}, {}, {}, {}},
    {"int8in", "int8out", "int8recv", "int8send", {}, {}, {}, {}},
    {"float4in", "float4out", "float4recv", "float4send", {}, {}, {}, {}},
    {"float8in", "float8out", "float8recv", "float8send", {}, {}, {}, {}},
    {"charin", "charout", "charrecv", "charsend", {}, {}, {}, {}},
    {"namein", "nameout", "namerecv", "namesend", {}, {}, {}, {}},
    {"textin", "textout", "textrecv", "textsend", {}, {}, {}, {}},
    {"unknownin", "unknownout", "unknownrecv", "unknownsend", {}, {}, {}, {}},
    {"byteain", "byteaout", "bytearecv", "byteasend", {}, {}, {}, {}},
    {"bpcharin", "bpcharout", "bpcharrecv", "bpcharsend", {}, {}, {}, {}},
    {"varcharin", "varcharout", "varcharrecv", "varcharsend", {}, {}, {}, {}},
};
constexpr int ntypes = (int)(sizeof(types) / sizeof(types[0]));

const int encodings[] = {ZQ_SQL_ASCII, ZQ_UTF8, ZQ_EUC_JP, ZQ_LATIN1};

void lookup(const char *name, FmgrInfo *f)
{
    Oid oid = fmgr_internal_function(name);
    if (oid == InvalidOid)
        fuzz_fail("no built-in function", name);
    fmgr_info(oid, f);
}

Datum read_text(TypeIo &t, const char *s, int32 typmod)
{
    return FunctionCall3(&t.fin, CStringGetDatum(s), ObjectIdGetDatum(InvalidOid),
                         Int32GetDatum(typmod));
}

std::string write_text(TypeIo &t, Datum v)
{
    return DatumGetCString(FunctionCall1(&t.fout, v));
}

Datum receive(TypeIo &t, const char *bytes, int len, int32 typmod)
{
    StringInfoData buf;
    initStringInfo(&buf);
    appendBinaryStringInfo(&buf, bytes, len);
    return FunctionCall3(&t.frecv, PointerGetDatum(&buf), ObjectIdGetDatum(InvalidOid),
                         Int32GetDatum(typmod));
}

// The bytes of a send function's bytea result.
std::string send_bytes(TypeIo &t, Datum v)
{
    bytea *b = (bytea *)DatumGetPointer(FunctionCall1(&t.fsend, v));
    return std::string(VARDATA(b), VARSIZE(b) - VARHDRSZ);
}

// Reads the text again and writes it: it must come out the same.
void check_text_round_trip(TypeIo &t, const std::string &written, int32 typmod)
{
    std::string again;
    if (!fuzz_run([&] { again = write_text(t, read_text(t, written.c_str(), typmod)); }))
        fuzz_fail("written text is refused by", t.in);
    if (again != written)
        fuzz_fail(t.out, "\"" + written + "\" reads back as \"" + again + "\"");
}

void check_binary_round_trip(TypeIo &t, const std::string &sent, int32 typmod)
{
    std::string again;
    if (!fuzz_run(
            [&] { again = send_bytes(t, receive(t, sent.data(), (int)sent.size(), typmod)); }))
        fuzz_fail("sent binary is refused by", t.recv);
    if (again != sent)
        fuzz_fail(t.send, "binary does not receive back the same");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_init();
    MemoryContext old = MemoryContextSwitchTo(TopMemoryContext);
    for (TypeIo &t : types) {
        lookup(t.in, &t.fin);
        lookup(t.out, &t.fout);
        lookup(t.recv, &t.frecv);
        lookup(t.send, &t.fsend);
    }
    MemoryContextSwitchTo(old);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    TypeIo &t = types[data[0] % ntypes];
    int encoding = encodings[(data[0] / ntypes) % 4];
    int32 typmod = data[1] < 200 ? data[1] + VARHDRSZ : -1; // char(n), varchar(n)
    std::string text((const char *)data + 2, strnlen((const char *)data + 2, size - 2));
    std::string bytes((const char *)data + 2, size - 2);

    fuzz_run([&] { SetDatabaseEncoding(encoding); });
    std::string written;
    if (fuzz_run([&] { written = write_text(t, read_text(t, text.c_str(), typmod)); }))
        check_text_round_trip(t, written, typmod);
    std::string sent;
    if (fuzz_run(
            [&] { sent = send_bytes(t, receive(t, bytes.data(), (int)bytes.size(), typmod)); }))
        check_binary_round_trip(t, sent, typmod);
    fuzz_after_input();
    return 0;
}
