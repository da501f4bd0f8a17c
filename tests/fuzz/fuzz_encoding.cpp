/*
 * Encodings: the first byte chooses a database encoding, in which the rest
 * of the input (up to a NUL) is validated, measured, cut and turned into
 * wide characters; the second byte chooses one of the conversion procedures
 * the build declares, which converts it.  What a conversion from UTF8
 * accepts must be valid UTF-8, and what a conversion to UTF8 writes must be.
 */
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "port/zq_encnames.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/mbutils.h"
#include "server/foundation/miscadmin.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/conversion_list.h"

namespace
{

struct Conversion {
    std::string function;
    int source, target;
    ZQFunction fn;
};

std::vector<Conversion> conversions;

// Every default conversion the generated set-up file declares, loaded.
void load_conversions()
{
    for (const DeclaredConversion &d : declared_conversions(ZQ_FUZZ_CONVERSION_SQL)) {
        Conversion c{d.function, zq_char_to_encoding(d.source.c_str()),
                     zq_char_to_encoding(d.target.c_str()), nullptr};
        if (!fuzz_run([&] {
                c.fn = load_external_function(d.module.c_str(), d.function.c_str(), true, nullptr);
            }))
            fuzz_fail("cannot load", d.module + " " + d.function);
        conversions.push_back(c);
    }
    if (conversions.empty())
        fuzz_fail("no conversions in", ZQ_FUZZ_CONVERSION_SQL);
}

bool valid_utf8(const char *s, int len)
{
    SetDatabaseEncoding(ZQ_UTF8);
    return zq_verifymbstr(s, len, true);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_init();
    strncpy(pkglib_path, ZQ_FUZZ_LIBDIR, MAXZQPATH - 1);
    Dynamic_library_path = (char *)"$libdir";
    load_conversions();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // Exact-size heap copies, so that reading or writing past them shows.
    int len = (int)strnlen((const char *)data + 2, size - 2);
    char *text = (char *)malloc((size_t)len + 1);
    memcpy(text, data + 2, (size_t)len);
    text[len] = '\0';

    int encoding = data[0] % (ZQ_ENCODING_BE_LAST + 1); // the server encodings
    fuzz_run([&] {
        SetDatabaseEncoding(encoding);
        zq_verifymbstr(text, len, true);
        zq_mbstrlen_with_len(text, len);
        zq_mbcliplen(text, len, len / 2);
        zq_mbcharcliplen(text, len, len / 3);
        std::vector<zq_wchar> wide((size_t)len + 1);
        zq_mb2wchar_with_len(text, wide.data(), len);
    });

    const Conversion &c = conversions[data[1] % conversions.size()];
    char *out = (char *)malloc((size_t)len * 4 + 1);
    bool converted = fuzz_run([&] {
        DirectFunctionCall5(c.fn, Int32GetDatum(c.source), Int32GetDatum(c.target),
                            CStringGetDatum(text), CStringGetDatum(out), Int32GetDatum(len));
    });
    if (converted && c.source == ZQ_UTF8 && !valid_utf8(text, len))
        fuzz_fail("invalid UTF-8 accepted by", c.function);
    if (converted && c.target == ZQ_UTF8 && !valid_utf8(out, (int)strlen(out)))
        fuzz_fail("invalid UTF-8 written by", c.function);
    free(out);
    free(text);
    fuzz_after_input();
    return 0;
}
