// The MIC building blocks and the conversion modules, loaded from $libdir.
#include <functional>
#include <string>

#include "server/foundation/fmgrprotos.h"
#include "server/foundation/mb_conversion.h"
#include "server/foundation/mbutils.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc_typed.h"
#include "tests/support/conversion_standin.h"
#include "tests/support/zq_test.h"
#include "tests/unit/encoding/encoding_test_util.h"
#include "zq_config.h"

namespace
{

/* Converts s with the building block or procedure f into a fresh buffer. */
template <typename F> std::string convert(const std::string &s, F f)
{
    // Four output bytes for each input byte plus one for the terminator, so three bytes of input
    // get a 13-byte buffer. The 0x7f filler makes a missing terminator visible: the filler would
    // then show up at the end of the result.
    std::string out(s.size() * 4 + 1, '\x7f');
    f((const unsigned char *)s.c_str(), (unsigned char *)out.data(), (int)s.size());
    // Reading up to the first NUL means the block has to write its own terminator; the length it
    // was given is not used to cut the result.
    return std::string(out.c_str());
}

// Runs conversion procedures through the function manager, loaded by module and function name,
// instead of calling them as linked C functions.
class ConversionModules : public testing::Test
{
  protected:
    void SetUp() override
    {
        // Both globals have to be set before the first call(), because the tests name modules
        // either bare, as "utf8_and_latin1", or with the $libdir prefix.
        strncpy(pkglib_path, ZQ_TEST_LIBDIR, MAXZQPATH - 1);
        Dynamic_library_path = (char *)"$libdir";
    }
    /* Calls module:function with the five arguments of a conversion procedure. */
    std::string call(const char *module, const char *function, int src, int dst,
                     const std::string &s)
    {
        ZQFunction fn = load_external_function(module, function, true, nullptr);
        std::string out(s.size() * 4 + 1, '\x7f');
        // The order is source encoding, target encoding, source string, destination buffer, source
        // length. The procedure's return value is ignored: the converted text arrives through the
        // fourth argument, in the buffer of out.
        DirectFunctionCall5(fn, Int32GetDatum(src), Int32GetDatum(dst), CStringGetDatum(s.c_str()),
                            CStringGetDatum(out.data()), Int32GetDatum((int)s.size()));
        return std::string(out.c_str());
    }
};

} // namespace

using BuildingBlock = std::function<void(const unsigned char *, unsigned char *, int)>;

TEST(MicBuildingBlocks, ExactConversions)
{
    // The lambdas bind the charset byte and the encoding, which leaves the three-argument shape
    // that convert() calls.
    auto to_latin = [](const unsigned char *a, unsigned char *b, int n) {
        mic2latin(a, b, n, LC_ISO8859_1, ZQ_LATIN1);
    };
    auto to_mic = [](const unsigned char *a, unsigned char *b, int n) {
        latin2mic(a, b, n, LC_ISO8859_1);
    };
    // In MULE_INTERNAL a LATIN1 character is the charset byte 0x81 followed by its own byte. Going
    // to LATIN1 drops the 0x81, the other way adds it, and ASCII such as 0x41 has no charset byte
    // on either side.
    EXPECT_EQ(convert(bytes({0x81, 0xE9, 0x41}), to_latin), bytes({0xE9, 0x41}));
    EXPECT_EQ(convert(bytes({0xE9, 0x41}), to_mic), bytes({0x81, 0xE9, 0x41}));
    // The length, not only the NUL, ends the source.
    EXPECT_EQ(convert(bytes({0x81, 0xE9, 0x41}), [&](auto a, auto b, int) { to_latin(a, b, 2); }),
              bytes({0xE9}));

    auto a2m = [](const unsigned char *a, unsigned char *b, int n) { zq_ascii2mic(a, b, n); };
    auto m2a = [](const unsigned char *a, unsigned char *b, int n) { zq_mic2ascii(a, b, n); };
    EXPECT_EQ(convert("A b~", a2m), "A b~");
    EXPECT_EQ(convert("A b~", m2a), "A b~");

    // The table covers the high bytes only and is indexed by byte minus 0x80, so 0xE9 uses entry
    // 0x69. An entry of zero means the byte has no equivalent.
    unsigned char tab[128] = {0};
    tab[0xE9 - 0x80] = 0xC5;
    auto l2m = [&](const unsigned char *a, unsigned char *b, int n) {
        latin2mic_with_table(a, b, n, LC_KOI8_R, ZQ_KOI8R, tab);
    };
    auto m2l = [&](const unsigned char *a, unsigned char *b, int n) {
        mic2latin_with_table(a, b, n, LC_KOI8_R, ZQ_KOI8R, tab);
    };
    // 0xE9 is looked up, becomes 0xC5 and gets the charset byte in front; 0x41 is ASCII and passes
    // without a lookup.
    EXPECT_EQ(convert(bytes({0xE9, 0x41}), l2m), bytes({LC_KOI8_R, 0xC5, 0x41}));
    // The same table is applied to the byte after the charset byte, so this is not the inverse of
    // the step above: 0xE9 becomes 0xC5 in both directions. A real pair of conversions needs one
    // table for each direction.
    EXPECT_EQ(convert(bytes({LC_KOI8_R, 0xE9, 0x41}), m2l), bytes({0xC5, 0x41}));
}

