// The SQL scanner: token streams, literal bodies, identifier folding and the
// scanner's own errors and warnings.
#include <gtest/gtest.h>

#include <string>

#include "parser_test_util.h"
#include "server/foundation/mbutils.h"
#include "server/parser/gramparse.h"
#include "server/parser/scansup.h"
#include "tests/support/setting_scope.h"

namespace
{

/* The tokens of sql, blank-separated: kw:word, id:name, int:5, float:1.5,
 * str:body, bit:b101, op:@-, $1, ::, or the character itself. */
std::string scan_tokens(const char *sql);

/* Like raw_parser, ends the scan also when it fails. */
std::string tokens(const char *sql)
{
    std::string out;
    // The text has to be handed to scanner_init before scan_tokens runs, because base_yylex takes
    // no argument and reads whatever text the scanner was last started on.
    zq_parser::scanner_init(sql);
    ZQ_TRY();
    {
        out = scan_tokens(sql);
    }
    ZQ_CATCH();
    {
        // ZQ_RE_THROW leaves the function, so the scanner_finish after ZQ_END_TRY is not reached
        // on an error. The scan is therefore ended here first and the error passed on afterwards.
        zq_parser::scanner_finish();
        ZQ_RE_THROW();
    }
    ZQ_END_TRY();
    zq_parser::scanner_finish();
    return out;
}

// The parameter has no name because the text is not read through it: the scanner must already have
// been started on the same string, as tokens does. The loop then pulls tokens from base_yylex and
// turns each into text with the value the scanner left in gram_yylval.
std::string scan_tokens(const char *)
{
    std::string out;
    for (;;) {
        int t = zq_parser::base_yylex();
        // Token code 0 is the end of the input, as usual for a yacc-style lexer.
        if (t == 0)
            break;
        if (!out.empty())
            out += " ";
        // Codes 258 to 591 are taken as keywords, and for them gram_yylval.keyword holds the word.
        // These bounds depend on how the grammar numbers its tokens: if a token is added or moved,
        // they must be adjusted, or a token at the edge is printed from the wrong member of
        // gram_yylval. Codes below 256 are plain characters and print as themselves. A code no
        // branch knows prints as a question mark and its number, so it shows up as a mismatch
        // instead of vanishing.
        if (t >= 258 && t <= 591)
            out += std::string("kw:") + gram_yylval.keyword;
        else if (t == TK_IDENTIFIER)
            out += std::string("id:") + gram_yylval.str;
        else if (t == TK_INT_LIT)
            out += "int:" + std::to_string(gram_yylval.ival);
        else if (t == TK_FLOAT_LIT)
            out += std::string("float:") + gram_yylval.str;
        else if (t == TK_STRING_LIT)
            out += std::string("str:") + gram_yylval.str;
        else if (t == TK_BITSTR_LIT || t == TK_HEXSTR_LIT)
            out += std::string("bit:") + gram_yylval.str;
        else if (t == TK_OP_SYMBOL)
            out += std::string("op:") + gram_yylval.str;
        else if (t == TK_DOLLAR_PARAM)
            out += "$" + std::to_string(gram_yylval.ival);
        else if (t == TK_DOUBLE_COLON)
            out += "::";
        else if (t < 256)
            out += (char)t;
        else
            out += "?" + std::to_string(t);
    }
    return out;
}

// One input and the text it must give. What the two mean depends on the test: Tokens compares with
// the output of tokens, Errors with the output of parse_error, and Scanstr passes a literal body
// without its quotes.
struct Case {
    const char *sql;
    const char *expected;
};

// Many cases pin where one token stops and the next begins. An exponent without digits is given
// back, so 1e is the number 1 and the name e. 2147483647 still fits an int, while 2147483648
// becomes a float that keeps its digits as text. In 1..2 the first dot goes to the first number
// and the second dot to the second. A trailing minus is split off +- but stays part of @-, and an
// operator ends where a comment starts, so <-- yields a lone less-than sign.
TEST(Scanner, Tokens)
{
    // Two quoted pieces join into one literal if a newline lies between them, even after a
    // comment; on the same line they stay two tokens. Backslash escapes work in plain quotes as
    // well as after E, but not between dollar quotes. An octal escape takes at most three digits:
    // \1011 is the byte 101, an A, followed by the digit 1. Bit and hex literals carry their base
    // as a small first letter, so X'1F' gives x1F.
    static const Case cases[] = {
        // numbers
        {"1e", "float:1 id:e"},
        {"1e+", "float:1 id:e +"},
        {"1e+5 1.5E-3 .5 1. 12", "float:1e+5 float:1.5E-3 float:.5 float:1. int:12"},
        {"2147483647 2147483648", "int:2147483647 float:2147483648"},
        {"99999999999999999999999", "float:99999999999999999999999"},
        {"1..2", "float:1. float:.2"},
        // operators
        {"a+-b", "id:a + - id:b"},
        {"a@-b", "id:a op:@- id:b"},
        {"a!=b", "id:a op:<> id:b"},
        {"a<>b a>=b a||b", "id:a op:<> id:b id:a op:>= id:b id:a op:|| id:b"},
        {"a <-- comment\nb", "id:a < id:b"},
        {"a */* c */ b", "id:a * id:b"},
        {"a ~* b", "id:a op:~* id:b"},
        {"a::b", "id:a :: id:b"},
        {"( ) [ ] , ; : . % ^ = { } \\", "( ) [ ] , ; : . % ^ = { } \\"},
        // identifiers and keywords
        {"FOO \"FOO\" SeLeCt \"select\"", "id:foo id:FOO kw:select id:select"},
        {"a$b _x x1", "id:a$b id:_x id:x1"},
        {"\"a\"\"b\"", "id:a\"b"},
        {"N'abc' n'x'", "kw:nchar str:abc kw:nchar str:x"},
        // strings
        {"'ab'\n'cd'", "str:abcd"},
        {"'ab' -- note\n  'cd' 'ef'", "str:abcd str:ef"},
        {"'ab' 'cd'", "str:ab str:cd"},
        {"'ab'-1", "str:ab - int:1"},
        {"'it''s'", "str:it's"},
        {"'a\\'b' E'a\\'b' e'x\\ny'", "str:a'b str:a'b str:x\ny"},
        {"E'\\101\\x42\\t\\q\\\\'", "str:AB\tq\\"},
        {"E'\\1011'", "str:A1"},
        {"B'101' X'1F' b'1'\n'0'", "bit:b101 bit:x1F bit:b10"},
        // dollar quoting
        {"$$a'b$$", "str:a'b"},
        {"$x$a$y$b$x$", "str:a$y$b"},
        {"$a$ $junk$a$", "str: $junk"},
        {"$abc", "$ id:abc"},
        {"$1 $23", "$1 $23"},
        {"$$a\\n$$", "str:a\\n"},
        // comments
        {"/* a /* b */ c */ x", "id:x"},
        {"/**/x/***/y", "id:x id:y"},
        {"x -- rest of line\ny", "id:x id:y"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tokens(c.sql), c.expected) << c.sql;
}

// The expected text is the SQLSTATE, the message and, after the @, a position counted from 1.
// SELECT and its blank fill 7 characters, so a token right after them is at 8. An unterminated
// literal or comment is reported where it opens, not where the input ends.
TEST(Scanner, Errors)
{
    static const Case cases[] = {
        {"SELECT 'abc", "42601 unterminated quoted string at or near \"'abc\" @8"},
        {"SELECT 'a\nb", "42601 unterminated quoted string at or near \"'a\nb\" @8"},
        {"SELECT E'abc\\", "42601 unterminated quoted string at or near \"E'abc\\\" @8"},
        {"SELECT /* x /* y */", "42601 unterminated /* comment at or near \"/* x /* y */\" @8"},
        {"SELECT \"abc", "42601 unterminated quoted identifier at or near \"\"abc\" @8"},
        {"SELECT b'101", "42601 unterminated bit string literal at or near \"b'101\" @8"},
        {"SELECT x'1F", "42601 unterminated hexadecimal string literal at or near \"x'1F\" @8"},
        {"SELECT $q$abc", "42601 unterminated dollar-quoted string at or near \"$q$abc\" @8"},
        {"SELECT \"\"", "42601 zero-length delimited identifier at or near \"\"\"\" @8"},
        {"SELECT a @@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@ b",
         "42601 operator too long at or near "
         "\"@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\" @10"},
        {"SELECT $2147483648", "42P02 there is no parameter $2147483648 @8"},
        {"SELECT E'a\\000b'", "22021 invalid byte sequence for encoding \"SQL_ASCII\": 0x00 @8"},
        {"SELECT 'a\\x00'", "22021 invalid byte sequence for encoding \"SQL_ASCII\": 0x00 @8"},
        {"SELECT 'x\n' + 'y' )", "42601 syntax error at or near \")\" @19"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parse_error(c.sql), c.expected) << c.sql;
    // This is the largest parameter number that fits an int; one more is the 42P02 case above.
    EXPECT_EQ(parse_dump("SELECT $2147483647"), "{SELECT $2147483647}");
}

// Error positions count characters of the database encoding, not bytes.
TEST(Scanner, ErrorPositionInCharacters)
{
    // The literal holds two letters of two bytes each. In UTF8 they take positions 9 and 10, so
    // the parenthesis is at 13. In SQL_ASCII the same four bytes count as four characters and push
    // it to 15.
    SetDatabaseEncoding(ZQ_UTF8);
    EXPECT_EQ(parse_error("SELECT '\xC3\xA9\xC3\xA9' )"),
              "42601 syntax error at or near \")\" @13");
    // The database encoding is global state. Going back to SQL_ASCII is part of this check and
    // also leaves the setting that later tests count on.
    SetDatabaseEncoding(ZQ_SQL_ASCII);
    EXPECT_EQ(parse_error("SELECT '\xC3\xA9\xC3\xA9' )"),
              "42601 syntax error at or near \")\" @15");
}

// Escapes that produce bytes are checked against the database encoding.
TEST(Scanner, EscapedBytesMustBeValid)
{
    // Octal 303 251 and hex C3 A9 are the same two bytes, one UTF-8 letter. An escape yields a
    // single byte, so validity can be judged just when the neighbouring bytes are known.
    SetDatabaseEncoding(ZQ_UTF8);
    EXPECT_EQ(parse_dump("SELECT E'\\303\\251', E'\\xC3\\xA9'"), "{SELECT '\xC3\xA9', '\xC3\xA9'}");
    // The literal ends after the lead byte, so the message can name one byte. The position is that
    // of the second literal's E: the first literal fills 8 to 11, then come a comma and a blank.
    EXPECT_EQ(parse_error("SELECT 'ab', E'\\xC3'"),
              "22021 invalid byte sequence for encoding \"UTF8\": 0xc3 @14");
    /* The bytes of the character are named, as every reader names them. */
    EXPECT_EQ(parse_error("SELECT E'\\xC3\\x28'"),
              "22021 invalid byte sequence for encoding \"UTF8\": 0xc328 @8");
    // A zero byte after a lead byte is reported as part of the broken character, c300, and not
    // alone as 0x00 like in SQL_ASCII.
    EXPECT_EQ(parse_error("SELECT E'\\xC3\\000'"),
              "22021 invalid byte sequence for encoding \"UTF8\": 0xc300 @8");
    SetDatabaseEncoding(ZQ_EUC_JP);
    EXPECT_EQ(parse_dump("SELECT E'\\xA4\\xA2'"), "{SELECT '\xA4\xA2'}");
    // The second byte here is the plain letter A, 0x41. The error shows that an escaped byte is
    // checked together with the unescaped text after it.
    EXPECT_EQ(parse_error("SELECT E'\\xA4A'"),
              "22021 invalid byte sequence for encoding \"EUC_JP\": 0xa441 @8");
    /* JOHAB (a database an earlier build made): a second byte lacks the
     * high bit; 88 61 is a syllable beside an escape. */
    SetDatabaseEncoding(ZQ_JOHAB);
    EXPECT_EQ(parse_dump("SELECT E'\\101\x88\x61'"), "{SELECT 'A\x88\x61'}");
    // 0x20, a blank, cannot be the second byte of a JOHAB character. The \101 is there so that the
    // literal contains an escape.
    EXPECT_EQ(parse_error("SELECT E'\\101\x88\x20'"),
              "22021 invalid byte sequence for encoding \"JOHAB\": 0x8820 @8");
    // In a single-byte encoding C3 is a whole character, so the escape refused under UTF8 is
    // accepted here.
    SetDatabaseEncoding(ZQ_LATIN1);
    EXPECT_EQ(parse_dump("SELECT E'\\xC3'"), "{SELECT '\xC3'}");
    SetDatabaseEncoding(ZQ_SQL_ASCII);
}

// With a client encoding whose characters can end in a backslash byte, \'
// could be half a character followed by a real quote: it is refused.
TEST(Scanner, BackslashQuoteRefusedForUnsafeClientEncoding)
{
    // SJIS is the client encoding under test because the second byte of its characters can be
    // 0x5C, the code of the backslash.
    SetDatabaseEncoding(ZQ_SQL_ASCII);
    ASSERT_EQ(SetClientEncoding(ZQ_SJIS, true), 0);
    InitializeClientEncoding();
    // Confirms that the switch took effect. Otherwise the refusal below would be tested under an
    // encoding that allows \'.
    ASSERT_EQ(zq_get_client_encoding(), ZQ_SJIS);
    EXPECT_EQ(parse_error("SELECT 'a\\'b'"), "22P06 unsafe use of \\' in a string literal @8");
    // The refusal covers \' as an escape and nothing more: a doubled quote, a doubled backslash
    // and the same two characters in a dollar-quoted body still parse. The dump prints bodies
    // without quoting them again, which is why the last one reads as a backslash and a quote
    // between quotes.
    EXPECT_EQ(parse_dump("SELECT 'a''b', E'\\\\', $$\\'$$"), "{SELECT 'a'b', '\\', '\\''}");
    // With the client encoding changed back, the statement refused above parses, so the decision
    // follows the current setting.
    ASSERT_EQ(SetClientEncoding(ZQ_SQL_ASCII, true), 0);
    EXPECT_EQ(parse_dump("SELECT 'a\\'b'"), "{SELECT 'a'b'}");
}

// Identifiers: ASCII folded, 64 bytes and more cut to 63 with a NOTICE;
// quoted ones keep their case.  High bytes are folded only in a
// single-byte database encoding.
TEST(Scanner, IdentifierFoldingAndTruncation)
{
    // 70 letters are 7 more than the 63 that are kept.
    std::string upper(70, 'A');
    std::string lower63(63, 'a');
    std::string log = capture_log([&] {
        EXPECT_EQ(tokens(upper.c_str()), "id:" + lower63);
        EXPECT_EQ(tokens(("\"" + upper + "\"").c_str()), "id:" + std::string(63, 'A'));
    });
    // The notice shows the full name already in lower case: folding comes before cutting. The
    // quoted name further down appears in capitals, since it is cut but not folded.
    EXPECT_NE(log.find("NOTICE:  identifier \"" + std::string(70, 'a') +
                       "\" will be truncated to \"" + lower63 + "\""),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("NOTICE:  identifier \"" + upper + "\" will be truncated to \"" +
                       std::string(63, 'A') + "\""),
              std::string::npos)
        << log;

    // Cut on a character boundary: 62 ASCII letters and a two-byte letter.
    SetDatabaseEncoding(ZQ_UTF8);
    // 62 letters and a two-byte letter make 64 bytes, and yz makes 66. A cut after 63 bytes would
    // split the two-byte letter, so it is dropped whole and 62 bytes remain.
    std::string mixed = std::string(62, 'x') + "\xC3\xA9" + "yz";
    char *cut = downcase_truncate_identifier(mixed.c_str(), (int)mixed.size(), false);
    EXPECT_EQ(std::string(cut), std::string(62, 'x'));
    // UTF-8 bytes are never folded, whatever the locale says.
    char *kept = downcase_truncate_identifier("\xC3\x89T\xC3\xA9", 5, false);
    // The T is folded, but C3 89, a capital letter, does not become its small form C3 A9. The
    // length passed, 5, counts bytes.
    EXPECT_STREQ(kept, "\xC3\x89t\xC3\xA9");
    SetDatabaseEncoding(ZQ_SQL_ASCII);

    char *plain = downcase_truncate_identifier("MiXeD_1", 7, true);
    EXPECT_STREQ(plain, "mixed_1");
}

TEST(Scanner, EscapeWarnings)
{
    // The warning is looked for as a part of the log, so an entry may give just the beginning of
    // the message, as the octal case does. The position in the text is that of the opening quote:
    // 11 after SELECT 1, a comma and a blank.
    static const struct {
        const char *sql;
        const char *warning; // null: no warning
    } cases[] = {
        {"SELECT 'a\\'b'", "WARNING:  nonstandard use of \\' in a string literal at character 8\n"
                           "HINT:  Use '' to write quotes in strings, or use the escape string "
                           "syntax (E'...')."},
        {"SELECT 'a\\\\b'", "WARNING:  nonstandard use of \\\\ in a string literal at character 8\n"
                            "HINT:  Use the escape string syntax for backslashes, e.g., E'\\\\'."},
        {"SELECT 1, 'a\\nb'", "WARNING:  nonstandard use of escape in a string literal at "
                              "character 11\nHINT:  Use the escape string syntax for escapes, "
                              "e.g., E'\\r\\n'."},
        {"SELECT '\\101'", "WARNING:  nonstandard use of escape in a string literal"},
        {"SELECT E'a\\'b\\n'", nullptr},
        {"SELECT $$a\\nb$$", nullptr},
    };
    // The cases that expect a warning depend on this setting being on; the end of the test
    // switches it off and expects silence for a statement that warned before.
    ZqSettingScope warn(escape_string_warning, true);
    for (const auto &c : cases) {
        std::string log = capture_log([&] { raw_parser(c.sql); });
        // A null entry means that the log must hold no warning at all, so it is searched for the
        // bare word.
        if (c.warning == nullptr)
            EXPECT_EQ(log.find("WARNING"), std::string::npos) << c.sql << "\n" << log;
        else
            EXPECT_NE(log.find(c.warning), std::string::npos) << c.sql << "\n" << log;
    }

    // Only the first escape of a string warns.
    std::string log = capture_log([] { raw_parser("SELECT 'a\\nb\\tc\\'d'"); });
    // The second search starts one character past the first hit, otherwise it would find the same
    // warning again. The string has three escapes and must give a single warning.
    size_t first = log.find("WARNING");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(log.find("WARNING", first + 1), std::string::npos) << log;

    warn.set(false);
    log = capture_log([] { raw_parser("SELECT 'a\\'b'"); });
    EXPECT_EQ(log.find("WARNING"), std::string::npos) << log;
}

TEST(Scanner, Scanstr)
{
    // The input is the inside of a literal, without quotes. Octal 777 is 511, or 0x1FF, which does
    // not fit a byte: the low eight bits, 0xFF, remain.
    static const Case cases[] = {
        {"", ""},          {"it''s", "it's"}, {"a\\nb\\tc", "a\nb\tc"}, {"\\101\\1011\\q", "AA1q"},
        {"\\777", "\xFF"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(scanstr(c.sql), c.expected) << c.sql;
    // A null pointer gives an empty string, not null, so the result can be read without a check.
    EXPECT_STREQ(scanstr(nullptr), "");
    EXPECT_EQ(unescape_single_char('b'), '\b');
    // A letter with no special meaning stands for itself, which is why \q in the cases above gives
    // q.
    EXPECT_EQ(unescape_single_char('z'), 'z');
}

// A scan cut short by an ERROR leaves its buffer behind; the next scan
// starts clean, even after the context of the failed parse is gone.
TEST(Scanner, RecoversAfterError)
{
    // The failed parse runs in a context of its own so that everything it allocated there can be
    // thrown away before the next scan.
    MemoryContext query = AllocSetContextCreate(TopMemoryContext, "query", ALLOCSET_DEFAULT_MINSIZE,
                                                ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
    MemoryContext old = MemoryContextSwitchTo(query);
    EXPECT_EQ(parse_error("SELECT 1 UNION SELECT $x$ abc"),
              "42601 unterminated dollar-quoted string at or near \"$x$ abc\" @23");
    // The old context must be current again before query is deleted, or later allocations would go
    // to a context that no longer exists.
    MemoryContextSwitchTo(old);
    MemoryContextDelete(query);

    // Failures of different kinds follow one another, then a valid statement. An open dollar
    // delimiter or quote left from the scan before would change these results.
    EXPECT_EQ(parse_error("SELECT 'abc"),
              "42601 unterminated quoted string at or near \"'abc\" @8");
    EXPECT_EQ(parse_error("SELECT $a$ x"),
              "42601 unterminated dollar-quoted string at or near \"$a$ x\" @8");
    EXPECT_EQ(parse_dump("SELECT 1 UNION SELECT 2"), "{UNION {SELECT 1} {SELECT 2}}");
    // At the end of the input the position is one past the last character: the text is 14 long,
    // the error is at 15.
    EXPECT_EQ(parse_error("SELECT 1 UNION"), "42601 syntax error at end of input @15");
    EXPECT_EQ(parse_dump("SELECT 'x'"), "{SELECT 'x'}");
}

} // namespace

namespace {

// Arbitrary input never crashes the scanner or the grammar: it parses or it
// raises one of the parser's own errors.  Inputs are made from SQL pieces
// and stray bytes with a fixed seed, so a failure repeats.
TEST(Scanner, ArbitraryInputParsesOrFails)
{
    // Several pieces open something without closing it, and the one with E, a quote and a
    // backslash also escapes the first character of whatever follows. The high bytes and the
    // control byte appear alone, so broken characters occur as well.
    static const char *const pieces[] = {
        "SELECT ", "FROM ", "t", " ", "(", ")", "'", "\"", "$$", "$a$", "/*", "*/", "--", "\n",
        "E'\\", "\\", "b'", "x'", "1", "1.5e", "+", "-", "@", "::", ",", "[", "]", "UNION ",
        "JOIN ", "IN ", "NOT ", "AND ", "$1", "\xC3", "\xA9", "\x01", "CASE ", "END ", "*",
    };
    unsigned seed = 12345;
    auto next = [&seed] {
        // Unsigned arithmetic wraps around by definition, so the sequence is the same on platforms
        // with a 32-bit unsigned int.
        seed = seed * 1103515245u + 12345u;
        // The upper bits are used because the low bits of such a generator repeat after a short
        // cycle. The result lies between 0 and 32767.
        return (seed >> 16) & 0x7FFF;
    };
    for (int round = 0; round < 3000; round++) {
        std::string sql;
        // Gives 1 to 12 pieces, so the text is not empty.
        int n = 1 + next() % 12;
        for (int i = 0; i < n; i++)
            sql += pieces[next() % std::size(pieces)];
        ErrorData *e = zq_catch_error([&] { raw_parser(sql.c_str()); });
        if (e != nullptr) {
            std::string state = zq_sqlstate_text(e->sqlerrcode);
            // These are the states a bad text may end in: syntax error, invalid byte sequence,
            // unknown parameter and unsupported feature. Another state fails the test and prints
            // the input.
            EXPECT_TRUE(state == "42601" || state == "22021" || state == "42P02" ||
                        state == "0A000")
                << state << " " << e->message << " for: " << sql;
            // The message is part of the failure text above, so the error is freed after that
            // check.
            FreeErrorData(e);
        }
    }
}

} // namespace
