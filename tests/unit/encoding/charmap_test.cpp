// Every conversion procedure the build declares, run from its module: UTF-8
// that is not well formed is refused by each one from UTF8, and every
// character Python maps converts to what Python says, in both directions.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "port/zq_mbtext.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/mb_conversion.h"
#include "server/foundation/mbutils.h"
#include "server/foundation/miscadmin.h"
#include "tests/support/conversion_list.h"
#include "tests/support/zq_test.h"

namespace
{

using Conversion = DeclaredConversion;

std::string from_hex(const std::string &hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back((char)std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

std::string to_hex(const std::string &s)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

class Charmaps : public testing::Test
{
  protected:
    void SetUp() override
    {
        strncpy(pkglib_path, ZQ_TEST_LIBDIR, MAXZQPATH - 1);
        Dynamic_library_path = (char *)"$libdir";
    }
    // Runs the conversion on s; the result up to its terminating NUL.
    static std::string convert(const Conversion &c, const std::string &s)
    {
        ZQFunction fn = load_external_function(c.module.c_str(), c.function.c_str(), true, nullptr);
        std::string out(s.size() * 4 + 1, '\x7f');
        DirectFunctionCall5(fn, Int32GetDatum(zq_char_to_encoding(c.source.c_str())),
                            Int32GetDatum(zq_char_to_encoding(c.target.c_str())),
                            CStringGetDatum(s.c_str()), CStringGetDatum(out.data()),
                            Int32GetDatum((int)s.size()));
        return std::string(out.c_str());
    }
    // The conversion's result, or "ERROR <sqlstate> <message>".
    static std::string outcome(const Conversion &c, const std::string &s)
    {
        std::string result;
        ErrorData *e = zq_catch_error([&] { result = convert(c, s); });
        if (e == nullptr)
            return result;
        result = "ERROR " + zq_sqlstate_text(e->sqlerrcode) + " " + e->message;
        FreeErrorData(e);
        return result;
    }
};

} // namespace

TEST_F(Charmaps, EveryConversionFromUtf8RefusesMalformedText)
{
    // Each text ("a", the bad bytes, "b") and the bytes the message names:
    // those of the character the length rule gives, as every reader of
    // text names them.
    std::vector<std::pair<std::string, std::string>> inputs;
    char hex[8];
    for (unsigned b = 0x80; b <= 0xBF; b++) {
        snprintf(hex, sizeof(hex), "0x%02x", b);
        inputs.push_back({std::string(1, (char)b), hex});
    }
    inputs.push_back({"\xFE", "0xfe"});
    inputs.push_back({"\xFF", "0xff"});
    for (const auto &[bad, named] : std::vector<std::pair<std::string, std::string>>{
             {"\xC0\x80", "0xc080"},
             {"\xE0\x80\x80", "0xe08080"},
             {"\xED\xA0\x80", "0xeda080"},
             {"\xF4\x90\x80\x80", "0xf4908080"},
             {"\xF8\x88\x80\x80\x80", "0xf888808080"},
             {"\xC3", "0xc362"},
             {"\xE2\x82", "0xe28262"},
             {"\xC3\x41", "0xc341"}})
        inputs.push_back({bad, named});

    int checked = 0;
    for (const Conversion &c : declared_conversions(ZQ_TEST_CONVERSION_SQL)) {
        if (c.source != "UTF8")
            continue;
        checked++;
        for (const auto &[bad, named] : inputs)
            EXPECT_EQ(outcome(c, "a" + bad + "b"),
                      "ERROR 22021 invalid byte sequence for encoding \"UTF8\": " + named)
                << c.function << " on " << to_hex(bad);
    }
    EXPECT_GT(checked, 30) << "the set-up file " ZQ_TEST_CONVERSION_SQL " was not read";
}

/*
 * The expectations come from python_charmaps.py (run at build time), block by
 * block: "function module source target", then "input expected" in hex.
 * Each block is converted at once, characters separated by blanks; only when
 * that differs is each character converted alone, to name the ones that fail.
 */
using CharmapBlocks =
    std::vector<std::pair<Conversion, std::vector<std::pair<std::string, std::string>>>>;

static CharmapBlocks readCharmaps()
{
    std::ifstream in(ZQ_TEST_CHARMAPS);
    EXPECT_TRUE(in.good()) << ZQ_TEST_CHARMAPS;
    CharmapBlocks blocks;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string a, b, c, d;
        words >> a >> b >> c >> d;
        if (!c.empty())
            blocks.push_back({{a, b, c, d}, {}});
        else
            blocks.back().second.push_back({from_hex(a), from_hex(b)});
    }
    return blocks;
}

TEST_F(Charmaps, EveryCharacterPythonMapsConverts)
{
    CharmapBlocks blocks = readCharmaps();
    ASSERT_GT(blocks.size(), 60u);
    for (const auto &[conv, pairs] : blocks) {
        SCOPED_TRACE(conv.function);
        EXPECT_GT(pairs.size(), 50u);
        std::string input, expected;
        for (const auto &[from, to] : pairs) {
            input += from + " ";
            expected += to + " ";
        }
        if (outcome(conv, input) == expected)
            continue;
        int failures = 0;
        for (const auto &[from, to] : pairs) {
            std::string got = outcome(conv, from);
            if (got != to && ++failures <= 10)
                ADD_FAILURE() << conv.function << "(" << to_hex(from) << ") gave "
                              << (got.rfind("ERROR", 0) == 0 ? got : to_hex(got))
                              << ", Python says " << to_hex(to);
        }
        EXPECT_EQ(failures, 0) << conv.function << " of " << pairs.size() << " characters";
    }
}

/* The client programs refuse to quote text that is no valid character of
 * its encoding (port/zq_mbtext.h): every character the server's maps hold
 * must pass that check whole, or a dump of it would be refused. */
TEST_F(Charmaps, EveryMappedCharacterIsOneValidClientCharacter)
{
    CharmapBlocks blocks = readCharmaps();
    ASSERT_GT(blocks.size(), 60u);
    for (const auto &[conv, pairs] : blocks) {
        bool fromLocal = conv.target == "UTF8";
        int encoding = zq_char_to_encoding((fromLocal ? conv.source : conv.target).c_str());
        if (encoding == ZQ_UTF8 || encoding == ZQ_MULE_INTERNAL)
            continue;
        int failures = 0;
        for (const auto &[from, to] : pairs) {
            const std::string &local = fromLocal ? from : to;
            int len = zq_mb_verify_char(encoding, local.data(), local.size());
            if (len != (int)local.size() && ++failures <= 10)
                ADD_FAILURE() << conv.function << ": " << to_hex(local) << " gave " << len;
        }
        EXPECT_EQ(failures, 0) << conv.function;
    }
}