/*
 * A character the target lacks is an ERROR naming both encodings, with the
 * character's bytes as one number; nothing is dropped or replaced.  A
 * character cut short by the end of the source counts only the bytes there.
 */
TEST(MicBuildingBlocks, CharacterWithoutEquivalentIsAnError)
{
    // Static, so that the lambdas below can use it without a capture.
    static unsigned char tab[128] = {0};
    tab[0xE9 - 0x80] = 0xC5;
    // Typed as BuildingBlock, not auto, because each Case holds a pointer to one of these objects.
    // They are declared before the cases and so outlive them.
    const BuildingBlock to_latin1 = [](const unsigned char *a, unsigned char *b, int n) {
        mic2latin(a, b, n, LC_ISO8859_1, ZQ_LATIN1);
    };
    const BuildingBlock a2m = [](const unsigned char *a, unsigned char *b, int n) {
        zq_ascii2mic(a, b, n);
    };
    const BuildingBlock m2a = [](const unsigned char *a, unsigned char *b, int n) {
        zq_mic2ascii(a, b, n);
    };
    const BuildingBlock l2m = [](const unsigned char *a, unsigned char *b, int n) {
        latin2mic_with_table(a, b, n, LC_KOI8_R, ZQ_KOI8R, tab);
    };
    const BuildingBlock m2l = [](const unsigned char *a, unsigned char *b, int n) {
        mic2latin_with_table(a, b, n, LC_KOI8_R, ZQ_KOI8R, tab);
    };
    const char *to_l1 = "of encoding \"MULE_INTERNAL\" has no equivalent in \"LATIN1\"";
    const char *to_koi = "of encoding \"MULE_INTERNAL\" has no equivalent in \"KOI8\"";
    // One input and the message it must raise. The text is put together as "character", then code,
    // then rest; what only labels a failure. The code has at least four hex digits, so a lone 0x81
    // is written 0x0081, while the three bytes 92 A4 A2 give 0x92a4a2.
    struct Case {
        const char *what;
        const BuildingBlock *fn;
        std::string input;
        std::string code;
        const char *rest;
    } cases[] = {
        {"kanji to LATIN1", &to_latin1, bytes({0x41, 0x92, 0xA4, 0xA2}), "0x92a4a2", to_l1},
        {"cut-short kanji", &to_latin1, bytes({0x41, 0x92, 0xA4}), "0x92a4", to_l1},
        {"cut-short LATIN1", &to_latin1, bytes({0x41, 0x81}), "0x0081", to_l1},
        {"high byte to MULE", &a2m, bytes({0x41, 0xC1, 0x42}), "0x00c1",
         "of encoding \"SQL_ASCII\" has no equivalent in \"MULE_INTERNAL\""},
        {"LATIN1 to ASCII", &m2a, bytes({0x41, 0x81, 0xE9, 0x42}), "0x81e9",
         "of encoding \"MULE_INTERNAL\" has no equivalent in \"SQL_ASCII\""},
        {"byte not in table", &l2m, bytes({0xE9, 0xEA, 0x41}), "0x00ea",
         "of encoding \"KOI8\" has no equivalent in \"MULE_INTERNAL\""},
        {"charset byte not in table", &m2l, bytes({LC_KOI8_R, 0xE9, LC_KOI8_R, 0xEA}), "0x8bea",
         to_koi},
        {"charset byte, then ASCII", &m2l, bytes({LC_KOI8_R, 0x41}), "0x8b41", to_koi},
        {"lone high byte", &m2l, bytes({0x41, 0xA0, 0x41}), "0x00a0", to_koi},
        {"other charset", &m2l, bytes({0x81, 0xE9}), "0x81e9", to_koi},
    };
    // Several inputs start with a character that converts, so the message must name the later,
    // failing one. With KOI8_R 0xE9 then KOI8_R 0xEA, the first finds entry 0x69 and passes; the
    // second finds entry 0x6A, which is zero, and is reported as 0x8bea.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string msg = "character " + c.code + " " + c.rest;
        EXPECT_ZQ_ERROR(convert(c.input, *c.fn), ERRCODE_UNTRANSLATABLE_CHARACTER, msg.c_str());
    }
}

