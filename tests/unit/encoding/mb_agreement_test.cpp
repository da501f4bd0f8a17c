// The server's readers of text answer the table of tests/support/mb_text_cases.h
// as the character rules of port/ do: the validation of incoming text, the
// check of string literals whose escapes made bytes, and the COPY line
// reader (by characters of the client encoding where they may hold ASCII
// bytes).
#include <cstdio>
#include <string>

#include "port/zq_mbtext_copy.h"
#include "server/commands/copy_internal.h"
#include "server/foundation/mbutils.h"
#include "server/foundation/palloc.h"
#include "server/parser/gramparse.h"
#include "tests/support/mb_text_cases.h"
#include "tests/support/zq_test.h"
#include "tests/unit/encoding/encoding_test_util.h"

namespace
{

/* The message every reader gives for the case's first invalid
 * character. */
std::string expectedMessage(const MbTextCase &c)
{
    const char *bad = c.bytes.data() + c.valid;
    char message[ZQ_MB_MESSAGE_SIZE];
    zq_mb_invalid_message(c.encoding, bad, c.bytes.size() - c.valid, message);
    return message;
}

/* The rule's message for the first invalid character of text (that of
 * the case, or the case followed by more). */
std::string portMessage(const MbTextCase &c, const std::string &text)
{
    char message[ZQ_MB_MESSAGE_SIZE];
    zq_mb_invalid_message(c.encoding, text.data() + c.valid, text.size() - c.valid, message);
    return message;
}

std::string caseName(const MbTextCase &c)
{
    return std::string(zq_encoding_to_char(c.encoding)) + " case " +
           std::to_string(&c - kMbTextCases);
}

/* The first line the COPY reader takes from data, in client_encoding for
 * a database in the current database encoding, or the ERROR it raises. */
std::string readCopyLine(int client_encoding, const std::string &data)
{
    zq_copy::CopyStateData cstate{};
    cstate.copy_dest = zq_copy::COPY_FILE;
    cstate.copy_file = fmemopen((void *)data.data(), data.size(), "r");
    cstate.eol_type = zq_copy::EOL_UNKNOWN;
    cstate.client_encoding = client_encoding;
    cstate.copy_by_characters = zq_mb_copy_by_characters(client_encoding, GetDatabaseEncoding());
    initStringInfo(&cstate.line_buf);
    cstate.raw_buf = (char *)palloc(zq_copy::RAW_BUF_SIZE + 1);
    std::string line;
    ErrorData *e = zq_catch_error([&] {
        zq_copy::CopyReadLine(&cstate);
        line.assign(cstate.line_buf.data, (size_t)cstate.line_buf.len);
    });
    fclose(cstate.copy_file);
    pfree(cstate.raw_buf);
    pfree(cstate.line_buf.data);
    if (e == nullptr)
        return line;
    std::string message = std::string("ERROR ") + e->message;
    FreeErrorData(e);
    return message;
}

} // namespace

TEST(MbAgreement, ValidationAndLiteralsOfDatabaseEncodings)
{
    for (const MbTextCase &c : kMbTextCases) {
        if (!ZQ_VALID_BE_ENCODING(c.encoding))
            continue;
        SCOPED_TRACE(caseName(c));
        DatabaseEncodingScope scope(c.encoding);
        const char *s = c.bytes.data();
        int len = (int)c.bytes.size();
        bool valid = c.valid == c.bytes.size();
        EXPECT_EQ(zq_verifymbstr(s, len, true), valid);
        if (valid) {
            EXPECT_TRUE(zq_verifymbstr(s, len, false));
            zq_parser::scanner_check_literal(s, len, 1);
            continue;
        }
        EXPECT_ZQ_ERROR(zq_verifymbstr(s, len, false), ERRCODE_CHARACTER_NOT_IN_REPERTOIRE,
                        expectedMessage(c).c_str());
        EXPECT_ZQ_ERROR(zq_parser::scanner_check_literal(s, len, 1),
                        ERRCODE_CHARACTER_NOT_IN_REPERTOIRE, portMessage(c, c.bytes).c_str());
    }
}

/* A value of a valid line is the line; a character that is not valid
 * stops the reader, never a line end or separator after a lone lead
 * byte. */
TEST(MbAgreement, CopyLinesByCharactersOfTheClientEncoding)
{
    DatabaseEncodingScope scope(ZQ_UTF8);
    for (const MbTextCase &c : kMbTextCases) {
        if (!zq_mb_embeds_ascii(c.encoding))
            continue;
        SCOPED_TRACE(caseName(c));
        ASSERT_TRUE(zq_mb_copy_by_characters(c.encoding, ZQ_UTF8));
        std::string data = c.bytes + "\n2\n";
        std::string got = readCopyLine(c.encoding, data);
        if (c.valid == c.bytes.size())
            EXPECT_EQ(got, c.bytes);
        else
            EXPECT_EQ(got, "ERROR " + portMessage(c, data));
    }
}
