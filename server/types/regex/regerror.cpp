/*
 * zq_regerror: the text of a return code of the regular-expression engine.
 */
#include <cstdio>
#include <cstring>

#include "server/types/regex/regex.h"

namespace {

struct RegErrText {
    int code;
    const char *name;
    const char *text;
};

const RegErrText rerrs[] = {
    {REG_OKAY, "REG_OKAY", "no errors detected"},
    {REG_NOMATCH, "REG_NOMATCH", "failed to match"},
    {REG_BADPAT, "REG_BADPAT", "invalid regexp (reg version 0.8)"},
    {REG_ECOLLATE, "REG_ECOLLATE", "invalid collating element"},
    {REG_ECTYPE, "REG_ECTYPE", "invalid character class"},
    {REG_EESCAPE, "REG_EESCAPE", "invalid escape \\ sequence"},
    {REG_ESUBREG, "REG_ESUBREG", "invalid backreference number"},
    {REG_EBRACK, "REG_EBRACK", "brackets [] not balanced"},
    {REG_EPAREN, "REG_EPAREN", "parentheses () not balanced"},
    {REG_EBRACE, "REG_EBRACE", "braces {} not balanced"},
    {REG_BADBR, "REG_BADBR", "invalid repetition count(s)"},
    {REG_ERANGE, "REG_ERANGE", "invalid character range"},
    {REG_ESPACE, "REG_ESPACE", "out of memory"},
    {REG_BADRPT, "REG_BADRPT", "quantifier operand invalid"},
    {REG_ASSERT, "REG_ASSERT", "\"can't happen\" -- you found a bug"},
    {REG_INVARG, "REG_INVARG", "invalid argument to regex function"},
    {REG_MIXED, "REG_MIXED", "character widths of regex and string differ"},
    {REG_BADOPT, "REG_BADOPT", "invalid embedded option"},
    {REG_CANCEL, "REG_CANCEL", "operation cancelled"},
    {-1, "", "oops"}, /* terminator */
};

} // namespace

size_t zq_regerror(int errcode, char *buf, size_t bufsize)
{
    const char *msg = nullptr;
    char unk[64];

    for (const RegErrText *r = rerrs; r->code >= 0; r++) {
        if (r->code == errcode) {
            msg = r->text;
            break;
        }
    }
    if (msg == nullptr) {
        snprintf(unk, sizeof(unk), "*** unknown regex error code 0x%x ***", (unsigned)errcode);
        msg = unk;
    }

    size_t len = strlen(msg) + 1;
    if (bufsize > 0 && buf != nullptr) {
        if (bufsize >= len) {
            memcpy(buf, msg, len);
        } else {
            memcpy(buf, msg, bufsize - 1);
            buf[bufsize - 1] = '\0';
        }
    }
    return len;
}