// Calls the map-driven converters directly with one-entry maps, so a lookup can succeed for a
// single character and must fail for the others.
TEST(TableConversion, MissingCharacterIsAnError)
{
    // A map without the euro sign: "a\u20acb" must not silently become "ab".
    static const zq_utf_to_local map[] = {{0xC3A9, 0xE9}};
    std::string s = bytes({0x61, 0xE2, 0x82, 0xAC, 0x62});
    // Only has to be large enough for what is written before the error; its contents are not
    // checked.
    std::string out(32, 0);
    EXPECT_ZQ_ERROR(UtfToLocal((const unsigned char *)s.c_str(), (unsigned char *)out.data(), map,
                               1, ZQ_LATIN1, (int)s.size()),
                    ERRCODE_UNTRANSLATABLE_CHARACTER,
                    "character 0xe282ac of encoding \"UTF8\" has no equivalent in \"LATIN1\"");
    // The pair is the other way round here: local code first, then the UTF-8 bytes read as one
    // number, so C3 A9 is 0xC3A9.
    static const zq_local_to_utf back[] = {{0xE9, 0xC3A9}};
    // 0x41 is not in the map either, but ASCII is copied without a lookup, so the error names
    // 0xFF.
    std::string l = bytes({0x41, 0xFF});
    EXPECT_ZQ_ERROR(LocalToUtf((const unsigned char *)l.c_str(), (unsigned char *)out.data(), back,
                               1, ZQ_LATIN1, 2),
                    ERRCODE_UNTRANSLATABLE_CHARACTER,
                    "character 0x00ff of encoding \"LATIN1\" has no equivalent in \"UTF8\"");
    // The source still holds the unmapped 0xFF, yet the error is about the encoding number, so the
    // number is checked before that character is reached.
    EXPECT_ZQ_ERROR(
        LocalToUtf((const unsigned char *)l.c_str(), (unsigned char *)out.data(), back, 1, 35, 2),
        ERRCODE_INVALID_PARAMETER_VALUE, "invalid encoding number: 35");
}

TEST_F(ConversionModules, Utf8AndLatin1RoundTrip)
{
    // Each two-byte sequence folds into one LATIN1 byte: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9,
    // and C3 BF gives 0xFF, the last code LATIN1 has.
    std::string utf = "caf" + bytes({0xC3, 0xA9, 0x20, 0xC3, 0xBF});
    std::string latin = call("utf8_and_latin1", "utf8_to_latin1", ZQ_UTF8, ZQ_LATIN1, utf);
    EXPECT_EQ(latin, "caf" + bytes({0xE9, 0x20, 0xFF}));
    EXPECT_EQ(call("utf8_and_latin1", "latin1_to_utf8", ZQ_LATIN1, ZQ_UTF8, latin), utf);
    std::string euro = bytes({0xE2, 0x82, 0xAC});
    // The module is named with its $libdir prefix this time, so both spellings of a module name
    // are exercised.
    EXPECT_ZQ_ERROR(call("$libdir/utf8_and_latin1", "utf8_to_latin1", ZQ_UTF8, ZQ_LATIN1, euro),
                    ERRCODE_UNTRANSLATABLE_CHARACTER,
                    "character 0xe282ac of encoding \"UTF8\" has no equivalent in \"LATIN1\"");
}

