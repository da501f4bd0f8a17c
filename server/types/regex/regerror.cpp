/*
 * zq_regerror: the text of a return code of the regular-expression engine.
 */
#include <cstdio>
#include <cstring>

#include "server/types/regex/regguts.h"

namespace zq_regex {

namespace {

// Turns an engine return code into message text by a linear scan of a constant table, then copies
// that text into the caller's buffer, cut to fit if necessary. A code with no entry gets a message
// built on the spot.
struct RegErrText {
    int code;
    const char *name;
    const char *text;
};

// The scan stops at the first negative code, so new entries need codes of zero or more and must
// precede the last row.
const RegErrText rerrs[] = {
    {ZQ_REG_OKAY, "REG_OKAY", "no errors detected"},
    {ZQ_REG_NOMATCH, "REG_NOMATCH", "failed to match"},
    {ZQ_REG_BADPAT, "REG_BADPAT", "invalid regexp (reg version 0.8)"},
    {ZQ_REG_ECOLLATE, "REG_ECOLLATE", "invalid collating element"},
    {ZQ_REG_ECTYPE, "REG_ECTYPE", "invalid character class"},
    {ZQ_REG_EESCAPE, "REG_EESCAPE", "invalid escape \\ sequence"},
    {ZQ_REG_ESUBREG, "REG_ESUBREG", "invalid backreference number"},
    {ZQ_REG_EBRACK, "REG_EBRACK", "brackets [] not balanced"},
    {ZQ_REG_EPAREN, "REG_EPAREN", "parentheses () not balanced"},
    {ZQ_REG_EBRACE, "REG_EBRACE", "braces {} not balanced"},
    {ZQ_REG_BADBR, "REG_BADBR", "invalid repetition count(s)"},
    {ZQ_REG_ERANGE, "REG_ERANGE", "invalid character range"},
    {ZQ_REG_ESPACE, "REG_ESPACE", "out of memory"},
    {ZQ_REG_BADRPT, "REG_BADRPT", "quantifier operand invalid"},
    {ZQ_REG_ASSERT, "REG_ASSERT", "\"can't happen\" -- you found a bug"},
    {ZQ_REG_INVARG, "REG_INVARG", "invalid argument to regex function"},
    {ZQ_REG_MIXED, "REG_MIXED", "character widths of regex and string differ"},
    {ZQ_REG_BADOPT, "REG_BADOPT", "invalid embedded option"},
    {ZQ_REG_CANCEL, "REG_CANCEL", "operation cancelled"},
    {ZQ_REG_ETOOBIG, "REG_ETOOBIG", "regular expression is too complex"},
    {-1, "", "oops"}, /* terminator */
};

} // namespace

} // namespace zq_regex

using namespace zq_regex;

// Returns the size the full message needs, including its NUL, whatever was copied; a null buf or
// zero bufsize just asks for that size.
size_t zq_regerror(int errcode, char *buf, size_t bufsize)
{
    const char *msg = nullptr;
    // Declared at function scope because msg may point here until the copy below. The longest
    // result, with eight hex digits, takes 44 bytes.
    char unk[64];

    for (const RegErrText *r = rerrs; r->code >= 0; r++) {
        if (r->code == errcode) {
            msg = r->text;
            break;
        }
    }
    // Code 14 has no row, so it yields 0xe here; -1 yields 0xffffffff, as the loop ends before
    // comparing the terminator.
    if (msg == nullptr) {
        snprintf(unk, sizeof(unk), "*** unknown regex error code 0x%x ***", (unsigned)errcode);
        msg = unk;
    }

    size_t len = strlen(msg) + 1;
    if (bufsize > 0 && buf != nullptr) {
        if (bufsize >= len) {
            memcpy(buf, msg, len);
        } else {
            // With bufsize 8, "failed to match" is stored as "failed " plus a NUL, and 16 is
            // returned.
            memcpy(buf, msg, bufsize - 1);
            buf[bufsize - 1] = '\0';
        }
    }
    return len;
}
