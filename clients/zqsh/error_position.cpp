/*
 * The error pointer: the line of the statement that holds the failing
 * character, cut to about 60 screen columns around it, and a "^" under it.
 *
 * Positions are counted in characters from 1; the query is walked once to
 * record each character's byte offset and screen column in the client
 * encoding, so cutting and pointing work on screen columns.
 */
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "clients/zqsh/common.h"
#include "clients/zqsh/settings.h"

namespace
{

constexpr int DISPLAY_SIZE = 60;  /* screen columns of the extract */
constexpr int MIN_RIGHT_CUT = 10; /* columns to show right of the pointer */

struct Character {
    int offset;    /* byte offset in the query */
    int scroffset; /* screen column where it starts */
};

/* Reads a whole decimal position; false for anything else. */
bool read_position(const char *text, int *position)
{
    char *end;
    errno = 0;
    long val = strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || val < INT_MIN || val > INT_MAX)
        return false;
    *position = (int)val;
    return true;
}

} // namespace

void ReportSyntaxErrorPosition(const WZresult *result, const char *query)
{
    if (pset.verbosity == WZERRORS_TERSE || result == nullptr)
        return;
    const char *sp = WZresultErrorField(result, WZ_DIAG_STATEMENT_POSITION);
    if (sp == nullptr) {
        sp = WZresultErrorField(result, WZ_DIAG_INTERNAL_POSITION);
        if (sp == nullptr)
            return;
        query = WZresultErrorField(result, WZ_DIAG_INTERNAL_QUERY);
    }
    if (query == nullptr)
        return;
    int loc;
    if (!read_position(sp, &loc)) {
        zqsh_error("INTERNAL ERROR: unexpected statement position \"%s\"\n", sp);
        return;
    }
    /* The position is 1-based; make it an index. */
    loc--;
    if (loc < 0)
        return;

    int encoding = pset.encoding;
    std::string wquery(query);
    std::vector<Character> chars;
    int scroffset = 0;
    for (size_t i = 0; i < wquery.size();) {
        chars.push_back({(int)i, scroffset});
        const unsigned char *p = (const unsigned char *)wquery.c_str() + i;
        int w = WZdsplen(p, encoding);
        int len = WZmblen(p, encoding);
        if (len < 1)
            len = 1;
        /* A one-byte tab shows as a blank. */
        if (len == 1 && wquery[i] == '\t') {
            wquery[i] = ' ';
            w = 1;
        }
        scroffset += w > 0 ? w : 0;
        i += (size_t)len;
    }
    int clen = (int)chars.size();
    chars.push_back({(int)wquery.size(), scroffset});
    if (loc >= clen)
        return;

    /* Find the line holding the position. */
    int ibeg = 0, iend = clen, loc_line = 1;
    for (int i = 0; i < clen; i++) {
        char c = wquery[(size_t)chars[(size_t)i].offset];
        if (c != '\n' && c != '\r')
            continue;
        if (i < loc) {
            /* A carriage return directly followed by a newline counts once. */
            if (c == '\r' && i < clen - 1 && wquery[(size_t)chars[(size_t)i + 1].offset] == '\n')
                continue;
            loc_line++;
            ibeg = i + 1;
        } else {
            iend = i;
            break;
        }
    }

    auto col = [&](int i) { return chars[(size_t)i].scroffset; };
    bool beg_trunc = false, end_trunc = false;
    if (col(iend) - col(ibeg) > DISPLAY_SIZE) {
        if (col(ibeg) + DISPLAY_SIZE >= col(loc) + MIN_RIGHT_CUT) {
            while (col(iend) - col(ibeg) > DISPLAY_SIZE)
                iend--;
            end_trunc = true;
        } else {
            while (col(loc) + MIN_RIGHT_CUT < col(iend)) {
                iend--;
                end_trunc = true;
            }
            while (col(iend) - col(ibeg) > DISPLAY_SIZE) {
                ibeg++;
                beg_trunc = true;
            }
        }
    }

    std::string msg = "LINE " + std::to_string(loc_line) + ": ";
    if (beg_trunc)
        msg += "...";
    /* Columns before the pointer: the prefix as printed, then the extract. */
    int scroffset_pointer = (int)msg.size();
    msg.append(wquery, (size_t)chars[(size_t)ibeg].offset,
               (size_t)(chars[(size_t)iend].offset - chars[(size_t)ibeg].offset));
    if (end_trunc)
        msg += "...";
    scroffset_pointer += col(loc) - col(ibeg);
    zqsh_error("%s\n", msg.c_str());
    zqsh_error("%s^\n", std::string((size_t)scroffset_pointer, ' ').c_str());
}