TEST_F(ConversionModules, Utf8AndEucJpRoundTrip)
{
    // "a", hiragana A (U+3042), half-width katakana A (U+FF71), euro? no: kanji U+4E9C.
    std::string utf = "a" + bytes({0xE3, 0x81, 0x82, 0xEF, 0xBD, 0xB1, 0xE4, 0xBA, 0x9C});
    // All three Japanese characters take three bytes in UTF-8 and two in EUC_JP; the half-width
    // katakana is the one that needs the 0x8E prefix.
    std::string euc = call("utf8_and_euc_jp", "utf8_to_euc_jp", ZQ_UTF8, ZQ_EUC_JP, utf);
    EXPECT_EQ(euc, "a" + bytes({0xA4, 0xA2, 0x8E, 0xB1, 0xB0, 0xA1}));
    EXPECT_EQ(call("utf8_and_euc_jp", "euc_jp_to_utf8", ZQ_EUC_JP, ZQ_UTF8, euc), utf);
}

TEST_F(ConversionModules, EucJpThroughMic)
{
    // Holds each EUC_JP character length: one byte, two bytes, two bytes behind 0x8E, and three
    // bytes behind 0x8F.
    std::string euc = bytes({0x41, 0xA4, 0xA2, 0x8E, 0xB1, 0x8F, 0xB0, 0xA1});
    std::string mic = call("euc_jp_and_mic", "euc_jp_to_mic", ZQ_EUC_JP, ZQ_MULE_INTERNAL, euc);
    // The prefixes 0x8E and 0x8F are replaced by the charset bytes for JIS X 0201 katakana and JIS
    // X 0212, while the plain two-byte character gains one. The eight bytes therefore become nine.
    EXPECT_EQ(mic,
              bytes({0x41, LC_JISX0208, 0xA4, 0xA2, LC_JISX0201K, 0xB1, LC_JISX0212, 0xB0, 0xA1}));
    EXPECT_EQ(call("euc_jp_and_mic", "mic_to_euc_jp", ZQ_MULE_INTERNAL, ZQ_EUC_JP, mic), euc);
    // 0xA4 opens a two-byte character that the source does not finish. This is malformed input,
    // not a missing equivalent, so the SQLSTATE differs and the message names only the byte that
    // is there.
    std::string cut = bytes({0x41, 0xA4});
    EXPECT_ZQ_ERROR(call("euc_jp_and_mic", "euc_jp_to_mic", ZQ_EUC_JP, ZQ_MULE_INTERNAL, cut),
                    ERRCODE_CHARACTER_NOT_IN_REPERTOIRE,
                    "invalid byte sequence for encoding \"EUC_JP\": 0xa4");
}

TEST_F(ConversionModules, LatinThroughMic)
{
    std::string latin2 = bytes({0x41, 0xB1});
    std::string mic = call("latin_and_mic", "latin2_to_mic", ZQ_LATIN2, ZQ_MULE_INTERNAL, latin2);
    // Same layout as LATIN1 in MULE_INTERNAL, with the charset byte alone telling the two apart.
    EXPECT_EQ(mic, bytes({0x41, LC_ISO8859_2, 0xB1}));
    EXPECT_EQ(call("latin_and_mic", "mic_to_latin2", ZQ_MULE_INTERNAL, ZQ_LATIN2, mic), latin2);
}

TEST_F(ConversionModules, CyrillicDirect)
{
    // The two encodings order the letters differently, so 0xF0 becomes 0xCF while 0xD2 becomes
    // 0xF0. A byte run through the table twice would show up here. The ASCII "!" stays 0x21.
    std::string koi8 = bytes({0xF0, 0xD2, 0xC9, 0xD7, 0xC5, 0xD4, 0x21}); // "Privet!"
    std::string win = call("cyrillic_and_mic", "koi8_to_win1251", ZQ_KOI8R, ZQ_WIN1251, koi8);
    EXPECT_EQ(win, bytes({0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2, 0x21}));
    EXPECT_EQ(call("cyrillic_and_mic", "win1251_to_koi8", ZQ_WIN1251, ZQ_KOI8R, win), koi8);
    // The KOI8 box-drawing character 0x80 has no WIN1251 equivalent.
    EXPECT_ZQ_ERROR(
        call("cyrillic_and_mic", "koi8_to_win1251", ZQ_KOI8R, ZQ_WIN1251, bytes({0x41, 0x80})),
        ERRCODE_UNTRANSLATABLE_CHARACTER,
        "character 0x0080 of encoding \"KOI8\" has no equivalent in \"WIN1251\"");
}

/* ---- Client encoding and convert(), with a stand-in catalog ---- */

namespace
{

// Builds a text value from s by length, without a terminator, so a NUL inside s is kept.
text *make_text(const std::string &s)
{
    text *t = palloc_sized<text>(s.size() + VARHDRSZ);
    // The stored size counts the header as well as the data; text_string() subtracts it again.
    SET_VARSIZE(t, (int32)(s.size() + VARHDRSZ));
    memcpy(VARDATA(t), s.data(), s.size());
    return t;
}

// Takes the length from the header and not from a NUL, so comparing the result also checks the
// size that the converter stored.
std::string text_string(Datum d)
{
    text *t = (text *)DatumGetPointer(d);
    return std::string(VARDATA(t), VARSIZE(t) - VARHDRSZ);
}

// The structure starts zeroed and at most NAMEDATALEN - 1 bytes are copied, so the name is
// terminated even when s is too long. Callers keep the result in a local variable, because
// NameGetDatum() is given its address.
NameData make_namedata(const char *s)
{
    NameData n{};
    strncpy(n.data, s, NAMEDATALEN - 1);
    return n;
}

class ClientEncoding : public ConversionModules
{
  protected:
    void SetUp() override
    {
        // The override replaces the base version, so it has to be called by hand to keep the
        // library paths set.
        ConversionModules::SetUp();
        ConversionStandIn::install();
    }
    void TearDown() override { ConversionStandIn::remove(); }
};

} // namespace

TEST_F(ClientEncoding, PendingUntilStartAndConvertingAfter)
{
    // The steps below share the session's encoding state, so their order matters: each one starts
    // from the encodings that the earlier ones left.
    SetDatabaseEncoding(ZQ_UTF8);
    // Before start-up completes the request is only remembered.
    EXPECT_EQ(SetClientEncoding(ZQ_LATIN1, true), 0);
    // The request returned 0, yet the encoding in force is still SQL_ASCII until
    // InitializeClientEncoding() applies what was remembered.
    EXPECT_EQ(zq_get_client_encoding(), ZQ_SQL_ASCII);
    InitializeClientEncoding();
    EXPECT_STREQ(zq_get_client_encoding_name(), "LATIN1");

    std::string latin = "caf" + bytes({0xE9});
    // The four LATIN1 bytes become five in UTF-8, and the next call must turn them back into the
    // same four.
    char *server = zq_client_to_server(latin.c_str(), (int)latin.size());
    EXPECT_EQ(std::string(server), "caf" + bytes({0xC3, 0xA9}));
    char *client = zq_server_to_client(server, (int)strlen(server));
    EXPECT_EQ(std::string(client), latin);
    const char *empty = "";
    // This compares addresses, not text: empty input comes back as the very pointer passed in, so
    // a caller cannot assume that it received a new buffer.
    EXPECT_EQ(zq_client_to_server(empty, 0), empty);

    // Outside a transaction a pair that needs conversion cannot be checked.
    ConversionStandIn::in_transaction = false;
    // The same pair was accepted above; only the missing transaction makes the answer -1.
    EXPECT_EQ(SetClientEncoding(ZQ_LATIN1, false), -1);
    ConversionStandIn::in_transaction = true;
    EXPECT_EQ(SetClientEncoding(ZQ_LATIN2, false), -1); // no conversion exists
    EXPECT_EQ(SetClientEncoding(ZQ_UTF8, true), 0);     // same as the database
    // With client and database both UTF8 there is nothing to convert, and the input pointer itself
    // is returned.
    EXPECT_EQ(zq_client_to_server(latin.c_str(), 4), latin.c_str());
    // An encoding number that does not exist is refused through the return value, without raising
    // an error.
    EXPECT_EQ(SetClientEncoding(35, true), -1);

    // A SQL_ASCII database accepts any client encoding and converts nothing.
    SetDatabaseEncoding(ZQ_SQL_ASCII);
    // LATIN2 was refused a few lines up, when the database was UTF8; only the database encoding
    // has changed since then.
    EXPECT_EQ(SetClientEncoding(ZQ_LATIN2, true), 0);
    EXPECT_EQ(zq_client_to_server(latin.c_str(), 4), latin.c_str());
}

TEST_F(ClientEncoding, SqlConvert)
{
    // zq_convert() below takes no source encoding and uses this one, so it must be set first.
    SetDatabaseEncoding(ZQ_UTF8);
    // "latin-1" is spelled this way on purpose: the name lookup has to accept it for LATIN1
    // despite the case and the hyphen.
    NameData utf8 = make_namedata("UTF8"), latin1 = make_namedata("latin-1"),
             bogus = make_namedata("UTF16");
    std::string s = "caf" + bytes({0xC3, 0xA9});
    Datum r = DirectFunctionCall3(zq_convert2, PointerGetDatum(make_text(s)), NameGetDatum(&utf8),
                                  NameGetDatum(&latin1));
    EXPECT_EQ(text_string(r), "caf" + bytes({0xE9}));
    // The two-argument form must give the same result as the call above, where UTF8 was named as
    // the source.
    r = DirectFunctionCall2(zq_convert, PointerGetDatum(make_text(s)), NameGetDatum(&latin1));
    EXPECT_EQ(text_string(r), "caf" + bytes({0xE9}));
    // A NUL in the text ends the result there.
    r = DirectFunctionCall3(zq_convert2, PointerGetDatum(make_text(std::string("ab\0c", 4))),
                            NameGetDatum(&utf8), NameGetDatum(&latin1));
    // text_string() goes by the stored size, so this shows that the result really is two bytes
    // long and does not merely contain a NUL.
    EXPECT_EQ(text_string(r), "ab");
    // The unknown name is tried in each position, since the message has to say which of the two
    // arguments was wrong.
    EXPECT_ZQ_ERROR(DirectFunctionCall3(zq_convert2, PointerGetDatum(make_text(s)),
                                        NameGetDatum(&bogus), NameGetDatum(&latin1)),
                    ERRCODE_INVALID_PARAMETER_VALUE, "invalid source encoding name \"UTF16\"");
    EXPECT_ZQ_ERROR(DirectFunctionCall3(zq_convert2, PointerGetDatum(make_text(s)),
                                        NameGetDatum(&utf8), NameGetDatum(&bogus)),
                    ERRCODE_INVALID_PARAMETER_VALUE, "invalid destination encoding name \"UTF16\"");
    Datum name = DirectFunctionCall1(ZQ_encoding_to_char, Int32GetDatum(ZQ_EUC_JP));
    EXPECT_STREQ(NameStr(*DatumGetName(name)), "EUC_JP");
    // The number is written out, so this fails if LATIN1 is ever renumbered.
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(ZQ_char_to_encoding, NameGetDatum(&latin1))), 8);
    name = DirectFunctionCall1(getdatabaseencoding, 0);
    EXPECT_STREQ(NameStr(*DatumGetName(name)), "UTF8");
}

TEST_F(ConversionModules, SjisAndEucJp)
{
    // "a", hiragana A, half-width katakana A, kanji U+4E9C.
    std::string sjis = "a" + bytes({0x82, 0xA0, 0xB1, 0x88, 0x9F});
    // SJIS gives the half-width katakana a single byte, 0xB1, which grows to 8E B1; the two-byte
    // characters keep their length but change value, as 88 9F becomes B0 A1.
    std::string euc = call("euc_jp_and_sjis", "sjis_to_euc_jp", ZQ_SJIS, ZQ_EUC_JP, sjis);
    EXPECT_EQ(euc, "a" + bytes({0xA4, 0xA2, 0x8E, 0xB1, 0xB0, 0xA1}));
    EXPECT_EQ(call("euc_jp_and_sjis", "euc_jp_to_sjis", ZQ_EUC_JP, ZQ_SJIS, euc), sjis);
    std::string mic = call("euc_jp_and_sjis", "sjis_to_mic", ZQ_SJIS, ZQ_MULE_INTERNAL, sjis);
    // The code bytes are those of the EUC_JP result, with a charset byte where EUC_JP has a prefix
    // or nothing.
    EXPECT_EQ(mic,
              "a" + bytes({LC_JISX0208, 0xA4, 0xA2, LC_JISX0201K, 0xB1, LC_JISX0208, 0xB0, 0xA1}));
    EXPECT_EQ(call("euc_jp_and_sjis", "mic_to_sjis", ZQ_MULE_INTERNAL, ZQ_SJIS, mic), sjis);
    EXPECT_ZQ_ERROR(
        call("euc_jp_and_sjis", "sjis_to_euc_jp", ZQ_SJIS, ZQ_EUC_JP, bytes({0x85, 0x40})),
        ERRCODE_UNTRANSLATABLE_CHARACTER,
        "character 0x8540 of encoding \"SJIS\" has no equivalent in \"EUC_JP\"");
}

TEST_F(ConversionModules, EucTwThroughMic)
{
    // Plane 1 as two bytes, plane 2 and plane 3 behind SS2.
    std::string euc = bytes({0x41, 0xC4, 0xA1, 0x8E, 0xA2, 0xA1, 0xA2, 0x8E, 0xA3, 0xA1, 0xA3});
    std::string mic = call("euc_tw_and_mic", "euc_tw_to_mic", ZQ_EUC_TW, ZQ_MULE_INTERNAL, euc);
    // Planes 1 and 2 each have a charset byte of their own. Plane 3 needs two, LCPRV2_B and then
    // LC_CNS11643_3, so its character takes four bytes.
    EXPECT_EQ(mic, bytes({0x41, LC_CNS11643_1, 0xC4, 0xA1, LC_CNS11643_2, 0xA1, 0xA2, LCPRV2_B,
                          LC_CNS11643_3, 0xA1, 0xA3}));
    EXPECT_EQ(call("euc_tw_and_mic", "mic_to_euc_tw", ZQ_MULE_INTERNAL, ZQ_EUC_TW, mic), euc);
    EXPECT_ZQ_ERROR(call("euc_tw_and_mic", "euc_tw_to_mic", ZQ_EUC_TW, ZQ_MULE_INTERNAL,
                         bytes({0x8E, 0xA9, 0xA1, 0xA1})),
                    ERRCODE_CHARACTER_NOT_IN_REPERTOIRE,
                    "invalid byte sequence for encoding \"EUC_TW\": 0x8ea9a1a1");
}

TEST_F(ConversionModules, Utf8AndMuleInternal)
{
    // e-acute (LATIN1 part), hiragana A (JIS X 0208), a Korean syllable (KS C 5601).
    std::string utf = "x" + bytes({0xC3, 0xA9, 0xE3, 0x81, 0x82, 0xEA, 0xB0, 0x80});
    std::string mic =
        call("utf8_and_mule_internal", "utf8_to_mule_internal", ZQ_UTF8, ZQ_MULE_INTERNAL, utf);
    // One UTF-8 string spreads over three charsets, and the charset byte in front of each
    // character is what lets the way back choose the right map.
    EXPECT_EQ(mic, "x" + bytes({LC_ISO8859_1, 0xE9, LC_JISX0208, 0xA4, 0xA2, LC_KS5601, 0xB0,
                                0xA1}));
    EXPECT_EQ(
        call("utf8_and_mule_internal", "mule_internal_to_utf8", ZQ_MULE_INTERNAL, ZQ_UTF8, mic),
        utf);
}

/* Through each module family, a character the target lacks is an ERROR. */
TEST_F(ConversionModules, CharacterWithoutEquivalentIsAnError)
{
    // One call through a module and the full message it must raise. Where a convertible character
    // comes first, the message must still name the later one; the EUC_KR input ends after one byte
    // of its character, so only 0x93b0 is reported.
    struct Case {
        const char *module;
        const char *function;
        int from, to;
        std::string input;
        const char *message;
    } cases[] = {
        {"ascii_and_mic", "mic_to_ascii", ZQ_MULE_INTERNAL, ZQ_SQL_ASCII,
         bytes({0x41, LC_ISO8859_1, 0xE9}),
         "character 0x81e9 of encoding \"MULE_INTERNAL\" has no equivalent in \"SQL_ASCII\""},
        {"ascii_and_mic", "ascii_to_mic", ZQ_SQL_ASCII, ZQ_MULE_INTERNAL, bytes({0x41, 0xE9}),
         "character 0x00e9 of encoding \"SQL_ASCII\" has no equivalent in \"MULE_INTERNAL\""},
        {"latin_and_mic", "mic_to_latin2", ZQ_MULE_INTERNAL, ZQ_LATIN2,
         bytes({LC_ISO8859_2, 0xB1, LC_ISO8859_1, 0xE9}),
         "character 0x81e9 of encoding \"MULE_INTERNAL\" has no equivalent in \"LATIN2\""},
        {"euc_jp_and_mic", "mic_to_euc_jp", ZQ_MULE_INTERNAL, ZQ_EUC_JP,
         bytes({LC_JISX0208, 0xA4, 0xA2, LC_KS5601, 0xB0, 0xA1}),
         "character 0x93b0a1 of encoding \"MULE_INTERNAL\" has no equivalent in \"EUC_JP\""},
        {"euc_cn_and_mic", "mic_to_euc_cn", ZQ_MULE_INTERNAL, ZQ_EUC_CN,
         bytes({LC_JISX0208, 0xA4, 0xA2}),
         "character 0x92a4a2 of encoding \"MULE_INTERNAL\" has no equivalent in \"EUC_CN\""},
        {"euc_kr_and_mic", "mic_to_euc_kr", ZQ_MULE_INTERNAL, ZQ_EUC_KR,
         bytes({0x41, LC_KS5601, 0xB0}),
         "character 0x93b0 of encoding \"MULE_INTERNAL\" has no equivalent in \"EUC_KR\""},
        {"euc_tw_and_mic", "mic_to_euc_tw", ZQ_MULE_INTERNAL, ZQ_EUC_TW,
         bytes({LCPRV2_B, 0xF5, 0xA1, 0xA1}),
         "character 0x9df5a1a1 of encoding \"MULE_INTERNAL\" has no equivalent in \"EUC_TW\""},
        {"cyrillic_and_mic", "mic_to_koi8", ZQ_MULE_INTERNAL, ZQ_KOI8R,
         bytes({LC_KOI8_R, 0xF0, LC_ISO8859_5, 0xBF}),
         "character 0x8cbf of encoding \"MULE_INTERNAL\" has no equivalent in \"KOI8\""},
        // SJIS has no JIS X 0212 character; the MULE bytes are the ones shown.
        {"euc_jp_and_sjis", "mic_to_sjis", ZQ_MULE_INTERNAL, ZQ_SJIS,
         bytes({LC_JISX0208, 0xA4, 0xA2, LC_JISX0212, 0xB0, 0xA1}),
         "character 0x94b0a1 of encoding \"MULE_INTERNAL\" has no equivalent in \"SJIS\""},
        {"euc_jp_and_sjis", "mic_to_sjis", ZQ_MULE_INTERNAL, ZQ_SJIS,
         bytes({LC_GB2312_80, 0xB0, 0xA1}),
         "character 0x91b0a1 of encoding \"MULE_INTERNAL\" has no equivalent in \"SJIS\""},
        {"euc_jp_and_sjis", "sjis_to_mic", ZQ_SJIS, ZQ_MULE_INTERNAL, bytes({0x85, 0x40}),
         "character 0x8540 of encoding \"SJIS\" has no equivalent in \"MULE_INTERNAL\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.function);
        EXPECT_ZQ_ERROR(call(c.module, c.function, c.from, c.to, c.input),
                        ERRCODE_UNTRANSLATABLE_CHARACTER, c.message);
    }
}

TEST_F(ClientEncoding, AnyPairConversionPassesTextThroughWhenItCannot)
{
    std::string s = "caf" + bytes({0xC3, 0xA9});
    // Points into s, which must stay alive and unchanged: the checks below compare returned
    // pointers with this address.
    unsigned char *src = (unsigned char *)s.data();
    // Converted through the catalog's default procedure.
    unsigned char *out = zq_do_encoding_conversion(src, (int)s.size(), ZQ_UTF8, ZQ_LATIN1);
    // The result is read as a C string, so the converted buffer has to be NUL-terminated.
    EXPECT_EQ(std::string((char *)out), "caf" + bytes({0xE9}));
    // No default conversion (reported at LOG), same encodings, SQL_ASCII,
    // an empty string, or no transaction: the input itself.
    EXPECT_EQ(zq_do_encoding_conversion(src, (int)s.size(), ZQ_UTF8, ZQ_LATIN2), src);
    EXPECT_EQ(zq_do_encoding_conversion(src, (int)s.size(), ZQ_UTF8, ZQ_UTF8), src);
    EXPECT_EQ(zq_do_encoding_conversion(src, (int)s.size(), ZQ_SQL_ASCII, ZQ_LATIN1), src);
    EXPECT_EQ(zq_do_encoding_conversion(src, 0, ZQ_UTF8, ZQ_LATIN1), src);
    // Comes last because it affects the calls after it: the pair that converted at the top of this
    // test now returns its input.
    ConversionStandIn::in_transaction = false;
    EXPECT_EQ(zq_do_encoding_conversion(src, (int)s.size(), ZQ_UTF8, ZQ_LATIN1), src);
}
